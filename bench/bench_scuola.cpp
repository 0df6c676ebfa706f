// One staff member's steps on school-sized archives (ArchivioScuola: 300
// and 1,000 staff, 20 years of monthly runs), stand-alone and over the server with
// the same rows, in the same run: the staff record's load and its save
// (one note changed, through the mask's own save), the extraction of the
// F10 confirmation, the preparation, the LIQ/1 print (as PDF), the INPS
// collection, the settlement list rebuild and the transmission file of the
// school's 300 collected settlements. Counters per step: "server_ms",
// "locale_ms", "x_locale" (server time over stand-alone time) and
// "istruzioni" (the statements the linked tables sent to the server).
// BM_DatiScuolaDocumento times the read of the school's data each document
// makes (Libreria::AggiornaDatiScuola) over the server and on a share, with
// the settings holding no name lines (what liq --server-init leaves: the
// name, address and town come from function 3's rows) beside the same read
// with them ("x_con_nomi") and beside the road an earlier version took
// without them ("x_prima": each row read on its own and the comune looked
// up in Faq.mdb at every document, done here with the same calls).
//
// Needs the throwaway cluster (LIQ_PG_SERVER, LIQ_PG_PASSFILE); without it
// only the stand-alone side runs. Every step runs at 300 staff, then every
// step at 1,000 (one archive pair made per size); LIQ_SCUOLA_PERSONALE
// measures one size instead, LIQ_SCUOLA_ANNI changes the years.
#include "ArchivioScuola.h"
#include "PagineTesto.h"
#include "BancoComune.h"
#include "ServerBanco.h"

#include "calc/GRID20.h"
#include "calc/Preparazione.h"
#include "forms/ProduzioneDisco.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "masks/Mask.h"
#include "platform/MaskLibrary.h"
#include "platform/ModuloBMD.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"
#include "staff/AzioniAnagrafe.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/GESAR.h"
#include "staff/TabellaLIQ.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using BancoComune::AmbienteIntero;

using OrologioScuola = std::chrono::steady_clock;

QString ModelloScuola() {
    if (const char* e = std::getenv("LIQ_TEMPLATE_ARCHIVE")) return QString::fromLocal8Bit(e);
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath() + QStringLiteral("/PrgLIQ/ArkVuoto.mdb");
}

// A copy of the template opened as the program opens it: a user archive
// on the rollback journal, a work archive (`lavoro`) on the write-ahead log.
std::unique_ptr<Dao::Database> CopiaScuola(const QString& cartella, const QString& nome, bool lavoro = false) {
    const QString p = cartella + QLatin1Char('/') + nome;
    QFile::remove(p);
    if (!QFile::copy(ModelloScuola(), p)) throw std::runtime_error("template archive not found: set LIQ_TEMPLATE_ARCHIVE");
    QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return Dao::Database::ApriSQLite(p, {.registroWal = lavoro});
}

// The server database of the linked archive.
const QString kDatabaseScuola = QStringLiteral("LiqBancoScuola");

// The two archives with the same rows, made once for every step, and the
// run's environment the print and the transmission file read (folders, the
// school's data).
struct Scuola {
    QTemporaryDir dir;
    QString cartella;   // where the archives are
    std::unique_ptr<Ambiente> ambiente;
    std::unique_ptr<Dao::Database> locale, collegato, lavoroLocale, lavoroServer;
    std::unique_ptr<ModuloBMD> modulo;
    // The staff record's mask (32) of the shipped project, without a window.
    std::unique_ptr<Mask> scheda;
    int kodip = 0;

    // Makes the archives of a school of `personale` staff.
    explicit Scuola(int personale) : cartella(dir.path()) {
        const ArchivioScuola::Dimensioni d = Dimensioni(personale);
        const QString pef = QFileInfo(ModelloScuola()).absolutePath() + QStringLiteral("/PEF/");
        locale = CopiaScuola(cartella, QStringLiteral("locale.mdb"));
        ArchivioScuola::Genera(*locale, d);
        ArchivioScuola::InviiScuola(*locale, d, ArchivioScuola::ComuniScuola(pef + QStringLiteral("Faq.mdb"), d.personale));
        lavoroLocale = CopiaScuola(cartella, QStringLiteral("lavoro_locale.mdb"), true);
        lavoroServer = CopiaScuola(cartella, QStringLiteral("lavoro_server.mdb"), true);
        if (ServerBanco::Disponibile())
            collegato = ServerBanco::Collega(ModelloScuola(), *locale, cartella + QStringLiteral("/collegato.mdb"), kDatabaseScuola);
        Prepara(d);
    }

