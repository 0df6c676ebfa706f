// The INPS collection of one staff member with a career of 1, 10 and 40
// school years of monthly payroll runs, next to what bare SQLite takes for
// the same rows: reading the run items once and writing the ABC and ABC3
// rows with one prepared statement each, in one transaction. Counters:
// "voci" (run items read), "righe_abc", "righe_abc3", "sqlite_ms" and
// "x_sqlite", the collection's mean time over the bare one's, the bare
// path run once after every measured collection. The work archive is
// opened as the program opens it (write-ahead log).
//
// Two collections: the full one for the INPS forms (runs from 2011 on, the
// exclusions, the manual periods, the months) and the whole career (every
// year's runs, then the months of all of them).
//
// The career is generated: one monthly run per month, each carrying items
// 981 and 980 (level "7", qualification "D7") and the school year's 18-hour
// line (repeated by every run of the year: one row), a 12-hour line from
// mid-January to mid-February in the January run, and a three-day absence
// in the November run.
#include "ArchiviBanco.h"
#include "ArchivioScuola.h"
#include "ServerBanco.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "platform/Dao.h"
#include "platform/DaoDiretto.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using Orologio = std::chrono::steady_clock;
constexpr int kKodip = 1;

using ArchiviBanco::Copia;

QString Giorno(int g, int m, int a) { return QDate(a, m, g).toString(QStringLiteral("dd/MM/yyyy")); }

// Monthly runs of `anni` school years ending in August 2021.
qint64 Carriera(Dao::Database& u, int anni) {
    qint64 voci = 0;
    int flik = 1000;
    auto voce = [&](int numVox, const QVariant& v, const QVariant& s, double kd1, double kd3, const QVariant& nota) {
        u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {flik, kKodip, numVox, v, s, kd1, kd3, nota});
        ++voci;
    };
    for (int a = 2021 - anni; a < 2021; ++a) {
        for (int i = 0; i < 12; ++i) {
            const int mese = (8 + i) % 12 + 1, anno = mese >= 9 ? a : a + 1;
            ++flik;
            u.Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                      "VALUES (?, 77, 'C', '3', ?, ?, ?, ?, 'Run')",
                      {flik, anno, mese, anno, mese});
            voce(981, QStringLiteral("7"), QString(), 0, 0, QString());
            voce(980, QString(), QString(), 0, 0, QStringLiteral("D7"));
            voce(31, Giorno(1, 9, a), Giorno(31, 8, a + 1), 18, 100, QString());
            if (mese == 1) voce(32, Giorno(15, 1, anno), Giorno(15, 2, anno), 12, 100, QString());
            if (mese == 11) voce(5, Giorno(10, 11, anno), Giorno(12, 11, anno), 0, 0, QStringLiteral("01"));
        }
    }
    return voci;
}

