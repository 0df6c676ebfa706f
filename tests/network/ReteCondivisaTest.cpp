// The file-share network mode: the scrambler, the login and its rights, the
// start-up steps against a shared folder, and two computers at once (this
// test process and a second program started as another computer).
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "network/LOGIN.h"
#include "network/ModulettoRete.h"
#include "network/SQLserver.h"
#include "network/SituazioneLogin.h"
#include "platform/BloccoPresenza.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using SQLserver::Codifica;
using SQLserver::Decodifica;

// ---- Scrambler ---------------------------------------------------------------

TEST(Scrambler, EveryCharacterIsThreeDigitsAndComesBack) {
    for (const QString& t : {QStringLiteral("A"), QStringLiteral("ADMIN"), QStringLiteral("Dirigente scolastico"),
                             QStringLiteral("Niccolò d'Aragona €"), QString(200, QLatin1Char('Z'))}) {
        const QString c = Codifica(t);
        EXPECT_EQ(c.size(), 3 * t.size()) << t.toStdString();
        for (const QChar ch : c) EXPECT_TRUE(ch.isDigit());
        EXPECT_EQ(Decodifica(c), t);
    }
    // One plain text always gives the same stored text: it is a lookup key.
    EXPECT_EQ(Codifica(QStringLiteral("ADMIN")), Codifica(QStringLiteral("ADMIN")));
    EXPECT_NE(Codifica(QStringLiteral("ADMIN")), Codifica(QStringLiteral("ADMIM")));
}

TEST(Scrambler, TextsItDidNotWriteAreRefused) {
    EXPECT_EQ(Codifica(QString()), QString());
    EXPECT_EQ(Decodifica(QString()), QString());
    const QString errata = QString::fromUtf8(SQLserver::kDecodificaErrata);
    for (const char* t : {"999", "ABC", "000", "1A2"}) EXPECT_EQ(Decodifica(QString::fromLatin1(t)), errata) << t;
}

// ---- The shared folder and the computers ---------------------------------------

