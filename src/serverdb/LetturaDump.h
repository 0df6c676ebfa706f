// A server backup set read as data. The set is pg_dump's plain SQL dump of
// the procedure database (what every version of the program has written);
// it may come from a pen drive or a shared folder, so it is outside input
// and nothing in it is ever run: this reader takes from it only the rows of
// its "COPY ... FROM stdin;" blocks, decoded with PostgreSQL's COPY text
// rules, for tables and columns the caller names. Everything else in the
// file (statements, psql commands, rows of tables the caller tells it to
// leave) is passed over and reported, line by line.
//
// What it promises:
// - the SQL text around the rows is scanned as psql scans it (quoted texts
//   and names, dollar quotes with any tag, comments, psql's backslash
//   commands), so a COPY header inside a quoted text is no COPY and rows are
//   read exactly where psql would read them;
// - a set the caller could not place is refused (Rifiuto, with the line):
//   a table or column the structure does not have, a row with another
//   number of values, a value its column cannot take (a number, a date, a
//   text longer than its column), a key missing or repeated, a carriage
//   return or NUL byte in the rows, a COPY from stdin in a form other than
//   pg_dump's, a file that is not a whole pg_dump plain dump (heading and
//   closing line), a line longer than the largest row its tables can
//   hold. Rows before the fault have been handed on already: a caller
//   that did something with them undoes it (the restore loads them into a
//   scratch database as it reads, and drops it);
// - each line is looked through once: one scan cuts a row into its values
//   and notes which hold escapes, bytes past ASCII or a NUL, so a value
//   is decoded or checked further only when it must be;
// - rows are handed on in the file's order, each value a QString or a null
//   QVariant (\N), never converted: the server takes them as text.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace LetturaDump {

// The kinds of value a column takes, as the set's text is checked.
enum class Valore { Intero, Reale, Data, Testo };

struct Colonna {
    QString nome;             // as the server names it (the builder's are lower case)
    Valore valore = Valore::Testo;
    int lunghezza = 0;        // characters a text takes at most; 0: no limit
    bool chiave = false;      // never NULL, never repeated (the table's ID)
};

struct Tabella {
    QString nome;             // as the server spells it ("TGenerica")
    std::vector<Colonna> colonne;
};

// The tables a set may fill, by their server name (letter case counts).
using Struttura = std::map<QString, Tabella>;

// A set that cannot be restored: why (Italian, for the operator) and the
// line of the file (0 when none).
class Rifiuto : public std::runtime_error {
public:
    Rifiuto(QString motivo, qint64 riga);
    const QString& Motivo() const { return motivo_; }
    qint64 Riga() const { return riga_; }
    // "motivo (riga N)".
    QString Testo() const;

private:
    QString motivo_;
    qint64 riga_;
};

// One COPY block: its table and the indexes (into tabella->colonne) of the
// columns its rows carry, in their order.
struct Blocco {
    const Tabella* tabella = nullptr;
    std::vector<int> colonne;
};

// One value of a row as bytes: its UTF-8 text with COPY's escapes decoded,
// or `nullo` for \N. It points into the reader's buffers, so it holds only
// while the call it came with runs.
struct Testo {
    QByteArrayView testo;
    bool nullo = false;
};

// What receives the rows. Empty members are not called. `rigaTesto` has
// the same checked values as `riga` without a QString made for each: a
// caller that sends them on as bytes (the restore's load) is spared that.
struct Ricevente {
    std::function<void(const Blocco&)> inizio;
    std::function<void(const Blocco&, const std::vector<QVariant>& valori)> riga;
    std::function<void(const Blocco&, const std::vector<Testo>& valori)> rigaTesto;
    std::function<void(const Blocco&)> fine;
};

// Something of the file that was passed over: its first line and its text
// (blanks run together, cut at 160 characters).
struct Ignorata {
    qint64 riga = 0;
    QString testo;
};

struct Resoconto {
    std::map<QString, qint64> righe;   // each table with a COPY block: its rows
    // Each table with a COPY block that leaves out some of its columns:
    // those columns, in the structure's order.
    std::map<QString, std::vector<QString>> colonneMancanti;
    std::vector<Ignorata> ignorate;    // the first 5000
    qint64 altreIgnorate = 0;          // passed over after those, only counted
};

// The bytes a text column without a length may take in a line.
inline constexpr qint64 kTestoSenzaLimite = 1 << 20;

// The longest line a set of `struttura` may hold: the largest row one of
// its tables can hold, written as COPY writes it (at least 64 KiB, for
// pg_dump's own statements).
qint64 LineaMassima(const Struttura& struttura);

// Reads the set `file` against `struttura`, handing its rows to `ricevente`.
// A COPY block of a table that `daLasciare` accepts is passed over (and
// reported) instead of refused. A line longer than `lineaMassima` bytes
// (0: LineaMassima of the structure) is refused before it is read whole.
// Raises Rifiuto; a file that cannot be read is a Rifiuto too. An
// exception of the receiver goes on to the caller.
Resoconto Leggi(const QString& file, const Struttura& struttura, const Ricevente& ricevente = {},
                const std::function<bool(const QString& tabella)>& daLasciare = {}, qint64 lineaMassima = 0);

}  // namespace LetturaDump
