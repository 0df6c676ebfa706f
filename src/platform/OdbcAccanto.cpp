// Connessione::AvviaAccanto: a read sent on a second connection to the
// same database, read there on a thread of its own while the program goes
// on with other reads on the first, both reads seeing one state of the
// database (the first connection's snapshot, exported to the second).
#include "platform/Odbc.h"

#include "platform/OdbcInterno.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Odbc {

// The second connection's rows go to the caller's thread a block at a
// time, each block's values in one buffer: the caller makes its own of a
// block while the next is read.

struct Connessione::LetturaAccanto::Righe {
    struct Blocco {
        int colonne = 0;
        QByteArray byte;
        // By value, row after row: where its bytes start, and how many (-1
        // for NULL).
        std::vector<qsizetype> inizio;
        std::vector<int> lunghezza;

        void Aggiungi(const RigaTesti& r) {
            colonne = r.Colonne();
            for (int c = 0; c < colonne; ++c) {
                inizio.push_back(byte.size());
                if (r.Nullo(c)) {
                    lunghezza.push_back(-1);
                    continue;
                }
                const QByteArrayView b = r.Byte(c);
                byte.append(b);
                lunghezza.push_back(static_cast<int>(b.size()));
            }
        }
        size_t Quante() const { return colonne > 0 ? lunghezza.size() / static_cast<size_t>(colonne) : 0; }
    };
    static constexpr size_t kRighePerBlocco = 256;

    std::mutex m;
    std::condition_variable pronto;
    std::deque<std::unique_ptr<Blocco>> coda;
    // The read on the second connection is over (whole or failed).
    bool finita = false;

    void Pubblica(std::unique_ptr<Blocco> b) {
        {
            const std::lock_guard<std::mutex> l(m);
            if (b) coda.push_back(std::move(b));
        }
        pronto.notify_one();
    }
    void Finisci() {
        {
            const std::lock_guard<std::mutex> l(m);
            finita = true;
        }
        pronto.notify_one();
    }
    // The next block; null once the read is over and every block taken.
    std::unique_ptr<Blocco> Prossimo() {
        std::unique_lock<std::mutex> l(m);
        pronto.wait(l, [&] { return !coda.empty() || finita; });
        if (coda.empty()) return nullptr;
        std::unique_ptr<Blocco> b = std::move(coda.front());
        coda.pop_front();
        return b;
    }
};

namespace {

// A row of a block, handed over as a row read as it comes.
class RigaTenuta final : public RigaTesti {
public:
    RigaTenuta(const QByteArray& byte, const qsizetype* inizio, const int* lunghezza, int colonne)
        : byte_(byte), inizio_(inizio), lunghezza_(lunghezza), colonne_(colonne) {}
    int Colonne() const override { return colonne_; }
    bool Nullo(int colonna) const override { return lunghezza_[colonna] < 0; }
    QByteArrayView Byte(int colonna) const override {
        return lunghezza_[colonna] < 0 ? QByteArrayView() : QByteArrayView(byte_.constData() + inizio_[colonna], lunghezza_[colonna]);
    }

private:
    const QByteArray& byte_;
    const qsizetype* inizio_;
    const int* lunghezza_;
    int colonne_;
};

// The name the server gives an exported snapshot (hexadecimal groups and
// dashes): it goes into SET TRANSACTION SNAPSHOT, which takes no
// parameter, only in that form.
bool FormaIstantanea(const QString& nome) {
    if (nome.isEmpty() || nome.size() > 64) return false;
    return std::all_of(nome.begin(), nome.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'-' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
    });
}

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
    // The transaction's state of the database is taken at its first query:
    // this one, whether or not a second connection shares it.
    ++l->istruzioni_;
    const QString istantanea = Scalare(QStringLiteral("SELECT pg_export_snapshot()")).toString();
    if (!apertura_ || !FormaIstantanea(istantanea)) return l;
    l->gemella_ = std::move(gemella_);
    l->avvia(istantanea, apertura_);
    return l;
}

void Connessione::LetturaAccanto::avvia(const QString& istantanea, std::function<std::unique_ptr<Connessione>()> apri) {
    const int timeout = c_.timeoutQuery_;
    righe_ = std::make_unique<Righe>();
    filo_ = std::make_unique<std::thread>([this, istantanea, apri = std::move(apri), timeout] {
        // Its failures are this read's, never the program's loss to note or
        // renew (the note and the reconnection are the main thread's alone).
        interno::SegnaFiloDiLavoro();
        Righe& righe = *righe_;
        try {
            if (!gemella_ || !gemella_->Aperta()) gemella_ = apri();
            Connessione& g = *gemella_;
            g.TimeoutQuery(timeout);
            g.Autocommit(false);
            // One round trip: the transaction's kind and its state.
            istruzioni_ += 2;
            g.Esegui(kLetturaRipetibile + QStringLiteral("; SET TRANSACTION SNAPSHOT '%1'").arg(istantanea));
            ++istruzioni_;
            auto blocco = std::make_unique<Righe::Blocco>();
            g.ScorriPreparata(sql_, parametri_, [&](const RigaTesti& r) {
                blocco->Aggiungi(r);
                if (blocco->Quante() == Righe::kRighePerBlocco) righe.Pubblica(std::exchange(blocco, std::make_unique<Righe::Blocco>()));
            });
            if (blocco->Quante() > 0) righe.Pubblica(std::move(blocco));
            ++istruzioni_;
            g.Commit();
            g.Autocommit(true);
        } catch (...) {
            erroreGemella_ = std::current_exception();
        }
        righe.Finisci();
    });
}

void Connessione::LetturaAccanto::attendi() {
    if (!filo_) return;
    filo_->join();
    filo_.reset();
    // A second connection that failed is let go (its transaction with it).
    if (erroreGemella_) gemella_.reset();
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
    // The rows the second connection has read, as they come.
    size_t consegnate = 0;
    if (righe_) {
        while (const std::unique_ptr<Righe::Blocco> b = righe_->Prossimo()) {
            for (size_t i = 0, n = b->Quante(); i < n; ++i) {
                const size_t primo = i * static_cast<size_t>(b->colonne);
                riga(RigaTenuta(b->byte, b->inizio.data() + primo, b->lunghezza.data() + primo, b->colonne));
                ++consegnate;
            }
        }
    }
    attendi();
    if (!righe_ || erroreGemella_) {
        // The second connection was not there or failed: the read is done
        // (or finished) here, in the same transaction and so with the same
        // rows in the same order, those handed over already left out.
        erroreGemella_ = nullptr;
        ++istruzioni_;
        size_t lette = 0;
        c_.ScorriPreparata(sql_, parametri_, [&](const RigaTesti& r) {
            if (lette++ >= consegnate) riga(r);
        });
    }
    righe_.reset();
    chiudiTransazione(true);
}

void Connessione::LetturaAccanto::Chiudi() {
    attendi();
    // The second connection, when whole, serves the connection's next
    // read, unless the connection was renewed or has one again.
    if (gemella_ && c_.dbc_ == dbc_ && !c_.gemella_) c_.gemella_ = std::move(gemella_);
    gemella_.reset();
    try {
        chiudiTransazione(false);
    } catch (...) {
    }
}

}  // namespace Odbc
