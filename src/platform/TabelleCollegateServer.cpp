#include "platform/TabelleCollegate.h"

#include "platform/TabelleCollegateInterno.h"

#include "platform/DaoSQLite.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace TabelleCollegate {

using namespace interno;

namespace {

// A server's failure as the data layer's error `numero`, its SQLSTATE in
// the text as the engine's own errors from a linked table carry it.
Dao::DaoError erroreDelServer(int numero, const Odbc::Errore& e) {
    return Dao::DaoError(numero, QStringLiteral("[SQLSTATE %1] %2").arg(e.SqlState(), e.Messaggio()));
}

// What the catalogue's text of a linked table is LIKE: a virtual table of
// this module.
QString modelloCollegata() { return QStringLiteral("CREATE VIRTUAL TABLE%USING ") + QLatin1String(kModulo) + QStringLiteral("%"); }

}  // namespace

LettureCondivise::LettureCondivise() { ++lettureInComune().livello; }

LettureCondivise::~LettureCondivise() {
    LettureInComune& comune = lettureInComune();
    if (--comune.livello == 0) {
        comune.stati.clear();
        comune.tenute.clear();
        comune.dichiarate.clear();
        comune.aperturaTentata.clear();
    }
}

void DimenticaLettureTenute() {
    LettureInComune& comune = lettureInComune();
    comune.stati.clear();
    comune.tenute.clear();
    // The declared reads already sent are done with; those not sent yet
    // travel at their first use as ever, and read what is there then.
    std::erase_if(comune.dichiarate, [](const LettureInComune::Dichiarata& d) { return d.fatta; });
}

void LettureCondivise::Anticipa(const QString& tabella, const QString& colonna, const QVariant& valore) {
    auto& dichiarate = lettureInComune().dichiarate;
    const bool gia = std::any_of(dichiarate.begin(), dichiarate.end(), [&](const LettureInComune::Dichiarata& d) {
        return d.origine.isEmpty() && d.colonna.compare(colonna, Qt::CaseInsensitive) == 0 &&
               d.tabella.compare(tabella, Qt::CaseInsensitive) == 0 && d.valore == valore;
    });
    if (gia || colonna.isEmpty()) return;
    LettureInComune::Dichiarata d;
    d.tabella = tabella;
    d.colonna = colonna;
    d.valore = valore;
    dichiarate.push_back(std::move(d));
}

void LettureCondivise::AnticipaPerValoreDi(const QString& tabella, const QString& colonna, const QString& origine,
                                           const QString& colonnaOrigine, const QString& chiaveOrigine, const QVariant& valore) {
    Anticipa(origine, chiaveOrigine, valore);
    auto& dichiarate = lettureInComune().dichiarate;
    const bool gia = std::any_of(dichiarate.begin(), dichiarate.end(), [&](const LettureInComune::Dichiarata& d) {
        return d.tabella.compare(tabella, Qt::CaseInsensitive) == 0 && d.colonna.compare(colonna, Qt::CaseInsensitive) == 0 &&
               d.origine.compare(origine, Qt::CaseInsensitive) == 0 && d.colonnaOrigine.compare(colonnaOrigine, Qt::CaseInsensitive) == 0 &&
               d.chiaveOrigine.compare(chiaveOrigine, Qt::CaseInsensitive) == 0 && d.valore == valore;
    });
    if (gia || colonna.isEmpty() || colonnaOrigine.isEmpty() || chiaveOrigine.isEmpty()) return;
    LettureInComune::Dichiarata d;
    d.tabella = tabella;
    d.colonna = colonna;
    d.valore = valore;
    d.origine = origine;
    d.chiaveOrigine = chiaveOrigine;
    d.colonnaOrigine = colonnaOrigine;
    dichiarate.push_back(std::move(d));
}

void LettureCondivise::AnticipaSulServer(const QString& tabella, const QString& sql, const QVariantList& parametri) {
    if (sql.trimmed().isEmpty()) return;
    LettureInComune::Dichiarata d;
    d.tabella = tabella;
    d.sql = sql;
    d.parametri = parametri;
    lettureInComune().dichiarate.push_back(std::move(d));
}

