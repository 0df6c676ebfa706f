// What the sources of the staff-record module share among themselves and
// nobody else uses: the services set from outside, the field helpers, the
// page titles and frames. Not for other units.
#pragma once

#include "staff/GESAR.h"

#include <QString>
#include <QVariant>

class Mask;
class MaskData;

namespace GESAR::interno {

// "Inserimento di una nuova scheda": the description of a record being
// typed anew.
extern const QString kNuovaScheda;

Servizi& servizi();
// Tells the operator that a service is not available in this build.
void nonDisponibile();

// The value of a field as the text it stands for ("" for an empty or
// missing field; numbers in the mask's own form).
QString testo(const Mask& m, const QString& campo);
// The numeric value of a field: numbers as they are, a text read the way
// the mask reads typed numbers, anything else 0.
double numero(const Mask& m, const QString& campo);
int intero(const Mask& m, const QString& campo);
// A date column's value shown the way the mask's date fields hold it.
QString dataPerCampo(const QVariant& v);
// A date field's text as a date column's value (NULL when empty or not a
// date).
QVariant dataPerColonna(const QString& t);

void scriviDato(MaskData& d, const QString& chiave, const QVariant& valore);
QString campoAttivo(const Mask& m);

// Every page gets the title of page 1 as the project defines it, ": " and
// the text (with flag 1 only the part of that title up to a ")" within
// its first five characters, and a blank).
void prefissoTitoliPagine(Mask& m, const QString& testoTitolo, int flag);
// A frame on the mask's drawing area. The page's frames are asked for each
// time the page is entered; one already drawn is not drawn again.
void disegna(Mask& m, int sinistra, int alto, int destra, int basso, int bordo);
int paginaDi(Mask& m, const QString& campo);

}  // namespace GESAR::interno
