// The server layer's watch over what this computer holds on the server and
// what its windows were loaded from:
// - the sign of life of its login (a session-level advisory lock on its
//   login row), kept by a thread of its own through server restarts, a
//   session ended and a cut network, so that the computer stays known
//   while it runs whether or not the clerk does anything;
// - the judgement of the others' signs of life, which gives a computer the
//   renewal period to take its own again before anybody takes it for gone;
// - the procedure database the run loaded from, which a restore made
//   elsewhere replaces with another (a new database, with a new number on
//   the server): a computer that finds itself on another one writes
//   nothing more into it and says so;
// - what a start is told of a restore of its own cut off after its swap.
#include "serverdb/PGLibreria.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreriaInterno.h"
#include "serverdb/PGPelmatro.h"

#include <QCoreApplication>
#include <QDate>
#include <QThread>
#include <QTime>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <pthread.h>

namespace PGLibreria {

using namespace interno;

namespace {

// A server session by its process and the moment it began: together they
// name it whatever the server did since (a process number alone may be
// another session's after a restart).
struct SessioneDellAccesso {
    QString processo, inizio;
};

// A renewal the server refuses for a reason no waiting changes: the user
// has logged in on another computer since this one lost its session.
class AccessoNegato : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the login's watch keeps, shared by its thread and the program's.
// The mutex guards every member and the session connection itself: a
// renewal replaces the connection in place (Subentra), and the program's
// own reconnection may do it too.
struct TenutaAccesso {
    std::timed_mutex m;
    std::condition_variable_any cv;
    bool fine = false;      // the watch is over (asked to end, or nothing left to keep)
    bool subito = false;    // look now instead of at the next period
    Odbc::Connessione* sessione = nullptr;   // owned by the run's copy (FineSessioneAccesso)
    qint64 id = 0;                            // the login row it keeps alive
    std::optional<SessioneDellAccesso> server;   // the server session holding the lock
    // Taken on the program's thread: the watch reads no settings of its own.
    QString stringaControllo, stringaSessione, computer, utente, procedura;
    QString rifiuto;          // a refusal no waiting changes; "" none
    bool rifiutoDetto = false;   // the clerk heard it (the program's thread only)
    std::thread filo;

