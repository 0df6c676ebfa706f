// The amount rule of the settlement preparation that the pension-fund
// calculation needs as well: it sits on the calculation's floor, below the
// print road that also uses it.
#pragma once

#include <QDate>
#include <QString>

namespace PreparaLIQ {

// A period's own pay amount made monthly: a yearly figure (above 5000 euro
// from 2002, above 10,000,000 lire before) becomes its twelfth, the amount
// first brought to the cent; anything else is already monthly and comes
// back unchanged. 0 gives 0; an invalid date leaves the amount unchanged.
double ImportoMensile(const QDate& data, double importo);
double ImportoMensile(const QString& data, double importo);

}  // namespace PreparaLIQ
