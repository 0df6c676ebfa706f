// The pension institute's code of a qualification (XTabQual.CodiceInpdap)
// and the group the transmission file sends for it.
//
// The transmission refuses a staff member whose qualification yields no
// group, but it comes last, after the settlement form has been printed and
// sent. The staff record's save and the form's print ask the same rule
// here, so a missing or unknown code is told while it can still be put
// right: they warn and let the clerk go on (the form itself does not carry
// the code), the transmission still refuses.
//
// Nothing here writes; a database error is not trapped and stops the caller.
#pragma once

#include "platform/Dao.h"

#include <QString>

#include <utility>
#include <vector>

namespace QualificaInpdap {

// The group of an institute code ("016132" gives "MIURK7"); the empty text
// for a code no group lists. Codes are compared exactly.
QString GruppoDiCodice(const QString& codice);

// Every known code with its group, group by group in the table's order.
std::vector<std::pair<QString, QString>> CodiciNoti();

// The group of the qualification's code: empty when the qualification has
// no row in XTabQual, its code is empty or null, or no group lists it.
QString Gruppo(Dao::Database& userDB, const QString& qualifica);

// The warning for a qualification the transmission would refuse, naming
// it and saying where the code is set; the empty text when its code is
// known (and for an empty qualification, which the record's own checks
// ask for).
QString AvvisoCodiceMancante(Dao::Database& userDB, const QString& qualifica);

}  // namespace QualificaInpdap
