// The file-share network mode: the scrambler, the login and its rights, the
// start-up steps against a shared folder, and two computers at once (this
// test process and a second program started as another computer).
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "maintenance/DiskService.h"
#include "network/CambioPasswordRete.h"
#include "network/LOGIN.h"
#include "network/ModulettoRete.h"
#include "network/PGAbilitaUtenti.h"
#include "network/Password.h"
#include "network/SQLserver.h"
#include "network/SituazioneLogin.h"
#include "network/UtentiCondivisi.h"
#include "maintenance/ArchiviProva.h"
#include "maintenance/ScambioArchivio.h"
#include "platform/BloccoPresenza.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"
#include "support/CartellaAltroUtente.h"
#include "support/ConfrontoImmagini.h"
#include "support/ControlliFermi.h"
#include "support/OrdineTab.h"
#include "support/Funzione22.h"
#include "support/ProvaLunga.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/TestiInteri.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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
        azzeraRun();
        Ambiente& a = radice.env();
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
    // This computer local again, as a new process of it starts, the files
    // left as they are.
    void preparaLocale() {
        azzeraRun();
        radice.env().UserDB = Dao::Database::ApriSQLite(radice.env().ArchivioUtente);
    }
    void azzeraRun() {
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

    // A second computer's own root: the installed template, an archive of
    // its own unless `archivio` is false, and the settings naming PC1.
    QString radiceComputer(bool archivio = true) {
        auto radiceAltro = std::make_unique<QTemporaryDir>(CartellaTemporaneaComune() + "/liq-radice-XXXXXX");
        const QString r = radiceAltro->path();
        QDir().mkpath(r + "/PrgLIQ");
        QDir().mkpath(r + "/Paxoria");
        copia(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/PrgLIQ/ArkVuoto.mdb");
        if (archivio) copia(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/Paxoria/ArkPaxo.mdb");
        impostazioni(r, QStringLiteral("PC1"));
        radiciAltri.push_back(std::move(radiceAltro));
        return r;
    }
    // Starts the second-computer program as `nome` on a root (a new one
    // when empty) without waiting for it; `utenteSistema` (root only) runs
    // it as that system user.
    QProcess* lanciaComputer(const QString& nome, QString r = QString(), uid_t utenteSistema = 0) {
        if (r.isEmpty()) r = radiceComputer();
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("VARNELO_ROOT", r);
        e.insert("VARNELO_COMPUTER", nome);
        e.insert("XDG_CONFIG_HOME", r + "/.config");
        for (const QString& k : ambienteAltri.keys()) e.insert(k, ambienteAltri.value(k));
        QString programma = QStringLiteral(LIQ_BINARY_DIR "/prova_ComputerInRete");
        if (utenteSistema != 0) {
            // The build folder may be closed to that user: he runs a copy.
            if (!altroUtente) altroUtente = std::make_unique<CartellaAltroUtente>();
            programma = altroUtente->Programma(programma);
            EXPECT_FALSE(programma.isEmpty());
            e = altroUtente->Ambiente(e);
            p->setWorkingDirectory(altroUtente->path());
            e.insert("USER", "nobody");
            p->setChildProcessModifier([utenteSistema] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(utenteSistema) != 0 || ::setuid(utenteSistema) != 0) ::_exit(97);
            });
        }
        p->setProcessEnvironment(e);
        p->start(programma, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        altri.push_back(std::move(p));
        return altri.back().get();
    }
    // A second computer, started as PC1 or PC3, and the line it says once
    // it runs.
    QProcess* avviaComputer(const QString& nome, QString& riga) {
        QProcess* p = lanciaComputer(nome);
        riga = leggiRiga(*p);
        return p;
    }
    static void termina(QProcess& p) {
        comando(p, "fine");
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    // The writer rows of the shared archive, read as a third program would.
    int righeBlokCondivise() const {
        auto db = Dao::Database::ApriSQLite(share.path() + "/Paxoria/ArkPaxo.mdb");
        return static_cast<int>(Dao::InteroDi(db->Scalare("SELECT COUNT(*) FROM XBlok WHERE TREK = 'BLOK'")));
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

    // The operator of this computer types the administrator's name and
    // password.
    void operatoreAmministratore() {
        operatore = [](LOGIN& l) {
            l.CampoNome = "ADMIN";
            l.PasswordDigitata = "PAROLA123";
            l.LOGIN_Click();
        };
    }
    // This computer's start-up in the file-share mode, up to the session.
    void avviaQui() {
        operatoreAmministratore();
        SQLserver::AvviaRete();
        ASSERT_TRUE(LOGIN::Controllo());
        SQLserver::RegistraSessione();
    }
    int righe(const char* trek) {
        return static_cast<int>(Dao::InteroDi(radice.env().DBUtente().Scalare(
            "SELECT COUNT(*) FROM XBlok WHERE TREK = ?", {QString::fromLatin1(trek)})));
    }

    RadiceTemporanea radice;
    // Where another system user may reach it (one test runs a computer as "nobody").
    QTemporaryDir share{CartellaTemporaneaComune() + "/liq-condivisa-XXXXXX"};
    Registratore reg;
    int dialoghi = 0;
    std::function<void(LOGIN&)> operatore;
    std::vector<std::unique_ptr<QProcess>> altri;
    std::vector<std::unique_ptr<QTemporaryDir>> radiciAltri;
    std::unique_ptr<CartellaAltroUtente> altroUtente;
    // Extra environment of the second computers (who logs in there).
    QProcessEnvironment ambienteAltri;

    // The program's own dialog, for the tests that drive its window.
    LOGIN::Mostra vecchiaMostra_;

private:
    QByteArray vecchioComputer_;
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
        if (!c.standAlone) {
            // The office's users are on the share: nobody logs in, nor
            // becomes the administrator of this computer's empty archive.
            EXPECT_TRUE(LOGIN::LoginRichiesto());
            LOGIN l;
            EXPECT_FALSE(l.NuovoAmministratore);
            l.CampoNome = "CHIUNQUE";
            l.PasswordDigitata = l.ConfermaPassword = "QUALSIASI1";
            EXPECT_FALSE(l.LOGIN_Click());
            EXPECT_EQ(l.List1, QStringList{" Nome utente non abilitato!"});
            EXPECT_EQ(Dao::InteroDi(a.DBUtente().Scalare("SELECT COUNT(*) FROM XTabUX")), 0);
        }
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

// A computer killed at any file operation of SQLite on the shared archive,
// inside a commit or inside its start, leaves at worst a journal in the
// shared folder: the next computer that starts settles it (copied aside,
// then played back under SQLite's write lock), becomes the writer and
// works; the killed commit is there whole or not at all. Never "the
// server does not answer", never a user refused.
TEST_F(ReteCondivisa, AComputerKilledAtAnyFileOperationLocksNobodyOut) {
    const QString cartella = share.path() + "/Paxoria";
    const QString condiviso = cartella + "/ArkPaxo.mdb";
    // The long form kills before every operation of a commit (and of the
    // end of work that follows it) and of a start, until the run goes
    // through; the everyday one before a few, journal written or not.
    struct Fase {
        const char* nome;
        QString da;
        std::vector<int> ogniGiorno;
    };
    for (const Fase& f : {Fase{"commit", "salva", {3, 14, 17}}, Fase{"start", QString(), {11, 27}}}) {
        std::vector<int> passi = f.ogniGiorno;
        if (ProvaLunga()) {
            passi.clear();
            for (int n = 1; n < 200; ++n) passi.push_back(n);
        }
        int uccisi = 0, caldi = 0;
        bool ucciso = true;
        for (size_t i = 0; i < passi.size() && ucciso; ++i) {
            const int n = passi[i];
            SCOPED_TRACE(QString("%1, killed before file operation %2").arg(f.nome).arg(n).toStdString());
            QDir(cartella).removeRecursively();
            preparaFile();
            ambienteAltri.insert("LIQ_PROVA_UCCIDI", QString::number(n));
            ambienteAltri.insert("LIQ_PROVA_UCCIDI_FILE", condiviso);
            if (!f.da.isEmpty()) ambienteAltri.insert("LIQ_PROVA_UCCIDI_DA", f.da);
            QProcess* pc1 = lanciaComputer("PC1");
            QString riga = leggiRiga(*pc1);
            if (riga.startsWith("PRONTO")) {
                comando(*pc1, "salva dato");
                if (leggiRiga(*pc1) == "OK") comando(*pc1, "fine");
            }
            if (pc1->state() != QProcess::NotRunning) {
                ASSERT_TRUE(pc1->waitForFinished(20000));
            }
            ucciso = pc1->exitStatus() == QProcess::CrashExit;
            uccisi += ucciso ? 1 : 0;
            const bool caldo = ScambioArchivio::GiornaleDaApplicare(condiviso);
            caldi += caldo ? 1 : 0;
            const QByteArray archivioLasciato = caldo ? ArchiviProva::Impronta(condiviso) : QByteArray();
            const QByteArray giornaleLasciato = caldo ? ArchiviProva::Impronta(condiviso + "-journal") : QByteArray();
            ambienteAltri = QProcessEnvironment();

            QProcess* pc3 = avviaComputer("PC3", riga);
            EXPECT_EQ(riga, "PRONTO 0 1 1");
            comando(*pc3, "salva dopo");
            EXPECT_EQ(leggiRiga(*pc3), "OK");
            termina(*pc3);
            EXPECT_FALSE(QFile::exists(condiviso + "-journal"));
            // The pair the dead computer left was kept aside, byte for
            // byte, before the journal was played back.
            if (caldo) {
                const QStringList giornali = QDir(cartella).entryList({"ArkPaxo.mdb.*.bak-journal"});
                ASSERT_EQ(giornali.size(), 1);
                EXPECT_EQ(ArchiviProva::Impronta(cartella + "/" + giornali[0]), giornaleLasciato);
                EXPECT_EQ(ArchiviProva::Impronta(cartella + "/" + giornali[0].chopped(8)), archivioLasciato);
            }
            auto db = Dao::Database::ApriSQLite(condiviso, {.soloLettura = true});
            EXPECT_EQ(Dao::TestoDi(db->Scalare("PRAGMA integrity_check")), "ok");
            const int dato = static_cast<int>(Dao::InteroDi(db->Scalare("SELECT COUNT(*) FROM TGenerica WHERE Alpha = 'dato'")));
            EXPECT_LE(dato, 1);
            if (!ucciso) {
                EXPECT_EQ(dato, 1);
            }
            EXPECT_EQ(Dao::InteroDi(db->Scalare("SELECT COUNT(*) FROM TGenerica WHERE Alpha = 'dopo'")), 1);
        }
        if (ProvaLunga()) {
            EXPECT_FALSE(ucciso) << "more file operations than the test tries";
        }
        EXPECT_GT(uccisi, 0);
        EXPECT_GT(caldi, 0) << "no kill left a journal to settle";
    }
}

// A shared archive found damaged at a computer's start meets the repair,
// never "the computer does not answer": there, when nobody else has it
// open; with another computer on it, the office is told to close the
// program everywhere and the archive is left as it is.
TEST_F(ReteCondivisa, ADamagedSharedArchiveMeetsTheRepair) {
    const QString condiviso = share.path() + "/Paxoria/ArkPaxo.mdb";
    auto contenuto = [&] {
        QFile f(condiviso);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    ASSERT_EQ(riga, "PRONTO 0 1 1");
    {
        QFile f(condiviso);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(100);
        f.write(QByteArray(4000, '\x5a'));
    }
    const QByteArray danneggiato = contenuto();
    EXPECT_THROW(SQLserver::AvviaRete(), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("altri computer lo hanno aperto")) << reg.messaggi[0].testo.toStdString();
    EXPECT_EQ(contenuto(), danneggiato);
    pc1->kill();
    ASSERT_TRUE(pc1->waitForFinished(10000));

    // Alone on it: the repair, then a start that works.
    preparaLocale();
    reg.messaggi.clear();
    EXPECT_THROW(SQLserver::AvviaRete(), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 2u);
    EXPECT_EQ(reg.messaggi[0].testo, "Errore di apertura del database\n       Provare la riparazione?");
    EXPECT_TRUE(reg.messaggi[1].testo.startsWith("      Database riparato!")) << reg.messaggi[1].testo.toStdString();
    EXPECT_TRUE(ScambioArchivio::ArchivioSano(condiviso));
    preparaLocale();
    reg.messaggi.clear();
    avviaQui();
    EXPECT_TRUE(radice.env().ModoReteCondivisa);
    EXPECT_EQ(radice.env().SoloLettura, 0);
    EXPECT_TRUE(reg.messaggi.empty());
}

TEST_F(ReteCondivisa, TwoStartsAtOnceNeverMakeTwoWriters) {
    // Two programs started together on one share, as two computers or two
    // cloned ones with the same name: one writes, the other reads, and the
    // reader's end of work leaves the writer's row alone.
    const int giri = qEnvironmentVariableIntValue("LIQ_PROVA_LUNGA") ? 100 : 2;
    struct Caso {
        const char* nome;
        QString primo, secondo;
    };
    const Caso casi[] = {{"two computers", "PC1", "PC3"}, {"the same name twice", "PC1", "PC1"}};
    const QString radici[2] = {radiceComputer(), radiceComputer()};
    for (const Caso& c : casi) {
        for (int giro = 0; giro < giri; ++giro) {
            SCOPED_TRACE(std::string(c.nome) + ", start " + std::to_string(giro));
            QProcess* p[2] = {lanciaComputer(c.primo, radici[0]), lanciaComputer(c.secondo, radici[1])};
            const QString righe[2] = {leggiRiga(*p[0]), leggiRiga(*p[1])};
            const int scrittori = (righe[0] == "PRONTO 0 1 1") + (righe[1] == "PRONTO 0 1 1");
            const int lettori = (righe[0] == "PRONTO 1 1 0") + (righe[1] == "PRONTO 1 1 0");
            ASSERT_EQ(scrittori, 1) << righe[0].toStdString() << " / " << righe[1].toStdString();
            ASSERT_EQ(lettori, 1);
            EXPECT_EQ(righeBlokCondivise(), 1);
            QProcess* lettore = righe[0] == "PRONTO 1 1 0" ? p[0] : p[1];
            termina(*lettore);
            EXPECT_EQ(righeBlokCondivise(), 1);
            termina(*(lettore == p[0] ? p[1] : p[0]));
            EXPECT_EQ(righeBlokCondivise(), 0);
        }
    }
}

TEST_F(ReteCondivisa, ARowTakenDuringTheLoginLeavesThisRunReadOnly) {
    Ambiente& a = radice.env();
    // This start found nobody and cleaned the archive...
    SQLserver::AvviaRete();
    ASSERT_TRUE(a.ModoReteCondivisa);
    EXPECT_EQ(a.SoloLettura, 0);
    // ...but while its login window is open another computer becomes the
    // writer.
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    ASSERT_EQ(riga, "PRONTO 0 1 1");
    operatoreAmministratore();
    ASSERT_TRUE(LOGIN::Controllo());
    SQLserver::RegistraSessione();
    EXPECT_NE(a.SoloLettura, 0);
    EXPECT_FALSE(SQLserver::Scrittore());
    EXPECT_EQ(SQLserver::NotizieMenu().LabelServer, "Collegato al server PC1.\nProcedura attiva solo in lettura.");

    // Whatever road tries it, the read-only run changes nothing of the
    // shared archive, its users and passwords included; its own scratch
    // tables and connection rows it may.
    Dao::Database& db = a.DBUtente();
    for (const char* sql : {"INSERT INTO TGenerica (StCode1, Alpha) VALUES ('PROVA', 'lettore')",
                            "UPDATE XTabUX SET Stato = Stato", "UPDATE XBlok SET Prog = Prog WHERE TREK = 'UTE'",
                            "UPDATE TGenerica SET Alpha = 'x'", "DELETE FROM TGenerica",
                            "CREATE TABLE Appunti (x TEXT)", "CREATE INDEX IxProva ON TGenerica (Alpha)",
                            "DROP TABLE TGenerica", "ALTER TABLE TGenerica ADD COLUMN Nuova TEXT"}) {
        SCOPED_TRACE(sql);
        const bool consentito = QString::fromLatin1(sql).contains("XBlok");
        try {
            db.Execute(QString::fromLatin1(sql));
            EXPECT_TRUE(consentito);
        } catch (const Dao::DaoError& e) {
            EXPECT_FALSE(consentito);
            EXPECT_EQ(e.Number(), Dao::ErrNonAggiornabile);
            EXPECT_EQ(e.Description(), QString::fromUtf8(SQLserver::kSoloLetturaRete));
        }
    }
    db.Execute("CREATE TEMP TABLE AppuntiDelLettore (x TEXT)");
    db.Execute("INSERT INTO AppuntiDelLettore VALUES ('ok')");
    EXPECT_EQ(righe("UTE"), 2);
    SQLserver::RilasciaBlocco();
    SQLserver::RimuoviUtenteCollegato();
    EXPECT_EQ(righe("UTE"), 1);
    // The writer's row stays with the writer, and its work is whole.
    EXPECT_EQ(righe("BLOK"), 1);
    comando(*pc1, "salva registrato da PC1");
    EXPECT_EQ(leggiRiga(*pc1), "OK");
    EXPECT_EQ(Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM TGenerica WHERE StCode1 = 'PROVA'")), 1);
}

TEST_F(ReteCondivisa, AWriterThatDiedGivesWayWhileOthersWork) {
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    ASSERT_EQ(riga, "PRONTO 0 1 1");
    QProcess* pc3 = avviaComputer("PC3", riga);
    ASSERT_EQ(riga, "PRONTO 1 1 0");
    pc1->kill();   // SIGKILL: no end of work
    ASSERT_TRUE(pc1->waitForFinished(10000));

    // PC3 keeps the archive open, so this start is not exclusive: the
    // dead writer is known by its lock, gone with its process.
    avviaQui();
    Ambiente& a = radice.env();
    EXPECT_EQ(a.SoloLettura, 0);
    EXPECT_TRUE(SQLserver::Scrittore());
    auto rs = a.DBUtente().OpenRecordset("SELECT computer FROM XBlok WHERE TREK = 'BLOK'");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Testo("computer"), "PC2");
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    termina(*pc3);
}

TEST_F(ReteCondivisa, AShareThisSystemUserCannotWriteIsSaidAsSuch) {
    // The share's archive belongs to another system user and only he may
    // write it: the computer is told the file and the reason, not that
    // another computer holds it, and nobody logs in on its local archive.
    const QString archivio = share.path() + "/Paxoria/ArkPaxo.mdb";
    const bool amministratore = ::geteuid() == 0;
    const QString r = radiceComputer();
    for (const QString& d : {share.path(), share.path() + "/Paxoria", share.path() + "/SQLserver", share.path() + "/PrgLIQ"})
        ::chmod(QFile::encodeName(d).constData(), 0755);
    for (const QString& f : {archivio, share.path() + "/SQLserver/SQLserver.mdb", share.path() + "/PrgLIQ/ArkVuoto.mdb"})
        ::chmod(QFile::encodeName(f).constData(), amministratore ? 0644 : 0444);
    uid_t utente = 0;
    if (amministratore) {
        // Run as "nobody": its own root is its own.
        utente = 65534;
        QProcess::execute("chown", {"-R", "65534:65534", r});
    }
    QProcess* p = lanciaComputer("PC3", r, utente);
    const QString riga = leggiRiga(*p);
    EXPECT_TRUE(riga.startsWith("RIFIUTATO L'archivio " + archivio + " non e' scrivibile dall'utente ")) << riga.toStdString();
    EXPECT_FALSE(riga.contains("bloccato da un altro computer"));
    EXPECT_TRUE(riga.endsWith("||  Nome utente non abilitato!")) << riga.toStdString();
    EXPECT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 3);
    ::chmod(QFile::encodeName(archivio).constData(), 0600);
}

// The command of the README that makes a computer the archive computer.
struct EsitoComando {
    int codice = -1;
    QStringList righe;
};
EsitoComando inizializzaCondivisione(const QString& radiceCondivisa, const QString& computer, const QString& montaggio) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("VARNELO_ROOT", radiceCondivisa);
    e.insert("VARNELO_COMPUTER", computer);
    e.insert("XDG_CONFIG_HOME", radiceCondivisa + "/.config");
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(LIQ_BINARY_DIR "/liq"), {"--share-init", montaggio});
    EXPECT_TRUE(p.waitForFinished(30000));
    EsitoComando esito;
    esito.codice = p.exitCode();
    esito.righe = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return esito;
}

TEST_F(ReteCondivisa, ANewOfficeFollowsTheReadmeRecipe) {
    // The README's recipe: a group folder with the set-group-ID bit, the
    // program installed in it, then the one command on the archive computer.
    QFile readme(QStringLiteral(LIQ_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString ricetta = QString::fromUtf8(readme.readAll());
    ASSERT_TRUE(ricetta.contains("install -d -g ufficio -m 2770 /srv/Varnelo"));
    ASSERT_TRUE(ricetta.contains("VARNELO_ROOT=/srv/Varnelo liq --share-init /mnt/pc1/Varnelo"));
    ASSERT_TRUE(ricetta.contains("The administrator types function **21**"));

    QTemporaryDir nuova;
    const QString s = nuova.path();
    ::chmod(QFile::encodeName(s).constData(), 02770);
    QDir().mkpath(s + "/PrgLIQ");
    QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), s + "/PrgLIQ/ArkVuoto.mdb");
    // The archive computer's own settings hold the school's data, as a
    // stand-alone office has them.
    {
        QFile ini(s + "/Varnelo.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Personalizza documenti]\r\nCodiceINPDAP=5012345\r\nProvincia=Pisa\r\n[INPS]\r\nSedeInail=Pisa\r\n");
    }
    // Here the other computers "mount" the folder where it is.
    const EsitoComando prima = inizializzaCondivisione(s, "PC1", s);
    ASSERT_EQ(prima.codice, 0) << prima.righe.join('\n').toStdString();
    EXPECT_EQ(prima.righe.mid(prima.righe.size() - 4), (QStringList{"[Rete]", "SQL=PC1", "[Mounts]", "PC1=" + s}));
    // Nothing it made itself is warned about: it set the modes itself.
    EXPECT_FALSE(prima.righe.join('\n').contains("ATTENZIONE")) << prima.righe.join('\n').toStdString();
    // The archive and the registry are the office group's only, in the
    // folder's group; the folders it made too.
    struct stat cartella {};
    ASSERT_EQ(::stat(QFile::encodeName(s).constData(), &cartella), 0);
    for (const auto& [file, modo] : {std::pair{s + "/Paxoria/ArkPaxo.mdb", 0660}, std::pair{s + "/SQLserver/SQLserver.mdb", 0660},
                                     std::pair{s + "/Paxoria", 02770}, std::pair{s + "/SQLserver", 02770}}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(modo)) << file.toStdString();
        EXPECT_EQ(st.st_gid, cartella.st_gid) << file.toStdString();
    }
    // The school's data: one copy for the office, in the archive.
    {
        auto archivio = Dao::Database::ApriSQLite(s + "/Paxoria/ArkPaxo.mdb");
        const auto scuola = Libreria::DatiScuolaDellArchivio(*archivio);
        EXPECT_EQ(scuola.value("CODICEINPDAP"), "5012345");
        EXPECT_EQ(scuola.value("PROVINCIA"), "Pisa");
        EXPECT_EQ(scuola.value("SEDEINAIL"), "Pisa");
        EXPECT_TRUE(scuola.contains("NOMEPRESIDE"));
    }
    {
        auto registro = Dao::Database::ApriSQLite(s + "/SQLserver/SQLserver.mdb");
        for (const char* chiave : {"Server", "ArkPaxo"}) {
            EXPECT_EQ(Decodifica(Dao::TestoDi(registro->Scalare("SELECT Path FROM SQLserver WHERE Nome = ?",
                                                                {Codifica(QString::fromLatin1(chiave))}))),
                      "PC1")
                << chiave;
        }
    }
    QFile ini(s + "/Varnelo.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray impostazioni = ini.readAll();
    ini.close();
    EXPECT_TRUE(impostazioni.contains("SQL=PC1")) << impostazioni.toStdString();
    EXPECT_TRUE(impostazioni.contains(("PC1=" + s).toUtf8())) << impostazioni.toStdString();

    // A second run changes nothing and says so.
    const EsitoComando seconda = inizializzaCondivisione(s, "PC1", s);
    EXPECT_EQ(seconda.codice, 0);
    EXPECT_TRUE(seconda.righe.contains("Nessuna modifica: PC1 e' gia' il computer dell'archivio."))
        << seconda.righe.join('\n').toStdString();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), impostazioni);
    ini.close();

    // Another computer, with nothing but the printed lines in its own
    // settings, starts as the office's first: its login makes the
    // administrator, and it writes.
    const QString r2 = radiceComputer(false);
    QFile ini2(r2 + "/Varnelo.ini");
    ASSERT_TRUE(ini2.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini2.write((prima.righe.mid(prima.righe.size() - 4).join("\r\n") + "\r\n").toUtf8());
    ini2.close();
    QProcess* pc2 = lanciaComputer("PC2", r2);
    EXPECT_EQ(leggiRiga(*pc2), "PRONTO 0 1 1");
    // The administrator gives a clerk an account (menu function 21), with a
    // first password the clerk must change.
    comando(*pc2, "utente MARIO INIZIALE1 A0 Mario Rossi");
    EXPECT_EQ(leggiRiga(*pc2), "OK");
    // The archive computer itself then works on its own share, read-only
    // while PC2 writes.
    QProcess* pc1 = lanciaComputer("PC1", s);
    EXPECT_EQ(leggiRiga(*pc1), "PRONTO 1 1 0");
    termina(*pc1);
    termina(*pc2);

    // The clerk starts PC2. His initial password alone does not let him in;
    // with a new one of his own it does.
    const auto accedi = [&](const char* utente, const char* password, const char* nuova = "") {
        ambienteAltri = QProcessEnvironment();
        ambienteAltri.insert("LIQ_PROVA_UTENTE", utente);
        ambienteAltri.insert("LIQ_PROVA_PASSWORD", password);
        if (*nuova) ambienteAltri.insert("LIQ_PROVA_NUOVA", nuova);
        QProcess* p = lanciaComputer("PC2", r2);
        const QString riga = leggiRiga(*p);
        if (riga.startsWith("RIFIUTATO")) {
            EXPECT_TRUE(p->waitForFinished(10000));
        }
        return std::make_pair(p, riga);
    };
    const auto erroriMario = [&s] {
        auto db = Dao::Database::ApriSQLite(s + "/Paxoria/ArkPaxo.mdb");
        return UtentiCondivisi::LeggiErrori(*db, "MARIO");
    };
    const auto primo = accedi("MARIO", "INIZIALE1");
    EXPECT_TRUE(primo.second.startsWith("RIFIUTATO") && primo.second.contains("Primo accesso")) << primo.second.toStdString();
    const auto secondo = accedi("MARIO", "INIZIALE1", "MARIO2026");
    ASSERT_EQ(secondo.second, "PRONTO 0 1 1");
    // Function 22: he chooses another; adding users is not his to do.
    comando(*secondo.first, "password MARIO2026 ROSSI2027");
    EXPECT_EQ(leggiRiga(*secondo.first), "OK");
    comando(*secondo.first, "utente ANNA INIZIALE2 A0");
    EXPECT_EQ(leggiRiga(*secondo.first), "NEGATO");
    termina(*secondo.first);
    // An old password is refused, and counted in the shared archive.
    const auto errata = accedi("MARIO", "MARIO2026");
    EXPECT_TRUE(errata.second.endsWith("La password di accesso non e' corretta.")) << errata.second.toStdString();
    EXPECT_EQ(erroriMario().numero, 1);
    // As after five wrong tries just now: the next start waits, right
    // password and all, and once the pause has passed he gets in.
    {
        auto db = Dao::Database::ApriSQLite(s + "/Paxoria/ArkPaxo.mdb");
        db->Execute("UPDATE XBlok SET Prog = 5 WHERE TREK = 'ERRLOGIN' AND Utente = 'MARIO'");
    }
    const auto attesa = accedi("MARIO", "ROSSI2027");
    EXPECT_TRUE(attesa.second.startsWith("RIFIUTATO") && attesa.second.contains("attendere")) << attesa.second.toStdString();
    {
        const QDateTime prima = QDateTime::currentDateTime().addSecs(-60);
        auto db = Dao::Database::ApriSQLite(s + "/Paxoria/ArkPaxo.mdb");
        db->Execute("UPDATE XBlok SET XDate = ?, XTime = ? WHERE TREK = 'ERRLOGIN'",
                    {prima.date().toString(Qt::ISODate), prima.time().toString("HH:mm:ss")});
    }
    const auto dentro = accedi("MARIO", "ROSSI2027");
    EXPECT_EQ(dentro.second, "PRONTO 0 1 1");
    termina(*dentro.first);
    EXPECT_EQ(erroriMario().numero, 0);
    ambienteAltri = QProcessEnvironment();

    // A registry that names another computer is never taken over.
    {
        auto registro = Dao::Database::ApriSQLite(s + "/SQLserver/SQLserver.mdb");
        registro->Execute("UPDATE SQLserver SET Path = ? WHERE Nome = ?", {Codifica("PC9"), Codifica("Server")});
    }
    const EsitoComando altro = inizializzaCondivisione(s, "PC1", s);
    EXPECT_EQ(altro.codice, 1);
    EXPECT_TRUE(altro.righe.join('\n').contains("nomina gia' il computer PC9")) << altro.righe.join('\n').toStdString();
    auto registro = Dao::Database::ApriSQLite(s + "/SQLserver/SQLserver.mdb");
    EXPECT_EQ(Decodifica(Dao::TestoDi(registro->Scalare("SELECT Path FROM SQLserver WHERE Nome = ?", {Codifica("Server")}))),
              "PC9");
}

TEST(BloccoPresenzaTest, ALockFileThatCannotBeOpenedSaysWhy) {
    QTemporaryDir d;
    const QString archivio = d.path() + "/ArkPaxo.mdb";
    // A folder in place of the lock file cannot be opened by anyone.
    ASSERT_TRUE(QDir().mkpath(BloccoPresenza::FilePresenza(archivio)));
    BloccoPresenza b(archivio);
    EXPECT_FALSE(b.Condiviso());
    EXPECT_TRUE(b.Errore().startsWith("Il file " + BloccoPresenza::FilePresenza(archivio) + " non si puo' aprire"))
        << b.Errore().toStdString();
    // The writer's lock file is made group-writable whatever the umask,
    // and no one else's.
    EXPECT_TRUE(b.PrendiScrittura());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(archivio + ".scrittore").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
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
    operatore = [&a](LOGIN& l) {
        EXPECT_FALSE(l.NuovoAmministratore);
        l.CampoNome = "ADMIN";
        l.PasswordDigitata = "QUOLT";
        EXPECT_FALSE(l.LOGIN_Click());
        // The right one is taken once the wrong one's pause has passed.
        l.PasswordDigitata = "LUNGA1234";
        EXPECT_FALSE(l.LOGIN_Click());
        a.DBUtente().Execute("UPDATE XBlok SET XDate = '2020-01-01' WHERE TREK = 'ERRLOGIN'");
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
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(&m);
    // A computer whose registry does not answer: nothing written; the
    // window says why on a line kept for it, and nothing below it moves.
    m.NomeServer()->setText("pc9");
    EXPECT_FALSE(m.CollegaServer_Click());
    EXPECT_TRUE(m.Errore().startsWith("Errore 3024: "));
    EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(&m)));
    EXPECT_TRUE(TestiInteri::Interi(&m));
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

// ---- Users and passwords of the shared archive ---------------------------------

TEST(PasswordNuova, OnlyWhatTheLoginLetsBeTyped) {
    const struct {
        const char* password;
        const char* errore;   // the start of the reason, "" when accepted
    } casi[] = {
        {"ROSSI2027", ""},
        {"12345678", ""},
        {"CORTA12", "La password deve avere almeno 8"},
        {"rossi2027", "La password puo' contenere solo lettere maiuscole"},
        {"ROSSÌ2027", "La password puo' contenere solo lettere maiuscole"},
        {"ROSSI 2027", "La password puo' contenere solo lettere maiuscole"},
        {"MARIOROSSI", "La password non puo' essere uguale al nome utente"},
    };
    for (const auto& c : casi) {
        const QString r = Password::Controlla(QString::fromUtf8(c.password), "marioRossi");
        const QString atteso = QString::fromUtf8(c.errore);
        EXPECT_TRUE(atteso.isEmpty() ? r.isEmpty() : r.startsWith(atteso)) << c.password << ": " << r.toStdString();
    }
}

// The users window of the file-share mode, opened by the administrator on
// the shared archive.
TEST_F(ReteCondivisa, TheAdministratorAddsAndRevokesUsers) {
    avviaQui();
    Dao::Database& db = radice.env().DBUtente();
    const auto finestra = [] {
        auto w = std::make_unique<PGAbilitaUtenti>();
        w->Form_Load();
        return w;
    };
    const auto righeElenco = [](QListWidget* l) {
        QStringList r;
        for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
        return r;
    };
    const auto utenti = [&db] { return Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM XTabUX")); };
    auto w = finestra();
    EXPECT_EQ(righeElenco(w->Elenco(1)), QStringList{"ADMIN (Nome di ADMIN)"});
    w->NomeUtente()->setText("MARIOROSSI");
    w->NomeUtente_LostFocus();
    EXPECT_EQ(w->Label4()->text(), "Nuovo Utente");
    EXPECT_FALSE(w->PasswordIniziale()->isHidden());
    w->NomeCompleto()->setText("Mario Rossi");
    w->Mansione()->setText("Segreteria");
    w->CheckUpdate()->setChecked(true);
    // No password, a short one, one the login cannot type, the user name.
    // (Small letters never stay in the box: they become capitals there.)
    for (const char* p : {"", "CORTA12", "INIZIALÈ1", "MARIOROSSI"}) {
        w->PasswordIniziale()->setText(p);
        reg.messaggi.clear();
        EXPECT_TRUE(w->Form_KeyDown(120));
        EXPECT_FALSE(w->Chiusa()) << p;
        ASSERT_EQ(reg.messaggi.size(), 1u) << p;
        EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Password iniziale del nuovo utente: ")) << reg.messaggi[0].testo.toStdString();
    }
    EXPECT_EQ(utenti(), 1);
    w->PasswordIniziale()->setText("INIZIALE1");
    EXPECT_TRUE(w->Form_KeyDown(120));
    EXPECT_TRUE(w->Chiusa());
    EXPECT_EQ(radice.env().UltimaConferma, "Abilitazione dell'utente MARIOROSSI registrata.");
    {
        auto rs = db.OpenRecordset("SELECT * FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIOROSSI")});
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(Decodifica(rs->Testo("StDesc")), "Mario Rossi");
        EXPECT_EQ(Decodifica(rs->Testo("Comune")), "Segreteria");
        EXPECT_EQ(Decodifica(rs->Testo("CAP")), "SINONONONO");
        EXPECT_TRUE(rs->Testo("Indirizzo").startsWith("$argon2id$"));
        EXPECT_TRUE(LOGIN::VerificaPassword(rs->Testo("Indirizzo"), "INIZIALE1"));
        EXPECT_EQ(rs->Testo("Stato"), "CAMBIOPW");
    }

    // Shown again: his rights, and no password box (his is his own).
    w = finestra();
    EXPECT_EQ(righeElenco(w->Elenco(1)), (QStringList{"ADMIN (Nome di ADMIN)", "MARIOROSSI (Mario Rossi)"}));
    w->Elenco_Click(1, 1);
    EXPECT_TRUE(w->CheckUpdate()->isChecked());
    EXPECT_FALSE(w->CheckAdmin()->isChecked());
    EXPECT_TRUE(w->PasswordIniziale()->isHidden());

    // The office's only administrator keeps his right and his account.
    w->Elenco_Click(1, 0);
    ASSERT_TRUE(w->CheckAdmin()->isChecked());
    w->CheckAdmin()->setChecked(false);
    for (int tasto : {120, 115}) {
        reg.messaggi.clear();
        EXPECT_TRUE(w->Form_KeyDown(tasto));
        EXPECT_FALSE(w->Chiusa());
        ASSERT_EQ(reg.messaggi.size(), 1u);
        EXPECT_TRUE(reg.messaggi[0].testo.contains("e' l'unico amministratore")) << reg.messaggi[0].testo.toStdString();
    }
    EXPECT_EQ(Decodifica(Dao::TestoDi(db.Scalare("SELECT CAP FROM XTabUX WHERE StCode1 = ?", {Codifica("ADMIN")}))),
              "SISISISISI");

    // Revoking the clerk removes his row; a name nobody has is refused.
    w = finestra();
    w->NomeUtente()->setText("NESSUNO");
    EXPECT_TRUE(w->Form_KeyDown(115));
    EXPECT_FALSE(w->Chiusa());
    w->NomeUtente()->setText("MARIOROSSI");
    EXPECT_TRUE(w->Form_KeyDown(115));
    EXPECT_TRUE(w->Chiusa());
    EXPECT_EQ(radice.env().UltimaConferma, "Abilitazione dell'utente MARIOROSSI revocata.");
    EXPECT_EQ(utenti(), 1);
}

