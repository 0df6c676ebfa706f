// The server's structure update against a real cluster: a changed template
// rebuilds its tables with their rows kept and the old tables archived; the
// same update failing half-way leaves the server as it was; another
// computer logged in refuses it; the dump round trip's row counts.
#include "serverdb/PGUpdateDB.h"
#include "serverdb/PGUpdateDBFinestra.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"
#include "support/ControlliFermi.h"
#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Fixture for every test on the server update. Each test gets a fresh temporary root and a
// procedure database built from the empty template, holding two Anagrafe rows and one TGenerica
// row. The program's termination, message and open hooks are replaced, so a refusal surfaces as a
// thrown Sistema::ProgrammaTerminato and messages are collected rather than shown.
class ServerAggiornamento : public ::testing::Test {
protected:
    void SetUp() override {
        // pronto_ becomes true only once the line after RICHIEDE_SERVER is reached, and TearDown
        // does nothing unless it is set.
        RICHIEDE_SERVER();
        pronto_ = true;
        QDir().mkpath(a().RootPath + "/Paxoria");
        // The user archive starts as a copy of the empty template; the tests later read its ABC3
        // table and its catalog.
        QFile::copy(a().ArchivioVuoto, a().ArchivioUtente);
        ServerProva::PreparaServer();
        // The procedure's database as the program's own builder makes it.
        ServerProva::DatabaseNuovi({"PRGPAX"});
        {
            auto c = ServerProva::Connetti("PRGPAX");
            // With autocommit off, the tables, their unique indexes, DBInfo and the seed rows all
            // become visible together at the Commit below.
            c->Autocommit(false);
            auto modello = Dao::Database::ApriSQLite(a().ArchivioVuoto);
            for (const QString& t : modello->NomiTabelle()) {
                // Only tables the library marks for alignment get a server counterpart; the first
                // test loops with the same filter.
                if (!PGLibreria::TabellaDaAllineare(t)) continue;
                PGLibreria::CreaTabellaVuotaPostgre(*c, t);
                PGLibreria::CreaIndiceUnivoco(*c, t);
            }
            modello->Close();
            PGLibreria::ScriviPostGreDbInfo(*c);
            // These two Anagrafe rows are the ones later counted: 2 after the rebuild, 2 in the
            // archived copy, 2 in the dump copy.
            c->Esegui("INSERT INTO \"Anagrafe\" (codice, cognome, nome) VALUES (1, 'ROSSI', 'ANNA'), (2, 'BIANCHI', 'LUCA')");
            c->Esegui("INSERT INTO \"TGenerica\" (stcode1, alpha) VALUES ('ModoLIQ', 'B')");
            c->Commit();
        }
        // These connections stay open for the whole test, so its checks query the procedure and
        // Varnelo databases directly, beside the code under test.
        procedura = ServerProva::Connetti("PRGPAX");
        controllo = ServerProva::Connetti("Varnelo");
        // A termination throws ProgrammaTerminato carrying its code, so EXPECT_THROW catches a
        // refusal and the process goes on. Each previous handler is kept and restored in TearDown.
        vecchioTermine = Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
        // Every message's text is appended to messaggi and answered OK, so no dialog waits and the
        // tests can compare exact texts.
        vecchiMessaggi = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
            messaggi << m.testo;
            return Sistema::Risposta::OK;
        });
        vecchiaApertura = Sistema::ImpostaGestoreApertura([](const QString&) {});
        vecchiaFinestra = PGUpdateDB::ImpostaFinestra({});
        PGLibreria::ScriviLog("x", "CLOSE");
        PGLibreria::ScegliModalitaRete();
        // Every test below assumes network mode V2 was chosen; the ASSERT stops the setup here
        // otherwise.
        ASSERT_TRUE(a().ReteV2);
        a().UtenteCorrente = "ADMIN";
    }
    void TearDown() override {
        if (!pronto_) return;
        PGUpdateDB::ImpostaFinestra(vecchiaFinestra);
        Sistema::ImpostaGestoreApertura(vecchiaApertura);
        Sistema::ImpostaGestoreTermine(vecchioTermine);
        Sistema::ImpostaGestoreMessaggi(vecchiMessaggi);
        // The library's control database and its procedure connection are released, as are the
        // test's own connections, before ServerProva::Elimina drops the three databases.
        a().DatabaseControllo.reset();
        // The start's own connection to the procedure database goes too.
        TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);
        procedura.reset();
        controllo.reset();
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina({"Varnelo", "PRGPAX", "DBPROVADUMP"});
    }
    Ambiente& a() { return radice.env(); }
    // conta reads the single value of a query as a 64-bit integer; it serves for row counts and
    // for reading dbversion.
    qint64 conta(Odbc::Connessione& c, const QString& sql) { return c.Scalare(sql).toLongLong(); }
    // The new version's template: a column more in Anagrafe and in
    // TGenerica, a new server table, a higher DbVersion.
    void nuovoModello() {
        auto m = Dao::Database::ApriSQLite(a().ArchivioVuoto);
        m->Execute("ALTER TABLE Anagrafe ADD COLUMN Nota2 TEXT(20)");
        m->Execute("ALTER TABLE TGenerica ADD COLUMN Extra TEXT(10)");
        m->Execute("CREATE TABLE NuovaTab (Codice LONG, Testo TEXT(30))");
        // Registering NuovaTab in DBAllinea puts it among the template's tables, so a successful
        // update must leave it on the server, empty.
        m->Execute("INSERT INTO DBAllinea (NomeTabella, TipoLavoro, Varnelo) VALUES ('NuovaTab', 1, 0)");
        // vecchia keeps the template's highest DBVersion before the new row. For example, 41 makes
        // the new row 42, and the tests expect the server to move from vecchia to vecchia + 1.
        vecchia = static_cast<int>(Dao::InteroDi(m->Scalare("SELECT max(DBVersion) FROM DBInfo")));
        m->Execute("INSERT INTO DBInfo (DBVersion, PRVersion, Versione) VALUES (?, (SELECT max(PRVersion) + 1 FROM DBInfo), '9.9.9')",
                   {vecchia + 1});
        m->Close();
    }
    // Lists public table names matching a LIKE pattern, sorted by name. "z%" gives the archived
    // tables, with zAnagrafe before zTGenerica, and "xxx%" gives any leftovers of the rename step.
    QStringList tabelle(const QString& simile) {
        QStringList r;
        for (const auto& riga : procedura
                                    ->Interroga("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                                                "AND table_name LIKE ? ORDER BY table_name",
                                                {simile})
                                    .righe)
            r << riga[0].toString();
        return r;
    }
    // Lists a table's columns in definition order. The template's Nota2 is therefore looked for as
    // nota2, as the server reports it.
    QStringList colonne(const QString& t) {
        QStringList r;
        for (const auto& riga : procedura
                                    ->Interroga("SELECT column_name FROM information_schema.columns WHERE table_name = ? "
                                                "ORDER BY ordinal_position",
                                                {t})
                                    .righe)
            r << riga[0].toString();
        return r;
    }

    bool pronto_ = false;
    RadiceTemporanea radice;
    std::unique_ptr<Odbc::Connessione> procedura, controllo;
    Sistema::GestoreTermine vecchioTermine;
    Sistema::GestoreMessaggi vecchiMessaggi;
    Sistema::GestoreApertura vecchiaApertura;
    std::function<bool()> vecchiaFinestra;
    QStringList messaggi;
    // Set only by nuovoModello; tests that never call it leave it at 0.
    int vecchia = 0;   // the server's version before the update
};

