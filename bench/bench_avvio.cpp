// The program's start-up to its menu at a school's size (ArchivioScuola:
// 300 and 1,000 staff, 20 years of monthly runs): over the server (the control
// database and the procedure's database built by the program's own set-up
// from the school's archive, the user logged in as the operator would, the
// tables linked, the school's data read) and, as its floor, stand-alone
// on the same archive, one floor start after every measured one, in the
// same run. Each start is the whole road of Library::Avvia, from an empty
// run to the menu with the start's archive work done (the window shown
// offscreen); the login dialog's own window is left out, its checks are
// not. Counters: "server_ms" and "locale_ms" (means), their medians, the
// ratio "x_locale" (mean over mean), the server start's "connessioni" and
// "istruzioni" (what it opened and sent, commits included, per start) and
// "picco_MB", the peak resident memory the start took above what the
// process held before it (the stand-alone start's beside it,
// "picco_locale_MB"), and "hash_ms", one
// check of the operator's password timed alone after each pair of starts,
// with "x_locale_hash", its share of the stand-alone start, and
// "connessione_ms", one connection to the server opened and closed. The
// starts above run one after another in this process (warm: the ODBC
// driver, fonts and the mask project's files already loaded once); each
// repetition also starts the program on each root in a process of its own
// (this program with "--avvio"), as the office does: "fresco_server_ms",
// "fresco_locale_ms" and "x_locale_fresco" (the road to the menu in that
// process), "processo_server_ms" and "processo_locale_ms" (from the
// process's launch to its end), and "fresco_picco_MB" and
// "fresco_picco_locale_MB", that process's own peak resident memory.
//
// Needs the throwaway cluster (LIQ_PG_SERVER, LIQ_PG_PASSFILE); it drops
// and makes the databases "Varnelo" and "PRGPAX" on it, again for each
// size. LIQ_SCUOLA_PERSONALE measures one size instead of the two,
// LIQ_SCUOLA_ANNI changes the years.
#include "ArchivioScuola.h"
#include "PagineTesto.h"
#include "BancoComune.h"
#include "ServerBanco.h"

#include "app/Cablaggio.h"
#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/Library.h"
#include "maintenance/Avvio.h"
#include "network/PGLOGIN.h"
#include "network/PGModuloRete.h"
#include "platform/MaskLibrary.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using BancoComune::CartellaBuild;
using BancoComune::AmbienteIntero;

using Orologio = std::chrono::steady_clock;

void CopiaCartella(const QString& da, const QString& a) {
    QDirIterator it(da, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = a + QLatin1Char('/') + QDir(da).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).absolutePath());
        QFile::remove(dest);
        QFile::copy(f, dest);
    }
}

// A suite root as the install lays it out (program folder, common folder),
// with the school's archive as the user archive.
struct Radice {
    QString percorso;

    // Points the run's environment at this root (its settings and registry).
    void Imposta() const {
        qputenv("VARNELO_ROOT", percorso.toUtf8());
        qputenv("XDG_CONFIG_HOME", (percorso + QStringLiteral("/.config")).toUtf8());
    }