// Function 21 worked from the keyboard alone: Tab goes down the window's
// rows, the new user's password box among them once it shows, so the
// password typed there is the one F9 stores. Each state of the window (a
// new user, an existing one) has Tab in the order of its rows.
TEST_F(ReteCondivisa, Function21IsWorkedFromTheKeyboardInTheOrderOfItsRows) {
    avviaQui();
    Dao::Database& db = radice.env().DBUtente();
    PGAbilitaUtenti w;
    w.Form_Load();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.NomeUtente()->setFocus();
    const auto tasto = [](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
        QCoreApplication::processEvents();
    };
    const auto scrivi = [](const char* testo) { QTest::keyClicks(QApplication::focusWidget(), testo); };
    ASSERT_EQ(QApplication::focusWidget(), w.NomeUtente());
    scrivi("mariorossi");
    tasto(Qt::Key_Tab);
    EXPECT_EQ(w.Label4()->text(), "Nuovo Utente");
    ASSERT_EQ(QApplication::focusWidget(), w.NomeCompleto());
    EXPECT_TRUE(OrdineTab::SegueLeRighe(&w));
    scrivi("Mario Rossi");
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.Mansione());
    scrivi("Segreteria");
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.PasswordIniziale()) << "the password box is the next row";
    scrivi("iniziale1");
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.CheckAdmin());
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.CheckUpdate());
    tasto(Qt::Key_Space);
    EXPECT_TRUE(w.CheckUpdate()->isChecked());
    // Back up the rows with Shift+Tab, and round by Enter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), w.PasswordIniziale());
    w.Mansione()->setFocus();
    tasto(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.PasswordIniziale()) << "Enter goes there too";
    tasto(Qt::Key_F9);
    EXPECT_TRUE(w.Chiusa());
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "MARIOROSSI", "INIZIALE1"));
    EXPECT_EQ(Decodifica(Dao::TestoDi(db.Scalare("SELECT CAP FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIOROSSI")}))),
              "SINONONONO");

    // An existing user: no password row, and Tab passes over its place.
    PGAbilitaUtenti altra;
    altra.Form_Load();
    altra.show();
    altra.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&altra));
    altra.Elenco_Click(1, 1);
    ASSERT_EQ(altra.NomeUtente()->text(), "MARIOROSSI");
    EXPECT_TRUE(altra.PasswordIniziale()->isHidden());
    EXPECT_TRUE(OrdineTab::SegueLeRighe(&altra));
    altra.Mansione()->setFocus();
    tasto(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), altra.CheckAdmin());
    tasto(Qt::Key_Escape);
}

