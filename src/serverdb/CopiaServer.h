// Backup and restore of the procedure's server database: the server's
// share of the backup-set window (NewCopyForm) and of the service page's
// backup and restore entries (DiskService), installed there by Registra.
//
// A server backup is a dump of the database made by the database manager
// (PGPelmatro), compressed into the same ".vrz" the stand-alone sets hold,
// so a server set is written, rotated and checked exactly like those.
//
// A restore runs here, synchronously, and never touches the procedure
// database until the copy is known to be whole:
// 1. the dump is checked first: it must be a complete plain dump (its
//    closing line present), and the rows of each of its tables are counted;
// 2. under the procedure's TOTALE lock, with nobody else logged in, it is
//    loaded into a scratch database ("RST" + the database's name) in one
//    transaction;
// 3. every table of the scratch database must hold exactly the rows the
//    dump holds, and no table the dump lacks;
// 4. only then the names are swapped, both renames in one server
//    transaction: the database in use becomes "<name>_OLD" (one earlier
//    such copy is dropped first) and the scratch database takes its name.
// A failure anywhere leaves the procedure database as it was (the scratch
// database is dropped) and says so; the program's own connections to the
// database are closed only for the swap and come back when it fails.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace CopiaServer {

// ---- The backup-set window's server work

// Dumps `NomeDB` into the dump file beside the user archive and compresses
// it into dump file + ".vrz"; returns that path, or "" when the dump failed
// (after "ATTENZIONE: Archivio assente." when no dump file came out). The
// plain dump file is removed.
QString PreparaCopiaPostGre(const QString& NomeDB);
// Restores the server database from a set's compressed file: decompressed
// into "<root>/hidden/restore.dmp", then RipristinaDumpPostGre.
void RipristinaArchivioPostGre(const QString& radice, const QString& fileSet);

// ---- The service page's server entries

// The backup to a chosen folder (the floppy road): the dump, then the copy
// under the procedure code; each step in the operations log.
void CopiaDatabasePostGre();
// The restore: the backup-set window on the pen-drive road, else the dump
// saved by CopiaDatabasePostGre fetched from a chosen folder; either way
// the synchronous restore above. The TOTALE lock is gone afterwards.
void RipristinoDataBasePostGre();

// ---- The restore itself

// Restores the procedure database from a plain dump as described above.
// True when the database was replaced; the operator has been told either way.
bool RipristinaDumpPostGre(const QString& dump);
// The rows of each table of the public schema in a plain dump; nothing when
// the file is not a complete plain dump (cut short, damaged, or another
// format).
std::optional<std::map<QString, qint64>> ConteggiDump(const QString& dump);

// Tests only: called at each step of the restore ("ripristino", "verifica",
// "scambio"); a throw there is a failure at that step. Returns the old one.
using Guasto = std::function<void(const QString& passo)>;
Guasto ImpostaGuasto(Guasto g);

// Installs the server work in NewCopyForm and DiskService.
void Registra();

}  // namespace CopiaServer
