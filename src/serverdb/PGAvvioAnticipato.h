// Connections the server mode's start begins on a thread of their own, so
// that the server's half of each (a new server process, the password's
// authentication) runs while the start goes on with other work: the
// procedure database's beside the control database's, the session's
// beside the login's password check. Each is taken, or dropped unused,
// where the start used to open it; nothing is sent on one before that.
#pragma once

#include <QString>

#include <future>
#include <memory>

namespace Odbc {
class Connessione;
}

namespace PGLibreria {

// PGLibreria::ApriConnessione on a thread of its own: the password file is
// read here, on the caller's thread (its faults are raised here, as
// Odbc::Errore); the connection opens meanwhile. get() gives it or raises
// what ApriConnessione would have raised; a future dropped unread waits for
// the attempt and closes what it opened.
std::future<std::unique_ptr<Odbc::Connessione>> ApriConnessioneInAnticipo(const QString& stringa, int timeoutLogin = 5);

// The connection string of the procedure database on `server` as the
// start opens it ("" when the name is not usable).
QString StringaConnessioneProcedura(const QString& server);

// That connection begun early; an invalid future when it cannot be begun
// (no usable name, the password file not as it should be): the start's own
// checks then say so as they always did.
std::future<std::unique_ptr<Odbc::Connessione>> ConnessioneProceduraAnticipata(const QString& server);

// True when the control database (`controllo`) holds a mark of a rename of
// the procedure database still to finish (an interrupted update's backup,
// a conversion's new name), or cannot be asked. Such a rename needs no one
// connected to the database: a connection begun early is dropped before
// it. Read as broadly as the marks: any row of the procedure or of its
// backup.
bool RinominaInSospeso(Odbc::Connessione& controllo);

}  // namespace PGLibreria
