/*
 * Turns a yearly pay amount into a monthly one, using a threshold that depends on the date's year.
 * For example, 24000 in 2002 gives 2000, while 1800 stays 1800.
 */
#include "calc/PreparaLIQImporti.h"

#include "frame/Libreria.h"
#include "staff/DataTesto.h"

namespace PreparaLIQ {

double ImportoMensile(const QDate& data, double importo) {
    if (importo == 0) return 0;
    if (!data.isValid()) return importo;
    const int anno = data.year();
    if ((importo > 5000 && anno >= 2002) || (importo > 10000000 && anno < 2002)) return Libreria::Arrotonda2(importo) / 12;
    return importo;
}

double ImportoMensile(const QString& data, double importo) {
    if (importo == 0) return 0;
    return ImportoMensile(DataTesto::Leggi(data), importo);
}

}  // namespace PreparaLIQ
