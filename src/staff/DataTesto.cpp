#include "staff/DataTesto.h"

#include "frame/Libreria.h"
#include "platform/TabelleCollegate.h"

namespace DataTesto {

QDate Leggi(const QVariant& valore) { return Libreria::LeggiData(valore).value_or(QDate()); }

QDate Leggi(const QString& testo) { return Leggi(QVariant(testo)); }

QString Italiana(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QVariant PerColonna(const QDate& d) {
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

namespace {

// The number ISTANTE gives the first instant of a day.
qint64 istante(const QDate& d) { return (d.year() * 10000LL + d.month() * 100 + d.day()) * 1000000LL; }

// Whether the rows of `tabella` live on a server (a linked table of the
// archive).
bool collegata(Dao::Database& db, const QString& tabella) {
    const QString sql = Dao::TestoDi(
        db.Scalare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"), {tabella}));
    return sql.contains(QStringLiteral("USING ") + QLatin1String(TabelleCollegate::kModulo), Qt::CaseInsensitive);
}

}  // namespace

QString CondizioneGiorni(Dao::Database& db, const QString& tabella, const QString& colonna, const QDate& dal, const QDate& oltre,
                         QVariantList& parametri) {
    QString c = QStringLiteral("ISTANTE(%1) >= ? AND ISTANTE(%1) < ?").arg(colonna);
    parametri << istante(dal) << istante(oltre);
    if (collegata(db, tabella)) {
        // The server's days reach the archive as ISO texts, which order as
        // the days do: the range goes down to the server, and SQLite
        // checks the rows it sends against the condition above too.
        c += QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(colonna);
        parametri << PerColonna(dal) << PerColonna(oltre);
    }
    return c;
}

}  // namespace DataTesto
