#include "platform/TabelleCollegate.h"

#include "platform/Dao.h"
#include "serverdb/PGLibreria.h"
#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

const char* kColonne =
    "Kodip TEXT(10) COLLATE NOCASE, Nome TEXT(50) COLLATE NOCASE, Anno SHORT, Importo DOUBLE, Data DATETIME, "
    "Attivo BYTE, Nota MEMO";

// A server table "Prova" in its own database, made by the program's schema
// builder and linked into an archive, and a local table "Locale" of the
// same columns and rows: every query must give the same answer on both.
class ServerTabelleCollegate : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        ServerProva::DatabaseNuovi({QStringLiteral("LiqProva")});
        admin_ = ServerProva::Connetti(QStringLiteral("LiqProva"));
        Collega();
        db_->Execute(QStringLiteral("CREATE TABLE Locale (%1)").arg(QLatin1String(kColonne)));
        TabellaServer(QStringLiteral("Prova"), QStringLiteral("Locale"), {{QString(), QString(), {QStringLiteral("Kodip")}, true}});
        db_->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Prova"), QStringLiteral("PROVA"), db_->Colonne(QStringLiteral("Locale"))));
        const QVariantList righe[] = {
            {"A01", "Rossi", 2004, 10.5, "2004-03-05", 1, QVariant()},
            {"b02", "bianchi", 2001, -3.25, "2001-12-31", 0, "nota"},
            {"C03", "Verdi", QVariant(), 0.1, QVariant(), 1, ""},
            {"d04", "ROSSI", 2004, 100.0, "2004-03-05 10:30:00", QVariant(), "l'altra"},
        };
        for (const QVariantList& r : righe) {
            for (const char* t : {"Locale", "Prova"})
                db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, Nome, Anno, Importo, Data, Attivo, Nota) VALUES (?,?,?,?,?,?,?)")
                                 .arg(QLatin1String(t)),
                             r);
        }
    }
    void TearDown() override {
        if (db_) db_->Close();
        TabelleCollegate::ImpostaConnessione(QStringLiteral("PROVA"), nullptr);
        admin_.reset();
        if (ServerProva::Disponibile()) ServerProva::Elimina({QStringLiteral("LiqProva")});
    }

    // The archive opened (again) over a new link to the server.
    void Collega() {
        if (db_) db_->Close();
        TabelleCollegate::ImpostaConnessione(QStringLiteral("PROVA"),
                                             std::shared_ptr<Odbc::Connessione>(ServerProva::Connetti(QStringLiteral("LiqProva"))));
        Dao::ModoApertura crea;
        crea.crea = true;
        db_ = Dao::Database::ApriSQLite(radice_.percorso("collegato.mdb"), crea);
    }

    // The server table `nome` as the program's schema builder makes it from
    // the columns of the local table `locale`, with the given indexes.
    void TabellaServer(const QString& nome, const QString& locale, const std::vector<Dao::InfoIndice>& indici = {}) {
        const auto colonne = db_->Colonne(locale);
        const QString sql = PGLibreria::TestoCreaTabellaVuota(nome, colonne);
        ASSERT_FALSE(sql.isEmpty()) << locale.toStdString();
        admin_->Esegui(sql);
        for (const auto& indice : PGLibreria::TestiIndiciModello(nome, colonne, indici)) admin_->Esegui(indice.second);
    }

    static QString righe(Dao::Database& db, const QString& sql, const QVariantList& p = {}) {
        QStringList out;
        for (auto rs = db.OpenRecordset(sql, p); !rs->Eof(); rs->MoveNext()) {
            QStringList campi;
            for (int i = 0; i < rs->FieldCount(); ++i) {
                const QVariant v = rs->Campo(i);
                campi << (Dao::IsNull(v) ? QStringLiteral("NULL") : v.toString() + QLatin1Char('/') + QLatin1String(v.typeName()));
            }
            out << campi.join(QLatin1Char('|'));
        }
        return out.join(QLatin1Char('\n'));
    }

    RadiceTemporanea radice_;
    std::unique_ptr<Odbc::Connessione> admin_;
    std::unique_ptr<Dao::Database> db_;
};

TEST_F(ServerTabelleCollegate, QueriesAnswerAsOnALocalTable) {
    struct Caso {
        const char* dove;   // after "SELECT Kodip, Nome, Anno, Importo, Data, Attivo, Nota FROM t"
        QVariantList parametri;
        const char* spinto;  // what must reach the server, "" when nothing
    } casi[] = {
        {"", {}, ""},
        {" WHERE Kodip = ?", {"a01"}, "lower(\"kodip\") = lower(CAST(? AS varchar))"},
        {" WHERE Nome = 'rossi' ORDER BY Kodip", {}, "lower(\"nome\") = lower(CAST(? AS varchar))"},
        {" WHERE Nome = 'rossi' COLLATE BINARY", {}, ""},
        {" WHERE Anno = 2004 ORDER BY Importo DESC", {}, "ORDER BY \"importo\" DESC"},
        {" WHERE Anno >= ? AND Anno < ? ORDER BY Anno, Kodip", {2002, 2005}, "\"anno\" >= CAST(? AS bigint)"},
        {" WHERE Anno > 2003.5", {}, "\"anno\" > CAST(? AS numeric)"},
        {" WHERE Importo = ?", {10.5}, "\"importo\" = CAST(? AS double precision)"},
        {" WHERE Importo > 0 ORDER BY Importo", {}, "ORDER BY \"importo\" ASC NULLS FIRST"},
        {" WHERE Data = '2004-03-05'", {}, "\"data\" = CAST(? AS timestamp)"},
        {" WHERE Data >= '2004-01-01' ORDER BY Data", {}, "\"data\" >= CAST(? AS timestamp)"},
        {" WHERE Anno = 'abc'", {}, ""},
        {" WHERE Anno = ?", {QVariant()}, ""},
        {" WHERE Nome > 'R' ORDER BY Nome", {}, ""},
        {" WHERE Attivo = 1 ORDER BY Anno DESC", {}, "\"attivo\" = CAST(? AS bigint)"},
        {" WHERE Nota = ''", {}, ""},
        {" WHERE Nota IS NULL", {}, ""},
        {" WHERE UCASE(Nome) LIKE 'ROS%' ORDER BY Kodip", {}, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.dove);
        const QString sql = QStringLiteral("SELECT Kodip, Nome, Anno, Importo, Data, Attivo, Nota FROM %1") + QLatin1String(c.dove);
        const QString locale = righe(*db_, sql.arg(QStringLiteral("Locale")), c.parametri);
        const QString server = righe(*db_, sql.arg(QStringLiteral("Prova")), c.parametri);
        EXPECT_EQ(server.toStdString(), locale.toStdString());
        if (*c.spinto) {
            EXPECT_TRUE(TabelleCollegate::UltimaInterrogazione().contains(QLatin1String(c.spinto)))
                << TabelleCollegate::UltimaInterrogazione().toStdString();
        }
    }
}

