// The staff lookup, the staff lists and the payroll-run exclusion mask.
#include "staff/GESAR.h"

#include "frame/Ambiente.h"
#include "frame/LibX2Dorvin.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "lookup/GenHelpSel.h"
#include "lookup/LibreriaAiuti.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "staff/GESARInterno.h"
#include "staff/RigheCaricate.h"
#include "staff/TabellaLIQ.h"

#include <QSet>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace GESAR {

using namespace interno;

// ===========================================================================
// Staff lookup, staff lists and payroll-run exclusion
// ===========================================================================

namespace {

// Compared without regard to case, so a typed "ros" matches the key "ROSSI". Both loops that scan
// from KeySort >= prefix stop at the first key that fails this test: with keys ROSSI, ROSSO, RUSSO
// and prefix "ROS", they stop at RUSSO.
bool iniziaCon(const QString& chiave, const QString& prefisso) {
    return chiave.startsWith(prefisso, Qt::CaseInsensitive);
}

// The four texts of one list row. The code stays as text until mostraElenco turns it into the
// number it uses for marks and notes.
struct RigaPersonale {
    QString StDesc, StCode1, Qualifica, Gruppo;
};

// The staff list: one row per staff member (red for the marked codes,
// orange for groups 4 to 6, grey otherwise) and up to three green rows of
// the member's notes, then the list window.
void mostraElenco(const std::vector<RigaPersonale>& personale, const QSet<int>& segnati,
                  const std::map<int, QStringList>& note) {
    // One DatiGenHelp is reused for every row: each row sets Desc, Ret_val, NumeroGruppo and
    // Colore again before it is added.
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Elenco del personale: ");
    dati.Head = QStringLiteral(" Dati anagrafici");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    for (const RigaPersonale& p : personale) {
        // A row without a code has nothing to return and no marks or notes to match, so it is left
        // out of the list.
        if (p.StCode1.isEmpty()) continue;
        const int codice = p.StCode1.toInt();
        // The code is right-aligned in four characters: "7" becomes "   7", and only the last four
        // characters of a longer code are kept.
        dati.Desc = (QStringLiteral("   ") + p.StCode1).right(4) + QStringLiteral("  ") + Libreria::CampoFisso(p.StDesc, 45) +
                    QStringLiteral("   ") + p.Qualifica;
        dati.Ret_val = p.StCode1;
        dati.NumeroGruppo = codice;
        // Red wins over the group colour. Groups are compared as text, so any group from "4" up to
        // "6" in text order, such as "5", is orange.
        if (segnati.contains(codice)) dati.Colore = QStringLiteral("ROSSO");
        else if (p.Gruppo >= QLatin1String("4") && p.Gruppo <= QLatin1String("6")) dati.Colore = QStringLiteral("arancio");
        else dati.Colore = QStringLiteral("GRIGIO");
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);

        const auto it = note.find(codice);
        if (it == note.end()) continue;
        // All of a member's notes are joined with single spaces into one text before it is split
        // into lines of 90.
        const QString unite = it->second.join(QLatin1Char(' ')).trimmed();
        if (unite.isEmpty()) continue;
        QStringList linee(4);   // lines 1 to 3; the rest of the text is not shown
        Libreria::DividiInRighe(linee, unite, 90);
        for (int i = 1; i <= 3; ++i) {
            // The first line is always shown; the second and third are added only when they hold
            // something.
            if (i > 1 && linee.at(i).trimmed().isEmpty()) continue;
            dati.Desc = QStringLiteral("      ") + linee.at(i);
            dati.Colore = QStringLiteral("VERDE");
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
    }
    // The window opens only after every row has been added.
    GenHelpSel::MostraGenHelp(dati);
}

// Collects the codes that have a NumVox 990 row in a run with KodEla 77, TipFlik 'C' and year 2000
// or later. The set is used only to colour rows red.
QSet<int> codiciSegnati(Dao::Database& db, const QString& rek2, const QString& sviluppo) {
    // The table names are program text, never input.
    QSet<int> v;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT DISTINCT %2.Kodip FROM %1 INNER JOIN %2 ON %1.FLIK = %2.FLIK "
                                              "WHERE %1.KodEla = 77 AND %1.TipFlik = 'C' AND %1.Anno >= 2000 AND %2.NumVox = 990 "
                                              "ORDER BY %2.Kodip")
                                   .arg(rek2, sviluppo));
    // DISTINCT keeps each code once, and the set also absorbs any repeat.
    for (; !rs->Eof(); rs->MoveNext()) v.insert(static_cast<int>(Dao::InteroDi(rs->Campo(0))));
    return v;
}

