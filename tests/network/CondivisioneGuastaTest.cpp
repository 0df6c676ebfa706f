// The file-share mode when its folder fails: the set-up command refuses a
// mount folder it cannot write into the other computers' settings, and a
// computer (a real second process) whose share goes away or turns
// read-only under a save hears it in Italian, with the folder and what was
// not saved, then waits for the folder or ends; the save reported done is
// the only one in the archive.
#include "maintenance/ArchiviProva.h"
#include "network/GuastoCondivisione.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"
#include "support/RadiceTemporanea.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- liq --share-init <folder> -------------------------------------------------

// `liq --share-init argomento` run as computer PC1 on the root `r`: its
// exit code and what it printed.
std::pair<int, QString> lanciaShareInit(const QString& r, const QString& argomento) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("VARNELO_ROOT", r);
    e.insert("VARNELO_COMPUTER", "PC1");
    e.insert("XDG_CONFIG_HOME", r + "/.config");
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(LIQ_BINARY_DIR "/liq"), {"--share-init", argomento});
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())};
}

TEST(CondivisioneInizializza, AMountFolderThatCannotGoIntoTheSettingsIsRefusedAndNothingIsWritten) {
    QTemporaryDir radice;
    const QString r = radice.path();
    QDir().mkpath(r + "/PrgLIQ");
    QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/PrgLIQ/ArkVuoto.mdb");
    QFile unFile(r + "/un-file");
    ASSERT_TRUE(unFile.open(QIODevice::WriteOnly));
    unFile.close();
    const struct {
        QString argomento;
        const char* motivo;
    } casi[] = {
        {"/mnt/pc1\nSQL=ALTRO", "carattere di controllo (codice 10)"},
        {"/mnt/pc1\r", "carattere di controllo (codice 13)"},
        {"/mnt/\tpc1", "carattere di controllo (codice 9)"},
        {QStringLiteral("/mnt/pc1") + QChar(0x2028), "carattere di controllo"},
        {"mnt/pc1", "non e' un percorso completo"},
        {" /mnt/pc1", "spazio"},
        {"", "vuota"},
        {r + "/un-file", "non e' una cartella ma un file"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.argomento.toStdString());
        EXPECT_NE(SQLserver::ControllaMontaggio(c.argomento), QString());
        const auto [codice, detto] = lanciaShareInit(r, c.argomento);
        EXPECT_EQ(codice, 64) << detto.toStdString();
        EXPECT_TRUE(detto.contains(QString::fromUtf8(c.motivo))) << detto.toStdString();
        // Refused before anything was touched.
        EXPECT_FALSE(QFile::exists(r + "/Varnelo.ini"));
        EXPECT_FALSE(QFile::exists(r + "/SQLserver"));
        EXPECT_FALSE(QFile::exists(r + "/Paxoria"));
    }
    // A folder that exists here, and one that names the others' mount
    // point only (the README's case), are taken.
    for (const QString& buona : {r, QStringLiteral("/mnt/pc1/Varnelo")}) EXPECT_EQ(SQLserver::ControllaMontaggio(buona), QString());
}

// The share's archive kept behind a link at its usual name. A link to a
// file outside the shared folder changes nothing (neither that file nor
// the share) and says why, naming both; a link to a file inside it gives
// that file the office's mode, and the set-up names the file it changed.
TEST(CondivisioneInizializza, AnArchiveBehindALinkIsNamedAndNothingOutsideTheShareChanges) {
    QTemporaryDir radice, fuori;
    const QString r = radice.path();
    auto modo = [](const QString& f) {
        struct stat st {};
        ::stat(QFile::encodeName(f).constData(), &st);
        return st.st_mode & 07777;
    };
    for (const bool dentro : {false, true}) {
        SCOPED_TRACE(dentro ? "a file inside the shared folder" : "a file outside the shared folder");
        for (const QString& d : {r + "/Paxoria", r + "/SQLserver", r + "/Dati", r + "/PrgLIQ"}) QDir(d).removeRecursively();
        QFile::remove(r + "/Varnelo.ini");
        QDir().mkpath(r + "/PrgLIQ");
        QDir().mkpath(r + "/Paxoria");
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/PrgLIQ/ArkVuoto.mdb");
        const QString bersaglio = dentro ? r + "/Dati/ArkPaxo.mdb" : fuori.path() + "/ArkPaxo.mdb";
        QDir().mkpath(QFileInfo(bersaglio).path());
        QFile::remove(bersaglio);
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), bersaglio));
        ::chmod(QFile::encodeName(bersaglio).constData(), 0600);
        const QString collegamento = r + "/Paxoria/ArkPaxo.mdb";
        ASSERT_TRUE(QFile::link(bersaglio, collegamento));
        const auto [codice, detto] = lanciaShareInit(r, "/mnt/pc1/Varnelo");
        EXPECT_TRUE(detto.contains("archivio " + collegamento + " e' un collegamento simbolico a " + bersaglio)) << detto.toStdString();
        EXPECT_TRUE(QFileInfo(collegamento).isSymLink());
        if (dentro) {
            EXPECT_EQ(codice, 0) << detto.toStdString();
            EXPECT_EQ(modo(bersaglio), 0660u);
            EXPECT_TRUE(detto.contains(bersaglio + " ora ha il gruppo ")) << detto.toStdString();
            EXPECT_FALSE(detto.contains(collegamento + " ora ha il gruppo ")) << detto.toStdString();
        } else {
            EXPECT_EQ(codice, 1) << detto.toStdString();
            EXPECT_TRUE(detto.contains("fuori dalla cartella condivisa " + r)) << detto.toStdString();
            EXPECT_EQ(modo(bersaglio), 0600u);
            EXPECT_FALSE(QFile::exists(r + "/Varnelo.ini"));
            EXPECT_FALSE(QFile::exists(r + "/SQLserver"));
        }
    }
}