// A suite root of this process (computer PC2) and a shared folder that
// stands for "\\PC1\Varnelo", holding the shared archive, the share's
// template and the registry naming PC1 as server and archive computer.
class ReteCondivisa : public ::testing::Test {
public:
    void SetUp() override {
        vecchioComputer_ = qgetenv("VARNELO_COMPUTER");
        qputenv("VARNELO_COMPUTER", "PC2");
        vecchiaMostra_ = LOGIN::ImpostaMostra([this](LOGIN& l) {
            ++dialoghi;
            if (operatore) operatore(l);
        });
        preparaFile();
    }
    // The shared folder, the registry and this computer's own archive and
    // settings, as a fresh office has them; this computer local again.
    void preparaFile() {
        SQLserver::Azzera();
        Ambiente& a = radice.env();
        a.UserDB.reset();
        if (!a.RootPathLocale.isEmpty()) {
            a.RootPath = a.RootPathLocale;
            a.ArchivioUtente = a.ArchivioUtenteLocale;
            a.ArchivioVuoto = a.ArchivioVuotoLocale;
        }
        a.RootPathLocale.clear();
        a.ArchivioUtenteLocale.clear();
        a.ArchivioVuotoLocale.clear();
        a.ModoReteCondivisa = a.ProceduraStandAlone = a.ServerNonRisponde = false;
        a.ComputerArchivio.clear();
        a.ServerRete.clear();
        a.MessaggioRete.clear();
        a.ComputerNonRisponde.clear();
        a.SoloLettura = 0;
        const QString condivisa = share.path();
        QDir().mkpath(condivisa + "/Paxoria");
        QDir().mkpath(condivisa + "/PrgLIQ");
        QDir().mkpath(condivisa + "/SQLserver");
        copia(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), condivisa + "/Paxoria/ArkPaxo.mdb");
        copia(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), condivisa + "/PrgLIQ/ArkVuoto.mdb");
        creaRegistro(QStringLiteral("PC1"), QStringLiteral("PC1"));
        {
            auto condiviso = Dao::Database::ApriSQLite(condivisa + "/Paxoria/ArkPaxo.mdb");
            utente(*condiviso, "ADMIN", "PAROLA123", "SISISISISI");
        }
        // This computer's own root.
        QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
        copia(a.ArchivioVuoto, a.ArchivioUtente);
        impostazioni(a.RootPath, QStringLiteral("PC1"));
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
    }
    void TearDown() override {
        for (auto& p : altri) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        Ambiente& a = radice.env();
        a.UserDB.reset();
        SQLserver::Azzera();
        LOGIN::ImpostaMostra(vecchiaMostra_);
        if (vecchioComputer_.isNull()) qunsetenv("VARNELO_COMPUTER");
        else qputenv("VARNELO_COMPUTER", vecchioComputer_);
    }

    static void copia(const QString& da, const QString& a) {
        QFile::remove(a);
        ASSERT_TRUE(QFile::copy(da, a));
        QFile(a).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    void impostazioni(const QString& radiceComputer, const QString& server) const {
        QFile f(radiceComputer + "/Varnelo.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Rete]\r\nSQL=%1\r\n[Mounts]\r\nPC1=%2\r\n").arg(server, share.path()).toUtf8());
    }
    void creaRegistro(const QString& server, const QString& archivio) const {
        const QString percorso = share.path() + "/SQLserver/SQLserver.mdb";
        QFile::remove(percorso);
        Dao::ModoApertura crea;
        crea.crea = true;
        auto db = Dao::Database::ApriSQLite(percorso, crea);
        db->Execute("CREATE TABLE SQLserver (Nome TEXT(255), Path TEXT(255))");
        db->Execute("CREATE TABLE XTabUX (StCode1 TEXT(255), StDesc TEXT(255), Comune TEXT(255), Indirizzo TEXT(255), "
                    "CAP TEXT(255), Stato TEXT(50))");
        db->Execute("INSERT INTO SQLserver VALUES (?, ?)", {Codifica("Server"), Codifica(server)});
        if (!archivio.isEmpty()) db->Execute("INSERT INTO SQLserver VALUES (?, ?)", {Codifica("ArkPaxo"), Codifica(archivio)});
    }
    // A user; `vecchioStile` stores the password as older programs of the
    // suite did (scrambled), which is also quicker to check than a hash.
    static void utente(Dao::Database& db, const QString& nome, const QString& password, const QString& diritti,
                       bool vecchioStile = false) {
        db.Execute("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo, CAP, Stato) VALUES (?, ?, ?, ?, '')",
                   {Codifica(nome), Codifica("Nome di " + nome),
                    vecchioStile ? Codifica(password) : LOGIN::HashPassword(password), Codifica(diritti)});
    }

    // A second computer: its own root, started as PC1 or PC3.
    QProcess* avviaComputer(const QString& nome, QString& riga) {
        auto radiceAltro = std::make_unique<QTemporaryDir>();
        const QString r = radiceAltro->path();
        QDir().mkpath(r + "/PrgLIQ");
        QDir().mkpath(r + "/Paxoria");
        copia(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/PrgLIQ/ArkVuoto.mdb");
        copia(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/Paxoria/ArkPaxo.mdb");
        impostazioni(r, QStringLiteral("PC1"));
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("VARNELO_ROOT", r);
        e.insert("VARNELO_COMPUTER", nome);
        e.insert("XDG_CONFIG_HOME", r + "/.config");
        p->setProcessEnvironment(e);
        p->start(QStringLiteral(LIQ_BINARY_DIR "/prova_ComputerInRete"), {});
        EXPECT_TRUE(p->waitForStarted(10000));
        riga = leggiRiga(*p);
        radiciAltri.push_back(std::move(radiceAltro));
        altri.push_back(std::move(p));
        return altri.back().get();
    }
    static QString leggiRiga(QProcess& p) {
        for (int i = 0; i < 300 && !p.canReadLine(); ++i) p.waitForReadyRead(100);
        return QString::fromUtf8(p.readLine()).trimmed();
    }
    static void comando(QProcess& p, const char* testo) {
        p.write(testo);
        p.write("\n");
        p.waitForBytesWritten(5000);
    }

    // This computer's start-up in the file-share mode, up to the session.
    void avviaQui() {
        operatore = [](LOGIN& l) {
            l.CampoNome = "ADMIN";
            l.PasswordDigitata = "PAROLA123";
            l.LOGIN_Click();
        };
        SQLserver::AvviaRete();
        ASSERT_TRUE(LOGIN::Controllo());
        SQLserver::RegistraSessione();
    }
    int righe(const char* trek) {
        return static_cast<int>(Dao::InteroDi(radice.env().DBUtente().Scalare(
            "SELECT COUNT(*) FROM XBlok WHERE TREK = ?", {QString::fromLatin1(trek)})));
    }

    RadiceTemporanea radice;
    QTemporaryDir share;
    Registratore reg;
    int dialoghi = 0;
    std::function<void(LOGIN&)> operatore;
    std::vector<std::unique_ptr<QProcess>> altri;
    std::vector<std::unique_ptr<QTemporaryDir>> radiciAltri;

private:
    QByteArray vecchioComputer_;
    LOGIN::Mostra vecchiaMostra_;
};

TEST_F(ReteCondivisa, StartUpOutcomes) {
    Ambiente& a = radice.env();
    const QString locale = a.ArchivioUtente;

    // The registry names the archive computer, which answers: the run works
    // on the share.
    EXPECT_TRUE(SQLserver::ConfermaServerCondiviso("pc1"));
    SQLserver::AvviaRete();
    EXPECT_TRUE(a.ModoReteCondivisa);
    EXPECT_FALSE(a.ServerNonRisponde);
    EXPECT_EQ(a.ComputerArchivio, "PC1");
    EXPECT_EQ(a.ServerRete, "PC1");
    EXPECT_EQ(a.ArchivioUtente, share.path() + "/Paxoria/ArkPaxo.mdb");
    EXPECT_EQ(a.ArchivioUtenteLocale, locale);
    EXPECT_EQ(a.UserDB->Nome(), a.ArchivioUtente);
    EXPECT_TRUE(SQLserver::NotizieMenu().Kopia1.isEmpty());
}

TEST_F(ReteCondivisa, ServersThatDoNotAnswerLeaveTheRunLocal) {
    struct Caso {
        const char* nome;
        std::function<void(ReteCondivisa&)> prepara;
        QString messaggio;
        bool standAlone;
        QString computer;
    };
    const Caso casi[] = {
        {"registry computer without a mount", [](ReteCondivisa& t) { t.impostazioni(t.radice.env().RootPath, "PC9"); },
         "Il computer PC9 (SQLserver) non risponde", false, "PC9"},
        {"Server row naming another computer", [](ReteCondivisa& t) { t.creaRegistro("ALTRO", "PC1"); },
         "SQLserver non e' attivo", false, "PC1"},
        {"no row for this archive", [](ReteCondivisa& t) { t.creaRegistro("pc1", ""); },
         "Questa procedura non e' attiva in SQLserver", true, "PC1"},
        {"archive computer's archive missing",
         [](ReteCondivisa& t) { QFile::remove(t.share.path() + "/Paxoria/ArkPaxo.mdb"); },
         "Il computer \\\\PC1 (archivio di rete) non risponde", false, "PC1"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        preparaFile();
        c.prepara(*this);
        Ambiente& a = radice.env();
        const QString locale = a.ArchivioUtente;
        SQLserver::AvviaRete();
        EXPECT_FALSE(a.ModoReteCondivisa);
        EXPECT_EQ(a.ArchivioUtente, locale);
        EXPECT_EQ(a.ProceduraStandAlone, c.standAlone);
        EXPECT_EQ(a.MessaggioRete, c.messaggio);
        EXPECT_EQ(a.ComputerNonRisponde, c.computer);
        // A server that does not answer is said on the menu page; the
        // stand-alone case is said only by the login dialog.
        if (c.standAlone) {
            EXPECT_TRUE(SQLserver::NotizieMenu().Kopia1.isEmpty());
            EXPECT_EQ(LOGIN().Caption, "Password di accesso: procedura stand alone");
        } else {
            EXPECT_EQ(SQLserver::NotizieMenu().Kopia1, "Il server '" + c.computer +
                                                           "'\nnon risponde.\n\nControllare lo stato del computer e "
                                                           "riavviare la procedura.");
            EXPECT_EQ(SQLserver::NotizieMenu().TitoloMenu, "Menu' base: procedura in rete tramite Varnelo in rete V1.0");
        }
    }
}

TEST_F(ReteCondivisa, AnotherProgramVersionOnTheShareEndsTheProgram) {
    {
        auto modello = Dao::Database::ApriSQLite(share.path() + "/PrgLIQ/ArkVuoto.mdb");
        modello->Execute("UPDATE DBInfo SET PRVersion = 9.5, Versione = '9.5.0'");
    }
    EXPECT_THROW(SQLserver::AvviaRete(), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Errore di versione del programma tra server e computer locale\nComputer locale, "));
    EXPECT_TRUE(reg.messaggi[0].testo.contains("Computer server, 9.5.0 (9.5."));
}

TEST_F(ReteCondivisa, TheWriterIsAloneAndReadersSeeItsWork) {
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    // Nobody had the archive open: PC1 cleaned it and writes.
    ASSERT_EQ(riga, "PRONTO 0 1 1");

    avviaQui();
    Ambiente& a = radice.env();
    EXPECT_TRUE(a.ModoReteCondivisa);
    EXPECT_NE(a.SoloLettura, 0);
    EXPECT_EQ(SQLserver::NotizieMenu().LabelServer, "Collegato al server PC1.\nProcedura attiva solo in lettura.");
    EXPECT_EQ(righe("BLOK"), 1);
    EXPECT_EQ(righe("UTE"), 2);

    // What the writer saves, the reader reads.
    comando(*pc1, "salva registrato da PC1");
    EXPECT_EQ(leggiRiga(*pc1), "OK");
    EXPECT_EQ(Dao::TestoDi(a.DBUtente().Scalare("SELECT Alpha FROM TGenerica WHERE StCode1 = 'PROVA'")),
              "registrato da PC1");

    // The connected users, the writer apart.
    const auto collegati = SQLserver::ElencaCollegati(a.DBUtente());
    ASSERT_EQ(collegati.Scrittore.size(), 1);
    EXPECT_TRUE(collegati.Scrittore[0].startsWith("Utente: ADMIN, computer PC1, giorno "));
    ASSERT_EQ(collegati.Altri.size(), 1);
    EXPECT_TRUE(collegati.Altri[0].contains("computer PC2"));

    // The writer's end of work lets the next start of this computer write.
    comando(*pc1, "fine");
    ASSERT_TRUE(pc1->waitForFinished(10000));
    EXPECT_EQ(pc1->exitCode(), 0);
    EXPECT_EQ(righe("BLOK"), 0);
    SQLserver::RimuoviUtenteCollegato();
    a.UserDB.reset();
    SQLserver::Azzera();
    a.RootPath = a.RootPathLocale;
    a.ArchivioUtente = a.ArchivioUtenteLocale;
    a.ArchivioVuoto = a.ArchivioVuotoLocale;
    a.ModoReteCondivisa = false;
    a.SoloLettura = 0;
    a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
    a.RootPathLocale.clear();
    avviaQui();
    EXPECT_EQ(a.SoloLettura, 0);
    EXPECT_EQ(SQLserver::NotizieMenu().LabelServer, "Collegato al server PC1.");
    EXPECT_FALSE(SQLserver::BloccoAltroComputer());
}

TEST_F(ReteCondivisa, AKilledWriterIsCleanedAtTheNextExclusiveStart) {
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    ASSERT_EQ(riga, "PRONTO 0 1 1");
    pc1->kill();   // SIGKILL: no end of work
    ASSERT_TRUE(pc1->waitForFinished(10000));

    avviaQui();
    Ambiente& a = radice.env();
    // Its lock went with the process: this start was exclusive, cleaned the
    // stale rows and took the writer row.
    EXPECT_EQ(a.SoloLettura, 0);
    auto rs = a.DBUtente().OpenRecordset("SELECT computer FROM XBlok WHERE TREK = 'BLOK'");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Testo("computer"), "PC2");
    EXPECT_EQ(righe("UTE"), 1);
    // The last user of each computer stays.
    EXPECT_EQ(righe("LOGIN"), 2);
}

TEST_F(ReteCondivisa, ConnectionNumbersAndRepeatedConnections) {
    avviaQui();
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    db.Execute("INSERT INTO XBlok (TREK, computer, Utente, XDate, XTime, Prog) VALUES ('UTE', 'PC7', '', '2026-01-05', '08:30:00', 3)");
    a.UtenteCorrente = "ALTRO";
    SQLserver::RegistraUtenteCollegato();
    EXPECT_EQ(Dao::InteroDi(db.Scalare("SELECT Prog FROM XBlok WHERE TREK = 'UTE' AND Utente = 'ALTRO'")), 4);
    // The same user again from the same computer: no second row.
    SQLserver::RegistraUtenteCollegato();
    EXPECT_EQ(righe("UTE"), 3);
    const auto collegati = SQLserver::ElencaCollegati(db);
    EXPECT_TRUE(collegati.Altri.contains("Utente: //, computer PC7, giorno 05/01/2026, ore 08:30"));
    // The clean-up keeps only the last users of the computers.
    SQLserver::PulisciSessioni(db);
    EXPECT_EQ(righe("UTE") + righe("BLOK"), 0);
    EXPECT_EQ(righe("LOGIN"), 1);
}

// ---- Login ---------------------------------------------------------------------

TEST(LoginTasti, CapitalsAndDigitsOnly) {
    EXPECT_EQ(LOGIN::FiltraTasto('a'), QChar('A'));
    EXPECT_EQ(LOGIN::FiltraTasto('Z'), QChar('Z'));
    EXPECT_EQ(LOGIN::FiltraTasto('7'), QChar('7'));
    for (const char c : {' ', '.', '\b', '\r', '-'}) EXPECT_TRUE(LOGIN::FiltraTasto(QChar(c)).isNull()) << int(c);
    EXPECT_TRUE(LOGIN::FiltraTasto(QChar(0xE0)).isNull());
    // Each wrong try waits longer, up to half a minute.
    EXPECT_EQ(LOGIN::PausaDopoErrori(0), 0);
    EXPECT_EQ(LOGIN::PausaDopoErrori(1), 1000);
    EXPECT_EQ(LOGIN::PausaDopoErrori(3), 4000);
    EXPECT_EQ(LOGIN::PausaDopoErrori(40), 30000);
}

TEST(LoginPassword, HashesAndTheScrambledTextOfOlderPrograms) {
    const QString h = LOGIN::HashPassword("SEGRETO1");
    EXPECT_TRUE(h.startsWith("$argon2id$"));
    EXPECT_FALSE(h.contains("SEGRETO1"));
    EXPECT_NE(h, LOGIN::HashPassword("SEGRETO1"));   // salted
    EXPECT_TRUE(LOGIN::VerificaPassword(h, "SEGRETO1"));
    EXPECT_FALSE(LOGIN::VerificaPassword(h, "segreto1"));
    EXPECT_TRUE(LOGIN::VerificaPassword(Codifica("VECCHIA"), "VECCHIA"));
    EXPECT_FALSE(LOGIN::VerificaPassword(Codifica("VECCHIA"), "VECCHIO"));
    EXPECT_FALSE(LOGIN::VerificaPassword(QString(), QString()));
}

TEST_F(ReteCondivisa, WhenALoginIsAsked) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    // No user and no registry server: no dialog, every right to write.
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_EQ(dialoghi, 0);
    EXPECT_TRUE(a.DirittoA00);
    EXPECT_FALSE(a.LoginAttivo);

    // One user that still has the suite's factory password needs no login
    // only when that password is configured; none is built in.
    db.Execute("INSERT INTO XTabUX (StCode1, Indirizzo, Stato) VALUES (?, ?, '')", {Codifica("ADMIN"), Codifica("QUOLT")});
    EXPECT_TRUE(LOGIN::LoginRichiesto());
    a.LoginAttivo = false;
    Libreria::ScriviImpostazione("Rete", "PasswordIniziale", "QUOLT", a.RootPath + "/Varnelo.ini");
    EXPECT_FALSE(LOGIN::LoginRichiesto());
    db.Execute("UPDATE XTabUX SET Stato = 'X'");
    EXPECT_TRUE(LOGIN::LoginRichiesto());
    db.Execute("UPDATE XTabUX SET Stato = NULL");
    utente(db, "SECONDO", "PASSWORD2", "SISISISISI");
    EXPECT_TRUE(LOGIN::LoginRichiesto());
    EXPECT_TRUE(a.LoginAttivo);
    // With the registry's server known, always.
    db.Execute("DELETE FROM XTabUX");
    a.ServerRete = "PC1";
    EXPECT_TRUE(LOGIN::LoginRichiesto());
}

TEST_F(ReteCondivisa, RightsFromTheRightsString) {
    struct Caso {
        const char* diritti;
        bool a00, a0, b0, b1, soloLettura;
    } casi[] = {
        {"NONONOSINO", false, false, true, false, true},   // B0 alone writes nothing
        {"NONONONOSI", true, true, true, true, false},     // A00 grants all
        {"NOSINONONO", false, false, false, true, false},  // B1 writes without A0
        {"SINONONONO", false, true, false, false, false},
        {"SI", false, true, false, false, false},
        {"", false, false, false, false, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.diritti);
        Ambiente& a = radice.env();
        a.DirittoA00 = a.DirittoA0 = a.DirittoB0 = a.DirittoB1 = a.DirittoB2 = a.DirittoSoloLettura = false;
        a.SoloLettura = 0;
        Dao::Database& db = a.DBUtente();
        db.Execute("DELETE FROM XTabUX");
        utente(db, "MARIO", "PAROLA99", QString::fromLatin1(c.diritti), true);
        utente(db, "ANNA", "ALTRA123", "SISISISISI", true);
        LOGIN l;
        l.CampoNome = "mario";
        l.PasswordDigitata = "PAROLA99";
        ASSERT_TRUE(l.LOGIN_Click());
        EXPECT_EQ(a.UtenteCorrente, "MARIO");
        EXPECT_EQ(a.DirittoA00, c.a00);
        EXPECT_EQ(a.DirittoA0, c.a0);
        EXPECT_EQ(a.DirittoB0, c.b0);
        EXPECT_EQ(a.DirittoB1, c.b1);
        EXPECT_EQ(a.DirittoSoloLettura, c.soloLettura);
        EXPECT_EQ(a.SoloLettura != 0, c.soloLettura);
    }
}

TEST_F(ReteCondivisa, WrongUsersAndPasswordsWaitLongerEachTime) {
    Dao::Database& db = radice.env().DBUtente();
    utente(db, "MARIO", "PAROLA99", "SISISISISI");
    utente(db, "ANNA", "ALTRA123", "SISISISISI");
    radice.env().ServerRete = "PC1";
    operatore = [](LOGIN& l) {
        l.CampoNome = "NESSUNO";
        l.PasswordDigitata = "PAROLA99";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.List1, QStringList{" Nome utente non abilitato!"});
        EXPECT_EQ(l.PausaMs, 1000);
        l.CampoNome = "MARIO";
        l.PasswordDigitata = "PAROLA98";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.List1, QStringList{" La password di accesso non e' corretta."});
        EXPECT_EQ(l.PausaMs, 2000);
        // Esc: the dialog closes without a login.
    };
    EXPECT_FALSE(LOGIN::Controllo());
    EXPECT_EQ(dialoghi, 1);
    EXPECT_TRUE(radice.env().UtenteCorrente == "MARIO");
    EXPECT_FALSE(radice.env().DirittoA0);
}

