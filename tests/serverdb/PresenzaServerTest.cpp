// A program's sign of life on the server, with real processes (the test
// binary started again as another computer): no connection of the program
// waits in a transaction between operations, a user's second login is
// refused while his first computer lives and taken once its process is
// killed, and a restore killed before its swap stops no later start.
#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "network/PGLOGIN.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/SupportoDueUtentiServer.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// A computer's start over the server: its root's archive, the server
// mode, the login and the linked tables.
bool Avvia(const QString& utente) {
    Ambiente& a = Ambiente::Corrente();
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
    Library::WriteRegistryValue("ReteVrnPostGre", "PRGPAX", ServerProva::Server());
    ServerProva::ScriviPasswordProgramma();
    PGLibreria::ScegliModalitaRete();
    if (!a.ReteV2 || !ServerProva::Accedi(utente, "pw")) return false;
    PGLibreria::CollegaTabellePostGre();
    return true;
}

// The other computer, run as a process of its own: ANNA logged in, then
// what the parent asks, until killed.
TEST(ServerPresenzaFiglio, OtherComputer) {
    if (qEnvironmentVariable("LIQ_FIGLIO_PRESENZA") != QLatin1String("1")) GTEST_SKIP() << "run only as the other computer";
    RadiceTemporanea radice;
    ASSERT_TRUE(Avvia("ANNA"));
    QTextStream out(stdout);
    out << "PRONTO" << Qt::endl;
    QTextStream in(stdin);
    for (;;) {
        const QString riga = in.readLine();
        if (riga.isNull() || riga == QLatin1String("FINE")) break;
        if (riga == QLatin1String("RIPRISTINO")) {
            // A restore's first steps: the procedure's lock, then the
            // scratch database it loads the set into; here it is killed.
            PGLibreria::BloccaProcedura("TOTALE");
            ASSERT_TRUE(PGLibreria::CreaDataBasePostgre(ServerProva::Server(), "RSTPRGPAX"));
            out << "CARICAMENTO" << Qt::endl;
        }
    }
    PGLibreria::EsciDaBlok();
}

class ServerPresenza : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        controllo = PreparaServerDueUtenti();
        // A refused login's growing wait is not this test's.
        vecchiaPausa = std::exchange(PGLOGIN::Pausa(), [](int) {});
    }
    void TearDown() override {
        if (!pronto_) return;
        if (altro.state() != QProcess::NotRunning) {
            altro.kill();
            altro.waitForFinished();
        }
        PGLOGIN::Pausa() = vecchiaPausa;
        controllo.reset();
        ServerProva::LasciaServer();
        ServerProva::Elimina({"RSTPRGPAX"});
    }
    // The other computer started and logged in.
    void AvviaAltro() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LIQ_FIGLIO_PRESENZA", "1");
        env.insert("VARNELO_COMPUTER", "SECONDO-PC");
        altro.setProcessEnvironment(env);
        altro.setProcessChannelMode(QProcess::MergedChannels);
        altro.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ServerPresenzaFiglio.OtherComputer"});
        ASSERT_TRUE(Attendi("PRONTO"));
    }
    // Waits for a line of the other computer (two minutes at most).
    bool Attendi(const QString& riga) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 && altro.state() != QProcess::NotRunning) {
            uscita += QString::fromUtf8(altro.readAll());
            if (uscita.contains(riga + "\n")) return true;
            altro.waitForReadyRead(200);
        }
        uscita += QString::fromUtf8(altro.readAll());
        ADD_FAILURE() << "no " << riga.toStdString() << " from the other computer:\n" << uscita.toStdString();
        return false;
    }
    void UccidiAltro() {
        altro.kill();
        altro.waitForFinished();
    }
    qint64 conta(const QString& sql) { return controllo->Scalare(sql).toLongLong(); }
    QStringList Messaggi() const {
        QStringList v;
        for (const auto& m : reg.messaggi) v << m.testo;
        return v;
    }

    bool pronto_ = false;
    RadiceTemporanea radice;
    std::unique_ptr<Odbc::Connessione> controllo;
    QProcess altro;
    QString uscita;
    Registratore reg;
    std::function<void(int)> vecchiaPausa;
};