// A clerk's own database at the archive's name (or behind a link there, in
// the shared folder) is no archive of this program: the set-up says so in
// the office's words, never the engine's, and writes nothing at all: no
// registry, no settings, no lock files, no group or mode changed.
TEST(CondivisioneInizializza, AClerksDatabaseAtTheArchivesNameIsRefusedAndNothingIsWritten) {
    for (const bool collegato : {false, true}) {
        SCOPED_TRACE(collegato ? "behind a link" : "at the archive's name");
        QTemporaryDir radice;
        const QString r = radice.path();
        QDir().mkpath(r + "/PrgLIQ");
        QDir().mkpath(r + "/Paxoria");
        QDir().mkpath(r + "/Dati");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), r + "/PrgLIQ/ArkVuoto.mdb"));
        const QString nominato = r + "/Paxoria/ArkPaxo.mdb";
        const QString file = collegato ? r + "/Dati/Rubrica.db" : nominato;
        ArchiviProva::Crea(file, "CREATE TABLE Anagrafe (Codice LONG, Cognome TEXT, Nome TEXT, Telefono TEXT);"
                                 "INSERT INTO Anagrafe VALUES (1, 'Rossi', 'Anna', '0123');"
                                 "CREATE TABLE Telefonate (Codice LONG, Giorno TEXT);");
        ::chmod(QFile::encodeName(file).constData(), 0600);
        if (collegato) {
            ASSERT_TRUE(QFile::link(file, nominato));
        }
        const QStringList prima = ArchiviProva::Elenco(r);
        const QByteArray impronta = ArchiviProva::Impronta(file);
        const auto [codice, detto] = lanciaShareInit(r, "/mnt/pc1/Varnelo");
        EXPECT_EQ(codice, 1) << detto.toStdString();
        EXPECT_TRUE(detto.contains("non è un archivio di questo programma")) << detto.toStdString();
        EXPECT_TRUE(detto.contains("contiene le tabelle Anagrafe, Telefonate")) << detto.toStdString();
        for (const char* grezzo : {"no such table", "SELECT", "TGenerica ["})
            EXPECT_FALSE(detto.contains(QLatin1String(grezzo))) << detto.toStdString();
        EXPECT_EQ(ArchiviProva::Elenco(r), prima) << "nothing made or written in the folder";
        EXPECT_EQ(ArchiviProva::Impronta(file), impronta);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "no mode given to it";
    }
}

// ---- A share that fails under a save --------------------------------------------