    void ferma() {
        {
            const std::lock_guard<std::timed_mutex> chiave(m);
            fine = true;
        }
        cv.notify_all();
        if (filo.joinable() && filo.get_id() != std::this_thread::get_id()) filo.join();
    }
};

// The run keeps its session connection with this deleter: the watch ends
// (its thread joined) before the connection closes.
struct FineSessioneAccesso {
    std::shared_ptr<TenutaAccesso> tenuta;
    void operator()(Odbc::Connessione* c) const {
        tenuta->ferma();
        delete c;
    }
};

std::shared_ptr<TenutaAccesso> tenutaDi(const std::shared_ptr<Odbc::Connessione>& sessione) {
    const auto* d = std::get_deleter<FineSessioneAccesso>(sessione);
    return d ? d->tenuta : nullptr;
}

// True on the watch's own thread.
thread_local bool nellaSorveglianza = false;

// Something the program's thread must do for the watch (write the log,
// tell the clerk) at the next action's end, provided the watch is still
// the current run's: a test's run that ended leaves nothing to the next.
void perIlProgramma(const std::shared_ptr<TenutaAccesso>& t, std::function<void(TenutaAccesso&)> cosa) {
    Odbc::AvvisoAFineAzione([w = std::weak_ptr<TenutaAccesso>(t), cosa = std::move(cosa)] {
        const std::shared_ptr<TenutaAccesso> t = w.lock();
        if (t && tenutaDi(Ambiente::Corrente().ConnessioneSessione) == t) cosa(*t);
    });
}

// The operations log takes a line from the program's thread only.
void registraAccesso(const std::shared_ptr<TenutaAccesso>& t, const QString& riga) {
    if (!nellaSorveglianza) ScriviLog(riga);
    else perIlProgramma(t, [riga](TenutaAccesso&) { ScriviLog(riga); });
}

// True when the session holds the lock and the login row (with its
// Connect row) is there. Raises when the session is gone.
bool sessioneTiene(TenutaAccesso& t) {
    const Odbc::Risultato r = t.sessione->Interroga(
        QStringLiteral("SELECT CAST(EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() AND granted "
                       "AND classid = %1 AND objid = CAST(CAST(? AS integer) AS oid) AND objsubid = 2) AS integer), "
                       "CAST(EXISTS (SELECT 1 FROM \"BLOK\" b JOIN \"Connect\" x ON x.\"BlokID\" = b.\"ID\" "
                       "WHERE b.\"ID\" = CAST(? AS integer)) AS integer)")
            .arg(kChiaviPresenza),
        {t.id, t.id});
    return !r.righe.empty() && r.righe[0][0].toInt() == 1 && r.righe[0][1].toInt() == 1;
}

// Takes the sign of life of login row `id` on `c`, and reads which server
// session holds it; none when the lock cannot be had or the row has no
// Connect row (a start elsewhere found it unheld and cleaned it away: the
// lock goes back, since it keeps nobody out).
std::optional<SessioneDellAccesso> prendiSullaSessione(Odbc::Connessione& c, qint64 id) {
    if (!prendiPresenza(c, id)) return std::nullopt;
    const Odbc::Risultato r = c.Interroga(
        QStringLiteral("SELECT pg_backend_pid(), (SELECT CAST(backend_start AS text) FROM pg_stat_activity WHERE pid = pg_backend_pid()), "
                       "CAST(EXISTS (SELECT 1 FROM \"Connect\" WHERE \"BlokID\" = CAST(? AS integer)) AS integer)"),
        {id});
    if (r.righe.empty() || r.righe[0][2].toInt() == 0) {
        c.Esegui(QStringLiteral("SELECT pg_advisory_unlock(%1, CAST(? AS integer))").arg(kChiaviPresenza), {id});
        return std::nullopt;
    }
    return SessioneDellAccesso{r.righe[0][0].toString(), r.righe[0][1].toString()};
}

// Ends the session that held this login before, when the server still has
// it (the network went and the server did not: it is ours), waiting up to
// ten seconds for it to go; false while it is still there.
bool finisciSessioneDellAccesso(Odbc::Connessione& c, const SessioneDellAccesso& s) {
    const Odbc::Risultato r =
        c.Interroga(QStringLiteral("SELECT CAST(pg_terminate_backend(pid, 10000) AS integer) FROM pg_stat_activity "
                                   "WHERE pid = CAST(? AS integer) AND CAST(backend_start AS text) = ?"),
                    {s.processo, s.inizio});
    return r.righe.empty() || r.righe.front().front().toString() == QLatin1String("1");
}

// The login's sign of life taken again, with the watch's lock held and
// `controllo` a live connection to the control database: the old session
// ended, the login row written again when a start removed it, a new
// session holding the lock in the old one's place. Raises AccessoNegato
// when the user has logged in on another computer since; anything else
// (the server away, the old session not yet ended) is for a later try.
void rinnova(const std::shared_ptr<TenutaAccesso>& tenuta, Odbc::Connessione& controllo) {
    TenutaAccesso& t = *tenuta;
    if (t.server && !finisciSessioneDellAccesso(controllo, *t.server))
        throw std::runtime_error("la sessione precedente di questo computer e' ancora attiva sul server");
    t.server.reset();
    qint64 id = t.id;
    const bool presente =
        !controllo
             .Scalare(QStringLiteral("SELECT 1 FROM \"BLOK\" b WHERE b.\"ID\" = CAST(? AS integer) AND b.\"TREK\" = 'LOGIN' "
                                     "AND EXISTS (SELECT 1 FROM \"Connect\" x WHERE x.\"BlokID\" = b.\"ID\")"),
                     {id})
             .isNull();
    if (!presente) {
        // A start elsewhere found no sign of life and cleaned the logins
        // away: this one is written again, as the login writes it, unless
        // the user has logged in on another computer since (judged as
        // every login is: a computer renewing its own is not gone).
        const Odbc::Risultato altri = controllo.Interroga(
            QStringLiteral("SELECT \"ID\", \"Computer\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"=? AND \"Procedura\"=? "
                           "AND \"Computer\"<>?"),
            {t.utente, t.procedura, t.computer});
        QList<qint64> ids;
        for (const auto& riga : altri.righe)
            if (!riga[0].isNull()) ids << riga[0].toLongLong();
        const QSet<qint64> vivi = righeVive(controllo, ids);
        for (const auto& riga : altri.righe)
            if (!riga[0].isNull() && vivi.contains(riga[0].toLongLong()))
                throw AccessoNegato(QStringLiteral("l'utente %1 di questo computer e' ora collegato da un altro computer (%2)")
                                        .arg(t.utente, riga[1].toString())
                                        .toStdString());
        // What is left of the old row goes in the same statement.
        id = controllo
                 .Scalare(QStringLiteral("WITH d AS (DELETE FROM \"BLOK\" WHERE \"ID\" = CAST(? AS integer) AND \"TREK\" = 'LOGIN'), "
                                         "b AS (INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"XDate\", \"XTime\", \"Procedura\") "
                                         "VALUES ('LOGIN', ?, ?, CAST(? AS date), CAST(? AS time), ?) RETURNING \"ID\"), "
                                         "n AS (INSERT INTO \"Connect\" (\"BlokID\") SELECT b.\"ID\" FROM b) SELECT \"ID\" FROM b"),
                          {id, t.computer, t.utente, QDate::currentDate().toString(Qt::ISODate),
                           QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), t.procedura})
                 .toLongLong();
        registraAccesso(tenuta, QStringLiteral("Accesso di questo computer registrato di nuovo sul server dopo la ripresa della connessione"));
    }
    std::unique_ptr<Odbc::Connessione> nuova = ApriConnessione(t.stringaSessione, 3);
    const std::optional<SessioneDellAccesso> s = prendiSullaSessione(*nuova, id);
    if (!s) throw std::runtime_error("la registrazione dell'accesso di questo computer non c'e' piu' sul server");
    t.sessione->Subentra(*nuova);
    t.id = id;
    t.server = s;
}

// The text of a refusal for the clerk, and the run read-only from then on:
// a computer its user has left for another writes nothing more.
QString testoAccessoNegato(const QString& motivo) {
    return QStringLiteral("Questo computer non e' piu' collegato alla procedura sul server: %1.\r\n"
                          "Il server non ha avuto notizie di questo computer per un po' (riavviato, o la rete interrotta) e "
                          "nel frattempo l'utente e' entrato da un altro computer.\r\n"
                          "Da qui non si registra piu' nulla: le finestre restano aperte per essere consultate. "
                          "Chiudere la procedura su questo computer.")
        .arg(motivo);
}

void inSolaLetturaPerAccessoNegato(const QString& motivo) {
    Ambiente& a = Ambiente::Corrente();
    a.SoloLettura = -1;
    a.AvvisoServer = QStringLiteral("%1: chiudere la procedura su questo computer").arg(motivo);
}

// The watch: every period a look at the session; a session gone is
// renewed at once, and again every half second while the server does not
// answer. It waits on the server only through connections with bounded
// waits (a login time-out, a socket that gives up), never on the program.
void sorveglia(const std::shared_ptr<TenutaAccesso>& t) {
    Odbc::SegnaFiloDiSorveglianza();
    nellaSorveglianza = true;
    pthread_setname_np(pthread_self(), "liq-presenza");
    std::unique_lock<std::timed_mutex> chiave(t->m);
    while (!t->fine) {
        bool bene = false;
        try {
            bene = sessioneTiene(*t);
        } catch (const std::exception&) {
            bene = false;
        }
        if (!bene) {
            try {
                std::unique_ptr<Odbc::Connessione> controllo = ApriConnessione(t->stringaControllo, 3);
                rinnova(t, *controllo);
                bene = true;
                registraAccesso(t, QStringLiteral("Segno di vita di questo computer ripreso sul server con una nuova sessione"));
            } catch (const AccessoNegato& e) {
                t->rifiuto = QString::fromStdString(e.what());
                t->fine = true;
                const QString motivo = t->rifiuto;
                perIlProgramma(t, [motivo](TenutaAccesso& tenuta) {
                    ScriviLog(QStringLiteral("Accesso di questo computer non ripreso: ") + motivo);
                    inSolaLetturaPerAccessoNegato(motivo);
                    // The procedure's connection, when it outlived the
                    // login's session, takes no write from now on either
                    // (a lost one is made so by its reconnection).
                    try {
                        if (const auto c = connessioneProcedura()) c->Esegui(QStringLiteral("SET default_transaction_read_only = on"));
                    } catch (const Odbc::Errore&) {
                    }
                    if (std::exchange(tenuta.rifiutoDetto, true)) return;
                    Sistema::MsgBox(testoAccessoNegato(motivo), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"),
                                    Sistema::Icona::Attenzione);
                });
                break;
            } catch (const std::exception&) {
                // The server does not answer yet, or the old session has
                // not ended yet: tried again shortly.
            }
        }
        t->cv.wait_for(chiave, std::chrono::milliseconds(bene ? kVerificaPresenzaMs : 500), [&] { return t->fine || t->subito; });
        t->subito = false;
    }
}

// ---- The procedure database the run loaded from -------------------------------

struct IdentitaProcedura {
    qint64 oid = 0;           // pg_database's oid of the database the start opened
    bool sostituito = false;  // a reconnection found another one under its name
};

IdentitaProcedura& identitaProcedura() {
    static IdentitaProcedura i;
    return i;
}

qint64 oidDelDatabase(Odbc::Connessione& c) {
    return c.Scalare(QStringLiteral("SELECT CAST(oid AS bigint) FROM pg_database WHERE datname = current_database()")).toLongLong();
}

const QString kTestoSostituito =
    QStringLiteral("I dati dell'ufficio sul server sono stati sostituiti da un ripristino di una copia di sicurezza, fatto da un altro "
                   "computer mentre questo non era collegato al server.\r\n"
                   "Le finestre aperte mostrano i dati di prima del ripristino: quanto vi e' stato digitato non puo' essere "
                   "registrato, e da questo computer non si registra piu' nulla fino a quando la procedura non viene riavviata.\r\n"
                   "Annotare quanto serve, chiudere la procedura e riavviarla: si lavorera' sui dati ripristinati.");

}  // namespace