QString MessaggioConflitto() { return Dao::MessaggioConflitto(); }

bool EConflitto(const std::exception& e) {
    if (const auto* d = dynamic_cast<const Dao::DaoError*>(&e)) return Dao::EConflitto(*d);
    return QString::fromUtf8(e.what()).contains(QStringLiteral("[SQLSTATE %1]").arg(QLatin1String(kStatoConflitto)));
}

namespace {

// Joins linked table `tabella` of `db` to the archive's open transaction, so
// that the server transaction its writes go to is open: its connection's
// state, or null for a table of the archive itself. A write statement of
// the table that touches no row joins it: the server transaction begins,
// and ends with the archive's commit or rollback. A rowid equal to NULL
// reaches no row and sends nothing to the server, and a statement on one
// row by its key needs no statement savepoint there: it costs no
// statement. Raises Dao::ErrTransazione outside a transaction (`chi` names
// the caller).
std::pair<Tabella*, StatoConnessione*> nellaTransazione(Dao::Database& db, const QString& tabella, const char* chi) {
    if (db.LivelloTransazione() == 0)
        throw Dao::DaoError(Dao::ErrTransazione, QStringLiteral("%1 outside a transaction: %2").arg(QLatin1String(chi), tabella));
    const QString nome = db.NomeCatalogo(tabella);
    if (nome.isEmpty()) throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Table not found: %1").arg(tabella));
    sqlite3* archivio = Dao::ConnessioneSQLite(db);
    if (!tabellaAperta(archivio, nome) &&
        Dao::IsNull(db.Scalare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? AND sql LIKE ?"),
                               {nome, modelloCollegata()})))
        return {nullptr, nullptr};   // a table of the archive itself
    const std::vector<Dao::InfoColonna> colonne = db.Colonne(nome);
    if (colonne.empty()) return {nullptr, nullptr};
    const QString colonna = Dao::Database::Identificatore(colonne.front().nome);
    db.Execute(QStringLiteral("UPDATE %1 SET %2 = %2 WHERE rowid = ?").arg(Dao::Database::Identificatore(nome), colonna), {QVariant()});
    Tabella* t = tabellaAperta(archivio, nome);
    StatoConnessione* s = t ? stato(t->connessione) : nullptr;
    if (!s || !s->inTransazione)
        throw Dao::DaoError(Dao::ErrTransazione, QStringLiteral("The server transaction of %1 is not open").arg(nome));
    return {t, s};
}

}  // namespace

void BloccaRecord(Dao::Database& db, const QString& tabella, int chiave, Attesa attesa) {
    // The transaction this joins (when it begins here) is bounded by the
    // lock's own statement below.
    struct DalBlocco {
        DalBlocco() { limiteDalBlocco() = true; }
        ~DalBlocco() { limiteDalBlocco() = false; }
    };
    std::optional<DalBlocco> dalBlocco(std::in_place);
    const auto [t, s] = nellaTransazione(db, tabella, "BloccaRecord");
    dalBlocco.reset();
    if (!t) return;
    // The server's own number for the table keeps apart the records of two
    // tables with equal codes; the lock goes with the transaction.
    const QString record = QStringLiteral("CAST(CAST(? AS regclass) AS oid)::integer, CAST(? AS integer)");
    const QVariantList parametri{t->nomeServer, QString::number(chiave)};
    try {
        if (attesa == Attesa::FinoAlRilascio) {
            // No bound: the work every computer must find done is waited
            // for as long as it lasts (a transaction begun here has none),
            // and so is every statement of the transaction that does it.
            s->c->LimiteAttesa(0);
            s->senzaLimite = true;
            interrogaServer(s->c.get(),
                            QStringLiteral("SELECT pg_advisory_xact_lock(%1) FROM (SELECT set_config('lock_timeout', '0', true) OFFSET 0) "
                                           "AS senza")
                                .arg(record),
                            parametri);
        } else {
            // One statement: the server's lock time-out set for the rest of
            // the transaction (it bounds an advisory lock too, and every
            // later wait of the save for a row or a table another session
            // holds), then the lock asked for in the server's queue, so that
            // computers saving at once take it in turn. The inner level runs
            // first: OFFSET 0 keeps the planner from merging them.
            interrogaServer(s->c.get(),
                            QStringLiteral("SELECT pg_advisory_xact_lock(%1) FROM (SELECT set_config('lock_timeout', CAST(? AS text), true) "
                                           "OFFSET 0) AS limite")
                                .arg(record),
                            parametri + QVariantList{QString::number(Dao::kAttesaBloccoMs)});
        }
    } catch (const Odbc::Errore& e) {
        // Only a lock refused is a busy archive; a connection that went is
        // not.
        throw erroreDelServer(e.SqlState() == QLatin1String("55P03") ? Dao::ErrBloccato : Dao::ErrGenerico, e);
    }
    // What the current step read before the lock may be older than what
    // another computer committed under it: its next reads ask the server.
    DimenticaLettureTenute();
}

