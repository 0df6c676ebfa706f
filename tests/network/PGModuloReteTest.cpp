// The server set-up: the procedure's database built from an office's
// archive (rows, users, school data, the pending rename), the set-up run
// again refused without a change, failures that leave the archive and the
// server as they were, and the window's small helpers.
#include "network/PGModuloRete.h"

#include "fixtures/ArchivioCampione.h"
#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "maintenance/ArchiviProva.h"
#include "network/PGLOGIN.h"
#include "network/Password.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(PGModuloRete, ErrorLinesTimesAndQuotedTexts) {
    const struct {
        QString messaggio;
        QStringList righe;
    } errori[] = {
        {"  breve  ", {"Errore ", "breve"}},
        {QString(89, 'a') + ' ' + QString(60, 'b'), {"Errore ", QString(89, 'a') + ' ', QString(60, 'b')}},
        {QString(130, 'c'), {"Errore ", QString(100, 'c'), QString(30, 'c')}},
    };
    for (const auto& e : errori) {
        PGModuloRete m;
        m.MostraErrore(e.messaggio);
        EXPECT_EQ(m.List2, e.righe);
    }
    EXPECT_EQ(PGModuloRete::FormatoOra("14.3"), "14:03:00");
    EXPECT_EQ(PGModuloRete::FormatoOra(" 9.5.3 "), "09:05:03");
    EXPECT_EQ(PGModuloRete::FormatoOra("1.2.3.4"), "01:02:03");
    EXPECT_EQ(PGModuloRete::TestoSQL(" l'anno "), "'l''anno'");
}

// A refusal of the server at the set-up is said as what to correct, in
// Italian, never with the server's own English text.
TEST(PGModuloRete, TheServersRefusalsSayWhatToCorrect) {
    RadiceTemporanea r;
    struct Caso {
        const char* stato;
        const char* inglese;
        QStringList atteso;
    } casi[] = {
        {"28P01", "FATAL:  password authentication failed for user \"vruser\"",
         {"Il server srv:5433 non ha accettato la password dell'utente vruser", "correggere la password scritta nel file",
          QDir::toNativeSeparators(Odbc::FilePasswordServer())}},
        {"08001", "could not connect to server: Connection refused", {"Il server srv:5433 non e' raggiungibile", "il nome e la porta"}},
        {"28000", "FATAL:  role \"vruser\" does not exist", {"non fa entrare l'utente vruser", "Creare sul server l'utente vruser"}},
        {"42501", "ERROR:  permission denied to create database", {"L'utente vruser del server srv:5433 non puo' creare i database"}},
        {"53300", "FATAL:  sorry, too many clients already", {"Il server srv:5433 ha rifiutato l'operazione (SQLSTATE 53300)", "LogFile.txt"}},
    };
    for (const Caso& c : casi) {
        const QString detto = PGModuloRete::RifiutoDelServer(Odbc::Errore(QString::fromLatin1(c.stato), QString::fromUtf8(c.inglese)),
                                                             QStringLiteral("srv:5433"));
        for (const QString& parte : c.atteso) EXPECT_TRUE(detto.contains(parte)) << c.stato << ": " << detto.toStdString();
        EXPECT_FALSE(detto.contains(QString::fromUtf8(c.inglese).section(QLatin1Char(' '), -3))) << detto.toStdString();
        for (const char* inglese : {"FATAL", "ERROR", "failed", "denied", "refused", "does not exist"})
            EXPECT_FALSE(detto.contains(QLatin1String(inglese))) << detto.toStdString();
    }
}

// The window: the stored server, the build only for an administrator, a
// server that does not answer stores nothing.
TEST(PGModuloReteFinestra, StoredServerAdministratorOnlyAndNoAnswer) {
    RadiceTemporanea r;
    Registratore reg;
    Library::WriteRegistryValue("ReteVrnPostGre", "PRGPAX", "server1");
    r.env().DirittoA00 = false;
    {
        PGModuloReteFinestra f;
        EXPECT_EQ(f.windowTitle(), "Server di rete della procedura (Varnelo in rete 2^ versione)");
        EXPECT_EQ(f.CampoNomeServer()->text(), "server1");
        EXPECT_FALSE(f.PulsanteCollegaServer()->isEnabled());
    }
    r.env().DirittoA00 = true;
    PGModuloReteFinestra f;
    EXPECT_TRUE(f.PulsanteCollegaServer()->isEnabled());
    f.show();
    // No password setting here: the control database cannot be reached.
    f.CampoNomeServer()->setText("127.0.0.1:1");
    QTest::mouseClick(f.PulsanteCollegaServer(), Qt::LeftButton);
    EXPECT_EQ(f.Lista2()->count(), 1);
    EXPECT_EQ(f.Lista2()->item(0)->text(), "Tentativo di connessione");
    EXPECT_EQ(Library::ReadRegistryValue("ReteVrnPostGre", "PRGLIQ"), "");
    EXPECT_EQ(Library::ReadRegistryValue("ReteVrnPostGre", "PRGPAX"), "server1");
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
}

