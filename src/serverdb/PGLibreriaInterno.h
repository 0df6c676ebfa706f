// What the sources of PGLibreria share among themselves and nobody else
// uses. Not for other units.
#pragma once

#include <QString>

#include <memory>

namespace Odbc {
class Connessione;
class Errore;
}

namespace PGLibreria::interno {

// The control database's name on the server.
inline const QString kControllo = QStringLiteral("Varnelo");

QString computer();
QString procedura();
// A server failure the operator hears of: the log keeps the SQLSTATE.
void registraErrore(const QString& dove, const Odbc::Errore& e);
// Tries the lock on one Connect row within one second: true when another
// live program holds it.
bool rigaBloccata(Odbc::Connessione& sonda, qint64 blokId);
// The procedure database's connection the start opened, when it is still
// open on the server named now.
std::shared_ptr<Odbc::Connessione> connessioneProcedura();
// The connection of the run's saves was renewed or replaced: what was known
// of its server session is forgotten.
void dimenticaSessioneRegistrazioni();

}  // namespace PGLibreria::interno
