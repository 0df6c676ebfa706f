// SQLite backend of the data-access layer.
#include "platform/Dao.h"
#include "platform/DaoDiretto.h"
#include "platform/DaoSQLite.h"
#include "platform/DaoSQLiteCatalogo.h"
#include "platform/DaoSQLiteValori.h"
#include "platform/Sistema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace Dao {

namespace {

// See ConfermaIncerta: the archive whose last failure left the commit
// unknown (one program thread works the archives). Only a new transaction
// of that archive forgets it: another archive's work before the failure is
// handled must not make it look certain.
const void*& confermaIncerta() {
    static const void* archivio = nullptr;
    return archivio;
}

// What a statement's result columns are: names, source columns and declared
// types. Learning them costs more than reading a row of a small lookup, so
// a kept statement keeps them for as long as it is not prepared again.
struct ColonneRisultatoSQLite {
    QStringList nomi, origini;
    std::vector<TipoCampo> tipi;
    std::vector<bool> noti;   // whether the column has a declared type
};

ColonneRisultatoSQLite LeggiColonneRisultatoSQLite(sqlite3_stmt* st) {
    ColonneRisultatoSQLite c;
    const int n = sqlite3_column_count(st);
    c.nomi.reserve(n);
    c.origini.reserve(n);
    c.tipi.reserve(static_cast<size_t>(n));
    c.noti.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        c.nomi << TestoDaByte(sqlite3_column_name(st, i));
        const char* origine = sqlite3_column_origin_name(st, i);
        c.origini << (origine ? QString::fromUtf8(origine) : c.nomi.back());
        const char* dt = sqlite3_column_decltype(st, i);
        TipoCampo t = TipoCampo::Memo;
        int dim = 0;
        if (dt) AnalizzaTipoDichiarato(QString::fromUtf8(dt), t, dim);
        c.tipi.push_back(t);
        c.noti.push_back(dt != nullptr);
    }
    return c;
}

// One of the connection's kept statements, whether someone holds it right
// now (a walk that runs the same text again from its callback gets a
// statement of its own), and its result columns as last learned with how
// many times the engine had prepared it again by then: a schema change
// makes the engine prepare it again at its next step, and the columns are
// learned anew.
struct TenutoSQLite {
    sqlite3_stmt* st = nullptr;
    bool inUso = false;
    std::optional<ColonneRisultatoSQLite> colonne;
    int ripreparazioni = -1;
};

// A statement in hand: one of the connection's kept statements (reset and
// handed back when the holder is done, so a failure half way never leaves
// it running) or one prepared for this use alone (finalized).
class Statement {
public:
    Statement(sqlite3_stmt* st, TenutoSQLite* tenuto) : st_(st), tenuto_(tenuto) {}
    ~Statement() {
        if (!st_) return;
        if (tenuto_) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
            tenuto_->inUso = false;
        } else {
            sqlite3_finalize(st_);
        }
    }
    Statement(Statement&& o) noexcept
        : st_(std::exchange(o.st_, nullptr)), tenuto_(std::exchange(o.tenuto_, nullptr)), proprie_(std::move(o.proprie_)) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    sqlite3_stmt* get() const { return st_; }

    // The result columns, valid after the first step (which prepares a kept
    // statement again when the schema changed meanwhile).
    const ColonneRisultatoSQLite& Colonne() {
        if (!tenuto_) {
            if (!proprie_) proprie_ = LeggiColonneRisultatoSQLite(st_);
            return *proprie_;
        }
        const int volte = sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (!tenuto_->colonne || tenuto_->ripreparazioni != volte) {
            tenuto_->colonne = LeggiColonneRisultatoSQLite(st_);
            tenuto_->ripreparazioni = volte;
        }
        return *tenuto_->colonne;
    }

private:
    sqlite3_stmt* st_;
    TenutoSQLite* tenuto_;
    std::optional<ColonneRisultatoSQLite> proprie_;
};

// The first word of a statement, upper-cased.
QString PrimaParola(const QString& sql) {
    int i = 0;
    while (i < sql.size() && sql[i].isSpace()) ++i;
    const int inizio = i;
    while (i < sql.size() && sql[i].isLetter()) ++i;
    return sql.mid(inizio, i - inizio).toUpper();
}

// Statements that change the schema run once; keeping them would only fill
// the cache.
bool DaTenere(const QString& sql) {
    static const QStringList una = {QStringLiteral("CREATE"), QStringLiteral("DROP"),   QStringLiteral("ALTER"),
                                    QStringLiteral("ATTACH"), QStringLiteral("DETACH"), QStringLiteral("VACUUM")};
    return !una.contains(PrimaParola(sql));
}

class IstruzioneSQLite;

class SQLiteDatabase final : public Database {
public:
    SQLiteDatabase(sqlite3* db, QString percorso) : db_(db), percorso_(std::move(percorso)) {}
    ~SQLiteDatabase() override {
        Close();
        // Statements still held when the archive was closed are let go now.
        for (auto& [sql, c] : cache_) sqlite3_finalize(c.st);
    }

    QString Nome() const override { return percorso_; }
    bool Aperto() const override { return db_ != nullptr; }
    sqlite3* Connessione() const { return db_; }

