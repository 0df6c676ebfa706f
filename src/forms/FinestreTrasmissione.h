// The windows the transmission needs from the desktop: a child mask opened
// over a mask window, the choice of the folder or removable medium the
// file is copied to, and the tree of the settlements already transmitted.
// The logic (InvioLIQ, ProduzioneDisco) reaches them only through
// InvioLIQ::Servizi, so tests put their own in their place.
#pragma once

#include "forms/InvioLIQ.h"

namespace FinestreTrasmissione {

// The Qt forms of the three services.
InvioLIQ::Servizi Servizi();

// The tree window: level-1 nodes with their level-2 nodes under them, a
// node with a code showing its text, " - " and the code. Enter or a double
// click on a node without children chooses it; Esc gives "".
QString MostraAlbero(const QString& titolo, const std::vector<InvioLIQ::NodoAlbero>& nodi);

}  // namespace FinestreTrasmissione