TEST_F(ReteCondivisa, TheFirstStartMakesTheAdministrator) {
    Ambiente& a = radice.env();
    a.ServerRete = "PC1";
    operatore = [](LOGIN& l) {
        ASSERT_TRUE(l.NuovoAmministratore);
        EXPECT_EQ(l.CampoNome, "ADMIN");
        l.PasswordDigitata = "CORTA";
        l.ConfermaPassword = "CORTA";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.List1, QStringList{" La password deve avere almeno 8 caratteri."});
        l.PasswordDigitata = "LUNGA1234";
        l.ConfermaPassword = "LUNGA1235";
        EXPECT_FALSE(l.LOGIN_Click());
        l.ConfermaPassword = "LUNGA1234";
        EXPECT_TRUE(l.LOGIN_Click());
    };
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_TRUE(a.DirittoA00);
    EXPECT_EQ(a.UtenteCorrente, "ADMIN");
    auto rs = a.DBUtente().OpenRecordset("SELECT * FROM XTabUX");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(Decodifica(rs->Testo("StCode1")), "ADMIN");
    EXPECT_TRUE(rs->Testo("Indirizzo").startsWith("$argon2id$"));
    EXPECT_TRUE(LOGIN::VerificaPassword(rs->Testo("Indirizzo"), "LUNGA1234"));
    EXPECT_EQ(Decodifica(rs->Testo("CAP")), "SISISISISI");

    // The next start asks for that user and password, never a built-in one.
    operatore = [](LOGIN& l) {
        EXPECT_FALSE(l.NuovoAmministratore);
        l.CampoNome = "ADMIN";
        l.PasswordDigitata = "QUOLT";
        EXPECT_FALSE(l.LOGIN_Click());
        l.PasswordDigitata = "LUNGA1234";
        EXPECT_TRUE(l.LOGIN_Click());
    };
    EXPECT_TRUE(LOGIN::Controllo());
}