    void Close() override {
        if (confermaIncerta() == this) confermaIncerta() = nullptr;
        if (!db_) return;
        StaccaIstruzioni();
        if (livello_ > 0 || letturaPropria_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        livello_ = 0;
        letture_ = 0;
        letturaPropria_ = false;
        schemaVerificato_ = false;
        svuotaCache();
        if (walAttivo_) {
            // Back to the rollback journal: the log is written into the file
            // and removed, so what lies on disk is one plain archive. Another
            // connection still open keeps the log; that is no fault.
            sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            walAttivo_ = false;
        }
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // Switches the archive to the write-ahead log; false when the engine
    // kept its journal (a read-only or in-memory archive).
    bool AttivaWal() {
        const QVariant modo = Scalare(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (TestoDi(modo).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) return false;
        esegui(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // The work archive holds the local copies the list is rebuilt from:
        // a larger page cache keeps their joins off the disk.
        esegui(QStringLiteral("PRAGMA cache_size=-16384"));
        walAttivo_ = true;
        return true;
    }

    int Execute(const QString& sql, const QVariantList& parametri) override {
        Statement st = prepara(sql);
        lega(st.get(), parametri, sql);
        PrimaDiEseguire(st.get(), sql);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) errore(rc, sql);
        return sqlite3_changes(db_);
    }

    // Whether a statement that writes may change the schema.
    static bool PuoCambiareSchema(const QString& sql) {
        const QString parola = PrimaParola(sql);
        return parola != QLatin1String("INSERT") && parola != QLatin1String("UPDATE") && parola != QLatin1String("DELETE") &&
               parola != QLatin1String("REPLACE");
    }

    // What every statement run for its effect needs first. `cambiaSchema`
    // is PuoCambiareSchema of its text, when the caller knows it already.
    void PrimaDiEseguire(sqlite3_stmt* st, const QString& sql, std::optional<bool> cambiaSchema = std::nullopt) {
        if (sqlite3_stmt_readonly(st)) return;
        // A write inside a read transaction runs as it would without one:
        // the read ends first.
        chiudiLetturaPropria();
        // A statement that may change the schema makes the next query look
        // at it again, even inside a transaction.
        if (cambiaSchema ? *cambiaSchema : PuoCambiareSchema(sql)) schemaVerificato_ = false;
    }

    std::unique_ptr<Istruzione> Prepara(const QString& sql);
    void Registra(IstruzioneSQLite* i) { istruzioni_.insert(i); }
    void Dimentica(IstruzioneSQLite* i) { istruzioni_.erase(i); }
    // The statements handed out let go of theirs before the archive closes.
    void StaccaIstruzioni();

    [[noreturn]] void Errore(int rc, const QString& sql) { errore(rc, sql); }

    void EseguiScript(const QString& script) override {
        aperto();
        chiudiLetturaPropria();
        schemaVerificato_ = false;
        char* msg = nullptr;
        const QByteArray s = script.toUtf8();
        const int rc = sqlite3_exec(db_, s.constData(), nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            const QString testo = TestoDaByte(msg);
            sqlite3_free(msg);
            if (numeroErrore(rc, testo) == ErrConflitto) throw DaoError(ErrConflitto, MessaggioConflitto());
            throw DaoError(numeroErrore(rc, testo), testo);
        }
    }

    std::unique_ptr<Recordset> OpenRecordset(const QString& sql, const QVariantList& parametri) override {
        return std::make_unique<Recordset>(*this, Interroga(sql, parametri, true), sql, parametri);
    }

    RisultatoQuery Interroga(const QString& sql, const QVariantList& parametri, bool aggiornabile) override {
        RisultatoQuery r;
        if (!aggiornabile) {
            Statement st = prepara(sql);
            lega(st.get(), parametri, sql);
            return leggi(st, sql, sqlite3_step(st.get()), std::move(r));
        }
        const auto nota = analisi_.find(sql);
        if (nota == analisi_.end()) {
            const Analisi a = analizza(sql);
            return interrogaCon(a, sql, parametri);
        }
        // What was learned of this text is checked under the read lock the
        // statement takes at its first step, so the check costs no lock of
        // its own; a schema changed meanwhile (or a rowid gone) makes it
        // learn again and run the query anew.
        const Analisi a = nota->second;
        const QString& testo = a.perChiave ? a.riscritta : sql;
        {
            Statement st = prepara(testo);
            lega(st.get(), parametri, testo);
            const int rc = sqlite3_step(st.get());
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                if (!schemaCambiato()) {
                    if (a.perChiave) {
                        r.tabella = a.tabella;
                        r.colonnaChiave = 0;
                    }
                    return leggi(st, testo, rc, std::move(r));
                }
            } else {
                // A failure on an unchanged schema is the query's own.
                const QString msg = TestoDaByte(sqlite3_errmsg(db_));
                if (!schemaCambiato()) lancia(rc, msg, testo);
            }
        }
        verificaSchema();
        analisi_.erase(sql);
        return interrogaCon(analizza(sql), sql, parametri);
    }

    void Scorri(const QString& sql, const QVariantList& parametri,
                const std::function<void(const std::vector<QVariant>& riga)>& riga) override {
        Statement st = prepara(sql);
        lega(st.get(), parametri, sql);
        int rc = sqlite3_step(st.get());
        const ColonneRisultatoSQLite& colonne = st.Colonne();
        const int n = static_cast<int>(colonne.nomi.size());
        const std::vector<TipoCampo>& tipi = colonne.tipi;
        const std::vector<bool>& noti = colonne.noti;
        std::vector<QVariant> valori(static_cast<size_t>(n));
        while (rc == SQLITE_ROW) {
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                valori[k] = noti[k] ? ConvertiPerTipo(Valore(st.get(), i), tipi[k]) : Valore(st.get(), i);
            }
            riga(valori);
            rc = sqlite3_step(st.get());
        }
        if (rc != SQLITE_DONE) errore(rc, sql);
    }

    // Scorri's walk with each row read by type.
    void ScorriPerTipo(const QString& sql, const QVariantList& parametri, const std::function<void(const RigaPerTipo&)>& riga) {
        Statement st = prepara(sql);
        lega(st.get(), parametri, sql);
        int rc = sqlite3_step(st.get());
        const ColonneRisultatoSQLite& colonne = st.Colonne();
        const RigaSQLite letta(st.get(), colonne.tipi, colonne.noti);
        for (; rc == SQLITE_ROW; rc = sqlite3_step(st.get())) riga(letta);
        if (rc != SQLITE_DONE) errore(rc, sql);
    }

    // CopiaRighe between two SQLite archives: the rows of `select` stepped
    // here and written to `destinazione`, each value bound as the engine
    // holds it unless the declared type of its column would change it.
    qint64 CopiaIn(SQLiteDatabase& destinazione, const QString& select, const QVariantList& parametri, const QString& insert) {
        Statement leggi = prepara(select);
        lega(leggi.get(), parametri, select);
        Statement scrivi = destinazione.prepara(insert);
        destinazione.PrimaDiEseguire(scrivi.get(), insert);
        const int n = sqlite3_column_count(leggi.get());
        if (sqlite3_bind_parameter_count(scrivi.get()) != n)
            throw DaoError(ErrSintassi, QStringLiteral("%1 parameters expected, %2 given [%3]")
                                            .arg(sqlite3_bind_parameter_count(scrivi.get()))
                                            .arg(n)
                                            .arg(insert));
        qint64 copiate = 0;
        int rc = sqlite3_step(leggi.get());
        const ColonneRisultatoSQLite& colonne = leggi.Colonne();
        while (rc == SQLITE_ROW) {
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                sqlite3_value* v = sqlite3_column_value(leggi.get(), i);
                const int r = !colonne.noti[k] || sqlite3_value_type(v) == SQLITE_NULL || GiaNelTipo(v, colonne.tipi[k])
                                  ? sqlite3_bind_value(scrivi.get(), i + 1, v)
                                  : LegaValore(scrivi.get(), i + 1, ConvertiPerTipo(Valore(leggi.get(), i), colonne.tipi[k]));
                if (r != SQLITE_OK) destinazione.errore(r, insert);
            }
            const int w = sqlite3_step(scrivi.get());
            if (w != SQLITE_DONE) destinazione.errore(w, insert);
            sqlite3_reset(scrivi.get());
            ++copiate;
            rc = sqlite3_step(leggi.get());
        }
        if (rc != SQLITE_DONE) errore(rc, select);
        return copiate;
    }

