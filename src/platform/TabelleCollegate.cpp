#include "platform/TabelleCollegate.h"

#include "platform/TabelleCollegateInterno.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace TabelleCollegate {

using namespace interno;

// ---------------------------------------------------------------------------
// Connections and their transaction state
// ---------------------------------------------------------------------------

namespace interno {

std::atomic<quint64>& istruzioniInviate() {
    static std::atomic<quint64> n{0};
    return n;
}

std::atomic<quint64>& righeRicevute() {
    static std::atomic<quint64> n{0};
    return n;
}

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

std::vector<Tabella*>& tabelleCollegateAperte() {
    static std::vector<Tabella*> v;
    return v;
}

LettureInComune& lettureInComune() {
    static LettureInComune l;
    return l;
}

Odbc::Risultato interrogaServer(Odbc::Connessione* c, const QString& sql, const QVariantList& parametri) {
    ++istruzioniInviate();
    ultimaInterrogazione() = sql;
    Odbc::Risultato r = c->InterrogaPreparata(sql, parametri);
    righeRicevute() += r.righe.size();
    return r;
}

void scorriServer(Odbc::Connessione* c, const QString& sql, const QVariantList& parametri,
                  const std::function<void(const Odbc::RigaTesti&)>& riga) {
    ++istruzioniInviate();
    ultimaInterrogazione() = sql;
    c->ScorriPreparata(sql, parametri, [&](const Odbc::RigaTesti& r) {
        ++righeRicevute();
        riga(r);
    });
}

int eseguiServer(Odbc::Connessione* c, const QString& sql, const QVariantList& parametri) {
    ++istruzioniInviate();
    return c->EseguiPreparata(sql, parametri);
}

}  // namespace interno

namespace {

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

QString quota(const QString& nome) { return Dao::Database::Identificatore(nome); }

bool eTesto(Dao::TipoCampo t) { return t == Dao::TipoCampo::Text || t == Dao::TipoCampo::Memo; }

}  // namespace

namespace interno {

bool eBinario(Dao::TipoCampo t) { return t == Dao::TipoCampo::Binary || t == Dao::TipoCampo::LongBinary; }

}  // namespace interno

namespace {

bool eIntero(Dao::TipoCampo t) {
    return t == Dao::TipoCampo::Boolean || t == Dao::TipoCampo::Byte || t == Dao::TipoCampo::Integer ||
           t == Dao::TipoCampo::Long;
}

// The server type a compared value is cast to. Whole numbers go as bigint,
// which the server compares with its smallint and integer columns through
// their indexes (a numeric would make it scan); days as timestamp, which it
// compares with date columns the same way.
QString tipoDiConfronto(Dao::TipoCampo t) {
    if (eIntero(t)) return QStringLiteral("bigint");
    if (eTesto(t)) return QStringLiteral("varchar");
    if (eBinario(t)) return QStringLiteral("bytea");
    if (t == Dao::TipoCampo::Date) return QStringLiteral("timestamp");
    return QStringLiteral("double precision");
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
    col.tipoConfronto = tipoDiConfronto(col.tipo);
    if (col.tipo == Dao::TipoCampo::Text) col.lunghezza = dimensione;
    return true;
}

}  // namespace

namespace interno {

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
        if (!DataOraValida(s)) return std::nullopt;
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

}  // namespace interno

namespace {

// ---------------------------------------------------------------------------
// The virtual table
// ---------------------------------------------------------------------------

struct Cursore {
    sqlite3_vtab_cursor base;
    // The rows this call reads from (the state's at the call) and those of
    // them it gives.
    std::shared_ptr<std::vector<RigaServer>> dati;
    std::vector<size_t> scelte;
    size_t pos = 0;
    // The cursor's own state; inside LettureCondivise the statements of one
    // shape share one instead.
    StatoLettura proprio;
};

// A loop over a table with nothing constant to read by: after this many
// changed keys a table of at most kRighePiccola rows is read whole once;
// a bigger one is still read key by key, through its index.
constexpr int kCambiPrimaDiLeggereTutto = 3;
constexpr qint64 kRighePiccola = 20000;

}  // namespace