TEST_F(ServerTabelleCollegate, RecordsetEditsReachTheServerRowByItsID) {
    auto rs = db_->OpenRecordset(QStringLiteral("SELECT * FROM Prova WHERE Kodip = 'C03'"));
    ASSERT_TRUE(rs->Aggiornabile());
    ASSERT_EQ(rs->RecordCount(), 1);
    rs->Edit();
    rs->SetCampo(QStringLiteral("Nome"), QStringLiteral("Verdi Gialli"));
    rs->SetCampo(QStringLiteral("Anno"), 1999);
    rs->Update();
    EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT \"nome\" || '/' || \"anno\" FROM \"Prova\" WHERE \"kodip\" = 'C03'")).toString(),
              QStringLiteral("Verdi Gialli/1999"));

    rs->AddNew();
    rs->SetCampo(QStringLiteral("Kodip"), QStringLiteral("E05"));
    rs->SetCampo(QStringLiteral("Nota"), QStringLiteral(""));
    rs->Update();
    const qint64 id = Dao::InteroDi(db_->UltimaChiaveInserita());
    EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT id FROM \"Prova\" WHERE \"kodip\" = 'E05'")).toLongLong(), id)
        << "the rowid of a new row is the server's ID";
    EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT \"nota\" IS NOT NULL AND \"nome\" IS NULL FROM \"Prova\" WHERE id = ?"), {id})
                  .toString(),
              QStringLiteral("1")) << "'' and NULL stay apart";
    EXPECT_EQ(db_->Scalare(QStringLiteral("SELECT Kodip FROM Prova WHERE rowid = ?"), {id}).toString(), QStringLiteral("E05"));

    db_->Execute(QStringLiteral("DELETE FROM Prova WHERE Kodip = 'b02'"));
    db_->Execute(QStringLiteral("UPDATE Prova SET Importo = Importo * 2 WHERE Anno = 2004"));
    EXPECT_EQ(righe(*db_, QStringLiteral("SELECT Kodip, Importo FROM Prova ORDER BY Kodip")).toStdString(),
              "A01/QString|21/double\nC03/QString|0.1/double\nd04/QString|200/double\nE05/QString|NULL");
    EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT count(*) FROM \"Prova\"")).toInt(), 4);
}

// Whole numbers beyond 16 bits in a column the template declares SHORT
// reach the server's own integer column whole, written and rewritten (an
// update sends again every column it read); the server's column types are
// read once per link, not per statement.
TEST_F(ServerTabelleCollegate, ValuesAreWrittenInTheServerColumnsOwnTypeReadOncePerLink) {
    for (const qint64 anno : {40000LL, 2147483647LL, -2147483648LL}) {
        SCOPED_TRACE(anno);
        for (const char* t : {"Locale", "Prova"}) {
            db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, Anno) VALUES ('N1', ?)").arg(QLatin1String(t)), {anno});
            db_->Execute(QStringLiteral("UPDATE %1 SET Nota = 'nota' WHERE Kodip = 'N1'").arg(QLatin1String(t)));
            db_->Execute(QStringLiteral("UPDATE %1 SET Anno = Anno WHERE Anno = ?").arg(QLatin1String(t)), {anno});
        }
        const QString sql = QStringLiteral("SELECT Kodip, Anno, Nota FROM %1 WHERE Anno = ?");
        EXPECT_EQ(righe(*db_, sql.arg(QStringLiteral("Prova")), {anno}).toStdString(),
                  righe(*db_, sql.arg(QStringLiteral("Locale")), {anno}).toStdString());
        EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT anno FROM \"Prova\" WHERE kodip = 'N1'")).toLongLong(), anno);
        for (const char* t : {"Locale", "Prova"}) db_->Execute(QStringLiteral("DELETE FROM %1 WHERE Kodip = 'N1'").arg(QLatin1String(t)));
    }

    // A new link: its first write asks the catalogue once, the next ones
    // never.
    Collega();
    auto costo = [&] {
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        db_->Execute(QStringLiteral("UPDATE Prova SET Anno = Anno + 1 WHERE Kodip = 'A01'"));
        return TabelleCollegate::IstruzioniInviate() - prima;
    };
    const quint64 primo = costo();
    const quint64 secondo = costo();
    EXPECT_EQ(primo, secondo + 1);
    EXPECT_EQ(costo(), secondo);
}

// A server made by an older build: a column wider than the template's type
// takes what the archive holds; a date column, which keeps only the day,
// takes a day and refuses a time of day, naming the way to widen it,
// rather than drop the time without a word.
TEST_F(ServerTabelleCollegate, AnOlderServersColumnsTakeWhatTheyCanKeepAndRefuseTheRest) {
    admin_->Esegui(QStringLiteral("ALTER TABLE \"Prova\" ALTER COLUMN anno TYPE bigint, ALTER COLUMN data TYPE date"));
    Collega();
    db_->Execute(QStringLiteral("UPDATE Prova SET Anno = 3000000000, Data = '2020-02-29' WHERE Kodip = 'A01'"));
    db_->Execute(QStringLiteral("UPDATE Prova SET Data = '2020-03-01 00:00:00' WHERE Kodip = 'b02'"));
    EXPECT_EQ(righe(*db_, QStringLiteral("SELECT Anno, Data FROM Prova WHERE Kodip IN ('A01', 'b02') ORDER BY Kodip")).toStdString(),
              "3000000000/qlonglong|2020-02-29/QString\n2001/qlonglong|2020-03-01/QString");
    const QString prima = righe(*db_, QStringLiteral("SELECT * FROM Prova ORDER BY Kodip"));
    for (const char* sql : {"UPDATE Prova SET Data = '2020-03-01 10:30:00' WHERE Kodip = 'A01'",
                            "INSERT INTO Prova (Kodip, Data) VALUES ('Z', '2020-03-01 10:30:00')"}) {
        try {
            db_->Execute(QString::fromLatin1(sql));
            ADD_FAILURE() << sql << ": the time would be lost";
        } catch (const Dao::DaoError& e) {
            EXPECT_TRUE(e.Description().contains(QLatin1String("liq --server-update")) && e.Description().contains(QLatin1String("Data")))
                << e.Description().toStdString();
        }
    }
    EXPECT_EQ(righe(*db_, QStringLiteral("SELECT * FROM Prova ORDER BY Kodip")), prima);
}

TEST_F(ServerTabelleCollegate, TransactionsAndSavepointsAreTheServers) {
    auto altro = ServerProva::Connetti(QStringLiteral("LiqProva"));
    auto conta = [&] { return altro->Scalare(QStringLiteral("SELECT count(*) FROM \"Prova\"")).toInt(); };

    // A failure inside the transaction leaves the server as it was.
    EXPECT_THROW(Dao::InTransazione(*db_,
                                    [&] {
                                        db_->Execute(QStringLiteral("DELETE FROM Prova WHERE Kodip = 'A01'"));
                                        db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip) VALUES ('X')"));
                                        EXPECT_EQ(conta(), 4) << "nothing seen by others before the commit";
                                        throw std::runtime_error("stop");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(conta(), 4);

    // A broken server constraint is a data-layer error; the statement's
    // partial work is gone and the transaction goes on.
    db_->BeginTrans();
    db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip) VALUES ('F06')"));
    db_->BeginTrans();
    db_->Execute(QStringLiteral("DELETE FROM Prova WHERE Kodip = 'd04'"));
    try {
        db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip) VALUES ('A01')"));
        ADD_FAILURE() << "duplicate accepted";
    } catch (const Dao::DaoError& e) {
        EXPECT_TRUE(e.Description().contains(QLatin1String("23505"))) << e.Description().toStdString();
    }
    db_->Rollback();   // the inner level only: d04 comes back
    db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip) VALUES ('G07')"));
    db_->CommitTrans();
    EXPECT_EQ(conta(), 6);
    EXPECT_EQ(altro->Scalare(QStringLiteral("SELECT string_agg(\"kodip\", ',' ORDER BY \"kodip\") FROM \"Prova\"")).toString(),
              QStringLiteral("A01,C03,F06,G07,b02,d04"));
}

