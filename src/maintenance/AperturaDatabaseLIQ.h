// The program's own work archive: one per computer, always on the local
// disk (also when the user archive lies on a share or a server), with the
// structure of the template archive.
#pragma once

#include <QString>

namespace AperturaDatabaseLIQ {

// "<root>/PrgLIQ/Archivio/LIQ.mdb" of the local suite root.
QString PercorsoDatabaseLIQ();
// The template it is made and aligned from: "<root>/PrgLIQ/ArkVuoto.mdb"
// of the local suite root.
QString ModelloDatabaseLIQ();

// Sets DataDecorrenzaLIQ; creates the own work archive from the template
// when it is missing, aligns it with the template (a failure shows "Errore
// durante l'aggiornamento del DB" and ends the program) and opens it into
// Ambiente::DatabaseLIQ; turns AnagraficaCondivisa on when the salary
// procedure's template is installed.
void ApriDatabaseLIQ();

}  // namespace AperturaDatabaseLIQ
