// The staff record's load (custom action 393) and save (395).
#include "staff/GESAR.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/MSS.h"
#include "masks/Mask.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "staff/DataTesto.h"
#include "staff/GESARInterno.h"
#include "staff/QualificaInpdap.h"
#include "staff/RigheCaricate.h"
#include "staff/TabellaLIQ.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace GESAR {

using namespace interno;

namespace {

// ---- Stored rows the mask cannot show ---------------------------------------

struct LimiteRighe {
    const char* trek;
    int massimo;
    const char* nome;
};
constexpr std::array<LimiteRighe, 3> kLimiti{{{"N", NumeroNote, "note"},
                                              {"M", RigheServizi, "periodi di servizio manuali"},
                                              {"A", RigheAssenze, "assenze manuali"}}};

// The staff member's rows of a kind the record keeps; the manual service
// periods are the ones the INPS periods mask keeps too.
TabellaLIQ::Filtro righeScheda(int kodip, const QString& trek) {
    if (trek == QLatin1String("M")) return TabellaLIQ::ServiziManuali(kodip);
    return TabellaLIQ::Filtro().kodip(kodip).trek(trek);
}

// The line of a kind whose n stored rows outnumber the mask's rows, or
// none.
void righeOltre(QStringList& righe, const LimiteRighe& l, int n) {
    if (n > l.massimo)
        righe << QStringLiteral("%1: %2 in archivio, la scheda ne mostra %3").arg(QString::fromLatin1(l.nome)).arg(n).arg(l.massimo);
}

// One line per kind whose stored rows outnumber the mask's rows.
QStringList righeOltreMaschera(int kodip) {
    QStringList v;
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    for (const LimiteRighe& l : kLimiti) righeOltre(v, l, tab.Conta(righeScheda(kodip, QString::fromLatin1(l.trek))));
    return v;
}

// The personal fields and their registry columns, in the order they are
// loaded and saved.
struct CampoAnagrafe {
    const char* campo;
    const char* colonna;
    bool data;
};
constexpr std::array<CampoAnagrafe, 15> kAnagrafe{{
    {"Cognome", "Cognome", false},
    {"Nome", "Nome", false},
    {"Sesso", "Sesso", false},
    {"DataNascita", "DataNascita", true},
    {"CittaNascita", "CittaNascita", false},
    {"ProvNascita", "ProvNascita", false},
    {"CodFis", "CodiceFiscale", false},
    {"IndirizzoResidenza", "IndirizzoResidenza", false},
    {"CittaResidenza", "CittaResidenza", false},
    {"ProvinciaResidenza", "ProvinciaResidenza", false},
    {"CapResidenza", "CapResidenza", false},
    {"Qualifica", "Qualifica", false},
    {"Livello", "Livello", false},
    {"Pagamento", "Pagamento", false},
    {"NumeroConto", "NumeroConto", false},
}};

// The kinds of the staff member's rows the save rewrites, and the
// registry row it writes too: what a save checks against the load.
const QStringList& trekScheda() {
    static const QStringList t{QStringLiteral("N"),   QStringLiteral("M"),      QStringLiteral("A"),     QStringLiteral("CESS"),
                               QStringLiteral("CTR"), QStringLiteral("CongOP"), QStringLiteral("Espero")};
    return t;
}
const std::vector<std::pair<QString, QString>> kAnagrafeScheda{{QStringLiteral("Anagrafe"), QStringLiteral("Codice")}};

// How many times a new record draws its code again when another computer
// took it first.
constexpr int kTentativiCodice = 5;

int kodipDaMaschera(Mask& m) {
    StatoCorrente& s = Corrente();
    s.KodipCorrente = intero(m, QStringLiteral("KODIP"));
    return s.KodipCorrente;
}

}  // namespace

// ===========================================================================
// Loading
// ===========================================================================