    // Opens the archives an earlier run made in `cartella` (a step measured
    // in a process of its own): `server` the linked one, or the archive.
    Scuola(int personale, const QString& inCartella, bool server) : cartella(inCartella) {
        const ArchivioScuola::Dimensioni d = Dimensioni(personale);
        if (server) {
            ServerBanco::ImpostaCollegamento(kDatabaseScuola);
            collegato = Dao::Database::ApriSQLite(cartella + QStringLiteral("/collegato.mdb"));
            lavoroServer = Dao::Database::ApriSQLite(cartella + QStringLiteral("/lavoro_server.mdb"), {.registroWal = true});
        } else {
            locale = Dao::Database::ApriSQLite(cartella + QStringLiteral("/locale.mdb"));
            lavoroLocale = Dao::Database::ApriSQLite(cartella + QStringLiteral("/lavoro_locale.mdb"), {.registroWal = true});
        }
        Prepara(d);
    }

    static ArchivioScuola::Dimensioni Dimensioni(int personale) {
        ArchivioScuola::Dimensioni d;
        d.personale = personale;
        d.anni = AmbienteIntero("LIQ_SCUOLA_ANNI", d.anni);
        return d;
    }

    // The staff member measured, the run's environment, the form engine and
    // the staff record's mask.
    void Prepara(const ArchivioScuola::Dimensioni& d) {
        kodip = ArchivioScuola::kPrimoCodice + d.personale / 2;
        // One without the January substitutions (every third code): twenty
        // years of those take more service lines than the LIQ/1 form holds,
        // and the form is then rightly refused.
        if (kodip % 3 == 0) ++kodip;
        const QString pef = QFileInfo(ModelloScuola()).absolutePath() + QStringLiteral("/PEF/");
        ambiente = std::make_unique<Ambiente>(cartella + QStringLiteral("/radice"));
        Ambiente& a = *ambiente;
        ArchivioScuola::AmbientePerStampe(a, pef);
        Ambiente::ImpostaCorrente(&a);
        Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
            std::fprintf(stderr, "message: %s\n", qPrintable(m.testo));
            return Sistema::Risposta::OK;
        });
        modulo = std::make_unique<ModuloBMD>();
        modulo->ImpostaUscita(Impaginazione::Uscita::PDF, a.CartellaTemp);
        QString errore;
        auto progetto =
            MaskLibrary::MaskProject::FromFile(QFileInfo(ModelloScuola()).absolutePath() + QStringLiteral("/LIQ.prj"), &errore);
        if (!progetto) throw std::runtime_error("mask project: " + errore.toStdString());
        MaskLibrary::SetCurrentProject(std::move(progetto));
        // The record's actions (its checks, its level changes) as the
        // program binds them.
        RegistraAzioniAnagrafe();
        scheda = std::make_unique<Mask>();
        if (!scheda->VRDataExchange_PostLoad(1032)) throw std::runtime_error("the staff record mask does not open");
    }

    ~Scuola() {
        scheda.reset();
        MaskLibrary::SetCurrentProject(nullptr);
        Ambiente::ImpostaCorrente(nullptr);
        if (collegato) {
            collegato->Close();
            TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
        }
    }
    Scuola(const Scuola&) = delete;
    Scuola& operator=(const Scuola&) = delete;

    // The owner of an archive passed to a step, for the steps that read
    // the run's user database.
    std::unique_ptr<Dao::Database>& Proprietario(Dao::Database& u) { return &u == locale.get() ? locale : collegato; }
};

// The archives of the size being measured: the previous size's go when
// the next size's are made.
std::unique_ptr<Scuola>& scuolaCorrente() {
    static std::unique_ptr<Scuola> s;
    return s;
}

Scuola& scuola() { return *scuolaCorrente(); }

