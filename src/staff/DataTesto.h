// Dates as the service history carries them: day/month/year texts typed in
// masks and stored in payroll items ("Voce", "Segno"), ISO texts in the
// date columns of the archives. The rows of the LIQ store hold QDate
// values, a null QDate standing for NULL; these helpers read either form
// into one (through the common date reader), write them back, and count
// whole days between dates.
#pragma once

#include "platform/Dao.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace DataTesto {

// Reads a date from a day/month/year text ("5/3/2006", "05/03/2006", a
// two-digit year meaning 1930-2029), an ISO text ("2006-03-05", with or
// without a time after it) or a QDate value. NULL, the empty text and
// anything that is not a real calendar day give a null QDate, not an error:
// the service history carries such values and its readers decide.
QDate Leggi(const QVariant& valore);
QDate Leggi(const QString& testo);

// "dd/mm/yyyy"; "" for a null date.
QString Italiana(const QDate& d);

// "yyyy-MM-dd" as stored in date columns; a NULL value for a null date.
QVariant PerColonna(const QDate& d);

// The condition that date column `colonna` of `tabella` (the column as
// the statement names it, "DX1" or "LIQ.DX1") holds a day from `dal` up
// to the day before `oltre`, at any time of it, whatever form the row
// stores it in: ISO with or without a time ("T" or blank), day/month/year,
// one-digit months and days, all read as ISTANTE reads them (and as rows
// are ordered), in every mode alike. `parametri` receives its values.
// Over a server the same days are also asked of the server as a range of
// its timestamps (it keeps no other form), so the server sends only those
// rows.
QString CondizioneGiorni(Dao::Database& db, const QString& tabella, const QString& colonna, const QDate& dal, const QDate& oltre,
                         QVariantList& parametri);

// Days from a to b (b minus a): positive when b is later.
inline qint64 Giorni(const QDate& a, const QDate& b) { return a.daysTo(b); }

}  // namespace DataTesto