class ServerImpostazione : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        ServerProva::ScriviPasswordProgramma();
        ServerProva::Elimina({"Varnelo", "PRGPAX", "PRGLIQPRGLIQ"});
        vecchioApri_ = Sistema::ImpostaGestoreApertura([](const QString&) {});
        PGLibreria::ScriviLog("x", "CLOSE");
    }
    void TearDown() override {
        if (!pronto_) return;
        Library::CloseUserDB();
        Sistema::ImpostaGestoreApertura(vecchioApri_);
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina({"Varnelo", "PRGPAX", "PRGLIQPRGLIQ"});
    }
    Ambiente& a() { return radice_.env(); }
    QString archivio() { return a().ArchivioUtente; }
    QString copia() { return archivio().left(archivio().size() - 3) + "cpy"; }
    bool esiste(const QString& db) {
        return ServerProva::Connetti("postgres")->Scalare("SELECT count(*) FROM pg_database WHERE datname = ?", {db}).toInt() == 1;
    }
    // Rows of each server-side table: on the server, and in the archive.
    QMap<QString, QPair<int, int>> Conteggi() {
        QMap<QString, QPair<int, int>> r;
        auto server = ServerProva::Connetti("PRGPAX");
        auto locale = Dao::Database::ApriSQLite(archivio(), {.soloLettura = true});
        for (const QString& t : locale->NomiTabelle()) {
            if (!PGLibreria::TabellaDaAllineare(t)) continue;
            r[t] = {server->Scalare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toInt(),
                    static_cast<int>(Dao::InteroDi(locale->Scalare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t))))};
        }
        return r;
    }

    bool pronto_ = false;
    RadiceTemporanea radice_;
    Sistema::GestoreApertura vecchioApri_;
};

