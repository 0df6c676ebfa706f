// The server layer of the PostgreSQL mode: the choice of the mode at
// start-up, the connections to the server (control database "Varnelo" and
// the procedure database "PRGPAX"), the linked working archive, the
// start-up repairs, the operations log, and the login and lock rows by
// which the computers of an office see each other.
//
// What it promises:
// - no password lives in the code or in a connection string it hands out:
//   StringaConnessionePostGre names server, port, database and user, and
//   ApriConnessione adds the server user's password from its owner-only
//   setting file at the moment of connecting;
// - a server name is "host" or "host:port" with a plain host name or
//   address; anything else counts as no server named;
// - an unreachable server never costs local data: the user archive is set
//   aside beside itself before the template takes its place;
// - every server failure reaches the operator as an Italian message and the
//   operations log as a line with its SQLSTATE; only the operations the
//   original ended through the log ("VIEW") end the program;
// - liveness: each logged-in program holds a session-level advisory lock
//   keyed on its own login row, on its session connection in autocommit,
//   so no connection of the program sits in a transaction between
//   operations; a probe that cannot take that lock (pg_try_advisory_lock)
//   has found a live program. The server drops the lock when the program's
//   connection goes, and keepalives make it notice a vanished computer.
//   The sign of life follows the computer, not one connection: a watch of
//   its own sees within seconds that the session is gone and takes the
//   lock again on a new one (its login row written again if a start
//   removed it); and nobody judges a computer gone before its lock has
//   been free for the renewal period (kRinnovoPresenzaMs);
// - a restore elsewhere is recognised: the procedure database the windows
//   were loaded from is remembered by the server's own number for it
//   (pg_database's oid; a restore swaps in another database, with another
//   number), and a connection renewed onto another one is read-only, the
//   clerk told at the action's end.
#pragma once

#include "frame/RegistrazioneInterrotta.h"
#include "platform/Dao.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Odbc {
class Connessione;
class Errore;
}

