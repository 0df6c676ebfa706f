// What the sources of the linked-table module share among themselves and
// nobody else uses: the connections' state, the linked tables and their
// columns, the reads a LettureCondivise scope shares, and the way every
// statement reaches the server. Not for other units.
#pragma once

#include "platform/TabelleCollegate.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TabelleCollegate::interno {

// ---------------------------------------------------------------------------
// Connections and their transaction state
// ---------------------------------------------------------------------------

// A row as a cursor gave it to SQLite inside a transaction: the values of
// the columns that were read (the rest unknown). An update or delete of
// that row reaches the server only while the row still holds them.
struct RigaLetta {
    std::vector<QVariant> valori;
    std::vector<bool> letta;
};

// One server transaction per connection, shared by every linked table over
// it; the savepoints created on the server, by SQLite's level; the rows
// read in the transaction, by server table and id.
struct StatoConnessione {
    std::shared_ptr<Odbc::Connessione> c;
    bool inTransazione = false;
    std::set<int> savepoint;
    std::map<QString, QHash<qint64, RigaLetta>> lette;
    // The server's own type of each column (by table as the catalogue
    // spells it, then column), read at the first write over this
    // connection: one catalogue read per link, none for a run that only
    // reads. A table made since is asked for alone.
    bool catalogoLetto = false;
    QHash<QString, QHash<QString, QString>> tipiColonne;
    // The open transaction waits for the server without the program's
    // bound (the work every computer must find done, BloccaRecord's
    // Attesa::FinoAlRilascio), until it ends.
    bool senzaLimite = false;
};

// Set by BloccaRecord while it joins the archive's transaction: its own
// statement bounds the server transaction's waits, so the transaction's
// begin sends no bound of its own (see xInizia).
bool& limiteDalBlocco();
// The statement that bounds every wait of the open server transaction for
// a lock (a row another session holds, a table locked whole, an advisory
// lock) to Dao::kAttesaBloccoMs, as the program's record lock is bounded:
// past it the statement fails with SQLSTATE 55P03, the archive is busy.
// Its one parameter is the bound.
QString limiteAttesaTransazione();

// The connections provided with ImpostaConnessione, by name.
std::map<QString, StatoConnessione>& connessioni();
// The state of the connection provided under `nome`; null when none.
StatoConnessione* stato(const QString& nome);

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

struct Colonna {
    QString nome;        // as the template spells it
    QString server;      // quoted server name (lower case)
    Dao::TipoCampo tipo = Dao::TipoCampo::Text;
    QString tipoServer;  // for the casts of values written: the server column's own type once known
    bool soloGiorno = false;   // the server column is a date: it cannot keep a time of day
    QString tipoConfronto;  // for the casts of values compared: the column's own family, so an index serves
    bool testo = false;
    bool nocase = false;
    bool contatore = false;
    int lunghezza = 0;   // a TEXT(n) column's n: longer texts are refused, never cut
};

bool eBinario(Dao::TipoCampo t);

// A value of SQLite as the text bound to the server, or nullopt when it
// cannot stand for a value of the column (a text that is no number in a
// number column): such a value is never pushed down, and refused on writes.
std::optional<QVariant> valoreServer(sqlite3_value* v, const Colonna* col);

// ---------------------------------------------------------------------------
// The virtual table
// ---------------------------------------------------------------------------

// An index of the template, by column positions: the cost estimate uses it
// to tell a selective equality (a key, the leading columns of an index)
// from one the server must scan for.
struct IndiceTabella {
    std::vector<int> colonne;
    bool unico = false;
};

struct Tabella {
    sqlite3_vtab base;   // first: SQLite sees only this
    sqlite3* db = nullptr;   // the archive that declares it
    QString connessione;
    QString nome;        // as the archive names it
    QString nomeServer;  // quoted
    std::vector<Colonna> colonne;
    std::vector<IndiceTabella> indici;
    // The columns' tipoServer are the server's own (tipiDelServer).
    bool tipiDelServer = false;
    // Bumped by every write through this table, so a cursor never serves
    // rows it kept from before the write.
    quint64 generazione = 0;
    // The server's count of the table's rows, asked once when a join loops
    // over it with nothing constant to read by (-1: not asked yet).
    qint64 righeServer = -1;
};

using RigaServer = std::vector<QVariant>;   // the columns, then "ID" last

