// Mask 25, the DS22 months typed by hand, and the page set-up of the main
// INPS mask's grid (the two share the grid's field names and year captions).
//
// Mask 25 edits, for the staff member the main mask hands over ("KODIP" in
// its Data), the days, weeks and pay of any month of 2011-2013. The values
// live in table DS22 of the user database, one value per row; a typed value
// replaces the collected one on the DS22 form (the main mask lays them over
// its grid and marks those months with "M").
//
// A save rewrites the rows the grid shows, the staff member's rows of 2011,
// 2012 and 2013, months 1 to 12, in one transaction: a value of 0 (or
// below) is not stored, so clearing a field removes that month's value. The
// staff member's other rows (years the grid does not show, months outside
// 1-12) are never deleted by a save: the grid cannot show them, so the
// operator could not have meant to take them away. A save that fails leaves
// the table as it was, tells the parent nothing and keeps the mask open.
#pragma once

class Mask;

namespace Mask25 {

// 444, opening of the main INPS mask (17 or 29): page 1, the frames, the
// page title with the form's year, the year captions, the markers hidden,
// and a notice when the national holidays of 2012 have not been entered.
void ImpostaPaginaTriennio(Mask& m);

// The page title followed by " (anno 2012)" (once, however often it runs)
// and the year captions "--- Anno 2013 ---" to "--- Anno 2011 ---". The
// main masks run it again whenever they go back to the search field or
// load a staff member, so the headings stay whatever the engine redraws.
void TitoloEAnni(Mask& m);

// 471, opening of mask 25: page 1, KODIP hidden, RISP "SI", frames, title,
// year captions, the staff member from the parent (code and name), then the
// stored months.
void CaricaMask25(Mask& m);
// The staff member's DS22 rows of 2011-2013 into the grid (not rounded);
// values of 0 or less and empty ones leave their fields as they are.
void CaricaGrigliaDS22(Mask& m);
// 470: the mask's field check, then the rewrite described above, "Mask25" =
// "SI" into the parent's Data, the save sound, and the mask closes.
void SalvaMask25(Mask& m);

}  // namespace Mask25