TEST_F(ReteCondivisa, AFirstLoginAndFunction22ChangeThePassword) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "Segreteria", {false, true, false, false, false}}, "INIZIALE1");
    a.ServerRete = "PC1";
    LOGIN l;
    l.CampoNome = "MARIO";
    l.PasswordDigitata = "INIZIALE1";
    EXPECT_FALSE(l.LOGIN_Click());
    EXPECT_TRUE(l.CambioObbligato);
    EXPECT_TRUE(l.List1.value(0).contains("Primo accesso"));
    EXPECT_EQ(l.PausaMs, 0) << "a right password is no wrong try";
    // (Each try checks the password first; the rules of the new one are
    // tested on their own above.)
    const struct {
        const char* nuova;
        const char* ripetuta;
        const char* messaggio;
    } rifiuti[] = {
        {"NUOVA2026", "NUOVA2027", " Le due password non coincidono"},
        {"INIZIALE1", "INIZIALE1", " La nuova password deve essere diversa"},
    };
    for (const auto& c : rifiuti) {
        l.PasswordDigitata = "INIZIALE1";
        l.NuovaPassword = c.nuova;
        l.ConfermaNuova = c.ripetuta;
        EXPECT_FALSE(l.LOGIN_Click()) << c.nuova;
        EXPECT_TRUE(l.List1.value(0).startsWith(c.messaggio)) << l.List1.join('|').toStdString();
        EXPECT_TRUE(UtentiCondivisi::CambioRichiesto(db, "MARIO"));
    }
    l.PasswordDigitata = "INIZIALE1";
    l.NuovaPassword = l.ConfermaNuova = "NUOVA2026";
    ASSERT_TRUE(l.LOGIN_Click());
    EXPECT_TRUE(a.DirittoA0);
    EXPECT_FALSE(UtentiCondivisi::CambioRichiesto(db, "MARIO"));

    // Function 22 in this mode: the program's own dialog, not the suite's
    // module.
    int mostrato = 0;
    const auto vecchia = CambioPasswordRete::ImpostaMostra([&](CambioPasswordRete& c) {
        ++mostrato;
        EXPECT_EQ(c.Utente, "MARIO");
        c.Attuale = "NUOVA2026";
        c.Nuova = "ROSSI2027";
        c.Ripetuta = "ROSSI2028";
        EXPECT_FALSE(c.Conferma_Click());
        EXPECT_TRUE(c.Messaggio.startsWith("Le due nuove password non coincidono"));
        c.Nuova = c.Ripetuta = "ROSSI2027";
        EXPECT_TRUE(c.Conferma_Click());
    });
    a.ModoReteCondivisa = true;
    Funzione22();
    CambioPasswordRete::ImpostaMostra(vecchia);
    EXPECT_EQ(mostrato, 1);
    EXPECT_TRUE(reg.messaggi.empty()) << "no word of a module of the suite";

    // A wrong present password changes nothing and counts as a wrong try.
    CambioPasswordRete c;
    c.Attuale = "NUOVA2026";
    c.Nuova = c.Ripetuta = "ALTRA2029";
    EXPECT_FALSE(c.Conferma_Click());
    EXPECT_EQ(c.Messaggio, "La password attuale non e' corretta.");
    EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 1);
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "MARIO", "ROSSI2027"));
}

