// Why the server refused a connection, by the server's own code.
//
// The PostgreSQL ODBC driver reports every connection it could not open as
// SQLSTATE 08001, whether the server was not there or answered and said no
// (a role that may not log in, a password refused, a database gone). The
// server's reply carries its SQLSTATE whatever language its messages are
// in; the driver drops it. So when the driver fails, the same login is tried
// once more with libpq (which the driver itself stands on), asking libpq to
// give the server's code in place of its text: the code is the server's
// word, not a reading of a sentence in the server's locale.
#pragma once

#include <QString>

#include <optional>

namespace Odbc {

// The SQLSTATE the server gave when it refused a login with the parameters
// of `stringaOdbc` (an ODBC connection string of the PostgreSQL driver:
// server, port, database, Username/UID, PWD, sslmode), within `secondi`
// seconds. Nothing when the server did not answer in time, could not be
// reached, or let the login in (then the driver's failure was its own).
// The password is used for the try only and never kept.
std::optional<QString> CodiceRifiuto(const QString& stringaOdbc, int secondi);

// The keyword's value in an ODBC connection string (keywords compared
// case-blind, a value in braces with "}}" for a brace); nothing when the
// keyword is not there.
std::optional<QString> ValoreInStringa(const QString& stringaOdbc, const QString& chiave);

}  // namespace Odbc
