// The start-up road in a suite root of its own: the archives made on a
// first start and kept on the next, the choice of the operating mode, the
// one-off fixes that run once, the failures that end the program, and the
// refusal of a second running copy.
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "platform/ProfiloIni.h"
#include "frame/SupportoAvvio.h"
#include "maintenance/ArchiviProva.h"

#include <QLabel>
#include <QLockFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace SupportoAvvio;

namespace {

// File permissions do not bind the superuser, so a test run as root makes
// the archive read-only for everyone the way the kernel still enforces for
// root: the immutable flag. It is taken away again before the folder goes.
class SolaLetturaPerTutti {
public:
    explicit SolaLetturaPerTutti(const QString& file) : file_(file) {
        if (::geteuid() == 0) attivo_ = ImpostaImmutabile(true);
    }
    ~SolaLetturaPerTutti() {
        if (attivo_) ImpostaImmutabile(false);
    }
    // Not root, or the flag was set: the file is read-only for this process.
    bool valido() const { return ::geteuid() != 0 || attivo_; }

private:
    bool ImpostaImmutabile(bool si) {
        const int fd = ::open(QFile::encodeName(file_).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flag = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flag) == 0;
        if (ok) {
            flag = si ? (flag | FS_IMMUTABLE_FL) : (flag & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flag) == 0;
        }
        ::close(fd);
        return ok;
    }
    QString file_;
    bool attivo_ = false;
};

class AvvioTest : public RadiceProgramma {
protected:
    void TearDown() override {
        Avvio::ImpostaServiziRete({});
        RadiceProgramma::TearDown();
    }
    QString utente() const { return radice.env().RootPath + "/Paxoria/ArkPaxo.mdb"; }
    QString lavoro() const { return radice.env().RootPath + "/PrgLIQ/Archivio/LIQ.mdb"; }
    qint64 conta(const QString& sql, const QVariantList& p = {}) {
        return Dao::InteroDi(radice.env().UserDB->Scalare(sql, p));
    }
};

TEST_F(AvvioTest, AFirstStartMakesTheArchivesAndASecondKeepsThem) {
    ASSERT_FALSE(QFile::exists(utente()));
    Avvia();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::StandAlone);
    EXPECT_TRUE(QFile::exists(utente()));
    EXPECT_TRUE(QFile::exists(lavoro()));
    EXPECT_TRUE(radice.env().DirittoA00);
    EXPECT_TRUE(radice.env().DirittoA0);
    EXPECT_FALSE(radice.env().AnagraficaCondivisa);
    EXPECT_TRUE(radice.env().FlagEuro);
    EXPECT_EQ(radice.env().ProjectPath, "/PrgLIQ/LIQ.prj");
    EXPECT_EQ(radice.env().ErrorMsgs.size(), radice.env().ProjInfo.ErrorMsgCount);
    ASSERT_NE(Menu(), nullptr);
    EXPECT_TRUE(desktop->isVisible());
    // The caption: two blanks between the dash and the version.
    EXPECT_EQ(desktop->windowTitle(), "Procedura LIQ -  1.0.0");
    // The one-off fixes: the guard row, the absence of full paid sick
    // leave, the provinces from the side archive.
    EXPECT_EQ(Libreria::LeggiTGenerica("VrnLIQ1"), "FATTO");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM XTabAssenze WHERE StCode1='ML100' AND Aliq=100"), 1);
    const qint64 province = conta("SELECT COUNT(*) FROM TabProv");
    EXPECT_GT(province, 100);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM TabProv WHERE StCode1='BT'"), 1);
    EXPECT_TRUE(reg.messaggi.empty());