namespace interno {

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

int posizioneColonna(const Tabella* t, const QString& nome) {
    for (size_t k = 0; k < t->colonne.size(); ++k)
        if (t->colonne[k].nome.compare(nome, Qt::CaseInsensitive) == 0) return static_cast<int>(k);
    return -1;
}

}  // namespace interno

namespace {

int xCrea(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** ppVtab, char** pzErr) {
    if (argc < 5) {
        *pzErr = sqlite3_mprintf("%s: connection name and columns expected", kModulo);
        return SQLITE_ERROR;
    }
    auto t = std::make_unique<Tabella>();
    t->db = db;
    t->connessione = QString::fromUtf8(argv[3]).trimmed().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    t->nome = QString::fromUtf8(argv[2]);
    t->nomeServer = quota(t->nome);
    QStringList dichiarazioni;
    QStringList indici;
    for (int i = 4; i < argc; ++i) {
        const QString argomento = QString::fromUtf8(argv[i]).trimmed();
        if (argomento.startsWith(QLatin1Char('@'))) {
            indici << argomento;
            continue;
        }
        Colonna c;
        QString dichiarata;
        if (!analizzaDefinizione(argomento, c, dichiarata)) {
            *pzErr = sqlite3_mprintf("%s: bad column '%s'", kModulo, argv[i]);
            return SQLITE_ERROR;
        }
        dichiarazioni << quota(c.nome) + QLatin1Char(' ') + dichiarata;
        t->colonne.push_back(std::move(c));
    }
    // "@indice A B" / "@unico A B": an index of the template over columns
    // A, B. One naming a column the table lacks says nothing.
    for (const QString& d : indici) {
        const QStringList parole = d.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        IndiceTabella indice;
        indice.unico = parole.value(0) == QLatin1String("@unico");
        for (int k = 1; k < parole.size(); ++k) indice.colonne.push_back(posizioneColonna(t.get(), parole[k]));
        if (!indice.colonne.empty() && std::find(indice.colonne.begin(), indice.colonne.end(), -1) == indice.colonne.end())
            t->indici.push_back(std::move(indice));
    }
    const QByteArray schema = (QStringLiteral("CREATE TABLE x(") + dichiarazioni.join(QStringLiteral(", ")) + QLatin1Char(')')).toUtf8();
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK) {
        *pzErr = sqlite3_mprintf("%s: %s", kModulo, sqlite3_errmsg(db));
        return rc;
    }
    std::memset(&t->base, 0, sizeof t->base);
    tabelleCollegateAperte().push_back(t.get());
    *ppVtab = &t.release()->base;
    return SQLITE_OK;
}

int xDisconnetti(sqlite3_vtab* vt) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    std::erase_if(lettureInComune().stati, [t](const auto& e) { return e.first.first == t; });
    lettureInComune().tenute.erase(t);
    std::erase(tabelleCollegateAperte(), t);
    sqlite3_free(vt->zErrMsg);
    delete t;
    return SQLITE_OK;
}

// The price of a read: one round trip, plus the rows the server walks and
// the rows that travel. An equality served by an index (the rowid, a key,
// the leading columns of an index) divides the walk; other equalities and
// ranges only what travels. Joins so push their keys, and two equalities
// cost less than one.
struct StimaLettura {
    double costo = 0;
    double righe = 0;
    bool unica = false;
};

StimaLettura stimaLettura(const Tabella* t, const std::set<int>& uguali, int intervalli) {
    constexpr double kRigheIgnote = 1e6;
    constexpr double kViaggio = 1000;
    StimaLettura s;
    if (uguali.count(-1)) {
        s.righe = 1;
        s.costo = kViaggio + 1;
        s.unica = true;
        return s;
    }
    size_t servite = 0;
    bool chiaveIntera = false;
    if (t->indici.empty()) {
        // Nothing known of the server's indexes: each equality taken as served.
        servite = uguali.size();
    } else {
        for (const IndiceTabella& i : t->indici) {
            size_t n = 0;
            while (n < i.colonne.size() && uguali.count(i.colonne[n])) ++n;
            servite = std::max(servite, n);
            if (i.unico && n == i.colonne.size()) chiaveIntera = true;
        }
    }
    const double percorse = kRigheIgnote / std::pow(100.0, static_cast<double>(servite));
    s.righe = percorse / std::pow(10.0, static_cast<double>(uguali.size() - servite)) / std::pow(3.0, intervalli);
    if (chiaveIntera) {
        s.righe = 1;
        s.unica = true;
        s.costo = kViaggio + 1;
        return s;
    }
    s.righe = std::max(1.0, s.righe);
    s.costo = kViaggio + percorse / 100 + s.righe;
    return s;
}