// An office with the sample archive, two file-share users and an earlier
// build's safety copy is put on the server; the set-up run again (here by
// the administrator's command line) is refused and changes nothing.
TEST_F(ServerImpostazione, TheArchiveGoesToTheServerOnceAndOnlyOnce) {
    ArchivioCampione::Archivi archivi(radice_);
    Dao::Database& db = *a().UserDB;
    auto scritto = [](const char* t) { return SQLserver::Codifica(QString::fromUtf8(t)); };
    db.Execute("INSERT INTO XTabUX (StCode1, StDesc, Comune, Indirizzo, CAP, Stato) VALUES (?, ?, ?, ?, ?, '')",
               {scritto("MARIA"), scritto("Maria Rossi"), scritto("Segreteria"), scritto("SEGRETA"), scritto("SINOSINOSI")});
    const QString hashLuca = Password::Hash("ALTRA");
    // Luca has not yet changed the password the administrator gave him.
    db.Execute("INSERT INTO XTabUX (StCode1, StDesc, Comune, Indirizzo, CAP, Stato) VALUES (?, ?, ?, ?, ?, 'CAMBIOPW')",
               {scritto("LUCA"), scritto("Luca Neri"), scritto(""), hashLuca, scritto("NONONONONO")});
    // An earlier set-up left its copy, without the marker of one that was
    // interrupted: the archive may have been written since, so the copy
    // never goes over it and is kept aside.
    ASSERT_TRUE(QFile::copy(archivio(), copia()));
    Dao::Database::ApriSQLite(copia())->Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome) VALUES (990, 'C990', 'Copia')");
    // The school's data, one key already on the server.
    a().DatiScuola.NomeScuola = "Istituto Galileo Galilei";
    a().DatiScuola.Meccanografico = "PIIC80500R";
    a().DatiScuola.SedeInail = "Pisa";
    a().DatiScuola.CodiceINPDAP = "5012345";
    // An office that worked on a share: the archive's copy wins.
    a().DatiScuola.Provincia = "Pisa";
    db.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('Scuola.Provincia', '(a) Scuola.Provincia', 'Lucca')");
    PGModuloRete::PreparaDatabaseControllo(ServerProva::Server());
    auto controllo = ServerProva::Connetti("Varnelo");
    controllo->Esegui("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES ('NomeScuola', 'Scritta prima')");
    controllo->Esegui("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES ('codiceinpdap', '')");

    QStringList uscita;
    ASSERT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 0) << uscita.join('\n').toStdString();
    EXPECT_TRUE(uscita.contains("Creazione del database"));

    // The database has its final name and every row of the archive.
    EXPECT_TRUE(esiste("PRGPAX"));
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    EXPECT_EQ(controllo->Scalare("SELECT count(*) FROM \"Konvert\"").toInt(), 0);
    EXPECT_FALSE(QFile::exists(copia()));
    const auto conteggi = Conteggi();
    ASSERT_GT(conteggi.size(), 20);
    for (auto it = conteggi.begin(); it != conteggi.end(); ++it)
        if (it.key() != "XBlok") {
            EXPECT_EQ(it.value().first, it.value().second) << it.key().toStdString();
        }
    EXPECT_GT(conteggi["Sviluppo"].first, 0);
    auto server = ServerProva::Connetti("PRGPAX");
    EXPECT_EQ(server->Scalare("SELECT count(*) FROM \"Anagrafe\" WHERE codice = 990").toInt(), 0)
        << "an old safety copy never goes over the archive";
    EXPECT_EQ(QDir(QFileInfo(archivio()).path()).entryList({"ArkPaxo.cpy.*.bak"}).size(), 1) << "it is kept aside";
    EXPECT_EQ(server->Scalare("SELECT count(*) FROM \"DBInfo\"").toInt(), 1);

    // Users: passwords only as hashes, rights from the pairs of "SI".
    const auto utenti = controllo->Interroga(
        "SELECT u.\"NomeUtente\", u.\"PW\", u.\"NomeCompleto\", u.\"Mansione\", a.\"Procedura\", "
        "coalesce(a.\"A0\",'-') || coalesce(a.\"B1\",'-') || coalesce(a.\"B2\",'-') || coalesce(a.\"B0\",'-') || coalesce(a.\"A00\",'-') "
        "FROM \"Utenti\" u JOIN \"Abilitazioni\" a ON a.\"NomeUtente\" = u.\"NomeUtente\" ORDER BY 1");
    ASSERT_EQ(utenti.righe.size(), 2u);
    const auto& luca = utenti.righe[0];
    const auto& maria = utenti.righe[1];
    EXPECT_EQ(maria[0].toString(), "MARIA");
    EXPECT_TRUE(Password::EHash(maria[1].toString())) << "never the password in clear";
    EXPECT_TRUE(PGLOGIN::VerificaPassword(maria[1].toString(), "segreta"));
    EXPECT_EQ(maria[2].toString(), "Maria Rossi");
    EXPECT_EQ(maria[3].toString(), "Segreteria");
    EXPECT_EQ(maria[4].toString(), "PRGLIQ");
    EXPECT_EQ(maria[5].toString(), "SI-SI-SI");
    EXPECT_EQ(luca[1].toString(), hashLuca) << "a hash is kept as it is";
    EXPECT_TRUE(PGLOGIN::VerificaPassword(luca[1].toString(), "altra"));
    EXPECT_EQ(luca[5].toString(), "-----");
    EXPECT_EQ(controllo->Scalare("SELECT \"CambioPW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'LUCA'").toString(), "SI");
    EXPECT_TRUE(controllo->Scalare("SELECT \"CambioPW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIA'").isNull());
    // The archive's own user rows on the server: no scrambled password,
    // which could be read back, only hashes.
    const auto xtabux = server->Interroga("SELECT indirizzo FROM \"XTabUX\" ORDER BY id");
    ASSERT_EQ(xtabux.righe.size(), 2u);
    EXPECT_TRUE(PGLOGIN::VerificaPassword(xtabux.righe[0][0].toString(), "segreta")) << xtabux.righe[0][0].toString().toStdString();
    EXPECT_EQ(xtabux.righe[1][0].toString(), hashLuca);

    // School data: every key function 3 keeps and the name lines; missing
    // keys added, an empty one filled, the one there kept.
    auto pers = [&](const char* k) { return controllo->Scalare("SELECT \"Kampo\" FROM \"PERS\" WHERE \"Kod\" = ?", {k}); };
    EXPECT_EQ(pers("NomeScuola").toString(), "Scritta prima");
    EXPECT_EQ(pers("Meccanografico").toString(), "PIIC80500R");
    EXPECT_EQ(pers("SedeInail").toString(), "Pisa");
    EXPECT_EQ(pers("codiceinpdap").toString(), "5012345");
    EXPECT_EQ(pers("Provincia").toString(), "Lucca");
    EXPECT_FALSE(pers("NomeScuola1").isNull());
    EXPECT_EQ(pers("NomeScuola1").toString(), "");
    EXPECT_EQ(controllo->Scalare("SELECT count(*) FROM \"PERS\"").toInt(), 35);
    // The next start finds the server.
    EXPECT_EQ(Library::ReadRegistryValue("ReteVrnPostGre", "PRGPAX"), ServerProva::Server());
    EXPECT_EQ(PGLibreria::LeggiServerPostGre(), ServerProva::Server());

    // Run again from the command line: refused, nothing changed but a
    // leftover safety copy removed.
    server->Esegui("INSERT INTO \"TGenerica\" (stcode1, stdesc) VALUES ('Marcatore', 'dopo')");
    ASSERT_TRUE(QFile::copy(archivio(), copia()));
    const auto prima = Conteggi();
    QProcess liq;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNELO_ROOT", a().RootPath);
    env.insert("XDG_CONFIG_HOME", qEnvironmentVariable("XDG_CONFIG_HOME"));
    // The exit code is the answer here; the routine's leaks are looked for
    // in this process, where it ran above.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    liq.setProcessEnvironment(env);
    liq.start(QStringLiteral(LIQ_BINARY_DIR "/liq"), {"--server-init", ServerProva::Server()});
    // A set-up run by the program takes its time under the sanitizers on a
    // busy machine: five minutes only stop a hung one.
    ASSERT_TRUE(liq.waitForFinished(300000));
    EXPECT_EQ(liq.exitCode(), 2) << liq.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(liq.readAllStandardError()).contains("esiste gia'"));
    EXPECT_EQ(Conteggi(), prima);
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    EXPECT_FALSE(QFile::exists(copia()));
}