TEST_F(ServerPresenza, NoConnectionWaitsInATransactionAndTheLoginLivesWithItsProcess) {
    AvviaAltro();
    ASSERT_TRUE(Avvia("MARIO"));
    // After the start of both, after a read of the staff and after a
    // save, no connection of either computer waits in a transaction (a
    // statement just ending is waited for; the login lock never ends).
    const auto nessuna = [&](const char* dopo) {
        QStringList ultime;
        EXPECT_TRUE(ServerProva::Quando([&] { return (ultime = ServerProva::ConnessioniInTransazione()).isEmpty(); })) << dopo << ": " << ultime.join('\n').toStdString();
    };
    nessuna("start");
    Dao::Database& user = *radice.env().UserDB;
    EXPECT_EQ(Dao::InteroDi(user.Scalare("SELECT count(*) FROM Anagrafe")), 0);
    nessuna("read");
    Dao::InTransazione(user, [&] { user.Execute("INSERT INTO Anagrafe (Codice, StCode1, Cognome, Nome) VALUES (900, 'S900', 'Rossi', 'Anna')"); });
    nessuna("save");

    // ANNA's login is alive in the other process: a second one is refused.
    const qint64 anna = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='ANNA'");
    EXPECT_TRUE(PGLibreria::LoginVivo(anna));
    reg.messaggi.clear();
    EXPECT_FALSE(ServerProva::Accedi("ANNA", "pw"));
    EXPECT_TRUE(Messaggi().join('\n').contains(QString::fromUtf8("l'utente ANNA è già collegato"))) << Messaggi().join('\n').toStdString();

    // Killed: its login is freed, and ANNA logs in here.
    UccidiAltro();
    EXPECT_TRUE(ServerProva::Quando([&] { return !PGLibreria::LoginVivo(anna); }));
    EXPECT_TRUE(ServerProva::Accedi("ANNA", "pw"));
    nessuna("the second login");
}

TEST_F(ServerPresenza, ARestoreKilledBeforeItsSwapStopsNoStartWithAnotherComputerConnected) {
    ASSERT_TRUE(Avvia("MARIO"));
    AvviaAltro();
    altro.write("RIPRISTINO\n");
    ASSERT_TRUE(Attendi("CARICAMENTO"));
    const auto nuovoAvvio = [&] {
        radice.env().ReteV2 = radice.env().ServerNonRisponde = false;
        radice.env().DatabaseControllo.reset();
        reg.messaggi.clear();
        PGLibreria::ScegliModalitaRete();
    };
    // While the restore lives, a start is refused and its scratch database stays.
    EXPECT_THROW(nuovoAvvio(), Sistema::ProgrammaTerminato);
    EXPECT_EQ(Messaggi(), QStringList{QString::fromUtf8("In questo momento il server è occupato")});
    EXPECT_TRUE(ServerProva::EsisteDatabase("RSTPRGPAX"));

    // Killed before its swap, with this computer still logged in: the next
    // start clears its lock row and drops its scratch database.
    const qint64 totale = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"BLK\"='TOTALE'");
    // Probed from the test's own connection, which holds no sign of life.
    EXPECT_TRUE(PGLibreria::interno::rigaBloccata(*controllo, totale)) << "a live restore's lock row is alive";
    UccidiAltro();
    // The server notices the killed process's connections go.
    EXPECT_TRUE(ServerProva::Quando([&] { return !PGLibreria::interno::rigaBloccata(*controllo, totale); }));
    EXPECT_NO_THROW(nuovoAvvio());
    EXPECT_TRUE(radice.env().ReteV2);
    EXPECT_TRUE(Messaggi().isEmpty()) << Messaggi().join('\n').toStdString();
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOCK'"), 0);
    EXPECT_FALSE(ServerProva::EsisteDatabase("RSTPRGPAX"));
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='MARIO'"), 1) << "the live login stays";
}

}  // namespace