// Only the columns a query uses travel, and a join that loops over a linked
// table reads it once instead of once per row of the other side, with the
// answer of the same join over local tables.
TEST_F(ServerTabelleCollegate, OnlyUsedColumnsTravelAndAJoinLoopCostsFewStatements) {
    db_->Execute(QStringLiteral("SELECT Nome FROM Prova WHERE Anno = 2004"));
    EXPECT_TRUE(TabelleCollegate::UltimaInterrogazione().startsWith(QLatin1String("SELECT \"nome\", \"anno\", id FROM")))
        << TabelleCollegate::UltimaInterrogazione().toStdString();

    const char* colonneVoci = "Kodip TEXT(10) COLLATE NOCASE, Anno SHORT, Valore DOUBLE";
    db_->Execute(QStringLiteral("CREATE TABLE VociLocale (%1)").arg(QLatin1String(colonneVoci)));
    TabellaServer(QStringLiteral("Voci"), QStringLiteral("VociLocale"));
    db_->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Voci"), QStringLiteral("PROVA"),
                                                 db_->Colonne(QStringLiteral("VociLocale"))));
    Dao::InTransazione(*db_, [&] {
        for (int anno = 1980; anno < 2010; ++anno) {
            for (const char* t : {"Locale", "Prova"})
                db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, Nome, Anno) VALUES (?, 'X', ?)").arg(QLatin1String(t)),
                             {QStringLiteral("K%1").arg(anno), anno});
            for (const char* t : {"VociLocale", "Voci"}) {
                for (const char* kodip : {"A", "b"})
                    db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, Anno, Valore) VALUES (?, ?, ?)").arg(QLatin1String(t)),
                                 {QString::fromLatin1(kodip), anno, anno * 1.5});
            }
        }
    });
    struct Caso {
        const char* sql;   // %1 the staff-like table, %2 the items
        quint64 massimo;   // statements at most (one per row would be 30 or more)
        int righe;
    } casi[] = {
        // Both sides with a condition of their own: the loop keeps one.
        {"SELECT p.Kodip, v.Valore FROM %1 p INNER JOIN %2 v ON v.Anno = p.Anno WHERE v.Kodip = 'a' AND p.Nome = 'x' "
         "ORDER BY p.Kodip", 4, 30},
        // Nothing constant on the looped side: counted, then read whole once.
        {"SELECT p.Kodip, v.Valore FROM %2 v INNER JOIN %1 p ON v.Anno = p.Anno WHERE v.Kodip = 'B' ORDER BY p.Kodip", 7, 33},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.sql);
        const QString sql = QString::fromLatin1(c.sql);
        const QString locale = righe(*db_, sql.arg(QStringLiteral("Locale"), QStringLiteral("VociLocale")));
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        const QString server = righe(*db_, sql.arg(QStringLiteral("Prova"), QStringLiteral("Voci")));
        const quint64 istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
        EXPECT_EQ(server.toStdString(), locale.toStdString());
        EXPECT_EQ(server.count(QLatin1Char('\n')) + 1, c.righe);
        EXPECT_LE(istruzioni, c.massimo);
    }
}

// A declared step's statements of one shape, one per key with another
// equality fixed (a file's per-settlement reads), cost one read of them
// all; what the step writes it reads back at once; what another computer
// writes meanwhile is seen after the step, never mixed into it.
TEST_F(ServerTabelleCollegate, AStepsRepeatedReadsAreOneReadAndSeeItsOwnWrites) {
    auto giro = [&](const char* tabella) {
        QStringList out;
        for (const char* k : {"A01", "b02", "C03", "d04", "a01", "zz", "C03"})
            out << righe(*db_, QStringLiteral("SELECT Kodip, Nome, Importo FROM %1 WHERE Attivo = 1 AND Kodip = ?").arg(QLatin1String(tabella)),
                         {QString::fromLatin1(k)});
        return out.join(QLatin1Char('#')).toStdString();
    };
    quint64 prima = TabelleCollegate::IstruzioniInviate();
    EXPECT_EQ(giro("Prova"), giro("Locale"));
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 7u);
    {
        TabelleCollegate::LettureCondivise passo;
        prima = TabelleCollegate::IstruzioniInviate();
        EXPECT_EQ(giro("Prova"), giro("Locale"));
        EXPECT_LE(TabelleCollegate::IstruzioniInviate() - prima, 2u);
        for (const char* t : {"Locale", "Prova"})
            db_->Execute(QStringLiteral("UPDATE %1 SET Importo = 7 WHERE Kodip = 'C03'").arg(QLatin1String(t)));
        EXPECT_EQ(giro("Prova"), giro("Locale"));
        admin_->Esegui(QStringLiteral("UPDATE \"Prova\" SET \"importo\" = 8 WHERE \"kodip\" = 'A01'"));
        EXPECT_EQ(giro("Prova"), giro("Locale"));
    }
    db_->Execute(QStringLiteral("UPDATE Locale SET Importo = 8 WHERE Kodip = 'A01'"));
    EXPECT_EQ(giro("Prova"), giro("Locale"));
}

// The reads a step declares travel together in one statement at its first
// read of them, and its later reads within those rows, with further
// conditions and in any order, give what local tables give without going
// to the server again; a read outside them, or after a write, goes.
TEST_F(ServerTabelleCollegate, DeclaredReadsTravelTogetherAndServeTheStepsLaterReads) {
    db_->Execute(QStringLiteral("CREATE TABLE VociLocale (Kodip TEXT(10) COLLATE NOCASE, Anno SHORT, Valore DOUBLE, Data DATETIME)"));
    TabellaServer(QStringLiteral("Voci"), QStringLiteral("VociLocale"));
    db_->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Voci"), QStringLiteral("PROVA"),
                                                 db_->Colonne(QStringLiteral("VociLocale"))));
    Dao::InTransazione(*db_, [&] {
        for (int anno = 1990; anno < 2000; ++anno) {
            for (const char* kodip : {"A", "b"}) {
                // Equal values, NULLs and days with and without a time, so
                // the orders made from kept rows are put to the test.
                const QVariant data = anno % 3 == 0 ? QVariant() : QVariant(QStringLiteral("%1-0%2-01%3").arg(2000 - anno % 4).arg(anno % 9 + 1).arg(anno % 2 ? " 08:00:00" : ""));
                for (const char* t : {"VociLocale", "Voci"})
                    db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, Anno, Valore, Data) VALUES (?, ?, ?, ?)").arg(QLatin1String(t)),
                                 {QString::fromLatin1(kodip), anno, (anno % 4) * 1.5, data});
            }
        }
    });
    const char* letture[] = {
        "SELECT * FROM %2 WHERE Kodip = 'A' ORDER BY Valore DESC, rowid",
        "SELECT Anno, Data FROM %2 WHERE Kodip = 'A' AND Anno >= 1995 ORDER BY Data, rowid",
        "SELECT * FROM %2 WHERE Kodip = 'A' ORDER BY Data DESC, Anno",
        "SELECT count(*) FROM %2 WHERE Kodip = 'A' AND Valore = 3",
        "SELECT Kodip, Nome, Data, Attivo FROM %1 WHERE Anno = 2004 ORDER BY Attivo, Data DESC",
        "SELECT * FROM %1 WHERE Anno = 2004 AND Kodip = 'd04'",
    };
    auto tutte = [&](const QString& tabella, const QString& voci) {
        QStringList out;
        for (const char* l : letture)
            out << righe(*db_, QString::fromLatin1(l).replace(QLatin1String("%1"), tabella).replace(QLatin1String("%2"), voci));
        return out.join(QLatin1Char('#')).toStdString();
    };
    const std::string locale = tutte(QStringLiteral("Locale"), QStringLiteral("VociLocale"));
    TabelleCollegate::LettureCondivise passo;
    passo.Anticipa(QStringLiteral("voci"), QStringLiteral("kodip"), QStringLiteral("A"));
    passo.Anticipa(QStringLiteral("Prova"), QStringLiteral("Anno"), 2004);
    quint64 prima = TabelleCollegate::IstruzioniInviate();
    EXPECT_EQ(tutte(QStringLiteral("Prova"), QStringLiteral("Voci")), locale);
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
    EXPECT_TRUE(TabelleCollegate::UltimaInterrogazione().contains(QLatin1String(" UNION ALL ")))
        << TabelleCollegate::UltimaInterrogazione().toStdString();

    prima = TabelleCollegate::IstruzioniInviate();
    const char* fuori = "SELECT * FROM %1 WHERE Kodip = 'b' ORDER BY Valore, rowid";
    EXPECT_EQ(righe(*db_, QString::fromLatin1(fuori).arg(QStringLiteral("Voci"))).toStdString(),
              righe(*db_, QString::fromLatin1(fuori).arg(QStringLiteral("VociLocale"))).toStdString());
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);

    for (const char* t : {"VociLocale", "Voci"})
        db_->Execute(QStringLiteral("UPDATE %1 SET Valore = 99 WHERE Kodip = 'A' AND Anno = 1991").arg(QLatin1String(t)));
    EXPECT_EQ(tutte(QStringLiteral("Prova"), QStringLiteral("Voci")), tutte(QStringLiteral("Locale"), QStringLiteral("VociLocale")));
}