Scuola& scuola(int personale) {
    static int misura = 0;
    if (!scuolaCorrente() || misura != personale) {
        scuolaCorrente().reset();
        scuolaCorrente() = std::make_unique<Scuola>(personale);
        misura = personale;
    }
    return *scuolaCorrente();
}

// While one lives, the archive in hand is the run's user database (the
// steps that read it through the run: the record's load, the file).
class UtenteDelPasso {
public:
    explicit UtenteDelPasso(Dao::Database& u) : proprietario_(scuola().Proprietario(u)) {
        std::swap(scuola().ambiente->UserDB, proprietario_);
    }
    ~UtenteDelPasso() { std::swap(scuola().ambiente->UserDB, proprietario_); }
    UtenteDelPasso(const UtenteDelPasso&) = delete;
    UtenteDelPasso& operator=(const UtenteDelPasso&) = delete;

private:
    std::unique_ptr<Dao::Database>& proprietario_;
};

// The staff record's load as the mask runs it (its action after the
// lookup): the registry row, the notes, the manual periods and absences,
// the end of service, the fund, the fingerprint for the save's check and
// the count of the rows beyond the mask.
void LetturaScheda(Dao::Database& u, Dao::Database&, int kodip) {
    UtenteDelPasso utente(u);
    GESAR::Corrente().KodipCorrente = kodip;
    GESAR::CaricaScheda(*scuola().scheda);
    if (scuola().scheda->StrFast(QStringLiteral("Cognome")).toString().isEmpty()) throw std::runtime_error("the record was not loaded");
}

// The record loaded on a mask just opened, as the lookup leaves it before
// the clerk edits it (untimed: the save's starting point).
void SchedaDaRegistrare(Dao::Database& u, Dao::Database& l, int kodip) {
    Scuola& s = scuola();
    s.scheda = std::make_unique<Mask>();
    if (!s.scheda->VRDataExchange_PostLoad(1032)) throw std::runtime_error("the staff record mask does not open");
    LetturaScheda(u, l, kodip);
}

// The save (F9) of that record with its first note changed: the program's
// own save, checks and all.
void SalvataggioScheda(Dao::Database& u, Dao::Database&, int) {
    static int giro = 0;
    UtenteDelPasso utente(u);
    Mask& m = *scuola().scheda;
    m.SetStrFast(QStringLiteral("Nota1"), QStringLiteral("nota cambiata %1").arg(++giro));
    GESAR::RegistraScheda(m);
    if (m.ExitError) throw std::runtime_error("the record was not saved");
}

void EstrazioneScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    l.Execute(QStringLiteral("DELETE FROM LIQ"));
    EstrazioneLIQ::EstraiServizi(u, l, kodip, QStringLiteral("7"), QStringLiteral("D7"));
}

std::vector<RigaLIQ> TestateScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    TabellaLIQ t(l);
    if (!t.Esiste(TabellaLIQ::Filtro().flik(2).trek(QStringLiteral("LIQ"))))
        EstrazioneLIQ::EstraiServizi(u, l, kodip, QStringLiteral("7"), QStringLiteral("D7"));
    return t.Seleziona(TabellaLIQ::Filtro().flik(2).trek(QStringLiteral("LIQ")), TabellaLIQ::Ordine{"NumVox"});
}

void PreparazioneScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    for (const RigaLIQ& testata : TestateScuola(u, l, kodip)) Preparazione::RilevazioneDati(u, l, testata.NumVox);
}

// The first settlement prepared, as the print expects it (untimed).
void PreparaPrimaScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    const std::vector<RigaLIQ> testate = TestateScuola(u, l, kodip);
    if (testate.empty()) throw std::runtime_error("no settlement extracted");
    Preparazione::RilevazioneDati(u, l, testate.front().NumVox);
}

// The form of the first settlement, written as PDF.
void StampaLIQScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    const std::vector<RigaLIQ> testate = TestateScuola(u, l, kodip);
    Scuola& s = scuola();
    const QHash<QString, QString> dati = ArchivioScuola::DatiScheda(u, kodip);
    StampaLIQ::Contesto c{u, l, *s.modulo, s.ambiente->DatiScuola, s.ambiente->CartellaPEF + QStringLiteral("LIQ.bmd"), kodip,
                          [&dati](const QString& k) { return dati.value(k.toLower()); }};
    if (!StampaLIQ::StampaModuloLIQ(c, testate.front().NumVox)) throw std::runtime_error("the LIQ/1 form was not printed");
    QFile::remove(s.modulo->UltimoPdf());
}