// idxStr: one entry per pushed constraint "<column>:<op>;" (column -1 is
// the rowid), then "|" and the ORDER BY terms "<column>:<desc>;", then "|"
// and the columns SQLite uses (colUsed, in hex).
int xMigliorIndice(sqlite3_vtab* vt, sqlite3_index_info* info) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    QString idx;
    int argv = 0;
    std::set<int> uguali;
    int intervalli = 0;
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
        if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) uguali.insert(col);
        else ++intervalli;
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
    idx += QLatin1Char('|') + QString::number(static_cast<quint64>(info->colUsed), 16);
    info->idxStr = sqlite3_mprintf("%s", idx.toUtf8().constData());
    info->needToFreeIdxStr = 1;
    const StimaLettura stima = stimaLettura(t, uguali, intervalli);
    info->estimatedCost = stima.costo;
    info->estimatedRows = static_cast<sqlite3_int64>(stima.righe);
    if (stima.unica) info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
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

}  // namespace

namespace interno {

std::optional<double> numeroDelServer(std::string_view testo) {
    if (testo.empty() || testo.size() >= 64) return std::nullopt;
    for (const char c : testo)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
    double d = 0;
    const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), d);
    if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
    return d;
}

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
    // The server's digits go to the number without QString's reader, which
    // goes through the locale's rules and cost more than the rest of the
    // value's way.
    if (s.size() < 64) {
        char testo[64];
        bool ascii = true;
        for (qsizetype i = 0; i < s.size() && ascii; ++i) {
            ascii = s[i].unicode() < 0x80;
            testo[i] = static_cast<char>(s[i].unicode());
        }
        if (ascii)
            if (const std::optional<double> d = numeroDelServer(std::string_view(testo, static_cast<size_t>(s.size())))) return *d;
    }
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok ? QVariant(d) : QVariant(s);
}

QVariant testoPerServer(const QVariant& v) {
    if (v.isNull()) return QVariant();
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
    if (v.typeId() == QMetaType::QByteArray) return QString::fromLatin1("\\x" + v.toByteArray().toHex());
    return v.toString();
}

QString condizioneServer(const Tabella* t, const Condizione& c) {
    const QString espr = espressioneColonna(t, c.col);
    if (c.col < 0) return QStringLiteral("%1 %2 CAST(? AS bigint)").arg(espr, c.op);
    const Colonna& col = t->colonne[c.col];
    if (col.testo) {
        if (col.nocase) return QStringLiteral("lower(%1) = lower(CAST(? AS varchar))").arg(espr);
        return QStringLiteral("%1 = CAST(? AS varchar)").arg(espr);
    }
    // A fraction compared with a whole-number column keeps its fraction.
    const QString testo = c.valore.toString();
    const bool frazione = std::any_of(testo.cbegin(), testo.cend(), [](QChar ch) {
        return ch == QLatin1Char('.') || ch == QLatin1Char('e') || ch == QLatin1Char('E');
    });
    if (eIntero(col.tipo) && frazione)
        return QStringLiteral("%1 %2 CAST(? AS numeric)").arg(espr, c.op);
    return QStringLiteral("%1 %2 CAST(? AS %3)").arg(espr, c.op, col.tipoConfronto);
}

}  // namespace interno

