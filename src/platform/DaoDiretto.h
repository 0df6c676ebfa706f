// Direct roads of the data layer, for the few walks and writers whose
// speed matters: a read transaction around a walk that only reads, and a
// statement whose values are bound by type. Both behave exactly as the
// ordinary roads of Dao.h (Execute, recordsets) would; on a backend without
// roads of its own they fall back to those.
#pragma once

#include "platform/Dao.h"

#include <QString>

#include <memory>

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