    void Prepara(const QString& archivio) const {
        Imposta();
        Ambiente a(percorso);
        const QString build = CartellaBuild();
        QDir().mkpath(a.CartellaPEF);
        QDir().mkpath(a.RootPath + QStringLiteral("/Paxoria"));
        for (const char* f : {"ArkVuoto.mdb", "LIQ.prj"})
            QFile::copy(build + QStringLiteral("/PrgLIQ/") + QLatin1String(f), a.CartellaProgramma + QLatin1String(f));
        for (const char* f : {"Faq.mdb", "Menu.txt", "PrimoPiano.txt"})
            QFile::copy(build + QStringLiteral("/PrgLIQ/PEF/") + QLatin1String(f), a.CartellaPEF + QLatin1String(f));
        CopiaCartella(build + QStringLiteral("/Common"), a.CommonPath);
        QFile::copy(archivio, a.ArchivioUtente);
        QFile(a.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
};

// The operator's login, without the dialog's window: the same checks
// and rows as the button of the login window.
bool AccessoOperatore() {
    PGLOGIN d;
    d.Form_Load();
    d.CampoNome()->setText(QStringLiteral("MARIO"));
    d.CampoPass()->setText(QStringLiteral("PWSCUOLA"));
    d.LOGIN_Click();
    return d.PassValida;
}

struct Avvii {
    QTemporaryDir dir;
    Radice server, locale;
    bool conServer = false;
    QString hashUtente;   // the operator's stored password, as the login checks it

    // The wiring and the operator's login as the program installs them.
    static void InstallaCablaggio() {
        Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
            std::fprintf(stderr, "message: %s\n", qPrintable(m.testo));
            return Sistema::Risposta::OK;
        });
        ::Cablaggio::InstallaServizi();
        Avvio::ServiziRete s = Avvio::ImpostaServiziRete({});
        s.LoginServer = AccessoOperatore;
        Avvio::ImpostaServiziRete(s);
        Library::ImpostaCollegamenti(::Cablaggio::Programma());
    }

    explicit Avvii(int personale) {
        ArchivioScuola::Dimensioni d;
        d.personale = personale;
        d.anni = AmbienteIntero("LIQ_SCUOLA_ANNI", d.anni);
        const QString modello = CartellaBuild() + QStringLiteral("/PrgLIQ/ArkVuoto.mdb");
        const QString scuola = dir.filePath(QStringLiteral("scuola.mdb"));
        if (!QFile::copy(modello, scuola)) throw std::runtime_error("template archive not found next to the benchmark");
        QFile(scuola).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            auto db = Dao::Database::ApriSQLite(scuola);
            ArchivioScuola::Genera(*db, d);
            db->Close();
        }
        server.percorso = dir.filePath(QStringLiteral("server"));
        locale.percorso = dir.filePath(QStringLiteral("locale"));
        locale.Prepara(scuola);
        server.Prepara(scuola);
        InstallaCablaggio();
        conServer = ServerBanco::Disponibile();
        if (conServer) PreparaServer();
    }

    // The office's server made by the program's own set-up from the
    // school's archive, and one user with the writing right.
    void PreparaServer() {
        server.Imposta();
        Ambiente a(server.percorso);
        Ambiente::ImpostaCorrente(&a);
        const QString cartella = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/varnelo");
        QDir().mkpath(cartella);
        QFile::remove(Odbc::FilePasswordServer());
        QFile::copy(qEnvironmentVariable("LIQ_PG_PASSFILE"), Odbc::FilePasswordServer());
        QFile(Odbc::FilePasswordServer()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            auto admin = ServerBanco::Connetti(QStringLiteral("postgres"));
            for (const char* n : {"Varnelo", "PRGPAX", "PRGLIQPRGLIQ"})
                admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(QLatin1String(n)));
        }
        QStringList uscita;
        if (PGModuloRete::InizializzaServer(qEnvironmentVariable("LIQ_PG_SERVER"), uscita) != 0)
            throw std::runtime_error("server set-up: " + uscita.join(QLatin1Char('\n')).toStdString());
        auto c = ServerBanco::Connetti(QStringLiteral("Varnelo"));
        hashUtente = PGLOGIN::HashPassword(QStringLiteral("PWSCUOLA"));
        c->Esegui(QStringLiteral("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\") VALUES ('MARIO', ?, 'Mario')"),
                  {hashUtente});
        c->Esegui(QStringLiteral("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\") "
                                 "VALUES ('MARIO', 'PRGLIQ', 'NO', 'SI')"));
        ServerBanco::Connetti(QStringLiteral("PRGPAX"))->Esegui(QStringLiteral("ANALYZE"));
        Ambiente::ImpostaCorrente(nullptr);
    }

    struct Misura {
        double ms = 0, piccoMB = 0;
        quint64 connessioni = 0, istruzioni = 0;
    };

    // One start of the program in `r`, from an empty run to the menu, then
    // the run closed as the process end would leave it. Its peak memory is
    // what the start took above what the process held before it.
    static Misura Avvia(const Radice& r) {
        r.Imposta();
        auto a = std::make_unique<Ambiente>(r.percorso);
        Ambiente::ImpostaCorrente(a.get());
        Misura m;
        const PagineTesto::PiccoDelPasso memoria;
        const Odbc::Conteggi prima = Odbc::Contati();
        const auto t0 = Orologio::now();
        std::unique_ptr<Desktop> desktop = Library::Avvia();
        m.ms = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
        const Odbc::Conteggi dopo = Odbc::Contati();
        m.piccoMB = memoria.MB();
        m.connessioni = dopo.connessioni - prima.connessioni;
        m.istruzioni = dopo.istruzioni - prima.istruzioni;
        desktop->close();
        QCoreApplication::processEvents();
        desktop.reset();
        QCoreApplication::processEvents();
        a->UserDB.reset();
        a->DatabaseLIQ.reset();
        TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
        a->ConnessioneSessione.reset();
        a->DatabaseControllo.reset();
        PGLibreria::ScriviLog(QStringLiteral("x"), QStringLiteral("CLOSE"));
        MaskLibrary::SetCurrentProject(nullptr);
        Ambiente::ImpostaCorrente(nullptr);
        return m;
    }

    // One start in a process of its own, as the office starts the program:
    // this program again with "--avvio <root>", which starts once and
    // prints its time, its own peak memory (the whole process's), the
    // connections and statements. `processo_ms` is the process's time from
    // its launch to its end.
    static Misura AvviaInProcesso(const Radice& r, double& processoMs) {
        const auto t0 = Orologio::now();
        const QStringList v = BancoComune::EseguiDiNuovo({QStringLiteral("--avvio"), r.percorso}, 120000);
        processoMs = std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
        if (v.size() != 4) throw std::runtime_error("the start in a process of its own said nothing");
        return {v[0].toDouble(), v[1].toDouble(), v[2].toULongLong(), v[3].toULongLong()};
    }
};

