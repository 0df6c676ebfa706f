// What the sources of the shared routines share among themselves and
// nobody else uses: the run's user database and the services the network
// layer sets from outside. Not for other units.
#pragma once

#include "frame/Libreria.h"

namespace Libreria::interno {

// The open user database; a run that has not opened it yet gets the
// engine's "object not set" error instead of a crash.
Dao::Database& userDB();

// The services ImpostaServiziRete set (none until it is called).
ServiziRete& serviziRete();

}  // namespace Libreria::interno
