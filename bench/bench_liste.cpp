// Lists: building a 2,000-line list in table GenHelp line by line, and
// printing it to PDF through "GenHelp.pef" (StampaGenHelp), with the pages
// made per second.
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "lookup/GenHelpSel.h"
#include "platform/Dao.h"
#include "platform/Impaginazione.h"
#include "platform/MotorePEF.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The table as the template archive declares it.
const char* kGenHelp = R"(
    CREATE TABLE GenHelp ("Desc" TEXT(255), Ret_val TEXT(255), ID SHORT, Id_Gruppo BYTE, DescColor LONG,
                          Font TEXT(50), KONT INTEGER PRIMARY KEY AUTOINCREMENT);
)";

QString modelloGenHelp() {
    const QString sorgente = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../data/PEF/GenHelp.pef");
    if (QFileInfo::exists(sorgente)) return sorgente;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PrgLIQ/PEF/GenHelp.pef");
}

// A run in a temporary root: the work archive with GenHelp, the template,
// the PDF engine; delivered PDFs are remembered, not opened.
class Banco {
public:
    Banco() : ambiente_(dir_.path()) {
        Ambiente::ImpostaCorrente(&ambiente_);
        QDir().mkpath(ambiente_.CartellaPEF);
        if (!QFile::copy(modelloGenHelp(), ambiente_.CartellaPEF + QStringLiteral("GenHelp.pef")))
            std::fprintf(stderr, "GenHelp.pef not found\n");
        ambiente_.DatabaseLIQ = Dao::Database::ApriSQLite(dir_.filePath(QStringLiteral("LIQ.mdb")), {.crea = true});
        ambiente_.DatabaseLIQ->EseguiScript(QString::fromLatin1(kGenHelp));
        ambiente_.DatiScuola.NomeScuola = QStringLiteral("Istituto Galileo Galilei");
        ambiente_.DatiScuola.IndirizzoScuola = QStringLiteral("Via Roma 1");
        ambiente_.DatiScuola.CittaScuola = QStringLiteral("Pisa");
        ambiente_.MotoreStampa = std::make_unique<MotorePEF>(MotorePEF::Classe::PDF, ambiente_.CartellaTemp);
        vecchia_ = Impaginazione::ImpostaConsegna({nullptr, [this](const QString& p) { ultimoPdf = p; }});
    }
    ~Banco() {
        Impaginazione::ImpostaConsegna(vecchia_);
        Ambiente::ImpostaCorrente(nullptr);
    }

    // A staff list as the features build it: a code and a name per line,
    // groups of three lines, every tenth line in red.
    static void CostruisciLista(int righeTotali) {
        DatiGenHelp dati;
        dati.Title = QStringLiteral("Elenco del personale");
        dati.Head = QStringLiteral("Codice  Cognome e nome                     Qualifica          Dal         Al");
        std::unique_ptr<Dao::Recordset> righe;
        GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco);
        for (int i = 1; i <= righeTotali; ++i) {
            dati.Desc = QStringLiteral("%1  %2 %3  Docente scuola sec.  01/09/2001  31/08/2024")
                            .arg(i, 6, 10, QLatin1Char('0'))
                            .arg(QStringLiteral("Cognome%1").arg(i), -20)
                            .arg(QStringLiteral("Nome%1").arg(i % 97), -15);
            dati.Ret_val = i;
            dati.NumeroGruppo = i / 3;
            if (i % 10 == 0) dati.Colore = QStringLiteral("ROSSO");
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
    }

    QString ultimoPdf;

private:
    QTemporaryDir dir_;
    Ambiente ambiente_;
    Impaginazione::Consegna vecchia_;
};

void BM_CostruisciLista(benchmark::State& state) {
    Banco banco;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) Banco::CostruisciLista(n);
    state.counters["righe/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CostruisciLista)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StampaGenHelp(benchmark::State& state) {
    Banco banco;
    Banco::CostruisciLista(static_cast<int>(state.range(0)));
    double pagine = 0;
    for (auto _ : state) {
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        state.PauseTiming();
        pagine = Libreria::MotoreCorrente().CPage();
        QFile::remove(banco.ultimoPdf);
        state.ResumeTiming();
    }
    state.counters["pagine"] = pagine;
    state.counters["pagine/s"] = benchmark::Counter(pagine, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StampaGenHelp)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts and the PDF writer need the GUI application.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
