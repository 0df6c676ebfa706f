// The settlement list by stage: every service group of every staff member
// (each a candidate settlement) with the stage its settlement has reached,
// in one of four views and two orders. This is the list's logic, without a
// display; the window GRID20View shows it.
//
// The groups are not kept anywhere: every showing of the list rebuilds
// them from the salary archive's pay history and the staff members' manual
// periods, with the cut, grouping and rounding of the settlement
// extraction (EstrazioneLIQ), plus a start at 01/01/2006 in the balancing
// mode B. The list must show the settlements the settlement choice offers
// (SceltaLIQ), so it reads what the extraction reads and leaves out what
// the choice leaves out: runs of both kinds (monthly and competence), runs
// marked excluded skipped, a new group where the cooperation contract or
// its area changes, and no group that ends by the reference date without
// reaching past it. Everything the rebuild writes goes into this computer's own work
// archive, in one transaction: the local copies of the salary-archive
// tables, the list header rows (family 9999 of LIQ) and the work tables
// ABC3, ABX, ABX3 and ABC. The user database is only read, but for the two
// kept choices in TGenerica. Of the work archive's LIQ rows only the list's
// own headers are replaced: the rows other windows work on there (the
// settlement choice's, the staff record's) stay as they are. (ABC and ABC3
// are also the INPS collection's names: every INPS step collects them
// afresh before it reads them.)
#pragma once

#include "platform/Dao.h"

