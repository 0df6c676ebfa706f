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
// - inserts, updates and deletes reach the server row by id; an insert
//   reads the new id back as the rowid;
// - one SQLite transaction is one server transaction on that connection,
//   and SQLite's savepoints (the data layer's nested transactions) are
//   server savepoints: a rollback on either side undoes both;
// - server errors come back as SQLite errors whose text carries the
//   SQLSTATE, so the data layer raises them like any other.
//
// The archive names no server and no password: a declaration names a
// connection by a short name ("PRGPAX") that the server layer provides
// with ImpostaConnessione before the archive is opened.
#pragma once

#include "platform/Dao.h"
#include "platform/Odbc.h"

#include <QString>

#include <memory>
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

// The statement that declares `tabella` in an archive as the server table
// of the same name over connection `connessione`, with the given columns
// (names, declared types, collations as the template has them).
QString Dichiarazione(const QString& tabella, const QString& connessione, const std::vector<Dao::InfoColonna>& colonne);

// True when the archive holds at least one linked table.
bool HaTabelleCollegate(Dao::Database& db);

// The last SELECT the module sent to the server (to see what was pushed
// down).
QString UltimaInterrogazione();

// The server column type that stands for a declared type of the template,
// used to cast bound values ("integer", "timestamp", "varchar" ...). A text
// is cast without its length, so a text too long for its column is an
// error, never cut.
QString TipoServer(const Dao::InfoColonna& colonna);

}  // namespace TabelleCollegate
