// The staff-record module. Shared services: the weekly contract hours of a
// qualification, and the composite note that keeps a manual service
// period's free note, qualification and level in one text.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace GESAR {

// Weekly contract hours of a qualification, from XTabQual.Area: "1" 25,
// "2" 24, "7" 18, "I" 30, anything else 36 (also a code XTabQual lacks);
// 0 for a blank code.
int OreSettimanaliQualifica(const QString& qualifica);
int OreSettimanaliQualifica(Dao::Database& userDB, const QString& qualifica);

// note "@" qualification "$" level; an empty part is left out with its
// separator.
QString ComponiNota(const QString& nota, const QString& qualifica, const QString& livello);

// The part "NOTA", "QUAL" or "LIV" (any case) of a composite note; "" for
// any other tag or a part that is not there.
QString EstraiDaNota(const QString& composta, const QString& parte);

}  // namespace GESAR
