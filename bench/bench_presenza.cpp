// What the computers' signs of life cost the server while nobody works: 1,
// 50 and 200 idle computers, each holding its login's sign of life with the
// program's own watch (PGLibreria::TieniAccesso on a session of its own,
// one look every kVerificaPresenzaMs), against as many connections sending
// "SELECT 1" at the same rhythm, the cheapest heartbeat there is, in one
// run. Measured: the CPU the server's processes for those sessions spend
// (their /proc/<pid>/schedstat: nanoseconds on a CPU; /proc/<pid>/stat's
// ticks where there is none) over a few seconds, after a first look of
// every session. Counters, in milliseconds of server CPU per second of
// time: "segno_ms_s" and "select1_ms_s" for all the computers,
// "segno_ms_s_pc" and "select1_ms_s_pc" for one, and "x_select1", the
// watch's cost over the heartbeat's.
//
// Needs the throwaway cluster (LIQ_PG_SERVER, LIQ_PG_PASSFILE) on this
// machine, with room for 200 sessions and the benchmark's own; it drops
// and makes the control database "Varnelo" on it. LIQ_BANCO_GIRI sets the
// measures of each size (3).
#include "BancoComune.h"
#include "ServerBanco.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "network/PGModuloRete.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long each measure lasts, after each session's first look.
constexpr auto kFinestra = 4s;
constexpr auto kRiscaldamento = 1500ms;

// Nanoseconds process `pid` has spent on a CPU.
double nanosecondiCpu(qint64 pid) {
    std::ifstream s("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    if (s >> ns) return ns;
    // Without schedstat: user and system ticks, fields 14 and 15 of stat.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string riga;
    std::getline(f, riga);
    const size_t fine = riga.rfind(')');
    if (fine == std::string::npos) return 0;
    std::istringstream campi(riga.substr(fine + 2));
    std::string c;
    double utente = 0, sistema = 0;
    for (int i = 3; i <= 15 && campi >> c; ++i) {
        if (i == 14) utente = std::stod(c);
        if (i == 15) sistema = std::stod(c);
    }
    return (utente + sistema) * 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double nanosecondiCpu(const std::vector<qint64>& pid) {
    double ns = 0;
    for (const qint64 p : pid) ns += nanosecondiCpu(p);
    return ns;
}

// The server CPU of `pid`'s processes over the window, in ms per second.
double cpuNellaFinestra(const std::vector<qint64>& pid) {
    const double prima = nanosecondiCpu(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kFinestra);
    const double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return (nanosecondiCpu(pid) - prima) / 1e6 / secondi;
}

// A run of the program as the watch sees it: its own root, the server
// named in its registry, its password setting, the control database made
// anew, the user MARIO.
struct Ufficio {
    QTemporaryDir radice;
    std::unique_ptr<Ambiente> ambiente;
    QString server = qEnvironmentVariable("LIQ_PG_SERVER");

    Ufficio() {
        qputenv("VARNELO_ROOT", radice.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (radice.path() + QStringLiteral("/.config")).toUtf8());
        ambiente = std::make_unique<Ambiente>(radice.path());
        Ambiente::ImpostaCorrente(ambiente.get());
        ambiente->UtenteCorrente = QStringLiteral("MARIO");
        QDir().mkpath(ambiente->CartellaProgramma);
        QDir().mkpath(QFileInfo(Odbc::FilePasswordServer()).path());
        QFile::copy(qEnvironmentVariable("LIQ_PG_PASSFILE"), Odbc::FilePasswordServer());
        QFile(Odbc::FilePasswordServer()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), server);
        ServerBanco::Connetti(QStringLiteral("postgres"))->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"Varnelo\" WITH (FORCE)"));
        PGModuloRete::PreparaDatabaseControllo(server);
    }
    ~Ufficio() { Ambiente::ImpostaCorrente(nullptr); }
};