namespace {

// An equality's value as the kept rows are compared with: lower-case text
// for a text column, a number otherwise (none when it is no number, or for
// a day, which the cursor does not compare).
struct ValoreConfronto {
    bool confrontabile = false;
    double numero = 0;
    QString testo;
};

double numeroChiave(double d) { return d == 0 ? 0.0 : d; }   // -0 and 0 are one key

ValoreConfronto valoreConfronto(const Tabella* t, const Condizione& c) {
    ValoreConfronto v;
    if (c.op != QLatin1String("=")) return v;
    if (c.col >= 0 && t->colonne[c.col].testo) {
        v.testo = c.valore.toString().toLower();
        v.confrontabile = true;
    } else if (c.col < 0 || t->colonne[c.col].tipo != Dao::TipoCampo::Date) {
        v.numero = numeroChiave(c.valore.toString().toDouble(&v.confrontabile));
    }
    return v;
}

// Whether a row kept by the cursor may answer an equality on a changing
// key. Only ever too generous (SQLite checks every row it is given again):
// a value that cannot be compared here is let through.
bool puoCorrispondere(const Tabella* t, const RigaServer& r, const Condizione& c, const ValoreConfronto& valore) {
    if (c.op != QLatin1String("=")) return true;
    const QVariant& v = c.col < 0 ? r.back() : r[static_cast<size_t>(c.col)];
    if (v.isNull()) return false;
    if (!valore.confrontabile) return true;
    if (c.col >= 0 && t->colonne[c.col].testo) return v.toString().toLower() == valore.testo;
    bool ok = false;
    const double a = v.toDouble(&ok);
    return !ok || a == valore.numero;
}

// The rows of the cursor's loop read that may answer the equality `c` on
// its first changing key, in the order read: through the cursor's index,
// built once per read.
void sceltePerIndice(const Tabella* t, StatoLettura& st, const Condizione& c, std::vector<size_t>& scelte) {
    StatoLettura::IndiceCiclo& ind = st.indice;
    const std::vector<RigaServer>& dati = *st.dati;
    if (ind.lettura != st.letture || ind.col != c.col) {
        ind = StatoLettura::IndiceCiclo{};
        ind.lettura = st.letture;
        ind.col = c.col;
        const bool testo = c.col >= 0 && t->colonne[c.col].testo;
        ind.tutte = c.op != QLatin1String("=") || (c.col >= 0 && t->colonne[c.col].tipo == Dao::TipoCampo::Date);
        for (size_t i = 0; i < dati.size() && !ind.tutte; ++i) {
            const QVariant& v = c.col < 0 ? dati[i].back() : dati[i][static_cast<size_t>(c.col)];
            if (v.isNull()) continue;   // NULL equals nothing
            if (testo) {
                ind.testi[v.toString().toLower()].push_back(i);
                continue;
            }
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok) ind.sempre.push_back(i);
            else if (!std::isnan(d)) ind.numeri[numeroChiave(d)].push_back(i);
        }
    }
    scelte.clear();
    const ValoreConfronto valore = valoreConfronto(t, c);
    if (ind.tutte || !valore.confrontabile) {
        // Every row but those whose value is NULL.
        for (size_t i = 0; i < dati.size(); ++i)
            if (ind.tutte || !(c.col < 0 ? dati[i].back() : dati[i][static_cast<size_t>(c.col)]).isNull()) scelte.push_back(i);
        return;
    }
    const std::vector<size_t>* trovate = nullptr;
    if (c.col >= 0 && t->colonne[c.col].testo) {
        auto it = ind.testi.constFind(valore.testo);
        if (it != ind.testi.constEnd()) trovate = &*it;
    } else {
        auto it = ind.numeri.find(valore.numero);
        if (it != ind.numeri.end()) trovate = &it->second;
    }
    if (trovate) std::merge(trovate->begin(), trovate->end(), ind.sempre.begin(), ind.sempre.end(), std::back_inserter(scelte));
    else scelte = ind.sempre;
}

// Columns read from the server: those SQLite uses (bit 63 stands for every
// column from the 64th on), and those a changing key is picked by.
std::vector<bool> colonneDaLeggere(const Tabella* t, quint64 usate, const std::vector<Condizione>& condizioni) {
    std::vector<bool> l(t->colonne.size(), false);
    for (size_t k = 0; k < l.size(); ++k) l[k] = k >= 63 ? (usate >> 63) & 1 : (usate >> k) & 1;
    for (const Condizione& c : condizioni)
        if (c.col >= 0) l[static_cast<size_t>(c.col)] = true;
    return l;
}

