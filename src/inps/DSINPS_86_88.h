// The DS 86/88 form's module: the form's printout and the
// qualification-group test that the staff record, the settlement calculation
// and the INPS forms share.
#pragma once

#include "platform/Dao.h"

#include <QString>

class Mask;

namespace DSINPS_86_88 {

// True when the qualification's row of XTabQual has Gruppo "6". A code that
// XTabQual does not hold cannot be answered: it raises a DaoError (no
// current record) whose text names the qualification.
bool QualificaGruppo6(const QString& qualifica);
bool QualificaGruppo6(Dao::Database& userDB, const QString& qualifica);

// ---- Holiday and school-suspension calendars --------------------------------
//
// Both lists exist once for the whole school: LIQ rows of kind "SOS" under a
// pseudo staff code (29999 the days of suspended school activity, 20000 plus
// the form year the national holidays), DX1 and DX2 the first and last day,
// Nota the operator's note or the holiday's name. Masks 22 and 24 show and
// edit them in a grid of 15 rows ("Ann/1" from, "Ann/2" to, "Ann/4" note).
// A save replaces every row of its code with what the grid holds, in one
// transaction; since the grid shows only the first 15 rows (by first day),
// a code that holds more is never rewritten from the mask: the save is
// refused with a message, so no stored row is lost unseen.

inline constexpr int KodipSospensioni = 29999;
inline constexpr int AnnoCalendario = 2012;
inline constexpr int RigheCalendario = 15;
// The holidays' code, 20000 plus the form year: set by the holiday mask's
// load (and by the DS 86/88 calendar); the creation and the save use it.
extern int KodipFestivita;

// Name of a grid cell of the calendar masks: "A07/2".
QString CampoCalendario(int riga, int colonna);

// Custom 457: the suspension rows, by first day, into the grid; page 1, the
// standard frame, the label ETIK1 with the year.
void CaricaSospensioni(Mask& maschera);
// Custom 458: checks the grid (a row with one date only, the last day
// before the first, or two years refuses the save: wrong-input sound and
// ExitError, nothing written); otherwise rewrites the rows, plays the save
// sound and closes the mask.
void SalvaSospensioni(Mask& maschera);
// Custom 459: nothing.
void Vuota459(Mask& maschera);
// Custom 467: KodipFestivita for the form year, the national holidays
// created when the year has none, the holiday rows into the grid.
void CaricaFestivita(Mask& maschera);
// Custom 468: SalvaSospensioni for the holiday rows.
void SalvaFestivita(Mask& maschera);

// Adds the ten national holidays of the form year under KodipFestivita
// unless a row of that code already starts in that year. One transaction.
void CreaFestivita();
void CreaFestivita(Dao::Database& userDB);

// Easter Monday of the year as "dd/mm/yyyy" (Gauss's algorithm for the
// Gregorian calendar); "" for a year outside 1583..2299.
QString LunediPasqua(int anno);

// Binds the calendar masks' actions (457-459, 467, 468). Harmless twice.
void RegistraAzioniCalendari();

// Fills and prints the DS 86/88 form of the staff member whose months the
// INPS main mask has collected into the work tables.
void StampaDS8688();

}  // namespace DSINPS_86_88