// Gathers the 'N' rows of each code in NumVox order, then insertion order. Blank notes are
// dropped, so a code whose notes are all blank gets no entry and shows no green rows.
std::map<int, QStringList> noteDelPersonale(Dao::Database& db, const QString& tabella) {
    std::map<int, QStringList> v;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT Kodip, Nota FROM %1 WHERE TREK = 'N' ORDER BY NumVox, rowid").arg(tabella));
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString nota = rs->Testo(QStringLiteral("Nota")).trimmed();
        if (!nota.isEmpty()) v[static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Kodip"))))] << nota;
    }
    return v;
}

// The first row of the work archive's GenServ: the run and the staff
// member the exclusion mask is about.
std::pair<int, int> runEDipendente() {
    // Only the first row counts: E3 is the run and E4 is the staff member.
    auto rs = Ambiente::Corrente().DBLavoro().OpenRecordset(QStringLiteral("SELECT E3, E4 FROM GenServ"));
    // An empty GenServ stops both the load and the save of the exclusion with an error instead of
    // using run 0.
    if (rs->Eof()) throw Dao::DaoError(Dao::ErrNessunRecordCorrente, QStringLiteral("Nessuna tabella da esaminare (GenServ vuota)."));
    return {static_cast<int>(Dao::InteroDi(rs->Campo(0))), static_cast<int>(Dao::InteroDi(rs->Campo(1)))};
}

}  // namespace

// The current code and the new-record flag are reset first, so any failed lookup leaves
// KodipCorrente at 0, which RitornoDaElenco tests.
void CercaPersonale(Mask& m) {
    StatoCorrente& s = Corrente();
    s.KodipCorrente = 0;
    s.NuovaScheda = false;
    QString tipo = QStringLiteral("strtext");
    int campo = 0;
    m.GetActiveObj(tipo, campo);
    // No active field: nothing is looked up and the code stays 0.
    if (campo < 1) return;
    const QString t = Mask::ValueText(m.StrFast(campo));
    // Nothing typed: nothing is looked up and no message is shown, but the
    // mask stays on the search field instead of opening a record of nobody.
    if (t.trimmed().isEmpty()) {
        m.ExitError = true;
        return;
    }

    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // By code.
    {
        bool ok = false;
        // When the digits do not parse as a number, -1 is bound so the query still runs.
        const qint64 codice = Libreria::SoloCifre(t).toLongLong(&ok);
        auto rs = db.OpenRecordset(QStringLiteral("SELECT Anagrafe.Codice, Anagrafe.StDesc FROM Anagrafe WHERE (Anagrafe.Codice = ?)"),
                                   {ok ? codice : -1});
        // Only an exact single match is taken as found; otherwise the text is tried as a name.
        if (rs->RecordCount() == 1) {
            s.KodipCorrente = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Codice"))));
            s.DescrizioneCorrente = rs->Testo(QStringLiteral("StDesc"));
            // The search field now shows the member's description instead of what was typed.
            m.SetStrFast(campo, s.DescrizioneCorrente);
            return;
        }
    }
    // By name. A text without letters (a code that does not exist) finds
    // nobody: it must never fall on whoever sorts first.
    QString p;
    Libreria::SoloLettere(t, p);
    if (!p.isEmpty()) {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT Anagrafe.Codice, Anagrafe.StDesc, Anagrafe.KeySort FROM Anagrafe "
                                                  "WHERE Anagrafe.KeySort >= ? ORDER BY Anagrafe.KeySort, Anagrafe.Codice"),
                                   {p});
        int trovati = 0;
        // The rows come sorted from the prefix on, so the matching rows come first and the scan
        // can stop at the first non-match. Counting stops at two, which is enough to know the text
        // is ambiguous.
        for (; !rs->Eof() && iniziaCon(rs->Testo(QStringLiteral("KeySort")), p); rs->MoveNext()) {
            if (++trovati == 2) {
                m.ExitError = true;
                // Several matches: the list is opened filtered by the same letters, and ExitError
                // keeps the mask on the search field until a row is picked.
                ElencoPersonale(m);
                return;
            }
        }
        if (trovati == 1) {
            // The single match is the first row, because matches are a prefix of the sorted
            // result.
            rs->MoveFirst();
            s.KodipCorrente = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Codice"))));
            s.DescrizioneCorrente = rs->Testo(QStringLiteral("StDesc"));
            if (MaskStrText* f = m.StrText(campo)) f->SetValue(s.DescrizioneCorrente);
            return;
        }
    }
    // Reached with no match by code and either no letters or no name starting with them.
    m.DisplayError(2, QVariant(true));
    m.ExitError = true;
}