// The roots and server of the size being measured: the previous size's go
// when the next size's are made.
Avvii& Istanza(int personale) {
    static std::unique_ptr<Avvii> a;
    static int misura = 0;
    if (!a || misura != personale) {
        a.reset();
        a = std::make_unique<Avvii>(personale);
        misura = personale;
    }
    return *a;
}

double Mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Media(const std::vector<double>& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

void BM_AvvioFinoAlMenu(benchmark::State& state) {
    Avvii& avvii = Istanza(static_cast<int>(state.range(0)));
    if (!avvii.conServer) {
        state.SkipWithError("no test cluster: LIQ_PG_SERVER / LIQ_PG_PASSFILE not set");
        return;
    }
    // A first start of each kind outside the timer: the server's and the
    // file system's caches are warm for every measured one.
    Avvii::Avvia(avvii.server);
    Avvii::Avvia(avvii.locale);
    std::vector<double> tempiServer, tempiLocale, tempiHash, tempiConnessione;
    std::vector<double> freschiServer, freschiLocale, processiServer, processiLocale;
    Avvii::Misura ultima;
    double picco = 0, piccoLocale = 0, piccoFresco = 0, piccoFrescoLocale = 0;
    for (auto _ : state) {
        ultima = Avvii::Avvia(avvii.server);
        state.SetIterationTime(ultima.ms / 1000.0);
        tempiServer.push_back(ultima.ms);
        picco = std::max(picco, ultima.piccoMB);
        state.PauseTiming();
        const Avvii::Misura locale = Avvii::Avvia(avvii.locale);
        tempiLocale.push_back(locale.ms);
        piccoLocale = std::max(piccoLocale, locale.piccoMB);
        // The login's password check alone, the part of every server start
        // no server work can shorten.
        const auto h0 = Orologio::now();
        if (!PGLOGIN::VerificaPassword(avvii.hashUtente, QStringLiteral("PWSCUOLA"))) state.SkipWithError("password check failed");
        tempiHash.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - h0).count());
        // And one connection to the server opened and closed, the other.
        const auto c0 = Orologio::now();
        ServerBanco::Connetti(QStringLiteral("Varnelo"))->Chiudi();
        tempiConnessione.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - c0).count());
        // Each kind of start again in a process of its own, as the office
        // starts the program: nothing of an earlier start in memory.
        double processo = 0;
        const Avvii::Misura frescoServer = Avvii::AvviaInProcesso(avvii.server, processo);
        freschiServer.push_back(frescoServer.ms);
        processiServer.push_back(processo);
        piccoFresco = std::max(piccoFresco, frescoServer.piccoMB);
        const Avvii::Misura frescoLocale = Avvii::AvviaInProcesso(avvii.locale, processo);
        freschiLocale.push_back(frescoLocale.ms);
        processiLocale.push_back(processo);
        piccoFrescoLocale = std::max(piccoFrescoLocale, frescoLocale.piccoMB);
        state.ResumeTiming();
    }
    state.counters["server_ms"] = Media(tempiServer);
    state.counters["locale_ms"] = Media(tempiLocale);
    state.counters["mediana_server_ms"] = Mediana(tempiServer);
    state.counters["mediana_locale_ms"] = Mediana(tempiLocale);
    state.counters["x_locale"] = Media(tempiServer) / Media(tempiLocale);
    state.counters["connessioni"] = static_cast<double>(ultima.connessioni);
    state.counters["istruzioni"] = static_cast<double>(ultima.istruzioni);
    state.counters["picco_MB"] = picco;
    state.counters["picco_locale_MB"] = piccoLocale;
    state.counters["hash_ms"] = Media(tempiHash);
    state.counters["x_locale_hash"] = Media(tempiHash) / Media(tempiLocale);
    state.counters["connessione_ms"] = Media(tempiConnessione);
    state.counters["fresco_server_ms"] = Media(freschiServer);
    state.counters["fresco_locale_ms"] = Media(freschiLocale);
    state.counters["x_locale_fresco"] = Media(freschiServer) / Media(freschiLocale);
    state.counters["processo_server_ms"] = Media(processiServer);
    state.counters["processo_locale_ms"] = Media(processiLocale);
    state.counters["fresco_picco_MB"] = piccoFresco;
    state.counters["fresco_picco_locale_MB"] = piccoFrescoLocale;
}

// "--avvio <root>": one start of the program on that root, as a process of
// its own; prints "<ms> <peak MB> <connections> <statements>".
int AvvioNelProcesso(const QString& radice) {
    Avvii::InstallaCablaggio();
    const Radice r{radice};
    const Avvii::Misura m = Avvii::Avvia(r);
    std::printf("%.3f %.3f %llu %llu\n", m.ms, PagineTesto::PiccoMB(), static_cast<unsigned long long>(m.connessioni),
                static_cast<unsigned long long>(m.istruzioni));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--avvio") == 0) return AvvioNelProcesso(QString::fromLocal8Bit(argv[2]));
    auto* b = benchmark::RegisterBenchmark("BM_AvvioFinoAlMenu", BM_AvvioFinoAlMenu)
                  ->Unit(benchmark::kMillisecond)
                  ->UseManualTime()
                  ->Iterations(9);
    if (std::getenv("LIQ_SCUOLA_PERSONALE")) b->Arg(AmbienteIntero("LIQ_SCUOLA_PERSONALE", 300));
    else b->Arg(300)->Arg(1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
