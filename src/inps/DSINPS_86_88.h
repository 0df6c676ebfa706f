// The DS 86/88 form's module: the form's printout and the
// qualification-group test that the staff record, the settlement calculation
// and the INPS forms share.
#pragma once

#include "platform/Dao.h"
#include "staff/DSINPS_86_88Gruppi.h"

#include <QString>

#include <array>
#include <utility>

class Mask;
class ModuloBMD;
struct DatiScuolaRecord;

namespace DSINPS_86_88 {

// QualificaGruppo6 of a qualification code is in staff/DSINPS_86_88Gruppi.h:
// the staff record and the settlement calculation ask it too.

// ---- Holiday and school-suspension calendars --------------------------------
//
// Both lists exist once for the whole school: LIQ rows of kind "SOS" under a
// pseudo staff code (29999 the days of suspended school activity, 20000 plus
// the form year the national holidays), DX1 and DX2 the first and last day,
// Nota the operator's note or the holiday's name. Masks 22 and 24 show and
// edit them in a grid of 45 rows on three pages of 15 ("Ann/1" from, "Ann/2"
// to, "Ann/4" note). A save replaces the rows the grid was loaded with by
// what the grid holds, in one transaction. A code that holds more rows than
// the grid (by first day, those after the 45th) keeps them untouched: the
// operator is told at the load that they are not shown, and a save never
// takes away a row the operator could not see.

inline constexpr int KodipSospensioni = 29999;
inline constexpr int AnnoCalendario = 2012;
inline constexpr int RigheCalendario = 45;
// The holidays' code, 20000 plus the form year: set by the holiday mask's
// load (and by the DS 86/88 calendar); the creation and the save use it.
extern int KodipFestivita;

// Name of a grid cell of the calendar masks: "A07/2".
QString CampoCalendario(int riga, int colonna);

// Custom 457: the suspension rows, by first day, into the grid; page 1, the
// standard frame, the label ETIK1 with the year.
void CaricaSospensioni(Mask& maschera);
// Custom 458: checks the grid (a row with one date only, the last day
// before the first, or two years refuses the save: wrong-input sound, a
// message naming the row and why, ExitError, nothing written); otherwise rewrites the rows, plays the save
// sound and closes the mask.
void SalvaSospensioni(Mask& maschera);
// Custom 459: nothing.
void Vuota459(Mask& maschera);
// Custom 467: KodipFestivita for the form year, the national holidays
// created when the year has none, the holiday rows into the grid, the
// heading ETIK1 with the year.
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

// Fills and prints the DS 86/88 form of the staff member of a mask (its
// fields Kodip and Livello) from the work tables as they stand: the caller
// has just collected them for that staff member (the INPS main mask's
// print does so in the print's own transaction). The first form takes the
// current mask and reports a database failure to the operator; the second
// lets it pass to the caller. True as StampaDS8688(ContestoDS8688&) below.
void StampaDS8688();
bool StampaDS8688(Mask& maschera);

// ---- The DS 86/88 form ------------------------------------------------------
//
// The form describes one staff member's year 2012 for INPS: the employer,
// the staff member, the contract periods, a calendar of every day of the
// year (worked, in service but not worked, or absent with a mark), the days
// and pay of each month and the extra data typed in the INPS mask. It is
// filled from the INPS work tables ABC and ABC3 that the INPS main mask has
// just collected for the staff member, the school-suspension and holiday
// rows of the user database, the staff registry and the settings, and
// printed through the run's form-filling engine from two templates:
// "DS8688a.bmd" (page 1: header, personal data, qualification, contract
// lines) and "DS8688b.bmd" (page 2: calendar, day totals, pay, extra data).
//
// The form only reads: no row of any archive is written. Every day the
// form counts lies in 2012: a period that overlaps the year gives its days
// in the year, whether it starts before it or ends after it (a contract
// line starting on 1 January or ending on 31 December). A failure (a template that cannot be opened, a
// field a template lacks, a database error, a staff member the registry
// does not hold) stops the form before anything is printed, with a message
// to the operator.

// The year the form describes.
constexpr int AnnoDS8688 = 2012;

// The group test of the staff member in hand: his registry row's
// qualification joined to XTabQual. False when the registry has no such
// staff member or XTabQual no such qualification. The form without
// argument asks about the staff member of the current mask (field Kodip).
bool QualificaGruppo6();
bool QualificaGruppo6Dipendente(Dao::Database& userDB, int kodip);

// One month's marks: character n-1 stands for day n; days the month does
// not have stay blank.
using MarcheAnno = std::array<QString, 12>;

// Everything one printout works with. The month marks are filled by the
// calendar and read by the day totals; each calendar fill starts them over.
struct ContestoDS8688 {
    ContestoDS8688(Dao::Database& utente, Dao::Database& lavoro, ModuloBMD& m, const DatiScuolaRecord& s, QString pef,
                   int codice, QString liv)
        : userDB(utente), dbLavoro(lavoro), modulo(m), scuola(s), cartellaPEF(std::move(pef)), kodip(codice),
          livello(std::move(liv)) {}

