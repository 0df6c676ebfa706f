// The kind names of a settlement's state rows in the user database, by mode.
// They belong to the settlement's print and send road, but the settlement
// choice reads them too to show each settlement's state, so they live on
// the floor of the staff record, below both.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace PreparaLIQ {

// The kind names of the state rows in the mode in force, read afresh at
// every call: mode "A" gives "Stampato", "Inviato", "Trasmesso"; any other
// mode "Stampato2", "Inviato2", "Trasmesso2". The first forms read the
// run's user database.
QString CampoStampato();
QString CampoInviato();
QString CampoTrasmesso();
QString CampoStampato(Dao::Database& userDB);
QString CampoInviato(Dao::Database& userDB);
QString CampoTrasmesso(Dao::Database& userDB);

}  // namespace PreparaLIQ
