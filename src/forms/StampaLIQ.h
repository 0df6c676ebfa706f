// The official settlement form of one settlement: LIQ/1 in mode "A", LIQ/2
// in mode "B", both from the template "LIQ.bmd" of the print-template
// folder, filled through the run's form-filling engine and printed (or
// written as PDF, as the per-computer "PrinterPDF" setting says).
//
// The seven pages: 1 the school, the staff member, the cause of the end of
// service, the service and pay spans and the absences; 2 the pay tables of
// the first and last year and one line per year between; 3 and 4 the death
// pages; 5 the payment; 6 the staff member's options and pension fund
// (left out for the causes "F" and "G"); 7 the service certificate.
//
// The form is filled from the work archive's rows of the settlement just
// prepared ('Serv', 'Ass', 'Retr', the header 'LIQ'), the user database
// (XTabQual, TabPag, the manual periods 'M', TGenerica), the school data
// and the staff record's values handed down to the settlement choice.
// Every value is text formatted here: amounts in the Italian layout, dates
// dd/mm/yyyy, ticked boxes "X".
//
// Any failure (the template, a missing qualification, a settlement without
// service or month rows, more lines than the template offers, a field the
// template lacks in strict mode, a database error) stops the form before
// anything is printed, with a message to the operator.
#pragma once

#include "platform/Dao.h"
#include "staff/TabellaLIQ.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <vector>

class Mask;
class ModuloBMD;
struct DatiScuolaRecord;

namespace StampaLIQ {

// How many lines the template offers where the form fills a variable
// number of them.
constexpr int LineeAssenze = 17;          // page 1; the compact layout holds 30 absences
constexpr int LineeAnniIntermedi = 40;    // page 2: a career of 40 years and more
constexpr int LineeServizio = 33;         // page 7

// Everything the form reads besides the work archive's rows.
struct Contesto {
    Dao::Database& userDB;
    Dao::Database& dbLIQ;
    ModuloBMD& modulo;
    const DatiScuolaRecord& scuola;
    QString percorsoModello;   // the template "LIQ.bmd"
    int kodip = 0;             // the staff member in hand (his manual periods)
    // An item the staff record handed down ("Nome", "CESS", ...) as text,
    // "" when missing; items are matched without regard to case.
    std::function<QString(const QString&)> dato;
};

// A form that cannot be filled; the text is for the operator.
class ModuloNonCompilabile : public std::runtime_error {
public:
    explicit ModuloNonCompilabile(const QString& testo) : std::runtime_error(testo.toStdString()), testo_(testo) {}
    const QString& Testo() const { return testo_; }

private:
    QString testo_;
};

// The run's form-filling engine (made on first use and kept in Ambiente),
// its output set from the per-computer "PrinterPDF" setting: exactly "PDF"
// writes a PDF file into the temporary folder, anything else shows the
// print preview.
ModuloBMD& ModuloCorrente();

// The context of the form printed from the settlement-choice mask: the run's
// archives, engine and school data, the staff member in hand, and the values
// of the choice mask's parent (the staff record).
Contesto ContestoDellaScelta(Mask& scelta);

// ---- Driver and page 1 -------------------------------------------------------

// Fills the seven pages and prints them. True when the form was printed
// (or its PDF written); false when the operator closed the print preview
// without printing (then `annullata`, when given, is set), or after telling
// the operator why it was not printed.
bool StampaModuloLIQ(Contesto& c, int numero, bool* annullata = nullptr);

// The pages, in the driver's order. Each raises ModuloNonCompilabile (or a
// DaoError) when its page cannot be filled.
void StampaPagina1(Contesto& c, int numero);

// The qualification as the form words it: the table's description for
// teaching staff (groups "1" and "2"), otherwise a text by area. A code the
// table lacks raises ModuloNonCompilabile.
QString DescrizioneQualifica(Dao::Database& userDB, const QString& codice);
// True when the qualification's group is "1" or "2" (teaching staff).
bool QualificaDocente(Dao::Database& userDB, const QString& codice);

// ---- Page 2 ---------------------------------------------------------------------

// The pay tables from the settlement's month summaries ordered by start;
// sets the settlement's pension-fund contribution not withheld (which also
// rebuilds its withholding rows).
void StampaQuadroRetribuzioni(Contesto& c, const std::vector<RigaLIQ>& retr, int numero, double& totaleOP);
void TabellaPrimoAnno(Contesto& c, int numero, int anno);
void TabellaUltimoAnno(Contesto& c, int numero, int anno);
void TabellaAnniIntermedi(Contesto& c, int numero, int primo, int ultimo);

// Weekly hours in 3 characters, right-aligned: " 18", "24½", "18¼", "18+"
// (any other fraction), " **" for none.
QString OreComeTesto(double ore);

// ---- Pages 3 to 6 -------------------------------------------------------------------

void StampaDecesso(Contesto& c, int numero);
void StampaPagamento(Contesto& c, int numero);
void StampaPagina6(Contesto& c, int numero, double totaleOP);

// ---- Page 7 ---------------------------------------------------------------------------

void StampaCertificatoServizio(Contesto& c, int numero);
// One line per service row, or lines that merge the rows that follow each
// other day by day with the same hours.
void RigheServizio(Contesto& c, const std::vector<RigaLIQ>& servizi);
void RigheServizioBis(Contesto& c, const std::vector<RigaLIQ>& servizi);
// " - c/o " and the place of the manual period with the row's dates, or "".
QString NotaPeriodo(Contesto& c, const RigaLIQ& servizio);

// ---- The print road of the settlement choice -------------------------------------------

// Puts the form's print road (prepare, fill and print, record the printed
// state) behind the form buttons of the settlement-choice mask. Start-up
// calls it once, after the settlement choice's actions are bound; calling
// it again is harmless.
void RegistraStampaModulo();

}  // namespace StampaLIQ