// The filter is the letters of the active field. With no letters the prefix is empty, KeySort >=
// '' takes every row, and every key starts with '', so the whole registry is listed.
void ElencoPersonale(Mask& m) {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    QString p;
    Libreria::SoloLettere(Mask::ValueText(m.StrFast(m.NumeroKampo(campoAttivo(m)))), p);
    std::vector<RigaPersonale> personale;
    // The inner join leaves out anyone whose qualification is missing from XTabQual.
    auto rs = db.OpenRecordset(QStringLiteral("SELECT Anagrafe.StDesc, Anagrafe.Codice, Anagrafe.StCode1, Anagrafe.KeySort, "
                                              "XTabQual.StDesc AS QualDesc, XTabQual.Gruppo FROM Anagrafe INNER JOIN XTabQual "
                                              "ON Anagrafe.Qualifica = XTabQual.StCode1 WHERE Anagrafe.KeySort >= ? "
                                              "ORDER BY Anagrafe.KeySort, Anagrafe.Codice"),
                               {p});
    for (; !rs->Eof() && iniziaCon(rs->Testo(QStringLiteral("KeySort")), p); rs->MoveNext()) {
        personale.push_back({rs->Testo(QStringLiteral("StDesc")), rs->Testo(QStringLiteral("StCode1")),
                             rs->Testo(QStringLiteral("QualDesc")), rs->Testo(QStringLiteral("Gruppo"))});
    }
    mostraElenco(personale, codiciSegnati(db, QStringLiteral("REK2"), QStringLiteral("Sviluppo")),
                 noteDelPersonale(db, QStringLiteral("LIQ")));
}

// Rebuilds the local copies on every call, then lists everyone except qualifications of area 'E'
// or '9', with no letter filter.
void ElencoPersonaleLocale(Mask&) {
    CreaTabelleLocali();
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    std::vector<RigaPersonale> personale;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT LocalAnagrafe.StDesc, LocalAnagrafe.StCode1, LocalXTabQual.StDesc AS QualDesc, "
                                              "LocalXTabQual.Gruppo FROM LocalAnagrafe INNER JOIN LocalXTabQual "
                                              "ON LocalAnagrafe.Qualifica = LocalXTabQual.StCode1 "
                                              "WHERE LocalXTabQual.Area <> 'E' AND LocalXTabQual.Area <> '9' "
                                              "ORDER BY LocalAnagrafe.KeySort, LocalAnagrafe.rowid"));
    for (; !rs->Eof(); rs->MoveNext()) {
        personale.push_back({rs->Testo(QStringLiteral("StDesc")), rs->Testo(QStringLiteral("StCode1")),
                             rs->Testo(QStringLiteral("QualDesc")), rs->Testo(QStringLiteral("Gruppo"))});
    }
    // Same list as ElencoPersonale, fed from the local copies.
    mostraElenco(personale, codiciSegnati(db, QStringLiteral("LocalREK2"), QStringLiteral("LocalSviluppo")),
                 noteDelPersonale(db, QStringLiteral("LocalLIQ")));
}