void RaccoltaScuola(Dao::Database& u, Dao::Database& l, int kodip) { RaccoltaDatiProINPS::RaccoltaDatiDS22(u, l, kodip); }

void ElencoScuola(Dao::Database& u, Dao::Database& l, int) {
    GRID20 elenco(u, l);
    elenco.RicostruisciServizi();
    benchmark::DoNotOptimize(elenco.Elenco().size());
}

// The file of every collected settlement, read from the archive in hand as
// the run's user database.
void TrasmissioneScuola(Dao::Database& u, Dao::Database&, int) {
    UtenteDelPasso utente(u);
    QString nome;
    bool errore = false;
    std::vector<int> invii;
    ProduzioneDisco::CreaFileTrasmissione(nome, errore, QDate(2026, 12, 11), &invii);
    if (errore || invii.empty()) throw std::runtime_error("the transmission file was not made");
}

using PassoScuola = void (*)(Dao::Database&, Dao::Database&, int);

double Tempo(PassoScuola passo, Dao::Database& u, Dao::Database& l, int kodip) {
    const auto inizio = OrologioScuola::now();
    passo(u, l, kodip);
    return std::chrono::duration<double>(OrologioScuola::now() - inizio).count();
}

// Processes of their own per step, size and mode.
constexpr int kFreschi = 3;

// The step `indice` of kPassi timed once as the first thing a process of
// its own does on the archives of `s` (this program again with "--passo"):
// its milliseconds.
double PassoInProcesso(const Scuola& s, int personale, size_t indice, bool server) {
    const QStringList v = BancoComune::EseguiDiNuovo({QStringLiteral("--passo"), s.cartella, QString::number(personale), QString::number(indice),
                                                      server ? QStringLiteral("server") : QStringLiteral("locale")},
                                                     600000);
    bool ok = false;
    const double ms = v.size() == 1 ? v[0].toDouble(&ok) : 0;
    if (!ok) throw std::runtime_error("the step in a process of its own said nothing");
    return ms;
}

// Untimed runs of a per-person step in each mode before it is timed warm:
// the server plans a prepared statement anew at each of its first five
// runs on a connection and keeps a plan from then on, as a session's first
// staff members find. The school-wide steps, long and run a few times a
// year, are warmed once. The first step of a process is timed on its own
// ("fresco_*").
constexpr int kRiscaldamento = 5;