bool tabellaPiccola(Tabella* t) {
    if (t->righeServer < 0) {
        Odbc::Connessione* c = connessioneDi(t);
        const QString nome = t->nomeServer;
        auto primo = [](const Odbc::Risultato& r) { return r.righe.empty() || r.righe.front().empty() ? QVariant() : r.righe.front().front(); };
        QVariant n = primo(interrogaServer(c, QStringLiteral("SELECT reltuples::bigint FROM pg_class WHERE oid = to_regclass(?)"),
                                           {QStringLiteral("public.") + nome}));
        // A table the server has not counted yet is counted here.
        if (n.isNull() || n.toLongLong() < 0) n = primo(interrogaServer(c, QStringLiteral("SELECT count(*) FROM %1").arg(nome), {}));
        t->righeServer = std::max<qint64>(0, n.toLongLong());
    }
    return t->righeServer <= kRighePiccola;
}

// Reads the rows of the conditions (all of them, or those not at the
// positions `salta`) into the cursor.
void leggiDalServer(StatoLettura* c, Tabella* t, const QString& forma, const std::vector<Condizione>& condizioni,
                    const std::vector<size_t>& salta, const QStringList& ordine, const std::vector<TermineOrdineSpinto>& termini,
                    const std::vector<bool>& leggere) {
    // The read asked, told apart cheaply (its shape, then each constraint's
    // column, operator and value): a join's loop asks the same read once per
    // row of the other table, served from memory.
    QString chiave = forma;
    for (size_t i = 0; i < condizioni.size(); ++i) {
        chiave += QStringLiteral("\x1d%1%2").arg(condizioni[i].col).arg(condizioni[i].op);
        if (std::find(salta.begin(), salta.end(), i) != salta.end()) chiave += QLatin1Char('\x1c');
        else chiave += QLatin1Char('\x1f') + (condizioni[i].valore.isNull() ? QStringLiteral("\x1e") : condizioni[i].valore.toString());
    }
    if (c->dati && c->chiave == chiave && c->generazione == t->generazione) return;
    std::vector<Condizione> spinte;
    for (size_t i = 0; i < condizioni.size(); ++i)
        if (std::find(salta.begin(), salta.end(), i) == salta.end()) spinte.push_back(condizioni[i]);
    std::vector<bool> letteNelPasso;
    auto nelPasso = righeDalPasso(t, spinte, ordine, termini, leggere, letteNelPasso);
    if (!nelPasso && leggiDichiarate(t, spinte)) nelPasso = righeDalPasso(t, spinte, ordine, termini, leggere, letteNelPasso);
    if (nelPasso) {
        c->dati = std::move(nelPasso);
        ++c->letture;
        c->lette = std::move(letteNelPasso);
        c->chiave = chiave;
        c->generazione = t->generazione;
        return;
    }
    // Only a read that goes to the server has its text written.
    QStringList colonne;
    for (size_t k = 0; k < t->colonne.size(); ++k)
        if (leggere[k]) colonne << t->colonne[k].server;
    colonne << QStringLiteral("id");
    QStringList dove;
    QVariantList parametri;
    for (const Condizione& condizione : spinte) {
        dove << condizioneServer(t, condizione);
        parametri << condizione.valore;
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(colonne.join(QStringLiteral(", ")), t->nomeServer);
    if (!dove.isEmpty()) sql += QStringLiteral(" WHERE ") + dove.join(QStringLiteral(" AND "));
    if (!ordine.isEmpty()) sql += QStringLiteral(" ORDER BY ") + ordine.join(QStringLiteral(", "));
    Odbc::Risultato r = interrogaServer(connessioneDi(t), sql, parametri);
    auto dati = std::make_shared<std::vector<RigaServer>>();
    dati->reserve(r.righe.size());
    for (auto& letta : r.righe) {
        RigaServer riga(t->colonne.size() + 1);
        size_t j = 0;
        for (size_t k = 0; k < t->colonne.size(); ++k)
            if (leggere[k]) riga[k] = valoreLocale(letta[j++], t->colonne[k].tipo);
        riga.back() = valoreLocale(letta[j], Dao::TipoCampo::Long);
        dati->push_back(std::move(riga));
    }
    c->dati = std::move(dati);
    ++c->letture;
    c->lette = leggere;
    c->chiave = chiave;
    c->generazione = t->generazione;
    LettureInComune& comune = lettureInComune();
    if (comune.livello > 0) {
        std::vector<LettureInComune::Tenuta>& tenute = comune.tenute[t];
        if (tenute.size() >= kLettureTenute) tenute.erase(tenute.begin());
        std::vector<LettureInComune::CondizioneTenuta> condizioniTenute;
        for (Condizione& s : spinte) condizioniTenute.push_back({s.col, s.op, {std::move(s.valore)}});
        tenute.push_back({std::move(condizioniTenute), leggere, ordine, t->generazione, c->dati});
    }
}

// Inside a transaction, the rows given to SQLite are kept as read, for the
// check of a later update or delete.
void ricordaLette(Tabella* t, const Cursore* c, const std::vector<bool>& leggere) {
    StatoConnessione* s = stato(t->connessione);
    if (!s || !s->inTransazione) return;
    QHash<qint64, RigaLetta>& lette = s->lette[t->nomeServer];
    for (size_t i : c->scelte) {
        const RigaServer& r = (*c->dati)[i];
        RigaLetta& l = lette[r.back().toLongLong()];
        l.valori.assign(r.begin(), r.end() - 1);
        l.letta = leggere;
    }
}

// The state a call of this cursor reads with: the cursor's own, or inside
// LettureCondivise the one its statement's shape shares with the others.
StatoLettura& statoLettura(Cursore* c, const Tabella* t, const char* idxStr) {
    LettureInComune& comune = lettureInComune();
    if (comune.livello == 0) return c->proprio;
    return comune.stati[{t, QByteArray(idxStr ? idxStr : "")}];
}

int xFiltra(sqlite3_vtab_cursor* cur, int, const char* idxStr, int argc, sqlite3_value** argv) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    Tabella* t = reinterpret_cast<Tabella*>(cur->pVtab);
    const QString idx = QString::fromUtf8(idxStr ? idxStr : "||");
    const QStringList parti = idx.split(QLatin1Char('|'));
    std::vector<Condizione> condizioni;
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
        } else if (sqlite3_value_numeric_type(argv[i]) == SQLITE_INTEGER) {
            v = QVariant(QString::number(sqlite3_value_int64(argv[i])));
        }
        // A value the server could not compare is left to SQLite's check.
        if (!v || v->isNull()) continue;
        condizioni.push_back({col, op, *v});
    }
    c->scelte.clear();
    c->pos = 0;
    c->dati.reset();
    if (nessunaRiga) return SQLITE_OK;
    StatoLettura& st = statoLettura(c, t, idxStr);
    QStringList ordine;
    std::vector<TermineOrdineSpinto> termini;
    for (const QString& o : parti.value(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int col = o.section(QLatin1Char(':'), 0, 0).toInt();
        const bool desc = o.section(QLatin1Char(':'), 1) == QLatin1String("1");
        termini.push_back({col, desc});
        // SQLite puts NULLs first in ascending order.
        ordine << espressioneColonna(t, col) + (desc ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST"));
    }
    bool ok = false;
    quint64 usate = parti.value(2).toULongLong(&ok, 16);
    if (!ok) usate = ~quint64(0);

    // The same constraints as the previous call, and which values changed.
    bool stessaForma = st.precedenti.size() == condizioni.size();
    std::vector<size_t> cambiate;
    for (size_t i = 0; stessaForma && i < condizioni.size(); ++i) {
        if (condizioni[i].col != st.precedenti[i].col || condizioni[i].op != st.precedenti[i].op) stessaForma = false;
        else if (condizioni[i].valore != st.precedenti[i].valore) cambiate.push_back(i);
    }
    bool soloUguali = true;
    bool restaUnaUguale = false;
    for (size_t i = 0; i < condizioni.size(); ++i) {
        const bool cambia = std::find(cambiate.begin(), cambiate.end(), i) != cambiate.end();
        if (cambia && condizioni[i].op != QLatin1String("=")) soloUguali = false;
        if (!cambia && condizioni[i].op == QLatin1String("=")) restaUnaUguale = true;
    }
    if (!stessaForma) st.ciclo = false;
    // A join's loop reads without writing: a step that writes the table
    // between its reads of one shape (a save writing its rows one by one,
    // each by its id) is no loop, and a whole read would be dropped by its
    // next write anyway.
    if (st.dati && st.generazione != t->generazione) {
        st.ciclo = false;
        st.cambi = 0;
    }
    if (st.ciclo) {
        for (size_t i : cambiate)
            if (std::find(st.varianti.begin(), st.varianti.end(), i) == st.varianti.end()) st.ciclo = false;
    }
    if (!st.ciclo && stessaForma && !cambiate.empty() && soloUguali && !dichiarataNelPasso(t, condizioni)) {
        ++st.cambi;
        bool leggiTutto = restaUnaUguale;
        try {
            if (!leggiTutto && st.cambi >= kCambiPrimaDiLeggereTutto) leggiTutto = tabellaPiccola(t);
        } catch (const Odbc::Errore& e) {
            return erroreOdbc(cur->pVtab, e);
        }
        if (leggiTutto) {
            st.ciclo = true;
            st.varianti = cambiate;
        }
    }
    st.precedenti = condizioni;

    const std::vector<bool> leggere = colonneDaLeggere(t, usate, condizioni);
    try {
        leggiDalServer(&st, t, idx, condizioni, st.ciclo ? st.varianti : std::vector<size_t>{}, ordine, termini, leggere);
    } catch (const Odbc::Errore& e) {
        st.dati.reset();
        st.precedenti.clear();
        st.ciclo = false;
        return erroreOdbc(cur->pVtab, e);
    }
    c->dati = st.dati;
    if (!st.ciclo) {
        c->scelte.resize(c->dati->size());
        for (size_t i = 0; i < c->scelte.size(); ++i) c->scelte[i] = i;
    } else {
        sceltePerIndice(t, st, condizioni[st.varianti.front()], c->scelte);
        if (st.varianti.size() > 1) {
            std::vector<ValoreConfronto> valori;
            for (size_t k = 1; k < st.varianti.size(); ++k) valori.push_back(valoreConfronto(t, condizioni[st.varianti[k]]));
            std::erase_if(c->scelte, [&](size_t i) {
                for (size_t k = 1; k < st.varianti.size(); ++k)
                    if (!puoCorrispondere(t, (*c->dati)[i], condizioni[st.varianti[k]], valori[k - 1])) return true;
                return false;
            });
        }
    }
    ricordaLette(t, c, leggere);
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<Cursore*>(cur)->pos;
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor* cur) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    return c->pos >= c->scelte.size() ? 1 : 0;
}