    QVariant UltimaChiaveInserita() override { return static_cast<qint64>(sqlite3_last_insert_rowid(db_)); }
    QString NomeColonnaChiave() const override { return QStringLiteral("rowid"); }

    void BeginTrans() override {
        aperto();
        chiudiLetturaPropria();
        if (livello_ == 0) {
            esegui(QStringLiteral("BEGIN IMMEDIATE"));
            schemaVerificato_ = false;
            if (confermaIncerta() == this) confermaIncerta() = nullptr;
        }
        else esegui(QStringLiteral("SAVEPOINT liq_%1").arg(livello_));
        ++livello_;
    }

    void CommitTrans() override {
        if (livello_ == 0) throw DaoError(ErrTransazione, QStringLiteral("Commit without a transaction."));
        if (livello_ == 1) {
            schemaVerificato_ = false;
            inConferma_ = true;
            try {
                esegui(QStringLiteral("COMMIT"));
            } catch (...) {
                inConferma_ = false;
                throw;
            }
            inConferma_ = false;
        } else {
            esegui(QStringLiteral("RELEASE liq_%1").arg(livello_ - 1));
        }
        --livello_;
    }

    void Rollback() override {
        if (livello_ == 0) throw DaoError(ErrTransazione, QStringLiteral("Rollback without a transaction."));
        // What is undone may include a change of the schema.
        schemaVerificato_ = false;
        if (livello_ == 1) {
            // A failed COMMIT may already have ended the transaction.
            if (!sqlite3_get_autocommit(db_)) esegui(QStringLiteral("ROLLBACK"));
        } else {
            esegui(QStringLiteral("ROLLBACK TO liq_%1").arg(livello_ - 1));
            esegui(QStringLiteral("RELEASE liq_%1").arg(livello_ - 1));
        }
        --livello_;
    }

    int LivelloTransazione() const override { return livello_; }

