// What the two halves of the alignment (the run's steps in VRUpdateDB.cpp,
// the table phase in VRUpdateDBTabelle.cpp) both use.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace VRUpdateDB::interno {

inline QString q(const QString& identificatore) { return Dao::Database::Identificatore(identificatore); }

inline int codice(Dao::TipoCampo t) { return static_cast<int>(t); }

}  // namespace VRUpdateDB::interno
