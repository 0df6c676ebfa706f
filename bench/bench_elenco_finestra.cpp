// The settlement list window "(GR20)  LIQ" at a school's size (the school
// of ScuolaElenco.h: 300 and 1,000 staff), as the operator meets it.
//
// BM_GrigliaElenco: showing the window in a warm process, the rebuild of
// the list and the filling of its grid, then the grid drawn once. Floor
// (after every repetition, mean over mean): the rebuild's floor (bare
// SQLite doing the reads and writes an untimed rebuild was recorded doing,
// ScuolaElenco::SQLiteNudo), the view's
// rows read with bare SQLite from the list table and their texts made, and
// the same rows shown in a plain QTableView over a model of those texts,
// drawn once at the grid's size.
//
// BM_PrimaStampaElenco: the first print of a run. Every repetition starts
// a fresh process of this program that opens the archives, shows the window
// (rebuild and grid as above) and prints the list with its print button,
// and reports the times and its peak resident memory (the process's own
// VmHWM, libraries and fonts included; not getrusage, whose maximum keeps
// the parent's size from before the exec). Its floor is a fresh process
// too: the grid's floor above, then the same rows drawn on the same number
// of PDF pages as plain text in bordered cells (PagineTesto).
// Counters: "finestra_ms" and "stampa_ms" (the window shown, the print),
// "peak_MB" (the highest of the repetitions), "resta_MB" (resident memory
// after the print beyond what the shown window held before it, the
// highest), "floor_ms", "floor_peak_MB", "x_floor" (window and print over
// the floor, mean over mean).
#include "PagineTesto.h"
#include "ScuolaElenco.h"
#include "calc/GRID20View.h"
#include "frame/Ambiente.h"
#include "platform/Sistema.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Orologio = std::chrono::steady_clock;
double Secondi(Orologio::time_point da) { return std::chrono::duration<double>(Orologio::now() - da).count(); }

// The archives of a school of `personale` staff in `cartella`, with one
// rebuild done, as a computer that has shown the list before has them.
void PreparaScuola(const QString& cartella, int personale) {
    auto user = ScuolaElenco::DaModello(cartella + QStringLiteral("/ArkPaxo.mdb"));
    ScuolaElenco::Scuola(*user, personale);
    auto liq = ScuolaElenco::Lavoro(cartella + QStringLiteral("/LIQ.mdb"));
    GRID20(*user, *liq).RicostruisciServizi();
}

// A run of the program over the archives in `cartella`: the settings, the
// print templates and the two archives as the program opens them.
struct Esecuzione {
    explicit Esecuzione(const QString& cartella) : a(radice.path()) {
        Ambiente::ImpostaCorrente(&a);
        apertura = Sistema::ImpostaGestoreApertura([](const QString&) {});
        QDir().mkpath(a.CartellaPEF);
        QDir().mkpath(a.CartellaTemp);
        const QDir modelli(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF"));
        for (const QString& f : modelli.entryList(QDir::Files)) QFile::copy(modelli.filePath(f), a.CartellaPEF + f);
        a.UserDB = Dao::Database::ApriSQLite(cartella + QStringLiteral("/ArkPaxo.mdb"));
        Dao::ModoApertura modo;
        modo.registroWal = true;
        a.DatabaseLIQ = Dao::Database::ApriSQLite(cartella + QStringLiteral("/LIQ.mdb"), modo);
    }
    ~Esecuzione() {
        a.UserDB.reset();
        a.DatabaseLIQ.reset();
        Sistema::ImpostaGestoreApertura(apertura);
        Ambiente::ImpostaCorrente(nullptr);
    }
    Esecuzione(const Esecuzione&) = delete;
    Esecuzione& operator=(const Esecuzione&) = delete;

    QTemporaryDir radice;
    Ambiente a;
    Sistema::GestoreApertura apertura;
};

// The window shown over the run's archives: the rebuild and the grid
// filled (what its activation runs), then drawn once.
double MostraFinestra(GRID20View& w) {
    const auto inizio = Orologio::now();
    w.LeggiOpzioni();
    const QPixmap immagine = w.grab();
    benchmark::DoNotOptimize(immagine.cacheKey());
    return Secondi(inizio);
}

// ---- the floor ---------------------------------------------------------

// The rows of the view to develop in the order by service dates, as the
// grid shows them: name, period, the two notes, the two forms.
class ModelloNudo : public QAbstractTableModel {
public:
    std::vector<std::array<QString, 5>> righe;
    int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(righe.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 5; }
    QVariant data(const QModelIndex& i, int ruolo) const override {
        if (ruolo != Qt::DisplayRole) return {};
        return righe[static_cast<size_t>(i.row())][static_cast<size_t>(i.column())];
    }
};

QString Testo(sqlite3_stmt* st, int c) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
}

