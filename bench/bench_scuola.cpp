// One staff member's steps on a school-sized archive (ArchivioScuola: 300
// staff, 20 years of monthly runs), stand-alone and over the server with
// the same rows, in the same run: the staff record's reads and its save
// (one note changed), the extraction of the F10 confirmation, the
// preparation, the INPS collection. Counters per step: "server_ms",
// "locale_ms", "x_locale" (server time over stand-alone time) and
// "istruzioni" (the statements the linked tables sent to the server).
//
// Needs the throwaway cluster (LIQ_PG_SERVER, LIQ_PG_PASSFILE); without it
// only the stand-alone side runs. LIQ_SCUOLA_PERSONALE and LIQ_SCUOLA_ANNI
// change the size.
#include "ArchivioScuola.h"
#include "ServerBanco.h"

#include "calc/Preparazione.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/TabellaLIQ.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using OrologioScuola = std::chrono::steady_clock;

QString ModelloScuola() {
    if (const char* e = std::getenv("LIQ_TEMPLATE_ARCHIVE")) return QString::fromLocal8Bit(e);
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath() + QStringLiteral("/PrgLIQ/ArkVuoto.mdb");
}

std::unique_ptr<Dao::Database> CopiaScuola(const QTemporaryDir& dir, const QString& nome) {
    const QString p = dir.filePath(nome);
    QFile::remove(p);
    if (!QFile::copy(ModelloScuola(), p)) throw std::runtime_error("template archive not found: set LIQ_TEMPLATE_ARCHIVE");
    QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return Dao::Database::ApriSQLite(p);
}

int AmbienteIntero(const char* nome, int base) {
    const char* v = std::getenv(nome);
    return v ? std::atoi(v) : base;
}

// The two archives with the same rows, made once for every step.
struct Scuola {
    QTemporaryDir dir;
    std::unique_ptr<Dao::Database> locale, collegato, lavoroLocale, lavoroServer;
    int kodip = 0;

    Scuola() {
        ArchivioScuola::Dimensioni d;
        d.personale = AmbienteIntero("LIQ_SCUOLA_PERSONALE", d.personale);
        d.anni = AmbienteIntero("LIQ_SCUOLA_ANNI", d.anni);
        kodip = ArchivioScuola::kPrimoCodice + d.personale / 2;
        locale = CopiaScuola(dir, QStringLiteral("locale.mdb"));
        ArchivioScuola::Genera(*locale, d);
        lavoroLocale = CopiaScuola(dir, QStringLiteral("lavoro_locale.mdb"));
        lavoroServer = CopiaScuola(dir, QStringLiteral("lavoro_server.mdb"));
        if (ServerBanco::Disponibile())
            collegato = ServerBanco::Collega(ModelloScuola(), *locale, dir.filePath(QStringLiteral("collegato.mdb")),
                                             QStringLiteral("LiqBancoScuola"));
    }
};

Scuola& scuola() {
    static Scuola s;
    return s;
}

// The staff record's reads: the registry row and the rows of the kinds
// the mask shows.
void LetturaScheda(Dao::Database& u, Dao::Database&, int kodip) {
    auto rs = u.OpenRecordset(QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), {kodip});
    benchmark::DoNotOptimize(rs->RecordCount());
    TabellaLIQ t(u);
    for (const char* trek : {"N", "M", "A", "CESS", "CTR", "CongOP", "Espero"})
        benchmark::DoNotOptimize(t.Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(QString::fromLatin1(trek))).size());
}

// The save with one note changed: the registry row rewritten, the notes
// rewritten in place, in one transaction.
void SalvataggioScheda(Dao::Database& u, Dao::Database&, int kodip) {
    static int giro = 0;
    ++giro;
    Dao::InTransazione(u, [&] {
        auto rs = u.OpenRecordset(QStringLiteral("SELECT * FROM Anagrafe WHERE Codice = ?"), {kodip});
        rs->Edit();
        for (int i = 0; i < rs->FieldCount(); ++i)
            if (rs->NomeCampo(i) != QLatin1String("Codice")) rs->SetCampo(rs->NomeCampo(i), rs->Campo(i));
        rs->Update();
        TabellaLIQ t(u);
        auto righe = t.Ridimensiona(TabellaLIQ::Filtro().kodip(kodip).trek(QStringLiteral("N")), {}, 5);
        for (size_t i = 0; i < righe.size(); ++i) {
            if (i == 0) righe[i].Nota = QStringLiteral("nota cambiata %1").arg(giro);
            t.Salva(righe[i]);
        }
    });
}

void EstrazioneScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    l.Execute(QStringLiteral("DELETE FROM LIQ"));
    EstrazioneLIQ::EstraiServizi(u, l, kodip, QStringLiteral("7"), QStringLiteral("D7"));
}

void PreparazioneScuola(Dao::Database& u, Dao::Database& l, int kodip) {
    TabellaLIQ t(l);
    if (!t.Esiste(TabellaLIQ::Filtro().flik(2).trek(QStringLiteral("LIQ"))))
        EstrazioneLIQ::EstraiServizi(u, l, kodip, QStringLiteral("7"), QStringLiteral("D7"));
    for (const RigaLIQ& testata : t.Seleziona(TabellaLIQ::Filtro().flik(2).trek(QStringLiteral("LIQ")), TabellaLIQ::Ordine{"NumVox"}))
        Preparazione::RilevazioneDati(u, l, testata.NumVox);
}

void RaccoltaScuola(Dao::Database& u, Dao::Database& l, int kodip) { RaccoltaDatiProINPS::RaccoltaDatiDS22(u, l, kodip); }

using PassoScuola = void (*)(Dao::Database&, Dao::Database&, int);

double Tempo(PassoScuola passo, Dao::Database& u, Dao::Database& l, int kodip) {
    const auto inizio = OrologioScuola::now();
    passo(u, l, kodip);
    return std::chrono::duration<double>(OrologioScuola::now() - inizio).count();
}

void MisuraScuola(benchmark::State& state, PassoScuola passo) {
    Scuola& s = scuola();
    passo(*s.locale, *s.lavoroLocale, s.kodip);   // warm
    double locale = 0, server = 0;
    quint64 istruzioni = 0;
    for (auto _ : state) {
        locale += Tempo(passo, *s.locale, *s.lavoroLocale, s.kodip);
        if (s.collegato) {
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
}

void BM_SchedaCaricata(benchmark::State& state) { MisuraScuola(state, LetturaScheda); }
void BM_SchedaRegistrata(benchmark::State& state) { MisuraScuola(state, SalvataggioScheda); }
void BM_EstrazioneF10(benchmark::State& state) { MisuraScuola(state, EstrazioneScuola); }
void BM_Preparazione(benchmark::State& state) { MisuraScuola(state, PreparazioneScuola); }
void BM_RaccoltaINPS(benchmark::State& state) { MisuraScuola(state, RaccoltaScuola); }

BENCHMARK(BM_SchedaCaricata)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SchedaRegistrata)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EstrazioneF10)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Preparazione)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RaccoltaINPS)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
