#include "staff/DataTesto.h"

#include <QRegularExpression>

namespace DataTesto {

QDate Leggi(const QString& testo) {
    const QString t = testo.trimmed();
    if (t.isEmpty()) return {};
    static const QRegularExpression italiana(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T].*)?$"));
    if (auto m = italiana.match(t); m.hasMatch()) {
        int anno = m.captured(3).toInt();
        if (m.captured(3).size() == 2) anno += anno < 30 ? 2000 : 1900;
        const QDate d(anno, m.captured(2).toInt(), m.captured(1).toInt());
        return d.isValid() ? d : QDate();
    }
    if (auto m = iso.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        return d.isValid() ? d : QDate();
    }
    return {};
}

QDate Leggi(const QVariant& valore) {
    if (!valore.isValid() || valore.isNull()) return {};
    if (valore.typeId() == QMetaType::QDate) return valore.toDate();
    if (valore.typeId() == QMetaType::QDateTime) return valore.toDateTime().date();
    if (valore.typeId() == QMetaType::QString) return Leggi(valore.toString());
    return {};
}

QString Italiana(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QVariant PerColonna(const QDate& d) {
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

}  // namespace DataTesto