// `quanti` computers holding their logins' signs of life, each on its
// session with its watch, as a login leaves them: measured once every
// session has had its first look.
double costoSegniDiVita(int quanti) {
    auto c = ServerBanco::Connetti(QStringLiteral("Varnelo"));
    c->Esegui(QStringLiteral("DELETE FROM \"Connect\""));
    c->Esegui(QStringLiteral("DELETE FROM \"BLOK\""));
    const Odbc::Risultato id = c->Interroga(
        QStringLiteral("WITH b AS (INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\") "
                       "SELECT 'LOGIN', 'PC' || g, 'MARIO', 'PRGLIQ' FROM generate_series(1, CAST(? AS integer)) g RETURNING \"ID\"), "
                       "n AS (INSERT INTO \"Connect\" (\"BlokID\") SELECT \"ID\" FROM b) SELECT \"ID\" FROM b"),
        {quanti});
    std::vector<std::shared_ptr<Odbc::Connessione>> sessioni;
    std::vector<qint64> pid;
    const QString stringa = PGLibreria::StringaConnessioneSessione(qEnvironmentVariable("LIQ_PG_SERVER"));
    for (const auto& riga : id.righe) {
        auto s = PGLibreria::ApriConnessione(stringa, 10);
        pid.push_back(s->Scalare(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
        sessioni.push_back(PGLibreria::TieniAccesso(std::move(s), riga[0].toLongLong()));
    }
    std::this_thread::sleep_for(kRiscaldamento);
    const double ms = cpuNellaFinestra(pid);
    sessioni.clear();
    return ms;
}

// As many connections sending "SELECT 1" at the watch's rhythm, each from
// a thread of its own.
double costoSelectUno(int quanti) {
    struct Battito {
        std::mutex m;
        std::condition_variable cv;
        bool fine = false;
    } battito;
    std::vector<std::unique_ptr<Odbc::Connessione>> connessioni;
    std::vector<qint64> pid;
    const QString stringa = PGLibreria::StringaConnessionePostGre(qEnvironmentVariable("LIQ_PG_SERVER"), QStringLiteral("Varnelo"));
    for (int i = 0; i < quanti; ++i) {
        connessioni.push_back(PGLibreria::ApriConnessione(stringa, 10));
        pid.push_back(connessioni.back()->Scalare(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    }
    std::vector<std::thread> fili;
    for (auto& c : connessioni)
        fili.emplace_back([&battito, c = c.get()] {
            Odbc::SegnaFiloDiSorveglianza();
            std::unique_lock<std::mutex> chiave(battito.m);
            while (!battito.fine) {
                chiave.unlock();
                c->Scalare(QStringLiteral("SELECT 1"));
                chiave.lock();
                battito.cv.wait_for(chiave, std::chrono::milliseconds(PGLibreria::kVerificaPresenzaMs), [&] { return battito.fine; });
            }
        });
    std::this_thread::sleep_for(kRiscaldamento);
    const double ms = cpuNellaFinestra(pid);
    {
        const std::lock_guard<std::mutex> chiave(battito.m);
        battito.fine = true;
    }
    battito.cv.notify_all();
    for (auto& f : fili) f.join();
    return ms;
}

void BM_SegnoDiVitaInOzio(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no test cluster: LIQ_PG_SERVER / LIQ_PG_PASSFILE not set");
        return;
    }
    const int quanti = static_cast<int>(state.range(0));
    Ufficio ufficio;
    double segno = 0, select1 = 0;
    int giri = 0;
    for (auto _ : state) {
        segno += costoSegniDiVita(quanti);
        select1 += costoSelectUno(quanti);
        ++giri;
        state.SetIterationTime(2 * std::chrono::duration<double>(kFinestra).count());
    }
    segno /= giri;
    select1 /= giri;
    state.counters["segno_ms_s"] = segno;
    state.counters["select1_ms_s"] = select1;
    state.counters["segno_ms_s_pc"] = segno / quanti;
    state.counters["select1_ms_s_pc"] = select1 / quanti;
    state.counters["x_select1"] = select1 > 0 ? segno / select1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_SegnoDiVitaInOzio", BM_SegnoDiVitaInOzio)
        ->Arg(1)
        ->Arg(50)
        ->Arg(200)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(BancoComune::AmbienteIntero("LIQ_BANCO_GIRI", 3));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
