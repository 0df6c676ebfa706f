/*
 * Prints two lists of every staff member's service periods from the salary archive.
 * RaccogliServizi refills the work archive's general-list family in one transaction, using the
 * manually entered periods and those found in the payroll development rows. PeriodiUniti then
 * joins each person's touching or overlapping rows into periods. The general list prints every
 * joined period with its latest settlement states. The list of valid periods goes through a work
 * table ABC, which stores the two state notes and a validity flag from PeriodoValido, and prints
 * only the periods not marked NO. Both lists open ElencoGenerale.pef through apriModello.
 */
#include "forms/ElencoGenerale.h"

#include "calc/FabbisognoOP.h"
#include "frame/Ambiente.h"
#include "frame/LibX2DorvinFinestre.h"
#include "frame/Libreria.h"
#include "frame/Library.h"
#include "frame/MSS.h"
#include "frame/variabili.h"
#include "platform/DaoDiretto.h"
#include "platform/MotorePEF.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/TabellaLIQ.h"

namespace ElencoGenerale {

namespace {

// The family of the work archive's rows the general list gathers (the
// service periods of every staff member), apart from every other window's.
constexpr int kFamigliaElencoGenerale = FamiglieLavoro::ElencoGeneraleServizi;

// The progress indicator of a list, closed however the list ends.
class Indicatore {
public:
    // The bar opens with the object. The destructor closes it however the list ends, and Chiudi
    // may close it earlier; a second close does nothing.
    Indicatore() { LibX2Dorvin::AvviaProgressBar(QString(), QString()); }
    ~Indicatore() { Chiudi(); }
    Indicatore(const Indicatore&) = delete;
    Indicatore& operator=(const Indicatore&) = delete;
    void Chiudi() {
        if (aperto_) LibX2Dorvin::ChiudiProgressBar();
        aperto_ = false;
    }

private:
    bool aperto_ = true;
};

// The three prefixes put before a state row's S1 text, one per kind.
struct TestiStato {
    const char* stampato;
    const char* inviato;
    const char* trasmesso;
};

// The state rows of the settlements starting in the month of `inizio` or
// the next, in the order of their kind's name.
struct RigaStato {
    QString TREK, S1;
};
// Reads the state rows from the first day of inizio's month to two months later. For example, a
// start of 20 March gives the bounds 1 March and 1 May.
std::vector<RigaStato> righeStato(Dao::Database& userDB, int kodip, const QDate& inizio, bool modo2) {
    std::vector<RigaStato> out;
    // An invalid start gives no rows, so the period has no state text.
    if (!inizio.isValid()) return out;
    const QDate dal(inizio.year(), inizio.month(), 1);
    const QDate oltre = dal.addMonths(2);
    const QString tipi = modo2 ? QStringLiteral("'Stampato2','Inviato2','Trasmesso2'") : QStringLiteral("'Stampato','Inviato','Trasmesso'");
    // Rows of one kind by their day, then as stored: the last of a kind
    // counts.
    QVariantList parametri{kodip};
    // parametri starts with kodip for the first placeholder and goes through CondizioneGiorni
    // before the query uses it.
    const QString giorni = DataTesto::CondizioneGiorni(userDB, QStringLiteral("LIQ"), QStringLiteral("DX1"), dal, oltre, parametri);
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT TREK, S1 FROM LIQ WHERE Kodip = ? AND %1 AND TREK IN (%2) "
                                                  "ORDER BY TREK, ISTANTE(DX1), rowid")
                                       .arg(giorni, tipi),
                                   parametri);
    for (; !rs->Eof(); rs->MoveNext()) out.push_back({rs->Testo(QStringLiteral("TREK")), rs->Testo(QStringLiteral("S1"))});
    return out;
}

// In the second mode the kind must be the base name followed by "2"; case is ignored.
bool tipo(const RigaStato& r, const char* base, bool modo2) {
    return r.TREK.compare(QLatin1String(base) + (modo2 ? QStringLiteral("2") : QString()), Qt::CaseInsensitive) == 0;
}

