// The qualification-group test of the INPS forms. The staff record's work
// rows and the settlement calculation ask it as well, so it sits on the
// staff record's floor, below the forms and the calculation.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace DSINPS_86_88 {

// True when the qualification's row of XTabQual has Gruppo "6". A code that
// XTabQual does not hold cannot be answered: it raises a DaoError (no
// current record) whose text names the qualification.
bool QualificaGruppo6(const QString& qualifica);
bool QualificaGruppo6(Dao::Database& userDB, const QString& qualifica);

}  // namespace DSINPS_86_88