    // Rows the fixes would touch, then a second start.
    radice.env().UserDB->Execute("INSERT INTO LIQ (Kodip, TREK) VALUES (7, 'Inviato')");
    radice.env().UserDB->Execute("UPDATE TabProv SET StDesc='Roma capitale' WHERE StCode1='RM'");
    // A manual period the INPS periods mask once kept apart.
    radice.env().UserDB->Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2, Ore) VALUES (7, 26, 'M', '2010-09-01', '2011-06-30', 18)");
    Servizio::ScriviTGenerica("Segno", "presente");
    NuovoProcesso();
    Avvia();
    EXPECT_EQ(Libreria::LeggiTGenerica("Segno"), "presente");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM LIQ WHERE TREK='M' AND Kodip=7 AND FLIK=0"), 1) << "the staff member's own period again";
    EXPECT_EQ(conta("SELECT COUNT(*) FROM LIQ WHERE TREK='Inviato'"), 1) << "the sent states are emptied once only";
    EXPECT_EQ(conta("SELECT COUNT(*) FROM TabProv"), province);
    EXPECT_EQ(Dao::TestoDi(radice.env().UserDB->Scalare("SELECT StDesc FROM TabProv WHERE StCode1='RM'")),
              "Roma capitale");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM XTabAssenze WHERE StCode1='ML100'"), 1);
    EXPECT_TRUE(reg.messaggi.empty());
}

TEST_F(AvvioTest, TheOneOffFixesOnAnOldArchive) {
    Avvia();
    Dao::Database& db = *radice.env().UserDB;
    // An archive from before the fixes: no guard row, sent states of both
    // kinds, collection rows, an absence table without "I", a province
    // list without "BT" and one province of the user's own.
    db.Execute("DELETE FROM TGenerica WHERE StCode1='VrnLIQ1'");
    db.Execute("INSERT INTO LIQ (Kodip, TREK) VALUES (1, 'Inviato'), (1, 'Stampato'), (2, 'Inviato2')");
    db.Execute("INSERT INTO LIQinviati (Kodip, TREK) VALUES (1, 'Inviato')");
    db.Execute("DELETE FROM XTabAssenze WHERE StCode1 IN ('I', 'ML100')");
    db.Execute("INSERT INTO XTabAssenze (StCode1, StDesc, Aliq) VALUES ('ZZ', 'Propria', 50)");
    db.Execute("DELETE FROM TabProv");
    db.Execute("INSERT INTO TabProv (StCode1, StDesc) VALUES ('rm', 'La mia Roma')");

    Avvio::AzzeraStatiInviati();
    EXPECT_EQ(conta("SELECT COUNT(*) FROM LIQ WHERE TREK='Inviato'"), 0);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM LIQ WHERE TREK IN ('Stampato', 'Inviato2')"), 2);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM LIQinviati"), 0);
    EXPECT_EQ(Libreria::LeggiTGenerica("VrnLIQ1"), "FATTO");

    Avvio::AllineaXTabAssenze();
    auto modello = ArchiviProva::Apri(radice.env().ArchivioVuoto);
    const qint64 nelModello = Dao::InteroDi(modello->Scalare("SELECT COUNT(*) FROM XTabAssenze"));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM XTabAssenze"), nelModello + 1);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM XTabAssenze WHERE StCode1='ZZ'"), 0);
    EXPECT_EQ(conta("SELECT Aliq FROM XTabAssenze WHERE StCode1='ML100'"), 100);
    // Rebuilt with the template's declarations: codes compare without
    // regard to case and stay unique.
    EXPECT_EQ(conta("SELECT COUNT(*) FROM XTabAssenze WHERE StCode1='ml100'"), 1);
    EXPECT_THROW(db.Execute("INSERT INTO XTabAssenze (StCode1) VALUES ('i')"), Dao::DaoError);
    Avvio::AggiungiAssenzaML100();
    EXPECT_EQ(conta("SELECT COUNT(*) FROM XTabAssenze WHERE StCode1='ML100'"), 1);

    Avvio::AllineaTabProv();
    EXPECT_EQ(Dao::TestoDi(db.Scalare("SELECT StDesc FROM TabProv WHERE StCode1='RM'")), "La mia Roma");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM TabProv WHERE StCode1='RM'"), 1);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM TabProv WHERE StCode1='BT'"), 1);
    const qint64 province = conta("SELECT COUNT(*) FROM TabProv");
    Avvio::AllineaTabProv();
    EXPECT_EQ(conta("SELECT COUNT(*) FROM TabProv"), province);
}