// Transmitted, else sent, else printed; the last row of a kind counts.
QString notaStato(Dao::Database& userDB, int kodip, const QDate& inizio, bool modo2, const TestiStato& testi) {
    const std::vector<RigaStato> righe = righeStato(userDB, kodip, inizio, modo2);
    for (const auto& [base, testo] : {std::pair{"Trasmesso", testi.trasmesso}, std::pair{"Inviato", testi.inviato},
                                      std::pair{"Stampato", testi.stampato}}) {
        // The walk runs backwards, so the last row of the kind in stored order wins.
        for (auto it = righe.rbegin(); it != righe.rend(); ++it)
            if (tipo(*it, base, modo2)) return QString::fromUtf8(testo) + it->S1;
    }
    return QString();
}

const TestiStato kTestiLIQ1{"LIQ stampato il ", "LIQ pronto invio dal ", "LIQ trasmesso il "};
const TestiStato kTestiLIQ2{"LIQ2 stampato il ", "LIQ2 pronto invio dal ", "LIQ2 trasmesso il "};
// Differs from kTestiLIQ2 only in the sent text. The general list uses it; the ABC table uses
// kTestiLIQ2.
const TestiStato kTestiGeneraleLIQ2{"LIQ2 stampato il ", "LIQ2 pronto per invio dal ", "LIQ2 trasmesso il "};

// The name goes in Nota and the sort key in S4; PeriodiUniti reads both back and orders by S4.
void aggiungi(TabellaLIQ& lavoro, const QString& trek, int kodip, const QDate& dal, const QDate& al, const QString& nome,
              const QString& chiave) {
    RigaLIQ r;
    r.FLIK = kFamigliaElencoGenerale;
    r.TREK = trek;
    r.Kodip = kodip;
    r.DX1 = dal;
    r.DX2 = al;
    r.Nota = nome;
    r.S4 = chiave;
    lavoro.Aggiungi(r);
}