// A build that fails leaves no database behind and the archive as it was;
// a template table that would be its own view's name stops the set-up
// before anything is made.
TEST_F(ServerImpostazione, FailuresLeaveArchiveAndServerAsTheyWere) {
    ArchivioCampione::Archivi archivi(radice_);
    // A surname longer than its column: the server refuses the row.
    a().UserDB->Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome) VALUES (991, 'C991', ?)", {QString(300, 'x')});
    QFile f(archivio());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray primaArchivio = f.readAll();
    f.close();

    QStringList uscita;
    EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1);
    // The reason on the first line, whole: never "Errore " alone.
    ASSERT_FALSE(uscita.isEmpty());
    EXPECT_EQ(uscita.front(), "Errore: Correggere i valori indicati e ripetere l'operazione: nessun dato e' stato copiato sul server.")
        << uscita.join('\n').toStdString();
    EXPECT_FALSE(uscita.contains("Errore ")) << uscita.join('\n').toStdString();
    EXPECT_TRUE(uscita.join('\n').contains("Tabella Anagrafe, colonna Cognome, riga Codice 991: il valore 'xxx"))
        << "the value is named, the text never cut";
    EXPECT_FALSE(QFile::exists(copia())) << "a failed set-up leaves no copy a later start could put back";
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    EXPECT_FALSE(esiste("PRGPAX"));
    EXPECT_EQ(ServerProva::Connetti("Varnelo")->Scalare("SELECT count(*) FROM \"Konvert\"").toInt(), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), primaArchivio);
    f.close();
    EXPECT_TRUE(Library::ReadRegistryValue("ReteVrnPostGre", "PRGPAX").isEmpty());

    // The working database's name held open by someone: the set-up fails
    // before copying anything, and leaves no safety copy behind either.
    Dao::Database::ApriSQLite(archivio())->Execute("DELETE FROM Anagrafe WHERE Codice = 991");
    ServerProva::DatabaseNuovi({"PRGLIQPRGLIQ"});
    {
        auto tenuta = ServerProva::Connetti("PRGLIQPRGLIQ");
        uscita.clear();
        EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1);
        EXPECT_TRUE(uscita.join(' ').contains("Problemi nella creazione del database")) << uscita.join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(copia()));
        EXPECT_FALSE(QFile::exists(copia() + ".impostazione"));
    }
    ServerProva::Elimina({"PRGLIQPRGLIQ"});
    a().UserDB = Dao::Database::ApriSQLite(archivio());

    // No program folder: said, before anything is tried.
    {
        const QString cartella = QDir(a().CartellaProgramma).absolutePath();
        ASSERT_TRUE(QDir().rename(cartella, cartella + ".via"));
        uscita.clear();
        EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1);
        ASSERT_TRUE(QDir().rename(cartella + ".via", cartella));
        EXPECT_TRUE(uscita.join(' ').contains("Cartella del programma non trovata")) << uscita.join('\n').toStdString();
        EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    }

    // A server-side table written in lower case.
    {
        auto modello = Dao::Database::ApriSQLite(a().ArchivioVuoto);
        modello->Execute("CREATE TABLE minuscola (Nome TEXT(10))");
        modello->Execute("INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('minuscola', 1, '', 0)");
    }
    a().UserDB = Dao::Database::ApriSQLite(archivio());
    uscita.clear();
    EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1);
    EXPECT_TRUE(uscita.join(' ').contains("minuscola")) << uscita.join('\n').toStdString();
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
}

// A computer that has worked over a server holds in its archive only the
// links to that server's tables. The set-up from its command line, towards
// a server without the procedure database, says so in plain words and
// makes nothing; towards one with it, it only stores the server's name.
TEST_F(ServerImpostazione, AnArchiveOfLinksIsNamedNotCopied) {
    ArchivioCampione::Archivi archivi(radice_);
    ServerProva::PortaSulServer();
    Library::CloseUserDB();
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
    auto impostazione = [&](int atteso) {
        QProcess liq;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VARNELO_ROOT", a().RootPath);
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
        liq.setProcessEnvironment(env);
        liq.start(QStringLiteral(LIQ_BINARY_DIR "/liq"), {"--server-init", ServerProva::Server()});
        EXPECT_TRUE(liq.waitForFinished(300000));
        EXPECT_EQ(liq.exitCode(), atteso);
        return QString::fromLocal8Bit(liq.readAllStandardError());
    };
    QFile f(archivio());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray prima = f.readAll();
    f.close();
    EXPECT_TRUE(impostazione(2).contains("esiste gia'"));

    ServerProva::Elimina({"PRGPAX"});
    const QString detto = impostazione(1);
    EXPECT_TRUE(detto.contains("contiene solo i collegamenti alle tabelle di")) << detto.toStdString();
    EXPECT_FALSE(detto.contains("no such module")) << detto.toStdString();
    EXPECT_FALSE(esiste("PRGPAX"));
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), prima) << "the archive is only read";
}

