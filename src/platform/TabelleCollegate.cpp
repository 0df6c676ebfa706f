#include "platform/TabelleCollegate.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace TabelleCollegate {

namespace {

// ---------------------------------------------------------------------------
// Connections and their transaction state
// ---------------------------------------------------------------------------

// One server transaction per connection, shared by every linked table over
// it; the savepoints created on the server, by SQLite's level.
struct StatoConnessione {
    std::shared_ptr<Odbc::Connessione> c;
    bool inTransazione = false;
    std::set<int> savepoint;
};

QString& ultimaInterrogazione() {
    static QString s;
    return s;
}

std::map<QString, StatoConnessione>& connessioni() {
    static std::map<QString, StatoConnessione> m;
    return m;
}

StatoConnessione* stato(const QString& nome) {
    auto it = connessioni().find(nome);
    if (it == connessioni().end() || !it->second.c) return nullptr;
    return &it->second;
}

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

struct Colonna {
    QString nome;        // as the template spells it
    QString server;      // quoted server name (lower case)
    Dao::TipoCampo tipo = Dao::TipoCampo::Text;
    QString tipoServer;  // for the casts of bound values
    bool testo = false;
    bool nocase = false;
    bool contatore = false;
    int lunghezza = 0;   // a TEXT(n) column's n: longer texts are refused, never cut
};

QString quota(const QString& nome) { return Dao::Database::Identificatore(nome); }

bool eTesto(Dao::TipoCampo t) { return t == Dao::TipoCampo::Text || t == Dao::TipoCampo::Memo; }
bool eBinario(Dao::TipoCampo t) { return t == Dao::TipoCampo::Binary || t == Dao::TipoCampo::LongBinary; }
bool eIntero(Dao::TipoCampo t) {
    return t == Dao::TipoCampo::Boolean || t == Dao::TipoCampo::Byte || t == Dao::TipoCampo::Integer ||
           t == Dao::TipoCampo::Long;
}

// "Kodip" TEXT(10) COLLATE NOCASE  ->  name, declared type, collation.
bool analizzaDefinizione(const QString& definizione, Colonna& col, QString& dichiarata) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\"(?:[^\"]|\"\")+\"|[A-Za-z_][A-Za-z0-9_]*)\\s*(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(definizione);
    if (!m.hasMatch()) return false;
    QString nome = m.captured(1);
    if (nome.startsWith(QLatin1Char('"'))) nome = nome.mid(1, nome.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    dichiarata = m.captured(2).trimmed();
    col.nome = nome;
    col.server = quota(nome.toLower());
    Dao::InfoColonna info;
    info.nome = nome;
    static const QRegularExpression collate(QStringLiteral("\\s+COLLATE\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);
    const auto mc = collate.match(dichiarata);
    const QString tipo = mc.hasMatch() ? dichiarata.left(mc.capturedStart()) : dichiarata;
    col.nocase = mc.hasMatch() && mc.captured(1).compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0;
    int dimensione = 0;
    Dao::AnalizzaTipoDichiarato(tipo, col.tipo, dimensione);
    info.tipoDichiarato = tipo;
    info.tipo = col.tipo;
    info.dimensione = dimensione;
    col.contatore = tipo.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive) ||
                    tipo.startsWith(QLatin1String("COUNTER"), Qt::CaseInsensitive);
    col.tipoServer = TipoServer(info);
    col.testo = eTesto(col.tipo);
    if (col.tipo == Dao::TipoCampo::Text) col.lunghezza = dimensione;
    return true;
}

// A value of SQLite as the text bound to the server, or nullopt when it
// cannot stand for a value of the column (a text that is no number in a
// number column): such a value is never pushed down, and refused on writes.
std::optional<QVariant> valoreServer(sqlite3_value* v, const Colonna* col) {
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) return QVariant();
    if (t == SQLITE_BLOB) {
        const QByteArray b(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
        if (col && !eBinario(col->tipo)) return std::nullopt;
        return QVariant(QString::fromLatin1("\\x" + b.toHex()));
    }
    if (!col || col->testo) {
        if (t == SQLITE_INTEGER) return QVariant(QString::number(sqlite3_value_int64(v)));
        if (t == SQLITE_FLOAT) return QVariant(QString::number(sqlite3_value_double(v), 'g', 17));
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
    }
    if (col->tipo == Dao::TipoCampo::Date) {
        if (t != SQLITE_TEXT) return std::nullopt;
        const QString s = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)).trimmed();
        if (s.isEmpty()) return QVariant();
        if (!QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd")).isValid() &&
            !QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid() &&
            !QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss")).isValid())
            return std::nullopt;
        return QVariant(s);
    }
    if (eBinario(col->tipo)) return std::nullopt;
    // Numbers.
    if (t == SQLITE_INTEGER) return QVariant(QString::number(sqlite3_value_int64(v)));
    if (t == SQLITE_FLOAT) return QVariant(QString::number(sqlite3_value_double(v), 'g', 17));
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)).trimmed();
    if (s.isEmpty()) return QVariant();
    bool ok = false;
    s.toDouble(&ok);
    if (!ok) return std::nullopt;
    return QVariant(s);
}

