// Recordset throughput: open a dynaset over a table and edit every row, the
// pattern of every "resize and rewrite" save. Floor ("floor_us", "x_floor":
// mean over mean of the same repetitions, run after each): bare SQLite
// reading the same rows with their rowids in order, then updating each by
// rowid with one prepared statement, in one transaction.
#include "platform/Dao.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Times the bare SQLite floor in seconds, on a connection of its own; the open and the close stay
// outside the timed span. All rows are read into memory before any update runs.
double PavimentoDao(const QString& percorso) {
    sqlite3* db = nullptr;
    sqlite3_open(percorso.toUtf8().constData(), &db);
    const auto inizio = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock at the start, so every read and update below runs in one
    // write transaction.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* leggi = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, KD1 FROM LIQ WHERE Kodip = ? ORDER BY NumVox", -1, &leggi, nullptr);
    // Kodip = 1 selects every row the benchmark inserted.
    sqlite3_bind_int(leggi, 1, 1);
    std::vector<std::pair<sqlite3_int64, double>> righe;
    while (sqlite3_step(leggi) == SQLITE_ROW) righe.emplace_back(sqlite3_column_int64(leggi, 0), sqlite3_column_double(leggi, 1));
    sqlite3_finalize(leggi);
    sqlite3_stmt* scrivi = nullptr;
    sqlite3_prepare_v2(db, "UPDATE LIQ SET KD1 = ? WHERE rowid = ?", -1, &scrivi, nullptr);
    for (const auto& [id, kd1] : righe) {
        sqlite3_bind_double(scrivi, 1, kd1 + 1.5);
        sqlite3_bind_int64(scrivi, 2, id);
        sqlite3_step(scrivi);
        // The reset lets the same prepared statement be bound again for the next row.
        sqlite3_reset(scrivi);
    }
    sqlite3_finalize(scrivi);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    sqlite3_close(db);
    return s;
}

}  // namespace

static void BM_RecordsetRewrite(benchmark::State& state) {
    QTemporaryDir dir;
    auto db = Dao::Database::ApriSQLite(dir.filePath("b.mdb"), {.crea = true});
    db->EseguiScript("CREATE TABLE LIQ (Kodip LONG, NumVox SHORT, S1 TEXT(50), KD1 DOUBLE)");
    const int n = static_cast<int>(state.range(0));
    Dao::InTransazione(*db, [&] {
        // Makes n rows, all with Kodip 1 and NumVox 0 to n-1, so both passes visit every row in
        // insertion order.
        for (int i = 0; i < n; ++i) db->Execute("INSERT INTO LIQ VALUES (1, ?, 'x', 0)", {i});
    });
    double misurato = 0, pavimento = 0;
    // Each iteration adds 1.5 to every KD1, and the floor adds another 1.5, so the values grow
    // across iterations without changing the work done.
    for (auto _ : state) {
        const auto inizio = std::chrono::steady_clock::now();
        Dao::InTransazione(*db, [&] {
            auto rs = db->OpenRecordset("SELECT * FROM LIQ WHERE Kodip=? ORDER BY NumVox", {1});
            while (!rs->Eof()) {
                rs->Edit();
                rs->SetCampo("KD1", rs->Numero("KD1") + 1.5);
                rs->Update();
                rs->MoveNext();
            }
        });
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        misurato += t;
        state.SetIterationTime(t);
        // Runs after the recordset's transaction has committed, and outside the reported manual
        // time.
        pavimento += PavimentoDao(dir.filePath("b.mdb"));
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Clamping the count to 1 avoids dividing by zero; for example, 0.003 s over 3 iterations
    // gives 1000 µs.
    state.counters["floor_us"] = pavimento / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1e6;
    // A ratio of sums equals the ratio of means here, because both sums cover the same iterations.
    state.counters["x_floor"] = misurato / pavimento;
}
BENCHMARK(BM_RecordsetRewrite)->Arg(100)->Arg(1000)->UseManualTime();

BENCHMARK_MAIN();
