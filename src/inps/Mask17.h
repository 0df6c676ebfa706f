// The main INPS mask (masks 17 and 29 of the mask project: the DS22 form and
// the DS 86/88 form). This unit holds the mode the mask serves, its employee
// load, the 2011-2013 month grid and the answers from its child masks; the
// DS22 printout is in Mask17Stampa.
#pragma once

#include <QString>

namespace Mask17 {

// The form the main mask serves: "" at program start, "DS22" once mask 17
// has opened, "DS8688" once mask 29 has. It is not reset when a mask closes:
// the last mode set stays until the next one. The print action prints the
// DS 86/88 form when it is "DS8688", the DS22 form otherwise.
extern QString TipoModelloINPS;

}  // namespace Mask17