// ---------------------------------------------------------------------------
// The virtual table
// ---------------------------------------------------------------------------

struct Tabella {
    sqlite3_vtab base;   // first: SQLite sees only this
    QString connessione;
    QString nomeServer;  // quoted
    std::vector<Colonna> colonne;
};

struct Cursore {
    sqlite3_vtab_cursor base;
    std::vector<std::vector<QVariant>> righe;   // the columns, then "ID" last
    size_t pos = 0;
};

void impostaErrore(sqlite3_vtab* vt, const QString& testo) {
    sqlite3_free(vt->zErrMsg);
    vt->zErrMsg = sqlite3_mprintf("%s", testo.toUtf8().constData());
}

int erroreOdbc(sqlite3_vtab* vt, const Odbc::Errore& e) {
    impostaErrore(vt, QStringLiteral("[SQLSTATE %1] %2").arg(e.SqlState(), e.Messaggio()));
    // A broken constraint is told apart so the data layer raises its own
    // error number for it.
    if (e.SqlState().startsWith(QLatin1String("23"))) return SQLITE_CONSTRAINT;
    return SQLITE_ERROR;
}

Odbc::Connessione* connessioneDi(Tabella* t) {
    StatoConnessione* s = stato(t->connessione);
    if (!s) throw Odbc::Errore(QStringLiteral("08003"), QStringLiteral("nessuna connessione al server per %1").arg(t->connessione));
    return s->c.get();
}

int xCrea(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** ppVtab, char** pzErr) {
    if (argc < 5) {
        *pzErr = sqlite3_mprintf("%s: connection name and columns expected", kModulo);
        return SQLITE_ERROR;
    }
    auto t = std::make_unique<Tabella>();
    t->connessione = QString::fromUtf8(argv[3]).trimmed().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    t->nomeServer = quota(QString::fromUtf8(argv[2]));
    QStringList dichiarazioni;
    for (int i = 4; i < argc; ++i) {
        Colonna c;
        QString dichiarata;
        if (!analizzaDefinizione(QString::fromUtf8(argv[i]), c, dichiarata)) {
            *pzErr = sqlite3_mprintf("%s: bad column '%s'", kModulo, argv[i]);
            return SQLITE_ERROR;
        }
        dichiarazioni << quota(c.nome) + QLatin1Char(' ') + dichiarata;
        t->colonne.push_back(std::move(c));
    }
    const QByteArray schema = (QStringLiteral("CREATE TABLE x(") + dichiarazioni.join(QStringLiteral(", ")) + QLatin1Char(')')).toUtf8();
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK) {
        *pzErr = sqlite3_mprintf("%s: %s", kModulo, sqlite3_errmsg(db));
        return rc;
    }
    std::memset(&t->base, 0, sizeof t->base);
    *ppVtab = &t.release()->base;
    return SQLITE_OK;
}

int xDisconnetti(sqlite3_vtab* vt) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    sqlite3_free(vt->zErrMsg);
    delete t;
    return SQLITE_OK;
}