// The position of the column named `nome` (in any case) in `t`; -1 when
// it has none.
int posizioneColonna(const Tabella* t, const QString& nome);

// The connection of `t`'s server; raises Odbc::Errore when none is provided.
Odbc::Connessione* connessioneDi(Tabella* t);

// Sets the error SQLite reports for the statement at `vt`; erroreOdbc does
// so for a server error and gives the code to return.
void impostaErrore(sqlite3_vtab* vt, const QString& testo);
int erroreOdbc(sqlite3_vtab* vt, const Odbc::Errore& e);

// SQLite's xUpdate and transaction calls (TabelleCollegateScritture.cpp):
// an insert, update or delete of one row sent to the server; the begin,
// commit, rollback and savepoints of the connection's server transaction.
int xAggiorna(sqlite3_vtab* vt, int argc, sqlite3_value** argv, sqlite3_int64* rowid);
int xInizia(sqlite3_vtab* vt);
int xSync(sqlite3_vtab* vt);
int xConferma(sqlite3_vtab* vt);
int xAnnulla(sqlite3_vtab* vt);
int xSavepoint(sqlite3_vtab* vt, int n);
int xRilascia(sqlite3_vtab* vt, int n);
int xTornaA(sqlite3_vtab* vt, int n);

// The linked tables open in any archive, so a read declared for a table can
// travel with the read of another one of the same archive.
std::vector<Tabella*>& tabelleCollegateAperte();

// One pushed constraint of a call to xFilter.
struct Condizione {
    int col = 0;        // -1 is the rowid
    QString op;
    QVariant valore;    // the text bound to the server
};

// One term of a pushed ORDER BY.
struct TermineOrdineSpinto {
    int col = 0;   // -1 is the rowid
    bool desc = false;
};

// What a read of one shape (a table and its pushed constraints, order and
// columns) keeps from call to call: the rows of the last server read, and
// how the calls' keys have been changing.
struct StatoLettura {
    std::shared_ptr<std::vector<RigaServer>> dati;
    std::vector<bool> lette;   // the columns read into dati
    // The last server read, to serve the same read again from memory.
    QString chiave;
    quint64 generazione = 0;
    // The constraints of the previous call. When a join calls again with
    // one key changed (a loop over the other table's rows) while another
    // equality stays, the rows are read once without the changing key and
    // picked here from then on.
    std::vector<Condizione> precedenti;
    bool ciclo = false;
    std::vector<size_t> varianti;   // positions of the changing constraints
    int cambi = 0;                  // calls whose keys changed
    quint64 letture = 0;            // server reads into dati so far
    // In a loop, the rows kept by the value of the first changing key, so
    // each call finds its rows without walking them all (a loop calls once
    // per row of the other table).
    struct IndiceCiclo {
        quint64 lettura = 0;   // the read it was built on (0: none)
        int col = 0;
        bool tutte = false;   // a key this index cannot tell apart: every row goes to SQLite's check
        std::unordered_map<double, std::vector<size_t>> numeri;
        QHash<QString, std::vector<size_t>> testi;
        std::vector<size_t> sempre;   // values that cannot be compared here: let through
    } indice;
};

// The states shared by the statements of a LettureCondivise scope, by
// table and shape.
struct LettureInComune {
    int livello = 0;
    std::map<std::pair<const void*, QByteArray>, StatoLettura> stati;
    // The scope's last reads of each table, whatever their shape: a read
    // whose conditions include all of one of them (and whose columns and
    // order it has) takes that one's rows, a superset of its own that
    // SQLite checks row by row as always. A condition of a kept read may
    // stand for several values (the declared reads of one column travel
    // together): a read's condition with any of them is within it.
    struct CondizioneTenuta {
        int col = 0;
        QString op;
        std::vector<QVariant> valori;
    };
    struct Tenuta {
        std::vector<CondizioneTenuta> condizioni;
        std::vector<bool> lette;
        QStringList ordine;
        quint64 generazione = 0;
        std::shared_ptr<std::vector<RigaServer>> dati;
    };
    std::map<const void*, std::vector<Tenuta>> tenute;
    // The reads the step declared (LettureCondivise::Anticipa and
    // AnticipaSulServer), sent or still to send.
    struct Dichiarata {
        QString tabella;
        QString colonna;   // empty: a read the server computes (sql)
        QVariant valore;
        // A read by the values of another declared read's rows: `colonna`
        // equal to column `colonnaOrigine` of the rows of `origine` whose
        // `chiaveOrigine` equals `valore`.
        QString origine, chiaveOrigine, colonnaOrigine;
        // A read the server computes: its text and values, and once sent
        // its rows (the texts the server sent) until the step takes them.
        QString sql;
        QVariantList parametri;
        std::shared_ptr<std::vector<std::vector<QVariant>>> righe;
        quint64 scrittureAllInvio = 0;
        bool fatta = false;
    };
    std::vector<Dichiarata> dichiarate;
    // Writes through linked tables during the scope: a server-computed
    // read that came before one is not served after it.
    quint64 scritture = 0;
    // Archives and tables the step tried to open a declared table of (the
    // engine opens a linked table at the first statement naming it).
    std::set<std::pair<const void*, QString>> aperturaTentata;
};

