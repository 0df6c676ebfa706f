// Shared routines of the settlement features.
#pragma once

#include <QVariant>

namespace MultiUso {

// True when the year is a leap year (Gregorian rule: 1900 and 2100 are
// not). The argument is a year (a number, or a text of digits) or a date
// (QDate, or a text "dd/mm/yyyy" or ISO); a text that is neither raises
// error 13.
bool AnnoBisestile(const QVariant& dataOAnno);

// Copies the school data of the run (Ambiente::DatiScuola) into the nine
// school members of the print values in use: the address as "address -
// town", the full telephone number, names, qualifications, fiscal code and
// district. ValutaCorrente is left alone.
void CaricaVariabiliScuola();

}  // namespace MultiUso
