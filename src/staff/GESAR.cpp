#include "staff/GESAR.h"

#include "frame/Ambiente.h"
#include "frame/LibX2Dorvin.h"
#include "frame/Library.h"
#include "frame/MSS.h"
#include "frame/Libreria.h"
#include "lookup/LibreriaAiuti.h"
#include "lookup/GenHelpSel.h"
#include "masks/Mask.h"
#include "masks/MaskView.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "platform/VRDesktop.h"
#include "staff/DSINPS_86_88Gruppi.h"
#include "staff/DataTesto.h"
#include "staff/FamiglieLavoro.h"
#include "staff/QualificaInpdap.h"
#include "staff/TabellaLIQ.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace GESAR {

int OreSettimanaliQualifica(const QString& qualifica) {
    if (qualifica.trimmed().isEmpty()) return 0;
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return OreSettimanaliQualifica(*db, qualifica);
}

int OreSettimanaliQualifica(Dao::Database& userDB, const QString& qualifica) {
    if (qualifica.trimmed().isEmpty()) return 0;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM XTabQual WHERE StCode1 = ?"), {qualifica});
    if (rs->Eof()) return 36;
    const QVariant area = rs->Campo(QStringLiteral("Area"));
    if (Dao::IsNull(area)) return 36;
    // Compared exactly: a small "i" is not the class "I".
    const QString a = Dao::TestoDi(area);
    if (a == QLatin1String("1")) return 25;
    if (a == QLatin1String("2")) return 24;
    if (a == QLatin1String("7")) return 18;
    if (a == QLatin1String("I")) return 30;
    return 36;
}

QString ComponiNota(const QString& nota, const QString& qualifica, const QString& livello) {
    QString r = nota.trimmed();
    if (!qualifica.trimmed().isEmpty()) r += QLatin1Char('@') + qualifica.trimmed();
    if (!livello.trimmed().isEmpty()) r += QLatin1Char('$') + livello.trimmed();
    return r;
}

QString EstraiDaNota(const QString& composta, const QString& parte) {
    const QString r = composta.trimmed();
    if (r.isEmpty()) return {};
    const int chiocciola = r.indexOf(QLatin1Char('@'));
    const int dollaro = r.indexOf(QLatin1Char('$'));

    if (parte.compare(QLatin1String("NOTA"), Qt::CaseInsensitive) == 0) {
        if (chiocciola >= 0) return r.left(chiocciola);
        if (dollaro >= 0) return r.left(dollaro);
        return r;
    }
    if (parte.compare(QLatin1String("QUAL"), Qt::CaseInsensitive) == 0) {
        if (chiocciola < 0) return {};
        // The level's "$" is looked for after the "@": a "$" typed in the
        // free note before it must not cut the qualification.
        const int fine = r.indexOf(QLatin1Char('$'), chiocciola + 1);
        return fine < 0 ? r.mid(chiocciola + 1) : r.mid(chiocciola + 1, fine - chiocciola - 1);
    }
    if (parte.compare(QLatin1String("LIV"), Qt::CaseInsensitive) == 0) {
        if (dollaro < 0) return {};
        return r.mid(dollaro + 1);
    }
    return {};
}

}  // namespace GESAR

// ===========================================================================
// The staff-record mask
// ===========================================================================

