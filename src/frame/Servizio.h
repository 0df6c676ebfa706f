// The settings rows of TGenerica that every settlement feature consults:
// the settlement mode and the payment option.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace Servizio {

// The settlement mode letter: the Alpha of the "ModoLIQ" row. "A" (form
// LIQ/1) when there is no row, or the row holds "C" or nothing; otherwise
// the letter stored ("B": the balancing form LIQ/2). The first form reads
// the run's user database.
QString LeggiModoLIQ();
QString LeggiModoLIQ(Dao::Database& userDB);

// The payment option: true when the "ModoPag" row exists and holds "SI".
bool LeggiModoPag();
bool LeggiModoPag(Dao::Database& userDB);

}  // namespace Servizio