TEST_F(ReteCondivisa, LoginSituationOfTheSuiteOperator) {
    Ambiente& a = radice.env();
    a.UtenteCorrente = "Varnelo";
    const auto d = SituazioneLogin::CaricaSituazioneLogin();
    EXPECT_EQ(d.LabelServer, " //");
    EXPECT_EQ(d.LabelSQL, " //");
    EXPECT_EQ(d.LabelUtente, " Varnelo   (Operatore della Varnelo)");
    EXPECT_EQ(d.LabelCompLocale, " PC2");
    EXPECT_TRUE(d.List1.isEmpty());
    EXPECT_EQ(SQLserver::DescrizioneUtente("importato"), "Ufficio Protocollo (Marvo-Tarnwick)");
}

TEST_F(ReteCondivisa, UsersAreCopiedToTheRegistry) {
    avviaQui();
    Ambiente& a = radice.env();
    a.LoginAttivo = true;
    Dao::Database& db = a.DBUtente();
    utente(db, "MARIO", "PAROLA99", "SISISISISI");
    {
        auto registro = Dao::Database::ApriSQLite(share.path() + "/SQLserver/SQLserver.mdb");
        registro->Execute("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo, CAP) VALUES (?, 'vecchio', 'vecchia', ?)",
                          {Codifica("MARIO"), Codifica("NONONONONO")});
    }
    SQLserver::AllineaUtentiServer();
    auto registro = Dao::Database::ApriSQLite(share.path() + "/SQLserver/SQLserver.mdb");
    auto rs = registro->OpenRecordset("SELECT * FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIO")});
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(Decodifica(rs->Testo("StDesc")), "Nome di MARIO");
    EXPECT_TRUE(LOGIN::VerificaPassword(rs->Testo("Indirizzo"), "PAROLA99"));
    // The registry's rights stay its own.
    EXPECT_EQ(Decodifica(rs->Testo("CAP")), "NONONONONO");
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    // The administrator was not there: added.
    EXPECT_EQ(Dao::InteroDi(registro->Scalare("SELECT COUNT(*) FROM XTabUX")), 2);
}