TEST_F(AvvioTest, TheModeIsTheFirstThatHolds) {
    Ambiente& a = radice.env();
    int richiesteServer = 0, conferme = 0;
    QString computerChiesto;
    Avvio::ServiziRete s;
    s.ScegliModalitaRete = [&] {
        ++richiesteServer;
        a.ReteV2 = false;
        a.ServerNonRisponde = false;
    };
    s.ConfermaServerCondiviso = [&](const QString& c) {
        ++conferme;
        computerChiesto = c;
        return false;
    };
    Avvio::ImpostaServiziRete(s);

    // Nothing installed, no archive: stand-alone, and the server layer is
    // not even asked while the user archive is missing.
    Avvia();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::StandAlone);
    EXPECT_EQ(richiesteServer, 0);
    EXPECT_EQ(conferme, 0) << "no SQL key: nothing opened";

    // With the archive there the server layer is asked; a file-share key
    // names a computer that does not confirm; the salary procedure's
    // template makes the suite login mode.
    ProfiloIni::Scrivi(a.RootPath + "/Varnelo.ini", "Rete", "SQL", "server1");
    QDir().mkpath(a.RootPath + "/PrgPax");
    QFile::copy(a.ArchivioVuoto, a.RootPath + "/PrgPax/ArkVuoto.mdb");
    s.PercheServerCondiviso = [](const QString& c) { return "La cartella /mnt/" + c + " non esiste."; };
    Avvio::ImpostaServiziRete(s);
    NuovoProcesso();
    // The computer the settings name does not confirm: told with why, and
    // Enter ends the program.
    reg.RispondiPredefinita();
    EXPECT_THROW(Library::Avvia(), Sistema::ProgrammaTerminato);
    Chiudi();
    EXPECT_EQ(richiesteServer, 1);
    EXPECT_EQ(conferme, 1);
    EXPECT_EQ(computerChiesto, "server1");
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("L'archivio dell'ufficio sul computer server1 non risponde.\n"
                                                 "La cartella /mnt/server1 non esiste."))
        << reg.messaggi[0].testo.toStdString();
    EXPECT_EQ(reg.messaggi[0].predefinita, Sistema::Risposta::No);
    // Working on this computer's archive is the operator's choice; the menu
    // page then says so.
    reg.RispondiPredefinita(false);
    reg.Rispondi(Sistema::Risposta::Si);
    NuovoProcesso();
    Avvia();
    EXPECT_EQ(conferme, 2);
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::ConLogin);
    ASSERT_NE(Menu(), nullptr);
    EXPECT_TRUE(Menu()->findChild<QLabel*>("Kopia1")->text().contains("LAVORO LOCALE"));
    EXPECT_TRUE(a.AnagraficaCondivisa);
    EXPECT_TRUE(a.LoginAttivo);
    EXPECT_EQ(a.UtenteCorrente, "Varnelo");
    EXPECT_TRUE(a.DirittoA00 && a.DirittoA0 && a.DirittoB0 && a.DirittoB1 && a.DirittoB2 && a.DirittoTutti);
    EXPECT_EQ(a.TitoloProcedura, "Sviluppo L.I.Q.");

    // A refused login ends the program at once.
    s.LoginArchivio = [] { return false; };
    Avvio::ImpostaServiziRete(s);
    NuovoProcesso();
    EXPECT_THROW(Library::Avvia(), Sistema::ProgrammaTerminato);
    Chiudi();

    // The file-share server confirms: that mode, with its login.
    int sessioni = 0;
    s.ConfermaServerCondiviso = [](const QString&) { return true; };
    s.LoginArchivio = [] { return true; };
    s.RegistraSessione = [&] { ++sessioni; };
    Avvio::ImpostaServiziRete(s);
    NuovoProcesso();
    Avvia();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::Rete);
    EXPECT_EQ(sessioni, 1);

    // The server answers: the server mode wins over all the others.
    int collegamenti = 0;
    s.ScegliModalitaRete = [&] {
        a.ReteV2 = true;
        a.ServerNonRisponde = false;
    };
    // The server's settings table, which the school data are read from.
    Libreria::ServiziRete pers;
    pers.LeggiPers = [](const QString&) { return QString(); };
    pers.ScriviPers = [](const QString&, const QString&) {};
    const auto serviziLibreria = Libreria::ImpostaServiziRete(pers);
    s.LoginServer = [] { return true; };
    s.CollegaTabellePostGre = [&] { ++collegamenti; };
    Avvio::ImpostaServiziRete(s);
    NuovoProcesso();
    Avvia();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::PostGre);
    EXPECT_EQ(collegamenti, 1);
    a.ReteV2 = false;
    Libreria::ImpostaServiziRete(serviziLibreria);
}