class TabellaLIQ;

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class GRID20 {
public:
    // The views and orders, by the index of their option buttons.
    enum Vista : int { DaSviluppare = 0, Stampati = 1, Pronti = 2, Inviati = 3 };
    enum Ordine : int { Alfabetico = 7, PerDateServizio = 8 };

    // One line of the list: the texts of grid columns 1 to 5.
    struct RigaElenco {
        QString Nominativo;
        QString Servizio;
        QString Annotazione;
        QString LIQ1;
        QString LIQ2;
    };

    // Told after each staff member rebuilt: how many are done, of how many.
    using Avanzamento = std::function<void(int fatti, int totale)>;

    // The run's archives and reference date.
    GRID20();
    GRID20(Dao::Database& userDB, Dao::Database& dbLIQ, const QDate& decorrenza = QDate(2000, 5, 30));

    // ---- The rebuild of the service groups ---------------------------------

    // Empties the list's own headers (family 9999) of the work archive's
    // LIQ, leaving every other row as it is, makes the local copies and
    // lists the staff to do in ABC3 ('A': service pay items, 'B': manual
    // periods).
    void CopiaArchivioPaxoria();
    // The four steps below for every staff member of ABC3, once each, with
    // the progress told after each. The work is done in bulk: the pay items
    // and manual periods of all staff are read in one ordered pass, each
    // staff member's periods cut and grouped in memory, and only the list
    // headers written: no other row of the work archive is touched.
    //
    // The steps themselves work on work rows, as the settlement extraction
    // does, in a family of their own (9996: 'ServManu', 'Serv'), never the
    // case in hand's: they are the rule the bulk rebuild is checked against.
    void RicostruisciDipendente(const Avanzamento& avanzamento = {});
    // The staff member's service periods from the pay items of the monthly
    // and competence runs not marked excluded, with each run's contract
    // and area.
    void CreaServiziDaVoci(int kodip);
    // Starts a staff member's steps (the rows of the one before go) with
    // his manual periods ('M' rows of the user database) as the work rows
    // "ServManu" the next step reads.
    void PreparaServiziManuali(int kodip);
    // One service period per "ServManu" row.
    void AggiungiServiziManuali();
    // The cut before an old break (the reference date).
    void TagliaServiziPrecedenti();
    // Numbers the periods by group (a new group on a gap or a change of
    // cooperation contract or area) and writes one list header per group
    // that counts and reaches past the reference date.
    void RaggruppaServizi(int kodip);
    // Rounds a group to whole months; in mode B the group starts no earlier
    // than 01/01/2006 and one ending by that day does not count.
    static void ArrotondaPeriodo(QDate& inizio, QDate& fine, bool& conta, const QString& modo);

    // ---- The list table -----------------------------------------------------

    // The whole rebuild (groups and list table) in one transaction of the
    // work archive, with the wait notice shown meanwhile.
    void RicostruisciServizi(const Avanzamento& avanzamento = {});
    void CreaElencoPersonale();
    void CreaTabellaABC();
    void NoteStati();
    void ImpostaStati();

    // ---- Choices, rows, title, print ---------------------------------------

    // Reads the kept view and order ("LIQGRID20a", "LIQGRID20b"): a missing
    // or unknown value gives the view to develop and the order by service
    // dates.
    void LeggiOpzioni();
    // Keeps the choice of option button `indice` (0 to 3 a view, 7 or 8 an
    // order) in TGenerica and makes it current. Other indexes do nothing.
    void SalvaOpzione(int indice);
    Vista VistaScelta() const { return vista_; }
    Ordine OrdineScelto() const { return ordine_; }

    // The list rows of the chosen view in the chosen order, all of them.
    std::vector<RigaElenco> Elenco() const;
    // "Elenco dei L.I.Q. pronti da inviare (in ordine alfabetico) al
    // 11/12/2026".
    QString TitoloElenco(const QDate& oggi = QDate::currentDate()) const;
    // The list as a PDF through the HTML template "ElencoLIQ"; the file is
    // opened on the desktop. Returns its path ("" when the template could
    // not be read and a message was shown). The rows are let go once they
    // are in the print's table, before the document is drawn.
    QString StampaElenco(std::vector<RigaElenco> righe, const QDate& oggi = QDate::currentDate()) const;

    // The mode letter the last rebuild worked in.
    const QString& ModoLIQ() const { return modo_; }

    // The start by which a settlement's state rows are matched to a list
    // group of the same staff member: the state row's start, brought to
    // 01/01/2006 in mode B as the groups are; none for a state row that
    // ends by that day in mode B (no group of mode B does).
    static std::optional<QDate> InizioPerStati(const QDate& inizio, const QDate& fine, const QString& modo);

private:
    struct Periodo {
        QDate inizio, fine;
        double ore = 0;
        // The cooperation contract ("SI"/"NO") and its area: a change of
        // either between joined periods opens a new group, as in the
        // settlement extraction. None on a period that brings no value.
        std::optional<QString> cca, area;
    };
    // The marks on the staff's runs (LIQ rows 'E', 'CCA', 'AREA' by staff
    // code and run).
    struct Segni {
        std::set<std::pair<int, int>> esclusi, cca;
        std::map<std::pair<int, int>, QString> aree;
        // Gives a period of run `run` the run's contract and area.
        void Marca(int kodip, int run, Periodo& p) const;
    };
    Segni LeggiSegni() const;
    // The period a competence run's item gives: its competence month,
    // narrowed to the item's own dates; false when nothing of the month is
    // left or the run names no month.
    static bool PeriodoCompetenza(int anno, int mese, const QDate& da, const QDate& a, QDate& inizio, QDate& fine);
    // The cut of TagliaServiziPrecedenti on a staff member's periods (in
    // the order they were read): the periods that stay, in that order.
    static std::vector<Periodo> TagliaPeriodi(std::vector<Periodo> periodi, const QDate& decorrenza);
    // The grouping of RaggruppaServizi on them: one list header per group
    // that counts.
    void RaggruppaPeriodi(int kodip, std::vector<Periodo> periodi, TabellaLIQ& lavoro);
    // The list header of one group (both groupings write it): the period
    // rounded as the settlement's; a period that does not count writes
    // nothing, its number spent all the same.
    void ScriviTestata(TabellaLIQ& lavoro, int kodip, int numero, QDate inizio, QDate fine) const;

    void copiaLocale(const QString& tabella, const QString& dove, const QStringList& indici);
    void eliminaTabellaLavoro(const QString& tabella);
    // LocalSviluppo over a server: the service lines the rebuild reads.
    void copiaVociDalServer();

    Dao::Database& user_;
    Dao::Database& liq_;
    QDate decorrenza_;
    QString modo_ = QStringLiteral("A");
    Vista vista_ = DaSviluppare;
    Ordine ordine_ = PerDateServizio;
};