std::optional<int> EliminaSulServer(Dao::Database& db, const QString& tabella, const QString& dove, const QVariantList& parametri) {
    const auto [t, s] = nellaTransazione(db, tabella, "EliminaSulServer");
    if (!t) return std::nullopt;
    // What the step kept of the table is read again at its next read; a
    // row this transaction read and the statement deleted fails a later
    // write of it as gone.
    segnaScrittura(t);
    try {
        return eseguiServer(s->c.get(), QStringLiteral("DELETE FROM ") + t->nomeServer + (dove.isEmpty() ? QString() : QStringLiteral(" WHERE ") + dove),
                            parametri);
    } catch (const Odbc::Errore& e) {
        throw erroreDelServer(Dao::ErrGenerico, e);
    }
}

namespace {

// The connection of linked table `tabella` of `db`; null when it is a table
// of the archive itself. A link whose connection is missing raises.
StatoConnessione* connessioneCollegata(Dao::Database& db, const QString& tabella) {
    // A table the engine has open knows it; otherwise it is the
    // declaration's first argument.
    QString nome;
    if (const Tabella* t = tabellaAperta(Dao::ConnessioneSQLite(db), tabella)) {
        nome = t->connessione;
    } else {
        const QString dichiarazione = Dao::TestoDi(
            db.Scalare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"), {tabella}));
        static const QRegularExpression argomento(QStringLiteral("^CREATE VIRTUAL TABLE .* USING %1\\(\\s*([^,)]+)").arg(QLatin1String(kModulo)),
                                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = argomento.match(dichiarazione);
        if (!m.hasMatch()) return nullptr;
        nome = m.captured(1).trimmed().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    }
    StatoConnessione* s = stato(nome);
    if (!s) throw Dao::DaoError(Dao::ErrGenerico, QStringLiteral("[SQLSTATE 08003] nessuna connessione al server per %1").arg(nome));
    return s;
}

// Inside a step that declared this very read (AnticipaSulServer): its rows
// as they came with the step's declared reads, sent now when they have not
// gone yet; none when the step declared no such read, when it came before
// a write of the step, or when it was taken already.
std::shared_ptr<std::vector<std::vector<QVariant>>> rispostaDichiarata(Dao::Database& db, const QString& tabella, const QString& sql,
                                                                      const QVariantList& parametri) {
    LettureInComune& comune = lettureInComune();
    if (comune.livello == 0) return nullptr;
    const auto trova = [&]() -> LettureInComune::Dichiarata* {
        for (LettureInComune::Dichiarata& d : comune.dichiarate)
            if (d.colonna.isEmpty() && d.sql == sql && d.parametri == parametri && d.tabella.compare(tabella, Qt::CaseInsensitive) == 0 &&
                (!d.fatta || d.righe))
                return &d;
        return nullptr;
    };
    LettureInComune::Dichiarata* d = trova();
    if (!d) return nullptr;
    if (!d->fatta) {
        Tabella* t = tabellaAperta(Dao::ConnessioneSQLite(db), tabella, true);
        if (!t) return nullptr;
        inviaDichiarate(t);
        d = trova();
        if (!d || !d->fatta) return nullptr;
    }
    auto righe = std::move(d->righe);
    if (d->scrittureAllInvio != comune.scritture) return nullptr;
    return righe;
}

// A row of the server's answer read by type as the driver hands it over:
// each value as valoreLocale makes it of the driver's text for its declared
// type, a whole number, an amount or a text read straight from the bytes
// where they are the server's plain form of one.
class RigaServerPerTipo final : public Dao::RigaPerTipo {
public:
    RigaServerPerTipo(const Odbc::RigaTesti& r, const std::vector<Dao::TipoCampo>& tipi) : r_(r), tipi_(tipi) {}

    QVariant Valore(int colonna) const override {
        if (r_.Nullo(colonna)) return QVariant();
        return valoreLocale(QString::fromUtf8(r_.Byte(colonna)), tipo(colonna));
    }
    bool Nullo(int colonna) const override { return r_.Nullo(colonna); }
    qint64 Intero(int colonna) const override {
        if (r_.Nullo(colonna)) return 0;
        if (intero(colonna))
            if (const std::optional<qint64> n = cifre(r_.Byte(colonna))) return *n;
        return Dao::InteroDi(Valore(colonna));
    }
    double Numero(int colonna) const override {
        if (r_.Nullo(colonna)) return 0.0;
        const QByteArrayView b = r_.Byte(colonna);
        if (intero(colonna)) {
            if (const std::optional<qint64> n = cifre(b)) return static_cast<double>(*n);
        } else if (numero(colonna)) {
            if (const std::optional<double> d = numeroDelServer(std::string_view(b.data(), static_cast<size_t>(b.size())))) return *d;
        }
        return Dao::NumeroDi(Valore(colonna));
    }
    QString Testo(int colonna) const override {
        if (r_.Nullo(colonna)) return QString();
        const Dao::TipoCampo t = tipo(colonna);
        const QByteArrayView b = r_.Byte(colonna);
        if (t == Dao::TipoCampo::Text || t == Dao::TipoCampo::Memo) return QString::fromUtf8(b);
        // A day as valoreLocale keeps it: without a midnight's time.
        if (t == Dao::TipoCampo::Date) return QString::fromUtf8(b.endsWith(" 00:00:00") ? b.chopped(9) : b);
        return Dao::TestoDi(Valore(colonna));
    }

private:
    Dao::TipoCampo tipo(int colonna) const {
        return static_cast<size_t>(colonna) < tipi_.size() ? tipi_[static_cast<size_t>(colonna)] : Dao::TipoCampo::Text;
    }
    bool intero(int colonna) const {
        const Dao::TipoCampo t = tipo(colonna);
        return t == Dao::TipoCampo::Boolean || t == Dao::TipoCampo::Byte || t == Dao::TipoCampo::Integer || t == Dao::TipoCampo::Long;
    }
    bool numero(int colonna) const {
        const Dao::TipoCampo t = tipo(colonna);
        return t == Dao::TipoCampo::Currency || t == Dao::TipoCampo::Single || t == Dao::TipoCampo::Double;
    }
    // A whole number in the server's plain form: digits, a minus before
    // them, no more than fit.
    static std::optional<qint64> cifre(QByteArrayView b) {
        const qsizetype inizio = !b.isEmpty() && b[0] == '-' ? 1 : 0;
        if (b.size() == inizio || b.size() - inizio > 18) return std::nullopt;
        qint64 n = 0;
        for (qsizetype i = inizio; i < b.size(); ++i) {
            if (b[i] < '0' || b[i] > '9') return std::nullopt;
            n = n * 10 + (b[i] - '0');
        }
        return inizio ? -n : n;
    }

    const Odbc::RigaTesti& r_;
    const std::vector<Dao::TipoCampo>& tipi_;
};

}  // namespace

bool LeggiSulServer(Dao::Database& db, const QString& tabella, const QString& sql, const QVariantList& parametri,
                    const std::vector<Dao::TipoCampo>& tipi, const std::function<void(const Dao::RigaPerTipo&)>& riga) {
    StatoConnessione* s = connessioneCollegata(db, tabella);
    if (!s) return false;
    try {
        scorriServer(s->c.get(), sql, parametri, [&](const Odbc::RigaTesti& r) { riga(RigaServerPerTipo(r, tipi)); });
    } catch (const Odbc::Errore& e) {
        throw erroreDelServer(Dao::ErrGenerico, e);
    }
    return true;
}

namespace {

// A read set aside on the link's connection, in its read transaction.
class AvviataAccanto final : public LetturaAvviata {
public:
    AvviataAccanto(std::shared_ptr<Odbc::Connessione> c, std::unique_ptr<Odbc::Connessione::LetturaAccanto> l,
                   std::vector<Dao::TipoCampo> tipi)
        : c_(std::move(c)), l_(std::move(l)), tipi_(std::move(tipi)) {}
    ~AvviataAccanto() override {
        l_->Chiudi();
        istruzioniInviate() += static_cast<quint64>(l_->Istruzioni());
    }
    void Leggi(const std::function<void(const Dao::RigaPerTipo&)>& riga) override {
        try {
            l_->Consegna([&](const Odbc::RigaTesti& r) {
                ++righeRicevute();
                riga(RigaServerPerTipo(r, tipi_));
            });
        } catch (const Odbc::Errore& e) {
            throw erroreDelServer(Dao::ErrGenerico, e);
        }
    }

private:
    std::shared_ptr<Odbc::Connessione> c_;   // kept while the read is under way
    std::unique_ptr<Odbc::Connessione::LetturaAccanto> l_;
    std::vector<Dao::TipoCampo> tipi_;
};

}  // namespace

std::unique_ptr<LetturaAvviata> AvviaSulServer(Dao::Database& db, const QString& tabella, const QString& sql,
                                               const QVariantList& parametri, const std::vector<Dao::TipoCampo>& tipi) {
    StatoConnessione* s = connessioneCollegata(db, tabella);
    if (!s) return nullptr;
    ultimaInterrogazione() = sql;
    try {
        return std::make_unique<AvviataAccanto>(s->c, s->c->AvviaAccanto(sql, parametri), tipi);
    } catch (const Odbc::Errore& e) {
        throw erroreDelServer(Dao::ErrGenerico, e);
    }
}

bool RiprendiLettura(Dao::Database& db, const QString& tabella) {
    // Inside a transaction the read is part of a larger work, which the
    // lost connection cost whole: that is the work's own to tell.
    if (db.LivelloTransazione() > 0) return false;
    // The object the links share, renewed in place. An archive that cannot
    // say which link the table is on leaves the failure as it came.
    std::shared_ptr<Odbc::Connessione> c;
    try {
        const StatoConnessione* s = connessioneCollegata(db, tabella);
        if (!s || s->inTransazione) return false;
        c = s->c;
    } catch (const std::exception&) {
        return false;
    }
    return c && Odbc::RinnovaPerRilettura(*c);
}

bool InterrogaSulServer(Dao::Database& db, const QString& tabella, const QString& sql, const QVariantList& parametri,
                        const std::vector<Dao::TipoCampo>& tipi, const std::function<void(const std::vector<QVariant>&)>& riga,
                        const QString& memoriaLavoro) {
    StatoConnessione* s = connessioneCollegata(db, tabella);
    if (!s) return false;
    Odbc::Risultato r;
    try {
        std::shared_ptr<std::vector<std::vector<QVariant>>> dichiarata;
        if (memoriaLavoro.isEmpty()) dichiarata = rispostaDichiarata(db, tabella, sql, parametri);
        Odbc::Connessione* c = s->c.get();
        const auto interroga = [&] {
            // A setting made with is_local lasts only as long as the
            // transaction it is made in.
            if (!memoriaLavoro.isEmpty()) interrogaServer(c, QStringLiteral("SELECT set_config('work_mem', ?, true)"), {memoriaLavoro});
            r = interrogaServer(c, sql, parametri);
        };
        if (dichiarata) r.righe = std::move(*dichiarata);
        else if (memoriaLavoro.isEmpty() || s->inTransazione) interroga();
        else Odbc::InTransazione(*c, interroga);
    } catch (const Odbc::Errore& e) {
        throw erroreDelServer(Dao::ErrGenerico, e);
    }
    std::vector<QVariant> valori;
    for (std::vector<QVariant>& letta : r.righe) {
        valori.resize(letta.size());
        for (size_t i = 0; i < letta.size(); ++i)
            valori[i] = valoreLocale(letta[i], i < tipi.size() ? tipi[i] : Dao::TipoCampo::Text);
        // Each row's texts go once converted: the answer is not held twice.
        std::vector<QVariant>().swap(letta);
        riga(valori);
    }
    return true;
}

void ImpostaConnessione(const QString& nome, std::shared_ptr<Odbc::Connessione> connessione) {
    Registra();
    if (!connessione) {
        connessioni().erase(nome);
        return;
    }
    StatoConnessione s;
    s.c = std::move(connessione);
    connessioni()[nome] = std::move(s);
}

std::shared_ptr<Odbc::Connessione> ConnessioneImpostata(const QString& nome) {
    const StatoConnessione* s = stato(nome);
    return s ? s->c : nullptr;
}

bool DataOraValida(const QString& testo) {
    // Day and time apart: a time the local clock skips (a summer-time
    // change) is still a time the archive may hold.
    if (!QDate::fromString(testo.left(10), QStringLiteral("yyyy-MM-dd")).isValid()) return false;
    if (testo.size() == 10) return true;
    const QChar separatore = testo.at(10);
    return (separatore == QLatin1Char(' ') || separatore == QLatin1Char('T')) && testo.size() == 19 &&
           QTime::fromString(testo.mid(11), QStringLiteral("HH:mm:ss")).isValid();
}

QString TipoServer(const Dao::InfoColonna& colonna) {
    using Dao::TipoCampo;
    switch (colonna.tipo) {
        // The schema builder makes every whole-number column an integer.
        case TipoCampo::Boolean:
        case TipoCampo::Byte:
        case TipoCampo::Integer:
        case TipoCampo::Long: return QStringLiteral("integer");
        case TipoCampo::Currency:
        case TipoCampo::Double: return QStringLiteral("double precision");
        case TipoCampo::Single: return QStringLiteral("real");
        case TipoCampo::Date: return QStringLiteral("timestamp");
        // No length: a cast to varchar(n) would cut a longer text without a
        // word, in a write and in a pushed-down comparison alike.
        case TipoCampo::Text: return QStringLiteral("varchar");
        case TipoCampo::Memo: return QStringLiteral("text");
        case TipoCampo::Binary:
        case TipoCampo::LongBinary: return QStringLiteral("bytea");
    }
    return QStringLiteral("text");
}

bool HaTabelleCollegate(Dao::Database& db) {
    // A linked table the engine has open answers without a read of the
    // catalogue.
    const sqlite3* archivio = Dao::ConnessioneSQLite(db);
    if (archivio && std::any_of(tabelleCollegateAperte().begin(), tabelleCollegateAperte().end(),
                                [archivio](const Tabella* t) { return t->db == archivio; }))
        return true;
    // The first one found answers: the catalogue holds hundreds of rows,
    // and each step over the server asks before its first read.
    return Dao::InteroDi(db.Scalare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type='table' AND sql LIKE ?)"),
                                    {modelloCollegata()})) > 0;
}

}  // namespace TabelleCollegate
