// The schema builder: the statements it writes for the template's declared
// types, the names it refuses, and a build on the test cluster (tables,
// indexes, views, the server's DBInfo) inside one server transaction.
#include "serverdb/PGLibreria.h"

#include "frame/Ambiente.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The columns of a one-table archive made from a declared-type schema, as
// the builder reads the template's.
std::vector<Dao::InfoColonna> Colonne(RadiceTemporanea& r, const QString& definizione) {
    // The file is removed first because the tests call this several times with one root, and
    // SQLite refuses to create a table T that an earlier call left behind.
    const QString p = r.percorso("modello.mdb");
    QFile::remove(p);
    auto db = Dao::Database::ApriSQLite(p, {.crea = true});
    db->Execute(QStringLiteral("CREATE TABLE T (%1)").arg(definizione));
    return db->Colonne(QStringLiteral("T"));
}

QString LeggiLog() {
    QFile f(PGLibreria::FileLog());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// The first expectation traced: ID SERIAL and LastUpdate DATE always come first, TEXT(10) becomes
// VARCHAR(10) with an empty default, LONG becomes INTEGER default 0, DATETIME becomes TIMESTAMP
// with no default, DOUBLE becomes DOUBLE PRECISION default 0, and MEMO becomes VARCHAR (8192).
TEST(PGLibreriaSchema, CreateTableStatementFollowsTheTypeMapping) {
    RadiceTemporanea r;
    EXPECT_EQ(PGLibreria::TestoCreaTabellaVuota(
                  "T", Colonne(r, "StCode1 TEXT(10), Kodip LONG, DX1 DATETIME, Importo DOUBLE, Nota MEMO TEXT")),
              "CREATE TABLE \"T\" (ID SERIAL, LastUpdate DATE, StCode1 VARCHAR(10) DEFAULT ''::bpchar, Kodip INTEGER DEFAULT 0, "
              "DX1 TIMESTAMP, Importo DOUBLE PRECISION DEFAULT 0, Nota VARCHAR (8192) DEFAULT ''::bpchar)")
        << "a date-time keeps its time of day on the server";

    // Each expectation is matched as the statement's tail, closing parenthesis included, since the
    // fixed ID and LastUpdate columns always precede the case's column.
    const struct {
        const char* colonna;
        const char* atteso;   // "" when the type has no server form
    } casi[] = {
        {"Numero INTEGER PRIMARY KEY AUTOINCREMENT", ", Numero SERIAL)"},
        {"Id_Gruppo BYTE", ", Id_Gruppo INTEGER DEFAULT 0)"},
        {"Anni SHORT", ", Anni INTEGER DEFAULT 0)"},
        {"Quota SINGLE", ", Quota DOUBLE PRECISION DEFAULT 0)"},
        {"Importo1 CURRENCY DEFAULT 0", ", Importo1 DOUBLE PRECISION DEFAULT 0)"},
        {"xtime DATETIME", ", xtime CHAR(5))"},
        {"XTime DATETIME", ", XTime CHAR(5))"},
        {"Varnelo BOOLEAN", ""},
        {"Foto BINARY", ""},
    };
    // The cases show that an AUTOINCREMENT key takes SERIAL alone, BYTE and SHORT widen to
    // INTEGER, SINGLE and CURRENCY widen to DOUBLE PRECISION, and a DATETIME named xtime in either
    // case becomes CHAR(5).
    for (const auto& c : casi) {
        SCOPED_TRACE(c.colonna);
        const QString s = PGLibreria::TestoCreaTabellaVuota("T", Colonne(r, c.colonna));
        // For BOOLEAN and BINARY the builder returns an empty statement, not a partial one.
        if (*c.atteso == 0) {
            EXPECT_EQ(s, "");
        } else {
            EXPECT_TRUE(s.endsWith(QLatin1String(c.atteso))) << s.toStdString();
        }
    }
    // Outside the stores procedure no table is numbered by KOUNTER.
    EXPECT_FALSE(PGLibreria::TabellaConKounter("LIQ"));
}

// The second argument is the list of template tables; the cases refuse a table whose lower-case
// view name is a table itself, or is another listed table's name.
TEST(PGLibreriaSchema, TableNamesThatWouldCollideWithTheirViewAreRefused) {
    const QStringList modello{"TGenerica", "LIQ", "Anagrafe"};
    EXPECT_TRUE(PGLibreria::NomeTabellaServerValido("TGenerica", modello));
    EXPECT_TRUE(PGLibreria::NomeTabellaServerValido("LIQ", modello)) << "its view is \"liq\", a relation of its own";
    EXPECT_FALSE(PGLibreria::NomeTabellaServerValido("liq", {"liq"})) << "an all-lower-case table is its own view's name";
    EXPECT_FALSE(PGLibreria::NomeTabellaServerValido("LIQ", {"LIQ", "liq"})) << "the view of LIQ would be the table liq";
    // A name with a space, or with quotes and a semicolon, is refused as well.
    EXPECT_FALSE(PGLibreria::NomeTabellaServerValido("Nome strano", {"Nome strano"}));
    EXPECT_FALSE(PGLibreria::NomeTabellaServerValido("T\"; DROP TABLE x; --", {}));
}

// Each test gets fresh Varnelo and PROVASCHEMA databases on the test cluster and a connection to
// PROVASCHEMA in c_; TearDown undoes these steps.
class ServerSchema : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        // pronto_ is set only once RICHIEDE_SERVER lets SetUp go on, so TearDown drops databases
        // only for runs that got past it.
        pronto_ = true;
        ServerProva::ScriviPasswordProgramma();
        ServerProva::DatabaseNuovi({"Varnelo", "PROVASCHEMA"});
        // Whatever the code under test asks Sistema to open is swallowed; the previous handler is
        // kept so TearDown can restore it.
        vecchioApri_ = Sistema::ImpostaGestoreApertura([](const QString&) {});
        PGLibreria::ScriviLog("x", "CLOSE");
        c_ = PGLibreria::ApriConnessione(PGLibreria::StringaConnessionePostGre(ServerProva::Server(), "PROVASCHEMA"));
    }
    void TearDown() override {
        if (!pronto_) return;
        // The connection goes before the databases are deleted, because PostgreSQL will not drop a
        // database that has an open session.
        c_.reset();
        Sistema::ImpostaGestoreApertura(vecchioApri_);
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina({"Varnelo", "PROVASCHEMA"});
    }
    // Each result row becomes its values' text joined by '|', so a whole query compares as one
    // QStringList.
    QStringList Righe(const QString& sql) {
        QStringList r;
        for (const auto& riga : c_->Interroga(sql).righe) {
            QStringList campi;
            for (const QVariant& v : riga) campi << v.toString();
            r << campi.join('|');
        }
        return r;
    }

    bool pronto_ = false;
    RadiceTemporanea radice_;
    std::unique_ptr<Odbc::Connessione> c_;
    Sistema::GestoreApertura vecchioApri_;
};