    Dao::Database& userDB;     // registry, qualifications, settings, calendar and extra-data rows
    Dao::Database& dbLavoro;   // the work tables ABC and ABC3
    ModuloBMD& modulo;
    const DatiScuolaRecord& scuola;
    QString cartellaPEF;   // where the two templates are, ending with "/"
    int kodip = 0;         // the INPS mask's field Kodip
    QString livello;       // the INPS mask's field Livello

    MarcheAnno MarcheGiorno;        // "x" worked, "." in service not worked, an absence letter
    MarcheAnno SiglaPrima;          // first letter of a two-letter absence mark
    MarcheAnno SiglaSeconda;        // its second letter
    MarcheAnno MarcheNonLavorati;   // "X" on every day counted as not worked
};

// The form of the staff member in hand. True when it reached the user
// (printed from the preview, or its PDF written); false when the operator
// closed the preview without printing, or after telling the operator why
// nothing was printed.
bool StampaDS8688(ContestoDS8688& c);

// The steps of the printout, in the order the printout runs them. Each
// writes its fields by name; a field the templates lack (the strict
// engine) or a staff member the registry does not hold raises
// StampaLIQ::ModuloNonCompilabile, a database failure a DaoError. Two read
// back what an earlier step wrote: RapportoDS8688 the box C2 (so after
// QualificaDS8688), RetribuzioniDS8688 the month totals (so after
// TotaliGiorniDS8688, itself after CalendarioDS8688).
//
// The employer: the school's own data for group-6 staff, the Treasury
// office's fixed data for everyone else; the INPS codes from TGenerica
// ("InpsCSC", "30101" when blank; "InpsCA" to "InpsCA3" joined).
void IntestazioneDS8688(ContestoDS8688& c);
// The registry row's texts; the birth date day first.
void AnagraficaDS8688(ContestoDS8688& c);
// The boxes (C2 for areas "3" and "4", C3 otherwise) and the days worked.
void QualificaDS8688(ContestoDS8688& c);
// The 2012 service rows merged into contract periods (rows touching or
// overlapping make one); up to five, one line each ("a" to "e"); more, one
// line from the first start to the last end. A period ending on 31
// December reads "rapporto di lavoro in corso al 31/12".
void RapportoDS8688(ContestoDS8688& c);
// The three rows of marks of each month and the staff member's name; with
// no service row in 2012 nothing at all.
void CalendarioDS8688(ContestoDS8688& c);
// Days worked and not worked of each month (written when above 0) and of
// the year (the worked total always).
void TotaliGiorniDS8688(ContestoDS8688& c);
// For each month with days: its pay (the first ABC3 row with KD1 > 0) and
// the reference pay of its days worked (KD2 / 30 per day); the totals add
// the unrounded values.
void RetribuzioniDS8688(ContestoDS8688& c);
// The 'DS8688' row of the staff member for 2012, when there is one.
void DatiAggiuntiviDS8688(ContestoDS8688& c);

// The days of 2012 worked: service days other than Sundays, less every day
// of an unpaid absence (Aliq 0). Paid absences, holidays and suspension
// days are not taken off.
int ContaGiorniLavorati(Dao::Database& dbLavoro);

// The calendar mark of an absence code ("ML", "MT", "V", "P", "S", or the
// code itself), compared exactly.
QString CodiceAssenzaDS8688(const QString& codice);
// True for the codes whose days the calendar leaves empty and counts
// nowhere.
bool AssenzaAzzeraGiorno(const QString& codice);

}  // namespace DSINPS_86_88
