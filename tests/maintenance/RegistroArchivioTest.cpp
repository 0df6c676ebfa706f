// A log beside an archive judged by what SQLite makes of it: played on a
// copy, it is the archive's own unless what it gives is no sound archive;
// nothing in its bytes decides. And the frames of a write-ahead log that
// SQLite would play, counted from its bytes.
#include "maintenance/RegistroArchivio.h"

#include "maintenance/ArchiviProva.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray leggi(const QString& f) {
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Coppia {
    QByteArray archivio, wal;
};

// An archive with a version row, a table U of 200 rows on pages 3 to 20
// and a table T of `righe` rows after them, switched to a write-ahead log;
// its program killed after committing `lavoro`: the archive's bytes and
// its log.
Coppia uccisoDopoIlCommit(const QString& file, int pagina, int righe, const std::function<void(Dao::Database&)>& lavoro) {
    {
        auto db = Dao::Database::ApriSQLite(file, {.crea = true});
        db->Execute(QStringLiteral("PRAGMA page_size = %1").arg(pagina));
        db->Execute("CREATE TABLE DBInfo (DBVersion SHORT)");
        db->Execute("INSERT INTO DBInfo VALUES (7)");
        db->Execute("CREATE TABLE U (Testo TEXT(250))");
        db->Execute("CREATE TABLE T (N LONG, Nome TEXT(50))");
        Dao::InTransazione(*db, [&] {
            for (int i = 1; i <= 200; ++i) db->Execute("INSERT INTO U VALUES (?)", {QString(250, 'u')});
            for (int i = 1; i <= righe; ++i) db->Execute("INSERT INTO T VALUES (?, ?)", {i, QString("nome %1 ").arg(i) + QString(300, 'n')});
        });
        db->Scalare("PRAGMA journal_mode = WAL");
        db->Close();
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto db = Dao::Database::ApriSQLite(file);
        db->Execute("PRAGMA wal_autocheckpoint = 0");
        Dao::InTransazione(*db, [&] { lavoro(*db); });
        ::kill(::getpid(), SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    return {leggi(file), leggi(file + "-wal")};
}

// Frames counted from a file, read a frame at a time.
quint32 fotogrammi(const QByteArray& wal) {
    QBuffer b;
    b.setData(wal);
    b.open(QIODevice::ReadOnly);
    return RegistroArchivio::FotogrammiDaApplicare(b);
}

// Each case an archive and a log beside it, as a careless copy, a crash
// or another tool leaves them: the log is played unless what it gives
// breaks what read whole without it, or is no longer an archive of the
// program. The archive's own log that deletes nine rows in ten is played
// (no count of rows decides), so is one of the same archive in rollback
// mode (SQLite plays it); one whose pages break a table, or drop the
// version table, is not; an archive already damaged without its log does
// not make its log foreign.
TEST(RegistroArchivioTest, ALogIsPlayedUnlessWhatItGivesIsNoSoundArchive) {
    QTemporaryDir d;
    const auto nulla = [](Dao::Database&) {};
    const Coppia propria =
        uccisoDopoIlCommit(d.filePath("a.mdb"), 4096, 500, [](Dao::Database& db) { db.Execute("DELETE FROM T WHERE N % 10 <> 0"); });
    const Coppia piccola = uccisoDopoIlCommit(d.filePath("c.mdb"), 4096, 50, [](Dao::Database& db) {
        db.Execute("INSERT INTO T VALUES (0, 'altra')");
    });
    const Coppia senzaVersione = uccisoDopoIlCommit(d.filePath("e.mdb"), 4096, 500, [](Dao::Database& db) { db.Execute("DROP TABLE DBInfo"); });
    const Coppia base = uccisoDopoIlCommit(d.filePath("f.mdb"), 4096, 500, nulla);
    ASSERT_GT(fotogrammi(propria.wal), 0u);
    ASSERT_GT(fotogrammi(piccola.wal), 0u);
    ASSERT_GT(fotogrammi(senzaVersione.wal), 0u);
    ASSERT_EQ(static_cast<uchar>(propria.archivio[18]), 2);
    QByteArray rollback = propria.archivio;
    rollback[18] = rollback[19] = 1;
    // A leaf of U, which the log does not touch, overwritten.
    QByteArray danneggiato = propria.archivio;
    danneggiato.replace(4096 * 5, 4096, QByteArray(4096, '\x5a'));
    QByteArray rotto = propria.wal;
    rotto[40] = static_cast<char>(rotto[40] ^ 1);   // the first frame's salt

    struct Caso {
        const char* nome;
        QByteArray archivio, wal;
        const char* motivo;   // "" when it is played
    };
    const Caso casi[] = {
        {"its own log, nine rows in ten deleted", propria.archivio, propria.wal, ""},
        {"its own log beside the archive in rollback mode", rollback, propria.wal, ""},
        {"a log SQLite plays nothing of", propria.archivio, rotto, ""},
        {"a smaller archive's log: its first page cuts the archive short", base.archivio, piccola.wal, "provato su una copia, l'archivio non si apre più"},
        {"its own log dropping the version table", senzaVersione.archivio, senzaVersione.wal, "versione"},
        {"its own log beside an archive damaged elsewhere", danneggiato, propria.wal, ""},
    };
    const QString archivio = d.filePath("giudicato.mdb"), wal = d.filePath("giudicato.wal");
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        QFile::remove(archivio);
        QFile::remove(wal);
        ArchiviProva::ScriviFile(archivio, c.archivio);
        ArchiviProva::ScriviFile(wal, c.wal);
        const QString motivo = RegistroArchivio::ProvaSuCopia(archivio, wal, "-wal");
        if (*c.motivo == 0) EXPECT_TRUE(motivo.isEmpty()) << motivo.toStdString();
        else EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();
        EXPECT_EQ(leggi(archivio), c.archivio) << "only a copy is played";
    }
    EXPECT_EQ(fotogrammi(rotto), 0u);
    EXPECT_EQ(fotogrammi(QByteArray(4096, '\0')), 0u);
}

}  // namespace