// `prima`, when given, runs untimed before each timed step on the same
// archives (what the step expects to find done).
void MisuraScuola(benchmark::State& state, size_t indice, int riscaldamenti, PassoScuola passo, PassoScuola prima = nullptr) {
    const int personale = static_cast<int>(state.range(0));
    Scuola& s = scuola(personale);
    for (int i = 0; i < riscaldamenti; ++i) {
        if (prima) prima(*s.locale, *s.lavoroLocale, s.kodip);
        passo(*s.locale, *s.lavoroLocale, s.kodip);
        if (!s.collegato) continue;
        if (prima) prima(*s.collegato, *s.lavoroServer, s.kodip);
        passo(*s.collegato, *s.lavoroServer, s.kodip);
    }
    double locale = 0, server = 0;
    quint64 istruzioni = 0;
    for (auto _ : state) {
        if (prima) prima(*s.locale, *s.lavoroLocale, s.kodip);
        locale += Tempo(passo, *s.locale, *s.lavoroLocale, s.kodip);
        if (s.collegato) {
            if (prima) prima(*s.collegato, *s.lavoroServer, s.kodip);
            const quint64 prima = TabelleCollegate::IstruzioniInviate();
            server += Tempo(passo, *s.collegato, *s.lavoroServer, s.kodip);
            istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["locale_ms"] = locale / n * 1000;
    if (s.collegato) {
        state.counters["server_ms"] = server / n * 1000;
        state.counters["x_locale"] = server / locale;
        state.counters["istruzioni"] = static_cast<double>(istruzioni);
    }
    // The same step as the first of a process just started, as after the
    // program's start: nothing read or prepared before it in memory.
    double frescoLocale = 0, frescoServer = 0;
    for (int i = 0; i < kFreschi; ++i) {
        frescoLocale += PassoInProcesso(s, personale, indice, false);
        if (s.collegato) frescoServer += PassoInProcesso(s, personale, indice, true);
    }
    state.counters["fresco_locale_ms"] = frescoLocale / kFreschi;
    if (s.collegato) {
        state.counters["fresco_server_ms"] = frescoServer / kFreschi;
        state.counters["x_locale_fresco"] = frescoServer / frescoLocale;
    }
}

// ---- The school's data read for a document ---------------------------------

// The school's settings as an office keeps them, and the name lines.
const std::pair<const char*, const char*> kImpostazioniBanco[] = {
    {"Meccanografico", "RMIC81200X"}, {"CodiceFiscale", "97012345678"}, {"CodiceCAP", "00185"}, {"Provincia", "Roma"},
    {"SiglaProvincia", "RM"}, {"CodiceINPDAP", "5012345"}, {"Prefisso", "06"}, {"Telefono", "123456"},
    {"QualificaPreside", "Dirigente scolastico"}, {"NomePreside", "Anna Bianchi"}, {"QualificaSegretario", "DSGA"},
    {"NomeSegretario", "Marco Verdi"}, {"MatricolaInps", "7012345678"}, {"CCFC", "12345678"}};
const std::pair<const char*, const char*> kNomiBanco[] = {
    {"NomeScuola", "Istituto comprensivo di prova"}, {"IndirizzoScuola", "Via Roma 1"}, {"CittaScuola", "Roma"}};
// Function 3's rows that stand in for missing name lines.
const std::pair<const char*, const char*> kRigheBanco[] = {
    {"NomeScuola", "Istituto comprensivo di prova"}, {"ViaScuo35", "Via Roma 1"}, {"Catasto", "H501"}};

// The office's copy of the school in the archive `u` (a share's rows
// "Scuola.<key>", and function 3's rows) and, over the server, in PERS
// (`controllo`), with or without the name lines.
void CopiaScuolaBanco(Dao::Database& u, Odbc::Connessione* controllo, bool nomi) {
    Dao::InTransazione(u, [&] {
        for (const auto& [chiave, valore] : kRigheBanco) {
            u.Execute(QStringLiteral("DELETE FROM TGenerica WHERE StCode1 = ?"), {QString::fromLatin1(chiave)});
            u.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES (?, ?, ?, 0, 'x')"),
                      {QString::fromLatin1(chiave), QStringLiteral("(a) ") + QString::fromLatin1(chiave), QString::fromLatin1(valore)});
        }
        if (controllo) return;
        u.Execute(QStringLiteral("DELETE FROM TGenerica WHERE StCode1 LIKE 'Scuola.%'"));
        const auto scrivi = [&](const char* chiave, const char* valore) {
            u.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES (?, 'x', ?, 0, 'x')"),
                      {QStringLiteral("Scuola.") + QString::fromLatin1(chiave), QString::fromLatin1(valore)});
        };
        for (const auto& [chiave, valore] : kImpostazioniBanco) scrivi(chiave, valore);
        if (nomi)
            for (const auto& [chiave, valore] : kNomiBanco) scrivi(chiave, valore);
    });
    if (!controllo) return;
    controllo->Esegui(QStringLiteral("CREATE TABLE IF NOT EXISTS \"PERS\" (\"ID\" serial PRIMARY KEY, \"Kod\" varchar(50), \"Kampo\" varchar(255))"));
    controllo->Esegui(QStringLiteral("DELETE FROM \"PERS\""));
    for (const auto& [chiave, valore] : kImpostazioniBanco)
        controllo->Esegui(QStringLiteral("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES (?, ?)"), {QString::fromLatin1(chiave), QString::fromLatin1(valore)});
    if (nomi)
        for (const auto& [chiave, valore] : kNomiBanco)
            controllo->Esegui(QStringLiteral("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES (?, ?)"),
                              {QString::fromLatin1(chiave), QString::fromLatin1(valore)});
}

