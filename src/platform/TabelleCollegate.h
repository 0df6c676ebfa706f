// Linked tables: a table of an SQLite archive whose rows live in a table of
// a PostgreSQL database, reached through an ODBC connection. In the server
// mode the fresh copy of the template archive declares each server-side
// table this way, so every statement, recordset and transaction of the
// program runs unchanged on the user database.
//
// What the module promises:
// - the table has the template's columns with their declared types and
//   collations, so the data layer reads the same types in every mode; the
//   server table's own id (the serial the schema builder puts first) is
//   the row's rowid, and its other column of its own (lastupdate) stays
//   hidden;
// - equality and range constraints, and orderings on columns that are not
//   text, are sent to the server as bound WHERE / ORDER BY; a text equality
//   is sent without regard to case (the columns are NOCASE here), and
//   SQLite checks every row it is given again, so the answer is always
//   SQLite's own;
// - only the columns SQLite uses travel; a join that calls again and again
//   with a changing key while another equality stays is read once and
//   served from the cursor; the cost estimate prices an equality served by
//   an index (the declaration may name the template's indexes) below one
//   the server must scan for, so joins push their keys;
// - inserts, updates and deletes reach the server row by id, each value
//   cast to the type of the server's own column (never a narrower one; a
//   time of day for a column that keeps only the day is refused); an insert
//   reads the new id back as the rowid; an update or delete inside a
//   transaction holds the row to the values this transaction read, so a
//   row another computer changed meanwhile is never overwritten (the
//   statement fails with kStatoConflitto); an update writes only the
//   columns it sets (the data layer's check of a recordset's row reads
//   every column of it, and those stay as they are);
// - one SQLite transaction is one server transaction on that connection,
//   and SQLite's savepoints (the data layer's nested transactions) are
//   server savepoints: a rollback on either side undoes both;
// - a server transaction of the archive's writes never waits without end
//   for what another session holds (a row locked, a table locked whole, a
//   record's lock): each wait is bounded by Dao::kAttesaBloccoMs, then the
//   statement fails with SQLSTATE 55P03, which the data layer takes for a
//   busy archive (Dao::EOccupato);
// - server errors come back as SQLite errors whose text carries the
//   SQLSTATE, so the data layer raises them like any other.
//
// The archive names no server and no password: a declaration names a
// connection by a short name ("PRGPAX") that the server layer provides
// with ImpostaConnessione before the archive is opened.
#pragma once

#include "platform/Dao.h"
#include "platform/DaoDiretto.h"
#include "platform/Odbc.h"

#include <QString>

#include <exception>
#include <functional>

#include <memory>
#include <optional>
#include <vector>

namespace TabelleCollegate {

// The module's name in "CREATE VIRTUAL TABLE ... USING".
inline constexpr const char* kModulo = "liq_odbc";

// Makes the module known to every SQLite archive opened from now on.
// Idempotent.
void Registra();

// Provides (or with nullptr removes) the ODBC connection that declarations
// naming `nome` use. A table whose connection is missing fails to open
// with an error, never silently.
void ImpostaConnessione(const QString& nome, std::shared_ptr<Odbc::Connessione> connessione);
// The connection provided under `nome`; null when none.
std::shared_ptr<Odbc::Connessione> ConnessioneImpostata(const QString& nome);

// The statement that declares `tabella` in an archive as the server table
// of the same name over connection `connessione`, with the given columns
// (names, declared types, collations as the template has them).
// The template's indexes of the table (`indici`) tell the module which
// equalities the server answers through an index.
QString Dichiarazione(const QString& tabella, const QString& connessione, const std::vector<Dao::InfoColonna>& colonne,
                      const std::vector<Dao::InfoIndice>& indici = {});

// True when the archive holds at least one linked table.
bool HaTabelleCollegate(Dao::Database& db);

// A step that reads linked tables statement after statement (a form, a
// file, a collection: one staff member's or one settlement's rows at a
// time, the same pay-table row again and again) declares itself with one
// of these. While one lives, the statements of one shape (a table, its
// pushed constraints, order and columns) share what they read: an
// identical read is served from memory, and a shape read again and again
// with one key changing while another equality stays is read once without
// that key, as a join's loop is. The rows served are those the step's
// first read of them found, as if the step had kept them; a write through
// a linked table drops what was kept of that table. Scopes nest; outside
// any, each statement keeps only what it read itself.
//
// A step that knows which rows it will read (a staff record: the registry
// row by its code, the staff member's LIQ rows) declares them with
// Anticipa. Over a server the declared reads of one archive then travel
// together, in one statement, at the step's first read of any of them,
// and every later read within those rows (further conditions, one of them
// by its row id, any order on columns that are not text) is served from
// them until the step writes that table: a save that reads its rows first
// and then writes one of them by its id sends only the write. The values
// declared for one column of one table travel as one part of that
// statement, whatever their number, so a step's statement has one text
// (and one server plan) for every staff member. A read the server computes
// (InterrogaSulServer) can be declared too, with AnticipaSulServer. A
// declaration made again is not sent again. On an archive without linked
// tables a declaration costs nothing.
class LettureCondivise {
public:
    LettureCondivise();
    ~LettureCondivise();
    LettureCondivise(const LettureCondivise&) = delete;
    LettureCondivise& operator=(const LettureCondivise&) = delete;