// ---------------------------------------------------------------------------
// The login's sign of life
// ---------------------------------------------------------------------------

QString StringaConnessioneSessione(const QString& server) {
    QString s = StringaConnessionePostGre(server, kControllo);
    // libpq's own option, beside the keepalives the string already asks
    // for: it acts on data sent and not acknowledged (the watch's looks).
    s.replace(QStringLiteral("pqopt={"), QStringLiteral("pqopt={tcp_user_timeout=20000 "));
    return s;
}

std::shared_ptr<Odbc::Connessione> TieniAccesso(std::unique_ptr<Odbc::Connessione> sessione, qint64 id) {
    auto t = std::make_shared<TenutaAccesso>();
    const QString server = LeggiServerPostGre();
    t->stringaControllo = StringaConnessionePostGre(server, kControllo);
    t->stringaSessione = StringaConnessioneSessione(server);
    t->computer = computer();
    t->utente = Ambiente::Corrente().UtenteCorrente;
    t->procedura = procedura();
    t->id = id;
    t->server = prendiSullaSessione(*sessione, id);
    // Not taken (the row cleaned away by a start elsewhere meanwhile): the
    // watch's first look, at once, writes it again.
    t->sessione = sessione.get();
    std::shared_ptr<Odbc::Connessione> tenuta(sessione.release(), FineSessioneAccesso{t});
    t->filo = std::thread([t] { sorveglia(t); });
    return tenuta;
}