TEST_F(ReteCondivisa, TheWaitAfterWrongPasswordsOutlivesARestart) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    // An older program's row: the scrambled password.
    utente(db, "MARIO", "PAROLA99", "SINONONONO", true);
    a.ServerRete = "PC1";
    {
        LOGIN l;
        l.CampoNome = "MARIO";
        l.PasswordDigitata = "PAROLA98";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.PausaMs, 1000);
    }
    // The sessions' clean-up keeps the count.
    SQLserver::PulisciSessioni(db);
    EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 1);
    // As after five wrong tries a moment ago.
    db.Execute("UPDATE XBlok SET Prog = 5 WHERE TREK = 'ERRLOGIN'");
    const auto retrodata = [&db](int secondi) {
        const QDateTime t = QDateTime::currentDateTime().addSecs(-secondi);
        db.Execute("UPDATE XBlok SET XDate = ?, XTime = ? WHERE TREK = 'ERRLOGIN'",
                   {t.date().toString(Qt::ISODate), t.time().toString("HH:mm:ss")});
    };
    retrodata(2);
    // A new run: the right password waits out the rest of the pause, and
    // that refusal is not counted again.
    {
        LOGIN l;
        l.CampoNome = "MARIO";
        l.PasswordDigitata = "PAROLA99";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_TRUE(l.List1.value(0).contains("attendere")) << l.List1.join('|').toStdString();
        // 16 s from a stamp of whole seconds, counted to the second's end.
        EXPECT_GT(l.PausaMs, 12000);
        EXPECT_LE(l.PausaMs, 15000);
        EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 5);
    }
    retrodata(20);
    LOGIN l;
    l.CampoNome = "MARIO";
    l.PasswordDigitata = "PAROLA99";
    EXPECT_TRUE(l.LOGIN_Click());
    EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 0);
    // The good login stored the old row's password as a hash.
    const QString memorizzata = Dao::TestoDi(db.Scalare("SELECT Indirizzo FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIO")}));
    EXPECT_TRUE(memorizzata.startsWith("$argon2id$"));
    EXPECT_TRUE(LOGIN::VerificaPassword(memorizzata, "PAROLA99"));
}