// The set-up refused by a real server: a wrong password in the program's
// password file, a server nobody answers on. Each is said as what to
// correct, the server's text only in the log, and nothing is made.
TEST_F(ServerImpostazione, ARefusedSetUpSaysWhatToCorrect) {
    ArchivioCampione::Archivi archivi(radice_);
    const struct {
        QString server;
        const char* password;   // nullptr: the right one
        const char* atteso;
    } casi[] = {
        {ServerProva::Server(), "sbagliata", "non ha accettato la password dell'utente vruser: correggere la password scritta nel file"},
        {QStringLiteral("127.0.0.1:1"), nullptr, "Il server 127.0.0.1:1 non e' raggiungibile"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.atteso);
        if (c.password) {
            QFile f(Odbc::FilePasswordServer());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(c.password) + '\n');
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        } else {
            ServerProva::ScriviPasswordProgramma();
        }
        QStringList uscita;
        EXPECT_EQ(PGModuloRete::InizializzaServer(c.server, uscita), 1);
        const QString detto = uscita.join('\n');
        EXPECT_TRUE(detto.contains(QString::fromUtf8(c.atteso))) << detto.toStdString();
        for (const char* inglese : {"FATAL", "authentication", "could not", "refused", "SQLSTATE"})
            EXPECT_FALSE(detto.contains(QLatin1String(inglese))) << detto.toStdString();
        Library::CloseUserDB();
    }
    ServerProva::ScriviPasswordProgramma();
    EXPECT_FALSE(esiste("Varnelo"));
    EXPECT_FALSE(esiste("PRGPAX"));
}

// A clerk's own database at the archive's name, or behind a link there,
// is no archive of this program: the set-up says so in the office's words
// and writes nothing, here (no log, no safety copy, no marker) or on the
// server.
TEST_F(ServerImpostazione, AClerksDatabaseAtTheArchivesNameIsRefusedAndNothingIsWritten) {
    QTemporaryDir altrove;
    for (const bool collegato : {false, true}) {
        SCOPED_TRACE(collegato ? "behind a link" : "at the archive's name");
        Library::CloseUserDB();
        QFile::remove(archivio());
        const QString file = collegato ? altrove.filePath("Rubrica.db") : archivio();
        QDir().mkpath(QFileInfo(archivio()).path());
        ArchiviProva::Crea(file, "CREATE TABLE Anagrafe (Codice LONG, Cognome TEXT, Nome TEXT, Telefono TEXT);"
                                 "INSERT INTO Anagrafe VALUES (1, 'Rossi', 'Anna', '0123');"
                                 "CREATE TABLE Telefonate (Codice LONG, Giorno TEXT);");
        if (collegato) {
            ASSERT_TRUE(QFile::link(file, archivio()));
        }
        const QStringList prima = ArchiviProva::Elenco(a().RootPath), la = ArchiviProva::Elenco(altrove.path());
        const QByteArray impronta = ArchiviProva::Impronta(file);
        QStringList uscita;
        EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1);
        const QString detto = uscita.join('\n');
        EXPECT_TRUE(detto.contains("non è un archivio di questo programma")) << detto.toStdString();
        EXPECT_TRUE(detto.contains("contiene le tabelle Anagrafe, Telefonate")) << detto.toStdString();
        for (const char* grezzo : {"no such table", "SELECT", "SQLSTATE"}) EXPECT_FALSE(detto.contains(QLatin1String(grezzo))) << detto.toStdString();
        EXPECT_EQ(ArchiviProva::Elenco(a().RootPath), prima);
        EXPECT_EQ(ArchiviProva::Elenco(altrove.path()), la);
        EXPECT_EQ(ArchiviProva::Impronta(file), impronta);
        EXPECT_FALSE(esiste("Varnelo"));
        EXPECT_FALSE(esiste("PRGPAX"));
        EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    }
}