// idxStr: one entry per pushed constraint "<column>:<op>;" (column -1 is
// the rowid), then "|" and the ORDER BY terms "<column>:<desc>;".
int xMigliorIndice(sqlite3_vtab* vt, sqlite3_index_info* info) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    QString idx;
    int argv = 0;
    double costo = 1e6;
    double righe = 1e5;
    bool unica = false;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable) continue;
        const int col = c.iColumn;
        if (col >= static_cast<int>(t->colonne.size())) continue;
        const bool testo = col >= 0 && t->colonne[col].testo;
        const char* op = nullptr;
        switch (c.op) {
            case SQLITE_INDEX_CONSTRAINT_EQ: op = "="; break;
            case SQLITE_INDEX_CONSTRAINT_GT: op = ">"; break;
            case SQLITE_INDEX_CONSTRAINT_GE: op = ">="; break;
            case SQLITE_INDEX_CONSTRAINT_LT: op = "<"; break;
            case SQLITE_INDEX_CONSTRAINT_LE: op = "<="; break;
            default: break;
        }
        if (!op) continue;
        // Text ranges depend on the collation: SQLite orders them itself.
        if (testo && c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (testo && col >= 0) {
            const char* coll = sqlite3_vtab_collation(info, i);
            const bool nocase = coll && sqlite3_stricmp(coll, "NOCASE") == 0;
            const bool binario = !coll || sqlite3_stricmp(coll, "BINARY") == 0;
            if (!nocase && !binario) continue;
            // A binary comparison on a NOCASE column is still pushed
            // without regard to case: SQLite drops the extra rows.
        }
        info->aConstraintUsage[i].argvIndex = ++argv;
        info->aConstraintUsage[i].omit = 0;
        idx += QStringLiteral("%1:%2;").arg(col).arg(QLatin1String(op));
        if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            if (col < 0) {
                unica = true;
                costo = std::min(costo, 1.0);
                righe = 1;
            } else {
                costo = std::min(costo, 10.0);
                righe = std::min(righe, 10.0);
            }
        } else {
            costo = std::min(costo, 1000.0);
            righe = std::min(righe, 1000.0);
        }
    }
    idx += QLatin1Char('|');
    bool ordine = info->nOrderBy > 0;
    for (int i = 0; i < info->nOrderBy && ordine; ++i) {
        const int col = info->aOrderBy[i].iColumn;
        if (col >= static_cast<int>(t->colonne.size()) || (col >= 0 && t->colonne[col].testo)) ordine = false;
    }
    if (ordine) {
        for (int i = 0; i < info->nOrderBy; ++i)
            idx += QStringLiteral("%1:%2;").arg(info->aOrderBy[i].iColumn).arg(info->aOrderBy[i].desc ? 1 : 0);
        info->orderByConsumed = 1;
    }
    info->idxStr = sqlite3_mprintf("%s", idx.toUtf8().constData());
    info->needToFreeIdxStr = 1;
    info->estimatedCost = costo;
    info->estimatedRows = static_cast<sqlite3_int64>(righe);
    if (unica) info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    return SQLITE_OK;
}

int xApri(sqlite3_vtab*, sqlite3_vtab_cursor** pp) {
    auto* c = new Cursore;
    std::memset(&c->base, 0, sizeof c->base);
    *pp = &c->base;
    return SQLITE_OK;
}

int xChiudi(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<Cursore*>(cur);
    return SQLITE_OK;
}

QString espressioneColonna(const Tabella* t, int col) { return col < 0 ? QStringLiteral("id") : t->colonne[col].server; }

QString elencoColonne(const Tabella* t) {
    QStringList l;
    for (const Colonna& c : t->colonne) l << c.server;
    l << QStringLiteral("id");
    return l.join(QStringLiteral(", "));
}

// A text of the server as the value SQLite stores for that column type.
QVariant valoreLocale(const QVariant& v, Dao::TipoCampo tipo) {
    if (v.isNull()) return QVariant();
    const QString s = v.toString();
    if (eIntero(tipo)) {
        if (s == QLatin1String("t") || s == QLatin1String("true")) return qint64(1);
        if (s == QLatin1String("f") || s == QLatin1String("false")) return qint64(0);
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(s);
    }
    if (tipo == Dao::TipoCampo::Date) {
        // Days are kept as "YYYY-MM-DD", and a time only where there is one.
        if (s.endsWith(QLatin1String(" 00:00:00"))) return s.left(s.size() - 9);
        return s;
    }
    if (eTesto(tipo)) return s;
    if (eBinario(tipo)) {
        if (s.startsWith(QLatin1String("\\x"))) return QByteArray::fromHex(s.mid(2).toLatin1());
        return s.toLatin1();
    }
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok ? QVariant(d) : QVariant(s);
}

