// What lies beside the office's archives on the share, through the
// file-share mode's start: the shared archive and the share's template take
// the same road as a computer's own archive. A link at the shared archive's
// journal to a clerk's private file is set aside by its own name, never
// followed into the share; a log beside the share's template (read as it
// lies) is never played back: set aside unasked and said; the run works on
// the share as before.
#include "frame/Ambiente.h"
#include "maintenance/ArchiviProva.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class AccantoArchivioRete : public ::testing::Test {
protected:
    void SetUp() override {
        computer_ = qgetenv("VARNELO_COMPUTER");
        // The registry rows below name PC1 as the computer holding the archive, so this run starts
        // as a different computer, PC2; the earlier value is kept in computer_ for TearDown.
        qputenv("VARNELO_COMPUTER", "PC2");
        Ambiente& a = radice.env();
        for (const char* c : {"/Paxoria", "/PrgLIQ", "/SQLserver"}) QDir().mkpath(share.path() + c);
        for (const QString& f : {condiviso(), modelloCondiviso()}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), f));
            // The owner and the group may read and write both copies; nobody else may.
            QFile(f).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        }
        {
            auto db = Dao::Database::ApriSQLite(share.path() + "/SQLserver/SQLserver.mdb", {.crea = true});
            db->Execute("CREATE TABLE SQLserver (Nome TEXT(255), Path TEXT(255))");
            db->Execute("CREATE TABLE XTabUX (StCode1 TEXT(255), StDesc TEXT(255), Comune TEXT(255), Indirizzo TEXT(255), "
                        "CAP TEXT(255), Stato TEXT(50))");
            // Both rows store the encoded name and the encoded "PC1", so the start looks for the
            // server and the shared archive on PC1.
            for (const char* riga : {"Server", "ArkPaxo"})
                db->Execute("INSERT INTO SQLserver VALUES (?, ?)", {SQLserver::Codifica(riga), SQLserver::Codifica("PC1")});
        }
        QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
        ASSERT_TRUE(QFile::copy(a.ArchivioVuoto, a.ArchivioUtente));
        // The local ini mounts PC1 at the temporary share, which is how the start reaches the
        // share's folders.
        ArchiviProva::ScriviFile(a.RootPath + "/Varnelo.ini",
                                 QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(share.path()).toUtf8());
        // The local archive is open before the start; the test later expects UserDB to name the
        // shared archive instead.
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
    }
    void TearDown() override {
        // UserDB is released before the SQLserver state is reset, so the next test opens neither
        // of them.
        radice.env().UserDB.reset();
        SQLserver::Azzera();
        // If the variable was unset before the test, it is removed again rather than left set to
        // an empty value.
        if (computer_.isNull()) qunsetenv("VARNELO_COMPUTER");
        else qputenv("VARNELO_COMPUTER", computer_);
    }
    QString condiviso() const { return share.path() + "/Paxoria/ArkPaxo.mdb"; }
    QString modelloCondiviso() const { return share.path() + "/PrgLIQ/ArkVuoto.mdb"; }

    RadiceTemporanea radice;
    QTemporaryDir share;
    QTemporaryDir altrove;
    Registratore reg;

private:
    QByteArray computer_;
};

TEST_F(AccantoArchivioRete, TheSharesArchivesTakeTheSameRoad) {
    // A clerk's private file, and another template's log that raises the
    // program's version.
    const QByteArray segreto = QByteArray("PRIVATO DEL COLLEGA ").repeated(400);
    const QString privato = altrove.filePath("privato.txt");
    ArchiviProva::ScriviFile(privato, segreto);
    QFile(privato).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The journal beside the shared archive is a symbolic link to a file outside the share,
    // readable only by its owner.
    ASSERT_TRUE(QFile::link(privato, condiviso() + "-journal"));
    const QString altro = altrove.filePath("ArkVuoto.mdb");
    ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), altro));
    QFile(altro).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The child opens the other template with a write-ahead log, raises PRVersion by 100 and kills
    // itself with SIGKILL, so the change is left only in the -wal file and is never folded into
    // the database.
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto db = Dao::Database::ApriSQLite(altro, {.registroWal = true});
        db->Execute("UPDATE DBInfo SET PRVersion = PRVersion + 100");
        ::kill(::getpid(), SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(QFile::copy(altro + "-wal", modelloCondiviso() + "-wal"));
    // The template's fingerprint is taken before the start, to show afterwards that the log
    // changed nothing.
    const QByteArray modelloPrima = ArchiviProva::Impronta(modelloCondiviso());

    reg.RispondiPredefinita();
    reg.Rispondi(Sistema::Risposta::Si);
    SQLserver::AvviaRete();
    Ambiente& a = radice.env();
    EXPECT_TRUE(a.ModoReteCondivisa) << a.ErroreRete.toStdString();
    EXPECT_EQ(a.UserDB->Nome(), condiviso());
    // There are exactly two notices: the first names the journal link, the second names the
    // template's log, has only OK and says it was not applied.
    ASSERT_EQ(reg.messaggi.size(), 2u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains(condiviso() + "-journal")) << reg.messaggi[0].testo.toStdString();
    EXPECT_TRUE(reg.messaggi[1].testo.contains(modelloCondiviso() + "-wal")) << reg.messaggi[1].testo.toStdString();
    EXPECT_EQ(reg.messaggi[1].pulsanti, Sistema::Pulsanti::OK);
    EXPECT_TRUE(reg.messaggi[1].testo.contains(modelloCondiviso() + "-wal non è stato applicato")) << reg.messaggi[1].testo.toStdString();

    // The link is renamed with the suffix .estraneo; QDir::System also lists a link whose target
    // cannot be reached.
    const QStringList messi = QDir(share.path() + "/Paxoria").entryList({"ArkPaxo.mdb-journal.*.estraneo"}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(messi.size(), 1);
    // The renamed entry is still the same link to the private file: it is moved aside, not copied
    // and not deleted.
    EXPECT_EQ(QFile::symLinkTarget(share.path() + "/Paxoria/" + messi[0]), privato);
    // NoSymLinks skips the renamed link, so only real files are read; none may hold the first 200
    // bytes of the secret text.
    QDirIterator it(share.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(segreto.left(200))) << f.fileName().toStdString();
    }
    // The template's log is gone under its own name and lies beside it once as
    // ArkVuoto.mdb-wal.*.estraneo, and the template's bytes are as before, so the +100 to
    // PRVersion never took effect.
    EXPECT_FALSE(QFile::exists(modelloCondiviso() + "-wal"));
    EXPECT_EQ(QDir(share.path() + "/PrgLIQ").entryList({"ArkVuoto.mdb-wal.*.estraneo"}).size(), 1);
    EXPECT_EQ(ArchiviProva::Impronta(modelloCondiviso()), modelloPrima);
}

}  // namespace