// The archive as the set-up reads it, whose read of the school's data
// (the settings table's rows by their prefix) fails, as a disk that errs
// at that moment would: everything else is the archive's own.
class ArchivioCheRifiutaLaScuola final : public Dao::Database {
public:
    explicit ArchivioCheRifiutaLaScuola(std::unique_ptr<Dao::Database> vero) : vero_(std::move(vero)) {}
    QString Nome() const override { return vero_->Nome(); }
    int Execute(const QString& sql, const QVariantList& p) override { return vero_->Execute(sql, p); }
    std::unique_ptr<Dao::Recordset> OpenRecordset(const QString& sql, const QVariantList& p) override {
        if (sql.contains(QLatin1String("FROM TGenerica WHERE StCode1 LIKE")))
            throw Dao::DaoError(Dao::ErrGenerico, QStringLiteral("disk I/O error [") + sql + QLatin1Char(']'));
        return vero_->OpenRecordset(sql, p);
    }
    void Scorri(const QString& sql, const QVariantList& p, const std::function<void(const std::vector<QVariant>&)>& r) override {
        vero_->Scorri(sql, p, r);
    }
    void BeginTrans() override { vero_->BeginTrans(); }
    void CommitTrans() override { vero_->CommitTrans(); }
    void Rollback() override { vero_->Rollback(); }
    int LivelloTransazione() const override { return vero_->LivelloTransazione(); }
    QStringList NomiTabelle() override { return vero_->NomiTabelle(); }
    bool EsisteTabella(const QString& t) override { return vero_->EsisteTabella(t); }
    std::vector<Dao::InfoColonna> Colonne(const QString& t) override { return vero_->Colonne(t); }
    std::vector<Dao::InfoIndice> Indici(const QString& t) override { return vero_->Indici(t); }
    QString NomeCatalogo(const QString& t) override { return vero_->NomeCatalogo(t); }
    void Close() override { vero_->Close(); }
    bool Aperto() const override { return vero_->Aperto(); }
    RisultatoQuery Interroga(const QString& sql, const QVariantList& p, bool aggiornabile) override {
        return vero_->Interroga(sql, p, aggiornabile);
    }
    QVariant UltimaChiaveInserita() override { return vero_->UltimaChiaveInserita(); }
    void EseguiScript(const QString& script) override { vero_->EseguiScript(script); }
    QString NomeColonnaChiave() const override { return vero_->NomeColonnaChiave(); }

private:
    std::unique_ptr<Dao::Database> vero_;
};

// The school's data an office saved in its archive (it worked on a share)
// cannot be read at the set-up: the set-up stops in the office's words and
// the server gets nothing, never this computer's older settings in their
// place; read again, the archive's copy is what the server holds.
TEST_F(ServerImpostazione, ASchoolDataReadThatFailsStopsTheSetUpBeforeTheServerHoldsAValue) {
    ArchivioCampione::Archivi archivi(radice_);
    a().DatiScuola.Provincia = "Pisa";
    a().UserDB->Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('Scuola.Provincia', '(a) Scuola.Provincia', 'Lucca')");
    a().UserDB = std::make_unique<ArchivioCheRifiutaLaScuola>(std::move(a().UserDB));
    PGModuloRete::PreparaDatabaseControllo(ServerProva::Server());
    auto controllo = ServerProva::Connetti("Varnelo");

    QStringList uscita;
    EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1) << uscita.join('\n').toStdString();
    const QString detto = uscita.join('\n');
    EXPECT_TRUE(detto.contains("I dati della scuola non si possono leggere dall'archivio")) << detto.toStdString();
    EXPECT_TRUE(detto.contains("Nessun dato e' stato copiato sul server")) << detto.toStdString();
    for (const char* grezzo : {"disk I/O", "SELECT"}) EXPECT_FALSE(detto.contains(QLatin1String(grezzo))) << detto.toStdString();
    EXPECT_EQ(controllo->Scalare("SELECT count(*) FROM \"PERS\"").toInt(), 0);
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    EXPECT_FALSE(esiste("PRGPAX"));
    EXPECT_FALSE(QFile::exists(copia()));
    EXPECT_TRUE(Library::ReadRegistryValue("ReteVrnPostGre", "PRGPAX").isEmpty());

    a().UserDB = Dao::Database::ApriSQLite(archivio());
    uscita.clear();
    ASSERT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 0) << uscita.join('\n').toStdString();
    EXPECT_EQ(controllo->Scalare("SELECT \"Kampo\" FROM \"PERS\" WHERE \"Kod\" = 'Provincia'").toString(), "Lucca");
}