// The pause after wrong passwords is timed by the shared archive's clock
// and never asks more than its own maximum from now: a try stamped by a
// computer whose clock runs a day ahead does not lock the administrator out.
TEST_F(ReteCondivisa, AClockADayAheadLocksNobodyOut) {
    const QDateTime adesso = QDateTime::currentDateTime();
    const struct {
        int errori;
        qint64 secondi;   // the last wrong try, from now
        qint64 attesa;    // ms
    } casi[] = {
        {1, 0, 1000}, {1, -2, 0}, {1, 86400, 1000}, {6, 86400, 30000}, {6, -10, 20000}, {0, 86400, 0},
    };
    for (const auto& c : casi)
        EXPECT_EQ(UtentiCondivisi::AttesaResidua({c.errori, adesso.addSecs(c.secondi)}, adesso), c.attesa)
            << c.errori << " errors " << c.secondi << " s";

    SQLserver::AvviaRete();
    ASSERT_TRUE(radice.env().ModoReteCondivisa);
    Dao::Database& db = radice.env().DBUtente();
    // A wrong try is stamped with the time of the archive's file system.
    UtentiCondivisi::RegistraErrore(db, "ADMIN");
    const QFileInfo ora(db.Nome() + ".ora");
    ASSERT_TRUE(ora.exists());
    EXPECT_EQ(ora.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions{});
    EXPECT_LE(std::abs(UtentiCondivisi::LeggiErrori(db, "ADMIN").ultimo.secsTo(ora.lastModified())), 1);
    // The same try, as a computer a day ahead stamped it.
    const QDateTime domani = adesso.addDays(1);
    db.Execute("UPDATE XBlok SET XDate = ?, XTime = ? WHERE TREK = 'ERRLOGIN'",
               {domani.date().toString(Qt::ISODate), domani.time().toString("HH:mm:ss")});
    LOGIN l;
    l.CampoNome = "ADMIN";
    QElapsedTimer t;
    t.start();
    for (;;) {
        l.PasswordDigitata = "PAROLA123";
        if (l.LOGIN_Click()) break;
        ASSERT_LE(l.PausaMs, 1000) << l.List1.join('|').toStdString();
        ASSERT_LT(t.elapsed(), 5000) << "locked out";
        QThread::msleep(static_cast<unsigned long>(l.PausaMs) + 50);
    }
    EXPECT_TRUE(radice.env().DirittoA00);
}

