// The start's one-step change of the manual service periods that the INPS
// periods mask once kept apart (family 26): they become the staff member's
// own periods again, an exact copy of one of those is dropped instead of
// doubled, the log says which, and a second start finds nothing to do.
// Stand-alone and over the server.
#include "maintenance/RiunioneServizi.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ScambioArchivio.h"
#include "maintenance/VRUpdateDB.h"
#include "platform/DaoSQLite.h"

#include "staff/SupportoAnagrafe.h"

#include <QFile>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ArchivioCampione;

class RiunioneServiziTest : public AnagrafeFixture {
protected:
    void Periodo(int kodip, int flik, const char* dal, const char* al, double ore, const QVariant& nota, int kb1 = 1) {
        utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1, Nota) VALUES (?, ?, 'M', 9, ?, ?, ?, ?, ?)",
                         {kodip, flik, QString::fromLatin1(dal), QString::fromLatin1(al), ore, kb1, nota});
    }
    // The staff member's "M" rows as "family first-last hours note".
    QStringList Periodi(int kodip) {
        QStringList v;
        utente().Scorri("SELECT FLIK, DX1, DX2, Ore, Nota FROM LIQ WHERE Kodip = ? AND TREK = 'M' ORDER BY DX1, FLIK", {kodip},
                        [&](const std::vector<QVariant>& r) {
                            v << QStringLiteral("%1 %2-%3 %4 %5")
                                     .arg(Dao::InteroDi(r[0]))
                                     .arg(r[1].toString().left(10), r[2].toString().left(10))
                                     .arg(r[3].toDouble())
                                     .arg(Dao::TestoDi(r[4]));
                        });
        return v;
    }
    QString Registro() {
        QFile f(env().RootPath + "/Upgrade.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void Strada();
    // Runs `corpo` in a child process killed at its n-th step (each
    // ScambioArchivio::Annuncia), as a crash would; true when it was
    // killed, false when it ran to its end.
    static bool UccisoAlPasso(int n, const std::function<void()>& corpo) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int passi = 0;
            ScambioArchivio::ImpostaOsservatore([&](const QString&) {
                if (++passi == n) ::kill(::getpid(), SIGKILL);
            });
            corpo();
            ::_exit(0);
        }
        int stato = 0;
        ::waitpid(pid, &stato, 0);
        return WIFSIGNALED(stato);
    }
};

void RiunioneServiziTest::Strada() {
    const int fam = RiunioneServizi::FamigliaDismessa;
    // Neri's 1998-1999 period typed again in mask 26 as it stands in the
    // record (the note NULL there, '' here stays the same note); a period
    // of Neri and one of Rossi typed only there; one like a record's
    // period but for its hours.
    utente().Execute("UPDATE LIQ SET Nota = NULL WHERE Kodip = ? AND TREK = 'M' AND DX1 = '1999-09-01'", {kNeri});
    Periodo(kNeri, fam, "1999-09-01", "2000-08-31", 18, QString(""), 0);
    Periodo(kNeri, fam, "2010-09-01", "2011-06-30", 18, QString("Supplenza@D7$7"));
    Periodo(kNeri, fam, "1998-09-01", "1999-08-31", 36, QString("Liceo Volta@D7$7"));
    Periodo(kRossi, fam, "2001-09-01", "2002-06-30", 18, QVariant());
    const QStringList rossi = Periodi(kRossi);

    RiunioneServizi::AllaPartenza();
    EXPECT_EQ(Periodi(kNeri), (QStringList{"0 1996-09-01-1997-06-30 18 Liceo Galilei@D7$7", "0 1997-09-01-1998-06-30 18 Liceo Galilei@D7$7",
                                           "0 1998-09-01-1999-08-31 18 Liceo Volta@D7$7", "0 1998-09-01-1999-08-31 36 Liceo Volta@D7$7",
                                           "0 1999-09-01-2000-08-31 18 ", "0 2010-09-01-2011-06-30 18 Supplenza@D7$7"}));
    EXPECT_EQ(Periodi(kRossi), QStringList{"0 2001-09-01-2002-06-30 18 "});
    EXPECT_EQ(rossi, QStringList{"26 2001-09-01-2002-06-30 18 "}) << "before";
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = ?", {fam}).toInt(), 0);
    const QString log = Registro();
    EXPECT_EQ(log.count("riportato nella scheda"), 3) << log.toStdString();
    EXPECT_EQ(log.count("scartato"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("dipendente " + QString::number(kNeri) + ", dal 01/09/1999 al 31/08/2000")) << log.toStdString();
    EXPECT_TRUE(log.contains("3 riportati nella scheda, 1 scartati")) << log.toStdString();
    // The period with the days of a record's period but other hours stays,
    // and the office is told whose it is, in a message and in the log.
    const QString doppio = "NERI GIULIA (codice " + QString::number(kNeri) + "): dal 01/09/1998 al 31/08/1999, 2 periodi (ore 18, 36)";
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains(doppio)) << messaggi()[0].testo.toStdString();
    EXPECT_TRUE(messaggi()[0].testo.contains("cancellare il periodo sbagliato")) << messaggi()[0].testo.toStdString();
    EXPECT_EQ(messaggi()[0].testo.count(" periodi (ore "), 1) << "Rossi has no two periods of the same days";
    EXPECT_TRUE(log.contains("stessi giorni da controllare: " + doppio)) << log.toStdString();

    // Once: the next start changes, logs and tells nothing.
    const RiunioneServizi::Esito e = RiunioneServizi::Riunisci(utente(), env().RootPath + "/Upgrade.log");
    EXPECT_EQ(e.riportati + e.scartati, 0);
    EXPECT_TRUE(e.doppi.isEmpty());
    EXPECT_EQ(Registro(), log);
    RiunioneServizi::AllaPartenza();
    EXPECT_EQ(messaggi().size(), 1u);
}