// The read-only state the kernel enforces even for root: the immutable flag
// on the folder (root), or a folder without write permission (anyone else).
class CartellaSolaLettura {
public:
    explicit CartellaSolaLettura(const QString& cartella) : cartella_(cartella) {
        if (::geteuid() == 0) {
            attivo_ = immutabile(true);
        } else {
            attivo_ = ::chmod(QFile::encodeName(cartella_).constData(), 0555) == 0;
        }
    }
    ~CartellaSolaLettura() {
        if (!attivo_) return;
        if (::geteuid() == 0) immutabile(false);
        else ::chmod(QFile::encodeName(cartella_).constData(), 0755);
    }
    bool valida() const { return attivo_; }

private:
    bool immutabile(bool si) {
        const int fd = ::open(QFile::encodeName(cartella_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    QString cartella_;
    bool attivo_ = false;
};

class CondivisioneGuasta : public ::testing::Test {
protected:
    void SetUp() override {
        condivisa_ = base_.path() + "/Varnelo";
        for (const char* c : {"/Paxoria", "/PrgLIQ", "/SQLserver"}) QDir().mkpath(condivisa_ + c);
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), condivisa_ + "/Paxoria/ArkPaxo.mdb"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), condivisa_ + "/PrgLIQ/ArkVuoto.mdb"));
        for (const QString& f : {condivisa_ + "/Paxoria/ArkPaxo.mdb", condivisa_ + "/PrgLIQ/ArkVuoto.mdb"})
            QFile(f).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            Dao::ModoApertura crea;
            crea.crea = true;
            auto registro = Dao::Database::ApriSQLite(condivisa_ + "/SQLserver/SQLserver.mdb", crea);
            registro->Execute("CREATE TABLE SQLserver (Nome TEXT(255), Path TEXT(255))");
            registro->Execute("CREATE TABLE XTabUX (StCode1 TEXT(255), StDesc TEXT(255), Comune TEXT(255), Indirizzo TEXT(255), "
                              "CAP TEXT(255), Stato TEXT(50))");
            for (const char* chiave : {"Server", "ArkPaxo"})
                registro->Execute("INSERT INTO SQLserver VALUES (?, ?)", {SQLserver::Codifica(chiave), SQLserver::Codifica("PC1")});
        }
        {
            auto archivio = Dao::Database::ApriSQLite(condivisa_ + "/Paxoria/ArkPaxo.mdb");
            archivio->Execute("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo, CAP, Stato) VALUES (?, ?, ?, ?, '')",
                              {SQLserver::Codifica("ADMIN"), SQLserver::Codifica("Amministratore"), LOGIN::HashPassword("PAROLA123"),
                               SQLserver::Codifica("SISISISISI")});
        }
        // The second computer's own root, naming PC1's share.
        radice_ = base_.path() + "/PC2";
        QDir().mkpath(radice_ + "/PrgLIQ");
        QDir().mkpath(radice_ + "/Paxoria");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), radice_ + "/PrgLIQ/ArkVuoto.mdb"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), radice_ + "/Paxoria/ArkPaxo.mdb"));
        QFile ini(radice_ + "/Varnelo.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(condivisa_).toUtf8());
    }
    void TearDown() override {
        if (computer_.state() != QProcess::NotRunning) {
            computer_.kill();
            computer_.waitForFinished(5000);
        }
        // The share back where the temporary folder removes it.
        if (!QFileInfo::exists(condivisa_) && QFileInfo::exists(condivisa_ + ".via")) QFile::rename(condivisa_ + ".via", condivisa_);
    }

    void Avvia() {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("VARNELO_ROOT", radice_);
        e.insert("VARNELO_COMPUTER", "PC2");
        e.insert("XDG_CONFIG_HOME", radice_ + "/.config");
        e.insert("LIQ_PROVA_DOMANDE", "1");
        computer_.setProcessEnvironment(e);
        computer_.start(QStringLiteral(LIQ_BINARY_DIR "/prova_ComputerInRete"), {});
        ASSERT_TRUE(computer_.waitForStarted(120000));
        ASSERT_EQ(Riga(), "PRONTO 0 1 1") << "the writer on the share";
    }
    // Its next line, as soon as it comes; three minutes only stop a hung run.
    QString Riga() {
        QElapsedTimer t;
        t.start();
        while (!computer_.canReadLine() && computer_.state() != QProcess::NotRunning && t.elapsed() < 180000)
            computer_.waitForReadyRead(200);
        return QString::fromUtf8(computer_.readLine()).trimmed();
    }
    void Comando(const QString& testo) {
        computer_.write(testo.toUtf8() + "\n");
        computer_.waitForBytesWritten(120000);
    }
    // The rows the second computer wrote, read from the share.
    QStringList Scritte() const {
        QStringList r;
        auto db = Dao::Database::ApriSQLite(condivisa_ + "/Paxoria/ArkPaxo.mdb", {.soloLettura = true});
        for (auto rs = db->OpenRecordset("SELECT Alpha FROM TGenerica WHERE StCode1 = 'PROVA' ORDER BY Alpha"); !rs->Eof(); rs->MoveNext())
            r << Dao::TestoDi(rs->Campo("Alpha"));
        return r;
    }
    static void NessunTestoGrezzo(const QString& detto) {
        for (const char* grezzo : {"Errore 30", "DAO", "INSERT", "SQLITE", "unable to open", "readonly", "I/O"})
            EXPECT_FALSE(detto.contains(QLatin1String(grezzo), Qt::CaseInsensitive)) << grezzo << ": " << detto.toStdString();
    }

    QTemporaryDir base_;
    QString condivisa_;
    QString radice_;
    QProcess computer_;
};

