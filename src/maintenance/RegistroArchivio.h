// The logs SQLite leaves beside an archive ("-journal", "-wal", "-shm"),
// read as bytes: whether one holds pages SQLite would write into the
// archive at its next open, and whether it belongs to that archive.
//
// A log is judged before SQLite may see it: a rollback journal or a
// write-ahead log of another archive, copied beside this one by hand or
// left by a crash of another program, would be played back into it at the
// first open and overwrite the office's rows with someone else's.
#pragma once

#include <QByteArray>
#include <QString>

namespace RegistroArchivio {

// A rollback journal whose header is whole and that holds at least one
// page image SQLite would write back.
bool GiornaleConPagine(const QByteArray& testa, qint64 dimensione);

// A journal worth keeping before anything removes it: more than a bare
// header, and not only zeros (a damaged header too: its page images may be
// the only copy of the pages before the interrupted transaction).
bool GiornaleDaConservare(const QByteArray& giornale);

// The write-ahead log's frames SQLite would play back: those that follow
// a whole header with its salt and a checksum chain that holds, up to the
// last one that ends a transaction. 0 when none (or not a log).
quint32 FotogrammiDaApplicare(const QByteArray& wal);

// Why the rollback journal does not belong to the archive ("" when it
// does): its page size, the copy of the first page it keeps, and a
// playback on a copy.
QString GiornaleEstraneo(const QByteArray& archivio, const QByteArray& giornale);

// Why the write-ahead log does not belong to the archive ("" when it
// does): an archive in rollback-journal mode has no log of its own; the
// log's page size against the archive's; its salt against the shared index
// beside it ("-shm", when one is there and whole); the first page it
// carries; a playback on a copy.
QString WalEstraneo(const QByteArray& archivio, const QByteArray& wal, const QByteArray& shm);

}  // namespace RegistroArchivio