void CaricaScheda(Mask& m) {
    StatoCorrente& s = Corrente();
    // The loaders only write what they find: everything of the previous
    // record goes first, so nothing of another person survives on the mask.
    // The search field keeps the description the lookup put there.
    const QVariant ricerca = m.StrFast(QStringLiteral("Codice"));
    m.Clear();
    m.SetStrFast(QStringLiteral("Codice"), ricerca);
    // The engine gives the fields back their project flags when it leaves
    // the record: the registry's read-only fields are closed again here.
    ImpostaCampi(m);

    m.SetStrFast(QStringLiteral("KODIP"), s.KodipCorrente);
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // What the mask shows and what the save compares with are one state of
    // the archive (over the server, one read of the registry row and the
    // staff member's rows serves the loaders' reads, kind by kind, and the
    // check's).
    QStringList oltre;
    RigheCaricate& caricate = RigheCaricate::Di(m);
    caricate.Inizia(s.KodipCorrente, trekScheda(), kAnagrafeScheda);
    // The description of the registry's qualification, which the mask
    // looks up as the field is filled, comes with the registry row: over a
    // server the load is one statement.
    TabelleCollegate::LettureCondivise letture;
    if (s.KodipCorrente != 0)
        letture.AnticipaPerValoreDi(QStringLiteral("XTabQual"), QStringLiteral("StCode1"), QStringLiteral("Anagrafe"),
                                    QStringLiteral("Qualifica"), QStringLiteral("Codice"), s.KodipCorrente);
    caricate.Carica(db, [&] {
        CaricaAnagrafe(m);
        CaricaNote(m);
        CaricaServiziManuali(m);
        CaricaAssenzeManuali(m);
        CaricaCessazione(m);
        CaricaEspero(m);
        oltre = righeOltreMaschera(s.KodipCorrente);
    });
    prefissoTitoliPagine(m, s.DescrizioneCorrente, 0);

    if (!oltre.isEmpty()) {
        Sistema::MsgBox(QStringLiteral("La scheda ha in archivio piu' righe di quante la maschera ne possa mostrare:\n") +
                            oltre.join(QLatin1Char('\n')) +
                            QStringLiteral("\n\nLe righe in eccesso non sono mostrate e la scheda non potra' essere registrata "
                                           "da questa maschera."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    }
}

void CaricaAnagrafe(Mask& m) {
    const int kodip = kodipDaMaschera(m);
    auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), {kodip});
    if (rs->Eof()) return;
    for (const CampoAnagrafe& c : kAnagrafe) {
        const QVariant v = rs->Campo(QString::fromLatin1(c.colonna));
        m.SetStrFast(QString::fromLatin1(c.campo), c.data ? dataPerCampo(v) : Dao::TestoDi(v));
    }
    // Of the two (year, seniority) pairs the later year wins, the second on
    // equal years, the first when both years are 0. A missing value counts
    // as 0.
    const qint64 aa1 = Dao::InteroDi(rs->Campo(QStringLiteral("StAA1")));
    const qint64 aa2 = Dao::InteroDi(rs->Campo(QStringLiteral("StAA2")));
    const qint64 anni = (aa2 != 0 && aa2 >= aa1) ? Dao::InteroDi(rs->Campo(QStringLiteral("StAnz2")))
                                                 : Dao::InteroDi(rs->Campo(QStringLiteral("StAnz1")));
    m.SetStrFast(QStringLiteral("Anni"), static_cast<int>(anni));
}

void CaricaNote(Mask& m) {
    const int kodip = kodipDaMaschera(m);
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    const auto righe = tab.Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(QStringLiteral("N")), TabellaLIQ::Ordine::Per(QStringLiteral("NumVox")));
    for (int k = 1; k <= NumeroNote && k <= static_cast<int>(righe.size()); ++k) {
        m.SetStrFast(QStringLiteral("Nota%1").arg(k), TestoOVuoto(righe[static_cast<size_t>(k - 1)].Nota));
    }
}