// Declared reads of tables of very different widths and column types (one
// wider than the combined row, one narrower) still travel as one
// statement, and every value, NULLs included, comes back as a read of its
// table alone gives it.
TEST_F(ServerTabelleCollegate, DeclaredReadsOfTablesOfAnyWidthComeBackValueForValue) {
    db_->Execute(QStringLiteral("CREATE TABLE LargaLocale (Kodip TEXT(10) COLLATE NOCASE, A SHORT, B LONG, C DOUBLE, D DATETIME, "
                                "E TEXT(20), F MEMO, G LONG, H DOUBLE, I DATETIME, J TEXT(5))"));
    db_->Execute(QStringLiteral("CREATE TABLE StrettaLocale (Kodip TEXT(10) COLLATE NOCASE, N LONG)"));
    for (const char* t : {"Larga", "Stretta"}) {
        TabellaServer(QString::fromLatin1(t), QString::fromLatin1(t) + QStringLiteral("Locale"));
        db_->Execute(TabelleCollegate::Dichiarazione(QString::fromLatin1(t), QStringLiteral("PROVA"),
                                                     db_->Colonne(QString::fromLatin1(t) + QStringLiteral("Locale"))));
    }
    const QVariantList valori[] = {
        {QStringLiteral("X1"), 1, 2000000000, 0.1, QStringLiteral("2020-02-29"), QStringLiteral("l'una \"e\" àltra"), QStringLiteral("n. 007"),
         -5, 1e-7, QStringLiteral("1999-12-31 23:59:59"), QStringLiteral("12")},
        {QStringLiteral("x1"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {QStringLiteral("X1"), -32768, 0, -2.5, QStringLiteral("2001-01-01 08:00:00"), QString(), QStringLiteral("testo\nsu due righe"),
         2147483647, 123456789.125, QStringLiteral("2001-01-01"), QStringLiteral("zz")},
        {QStringLiteral("Y2"), 3, 3, 3.0, QStringLiteral("2003-03-03"), QStringLiteral("y"), QStringLiteral("y"), 3, 3.0, QVariant(), QStringLiteral("y")},
        // What the row's text must quote: commas, brackets, a backslash,
        // spaces at the ends, an empty text (not NULL), a lone quote.
        {QStringLiteral("X1"), 0, 1, -0.0, QStringLiteral("2024-02-29 23:00:00"), QStringLiteral(" a,b (c)\\ "), QString(""), 1, 1e300,
         QStringLiteral("2000-01-01"), QStringLiteral("\"")},
    };
    Dao::InTransazione(*db_, [&] {
        for (const QVariantList& v : valori)
            for (const char* t : {"LargaLocale", "Larga"})
                db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, A, B, C, D, E, F, G, H, I, J) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                 .arg(QLatin1String(t)),
                             v);
        for (int n = 0; n < 3; ++n)
            for (const char* t : {"StrettaLocale", "Stretta"})
                db_->Execute(QStringLiteral("INSERT INTO %1 (Kodip, N) VALUES (?, ?)").arg(QLatin1String(t)), {QStringLiteral("X1"), n});
    });
    const char* letture[] = {
        "SELECT * FROM %1 WHERE Kodip = 'X1' ORDER BY rowid",
        "SELECT Kodip, typeof(A), typeof(C), typeof(D), typeof(F), quote(H), I FROM %1 WHERE Kodip = 'X1' AND B >= 0 ORDER BY rowid",
        "SELECT * FROM %2 WHERE Kodip = 'X1' ORDER BY N DESC",
        "SELECT * FROM %3 WHERE Anno = 2004 AND Kodip = 'd04'",
    };
    auto tutte = [&](const QString& larga, const QString& stretta, const QString& prova) {
        QStringList out;
        for (const char* l : letture)
            out << righe(*db_, QString::fromLatin1(l).replace(QLatin1String("%1"), larga).replace(QLatin1String("%2"), stretta)
                                   .replace(QLatin1String("%3"), prova));
        return out.join(QLatin1Char('#')).toStdString();
    };
    const std::string locale = tutte(QStringLiteral("LargaLocale"), QStringLiteral("StrettaLocale"), QStringLiteral("Locale"));
    TabelleCollegate::LettureCondivise passo;
    passo.Anticipa(QStringLiteral("Larga"), QStringLiteral("Kodip"), QStringLiteral("X1"));
    passo.Anticipa(QStringLiteral("Stretta"), QStringLiteral("Kodip"), QStringLiteral("X1"));
    passo.Anticipa(QStringLiteral("Prova"), QStringLiteral("Anno"), 2004);
    const quint64 prima = TabelleCollegate::IstruzioniInviate();
    EXPECT_EQ(tutte(QStringLiteral("Larga"), QStringLiteral("Stretta"), QStringLiteral("Prova")), locale);
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
}