TEST(BloccoPresenzaTest, OneProcessTurnsItsLockBothWays) {
    QTemporaryDir d;
    BloccoPresenza b(d.path() + "/a.mdb");
    EXPECT_TRUE(b.Condiviso());
    EXPECT_TRUE(b.Esclusivo());
    EXPECT_TRUE(b.Condiviso());
    EXPECT_TRUE(QFile::exists(d.path() + "/a.mdb.presenza"));
    b.Rilascia();
    EXPECT_EQ(b.StatoAttuale(), BloccoPresenza::Stato::Nessuno);
}

}  // namespace

namespace {

TEST_F(ReteCondivisa, NamingTheNetworkServer) {
    Ambiente& a = radice.env();
    const QString ini = a.RootPath + "/Varnelo.ini";
    const auto sql = [&] {
        QString v;
        Libreria::LeggiIni("Rete", "SQL", v, ini);
        return v;
    };
    {
        // Only an administrator may name it.
        a.DirittoA00 = false;
        ModulettoRete m;
        EXPECT_FALSE(m.Bottone()->isEnabled());
        EXPECT_EQ(m.LabelServer(), "Server: PC1");
    }
    a.DirittoA00 = true;
    ModulettoRete m;
    EXPECT_TRUE(m.Bottone()->isEnabled());
    // A computer whose registry does not answer: nothing written.
    m.NomeServer()->setText("pc9");
    EXPECT_FALSE(m.CollegaServer_Click());
    EXPECT_TRUE(m.Errore().startsWith("Errore 3024: "));
    EXPECT_EQ(sql(), "PC1");
    // One that answers: written in capitals, and the program must end.
    m.NomeServer()->setText("pc1");
    EXPECT_TRUE(m.CollegaServer_Click());
    EXPECT_EQ(sql(), "PC1");
    // An empty name leaves the file-share mode at the next start.
    m.NomeServer()->setText("");
    EXPECT_TRUE(m.CollegaServer_Click());
    EXPECT_EQ(sql(), "");
}

}  // namespace