int xFiltra(sqlite3_vtab_cursor* cur, int, const char* idxStr, int argc, sqlite3_value** argv) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    Tabella* t = reinterpret_cast<Tabella*>(cur->pVtab);
    const QString idx = QString::fromUtf8(idxStr ? idxStr : "|");
    const QStringList parti = idx.split(QLatin1Char('|'));
    QStringList condizioni;
    QVariantList parametri;
    const QStringList vincoli = parti.value(0).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    bool nessunaRiga = false;
    for (int i = 0; i < vincoli.size() && i < argc; ++i) {
        const int col = vincoli[i].section(QLatin1Char(':'), 0, 0).toInt();
        const QString op = vincoli[i].section(QLatin1Char(':'), 1);
        const Colonna* colonna = col >= 0 ? &t->colonne[col] : nullptr;
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            // Nothing compares equal or in order with NULL.
            nessunaRiga = true;
            break;
        }
        std::optional<QVariant> v;
        if (colonna) {
            v = valoreServer(argv[i], colonna);
        } else if (sqlite3_value_numeric_type(argv[i]) == SQLITE_INTEGER || sqlite3_value_numeric_type(argv[i]) == SQLITE_FLOAT) {
            v = QVariant(QString::number(sqlite3_value_double(argv[i]), 'g', 17));
        }
        // A value the server could not compare is left to SQLite's check.
        if (!v || v->isNull()) continue;
        const QString espr = espressioneColonna(t, col);
        if (colonna && colonna->testo) {
            condizioni << QStringLiteral("lower(%1) = lower(?)").arg(espr);
        } else if (colonna && colonna->tipo == Dao::TipoCampo::Date) {
            condizioni << QStringLiteral("%1 %2 CAST(? AS timestamp)").arg(espr, op);
        } else {
            condizioni << QStringLiteral("%1 %2 CAST(? AS numeric)").arg(espr, op);
        }
        parametri << *v;
    }
    c->righe.clear();
    c->pos = 0;
    if (nessunaRiga) return SQLITE_OK;
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(elencoColonne(t), t->nomeServer);
    if (!condizioni.isEmpty()) sql += QStringLiteral(" WHERE ") + condizioni.join(QStringLiteral(" AND "));
    QStringList ordine;
    for (const QString& o : parti.value(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int col = o.section(QLatin1Char(':'), 0, 0).toInt();
        const bool desc = o.section(QLatin1Char(':'), 1) == QLatin1String("1");
        // SQLite puts NULLs first in ascending order.
        ordine << espressioneColonna(t, col) + (desc ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST"));
    }
    if (!ordine.isEmpty()) sql += QStringLiteral(" ORDER BY ") + ordine.join(QStringLiteral(", "));
    ultimaInterrogazione() = sql;
    try {
        Odbc::Risultato r = connessioneDi(t)->Interroga(sql, parametri);
        c->righe.reserve(r.righe.size());
        for (auto& riga : r.righe) {
            for (size_t k = 0; k < t->colonne.size(); ++k) riga[k] = valoreLocale(riga[k], t->colonne[k].tipo);
            riga.back() = valoreLocale(riga.back(), Dao::TipoCampo::Long);
            c->righe.push_back(std::move(riga));
        }
    } catch (const Odbc::Errore& e) {
        return erroreOdbc(cur->pVtab, e);
    }
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<Cursore*>(cur)->pos;
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor* cur) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    return c->pos >= c->righe.size() ? 1 : 0;
}