// Bare SQLite: the items read once, then the earlier rows deleted and as
// many ABC and ABC3 rows written as the collection wrote, in one
// transaction.
double SQLiteNudo(const QString& percorsoUtente, const QString& percorsoLavoro, qint64 abc, qint64 abc3) {
    sqlite3* u = nullptr;
    sqlite3* l = nullptr;
    if (sqlite3_open(percorsoUtente.toUtf8().constData(), &u) != SQLITE_OK ||
        sqlite3_open(percorsoLavoro.toUtf8().constData(), &l) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open");
    // The work archive as the program runs it: write-ahead log, normal sync.
    sqlite3_exec(l, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // Made the first time only, so the program's connection never sees its
    // schema change between two measured collections.
    sqlite3_exec(l, "CREATE TABLE IF NOT EXISTS ABCN (TREK TEXT, FLIK SHORT, Tipo TEXT, DX1 DATETIME, DX2 DATETIME, Ore SHORT,"
                    " Aliq SHORT, Livello TEXT, OreBase SHORT, Qual TEXT, Nota TEXT);"
                    "CREATE TABLE IF NOT EXISTS ABC3N (AA SHORT, MM SHORT, SS SHORT, GG SHORT, KD1 DOUBLE, KD2 DOUBLE);",
                 nullptr, nullptr, nullptr);
    const auto inizio = Orologio::now();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(u,
                       "SELECT REK2.FLIK, Sviluppo.NumVox, Sviluppo.Voce, Sviluppo.Segno, Sviluppo.KD1, Sviluppo.KD3, Sviluppo.Nota "
                       "FROM REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK WHERE REK2.KodEla = 77 AND Sviluppo.Kodip = ? "
                       "ORDER BY REK2.Anno, REK2.Mese, Sviluppo.FLIK, Sviluppo.NumVox DESC",
                       -1, &q, nullptr);
    sqlite3_bind_int(q, 1, kKodip);
    qint64 letti = 0;
    while (sqlite3_step(q) == SQLITE_ROW) letti += sqlite3_column_bytes(q, 2);
    sqlite3_finalize(q);
    // The earlier rows emptied in the same transaction, as the collection
    // empties its work tables.
    sqlite3_exec(l, "BEGIN; DELETE FROM ABCN; DELETE FROM ABC3N", nullptr, nullptr, nullptr);
    sqlite3_stmt* a = nullptr;
    sqlite3_prepare_v2(l, "INSERT INTO ABCN VALUES ('1', ?, 'STIP', '2012-09-01', '2013-08-31', 18, 100, '7', 18, 'D7', NULL)", -1, &a,
                       nullptr);
    for (qint64 i = 0; i < abc; ++i) {
        sqlite3_bind_int(a, 1, static_cast<int>(i));
        sqlite3_step(a);
        sqlite3_reset(a);
    }
    sqlite3_finalize(a);
    sqlite3_stmt* b = nullptr;
    sqlite3_prepare_v2(l, "INSERT INTO ABC3N VALUES (?, ?, 0, 30, 1234.56, 0)", -1, &b, nullptr);
    for (qint64 i = 0; i < abc3; ++i) {
        sqlite3_bind_int(b, 1, 1980 + static_cast<int>(i / 12));
        sqlite3_bind_int(b, 2, static_cast<int>(i % 12) + 1);
        sqlite3_step(b);
        sqlite3_reset(b);
    }
    sqlite3_finalize(b);
    sqlite3_exec(l, "COMMIT", nullptr, nullptr, nullptr);
    const double s = std::chrono::duration<double>(Orologio::now() - inizio).count();
    sqlite3_close(u);
    sqlite3_close(l);
    benchmark::DoNotOptimize(letti);
    return s;
}

struct Banco {
    QTemporaryDir dir;
    QString percorsoUtente, percorsoLavoro;
    std::unique_ptr<Dao::Database> user, liq;
    qint64 voci = 0;

    explicit Banco(int anni) {
        percorsoUtente = Copia(dir, QStringLiteral("ArkPaxo.mdb"));
        percorsoLavoro = Copia(dir, QStringLiteral("LIQ.mdb"));
        user = Dao::Database::ApriSQLite(percorsoUtente);
        // The work archive as the program opens it.
        liq = Dao::Database::ApriSQLite(percorsoLavoro, {.registroWal = true});
        Dao::InTransazione(*user, [&] {
            ArchivioScuola::TabelleDiRiferimento(*user);
            voci = Carriera(*user, anni);
        });
    }
};

template <typename F>
void Misura(benchmark::State& state, Banco& b, F&& raccolta) {
    raccolta();
    const qint64 abc = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC"));
    const qint64 abc3 = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC3"));
    // The floor runs once after every measured collection: the ratio is
    // the mean over the mean of the same repetitions.
    double sqlite = 0;
    double totale = 0;
    for (auto _ : state) {
        const auto inizio = Orologio::now();
        raccolta();
        const double s = std::chrono::duration<double>(Orologio::now() - inizio).count();
        totale += s;
        state.SetIterationTime(s);
        sqlite += SQLiteNudo(b.percorsoUtente, b.percorsoLavoro, abc, abc3);
    }
    sqlite /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["voci"] = static_cast<double>(b.voci);
    state.counters["righe_abc"] = static_cast<double>(abc);
    state.counters["righe_abc3"] = static_cast<double>(abc3);
    state.counters["sqlite_ms"] = sqlite * 1000;
    state.counters["x_sqlite"] = totale / static_cast<double>(state.iterations()) / sqlite;
}

// The full collection for the INPS forms (runs from 2011 on).
void BM_RaccoltaDS22(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    Misura(state, b, [&] { RaccoltaDatiProINPS::RaccoltaDatiDS22(*b.user, *b.liq, kKodip); });
}
BENCHMARK(BM_RaccoltaDS22)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole career: every year's runs (repeated lines once) and the
// months of all of them.
void BM_RaccoltaCarriera(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    Misura(state, b, [&] {
        // The steps of the full collection without its year limit.
        using namespace RaccoltaDatiProINPS;
        // The user archive read inside one read transaction, as the
        // program's collections read it.
        Dao::InLettura(*b.user, [&] {
            Contesto c(*b.user, *b.liq, kKodip, QStringLiteral("LIQ"));
            c.completa = true;
            Dao::InTransazione(*b.liq, [&] {
                CreaTabelleLavoro(*b.liq);
                RaccoltaCedolini(c);
                RaccoltaAssenzeCedolini(c);
                RaccoltaCedoliniCU(c);
                RaccoltaAssenzeCedoliniCU(c);
                CalcolaMesi(*b.user, *b.liq);
            });
        });
    });
}
BENCHMARK(BM_RaccoltaCarriera)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The full collection in the server mode, on a school: the same career
// for `personale` staff members (codes 1 to `personale`, the contract line
// in every monthly run), the user database's tables linked to a
// PostgreSQL database of the test cluster holding the same rows. The time
// is the server collection's; "locale_ms" and "x_locale": the stand-alone
// collection of the same staff member on the same rows, run once after
// every server collection (mean over mean of the same repetitions);
// "x_sqlite": the server collection over the bare-SQLite floor above.
void BM_RaccoltaDS22Server(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no PostgreSQL cluster: LIQ_PG_SERVER not set");
        return;
    }
    const int personale = static_cast<int>(state.range(0));
    Banco b(20);
    // The other staff members' careers: staff member 1's items again under
    // their codes, in the same runs.
    b.user->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) "
                                   "WITH RECURSIVE n(k) AS (SELECT 2 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
                                   "SELECT s.FLIK, n.k, s.NumVox, s.Voce, s.Segno, s.KD1, s.KD3, s.Nota FROM Sviluppo s, n "
                                   "WHERE s.Kodip = ?"),
                    {personale, kKodip});
    QTemporaryDir dir;
    const QString modello = Copia(dir, QStringLiteral("ArkVuoto.mdb"));
    auto collegato = ServerBanco::Collega(modello, *b.user, dir.filePath(QStringLiteral("Collegato.mdb")), QStringLiteral("LIQBENCHINPS"));
    auto raccolta = [&](Dao::Database& u) {
        const auto inizio = Orologio::now();
        RaccoltaDatiProINPS::RaccoltaDatiDS22(u, *b.liq, kKodip);
        return std::chrono::duration<double>(Orologio::now() - inizio).count();
    };
    raccolta(*collegato);
    raccolta(*b.user);
    const qint64 abc = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC"));
    const qint64 abc3 = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC3"));
    double totale = 0, locale = 0, sqlite = 0;
    for (auto _ : state) {
        const double t = raccolta(*collegato);
        state.SetIterationTime(t);
        totale += t;
        locale += raccolta(*b.user);
        sqlite += SQLiteNudo(b.percorsoUtente, b.percorsoLavoro, abc, abc3);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["staff"] = personale;
    state.counters["righe_abc"] = static_cast<double>(abc);
    state.counters["righe_abc3"] = static_cast<double>(abc3);
    state.counters["locale_ms"] = locale / n * 1000;
    state.counters["x_locale"] = locale > 0 ? totale / locale : 0;
    state.counters["sqlite_ms"] = sqlite / n * 1000;
    state.counters["x_sqlite"] = sqlite > 0 ? totale / sqlite : 0;
    collegato->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
}
BENCHMARK(BM_RaccoltaDS22Server)->Arg(100)->Arg(1000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
