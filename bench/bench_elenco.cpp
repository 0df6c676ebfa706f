// The settlement list: the rebuild of every staff member's service groups
// and the reading of the list, on a generated school with 20-year careers
// (one monthly payroll run a month from 2004 to 2023, a service item and a
// pay-level item per staff member and run, manual periods before 2004 for
// a quarter of the staff, state rows for half of them), for growing staff
// counts, to see the time and how it grows with the staff. Counters:
// "peak_MB", the highest peak resident memory of a rebuild above what the
// process held when it began, and "x_sqlite", the rebuild's time over what
// bare SQLite takes, after every rebuild (mean over mean of the same
// repetitions), to do what an untimed rebuild was recorded doing: every
// read it ran on both archives run again and every row it wrote written
// again, in one transaction (ScuolaElenco::SQLiteNudo).
#include "PagineTesto.h"
#include "ScuolaElenco.h"
#include "ServerBanco.h"
#include "calc/GRID20.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ScuolaElenco::DaModello;
using ScuolaElenco::Lavoro;
using ScuolaElenco::Scuola;
using ScuolaElenco::SQLiteNudo;

using PagineTesto::PiccoDelPasso;

void BM_RicostruzioneElenco(benchmark::State& state) {
    const int personale = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    auto user = DaModello(dir.filePath(QStringLiteral("ArkPaxo.mdb")));
    auto liq = Lavoro(dir.filePath(QStringLiteral("LIQ.mdb")));
    Scuola(*user, personale);

    size_t righe = 0;
    // One untimed rebuild first, at every size, so that no size's mean
    // carries the first rebuild on a fresh work archive more than another's;
    // a second one recorded for the floor.
    {
        GRID20 elenco(*user, *liq);
        elenco.RicostruisciServizi();
    }
    ScuolaElenco::RicostruzioneRegistrata registrata;
    ScuolaElenco::RegistraRicostruzione(dir.filePath(QStringLiteral("ArkPaxo.mdb")), dir.filePath(QStringLiteral("LIQ.mdb")), registrata, [&] {
        GRID20 elenco(*user, *liq);
        elenco.RicostruisciServizi();
    });
    // The floor runs once after every rebuild: mean over mean of the same
    // repetitions. The peak is each rebuild's own, above what the archives,
    // the recording and the earlier sizes hold.
    double totale = 0, nudo = 0, picco = 0;
    for (auto _ : state) {
        const PiccoDelPasso memoria;
        const auto inizio = std::chrono::steady_clock::now();
        GRID20 elenco(*user, *liq);
        elenco.RicostruisciServizi();
        totale += std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        righe = elenco.Elenco().size();
        benchmark::DoNotOptimize(righe);
        picco = std::max(picco, memoria.MB());
        nudo += SQLiteNudo(dir.filePath(QStringLiteral("ArkPaxo.mdb")), dir.filePath(QStringLiteral("LIQ.mdb")), registrata);
    }
    state.counters["peak_MB"] = picco;
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["sqlite_ms"] = nudo / n * 1000;
    state.counters["x_sqlite"] = nudo > 0 ? totale / nudo : 0;
    state.counters["staff"] = personale;
    state.counters["list_rows"] = static_cast<double>(righe);
    state.counters["rows_written"] = static_cast<double>(registrata.lavoro.inserimenti.size());
    state.counters["items"] = Dao::NumeroDi(user->Scalare(QStringLiteral("SELECT COUNT(*) FROM Sviluppo WHERE NumVox = 31")));
    state.SetComplexityN(personale);
}

