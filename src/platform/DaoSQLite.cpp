// SQLite backend of the data-access layer.
#include "platform/Dao.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace Dao {
namespace {

QString utf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Date helpers usable in statements: YEAR, MONTH and DAY of an ISO date
// text (or of a day/month/year text), UCASE of a text.
int parteData(const QString& t, int quale) {
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})"));
    static const QRegularExpression it(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2,4})"));
    auto m = iso.match(t);
    if (m.hasMatch()) return m.captured(quale == 0 ? 1 : quale == 1 ? 2 : 3).toInt();
    m = it.match(t);
    if (m.hasMatch()) return m.captured(quale == 0 ? 3 : quale == 1 ? 2 : 1).toInt();
    return -1;
}

void funzioneData(sqlite3_context* ctx, int argc, sqlite3_value** argv, int quale) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int n = parteData(utf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))), quale);
    if (n < 0) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, n);
}

void fnYear(sqlite3_context* c, int n, sqlite3_value** v) { funzioneData(c, n, v, 0); }
void fnMonth(sqlite3_context* c, int n, sqlite3_value** v) { funzioneData(c, n, v, 1); }
void fnDay(sqlite3_context* c, int n, sqlite3_value** v) { funzioneData(c, n, v, 2); }

void fnUcase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray r = utf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))).toUpper().toUtf8();
    sqlite3_result_text(ctx, r.constData(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

class Statement {
public:
    Statement() = default;
    ~Statement() { if (st_) sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** ptr() { return &st_; }
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_ = nullptr;
};

class SQLiteDatabase final : public Database {
public:
    SQLiteDatabase(sqlite3* db, QString percorso) : db_(db), percorso_(std::move(percorso)) {}
    ~SQLiteDatabase() override { Close(); }

    QString Nome() const override { return percorso_; }
    bool Aperto() const override { return db_ != nullptr; }

    void Close() override {
        if (!db_) return;
        if (livello_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        livello_ = 0;
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    int Execute(const QString& sql, const QVariantList& parametri) override {
        Statement st;
        prepara(sql, st);
        lega(st.get(), parametri, sql);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) errore(rc, sql);
        return sqlite3_changes(db_);
    }

    void EseguiScript(const QString& script) override {
        aperto();
        char* msg = nullptr;
        const QByteArray s = script.toUtf8();
        const int rc = sqlite3_exec(db_, s.constData(), nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            const QString testo = utf8(msg);
            sqlite3_free(msg);
            throw DaoError(numeroErrore(rc, testo), testo);
        }
    }

    std::unique_ptr<Recordset> OpenRecordset(const QString& sql, const QVariantList& parametri) override {
        return std::make_unique<Recordset>(*this, Interroga(sql, parametri, true), sql, parametri);
    }

    RisultatoQuery Interroga(const QString& sql, const QVariantList& parametri, bool aggiornabile) override {
        Statement st;
        prepara(sql, st);
        RisultatoQuery r;
        QString sqlUsato = sql;
        if (aggiornabile) {
            QString tabella;
            if (tabellaUnica(st.get(), sql, tabella)) {
                Statement st2;
                QString riscritta;
                if (conChiave(sql, tabella, st2, riscritta)) {
                    r.tabella = tabella;
                    r.colonnaChiave = 0;
                    return leggi(st2.get(), riscritta, parametri, std::move(r));
                }
            }
        }
        return leggi(st.get(), sqlUsato, parametri, std::move(r));
    }

    QVariant UltimaChiaveInserita() override { return static_cast<qint64>(sqlite3_last_insert_rowid(db_)); }
    QString NomeColonnaChiave() const override { return QStringLiteral("rowid"); }

    void BeginTrans() override {
        aperto();
        if (livello_ == 0) esegui(QStringLiteral("BEGIN IMMEDIATE"));
        else esegui(QStringLiteral("SAVEPOINT liq_%1").arg(livello_));
        ++livello_;
    }

    void CommitTrans() override {
        if (livello_ == 0) throw DaoError(ErrTransazione, QStringLiteral("Commit without a transaction."));
        if (livello_ == 1) esegui(QStringLiteral("COMMIT"));
        else esegui(QStringLiteral("RELEASE liq_%1").arg(livello_ - 1));
        --livello_;
    }

    void Rollback() override {
        if (livello_ == 0) throw DaoError(ErrTransazione, QStringLiteral("Rollback without a transaction."));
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
        RisultatoQuery r = Interroga(QStringLiteral("PRAGMA table_xinfo(%1)").arg(Identificatore(nome)), {}, false);
        std::vector<InfoColonna> colonne;
        const QByteArray tab = nome.toUtf8();
        for (auto& riga : r.righe) {
            // cid, name, type, notnull, dflt_value, pk, hidden
            if (riga[6].toInt() != 0) continue;   // hidden columns of virtual tables
            InfoColonna c;
            c.nome = riga[1].toString();
            c.tipoDichiarato = riga[2].toString();
            c.nonNullo = riga[3].toInt() != 0;
            c.predefinito = riga[4];
            c.chiavePrimaria = riga[5].toInt() != 0;
            AnalizzaTipoDichiarato(c.tipoDichiarato, c.tipo, c.dimensione);
            const char* dt = nullptr;
            const char* coll = nullptr;
            int nn = 0, pk = 0, autoinc = 0;
            const QByteArray col = c.nome.toUtf8();
            // No schema named: the table is looked for as statements find
            // it, the run's temporary tables first.
            if (sqlite3_table_column_metadata(db_, nullptr, tab.constData(), col.constData(), &dt, &coll, &nn, &pk, &autoinc) ==
                SQLITE_OK) {
                if (coll && QString::fromUtf8(coll).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0)
                    c.collazione = QString::fromUtf8(coll).toUpper();
                c.contatore = autoinc != 0;
            }
            if (c.contatore) c.tipo = TipoCampo::Long;
            colonne.push_back(std::move(c));
        }
        return colonne;
    }

    std::vector<InfoIndice> Indici(const QString& tabella) override {
        const QString nome = NomeCatalogo(tabella);
        if (nome.isEmpty()) throw DaoError(ErrTabellaNonTrovata, QStringLiteral("Table not found: %1").arg(tabella));
        std::vector<InfoIndice> indici;
        // A rowid alias primary key has no index of its own: report it as one.
        QStringList pk;
        for (const InfoColonna& c : Colonne(nome))
            if (c.chiavePrimaria) pk << c.nome;
        RisultatoQuery l = Interroga(QStringLiteral("PRAGMA index_list(%1)").arg(Identificatore(nome)), {}, false);
        bool pkVisto = false;
        for (auto& riga : l.righe) {
            // seq, name, unique, origin, partial
            InfoIndice i;
            i.nome = riga[1].toString();
            i.tabella = nome;
            i.unico = riga[2].toInt() != 0;
            i.primario = riga[3].toString() == QLatin1String("pk");
            pkVisto = pkVisto || i.primario;
            RisultatoQuery c = Interroga(QStringLiteral("PRAGMA index_info(%1)").arg(Identificatore(i.nome)), {}, false);
            for (auto& rc : c.righe) i.colonne << rc[2].toString();
            indici.push_back(std::move(i));
        }
        if (!pkVisto && !pk.isEmpty()) {
            InfoIndice i;
            i.nome = QStringLiteral("PrimaryKey");
            i.tabella = nome;
            i.colonne = pk;
            i.unico = true;
            i.primario = true;
            indici.insert(indici.begin(), std::move(i));
        }
        return indici;
    }

private:
    void aperto() const {
        if (!db_) throw DaoError(ErrGenerico, QStringLiteral("Object invalid or no longer set."));
    }

    static int numeroErrore(int rc, const QString& msg) {
        switch (rc & 0xff) {
            case SQLITE_CONSTRAINT: return ErrVincolo;
            case SQLITE_BUSY:
            case SQLITE_LOCKED: return ErrBloccato;
            case SQLITE_READONLY: return ErrNonAggiornabile;
            case SQLITE_MISMATCH: return ErrTipo;
            case SQLITE_CANTOPEN: return ErrFileNonTrovato;
            default: break;
        }
        if (msg.startsWith(QLatin1String("no such table"))) return ErrTabellaNonTrovata;
        if (msg.contains(QLatin1String("already exists"))) return ErrTabellaEsistente;
        if (msg.startsWith(QLatin1String("no such column"))) return ErrElementoNonTrovato;
        return ErrSintassi;
    }

    [[noreturn]] void errore(int rc, const QString& sql) {
        const QString msg = utf8(sqlite3_errmsg(db_));
        throw DaoError(numeroErrore(rc, msg), QStringLiteral("%1 [%2]").arg(msg, sql));
    }

    void esegui(const QString& sql) { Execute(sql, {}); }

    void prepara(const QString& sql, Statement& st) {
        aperto();
        const QByteArray s = sql.toUtf8();
        const char* coda = nullptr;
        const int rc = sqlite3_prepare_v2(db_, s.constData(), static_cast<int>(s.size()), st.ptr(), &coda);
        if (rc != SQLITE_OK) errore(rc, sql);
        if (!st.get()) throw DaoError(ErrSintassi, QStringLiteral("Empty statement [%1]").arg(sql));
        // One statement per call: a second one would run unseen.
        if (coda && QString::fromUtf8(coda).trimmed().remove(QLatin1Char(';')).trimmed().size() > 0)
            throw DaoError(ErrSintassi, QStringLiteral("Characters found after end of SQL statement [%1]").arg(sql));
    }

    void lega(sqlite3_stmt* st, const QVariantList& parametri, const QString& sql) {
        const int attesi = sqlite3_bind_parameter_count(st);
        if (attesi != parametri.size())
            throw DaoError(ErrSintassi, QStringLiteral("%1 parameters expected, %2 given [%3]").arg(attesi).arg(parametri.size()).arg(sql));
        for (int i = 0; i < parametri.size(); ++i) {
            const QVariant& v = parametri[i];
            const int k = i + 1;
            int rc = SQLITE_OK;
            if (IsNull(v)) {
                rc = sqlite3_bind_null(st, k);
            } else {
                switch (v.typeId()) {
                    case QMetaType::Bool: rc = sqlite3_bind_int(st, k, v.toBool() ? 1 : 0); break;
                    case QMetaType::Int:
                    case QMetaType::UInt:
                    case QMetaType::Long:
                    case QMetaType::LongLong:
                    case QMetaType::Short:
                    case QMetaType::UShort:
                    case QMetaType::Char:
                    case QMetaType::SChar:
                    case QMetaType::UChar: rc = sqlite3_bind_int64(st, k, v.toLongLong()); break;
                    case QMetaType::ULong:
                    case QMetaType::ULongLong: rc = sqlite3_bind_int64(st, k, static_cast<sqlite3_int64>(v.toULongLong())); break;
                    case QMetaType::Double:
                    case QMetaType::Float: rc = sqlite3_bind_double(st, k, v.toDouble()); break;
                    case QMetaType::QByteArray: {
                        const QByteArray b = v.toByteArray();
                        rc = sqlite3_bind_blob(st, k, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    case QMetaType::QDate: {
                        const QByteArray t = v.toDate().toString(Qt::ISODate).toUtf8();
                        rc = sqlite3_bind_text(st, k, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    case QMetaType::QDateTime: {
                        const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
                        rc = sqlite3_bind_text(st, k, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    default: {
                        const QByteArray t = v.toString().toUtf8();
                        rc = sqlite3_bind_text(st, k, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                        break;
                    }
                }
            }
            if (rc != SQLITE_OK) errore(rc, sql);
        }
    }

    // True when every column of the result comes straight from one table
    // and the statement has no grouping that would merge rows.
    bool tabellaUnica(sqlite3_stmt* st, const QString& sql, QString& tabella) {
        static const QRegularExpression raggruppa(QStringLiteral("\\b(GROUP\\s+BY|UNION|DISTINCT|HAVING|INTERSECT|EXCEPT)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        if (raggruppa.match(sql).hasMatch()) return false;
        if (!QRegularExpression(QStringLiteral("^\\s*SELECT\\s"), QRegularExpression::CaseInsensitiveOption).match(sql).hasMatch())
            return false;
        const int n = sqlite3_column_count(st);
        if (n == 0) return false;
        for (int i = 0; i < n; ++i) {
            const char* t = sqlite3_column_table_name(st, i);
            if (!t) return false;
            const QString nome = QString::fromUtf8(t);
            if (i == 0) tabella = nome;
            else if (nome != tabella) return false;
        }
        // Views and tables without rowid cannot be edited through a rowid.
        const QVariant tipo = Scalare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"), {tabella});
        if (IsNull(tipo)) return false;
        return !tipo.toString().contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
    }

    // Puts the table's rowid in front of the selected columns.
    bool conChiave(const QString& sql, const QString& tabella, Statement& st, QString& riscritta) {
        static const QRegularExpression select(QStringLiteral("^\\s*SELECT\\s"), QRegularExpression::CaseInsensitiveOption);
        const auto m = select.match(sql);
        const QString testa = sql.left(m.capturedEnd());
        const QString coda = sql.mid(m.capturedEnd());
        for (const QString& rif : {Identificatore(tabella) + QStringLiteral(".rowid"), QStringLiteral("rowid")}) {
            riscritta = testa + rif + QStringLiteral(" AS liq__chiave, ") + coda;
            const QByteArray s = riscritta.toUtf8();
            if (sqlite3_prepare_v2(db_, s.constData(), static_cast<int>(s.size()), st.ptr(), nullptr) == SQLITE_OK && st.get()) {
                const char* t = sqlite3_column_table_name(st.get(), 0);
                if (t && QString::fromUtf8(t) == tabella) return true;
            }
            if (st.get()) {
                sqlite3_finalize(st.get());
                *st.ptr() = nullptr;
            }
        }
        return false;
    }

    RisultatoQuery leggi(sqlite3_stmt* st, const QString& sql, const QVariantList& parametri, RisultatoQuery r) {
        lega(st, parametri, sql);
        const int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) {
            r.colonne << utf8(sqlite3_column_name(st, i));
            const char* origine = sqlite3_column_origin_name(st, i);
            r.origini << (origine ? QString::fromUtf8(origine) : r.colonne.back());
            const char* dt = sqlite3_column_decltype(st, i);
            TipoCampo t = TipoCampo::Memo;
            int dim = 0;
            if (dt) AnalizzaTipoDichiarato(QString::fromUtf8(dt), t, dim);
            r.tipi.push_back(t);
            r.tipiNoti.push_back(dt != nullptr);
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<QVariant> riga;
            riga.reserve(n);
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_INTEGER: riga.emplace_back(static_cast<qint64>(sqlite3_column_int64(st, i))); break;
                    case SQLITE_FLOAT: riga.emplace_back(sqlite3_column_double(st, i)); break;
                    case SQLITE_TEXT:
                        riga.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                            sqlite3_column_bytes(st, i)));
                        break;
                    case SQLITE_BLOB:
                        riga.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
                        break;
                    default: riga.emplace_back(); break;
                }
            }
            r.righe.push_back(std::move(riga));
        }
        if (rc != SQLITE_DONE) errore(rc, sql);
        return r;
    }

    sqlite3* db_;
    QString percorso_;
    int livello_ = 0;
};

}  // namespace

std::unique_ptr<Database> Database::ApriSQLite(const QString& percorso, ModoApertura modo) {
    if (!modo.crea && !QFileInfo::exists(percorso))
        throw DaoError(ErrFileNonTrovato, QStringLiteral("Could not find file '%1'.").arg(percorso));
    int flags = modo.soloLettura ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (modo.crea && !modo.soloLettura) flags |= SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_FULLMUTEX;
    sqlite3* db = nullptr;
    const QByteArray p = percorso.toUtf8();
    const int rc = sqlite3_open_v2(p.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? utf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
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
    const int testo = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "YEAR", 1, testo, nullptr, fnYear, nullptr, nullptr);
    sqlite3_create_function(db, "MONTH", 1, testo, nullptr, fnMonth, nullptr, nullptr);
    sqlite3_create_function(db, "DAY", 1, testo, nullptr, fnDay, nullptr, nullptr);
    sqlite3_create_function(db, "UCASE", 1, testo, nullptr, fnUcase, nullptr, nullptr);
    std::unique_ptr<Database> out = std::make_unique<SQLiteDatabase>(db, percorso);
    // A file that is not an archive fails here rather than at the first query.
    out->Execute(QStringLiteral("PRAGMA schema_version"));
    if (modo.esclusivo) {
        out->Execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        // The lock is taken now, not at the first write, and kept until close.
        out->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        out->Execute(QStringLiteral("COMMIT"));
    }
    return out;
}

}  // namespace Dao