    void IniziaLettura() {
        aperto();
        if (letture_ == 0 && livello_ == 0 && sqlite3_get_autocommit(db_)) {
            esegui(QStringLiteral("BEGIN"));
            letturaPropria_ = true;
            schemaVerificato_ = false;
        }
        ++letture_;
    }

    void FineLettura() {
        if (letture_ == 0) return;
        if (--letture_ == 0) chiudiLetturaPropria();
    }

    QStringList NomiTabelle() override {
        QStringList nomi;
        RisultatoQuery r = Interroga(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"),
            {}, false);
        for (auto& riga : r.righe) nomi << riga.front().toString();
        return nomi;
    }

    QString NomeCatalogo(const QString& tabella) override {
        // The run's temporary tables (the local copies) are part of the
        // catalogue the statements see, and come first as they do there.
        const QVariant v = Scalare(QStringLiteral("SELECT name FROM (SELECT name, type, 0 AS o FROM sqlite_temp_master "
                                                  "UNION ALL SELECT name, type, 1 FROM sqlite_master) "
                                                  "WHERE type IN ('table','view') AND name=? COLLATE NOCASE ORDER BY o LIMIT 1"),
                                   {tabella});
        return IsNull(v) ? QString() : v.toString();
    }

    bool EsisteTabella(const QString& tabella) override { return !NomeCatalogo(tabella).isEmpty(); }

    std::vector<InfoColonna> Colonne(const QString& tabella) override {
        const QString nome = NomeCatalogo(tabella);
        if (nome.isEmpty()) throw DaoError(ErrTabellaNonTrovata, QStringLiteral("Table not found: %1").arg(tabella));
        verificaSchema();
        if (const auto c = colonne_.find(nome); c != colonne_.end()) return c->second;
        std::vector<InfoColonna> colonne = LeggiColonneSQLite(*this, db_, nome);
        colonne_.emplace(nome, colonne);
        return colonne;
    }

    std::vector<InfoIndice> Indici(const QString& tabella) override {
        const QString nome = NomeCatalogo(tabella);
        if (nome.isEmpty()) throw DaoError(ErrTabellaNonTrovata, QStringLiteral("Table not found: %1").arg(tabella));
        return LeggiIndiciSQLite(*this, nome, Colonne(nome));
    }

private:
    // How many statements are kept; the program uses a few hundred texts.
    static constexpr size_t kMassimoTenuti = 512;

    // What an updatable query's text says about its rows: whether they come
    // from one table reachable by rowid, and the text that fetches the rowid
    // in front of the selected columns.
    struct Analisi {
        bool perChiave = false;
        QString tabella;
        QString riscritta;
    };

    void aperto() const {
        if (!db_) throw DaoError(ErrGenerico, QStringLiteral("Object invalid or no longer set."));
    }

    static int numeroErrore(int rc, const QString& msg) {
        // A linked table's write that found its row changed on the server
        // since it was read says so with this state; the server's own
        // serialization failure has the same, and a deadlock is two writes
        // that met as well: the transaction is rolled back and the work can
        // be read again and repeated.
        if (msg.contains(QLatin1String("[SQLSTATE 40001]")) || msg.contains(QLatin1String("[SQLSTATE 40P01]"))) return ErrConflitto;
        switch (rc & 0xff) {
            case SQLITE_CONSTRAINT: return ErrVincolo;
            case SQLITE_BUSY:
            case SQLITE_LOCKED: return ErrBloccato;
            case SQLITE_READONLY:
            case SQLITE_AUTH: return ErrNonAggiornabile;
            case SQLITE_MISMATCH: return ErrTipo;
            case SQLITE_CANTOPEN: return ErrFileNonTrovato;
            default: break;
        }
        if (msg.startsWith(QLatin1String("no such table"))) return ErrTabellaNonTrovata;
        if (msg.contains(QLatin1String("already exists"))) return ErrTabellaEsistente;
        if (msg.startsWith(QLatin1String("no such column"))) return ErrElementoNonTrovato;
        return ErrSintassi;
    }

    [[noreturn]] void errore(int rc, const QString& sql) { lancia(rc, TestoDaByte(sqlite3_errmsg(db_)), sql); }

