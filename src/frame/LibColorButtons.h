// Restyled mask buttons: size, colour, picture and tooltip of a button of a
// mask, and the two-state check button whose state ("SI" or "NO") is held
// in its tooltip. The routines change the button's look in the mask model;
// the mask window shows it. Pictures are files of the common folder's
// "ICONE" subfolder; a missing one leaves the button without a picture.
// Sizes are twips.
#pragma once

#include "masks/Mask.h"

#include <QString>

namespace LibColorButtons {

// The folder of the button pictures: CommonPath + "ICONE/".
QString CartellaIcone();

// Each form changes the look; the (mask, button) form also has the mask
// window show it. A button number the mask does not have does nothing.
void BottoneCheck(Mask::ButtonLook& b, const QString& stato);
void InvertiCheck(Mask::ButtonLook& b);
void BottoneStampa(Mask::ButtonLook& b);
void BottoneDettaglio(Mask::ButtonLook& b);
void BottoneTaglia(Mask::ButtonLook& b);
void BottoneICS(Mask::ButtonLook& b);
void BottoneScrivi(Mask::ButtonLook& b);
void BottoneApriArchivio(Mask::ButtonLook& b);

void BottoneCheck(Mask& m, int pulsante, const QString& stato);
void InvertiCheck(Mask& m, int pulsante);
void BottoneStampa(Mask& m, int pulsante);
void BottoneDettaglio(Mask& m, int pulsante);
void BottoneTaglia(Mask& m, int pulsante);
void BottoneICS(Mask& m, int pulsante);
void BottoneScrivi(Mask& m, int pulsante);
void BottoneApriArchivio(Mask& m, int pulsante);

// The state of a check button: its tooltip.
QString StatoCheck(const Mask& m, int pulsante);

}  // namespace LibColorButtons