void CreaTabelleLocali() {
    LibX2Dorvin::CreaLocalTable(QStringLiteral("XTabQual"));
    // Only the KodEla 77 runs are copied, the only ones codiciSegnati marks from.
    LibX2Dorvin::CreaLocalTable(QStringLiteral("REK2"), QStringLiteral("Where KodEla=77"));
    LibX2Dorvin::CreaLocalTable(QStringLiteral("LIQ"));
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // The CREATE below has no IF NOT EXISTS, so a second call relies on this step clearing the
    // previous LocalAnagrafe.
    LibX2Dorvin::CancellaLocalTable(QStringLiteral("Anagrafe"));
    db.Execute(QStringLiteral("CREATE TEMP TABLE LocalAnagrafe (StDesc TEXT(60) COLLATE NOCASE, StCode1 TEXT(10) COLLATE NOCASE, "
                              "KeySort TEXT(60) COLLATE NOCASE, Qualifica TEXT(10) COLLATE NOCASE)"));
    // Rows are inserted in Codice order, so the rowid used as tie-breaker in the local list
    // follows the code.
    db.Execute(QStringLiteral("INSERT INTO LocalAnagrafe (StDesc, StCode1, KeySort, Qualifica) "
                              "SELECT StDesc, StCode1, KeySort, Qualifica FROM Anagrafe ORDER BY Codice"));
    LibX2Dorvin::CancellaLocalTable(QStringLiteral("Sviluppo"));
    db.Execute(QStringLiteral("CREATE TEMP TABLE LocalSviluppo (Kodip LONG, NumVox LONG, FLIK LONG)"));
    // Only NumVox 990 rows of the copied runs are kept, which is all codiciSegnati reads from
    // LocalSviluppo.
    db.Execute(QStringLiteral("INSERT INTO LocalSviluppo (Kodip, NumVox, FLIK) SELECT Kodip, NumVox, Sviluppo.FLIK "
                              "FROM LocalREK2 INNER JOIN Sviluppo ON LocalREK2.FLIK = Sviluppo.FLIK WHERE NumVox = 990"));
}

void ElencoRapido(Mask& m) {
    // The quick list serves only the Codice field; elsewhere the key does nothing.
    if (campoAttivo(m).compare(QLatin1String("Codice"), Qt::CaseInsensitive) == 0) ElencoPersonaleLocale(m);
}

void RitornoDaElenco(Mask& m) {
    MaskData& d = m.Data();
    if (d.Count() == 0) return;
    // An "OK" under key "4" only closes the exchange: the data are cleared and nothing else
    // happens.
    if (d.Exists(QStringLiteral("4")) && Mask::ValueText(d.Member(QStringLiteral("4"))) == QLatin1String("OK")) {
        d.Clear();
        return;
    }
    if (!d.Exists(QStringLiteral("Risultato"))) return;
    const QString risultato = Mask::ValueText(d.Member(QStringLiteral("Risultato")));
    // "@stampa" asks for the list just shown to be printed rather than a row to be picked.
    if (risultato == QLatin1String("@stampa")) {
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        d.Clear();
        return;
    }
    // A comune chosen from its list (F1 on a comune field).
    if (Libreria::RisultatoComune(m, QStringLiteral("CittaNascita"), QStringLiteral("ProvNascita")) ||
        Libreria::RisultatoComune(m, QStringLiteral("CittaResidenza"), QStringLiteral("ProvinciaResidenza")))
        return;
    // On the search field the picked value is the row's StCode1. It is looked up exactly as if
    // typed.
    if (campoAttivo(m).compare(QLatin1String("Codice"), Qt::CaseInsensitive) == 0) {
        if (MaskStrText* f = m.StrText(QStringLiteral("Codice"))) f->SetValue(risultato);
        CercaPersonale(m);
        // Only a staff member found is loaded: a failed lookup stays on the
        // search field with its message.
        if (Corrente().KodipCorrente != 0 && !m.ExitError) {
            m.SetActiveObj(QStringLiteral("strfield"), 2);
            m.SetLevel(2);
        }
        d.Clear();
        return;
    }
    // Any other pick is read as a run number. The data are refilled with FLIK, Kodip and Nome as
    // the hand-over that CaricaDomandaEsclusione reads from its parent mask.
    const int flik = static_cast<int>(Mask::ParseNumberText(risultato));
    const int kodip = intero(m, QStringLiteral("KODIP"));
    d.Clear();
    scriviDato(d, QStringLiteral("FLIK"), flik);
    scriviDato(d, QStringLiteral("Kodip"), kodip);
    scriviDato(d, QStringLiteral("Nome"), testo(m, QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') + testo(m, QStringLiteral("Nome")));
    // Without the service, the operator is told it is not available and no child mask opens.
    if (servizi().ApriMascheraFiglia) servizi().ApriMascheraFiglia(m, 4);
    else nonDisponibile();
}

namespace {

// The answer from the run's exclusion row, read with what a save compares
// with: the person's exclusions of every run.
void caricaEsclusione(Mask& m, int flik, int kodip) {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    RigheCaricate& caricate = RigheCaricate::Di(m);
    // The load is started for kind "E" of this code, so RegistraEsclusione can compare against
    // what was read here.
    caricate.Inizia(kodip, {QStringLiteral("E")});
    bool esclusa = false;
    caricate.Carica(db, [&] { esclusa = TabellaLIQ(db).Esiste(TabellaLIQ::Filtro().kodip(kodip).flik(flik).trek(QStringLiteral("E"))); });
    m.SetStrFast(QStringLiteral("Risposta"), esclusa ? QStringLiteral("SI") : QStringLiteral("NO"));
}

}  // namespace

void CaricaDomandaEsclusione(Mask& m) {
    m.SetPage(1);
    disegna(m, 5, 5, 650, 405, 10);

    // The run and the staff member handed over by the staff record go into
    // the question's row, where the question and its answer read them.
    if (Mask* genitore = m.ParentMask()) {
        MaskData& d = genitore->Data();
        if (d.Exists(QStringLiteral("FLIK")) && d.Exists(QStringLiteral("Kodip"))) {
            Dao::Database& lavoro = Ambiente::Corrente().DBLavoro();
            const QVariantList valori{Dao::InteroDi(d.Member(QStringLiteral("FLIK"))), Dao::InteroDi(d.Member(QStringLiteral("Kodip")))};
            Dao::InTransazione(lavoro, [&] {
                // UPDATE first; only when no row exists is one inserted. Both run in one
                // transaction, so the hand-over is written as a whole or not at all.
                if (lavoro.Execute(QStringLiteral("UPDATE GenServ SET E3 = ?, E4 = ?"), valori) == 0) {
                    lavoro.Execute(QStringLiteral("INSERT INTO GenServ (E3, E4) VALUES (?, ?)"), valori);
                }
            });
        }
    }
    // Read back from GenServ even without a parent hand-over, so the pair stored last is used.
    const auto [flik, kodip] = runEDipendente();
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM REK2 WHERE FLIK = ?"), {flik});
        m.SetLabel(QStringLiteral("ETIK2"), rs->Eof() ? QStringLiteral("Tabella %1 non trovata").arg(flik)
                                                      : rs->Testo(QStringLiteral("Descrizione")));
    }
    {
        auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM Sviluppo WHERE FLIK = ? AND Kodip = ? AND NumVox IN (31, 41, 51, 61)"),
                                   {flik, kodip});
        // Starts at 2 because ETIK2 holds the run's description: the first period goes to ETIK3.
        // Rows with an empty Voce use no label.
        int contatore = 2;
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString voce = rs->Testo(QStringLiteral("Voce"));
            if (voce.isEmpty()) continue;
            QString t = QStringLiteral("dal ") + voce + QStringLiteral("  al ") + rs->Testo(QStringLiteral("Segno"));
            const double ore = rs->Numero(QStringLiteral("KD1"));
            // Hours are added only when positive.
            if (ore > 0) t += QStringLiteral(" (ore") + Mask::StrNumber(ore) + QLatin1Char(')');
            ++contatore;
            m.SetLabel(QStringLiteral("ETIK%1").arg(contatore), t);
        }
    }
    caricaEsclusione(m, flik, kodip);
}

