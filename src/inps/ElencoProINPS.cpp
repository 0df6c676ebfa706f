/*
 * Builds the staff list of periods and shows it in the generic list window. PreparaTabelle makes
 * the work table ABC and the temporary copies LocalREK2, LocalLIQ, LocalAnagrafe and
 * LocalSviluppo. PeriodiCedolini and PeriodiManuali read those copies and write one ABC row per
 * period, tagged "STIP" or "MANU". MostraElenco reads ABC back, sorted, and turns it into headings
 * and period lines. The steps only work in this order, because each one reads what the one before
 * it wrote.
 */
#include "inps/ElencoProINPS.h"

#include "calc/FabbisognoOP.h"
#include "frame/Ambiente.h"
#include "frame/LibX2Dorvin.h"
#include "frame/Libreria.h"
#include "lookup/GenHelpSel.h"
#include "masks/Customs.h"
#include "staff/DataTesto.h"

#include <QStringList>

namespace ElencoProINPS {

namespace {

// The first year whose service the INPS forms ask for.
constexpr int kPrimoAnno = 2012;

// Each call looks up the current environment again, so every step uses the archives that are
// current at that moment.
Dao::Database& utente() { return Ambiente::Corrente().DBUtente(); }
Dao::Database& lavoro() { return Ambiente::Corrente().DBLavoro(); }

// Writes one ABC row. Dates go through DataTesto::PerColonna so the DATETIME columns can be
// sorted. KeySort is copied from the registry because MostraElenco orders by it.
void aggiungiPeriodo(Dao::Database& db, const char* trek, const QVariant& kodip, const QDate& dal, const QDate& al,
                     const QVariant& nome, const QVariant& chiave) {
    db.Execute(QStringLiteral("INSERT INTO ABC (TREK, KODIP, DX1, DX2, StDesc, KeySort) VALUES (?, ?, ?, ?, ?, ?)"),
               {QString::fromLatin1(trek), kodip, DataTesto::PerColonna(dal), DataTesto::PerColonna(al), nome, chiave});
}

}  // namespace

// The period steps need the tables from PreparaTabelle, and MostraElenco needs the rows those
// steps wrote.
void ElencoPersonale() {
    PreparaTabelle();
    PeriodiCedolini();
    PeriodiManuali();
    MostraElenco();
}

void PreparaTabelle() {
    Dao::Database& l = lavoro();
    // ABC is dropped first so that a layout left by another feature cannot stay in place.
    l.Execute(QStringLiteral("DROP TABLE IF EXISTS ABC"));
    l.Execute(QStringLiteral("CREATE TABLE ABC (TREK TEXT(4), KODIP SHORT, DX1 DATETIME, DX2 DATETIME, "
                             "StDesc TEXT(60) COLLATE NOCASE, KeySort TEXT(60) COLLATE NOCASE)"));

    // The where clauses are program text: the year is a constant.
    LibX2Dorvin::CreaLocalTable(QStringLiteral("REK2"),
                                QStringLiteral("Where KodEla=77 AND TipFlik='C' AND Anno>=%1").arg(kPrimoAnno));
    // LIQ is copied with no filter; the 'M' type and the year are applied later, in
    // PeriodiManuali.
    LibX2Dorvin::CreaLocalTable(QStringLiteral("LIQ"));

    // The LocalAnagrafe and LocalSviluppo copies are temporary tables of the user database, not of
    // the work archive.
    Dao::Database& u = utente();
    // The registry's code is its text StCode1, read as a number by the
    // column's type, so it meets the items' Kodip.
    LibX2Dorvin::CancellaLocalTable(QStringLiteral("Anagrafe"));
    u.Execute(QStringLiteral("CREATE TEMP TABLE LocalAnagrafe (StDesc TEXT(60) COLLATE NOCASE, Codice SHORT, "
                             "KeySort TEXT(60) COLLATE NOCASE, Qualifica TEXT(10) COLLATE NOCASE)"));
    u.Execute(QStringLiteral("INSERT INTO LocalAnagrafe (StDesc, Codice, KeySort, Qualifica) "
                             "SELECT StDesc, StCode1, KeySort, Qualifica FROM Anagrafe"));
    LibX2Dorvin::CancellaLocalTable(QStringLiteral("Sviluppo"));
    // The weekly hours (KD1) tell a contract line that later runs repeat.
    u.Execute(QStringLiteral("CREATE TEMP TABLE LocalSviluppo (Kodip LONG, NumVox LONG, Voce TEXT(20), Segno TEXT(20), FLIK LONG, "
                             "KD1 DOUBLE)"));
    // Only the Sviluppo lines of runs already copied into LocalREK2 are taken, so LocalREK2 must
    // exist before this step.
    u.Execute(QStringLiteral("INSERT INTO LocalSviluppo (Kodip, NumVox, Voce, Segno, FLIK, KD1) "
                             "SELECT Sviluppo.Kodip, Sviluppo.NumVox, Sviluppo.Voce, Sviluppo.Segno, Sviluppo.FLIK, Sviluppo.KD1 "
                             "FROM LocalREK2 INNER JOIN Sviluppo ON LocalREK2.FLIK = Sviluppo.FLIK"));
}

void PeriodiCedolini() {
    Dao::Database& l = lavoro();
    // lette lives for the whole scan, so repeats are detected across every run of a staff member.
    // The ORDER BY hands each staff member's runs over in FLIK order, so the first run carrying a
    // line is the one that lists it.
    FabbisognoOP::RigheRipetute lette;
    // All the ABC inserts share one transaction on the work archive while the rows are read from
    // the user database.
    Dao::InTransazione(l, [&] {
        utente().Scorri(
            QStringLiteral("SELECT LocalSviluppo.Kodip, LocalSviluppo.Voce, LocalSviluppo.Segno, LocalAnagrafe.StDesc, "
                           "LocalAnagrafe.KeySort, LocalSviluppo.KD1, LocalSviluppo.FLIK "
                           "FROM (LocalSviluppo INNER JOIN LocalREK2 ON LocalSviluppo.FLIK = LocalREK2.FLIK) "
                           "INNER JOIN LocalAnagrafe ON LocalSviluppo.Kodip = LocalAnagrafe.Codice "
                           "WHERE LocalSviluppo.NumVox >= 31 AND LocalSviluppo.NumVox <= 69 "
                           "ORDER BY LocalSviluppo.Kodip, LocalSviluppo.FLIK, LocalSviluppo.NumVox"),
            {}, [&](const std::vector<QVariant>& r) {
                // A service line without its first day is no period.
                if (Dao::TestoDi(r[1]).trimmed().isEmpty()) return;
                // The columns are, in order: r[0] Kodip, r[1] Voce (the first day, as text), r[2]
                // Segno (the last day), r[3] StDesc, r[4] KeySort, r[5] KD1 and r[6] FLIK.
                const QDate dal = DataTesto::Leggi(r[1]), al = DataTesto::Leggi(r[2]);
                // The contract line every later monthly run repeats is one
                // period, listed once.
                if (!lette.Nuova(static_cast<int>(Dao::InteroDi(r[0])), dal, al, Dao::NumeroDi(r[5]),
                                 static_cast<int>(Dao::InteroDi(r[6]))))
                    return;
                aggiungiPeriodo(l, "STIP", r[0], dal, al, r[3], r[4]);
            });
    });
}

void PeriodiManuali() {
    Dao::Database& l = lavoro();
    Dao::InTransazione(l, [&] {
        // The ABC rowid breaks ties in MostraElenco. Ordering by start and then rowid here keeps
        // manual periods that share a start in their LIQ order. Payroll rows are inserted first,
        // so on an equal first day a payroll line comes before a manual one.
        utente().Scorri(QStringLiteral("SELECT LocalLIQ.Kodip, LocalLIQ.DX1, LocalLIQ.DX2, LocalAnagrafe.StDesc, LocalAnagrafe.KeySort "
                                       "FROM LocalLIQ INNER JOIN LocalAnagrafe ON LocalLIQ.Kodip = LocalAnagrafe.Codice "
                                       "WHERE LocalLIQ.TREK = 'M' AND YEAR(LocalLIQ.DX1) >= ? "
                                       "ORDER BY ISTANTE(LocalLIQ.DX1), LocalLIQ.rowid"),
                        {kPrimoAnno}, [&](const std::vector<QVariant>& r) {
                            aggiungiPeriodo(l, "MANU", r[0], DataTesto::Leggi(r[1]), DataTesto::Leggi(r[2]), r[3], r[4]);
                        });
    });
}

void MostraElenco() {
    // dati is reused for every line, and each line overwrites the fields it sets.
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Elenco del personale: ");
    dati.Head = QStringLiteral(" Dati anagrafici");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString()));

    auto rs = lavoro().OpenRecordset(
        QStringLiteral("SELECT TREK, KODIP, DX1, DX2, StDesc FROM ABC ORDER BY KeySort, KODIP, ISTANTE(DX1), rowid"));
    // KODIP is the second sort key, so all of a staff member's rows are next to each other and one
    // change test is enough to place the heading.
    int precedente = 0;
    for (; !rs->Eof(); rs->MoveNext()) {
        const int kodip = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("KODIP"))));
        const QString codice = QString::number(kodip);
        dati.NumeroGruppo = kodip;
        // Every line returns its own staff member's code, the period lines
        // too; a code of 0 (nobody) gets no heading.
        dati.Ret_val = codice;
        if (kodip != precedente && kodip != 0) {
            // The code is right-aligned in four characters, so 7 becomes "   7" and 1234 stays
            // "1234". The name is then fitted to 45 characters with Libreria::CampoFisso.
            dati.Desc = (QStringLiteral("   ") + codice).right(4) + QStringLiteral("  ") +
                        Libreria::CampoFisso(rs->Campo(QStringLiteral("StDesc")), 45);
            dati.Colore = QStringLiteral("ROSSO");
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
            precedente = kodip;
        }
        // The 50 spaces push the period text past the heading's code and name columns.
        QString periodo = QString(50, QLatin1Char(' ')) + QStringLiteral("dal ") +
                          DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1"))));
        // A service line without its last day shows its first day alone.
        const QDate al = DataTesto::Leggi(rs->Campo(QStringLiteral("DX2")));
        if (al.isValid()) periodo += QStringLiteral(" al ") + DataTesto::Italiana(al);
        // Manual periods are marked so they can be told apart from the payroll ones.
        if (rs->Testo(QStringLiteral("TREK")) == QLatin1String("MANU")) periodo += QStringLiteral(" (manuale)");
        dati.Desc = periodo;
        dati.Colore = QStringLiteral("GRIGIO");
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
}

void Registra() {
    // The mask passed to the action is not used.
    Customs::RegistraProcedura(491, [](Mask&) { ElencoPersonale(); });
}

}  // namespace ElencoProINPS
