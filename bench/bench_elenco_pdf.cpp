// A 500-row settlement list rendered from its HTML template to a PDF file.
#include "frame/Ambiente.h"
#include "output/PDFLIB.h"
#include "platform/Sistema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
    for (auto _ : state) {
        PDFLIB::CreaTabellaPDFGRID();
        Dao::InTransazione(*a.DatabaseLIQ, [&] {
            for (int i = 0; i < righe; ++i)
                a.DatabaseLIQ->Execute(
                    QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC1, CC2, CC3, CC4, CC5) VALUES ('MODJ', 'D', ?, ?, ?, ?, ?)"),
                    {PDFLIB::TestoCella(QStringLiteral("Cognome%1 Nome").arg(i)), QStringLiteral("01/09/2000 - 31/08/2020"),
                     QStringLiteral("LIQ/1 Stampato il 11/12/2026"), QStringLiteral("LIQ/1"), QString()});
        });
        const QString pdf = PDFLIB::GeneraPDF(QStringLiteral("ElencoLIQ"));
        if (pdf.isEmpty()) state.SkipWithError("no PDF made");
        QFile::remove(pdf);
    }
    state.counters["righe/s"] = benchmark::Counter(static_cast<double>(righe), benchmark::Counter::kIsIterationInvariantRate);
    Ambiente::ImpostaCorrente(nullptr);
}
BENCHMARK(BM_ElencoLIQInPdf)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
