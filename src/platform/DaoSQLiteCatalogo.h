// How the SQLite backend of the data layer (DaoSQLite.cpp) describes an
// archive's tables: their columns and indexes as the engine's catalogue
// holds them. Not for other units: they ask Database::Colonne and Indici,
// which keep what was read until the schema changes.
#pragma once

#include "platform/Dao.h"

#include <QString>

#include <vector>

struct sqlite3;

namespace Dao {

// The columns of table `nome` (its catalogue name), hidden columns of
// virtual tables left out, with their collation and whether they count.
std::vector<InfoColonna> LeggiColonneSQLite(Database& db, sqlite3* connessione, const QString& nome);

// The indexes of table `nome`, given its columns; a rowid alias primary key,
// which has no index of its own, comes first as one.
std::vector<InfoIndice> LeggiIndiciSQLite(Database& db, const QString& nome, const std::vector<InfoColonna>& colonne);

}  // namespace Dao