// "2004-09-01" as "01/09/2004".
QString Italiana(const QString& iso) { return iso.mid(8, 2) + QLatin1Char('/') + iso.mid(5, 2) + QLatin1Char('/') + iso.left(4); }

// The view's rows read from the list table with bare SQLite.
void LeggiVista(const QString& lavoro, ModelloNudo& m) {
    sqlite3* l = nullptr;
    if (sqlite3_open_v2(lavoro.toUtf8().constData(), &l, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(l,
                           "SELECT Nome, DX1, DX2, NotaA2, NotaB2, A2, B2 FROM ABC WHERE A3<>'SI' AND A4<>'SI' AND B3<>'SI' AND B4<>'SI' "
                           "ORDER BY DX1 DESC, KeySort",
                           -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(l));
    const QString trattino = QStringLiteral(" - ");
    while (sqlite3_step(st) == SQLITE_ROW)
        m.righe.push_back({Testo(st, 0), Italiana(Testo(st, 1)) + trattino + Italiana(Testo(st, 2)), Testo(st, 3) + trattino + Testo(st, 4),
                           Testo(st, 5) == QLatin1String("SI") ? QStringLiteral("LIQ/1") : QString(),
                           Testo(st, 6) == QLatin1String("SI") ? QStringLiteral("LIQ/2") : QString()});
    sqlite3_finalize(st);
    sqlite3_close(l);
}

// The grid's floor: the rebuild's floor, the view's rows read, shown in a
// plain table view of the grid's size and drawn once. The rows stay in `m`
// for the print's floor.
double PavimentoGriglia(const QString& cartella, const ScuolaElenco::RicostruzioneRegistrata& registrata, ModelloNudo& m) {
    const QString lavoro = cartella + QStringLiteral("/LIQ.mdb");
    double s = ScuolaElenco::SQLiteNudo(cartella + QStringLiteral("/ArkPaxo.mdb"), lavoro, registrata);
    const auto inizio = Orologio::now();
    m.righe.clear();
    LeggiVista(lavoro, m);
    QTableView vista;
    vista.setModel(&m);
    vista.resize(771, 330);
    const QPixmap immagine = vista.grab();
    benchmark::DoNotOptimize(immagine.cacheKey());
    return s + Secondi(inizio);
}

// ---- the child processes ------------------------------------------------

// "finestra <cartella>": the window shown and printed; prints
// "<window s> <print s> <peak MB> <pages> <rows> <MB kept by the print>".
// "pavimento <cartella> <pages>": the floor; prints "<s> 0 <peak MB> <pages> <rows> 0".
// "prepara <cartella> <staff>": the school's archives.
int Figlio(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString tipo = QString::fromLocal8Bit(argv[2]);
    const QString cartella = QString::fromLocal8Bit(argv[3]);
    double finestra = 0, stampa = 0, resta = 0;
    int pagine = 0;
    size_t righe = 0;
    if (tipo == QLatin1String("prepara")) {
        PreparaScuola(cartella, std::atoi(argv[4]));
        return 0;
    }
    if (tipo == QLatin1String("finestra")) {
        Esecuzione e(cartella);
        GRID20View w(nullptr, std::make_unique<GRID20>(*e.a.UserDB, *e.a.DatabaseLIQ));
        finestra = MostraFinestra(w);
        const double primaMB = PagineTesto::InUsoMB();
        const auto inizio = Orologio::now();
        w.B1_Click(1);
        stampa = Secondi(inizio);
        resta = PagineTesto::InUsoMB() - primaMB;
        if (w.UltimaStampa().isEmpty()) return 2;
        pagine = PagineTesto::PagineDelPdf(w.UltimaStampa());
        righe = static_cast<size_t>(w.GRD()->Rows() - 1);
        QFile::remove(w.UltimaStampa());
    } else {
        pagine = std::atoi(argv[4]);
        // The rebuild's floor needs what a rebuild does: one recorded,
        // untimed, on archives opened as the program opens them.
        ScuolaElenco::RicostruzioneRegistrata registrata;
        {
            Esecuzione e(cartella);
            ScuolaElenco::RegistraRicostruzione(cartella + QStringLiteral("/ArkPaxo.mdb"), cartella + QStringLiteral("/LIQ.mdb"),
                                                registrata, [&] { GRID20(*e.a.UserDB, *e.a.DatabaseLIQ).RicostruisciServizi(); });
        }
        ModelloNudo m;
        finestra = PavimentoGriglia(cartella, registrata, m);
        std::vector<QStringList> testi;
        testi.reserve(m.righe.size());
        for (const auto& r : m.righe) testi.push_back({r[0], r[1], r[2], r[3], r[4]});
        QTemporaryDir dir;
        finestra += PagineTesto::Disegna(dir.filePath(QStringLiteral("piano.pdf")), testi, pagine);
        righe = m.righe.size();
    }
    std::printf("%.6f %.6f %.3f %d %zu %.3f\n", finestra, stampa, PagineTesto::PiccoMB(), pagine, righe, resta);
    return 0;
}

struct EsitoFiglio {
    double finestra = 0, stampa = 0, piccoMB = 0;
    int pagine = 0;
    double righe = 0, restaMB = 0;
};

EsitoFiglio Esegui(const QStringList& argomenti) {
    const QStringList v = BancoComune::EseguiDiNuovo(QStringList{QStringLiteral("--figlio")} + argomenti, 600000);
    if (v.size() < 6) throw std::runtime_error("child process said nothing");
    return {v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toInt(), v[4].toDouble(), v[5].toDouble()};
}

// ---- the benchmarks -----------------------------------------------------

void BM_GrigliaElenco(benchmark::State& state) {
    const int personale = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    PreparaScuola(dir.path(), personale);
    Esecuzione e(dir.path());
    GRID20View w(nullptr, std::make_unique<GRID20>(*e.a.UserDB, *e.a.DatabaseLIQ));
    MostraFinestra(w);   // untimed: fonts, styles and page caches as a warm run has them
    ScuolaElenco::RicostruzioneRegistrata registrata;
    ScuolaElenco::RegistraRicostruzione(dir.filePath(QStringLiteral("ArkPaxo.mdb")), dir.filePath(QStringLiteral("LIQ.mdb")), registrata,
                                        [&] { GRID20(*e.a.UserDB, *e.a.DatabaseLIQ).RicostruisciServizi(); });
    double misurato = 0, pavimento = 0;
    for (auto _ : state) {
        const double s = MostraFinestra(w);
        misurato += s;
        state.SetIterationTime(s);
        ModelloNudo m;
        pavimento += PavimentoGriglia(dir.path(), registrata, m);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["staff"] = personale;
    state.counters["list_rows"] = w.GRD()->Rows() - 1;
    state.counters["floor_ms"] = pavimento / n * 1000;
    state.counters["x_floor"] = pavimento > 0 ? misurato / pavimento : 0;
}

void BM_PrimaStampaElenco(benchmark::State& state) {
    const int personale = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    PreparaScuola(dir.path(), personale);
    double finestra = 0, stampa = 0, pavimento = 0, picco = 0, piccoPavimento = 0, resta = 0;
    EsitoFiglio ultimo;
    for (auto _ : state) {
        ultimo = Esegui({QStringLiteral("finestra"), dir.path()});
        const double s = ultimo.finestra + ultimo.stampa;
        state.SetIterationTime(s);
        finestra += ultimo.finestra;
        stampa += ultimo.stampa;
        picco = std::max(picco, ultimo.piccoMB);
        resta = std::max(resta, ultimo.restaMB);
        const EsitoFiglio p = Esegui({QStringLiteral("pavimento"), dir.path(), QString::number(ultimo.pagine)});
        pavimento += p.finestra;
        piccoPavimento = std::max(piccoPavimento, p.piccoMB);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["staff"] = personale;
    state.counters["list_rows"] = ultimo.righe;
    state.counters["pages"] = ultimo.pagine;
    state.counters["finestra_ms"] = finestra / n * 1000;
    state.counters["stampa_ms"] = stampa / n * 1000;
    state.counters["peak_MB"] = picco;
    state.counters["resta_MB"] = resta;
    state.counters["floor_ms"] = pavimento / n * 1000;
    state.counters["floor_peak_MB"] = piccoPavimento;
    state.counters["x_floor"] = pavimento > 0 ? (finestra + stampa) / pavimento : 0;
}

}  // namespace

BENCHMARK(BM_GrigliaElenco)->Arg(300)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimaStampaElenco)->Arg(300)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 4 && std::strcmp(argv[1], "--figlio") == 0) return Figlio(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
