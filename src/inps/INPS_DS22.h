// The buttons of the main INPS mask, its DS 86/88 mode, and mask 30, the
// DS 86/88 extra data.
//
// The buttons open the child masks that edit what the forms read (22 the
// school-suspension days, 24 the national holidays, 23 the absences, 26 the
// manual periods, 25 the typed DS22 months, 30 the DS 86/88 extra data),
// handing the staff member over through the main mask's own Data, and the
// two grids of the salary data. Every opener that hands a staff member over
// refuses, with a message, while the main mask shows none; the calendars
// belong to no staff member and always open.
//
// The DS 86/88 extra data are one LIQ row of the user database per staff
// member: TREK "DS8688", NumVox 2012 (the form's year), S1 S2 S3 the texts
// of mask 30's DX1 DX2 DX3, KB2 its year Anno, KB1 1 when the answer is
// "SI". Kodip, TREK and NumVox are written when the row is made and never
// changed; a save rewrites the data columns of the one row, those whose box
// or answer the clerk changed since the load. Another window or computer
// may save the same person's row: the save takes the one save road
// (RigheCaricate), under the staff member's lock, and is refused when the
// row changed since the mask showed it, so nothing another clerk typed is
// undone and two first saves at once make one row, not two (copies an
// older version left beside it go with the next save).
#pragma once

#include <functional>

class Mask;

namespace INPS_DS22 {

// ---- Openers of the child masks and the salary-data grids ------------------
void ApriMask22(Mask& m);            // 456
void ApriMask24(Mask& m);            // 466
void ApriMask23(Mask& m);            // 460, hands over "Kodip"
void ApriMask26(Mask& m);            // 469, hands over "KODIP"
void ApriMask25(Mask& m);            // 481, hands over "KODIP"
void ApriMask30(Mask& m);            // 485, hands over "KODIP" and "Codice"
// 480: the pay-run grid of the staff member; 489: the pay-table summary,
// then the collection again with the grid emptied. Both do nothing when the
// staff registry is not the salary procedure's.
void ApriGrigliaCedolini(Mask& m);
void ApriRiepilogoTabelle(Mask& m);

// 482, opening of mask 29 (and each return to its search field): page 1,
// KODIP, Livello and Qualifica hidden, mode "DS8688", the page's headings
// put back. The buttons keep their captions. Running it again changes
// nothing more.
void ImpostaModoDS8688(Mask& m);

// ---- Mask 30 ---------------------------------------------------------------
// 483: frame, staff member from the parent, year label, both answer buttons
// "NO", then the stored row (if any) into the fields and buttons, with what
// the save compares with.
void CaricaMask30(Mask& m);
// 484: writes the row of the parent's staff member and closes the mask. A
// parent without a staff member writes nothing (the operator is told); a
// refused save (changed since the load, the archive busy) writes nothing
// and keeps the mask open with what was typed.
void SalvaMask30(Mask& m);
// 487: buttons 1 and 2 as one yes/no pair.
void PulsantiSiNo(Mask& m);

// Actions bound to events that need nothing done.
void Vuota476(Mask& m);
void Vuota477(Mask& m);
void Vuota486(Mask& m);

// ---- What the desktop and the other subsystems put behind this module ------
struct Servizi {
    // Opens mask `codice` as a child of `genitore`; false when nothing was
    // opened. By default the desktop's OpenChildMask over the mask's window.
    std::function<bool(Mask& genitore, int codice)> ApriMascheraFiglia;
    // The two salary-data grids of a staff member, modal. By default
    // GRID120::ApriForm and GRID121::ApriForm.
    std::function<void(int kodip)> ApriGRID120;
    std::function<void(int kodip)> ApriGRID121;
};
// Replaces the services; returns the previous ones so a caller can put them
// back.
Servizi ImpostaServizi(Servizi s);

// Binds the custom actions of the INPS main mask and of masks 25 and 30:
// 440-442, 444, 456, 460, 466, 469, 470, 471, 476, 477, 480-487, 489. The
// program's wiring calls it once at start-up; tests in their set-up.
// Calling it again is harmless.
void RegistraAzioni();

}  // namespace INPS_DS22
