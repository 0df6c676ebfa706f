// The print action of the INPS main mask: in mode "DS8688" the DS 86/88
// form, in any other mode the INPS unemployment form DS22 of the staff
// member in the mask, from the template "DS22.bmd" of the print-template
// folder, filled through the run's form-filling engine and printed (or
// written as PDF, as the per-computer "PrinterPDF" setting says).
//
// What the DS22 form takes, and from where:
//  - page 1: the employer (the school's settings for a qualification of
//    group 6, otherwise the fixed data of the ministry's paying office),
//    the worker (Anagrafe), the employment (the service periods of the work
//    table ABC, the cessation row 'CESS' of LIQ), the weeks and pay of every
//    month of 2011-2013 as the mask's grid shows them, and the first seven
//    unpaid absences of ABC;
//  - page 2: table E (the pay and days of the latest month with pay and
//    the two months before it that hold any value, kept as "QuadroE" rows
//    of the work archive's LIQ), the days of every unpaid absence by
//    category, and the head teacher's signature.
// The grid is read as it stands when the action runs: what the operator
// sees (collected values, values typed in the monthly-data mask) is what
// is printed; it is always the grid of the staff member in the mask's
// KODIP. The work tables are shared by every window of the computer, so
// the action collects them again for that staff member and fills the form
// from them in one transaction of its own; with nobody loaded it refuses
// ("Nessun dipendente caricato...") and prints nothing.
//
// Every value is text formatted here: amounts in the Italian layout with
// an empty text for 0, dates dd/mm/yyyy, ticked boxes "X", counts that
// keep the sign place with a blank before them.
//
// Failures: a template that cannot be opened, a field the template lacks
// (in strict mode), or a database error stops the form before anything is
// printed, with a message to the operator; the "QuadroE" rows are
// replaced in one transaction, so a failure leaves the earlier ones.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

class Mask;
class ModuloBMD;
struct DatiScuolaRecord;

