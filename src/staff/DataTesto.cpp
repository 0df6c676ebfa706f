#include "staff/DataTesto.h"

#include "frame/Libreria.h"

namespace DataTesto {

QDate Leggi(const QVariant& valore) { return Libreria::LeggiData(valore).value_or(QDate()); }

QDate Leggi(const QString& testo) { return Leggi(QVariant(testo)); }

QString Italiana(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QVariant PerColonna(const QDate& d) {
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

}  // namespace DataTesto
