#include "platform/Odbc.h"
#include "platform/RifiutoServer.h"

#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

// A connection to OdbcProva as the linked tables open theirs: no savepoint
// of the driver's around each statement, so a failed statement aborts the
// transaction it is in, and the server can export a snapshot.
std::unique_ptr<Odbc::Connessione> apriComeCollegate() {
    return Odbc::Connessione::Apri(ServerProva::Stringa(QStringLiteral("OdbcProva")) + QLatin1String(Odbc::kSenzaSavepointPerIstruzione));
}

// Ends server session `pid` from `admin`, and waits for it to go (the
// backend takes a moment).
void terminaSessione(Odbc::Connessione& admin, const QVariant& pid) {
    admin.Scalare(QStringLiteral("SELECT pg_terminate_backend(CAST(? AS integer))"), {pid});
    ServerProva::Quando([&] {
        return admin.Scalare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = CAST(? AS integer)"), {pid}).toInt() == 0;
    });
}

TEST(ServerOdbc, FailuresAtConnectionCarryTheirSqlState) {
    RICHIEDE_SERVER();
    EXPECT_TRUE(Odbc::DriverRegistrato(QStringLiteral("PostgreSQL ANSI")));
    EXPECT_FALSE(Odbc::DriverRegistrato(QStringLiteral("Nessun driver")));

    ServerProva::Elimina({QStringLiteral("NonCe")});
    // A role the server knows and will not let in: the driver gives it as
    // any failed login (08001); the server's own code says why.
    auto superutente = ServerProva::ConnettiSuperutente(QStringLiteral("postgres"));
    superutente->Esegui(QStringLiteral("DROP ROLE IF EXISTS prova_senza_login"));
    superutente->Esegui(QStringLiteral("CREATE ROLE prova_senza_login NOLOGIN PASSWORD 'x'"));
    struct TogliRuolo {
        Odbc::Connessione& c;
        ~TogliRuolo() { c.Esegui(QStringLiteral("DROP ROLE IF EXISTS prova_senza_login")); }
    } togli{*superutente};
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
        {QStringLiteral("driver={PostgreSQL ANSI};server=%1;port=%2;database=postgres;Username=prova_senza_login;PWD={x};")
             .arg(ServerProva::Host(), ServerProva::Porta()),
         QStringLiteral("28000")},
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

TEST(Odbc, AConnectionStringsValuesAreReadAsTheDriverReadsThem) {
    const QString s = QStringLiteral("driver={PostgreSQL ANSI};Server=srv;port=5433; database = PRGPAX ;Username=vruser;"
                                     "PWD={a;b}}c=d};pqopt={keepalives=1 options='-c x=1'};");
    struct Caso {
        const char* chiave;
        std::optional<QString> atteso;
    } casi[] = {
        {"driver", QStringLiteral("PostgreSQL ANSI")},
        {"server", QStringLiteral("srv")},
        {"PORT", QStringLiteral("5433")},
        {"database", QStringLiteral("PRGPAX")},
        {"pwd", QStringLiteral("a;b}c=d")},
        {"pqopt", QStringLiteral("keepalives=1 options='-c x=1'")},
        {"sslmode", std::nullopt},
        {"c", std::nullopt},
    };
    for (const Caso& c : casi) EXPECT_EQ(Odbc::ValoreInStringa(s, QLatin1String(c.chiave)), c.atteso) << c.chiave;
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

// Rows come a block at a time: every value of a result of several blocks
// comes back whole and in its place, a long one or a NULL in any row of a
// block, a letter of two bytes astride a buffer's end, and a statement run
// again reads its next result (larger, smaller, empty) the same way.
TEST(ServerOdbc, ResultsOfManyBlocksComeBackWholeInOrder) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto c = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    c->Esegui(QStringLiteral("CREATE TABLE t (k integer, testo text, x double precision)"));
    const auto testo = [](int k) -> QVariant {
        switch (k % 5) {
            case 0: return QVariant();
            case 1: return QString(k, QLatin1Char('a')) + QStringLiteral("è");   // shorter and longer than a buffer
            case 2: return QString(126, QLatin1Char('b')) + QStringLiteral("à");  // its last letter astride 128 bytes
            case 3: return QString(5000 + k, QLatin1Char('c'));
            default: return QStringLiteral("k%1").arg(k);
        }
    };
    Odbc::InTransazione(*c, [&] {
        for (int k = 1; k <= 300; ++k)
            c->Esegui(QStringLiteral("INSERT INTO t VALUES (CAST(? AS integer), ?, CAST(? AS double precision))"),
                      {k, testo(k), k % 7 == 0 ? QVariant() : QVariant(k / 3.0)});
    });
    const QString leggi = QStringLiteral("SELECT k, testo, x FROM t WHERE k <= CAST(? AS integer) ORDER BY k");
    for (const int quante : {300, 1, 0, 150, 300}) {
        const Odbc::Risultato r = c->InterrogaPreparata(leggi, {quante});
        ASSERT_EQ(r.righe.size(), static_cast<size_t>(quante));
        for (int k = 1; k <= quante; ++k) {
            const std::vector<QVariant>& riga = r.righe[static_cast<size_t>(k - 1)];
            ASSERT_EQ(riga.size(), 3u);
            EXPECT_EQ(riga[0].toString(), QString::number(k));
            EXPECT_EQ(riga[1].isNull(), testo(k).isNull()) << k;
            EXPECT_EQ(riga[1].toString(), testo(k).toString()) << k;
            EXPECT_EQ(riga[2].isNull(), k % 7 == 0) << k;
            if (k % 7 != 0) {
                EXPECT_EQ(riga[2].toString().toDouble(), k / 3.0) << k;
            }
        }
    }
    c.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

TEST(ServerOdbc, PreparedStatementsRunAgainWithNewValuesAndSurviveFailures) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto c = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    c->Esegui(QStringLiteral("CREATE TABLE t (k integer, testo text)"));
    const QString inserisci = QStringLiteral("INSERT INTO t (k, testo) VALUES (CAST(? AS integer), ?)");
    const QString leggi = QStringLiteral("SELECT testo FROM t WHERE k = CAST(? AS integer)");
    const QString lungo = QString(9000, QLatin1Char('z')) + QStringLiteral("à");
    const struct {
        int k;
        QVariant testo;
    } righe[] = {{1, QStringLiteral("uno")}, {2, lungo}, {3, QVariant()}, {4, QStringLiteral("d'Amico")}};
    for (const auto& r : righe) EXPECT_EQ(c->EseguiPreparata(inserisci, {r.k, r.testo}), 1);
    for (const auto& r : righe) {
        const Odbc::Risultato letto = c->InterrogaPreparata(leggi, {r.k});
        ASSERT_EQ(letto.righe.size(), 1u) << r.k;
        EXPECT_EQ(letto.colonne, QStringList{QStringLiteral("testo")});
        EXPECT_EQ(letto.righe[0][0].isNull(), r.testo.isNull()) << r.k;
        EXPECT_EQ(letto.righe[0][0].toString(), r.testo.toString()) << r.k;
    }
    EXPECT_TRUE(c->InterrogaPreparata(leggi, {99}).righe.empty());
    const auto preparate = [&] {
        return c->Scalare(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%FROM t WHERE k%'"))
            .toInt();
    };
    EXPECT_EQ(preparate(), 1) << "one server plan for every run of the text";

    // A run that fails inside a transaction leaves the statement usable
    // once the program is back at its savepoint.
    c->Autocommit(false);
    c->Esegui(QStringLiteral("SAVEPOINT s1"));
    try {
        c->EseguiPreparata(inserisci, {QStringLiteral("non un numero"), QStringLiteral("x")});
        ADD_FAILURE();
    } catch (const Odbc::Errore& e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("22P02")) << e.what();
    }
    c->Esegui(QStringLiteral("ROLLBACK TO SAVEPOINT s1"));
    EXPECT_EQ(c->EseguiPreparata(inserisci, {5, QStringLiteral("cinque")}), 1);
    c->Commit();
    c->Autocommit(true);
    EXPECT_EQ(c->InterrogaPreparata(leggi, {5}).righe.at(0).at(0).toString(), QStringLiteral("cinque"));
    EXPECT_EQ(c->Scalare(QStringLiteral("SELECT count(*) FROM t")).toInt(), 5);

    // Texts the server cannot keep a plan of run directly.
    EXPECT_NO_THROW(c->EseguiPreparata(QStringLiteral("SET application_name = 'prova'")));
    c.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

// Every read the program sends again and again is kept prepared, whatever
// it opens with: a union of parenthesised selections (a step's one
// server-computed read) and a WITH as much as a plain SELECT. Each text is
// one server statement, run with its values every time, never parsed and
// planned as a new one.
TEST(ServerOdbc, AnyReadSentAgainIsPreparedOnce) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto c = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    c->Esegui(QStringLiteral("CREATE TABLE t (k integer, testo text)"));
    c->Esegui(QStringLiteral("INSERT INTO t SELECT g, 'riga ' || g FROM generate_series(1, 20) g"));
    const struct {
        const char* nome;
        QString sql;
    } casi[] = {
        {"select", QStringLiteral("SELECT testo FROM t WHERE k = CAST(? AS integer)")},
        {"union", QStringLiteral("(SELECT testo FROM t WHERE k = CAST(? AS integer)) UNION ALL (SELECT 'zeta') ORDER BY 1")},
        {"with", QStringLiteral("WITH x AS (SELECT testo FROM t WHERE k = CAST(? AS integer)) SELECT testo FROM x")},
        {"lower case, spaces", QStringLiteral("  ( select testo from t where k = cast(? as integer))")},
    };
    constexpr int kGiri = 8;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        for (int k = 1; k <= kGiri; ++k) {
            const Odbc::Risultato r = c->InterrogaPreparata(caso.sql, {k});
            ASSERT_FALSE(r.righe.empty());
            EXPECT_EQ(r.righe.front().front().toString(), QStringLiteral("riga %1").arg(k));
        }
        const Odbc::Risultato preparate =
            c->Interroga(QStringLiteral("SELECT generic_plans + custom_plans FROM pg_prepared_statements WHERE statement = ?"),
                         {QString(caso.sql).replace(QLatin1Char('?'), QStringLiteral("$1"))});
        ASSERT_EQ(preparate.righe.size(), 1u) << "one server statement for the text";
        EXPECT_EQ(preparate.righe.front().front().toInt(), kGiri) << "every run went through it";
    }
    c.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

// Prepared statements live and die with their server session. After a
// lost connection is renewed the same texts are prepared again on the new
// one and run; a statement whose first run failed (its transaction already
// aborted) is prepared when next used.
TEST(ServerOdbc, PreparedStatementsArePreparedAgainAfterAReconnection) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto admin = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    admin->Esegui(QStringLiteral("CREATE TABLE t (k integer, testo text)"));
    // As the linked tables open theirs: a failed statement aborts the
    // transaction it is in.
    const auto apri = apriComeCollegate;
    int riconnessioni = 0;
    const auto vecchiaRiconnessione = Odbc::ImpostaRiconnessione([&](Odbc::Connessione& persa) {
        ++riconnessioni;
        auto nuova = apri();
        persa.Subentra(*nuova);
        return true;
    });
    Odbc::DimenticaPerdita();
    auto c = apri();
    const QString inserisci = QStringLiteral("INSERT INTO t (k, testo) VALUES (CAST(? AS integer), ?)");
    const QString leggi = QStringLiteral("(SELECT testo FROM t WHERE k = CAST(? AS integer))");
    const auto sessione = [&] { return c->Scalare(QStringLiteral("SELECT pg_backend_pid()")).toInt(); };
    const auto preparate = [&] {
        return c->Scalare(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%FROM t WHERE k%'")).toInt();
    };
    EXPECT_EQ(c->EseguiPreparata(inserisci, {1, QStringLiteral("uno")}), 1);
    EXPECT_EQ(c->InterrogaPreparata(leggi, {1}).righe.at(0).at(0).toString(), QStringLiteral("uno"));
    EXPECT_EQ(preparate(), 1);

    const int prima = sessione();
    terminaSessione(*admin, prima);
    // The read finds its connection gone, has it renewed and runs again.
    EXPECT_EQ(c->InterrogaPreparata(leggi, {1}).righe.at(0).at(0).toString(), QStringLiteral("uno"));
    EXPECT_EQ(riconnessioni, 1);
    EXPECT_NE(sessione(), prima);
    EXPECT_EQ(c->EseguiPreparata(inserisci, {2, QStringLiteral("due")}), 1);
    EXPECT_EQ(c->InterrogaPreparata(leggi, {2}).righe.at(0).at(0).toString(), QStringLiteral("due"));
    EXPECT_EQ(preparate(), 1) << "prepared again on the new session";

    // A text first sent in a transaction that has already failed.
    const QString conta = QStringLiteral("SELECT count(*) FROM t WHERE k >= CAST(? AS integer)");
    c->Autocommit(false);
    EXPECT_THROW(c->Esegui(QStringLiteral("SELECT nessuna_colonna FROM t")), Odbc::Errore);
    EXPECT_THROW(c->InterrogaPreparata(conta, {1}), Odbc::Errore);
    c->Rollback();
    c->Autocommit(true);
    EXPECT_EQ(c->InterrogaPreparata(conta, {1}).righe.at(0).at(0).toInt(), 2);
    EXPECT_EQ(c->InterrogaPreparata(conta, {2}).righe.at(0).at(0).toInt(), 1);

    Odbc::ImpostaRiconnessione(vecchiaRiconnessione);
    Odbc::DimenticaPerdita();
    c.reset();
    admin.reset();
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
    EXPECT_LT(t.elapsed(), 30000) << "cut by the lock time-out, not left waiting";
    b->Rollback();
    a->Rollback();
    a.reset();
    b.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

// A connection lost on the program's thread is noted for the program's
// loss handling and a read on it is renewed; one lost on a worker thread
// (a restore's loading or index connections) belongs to its job: the
// statement fails there, nothing is noted process-wide and nothing renews
// it behind the job's back.
TEST(ServerOdbc, AConnectionLostOnAWorkerThreadIsLeftToItsJob) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto admin = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    int riconnessioni = 0;
    const auto vecchiaRiconnessione = Odbc::ImpostaRiconnessione([&](Odbc::Connessione&) {
        ++riconnessioni;
        return false;
    });
    // Only whether the loss is noted is looked at here: whatever handler an
    // earlier test of the process left would tell an operator who is not there.
    const auto vecchioGestore = Odbc::ImpostaGestorePerdita([](const Odbc::Errore&, bool) {});
    Odbc::DimenticaPerdita();
    const auto perdi = [&](Odbc::Connessione& c) { terminaSessione(*admin, c.Scalare(QStringLiteral("SELECT pg_backend_pid()"))); };
    for (const bool suUnFilo : {true, false}) {
        SCOPED_TRACE(suUnFilo ? "worker thread" : "program's thread");
        auto c = ServerProva::Connetti(QStringLiteral("OdbcProva"));
        perdi(*c);
        bool fallita = false;
        const auto leggi = [&] {
            try {
                c->Scalare(QStringLiteral("SELECT 1"));
            } catch (const Odbc::Errore&) {
                fallita = true;
            }
        };
        if (suUnFilo) std::thread(leggi).join();
        else leggi();
        EXPECT_TRUE(fallita);
        EXPECT_EQ(riconnessioni, suUnFilo ? 0 : 1);
        EXPECT_EQ(Odbc::GestisciPerdita(), !suUnFilo) << "noted for the program only on its own thread";
    }
    Odbc::ImpostaRiconnessione(vecchiaRiconnessione);
    Odbc::ImpostaGestorePerdita(vecchioGestore);
    Odbc::DimenticaPerdita();
    admin.reset();
    ServerProva::Elimina({QStringLiteral("OdbcProva")});
}

// A read set aside: its rows and the connection's reads in between see one
// state of the database, and a row another session commits meanwhile is in
// neither; no other session is opened for it; the connection is back in
// autocommit after the read, delivered or dropped; inside the caller's
// transaction the read is that transaction's.
TEST(ServerOdbc, AReadSetAsideSeesOneStateWithTheReadsInBetween) {
    RICHIEDE_SERVER();
    ServerProva::DatabaseNuovi({QStringLiteral("OdbcProva")});
    auto admin = ServerProva::Connetti(QStringLiteral("OdbcProva"));
    admin->Esegui(QStringLiteral("CREATE TABLE t (k integer, testo text)"));
    const auto testo = [](int k) -> QVariant {
        if (k % 9 == 0) return QVariant();
        return k % 4 == 0 ? QString(200 + k, QLatin1Char('x')) + QStringLiteral("è") : QStringLiteral("k%1").arg(k);
    };
    Odbc::InTransazione(*admin, [&] {
        for (int k = 1; k <= 200; ++k)
            admin->Esegui(QStringLiteral("INSERT INTO t VALUES (CAST(? AS integer), ?)"), {k, testo(k)});
    });
    Odbc::DimenticaPerdita();
    // As the linked tables open theirs.
    auto c = apriComeCollegate();
    const QVariant processoC = c->Scalare(QStringLiteral("SELECT pg_backend_pid()"));
    const auto altre = [&] {
        return admin
            ->Interroga(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = 'OdbcProva' AND pid <> pg_backend_pid() "
                                       "AND pid <> CAST(? AS integer)"),
                        {processoC})
            .righe;
    };
    const auto conta = [&] { return c->Scalare(QStringLiteral("SELECT count(*) FROM t")).toInt(); };
    {
        SCOPED_TRACE("delivered");
        auto l = c->AvviaAccanto(QStringLiteral("SELECT k, testo FROM t WHERE k > CAST(? AS integer) ORDER BY k"), {0});
        EXPECT_EQ(conta(), 200) << "a read in between";
        admin->Esegui(QStringLiteral("INSERT INTO t VALUES (1000, 'dopo')"));
        EXPECT_EQ(conta(), 200) << "the next read in between, on the same state";
        int k = 0;
        l->Consegna([&](const Odbc::RigaTesti& r) {
            ++k;
            ASSERT_EQ(r.Colonne(), 2);
            EXPECT_EQ(r.Byte(0), QByteArray::number(k));
            EXPECT_EQ(r.Nullo(1), testo(k).isNull()) << k;
            EXPECT_EQ(QString::fromUtf8(r.Byte(1)), testo(k).toString()) << k;
        });
        EXPECT_EQ(k, 200);
        // The transaction's kind, the read, the transaction's end.
        EXPECT_EQ(l->Istruzioni(), 3);
        EXPECT_TRUE(c->InAutocommit());
        EXPECT_TRUE(altre().empty()) << "no second session";
    }
    EXPECT_EQ(conta(), 201) << "the read's transaction is over";
    admin->Esegui(QStringLiteral("DELETE FROM t WHERE k = 1000"));
    {
        SCOPED_TRACE("dropped unread");
        c->AvviaAccanto(QStringLiteral("SELECT k FROM t"), {}).reset();
        EXPECT_TRUE(c->InAutocommit());
        EXPECT_EQ(conta(), 200);
    }
    {
        SCOPED_TRACE("inside the caller's transaction");
        c->Autocommit(false);
        auto l = c->AvviaAccanto(QStringLiteral("SELECT count(*) FROM t"), {});
        int righe = 0;
        l->Consegna([&](const Odbc::RigaTesti& r) {
            ++righe;
            EXPECT_EQ(r.Byte(0), QByteArrayView("200"));
        });
        EXPECT_EQ(righe, 1);
        EXPECT_FALSE(c->InAutocommit()) << "the caller's transaction is the caller's";
        c->Rollback();
        c->Autocommit(true);
    }
    Odbc::DimenticaPerdita();
    c.reset();
    admin.reset();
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
