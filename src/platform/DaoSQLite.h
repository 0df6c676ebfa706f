// What only the SQLite archives of the data layer offer beyond Dao.h.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace Dao {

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