void FineSorveglianzaAccesso() {
    if (const std::shared_ptr<TenutaAccesso> t = tenutaDi(Ambiente::Corrente().ConnessioneSessione)) t->ferma();
}

bool interno::rinnovaAccesso(Odbc::Connessione& controllo) {
    const std::shared_ptr<TenutaAccesso> t = tenutaDi(Ambiente::Corrente().ConnessioneSessione);
    if (!t) return true;
    std::unique_lock<std::timed_mutex> chiave(t->m, std::defer_lock);
    // The watch is at it, on connections whose waits are bounded: it
    // renews by itself, and the program goes on meanwhile.
    if (!chiave.try_lock_for(std::chrono::seconds(15))) return true;
    const auto negato = [&] {
        inSolaLetturaPerAccessoNegato(t->rifiuto);
        // Said once, at this action's end, as the watch would have said it.
        if (!std::exchange(t->rifiutoDetto, true))
            Odbc::AvvisoAFineAzione([motivo = t->rifiuto, quale = &Ambiente::Corrente()] {
                if (&Ambiente::Corrente() != quale) return;
                Sistema::MsgBox(testoAccessoNegato(motivo), Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"),
                                Sistema::Icona::Attenzione);
            });
        return false;
    };
    if (!t->rifiuto.isEmpty()) return negato();
    if (t->fine) return true;
    try {
        if (sessioneTiene(*t)) return true;
    } catch (const std::exception&) {
    }
    try {
        rinnova(t, controllo);
    } catch (const AccessoNegato& e) {
        t->rifiuto = QString::fromStdString(e.what());
        t->fine = true;
        ScriviLog(QStringLiteral("Accesso di questo computer non ripreso: ") + t->rifiuto);
        return negato();
    } catch (const std::exception& e) {
        // Not yet (the old session still on the server, the row not yet
        // readable): the sign of life is the watch's, which tries again
        // shortly; the program's own connections do not wait for it.
        ScriviLog(QStringLiteral("Segno di vita di questo computer non ancora ripreso: ") + QString::fromUtf8(e.what()));
        t->subito = true;
    }
    t->cv.notify_all();
    return true;
}

