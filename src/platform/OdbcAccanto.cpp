// Connessione::AvviaAccanto: a long read set aside while the program goes
// on with other reads on the same connection, all of them in one read
// transaction, so that they see one state of the database.
#include "platform/Odbc.h"

#include "platform/OdbcInterno.h"

#include <utility>

namespace Odbc {

namespace {

const QString kLetturaRipetibile = QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");

}  // namespace

Connessione::LetturaAccanto::LetturaAccanto(Connessione& c, QString sql, QVariantList parametri)
    : c_(c), sql_(std::move(sql)), parametri_(std::move(parametri)) {}

Connessione::LetturaAccanto::~LetturaAccanto() { Chiudi(); }

std::unique_ptr<Connessione::LetturaAccanto> Connessione::AvviaAccanto(const QString& sql, const QVariantList& parametri) {
    std::unique_ptr<LetturaAccanto> l(new LetturaAccanto(*this, sql, parametri));
    // Inside a transaction the read is that transaction's, done at
    // Consegna; so it is on a worker thread, whose connections are its
    // job's alone.
    if (!autocommit_ || !interno::FiloDelProgramma()) return l;
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    l->dbc_ = dbc_;
    Autocommit(false);
    l->inTransazione_ = true;
    // From here a failure ends the transaction with the object.
    ++l->istruzioni_;
    Esegui(kLetturaRipetibile);
    return l;
}

void Connessione::LetturaAccanto::chiudiTransazione(bool conferma) {
    if (!inTransazione_) return;
    inTransazione_ = false;
    // Renewed meanwhile (a lost connection), the connection is not in this
    // read's transaction any more: it is only put back in autocommit.
    if (c_.dbc_ != dbc_) {
        c_.Autocommit(true);
        return;
    }
    try {
        ++istruzioni_;
        if (conferma) c_.Commit();
        else c_.Rollback();
    } catch (...) {
        try {
            c_.Autocommit(true);
        } catch (...) {
        }
        throw;
    }
    c_.Autocommit(true);
}

void Connessione::LetturaAccanto::Consegna(const std::function<void(const RigaTesti&)>& riga) {
    ++istruzioni_;
    c_.ScorriPreparata(sql_, parametri_, riga);
    chiudiTransazione(true);
}

void Connessione::LetturaAccanto::Chiudi() {
    try {
        chiudiTransazione(false);
    } catch (...) {
    }
}

}  // namespace Odbc
