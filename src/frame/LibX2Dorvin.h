// Local copies of user-database tables and the pay level of a
// qualification.
#pragma once

#include <QString>

namespace LibX2Dorvin {

// The pay level of a qualification from the Area of its XTabQual row:
// "I" -> "6", "1" or "2" -> "6E", any other non-empty Area itself, an empty
// Area or no row -> "7".
QString LivelloDaQualifica(const QString& codiceQualifica);

// Makes a fresh copy "Local" + table of a user-database table as a
// temporary table of the user database's connection: the columns and
// declared types of the template archive's table (so the copy's values read
// back as the template's would), filled with the rows of the user's table
// that the where clause lets through. The copy belongs to this run alone:
// it never enters the shared archive's file, and statements on the user
// database find it by its name.
//
// The where clause is program text put into the statement as written,
// keyword included ("WHERE NumVox>30 AND NumVox<70"): it must never carry
// a value from outside.
//
// A template column of a type the copy does not handle (boolean, currency,
// single, binary), a table missing from the template or the user database,
// or a template column missing from the user's table raises an error and
// leaves no copy behind.
void CreaLocalTable(const QString& tabella, const QString& clausolaWhere = QString());

// Drops the temporary copy "Local" + table; errors are ignored.
void CancellaLocalTable(const QString& tabella);

}  // namespace LibX2Dorvin