// ---------------------------------------------------------------------------
// The others' signs of life
// ---------------------------------------------------------------------------

QSet<qint64> interno::righeVive(Odbc::Connessione& sonda, const QList<qint64>& blokId, bool bastaUna) {
    if (blokId.isEmpty()) return {};
    QStringList testi;
    for (const qint64 id : blokId) testi << QString::number(id);
    // Held by the probing session itself (alive), or tried and given back
    // at once, as rigaBloccata does it.
    const QString tenuta =
        QStringLiteral("(CASE WHEN EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.pid = pg_backend_pid() "
                       "AND l.granted AND l.classid = %1 AND l.objid = CAST(x AS oid) AND l.objsubid = 2) THEN true "
                       "WHEN pg_try_advisory_lock(%1, x) THEN NOT pg_advisory_unlock(%1, x) ELSE true END)")
            .arg(kChiaviPresenza);
    // The server waits itself, a quarter of a second a round, while more
    // are free than the caller can bear (none, or all but one), up to the
    // renewal period from the statement's start.
    const QString sql =
        QStringLiteral("WITH RECURSIVE giro(n, liberi) AS ("
                       "SELECT 0, ARRAY(SELECT x FROM unnest(CAST(? AS integer[])) AS x WHERE NOT %1) "
                       "UNION ALL "
                       "SELECT giro.n + 1, ARRAY(SELECT x FROM unnest(giro.liberi) AS x WHERE NOT %1) "
                       "FROM giro, LATERAL (SELECT pg_sleep(0.25) WHERE giro.n >= 0) AS pausa "
                       "WHERE cardinality(giro.liberi) > CAST(? AS integer) "
                       "AND clock_timestamp() < statement_timestamp() + CAST(? AS interval)) "
                       "SELECT array_to_string(liberi, ',') FROM giro ORDER BY n DESC LIMIT 1")
            .arg(tenuta);
    const int soglia = bastaUna ? static_cast<int>(blokId.size()) - 1 : 0;
    const QVariant liberi = sonda.Scalare(
        sql, {QLatin1Char('{') + testi.join(QLatin1Char(',')) + QLatin1Char('}'), soglia,
              QStringLiteral("%1 milliseconds").arg(kRinnovoPresenzaMs)});
    QSet<qint64> vivi(blokId.begin(), blokId.end());
    for (const QString& x : liberi.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) vivi.remove(x.toLongLong());
    return vivi;
}

// ---------------------------------------------------------------------------
// The procedure database the run loaded from
// ---------------------------------------------------------------------------

void interno::ricordaDatabaseProcedura(Odbc::Connessione& c) { identitaProcedura() = {oidDelDatabase(c), false}; }