TEST_F(ServerAggiornamento, StructureChecksFollowTheBuildersTypes) {
    auto modello = Dao::Database::ApriSQLite(a().ArchivioVuoto);
    // Just built: nothing differs (integers as long, memo and text as the
    // builder makes them).
    for (const QString& t : modello->NomiTabelle()) {
        if (!PGLibreria::TabellaDaAllineare(t)) continue;
        EXPECT_FALSE(PGUpdateDB::StrutturaDiversa(*modello, *procedura, t)) << t.toStdString();
    }
    procedura->Esegui("ALTER TABLE \"TGenerica\" ALTER COLUMN help TYPE varchar(40)");   // a text length
    procedura->Esegui("DROP TABLE \"TabAste\"");                                          // a missing table
    EXPECT_TRUE(PGUpdateDB::StrutturaDiversa(*modello, *procedura, "TGenerica"));
    EXPECT_TRUE(PGUpdateDB::StrutturaDiversa(*modello, *procedura, "TabAste"));
    // DimensioneCampoPostGre returns the varchar length, 40 after the ALTER, and 0 for a column
    // the table does not have.
    EXPECT_EQ(PGUpdateDB::DimensioneCampoPostGre(*procedura, "TGenerica", "help"), 40);
    EXPECT_EQ(PGUpdateDB::DimensioneCampoPostGre(*procedura, "TGenerica", "nessuna"), 0);
    modello->Close();
    // With two tables differing, ControlloSeAggiornare returns false. The user archive's ABC3 then
    // names exactly those two tables, in sorted order.
    EXPECT_FALSE(PGUpdateDB::ControlloSeAggiornare(ServerProva::Server(), "PRGLIQ"));
    auto utente = Dao::Database::ApriSQLite(a().ArchivioUtente);
    QStringList elenco;
    for (auto rs = utente->OpenRecordset("SELECT Tabella FROM ABC3 ORDER BY Tabella"); !rs->Eof(); rs->MoveNext())
        elenco << rs->Testo("Tabella");
    EXPECT_EQ(elenco, (QStringList{"TGenerica", "TabAste"}));
}

