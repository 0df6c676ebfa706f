// The staff list of the INPS forms (action 491): every staff member with
// service from 2012 on, each under a red heading with the staff code and
// name, followed by one grey line per period in first-day order. Periods
// come from the service items (31 to 69) of the monthly salary runs
// (KodEla 77, TipFlik "C") of 2012 and later, whatever year the period
// itself starts in, and from the manual service periods ('M' rows of LIQ)
// that start in 2012 or later, whatever their "SI"/"NO" flag. Choosing
// any line of a staff member returns that staff member's code to the
// calling mask through the generic list window (list 25).
//
// The list is rebuilt from scratch on every run: the work table ABC of the
// computer's own work archive in this list's layout (TREK, KODIP, DX1, DX2,
// StDesc, KeySort), and the run's temporary copies LocalREK2, LocalLIQ,
// LocalAnagrafe and LocalSviluppo of the user database. They stay until the
// next feature that drops them (the INPS collection makes ABC again in its
// own layout before using it).
//
// Failures: a table that is not there to drop is expected (the first run);
// any other database error passes to the caller, so a broken archive never
// shows as an empty list. The ABC rows are written in one transaction.
#pragma once

namespace ElencoProINPS {

// Action 491: the four steps below in order, with the run's archives.
void ElencoPersonale();

// ABC dropped and made again in the list's layout; the four local copies.
void PreparaTabelle();
// ABC rows "STIP": one per service item (31 to 69, non-empty first day) of
// the copied runs whose staff member is in the registry; a line that a
// later run repeats (same first day, last day and weekly hours) is listed
// once, the lines of one run always.
void PeriodiCedolini();
// ABC rows "MANU": one per manual period starting in 2012 or later whose
// staff member is in the registry.
void PeriodiManuali();
// Fills generic list 25 from ABC (ordered by sort key, staff code, first
// day) and opens it over the current mask.
void MostraElenco();

// Binds action 491 to ElencoPersonale. Start-up calls it once, before any
// mask opens; calling it again is harmless.
void Registra();

}  // namespace ElencoProINPS