// On a share only the computer that writes manages the users: a read-only
// one shows them and says why, the archive refuses its changes whatever road
// they take, and function 22 and function 7 say why they do nothing there.
TEST_F(ReteCondivisa, AReadOnlyComputerManagesNoUsersAndSaysWhy) {
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    ASSERT_EQ(riga, "PRONTO 0 1 1");
    avviaQui();
    Ambiente& a = radice.env();
    ASSERT_NE(a.SoloLettura, 0);
    Dao::Database& db = a.DBUtente();
    const auto utenti = [&db] { return Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM XTabUX")); };

    PGAbilitaUtenti w;
    w.Form_Load();
    EXPECT_TRUE(w.AvvisoSolaLettura().startsWith("Su questo computer la procedura e' in sola lettura (un altro computer registra"))
        << w.AvvisoSolaLettura().toStdString();
    EXPECT_EQ(w.Elenco(1)->count(), 1) << "the users are shown";
    w.NomeUtente()->setText("MARIO");
    w.NomeUtente_LostFocus();
    w.NomeCompleto()->setText("Mario Rossi");
    w.PasswordIniziale()->setText("INIZIALE1");
    reg.messaggi.clear();
    EXPECT_TRUE(w.Form_KeyDown(120));
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("si possono solo consultare")) << reg.messaggi[0].testo.toStdString();
    EXPECT_FALSE(w.Chiusa());
    EXPECT_EQ(utenti(), 1);

    // Whatever road tries it, the users and their passwords stay as they are.
    EXPECT_THROW(UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "", {false, true, false, false, false}}, "INIZIALE1"),
                 Dao::DaoError);
    EXPECT_THROW(UtentiCondivisi::CambiaPassword(db, "ADMIN", "PAROLA123", "PAROLA456"), Dao::DaoError);
    EXPECT_THROW(db.Execute("UPDATE XTabUX SET StDesc = 'x'"), Dao::DaoError);
    EXPECT_EQ(utenti(), 1);
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "ADMIN", "PAROLA123"));

    // Function 22: no window, the reason instead.
    int mostrato = 0;
    const auto vecchia = CambioPasswordRete::ImpostaMostra([&](CambioPasswordRete&) { ++mostrato; });
    reg.messaggi.clear();
    EXPECT_FALSE(CambioPasswordRete::Apri());
    CambioPasswordRete::ImpostaMostra(vecchia);
    EXPECT_EQ(mostrato, 0);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("Si cambia dal computer che registra")) << reg.messaggi[0].testo.toStdString();

    // Function 7: the backup is the writer's, and the clerk is told so.
    reg.messaggi.clear();
    DiskService::Compress();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("si fa dal computer che registra")) << reg.messaggi[0].testo.toStdString();
    termina(*pc1);
}