namespace PGLibreria {

// ---- Names, connection strings, connections -------------------------------

// The server stored for a procedure code (default and "PRGLIQ": "PRGPAX").
QString LeggiServerPostGre(const QString& codice = QString());
// Stores the server name under the procedure code ("PRGLIQ", never mapped).
void ScriviServerRete(const QString& nome);

// True when `server` is "host" or "host:port" (port 1-65535, host letters,
// digits, dots and hyphens).
bool ServerValido(const QString& server);

// The connection string for server S and database D, without password;
// "" for an empty or invalid server, or a database name that is not
// letters, digits and "_". D "PRGLIQ" (exactly) becomes "PRGPAX".
QString StringaConnessionePostGre(const QString& server, const QString& database);

// Opens a connection for a string of StringaConnessionePostGre, adding the
// password from its setting file. Raises Odbc::Errore.
std::unique_ptr<Odbc::Connessione> ApriConnessione(const QString& stringa, int timeoutLogin = 5);
// The same for work known to outlast the program's bound on a wait for the
// server's answer (Odbc::kAttesaRispostaMs): a restore, the schema
// builder, an update, the set-up's copy of an archive. Its waits are
// bounded by the network's own only (keepalives, the user time-out).
std::unique_ptr<Odbc::Connessione> ApriConnessioneLavoroLungo(const QString& stringa);

// True when a connection to that database opens; never raises.
bool EsisteDataBasePostGre(const QString& server, const QString& database);

// ---- Start-up --------------------------------------------------------------

void ScegliModalitaRete();
bool ControlloServerPostGre();
// Compares the template's DBInfo.DBVersion with the server database's: a
// newer template ends the program telling the administrator to run
// "liq --server-update", an older one ends it with "Versione errata.".
void ControllaVersioneServer();
// The program's server role should not be a superuser: one can run
// programs on the server host and read or write its files, and the program
// needs none of that. When the connection's role is one, the operations log
// and the terminal get a warning saying why, which is also returned; ""
// otherwise (or when the server does not say). Never raises.
QString AvvisoSuperutente(Odbc::Connessione& c);
bool TabellaDaAllineare(const QString& tabella);
void CollegaTabellePostGre();
void CancellaCollegamento(const QString& tabella);
// A safety copy of the user archive (".cpy") goes back in place only when
// the marker a server set-up writes beside it (MarcaImpostazione) says a
// set-up was interrupted and the archive was not written since (missing,
// only links, or the size and time the marker recorded); the archive it
// replaces is kept beside itself. Any other copy is set aside under a dated
// name, never put over the archive.
void RipristinaArchivioLocale();
// The safety copy of an archive and the marker of an unfinished set-up.
QString CopiaSicurezza(const QString& archivio);
QString MarcaImpostazione(const QString& archivio);
// Writes the marker: the archive's size and modification time now.
bool SegnaImpostazioneInCorso(const QString& archivio);
void ControlloSeRinominareDatabasePostgre();
// Rolls the procedure database back to "BCK" + the procedure code only
// when the control database's Konvert row ("BCK" + code,
// kAggiornamentoInterrotto) says an update was interrupted; the database it
// replaces is kept as "<name>_yyyyMMdd_HHmmss". Without the row nothing
// is renamed or dropped.
void RipristinaBackupPostGre();
inline const char* kAggiornamentoInterrotto = "AGGIORNAMENTO_INTERROTTO";
void TitoloMenuRete();
void CancellaDataBasePostGre(const QString& server, const QString& database);
void RenameDataBasePostGre(const QString& vecchio, const QString& nuovo);

// ---- Schema builder: the procedure's server database from the template ----
//
// Each server-side table of the template archive becomes a table of the
// same (quoted) name with "ID SERIAL, LastUpdate DATE" in front of the
// template's columns (unquoted, so the server keeps them in lower case; a
// date-time is a timestamp, so a time of day is kept as in the archive),
// its unique index on id and a view named after it. The table and index
// builders work on a connection the caller opened and send each statement
// through unchanged; run them on a connection out of autocommit and the
// whole build is one server transaction. CREATE DATABASE and REINDEX need
// autocommit and open a connection of their own. A server error in a
// creation ends the program through the operations log ("VIEW"); a missing
// index to drop is only logged.

// The CREATE TABLE statement for a template table with those columns; ""
// when a column's type has no server form (a Yes/No or binary field).
QString TestoCreaTabellaVuota(const QString& tabella, const std::vector<Dao::InfoColonna>& colonne);
// True when a table may be built with a view beside it: a plain name whose
// lower-case form (the view's name on the server) is not itself one of
// `tabelle` (a table written in lower case would be its own view's name).
bool NomeTabellaServerValido(const QString& tabella, const QStringList& tabelle);
// Creates database D on the server (on the control database's connection,
// in autocommit). False, with the server's reason in the log, when the
// server refuses.
bool CreaDataBasePostgre(const QString& server, const QString& database);
void CreaTabellaVuotaPostgre(Odbc::Connessione& c, const QString& tabella);
bool TabellaConKounter(const QString& tabella);
void CreaIndiceUnivoco(Odbc::Connessione& c, const QString& tabella);
void CreaIndiciSpecialKey(Odbc::Connessione& c, const QString& tabella);
// The template's own keys and indexes of `tabella` as (index name, CREATE
// [UNIQUE] INDEX statement), a NOCASE text column through lower() as the
// linked tables compare it. Names that are not plain are left out.
std::vector<std::pair<QString, QString>> TestiIndiciModello(const QString& tabella, const std::vector<Dao::InfoColonna>& colonne,
                                                            const std::vector<Dao::InfoIndice>& indici);
// Creates those the table lacks on the caller's connection (inside its
// transaction); a key the rows already break is built as a plain index and
// logged. Returns how many the table has afterwards.
int CreaIndiciModello(Odbc::Connessione& c, const QString& tabella);
// A table's key, further indexes and view as CreaIndiceUnivoco and
// CreaVista make them in a database made new (no older index to drop), as
// statements for the caller to run, read from the template it has open
// (so many tables cost one opening): nothing is run or logged. Each stands
// alone, so they may run side by side, several indexes of one table too.
// `chiaveTollerata`: a template key the rows may break; CreaIndiciModello
// builds it then as a plain index, and so should the caller. The view comes
// last. Raises std::runtime_error for a table name that is not plain.
struct IstruzioneStruttura {
    QString sql;
    bool chiaveTollerata = false;
};
std::vector<IstruzioneStruttura> IstruzioniStrutturaTabella(Dao::Database& modello, const QString& tabella);
// The same for every server-side table that exists in database D, in one
// transaction of its own: a server built before the indexes gets them.
void CreaIndiciMancanti(const QString& server, const QString& database);
// Widens to timestamp every column of a server-side table of database D
// that the template declares a date-time and the server keeps as a date (a
// server built before its date columns kept a time of day), in one
// transaction of its own: every day stays the same day, at midnight.
// Returns how many columns were widened; each is logged.
int AllargaColonneData(const QString& server, const QString& database);
void CancellaIndiceUnivoco(Odbc::Connessione& c, const QString& tabella);
void CancellaIndiceSpecialKey(Odbc::Connessione& c, const QString& nome);
void CreaVista(Odbc::Connessione& c, const QString& tabella);
// The server's DBInfo holds one row: the template's newest DbVersion. The
// first form opens its own connection to D and rewrites the row in one
// transaction, so a failure leaves the previous row; the second writes on
// the caller's (inside its transaction). Errors reach the caller.
void ScriviPostGreDbInfo(const QString& server, const QString& database);
void ScriviPostGreDbInfo(Odbc::Connessione& c);
void CreaTabellaDbInfo(Odbc::Connessione& c);
bool CancellaTabellaPostGre(Odbc::Connessione& c, const QString& tabella);
void ReindexDataBasePostGre(const QString& server, const QString& database);

// ---- A lost connection ------------------------------------------------------

// The handler of a lost server connection (installed by Registra, called
// where an action's failure is handled, after its transactions are rolled
// back): the log gets the details and the operator one Italian message.
// The server is waited for as a save waits for it (AttesaRiconnessione,
// the status line saying so): once new connections (linked tables,
// control database, the session that keeps this login alive) have taken
// the old ones' place, none of them left in a transaction, the message
// says what is known of the last operation (not done; not saved when the
// connection went before a commit was sent; that it cannot be known, and
// what to look at, when it went at the commit or at a write that commits
// by itself), and the program goes on with its windows as they were. A
// server that stays away past the wait never ends the program by itself:
// the clerk is asked (TestoAttesaServer, with the same account of the
// work) to wait again, the default, or to close; only "close" ends it.
// (A save of the one save road finds out itself: see
// RegistrazioneInterrotta.)
void GestisciConnessionePersa(const Odbc::Errore& e, bool inTransazione);
// The box of a server that has not come back within the wait, away for
// `secondi` (or that answered and refused the new connections: `rifiuto`,
// the reason in the clerk's words, said instead of "does not answer"):
// what became of the work in hand (`lavoro`, may be empty), that the
// windows and the typing stay, and the two answers: "Si'" (Enter, Esc)
// waits again, or tries again, and goes on at once when the server is
// back; "No" closes the program, naming what that loses: the typing not
// saved in the open windows (`finestre`, their titles).
QString TestoAttesaServer(const QString& rifiuto, qint64 secondi, const QString& lavoro, const QStringList& finestre);
// Runs `lavoro` in one transaction of `c`, a connection of this run to the
// server that the program uses directly (the control database: users and
// rights, the school's settings), as Odbc::InTransazione does. Should its
// commit fail, the server may hold the work all the same (the answer alone
// may have been lost): GestisciConnessionePersa then says that it cannot be
// known whether `cosa` (in the clerk's words: "l'abilitazione dell'utente
// MARIO") was saved and names it, never that it was not. Every wait of
// the transaction for what another session holds is bounded by
// Dao::kAttesaBloccoMs: then it fails with SQLSTATE 55P03 (the archive is
// busy) and nothing is written.
void InTransazioneDiretta(Odbc::Connessione& c, const QString& cosa, const std::function<void()>& lavoro);
// Takes this program's login lock, the sign of life of its login row `id`
// (a session-level advisory lock, see PGLibreriaInterno.h), on `sessione`,
// a connection in autocommit that never sits in a transaction, and starts
// the login's watch: a thread of its own that looks at the session every
// kVerificaPresenzaMs and, when it is gone (a restart, the session ended,
// a cut network), opens a new one, ends the old one if the server still
// holds it, writes the login row again if another start removed it
// (unless the user has logged in on another computer since: the clerk is
// then told so at the next action's end, and the run goes on read-only)
// and takes the lock again. Returns the connection as the run keeps it
// (Ambiente::ConnessioneSessione): when its last copy goes, the watch ends
// and the connection closes. A row already gone or a lock another session
// holds is the watch's to mend, at once.
std::shared_ptr<Odbc::Connessione> TieniAccesso(std::unique_ptr<Odbc::Connessione> sessione, qint64 id);
// Ends the watch of this run's login, before its row is removed on purpose
// (the end of work, a new login of the same user here): the lock stays
// with the session until that closes, and nothing is written again.
void FineSorveglianzaAccesso();
// How often the login's watch looks at its session, and the renewal
// period: the longest a running computer takes, once the server answers,
// to hold its sign of life again after losing its session. A sign of life
// found free is judged gone only once it has stayed free that long.
inline constexpr int kVerificaPresenzaMs = 1000;
inline constexpr int kRinnovoPresenzaMs = 10000;
// The control database's connection string for the login's session: as
// StringaConnessionePostGre's, whose socket gives up on data the server
// leaves unanswered for 20 seconds (a cut network), so the watch learns of
// a cut in that time rather than after the system's minutes of retries.
// The session, and the control connection the watch renews it with, carry
// kApplicazioneSorveglianza as their application_name: the server's list of
// sessions (pg_stat_activity) tells the watch's from the clerk's work.
QString StringaConnessioneSessione(const QString& server);
inline constexpr const char* kApplicazioneSorveglianza = "liq-presenza";
// Opens the server connections again, each new one in the place of the
// old (Odbc::Connessione::Subentra); raises when it cannot.
void RiconnettiServer();
// The reconnection without a word (Odbc::ImpostaRiconnessione, installed by
// Registra): a connection of this run's server mode found lost at the
// first step of new work (a read outside a transaction, a transaction's
// first statement) is renewed with the others, the server waited for
// while it restarts as above, and the statement runs again: a read cut by
// a lost connection is read again. A server away past the wait asks the
// clerk as above, and the statement runs once it is back. False when it is
// not this run's or the clerk chose to close: the failure then goes on to
// the action's handler, which ends the program without asking again.
bool RiprendiConnessione(Odbc::Connessione& persa);

// What a save of the one save road needs after a lost connection
// (installed by Registra): whether the run is over the server; before a
// save, the server session that will carry it, read once per connection;
// after a failed save, the loss taken over from GestisciConnessionePersa,
// new connections (tried for AttesaRiconnessione milliseconds, 30 seconds
// unless set, then the clerk asked as above until they are in place or the
// clerk chooses to close: NonRiconnesso) and that session ended on the
// server if it is still there, so nothing of the lost transaction commits
// after the save looked.
RegistrazioneInterrotta::Servizi ServiziRegistrazioneInterrotta();
void ImpostaAttesaRiconnessione(int millisecondi);

// The name under which the linked tables find the procedure database's
// connection.
inline const char* kConnessioneProcedura = "PRGPAX";

// ---- Operations log "LogFile.txt" in the program folder --------------------

// Modes "OPEN", "CLOSE", "VIEW" (any case); none writes the line.
void ScriviLog(const QString& testo, const QString& modo = QString());
QString FileLog();

// ---- Dump of a server database (the database manager of PGPelmatro) --------

// Sets the manager's parameters for the procedure's server (manager folder
// "<root>/CommonPostGre") and returns the dump file: the user archive's
// path with its last three characters replaced by "DMP".
QString NomeFileDumpPostGre();
// The name an older dump is moved to when it is rotated at `quando`: the
// dump's path without ".DMP", then "_" day "_" month "_" year "_" hour
// minute second (no leading zeros) and ".DMP". When that name is taken (the
// same second again, or two times that read alike) "_2", "_3" ... come
// before ".DMP": a rotation never overwrites an older dump.
QString NomeRotazioneDump(const QString& dump, const QDateTime& quando);
// Dumps `database` into the dump file, an existing dump first rotated.
// Any failure writes the log's error view and ends the program.
void DumpDataBase(const QString& database);

// ---- Login and lock rows ---------------------------------------------------

// A row of BLOK is alive while the run it stands for holds its sign of
// life (a session-level advisory lock on its ID, see PGLibreriaInterno.h);
// its Connect row says that it has one.
// A sign of life found free is waited for, up to kRinnovoPresenzaMs, so
// that a computer renewing its session is not taken for gone (the wait is
// the server's: one statement) - except this computer's own rows, which
// no other run of it renews: they are probed once. A row judged dead is
// removed by whoever judged it (GiudicaAccessi and the cleanups below), so
// that nobody waits for it again.
// True when some Connect row's sign of life is held, or the probe fails.
bool ControlloConnessioniAttive(const QString& server = QString());
// True when that login's sign of life is held by a live program (or the
// probe fails); a login without a Connect row is dead. A probe: nothing
// is removed.
bool LoginVivo(qint64 blokId, const QString& server = QString());
// The logins among `blokId` whose sign of life is held, judged together
// (one wait for all); every one of them when the probe fails.
QSet<qint64> LoginVivi(const QList<qint64>& blokId, const QString& server = QString());
// The rows among `blokId` alive now, judged once for all of them: this
// run's own rows are alive, this computer's others probed at once, any
// other found free waited for up to the renewal period; those found dead
// are removed then, each with its Connect row, and named in the log.
// Every one of them when the judgement cannot be made.
QSet<qint64> GiudicaAccessi(const QList<qint64>& blokId);
// The login's question: true when `utente` holds a live login of the
// procedure on another computer (one gone is removed, and does not lock
// the user out); otherwise this computer's rows of the user (an earlier
// run's, or this run's own earlier login, whose watch ends first) go, each
// with its Connect row. Raises when the server does not answer.
bool UtenteCollegatoAltrove(const QString& utente);
// The start's cleanup: every row judged once (see above), the dead ones
// removed whoever else is alive; with nobody alive, the lock rows without
// a Connect row too (older than the tie, they can only be known dead
// then); Connect rows that stand for no row; and the restore's scratch
// database of the procedure when no TOTALE row of it is left (a restore
// killed before its swap left both). A failure is logged and removes
// nothing that was not judged dead.
void PulisciConnessioniScadute();
// The same for the lock rows (tied to their holder) and the scratch
// database only: what a restore clears before it begins.
void PulisciBlocchiScaduti();
// True when another computer holds a live login of the procedure (this
// computer's own user aside); one found gone is removed.
bool AltriUtentiCollegati();
// The procedure's logins of the others, "USER (su COMPUTER)", judged once:
// one found gone (removed now) marked " * INTERROTTO *", as the login
// window lists them.
QStringList AltriCollegati();
// Both in one judgement: true when another computer holds a live login of
// the procedure, `chi` getting the others as AltriCollegati lists them.
bool ServerOccupato(QStringList& chi);
// True when nobody else is logged in to the procedure; otherwise says
// that `operazione` ("la copia di salvataggio") cannot be done and who is
// connected, and returns false: the caller goes on (or ends, when it must).
bool VerificaServerOccupato(const QString& operazione);

// ---- A restore, as the other computers and the next start see it ----------

// The mark a server restore leaves in the control database's Konvert, in
// the transaction of its swap: "Proc" this, "Stato" the computer that ran
// it. The restore removes it once it has said "Ripristino eseguito"; a
// start of that computer that finds it says it then (the restore was cut
// off after its swap) and removes it. The same read at start takes the
// number of the procedure database the windows will load from (see
// liveness above), so the start pays one statement for both.
QString ProcRipristino();
void RipristinoCompletatoAllAvvio();
// The databases earlier restores kept on the server ("<database>_OLD_" and
// the moment), oldest first, read on `c` (any connection of the server).
QStringList DatabaseConservati(Odbc::Connessione& c);
// A lock row of this run (once, however often called), tied to its sign
// of life on the login's watched session: it follows the computer through
// server restarts and a session ended, as the login does.
void BloccaProcedura(const QString& risorsa);
void SbloccaProcedura(const QString& risorsa, bool oltre = false);
// Empty while this run holds its lock row of `risorsa`, looked at now;
// otherwise why not, in the office's words (another computer holds the
// lock since this one was away from the server longer than the renewal
// period, or the login could not be taken again). The holder asks before
// the work the lock protects: a lock lost is never worked under.
QString BloccoPerso(const QString& risorsa);
// The end of the run's work on the server, whatever ends the program (the
// menu's end of work, the window closed by its button or the desktop, a
// quit after a restore or an update; Desktop and Library::Main call it
// through MenuBase's services): the login's watch ends, and this run's
// login and lock rows, and whatever else this computer's user left in the
// procedure, go with their Connect rows, so no start or list waits for
// them. Once per run; never raises, never asks; waits for the server a few
// seconds at most (a server that does not answer leaves the rows to the
// next start, which takes this computer's own rows at once).
void EsciDaBlok();

// The settings table PERS of the control database.
QString LeggiPers(const QString& chiave);
// Every key at once, by its capitals, each with the value LeggiPers gives
// (the first row of a key, NULL as ""): one statement.
QHash<QString, QString> LeggiPersTutte();
// Writes one key: its row, or a new row when none holds it, in one
// transaction under the table's lock (two first writes of a key make one
// row).
void ScriviPers(const QString& chiave, const QString& valore);
// Writes each (key, value) as ScriviPers does, all in one transaction.
void ScriviPersTutte(const std::vector<std::pair<QString, QString>>& voci);

// Installs this layer's services in the start-up road, the menu and the
// settings routines.
void Registra();

}  // namespace PGLibreria