// Values the server could not keep as the archive holds them (a date
// text that is no day, a day that does not exist, a text longer than its
// column, a number beyond the server's integers) are all named, table,
// column, row and value, before anything is made; put right, the whole
// archive goes, a date-time with its time of day.
TEST_F(ServerImpostazione, ValuesTheServerCannotKeepAreNamedAndNothingIsCopied) {
    ArchivioCampione::Archivi archivi(radice_);
    Dao::Database& db = *a().UserDB;
    db.Execute("UPDATE Anagrafe SET DataNascita = '31/02/1975' WHERE Codice = ?", {ArchivioCampione::kRossi});
    db.Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, Nota) VALUES (40000, 'M', '1975-02-30', '2004-03-05 10:30:00', 'n')");
    db.Execute("INSERT INTO LIQ (Kodip, TREK, KB1) VALUES (40000, 'X', 2147483648)");
    db.Execute("INSERT INTO TabProv (StCode1, StDesc) VALUES ('LUNGO', ?)", {QString(300, QLatin1Char('y'))});
    // A text with a NUL byte: the server would keep it cut there.
    db.Execute("INSERT INTO TabProv (StCode1, StDesc) VALUES ('NUL', CAST(X'61006200' AS TEXT))");
    const qint64 riga = Dao::InteroDi(db.Scalare("SELECT rowid FROM LIQ WHERE TREK = 'M' AND Kodip = 40000"));
    const qint64 rigaKB1 = Dao::InteroDi(db.Scalare("SELECT rowid FROM LIQ WHERE TREK = 'X'"));

    QStringList uscita;
    EXPECT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 1);
    const QString testo = uscita.join('\n');
    for (const QString& atteso :
         {QStringLiteral("Tabella Anagrafe, colonna DataNascita, riga Codice %1: il valore '31/02/1975' non e' una data valida")
              .arg(ArchivioCampione::kRossi),
          QStringLiteral("Tabella LIQ, colonna DX1, riga n. %1, Kodip 40000: il valore '1975-02-30' non e' una data valida").arg(riga),
          QStringLiteral("Tabella LIQ, colonna KB1, riga n. %1, Kodip 40000: il valore '2147483648' e' fuori").arg(rigaKB1),
          QStringLiteral("Tabella TabProv, colonna StDesc"), QStringLiteral("contiene un carattere NUL, che il server non conserva")})
        EXPECT_TRUE(testo.contains(atteso)) << atteso.toStdString() << "\n" << testo.toStdString();
    EXPECT_FALSE(testo.contains("DX2")) << "a date-time is copied as it is";
    EXPECT_TRUE(testo.contains("nessun dato e' stato copiato"));
    EXPECT_FALSE(esiste("PRGLIQPRGLIQ"));
    EXPECT_FALSE(esiste("PRGPAX"));
    EXPECT_FALSE(QFile::exists(copia()));

    a().UserDB = Dao::Database::ApriSQLite(archivio());
    Dao::Database& corretto = *a().UserDB;
    corretto.Execute("UPDATE Anagrafe SET DataNascita = '1975-03-14 08:15:00' WHERE Codice = ?", {ArchivioCampione::kRossi});
    corretto.Execute("UPDATE LIQ SET DX1 = '1975-02-28' WHERE rowid = ?", {riga});
    corretto.Execute("UPDATE LIQ SET KB1 = -2147483648 WHERE rowid = ?", {rigaKB1});
    corretto.Execute("DELETE FROM TabProv WHERE StCode1 IN ('LUNGO', 'NUL')");
    // A surname of as many characters as its column, the last an emoji
    // (two UTF-16 units, one character for the server), and a name written
    // by an old program in single-byte letters (Latin-1 "NICCOLÒ").
    const QString cognome = QString(39, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    corretto.Execute("UPDATE Anagrafe SET Cognome = ?, Nome = CAST(X'4E4943434F4CD2' AS TEXT) WHERE Codice = ?",
                     {cognome, ArchivioCampione::kRossi});
    uscita.clear();
    ASSERT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 0) << uscita.join('\n').toStdString();
    auto server = ServerProva::Connetti("PRGPAX");
    EXPECT_EQ(server->Scalare("SELECT cognome FROM \"Anagrafe\" WHERE codice = ?", {ArchivioCampione::kRossi}).toString(), cognome);
    EXPECT_EQ(server->Scalare("SELECT nome FROM \"Anagrafe\" WHERE codice = ?", {ArchivioCampione::kRossi}).toString(),
              QString::fromUtf8("NICCOL\xC3\x92"));
    EXPECT_EQ(server->Scalare("SELECT datanascita::text FROM \"Anagrafe\" WHERE codice = ?", {ArchivioCampione::kRossi}).toString(),
              "1975-03-14 08:15:00");
    EXPECT_EQ(server->Scalare("SELECT dx1::text || '|' || dx2::text FROM \"LIQ\" WHERE kodip = 40000 AND trek = 'M'").toString(),
              "1975-02-28 00:00:00|2004-03-05 10:30:00");
    EXPECT_EQ(server->Scalare("SELECT kb1 FROM \"LIQ\" WHERE trek = 'X'").toLongLong(), -2147483648LL);
}