// Both lists share the template; the heading names the one printed.
bool apriModello(const QString& titolo) {
    if (!Libreria::ApriPEF(Ambiente::Corrente().CartellaPEF + QStringLiteral("ElencoGenerale.pef"))) return false;
    // Variable 10 holds the heading; the fill module and flag are set before any line prints.
    Libreria::VariabiliStampaCorrenti()->SetXS(10, titolo);
    MotorePEF& motore = Libreria::MotoreCorrente();
    motore.Start();
    motore.SetFillMod(QStringLiteral("Riempimento"));
    motore.SetFillFlag(true);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void StampaElencoGenerale() {
    Ambiente& a = Ambiente::Corrente();
    StampaElencoGenerale(a.DBUtente(), a.DBLavoro());
}

void StampaElencoGenerale(Dao::Database& userDB, Dao::Database& dbLIQ) {
    {
        // The indicator lives only while the rows are gathered and closes before the list is read
        // and printed.
        Indicatore indicatore;
        RaccogliServizi(userDB, dbLIQ);
    }
    const std::vector<Periodo> periodi = PeriodiUniti(dbLIQ);
    // Nothing to print: the clerk who pressed the key is told so on the
    // status line, with no box to close.
    if (periodi.empty()) {
        // An empty list is reported with MSS::Conferma and no template is opened.
        MSS::Conferma(QStringLiteral("Elenco generale: nessun periodo di servizio da stampare."));
        return;
    }
    if (!apriModello(QStringLiteral("Elenco generale dei periodi di servizio"))) return;
    // The states are read for every period before printing, so index i of a period also indexes
    // its state.
    const std::vector<StatoPeriodo> stati = StatiPeriodi(userDB, periodi);
    variabili& xs = *Libreria::VariabiliStampaCorrenti();
    MotorePEF& motore = Libreria::MotoreCorrente();
    // StampaRigaServizio moves i past all consecutive periods of one person, so each pass prints
    // one person followed by a Riempimento line.
    for (size_t i = 0; i < periodi.size();) StampaRigaServizio(stati, xs, motore, periodi, i);
    motore.EndPef();
}

std::vector<StatoPeriodo> StatiPeriodi(Dao::Database& userDB, const std::vector<Periodo>& periodi) {
    return Dao::InLettura(userDB, [&] {
        std::vector<StatoPeriodo> stati;
        stati.reserve(periodi.size());
        for (const Periodo& p : periodi)
            stati.push_back({TestoStatoGenerale(userDB, p.Kodip, p.DX1, false), TestoStatoGenerale(userDB, p.Kodip, p.DX1, true)});
        return stati;
    });
}

void StampaRigaServizio(const std::vector<StatoPeriodo>& stati, variabili& xs, MotorePEF& motore,
                        const std::vector<Periodo>& periodi, size_t& i) {
    if (i >= periodi.size() || i >= stati.size()) return;
    const int kodip = periodi[i].Kodip;
    // The name stands on the staff member's first line only.
    xs.SetXS(11, periodi[i].Nome);
    // One person's periods are consecutive because PeriodiUniti orders by sort key and then Kodip.
    for (; i < periodi.size() && i < stati.size() && periodi[i].Kodip == kodip; ++i) StampaStatoLIQ(stati[i], xs, motore, periodi[i]);
    motore.PrintMod(QStringLiteral("Riempimento"));
}

void StampaElencoLIQ() {
    Ambiente& a = Ambiente::Corrente();
    StampaElencoLIQ(a.DBUtente(), a.DBLavoro());
}

void StampaElencoLIQ(Dao::Database& userDB, Dao::Database& dbLIQ) {
    // The indicator stays open through the table and the print only when the registry names the
    // PDF printer; otherwise it closes once the rows are gathered.
    Indicatore indicatore;
    RaccogliServizi(userDB, dbLIQ);
    // On the printer the preview would sit behind the indicator.
    QString stampante;
    // A failed registry read leaves the printer name empty, which counts as not PDF.
    try {
        stampante = Library::ReadRegistryValue(QStringLiteral("LocalPC"), QStringLiteral("PrinterPDF"));
    } catch (const Dao::DaoError&) {
    }
    if (stampante != QLatin1String("PDF")) indicatore.Chiudi();
    PreparaTabellaABC(userDB, dbLIQ);
    StampaTabellaABC(userDB, dbLIQ);
}

void RaccogliServizi(Dao::Database& userDB, Dao::Database& dbLIQ) {
    // Emptying and refilling the list's family happen in one transaction on the work archive.
    Dao::InTransazione(dbLIQ, [&] {
        // Only the list's own rows go: the work archive also holds what open
        // windows work on (a settlement choice's rows, a staff record's case
        // in hand).
        FamiglieLavoro::Svuota(dbLIQ, FamiglieLavoro::Lavoro::ElencoGenerale);
        // Both reads of the salary archive see one state of it.
        Dao::InLettura(userDB, [&] {
            AggiungiServiziManuali(userDB, dbLIQ);
            CaricaServiziSviluppo(userDB, dbLIQ);
        });
    });
}

// Manual periods are the salary archive's LIQ rows of kind "M", stored as ServManu with the
// person's name and sort key. The inner join drops a row whose person is missing from Anagrafe.
void AggiungiServiziManuali(Dao::Database& userDB, Dao::Database& dbLIQ) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Anagrafe.StDesc, Anagrafe.KeySort, LIQ.Kodip, LIQ.DX1, LIQ.DX2 "
                                                  "FROM LIQ INNER JOIN Anagrafe ON LIQ.Kodip = Anagrafe.Codice WHERE LIQ.TREK = 'M'"));
    TabellaLIQ lavoro(dbLIQ);
    for (; !rs->Eof(); rs->MoveNext())
        aggiungi(lavoro, QStringLiteral("ServManu"), static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Kodip")))),
                 DataTesto::Leggi(rs->Campo(QStringLiteral("DX1"))), DataTesto::Leggi(rs->Campo(QStringLiteral("DX2"))),
                 rs->Testo(QStringLiteral("StDesc")), rs->Testo(QStringLiteral("KeySort")));
}