// Values declared for one column travel as one part of the step's
// statement, with a read the server computes, in an archive just opened
// (whose linked tables the engine has not opened yet): one statement, the
// same text whatever the number of values (one value has a text of its
// own), and every later read within them, the computed one too, served as
// the server would answer it. The computed read is served once, and not
// after a write of the step.
TEST_F(ServerTabelleCollegate, DeclaredValuesAndAComputedReadTravelAsOneStatementOfOneText) {
    const QString calcolata = QStringLiteral("SELECT kodip, anno, importo FROM \"Prova\" WHERE anno = CAST(? AS bigint)");
    const std::vector<Dao::TipoCampo> tipi{Dao::TipoCampo::Text, Dao::TipoCampo::Integer, Dao::TipoCampo::Double};
    const auto sulServer = [&] {
        QStringList out;
        EXPECT_TRUE(TabelleCollegate::InterrogaSulServer(*db_, QStringLiteral("Prova"), calcolata, {2004}, tipi, [&](const std::vector<QVariant>& r) {
            out << QStringLiteral("%1|%2|%3").arg(r[0].toString(), r[1].toString(), r[2].toString());
        }));
        out.sort();
        return out.join(QLatin1Char('#')).toStdString();
    };
    const std::string attesa = sulServer();
    ASSERT_EQ(attesa, "A01|2004|10.5#d04|2004|100");
    const char* lettura = "SELECT Kodip, Nome, Importo FROM %1 WHERE Kodip = ? ORDER BY rowid";
    const auto leggi = [&](const char* tabella, const QString& kodip) {
        return righe(*db_, QString::fromLatin1(lettura).arg(QLatin1String(tabella)), {kodip}).toStdString();
    };
    // A second linked table, which the step declares and reads last.
    TabellaServer(QStringLiteral("Altra"), QStringLiteral("Locale"));
    db_->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Altra"), QStringLiteral("PROVA"), db_->Colonne(QStringLiteral("Locale"))));
    db_->Execute(QStringLiteral("INSERT INTO Altra (Kodip, Nome, Importo) SELECT Kodip, Nome, Importo FROM Locale"));
    QString testo, testoDiUno;
    for (const QStringList& codici : {QStringList{"a01", "B02", "nessuno"}, QStringList{"C03", "d04"}, QStringList{"C03"}, QStringList{"b02"}}) {
        SCOPED_TRACE(codici.join(',').toStdString());
        Collega();
        TabelleCollegate::LettureCondivise passo;
        for (const QString& k : codici) passo.Anticipa(QStringLiteral("Prova"), QStringLiteral("Kodip"), k);
        passo.Anticipa(QStringLiteral("Prova"), QStringLiteral("Kodip"), codici.front());   // again: not sent twice
        passo.AnticipaSulServer(QStringLiteral("Prova"), calcolata, {2004});
        passo.Anticipa(QStringLiteral("Altra"), QStringLiteral("Kodip"), codici.front());
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        for (const QString& k : codici) EXPECT_EQ(leggi("Prova", k), leggi("Locale", k)) << k.toStdString();
        EXPECT_EQ(sulServer(), attesa);
        EXPECT_EQ(leggi("Altra", codici.front()), leggi("Locale", codici.front()));
        EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
        QString& atteso = codici.size() == 1 ? testoDiUno : testo;
        if (atteso.isEmpty()) atteso = TabelleCollegate::UltimaInterrogazione();
        else EXPECT_EQ(TabelleCollegate::UltimaInterrogazione().toStdString(), atteso.toStdString()) << "one text, one server plan";
        // Served once: asked again, it is the server's.
        EXPECT_EQ(sulServer(), attesa);
        EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 2u);
    }
    // A write of the step after the computed read came: the read is the
    // server's again, and sees the write.
    TabelleCollegate::LettureCondivise passo;
    passo.Anticipa(QStringLiteral("Prova"), QStringLiteral("Kodip"), QStringLiteral("b02"));
    passo.AnticipaSulServer(QStringLiteral("Prova"), calcolata, {2004});
    EXPECT_EQ(leggi("Prova", QStringLiteral("b02")), leggi("Locale", QStringLiteral("b02")));
    db_->Execute(QStringLiteral("UPDATE Prova SET Anno = 2004 WHERE Kodip = 'b02'"));
    EXPECT_EQ(sulServer(), "A01|2004|10.5#b02|2004|-3.25#d04|2004|100");
}

// A staff member's step declares one value of a key: over a table of a
// school's size the server keeps one plan of its statement from its sixth
// run on, instead of planning it afresh at every run (as it did for the
// value sent as an array, which it prices as ten values).
TEST_F(ServerTabelleCollegate, AStepOfOneStaffMemberKeepsTheServersPlan) {
    // Twenty rows per staff member, found by an index on the code.
    const std::vector<Dao::InfoIndice> perCodice{{QString(), QString(), {QStringLiteral("Kodip")}, false}};
    TabellaServer(QStringLiteral("Righe"), QStringLiteral("Locale"), perCodice);
    db_->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Righe"), QStringLiteral("PROVA"), db_->Colonne(QStringLiteral("Locale")), perCodice));
    admin_->Esegui(QStringLiteral("INSERT INTO \"Righe\" (\"kodip\", \"nome\", \"anno\", \"importo\") "
                                  "SELECT 'K' || (g % 300), 'riga ' || g, 2000 + g % 20, g FROM generate_series(1, 6000) g"));
    admin_->Esegui(QStringLiteral("ANALYZE \"Righe\""));
    Collega();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        TabelleCollegate::LettureCondivise passo;
        const QString kodip = QStringLiteral("k%1").arg(i * 7);
        passo.Anticipa(QStringLiteral("Righe"), QStringLiteral("Kodip"), kodip);
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        EXPECT_EQ(Dao::InteroDi(db_->Scalare(QStringLiteral("SELECT COUNT(*) FROM Righe WHERE Kodip = ?"), {kodip})), 20);
        EXPECT_EQ(Dao::InteroDi(db_->Scalare(QStringLiteral("SELECT SUM(Importo) FROM Righe WHERE Kodip = ?"), {kodip})),
                  Dao::InteroDi(admin_->Scalare(QStringLiteral("SELECT SUM(importo) FROM \"Righe\" WHERE kodip = 'K%1'").arg(i * 7))));
        EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
    }
    const Odbc::Risultato piani = TabelleCollegate::ConnessioneImpostata(QStringLiteral("PROVA"))
                                      ->Interroga(QStringLiteral("SELECT generic_plans, custom_plans FROM pg_prepared_statements "
                                                                 "WHERE statement LIKE 'SELECT 0, id, CAST(ROW(%'"));
    ASSERT_EQ(piani.righe.size(), 1u);
    EXPECT_GE(piani.righe[0][0].toInt(), 4) << "generic plans";
    EXPECT_LE(piani.righe[0][1].toInt(), 5) << "plans made for the value";
}

// A read declared by the values of another declared read's rows (the
// description of a registry row's qualification) travels in that read's
// statement, and later reads by those values, in any case, are within it;
// a read by another value goes to the server.
TEST_F(ServerTabelleCollegate, AReadByAnotherReadsValuesTravelsWithIt) {
    db_->Execute(QStringLiteral("CREATE TABLE DescrizioniLocale (StCode1 TEXT(10) COLLATE NOCASE, StDesc TEXT(50))"));
    TabellaServer(QStringLiteral("Descrizioni"), QStringLiteral("DescrizioniLocale"), {{QString(), QString(), {QStringLiteral("StCode1")}, true}});
    db_->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Descrizioni"), QStringLiteral("PROVA"),
                                                 db_->Colonne(QStringLiteral("DescrizioniLocale")),
                                                 {{QString(), QString(), {QStringLiteral("StCode1")}, true}}));
    for (const char* t : {"DescrizioniLocale", "Descrizioni"})
        db_->Execute(QStringLiteral("INSERT INTO %1 (StCode1, StDesc) VALUES ('rossi', 'famiglia Rossi'), ('verdi', 'famiglia Verdi')")
                         .arg(QLatin1String(t)));
    const auto descrizione = [&](const char* tabella, const char* codice) {
        return righe(*db_, QStringLiteral("SELECT StDesc FROM %1 WHERE StCode1 = ?").arg(QLatin1String(tabella)), {QString::fromLatin1(codice)})
            .toStdString();
    };
    Collega();
    TabelleCollegate::LettureCondivise passo;
    passo.AnticipaPerValoreDi(QStringLiteral("Descrizioni"), QStringLiteral("StCode1"), QStringLiteral("Prova"), QStringLiteral("Nome"),
                              QStringLiteral("Anno"), 2004);
    quint64 prima = TabelleCollegate::IstruzioniInviate();
    EXPECT_EQ(righe(*db_, QStringLiteral("SELECT Nome FROM Prova WHERE Anno = 2004 ORDER BY rowid")).toStdString(),
              righe(*db_, QStringLiteral("SELECT Nome FROM Locale WHERE Anno = 2004 ORDER BY rowid")).toStdString());
    // The registry rows' names, as stored: "Rossi" and "ROSSI".
    for (const char* codice : {"Rossi", "ROSSI"}) EXPECT_EQ(descrizione("Descrizioni", codice), descrizione("DescrizioniLocale", codice)) << codice;
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
    prima = TabelleCollegate::IstruzioniInviate();
    EXPECT_EQ(descrizione("Descrizioni", "Verdi"), descrizione("DescrizioniLocale", "Verdi"));
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
}