void CaricaServiziManuali(Mask& m) {
    const int kodip = kodipDaMaschera(m);
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    const auto righe = tab.Seleziona(righeScheda(kodip, QStringLiteral("M")), TabellaLIQ::Ordine::Per(QStringLiteral("DX1")));
    for (int k = 1; k <= RigheServizi && k <= static_cast<int>(righe.size()); ++k) {
        const RigaLIQ& r = righe[static_cast<size_t>(k - 1)];
        const QString nota = TestoOVuoto(r.Nota);
        m.SetStrFast(Cella(u'M', k, 1), DataTesto::Italiana(r.DX1));
        m.SetStrFast(Cella(u'M', k, 2), DataTesto::Italiana(r.DX2));
        m.SetStrFast(Cella(u'M', k, 3), r.Ore);
        m.SetStrFast(Cella(u'M', k, 4), EstraiDaNota(nota, QStringLiteral("NOTA")));
        m.SetStrFast(Cella(u'M', k, 5), r.KD5);
        m.SetStrFast(Cella(u'M', k, 6), EstraiDaNota(nota, QStringLiteral("QUAL")));
        m.SetStrFast(Cella(u'M', k, 7), EstraiDaNota(nota, QStringLiteral("LIV")));
        m.SetStrFast(Cella(u'M', k, 8), r.KD6);
        m.SetStrFast(Cella(u'M', k, 9), TestoOVuoto(r.CCA));
        m.SetStrFast(Cella(u'M', k, 10), TestoOVuoto(r.AreaSIDI));
        RigheCaricate::Di(m).Mostra(m, u'M', k, r, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    }
}

void CaricaAssenzeManuali(Mask& m) {
    const int kodip = kodipDaMaschera(m);
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    const auto righe = tab.Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(QStringLiteral("A")), TabellaLIQ::Ordine::Per(QStringLiteral("DX1")));
    for (int k = 1; k <= RigheAssenze && k <= static_cast<int>(righe.size()); ++k) {
        const RigaLIQ& r = righe[static_cast<size_t>(k - 1)];
        m.SetStrFast(Cella(u'A', k, 1), DataTesto::Italiana(r.DX1));
        m.SetStrFast(Cella(u'A', k, 2), DataTesto::Italiana(r.DX2));
        if (r.S1) m.SetStrFast(Cella(u'A', k, 3), *r.S1);
        m.SetStrFast(Cella(u'A', k, 4), TestoOVuoto(r.Nota));
        RigheCaricate::Di(m).Mostra(m, u'A', k, r, {1, 2, 3, 4});
    }
}

void CaricaCessazione(Mask& m) {
    const int kodip = kodipDaMaschera(m);
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    auto prima = [&](const char* trek) { return tab.Prima(TabellaLIQ::Filtro().kodip(kodip).trek(QString::fromLatin1(trek))); };
    if (const auto r = prima("CESS")) {
        const QString causa = TestoOVuoto(r->Nota);
        m.SetStrFast(QStringLiteral("CESS"), causa);
        if (causa == QLatin1String("G")) m.SetStrFast(QStringLiteral("CESS1"), TestoOVuoto(r->S1));
    }
    if (prima("CTR")) m.SetStrFast(QStringLiteral("G1"), QStringLiteral("X"));
    if (prima("CongOP")) m.SetStrFast(QStringLiteral("G2"), QStringLiteral("X"));
    if (const auto r = prima("Espero")) {
        m.SetStrFast(QStringLiteral("H2"), QStringLiteral("X"));
        m.SetStrFast(QStringLiteral("H3"), DataTesto::Italiana(r->DX1));
        m.SetStrFast(QStringLiteral("H4"), DataTesto::Italiana(r->DX2));
    }
}

void CaricaEspero(Mask& m) {
    const int kodip = kodipDaMaschera(m);
    try {
        auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), {kodip});
        if (rs->Eof()) return;
        if (rs->Testo(QStringLiteral("Espero")) != QLatin1String("SI")) return;
        const QVariant dal = rs->Campo(QStringLiteral("EsperoData"));
        const QVariant al = rs->Campo(QStringLiteral("EsperoDX"));
        m.SetStrFast(QStringLiteral("H2"), QStringLiteral("X"));
        m.SetStrFast(QStringLiteral("H3"), dataPerCampo(dal));
        m.SetStrFast(QStringLiteral("H4"), dataPerCampo(al));
    } catch (const Dao::DaoError&) {
        // A registry without the fund columns: the fund data come from the
        // staff member's own row alone.
    }
}

// ===========================================================================
// Saving
// ===========================================================================