void RegistraEsclusione(Mask& m) {
    // The run and the member are read again from GenServ rather than kept from the load.
    const auto [flik, kodip] = runEDipendente();
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // The payroll-run marks grid writes the same rows: refused when it (or
    // another computer) changed the person's exclusions since the load.
    const bool fatto = RigheCaricate::Di(m).Registra(m, db, kodip, [&] {
        TabellaLIQ tab(db);
        const TabellaLIQ::Filtro filtro = TabellaLIQ::Filtro().kodip(kodip).flik(flik).trek(QStringLiteral("E"));
        // Deleting before the optional insert leaves at most one "E" row for this run and code.
        tab.EliminaDove(filtro);
        if (testo(m, QStringLiteral("Risposta")) == QLatin1String("SI")) {
            RigaLIQ r;
            r.FLIK = flik;
            r.Kodip = kodip;
            r.TREK = QStringLiteral("E");
            r.NumVox = 0;
            r.Nota = QString(QLatin1String(""));
            tab.Aggiungi(r);
        }
    }, [&] { caricaEsclusione(m, flik, kodip); });
    // A refused save gives no sound or confirmation, and the mask stays open.
    if (!fatto) return;
    Libreria::SuonoRegistra();
    MSS::Conferma(testo(m, QStringLiteral("Risposta")) == QLatin1String("SI") ? QStringLiteral("Esclusione registrata.")
                                                                              : QStringLiteral("Esclusione tolta."));
    // The mask closes only after a save that went through.
    m.Unload();
}

}  // namespace GESAR
