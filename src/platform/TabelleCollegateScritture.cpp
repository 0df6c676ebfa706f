#include "platform/TabelleCollegate.h"

#include "platform/TabelleCollegateInterno.h"

#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

namespace TabelleCollegate {

using namespace interno;

namespace {

// The part of an update's or delete's WHERE that holds it to the row as it
// was read in this transaction: every column read, as read.
QString comeLetta(const Tabella* t, qint64 id, QVariantList& parametri) {
    StatoConnessione* s = stato(t->connessione);
    if (!s) return QString();
    auto it = s->lette.find(t->nomeServer);
    if (it == s->lette.end()) return QString();
    auto r = it->second.constFind(id);
    if (r == it->second.constEnd()) return QString();
    QString dove;
    for (size_t k = 0; k < t->colonne.size() && k < r->valori.size(); ++k) {
        if (!r->letta[k]) continue;
        const Colonna& col = t->colonne[k];
        dove += QStringLiteral(" AND %1 IS NOT DISTINCT FROM CAST(? AS %2)").arg(col.server, col.tipoConfronto);
        parametri << testoPerServer(r->valori[k]);
    }
    return dove;
}

void dimenticaLetta(const Tabella* t, qint64 id) {
    StatoConnessione* s = stato(t->connessione);
    if (!s) return;
    auto it = s->lette.find(t->nomeServer);
    if (it != s->lette.end()) it->second.remove(id);
}

int conflitto(sqlite3_vtab* vt) {
    impostaErrore(vt, QStringLiteral("[SQLSTATE %1] %2").arg(QLatin1String(kStatoConflitto), MessaggioConflitto()));
    return SQLITE_ERROR;
}

// True when a catalogue type name may be the cast of a value written to
// its column: the type itself, without a length (a cast to varchar(n) would
// cut a longer text without a word). Only the types a procedure's server
// holds are named, so nothing read from the server reaches a statement
// unchecked; a column of another type keeps the template's mapping.
bool castDelServer(const QString& tipo) {
    static const QStringList noti{QStringLiteral("int2"),    QStringLiteral("int4"),      QStringLiteral("int8"),
                                  QStringLiteral("float4"),  QStringLiteral("float8"),    QStringLiteral("numeric"),
                                  QStringLiteral("date"),    QStringLiteral("timestamp"), QStringLiteral("timestamptz"),
                                  QStringLiteral("varchar"), QStringLiteral("text"),      QStringLiteral("bpchar"),
                                  QStringLiteral("bool"),    QStringLiteral("bytea"),     QStringLiteral("time")};
    return noti.contains(tipo);
}

// Reads the catalogue's column types of every table of the connection's
// schema, or of one table only.
void leggiCatalogo(StatoConnessione& s, const QString& tabella = QString()) {
    QString sql = QStringLiteral(
        "SELECT c.relname, a.attname, y.typname FROM pg_catalog.pg_attribute a "
        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid JOIN pg_catalog.pg_type y ON y.oid = a.atttypid "
        "WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema()) "
        "AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped");
    QVariantList parametri;
    if (!tabella.isEmpty()) {
        sql += QStringLiteral(" AND c.relname = ?");
        parametri << tabella;
    }
    const Odbc::Risultato r = interrogaServer(s.c.get(), sql, parametri);
    if (!tabella.isEmpty()) s.tipiColonne[tabella];   // asked: not asked again when it has no columns
    for (const auto& riga : r.righe) s.tipiColonne[riga[0].toString()].insert(riga[1].toString(), riga[2].toString());
}

// Gives the columns of `t` the server's own types before its first write:
// a value is written in the type of the column that keeps it, never a
// narrower one (a staff code above 32767 in a column the template declares
// SHORT reaches the server's integer whole).
void tipiDelServer(Tabella* t) {
    if (t->tipiDelServer) return;
    StatoConnessione* s = stato(t->connessione);
    if (!s) return;
    if (!s->catalogoLetto) {
        leggiCatalogo(*s);
        s->catalogoLetto = true;
    }
    if (!s->tipiColonne.contains(t->nome)) leggiCatalogo(*s, t->nome);
    const QHash<QString, QString> tipi = s->tipiColonne.value(t->nome);
    for (Colonna& col : t->colonne) {
        const QString tipo = tipi.value(col.nome.toLower());
        if (!castDelServer(tipo)) continue;
        col.tipoServer = tipo;
        col.soloGiorno = tipo == QLatin1String("date");
    }
    t->tipiDelServer = true;
}

// True when a day-and-time text carries a time other than midnight.
bool haOra(const QString& testo) {
    if (testo.size() <= 10) return false;
    const QTime ora = QTime::fromString(testo.mid(11), QStringLiteral("HH:mm:ss"));
    return !ora.isValid() || ora != QTime(0, 0);
}

}  // namespace

namespace interno {

int xAggiorna(sqlite3_vtab* vt, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    Tabella* t = reinterpret_cast<Tabella*>(vt);
    try {
        Odbc::Connessione* c = connessioneDi(t);
        tipiDelServer(t);
        segnaScrittura(t);
        if (argc == 1) {
            const qint64 id = sqlite3_value_int64(argv[0]);
            QVariantList parametri{QString::number(id)};
            const QString dove = comeLetta(t, id, parametri);
            const int n = eseguiServer(c, QStringLiteral("DELETE FROM %1 WHERE id = CAST(? AS bigint)%2").arg(t->nomeServer, dove),
                                       parametri);
            dimenticaLetta(t, id);
            if (n == 0) return conflitto(vt);
            return SQLITE_OK;
        }
        QStringList nomi, valori;
        QVariantList parametri;
        for (size_t k = 0; k < t->colonne.size(); ++k) {
            const Colonna& col = t->colonne[k];
            sqlite3_value* v = argv[k + 2];
            if (sqlite3_value_nochange(v)) continue;
            std::optional<QVariant> sv = valoreServer(v, &col);
            if (!sv) {
                impostaErrore(vt, QStringLiteral("valore non valido per la colonna %1").arg(col.nome));
                return SQLITE_MISMATCH;
            }
            if (col.lunghezza > 0 && Dao::Caratteri(sv->toString()) > col.lunghezza) {
                impostaErrore(vt, QStringLiteral("il testo per la colonna %1 supera i %2 caratteri ammessi (%3)")
                                      .arg(col.nome)
                                      .arg(col.lunghezza)
                                      .arg(Dao::Caratteri(sv->toString())));
                return SQLITE_ERROR;
            }
            // A server made before its date columns kept a time would drop
            // it without a word: refused, naming the way to widen them.
            if (col.soloGiorno && haOra(sv->toString())) {
                impostaErrore(vt, QStringLiteral("la colonna %1 della tabella %2 sul server conserva solo il giorno e il valore %3 "
                                                 "ha anche un'ora: aggiornare il database del server con liq --server-update")
                                      .arg(col.nome, t->nome, sv->toString()));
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
            const Odbc::Risultato r = interrogaServer(c, sql, parametri);
            *rowid = r.righe.empty() ? 0 : r.righe.front().front().toLongLong();
            return SQLITE_OK;
        }
        QStringList assegna;
        for (int k = 0; k < nomi.size(); ++k) assegna << nomi[k] + QStringLiteral(" = ") + valori[k];
        const qint64 id = sqlite3_value_int64(argv[0]);
        if (nuovoId && sqlite3_value_int64(argv[1]) != id) {
            assegna << QStringLiteral("id = CAST(? AS integer)");
            parametri << QString::number(sqlite3_value_int64(argv[1]));
        }
        if (assegna.isEmpty()) return SQLITE_OK;
        parametri << QString::number(id);
        const QString dove = comeLetta(t, id, parametri);
        const int n = eseguiServer(c,
                                   QStringLiteral("UPDATE %1 SET %2 WHERE id = CAST(? AS bigint)%3")
                                       .arg(t->nomeServer, assegna.join(QStringLiteral(", ")), dove),
                                   parametri);
        dimenticaLetta(t, id);
        if (n == 0) return conflitto(vt);
        return SQLITE_OK;
    } catch (const Odbc::Errore& e) {
        return erroreOdbc(vt, e);
    }
}

}  // namespace interno

// ---- transactions -------------------------------------------------------

namespace {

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

void chiudiTransazione(StatoConnessione& s, bool conferma) {
    if (!s.inTransazione) return;
    s.inTransazione = false;
    // Its end too; then the connection's bound is back.
    struct LimiteDiNuovo {
        StatoConnessione& s;
        ~LimiteDiNuovo() {
            if (std::exchange(s.senzaLimite, false)) s.c->LimiteAttesa(-1);
        }
    } limite{s};
    s.savepoint.clear();
    s.lette.clear();
    ++istruzioniInviate();
    try {
        if (conferma) s.c->Commit();
        else s.c->Rollback();
    } catch (...) {
        s.c->Autocommit(true);
        throw;
    }
    s.c->Autocommit(true);
}

// The server savepoint that stands for SQLite's level n: the first one made
// at that level or deeper (levels made before this connection joined the
// transaction have none: nothing of theirs happened on the server).
std::optional<int> livelloServer(const StatoConnessione& s, int n) {
    auto it = s.savepoint.lower_bound(n);
    if (it == s.savepoint.end()) return std::nullopt;
    return *it;
}

}  // namespace

namespace interno {

bool& limiteDalBlocco() {
    static bool dalBlocco = false;
    return dalBlocco;
}

QString limiteAttesaTransazione() { return QStringLiteral("SELECT set_config('lock_timeout', CAST(? AS text), true)"); }

int xInizia(sqlite3_vtab* vt) {
    return conStato(vt, [](StatoConnessione& s) {
        if (s.inTransazione) return;
        s.c->Autocommit(false);
        s.inTransazione = true;
        s.savepoint.clear();
        s.lette.clear();
        // A save never waits without end for what another session holds
        // (a row it reads FOR UPDATE, a table it locked, a record's lock):
        // every wait of the transaction is bounded as the record's lock is,
        // then the save says the archive is busy and the typing stays. A
        // transaction that begins with the record's lock gets the bound
        // from the lock's own statement, at no cost.
        if (!limiteDalBlocco()) interrogaServer(s.c.get(), limiteAttesaTransazione(), {QString::number(Dao::kAttesaBloccoMs)});
    });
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
        eseguiServer(s.c.get(), QStringLiteral("SAVEPOINT liq_sp%1").arg(n));
        s.savepoint.insert(n);
    });
}

int xRilascia(sqlite3_vtab* vt, int n) {
    return conStato(vt, [n](StatoConnessione& s) {
        if (!s.inTransazione) return;
        const auto l = livelloServer(s, n);
        if (!l) return;
        eseguiServer(s.c.get(), QStringLiteral("RELEASE SAVEPOINT liq_sp%1").arg(*l));
        s.savepoint.erase(s.savepoint.lower_bound(*l), s.savepoint.end());
    });
}

int xTornaA(sqlite3_vtab* vt, int n) {
    return conStato(vt, [n](StatoConnessione& s) {
        if (!s.inTransazione) return;
        const auto l = livelloServer(s, n);
        if (!l) return;
        eseguiServer(s.c.get(), QStringLiteral("ROLLBACK TO SAVEPOINT liq_sp%1").arg(*l));
        // The savepoint itself stays; the deeper ones are gone.
        s.savepoint.erase(s.savepoint.upper_bound(*l), s.savepoint.end());
    });
}

}  // namespace interno

}  // namespace TabelleCollegate
