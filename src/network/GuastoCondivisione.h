// The file-share mode's answer to a shared folder that fails under the
// clerk's work: the share unmounted or unreachable, or made read-only,
// while a save was on its way. SQLite then refuses the write with its own
// words ("unable to open database file", "attempt to write a readonly
// database", "disk I/O error") and nothing of the save reaches the archive
// (its journal keeps the archive whole). What the clerk must hear is that
// the office's archive is not reachable, where it should be, and what was
// not saved; then the program waits for the folder to come back (the clerk
// repeats the work) or ends, never the engine's text.
//
// The handler looks at the folder itself, not at the error's number: a
// failure while the folder is sound is the work's own and is told as
// always.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace GuastoCondivisione {

// Installs the handler (Dao::ImpostaGestoreGuastoArchivio); the file-share
// start calls it once it is on the share.
void Installa();

// What is wrong with the shared archive's folder now, in Italian ("" when
// it is there and takes writes): the folder missing, the archive missing,
// either one read-only for this program.
QString StatoCartella(const QString& archivio);

// The handler: when this run works on a share and its folder fails (or the
// error is one of the file's own), tells the clerk with the folder's path
// and `nonSalvato`, then asks whether to wait for the folder ("Si": checks
// again until it is back, then the clerk repeats the work) or to end the
// program ("No", the default: the windows close and the program ends).
// True when it handled the failure; false when it is not a share's.
bool Gestisci(const Dao::DaoError& errore, const QString& nonSalvato);

}  // namespace GuastoCondivisione