TEST_F(RiunioneServiziTest, PeriodsKeptApartForTheINPSFormsBecomeTheRecordsOnceWithoutDoubles) { Strada(); }

// The log's lines of the change are in the log when the change commits:
// a start killed at any moment after the commit cannot lose them (one
// killed before leaves the rows to the next start, which writes them
// again).
TEST_F(RiunioneServiziTest, TheLogHoldsTheLinesOfTheChangeWhenItCommits) {
    Periodo(kRossi, RiunioneServizi::FamigliaDismessa, "2001-09-01", "2002-06-30", 18, QVariant());
    Periodo(kNeri, RiunioneServizi::FamigliaDismessa, "1998-09-01", "1999-08-31", 36, QString("Liceo Volta@D7$7"));
    struct AlCommit {
        QString registro;
        QStringList letti;
    } alCommit{env().RootPath + "/Upgrade.log", {}};
    sqlite3_commit_hook(
        Dao::ConnessioneSQLite(utente()),
        [](void* p) {
            auto* a = static_cast<AlCommit*>(p);
            QFile f(a->registro);
            a->letti << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
            return 0;
        },
        &alCommit);
    const RiunioneServizi::Esito e = RiunioneServizi::Riunisci(utente(), alCommit.registro);
    sqlite3_commit_hook(Dao::ConnessioneSQLite(utente()), nullptr, nullptr);
    ASSERT_EQ(alCommit.letti.size(), 1) << "one commit";
    ASSERT_EQ(e.righe.size(), 2);
    ASSERT_EQ(e.doppi.size(), 1);
    for (const QString& riga : e.righe) EXPECT_TRUE(alCommit.letti[0].contains(riga)) << riga.toStdString();
    EXPECT_TRUE(alCommit.letti[0].contains(e.doppi[0])) << e.doppi[0].toStdString();
    // The last line, after the commit, says the change is done.
    EXPECT_FALSE(alCommit.letti[0].contains("riuniti: "));
    EXPECT_TRUE(Registro().contains("Periodi di servizio manuali riuniti: 2 riportati nella scheda, 0 scartati")) << Registro().toStdString();
}