void interno::verificaDatabaseProcedura(Odbc::Connessione& nuova) {
    IdentitaProcedura& i = identitaProcedura();
    const qint64 oid = oidDelDatabase(nuova);
    if (i.oid == 0) i.oid = oid;
    if (oid == i.oid) return;
    // Another database under the procedure's name: a restore swapped it in
    // while this computer was away. The server itself refuses every write
    // of this connection, whatever window it comes from; the database
    // remembered stays the old one, so every later connection is refused
    // the same way.
    nuova.Esegui(QStringLiteral("SET default_transaction_read_only = on"));
    if (i.sostituito) return;
    i.sostituito = true;
    Ambiente& a = Ambiente::Corrente();
    a.SoloLettura = -1;
    a.AvvisoServer = QStringLiteral("i dati dell'ufficio sul server sono stati sostituiti da un ripristino: riavviare la procedura");
    ScriviLog(QStringLiteral("Il database della procedura sul server non e' piu' quello caricato all'avvio (%1, ora %2): sostituito da "
                             "un ripristino. La procedura resta in sola lettura fino al riavvio")
                  .arg(i.oid)
                  .arg(oid));
    Odbc::AvvisoAFineAzione([quale = &a] {
        if (&Ambiente::Corrente() != quale || !identitaProcedura().sostituito) return;
        Sistema::MsgBox(kTestoSostituito, Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    });
}

// ---------------------------------------------------------------------------
// A restore, as the next start sees it
// ---------------------------------------------------------------------------

QString ProcRipristino() { return QStringLiteral("RST") + procedura(); }

QStringList DatabaseConservati(Odbc::Connessione& c) {
    const QString nome = PGPelmatro::NomeDataBaseServer(Libreria::CodiceProcedura());
    QStringList n;
    for (const auto& r : c.Interroga(QStringLiteral("SELECT datname FROM pg_database WHERE datname ~ ? ORDER BY datname"),
                                     {QStringLiteral("^%1_OLD_[0-9]{8}_[0-9]{6}(_[0-9]+)?$").arg(nome)})
                             .righe)
        n << r[0].toString();
    return n;
}

void RipristinoCompletatoAllAvvio() {
    try {
        Odbc::Connessione& c = controllo();
        // The number of the procedure database the start has just opened
        // (nothing can rename it while that connection lives) and the
        // mark, in one read.
        const QVariantList chi{ProcRipristino(), computer()};
        const Odbc::Risultato r = c.Interroga(
            QStringLiteral("SELECT (SELECT CAST(oid AS bigint) FROM pg_database WHERE datname = ?), "
                           "CAST(EXISTS (SELECT 1 FROM \"Konvert\" WHERE \"Proc\" = ? AND \"Stato\" = ?) AS integer)"),
            {PGPelmatro::NomeDataBaseServer(Libreria::CodiceProcedura()), chi[0], chi[1]});
        if (r.righe.empty()) return;
        identitaProcedura() = {r.righe[0][0].toLongLong(), false};
        if (r.righe[0][1].toInt() != 1) return;
        const QStringList conservati = DatabaseConservati(c);
        ScriviLog(QStringLiteral("Ripristino avviato da questo computer e interrotto dopo lo scambio dei database: i dati sono quelli "
                                 "della copia"));
        QString testo = QStringLiteral("Ripristino eseguito.\r\nIl ripristino della copia di sicurezza avviato da questo computer si e' "
                                       "interrotto dopo aver sostituito i dati dell'ufficio sul server, che ora sono quelli della copia: "
                                       "non occorre ripeterlo.");
        if (!conservati.isEmpty())
            testo += QStringLiteral("\r\nIl database sostituito resta sul server come %1 fino al prossimo ripristino.").arg(conservati.last());
        Sistema::MsgBox(testo, Sistema::Pulsanti::OK, QStringLiteral("RIPRISTINO DBASE"), Sistema::Icona::Informazione);
        c.Esegui(QStringLiteral("DELETE FROM \"Konvert\" WHERE \"Proc\" = ? AND \"Stato\" = ?"), chi);
    } catch (const Odbc::Errore& e) {
        // Told at a later start instead; the database's number is then
        // learned at the first reconnection.
        identitaProcedura() = {};
        registraErrore(QStringLiteral("RipristinoCompletatoAllAvvio"), e);
    }
}

}  // namespace PGLibreria
