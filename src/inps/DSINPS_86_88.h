// The DS 86/88 form's module: the form's printout and the
// qualification-group test that the staff record, the settlement calculation
// and the INPS forms share.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace DSINPS_86_88 {

// True when the qualification's row of XTabQual has Gruppo "6". A code that
// XTabQual does not hold cannot be answered: it raises a DaoError (no
// current record) whose text names the qualification.
bool QualificaGruppo6(const QString& qualifica);
bool QualificaGruppo6(Dao::Database& userDB, const QString& qualifica);

// Fills and prints the DS 86/88 form of the staff member whose months the
// INPS main mask has collected into the work tables.
void StampaDS8688();

}  // namespace DSINPS_86_88