TEST_F(ServerAggiornamento, AChangedTemplateRebuildsTablesKeepingRowsAndArchivingTheOld) {
    nuovoModello();
    // Half-way, a program starting elsewhere finds the update alive and its
    // start-up cleanup leaves the lock row, which refuses that start.
    bool vivo = false;
    qint64 blocchi = 0;
    PGUpdateDB::Avanzamento osserva;
    osserva.List2 = [&](const QString& riga) {
        if (riga != "Copia e aggiornamento delle tabelle") return;
        vivo = PGLibreria::ControlloConnessioniAttive();
        PGLibreria::PulisciConnessioniScadute();
        blocchi = conta(*controllo, "SELECT count(*) FROM \"BLOK\" WHERE \"TREK\" = 'LOCK' AND \"BLK\" = 'TOTALE'");
    };
    // ImpostaAvanzamento returns the observer it replaces; that observer is put back straight
    // after the call, before the assertions.
    const auto prima = PGUpdateDB::ImpostaAvanzamento(osserva);
    const bool fatto = PGUpdateDB::ControlloSeAllineareServerPerNuovaVersioneDB();
    PGUpdateDB::ImpostaAvanzamento(prima);
    ASSERT_TRUE(fatto);
    EXPECT_TRUE(vivo);
    EXPECT_EQ(blocchi, 1);
    // Once the update ends, no Connect row remains in the control database.
    EXPECT_EQ(conta(*controllo, "SELECT count(*) FROM \"Connect\""), 0) << "its sign of life goes with it";
    // Rows kept, by the columns both versions have; the new column is there.
    EXPECT_EQ(procedura->Interroga("SELECT codice, cognome, nome, nota2 FROM \"Anagrafe\" ORDER BY codice").righe.size(), 2u);
    EXPECT_EQ(procedura->Scalare("SELECT cognome || nome FROM \"Anagrafe\" WHERE codice = 2").toString(), "BIANCHILUCA");
    EXPECT_TRUE(colonne("Anagrafe").contains("nota2"));
    EXPECT_EQ(procedura->Scalare("SELECT alpha FROM \"TGenerica\" WHERE stcode1 = 'ModoLIQ'").toString(), "B");
    // The old tables stay under their archive names, with their rows.
    const QStringList archiviate = tabelle("z%");
    ASSERT_EQ(archiviate.size(), 2) << archiviate.join(",").toStdString();
    // Archive names follow z, the table, an underscore, the old version, an underscore, then six
    // digits, H and six digits. With vecchia 41 the name looks like zAnagrafe_41_ followed by that
    // digit block.
    EXPECT_TRUE(QRegularExpression(QString("^zAnagrafe_%1_\\d{6}H\\d{6}$").arg(vecchia)).match(archiviate[0]).hasMatch())
        << archiviate[0].toStdString();
    EXPECT_TRUE(archiviate[1].startsWith(QString("zTGenerica_%1_").arg(vecchia)));
    EXPECT_EQ(conta(*procedura, "SELECT count(*) FROM \"" + archiviate[0] + "\""), 2);
    // After a successful run no xxx-prefixed table is left; the failure test creates one on
    // purpose to block the rename.
    EXPECT_TRUE(tabelle("xxx%").isEmpty());
    // The new table is there, empty; the version is the template's.
    EXPECT_EQ(conta(*procedura, "SELECT count(*) FROM \"NuovaTab\""), 0);
    EXPECT_EQ(conta(*procedura, "SELECT dbversion FROM \"DBInfo\""), vecchia + 1);
    EXPECT_EQ(conta(*controllo, "SELECT count(*) FROM \"BLOK\" WHERE \"TREK\" = 'LOCK'"), 0) << "the lock is released";
    // The safety copy lies beside the user archive, which is the template again.
    EXPECT_FALSE(QDir(a().RootPath + "/Paxoria").entryList({"*_COPY_*"}).isEmpty());
    auto utente = Dao::Database::ApriSQLite(a().ArchivioUtente);
    EXPECT_TRUE(utente->NomeCatalogo("ABC3").isEmpty());
    utente->Close();
    // Equal versions: nothing more to do.
    EXPECT_FALSE(PGUpdateDB::ControlloSeAllineareServerPerNuovaVersioneDB());
    EXPECT_EQ(tabelle("z%").size(), 2);
}

