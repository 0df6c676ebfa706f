// The main INPS mask (masks 17 and 29 of the mask project: the DS22 form and
// the DS 86/88 form). This unit holds the mode the mask serves, its employee
// load, the 2011-2013 month grid and the answers from its child masks; the
// DS22 printout is in Mask17Stampa.
//
// The grid lives in the mask's fields only: "GG", "SS" and "RR" followed by
// the month (1 to 12, no leading zero) and the year's letter ("A" 2011, "B"
// 2012, "C" 2013) hold the days, weeks and pay of that month; the one-letter
// field of the year's letter and the month ("B3") shows "M" when a value of
// that month comes from the typed DS22 data. It is filled from the INPS
// collection (ABC3 of the work archive, rebuilt at each collection) and, in
// mode "DS22", overlaid with table DS22 of the user database; the printouts
// read it as it stands.
//
// The grid is always the grid of the staff member whose code is in the
// mask's KODIP field: the refreshes after a child's save collect again for
// that code, so a staff member loaded meanwhile in another window (the
// program-wide KodipCorrente) never lands in this mask's grid. Loading a
// staff member, or collecting again after a child's save, empties the grid
// before the summary, so no month of another staff member, or of a period
// taken away, stays behind.
//
// Actions that need a staff member refuse, with a message, while none is
// loaded. Nothing here writes to an archive except through the collection,
// which runs in its own transaction on the work archive.
#pragma once

#include <QString>
#include <QVariant>

#include <vector>

class Mask;
namespace Dao {
class Database;
}

namespace Mask17 {

// The form the last main mask opened serves: "" at program start, "DS22"
// once mask 17 has opened, "DS8688" once mask 29 has. Kept for the other
// masks that share these actions; the two main masks each serve their own
// form (ModoMaschera), whichever opened last.
extern QString TipoModelloINPS;

// The form a main mask serves: "DS22" for mask 17 and "DS8688" for mask 29
// whatever other mask has opened since; any other mask running these
// actions, TipoModelloINPS. The print and the DS22 overlay read it.
QString ModoMaschera(const Mask& m);

// The years of the grid, the first one and the form's year.
constexpr int PrimoAnno = 2011;
constexpr int UltimoAnno = 2013;
constexpr int AnnoModello = 2012;

// The column letter of a year of the grid ("A" 2011, "B" 2012, "C" 2013);
// "" for any other year.
QString LetteraAnno(int anno);
// A value field of the grid: prefix ("GG", "SS", "RR") & month & letter.
QString CampoGriglia(const QString& prefisso, int mese, const QString& lettera);
// The "M" marker field of a month: letter & month.
QString CampoSegno(int mese, const QString& lettera);

// The staff member the mask shows: its KODIP field as a whole number, 0
// when empty.
int KodipMaschera(Mask& m);
// True when the mask shows a staff member; otherwise the operator is told
// to choose one first (refusal sound and message) and false comes back.
bool ControllaDipendente(Mask& m);

// 440, opening of mask 17 (and each return to its search field): hides
// KODIP, Livello and Qualifica, sets the mode "DS22" and puts back the
// page's headings (the engine empties them when the operator leaves a
// staff member with Esc). Running it again changes nothing more.
void ImpostaModoDS22(Mask& m);

// 441, re-activation of the main mask: the answer of a staff list window
// ("Risultato": a staff code, or "@stampa" to print list 25) and the saves
// reported by masks 23, 25 and 26: collect again, empty the grid, summary,
// overlay (a period taken away must take its months with it). Data is
// emptied once handled.
void RiceviDaFiglio(Mask& m);

// 442, entry into the staff member's level: KODIP := KodipCorrente,
// Qualifica and Livello from Anagrafe (kept when the registry has no row),
// the full INPS collection, the grid emptied, the monthly summary and, in
// mode "DS22", the overlay; the page's headings put back. A collection
// error reaches the caller (the action boundary) with the work tables as
// they were.
void CaricaDipendente(Mask& m);

// The ABC3 months of 2011-2013 into the grid: sums of days, weeks and pay
// (pay rounded half up to the cent). Months without rows are not touched.
void RiepilogoMensile(Mask& m);
// One value of table DS22 with its place in the grid: the field's prefix
// ("GG", "SS", "RR"), the month and the year's letter; days and weeks as
// whole numbers, pay as stored (not rounded).
struct ValoreDS22 {
    QString prefisso;
    int mese = 0;
    QString lettera;
    QVariant valore;
};
// The staff member's DS22 values that the grid has a place for, in table
// order: rows of other years or months, and values not above 0 (or empty),
// are left out. Both the main mask and the typed-months mask read them so.
std::vector<ValoreDS22> ValoriDS22(Dao::Database& userDB, int kodip);

// Every value field to 0 and every marker hidden.
void PulisciGriglia(Mask& m);
// Mode "DS22" only: the DS22 rows of the mask's staff member over the grid;
// each value above 0 replaces the month's value and shows the marker.
void CaricaDatiDS22(Mask& m);

// The grid from what the last collection left: emptied, then the summary
// and (mode "DS22") the overlay. A form printed right after it shows in
// every box what the grid shows.
void RiempiGriglia(Mask& m);

// The collection again for the mask's staff member, then the summary and
// (mode "DS22") the overlay; `svuota` empties the grid after the collection
// and before the summary.
void AggiornaGriglia(Mask& m, bool svuota);

}  // namespace Mask17