TEST_F(AvvioTest, TheServerWarningIsDrawnWhole) {
    Ambiente& a = radice.env();
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, utente());
    Avvio::ServiziRete s;
    s.ScegliModalitaRete = [&] {
        a.ReteV2 = false;
        a.ServerNonRisponde = true;
        a.AvvisoServer = "Il server 'server-della-segreteria.scuola.local'\nnon risponde.\n\n"
                         "Controllare lo stato del server e riavviare la procedura.";
    };
    Avvio::ImpostaServiziRete(s);
    Avvia();
    MenuBase* menu = Menu();
    ASSERT_TRUE(menu);
    auto* etichetta = menu->findChild<QLabel*>("Kopia1");
    ASSERT_TRUE(etichetta);
    EXPECT_TRUE(etichetta->isVisible());
    EXPECT_GE(etichetta->height(), etichetta->heightForWidth(etichetta->width())) << "every line shown";
    EXPECT_GE(etichetta->height(), 4 * etichetta->fontMetrics().height());
    // The page at its smallest size lays the box out inside itself.
    menu->resize(menu->width(), menu->minimumHeight());
    EXPECT_LE(etichetta->geometry().bottom(), menu->minimumHeight());
}

TEST_F(AvvioTest, AFailedAlignmentEndsWithoutTouchingTheArchive) {
    Ambiente& a = radice.env();
    // A user archive of an older structure that cannot be carried over: a
    // column the template has narrower.
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, utente());
    QFile(utente()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    {
        auto db = Dao::Database::ApriSQLite(utente());
        db->Execute("UPDATE DBInfo SET DBVersion = 0");
        db->Execute("DROP TABLE TabProv");
        db->Execute("CREATE TABLE TabProv (StCode1 MEMO TEXT, StDesc TEXT(100))");
        db->Execute("INSERT INTO TabProv VALUES ('XX', 'Mia')");
        db->Close();
    }
    const QByteArray prima = ArchiviProva::Impronta(utente());
    EXPECT_THROW(Library::Avvia(), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Errore durante l'aggiornamento del DB");
    EXPECT_EQ(ArchiviProva::Impronta(utente()), prima);
    EXPECT_FALSE(a.UserDB);
}

TEST_F(AvvioTest, ProjectAndUserDatabaseFailures) {
    Ambiente& a = radice.env();
    a.ProjInfo.UserDBFile = "/Paxoria/ArkPaxo.mdb";
    try {
        Library::OpenUserDB();
        FAIL() << "a missing user database must raise";
    } catch (const Dao::DaoError& e) {
        EXPECT_EQ(e.Number(), -99);
        EXPECT_EQ(e.Description(), "User DataBase not found!!!");
        EXPECT_EQ(e.Source(), "Sub MainModule::OpenUserDB()");
    }
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, utente());
    // The name as a fixed-width field gives it, fill characters and all.
    a.ProjInfo.UserDBFile = "/Paxoria/ArkPaxo.mdb" + QString(28, QLatin1Char(' '));
    Library::OpenUserDB();
    ASSERT_TRUE(a.UserDB);
    try {
        Library::OpenUserDB();
        FAIL() << "a second open must raise";
    } catch (const Dao::DaoError& e) {
        EXPECT_EQ(e.Number(), -100);
        EXPECT_EQ(e.Description(), "User DataBase already open!!!");
    }
    Library::CloseUserDB();
    EXPECT_FALSE(a.UserDB);
    Library::CloseUserDB();

    EXPECT_THROW(Library::InitProject("/PrgLIQ/Nessuno.prj"), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "OpenProject Error :-1");
}