namespace {

// Raised inside a save that finds more stored rows of a kind than the mask
// shows: the rewrite would lose them.
struct RigheOltre : std::runtime_error {
    explicit RigheOltre(QStringList r) : std::runtime_error("righe oltre la maschera"), righe(std::move(r)) {}
    QStringList righe;
};

// What a saver writes to the staff member's rows of its kinds: only what
// the operator changed (`lette` serves the check of the rows beyond the
// mask).
using ScrittureRighe = RigheCaricate::Scritture;

// The rows of a kind the mask keeps, `n` of them: the stored rows resized
// as the repeated-rows savers do (surplus from the first, new ones at the
// end), each given FLIK 0, the code, the kind, its number from 1 and what
// `scrivi` fills from the mask; the columns the saver does not set keep
// their stored values.
ScrittureRighe righeDaScrivere(const TabellaLIQ& tab, int kodip, const QString& trek, int n,
                               const std::function<void(RigaLIQ&, int)>& scrivi) {
    std::vector<RigaLIQ> surplus;
    const std::vector<RigaLIQ> righe = tab.Ridimensionate(righeScheda(kodip, trek), {}, n, surplus);
    std::vector<RigaLIQ> salvate = surplus;
    std::vector<RigaLIQ> tenute;
    for (int i = 0; i < n; ++i) {
        RigaLIQ r = righe[static_cast<size_t>(i)];
        if (r.Salvata()) salvate.push_back(r);
        r.FLIK = 0;
        r.Kodip = kodip;
        r.TREK = trek;
        r.NumVox = i + 1;
        scrivi(r, i);
        tenute.push_back(std::move(r));
    }
    return RigheCaricate::Confronta(salvate, std::move(tenute));
}

// The rows of a grid whose lines rewrite the stored row each was loaded
// from (RigheCaricate): the lines with a first day, in order, each given
// FLIK 0 and its number from 1, then what `scrivi` sets from line k.
ScrittureRighe righeDellaGriglia(Mask& m, const TabellaLIQ& tab, QChar griglia, int linee, const QString& trek,
                                 const std::function<void(const RigheCaricate::Linea&, int k, RigaLIQ&)>& scrivi) {
    int posizione = 0;
    return RigheCaricate::Di(m).DallaGriglia(
        m, tab.Database(), griglia, linee, kodipDaMaschera(m), trek, [&](int k) { return !testo(m, Cella(griglia, k, 1)).isEmpty(); },
        [&](const RigheCaricate::Linea& l, int k, RigaLIQ& r) {
            r.FLIK = 0;
            r.NumVox = ++posizione;
            scrivi(l, k, r);
        });
}

// A saver on its own (outside the record's save): its reads and its writes
// in one transaction.
void salvaRighe(const std::function<ScrittureRighe(TabellaLIQ&)>& piano) {
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    Dao::InTransazione(tab.Database(), [&] {
        ScrittureRighe w = piano(tab);
        RigheCaricate::Scrivi(tab, w);
    });
}

ScrittureRighe pianoNote(Mask& m, const TabellaLIQ& tab) {
    const int kodip = kodipDaMaschera(m);
    QStringList tenute;
    for (int i = 1; i <= NumeroNote; ++i) {
        const QString t = testo(m, QStringLiteral("Nota%1").arg(i));
        if (!t.isEmpty()) tenute << t;
    }
    return righeDaScrivere(tab, kodip, QStringLiteral("N"), static_cast<int>(tenute.size()),
                           [&](RigaLIQ& r, int i) { r.Nota = tenute.at(i); });
}

// The manual service periods: each line rewrites the row it was loaded
// from, whatever was corrected in it, so a period keeps its INPS flag
// (which the INPS periods mask sets and this mask does not show), the
// columns no mask writes and every value whose cells are as loaded; a line
// typed anew is a new row counted by the INPS forms (KB1 1). Rows whose
// lines were emptied are deleted.
ScrittureRighe pianoServiziManuali(Mask& m, const TabellaLIQ& tab) {
    // Hours of a period without hours and without a qualification: the
    // teachers' 18 for a level ending in 6 or 7, else 36.
    const QString livello = testo(m, QStringLiteral("Livello"));
    const double oreRiserva = (livello.endsWith(QLatin1Char('6')) || livello.endsWith(QLatin1Char('7'))) ? 18 : 36;
    return righeDellaGriglia(m, tab, u'M', RigheServizi, QStringLiteral("M"), [&](const RigheCaricate::Linea& l, int k, RigaLIQ& r) {
        const auto cella = [&](int colonna) { return testo(m, Cella(u'M', k, colonna)); };
        if (l.Nuova()) r.KB1 = 1;
        if (l.DaCelle({1})) r.DX1 = DataTesto::Leggi(cella(1));
        if (l.DaCelle({2})) r.DX2 = DataTesto::Leggi(cella(2));
        if (l.DaCelle({3, 6})) {
            r.Ore = Mask::ParseNumberText(cella(3));
            if (r.Ore == 0) r.Ore = OreSettimanaliQualifica(cella(6));
            if (r.Ore == 0) r.Ore = oreRiserva;
        }
        if (l.DaCelle({5})) r.KD5 = intero(m, Cella(u'M', k, 5));
        if (l.DaCelle({8})) r.KD6 = numero(m, Cella(u'M', k, 8));
        if (l.DaCelle({4, 6, 7})) r.Nota = ComponiNota(cella(4), cella(6), cella(7));
        if (l.DaCelle({9})) r.CCA = cella(9);
        if (l.DaCelle({10})) r.AreaSIDI = cella(10).toUpper();
    });
}

// The manual absences, each line on the row it was loaded from; a line
// without an end lasts its first day.
ScrittureRighe pianoAssenzeManuali(Mask& m, const TabellaLIQ& tab) {
    return righeDellaGriglia(m, tab, u'A', RigheAssenze, QStringLiteral("A"), [&](const RigheCaricate::Linea& l, int k, RigaLIQ& r) {
        const auto cella = [&](int colonna) { return testo(m, Cella(u'A', k, colonna)); };
        if (l.DaCelle({1, 2})) {
            r.DX1 = DataTesto::Leggi(cella(1));
            r.DX2 = DataTesto::Leggi(cella(2).isEmpty() ? cella(1) : cella(2));
        }
        if (l.Nuova()) r.Ore = 0;
        if (l.DaCelle({4})) r.Nota = cella(4);
        if (l.DaCelle({3})) r.S1 = cella(3);
    });
}

// At most one row of each cessation kind: a fresh row (FLIK 0, the code,
// the kind, the values the mask gives it) in place of the stored ones. A
// stored row equal to it stays untouched; otherwise the first stored row
// takes its values and any other goes.
ScrittureRighe pianoCessazione(Mask& m, const TabellaLIQ& tab) {
    const int kodip = kodipDaMaschera(m);
    ScrittureRighe w;
    const auto tipo = [&](const char* trek, bool presente, const std::function<void(RigaLIQ&)>& valori) {
        std::vector<RigaLIQ> lette = tab.Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(QString::fromLatin1(trek)));
        auto prima = lette.begin();
        if (presente) {
            RigaLIQ r;
            r.FLIK = 0;
            r.Kodip = kodip;
            r.TREK = QString::fromLatin1(trek);
            valori(r);
            if (prima != lette.end()) r.rowid = (prima++)->rowid;
            if (!r.Salvata() || r != lette.front()) {
                w.scritte.push_back(w.righe.size());
                w.righe.push_back(std::move(r));
            }
        }
        w.eliminate.insert(w.eliminate.end(), prima, lette.end());
    };
    const QString causa = testo(m, QStringLiteral("CESS"));
    tipo("CESS", !causa.trimmed().isEmpty() && causa.trimmed() != QLatin1String("A"), [&](RigaLIQ& r) {
        r.Nota = causa;
        r.S1 = causa == QLatin1String("G") ? testo(m, QStringLiteral("CESS1")) : QString(QLatin1String(""));
    });
    tipo("CTR", !testo(m, QStringLiteral("G1")).trimmed().isEmpty(), [](RigaLIQ& r) { r.Nota = QStringLiteral("X"); });
    tipo("CongOP", !testo(m, QStringLiteral("G2")).trimmed().isEmpty(), [](RigaLIQ& r) { r.Nota = QStringLiteral("X"); });
    tipo("Espero", !testo(m, QStringLiteral("H2")).trimmed().isEmpty(), [&](RigaLIQ& r) {
        r.S1 = QStringLiteral("X");
        r.DX1 = DataTesto::Leggi(testo(m, QStringLiteral("H3")));
        r.DX2 = DataTesto::Leggi(testo(m, QStringLiteral("H4")));
    });
    return w;
}

