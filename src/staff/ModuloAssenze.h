// Absence codes of the payroll history and the pension institute's codes
// they stand for; the program's own list of absence types (XTabAssenze):
// whether a code is listed, its percentage of pay, the tree lookup that
// writes a chosen type into a mask field, and the check of the absence
// rows of the manual-periods mask. Only reads the user database.
#pragma once

#include "platform/Dao.h"

#include <QString>

class Mask;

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

// True when the code is not blank and XTabAssenze has no row for it (the
// code looked up as given, untrimmed). A blank code counts as known.
bool AssenzaSconosciuta(const QString& codice);
bool AssenzaSconosciuta(Dao::Database& userDB, const QString& codice);

// Aliq of the code's XTabAssenze row (NULL reads 0); 0 for a blank or
// unlisted code.
int AliquotaAssenza(const QString& codice);
int AliquotaAssenza(Dao::Database& userDB, const QString& codice);

// Custom action 479: the tree of absence types (unpaid first, then paid,
// each in code order), modal; the code chosen goes into the field that was
// active and the cursor moves on. Escape changes nothing.
void HelpAssenze(Mask& maschera);

// Rows of absences on the manual-periods mask: 30 rows of fields "Ann/1"
// (first day), "Ann/2" (last day), "Ann/3" (type code), nn = 01..30.
constexpr int RigheAssenze = 30;
QString CampoAssenza(int riga, int colonna);

// Checks the absence rows before a save, in order, stopping at the first
// faulty one: wrong order of the days, days in two years, no code, a code
// XTabAssenze lacks. A faulty row plays the wrong-input sound, shows its
// message in the error box, sets ExitError and puts the cursor on the
// row's first day. ExitError is never cleared here.
void ControllaAssenze(Mask& maschera);
void ControllaAssenze(Mask& maschera, Dao::Database& userDB);

// The messages of the row check.
inline constexpr const char* kDateErrate = "ATTENZIONE: date impostate in maniera errata!!!";
inline constexpr const char* kAnniDiversi = "ATTENZIONE: date impostate con anni diversi!!!";
inline constexpr const char* kCodiceMancante = "ATTENZIONE: manca il codice identificativo dell'assenza!!!";
inline constexpr const char* kCodiceSconosciuto =
    "ATTENZIONE: il codice identificativo dell'assenza \u00e8 sconosciuto!!!";

}  // namespace ModuloAssenze