// Every form of a day the program reads elsewhere (filters, orderings)
// goes to the server as that day, whatever form an older program or a
// clerk's typing stored it in; only a text that is no day is refused, by
// the check before the copy and by the copy itself.
TEST_F(ServerImpostazione, EveryStoredFormOfADayGoesAsThatDay) {
    struct Caso {
        const char* memorizzato;
        const char* sulServer;   // nullptr: refused; "NULL": no value
    } casi[] = {
        {"01/09/2012", "2012-09-01 00:00:00"},
        {"1/9/2012", "2012-09-01 00:00:00"},
        {"01/09/12", "2012-09-01 00:00:00"},
        {"28/10/75", "1975-10-28 00:00:00"},
        {"01/09/2012 08:30", "2012-09-01 08:30:00"},
        {"2000-10-28T10:00", "2000-10-28 10:00:00"},
        {"2000-10-28 10:00", "2000-10-28 10:00:00"},
        {"2000-10-28T10:00:05", "2000-10-28 10:00:05"},
        {"2000-10-28", "2000-10-28 00:00:00"},
        {"2000-1-2", "2000-01-02 00:00:00"},
        {" 2004-03-05 ", "2004-03-05 00:00:00"},
        {"31/02/2020", nullptr},
        {"29/02/2021", nullptr},
        {"2000-10-28 25:00", nullptr},
        {"13/13/2013", nullptr},
        {"ieri", nullptr},
        {"", "NULL"},
    };
    ServerProva::DatabaseNuovi({"PROVAGIORNI"});
    auto c = PGLibreria::ApriConnessione(PGLibreria::StringaConnessionePostGre(ServerProva::Server(), "PROVAGIORNI"));
    PGLibreria::CreaTabellaVuotaPostgre(*c, "LIQ");
    const QString p = radice_.percorso("giorni.mdb");
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.memorizzato);
        QFile::remove(p);
        ASSERT_TRUE(QFile::copy(a().ArchivioVuoto, p));
        QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        auto archivio = Dao::Database::ApriSQLite(p);
        // Stored as the text it is, as an older program left it.
        archivio->Execute("INSERT INTO LIQ (Kodip, TREK, DX1) VALUES (40000, 'M', CAST(? AS TEXT))", {QString::fromUtf8(caso.memorizzato)});
        const QString nominati = PGModuloRete::ValoriNonCopiabili(*archivio).join('\n');
        c->Esegui("DELETE FROM \"LIQ\"");
        if (!caso.sulServer) {
            EXPECT_TRUE(nominati.contains("Tabella LIQ, colonna DX1") && nominati.contains("non e' una data valida")) << nominati.toStdString();
            EXPECT_THROW(PGModuloRete::CopiaDatiTabella(*archivio, *c, "LIQ"), Dao::DaoError);
            EXPECT_EQ(c->Scalare("SELECT count(*) FROM \"LIQ\"").toInt(), 0);
            continue;
        }
        EXPECT_TRUE(nominati.isEmpty()) << nominati.toStdString();
        PGModuloRete::CopiaDatiTabella(*archivio, *c, "LIQ");
        EXPECT_EQ(c->Scalare("SELECT coalesce(dx1::text, 'NULL') FROM \"LIQ\"").toString().toStdString(), caso.sulServer);
    }
    c.reset();
    ServerProva::Elimina({"PROVAGIORNI"});
}

// The row copy: a time reaches its five-character column as "hh:mm", an
// empty text in a time or number column as no value; XBlok's rows stay
// behind (its rows belong to the file-share mode of each computer).
TEST_F(ServerImpostazione, TheRowCopyOfTimesAndOfXBlok) {
    Registratore reg;
    {
        auto modello = Dao::Database::ApriSQLite(a().ArchivioVuoto);
        modello->Execute("CREATE TABLE Orari (Nome TEXT(10), XTime DATETIME, Ore SHORT)");
    }
    const QString p = radice_.percorso("archivio.mdb");
    ASSERT_TRUE(QFile::copy(a().ArchivioVuoto, p));
    auto archivio = Dao::Database::ApriSQLite(p);
    archivio->Execute("INSERT INTO Orari (Nome, XTime, Ore) VALUES ('a', '2020-01-01 09:05:00', 3), ('b', '9:05', ''), ('c', NULL, NULL), "
                      "('d', '', 2)");
    archivio->Execute("INSERT INTO XBlok (Computer) VALUES ('PC1')");
    ServerProva::DatabaseNuovi({"PROVAORARI"});
    auto c = PGLibreria::ApriConnessione(PGLibreria::StringaConnessionePostGre(ServerProva::Server(), "PROVAORARI"));
    for (const char* t : {"Orari", "XBlok"}) {
        PGLibreria::CreaTabellaVuotaPostgre(*c, t);
        PGModuloRete::CopiaDatiTabella(*archivio, *c, t);
    }
    QStringList righe;
    for (const auto& r : c->Interroga("SELECT nome, coalesce(xtime, '-'), coalesce(ore::text, '-') FROM \"Orari\" ORDER BY nome").righe)
        righe << r[0].toString() + ' ' + r[1].toString() + ' ' + r[2].toString();
    EXPECT_EQ(righe, QStringList({"a 09:05 3", "b 09:05 -", "c - -", "d - 2"}));
    EXPECT_EQ(c->Scalare("SELECT count(*) FROM \"XBlok\"").toInt(), 0);
    c.reset();
    ServerProva::Elimina({"PROVAORARI"});
}

}  // namespace