TEST_F(ServerAggiornamento, AnUpdateFailingHalfWayLeavesTheServerAsItWas) {
    nuovoModello();
    const QStringList prima = colonne("Anagrafe");
    // TGenerica, the last table to rebuild, cannot be renamed out of the way.
    procedura->Esegui("CREATE TABLE \"xxxTGenerica\" (x integer)");
    EXPECT_THROW(PGUpdateDB::ControlloSeAllineareServerPerNuovaVersioneDB(), Sistema::ProgrammaTerminato);
    EXPECT_EQ(colonne("Anagrafe"), prima) << "Anagrafe's rebuild went back";
    EXPECT_EQ(conta(*procedura, "SELECT count(*) FROM \"Anagrafe\""), 2);
    EXPECT_TRUE(tabelle("z%").isEmpty());
    EXPECT_TRUE(tabelle("NuovaTab").isEmpty());
    // The only xxx table left is the one the test created itself, so the update leaves none of its
    // own behind.
    EXPECT_EQ(tabelle("xxx%"), QStringList{"xxxTGenerica"}) << "only the test's own";
    EXPECT_EQ(conta(*procedura, "SELECT dbversion FROM \"DBInfo\""), vecchia);
    EXPECT_EQ(conta(*controllo, "SELECT count(*) FROM \"BLOK\" WHERE \"TREK\" = 'LOCK'"), 0);
    QFile log(PGLibreria::FileLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log's last non-blank text must end with ERRORE!, which marks the failed run.
    EXPECT_TRUE(log.readAll().trimmed().endsWith("ERRORE!"));
}

TEST_F(ServerAggiornamento, RefusedWhileAnotherComputerIsLoggedInOrTheServerIsNewer) {
    nuovoModello();
    // A LOGIN row from another computer makes the update refuse with the message below, leaving
    // the structure, the version and the lock untouched.
    controllo->Esegui("INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\") VALUES ('LOGIN', 'altro', 'ANNA', 'PRGLIQ')");
    EXPECT_THROW(PGUpdateDB::ControlloSeAllineareServerPerNuovaVersioneDB(), Sistema::ProgrammaTerminato);
    EXPECT_EQ(messaggi, QStringList{"Non e' possibile eseguire l'aggiornamento del server."});
    EXPECT_EQ(conta(*procedura, "SELECT dbversion FROM \"DBInfo\""), vecchia);
    EXPECT_FALSE(colonne("Anagrafe").contains("nota2"));
    EXPECT_EQ(conta(*controllo, "SELECT count(*) FROM \"BLOK\" WHERE \"TREK\" = 'LOCK'"), 0);

    // A server newer than the program.
    procedura->Esegui("UPDATE \"DBInfo\" SET dbversion = CAST(? AS integer)", {vecchia + 10});
    messaggi.clear();
    EXPECT_THROW(PGUpdateDB::ControlloSeAllineareServerPerNuovaVersioneDB(), Sistema::ProgrammaTerminato);
    EXPECT_EQ(messaggi, QStringList{"Versione errata."});
}

TEST_F(ServerAggiornamento, DumpRoundTripCountsRows) {
    // The CommonPostGre folder is created under the root before VerificaDump runs.
    QDir().mkpath(a().RootPath + "/CommonPostGre");
    // After VerificaDump, the test finds a DBPROVADUMP database holding Anagrafe's two rows;
    // TearDown drops it.
    PGUpdateDB::VerificaDump(ServerProva::Server(), "PRGLIQ", "prova");
    EXPECT_FALSE(PGUpdateDB::ErroreConteggio());
    auto copia = ServerProva::Connetti("DBPROVADUMP");
    EXPECT_EQ(conta(*copia, "SELECT count(*) FROM \"Anagrafe\""), 2);
    // One row less in the copy is found; empty tables on both sides match.
    copia->Esegui("DELETE FROM \"Anagrafe\" WHERE codice = 1");
    // The copy's connection is closed before the counts are compared again.
    copia.reset();
    // With Anagrafe at 2 rows in PRGLIQ and 1 in the copy, ConfrontaConteggiRighe returns false
    // and sets ErroreConteggio. The log names the copy's table with its count, REK 1.
    EXPECT_FALSE(PGUpdateDB::ConfrontaConteggiRighe(ServerProva::Server(), "PRGLIQ", "DBPROVADUMP"));
    EXPECT_TRUE(PGUpdateDB::ErroreConteggio());
    QFile log(PGLibreria::FileLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString testo = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(testo.contains("Tabella DBPROVADUMP.Anagrafe: REK 1"));
    EXPECT_TRUE(testo.contains("ERRORE NEL CONTEGGIO RIGHE"));
}

// The window: the two versions, the users, the progress; its first
// activation runs the update and closes it. The running line written
// meanwhile moves nothing.
TEST_F(ServerAggiornamento, TheWindowRunsTheUpdateWhenItOpens) {
    nuovoModello();
    PGUpdateDB::Finestra f;
    // Label1 shows the template's version and text (vecchia + 1 / 9.9.9). Label4 shows the
    // server's version followed by an empty text.
    EXPECT_EQ(f.Label1()->text(), QString("%1 / 9.9.9").arg(vecchia + 1));
    EXPECT_EQ(f.Label4()->text(), QString("%1 / ").arg(vecchia)) << "the server has no version text";
    f.layout()->activate();
    // Control positions are recorded after a layout pass, before exec, then compared after a
    // second pass; the progress lines must shift nothing.
    const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(&f);
    f.exec();
    EXPECT_TRUE(f.Completato());
    QStringList testi;
    for (const QLabel* l : f.findChildren<QLabel*>()) testi << l->text();
    EXPECT_TRUE(testi.join('|').contains("Attendere, operazione in corso:")) << testi.join('|').toStdString();
    f.layout()->activate();
    EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(&f)));
    QStringList righe;
    for (int i = 0; i < f.List2()->count(); ++i) righe << f.List2()->item(i)->text();
    EXPECT_TRUE(righe.contains("Copia e aggiornamento delle tabelle")) << righe.join("|").toStdString();
    // After each added line, List2's current row is its last one.
    EXPECT_EQ(f.List2()->currentRow(), f.List2()->count() - 1) << "the newest line is in view";
    EXPECT_EQ(conta(*procedura, "SELECT dbversion FROM \"DBInfo\""), vecchia + 1);
}