// The read an earlier version made at each document without name lines:
// the office's settings in one read, then each of function 3's rows read
// on its own and the town's name looked up in Faq.mdb every time.
void LetturaDiPrima(Ambiente& a, bool server) {
    const QHash<QString, QString> voci = server ? PGLibreria::LeggiPersTutte() : Libreria::DatiScuolaDellArchivio(*a.UserDB);
    DatiScuolaRecord& d = a.DatiScuola;
    d.NomeScuola = voci.value(QStringLiteral("NOMESCUOLA"));
    d.IndirizzoScuola = voci.value(QStringLiteral("INDIRIZZOSCUOLA"));
    d.CittaScuola = voci.value(QStringLiteral("CITTASCUOLA"));
    if (d.NomeScuola.isEmpty()) d.NomeScuola = Libreria::LeggiTGenerica(QStringLiteral("NomeScuola"));
    if (d.IndirizzoScuola.isEmpty()) d.IndirizzoScuola = Libreria::LeggiTGenerica(QStringLiteral("ViaScuo35"));
    a.ComuniPerCodice.clear();
    if (d.CittaScuola.isEmpty()) d.CittaScuola = Libreria::ComuneDiCodice(Libreria::LeggiTGenerica(QStringLiteral("Catasto")));
    d.NomePreside = voci.value(QStringLiteral("NOMEPRESIDE"));
}

// One mode of the read: the read without name lines, the earlier road and
// the read with them, each `volte` times in a row after the office's copy
// was written for it (a document follows a save only now and then), after
// untimed runs; their mean milliseconds and the server statements of one
// read without name lines and of one of the earlier road.
struct MisuraLettura {
    double senza = 0, con = 0, prima = 0;
    quint64 istruzioni = 0, istruzioniPrima = 0;
};
MisuraLettura MisuraLetturaScuola(Dao::Database& u, bool server, int volte) {
    Scuola& s = scuola();
    Ambiente& a = *s.ambiente;
    UtenteDelPasso utente(u);
    std::shared_ptr<Odbc::Connessione> controllo;
    if (server) controllo = std::shared_ptr<Odbc::Connessione>(ServerBanco::Connetti(kDatabaseScuola));
    a.DatabaseControllo = controllo;
    Libreria::ServiziRete servizi;
    servizi.LeggiPersTutte = PGLibreria::LeggiPersTutte;
    const Libreria::ServiziRete vecchi = Libreria::ImpostaServiziRete(servizi);
    a.ReteV2 = server;
    a.ModoReteCondivisa = !server;
    const DatiScuolaRecord datiPrima = a.DatiScuola;
    // Mean milliseconds of `volte` runs of `f` after untimed ones, and the
    // statements of its last run.
    const auto misura = [&](const std::function<void()>& f, quint64* istruzioni) {
        for (int i = 0; i < kRiscaldamento; ++i) f();
        double ms = 0;
        for (int i = 0; i < volte; ++i) {
            const quint64 n = Odbc::Contati().istruzioni;
            const auto inizio = OrologioScuola::now();
            f();
            ms += std::chrono::duration<double>(OrologioScuola::now() - inizio).count() * 1000;
            if (istruzioni) *istruzioni = Odbc::Contati().istruzioni - n;
        }
        return ms / volte;
    };
    MisuraLettura m;
    CopiaScuolaBanco(u, controllo.get(), false);
    m.senza = misura([&] {
        Libreria::AggiornaDatiScuola();
        if (a.DatiScuola.CittaScuola != QLatin1String("Roma")) throw std::runtime_error("the school's town was not read");
    }, &m.istruzioni);
    m.prima = misura([&] { LetturaDiPrima(a, server); }, &m.istruzioniPrima);
    CopiaScuolaBanco(u, controllo.get(), true);
    m.con = misura([] { Libreria::AggiornaDatiScuola(); }, nullptr);
    a.ReteV2 = false;
    a.ModoReteCondivisa = false;
    a.DatabaseControllo.reset();
    a.DatiScuola = datiPrima;
    Libreria::ImpostaServiziRete(vecchi);
    return m;
}

