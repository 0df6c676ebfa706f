// Turns one staff member's service history into the work rows a settlement
// is prepared from: service rows ("Serv") and absence rows ("Ass") taken
// from the salary procedure's payroll runs and from the periods entered by
// hand, the cut of the service before an old break, and the grouping of the
// rest into numbered settlements, each with a header row ("LIQ") whose
// period is rounded to whole months. All rows are family 2 of the work
// archive's LIQ table and describe one staff member at a time, whose staff
// code they carry.
#pragma once

#include "platform/Dao.h"
#include "staff/FamiglieLavoro.h"
#include "staff/TabellaLIQ.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace EstrazioneLIQ {

// The family of the work rows the extraction writes (services, absences,
// settlement headers), all of one staff member and carrying the staff
// code. The lists of the whole school keep their rows apart, each in a
// family of its own (FamiglieLavoro).
constexpr int FamigliaLiquidazioni = FamiglieLavoro::CasoLiquidazioni;
// The header of the person's settlement numbered `numero` among those rows.
TabellaLIQ::Filtro FiltroTestata(int kodip, int numero);
// The staff code of the case in hand: the person whose settlements the
// last extraction wrote (family 2 holds one person's rows at a time); 0
// when there is none. For the readers of a settlement that are not handed
// the person by the settlement choice.
int PersonaDelCaso(Dao::Database& dbLIQ);

// What one extraction works with: the two archives, the staff member, the
// level and qualification the staff record handed over, and the reference
// date of the settlement rules.
struct Contesto {
    Dao::Database& userDB;
    Dao::Database& dbLIQ;
    int kodip = 0;
    QString livello;
    QString qualifica;
    QDate decorrenza = QDate(2000, 5, 30);

    // Runs whose absences were already taken: a run gives its absences once
    // however many absence-only items it holds.
    std::set<int> runConAssenze;

    // The contracts already read from payroll runs, by start, end and weekly
    // hours: the salary procedure repeats a contract's line in every monthly
    // run that pays it, and the contract is one service however many runs
    // repeat it. Each keeps the run that first carried it and the rows it
    // gave there (two equal lines of one run are two contracts).
    using ChiaveContratto = std::tuple<qint64, qint64, double>;
    struct ContrattoLetto {
        int flik = 0;
        std::vector<RigaLIQ> righe;
    };
    std::map<ChiaveContratto, ContrattoLetto> contratti;

    // The staff member's marks on payroll runs in the user database (runs
    // excluded, runs with CCA, a run's SIDI area) and the runs carrying
    // item 510, read once for the whole extraction: over a server each
    // read is a round trip, and a career has one contract line a year.
    struct SegniCedolini {
        std::set<int> esclusi, conCCA, conVoce510;
        std::map<int, QString> area;
    };
    std::optional<SegniCedolini> segni;

    // Over a server: the staff member's run items the selections read, each
    // with its run, read with the run marks in one statement at the first
    // need; every selection then picks from them in memory, in the order
    // its statement would give. Null on an archive of its own, where the
    // statements run.
    struct StoriaCedolini;
    std::shared_ptr<const StoriaCedolini> storia;
    bool storiaLetta = false;
};

// Adds the service row of a payroll-run item unless it repeats a contract
// that an earlier run already gave (same start, end and weekly hours): then
// no second row is written, but a withheld pension-fund contribution of the
// repeating run (its item 510, `kb1` 1) still marks the contract's rows.
// Items of one run always count, so two equal lines of the same run stay
// two services. True when a row was written.
bool AggiungiServizioCedolino(Contesto& c, int flik, RigaLIQ& riga);

// The whole extraction for one staff member, in one transaction on the
// work archive. The level and qualification are the values the staff
// record hands to the settlement choice ("Livello", "Qualifica"; "" when
// absent). The first form takes the archives and the reference date from
// the run's environment.
void EstraiServizi(int kodip, const QString& livello, const QString& qualifica);
void EstraiServizi(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, const QString& livello,
                   const QString& qualifica, const QDate& decorrenza = QDate(2000, 5, 30));

// The steps, in the order the driver runs them. Each adds its rows to the
// work archive's family 2.
void EstraiServiziCedolini(Contesto& c);
void EstraiAssenzeCedolino(Contesto& c, int flik);
void EstraiServiziCU(Contesto& c);
void EstraiAssenzeCU(Contesto& c);
void CopiaServiziManuali(Contesto& c);
void CopiaAssenzeManuali(Contesto& c);
// The cut and the grouping walk the "Serv" rows of one family: the
// extraction's own, or the settlement list's steps'.
void TagliaServiziPrecedenti(Dao::Database& dbLIQ, const QDate& decorrenza, int famiglia = FamigliaLiquidazioni);
void RaggruppaLiquidazioni(Dao::Database& dbLIQ);

// The walk that groups service rows, shared by the settlement grouping and
// the settlement list's rebuild: the "Serv" rows of the rules' family in
// start order (rows without both dates take no number), a group going on
// while the next row starts on or before the day after the group's running
// end, unless `separa` says the row opens a group of its own. Every row is numbered with
// its group and saved; `visita` sees each row once it is numbered; `chiudi`
// gets each group's number, start and running end when the group closes. A
// number is spent whatever `chiudi` does with it.
struct RegoleGruppi {
    int famiglia = FamigliaLiquidazioni;
    std::function<bool(const RigaLIQ&)> separa;   // empty: only a gap separates
    std::function<void(const RigaLIQ&)> visita;   // may be empty
    std::function<void(int numero, const QDate& inizio, const QDate& fine)> chiudi;
};
void NumeraGruppiServizio(Dao::Database& dbLIQ, const RegoleGruppi& regole);

// Rounds a period to whole months (start and end changed in place) and
// tells whether it makes a settlement.
void ArrotondaPeriodo(QDate& inizio, QDate& fine, bool& qualifica);

// First day of the date's month; "SUCC" the first day of the next month,
// "PREC" the first day of the previous month.
QDate PrimoGiornoMese(const QDate& data, const QString& direzione = QString());
// Last day of the date's month; "PREC" the last day of the previous month,
// "SUCC" that last day one calendar month later.
QDate UltimoGiornoMese(const QDate& data, const QString& direzione = QString());

// Marks the operator sets on a staff member's payroll runs (user database).
bool CedolinoEscluso(Dao::Database& userDB, int kodip, int flik);
QString CedolinoCCA(Dao::Database& userDB, int kodip, int flik);
QString AreaCedolino(Dao::Database& userDB, int kodip, int flik);
int CedolinoConVoce510(Dao::Database& userDB, int kodip, int flik);

// The selection of the monthly runs' service items; one bound parameter,
// the staff code.
QString QueryServiziCedolini();

}  // namespace EstrazioneLIQ