// The real login window shows the last user of this computer, selected:
// the next clerk's click and typing replace it, and the name box edits
// like every other field (Home, Delete, End, the arrows, Ctrl+A).
TEST_F(ReteCondivisa, TheLoginNameShownIsReplacedByWhatTheNextClerkTypes) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "", {false, true, false, false, false}}, "INIZIALE1");
    db.Execute("INSERT INTO XBlok (TREK, Utente, computer) VALUES ('LOGIN', 'ADMIN', ?)", {Libreria::NomeComputer()});
    a.ServerRete = "PC1";
    operatore = [this](LOGIN& l) { vecchiaMostra_(l); };
    QTimer guardia;
    guardia.setSingleShot(true);
    QObject::connect(&guardia, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guardia.start(20000);
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        const auto caselle = d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        if (caselle.size() == 4) {
            QLineEdit* nome = caselle[0];
            EXPECT_EQ(nome->text(), "ADMIN");
            // (The window manager makes the dialog the active window.)
            QApplication::setActiveWindow(d);
            QApplication::processEvents();
            QTest::mouseClick(nome, Qt::LeftButton, {}, QPoint(nome->width() - 4, nome->height() / 2));
            QApplication::processEvents();
            EXPECT_EQ(nome->selectedText(), "ADMIN");
            QTest::keyClicks(nome, "xmario");
            EXPECT_EQ(nome->text(), "XMARIO");
            QTest::keyClick(nome, Qt::Key_Home);
            QTest::keyClick(nome, Qt::Key_Delete);
            QTest::keyClick(nome, Qt::Key_End);
            QTest::keyClick(nome, Qt::Key_Left);
            QTest::keyClicks(nome, "-");
            EXPECT_EQ(nome->text(), "MARIO") << "a refused character changes nothing";
            QTest::keyClick(nome, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(nome, "mario");
            EXPECT_EQ(nome->text(), "MARIO");
            QTest::keyClick(nome, Qt::Key_Return);
            QTest::keyClicks(caselle[1], "iniziale1");
            QTest::keyClick(caselle[1], Qt::Key_Return);
            // (A password the administrator set is changed at the first login.)
            QTest::keyClicks(caselle[2], "nuova2026");
            QTest::keyClick(caselle[2], Qt::Key_Return);
            QTest::keyClicks(caselle[3], "nuova2026");
            QTest::keyClick(caselle[3], Qt::Key_Return);
        }
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the login window is still open (" << caselle.size() << " boxes)";
            d->close();
        }
    });
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_EQ(a.UtenteCorrente, "MARIO");
}