    // The error of a failed statement: a conflict in the clerk's words
    // alone, any other with the engine's text and the statement.
    [[noreturn]] void lancia(int rc, const QString& msg, const QString& sql) {
        // A linked table's server commits at the archive's commit, and a
        // write outside a transaction commits by itself.
        // (A server's failure reaches here as its SQLSTATE in the text.)
        if (livello_ == 0 || inConferma_) {
            if (msg.contains(QLatin1String("[SQLSTATE "))) confermaIncerta() = this;
        } else if (confermaIncerta() == this) {
            confermaIncerta() = nullptr;
        }
        if ((rc & 0xff) == SQLITE_AUTH && !motivoRifiuto_.isEmpty()) throw DaoError(ErrNonAggiornabile, motivoRifiuto_);
        const int numero = numeroErrore(rc, msg);
        if (numero == ErrConflitto) throw DaoError(ErrConflitto, MessaggioConflitto());
        throw DaoError(numero, QStringLiteral("%1 [%2]").arg(msg, sql));
    }

public:
    void RifiutaScritture(const QString& motivo, const QStringList& consentite) {
        aperto();
        motivoRifiuto_ = motivo;
        tabelleConsentite_.clear();
        for (const QString& t : consentite) tabelleConsentite_ << t.toUpper();
        // Setting the authorizer expires the kept statements: each is
        // prepared again, and judged again, at its next use.
        if (motivo.isEmpty()) sqlite3_set_authorizer(db_, nullptr, nullptr);
        else sqlite3_set_authorizer(db_, &SQLiteDatabase::autorizzaScritturaSQLite, this);
    }

private:
    static int autorizzaScritturaSQLite(void* dati, int azione, const char* a1, const char* a2, const char* nomeDb,
                                        const char*) {
        const auto* self = static_cast<const SQLiteDatabase*>(dati);
        const auto principale = [](const char* db) { return !db || std::strcmp(db, "main") == 0; };
        switch (azione) {
            case SQLITE_INSERT:
            case SQLITE_UPDATE:
            case SQLITE_DELETE:
                if (!principale(nomeDb)) return SQLITE_OK;
                return a1 && self->tabelleConsentite_.contains(QString::fromUtf8(a1).toUpper()) ? SQLITE_OK : SQLITE_DENY;
            case SQLITE_CREATE_TABLE:
            case SQLITE_CREATE_INDEX:
            case SQLITE_CREATE_TRIGGER:
            case SQLITE_CREATE_VIEW:
            case SQLITE_CREATE_VTABLE:
            case SQLITE_DROP_TABLE:
            case SQLITE_DROP_INDEX:
            case SQLITE_DROP_TRIGGER:
            case SQLITE_DROP_VIEW:
            case SQLITE_DROP_VTABLE:
                return principale(nomeDb) ? SQLITE_DENY : SQLITE_OK;
            case SQLITE_ALTER_TABLE:
                // Here the first argument is the archive's name.
                return principale(a1) ? SQLITE_DENY : SQLITE_OK;
            default:
                (void)a2;
                return SQLITE_OK;
        }
    }

    void esegui(const QString& sql) { Execute(sql, {}); }

    // Ends the read transaction IniziaLettura began, if one is open; the
    // walk goes on in autocommit.
    void chiudiLetturaPropria() {
        if (!letturaPropria_) return;
        schemaVerificato_ = false;
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        // Should the engine refuse to end it, the transaction stays ours, so
        // what is written meanwhile is committed when the walk ends.
        letturaPropria_ = !sqlite3_get_autocommit(db_);
    }

    // Prepares one statement; anything after it but blanks and semicolons
    // is refused, since a second statement would run unseen.
    sqlite3_stmt* nuovo(const QString& sql, bool daTenere) {
        const QByteArray s = sql.toUtf8();
        const char* coda = nullptr;
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v3(db_, s.constData(), static_cast<int>(s.size()), daTenere ? SQLITE_PREPARE_PERSISTENT : 0,
                                          &st, &coda);
        if (rc != SQLITE_OK) errore(rc, sql);
        if (!st) throw DaoError(ErrSintassi, QStringLiteral("Empty statement [%1]").arg(sql));
        if (coda && QString::fromUtf8(coda).trimmed().remove(QLatin1Char(';')).trimmed().size() > 0) {
            sqlite3_finalize(st);
            throw DaoError(ErrSintassi, QStringLiteral("Characters found after end of SQL statement [%1]").arg(sql));
        }
        return st;
    }

    // The kept statement of this text, prepared the first time it is asked
    // for.
    Statement prepara(const QString& sql) {
        aperto();
        const auto trovato = cache_.find(sql);
        if (trovato != cache_.end() && !trovato->second.inUso) {
            trovato->second.inUso = true;
            return Statement(trovato->second.st, &trovato->second);
        }
        const bool tenere = trovato == cache_.end() && DaTenere(sql);
        sqlite3_stmt* st = nuovo(sql, tenere);
        if (!tenere) return Statement(st, nullptr);
        if (cache_.size() >= kMassimoTenuti) svuotaCache();
        TenutoSQLite& t = cache_[sql];
        t.st = st;
        t.inUso = true;
        return Statement(st, &t);
    }

    // Lets go of every kept statement nobody holds.
    void svuotaCache() {
        for (auto i = cache_.begin(); i != cache_.end();) {
            if (i->second.inUso) {
                ++i;
                continue;
            }
            sqlite3_finalize(i->second.st);
            i = cache_.erase(i);
        }
    }

    RisultatoQuery interrogaCon(const Analisi& a, const QString& sql, const QVariantList& parametri) {
        RisultatoQuery r;
        const QString& testo = a.perChiave ? a.riscritta : sql;
        if (a.perChiave) {
            r.tabella = a.tabella;
            r.colonnaChiave = 0;
        }
        Statement st = prepara(testo);
        lega(st.get(), parametri, testo);
        return leggi(st, testo, sqlite3_step(st.get()), std::move(r));
    }

    // True when the schema is no longer the one the kept facts were learned
    // on (they are then forgotten).
    bool schemaCambiato() {
        const qint64 prima = versioneSchema_;
        verificaSchema();
        return versioneSchema_ != prima;
    }

