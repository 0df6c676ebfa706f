// The logs SQLite leaves beside an archive ("-journal", "-wal", "-shm"),
// read as bytes: whether one holds pages SQLite would write into the
// archive at its next open; and what a log gives, played on a copy.
//
// A log beside an archive is the archive's own, as SQLite holds: the name
// ties them, and nothing in a log's bytes tells a diverged copy's log from
// the archive's own. So a log is never judged by its bytes, only by what
// SQLite makes of it: played on a copy first, it is played into the
// archive unless what it gives is no sound archive.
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

// Plays the log `registro` (`suffisso`: "-journal" or "-wal") into a copy
// of the archive `archivio` as SQLite plays it at an open (the log under
// the name SQLite reads beside the copy), then judges what came out: ""
// when it is a sound archive (its catalogue and every table read whole,
// and it keeps a version row in DBInfo when the copy without the log
// holds one), or one
// no less sound than the copy without the log (what breaks there breaks
// without the log too: the repair follows); why not otherwise: what the
// log broke that read whole without it. The file name ties a log to its
// archive, as SQLite holds: nothing of the log's bytes (a change counter,
// a salt, a checksum) nor a count of rows decides. `risultato`, when
// given, receives the played archive, so that a log SQLite reads after
// this one is tried on it. A copy that cannot be made proves nothing: that
// is a reason too.
QString ProvaSuCopia(const QString& archivio, const QString& registro, const QString& suffisso, const QString& risultato = QString());

// A rollback journal of `archivio` whose header is damaged still holds,
// record by record with their checksums, the pages of the archive as they
// were before the interrupted transaction. Writes to `ricomposto` that
// journal with its header made whole again (page and sector size, salt,
// record count and the archive's size before the transaction, each read
// back from the records themselves), once ProvaSuCopia accepts it (its
// `risultato` as there). "" then, with the pages it brings back in
// `pagine`; why not otherwise (`ricomposto` is not left behind).
QString RicomponiGiornale(const QString& archivio, const QString& giornale, const QString& ricomposto, quint32* pagine = nullptr,
                          const QString& risultato = QString());

}  // namespace RegistroArchivio
