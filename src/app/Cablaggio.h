// The program's wiring: which feature binds which numbered mask actions and
// which window services at start-up.
//
// The folders of src/ are floors, and a folder includes only the floors
// below it (scripts/piani_inclusioni.py holds the table; CTest runs it).
// Bottom up: platform (the stand-ins for the original platform), masks (the
// mask engine, which asks the run through its own ContestoMaschere), frame
// (the run object, paths, settings, main window, menu, shared routines),
// then lookup and output side by side, maintenance (the start-up road, the
// alignment, service page, backup and restore), and above it two wings:
// staff, calc, forms, inps, each on the one before, and serverdb, network.
// This folder, app, sits on top of all of them.
//
// The frame knows nothing of what is built on it; it calls the hooks of
// Library::Collegamenti at the right moments (the actions, the windows, the
// network services, and the start-up road itself, which lives a floor up
// with the archive care it calls), and this unit fills them. A feature
// whose action needs a floor above its own (the staff record opening the
// payroll-run grids, which read the INPS collection) takes it through a
// service the higher floor installs when it binds its actions. A new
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