namespace GESAR {

namespace {

const QString kNuovaScheda = QStringLiteral("Inserimento di una nuova scheda");

// The desktop's child mask: a new mask window over the mask's own window.
bool apriConDesktop(Mask& genitore, int codice) {
    VRFinestra* finestra = dynamic_cast<VRFinestra*>(genitore.View());
    return finestra && Library::OpenChildMask(finestra, codice);
}

Servizi& servizi() {
    static Servizi s{apriConDesktop, {}, {}, {}};
    return s;
}



void nonDisponibile() {
    Sistema::MsgBox(QStringLiteral("La funzione richiesta non e' ancora disponibile in questa versione."),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
}

// ---- Field values --------------------------------------------------------

// The value of a field as the text it stands for ("" for an empty or
// missing field; numbers in the mask's own form).
QString testo(const Mask& m, const QString& campo) { return Mask::ValueText(m.StrFast(campo)); }

// The numeric value of a field: numbers as they are, a text read the way
// the mask reads typed numbers, anything else 0.
double numero(const Mask& m, const QString& campo) {
    const QVariant v = m.StrFast(campo);
    if (!v.isValid() || v.isNull()) return 0;
    if (v.typeId() == QMetaType::QString) return Mask::ParseNumberText(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0;
}

int intero(const Mask& m, const QString& campo) { return static_cast<int>(std::lround(numero(m, campo))); }

// A date column's value shown the way the mask's date fields hold it.
QString dataPerCampo(const QVariant& v) { return DataTesto::Italiana(DataTesto::Leggi(v)); }

// A date field's text as a date column's value (NULL when empty or not a
// date).
QVariant dataPerColonna(const QString& t) { return DataTesto::PerColonna(DataTesto::Leggi(t)); }

// ---- Data exchange and the active field ------------------------------------

void scriviDato(MaskData& d, const QString& chiave, const QVariant& valore) {
    if (d.Exists(chiave)) d.SetMember(chiave, valore);
    else d.Add(chiave, valore);
}

QString campoAttivo(const Mask& m) {
    QString tipo;
    int indice = 0;
    return m.GetActiveObj(tipo, indice);
}

// Every page gets the title of page 1 as the project defines it, ": " and
// the text (with flag 1 only the part of that title up to a ")" within
// its first five characters, and a blank).
void prefissoTitoliPagine(Mask& m, const QString& testoTitolo, int flag) {
    QString prefisso = m.PageTitle(1);
    if (flag == 1) {
        const int chiusa = static_cast<int>(prefisso.left(5).indexOf(QLatin1Char(')')));
        prefisso = chiusa >= 0 ? prefisso.left(chiusa + 1) + QLatin1Char(' ') : QString();
    }
    for (int p = 1; p <= m.NumPages(); ++p) m.SetPageTitle(p, prefisso + QStringLiteral(": ") + testoTitolo);
}

// A frame on the mask's drawing area. The page's frames are asked for each
// time the page is entered; one already drawn is not drawn again.
void disegna(Mask& m, int sinistra, int alto, int destra, int basso, int bordo) {
    for (const Mask::DrawnBox& b : m.MaskBoxDrawing()) {
        if (b.Left == sinistra && b.Top == alto && b.Right == destra && b.Bottom == basso && b.Edge == bordo) return;
    }
    m.DrawOnMaskBox({sinistra, alto, destra, basso, bordo});
}

int paginaDi(Mask& m, const QString& campo) {
    MaskStrText* t = m.StrText(campo);
    return t ? t->Page() : 0;
}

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

// The kinds of the staff member's rows the save rewrites.
const char* const kTrekScheda = "'N', 'M', 'A', 'CESS', 'CTR', 'CongOP', 'Espero'";

// The rows a query gives, as one text whatever their order.
QString improntaRighe(Dao::Database& db, const QString& sql, int kodip) {
    QStringList righe;
    for (auto rs = db.OpenRecordset(sql, {kodip}); !rs->Eof(); rs->MoveNext()) {
        QStringList v;
        for (int i = 0; i < rs->FieldCount(); ++i) {
            const QVariant x = rs->Campo(i);
            v << (Dao::IsNull(x) ? QStringLiteral("\x1e") : x.toString());
        }
        righe << v.join(QLatin1Char('\x1f'));
    }
    righe.sort();
    return righe.join(QLatin1Char('\n'));
}

QString improntaAnagrafe(Dao::Database& db, int kodip) {
    return improntaRighe(db, QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), kodip);
}

QString improntaRigheScheda(Dao::Database& db, int kodip) {
    return improntaRighe(db, QStringLiteral("SELECT * FROM LIQ WHERE Kodip = ? AND TREK IN (%1)").arg(QLatin1String(kTrekScheda)),
                         kodip);
}

// Raised inside a save that finds the record changed since the mask
// loaded it.
struct SchedaCambiata : std::runtime_error {
    SchedaCambiata() : std::runtime_error("scheda modificata da un altro computer") {}
};

// How many times a new record draws its code again when another computer
// took it first.
constexpr int kTentativiCodice = 5;

int kodipDaMaschera(Mask& m) {
    StatoCorrente& s = Corrente();
    s.KodipCorrente = intero(m, QStringLiteral("KODIP"));
    return s.KodipCorrente;
}

}  // namespace

StatoCorrente& Corrente() {
    static StatoCorrente s;
    return s;
}

Servizi ImpostaServizi(Servizi s) { return std::exchange(servizi(), std::move(s)); }

QString Cella(QChar griglia, int riga, int colonna) {
    return QStringLiteral("%1%2/%3").arg(griglia).arg(riga, 2, 10, QLatin1Char('0')).arg(colonna % 10);
}

// ===========================================================================
// Loading
// ===========================================================================

void CaricaScheda(Mask& m) {
    // Over a server the loaders' reads, kind by kind, and the record's
    // fingerprint are served from one read of the registry row and the
    // staff member's rows.
    TabelleCollegate::LettureCondivise lettureCondivise;
    StatoCorrente& s = Corrente();
    lettureCondivise.Anticipa(QStringLiteral("Anagrafe"), QStringLiteral("Codice"), s.KodipCorrente);
    lettureCondivise.Anticipa(QStringLiteral("LIQ"), QStringLiteral("Kodip"), s.KodipCorrente);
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
    // What the mask shows and the fingerprint the save compares with are
    // one state of the archive: another computer's save committed between
    // two of these reads would otherwise let a grid older than the
    // fingerprint pass the save's check and overwrite that save. Over the
    // server the declared reads above serve them from one statement.
    QStringList oltre;
    Dao::InLettura(db, [&] {
        CaricaAnagrafe(m);
        CaricaNote(m);
        CaricaServiziManuali(m);
        CaricaAssenzeManuali(m);
        CaricaCessazione(m);
        CaricaEspero(m);
        s.KodipImpronta = s.KodipCorrente;
        s.ImprontaAnagrafe = improntaAnagrafe(db, s.KodipCorrente);
        s.ImprontaRighe = improntaRigheScheda(db, s.KodipCorrente);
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

// The save found the record changed by another computer: nothing was
// written, and the mask keeps what the operator typed unless he asks for
// the record as it now is. Until it is loaded again every save of it is
// refused the same way.
void schedaCambiata(Mask& m) {
    const Sistema::Risposta r =
        Sistema::MsgBox(QStringLiteral("La scheda e' stata modificata da un altro computer dopo che questo l'aveva caricata: "
                                       "le modifiche non sono state registrate.\n\nI dati digitati restano nella maschera: "
                                       "annotarli, ricaricare la scheda e ripetere le modifiche.\n\n"
                                       "Ricaricare ora la scheda dall'archivio? I dati digitati andranno persi."),
                        Sistema::Pulsanti::SiNo, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    if (r == Sistema::Risposta::Si) CaricaScheda(m);
    m.ExitError = true;
}

// Raised inside a save that finds more stored rows of a kind than the mask
// shows: the rewrite would lose them.
struct RigheOltre : std::runtime_error {
    explicit RigheOltre(QStringList r) : std::runtime_error("righe oltre la maschera"), righe(std::move(r)) {}
    QStringList righe;
};

// What a saver writes to the staff member's rows of its kinds: the rows to
// delete and the rows to write (a stored row whose values change, or a new
// one). Rows the mask leaves as they are stored are in neither, so a save
// writes only what the operator changed. `lette` counts the stored rows of
// the kind, for the check of the rows beyond the mask.
struct ScrittureRighe {
    std::vector<RigaLIQ> eliminate;
    std::vector<RigaLIQ> scritte;
    int lette = 0;
};

// The rows of a kind the mask keeps, `n` of them: the stored rows resized
// as the repeated-rows savers do (surplus from the first, new ones at the
// end), each given FLIK 0, the code, the kind, its number from 1 and what
// `scrivi` fills from the mask; the columns the saver does not set keep
// their stored values.
ScrittureRighe righeDaScrivere(const TabellaLIQ& tab, int kodip, const QString& trek, int n,
                               const std::function<void(RigaLIQ&, int)>& scrivi) {
    ScrittureRighe w;
    const auto righe = tab.Ridimensionate(righeScheda(kodip, trek), {}, n, w.eliminate);
    w.lette = static_cast<int>(w.eliminate.size()) + static_cast<int>(std::count_if(righe.begin(), righe.end(), [](const RigaLIQ& r) {
                  return r.Salvata();
              }));
    for (int i = 0; i < n; ++i) {
        RigaLIQ r = righe[static_cast<size_t>(i)];
        r.FLIK = 0;
        r.Kodip = kodip;
        r.TREK = trek;
        r.NumVox = i + 1;
        scrivi(r, i);
        if (!r.Salvata() || r != righe[static_cast<size_t>(i)]) w.scritte.push_back(std::move(r));
    }
    return w;
}

// Deletes and writes what a saver planned, in its order.
void scrivi(TabellaLIQ& tab, ScrittureRighe& w) {
    for (const RigaLIQ& r : w.eliminate) tab.Elimina(r);
    for (RigaLIQ& r : w.scritte) tab.Salva(r);
}

// A saver on its own (outside the record's save): its reads and its writes
// in one transaction.
void salvaRighe(const std::function<ScrittureRighe(TabellaLIQ&)>& piano) {
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    Dao::InTransazione(tab.Database(), [&] {
        ScrittureRighe w = piano(tab);
        scrivi(tab, w);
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

// The manual service periods: each kept grid row takes back the stored row
// of its own period (TabellaLIQ::StessoPeriodo), never another period's by
// position, so a period keeps its INPS flag (which the INPS periods mask
// sets and this mask does not show) and the columns no mask writes; a
// period new to the record is a new row counted by the INPS forms (KB1 1).
// Rows of periods no longer in the grid are deleted.
ScrittureRighe pianoServiziManuali(Mask& m, const TabellaLIQ& tab) {
    const int kodip = kodipDaMaschera(m);
    // Hours of a period without hours and without a qualification: the
    // teachers' 18 for a level ending in 6 or 7, else 36.
    const QString livello = testo(m, QStringLiteral("Livello"));
    const double oreRiserva = (livello.endsWith(QLatin1Char('6')) || livello.endsWith(QLatin1Char('7'))) ? 18 : 36;

    std::vector<int> tenute;
    std::vector<std::pair<QDate, QDate>> periodi;
    for (int k = 1; k <= RigheServizi; ++k) {
        const QString dal = testo(m, Cella(u'M', k, 1));
        if (dal.isEmpty()) continue;
        tenute.push_back(k);
        periodi.emplace_back(DataTesto::Leggi(dal), DataTesto::Leggi(testo(m, Cella(u'M', k, 2))));
    }
    ScrittureRighe w;
    const std::vector<RigaLIQ> salvate = tab.Seleziona(righeScheda(kodip, QStringLiteral("M")));
    w.lette = static_cast<int>(salvate.size());
    const std::vector<int> abbinata = TabellaLIQ::StessoPeriodo(salvate, periodi);
    std::vector<bool> usata(salvate.size(), false);
    for (size_t i = 0; i < tenute.size(); ++i) {
        const int k = tenute[i];
        const bool nuovo = abbinata[i] < 0;
        if (!nuovo) usata[static_cast<size_t>(abbinata[i])] = true;
        RigaLIQ r = nuovo ? RigaLIQ{} : salvate[static_cast<size_t>(abbinata[i])];
        const QString qualifica = testo(m, Cella(u'M', k, 6));
        double ore = Mask::ParseNumberText(testo(m, Cella(u'M', k, 3)));
        if (ore == 0) {
            ore = OreSettimanaliQualifica(qualifica);
            if (ore == 0) ore = oreRiserva;
        }
        r.FLIK = 0;
        r.Kodip = kodip;
        r.TREK = QStringLiteral("M");
        r.NumVox = static_cast<int>(i) + 1;
        r.DX1 = periodi[i].first;
        r.DX2 = periodi[i].second;
        r.Ore = ore;
        r.KD5 = intero(m, Cella(u'M', k, 5));
        r.KD6 = numero(m, Cella(u'M', k, 8));
        if (nuovo) r.KB1 = 1;
        r.Nota = ComponiNota(testo(m, Cella(u'M', k, 4)), qualifica, testo(m, Cella(u'M', k, 7)));
        r.CCA = testo(m, Cella(u'M', k, 9));
        r.AreaSIDI = testo(m, Cella(u'M', k, 10)).toUpper();
        if (nuovo || r != salvate[static_cast<size_t>(abbinata[i])]) w.scritte.push_back(std::move(r));
    }
    for (size_t j = 0; j < salvate.size(); ++j)
        if (!usata[j]) w.eliminate.push_back(salvate[j]);
    return w;
}

ScrittureRighe pianoAssenzeManuali(Mask& m, const TabellaLIQ& tab) {
    const int kodip = kodipDaMaschera(m);
    std::vector<int> tenute;
    for (int k = 1; k <= RigheAssenze; ++k) {
        if (!testo(m, Cella(u'A', k, 1)).isEmpty()) tenute.push_back(k);
    }
    return righeDaScrivere(tab, kodip, QStringLiteral("A"), static_cast<int>(tenute.size()), [&](RigaLIQ& r, int i) {
        const int k = tenute[static_cast<size_t>(i)];
        const QString dal = testo(m, Cella(u'A', k, 1));
        const QString al = testo(m, Cella(u'A', k, 2));
        r.DX1 = DataTesto::Leggi(dal);
        r.DX2 = DataTesto::Leggi(al.isEmpty() ? dal : al);
        r.Ore = 0;
        r.Nota = testo(m, Cella(u'A', k, 4));
        r.S1 = testo(m, Cella(u'A', k, 3));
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
            if (!r.Salvata() || r != lette.front()) w.scritte.push_back(std::move(r));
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

}  // namespace

void RegistraScheda(Mask& m) {
    if (!m.CheckMask()) return;
    ControlloScheda(m);
    if (m.ExitError) return;

    StatoCorrente& s = Corrente();
    Ambiente& env = Ambiente::Corrente();
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    const bool nuova = s.NuovaScheda && !env.AnagraficaCondivisa;

    const int kodipCaricato = kodipDaMaschera(m);
    const bool controlla = !nuova && s.KodipImpronta == kodipCaricato && kodipCaricato != 0;
    for (int tentativo = 1;; ++tentativo) {
        try {
            Dao::InTransazione(db, [&] {
                // From here to the commit no other computer saves this
                // record, nor (code 0) takes a new code: one doing so
                // meanwhile waits here, then finds the record changed. The
                // check below is therefore the state the writes replace,
                // whether or not the registry row is written.
                TabelleCollegate::BloccaRecord(db, QStringLiteral("Anagrafe"), nuova ? 0 : kodipCaricato);
                if (nuova) {
                    // The code proposed when the record was started may have
                    // been taken meanwhile by another computer: the new code
                    // is taken here, in the transaction that writes the
                    // record, and the registry's key refuses a code another
                    // program took between the two.
                    const int codice =
                        static_cast<int>(Dao::InteroDi(db.Scalare(QStringLiteral("SELECT MAX(Codice) FROM Anagrafe")))) + 1;
                    m.SetStrFast(QStringLiteral("KODIP"), codice);
                    s.KodipCorrente = codice;
                }
                const int kodip = kodipDaMaschera(m);
                // Over a server the check, the savers' reads and the writes'
                // own reads of their rows are served from one read of the
                // registry row and the staff member's rows, made here,
                // after the lock: what they compare with is what the writes
                // replace.
                TabelleCollegate::LettureCondivise letture;
                letture.Anticipa(QStringLiteral("Anagrafe"), QStringLiteral("Codice"), kodip);
                letture.Anticipa(QStringLiteral("LIQ"), QStringLiteral("Kodip"), kodip);
                if (controlla && (improntaAnagrafe(db, kodip) != s.ImprontaAnagrafe || improntaRigheScheda(db, kodip) != s.ImprontaRighe))
                    throw SchedaCambiata();
                // Every saver reads its rows before the first write, then
                // writes only what changed.
                TabellaLIQ tab(db);
                std::array<ScrittureRighe, 4> piani{pianoNote(m, tab), pianoServiziManuali(m, tab), pianoAssenzeManuali(m, tab),
                                                    pianoCessazione(m, tab)};
                // Rows the mask cannot show would be lost by the rewrite:
                // the save is refused instead.
                if (!nuova) {
                    QStringList oltre;
                    for (size_t k = 0; k < kLimiti.size(); ++k) righeOltre(oltre, kLimiti[k], piani[k].lette);
                    if (!oltre.isEmpty()) throw RigheOltre(oltre);
                }
                if (!env.AnagraficaCondivisa) SalvaAnagrafe(m, nuova);
                for (ScrittureRighe& w : piani) scrivi(tab, w);
            });
            break;
        } catch (const Dao::DaoError& e) {
            if (nuova && e.Number() == Dao::ErrVincolo) {
                // Taken meanwhile: the next code, without a word.
                if (tentativo < kTentativiCodice) continue;
                Sistema::MsgBox(QStringLiteral("Non e' stato possibile assegnare un codice alla nuova scheda: altri computer "
                                               "stanno inserendo schede in questo momento.\n\nLa scheda non e' stata "
                                               "registrata; i dati digitati restano nella maschera: ripetere la registrazione."),
                                Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
                m.ExitError = true;
                return;
            }
            if (!Dao::EConflitto(e)) throw;
            schedaCambiata(m);
            return;
        } catch (const SchedaCambiata&) {
            schedaCambiata(m);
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
    if (rs->Eof()) {
        // The key is the code the mask shows, as the staff member's LIQ rows
        // written in the same save carry it.
        valori.emplace_back(QStringLiteral("Codice"), kodip);
        valori.emplace_back(QStringLiteral("StCode1"), QString::number(kodip));
    }
    for (const CampoAnagrafe& c : kAnagrafe) {
        const QString v = testo(m, QString::fromLatin1(c.campo));
        const QString colonna = QString::fromLatin1(c.colonna);
        if (c.data) valori.emplace_back(colonna, dataPerColonna(v));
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
        if (!rs->Eof() && stessoValore(rs->Campo(colonna), valore)) continue;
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

// ===========================================================================
// Checks, confirmation and field services
// ===========================================================================

void ControlloCampo(Mask& m) {
    const QString attivo = campoAttivo(m);
    // Field names are matched without regard to case, as everywhere in the
    // mask: the cause field is spelled "CESS" by the project.
    if (attivo.compare(QLatin1String("CESS"), Qt::CaseInsensitive) == 0) {
        const QString v = testo(m, QStringLiteral("CESS")).trimmed();
        if (!v.isEmpty() && (v.size() != 1 || v.at(0) < QLatin1Char('A') || v.at(0) > QLatin1Char('G'))) {
            Libreria::SuonoSbagliato();
            m.ExitError = true;
        }
        return;
    }
    for (const char* nome : {"G1", "G2", "H2"}) {
        if (attivo.compare(QLatin1String(nome), Qt::CaseInsensitive) != 0) continue;
        const QString v = testo(m, QString::fromLatin1(nome)).trimmed();
        if (!v.isEmpty() && v != QLatin1String("X")) {
            Libreria::SuonoSbagliato();
            m.ExitError = true;
        }
        return;
    }
}

void ConfermaScheda(Mask& m) {
    if (m.Level() == 1) {
        if (servizi().StampaElencoGenerale) servizi().StampaElencoGenerale();
        else nonDisponibile();
        return;
    }
    if (!m.CheckMask()) return;
    ControlloScheda(m);
    if (m.ExitError) return;

    PreparaRigheLavoro(m);

    MaskData& d = m.Data();
    d.Clear();
    auto campo = [&](const char* nome) { return m.StrFast(QString::fromLatin1(nome)); };
    scriviDato(d, QStringLiteral("Kodip"), intero(m, QStringLiteral("KODIP")));
    scriviDato(d, QStringLiteral("Cognome"), testo(m, QStringLiteral("Cognome")));
    scriviDato(d, QStringLiteral("NomeX"), testo(m, QStringLiteral("Nome")));
    scriviDato(d, QStringLiteral("Nome"), testo(m, QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') + testo(m, QStringLiteral("Nome")));
    const std::pair<const char*, const char*> altri[] = {
        {"Sesso", "Sesso"}, {"DataNascita", "DataNascita"}, {"CittaNascita", "CittaNascita"},
        {"ProvNascita", "ProvNascita"}, {"CodFis", "CodFis"}, {"IndRes", "IndirizzoResidenza"},
        {"CitRes", "CittaResidenza"}, {"ProvRes", "ProvinciaResidenza"}, {"Qualifica", "Qualifica"},
        {"Livello", "Livello"}, {"Pagamento", "Pagamento"}, {"NumeroConto", "NumeroConto"},
        {"CAP", "CAPResidenza"}, {"CESS", "CESS"}, {"CESS1", "CESS1"}, {"G1", "G1"}, {"G2", "G2"},
        {"H2", "H2"}, {"H3", "H3"}, {"H4", "H4"}, {"ANZ", "Anni"},
    };
    for (const auto& [membro, nome] : altri) scriviDato(d, QString::fromLatin1(membro), campo(nome));

    if (servizi().ApriMascheraFiglia) servizi().ApriMascheraFiglia(m, 2);
    else nonDisponibile();
}

void ControlloScheda(Mask& m) {
    // 1. The pay level must belong to the qualification's area. Teachers'
    // levels 6 and 7 count as 7, as the areas 1, 2 and I do; area 4 takes
    // levels 3 and 5 as well.
    const QString livello = testo(m, QStringLiteral("Livello"));
    QString l = livello.left(1);
    if (l == QLatin1String("6")) l = QStringLiteral("7");
    QString a;
    {
        auto rs = Ambiente::Corrente().DBUtente().OpenRecordset(QStringLiteral("SELECT Area FROM XTabQual WHERE StCode1 = ?"),
                                                 {testo(m, QStringLiteral("Qualifica"))});
        // A qualification the table does not hold has no area: any level
        // then fails the check, which asks for the qualification.
        if (!rs->Eof()) a = rs->Testo(QStringLiteral("Area"));
    }
    if (a == QLatin1String("1") || a == QLatin1String("2") || a == QLatin1String("I")) a = QStringLiteral("7");
    if (a == QLatin1String("4") && (l == QLatin1String("3") || l == QLatin1String("5"))) l = QStringLiteral("4");
    if (l.trimmed() != a.trimmed()) {
        m.DisplayError(9, QVariant(true));
        m.ExitError = true;
        const int pagina = paginaDi(m, QStringLiteral("Qualifica"));
        if (pagina > 0 && pagina != m.Page()) m.SetPage(pagina);
        m.SetActiveObj(QStringLiteral("strfield"), 1, QVariant(QStringLiteral("Qualifica")));
    }

    // 2. and 3. The grids, row by row; the first row in error stops them.
    int errore = 0, pagina = 0;
    QString cella;
    auto vuota = [&](const QString& nome) { return testo(m, nome).isEmpty(); };
    auto giorni = [&](const QString& dal, const QString& al) {
        return DataTesto::Giorni(DataTesto::Leggi(testo(m, dal)), DataTesto::Leggi(testo(m, al)));
    };
    for (int r = 1; r <= RigheServizi && errore == 0; ++r) {
        const QString s = Cella(u'M', r, 1), e = Cella(u'M', r, 2);
        if (vuota(s) && vuota(e)) {
            if (numero(m, Cella(u'M', r, 3)) != 0 || !testo(m, Cella(u'M', r, 4)).trimmed().isEmpty()) errore = 7;
        } else if (vuota(s) || vuota(e)) {
            errore = 5;
        } else if (!DataTesto::Leggi(testo(m, s)).isValid() || !DataTesto::Leggi(testo(m, e)).isValid() || giorni(s, e) < 0) {
            errore = 5;
        }
        if (errore != 0) {
            pagina = 2 + (r - 1) / 15;
            cella = s;
        }
    }
    for (int r = 1; r <= RigheAssenze && errore == 0; ++r) {
        const QString s = Cella(u'A', r, 1), e = Cella(u'A', r, 2);
        if (vuota(s) && vuota(e)) {
            if (!testo(m, Cella(u'A', r, 4)).isEmpty()) errore = 7;
        } else if (vuota(s)) {
            errore = 5;
        } else if (!vuota(e)) {
            if (!DataTesto::Leggi(testo(m, s)).isValid() || !DataTesto::Leggi(testo(m, e)).isValid()) errore = 5;
            else if (giorni(s, e) < 0) errore = 6;
        }
        if (errore != 0) {
            pagina = 6 + (r - 1) / 15;
            cella = s;
        }
    }
    if (errore != 0) {
        m.SetPage(pagina);
        DisegnaPagina(m);
        m.DisplayError(errore, QVariant(true));
        m.ExitError = true;
        Libreria::SuonoSbagliato();
        m.SetActiveObj(QStringLiteral("strfield"), 0, QVariant(cella));
        return;
    }

    // 5. The fund's adhesion needs both its dates.
    if (testo(m, QStringLiteral("H2")) == QLatin1String("X") &&
        (testo(m, QStringLiteral("H3")).isEmpty() || testo(m, QStringLiteral("H4")).isEmpty())) {
        // The page that holds the fund's fields.
        const int paginaFondo = paginaDi(m, QStringLiteral("H2"));
        if (paginaFondo > 0) m.SetPage(paginaFondo);
        DisegnaPagina(m);
        MSS::MsgError(QStringLiteral("Completare i dati del Fondo Espero"));
        m.ExitError = true;
        m.SetActiveObj(QStringLiteral("strfield"), 0, QVariant(QStringLiteral("H2")));
    }
}

void ControlloCodiceFiscale(const QString& codice, bool& errato) {
    errato = false;
    if (codice.trimmed().isEmpty()) return;
    if (codice.size() != 16) {
        errato = true;
        return;
    }
    // Positions of digits; in a code given to a second person with the same
    // data (omocodia) any of them may hold the letter that stands for it.
    static const QString kOmocodia = QStringLiteral("LMNPQRSTUV");
    static const QSet<int> kCifre{7, 8, 10, 11, 13, 14, 15};
    auto lettera = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    auto cifra = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (int i = 1; i <= 16; ++i) {
        const QChar c = codice.at(i - 1);
        const bool buono = kCifre.contains(i) ? (cifra(c) || kOmocodia.contains(c)) : lettera(c);
        if (!buono) {
            errato = true;
            return;
        }
    }
    // The published tables: the value of a character at an odd position
    // (digits and letters share their values: 0 and A, 1 and B, ...).
    static constexpr std::array<int, 26> kDispari{1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18,
                                                   20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int somma = 0;
    for (int i = 1; i <= 15; ++i) {
        const QChar c = codice.at(i - 1);
        const int indice = cifra(c) ? c.unicode() - '0' : c.unicode() - 'A';
        somma += (i % 2 == 1) ? kDispari[static_cast<size_t>(indice)] : indice;
    }
    if (codice.at(15).unicode() != 65 + somma % 26) errato = true;
}

void VerificaCodFis(Mask& m) {
    bool errato = false;
    ControlloCodiceFiscale(testo(m, QStringLiteral("CodFis")), errato);
    if (errato) {
        m.DisplayError(8, QVariant(true));
        m.ExitError = true;
    }
}

void NuovaScheda(Mask& m) {
    if (Ambiente::Corrente().AnagraficaCondivisa) {
        Libreria::SuonoBuz();
        return;
    }
    m.SetLevel(2);
    StatoCorrente& s = Corrente();
    // The code proposed to the operator; the save takes the code afresh.
    s.KodipCorrente = static_cast<int>(Dao::InteroDi(Ambiente::Corrente().DBUtente().Scalare(QStringLiteral("SELECT MAX(Codice) FROM Anagrafe")))) + 1;
    s.DescrizioneCorrente = kNuovaScheda;
    s.NuovaScheda = true;
    m.SetStrFast(QStringLiteral("Codice"), kNuovaScheda);
    prefissoTitoliPagine(m, kNuovaScheda, 0);
}

void ImpostaCampi(Mask& m) {
    if (MaskStrText* t = m.StrText(QStringLiteral("KODIP"))) t->SetVisible(false);
    if (!Ambiente::Corrente().AnagraficaCondivisa) return;
    for (const char* nome : {"Cognome", "Nome", "Sesso", "DataNascita", "CittaNascita", "ProvNascita", "CodFis",
                             "IndirizzoResidenza", "CittaResidenza", "ProvinciaResidenza", "CAPResidenza", "Qualifica",
                             "Livello", "Pagamento", "NumeroConto"}) {
        if (MaskStrText* t = m.StrText(QString::fromLatin1(nome))) t->SetEditable(false);
    }
}

void DisegnaCorniceScheda(Mask& m) { disegna(m, 1, 5, 440, 37, 10); }

void AdattaCampi(Mask&) {
    // The grid pages' text boxes are drawn at their height by the mask
    // project itself: nothing is left to adjust at run time.
}

void DisegnaPagina(Mask& m) {
    const int p = m.Page();
    if (p == 1) {
        DisegnaCorniceScheda(m);
        disegna(m, 1, 45, 680, 160, 6);
        if (Ambiente::Corrente().AnagraficaCondivisa) disegna(m, 472, 9, 680, 43, 10);
        disegna(m, 1, 165, 680, 285, 6);
        disegna(m, 1, 290, 680, 340, 6);
    } else if (p >= 2 && p <= 5) {
        disegna(m, 5, 5, 790, 425, 10);
        AdattaCampi(m);
    } else if (p == 6 || p == 7) {
        disegna(m, 5, 5, 680, 35, 10);
        disegna(m, 5, 36, 680, 425, 10);
    } else if (p == 8) {
        disegna(m, 5, 5, 680, 120, 10);
        disegna(m, 5, 130, 680, 260, 10);
        disegna(m, 5, 270, 680, 380, 10);
    }
}

// ===========================================================================
// Staff lookup, staff lists and payroll-run exclusion
// ===========================================================================

namespace {

bool iniziaCon(const QString& chiave, const QString& prefisso) {
    return chiave.startsWith(prefisso, Qt::CaseInsensitive);
}

struct RigaPersonale {
    QString StDesc, StCode1, Qualifica, Gruppo;
};

// The staff list: one row per staff member (red for the marked codes,
// orange for groups 4 to 6, grey otherwise) and up to three green rows of
// the member's notes, then the list window.
void mostraElenco(const std::vector<RigaPersonale>& personale, const QSet<int>& segnati,
                  const std::map<int, QStringList>& note) {
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Elenco del personale: ");
    dati.Head = QStringLiteral(" Dati anagrafici");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    for (const RigaPersonale& p : personale) {
        if (p.StCode1.isEmpty()) continue;
        const int codice = p.StCode1.toInt();
        dati.Desc = (QStringLiteral("   ") + p.StCode1).right(4) + QStringLiteral("  ") + Libreria::CampoFisso(p.StDesc, 45) +
                    QStringLiteral("   ") + p.Qualifica;
        dati.Ret_val = p.StCode1;
        dati.NumeroGruppo = codice;
        if (segnati.contains(codice)) dati.Colore = QStringLiteral("ROSSO");
        else if (p.Gruppo >= QLatin1String("4") && p.Gruppo <= QLatin1String("6")) dati.Colore = QStringLiteral("arancio");
        else dati.Colore = QStringLiteral("GRIGIO");
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);

        const auto it = note.find(codice);
        if (it == note.end()) continue;
        const QString unite = it->second.join(QLatin1Char(' ')).trimmed();
        if (unite.isEmpty()) continue;
        QStringList linee(4);   // lines 1 to 3; the rest of the text is not shown
        Libreria::DividiInRighe(linee, unite, 90);
        for (int i = 1; i <= 3; ++i) {
            if (i > 1 && linee.at(i).trimmed().isEmpty()) continue;
            dati.Desc = QStringLiteral("      ") + linee.at(i);
            dati.Colore = QStringLiteral("VERDE");
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
    }
    GenHelpSel::MostraGenHelp(dati);
}

QSet<int> codiciSegnati(Dao::Database& db, const QString& rek2, const QString& sviluppo) {
    // The table names are program text, never input.
    QSet<int> v;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT DISTINCT %2.Kodip FROM %1 INNER JOIN %2 ON %1.FLIK = %2.FLIK "
                                              "WHERE %1.KodEla = 77 AND %1.TipFlik = 'C' AND %1.Anno >= 2000 AND %2.NumVox = 990 "
                                              "ORDER BY %2.Kodip")
                                   .arg(rek2, sviluppo));
    for (; !rs->Eof(); rs->MoveNext()) v.insert(static_cast<int>(Dao::InteroDi(rs->Campo(0))));
    return v;
}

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
    auto rs = Ambiente::Corrente().DBLavoro().OpenRecordset(QStringLiteral("SELECT E3, E4 FROM GenServ"));
    if (rs->Eof()) throw Dao::DaoError(Dao::ErrNessunRecordCorrente, QStringLiteral("Nessuna tabella da esaminare (GenServ vuota)."));
    return {static_cast<int>(Dao::InteroDi(rs->Campo(0))), static_cast<int>(Dao::InteroDi(rs->Campo(1)))};
}

}  // namespace

void CercaPersonale(Mask& m) {
    StatoCorrente& s = Corrente();
    s.KodipCorrente = 0;
    s.NuovaScheda = false;
    QString tipo = QStringLiteral("strtext");
    int campo = 0;
    m.GetActiveObj(tipo, campo);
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
        const qint64 codice = Libreria::SoloCifre(t).toLongLong(&ok);
        auto rs = db.OpenRecordset(QStringLiteral("SELECT Anagrafe.Codice, Anagrafe.StDesc FROM Anagrafe WHERE (Anagrafe.Codice = ?)"),
                                   {ok ? codice : -1});
        if (rs->RecordCount() == 1) {
            s.KodipCorrente = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Codice"))));
            s.DescrizioneCorrente = rs->Testo(QStringLiteral("StDesc"));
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
        for (; !rs->Eof() && iniziaCon(rs->Testo(QStringLiteral("KeySort")), p); rs->MoveNext()) {
            if (++trovati == 2) {
                m.ExitError = true;
                ElencoPersonale(m);
                return;
            }
        }
        if (trovati == 1) {
            rs->MoveFirst();
            s.KodipCorrente = static_cast<int>(Dao::InteroDi(rs->Campo(QStringLiteral("Codice"))));
            s.DescrizioneCorrente = rs->Testo(QStringLiteral("StDesc"));
            if (MaskStrText* f = m.StrText(campo)) f->SetValue(s.DescrizioneCorrente);
            return;
        }
    }
    m.DisplayError(2, QVariant(true));
    m.ExitError = true;
}

void ElencoPersonale(Mask& m) {
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    QString p;
    Libreria::SoloLettere(Mask::ValueText(m.StrFast(m.NumeroKampo(campoAttivo(m)))), p);
    std::vector<RigaPersonale> personale;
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
    mostraElenco(personale, codiciSegnati(db, QStringLiteral("LocalREK2"), QStringLiteral("LocalSviluppo")),
                 noteDelPersonale(db, QStringLiteral("LocalLIQ")));
}

void CreaTabelleLocali() {
    LibX2Dorvin::CreaLocalTable(QStringLiteral("XTabQual"));
    LibX2Dorvin::CreaLocalTable(QStringLiteral("REK2"), QStringLiteral("Where KodEla=77"));
    LibX2Dorvin::CreaLocalTable(QStringLiteral("LIQ"));
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    LibX2Dorvin::CancellaLocalTable(QStringLiteral("Anagrafe"));
    db.Execute(QStringLiteral("CREATE TEMP TABLE LocalAnagrafe (StDesc TEXT(60) COLLATE NOCASE, StCode1 TEXT(10) COLLATE NOCASE, "
                              "KeySort TEXT(60) COLLATE NOCASE, Qualifica TEXT(10) COLLATE NOCASE)"));
    db.Execute(QStringLiteral("INSERT INTO LocalAnagrafe (StDesc, StCode1, KeySort, Qualifica) "
                              "SELECT StDesc, StCode1, KeySort, Qualifica FROM Anagrafe ORDER BY Codice"));
    LibX2Dorvin::CancellaLocalTable(QStringLiteral("Sviluppo"));
    db.Execute(QStringLiteral("CREATE TEMP TABLE LocalSviluppo (Kodip LONG, NumVox LONG, FLIK LONG)"));
    db.Execute(QStringLiteral("INSERT INTO LocalSviluppo (Kodip, NumVox, FLIK) SELECT Kodip, NumVox, Sviluppo.FLIK "
                              "FROM LocalREK2 INNER JOIN Sviluppo ON LocalREK2.FLIK = Sviluppo.FLIK WHERE NumVox = 990"));
}

void ElencoRapido(Mask& m) {
    if (campoAttivo(m).compare(QLatin1String("Codice"), Qt::CaseInsensitive) == 0) ElencoPersonaleLocale(m);
}

void RitornoDaElenco(Mask& m) {
    MaskData& d = m.Data();
    if (d.Count() == 0) return;
    if (d.Exists(QStringLiteral("4")) && Mask::ValueText(d.Member(QStringLiteral("4"))) == QLatin1String("OK")) {
        d.Clear();
        return;
    }
    if (!d.Exists(QStringLiteral("Risultato"))) return;
    const QString risultato = Mask::ValueText(d.Member(QStringLiteral("Risultato")));
    if (risultato == QLatin1String("@stampa")) {
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        d.Clear();
        return;
    }
    // A comune chosen from its list (F1 on a comune field).
    if (Libreria::RisultatoComune(m, QStringLiteral("CittaNascita"), QStringLiteral("ProvNascita")) ||
        Libreria::RisultatoComune(m, QStringLiteral("CittaResidenza"), QStringLiteral("ProvinciaResidenza")))
        return;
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
    const int flik = static_cast<int>(Mask::ParseNumberText(risultato));
    const int kodip = intero(m, QStringLiteral("KODIP"));
    d.Clear();
    scriviDato(d, QStringLiteral("FLIK"), flik);
    scriviDato(d, QStringLiteral("Kodip"), kodip);
    scriviDato(d, QStringLiteral("Nome"), testo(m, QStringLiteral("Cognome")).trimmed() + QLatin1Char(' ') + testo(m, QStringLiteral("Nome")));
    if (servizi().ApriMascheraFiglia) servizi().ApriMascheraFiglia(m, 4);
    else nonDisponibile();
}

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
                if (lavoro.Execute(QStringLiteral("UPDATE GenServ SET E3 = ?, E4 = ?"), valori) == 0) {
                    lavoro.Execute(QStringLiteral("INSERT INTO GenServ (E3, E4) VALUES (?, ?)"), valori);
                }
            });
        }
    }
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
        int contatore = 2;
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString voce = rs->Testo(QStringLiteral("Voce"));
            if (voce.isEmpty()) continue;
            QString t = QStringLiteral("dal ") + voce + QStringLiteral("  al ") + rs->Testo(QStringLiteral("Segno"));
            const double ore = rs->Numero(QStringLiteral("KD1"));
            if (ore > 0) t += QStringLiteral(" (ore") + Mask::StrNumber(ore) + QLatin1Char(')');
            ++contatore;
            m.SetLabel(QStringLiteral("ETIK%1").arg(contatore), t);
        }
    }
    const bool esclusa = TabellaLIQ(db).Esiste(TabellaLIQ::Filtro().kodip(kodip).flik(flik).trek(QStringLiteral("E")));
    m.SetStrFast(QStringLiteral("Risposta"), esclusa ? QStringLiteral("SI") : QStringLiteral("NO"));
}

void RegistraEsclusione(Mask& m) {
    const auto [flik, kodip] = runEDipendente();
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    Dao::InTransazione(tab.Database(), [&] {
        const TabellaLIQ::Filtro filtro = TabellaLIQ::Filtro().kodip(kodip).flik(flik).trek(QStringLiteral("E"));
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
    });
    Libreria::SuonoRegistra();
    MSS::Conferma(testo(m, QStringLiteral("Risposta")) == QLatin1String("SI") ? QStringLiteral("Esclusione registrata.")
                                                                              : QStringLiteral("Esclusione tolta."));
    m.Unload();
}

// ===========================================================================
// Work rows of a confirmed record
// ===========================================================================

bool CodiceAssenzaValido(const QString& codice) {
    static const QStringList kValidi{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
                                     QStringLiteral("06"), QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11"),
                                     QStringLiteral("12"), QStringLiteral("13")};
    return kValidi.contains(codice);
}

namespace {

// 1 when the qualification is not of group 6, else 0. A code the table
// does not hold (a blank one too) has no group: it counts as not of group 6.
int flagGruppo(const QString& qualifica) {
    try {
        return DSINPS_86_88::QualificaGruppo6(Ambiente::Corrente().DBUtente(), qualifica) ? 0 : 1;
    } catch (const Dao::DaoError& e) {
        if (e.Number() != Dao::ErrNessunRecordCorrente) throw;
        return 1;
    }
}

// The amount typed for a manual period as a monthly euro amount. From 2002
// a figure above 5000 is a yearly one; before, a figure above 10,000,000 is
// yearly lire and any other a yearly euro amount. The twelfth of a rounded
// amount is not rounded again.
double importoMensile(const QDate& dal, double v) {
    if (!dal.isValid()) return v;
    if (dal.year() >= 2002) return v > 5000 ? Libreria::Arrotonda2(v) / 12 : v;
    if (v > 10000000) return Libreria::LireInEuro(v / 12);
    return Libreria::Arrotonda2(v) / 12;
}

}  // namespace

void PreparaRigheLavoro(Mask& m) {
    Dao::Database& lavoro = Ambiente::Corrente().DBLavoro();
    TabellaLIQ tab(lavoro);
    Dao::InTransazione(lavoro, [&] {
        // The whole case starts again; the rows of the school's lists
        // (whose windows may be open) stay.
        FamiglieLavoro::Svuota(lavoro, FamiglieLavoro::Lavoro::SchedaPersonale);

        // Grid M as the mask holds it, as transient rows "SS".
        for (int k = 1; k <= RigheServizi; ++k) {
            if (testo(m, Cella(u'M', k, 1)).isEmpty()) continue;
            RigaLIQ r;
            r.FLIK = 1;
            r.TREK = QStringLiteral("SS");
            r.DX1 = DataTesto::Leggi(testo(m, Cella(u'M', k, 1)));
            r.DX2 = DataTesto::Leggi(testo(m, Cella(u'M', k, 2)));
            r.Ore = numero(m, Cella(u'M', k, 3));
            r.S3 = testo(m, Cella(u'M', k, 6));
            r.S2 = testo(m, Cella(u'M', k, 7));
            r.KD5 = numero(m, Cella(u'M', k, 5));
            r.KD6 = numero(m, Cella(u'M', k, 8));
            r.Nota = testo(m, Cella(u'M', k, 4));
            r.KB1 = 1;
            r.CCA = testo(m, Cella(u'M', k, 9));
            r.AreaSIDI = testo(m, Cella(u'M', k, 10));
            tab.Aggiungi(r);
        }

        // What a row without a qualification of its own takes: the last
        // earlier row's, or the personal one.
        QString qualifica = testo(m, QStringLiteral("Qualifica")).trimmed();
        int kb2 = flagGruppo(qualifica);
        QString livello = testo(m, QStringLiteral("Livello")).trimmed();
        if (livello.isEmpty()) livello = LibX2Dorvin::LivelloDaQualifica(qualifica);
        double mensile = 0;

        for (const RigaLIQ& ss : tab.Seleziona(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("SS")),
                                               TabellaLIQ::Ordine::Per(QStringLiteral("DX1")))) {
            const QString s3 = TestoOVuoto(ss.S3).trimmed();
            const QString s2 = TestoOVuoto(ss.S2).trimmed();
            if (!s3.isEmpty()) {
                qualifica = s3;
                livello = s2;
                kb2 = flagGruppo(qualifica);
            }
            if (s2.isEmpty()) livello = LibX2Dorvin::LivelloDaQualifica(qualifica);
            if (livello == QLatin1String("3S")) livello = QStringLiteral("3");
            const int ore = ss.Ore == 0 ? OreSettimanaliQualifica(qualifica) : static_cast<int>(std::lround(ss.Ore));
            // A grid cell always holds a number, so every row brings its
            // own amount, made monthly by the rule of the period's year.
            mensile = importoMensile(ss.DX1, ss.KD6);

            RigaLIQ r;
            r.FLIK = 1;
            r.TREK = QStringLiteral("ServManu");
            r.DX1 = ss.DX1;
            r.DX2 = ss.DX2;
            r.Ore = ore;
            r.S3 = qualifica;
            r.S2 = livello;
            r.KD5 = static_cast<double>(std::lround(ss.KD5));
            r.KD6 = mensile;
            r.KB1 = 1;
            r.KB2 = kb2;
            r.Nota = ss.Nota;
            r.CCA = ss.CCA;
            r.AreaSIDI = ss.AreaSIDI;
            tab.Aggiungi(r);
        }
        tab.EliminaDove(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("SS")));

        for (int k = 1; k <= RigheAssenze; ++k) {
            const QString dal = testo(m, Cella(u'A', k, 1));
            const QString codice = testo(m, Cella(u'A', k, 3));
            if (dal.isEmpty() || !CodiceAssenzaValido(codice)) continue;
            RigaLIQ r;
            r.FLIK = 1;
            r.TREK = QStringLiteral("AssManu");
            r.DX1 = DataTesto::Leggi(dal);
            r.DX2 = DataTesto::Leggi(testo(m, Cella(u'A', k, 2)));
            r.S1 = codice;
            tab.Aggiungi(r);
        }
    });
}

// ---------------------------------------------------------------------------
// Payroll-run grids

namespace {

std::optional<int> KodipGriglia(Mask& m) {
    bool ok = false;
    // Any code the staff record takes (a whole number of the archive's
    // 32-bit column), not only those of 16 bits.
    const int kodip = Dao::TestoDi(m.StrFast(QStringLiteral("Kodip"))).trimmed().toInt(&ok);
    if (!ok) {
        Libreria::SuonoBuz();
        return std::nullopt;
    }
    return kodip;
}

}  // namespace

void ApriGriglia120(Mask& m) {
    if (const auto kodip = KodipGriglia(m)) {
        if (servizi().ApriGRID120) servizi().ApriGRID120(*kodip);
        else nonDisponibile();
    }
}

void ApriGriglia121(Mask& m) {
    if (const auto kodip = KodipGriglia(m)) {
        if (servizi().ApriGRID121) servizi().ApriGRID121(*kodip);
        else nonDisponibile();
    }
}

}  // namespace GESAR
