// Direct roads of the data layer, for the few walks and writers whose
// speed matters: a read transaction around a walk that only reads, and a
// statement whose values are bound by type. Both behave exactly as the
// ordinary roads of Dao.h (Execute, recordsets) would; on a backend without
// roads of its own they fall back to those.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace Dao {

// A statement prepared for repeated runs with its values bound by type:
// no tagged value per column. Positions count from 1. Values stay bound
// until the next Esegui, which runs the statement as Execute would and
// clears them (unbound is NULL). It borrows the database's kept statement
// of that text while it lives (another asking for the same text meanwhile
// gets one of its own); closing the database takes it back, and running it
// afterwards raises.
class Istruzione {
public:
    virtual ~Istruzione();
    virtual void LegaNull(int posizione) = 0;
    virtual void LegaIntero(int posizione, qint64 valore) = 0;
    virtual void LegaNumero(int posizione, double valore) = 0;
    virtual void LegaTesto(int posizione, const QString& valore) = 0;
    // Returns the rows the statement changed.
    virtual int Esegui() = 0;
};

std::unique_ptr<Istruzione> Prepara(Database& db, const QString& sql);

// A row of a walk whose values are read by type (ScorriPerTipo). Each read
// gives what Scorri's value of the column (converted by the declared type
// of its source column) gives through IsNull, InteroDi, NumeroDi or
// TestoDi, without making that value first where the stored value is
// already of the column's kind; Valore gives the value itself.
class RigaPerTipo {
public:
    virtual ~RigaPerTipo() = default;
    virtual QVariant Valore(int colonna) const = 0;
    virtual bool Nullo(int colonna) const { return IsNull(Valore(colonna)); }
    virtual qint64 Intero(int colonna) const { return InteroDi(Valore(colonna)); }
    virtual double Numero(int colonna) const { return NumeroDi(Valore(colonna)); }
    virtual QString Testo(int colonna) const { return TestoDi(Valore(colonna)); }
};

// The values of a row in hand (a row Scorri gave, a server's answer) read
// the same way, so one reader serves both roads.
class RigaDiValori final : public RigaPerTipo {
public:
    explicit RigaDiValori(const std::vector<QVariant>& valori) : valori_(valori) {}
    QVariant Valore(int colonna) const override { return valori_.at(static_cast<size_t>(colonna)); }
    bool Nullo(int colonna) const override { return IsNull(valori_.at(static_cast<size_t>(colonna))); }
    qint64 Intero(int colonna) const override { return InteroDi(valori_.at(static_cast<size_t>(colonna))); }
    double Numero(int colonna) const override { return NumeroDi(valori_.at(static_cast<size_t>(colonna))); }
    QString Testo(int colonna) const override { return TestoDi(valori_.at(static_cast<size_t>(colonna))); }

private:
    const std::vector<QVariant>& valori_;
};

// Walks the rows of a query as Scorri does, each handed to `riga` to read
// its values by type: no tagged value for a whole number, an amount or a
// text read as what it is (a walk of thousands of rows, such as the
// transmission file's). The row is valid only during the call; errors are
// Scorri's.
void ScorriPerTipo(Database& db, const QString& sql, const QVariantList& parametri,
                   const std::function<void(const RigaPerTipo& riga)>& riga);

// A read transaction: the statements of a walk see one state of the
// archive and share one read lock instead of taking and dropping one each.
// Nests, and does nothing inside a write transaction. A write or BeginTrans
// during it first ends the read transaction, so writes behave exactly as
// without it. Use InLettura rather than these.
void IniziaLettura(Database& db);
void FineLettura(Database& db);

// Runs a read-only walk inside a read transaction, ended however the walk
// ends; exceptions pass on.
template <typename F>
auto InLettura(Database& db, F&& f) -> decltype(f()) {
    struct FineLetturaDiretta {
        Database& db;
        ~FineLetturaDiretta() {
            try {
                FineLettura(db);
            } catch (...) {
            }
        }
    };
    IniziaLettura(db);
    FineLetturaDiretta fine{db};
    return f();
}

}  // namespace Dao
