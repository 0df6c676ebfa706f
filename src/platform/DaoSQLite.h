// What only the SQLite archives of the data layer offer beyond Dao.h.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace Dao {

// A text the engine holds, as the program reads it: UTF-8, or, when its
// bytes are not UTF-8 (an older archive's Latin-1 "NICOL\xD2"), Latin-1, as
// the server's set-up reads the same bytes. Every text read from an SQLite
// archive goes through here.
QString TestoDaByte(const char* byte, int n);

// The engine's connection of an SQLite archive, for the modules that plug
// into it (the linked tables); nullptr for any other database.
sqlite3* ConnessioneSQLite(Database& db);

// Refuses, from now on, every change to the archive's own tables but those
// named (letter case ignored): statements that would insert, update,
// delete, create, drop or alter raise ErrNonAggiornabile with `motivo`.
// TEMP tables and attached archives stay writable. Serves a run that must
// not write a shared archive, whatever road it takes. An empty `motivo`
// lifts the refusal. `db` must be an SQLite archive (ErrNonAggiornabile
// otherwise).
void RifiutaScritture(Database& db, const QString& motivo, const QStringList& consentite = {});

}  // namespace Dao