LettureInComune& lettureInComune();

// Reads kept per table in a scope (the last ones).
constexpr size_t kLettureTenute = 8;

// Inside a LettureCondivise scope, the rows of a read of this table made
// since its last write that answer the conditions `spinte` too: its
// conditions are among them and it has the columns to read. An order
// asked is the kept read's own, or made here from the kept rows when they
// hold its columns. A read by row id of a row a kept read holds is that
// row (a write of one row by its id reads it so first); a row the kept
// read does not hold may still be on the server, which is asked. None when
// no kept read serves.
std::shared_ptr<std::vector<RigaServer>> righeDalPasso(const Tabella* t, const std::vector<Condizione>& spinte, const QStringList& ordine,
                                                       const std::vector<TermineOrdineSpinto>& termini, const std::vector<bool>& leggere,
                                                       std::vector<bool>& lette);

// True when one of `condizioni` is a read of `t` the step declared (sent
// or still to send): a key changing among declared reads is no sign of a
// loop, those rows are at hand already.
bool dichiarataNelPasso(const Tabella* t, const std::vector<Condizione>& condizioni);

// When the read of `t` by `spinte` is within one the step declared: every
// read declared for the tables of t's archive over t's connection goes to
// the server now, in one statement, and is kept as the scope's read of
// its table. True when it went.
bool leggiDichiarate(Tabella* t, const std::vector<Condizione>& spinte);

// Every read still to send that the step declared for the tables of t's
// archive over t's connection, server-computed ones included, in one
// statement; the tables' rows kept as the scope's reads of them, the
// computed reads' rows kept for InterrogaSulServer.
void inviaDichiarate(Tabella* t);

// The linked table `nome` of archive `db` (any letter case), opened by the
// engine; null when the archive has none of that name open. `apri` has the
// engine open it first when it is not.
Tabella* tabellaAperta(sqlite3* db, const QString& nome, bool apri = false);

// A write through `t`: what the step kept of it is not served again, nor a
// server-computed read that came before it.
void segnaScrittura(Tabella* t);

// Every statement the module sends goes through these, so they can be
// counted.
Odbc::Risultato interrogaServer(Odbc::Connessione* c, const QString& sql, const QVariantList& parametri);
int eseguiServer(Odbc::Connessione* c, const QString& sql, const QVariantList& parametri = {});
// A query whose rows go to `riga` as they are read.
void scorriServer(Odbc::Connessione* c, const QString& sql, const QVariantList& parametri,
                  const std::function<void(const Odbc::RigaTesti&)>& riga);
// The statements sent so far; a transaction's end counts here too.
std::atomic<quint64>& istruzioniInviate();
// The rows the answers carried so far, and the last query sent.
std::atomic<quint64>& righeRicevute();
QString& ultimaInterrogazione();

// A text of the server as the value SQLite stores for that column type.
QVariant valoreLocale(const QVariant& v, Dao::TipoCampo tipo);

// A number as the server writes one (digits, a sign, a point, an exponent)
// read from its characters to the nearest double, as QString's reader reads
// it; nothing for any other text (an infinity, a blank), which that reader
// decides.
std::optional<double> numeroDelServer(std::string_view testo);

// A value as SQLite holds it (valoreLocale's kinds) as the text bound to
// the server.
QVariant testoPerServer(const QVariant& v);

// The comparison sent for one constraint: the value cast to the column's
// own family; a text without regard to case where the column is NOCASE,
// through lower(), which the schema builder indexes.
QString condizioneServer(const Tabella* t, const Condizione& c);

}  // namespace TabelleCollegate::interno
