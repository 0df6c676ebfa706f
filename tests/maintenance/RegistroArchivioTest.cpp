// Whether a write-ahead log beside an archive is its own, judged on bytes
// before SQLite may see it.
#include "maintenance/RegistroArchivio.h"

#include "maintenance/ArchiviProva.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray leggi(const QString& f) {
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Coppia {
    QByteArray archivio, wal, shm;
};

// An archive that works with a write-ahead log, its program killed after
// committing `righe` rows: the archive's bytes, its log and its index.
Coppia uccisoDopoIlCommit(const QString& file, int pagina, int righe) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto db = Dao::Database::ApriSQLite(file, {.crea = true});
        db->Execute(QStringLiteral("PRAGMA page_size = %1").arg(pagina));
        db->Execute("CREATE TABLE T (N LONG, Nome TEXT(50))");
        db->Scalare("PRAGMA journal_mode = WAL");
        db->Execute("PRAGMA wal_autocheckpoint = 0");
        Dao::InTransazione(*db, [&] {
            for (int i = 1; i <= righe; ++i) db->Execute("INSERT INTO T VALUES (?, ?)", {i, QString("nome %1").arg(i)});
        });
        ::kill(::getpid(), SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    return {leggi(file), leggi(file + "-wal"), leggi(file + "-shm")};
}

// Frames counted from a file, read a frame at a time.
quint32 fotogrammi(const QByteArray& wal) {
    QBuffer b;
    b.setData(wal);
    b.open(QIODevice::ReadOnly);
    return RegistroArchivio::FotogrammiDaApplicare(b);
}

TEST(RegistroArchivioTest, OnlyTheArchivesOwnLogBelongsToIt) {
    QTemporaryDir d;
    const Coppia propria = uccisoDopoIlCommit(d.filePath("a.mdb"), 4096, 500);
    const Coppia altra = uccisoDopoIlCommit(d.filePath("b.mdb"), 8192, 500);
    const Coppia stessaPagina = uccisoDopoIlCommit(d.filePath("c.mdb"), 4096, 50);
    ASSERT_GT(fotogrammi(propria.wal), 0u);
    ASSERT_EQ(static_cast<uchar>(propria.archivio[18]), 2);
    QByteArray rotto = propria.wal;
    rotto[40] = static_cast<char>(rotto[40] ^ 1);   // the first frame's salt
    QByteArray rollback = propria.archivio;
    rollback[18] = rollback[19] = 1;
    struct Caso {
        const char* nome;
        QByteArray archivio, wal, shm;
        const char* motivo;   // "" when it belongs
    };
    const Caso casi[] = {
        {"its own log and index", propria.archivio, propria.wal, propria.shm, ""},
        {"its own log, no index", propria.archivio, propria.wal, {}, ""},
        {"a log whose frames no longer match its header (nothing to play back)", propria.archivio, rotto, {}, ""},
        {"an archive that keeps the rollback journal", rollback, propria.wal, {}, "non lavora con un registro"},
        {"another archive's log, other page size", propria.archivio, altra.wal, {}, "pagine sono di 8192"},
        {"another archive's log beside this one's index", propria.archivio, stessaPagina.wal, propria.shm, "sale"},
    };
    const QString archivio = d.filePath("giudicato.mdb"), wal = d.filePath("giudicato.wal");
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        QFile::remove(archivio);
        QFile::remove(wal);
        ArchiviProva::ScriviFile(archivio, c.archivio);
        ArchiviProva::ScriviFile(wal, c.wal);
        const QString motivo = RegistroArchivio::WalEstraneo(archivio, wal, c.shm);
        if (*c.motivo == 0) EXPECT_TRUE(motivo.isEmpty()) << motivo.toStdString();
        else EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();
    }
    EXPECT_EQ(fotogrammi(rotto), 0u);
    EXPECT_EQ(fotogrammi(QByteArray(4096, '\0')), 0u);
}

}  // namespace
