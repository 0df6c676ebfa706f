// Absence codes of the payroll history and the pension institute's codes
// they stand for.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace ModuloAssenze {

// The pension institute's code of an absence code, from TabAste of the
// user database: its CodiceInpdap when set ("0" reads as "V"); else, for a
// code that counts for the pension ("SI") with a percentage of pay kept,
// "ML30%", "ML50%", "ML60%", "ML80%" or "V"; else "13". The code is looked
// up as given, without trimming.
QString CodiceINPSAssenza(const QString& codice);
QString CodiceINPSAssenza(Dao::Database& userDB, const QString& codice);

// True when the code lies from "01" to "13" in character order ("05",
// "10X" and "1" do; "", "00", "14" and "5" do not).
bool CodiceINPSStandard(const QString& codice);

}  // namespace ModuloAssenze