int xColonna(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int n) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    const QVariant& v = c->righe[c->pos][static_cast<size_t>(n)];
    if (v.isNull()) {
        sqlite3_result_null(ctx);
    } else if (v.typeId() == QMetaType::LongLong) {
        sqlite3_result_int64(ctx, v.toLongLong());
    } else if (v.typeId() == QMetaType::Double) {
        sqlite3_result_double(ctx, v.toDouble());
    } else if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        sqlite3_result_blob(ctx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    } else {
        const QByteArray s = v.toString().toUtf8();
        sqlite3_result_text(ctx, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    *rowid = c->righe[c->pos].back().toLongLong();
    return SQLITE_OK;
}

int xAggiorna(sqlite3_vtab* vt, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    try {
        Odbc::Connessione* c = connessioneDi(t);
        if (argc == 1) {
            c->Esegui(QStringLiteral("DELETE FROM %1 WHERE id = CAST(? AS integer)").arg(t->nomeServer),
                      {QString::number(sqlite3_value_int64(argv[0]))});
            return SQLITE_OK;
        }
        QStringList nomi, valori;
        QVariantList parametri;
        for (size_t k = 0; k < t->colonne.size(); ++k) {
            const Colonna& col = t->colonne[k];
            sqlite3_value* v = argv[k + 2];
            std::optional<QVariant> sv = valoreServer(v, &col);
            if (!sv) {
                impostaErrore(vt, QStringLiteral("valore non valido per la colonna %1").arg(col.nome));
                return SQLITE_MISMATCH;
            }
            if (col.lunghezza > 0 && sv->toString().size() > col.lunghezza) {
                impostaErrore(vt, QStringLiteral("il testo per la colonna %1 supera i %2 caratteri ammessi (%3)")
                                      .arg(col.nome)
                                      .arg(col.lunghezza)
                                      .arg(sv->toString().size()));
                return SQLITE_ERROR;
            }
            // A counter left empty takes the server's next number.
            if (col.contatore && sv->isNull()) continue;
            nomi << col.server;
            valori << QStringLiteral("CAST(? AS %1)").arg(col.tipoServer);
            parametri << *sv;
        }
        const bool nuovoId = sqlite3_value_type(argv[1]) != SQLITE_NULL;
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            if (nuovoId) {
                nomi << QStringLiteral("id");
                valori << QStringLiteral("CAST(? AS integer)");
                parametri << QString::number(sqlite3_value_int64(argv[1]));
            }
            const QString sql = nomi.isEmpty()
                                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING id").arg(t->nomeServer)
                                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING id")
                                          .arg(t->nomeServer, nomi.join(QStringLiteral(", ")), valori.join(QStringLiteral(", ")));
            *rowid = c->Scalare(sql, parametri).toLongLong();
            return SQLITE_OK;
        }
        QStringList assegna;
        for (int k = 0; k < nomi.size(); ++k) assegna << nomi[k] + QStringLiteral(" = ") + valori[k];
        if (nuovoId && sqlite3_value_int64(argv[1]) != sqlite3_value_int64(argv[0])) {
            assegna << QStringLiteral("id = CAST(? AS integer)");
            parametri << QString::number(sqlite3_value_int64(argv[1]));
        }
        if (assegna.isEmpty()) return SQLITE_OK;
        parametri << QString::number(sqlite3_value_int64(argv[0]));
        c->Esegui(QStringLiteral("UPDATE %1 SET %2 WHERE id = CAST(? AS integer)")
                      .arg(t->nomeServer, assegna.join(QStringLiteral(", "))),
                  parametri);
        return SQLITE_OK;
    } catch (const Odbc::Errore& e) {
        return erroreOdbc(vt, e);
    }
}

// ---- transactions -------------------------------------------------------

int conStato(sqlite3_vtab* vt, const std::function<void(StatoConnessione&)>& f) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    StatoConnessione* s = stato(t->connessione);
    if (!s) return SQLITE_OK;
    try {
        f(*s);
    } catch (const Odbc::Errore& e) {
        return erroreOdbc(vt, e);
    }
    return SQLITE_OK;
}

int xInizia(sqlite3_vtab* vt) {
    return conStato(vt, [](StatoConnessione& s) {
        if (s.inTransazione) return;
        s.c->Autocommit(false);
        s.inTransazione = true;
        s.savepoint.clear();
    });
}

void chiudiTransazione(StatoConnessione& s, bool conferma) {
    if (!s.inTransazione) return;
    s.inTransazione = false;
    s.savepoint.clear();
    try {
        if (conferma) s.c->Commit();
        else s.c->Rollback();
    } catch (...) {
        s.c->Autocommit(true);
        throw;
    }
    s.c->Autocommit(true);
}

// The commit happens at xSync, where a failure still makes SQLite roll its
// own side back; xCommit finds nothing left to do.
int xSync(sqlite3_vtab* vt) {
    return conStato(vt, [](StatoConnessione& s) { chiudiTransazione(s, true); });
}

int xConferma(sqlite3_vtab* vt) {
    return conStato(vt, [](StatoConnessione& s) { chiudiTransazione(s, true); });
}

int xAnnulla(sqlite3_vtab* vt) {
    return conStato(vt, [](StatoConnessione& s) { chiudiTransazione(s, false); });
}