// A double comes back from the server as the very number written, through
// the table and through a read the server computes, whatever its size:
// the server's text of it is read to the nearest double, as it was sent.
TEST_F(ServerTabelleCollegate, DoublesComeBackBitForBit) {
    const double numeri[] = {0.1,     1.0 / 3,  1e-300,  5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -123456789012.34567,
                             1e22,    1e-7,     -2.5,    0.3,    4503599627370497.0,      21474836.47,            987654.321e-12};
    Dao::InTransazione(*db_, [&] {
        int anno = 3000;
        for (const double n : numeri)
            db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip, Nome, Anno, Importo) VALUES (?, 'numeri', ?, ?)"),
                         {QStringLiteral("N%1").arg(anno), anno, n}), ++anno;
    });
    std::vector<double> letti;
    for (auto rs = db_->OpenRecordset(QStringLiteral("SELECT Importo FROM Prova WHERE Nome = 'numeri' ORDER BY Anno")); !rs->Eof(); rs->MoveNext())
        letti.push_back(rs->Numero(QStringLiteral("Importo")));
    std::vector<double> calcolati;
    EXPECT_TRUE(TabelleCollegate::InterrogaSulServer(*db_, QStringLiteral("Prova"),
                                                     QStringLiteral("SELECT importo FROM \"Prova\" WHERE nome = 'numeri' ORDER BY anno"), {},
                                                     {Dao::TipoCampo::Double},
                                                     [&](const std::vector<QVariant>& r) { calcolati.push_back(r[0].toDouble()); }));
    ASSERT_EQ(letti.size(), std::size(numeri));
    ASSERT_EQ(calcolati.size(), std::size(numeri));
    for (size_t i = 0; i < std::size(numeri); ++i) {
        EXPECT_EQ(std::memcmp(&letti[i], &numeri[i], sizeof(double)), 0) << numeri[i] << " read " << letti[i];
        EXPECT_EQ(std::memcmp(&calcolati[i], &numeri[i], sizeof(double)), 0) << numeri[i] << " computed " << calcolati[i];
    }
}

// A read handed over row by row and read by type gives, value for value,
// what the same read kept whole gives through IsNull, InteroDi, NumeroDi
// and TestoDi: every column's kind, NULLs, an empty text, a day with and
// without its time, a long note, numbers written as texts and a text read
// as a number; and it costs one statement.
TEST_F(ServerTabelleCollegate, ARowByRowReadByTypeReadsWhatTheWholeReadReads) {
    Dao::InTransazione(*db_, [&] {
        db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip, Nome, Anno, Importo, Data, Attivo, Nota) VALUES ('L1', ?, 7, 1e-7, "
                                    "'2020-02-29 23:59:59', 0, ?)"),
                     {QString(48, QLatin1Char('n')) + QStringLiteral("è"), QString(126, QLatin1Char('x')) + QStringLiteral("è")});
    });
    using T = Dao::TipoCampo;
    const std::vector<T> tipi{T::Text, T::Text, T::Integer, T::Double, T::Date, T::Byte, T::Memo, T::Integer, T::Double, T::Text, T::Integer};
    const QString sql = QStringLiteral("SELECT kodip, nome, anno, importo, data, attivo, nota, CAST(anno AS text), CAST(nome AS text), "
                                       "CAST(importo AS text), NULL FROM \"Prova\" ORDER BY id");
    std::vector<std::vector<QVariant>> intere;
    ASSERT_TRUE(TabelleCollegate::InterrogaSulServer(*db_, QStringLiteral("Prova"), sql, {}, tipi,
                                                     [&](const std::vector<QVariant>& r) { intere.push_back(r); }));
    ASSERT_EQ(intere.size(), 5u);
    size_t riga = 0;
    const quint64 prima = TabelleCollegate::IstruzioniInviate();
    ASSERT_TRUE(TabelleCollegate::LeggiSulServer(*db_, QStringLiteral("Prova"), sql, {}, tipi, [&](const Dao::RigaPerTipo& r) {
        ASSERT_LT(riga, intere.size());
        for (int c = 0; c < static_cast<int>(tipi.size()); ++c) {
            const QVariant& v = intere[riga][static_cast<size_t>(c)];
            SCOPED_TRACE(QStringLiteral("row %1, column %2").arg(riga).arg(c).toStdString());
            EXPECT_EQ(r.Valore(c), v);
            EXPECT_EQ(r.Nullo(c), Dao::IsNull(v));
            EXPECT_EQ(r.Intero(c), Dao::InteroDi(v));
            const double n = r.Numero(c), atteso = Dao::NumeroDi(v);
            EXPECT_EQ(std::memcmp(&n, &atteso, sizeof n), 0) << n << " / " << atteso;
            EXPECT_EQ(r.Testo(c), Dao::TestoDi(v));
        }
        ++riga;
    }));
    EXPECT_EQ(riga, intere.size());
    EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
    EXPECT_FALSE(TabelleCollegate::LeggiSulServer(*db_, QStringLiteral("Locale"), sql, {}, tipi, [](const Dao::RigaPerTipo&) {}));
    // A reader that stops half way leaves the statement ready for the next
    // read, which gets every row.
    int lette = 0;
    EXPECT_THROW(TabelleCollegate::LeggiSulServer(*db_, QStringLiteral("Prova"), sql, {}, tipi,
                                                  [&](const Dao::RigaPerTipo&) {
                                                      if (++lette == 2) throw std::runtime_error("basta");
                                                  }),
                 std::runtime_error);
    lette = 0;
    EXPECT_TRUE(TabelleCollegate::LeggiSulServer(*db_, QStringLiteral("Prova"), sql, {}, tipi, [&](const Dao::RigaPerTipo&) { ++lette; }));
    EXPECT_EQ(lette, 5);
}