    // The facts learned about tables hold until the schema changes, by this
    // connection or another one.
    void verificaSchema() {
        // Inside a transaction only this connection can change the schema,
        // and every statement of it that may do so clears the mark: one
        // look per transaction is enough.
        if (schemaVerificato_ && (livello_ > 0 || letturaPropria_) && !sqlite3_get_autocommit(db_)) return;
        qint64 versione = 0;
        {
            Statement st = prepara(QStringLiteral("PRAGMA schema_version"));
            const int rc = sqlite3_step(st.get());
            if (rc != SQLITE_ROW) errore(rc, QStringLiteral("PRAGMA schema_version"));
            versione = sqlite3_column_int64(st.get(), 0);
        }
        schemaVerificato_ = livello_ > 0 || letturaPropria_;
        if (versione == versioneSchema_) return;
        analisi_.clear();
        perRowid_.clear();
        colonne_.clear();
        versioneSchema_ = versione;
    }

    void lega(sqlite3_stmt* st, const QVariantList& parametri, const QString& sql) {
        const int attesi = sqlite3_bind_parameter_count(st);
        if (attesi != parametri.size())
            throw DaoError(ErrSintassi, QStringLiteral("%1 parameters expected, %2 given [%3]").arg(attesi).arg(parametri.size()).arg(sql));
        for (int i = 0; i < parametri.size(); ++i) {
            const int rc = LegaValore(st, i + 1, parametri[i]);
            if (rc != SQLITE_OK) errore(rc, sql);
        }
    }

    // Whether the query's rows can be edited through a rowid, learned once
    // per text.
    Analisi analizza(const QString& sql) {
        verificaSchema();
        if (const auto a = analisi_.find(sql); a != analisi_.end()) return a->second;
        Analisi a;
        {
            // Prepared for this look alone; it raises the statement's own
            // error when the text is wrong.
            Statement st(nuovo(sql, false), nullptr);
            QString tabella;
            if (tabellaUnica(st.get(), sql, tabella)) {
                QString riscritta;
                if (conChiave(sql, tabella, riscritta)) {
                    a.perChiave = true;
                    a.tabella = tabella;
                    a.riscritta = riscritta;
                }
            }
        }
        if (analisi_.size() >= 4 * kMassimoTenuti) analisi_.clear();
        analisi_.emplace(sql, a);
        return a;
    }

    // True when every column of the result comes straight from one table
    // and the statement has no grouping that would merge rows.
    bool tabellaUnica(sqlite3_stmt* st, const QString& sql, QString& tabella) {
        static const QRegularExpression raggruppa(QStringLiteral("\\b(GROUP\\s+BY|UNION|DISTINCT|HAVING|INTERSECT|EXCEPT)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        if (PrimaParola(sql) != QLatin1String("SELECT")) return false;
        if (raggruppa.match(sql).hasMatch()) return false;
        const int n = sqlite3_column_count(st);
        if (n == 0) return false;
        for (int i = 0; i < n; ++i) {
            const char* t = sqlite3_column_table_name(st, i);
            if (!t) return false;
            const QString nome = QString::fromUtf8(t);
            if (i == 0) tabella = nome;
            else if (nome != tabella) return false;
        }
        return perRowid(tabella);
    }

    // Views and tables without rowid cannot be edited through a rowid;
    // learned once per table.
    bool perRowid(const QString& tabella) {
        if (const auto t = perRowid_.find(tabella); t != perRowid_.end()) return t->second;
        const QVariant tipo = Scalare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"), {tabella});
        const bool si = !IsNull(tipo) && !tipo.toString().contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
        perRowid_.emplace(tabella, si);
        return si;
    }

    // Puts the table's rowid in front of the selected columns.
    bool conChiave(const QString& sql, const QString& tabella, QString& riscritta) {
        // The text starts with SELECT (tabellaUnica): the key goes right
        // after that word.
        int fine = 0;
        while (fine < sql.size() && sql[fine].isSpace()) ++fine;
        fine += 6;
        const QString testa = sql.left(fine) + QLatin1Char(' ');
        const QString coda = sql.mid(fine);
        for (const QString& rif : {Identificatore(tabella) + QStringLiteral(".rowid"), QStringLiteral("rowid")}) {
            riscritta = testa + rif + QStringLiteral(" AS liq__chiave, ") + coda;
            const QByteArray s = riscritta.toUtf8();
            sqlite3_stmt* st = nullptr;
            bool ok = false;
            if (sqlite3_prepare_v2(db_, s.constData(), static_cast<int>(s.size()), &st, nullptr) == SQLITE_OK && st) {
                const char* t = sqlite3_column_table_name(st, 0);
                ok = t && QString::fromUtf8(t) == tabella;
            }
            sqlite3_finalize(st);
            if (ok) return true;
        }
        return false;
    }

    // The rows of a bound statement whose first step gave `rc`.
    RisultatoQuery leggi(Statement& statement, const QString& sql, int rc, RisultatoQuery r) {
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) errore(rc, sql);
        sqlite3_stmt* st = statement.get();
        const ColonneRisultatoSQLite& c = statement.Colonne();
        const int n = static_cast<int>(c.nomi.size());
        r.colonne = c.nomi;
        r.origini = c.origini;
        r.tipi = c.tipi;
        r.tipiNoti = c.noti;
        while (rc == SQLITE_ROW) {
            std::vector<QVariant> riga;
            riga.reserve(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) riga.push_back(Valore(st, i));
            r.righe.push_back(std::move(riga));
            rc = sqlite3_step(st);
        }
        if (rc != SQLITE_DONE) errore(rc, sql);
        return r;
    }

    sqlite3* db_;
    QString percorso_;
    int livello_ = 0;
    // The outermost COMMIT is running (see ConfermaIncerta).
    bool inConferma_ = false;
    int letture_ = 0;               // IniziaLettura calls not yet ended
    bool letturaPropria_ = false;   // a read transaction of IniziaLettura is open
    bool schemaVerificato_ = false; // the schema was looked at in the open transaction
    bool walAttivo_ = false;
    QString motivoRifiuto_;
    QStringList tabelleConsentite_;
    std::unordered_map<QString, TenutoSQLite> cache_;
    std::unordered_set<IstruzioneSQLite*> istruzioni_;
    qint64 versioneSchema_ = -1;
    std::unordered_map<QString, Analisi> analisi_;
    std::unordered_map<QString, bool> perRowid_;
    std::unordered_map<QString, std::vector<InfoColonna>> colonne_;
};

// A kept statement lent to one writer for as long as it lives (another
// asking for the same text meanwhile gets one of its own); values are bound
// straight from their types. Closing the archive takes it back: running it
// afterwards raises.
class IstruzioneSQLite final : public Istruzione {
public:
    IstruzioneSQLite(SQLiteDatabase& db, Statement st, QString sql)
        : db_(&db), st_(std::move(st)), sql_(std::move(sql)), cambiaSchema_(SQLiteDatabase::PuoCambiareSchema(sql_)) {
        db_->Registra(this);
    }
    ~IstruzioneSQLite() override {
        if (db_) db_->Dimentica(this);
    }
    IstruzioneSQLite(const IstruzioneSQLite&) = delete;
    IstruzioneSQLite& operator=(const IstruzioneSQLite&) = delete;