const RigaServer& rigaCorrente(const Cursore* c) { return (*c->dati)[c->scelte[c->pos]]; }

int xColonna(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int n) {
    Cursore* c = reinterpret_cast<Cursore*>(cur);
    // A column an update does not set is left as it is: SQLite is told so,
    // and the update does not write it, even when the statement read it
    // (the check of a recordset's row compares every column).
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
    const QVariant& v = rigaCorrente(c)[static_cast<size_t>(n)];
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
    *rowid = rigaCorrente(reinterpret_cast<Cursore*>(cur)).back().toLongLong();
    return SQLITE_OK;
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

quint64 IstruzioniInviate() { return istruzioniInviate().load(); }

quint64 RigheRicevute() { return righeRicevute().load(); }

QString Dichiarazione(const QString& tabella, const QString& connessione, const std::vector<Dao::InfoColonna>& colonne,
                      const std::vector<Dao::InfoIndice>& indici) {
    QStringList argomenti{connessione};
    for (const Dao::InfoColonna& c : colonne) {
        // A counter is an ordinary whole number here: the server numbers it.
        QString tipo = c.contatore ? QStringLiteral("COUNTER") : c.tipoDichiarato;
        QString d = quota(c.nome) + QLatin1Char(' ') + tipo;
        if (!c.collazione.isEmpty()) d += QStringLiteral(" COLLATE ") + c.collazione;
        argomenti << d;
    }
    static const QRegularExpression semplice(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (const Dao::InfoIndice& i : indici) {
        bool valido = !i.colonne.isEmpty();
        for (const QString& c : i.colonne) valido = valido && semplice.match(c).hasMatch();
        if (valido) argomenti << (i.unico || i.primario ? QStringLiteral("@unico ") : QStringLiteral("@indice ")) + i.colonne.join(QLatin1Char(' '));
    }
    return QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2(%3)")
        .arg(quota(tabella), QLatin1String(kModulo), argomenti.join(QStringLiteral(", ")));
}

}  // namespace TabelleCollegate
