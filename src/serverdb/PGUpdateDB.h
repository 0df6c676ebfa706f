// The server database's safety copy and structure update. The export copies
// the server's rows into a plain local archive beside the user archive (the
// service page's backup runs it before it stores the server data, and every
// structure update starts with it); the update brings the server database to
// the structure of a newer template without losing rows, through its window.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace Dao {
class Database;
}
namespace Odbc {
class Connessione;
}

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

// The service entry: refuses while others are logged in (saying who; the
// program goes on), closes the user archive, exports, and reopens the user
// archive whatever happened; a failure is logged and told to the operator.
// Returns the copy's path, "" when it was refused or failed.
QString EsportazionePostGreAccess();

// The export of the procedure database of `server` (`codice` as the
// connection strings take it: "PRGLIQ" is the salary procedure's "PRGPAX")
// into a new copy. The user archive is closed before and stays closed:
// a caller that needs it reopens it. Returns the copy's path. Raises on any
// failure (Odbc::Errore, Dao::DaoError), with no copy left behind.
QString Export_PostGre_TO_Access(const QString& server, const QString& codice);

// ---- Structure update to a new archive version and its dump strategies
//
// An administrator's tool, never run by the program's start: the command
// line (`liq --server-update`) runs the decision below. What it promises:
// - it runs only while no other computer has a login row of the procedure;
//   the whole-procedure lock ("TOTALE") is taken before that test and held
//   as a live lock (tied to the sign of life of the run), so no
//   program can start in between, and it is released at the end;
// - the whole rebuild (renames, new tables, copies, archived old tables,
//   the server's DBInfo) is one server transaction: a failure anywhere
//   leaves the server database as it was (PostgreSQL's DDL is
//   transactional); only the re-index follows the commit;
// - rows are kept: each changed table is made anew from the template and
//   refilled from the old one by the columns both have; the old table stays
//   on the server under its archive name ("z" + T + "_" + version + "_"
//   ddmmyyHhhmmss), never dropped;
// - a user archive that holds data of its own is set aside, never deleted,
//   before the template copy takes its place.
// Progress lines go to the operations log and to the window's lists
// through Avanzamento.

// Where the progress lines go: List2 (progress), List3 (table in hand), and
// List1 (the users logged in). The window sets it while it runs.
struct Avanzamento {
    std::function<void(const QString&)> List1, List2, List3;
    std::function<void()> SvuotaList3;
};
Avanzamento ImpostaAvanzamento(Avanzamento a);
// What shows the update's window and runs it: the program installs its
// window; empty (the command line, tests) runs EseguiAggiornamento
// straight through. Returns the previous one.
std::function<bool()> ImpostaFinestra(std::function<bool()> f);

// The decision: equal versions do nothing; a server newer than the
// template ends the program ("Versione errata."); an older one is updated
// (the window when there is a display, else straight through). Returns
// true when the server was updated.
bool ControlloSeAllineareServerPerNuovaVersioneDB();
// The window's activation without the window: the lock, the test of the
// other users (refusal: message "Server occupato" and the end of the
// program), AggiornaServer, the lock released. True when done.
bool EseguiAggiornamento();

// The server database's DbVersion; unreadable: "Riprovare più tardi."
// ("Server occupato") and the program ends.
void LeggiPostGreDbInfo(int& versione);
void LeggiVersioniModello(int& dbVersion, int& prVersion, QString& versione);
QString LeggiVersioneArchivio();
// True when another computer's login of this procedure is alive; every
// login of the procedure goes to List1.
bool UtentiCollegatiAltrove();
void AggiornaServer();
// True when every server-side table has the template's structure; fills
// ABC3 of the user archive with the tables that differ.
bool ControlloSeAggiornare(const QString& server, const QString& codice);
// True when the server table's columns differ from the template's (or
// cannot be read).
bool StrutturaDiversa(Dao::Database& modello, Odbc::Connessione& server, const QString& tabella);
int DimensioneCampoPostGre(Odbc::Connessione& server, const QString& tabella, const QString& colonna);
void CreaTabellaABC3(Dao::Database& db);
// The table-by-table rebuild of the tables listed in ABC3, in one server
// transaction.
void AggiornaTabelle(const QString& server, const QString& codice, const QString& backup = QString());
bool RinominaTabellaVecchia(Odbc::Connessione& server, const QString& tabella);
void CopiaTabellaPostGre(Odbc::Connessione& server, const QString& tabella);
void ArchiviaTabellaVecchia(Odbc::Connessione& server, const QString& tabella);
// The archive name of the old table T for server version `versione` now.
QString NomeArchivio(const QString& tabella, const QString& versione);

// ---- Dump-based strategies

// Verifies a dump, moves the pre-update database to `backup` and rebuilds
// the ABC3 tables in the restored copy (one transaction), old tables dropped.
void AggiornaTabelleConDump(const QString& server, const QString& codice, const QString& backup);
// Ends the program at once.
void RicreaDataBaseDaDump(const QString& server, const QString& codice, const QString& backup);
// Dumps the database, restores it into "DBPROVADUMP" and compares the row
// counts; ends the program when they stay different.
void VerificaDump(const QString& server, const QString& codice, const QString& sorgente);
// False (and the error flag set) at the first table whose counts differ.
bool ConfrontaConteggiRighe(const QString& server, const QString& a, const QString& b);
bool ErroreConteggio();
void RipristinoDataBase(const QString& database);
// The cleaning statements of the accounting procedure's tables: the whole
// set ends the program, the short one returns.
QStringList IstruzioniPulizia(bool breve);
void PuliziaCaratteriUTF8(const QString& server, const QString& codice);
void PuliziaCaratteriUTF8Breve(const QString& server, const QString& codice);

// The command-line form: `liq --server-update [--utente NOME]` (the name
// the lock row carries, ADMIN by default). The server's password comes from
// its owner-only setting file, as for the program. Exit codes: 0 done or
// nothing to do, 2 the server does not answer, 64 a wrong command line,
// other values the update was refused or failed (the log says why).
int RigaDiComando(int argc, char** argv);
// The same on the run's Ambiente, with the arguments after the option.
int AggiornaDaRigaDiComando(const QStringList& argomenti);

}  // namespace PGUpdateDB
