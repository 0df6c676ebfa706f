// The logs SQLite leaves beside an archive ("-journal", "-wal", "-shm"),
// read as bytes: whether one holds pages SQLite would write into the
// archive at its next open, and whether it belongs to that archive.
//
// A log is judged before SQLite may see it: a rollback journal or a
// write-ahead log of another archive, copied beside this one by hand or
// left by a crash of another program, would be played back into it at the
// first open and overwrite the office's rows with someone else's.
//
// Logs are read a piece at a time, never whole: one may be as large as
// whoever put it there wanted. The judgements that need the whole log work
// on files (the copies the caller made aside), never on the log in place.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace RegistroArchivio {

// A rollback journal whose header is whole and that holds at least one
// page image SQLite would write back.
bool GiornaleConPagine(const QByteArray& testa, qint64 dimensione);

// A rollback journal whose header describes its records: SQLite's
// signature, page and sector sizes it accepts, the first record's checksum
// holding with the header's salt, and the archive's size before the change
// the one the copy of the first page says. A journal whose header was
// never written (a transaction that never reached the archive: SQLite
// leaves its first bytes zero) is no judge of this and passes.
bool IntestazioneCoerente(QIODevice& giornale);

// A journal worth keeping before anything removes it: more than a bare
// header, and not only zeros (a damaged header too: its page images may be
// the only copy of the pages before the interrupted transaction). Reads
// from the start up to the first byte that is not zero.
bool GiornaleDaConservare(QIODevice& giornale);

// The write-ahead log's frames SQLite would play back: those that follow
// a whole header with its salt and a checksum chain that holds, up to the
// last one that ends a transaction. 0 when none (or not a log). Read one
// frame at a time.
quint32 FotogrammiDaApplicare(QIODevice& wal);

// Why the rollback journal `giornale` does not belong to the archive
// `archivio` (both files, "" when it does): its page size, the copy of the
// first page it keeps, and a playback on a copy.
QString GiornaleEstraneo(const QString& archivio, const QString& giornale);

// Why the write-ahead log `wal` does not belong to the archive `archivio`
// (both files, "" when it does): an archive in rollback-journal mode has no
// log of its own; the log's page size against the archive's; its salt
// against the shared index beside it (`shm`, its first bytes, when one is
// there and whole); the first page it carries; a playback on a copy.
QString WalEstraneo(const QString& archivio, const QString& wal, const QByteArray& shm);

// A rollback journal of `archivio` whose header is damaged still holds,
// record by record with their checksums, the pages of the archive as they
// were before the interrupted transaction. Writes to `ricomposto` that
// journal with its header made whole again (page and sector size, salt,
// record count and the archive's size before the transaction, each read
// back from the records themselves), once a playback on a copy of the
// archive gives a sound archive that keeps most of its rows and the first
// page it carries, when it carries one, is this archive's. "" then, with
// the pages it brings back in `pagine`; why not otherwise (`ricomposto` is
// not left behind).
QString RicomponiGiornale(const QString& archivio, const QString& giornale, const QString& ricomposto, quint32* pagine = nullptr);

}  // namespace RegistroArchivio
