// The wiring of the pension-fund (O.P.) documents and of the lists of all
// staff: the O.P. rebuild mask's actions (423, 424), the O.P. sheet (407)
// and the attached documents (425) of the settlement choice, and the
// general list that the staff record's confirmation prints at its search
// level (394).
#pragma once

// Binds the actions and the services; safe to call more than once. Other
// services of the settlement choice and the staff record stay as they are.
void RegistraDocumentiOP();