    void LegaNull(int posizione) override { controlla(sqlite3_bind_null(stmt(), posizione)); }
    void LegaIntero(int posizione, qint64 valore) override { controlla(sqlite3_bind_int64(stmt(), posizione, valore)); }
    void LegaNumero(int posizione, double valore) override { controlla(sqlite3_bind_double(stmt(), posizione, valore)); }
    void LegaTesto(int posizione, const QString& valore) override {
        sqlite3_stmt* st = stmt();
        // The text stays in this statement's own buffer for that position
        // until the next run, so the engine need not copy it again.
        if (posizione < 1 || posizione > sqlite3_bind_parameter_count(st)) controlla(sqlite3_bind_null(st, posizione));
        if (testi_.size() < static_cast<size_t>(posizione)) testi_.resize(static_cast<size_t>(posizione));
        QByteArray& t = testi_[static_cast<size_t>(posizione - 1)];
        t = valore.toUtf8();
        controlla(sqlite3_bind_text(st, posizione, t.constData(), static_cast<int>(t.size()), SQLITE_STATIC));
    }
    int Esegui() override {
        sqlite3_stmt* st = stmt();
        db_->PrimaDiEseguire(st, sql_, cambiaSchema_);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE) db_->Errore(rc, sql_);
        return sqlite3_changes(sqlite3_db_handle(st));
    }

    void Stacca() {
        st_.reset();
        db_ = nullptr;
    }

private:
    sqlite3_stmt* stmt() const {
        if (!db_ || !st_) throw DaoError(ErrGenerico, QStringLiteral("Object invalid or no longer set."));
        return st_->get();
    }
    void controlla(int rc) {
        if (rc != SQLITE_OK) db_->Errore(rc, sql_);
    }
    SQLiteDatabase* db_;
    // Before the statement: it lets go of the texts bound from here before
    // they go.
    std::vector<QByteArray> testi_;
    std::optional<Statement> st_;
    QString sql_;
    bool cambiaSchema_;
};

std::unique_ptr<Istruzione> SQLiteDatabase::Prepara(const QString& sql) {
    return std::make_unique<IstruzioneSQLite>(*this, prepara(sql), sql);
}

void SQLiteDatabase::StaccaIstruzioni() {
    const auto tutte = std::exchange(istruzioni_, {});
    for (IstruzioneSQLite* i : tutte) i->Stacca();
}

// A backend without statements of its own runs the text through Execute.
class IstruzioneGenerica final : public Istruzione {
public:
    IstruzioneGenerica(Database& db, QString sql) : db_(db), sql_(std::move(sql)) {}
    void LegaNull(int posizione) override { posto(posizione) = QVariant(); }
    void LegaIntero(int posizione, qint64 valore) override { posto(posizione) = valore; }
    void LegaNumero(int posizione, double valore) override { posto(posizione) = valore; }
    void LegaTesto(int posizione, const QString& valore) override { posto(posizione) = valore; }
    int Esegui() override {
        const QVariantList valori = std::exchange(valori_, {});
        return db_.Execute(sql_, valori);
    }

private:
    QVariant& posto(int posizione) {
        if (posizione < 1) throw DaoError(ErrSintassi, QStringLiteral("Parameter %1 out of range [%2]").arg(posizione).arg(sql_));
        while (valori_.size() < posizione) valori_.append(QVariant());
        return valori_[posizione - 1];
    }
    Database& db_;
    QString sql_;
    QVariantList valori_;
};

}  // namespace