// Takes development rows of elaborations with KodEla 77, TipFlik "C" and year 2000 or later, items
// 31 to 69. Voce holds the start and Segno the end as text, read in order of year, month, flik and
// item.
void CaricaServiziSviluppo(Dao::Database& userDB, Dao::Database& dbLIQ) {
    auto rs = userDB.OpenRecordset(QStringLiteral(
        "SELECT Anagrafe.StDesc, Anagrafe.KeySort, Sviluppo.Kodip, Sviluppo.FLIK, Sviluppo.Voce, Sviluppo.Segno, Sviluppo.KD1 "
        "FROM (REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK) INNER JOIN Anagrafe ON Sviluppo.Kodip = Anagrafe.Codice "
        "WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'C' AND REK2.Anno >= 2000 AND Sviluppo.NumVox > 30 AND Sviluppo.NumVox < 70 "
        "ORDER BY REK2.Anno, REK2.Mese, Sviluppo.FLIK, Sviluppo.NumVox"));
    TabellaLIQ lavoro(dbLIQ);
    FabbisognoOP::RigheRipetute ripetute;
    for (; !rs->Eof(); rs->MoveNext()) {
        // A row with either text empty has no period and is skipped.
        if (rs->Testo(QStringLiteral("Voce")).isEmpty() || rs->Testo(QStringLiteral("Segno")).isEmpty()) continue;
        // Texts that are no dates cannot be placed in a period.
        const QDate dal = DataTesto::Leggi(rs->Campo(QStringLiteral("Voce")));
        const QDate al = DataTesto::Leggi(rs->Campo(QStringLiteral("Segno")));
        if (!dal.isValid() || !al.isValid()) continue;
        const int kodip = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Kodip"))));
        // Only rows that ripetute.Nuova accepts, given person, dates, amount and flik, become
        // periods; the others are skipped.
        if (!ripetute.Nuova(kodip, dal, al, rs->Numero(QStringLiteral("KD1")), static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("FLIK"))))))
            continue;
        aggiungi(lavoro, QStringLiteral("Serv"), kodip, dal, al, rs->Testo(QStringLiteral("StDesc")), rs->Testo(QStringLiteral("KeySort")));
    }
}

// Rows come by sort key, person, start and end. A row of the same person starting at most one day
// after the joined period's end, or before it, extends that period. For example, 1 Sep–31 Dec and
// 1 Jan–30 Jun join into 1 Sep–30 Jun.
std::vector<Periodo> PeriodiUniti(Dao::Database& dbLIQ) {
    std::vector<Periodo> out;
    auto rs = dbLIQ.OpenRecordset(QStringLiteral("SELECT Kodip, Nota, S4, DX1, DX2 FROM LIQ WHERE FLIK = ? "
                                                 "ORDER BY S4, Kodip, ISTANTE(DX1), ISTANTE(DX2), rowid"),
                                  {kFamigliaElencoGenerale});
    for (; !rs->Eof(); rs->MoveNext()) {
        // Columns by position: 0 is Kodip, 3 is DX1 and 4 is DX2.
        const int kodip = static_cast<int>(Dao::InteroDi(rs->Campo(0)));
        const QDate dal = DataTesto::Leggi(rs->Campo(3));
        const QDate al = DataTesto::Leggi(rs->Campo(4));
        // An invalid start, or an invalid end on the previous period, always opens a new period.
        if (!out.empty() && out.back().Kodip == kodip && dal.isValid() && out.back().DX2.isValid() &&
            DataTesto::Giorni(out.back().DX2, dal) <= 1) {
            // A shorter contract inside the period never cuts it short.
            if (al.isValid() && al > out.back().DX2) out.back().DX2 = al;
            continue;
        }
        // Fields in the order Kodip, Nome, KeySort, DX1, DX2.
        out.push_back({kodip, rs->Testo(QStringLiteral("Nota")), rs->Testo(QStringLiteral("S4")), dal, al});
    }
    return out;
}

