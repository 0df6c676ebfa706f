// Binds the custom actions of the staff-record, exclusion and
// settlement-choice masks to their procedures (modules GESAR and
// SceltaLIQ). Start-up calls it once, before any mask opens; tests call it
// in their set-up. Calling it again is harmless.
#pragma once

void RegistraAzioniAnagrafe();