TEST_F(CondivisioneGuasta, AShareUnmountedMidSaveIsToldAndTheProgramWaitsForIt) {
    Avvia();
    Comando("registra prima");
    ASSERT_EQ(Riga(), "OK");
    // The share goes away while the clerk works: the folder is no longer
    // where the settings say.
    ASSERT_TRUE(QFile::rename(condivisa_, condivisa_ + ".via"));
    Comando("registra durante");
    const QString domanda = Riga();
    ASSERT_TRUE(domanda.startsWith("DOMANDA L'archivio dell'ufficio non e' raggiungibile: la cartella non c'e'")) << domanda.toStdString();
    EXPECT_TRUE(domanda.contains("Cartella: " + condivisa_ + "/Paxoria |")) << domanda.toStdString();
    EXPECT_TRUE(domanda.contains("Non e' stato salvato: l'operazione in corso;")) << domanda.toStdString();
    NessunTestoGrezzo(domanda);
    // Asked to wait, it looks again: still missing, it says so and asks again.
    Comando("si");
    const QString ancora = Riga();
    EXPECT_TRUE(ancora.startsWith("DOMANDA La cartella " + condivisa_ + "/Paxoria non e' ancora raggiungibile")) << ancora.toStdString();
    // The share is back: the clerk is told to repeat the work, which works.
    ASSERT_TRUE(QFile::rename(condivisa_ + ".via", condivisa_));
    Comando("si");
    const QString tornata = Riga();
    EXPECT_TRUE(tornata.startsWith("AVVISO La cartella " + condivisa_ + "/Paxoria e' di nuovo raggiungibile")) << tornata.toStdString();
    EXPECT_EQ(Riga(), "NO") << "the save that failed is not reported done";
    Comando("registra dopo");
    EXPECT_EQ(Riga(), "OK");
    Comando("fine");
    ASSERT_TRUE(computer_.waitForFinished(120000));
    EXPECT_EQ(computer_.exitCode(), 0);
    EXPECT_EQ(Scritte(), (QStringList{"dopo", "prima"}));
}

TEST_F(CondivisioneGuasta, AShareTurnedReadOnlyMidSaveIsToldAndTheProgramEndsCleanly) {
    Avvia();
    {
        CartellaSolaLettura sola(condivisa_ + "/Paxoria");
        if (!sola.valida()) GTEST_SKIP() << "this file system takes no immutable flag";
        Comando("registra durante");
        const QString domanda = Riga();
        ASSERT_TRUE(domanda.startsWith("DOMANDA L'archivio dell'ufficio non e' raggiungibile: la cartella e' in sola lettura"))
            << domanda.toStdString();
        EXPECT_TRUE(domanda.contains("Cartella: " + condivisa_ + "/Paxoria |")) << domanda.toStdString();
        EXPECT_TRUE(domanda.contains("Non e' stato salvato: l'operazione in corso;")) << domanda.toStdString();
        NessunTestoGrezzo(domanda);
        // No (the default): the program says it closes and ends.
        Comando("no");
        const QString fine = Riga();
        EXPECT_TRUE(fine.startsWith("AVVISO La procedura viene chiusa")) << fine.toStdString();
        EXPECT_TRUE(fine.contains(condivisa_ + "/Paxoria")) << fine.toStdString();
        ASSERT_TRUE(computer_.waitForFinished(120000));
        EXPECT_EQ(computer_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(computer_.exitCode(), 1);
    }
    EXPECT_EQ(Scritte(), QStringList{});
    // The archive is whole: the next computer's start finds it sound.
    auto db = Dao::Database::ApriSQLite(condivisa_ + "/Paxoria/ArkPaxo.mdb", {.soloLettura = true});
    EXPECT_EQ(Dao::TestoDi(db->Scalare("PRAGMA quick_check")), "ok");
}

// A failure while the folder is sound is the work's own: not this handler's.
TEST(CondivisioneGuastaGestore, AFailureWithTheFolderSoundIsLeftToTheUsualMessage) {
    RadiceTemporanea r;
    Ambiente& a = r.env();
    QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
    QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
    QFile(a.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(GuastoCondivisione::StatoCartella(a.ArchivioUtente), QString());
    a.ModoReteCondivisa = false;
    EXPECT_FALSE(GuastoCondivisione::Gestisci(Dao::DaoError(Dao::ErrFileNonTrovato, "unable to open database file"), "x"));
    a.ModoReteCondivisa = true;
    EXPECT_FALSE(GuastoCondivisione::Gestisci(Dao::DaoError(Dao::ErrVincolo, "UNIQUE constraint failed [INSERT ...]"), "x"));
    a.ModoReteCondivisa = false;
    EXPECT_NE(GuastoCondivisione::StatoCartella(a.RootPath + "/NonCe/ArkPaxo.mdb"), QString());
}

}  // namespace