bool ConfermaIncerta() { return confermaIncerta() != nullptr; }

Istruzione::~Istruzione() = default;

std::unique_ptr<Istruzione> Prepara(Database& db, const QString& sql) {
    if (auto* s = dynamic_cast<SQLiteDatabase*>(&db)) return s->Prepara(sql);
    return std::make_unique<IstruzioneGenerica>(db, sql);
}

void ScorriPerTipo(Database& db, const QString& sql, const QVariantList& parametri,
                   const std::function<void(const RigaPerTipo& riga)>& riga) {
    if (auto* s = dynamic_cast<SQLiteDatabase*>(&db)) return s->ScorriPerTipo(sql, parametri, riga);
    db.Scorri(sql, parametri, [&](const std::vector<QVariant>& valori) { riga(RigaDiValori(valori)); });
}

void IniziaLettura(Database& db) {
    if (auto* s = dynamic_cast<SQLiteDatabase*>(&db)) s->IniziaLettura();
}

void FineLettura(Database& db) {
    if (auto* s = dynamic_cast<SQLiteDatabase*>(&db)) s->FineLettura();
}

sqlite3* ConnessioneSQLite(Database& db) {
    auto* s = dynamic_cast<SQLiteDatabase*>(&db);
    return s ? s->Connessione() : nullptr;
}

qint64 CopiaRighe(Database& origine, const QString& select, const QVariantList& parametri, Database& destinazione,
                  const QString& insert) {
    auto* da = dynamic_cast<SQLiteDatabase*>(&origine);
    auto* a = dynamic_cast<SQLiteDatabase*>(&destinazione);
    if (da && a) return da->CopiaIn(*a, select, parametri, insert);
    qint64 copiate = 0;
    origine.Scorri(select, parametri, [&](const std::vector<QVariant>& riga) {
        destinazione.Execute(insert, QVariantList(riga.begin(), riga.end()));
        ++copiate;
    });
    return copiate;
}

void RifiutaScritture(Database& db, const QString& motivo, const QStringList& consentite) {
    auto* sqlite = dynamic_cast<SQLiteDatabase*>(&db);
    if (!sqlite) throw DaoError(ErrNonAggiornabile, QStringLiteral("Archive without write refusal: %1").arg(db.Nome()));
    sqlite->RifiutaScritture(motivo, consentite);
}

std::unique_ptr<Database> Database::ApriSQLite(const QString& percorso, ModoApertura modo) {
    if (!modo.crea && !QFileInfo::exists(percorso))
        throw DaoError(ErrFileNonTrovato, QStringLiteral("Could not find file '%1'.").arg(percorso));
    if (modo.immutabile) modo.soloLettura = true;
    // A new archive takes the mode of a file the program makes from its
    // first byte (SQLite would make it readable by everyone): its owner's
    // only, or in a folder the office's group shares the group's. SQLite
    // takes the empty file as a new archive.
    if (modo.crea && !modo.soloLettura && !percorso.startsWith(QLatin1Char(':')) && !percorso.startsWith(QLatin1String("file:")) &&
        !QFileInfo::exists(percorso))
        (void)Sistema::ApriFile(percorso, Sistema::Scrittura::Nuovo);
    int flags = modo.soloLettura ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (modo.crea && !modo.soloLettura) flags |= SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_FULLMUTEX;
    sqlite3* db = nullptr;
    QByteArray p = percorso.toUtf8();
    if (modo.immutabile) {
        // Only a URI carries the parameter; the path goes in percent-encoded.
        flags |= SQLITE_OPEN_URI;
        p = "file:" + QUrl::toPercentEncoding(QFileInfo(percorso).absoluteFilePath(), "/") + "?immutable=1";
    }
    const int rc = sqlite3_open_v2(p.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? TestoDaByte(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
        if (db) sqlite3_close_v2(db);
        throw DaoError(ErrFileNonTrovato, QStringLiteral("Could not open '%1': %2").arg(percorso, msg));
    }
    sqlite3_busy_timeout(db, modo.attesaMs);
    // A double-quoted name that matches no column must be an error, not a
    // text literal: quoted identifiers come from data and a typo would
    // otherwise store the column's name in every row.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_extended_result_codes(db, 0);
    RegistraFunzioniSQLite(db);
    std::unique_ptr<Database> out = std::make_unique<SQLiteDatabase>(db, percorso);
    // A file that is not an archive fails here rather than at the first query.
    out->Execute(QStringLiteral("PRAGMA schema_version"));
    if (modo.esclusivo) {
        out->Execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        // The lock is taken now, not at the first write, and kept until close.
        out->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        out->Execute(QStringLiteral("COMMIT"));
    }
    if (modo.registroWal && !modo.soloLettura) static_cast<SQLiteDatabase&>(*out).AttivaWal();
    return out;
}

}  // namespace Dao
