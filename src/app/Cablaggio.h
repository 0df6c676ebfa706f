// The program's wiring: which feature binds which numbered mask actions and
// which window services at start-up.
//
// The frame (start-up, menu, shared routines) knows nothing of the features
// built on top of it; it calls the two hooks of Library::Collegamenti at the
// right moments of the start-up road, and this unit fills them. A new
// feature registers here, so the lower folders never include it. The tests
// install the same wiring, so they run the road the program runs.
#pragma once

#include "frame/Library.h"

namespace Cablaggio {

// Binds the numbered actions of every feature (staff record, settlement
// choice, form print, sending and transmission). Called before any mask
// opens; binding again replaces the same bindings.
void RegistraAzioni();

// Installs the feature windows the frame opens on request: the lookup, list,
// tree and video windows, the table browser, and the menu's settlement list.
void InstallaFinestre();

// Installs the services of the start-up road that the network modes
// provide: the file-share mode's test, start, login and session rows, its
// end-of-work rows and login-situation window on the menu, and the user
// services of the password change.
void InstallaServizi();

// The hooks, as Library::Main and the tests take them.
Library::Collegamenti Programma();

}  // namespace Cablaggio