// Every server-side table of the shipped template, built in one server
// transaction: its columns, unique index and view are there, and a missing
// index to drop does not spoil the transaction.
TEST_F(ServerSchema, TheShippedTemplateBuildsInOneTransaction) {
    // Only template tables that TabellaDaAllineare accepts are built; asserting LIQ is among them
    // keeps the index checks below meaningful.
    Registratore reg;
    QStringList tabelle;
    {
        auto m = Dao::Database::ApriSQLite(radice_.env().ArchivioVuoto, {.soloLettura = true});
        for (const QString& t : m->NomiTabelle())
            if (PGLibreria::TabellaDaAllineare(t)) tabelle << t;
    }
    ASSERT_TRUE(tabelle.contains("LIQ"));
    // The second drop of TabProv's index finds none; the CreaIndiceUnivoco and ScriviPostGreDbInfo
    // that follow show this logged error leaves the transaction usable.
    Odbc::InTransazione(*c_, [&] {
        for (const QString& t : tabelle) {
            // An ASSERT inside the lambda only returns from the lambda, so the checks after
            // InTransazione still run.
            ASSERT_TRUE(PGLibreria::NomeTabellaServerValido(t, tabelle)) << t.toStdString();
            PGLibreria::CreaTabellaVuotaPostgre(*c_, t);
            PGLibreria::CreaIndiceUnivoco(*c_, t);
            PGLibreria::CreaVista(*c_, t);
        }
        PGLibreria::CancellaIndiceUnivoco(*c_, "TabProv");
        PGLibreria::CancellaIndiceUnivoco(*c_, "TabProv");
        PGLibreria::CreaIndiceUnivoco(*c_, "TabProv");
        PGLibreria::ScriviPostGreDbInfo(*c_);
    });
    EXPECT_TRUE(reg.messaggi.empty());
    EXPECT_EQ(Righe("SELECT column_name, data_type, column_default FROM information_schema.columns "
                    "WHERE table_name = 'TabProv' ORDER BY ordinal_position"),
              QStringList({"id|integer|nextval('\"TabProv_id_seq\"'::regclass)", "lastupdate|date|", "stcode1|character varying|''::bpchar",
                           "stdesc|character varying|''::bpchar"}));
    // Tables number one more than those built, and views match the built tables one for one.
    EXPECT_EQ(Righe("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), QStringList{QString::number(tabelle.size() + 1)});
    EXPECT_EQ(Righe("SELECT count(*) FROM pg_views WHERE schemaname = 'public'"), QStringList{QString::number(tabelle.size())});
    // The template's own indexes too, a NOCASE text through lower().
    EXPECT_EQ(Righe("SELECT indexdef FROM pg_indexes WHERE tablename = 'LIQ' ORDER BY indexname"),
              QStringList({"CREATE UNIQUE INDEX idliq ON public.\"LIQ\" USING btree (id)",
                           "CREATE INDEX ix_liq_flik ON public.\"LIQ\" USING btree (flik)",
                           "CREATE INDEX ix_liq_kodip_trek ON public.\"LIQ\" USING btree (kodip, lower((trek)::text))",
                           "CREATE INDEX ix_liq_trek_numvox ON public.\"LIQ\" USING btree (lower((trek)::text), numvox)"}));
    EXPECT_EQ(Righe("SELECT indexdef FROM pg_indexes WHERE tablename = 'Anagrafe' AND indexname LIKE 'ix%' ORDER BY indexname"),
              QStringList({"CREATE UNIQUE INDEX ix_anagrafe_codice ON public.\"Anagrafe\" USING btree (codice)",
                           "CREATE INDEX ix_anagrafe_keysort ON public.\"Anagrafe\" USING btree (lower((keysort)::text))"}));
    // The server's DBInfo must carry the DBVersion from the template row with the highest
    // PRVersion.
    EXPECT_EQ(Righe("SELECT dbversion FROM \"DBInfo\""),
              QStringList{Dao::Database::ApriSQLite(radice_.env().ArchivioVuoto, {.soloLettura = true})
                              ->Scalare("SELECT DBVersion FROM DBInfo ORDER BY PRVersion DESC LIMIT 1")
                              .toString()});

    // Log lines end in CRLF, and these checks pin the wording and order of every step: creation,
    // structure read, query, unique index, view.
    const QString log = LeggiLog();
    EXPECT_TRUE(log.contains("Creazione tabella TBase\r\nStruttura letta\r\nQuery: CREATE TABLE \"TBase\" (ID SERIAL, LastUpdate DATE, "))
        << log.left(400).toStdString();
    EXPECT_TRUE(log.contains("Query eseguita\r\nCreazione indice univoco TBase\r\nquery CREATE UNIQUE INDEX IDTBase ON \"TBase\" USING "
                             "btree (id)\r\nCreazione vista TBase\r\nquery CREATE VIEW TBase as  SELECT * From pg_stat_activity "
                             "ORDER BY pg_stat_activity.pid\r\neseguito\r\n"));
    // The repeated drop is logged as non-blocking, the failure the transaction above survived.
    EXPECT_TRUE(log.contains("Delete indice univoco TabProv\r\nquery DROP INDEX IDTabProv\r\nDelete indice univoco TabProv\r\n"
                             "query DROP INDEX IDTabProv\r\nERRORE (non bloccante)!\r\n"));

    // The version table is rewritten, not added to; a table drop goes.
    PGLibreria::ScriviPostGreDbInfo(ServerProva::Server(), "PROVASCHEMA");
    // A second write, by server and database name, still leaves one row, so it replaces the old
    // row instead of adding one.
    EXPECT_EQ(Righe("SELECT count(*) FROM \"DBInfo\""), QStringList{"1"});
    EXPECT_TRUE(PGLibreria::CancellaTabellaPostGre(*c_, "TBase"));
    EXPECT_EQ(Righe("SELECT count(*) FROM pg_tables WHERE tablename = 'TBase'"), QStringList{"0"});
}

// A server built before the template's indexes were made gets them from
// the structure update, once; a key its rows already break becomes a plain
// index and a line of the log, and the update goes on.
TEST_F(ServerSchema, AServerBuiltBeforeGetsTheTemplatesIndexes) {
    // Only bare tables are built, and two Anagrafe rows share codice 7, so a unique index on
    // codice cannot be made.
    Odbc::InTransazione(*c_, [&] {
        for (const char* t : {"Anagrafe", "LIQ", "TabProv"}) PGLibreria::CreaTabellaVuotaPostgre(*c_, QString::fromLatin1(t));
    });
    c_->Esegui("INSERT INTO \"Anagrafe\" (codice, cognome) VALUES (7, 'UNO'), (7, 'DUE')");
    const QString indici = "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' ORDER BY indexname";
    // No index exists yet, not even the ID ones, because CreaIndiceUnivoco was never called.
    ASSERT_EQ(Righe(indici), QStringList{});
    // The second pass must give the same six names, so the update adds only missing indexes and
    // tolerates those it made before.
    for (int volta = 0; volta < 2; ++volta) {
        SCOPED_TRACE(volta);
        PGLibreria::CreaIndiciMancanti(ServerProva::Server(), "PROVASCHEMA");
        EXPECT_EQ(Righe(indici), QStringList({"ix_anagrafe_codice", "ix_anagrafe_keysort", "ix_liq_flik", "ix_liq_kodip_trek",
                                               "ix_liq_trek_numvox", "ix_tabprov_stcode1"}));
    }
    // The duplicate 7 leaves ix_anagrafe_codice as a plain index, and the log says so.
    EXPECT_EQ(Righe("SELECT indexdef LIKE '%UNIQUE%' FROM pg_indexes WHERE indexname = 'ix_anagrafe_codice'"), QStringList{"0"});
    EXPECT_TRUE(LeggiLog().contains("indice creato non univoco"));
}

// The version row is rewritten as one change: a new row the server refuses
// leaves the one that was there.
TEST_F(ServerSchema, AVersionRowTheServerRefusesLeavesThePreviousOne) {
    PGLibreria::ScriviPostGreDbInfo(ServerProva::Server(), "PROVASCHEMA");
    const QStringList prima = Righe("SELECT id, dbversion FROM \"DBInfo\"");
    ASSERT_EQ(prima.size(), 1);
    // The check lets only id 1 stand, so the rewrite's new row is refused; the unchanged row shows
    // its removal of the old row was undone with it.
    c_->Esegui("ALTER TABLE \"DBInfo\" ADD CONSTRAINT solo_la_prima CHECK (id < 2)");
    EXPECT_THROW(PGLibreria::ScriviPostGreDbInfo(ServerProva::Server(), "PROVASCHEMA"), Odbc::Errore);
    EXPECT_EQ(Righe("SELECT id, dbversion FROM \"DBInfo\""), prima);
}

// What ends the program: a field with no server type, a table that would be
// its own view, a server refusal; a database the server refuses to create
// is only reported.
TEST_F(ServerSchema, FailuresEndTheProgramThroughTheLog) {
    Registratore reg;
    {
        // The two tables are added to this root's template archive, opened writable, so the
        // builder reads them as if they were shipped.
        auto m = Dao::Database::ApriSQLite(radice_.env().ArchivioVuoto);
        m->Execute("CREATE TABLE ConSiNo (Nome TEXT(10), Fatto BOOLEAN)");
        m->Execute("CREATE TABLE minuscola (Nome TEXT(10))");
    }
    // The BOOLEAN field has no server form, so the build shows exactly one message, naming the
    // function, before ProgrammaTerminato.
    EXPECT_THROW(PGLibreria::CreaTabellaVuotaPostgre(*c_, "ConSiNo"), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "CreaTabellaVuotaPostgre");

    // The table builds, but its view would have the table's own all-lower-case name, so CreaVista
    // ends the program and leaves no view.
    PGLibreria::CreaTabellaVuotaPostgre(*c_, "minuscola");
    EXPECT_THROW(PGLibreria::CreaVista(*c_, "minuscola"), Sistema::ProgrammaTerminato);
    EXPECT_TRUE(LeggiLog().endsWith("ERRORE!\r\n"));
    EXPECT_EQ(Righe("SELECT count(*) FROM pg_views WHERE viewname = 'minuscola'"), QStringList{"0"});

    // The log is restarted so the SQLSTATE search below finds only this attempt; 42P07 is
    // PostgreSQL's duplicate-table code.
    PGLibreria::ScriviLog("x", "CLOSE");
    EXPECT_THROW(PGLibreria::CreaTabellaVuotaPostgre(*c_, "minuscola"), Sistema::ProgrammaTerminato) << "it exists already";
    EXPECT_TRUE(LeggiLog().contains("SQLSTATE 42P07"));

    // Database creation reports failure as false and throws in neither case, unlike the table
    // failures above.
    EXPECT_TRUE(PGLibreria::CreaDataBasePostgre(ServerProva::Server(), "PROVASCHEMA2"));
    EXPECT_FALSE(PGLibreria::CreaDataBasePostgre(ServerProva::Server(), "PROVASCHEMA2"));
    ServerProva::Elimina({"PROVASCHEMA2"});
}

}  // namespace