// Whether a column read holds `valore` already. NULL equals only NULL;
// other values compare as their texts, exactly: a change of case in a
// column that compares without regard to case is still the operator's
// change.
bool stessoValore(const QVariant& letto, const QVariant& valore) {
    if (Dao::IsNull(letto) || Dao::IsNull(valore)) return Dao::IsNull(letto) == Dao::IsNull(valore);
    return letto.toString() == valore.toString();
}

// Whether a date column read holds the day of `valore` already, whatever
// form it stores it in (a time of day, day/month/year): the field shows
// only the day, so a day the operator left as it was is not written back
// in another form.
bool stessoGiorno(const QVariant& letto, const QVariant& valore) {
    if (Dao::IsNull(letto) || Dao::IsNull(valore)) return Dao::IsNull(letto) == Dao::IsNull(valore);
    const QDate giorno = DataTesto::Leggi(letto);
    return giorno.isValid() && giorno == DataTesto::Leggi(valore);
}

}  // namespace

void RegistraScheda(Mask& m) {
    if (!m.CheckMask()) return;
    ControlloScheda(m);
    if (m.ExitError) return;

    StatoCorrente& s = Corrente();
    Ambiente& env = Ambiente::Corrente();
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    const bool nuova = s.NuovaScheda && !env.AnagraficaCondivisa;

    RigheCaricate& caricate = RigheCaricate::Di(m);
    // A new record locks the code 0, so new records take their codes one
    // after another; it has nothing loaded to compare with.
    const int kodipBloccato = nuova ? 0 : kodipDaMaschera(m);
    const auto scrittura = [&] {
        if (nuova) {
            // The code proposed when the record was started may have been
            // taken meanwhile by another computer: the new code is taken
            // here, in the transaction that writes the record, and the
            // registry's key refuses a code another program took between
            // the two.
            const int codice = static_cast<int>(Dao::InteroDi(db.Scalare(QStringLiteral("SELECT MAX(Codice) FROM Anagrafe")))) + 1;
            m.SetStrFast(QStringLiteral("KODIP"), codice);
            s.KodipCorrente = codice;
        }
        const int kodip = kodipDaMaschera(m);
        TabelleCollegate::LettureCondivise letture;
        if (nuova) {
            letture.Anticipa(QStringLiteral("Anagrafe"), QStringLiteral("Codice"), kodip);
            letture.Anticipa(QStringLiteral("LIQ"), QStringLiteral("Kodip"), kodip);
        }
        // Every saver reads its rows before the first write, then writes
        // only what changed.
        TabellaLIQ tab(db);
        std::array<ScrittureRighe, 4> piani{pianoNote(m, tab), pianoServiziManuali(m, tab), pianoAssenzeManuali(m, tab),
                                            pianoCessazione(m, tab)};
        // Rows the mask cannot show would be lost by the rewrite: the save
        // is refused instead.
        if (!nuova) {
            QStringList oltre;
            for (size_t k = 0; k < kLimiti.size(); ++k) righeOltre(oltre, kLimiti[k], piani[k].lette);
            if (!oltre.isEmpty()) throw RigheOltre(oltre);
        }
        // A text longer than its column (a period's note, qualification and
        // level make one) stops the save here, before its first write, in
        // every mode alike.
        static const char* const elenchi[] = {"note", "periodi di servizio", "periodi di assenza", "dati della cessazione"};
        for (size_t k = 0; k < piani.size(); ++k)
            ControllaTesti(tab, piani[k].righe, piani[k].scritte, piani[k].linee, QString::fromLatin1(elenchi[k]));
        if (!env.AnagraficaCondivisa) SalvaAnagrafe(m, nuova);
        for (ScrittureRighe& w : piani) RigheCaricate::Scrivi(tab, w);
    };
    for (int tentativo = 1;; ++tentativo) {
        try {
            if (!caricate.Registra(m, db, kodipBloccato, scrittura, [&] { CaricaScheda(m); })) return;
            break;
        } catch (const Dao::DaoError& e) {
            if (!nuova || e.Number() != Dao::ErrVincolo) throw;
            // Taken meanwhile: the next code, without a word.
            if (tentativo < kTentativiCodice) continue;
            Sistema::MsgBox(QStringLiteral("Non e' stato possibile assegnare un codice alla nuova scheda: altri computer "
                                           "stanno inserendo schede in questo momento.\n\nLa scheda non e' stata "
                                           "registrata; i dati digitati restano nella maschera: ripetere la registrazione."),
                            Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
            m.ExitError = true;
            return;
        } catch (const RigheOltre& e) {
            Sistema::MsgBox(QStringLiteral("La scheda ha in archivio piu' righe di quante la maschera ne possa mostrare:\n") +
                                e.righe.join(QLatin1Char('\n')) +
                                QStringLiteral("\n\nRegistrando le righe in eccesso andrebbero perse: la scheda non e' stata registrata."),
                            Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
            m.ExitError = true;
            return;
        }
    }
    s.NuovaScheda = false;

    Libreria::SuonoRegistra();
    const QString chi =
        (testo(m, QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') + testo(m, QStringLiteral("Nome")).trimmed()).trimmed();
    MSS::Conferma(chi.isEmpty() ? QStringLiteral("Scheda registrata.") : QStringLiteral("Scheda di %1 registrata.").arg(chi));
    // The record is saved whatever its qualification's code: the warning
    // comes now rather than first at the transmission.
    const QString avvisoInpdap = QualificaInpdap::AvvisoCodiceMancante(db, testo(m, QStringLiteral("Qualifica")));
    caricate.Dimentica();
    m.Clear();
    m.SetPage(1);
    m.SetLevel(1);
    if (!avvisoInpdap.isEmpty())
        Sistema::MsgBox(avvisoInpdap, Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
}

// The registry row gets only the columns whose values change (none: no
// write at all), in one statement; a new row all of them.
void SalvaAnagrafe(Mask& m, bool soloNuova) {
    const int kodip = kodipDaMaschera(m);
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    QString pagamento = testo(m, QStringLiteral("Pagamento"));
    if (pagamento.trimmed().isEmpty()) pagamento = QStringLiteral("Contanti");

    auto rs = db.OpenSnapshot(QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), {kodip});
    if (soloNuova && !rs->Eof())
        throw Dao::DaoError(Dao::ErrVincolo, QStringLiteral("Il codice %1 e' gia' assegnato").arg(kodip));
    std::vector<std::pair<QString, QVariant>> valori;
    QStringList date;
    if (rs->Eof()) {
        // The key is the code the mask shows, as the staff member's LIQ rows
        // written in the same save carry it.
        valori.emplace_back(QStringLiteral("Codice"), kodip);
        valori.emplace_back(QStringLiteral("StCode1"), QString::number(kodip));
    }
    for (const CampoAnagrafe& c : kAnagrafe) {
        const QString v = testo(m, QString::fromLatin1(c.campo));
        const QString colonna = QString::fromLatin1(c.colonna);
        if (c.data) {
            valori.emplace_back(colonna, dataPerColonna(v));
            date << colonna;
        }
        else if (colonna == QLatin1String("Pagamento")) valori.emplace_back(colonna, pagamento);
        else valori.emplace_back(colonna, v);
    }
    QString chiave;
    Libreria::SoloLettere(testo(m, QStringLiteral("Cognome")) + testo(m, QStringLiteral("Nome")), chiave);
    valori.emplace_back(QStringLiteral("KeySort"), chiave.left(28));
    const QString descrizione = testo(m, QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') +
                                testo(m, QStringLiteral("Nome")).trimmed() + QLatin1Char(' ') +
                                testo(m, QStringLiteral("DataNascita")).trimmed() + QStringLiteral(" (") +
                                testo(m, QStringLiteral("Qualifica")).trimmed() + QLatin1Char(')');
    valori.emplace_back(QStringLiteral("StDesc"), descrizione.left(50));
    // A registry of an older layout may lack the currency column.
    if (Libreria::EsisteCampo(*rs, QStringLiteral("Valuta"))) valori.emplace_back(QStringLiteral("Valuta"), QStringLiteral("E"));

    QStringList colonne;
    QVariantList parametri;
    for (const auto& [colonna, valore] : valori) {
        if (!rs->Eof() && (date.contains(colonna) ? stessoGiorno : stessoValore)(rs->Campo(colonna), valore)) continue;
        colonne << colonna;
        parametri << valore;
    }
    if (colonne.isEmpty()) return;
    if (rs->Eof()) {
        db.Execute(QStringLiteral("INSERT INTO Anagrafe (%1) VALUES (%2)")
                       .arg(colonne.join(QStringLiteral(", ")), QStringList(colonne.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                   parametri);
        return;
    }
    parametri << kodip;
    db.Execute(QStringLiteral("UPDATE Anagrafe SET %1 = ? WHERE Codice = ?").arg(colonne.join(QStringLiteral(" = ?, "))), parametri);
}

void SalvaNote(Mask& m) {
    salvaRighe([&](TabellaLIQ& tab) { return pianoNote(m, tab); });
}

void SalvaServiziManuali(Mask& m) {
    salvaRighe([&](TabellaLIQ& tab) { return pianoServiziManuali(m, tab); });
}

void SalvaAssenzeManuali(Mask& m) {
    salvaRighe([&](TabellaLIQ& tab) { return pianoAssenzeManuali(m, tab); });
}

void SalvaCessazione(Mask& m) {
    salvaRighe([&](TabellaLIQ& tab) { return pianoCessazione(m, tab); });
}

}  // namespace GESAR