namespace Mask17 {

// Everything the DS22 form reads besides the work tables.
struct ContestoDS22 {
    Dao::Database& userDB;
    Dao::Database& dbLavoro;   // the computer's own work archive (ABC, LIQ "QuadroE")
    ModuloBMD& modulo;
    const DatiScuolaRecord& scuola;
    QString percorsoModello;   // the template "DS22.bmd"
    // A field of the main mask by name ("KODIP", "Livello", "GG3B",
    // "SS12C", "RR1A", ...), as the mask holds it: a number, a text, or an
    // empty value for a field the mask lacks.
    std::function<QVariant(const QString&)> campo;
};

// A form that cannot be filled; the text is for the operator.
class ModuloDS22NonCompilabile : public std::runtime_error {
public:
    explicit ModuloDS22NonCompilabile(const QString& testo) : std::runtime_error(testo.toStdString()), testo_(testo) {}
    const QString& Testo() const { return testo_; }

private:
    QString testo_;
};

// The fixed data of the ministry's paying office, which the form carries
// for every qualification outside group 6, and the statistical code used
// when the settings hold none.
inline constexpr const char* UfficioPagatore = "MINISTERO DEL TESORO C.E.S.S.I.T.";
inline constexpr const char* CodiceFiscaleUfficio = "91009730598";
inline constexpr const char* MatricolaUfficio = "7039219919";
inline constexpr const char* SedeUfficio = "LATINA";
inline constexpr const char* CSCPredefinito = "30101";
// The unpaid absences the form lists, one per line.
constexpr int RigheAssenzeDS22 = 7;

// Action 443 on the main mask: refused while the mask shows nobody;
// otherwise the collection again for the mask's staff member, then the
// DS 86/88 form when the mask serves it (ModoMaschera "DS8688": nothing of
// the DS22 form runs then), the DS22 form otherwise, with the run's
// archives, engine and school data, all in one transaction of the work
// archive. When the collection finds no service period in the form's years
// (2012 for the DS 86/88, 2011-2013 for the DS22), the clerk is asked
// first whether to print it all the same (Enter: no; then nothing is
// printed and the status line says so). A collection failure passes to the
// caller with the work tables as they were.
void StampaModelloINPS(Mask& maschera);

// The context of the DS22 form printed from a mask: the run's archives,
// form engine and school data, the mask's fields.
ContestoDS22 ContestoDellaMaschera(Mask& maschera);

// Fills both pages in the form's order and prints them. True when the form
// reached the user (printed, or its PDF written); false when the operator
// closed the preview without printing, or after telling the operator why
// it was not printed.
bool StampaDS22(ContestoDS22& c);

// ---- The groups of fields, in the order the driver writes them ------------
// Each raises ModuloDS22NonCompilabile (or a DaoError) when it cannot
// write its fields. The first five write on page 1, the last three on
// page 2 (the driver selects it before table E).

// The employer: NomeScuola, CodFis, Matricola, CSC, CA (group 6 only),
// Sede, then XA, Attivita, XA2.
void IntestazioneDS22(ContestoDS22& c);
// The worker's ten personal-data fields from Anagrafe; a column without a
// value, or a staff member without a row, leaves an empty field.
void AnagraficaDS22(ContestoDS22& c);
// NS2, DASS, Ore, AltroC or XC1 by the level, XC2, XC3, DT1, Motivo.
void RapportoDS22(ContestoDS22& c);
// The weeks and pay of each month and year, the year totals and captions.
void TotaliAnniDS22(ContestoDS22& c);
// The first seven unpaid absences: DAL, AL, MOT.
void AssenzeDS22(ContestoDS22& c);
// Table E: the "QuadroE" rows rebuilt, then IMP1, IMP2, GGE, XE.
void QuadroEDS22(ContestoDS22& c);
// GGASS1..GGASS8: days of every unpaid absence by category and in all.
void GiorniAssenzaDS22(ContestoDS22& c);
// Sottoscritto, Qualifica, Dirigente.
void FirmaDS22(ContestoDS22& c);

// ---- What the groups use ---------------------------------------------------

// Weekly hours of the service periods that end on the latest end date,
// added up; when they add up to 0, the standard hours of the qualification
// of the first of them. 0 without any service period.
int OreSettimanali(ContestoDS22& c);

// The cessation reason of the staff member in the mask, by the Nota of
// the first 'CESS' row of the user database's LIQ: "B" "Dimissioni", "C"
// "Invalidita'", "D" "Mobilita'", "E" "Destituzione", "F" "Decesso" (case
// and blanks aside), anything else or no row "Termine contratto". Makes
// that staff member the one in hand (GESAR's KodipCorrente), as the main
// mask's load does.
QString MotivoCessazione(ContestoDS22& c);

// The description of an absence code as ABC stores it: the payroll codes
// are first mapped ("01" ML, "02"/"03" MT, "04" P, "11" S, "06" "09" "10"
// "12" "13" V), then ML "Malattia", F "Ferie", MT "Maternità", S
// "Sciopero", P "Permesso personale", D "Donazione sangue", CM "Congedo
// matrimoniale", anything else "Altre assenze".
QString DescrizioneAssenza(const QString& codice);

// The category of the days of an unpaid absence, by its code as stored:
// "01" or "MT" 1, "02" or "03" 2, "11" or "S" 5, "P" 6, anything else 7.
int CategoriaAssenzaDS22(const QString& codice);

// Rewrites the "QuadroE" rows of the work archive's LIQ from the grid: one
// row per month of 2011-2013 with pay or days (NumVox = column x 12 +
// month, A 1, B 2, C 3; KD1 pay, KD2 days). Other rows are not touched.
void CreaQuadroE(ContestoDS22& c);

// ---- The action's wiring -------------------------------------------------

// Binds action 443 to StampaModelloINPS. Start-up calls it once, before
// any mask opens; calling it again is harmless.
void RegistraStampaModelloINPS();

}  // namespace Mask17