QString TestoStatoGenerale(Dao::Database& userDB, int kodip, const QDate& inizio, bool modo2) {
    const TestiStato& testi = modo2 ? kTestiGeneraleLIQ2 : kTestiLIQ1;
    QString testo;
    // The rows come ordered by kind name and the last match is kept. The text is therefore from
    // the last Trasmesso row if there is one, else the last Stampato, else the last Inviato.
    for (const RigaStato& r : righeStato(userDB, kodip, inizio, modo2)) {
        if (tipo(r, "Stampato", modo2)) testo = QString::fromUtf8(testi.stampato) + r.S1;
        else if (tipo(r, "Inviato", modo2)) testo = QString::fromUtf8(testi.inviato) + r.S1;
        else if (tipo(r, "Trasmesso", modo2)) testo = QString::fromUtf8(testi.trasmesso) + r.S1;
    }
    return testo;
}

QString NotaStatoLIQ1(Dao::Database& userDB, int kodip, const QDate& inizio) { return notaStato(userDB, kodip, inizio, false, kTestiLIQ1); }
QString NotaStatoLIQ2(Dao::Database& userDB, int kodip, const QDate& inizio) { return notaStato(userDB, kodip, inizio, true, kTestiLIQ2); }

void StampaStatoLIQ(const StatoPeriodo& stato, variabili& xs, MotorePEF& motore, const Periodo& p) {
    xs.SetXS(12, DataTesto::Italiana(p.DX1));
    xs.SetXS(13, DataTesto::Italiana(p.DX2));
    const QString& a = stato.liq1;
    const QString& b = stato.liq2;
    // The first line shows the first state, or the second when the first is empty.
    xs.SetXS(14, a.isEmpty() ? b : a);
    motore.PrintMod(QStringLiteral("corpo"));
    // Variables 11 to 14 are cleared after the first line, so a second line shows only the second
    // state.
    for (int i = 11; i <= 14; ++i) xs.SetXS(i, QString());
    if (!a.isEmpty() && !b.isEmpty()) {
        xs.SetXS(14, b);
        motore.PrintMod(QStringLiteral("corpo"));
        xs.SetXS(14, QString());
    }
}

void PreparaTabellaABC(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        // ABC is dropped and recreated on each run. TREK and Rigo stay NULL, and Valido holds "SI"
        // or "NO".
        EliminaTabellaLavoro(dbLIQ, QStringLiteral("ABC"));
        dbLIQ.Execute(QStringLiteral("CREATE TABLE ABC (TREK TEXT, Kodip INTEGER, Nome TEXT, KeySort TEXT COLLATE NOCASE, DX1 DATE, "
                                     "DX2 DATE, NotaLIQ1 TEXT, NotaLIQ2 TEXT, Valido TEXT, Rigo SHORT)"));
        // The state rows of every period are read from the salary archive
        // in one read transaction.
        Dao::InLettura(userDB, [&] {
            // Reads the periods gathered by RaccogliServizi, joined as for the general list.
            for (const Periodo& p : PeriodiUniti(dbLIQ)) {
                dbLIQ.Execute(QStringLiteral("INSERT INTO ABC (Kodip, Nome, KeySort, DX1, DX2, NotaLIQ1, NotaLIQ2, Valido) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                              {p.Kodip, p.Nome, p.KeySort, DataTesto::PerColonna(p.DX1), DataTesto::PerColonna(p.DX2),
                               NotaStatoLIQ1(userDB, p.Kodip, p.DX1), NotaStatoLIQ2(userDB, p.Kodip, p.DX1),
                               PeriodoValido(p.DX1, p.DX2)});
            }
        });
    });
}