// Overwrites a run of bytes inside every third page from the third on,
// the way a crash or a bad disk leaves an archive: the first page (header
// and catalogue root) stays whole, so the file still opens.
void Danneggia(const QString& percorso) {
    QFile f(percorso);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 pagina = 4096;
    for (qint64 p = 2 * pagina; p + pagina <= f.size(); p += 3 * pagina) {
        f.seek(p + 8);
        f.write(QByteArray(200, '\xAB'));
    }
}

TEST_F(AvvioTest, DamagedOrUnreadableArchivesAtStart) {
    Ambiente& a = radice.env();
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, utente());
    QFile(utente()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(Avvio::ArchivioIntegro(utente()));
    Danneggia(utente());
    ASSERT_FALSE(Avvio::ArchivioIntegro(utente())) << "the damage must be one the check sees";
    EXPECT_FALSE(Avvio::ArchivioIntegro(a.RootPath + "/nessuno.mdb"));

    // A damaged user archive takes the repair road; refused, the archive
    // is left as it was and the run ends.
    const QByteArray prima = ArchiviProva::Impronta(utente());
    reg.Rispondi(Sistema::Risposta::Annulla);
    EXPECT_THROW(Library::Avvia(), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Errore di apertura del database\n       Provare la riparazione?")) << reg.messaggi[0].testo.toStdString();
    EXPECT_EQ(ArchiviProva::Impronta(utente()), prima);
    EXPECT_FALSE(a.UserDB);

    // A sound user archive, a damaged work archive and an unreadable side
    // archive: the start goes on, each file set aside with a message, the
    // work archive made again.
    reg.Rispondi(Sistema::Risposta::OK);
    reg.messaggi.clear();
    QFile::remove(utente());
    Avvia();
    NuovoProcesso();
    Danneggia(lavoro());
    const QString faq = a.CartellaPEF + "Faq.mdb";
    {
        QFile f(faq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(8192, 'z'));
    }
    radice.env().UserDB.reset();
    {
        auto db = Dao::Database::ApriSQLite(utente());
        db->Execute("DELETE FROM TabProv WHERE StCode1='BT'");
        db->Close();
    }
    Avvia();
    ASSERT_EQ(reg.messaggi.size(), 2u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("LIQ.mdb era danneggiato")) << reg.messaggi[0].testo.toStdString();
    EXPECT_TRUE(reg.messaggi[1].testo.contains("Faq.mdb non si può leggere")) << reg.messaggi[1].testo.toStdString();
    EXPECT_TRUE(Avvio::ArchivioIntegro(lavoro()));
    EXPECT_TRUE(radice.env().DatabaseLIQ);
    EXPECT_FALSE(QFile::exists(faq));
    const QStringList accanto = QDir(a.CartellaPEF).entryList({"Faq.mdb.*.bak"}, QDir::Files);
    EXPECT_EQ(accanto.size(), 1);
    const QStringList lavori = QDir(QFileInfo(lavoro()).absolutePath()).entryList({"LIQ.mdb.*.bak"}, QDir::Files);
    EXPECT_EQ(lavori.size(), 1);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM TabProv WHERE StCode1='BT'"), 0) << "nothing to take the provinces from";
}

TEST_F(AvvioTest, AReadOnlyUserArchiveIsToldNotUsed) {
    Ambiente& a = radice.env();
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, utente());
    QFile(utente()).setPermissions(QFile::ReadOwner);
    {
        SolaLetturaPerTutti sola(utente());
        ASSERT_TRUE(sola.valido()) << "the file system of the temporary folder takes no immutable flag";
        EXPECT_FALSE(Avvio::ArchivioScrivibile(utente()));
        EXPECT_THROW(Library::Avvia(), Sistema::ProgrammaTerminato);
        ASSERT_EQ(reg.messaggi.size(), 1u);
        EXPECT_TRUE(reg.messaggi[0].testo.contains("in sola lettura"));
        EXPECT_FALSE(a.UserDB);
    }
    QFile(utente()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(Avvio::ArchivioScrivibile(utente()));
}

TEST_F(AvvioTest, ASecondCopyIsRefused) {
    QTemporaryDir cartella;
    auto prima = Library::ControllaIstanzaUnica(cartella.path());
    ASSERT_TRUE(prima);
    EXPECT_TRUE(reg.messaggi.empty());
    EXPECT_THROW(Library::ControllaIstanzaUnica(cartella.path()), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo,
              "Esiste gia' una applicazione di questo tipo in esecuzione!!!"
              "Si prega di utilizzare quella gia' esistente, grazie.");
    EXPECT_EQ(reg.messaggi[0].titolo, "ATTENZIONE !!");
    // The first copy is untouched and, once it ends, a new one may start.
    EXPECT_TRUE(prima->isLocked());
    prima.reset();
    EXPECT_TRUE(Library::IstanzaUnica(cartella.path()));

    // A root where the lock cannot be made (here a file stands where a
    // folder should be: no user may write there) is no second copy.
    const QString file = cartella.filePath("un-file");
    QFile(file).open(QIODevice::WriteOnly);
    reg.messaggi.clear();
    EXPECT_THROW(Library::ControllaIstanzaUnica(file + "/radice"), Sistema::ProgrammaTerminato);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Il programma non puo' scrivere nella cartella " + file + "/radice, "))
        << reg.messaggi[0].testo.toStdString();
}

TEST_F(AvvioTest, TheSingleCopyLockLivesInTheRootPerComputer) {
    // With no folder given the lock is the run's root: a copy started by
    // anyone on this root and computer is refused, another computer sharing
    // the root or another root on this computer is not.
    auto prima = Library::IstanzaUnica(QString(), "PC1");
    ASSERT_TRUE(prima);
    EXPECT_TRUE(QFile::exists(radice.env().RootPath + "/LIQ-PC1.lck"));
    EXPECT_FALSE(Library::IstanzaUnica(radice.env().RootPath, "PC1"));
    EXPECT_TRUE(Library::IstanzaUnica(QString(), "PC2"));
    QTemporaryDir altraRadice;
    EXPECT_TRUE(Library::IstanzaUnica(altraRadice.path(), "PC1"));
    // A computer name never leaves the root.
    auto strano = Library::IstanzaUnica(QString(), "../x/PC");
    ASSERT_TRUE(strano);
    EXPECT_TRUE(QFile::exists(radice.env().RootPath + "/LIQ-___x_PC.lck"));
}

TEST_F(AvvioTest, TheUserArchiveIsSetAsideNeverDeleted) {
    Ambiente& a = radice.env();
    QDir().mkpath(a.RootPath + "/Paxoria");
    QFile::copy(a.ArchivioVuoto, utente());
    {
        auto db = Dao::Database::ApriSQLite(utente());
        db->Execute("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('Mio', 'dato')");
        db->Close();
    }
    const QString da = Avvio::MettiDaParteArchivioUtente();
    ASSERT_FALSE(da.isEmpty());
    auto vecchio = ArchiviProva::Apri(da);
    EXPECT_EQ(Dao::TestoDi(vecchio->Scalare("SELECT Alpha FROM TGenerica WHERE StCode1='Mio'")), "dato");
    auto nuovo = ArchiviProva::Apri(utente());
    EXPECT_EQ(Dao::InteroDi(nuovo->Scalare("SELECT COUNT(*) FROM TGenerica WHERE StCode1='Mio'")), 0);
}

}  // namespace