// An update whose row another computer changes between this statement's
// read and its write does not overwrite it: the statement fails with the
// conflict and nothing of it reaches the server.
TEST_F(ServerTabelleCollegate, AnUpdateNeverOverwritesARowChangedAfterItsRead) {
    auto sonda = ServerProva::Connetti(QStringLiteral("LiqProva"));
    // The other computer holds the row changed but not yet committed: this
    // statement reads the old row, then waits for its lock.
    admin_->Autocommit(false);
    admin_->Esegui(QStringLiteral("UPDATE \"Prova\" SET \"importo\" = 99 WHERE \"kodip\" = 'A01'"));
    std::thread altro([&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 &&
               sonda->Scalare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                             "AND datname = 'LiqProva'"))
                       .toInt() == 0)
            QThread::yieldCurrentThread();
        admin_->Commit();
        admin_->Autocommit(true);
    });
    bool conflitto = false;
    try {
        db_->Execute(QStringLiteral("UPDATE Prova SET Importo = Importo + 1, Nome = 'mio' WHERE Kodip = 'A01'"));
    } catch (const Dao::DaoError& e) {
        conflitto = TabelleCollegate::EConflitto(e);
        EXPECT_TRUE(e.Description().contains(TabelleCollegate::MessaggioConflitto())) << e.Description().toStdString();
    }
    altro.join();
    EXPECT_TRUE(conflitto);
    EXPECT_EQ(sonda->Scalare(QStringLiteral("SELECT \"importo\" || '/' || \"nome\" FROM \"Prova\" WHERE \"kodip\" = 'A01'")).toString(),
              QStringLiteral("99/Rossi"));

    // Read again, the row is the other computer's, and the update goes on
    // from there; a delete holds to the row as read the same way.
    db_->Execute(QStringLiteral("UPDATE Prova SET Importo = Importo + 1 WHERE Kodip = 'A01'"));
    db_->Execute(QStringLiteral("DELETE FROM Prova WHERE Kodip = 'b02'"));
    EXPECT_EQ(righe(*db_, QStringLiteral("SELECT Importo FROM Prova WHERE Kodip IN ('A01', 'b02')")).toStdString(), "100/double");
}

// A recordset over a linked table holds its write to the row as it read
// it, not as the save's own transaction reads it again: another computer's
// change in between (a letter's case, too) refuses the Update or Delete and
// nothing reaches the server. With nothing changed by others, saves of
// values of every kind go, the next one holding to what the last wrote.
TEST_F(ServerTabelleCollegate, ARecordsetWritesOnlyOverTheRowAsItReadIt) {
    auto rs = db_->OpenRecordset(QStringLiteral("SELECT * FROM Prova WHERE Kodip = 'A01'"));
    auto daEliminare = db_->OpenRecordset(QStringLiteral("SELECT * FROM Prova WHERE Kodip = 'b02'"));
    admin_->Esegui(QStringLiteral("UPDATE \"Prova\" SET \"importo\" = 99 WHERE \"kodip\" = 'A01'"));
    admin_->Esegui(QStringLiteral("UPDATE \"Prova\" SET \"nome\" = 'BIANCHI' WHERE \"kodip\" = 'b02'"));
    const auto numeroErrore = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Dao::DaoError& e) {
            EXPECT_EQ(e.Description(), Dao::MessaggioConflitto());
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(numeroErrore([&] {
                  Dao::InTransazione(*db_, [&] {
                      rs->Edit();
                      rs->SetCampo(QStringLiteral("Nome"), QStringLiteral("mio"));
                      rs->Update();
                  });
              }),
              Dao::ErrConflitto);
    EXPECT_EQ(numeroErrore([&] { daEliminare->Delete(); }), Dao::ErrConflitto);
    const QString server = QStringLiteral("SELECT \"kodip\" || '/' || \"nome\" || '/' || \"importo\" FROM \"Prova\" ORDER BY id");
    const auto righeServer = [&] {
        QStringList r;
        for (const auto& x : admin_->Interroga(server).righe) r << x[0].toString();
        return r.join(QLatin1Char(' '));
    };
    EXPECT_EQ(righeServer(), QStringLiteral("A01/Rossi/99 b02/BIANCHI/-3.25 C03/Verdi/0.1 d04/ROSSI/100"));

    auto tutte = db_->OpenRecordset(QStringLiteral("SELECT * FROM Prova ORDER BY Kodip"));
    for (tutte->MoveFirst(); !tutte->Eof(); tutte->MoveNext()) {
        for (const char* nome : {"primo", "secondo"}) {
            tutte->Edit();
            tutte->SetCampo(QStringLiteral("Nome"), QString::fromLatin1(nome));
            ASSERT_NO_THROW(tutte->Update()) << tutte->Testo(QStringLiteral("Kodip")).toStdString();
        }
    }
    tutte->MoveLast();
    ASSERT_NO_THROW(tutte->Delete());
    EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT string_agg(\"nome\", ',' ORDER BY id) FROM \"Prova\"")).toString(),
              QStringLiteral("secondo,secondo,secondo"));
}

// The record lock: held from the call to the end of the transaction,
// against any other connection asking for the same record, for one
// statement; a table of the archive itself needs none.
TEST_F(ServerTabelleCollegate, ARecordIsHeldUntilTheTransactionEnds) {
    auto altro = ServerProva::Connetti(QStringLiteral("LiqProva"));
    const auto libero = [&](int chiave) {
        return altro
                   ->Scalare(QStringLiteral("SELECT pg_try_advisory_xact_lock(CAST('\"Prova\"' AS regclass)::oid::integer, CAST(? AS integer))::integer"),
                             {chiave})
                   .toInt() == 1;
    };
    EXPECT_THROW(TabelleCollegate::BloccaRecord(*db_, QStringLiteral("Prova"), 7), Dao::DaoError);
    for (const bool conferma : {true, false}) {
        db_->BeginTrans();
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        TabelleCollegate::BloccaRecord(*db_, QStringLiteral("Prova"), 7);
        EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
        TabelleCollegate::BloccaRecord(*db_, QStringLiteral("Locale"), 7);
        EXPECT_EQ(TabelleCollegate::IstruzioniInviate() - prima, 1u);
        EXPECT_FALSE(libero(7));
        EXPECT_TRUE(libero(8));
        if (conferma) db_->CommitTrans();
        else db_->Rollback();
        EXPECT_TRUE(libero(7));
    }
}

// A record another connection holds is waited for in the server's queue,
// a few seconds at most: held past them, the lock is refused as a busy
// archive (nothing left open on the server); freed while it is waited
// for, it is taken. From the lock on, every later wait of the transaction
// is bounded the same way; the connection's own time-out is back once the
// transaction ends.
TEST_F(ServerTabelleCollegate, ARecordHeldElsewhereIsWaitedForAFewSecondsAtMost) {
    auto altro = ServerProva::Connetti(QStringLiteral("LiqProva"));
    auto sonda = ServerProva::Connetti(QStringLiteral("LiqProva"));
    const QString record = QStringLiteral("CAST('\"Prova\"' AS regclass)::oid::integer, 7");
    auto collegata = TabelleCollegate::ConnessioneImpostata(QStringLiteral("PROVA"));
    // Should the wait have no end, the guard ends it, and the test fails
    // on what it says instead of hanging.
    collegata->Esegui(QStringLiteral("SET statement_timeout = '120s'"));
    collegata->Esegui(QStringLiteral("SET lock_timeout = '17min'"));
    altro->Esegui(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(record));

    QElapsedTimer attesa;
    attesa.start();
    db_->BeginTrans();
    try {
        TabelleCollegate::BloccaRecord(*db_, QStringLiteral("Prova"), 7);
        ADD_FAILURE() << "a lock held elsewhere was taken";
    } catch (const Dao::DaoError& e) {
        EXPECT_TRUE(Dao::EOccupato(e)) << e.Number() << " " << e.Description().toStdString();
    }
    db_->Rollback();
    EXPECT_LT(attesa.elapsed(), 60000) << "the wait is bounded by the program, not by the guard";
    EXPECT_GE(attesa.elapsed(), Dao::kAttesaBloccoMs - 500) << "it waits, it does not give up at once";

    // Freed as soon as the wait shows on the server: taken, in the same
    // transaction, whose later waits keep the lock's bound.
    std::thread rilascio([&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 &&
               sonda->Scalare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'advisory' AND datname = 'LiqProva'"))
                       .toInt() == 0)
            QThread::msleep(5);
        altro->Esegui(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(record));
    });
    db_->BeginTrans();
    bool preso = true;
    try {
        TabelleCollegate::BloccaRecord(*db_, QStringLiteral("Prova"), 7);
    } catch (const Dao::DaoError& e) {
        // Only on a machine so busy that the release came after the wait.
        preso = false;
        EXPECT_TRUE(Dao::EOccupato(e)) << e.Description().toStdString();
    }
    rilascio.join();
    if (preso) {
        EXPECT_EQ(collegata
                      ->Scalare(QStringLiteral("SELECT CAST(CAST(current_setting('lock_timeout') AS interval) = CAST(CAST(? AS text) AS interval) "
                                               "AS integer)"),
                                {QStringLiteral("%1 ms").arg(Dao::kAttesaBloccoMs)})
                      .toInt(),
                  1)
            << "the lock's bound for the rest of the transaction";
        EXPECT_EQ(sonda->Scalare(QStringLiteral("SELECT pg_try_advisory_lock(%1)::integer").arg(record)).toInt(), 0) << "held by this one";
    }
    db_->Rollback();
    EXPECT_EQ(collegata->Scalare(QStringLiteral("SHOW lock_timeout")).toString(), QStringLiteral("17min")) << "the connection's own again";
    EXPECT_EQ(sonda->Scalare(QStringLiteral("SELECT pg_try_advisory_lock(%1)::integer").arg(record)).toInt(), 1) << "freed with the transaction";
}