void MisuraDatiScuolaDocumento(benchmark::State& state) {
    scuola(static_cast<int>(state.range(0)));
    Scuola& s = scuola();
    constexpr int kVolte = 200;
    MisuraLettura locale, server;
    for (auto _ : state) {
        locale = MisuraLetturaScuola(*s.locale, false, kVolte);
        if (s.collegato) server = MisuraLetturaScuola(*s.collegato, true, kVolte);
    }
    state.counters["condivisa_ms"] = locale.senza;
    state.counters["condivisa_con_nomi_ms"] = locale.con;
    state.counters["condivisa_x_con_nomi"] = locale.senza / locale.con;
    state.counters["condivisa_x_prima"] = locale.prima / locale.senza;
    if (!s.collegato) return;
    state.counters["server_ms"] = server.senza;
    state.counters["server_con_nomi_ms"] = server.con;
    state.counters["server_x_con_nomi"] = server.senza / server.con;
    state.counters["server_x_prima"] = server.prima / server.senza;
    state.counters["istruzioni"] = static_cast<double>(server.istruzioni);
    state.counters["istruzioni_prima"] = static_cast<double>(server.istruzioniPrima);
}

struct PassoMisurato {
    const char* nome;
    PassoScuola passo, prima;
    int ripetizioni;
    bool perPersona;   // one staff member's step (else the school's)
};


constexpr PassoMisurato kPassi[] = {
    {"BM_SchedaCaricata", LetturaScheda, nullptr, 20, true},
    {"BM_SchedaRegistrata", SalvataggioScheda, SchedaDaRegistrare, 20, true},
    {"BM_EstrazioneF10", EstrazioneScuola, nullptr, 20, true},
    {"BM_Preparazione", PreparazioneScuola, nullptr, 5, true},
    {"BM_StampaLIQ1", StampaLIQScuola, PreparaPrimaScuola, 5, true},
    {"BM_RaccoltaINPS", RaccoltaScuola, nullptr, 20, true},
    {"BM_RicostruzioneElenco", ElencoScuola, nullptr, 2, false},
    {"BM_FileTrasmissione", TrasmissioneScuola, nullptr, 5, false},
};

// Every step at one size before the next size: the archives are made once
// per size.
void RegistraPassi() {
    std::vector<int> misure{300, 1000};
    if (std::getenv("LIQ_SCUOLA_PERSONALE")) misure = {AmbienteIntero("LIQ_SCUOLA_PERSONALE", 300)};
    for (const int personale : misure) {
        benchmark::RegisterBenchmark("BM_DatiScuolaDocumento", MisuraDatiScuolaDocumento)
            ->Arg(personale)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        for (size_t i = 0; i < std::size(kPassi); ++i)
            benchmark::RegisterBenchmark(kPassi[i].nome,
                                         [i](benchmark::State& state) {
                                             MisuraScuola(state, i, kPassi[i].perPersona ? kRiscaldamento : 1, kPassi[i].passo,
                                                          kPassi[i].prima);
                                         })
                ->Arg(personale)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kPassi[i].ripetizioni);
    }
}

// "--passo <folder> <staff> <step> <server|locale>": the step, after what
// it expects done, timed once on the archives a run made in that folder;
// prints its milliseconds.
int PassoNelProcesso(char** argv) {
    const bool server = std::strcmp(argv[5], "server") == 0;
    scuolaCorrente() = std::make_unique<Scuola>(std::atoi(argv[3]), QString::fromLocal8Bit(argv[2]), server);
    Scuola& s = scuola();
    const PassoMisurato& p = kPassi[static_cast<size_t>(std::atoi(argv[4]))];
    Dao::Database& u = server ? *s.collegato : *s.locale;
    Dao::Database& l = server ? *s.lavoroServer : *s.lavoroLocale;
    if (p.prima) p.prima(u, l, s.kodip);
    std::printf("%.3f\n", Tempo(p.passo, u, l, s.kodip) * 1000);
    scuolaCorrente().reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--passo") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return PassoNelProcesso(argv);
    }
    RegistraPassi();
    // The archives, mask and forms go while the application still lives.
    return PagineTesto::EseguiConGui(argc, argv, [] { scuolaCorrente().reset(); });
}
