// Recordset throughput: open a dynaset over a table and edit every row, the
// pattern of every "resize and rewrite" save.
#include "platform/Dao.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_RecordsetRewrite(benchmark::State& state) {
    QTemporaryDir dir;
    auto db = Dao::Database::ApriSQLite(dir.filePath("b.mdb"), {.crea = true});
    db->EseguiScript("CREATE TABLE LIQ (Kodip LONG, NumVox SHORT, S1 TEXT(50), KD1 DOUBLE)");
    const int n = static_cast<int>(state.range(0));
    Dao::InTransazione(*db, [&] {
        for (int i = 0; i < n; ++i) db->Execute("INSERT INTO LIQ VALUES (1, ?, 'x', 0)", {i});
    });
    for (auto _ : state) {
        Dao::InTransazione(*db, [&] {
            auto rs = db->OpenRecordset("SELECT * FROM LIQ WHERE Kodip=? ORDER BY NumVox", {1});
            while (!rs->Eof()) {
                rs->Edit();
                rs->SetCampo("KD1", rs->Numero("KD1") + 1.5);
                rs->Update();
                rs->MoveNext();
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RecordsetRewrite)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