// The administrator's command line, on the test's own suite root.
TEST_F(ServerAggiornamento, CommandLineUpdatesOnceAndSaysWhy) {
    // An unknown option returns 64 before any template or server is touched.
    EXPECT_EQ(PGUpdateDB::AggiornaDaRigaDiComando({"--sconosciuta"}), 64);
    nuovoModello();
    // The control database and V2 mode that SetUp prepared are cleared, so the command line starts
    // without them.
    a().DatabaseControllo.reset();
    a().ReteV2 = false;
    EXPECT_EQ(PGUpdateDB::AggiornaDaRigaDiComando({"--utente", "capo"}), 0);
    EXPECT_EQ(conta(*procedura, "SELECT dbversion FROM \"DBInfo\""), vecchia + 1);
    // A second run with the versions equal returns 0 as well, and the two archive tables stay the
    // only ones.
    EXPECT_EQ(PGUpdateDB::AggiornaDaRigaDiComando({}), 0) << "already up to date";
    EXPECT_EQ(tabelle("z%").size(), 2);
    // With PRGPAX pointed at port 1 of the local host, the command line returns 2.
    Library::WriteRegistryValue("ReteVrnPostGre", "PRGPAX", "127.0.0.1:1");
    EXPECT_EQ(PGUpdateDB::AggiornaDaRigaDiComando({}), 2) << "no server answering";
}

