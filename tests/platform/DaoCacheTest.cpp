// The SQLite backend's kept statements and learned table facts: they must
// never outlive the schema they were made for (a table dropped and made
// again, a change by another connection), a statement in use is never
// handed out twice, and a failure leaves nothing half run. Also the
// read-only snapshot, the row walk, and the write-ahead log of a local
// archive.
#include "platform/Dao.h"
#include "platform/DaoDiretto.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace Dao;

namespace {

class DaoCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = Database::ApriSQLite(percorso(), {.crea = true});
        db->EseguiScript(R"(
            CREATE TABLE T (Kodip LONG, S1 TEXT(20), KD1 DOUBLE, Flag BOOLEAN, DX1 DATETIME);
            INSERT INTO T VALUES (1, 'uno', 1.5, 1, '2001-02-03');
            INSERT INTO T VALUES (2, 'due', 2, 0, NULL);
            INSERT INTO T VALUES (3, NULL, NULL, NULL, '2003-04-05');
        )");
    }
    QString percorso() const { return dir.filePath("prova.mdb"); }

    QTemporaryDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(DaoCacheTest, AKeptStatementFollowsTheSchemaOfItsTable) {
    const QString tutte = "SELECT * FROM T ORDER BY Kodip";
    ASSERT_EQ(db->OpenRecordset(tutte)->FieldCount(), 5);
    // The read-only roads keep the statement's columns too: a column added
    // by another connection, or one whose declared type changed, is seen.
    const QString istantanea = "SELECT * FROM T WHERE Kodip >= ? ORDER BY Kodip";
    ASSERT_EQ(db->OpenSnapshot(istantanea, {0})->FieldCount(), 5);
    {
        auto altra = Database::ApriSQLite(percorso());
        altra->EseguiScript("ALTER TABLE T ADD COLUMN Extra SHORT DEFAULT 7;"
                            "CREATE TABLE V (Kodip TEXT(3)); INSERT INTO V VALUES ('12');");
    }
    auto rs0 = db->OpenSnapshot(istantanea, {0});
    ASSERT_EQ(rs0->FieldCount(), 6);
    EXPECT_EQ(rs0->NomeCampo(5), "Extra");
    EXPECT_EQ(rs0->Campo("Extra").toInt(), 7);
    std::vector<QVariant> primaRiga;
    db->Scorri(istantanea, {0}, [&](const std::vector<QVariant>& r) {
        if (primaRiga.empty()) primaRiga = r;
    });
    ASSERT_EQ(primaRiga.size(), 6u);
    const QString diV = "SELECT Kodip FROM V";
    EXPECT_EQ(db->OpenSnapshot(diV)->TipoDelCampo(0), TipoCampo::Text);
    db->EseguiScript("DROP TABLE V; CREATE TABLE V (Kodip LONG); INSERT INTO V VALUES (12);");
    EXPECT_EQ(db->OpenSnapshot(diV)->TipoDelCampo(0), TipoCampo::Long);
    db->Execute("DROP TABLE V");
    db->Execute("ALTER TABLE T DROP COLUMN Extra");

    // The table made again with other columns, by this connection.
    db->Execute("DROP TABLE T");
    db->Execute("CREATE TABLE T (Kodip LONG, Nuova TEXT(10))");
    db->Execute("INSERT INTO T VALUES (9, 'x')");
    auto rs = db->OpenRecordset(tutte);
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->NomeCampo(1), "Nuova");
    ASSERT_TRUE(rs->Aggiornabile());
    rs->Edit();
    rs->SetCampo("Nuova", "y");
    rs->Update();
    EXPECT_EQ(db->Scalare("SELECT Nuova FROM T").toString(), "y");

    // Changed by another connection: a column added, then the table made
    // again without rowid, which no recordset may edit.
    auto altra = Database::ApriSQLite(percorso());
    altra->Execute("ALTER TABLE T ADD COLUMN Terza SHORT DEFAULT 4");
    rs = db->OpenRecordset(tutte);
    ASSERT_EQ(rs->FieldCount(), 3);
    EXPECT_EQ(rs->Campo("Terza").toInt(), 4);
    EXPECT_EQ(db->Colonne("T").size(), 3u);
    altra->EseguiScript("DROP TABLE T; CREATE TABLE T (Kodip LONG PRIMARY KEY, Nuova TEXT(10)) WITHOUT ROWID;"
                        "INSERT INTO T VALUES (5, 'z');");
    rs = db->OpenRecordset(tutte);
    EXPECT_FALSE(rs->Aggiornabile());
    EXPECT_EQ(rs->Campo("Kodip").toInt(), 5);
    EXPECT_EQ(db->Colonne("T").size(), 2u);
}

