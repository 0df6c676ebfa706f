// A settlement list of 500 and 2,000 rows rendered from its HTML template to
// a PDF file. Floor ("floor_ms", "x_floor": mean over mean of the same
// repetitions, run after each): the same rows written to the list table in
// one transaction and drawn on the same number of pages as plain text in
// bordered cells, with no template or table layout. "resta_MB": the
// resident memory the process holds after the last print beyond what it
// held before the first (a print must give its buffers back).
#include "PagineTesto.h"
#include "frame/Ambiente.h"
#include "output/PDFLIB.h"
#include "platform/Sistema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

static void BM_ElencoLIQInPdf(benchmark::State& state) {
    QTemporaryDir dir;
    Ambiente a(dir.path());
    Ambiente::ImpostaCorrente(&a);
    Sistema::ImpostaGestoreApertura([](const QString&) {});
    QDir().mkpath(a.CartellaPEF);
    QDir().mkpath(a.CartellaTemp);
    const QDir dati(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF"));
    for (const QString& f : dati.entryList(QDir::Files)) QFile::copy(dati.filePath(f), a.CartellaPEF + f);
    QDir().mkpath(a.CartellaProgramma + QStringLiteral("Archivio"));
    Dao::ModoApertura crea;
    crea.crea = true;
    a.DatabaseLIQ = Dao::Database::ApriSQLite(a.CartellaProgramma + QStringLiteral("Archivio/LIQ.mdb"), crea);
    const int righe = static_cast<int>(state.range(0));
    std::vector<QStringList> testi;
    for (int i = 0; i < righe; ++i)
        testi.push_back({QStringLiteral("Cognome%1 Nome").arg(i), QStringLiteral("01/09/2000 - 31/08/2020"),
                         QStringLiteral("LIQ/1 Stampato il 11/12/2026"), QStringLiteral("LIQ/1"), QString()});
    double misurato = 0, pavimento = 0;
    int pagine = 0;
    const double primaMB = PagineTesto::InUsoMB();
    double dopoMB = primaMB;
    for (auto _ : state) {
        const auto inizio = std::chrono::steady_clock::now();
        PDFLIB::CreaTabellaPDFGRID();
        Dao::InTransazione(*a.DatabaseLIQ, [&] {
            for (int i = 0; i < righe; ++i)
                a.DatabaseLIQ->Execute(
                    QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC1, CC2, CC3, CC4, CC5) VALUES ('MODJ', 'D', ?, ?, ?, ?, ?)"),
                    {PDFLIB::TestoCella(QStringLiteral("Cognome%1 Nome").arg(i)), QStringLiteral("01/09/2000 - 31/08/2020"),
                     QStringLiteral("LIQ/1 Stampato il 11/12/2026"), QStringLiteral("LIQ/1"), QString()});
        });
        const QString pdf = PDFLIB::GeneraPDF(QStringLiteral("ElencoLIQ"));
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        dopoMB = PagineTesto::InUsoMB();
        misurato += t;
        state.SetIterationTime(t);
        if (pdf.isEmpty()) {
            state.SkipWithError("no PDF made");
            break;
        }
        {
            QFile f(pdf);
            f.open(QIODevice::ReadOnly);
            const QByteArray b = f.readAll();
            pagine = static_cast<int>(b.count("/Type /Page") - b.count("/Type /Pages"));
        }
        QFile::remove(pdf);

        // The floor: the same rows stored, then the same pages as text.
        const auto inizioPiano = std::chrono::steady_clock::now();
        PDFLIB::CreaTabellaPDFGRID();
        Dao::InTransazione(*a.DatabaseLIQ, [&] {
            for (const QStringList& r : testi)
                a.DatabaseLIQ->Execute(
                    QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC1, CC2, CC3, CC4, CC5) VALUES ('PIANO', 'D', ?, ?, ?, ?, ?)"),
                    {r[0], r[1], r[2], r[3], r[4]});
        });
        const double scrittura = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizioPiano).count();
        const QString piano = a.CartellaTemp + QStringLiteral("/piano.pdf");
        pavimento += scrittura + PagineTesto::Disegna(piano, testi, pagine);
        QFile::remove(piano);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["pages"] = pagine;
    state.counters["floor_ms"] = pavimento / n * 1000;
    state.counters["x_floor"] = pavimento > 0 ? misurato / pavimento : 0;
    state.counters["resta_MB"] = dopoMB - primaMB;
    state.counters["righe/s"] = benchmark::Counter(static_cast<double>(righe), benchmark::Counter::kIsIterationInvariantRate);
    Ambiente::ImpostaCorrente(nullptr);
}
BENCHMARK(BM_ElencoLIQInPdf)->Arg(500)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