    // The rows of `tabella` whose `colonna` equals `valore`, every column.
    void Anticipa(const QString& tabella, const QString& colonna, const QVariant& valore);
    // The rows of `tabella` whose `colonna` equals column `colonnaOrigine`
    // of the rows of `origine` whose `chiaveOrigine` equals `valore` (the
    // description row of a registry row's qualification), declared with
    // that read of `origine`: they travel in the same statement, and a
    // later read of `tabella` by one of those values (as stored, in any
    // case) is within them.
    void AnticipaPerValoreDi(const QString& tabella, const QString& colonna, const QString& origine, const QString& colonnaOrigine,
                             const QString& chiaveOrigine, const QVariant& valore);
    // The read InterrogaSulServer(db, tabella, sql, parametri, ...) will
    // make in this step: it travels with the other
    // declared reads (or they with it, when it comes first), and that
    // InterrogaSulServer call, the same text and values, is answered from
    // what came, once and provided the step wrote nothing through a linked
    // table since. Its rows come in no set order: a read whose rows must
    // come in its statement's order is not declared.
    void AnticipaSulServer(const QString& tabella, const QString& sql, const QVariantList& parametri);
};

// The last SELECT the module sent to the server (to see what was pushed
// down).
QString UltimaInterrogazione();

// How many statements the module has sent to the server since the
// program started (reads, writes, savepoints, commits): the measure of a
// feature's round trips.
quint64 IstruzioniInviate();
// How many rows the server's answers have carried since the program
// started: what a feature reads over the network.
quint64 RigheRicevute();

// An update or delete that found the row changed or gone since this
// transaction read it fails with this SQLSTATE; the data layer raises it as
// Dao::ErrConflitto with Dao::MessaggioConflitto(). Nothing is written.
inline constexpr const char* kStatoConflitto = "40001";
QString MessaggioConflitto();
// True when `e` is that failure.
bool EConflitto(const std::exception& e);

// True when a text is a date-time as the archive keeps it and the server
// takes it unchanged: "YYYY-MM-DD", alone or with " HH:MM:SS" (or
// "THH:MM:SS"), a real calendar day and time. Anything else ("14/03/1975",
// "1975-02-30") is refused rather than read some other way.
bool DataOraValida(const QString& testo);

// Holds record `chiave` of `tabella` against every other computer that
// asks for the same record this way, until the open transaction of `db`
// ends (commit or rollback): one asking meanwhile waits here, by default
// Dao::kAttesaBloccoMs at most (as a write waits for the archive file's
// lock), then raises Dao::ErrBloccato with SQLSTATE 55P03 in its text
// (Dao::EOccupato); Attesa::FinoAlRilascio waits as long as the holder
// works, for work every computer must find done, never for a save. The
// same bound holds every later wait of the transaction for what another
// session holds (as it holds every server transaction the archive's writes
// open: see the module's promises). For a linked
// table it is one lock of the server's (one statement), taken in the server
// transaction the archive's writes go to, whether or not the transaction
// writes that table. For a table of the archive itself nothing is needed:
// the archive's write transaction (BEGIN IMMEDIATE) already keeps every
// other computer out. Raises Dao::ErrTransazione outside a transaction.
// Once a server lock is held, what the current LettureCondivise step kept
// of its reads is forgotten (DimenticaLettureTenute): a read before the
// lock may be older than what another computer committed under it, and no
// caller has to remember that.
enum class Attesa { Breve, FinoAlRilascio };
void BloccaRecord(Dao::Database& db, const QString& tabella, int chiave, Attesa attesa = Attesa::Breve);

// Forgets what the current LettureCondivise step kept of its reads: the
// next read of every linked table asks the server again (after the step's
// own writes, to read back what the server holds). Outside a step nothing
// is kept, and it does nothing.
void DimenticaLettureTenute();

// A delete the server does whole, where the module would send one
// statement per row: the rows of linked table `tabella` of `db` that `dove`
// selects (written for the server as InterrogaSulServer's statements are,
// columns in lower case, every outside value a bound parameter; empty:
// every row), deleted in the server transaction the archive's writes go
// to. The archive must be in a transaction (Dao::ErrTransazione otherwise);
// what the current LettureCondivise step kept of the table is read again.
// The rows deleted, or nothing (and nothing sent) when `tabella` is a table
// of the archive itself; a server failure raises Dao::DaoError with its
// SQLSTATE.
std::optional<int> EliminaSulServer(Dao::Database& db, const QString& tabella, const QString& dove, const QVariantList& parametri = {});

// A read the server computes whole, where the module could only send
// every row for SQLite to reduce (a grouping over a school's pay items):
// `sql` is written for the server (tables as its catalogue spells them,
// columns in lower case, every outside value a bound parameter) and runs on
// the connection of linked table `tabella` of `db`, inside the server
// transaction the archive's writes go to when one is open. Each row comes
// to `riga` with its values as a linked column of the declared type
// `tipi[i]` gives them. False, and nothing sent, when `tabella` is not a
// linked table of `db`; a server failure raises Dao::DaoError with its
// SQLSTATE. `memoriaLavoro`, when given (a size as the server writes it,
// "128MB"), is the memory the server may give the statement's sorts and
// hashes instead of its own setting, so that a large one is not done on
// disk: set for the statement's transaction only (one of its own when none
// is open; an open one keeps it to its end), the server's and the
// connection's own settings untouched.
bool InterrogaSulServer(Dao::Database& db, const QString& tabella, const QString& sql, const QVariantList& parametri,
                        const std::vector<Dao::TipoCampo>& tipi, const std::function<void(const std::vector<QVariant>&)>& riga,
                        const QString& memoriaLavoro = QString());

// As InterrogaSulServer, each row read by type as the driver hands it
// over (Dao::RigaPerTipo: every value as a linked column of its declared
// type `tipi[i]` gives it) instead of a row of Qt values: for reads of
// thousands of rows. The row is valid only during the call, and the read
// is still open then: `riga` must not run the same read again. No working
// memory of its own.
bool LeggiSulServer(Dao::Database& db, const QString& tabella, const QString& sql, const QVariantList& parametri,
                    const std::vector<Dao::TipoCampo>& tipi, const std::function<void(const Dao::RigaPerTipo&)>& riga);

// A LeggiSulServer read sent ahead (AvviaSulServer): Leggi hands its rows
// over, once; its end without Leggi drops it.
class LetturaAvviata {
public:
    virtual ~LetturaAvviata() = default;
    virtual void Leggi(const std::function<void(const Dao::RigaPerTipo&)>& riga) = 0;
};

// As LeggiSulServer, but set aside now (Odbc::Connessione::AvviaAccanto)
// and read at Leggi, while the caller goes on with other reads of the
// link: those reads and this one see one state of the database (a read
// transaction of the link's connection until Leggi). Null for a table of
// the archive itself.
std::unique_ptr<LetturaAvviata> AvviaSulServer(Dao::Database& db, const QString& tabella, const QString& sql,
                                               const QVariantList& parametri, const std::vector<Dao::TipoCampo>& tipi);

// After a read of `db`'s linked tables failed, `db` in no transaction: when
// the failure was the server connection of linked table `tabella` lost on
// the way (a read transaction such as AvviaSulServer's, cut after its first
// statement), that connection renewed as a statement's own reconnection
// renews it (Odbc::RinnovaPerRilettura), and true: the caller runs the
// whole read again from its start, never the rest of it alone, so what it
// makes comes from one state of the server. False otherwise (no connection
// lost, `tabella` not linked, the server not back as the clerk chose): the
// failure goes on as it came.
bool RiprendiLettura(Dao::Database& db, const QString& tabella);

// The server column type that stands for a declared type of the template
// as the schema builder makes it ("integer", "timestamp", "varchar" ...).
// A write casts each value to the type the server's catalogue gives its
// column (read at the first write over a connection); this mapping stands
// in only for a column the catalogue does not name. A text is cast without
// its length, so a text too long for its column is an error, never cut.
QString TipoServer(const Dao::InfoColonna& colonna);

}  // namespace TabelleCollegate