// The real windows: what the clerk types in small letters arrives in
// capitals, so the password he chooses is the one he can type again. The
// boxes of a first login's new password, and the answer to a refused
// change, appear in places kept for them: no control moves under the mouse.
TEST_F(ReteCondivisa, TheLoginAndPasswordWindowsTakeWhatTheClerkTypes) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "", {false, true, false, false, false}}, "INIZIALE1");
    a.ServerRete = "PC1";
    operatore = [this](LOGIN& l) { vecchiaMostra_(l); };
    // A window left open by a failed check must not hang the run.
    QTimer guardia;
    guardia.setSingleShot(true);
    QObject::connect(&guardia, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guardia.start(20000);
    const auto scrivi = [](QLineEdit* casella, const char* testo) {
        QTest::keyClicks(casella, testo);
        QTest::keyClick(casella, Qt::Key_Return);
    };
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        const auto caselle = d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        if (caselle.size() == 4) {
            EXPECT_FALSE(caselle[2]->isVisible());
            // The instruction and the lists stand whole, with no scrolling.
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(OrdineTab::SegueLeRighe(d));
            EXPECT_TRUE(ConfrontoImmagini::Confronta(d->grab().toImage(), QStringLiteral("network/immagini/LoginCondiviso.png")));
            const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(d);
            scrivi(caselle[0], "mario");
            scrivi(caselle[1], "iniziale1");
            // Right, but to be changed: the dialog stays and shows the boxes.
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(caselle[2]->isVisible() && caselle[3]->isVisible());
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(OrdineTab::SegueLeRighe(d)) << "with the new password's rows";
            EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(d)));
            QTest::keyClicks(caselle[2], "nuova 2026");
            EXPECT_EQ(caselle[2]->text(), "NUOVA2026") << "the blank is refused";
            QTest::keyClick(caselle[2], Qt::Key_Return);
            scrivi(caselle[3], "nuova2026");
        }
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the login window is still open (" << caselle.size() << " boxes)";
            d->close();
        }
    });
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_EQ(a.UtenteCorrente, "MARIO");
    EXPECT_FALSE(UtentiCondivisi::CambioRichiesto(db, "MARIO"));

    // Function 22's window.
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        const auto caselle = d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        if (caselle.size() == 3) {
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(OrdineTab::SegueLeRighe(d));
            const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(d);
            scrivi(caselle[0], "nuova2026");
            scrivi(caselle[1], "rossi2027");
            scrivi(caselle[2], "rossi2028");
            EXPECT_TRUE(d->isVisible()) << "the two new passwords differ";
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(d)));
            scrivi(caselle[0], "nuova2026");
            scrivi(caselle[1], "rossi2027");
            scrivi(caselle[2], "rossi2027");
        }
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the password window is still open (" << caselle.size() << " boxes)";
            d->close();
        }
    });
    EXPECT_TRUE(CambioPasswordRete::Apri());
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "MARIO", "ROSSI2027"));
}

}  // namespace