void StampaTabellaABC(Dao::Database& userDB, Dao::Database& dbLIQ) {
    auto rs = dbLIQ.OpenRecordset(
        QStringLiteral("SELECT * FROM ABC WHERE Valido <> 'NO' ORDER BY ISTANTE(DX2) DESC, KeySort, Kodip, ISTANTE(DX1), rowid"));
    // An empty table prints nothing, not even the heading.
    if (rs->Eof()) return;
    if (!apriModello(QStringLiteral("Elenco dei periodi validi per la liquidazione"))) return;
    // Which staff members have a contract row, read ahead in one read
    // transaction: the pages are then drawn without holding the archive.
    std::vector<bool> conContratto;
    Dao::InLettura(userDB, [&] {
        for (; !rs->Eof(); rs->MoveNext()) {
            const QVariant kodip = rs->Campo(QStringLiteral("Kodip"));
            conContratto.push_back(
                !userDB.OpenRecordset(QStringLiteral("SELECT Kodip FROM LIQ WHERE TREK = 'CTR' AND Kodip = ?"), {Dao::InteroDi(kodip)})
                     ->Eof());
        }
    });
    variabili& xs = *Libreria::VariabiliStampaCorrenti();
    MotorePEF& motore = Libreria::MotoreCorrente();
    size_t riga = 0;
    // riga counts rows as the first pass did, so conContratto[riga] belongs to this row; MoveFirst
    // rewinds the same recordset.
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext(), ++riga) {
        xs.SetXS(11, rs->Testo(QStringLiteral("Nome")));
        xs.SetXS(12, DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1")))));
        xs.SetXS(13, DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")))));
        // A person with a CTR row prints no line; the next row overwrites the name and dates set
        // above.
        if (conContratto[riga]) continue;
        const QString n1 = rs->Testo(QStringLiteral("NotaLIQ1"));
        const QString n2 = rs->Testo(QStringLiteral("NotaLIQ2"));
        // With both notes there are two lines: the name and dates stand on the first only, with
        // the second note below.
        if (!n1.isEmpty() && !n2.isEmpty()) {
            xs.SetXS(14, n1);
            motore.PrintMod(QStringLiteral("Corpo"));
            for (int i = 11; i <= 13; ++i) xs.SetXS(i, QString());
            xs.SetXS(14, n2);
        } else {
            xs.SetXS(14, n1.isEmpty() ? n2 : n1);
        }
        motore.PrintMod(QStringLiteral("Corpo"));
        motore.PrintMod(QStringLiteral("Riempimento"));
    }
    motore.EndPef();
}

QString PeriodoValido(const QDate& inizio, const QDate& fine) {
    if (!inizio.isValid() || !fine.isValid()) return QStringLiteral("NO");
    QDate dal = inizio, al = fine;
    const auto giorni = [](const QDate& a, const QDate& b) { return DataTesto::Giorni(a, b) + 1; };
    // A February start on or before the 16th, with the period reaching February's last day, counts
    // from 1 February. For example, 16 February–20 March starts on 1 February.
    if (dal.month() == 2 && al >= EstrazioneLIQ::UltimoGiornoMese(dal) && dal.day() <= 16) dal = QDate(dal.year(), 2, 1);
    // Fewer than 15 days inclusive is never valid.
    if (giorni(dal, al) < 15) return QStringLiteral("NO");
    // The start moves back to its month's first day when at least 15 days of that month remain,
    // and the end forward to its month's last day when at least 15 of its days were served. For
    // example, 10 March–20 May becomes 1 March–31 May, which is SI.
    dal = giorni(dal, EstrazioneLIQ::UltimoGiornoMese(dal)) >= 15 ? EstrazioneLIQ::PrimoGiornoMese(dal)
                                                                  : EstrazioneLIQ::PrimoGiornoMese(dal, QStringLiteral("SUCC"));
    al = giorni(EstrazioneLIQ::PrimoGiornoMese(al), al) >= 15 ? EstrazioneLIQ::UltimoGiornoMese(al)
                                                              : EstrazioneLIQ::UltimoGiornoMese(al, QStringLiteral("PREC"));
    return giorni(dal, al) >= 15 ? QStringLiteral("SI") : QStringLiteral("NO");
}

// The table is dropped under the name the catalog gives, quoted as an identifier; nothing is
// dropped when the catalog has no such table.
void EliminaTabellaLavoro(Dao::Database& dbLIQ, const QString& tabella) {
    const QString nome = dbLIQ.NomeCatalogo(tabella);
    if (!nome.isEmpty()) dbLIQ.Execute(QStringLiteral("DROP TABLE ") + Dao::Database::Identificatore(nome));
}

}  // namespace ElencoGenerale
