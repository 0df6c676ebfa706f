// The numbered custom actions of the masks and the custom string variables.
//
// The mask project refers to program code by number; EseguiCustom runs the
// procedure bound to a number. The table of numbers is fixed here, with the
// procedure each stands for; the procedures themselves are registered by the
// units that hold them (RegistraProcedura), so adding one never touches the
// dispatcher. A number of the table whose procedure is not registered yet
// tells the operator so; a number outside the table does nothing.
//
// Every action runs inside a boundary: an error that escapes the procedure
// is shown to the operator, the transactions the action opened are rolled
// back, the mask refuses (ExitError) and the program goes on.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class Mask;

namespace Customs {

// A procedure works on the mask that raised the action, through its public
// members.
using Procedura = std::function<void(Mask&)>;

void EseguiCustom(Mask& maschera, int codice);

// Binds a procedure to a number of the table; false (and nothing bound) for
// a number the table does not know.
bool RegistraProcedura(int codice, Procedura procedura);
// Removes a binding (tests).
void RimuoviProcedura(int codice);
// The procedure bound to a number, empty when none.
Procedura ProceduraDi(int codice);

bool AzioneNota(int codice);            // the number is in the table
bool ProceduraRegistrata(int codice);   // ... and a procedure is bound to it
QString NomeProcedura(int codice);      // "Unit.Routine", "" when unknown
std::vector<int> CodiciAzioni();        // every number of the table, ascending

// Custom string variables 55 to 83: texts of the school data, as the run
// holds them saved (Empty for a code without a text). Nothing writes them
// through here: a mask's fields write the mask's own copy
// (Mask::ScriviVariabileCustom), and only function 3's save changes the
// run's school data, so a document never carries what was typed and not
// saved.
QVariant LeggiVariabileCustom(int codice);
bool VariabileNota(int codice);

// Runs a piece of program work inside the action boundary described above;
// false when it failed (the operator has been told). Used by the dispatcher
// and by the mask's own input handling.
bool EseguiProtetto(const std::function<void()>& lavoro, Mask* maschera);

}  // namespace Customs
