// Binds the custom actions of the send, the transmission screen and its
// child masks to their procedures (InvioLIQ, ProduzioneDisco), puts the
// send road behind the settlement-choice mask's send button, and installs
// the desktop's windows the transmission uses. Start-up calls it once,
// before any mask opens; tests call it in their set-up and then put their
// own services in place. Calling it again is harmless.
#pragma once

void RegistraAzioniTrasmissione();
