// The server database's safety copy and structure update. The export copies
// the server's rows into a plain local archive beside the user archive (the
// service page's backup runs it before it stores the server data, and every
// structure update starts with it); the update brings the server database to
// the structure of a newer template without losing rows, through its window.
#pragma once

#include <QDateTime>
#include <QString>

namespace PGUpdateDB {

// ---- Export of the server data to a local copy
//
// The copy is a new archive beside the user archive, made from the template
// archive, in which every table of the server's public schema that the
// template's DBAllinea lists is replaced by a plain table with all the
// server table's columns (its "ID" and "lastupdate" too, typed from the
// server's column types) and all its rows. Each table is replaced in one
// transaction of the copy, and the copy is built under a temporary name
// that takes its final name only when every table is in: a failed export
// leaves no half copy behind and passes its failure on.

// The copy's path for an export at `quando`: the user archive's path
// without ".mdb", "_COPY_", dd "_" MM "_" yyyy "_H" hh "_" mm "_" ss, ".mdb".
QString NomeCopiaSicurezza(const QDateTime& quando);

// The service entry: refuses (ending the program) while others are logged
// in, closes the user archive, exports, and reopens the user archive
// whatever happened; a failure is logged and told to the operator.
void EsportazionePostGreAccess();

// The export of the procedure database of `server` (`codice` as the
// connection strings take it: "PRGLIQ" is the salary procedure's "PRGPAX")
// into a new copy. The user archive is closed before and stays closed:
// a caller that needs it reopens it. Raises on any failure (Odbc::Errore,
// Dao::DaoError), with no copy left behind.
void Export_PostGre_TO_Access(const QString& server, const QString& codice);

// ---- Structure update to a new archive version and its dump strategies

}  // namespace PGUpdateDB
