// The INPS main mask's two child masks for the periods the pay history
// does not hold: mask 26 edits the staff member's manual service periods
// (LIQ rows of kind "M"), mask 23 the manual absence periods (kind "A").
// They are the same rows the staff-record mask keeps: a period typed in
// either mask is one row that both show and the settlement uses; the
// yes/no column only says whether the INPS forms count it.
//
// Each mask learns the staff member from its parent's Data ("KODIP" for
// mask 26, "Kodip" for mask 23) and, after a save, answers "Mask26" or
// "Mask23" = "SI" in the parent's Data, so the main mask collects the INPS
// data again. Without a staff member (a code of 0 or less) the masks load
// nothing and refuse to save, with a message: a save would otherwise write
// rows under no one's code.
//
// A save rewrites the staff member's rows of its kind in one transaction,
// so a failure leaves them as they were, through the road every window
// that saves those rows takes (RigheCaricate): refused, with the question
// whether to load the rows again, when another window or computer changed
// them since this mask loaded them; each line rewrites the stored row it
// was loaded from, whatever was corrected in it, and a line whose cells
// are as loaded writes nothing. The grids hold 60 (kind "M") and
// 30 (kind "A") rows: a staff member with more stored rows than the grid
// shows is told so at the load, and the save is refused rather than losing
// the rows the grid cannot show.
#pragma once

#include <QString>

class Mask;

namespace Mask026 {

inline constexpr int RigheServizi = 60;   // mask 26, fields "Mkk/1".."Mkk/7"
inline constexpr int RigheAssenze = 30;   // mask 23, fields "Ann/1".."Ann/4"

// "M07/3" for mask 26's row 7, column 3.
QString CampoServizio(int riga, int colonna);

// Custom 472: hides KODIP, writes the parent's staff code into it and the
// staff member's "M" rows, by first day, into the mask rows: first and last
// day, weekly hours, the note, qualification and level parts of the
// composite note, "SI" for KB1 = 1 and "NO" otherwise.
void CaricaMask26(Mask& maschera);

// Custom 473: rewrites the "M" rows from the mask rows that have a first
// day, in mask order, numbered 1..n. Hours of 0 (or no number) take the
// qualification's weekly hours, then 18 for a registry level ending in "6"
// or "7" and 36 otherwise. KB1 is 1 only for "SI". Every row is family 0.
// A line keeps its own stored row with the columns this mask does not
// show (seniority, pay, contract kind, SIDI type); a line typed into an
// empty place is a new row with the table's defaults, and the rows of
// lines emptied are deleted. Answers "Mask26" = "SI"; the mask stays open
// (its lines now stand for the rows as saved) and no sound plays; the
// status line says the periods were saved, and periods saved without "SI"
// are told, by row.
void SalvaMask26(Mask& maschera);

// Custom 475: the two sunken frames of mask 26's page.
void CorniciMask26(Mask& maschera);

// Custom 461: the staff member's "A" rows, by first day, into the mask rows
// (first day, last day, type code, note).
void CaricaMask23(Mask& maschera);

// Custom 464: the absence-row check (ModuloAssenze.ControllaAssenze); when
// it passes, the "A" rows become the mask rows that have a day (a row with
// one day lasts that day; a code "0" is stored as "V"), each line on the
// row it was loaded from; answers
// "Mask23" = "SI", plays the save sound and closes the mask. A failed check
// writes nothing and leaves the cursor on the faulty row.
void SalvaMask23(Mask& maschera);

// Custom 478: the two sunken frames of mask 23's page.
void CorniciMask23(Mask& maschera);

// Binds 461, 464, 472, 473, 475 and 478. Harmless twice.
void RegistraAzioniMask026();

// The message shown when a mask has no staff member to work on.
inline constexpr const char* kNessunDipendente =
    "Nessun dipendente caricato: scegliere prima il dipendente nella maschera INPS.";

}  // namespace Mask026
