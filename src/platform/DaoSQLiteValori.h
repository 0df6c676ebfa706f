// What the SQLite backend of the data layer (DaoSQLite.cpp) shares with
// its values' own source: the functions its statements may call and the
// conversions of a column value. Not for other units.
#pragma once

#include "platform/Dao.h"
#include "platform/DaoDiretto.h"

#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <initializer_list>
#include <vector>

namespace Dao {

// A text the engine holds, as the program reads it: UTF-8, or, when its
// bytes are not UTF-8 (an older archive's Latin-1 "NICOL\xD2"), Latin-1, as
// the server's set-up reads the same bytes. Every text read from an SQLite
// archive goes through here. `n` is the length in bytes, -1 up to the
// first zero byte.
QString TestoDaByte(const char* byte, int n = -1);

// Makes YEAR, MONTH and DAY (of an ISO or day/month/year date text), UCASE,
// TESTO_LETTO and ISTANTE known to a connection.
void RegistraFunzioniSQLite(sqlite3* db);

// A column value as the layer hands it on: whole numbers as qint64, reals
// as double, text as QString (TestoDaByte), blobs as QByteArray, NULL as an
// invalid QVariant.
QVariant Valore(sqlite3_stmt* st, int i);

// Binds one value to parameter `k` in the form the layer stores it (dates
// as ISO text, booleans as 0/1); the engine's result code.
int LegaValore(sqlite3_stmt* st, int k, const QVariant& v);

// Whether a stored value is already what the layer's conversion by the
// column's declared type would make of it, so that it can pass unchanged.
bool GiaNelTipo(sqlite3_value* v, TipoCampo tipo);

// The current row of a statement read by type (ScorriPerTipo of
// DaoDiretto.h), by the declared types of its columns (`tipi`, and `noti`:
// whether a column has one), as Scorri reads the row.
class RigaSQLite final : public RigaPerTipo {
public:
    RigaSQLite(sqlite3_stmt* st, const std::vector<TipoCampo>& tipi, const std::vector<bool>& noti) : st_(st), tipi_(tipi), noti_(noti) {}
    QVariant Valore(int colonna) const override;
    bool Nullo(int colonna) const override;
    qint64 Intero(int colonna) const override;
    double Numero(int colonna) const override;
    QString Testo(int colonna) const override;

private:
    // The family of the column's declared type, when it has one.
    bool dichiarato(int colonna, std::initializer_list<TipoCampo> famiglia) const;

    sqlite3_stmt* st_;
    const std::vector<TipoCampo>& tipi_;
    const std::vector<bool>& noti_;
};

}  // namespace Dao
