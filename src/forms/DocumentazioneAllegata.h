// The documents attached to a settlement for the pension fund (O.P.): the
// report of one service group and the staff member's declaration, printed
// as one document, and the one-line text that names the period a
// settlement is due for (also printed by the service certificate of the
// settlement form).
//
// The report lists the group's months of pay with their hours, totals the
// pay, computes three contributions on it (7.1% and 2.5% on 80% of the base
// pay and on 80% of 60% of the IIS, 0.35% on the whole pay, each rounded to
// the cent per month), separates what the payroll already withheld, and
// prints for each contribution what is due, what was withheld and the
// difference. The declaration that follows tells how the staff member will
// settle the two differences of 2.5% and 0.35%; it is left out for the
// cessation causes "F" and "G".
//
// The road rebuilds the group's month rows first (one transaction on the
// work archive, RitenutaOperaPrevidenza), then prints from them; it writes
// nothing else. A template that cannot be opened stops the document after
// its message.
#pragma once

#include "forms/ProspettoOP.h"
#include "platform/Dao.h"

#include <QString>
#include <QStringList>

#include <optional>

class Mask;
class MotorePEF;
class variabili;

namespace DocumentazioneAllegata {

// "L.I.Q. maturato: " and the month and year of the start of the person's
// settlement header ("Settembre 2000"), then " - " and those of its end
// when they differ; "Rapporto di lavoro senza diritto al L.I.Q." when the
// work archive has no header of his with that number (a service group too
// short to give a right to the settlement). The first form reads the run's
// work archive.
QString TestoLIQMaturato(int kodip, int numero);
QString TestoLIQMaturato(Dao::Database& dbLIQ, int kodip, int numero);

// What the report leaves to the declaration: due minus withheld of the
// 2.5% and of the 0.35% contribution (negative when more was withheld).
struct DifferenzeOP {
    double dueEMezzo = 0;
    double zeroTrentacinque = 0;
};

// The whole road for settlement `numero`: month rows rebuilt, report,
// declaration unless the cessation cause ("CESS") is "F" or "G", end of the
// document. The first form works for the run's current mask (the
// settlement choice) and prints nothing without one.
void StampaDocumentazioneAllegata(int numero);
void StampaDocumentazioneAllegata(ProspettoOP::Contesto& c, int numero);

// Opens the document and prints the report from the group's month rows as
// they stand; the document stays open. Nothing when the template cannot be
// opened (the operator has been told).
std::optional<DifferenzeOP> StampaResocontoOP(ProspettoOP::Contesto& c, int numero);

// Goes on with the declaration in the open document; false (after a
// message) when its template cannot be opened.
bool StampaDichiarazione(ProspettoOP::Contesto& c, const DifferenzeOP& differenze);

// The five paragraphs of the declaration, before they are cut into lines:
// the opening (width 114) and the four options (width 95).
QStringList ParagrafiDichiarazione(ProspettoOP::Contesto& c, const DifferenzeOP& differenze);

// The hours column: "**" for 0, a whole number in two characters (" 6",
// "36"), a fraction in five around its comma ("16,5 ", " 7,5 ", "16,25";
// further decimals cut).
QString FormattaOre(double ore);

// Cuts the text into righe[1..] (the list holds 11 entries, 0 unused) at
// the width and justifies every line but the last by widening its gaps,
// the leftmost first; a paragraph of one line stays as cut.
void GiustificaRighe(QStringList& righe, const QString& testo, int larghezza);

}  // namespace DocumentazioneAllegata