// A start killed at each step of the change (before each line of the log,
// before the commit, before the last line), then the next start: the rows
// are changed once and the log holds each line of the change once.
TEST_F(RiunioneServiziTest, AStartKilledAnywhereInTheChangeLogsEachLineOnce) {
    const int fam = RiunioneServizi::FamigliaDismessa;
    Periodo(kRossi, fam, "2001-09-01", "2002-06-30", 18, QVariant());
    Periodo(kRossi, fam, "2003-09-01", "2004-06-30", 18, QVariant());
    Periodo(kNeri, fam, "1998-09-01", "1999-08-31", 36, QString("Liceo Volta@D7$7"));
    const QString archivio = utente().Nome();
    const QString registro = env().RootPath + "/Upgrade.log";
    const qint64 rossi = Dao::InteroDi(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'M' AND Kodip = ?", {kRossi}));
    {
        QFile f(archivio);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray dati = f.readAll();
        bool ucciso = true;
        for (int n = 1; ucciso && n < 20; ++n) {
            SCOPED_TRACE(n);
            ArchiviProva::ScriviFile(archivio, dati);
            QFile::remove(registro);
            // An earlier start's change, done: its lines are not this one's.
            VRUpdateDB::WriteLog("PRINT", registro, "Periodo di servizio manuale del modulo INPS riportato nella scheda del "
                                                    "personale (dipendente 99999, dal 01/09/2001 al 30/06/2002, ore 18).");
            VRUpdateDB::WriteLog("PRINT", registro, "Periodi di servizio manuali riuniti: 1 riportati nella scheda, 0 scartati perche' doppi.");
            ucciso = UccisoAlPasso(n, [&] {
                auto db = Dao::Database::ApriSQLite(archivio);
                RiunioneServizi::Riunisci(*db, registro);
            });
            // The next start.
            auto db = Dao::Database::ApriSQLite(archivio);
            RiunioneServizi::Riunisci(*db, registro);
            EXPECT_EQ(Dao::InteroDi(db->Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = ?", {fam})), 0);
            EXPECT_EQ(Dao::InteroDi(db->Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'M' AND Kodip = ?", {kRossi})), rossi);
            const QString log = Registro();
            EXPECT_EQ(log.count("riportato nella scheda del personale (dipendente " + QString::number(kRossi) + ", dal 01/09/2001"), 1)
                << log.toStdString();
            EXPECT_EQ(log.count("riportato nella scheda del personale (dipendente " + QString::number(kRossi) + ", dal 01/09/2003"), 1)
                << log.toStdString();
            EXPECT_EQ(log.count("riportato nella scheda del personale (dipendente " + QString::number(kNeri)), 1) << log.toStdString();
            EXPECT_EQ(log.count("stessi giorni da controllare"), 1) << log.toStdString();
            EXPECT_EQ(log.count("riportato nella scheda del personale (dipendente 99999,"), 1) << "the earlier change's line stays";
        }
        EXPECT_FALSE(ucciso) << "more steps than the test tries";
    }
}

// A start killed at each step of the change and of what follows its
// commit (the last line, the message that names the periods with the same
// days), then the next start and one more: the message is shown once in
// all, the last line is in the log once.
TEST_F(RiunioneServiziTest, AStartKilledAfterTheCommitLeavesTheMessageAndTheLastLineToTheNext) {
    const int fam = RiunioneServizi::FamigliaDismessa;
    Periodo(kRossi, fam, "2001-09-01", "2002-06-30", 18, QVariant());
    Periodo(kNeri, fam, "1998-09-01", "1999-08-31", 36, QString("Liceo Volta@D7$7"));
    const QString archivio = utente().Nome();
    const QString registro = env().RootPath + "/Upgrade.log";
    const QString mostrati = env().RootPath + "/mostrati";
    // Every message shown, by this process or a child, one line each.
    const auto gestore = Sistema::ImpostaGestoreMessaggi([&](const Sistema::Messaggio& m) {
        QFile f(mostrati);
        if (f.open(QIODevice::Append)) f.write(m.testo.contains("cancellare il periodo sbagliato") ? "doppi\n" : "altro\n");
        return Sistema::Risposta::OK;
    });
    const QByteArray dati = [&] {
        QFile f(archivio);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(dati.isEmpty());
    bool ucciso = true;
    for (int n = 1; ucciso && n < 20; ++n) {
        SCOPED_TRACE(n);
        // Each start opens the archive anew: no page read before stays.
        env().UserDB.reset();
        ArchiviProva::ScriviFile(archivio, dati);
        QFile::remove(registro);
        QFile::remove(mostrati);
        ucciso = UccisoAlPasso(n, [&] {
            env().UserDB = Dao::Database::ApriSQLite(archivio);
            RiunioneServizi::AllaPartenza();
        });
        // The next start, and one more.
        env().UserDB = Dao::Database::ApriSQLite(archivio);
        RiunioneServizi::AllaPartenza();
        RiunioneServizi::AllaPartenza();
        EXPECT_EQ(Dao::InteroDi(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = ?", {fam})), 0);
        EXPECT_EQ(Dao::InteroDi(utente().Scalare("SELECT COUNT(*) FROM TGenerica WHERE StCode1 = ?", {RiunioneServizi::ChiaveDaDire})), 0);
        EXPECT_EQ(ArchiviProva::LeggiTesto(mostrati), "doppi\n");
        const QString log = Registro();
        EXPECT_EQ(log.count("Periodi di servizio manuali riuniti: 2 riportati nella scheda, 0 scartati"), 1) << log.toStdString();
        EXPECT_EQ(log.count("stessi giorni da controllare"), 1) << log.toStdString();
    }
    EXPECT_FALSE(ucciso) << "more steps than the test tries";
    Sistema::ImpostaGestoreMessaggi(gestore);
}

// A run that may not write the archive leaves the rows to the next start.
TEST_F(RiunioneServiziTest, AReadOnlyRunChangesNothing) {
    Periodo(kRossi, RiunioneServizi::FamigliaDismessa, "2001-09-01", "2002-06-30", 18, QVariant());
    env().SoloLettura = -1;
    RiunioneServizi::AllaPartenza();
    env().SoloLettura = 0;
    EXPECT_EQ(Periodi(kRossi), QStringList{"26 2001-09-01-2002-06-30 18 "});
    EXPECT_EQ(Registro(), "");
}

class ServerRiunioneServizi : public RiunioneServiziTest {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        sulServer = true;
        RiunioneServiziTest::SetUp();
    }
    void TearDown() override {
        if (pronto_) RiunioneServiziTest::TearDown();
    }
    bool pronto_ = false;
};

TEST_F(ServerRiunioneServizi, PeriodsKeptApartForTheINPSFormsBecomeTheRecordsOnceWithoutDoubles) { Strada(); }

}  // namespace