// A step that takes a record lock reads afterwards what the server holds,
// not what it kept from before the lock: another computer may have
// committed under that lock meanwhile.
TEST_F(ServerTabelleCollegate, AReadAfterARecordLockSeesWhatAnotherComputerCommitted) {
    const auto nome = [&] { return db_->Scalare(QStringLiteral("SELECT Nome FROM Prova WHERE Kodip = 'C03'")).toString().toStdString(); };
    TabelleCollegate::LettureCondivise passo;
    db_->BeginTrans();
    EXPECT_EQ(nome(), "Verdi");
    admin_->Esegui(QStringLiteral("UPDATE \"Prova\" SET \"nome\" = 'Neri' WHERE \"kodip\" = 'C03'"));
    EXPECT_EQ(nome(), "Verdi") << "the step's kept read";
    TabelleCollegate::BloccaRecord(*db_, QStringLiteral("Prova"), 3);
    EXPECT_EQ(nome(), "Neri");
    db_->Rollback();
}

// Two processes adding 1 to the same value through a linked table: every
// addition counts, a loser of a race is told and tries again.
TEST(ServerContatoreFiglio, Aggiunge) {
    if (qEnvironmentVariable("LIQ_FIGLIO_CONTATORE") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
    RadiceTemporanea radice;
    TabelleCollegate::ImpostaConnessione(QStringLiteral("CONTA"),
                                         std::shared_ptr<Odbc::Connessione>(Odbc::Connessione::Apri(
                                             ServerProva::Stringa(QStringLiteral("LiqProva")) +
                                             QLatin1String(Odbc::kSenzaSavepointPerIstruzione))));
    auto db = Dao::Database::ApriSQLite(radice.percorso("conta.mdb"), {.crea = true});
    db->Execute(QStringLiteral("CREATE TABLE Modello (N LONG)"));
    db->Execute(TabelleCollegate::Dichiarazione(QStringLiteral("Contatore"), QStringLiteral("CONTA"),
                                                db->Colonne(QStringLiteral("Modello"))));
    const int volte = qEnvironmentVariableIntValue("LIQ_FIGLIO_VOLTE");
    int conflitti = 0;
    for (int i = 0; i < volte;) {
        try {
            db->Execute(QStringLiteral("UPDATE Contatore SET N = N + 1"));
            ++i;
        } catch (const Dao::DaoError& e) {
            ASSERT_TRUE(TabelleCollegate::EConflitto(e)) << e.Description().toStdString();
            ++conflitti;
        }
    }
    std::printf("CONFLITTI %d\n", conflitti);
    db->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("CONTA"), nullptr);
}

TEST_F(ServerTabelleCollegate, TwoProcessesCountingOnOneRowLoseNothing) {
    db_->Execute(QStringLiteral("CREATE TABLE Modello (N LONG)"));
    TabellaServer(QStringLiteral("Contatore"), QStringLiteral("Modello"));
    admin_->Esegui(QStringLiteral("INSERT INTO \"Contatore\" (\"n\") VALUES (0)"));
    const int volte = qEnvironmentVariable("LIQ_PROVA_LUNGA") == QLatin1String("1") ? 300 : 60;
    QProcess figli[2];
    for (QProcess& f : figli) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("LIQ_FIGLIO_CONTATORE"), QStringLiteral("1"));
        e.insert(QStringLiteral("LIQ_FIGLIO_VOLTE"), QString::number(volte));
        f.setProcessEnvironment(e);
        f.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ServerContatoreFiglio.Aggiunge")});
    }
    int conflitti = 0;
    for (QProcess& f : figli) {
        ASSERT_TRUE(f.waitForFinished(120000));
        const QString uscita = QString::fromUtf8(f.readAllStandardOutput());
        EXPECT_EQ(f.exitCode(), 0) << uscita.toStdString();
        const auto m = QRegularExpression(QStringLiteral("CONFLITTI (\\d+)")).match(uscita);
        ASSERT_TRUE(m.hasMatch()) << uscita.toStdString();
        conflitti += m.captured(1).toInt();
    }
    EXPECT_EQ(admin_->Scalare(QStringLiteral("SELECT \"n\" FROM \"Contatore\"")).toInt(), 2 * volte)
        << conflitti << " conflicts told and retried";
}

TEST_F(ServerTabelleCollegate, ATextTooLongForItsColumnIsAnErrorNamingItNeverCut) {
    const QString lungo = QString(11, QLatin1Char('K'));
    auto testoSulServer = [&] {
        return admin_->Scalare(QStringLiteral("SELECT string_agg(\"kodip\", ',' ORDER BY \"kodip\") FROM \"Prova\"")).toString();
    };
    const QString prima = testoSulServer();
    struct Caso {
        const char* sql;
        QVariantList parametri;
    } casi[] = {
        {"INSERT INTO Prova (Kodip) VALUES (?)", {lungo}},
        {"UPDATE Prova SET Kodip = ? WHERE Kodip = 'A01'", {lungo}},
    };
    for (const Caso& c : casi) {
        try {
            db_->Execute(QString::fromUtf8(c.sql), c.parametri);
            ADD_FAILURE() << c.sql << ": accepted";
        } catch (const Dao::DaoError& e) {
            EXPECT_TRUE(e.Description().contains(QLatin1String("Kodip"))) << e.Description().toStdString();
        }
        EXPECT_EQ(testoSulServer(), prima) << c.sql;
    }
    // Ten characters fit; a longer text searched for finds nothing rather
    // than the row it would match once cut.
    db_->Execute(QStringLiteral("INSERT INTO Prova (Kodip) VALUES (?)"), {lungo.left(10)});
    EXPECT_EQ(righe(*db_, QStringLiteral("SELECT Kodip FROM Prova WHERE Kodip = ?"), {lungo}), QString());
}

TEST_F(ServerTabelleCollegate, MissingConnectionIsAnErrorNotAnEmptyTable) {
    TabelleCollegate::ImpostaConnessione(QStringLiteral("PROVA"), nullptr);
    EXPECT_THROW(db_->OpenRecordset(QStringLiteral("SELECT * FROM Prova")), Dao::DaoError);
    EXPECT_TRUE(TabelleCollegate::HaTabelleCollegate(*db_));
}

}  // namespace