// The floor of a change of view: bare SQLite, on connections of its own
// kept open as the program keeps its own, storing the choice in a settings
// row of the salary archive in one transaction and reading the view's rows
// of the list table in the list's order, their texts made as the list
// shows them. The floor's choice is a row of its own beside the program's:
// written after the program has stored the same choice in its row, an
// update of that row would change nothing, and SQLite writes (and syncs)
// nothing for an update that changes nothing, so such a floor would leave
// out the durable commit the change of view pays for.
class CambioVistaNudo {
public:
    CambioVistaNudo(const QString& utente, const QString& lavoro) {
        if (sqlite3_open(utente.toUtf8().constData(), &u_) != SQLITE_OK ||
            sqlite3_open_v2(lavoro.toUtf8().constData(), &l_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        sqlite3_exec(u_,
                     "INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) SELECT 'LIQGRID20f', '(a) LIQGRID20f', '0', 0, 'x' "
                     "WHERE NOT EXISTS (SELECT 1 FROM TGenerica WHERE StCode1 = 'LIQGRID20f')",
                     nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(u_, "UPDATE TGenerica SET Alpha = ? WHERE StCode1 = 'LIQGRID20f'", -1, &scelta_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(u_));
        // The four views: their filter and the two columns they show.
        const char* viste[] = {
            "SELECT Nome, DX1, DX2, NotaA2, NotaB2, A2, B2 FROM ABC WHERE A3<>'SI' AND A4<>'SI' AND B3<>'SI' AND B4<>'SI' "
            "ORDER BY DX1 DESC, KeySort",
            "SELECT Nome, DX1, DX2, NotaA2, NotaB2, A2, B2 FROM ABC WHERE (A2='SI' AND A3<>'SI') OR (B2='SI' AND B3<>'SI') "
            "ORDER BY DX1 DESC, KeySort",
            "SELECT Nome, DX1, DX2, NotaA3, NotaB3, A3, B3 FROM ABC WHERE (A3='SI' AND A4<>'SI') OR (B3='SI' AND B4<>'SI') "
            "ORDER BY DX1 DESC, KeySort",
            "SELECT Nome, DX1, DX2, NotaA4, NotaB4, A4, B4 FROM ABC WHERE A4='SI' OR B4='SI' ORDER BY DX1 DESC, KeySort"};
        for (const char* v : viste) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(l_, v, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(l_));
            viste_.push_back(st);
        }
    }
    ~CambioVistaNudo() {
        for (sqlite3_stmt* st : viste_) sqlite3_finalize(st);
        sqlite3_finalize(scelta_);
        sqlite3_close(u_);
        sqlite3_close(l_);
    }
    CambioVistaNudo(const CambioVistaNudo&) = delete;
    CambioVistaNudo& operator=(const CambioVistaNudo&) = delete;

    double Esegui(int vista) {
        const auto inizio = std::chrono::steady_clock::now();
        const QByteArray valore = QByteArray::number(vista);
        sqlite3_exec(u_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(scelta_, 1, valore.constData(), static_cast<int>(valore.size()), SQLITE_TRANSIENT);
        sqlite3_step(scelta_);
        sqlite3_reset(scelta_);
        if (sqlite3_exec(u_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(u_));
        sqlite3_stmt* st = viste_[static_cast<size_t>(vista)];
        auto testo = [st](int c) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
        };
        // "2004-09-01" as "01/09/2004".
        auto italiana = [](const QString& iso) {
            return iso.mid(8, 2) + QLatin1Char('/') + iso.mid(5, 2) + QLatin1Char('/') + iso.left(4);
        };
        const QString trattino = QStringLiteral(" - ");
        std::vector<std::array<QString, 5>> righe;
        while (sqlite3_step(st) == SQLITE_ROW)
            righe.push_back({testo(0), italiana(testo(1)) + trattino + italiana(testo(2)), testo(3) + trattino + testo(4),
                             testo(5) == QLatin1String("SI") ? QStringLiteral("LIQ/1") : QString(),
                             testo(6) == QLatin1String("SI") ? QStringLiteral("LIQ/2") : QString()});
        sqlite3_reset(st);
        benchmark::DoNotOptimize(righe.size());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    }

private:
    sqlite3* u_ = nullptr;
    sqlite3* l_ = nullptr;
    sqlite3_stmt* scelta_ = nullptr;
    std::vector<sqlite3_stmt*> viste_;
};

// Changing the view or the order reads the list table again: no rebuild.
// "floor_us", "x_floor": the floor above run after every change, mean over
// mean of the same repetitions.
void BM_CambioVista(benchmark::State& state) {
    const int personale = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    auto user = DaModello(dir.filePath(QStringLiteral("ArkPaxo.mdb")));
    auto liq = Lavoro(dir.filePath(QStringLiteral("LIQ.mdb")));
    Scuola(*user, personale);
    GRID20 elenco(*user, *liq);
    elenco.RicostruisciServizi();
    elenco.SalvaOpzione(0);   // the settings row the floor updates
    CambioVistaNudo pavimento(dir.filePath(QStringLiteral("ArkPaxo.mdb")), dir.filePath(QStringLiteral("LIQ.mdb")));
    int vista = 0;
    double misurato = 0, nudo = 0;
    for (auto _ : state) {
        const auto inizio = std::chrono::steady_clock::now();
        elenco.SalvaOpzione(vista);
        benchmark::DoNotOptimize(elenco.Elenco().size());
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        misurato += t;
        state.SetIterationTime(t);
        nudo += pavimento.Esegui(vista);
        vista = (vista + 1) % 4;
    }
    state.counters["floor_us"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) * 1e6;
    state.counters["x_floor"] = nudo > 0 ? misurato / nudo : 0;
    state.SetComplexityN(personale);
}

// The bytes the server has written to temporary files for the server
// benchmark's database (sorts and hashes that did not fit in the memory
// they were given), in MB, read on a connection of its own.
double DiscoServerMB() {
    auto c = ServerBanco::Connetti(QStringLiteral("LIQBENCH"));
    return Dao::NumeroDi(c->Scalare(QStringLiteral("SELECT temp_bytes FROM pg_stat_database WHERE datname = current_database()"))) /
           (1 << 20);
}

// The server session of the linked tables reports what it did now, not a
// while later.
void FlussoStatisticheServer(Dao::Database& collegato) {
    TabelleCollegate::InterrogaSulServer(collegato, QStringLiteral("Sviluppo"), QStringLiteral("SELECT pg_stat_force_next_flush()"), {},
                                         {Dao::TipoCampo::Text}, [](const std::vector<QVariant>&) {});
}

// The same rebuild in the server mode: the user database's tables linked
// to a PostgreSQL database of the test cluster, the work archive local.
// "x_locale": its time over the stand-alone rebuild measured in this run
// (one stand-alone rebuild after every server rebuild, mean over mean);
// "primo_ms" and "x_primo": the first server rebuild on a fresh link (as
// the first after the program starts) and its time over the first
// stand-alone rebuild on a fresh work archive; "peak_MB": the highest peak
// resident memory of a server rebuild above what the process held when it
// began; "righe_server": the rows the server sent per rebuild;
// "disco_server_MB": what the server wrote to temporary files per server
// rebuild (its sort of the school's lines done on disk).
void BM_RicostruzioneElencoServer(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no PostgreSQL cluster: LIQ_PG_SERVER not set");
        return;
    }
    const int personale = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    auto user = DaModello(dir.filePath(QStringLiteral("ArkPaxo.mdb")));
    Scuola(*user, personale);
    const QString modello = dir.filePath(QStringLiteral("ArkVuoto.mdb"));
    DaModello(modello)->Close();
    auto collegato = ServerBanco::Collega(modello, *user, dir.filePath(QStringLiteral("Collegato.mdb")), QStringLiteral("LIQBENCH"));
    auto ricostruzione = [&](Dao::Database& utente, Dao::Database& lavoro) {
        const auto inizio = std::chrono::steady_clock::now();
        GRID20 elenco(utente, lavoro);
        elenco.RicostruisciServizi();
        benchmark::DoNotOptimize(elenco.Elenco().size());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    };
    // Each mode's first rebuild on a work archive of its own, fresh.
    auto liqServer = Lavoro(dir.filePath(QStringLiteral("LIQserver.mdb")));
    auto liq = Lavoro(dir.filePath(QStringLiteral("LIQ.mdb")));
    const quint64 righePrima = TabelleCollegate::RigheRicevute();
    const double discoPrima = DiscoServerMB();
    double picco = 0, primo = 0;
    {
        const PiccoDelPasso memoria;
        primo = ricostruzione(*collegato, *liqServer);
        picco = memoria.MB();
    }
    const double righe = static_cast<double>(TabelleCollegate::RigheRicevute() - righePrima);
    const double primoLocale = ricostruzione(*user, *liq);
    double totale = 0, locale = 0;
    for (auto _ : state) {
        {
            const PiccoDelPasso memoria;
            totale += ricostruzione(*collegato, *liqServer);
            picco = std::max(picco, memoria.MB());
        }
        locale += ricostruzione(*user, *liq);
    }
    FlussoStatisticheServer(*collegato);
    const double disco = DiscoServerMB() - discoPrima;
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["staff"] = personale;
    state.counters["locale_ms"] = locale / n * 1000;
    state.counters["x_locale"] = locale > 0 ? totale / locale : 0;
    state.counters["primo_ms"] = primo * 1000;
    state.counters["x_primo"] = primoLocale > 0 ? primo / primoLocale : 0;
    state.counters["peak_MB"] = picco;
    state.counters["righe_server"] = righe;
    state.counters["disco_server_MB"] = disco / (n + 1);
    collegato->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
}

// The whole settlement list as the operator prints it: the rebuild, the
// reading of the list and its PDF, at a school's size. Counters: "pages",
// "peak_MB" (the peak resident memory of the measured part above what the
// process held when it began), "resta_MB" (the resident memory the process still holds after the last
// print beyond what it held before it, the list's rows and document gone),
// "floor_ms" and "x_floor": the floor, timed in every repetition next to
// the measured path, is bare SQLite doing the rebuild's reads and writes
// (as BM_RicostruzioneElenco's) plus the same rows drawn on the
// same number of pages as plain text in bordered cells; the ratio is the
// mean over the mean of the same repetitions.
void BM_ElencoInteroStampato(benchmark::State& state) {
    const int personale = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    Ambiente a(dir.path());
    Ambiente::ImpostaCorrente(&a);
    const auto vecchioGestore = Sistema::ImpostaGestoreApertura([](const QString&) {});
    QDir().mkpath(a.CartellaPEF);
    QDir().mkpath(a.CartellaTemp);
    const QDir modelli(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF"));
    for (const QString& f : modelli.entryList(QDir::Files)) QFile::copy(modelli.filePath(f), a.CartellaPEF + f);
    const QString percorsoUtente = dir.filePath(QStringLiteral("ArkPaxo.mdb"));
    const QString percorsoLavoro = dir.filePath(QStringLiteral("LIQ.mdb"));
    a.UserDB = DaModello(percorsoUtente);
    a.DatabaseLIQ = Lavoro(percorsoLavoro);
    Scuola(*a.UserDB, personale);
    ScuolaElenco::RicostruzioneRegistrata registrata;
    ScuolaElenco::RegistraRicostruzione(percorsoUtente, percorsoLavoro, registrata, [&] {
        GRID20 elenco(*a.UserDB, *a.DatabaseLIQ);
        elenco.RicostruisciServizi();
    });

    double misurato = 0, pavimento = 0, picco = 0, resta = 0;
    int pagine = 0;
    size_t righeElenco = 0;
    for (auto _ : state) {
        const PiccoDelPasso memoria;
        const double primaMB = memoria.Base();
        std::vector<QStringList> testi;
        {
            const auto inizio = std::chrono::steady_clock::now();
            GRID20 elenco(*a.UserDB, *a.DatabaseLIQ);
            elenco.RicostruisciServizi();
            const std::vector<GRID20::RigaElenco> righe = elenco.Elenco();
            const QString pdf = elenco.StampaElenco(righe);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
            picco = std::max(picco, memoria.MB());
            misurato += s;
            state.SetIterationTime(s);
            if (pdf.isEmpty()) {
                state.SkipWithError("no PDF made");
                break;
            }
            pagine = PagineTesto::PagineDelPdf(pdf);
            righeElenco = righe.size();
            QFile::remove(pdf);
            testi.reserve(righe.size());
            for (const auto& r : righe) testi.push_back({r.Nominativo, r.Servizio, r.Annotazione, r.LIQ1, r.LIQ2});
        }
        // What the print keeps once its list, rows and document are gone
        // (the texts for the floor aside), in the last repetition: the
        // first also fills the archives' page caches.
        resta = PagineTesto::InUsoMB() - primaMB;

        const QString piano = dir.filePath(QStringLiteral("piano.pdf"));
        pavimento += SQLiteNudo(percorsoUtente, percorsoLavoro, registrata) + PagineTesto::Disegna(piano, testi, pagine);
        QFile::remove(piano);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["staff"] = personale;
    state.counters["list_rows"] = static_cast<double>(righeElenco);
    state.counters["pages"] = pagine;
    state.counters["peak_MB"] = picco;
    state.counters["resta_MB"] = resta;
    state.counters["floor_ms"] = pavimento / n * 1000;
    state.counters["x_floor"] = pavimento > 0 ? misurato / pavimento : 0;
    Sistema::ImpostaGestoreApertura(vecchioGestore);
    Ambiente::ImpostaCorrente(nullptr);
}

}  // namespace

BENCHMARK(BM_ElencoInteroStampato)->Arg(300)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RicostruzioneElenco)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(300)
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_RicostruzioneElencoServer)->Arg(25)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CambioVista)->Arg(100)->Arg(300)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();

int main(int argc, char** argv) { return PagineTesto::EseguiConGui(argc, argv); }
