// Binds the custom actions of the INPS data and of the payroll-run grids:
// 479 the tree lookup of absence types (ModuloAssenze.HelpAssenze), 403
// and 488 the staff record's payroll-run grids (GESAR.ApriGriglia120,
// GESAR.ApriGriglia121). Start-up calls it once, before any mask opens;
// tests call it in their set-up. Calling it again is harmless.
#pragma once

void RegistraAzioniINPS();
