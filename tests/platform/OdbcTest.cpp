#include "platform/Odbc.h"

#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ServerOdbc, FailuresAtConnectionCarryTheirSqlState) {
    RICHIEDE_SERVER();
    EXPECT_TRUE(Odbc::DriverRegistrato(QStringLiteral("PostgreSQL ANSI")));
    EXPECT_FALSE(Odbc::DriverRegistrato(QStringLiteral("Nessun driver")));

    ServerProva::Elimina({QStringLiteral("NonCe")});
    struct Caso {
        QString stringa;
        QString atteso;
    } casi[] = {
        // Nobody listens on port 1.
        {QStringLiteral("driver={PostgreSQL ANSI};server=127.0.0.1;port=1;database=postgres;Username=vruser;PWD={x};"),
         QStringLiteral("08001")},
        {ServerProva::Stringa(QStringLiteral("NonCe")), QStringLiteral("3D000")},
        {QStringLiteral("driver={PostgreSQL ANSI};server=%1;port=%2;database=postgres;Username=vruser;PWD={sbagliata};")
             .arg(ServerProva::Host(), ServerProva::Porta()),
         QStringLiteral("28P01")},
    };
    for (const Caso& c : casi) {
        try {
            Odbc::Connessione::Apri(c.stringa, 3);
            ADD_FAILURE() << "connected: " << c.atteso.toStdString();
        } catch (const Odbc::Errore& e) {
            EXPECT_EQ(e.SqlState(), c.atteso) << e.what();
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("sbagliata"))) << "no password in a message";
        }
    }
}

TEST(ServerOdbc, ParametersAreBoundAndValuesComeBackWhole) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto c = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    c->Esegui(QStringLiteral("CREATE TABLE t (id serial, testo text, n integer, x double precision)"));
    const QString lungo = QString(10000, QLatin1Char('a')) + QStringLiteral("è");
    const QString insidioso = QStringLiteral("O'Brien'); DROP TABLE t; --");
    EXPECT_EQ(c->Esegui(QStringLiteral("INSERT INTO t (testo, n, x) VALUES (?, CAST(? AS integer), CAST(? AS double precision))"),
                        {insidioso, 7, 0.1 + 0.2}),
              1);
    c->Esegui(QStringLiteral("INSERT INTO t (testo, n, x) VALUES (?, CAST(? AS integer), NULL)"), {lungo, QVariant()});
    Odbc::Risultato r = c->Interroga(QStringLiteral("SELECT testo, n, x FROM t ORDER BY id"));
    ASSERT_EQ(r.righe.size(), 2u);
    EXPECT_EQ(r.colonne, (QStringList{"testo", "n", "x"}));
    EXPECT_EQ(r.righe[0][0].toString(), insidioso);
    EXPECT_EQ(r.righe[0][1].toString(), QStringLiteral("7"));
    EXPECT_EQ(r.righe[0][2].toString().toDouble(), 0.1 + 0.2) << "a double makes the round trip exactly";
    EXPECT_EQ(r.righe[1][0].toString(), lungo) << "long texts are read in chunks, accents kept";
    EXPECT_TRUE(r.righe[1][1].isNull());
    EXPECT_TRUE(r.righe[1][2].isNull());
    EXPECT_EQ(c->Scalare(QStringLiteral("SELECT count(*) FROM t WHERE testo = ?"), {insidioso}).toInt(), 1);
    try {
        c->Esegui(QStringLiteral("SELECT * FROM manca"));
        ADD_FAILURE();
    } catch (const Odbc::Errore& e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("42P01"));
    }
    c.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

TEST(ServerOdbc, TransactionsAndLockTimeout) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto a = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    auto b = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    a->Esegui(QStringLiteral("CREATE TABLE t (k integer)"));
    a->Esegui(QStringLiteral("INSERT INTO t VALUES (1)"));

    a->Autocommit(false);
    a->Esegui(QStringLiteral("INSERT INTO t VALUES (2)"));
    EXPECT_EQ(b->Scalare(QStringLiteral("SELECT count(*) FROM t")).toInt(), 1) << "not visible before commit";
    a->Rollback();
    EXPECT_EQ(a->Scalare(QStringLiteral("SELECT count(*) FROM t")).toInt(), 1);
    a->Esegui(QStringLiteral("INSERT INTO t VALUES (3)"));
    a->Commit();
    EXPECT_EQ(b->Scalare(QStringLiteral("SELECT count(*) FROM t")).toInt(), 2);

    // a holds a row lock in a transaction it does not end; b's wait for it
    // is cut after one second with 55P03.
    a->Esegui(QStringLiteral("SELECT * FROM t WHERE k = 1 FOR UPDATE"));
    b->Autocommit(false);
    b->Esegui(QStringLiteral("SET LOCAL lock_timeout = '1s'"));
    QElapsedTimer t;
    t.start();
    try {
        b->Esegui(QStringLiteral("SELECT * FROM t WHERE k = 1 FOR UPDATE"));
        ADD_FAILURE();
    } catch (const Odbc::Errore& e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("55P03")) << e.what();
    }
    EXPECT_LT(t.elapsed(), 5000);
    b->Rollback();
    a->Rollback();
    a.reset();
    b.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

TEST(OdbcPassword, SettingFileMustBeTheOwnersAlone) {
    RadiceTemporanea r;
    EXPECT_THROW(Odbc::LeggiPasswordServer(), Odbc::Errore) << "missing file";
    const QString file = Odbc::FilePasswordServer();
    EXPECT_TRUE(file.startsWith(r.percorso(".config")));
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("segreto\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_THROW(Odbc::LeggiPasswordServer(), Odbc::Errore) << "readable by others";
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(Odbc::LeggiPasswordServer(), QStringLiteral("segreto"));
}

}  // namespace