TEST_F(DaoCacheTest, AStatementInUseIsNeverHandedOutTwiceAndAFailureLeavesItReady) {
    const QString sql = "SELECT Kodip FROM T ORDER BY Kodip";
    // A walk whose callback runs the same text again.
    std::vector<qint64> visti, interni;
    db->Scorri(sql, {}, [&](const std::vector<QVariant>& r) {
        visti.push_back(r[0].toLongLong());
        interni.push_back(db->Scalare(sql).toLongLong());
    });
    EXPECT_EQ(visti, (std::vector<qint64>{1, 2, 3}));
    EXPECT_EQ(interni, (std::vector<qint64>{1, 1, 1}));

    // A walk stopped by its callback: the next use starts from the top.
    EXPECT_THROW(db->Scorri(sql, {}, [](const std::vector<QVariant>&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(db->Scalare(sql).toInt(), 1);

    // A statement that failed on a constraint runs again with new values,
    // without the old ones bound.
    db->Execute("CREATE UNIQUE INDEX IxT ON T (Kodip)");
    const QString ins = "INSERT INTO T (Kodip, S1) VALUES (?, ?)";
    try {
        db->Execute(ins, {1, "doppio"});
        ADD_FAILURE() << "no constraint error";
    } catch (const DaoError& e) {
        EXPECT_EQ(e.Number(), ErrVincolo);
    }
    EXPECT_EQ(db->Execute(ins, {4, QVariant()}), 1);
    EXPECT_TRUE(IsNull(db->Scalare("SELECT S1 FROM T WHERE Kodip = 4")));
    // Wrong texts are refused every time, never kept.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(db->Execute("DELETE FROM T; DELETE FROM T"), DaoError);
        EXPECT_THROW(db->Execute(ins, {5}), DaoError);
    }
    EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM T").toInt(), 4);
}

TEST_F(DaoCacheTest, SnapshotsAndWalksGiveTheRecordsetsValuesWithoutEditing) {
    const QString sql = "SELECT Kodip, S1, KD1, Flag, DX1, Kodip * 2 AS Doppio FROM T ORDER BY Kodip";
    auto dinamico = db->OpenRecordset(sql);
    auto istantanea = db->OpenSnapshot(sql);
    EXPECT_FALSE(istantanea->Aggiornabile());
    EXPECT_THROW(istantanea->Edit(), DaoError);
    EXPECT_THROW(istantanea->AddNew(), DaoError);
    std::vector<std::vector<QVariant>> camminate;
    db->Scorri(sql, {}, [&](const std::vector<QVariant>& r) { camminate.push_back(r); });

    ASSERT_EQ(istantanea->RecordCount(), dinamico->RecordCount());
    ASSERT_EQ(camminate.size(), static_cast<size_t>(dinamico->RecordCount()));
    ASSERT_EQ(istantanea->NomiCampi(), dinamico->NomiCampi());
    for (int r = 0; r < dinamico->RecordCount(); ++r) {
        dinamico->SetAbsolutePosition(r);
        istantanea->SetAbsolutePosition(r);
        for (int c = 0; c < dinamico->FieldCount(); ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const QVariant atteso = dinamico->Campo(c);
            for (const QVariant& v : {istantanea->Campo(c), camminate[static_cast<size_t>(r)][static_cast<size_t>(c)]}) {
                EXPECT_EQ(IsNull(v), IsNull(atteso));
                EXPECT_EQ(v.typeId(), atteso.typeId());
                EXPECT_EQ(v, atteso);
            }
        }
    }
    // A snapshot's Requery reads the rows again, still read-only.
    db->Execute("DELETE FROM T WHERE Kodip = 2");
    istantanea->Requery();
    EXPECT_EQ(istantanea->RecordCount(), 2);
    EXPECT_FALSE(istantanea->Aggiornabile());
}

TEST_F(DaoCacheTest, TheWorkArchiveRunsOnTheWriteAheadLogAndIsPlainAtRest) {
    db->Close();
    auto wal = Database::ApriSQLite(percorso(), {.registroWal = true});
    EXPECT_EQ(wal->Scalare("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(wal->Scalare("PRAGMA synchronous").toInt(), 1);   // NORMAL
    InTransazione(*wal, [&] { wal->Execute("INSERT INTO T (Kodip) VALUES (7)"); });
    // Another connection sees what was committed, and may read meanwhile.
    {
        auto lettore = Database::ApriSQLite(percorso(), {.soloLettura = true});
        EXPECT_EQ(lettore->Scalare("SELECT COUNT(*) FROM T").toInt(), 4);
        wal->BeginTrans();
        wal->Execute("DELETE FROM T");
        EXPECT_EQ(lettore->Scalare("SELECT COUNT(*) FROM T").toInt(), 4);
        wal->Rollback();
    }
    wal->Close();
    EXPECT_FALSE(QFile::exists(percorso() + "-wal"));
    auto dopo = Database::ApriSQLite(percorso());
    EXPECT_EQ(dopo->Scalare("PRAGMA journal_mode").toString(), "delete");
    EXPECT_EQ(dopo->Scalare("SELECT COUNT(*) FROM T").toInt(), 4);

    // A read-only open never changes the journal.
    dopo->Close();
    auto sola = Database::ApriSQLite(percorso(), {.soloLettura = true, .registroWal = true});
    EXPECT_EQ(sola->Scalare("PRAGMA journal_mode").toString(), "delete");
}

TEST_F(DaoCacheTest, AReadTransactionSharesOneStateAndNeverHoldsBackAWrite) {
    auto altra = Database::ApriSQLite(percorso(), {.attesaMs = 0});
    InLettura(*db, [&] {
        EXPECT_EQ(db->OpenRecordset("SELECT * FROM T")->RecordCount(), 3);
        // While the walk reads, it holds its read lock: another connection
        // cannot take the archive for itself (the rollback journal).
        EXPECT_THROW(altra->Execute("BEGIN EXCLUSIVE"), DaoError);
        InLettura(*db, [&] { EXPECT_EQ(db->Scalare("SELECT COUNT(*) FROM T").toInt(), 3); });
        EXPECT_EQ(db->LivelloTransazione(), 0);
    });
    // Ended: the lock is gone.
    altra->Execute("BEGIN EXCLUSIVE");
    altra->Execute("COMMIT");

    // A write during the walk is committed at once, as without the walk,
    // and so is a transaction begun in it; an exception ends the walk too.
    EXPECT_THROW(InLettura(*db,
                           [&] {
                               db->Execute("INSERT INTO T (Kodip) VALUES (10)");
                               EXPECT_EQ(altra->Scalare("SELECT COUNT(*) FROM T WHERE Kodip = 10").toInt(), 1);
                               InTransazione(*db, [&] { db->Execute("INSERT INTO T (Kodip) VALUES (11)"); });
                               EXPECT_EQ(altra->Scalare("SELECT COUNT(*) FROM T WHERE Kodip = 11").toInt(), 1);
                               throw std::runtime_error("stop");
                           }),
                 std::runtime_error);
    EXPECT_EQ(altra->Execute("DELETE FROM T WHERE Kodip >= 10"), 2);
}

TEST_F(DaoCacheTest, InsideATransactionTheSchemaIsLookedAtAgainAfterEveryChangeOfIt) {
    const QString tutte = "SELECT * FROM T ORDER BY Kodip";
    InTransazione(*db, [&] {
        ASSERT_EQ(db->OpenRecordset(tutte)->FieldCount(), 5);
        // Made again without rowid inside the same transaction: no
        // recordset may edit it.
        db->EseguiScript("DROP TABLE T; CREATE TABLE T (Kodip LONG PRIMARY KEY, S1 TEXT(5)) WITHOUT ROWID;"
                         "INSERT INTO T VALUES (1, 'a');");
        EXPECT_FALSE(db->OpenRecordset(tutte)->Aggiornabile());
        db->Execute("DROP TABLE T");
        db->Execute("CREATE TABLE T (Kodip LONG, S1 TEXT(5))");
        db->Execute("INSERT INTO T VALUES (2, 'b')");
        auto rs = db->OpenRecordset(tutte);
        ASSERT_TRUE(rs->Aggiornabile());
        rs->Edit();
        rs->SetCampo("S1", "c");
        rs->Update();
        // An inner part that made a table and was undone takes it away.
        db->BeginTrans();
        db->Execute("CREATE TABLE U (X LONG)");
        db->Execute("INSERT INTO U VALUES (1)");
        EXPECT_TRUE(db->OpenRecordset("SELECT * FROM U")->Aggiornabile());
        db->Rollback();
        EXPECT_THROW(db->OpenRecordset("SELECT * FROM U"), DaoError);
    });
    EXPECT_EQ(db->Scalare("SELECT S1 FROM T").toString(), "c");
}

TEST_F(DaoCacheTest, APreparedStatementBindsTypedValuesAndRunsAsExecuteWould) {
    auto ins = Prepara(*db, "INSERT INTO T (Kodip, S1, KD1, DX1) VALUES (?, ?, ?, ?)");
    const struct {
        qint64 kodip;
        std::optional<QString> s1;
        double kd1;
    } casi[] = {{10, QString(""), 0.1}, {11, std::nullopt, -2.5}, {12, QString("àè"), 1e9}};
    for (const auto& c : casi) {
        ins->LegaIntero(1, c.kodip);
        if (c.s1) ins->LegaTesto(2, *c.s1);
        else ins->LegaNull(2);
        ins->LegaNumero(3, c.kd1);
        // Position 4 left unbound: NULL, also after a run with it bound.
        EXPECT_EQ(ins->Esegui(), 1);
        EXPECT_EQ(db->UltimaChiaveInserita().toLongLong(), db->Scalare("SELECT MAX(rowid) FROM T").toLongLong());
    }
    for (const auto& c : casi) {
        auto rs = db->OpenRecordset("SELECT S1, KD1, DX1 FROM T WHERE Kodip = ?", {c.kodip});
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(IsNull(rs->Campo("S1")), !c.s1);
        if (c.s1) {
            EXPECT_EQ(rs->Testo("S1"), *c.s1);
        }
        EXPECT_DOUBLE_EQ(rs->Numero("KD1"), c.kd1);
        EXPECT_TRUE(IsNull(rs->Campo("DX1")));
    }
    // The same text through Execute meanwhile, a failure, then a good run.
    db->Execute("CREATE UNIQUE INDEX IxT ON T (Kodip)");
    EXPECT_EQ(db->Execute("INSERT INTO T (Kodip, S1, KD1, DX1) VALUES (?, ?, ?, ?)", {20, "x", 1, QVariant()}), 1);
    ins->LegaIntero(1, 20);
    try {
        ins->Esegui();
        ADD_FAILURE() << "no constraint error";
    } catch (const DaoError& e) {
        EXPECT_EQ(e.Number(), ErrVincolo);
    }
    ins->LegaIntero(1, 21);
    EXPECT_EQ(ins->Esegui(), 1);
    // A text bound twice before a run counts once, as the last one; a
    // position the statement lacks is refused.
    ins->LegaIntero(1, 30);
    ins->LegaTesto(2, "primo");
    ins->LegaTesto(2, "secondo");
    EXPECT_EQ(ins->Esegui(), 1);
    EXPECT_EQ(db->Scalare("SELECT S1 FROM T WHERE Kodip = 30").toString(), "secondo");
    EXPECT_THROW(ins->LegaTesto(5, "x"), DaoError);
    EXPECT_THROW(ins->LegaTesto(0, "x"), DaoError);
    // Closing the archive takes the statement back.
    db->Close();
    EXPECT_THROW(ins->LegaIntero(1, 22), DaoError);
    EXPECT_THROW(ins->Esegui(), DaoError);
}

}  // namespace