int xSavepoint(sqlite3_vtab* vt, int n) {
    return conStato(vt, [n](StatoConnessione& s) {
        if (!s.inTransazione || s.savepoint.count(n)) return;
        s.c->Esegui(QStringLiteral("SAVEPOINT liq_sp%1").arg(n));
        s.savepoint.insert(n);
    });
}

// The server savepoint that stands for SQLite's level n: the first one made
// at that level or deeper (levels made before this connection joined the
// transaction have none: nothing of theirs happened on the server).
std::optional<int> livelloServer(const StatoConnessione& s, int n) {
    auto it = s.savepoint.lower_bound(n);
    if (it == s.savepoint.end()) return std::nullopt;
    return *it;
}

int xRilascia(sqlite3_vtab* vt, int n) {
    return conStato(vt, [n](StatoConnessione& s) {
        if (!s.inTransazione) return;
        const auto l = livelloServer(s, n);
        if (!l) return;
        s.c->Esegui(QStringLiteral("RELEASE SAVEPOINT liq_sp%1").arg(*l));
        s.savepoint.erase(s.savepoint.lower_bound(*l), s.savepoint.end());
    });
}

int xTornaA(sqlite3_vtab* vt, int n) {
    return conStato(vt, [n](StatoConnessione& s) {
        if (!s.inTransazione) return;
        const auto l = livelloServer(s, n);
        if (!l) return;
        s.c->Esegui(QStringLiteral("ROLLBACK TO SAVEPOINT liq_sp%1").arg(*l));
        // The savepoint itself stays; the deeper ones are gone.
        s.savepoint.erase(s.savepoint.upper_bound(*l), s.savepoint.end());
    });
}

sqlite3_module& modulo() {
    static sqlite3_module m = [] {
        sqlite3_module x;
        std::memset(&x, 0, sizeof x);
        x.iVersion = 2;
        x.xCreate = xCrea;
        x.xConnect = xCrea;
        x.xBestIndex = xMigliorIndice;
        x.xDisconnect = xDisconnetti;
        x.xDestroy = xDisconnetti;
        x.xOpen = xApri;
        x.xClose = xChiudi;
        x.xFilter = xFiltra;
        x.xNext = xNext;
        x.xEof = xEof;
        x.xColumn = xColonna;
        x.xRowid = xRowid;
        x.xUpdate = xAggiorna;
        x.xBegin = xInizia;
        x.xSync = xSync;
        x.xCommit = xConferma;
        x.xRollback = xAnnulla;
        x.xSavepoint = xSavepoint;
        x.xRelease = xRilascia;
        x.xRollbackTo = xTornaA;
        return x;
    }();
    return m;
}

int registraSu(sqlite3* db, const char**, const sqlite3_api_routines*) {
    return sqlite3_create_module_v2(db, kModulo, &modulo(), nullptr, nullptr);
}

}  // namespace

void Registra() {
    static std::once_flag fatto;
    std::call_once(fatto, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(registraSu)); });
}

QString UltimaInterrogazione() { return ultimaInterrogazione(); }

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

QString TipoServer(const Dao::InfoColonna& colonna) {
    using Dao::TipoCampo;
    switch (colonna.tipo) {
        case TipoCampo::Boolean:
        case TipoCampo::Byte:
        case TipoCampo::Integer: return QStringLiteral("smallint");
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

QString Dichiarazione(const QString& tabella, const QString& connessione, const std::vector<Dao::InfoColonna>& colonne) {
    QStringList argomenti{connessione};
    for (const Dao::InfoColonna& c : colonne) {
        // A counter is an ordinary whole number here: the server numbers it.
        QString tipo = c.contatore ? QStringLiteral("COUNTER") : c.tipoDichiarato;
        QString d = quota(c.nome) + QLatin1Char(' ') + tipo;
        if (!c.collazione.isEmpty()) d += QStringLiteral(" COLLATE ") + c.collazione;
        argomenti << d;
    }
    return QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2(%3)")
        .arg(quota(tabella), QLatin1String(kModulo), argomenti.join(QStringLiteral(", ")));
}

bool HaTabelleCollegate(Dao::Database& db) {
    return Dao::InteroDi(db.Scalare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND sql LIKE ?"),
                                    {QStringLiteral("CREATE VIRTUAL TABLE%USING ") + QLatin1String(kModulo) + QStringLiteral("%")})) > 0;
}

}  // namespace TabelleCollegate