// A server built when the builder made date-times dates: its structure is
// current, so the start-up goes on working with it, and the command line
// widens those columns to keep a time of day, every day staying the day it
// was, its own LastUpdate left as it is; run again it finds nothing to do.
TEST_F(ServerAggiornamento, CommandLineWidensTheDateColumnsOfAnOlderServer) {
    // Lists table.column for every public column of type date other than lastupdate; these are the
    // columns the command line must widen.
    auto date = [&] {
        QStringList r;
        for (const auto& riga : procedura
                                    ->Interroga("SELECT table_name || '.' || column_name FROM information_schema.columns "
                                                "WHERE table_schema = 'public' AND data_type = 'date' AND column_name <> 'lastupdate' "
                                                "ORDER BY 1")
                                    .righe)
            r << riga[0].toString();
        return r;
    };
    // These columns are narrowed to date, together with a dated Anagrafe row and a LIQ row with
    // one date and one NULL.
    procedura->Esegui("ALTER TABLE \"Anagrafe\" ALTER COLUMN datanascita TYPE date, ALTER COLUMN esperodata TYPE date");
    procedura->Esegui("ALTER TABLE \"LIQ\" ALTER COLUMN dx1 TYPE date, ALTER COLUMN dx2 TYPE date");
    procedura->Esegui("UPDATE \"Anagrafe\" SET datanascita = '1975-03-14' WHERE codice = 1");
    procedura->Esegui("INSERT INTO \"LIQ\" (kodip, trek, dx1, dx2) VALUES (40000, 'M', '2004-03-05', NULL)");
    ASSERT_EQ(date(), (QStringList{"Anagrafe.datanascita", "Anagrafe.esperodata", "LIQ.dx1", "LIQ.dx2"}));
    auto modello = Dao::Database::ApriSQLite(a().ArchivioVuoto);
    // StrutturaDiversa does not count a date against a timestamp, so the start-up would not
    // rebuild LIQ.
    EXPECT_FALSE(PGUpdateDB::StrutturaDiversa(*modello, *procedura, "LIQ")) << "nothing to rebuild at start-up";
    modello->Close();

    a().DatabaseControllo.reset();
    a().ReteV2 = false;
    EXPECT_EQ(PGUpdateDB::AggiornaDaRigaDiComando({}), 0);
    EXPECT_TRUE(date().isEmpty()) << date().join(",").toStdString();
    EXPECT_EQ(procedura->Scalare("SELECT data_type FROM information_schema.columns WHERE table_name = 'LIQ' AND column_name = 'dx1'")
                  .toString(),
              "timestamp without time zone");
    // Each widened date becomes midnight of the same day: 1975-03-14 reads back as 1975-03-14
    // 00:00:00. The NULL in dx2 stays NULL, shown as '-'.
    EXPECT_EQ(procedura->Scalare("SELECT datanascita::text FROM \"Anagrafe\" WHERE codice = 1").toString(), "1975-03-14 00:00:00");
    EXPECT_EQ(procedura->Scalare("SELECT dx1::text || '/' || coalesce(dx2::text, '-') FROM \"LIQ\" WHERE kodip = 40000").toString(),
              "2004-03-05 00:00:00/-");
    EXPECT_EQ(procedura->Scalare("SELECT data_type FROM information_schema.columns WHERE table_name = 'LIQ' "
                                 "AND column_name = 'lastupdate'")
                  .toString(),
              "date");
    // Once every column is widened, AllargaColonneData has nothing left and returns 0.
    EXPECT_EQ(PGLibreria::AllargaColonneData(ServerProva::Server(), "PRGLIQ"), 0);
    EXPECT_EQ(PGUpdateDB::AggiornaDaRigaDiComando({}), 0) << "already up to date";
}

TEST(PGUpdateDBPulizia, CleaningStatementsAsTheServerTakesThem) {
    // Without the flag, 17 cleaning statements come back; the first replaces every character of
    // FattureTagXML.campo outside chr(1) to chr(255) with a space.
    const QStringList tutte = PGUpdateDB::IstruzioniPulizia(false);
    ASSERT_EQ(tutte.size(), 17);
    EXPECT_EQ(tutte[0], "UPDATE \"FattureTagXML\" SET \"campo\"=regexp_replace( \"campo\", '[^'||chr(1)||'-'||chr(255)||']', ' ')");
    // With the flag, 12 statements remain, and none of them mentions quietanza.
    EXPECT_EQ(PGUpdateDB::IstruzioniPulizia(true).size(), 12);
    EXPECT_FALSE(PGUpdateDB::IstruzioniPulizia(true).join("").contains("quietanza"));
}

}  // namespace
