// The server layer's side of a lost connection: new connections in the
// old ones' places, what the clerk is told when the work in hand was lost
// on its way, and what a save of the one save road needs to find out
// itself whether its commit reached the server.
#include "serverdb/PGLibreria.h"

#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/MSS.h"
#include "frame/Library.h"
#include "masks/Mask.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "platform/VRDesktop.h"
#include "serverdb/PGAvvioAnticipato.h"
#include "serverdb/PGLibreriaInterno.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <pthread.h>

namespace PGLibreria {

using namespace interno;

// The waits for the server that the program makes on purpose fit within
// its bound on a wait for an answer: a sign of life found free is watched
// for the renewal period in one statement, and a session ended waits up to
// ten seconds for it to go.
static_assert(kRinnovoPresenzaMs + 2000 <= Odbc::kAttesaRispostaMs && 10000 + 2000 <= Odbc::kAttesaRispostaMs);

namespace {

// A server session: its process and the moment it began, which together
// name it whatever the server did since (a process number alone may be
// another session's after a restart).
struct SessioneServer {
    QString processo, inizio;
};

// The session that carries the run's saves.
std::optional<SessioneServer>& sessioneRegistrazioni() {
    static std::optional<SessioneServer> s;
    return s;
}

// Ends `sessione` on the server, waiting up to ten seconds for it to go;
// false while it is still there.
bool terminaSessione(Odbc::Connessione& c, const SessioneServer& sessione) {
    const Odbc::Risultato r =
        c.Interroga(QStringLiteral("SELECT CAST(pg_terminate_backend(pid, 10000) AS integer) FROM pg_stat_activity "
                                   "WHERE pid = CAST(? AS integer) AND CAST(backend_start AS text) = ?"),
                    {sessione.processo, sessione.inizio});
    return r.righe.empty() || r.righe.front().front().toString() == QLatin1String("1");
}

int& attesaRiconnessione() {
    static int ms = 30000;
    return ms;
}

// What a direct transaction whose commit failed was saving (see
// InTransazioneDiretta): until the handler of the lost connection has said
// it, or the next such transaction begins.
std::optional<QString>& confermaDirettaIncerta() {
    static std::optional<QString> cosa;
    return cosa;
}

// Set when the clerk, told that the server does not answer, chose to close
// the program: every handler of the same fall (a statement's own
// reconnection asked, then the action's handler or the save road) ends it
// without waiting or asking again. Whoever ends the program clears it.
bool& chiusuraScelta() {
    static bool scelta = false;
    return scelta;
}

// The status line says what the program is doing while the window cannot
// answer: painted at once, since no event runs until the wait is over. A
// wait is said in the colour of a wait, its happy end as a step done.
void avvisoAttesa(const QString& testo, bool finita = false) {
    if (finita) MSS::Conferma(testo);
    else MSS::Avviso(testo);
    if (Desktop* d = Ambiente::Corrente().FinestraPrincipale) d->repaint();
}

}  // namespace

void interno::dimenticaSessioneRegistrazioni() { sessioneRegistrazioni().reset(); }

// ---------------------------------------------------------------------------
// A lost connection
// ---------------------------------------------------------------------------

void RiconnettiServer() {
    Ambiente& a = Ambiente::Corrente();
    const QString server = LeggiServerPostGre();
    // The links' connection as the start opens it (StringaConnessioneProcedura:
    // no driver savepoint per statement inside the program's transactions),
    // not with the driver's defaults after the first lost connection.
    // A try gives up within seconds: on a network that holds the
    // connections, a login waits for its time-out, and the wait for the
    // server tries again.
    auto procedura_ = ApriConnessione(StringaConnessioneProcedura(server), 3);
    auto controllo_ = ApriConnessione(StringaConnessionePostGre(server, kControllo), 3);
    // A database other than the one the windows were loaded from (a
    // restore swapped it in meanwhile) takes no write from them.
    verificaDatabaseProcedura(*procedura_);
    // The login's sign of life, unless its watch has taken it again
    // already. One it may not take again (the user has logged in on
    // another computer meanwhile) leaves the windows to be read: the
    // server itself then refuses every write of the procedure's
    // connection, and the clerk is told why at the action's end.
    if (a.ConnessioneSessione && !rinnovaAccesso(*controllo_))
        procedura_->Esegui(QStringLiteral("SET default_transaction_read_only = on"));
    // The new connections take the old ones' places inside the objects
    // everyone holds (the linked tables, a statement that waits to run
    // again), each in the mode the old one was in: a transaction begun on
    // it and found lost at its first statement goes on on the new one.
    const auto subentra = [](Odbc::Connessione* vecchia, std::unique_ptr<Odbc::Connessione> nuova) {
        if (!vecchia) return std::shared_ptr<Odbc::Connessione>(std::move(nuova));
        if (!vecchia->InAutocommit()) nuova->Autocommit(false);
        vecchia->Subentra(*nuova);
        return std::shared_ptr<Odbc::Connessione>();
    };
    const auto collegata = TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(kConnessioneProcedura));
    if (auto c = subentra(collegata.get(), std::move(procedura_)))
        TabelleCollegate::ImpostaConnessione(QString::fromLatin1(kConnessioneProcedura), std::move(c));
    if (a.DatabaseControllo) subentra(a.DatabaseControllo.get(), std::move(controllo_));
    else a.DatabaseControllo = std::move(controllo_);
    dimenticaSessioneRegistrazioni();
    Odbc::DimenticaPerdita();
}

namespace {

// What a try to reconnect came to: the new connections in place; or not,
// with the reason in the clerk's words when the server answered and
// refused them (empty: it did not answer).
struct Riconnessione {
    bool fatta = false;
    QString rifiuto;
};

// Why a reconnection failed, when the server is there and said no: the
// reconnection's own reasons, if any (its texts are the clerk's already),
// and the server's refusals by their kind (a password file missing is a
// password refused), the server's text going to the log only. Nothing when the
// server did not answer (it is down, restarting or out of reach): that is
// waited for. A login taken over by another computer, or a database
// replaced by a restore, is no refusal: the reconnection completes
// read-only and the clerk is told why once (rinnovaAccesso,
// verificaDatabaseProcedura).
std::optional<QString> motivoRifiuto(const std::exception& e) {
    const auto* o = dynamic_cast<const Odbc::Errore*>(&e);
    if (!o) return QString::fromUtf8(e.what());
    // A connection refused or cut, a server starting or stopping, or one
    // with no room for another session now: all pass by themselves.
    if (o->ConnessionePersa() || o->SqlState() == QLatin1String("53300")) return std::nullopt;
    if (o->SqlState() == QLatin1String("28P01"))
        return QStringLiteral("il server non accetta la password del programma (file %1)").arg(Odbc::FilePasswordServer());
    if (o->SqlState() == QLatin1String("28000")) return QStringLiteral("il server non accetta l'utente del programma");
    if (o->SqlState() == QLatin1String("3D000")) return QStringLiteral("il database della procedura non c'e' piu' sul server");
    return QStringLiteral("il server ha rifiutato il collegamento (i dettagli sono nel file %1)").arg(FileLog());
}

// A time that may have begun before it was measured here: the server's
// absence counts from the moment a statement began to wait for it.
class TempoAssente {
public:
    explicit TempoAssente(qint64 giaMs = 0) : gia_(giaMs) { t_.start(); }
    qint64 Ms() const { return gia_ + t_.elapsed(); }

private:
    QElapsedTimer t_;
    qint64 gia_;
};

// Keys typed while the window waited for the server were meant for what
// it showed then: delivered afterwards they would land wherever the focus
// is by then (another field, the box that asks whether to wait again, and
// a letter there could answer it). They are dropped: the window system's
// events that came meanwhile are taken now, keys left out.
class TastiDellAttesa : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return QObject::eventFilter(o, e);
        }
    }
};

void scartaTastiDellAttesa() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    TastiDellAttesa filtro;
    QCoreApplication::instance()->installEventFilter(&filtro);
    // What is waiting is taken, and nothing more is waited for.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::instance()->removeEventFilter(&filtro);
}

// After a box that said the server refused the new connections, a few
// seconds of tries before it is asked again (never longer than the
// reconnection's wait): Enter would otherwise bring the same box straight
// back.
constexpr int kRitentaDopoRifiutoMs = 5000;
qint64 ritentaDopoRifiuto() { return std::min<qint64>(kRitentaDopoRifiutoMs, attesaRiconnessione()); }

// New connections in the old ones' places (RiconnettiServer), tried again
// while the server restarts, until the reconnection's wait since `giro`
// began is over (a start that may lie before the call: a statement that
// waited for an answer in vain). The clerk sees on the status line that
// the program waits: at once when the server has been silent already
// (`subito`), else from the first try that fails (a server restarted a
// moment ago answers the first). A server that answers and refuses is not
// waited for: its reason comes back after `ritentaMs` of tries.
Riconnessione riconnettiAttendendo(const TempoAssente& giro, qint64 ritentaMs, bool subito) {
    bool avvisato = false;
    QElapsedTimer tentativi;
    tentativi.start();
    const qint64 attesa = std::max<qint64>(attesaRiconnessione(), ritentaMs);
    const auto avvisa = [&] {
        if (avvisato) return;
        ScriviLog(QStringLiteral("Server non raggiungibile: attesa della riconnessione"));
        const qint64 resta = attesa - giro.Ms();
        avvisoAttesa(QStringLiteral("Connessione al server interrotta: attendere, la procedura riprende appena il server "
                                    "risponde (al massimo %1 secondi)...")
                         .arg(std::max<qint64>(1, (resta + 999) / 1000)));
        avvisato = true;
    };
    // What was typed meanwhile goes, however the wait ends.
    struct Fine {
        const bool& avvisato;
        ~Fine() {
            if (avvisato) scartaTastiDellAttesa();
        }
    } fine{avvisato};
    if (subito) avvisa();
    for (;;) {
        try {
            RiconnettiServer();
            if (avvisato) avvisoAttesa(QStringLiteral("Connessione al server ripristinata."), true);
            return {true, QString()};
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception& r) {
            const std::optional<QString> rifiuto = motivoRifiuto(r);
            if (rifiuto ? tentativi.elapsed() >= ritentaMs : giro.Ms() >= attesa) {
                ScriviLog(QStringLiteral("Riconnessione al server non riuscita: ") + QString::fromUtf8(r.what()));
                if (avvisato || rifiuto)
                    avvisoAttesa(rifiuto ? QStringLiteral("Collegamento al server non ripristinato.") : QStringLiteral("Il server non risponde."));
                return {false, rifiuto.value_or(QString())};
            }
            avvisa();
            QThread::msleep(500);
        }
    }
}

// The open windows, by their titles, as the clerk sees them on the window
// bar (the menu page aside).
QStringList finestreAperte() {
    QStringList titoli;
    const VRDesktop* d = Ambiente::Corrente().DesktopControl;
    if (!d) return titoli;
    for (VRFinestra* f : d->Windows()) {
        if (!f || !f->Aperta() || f->FinestraFissa() || !f->Widget()) continue;
        const QString t = f->Widget()->windowTitle().trimmed();
        if (!t.isEmpty()) titoli << QStringLiteral("\"%1\"").arg(t);
    }
    return titoli;
}

}  // namespace

QString TestoAttesaServer(const QString& rifiuto, qint64 secondi, const QString& lavoro, const QStringList& finestre) {
    QString testo = rifiuto.isEmpty() ? QStringLiteral("Il server non risponde da %1 secondi.").arg(secondi)
                                      : QStringLiteral("Il collegamento al server non si e' potuto ripristinare: %1.").arg(rifiuto);
    testo += QStringLiteral("\r\n\r\n");
    if (!lavoro.isEmpty()) testo += lavoro + QStringLiteral("\r\n\r\n");
    testo += QStringLiteral("Le finestre aperte e i dati digitati restano come sono.\r\n\r\n");
    testo += rifiuto.isEmpty() ? QStringLiteral("Si' (Invio): attendere ancora il server; la procedura riprende appena risponde.")
                               : QStringLiteral("Si' (Invio): riprovare il collegamento al server.");
    testo += QStringLiteral("\r\nNo: chiudere la procedura; i dati digitati e non registrati nelle finestre aperte vanno persi");
    testo += finestre.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(finestre.join(QStringLiteral(", ")));
    return testo;
}

namespace {

// Whether the server answers again, looked at while the box that waits for
// it is shown: from a thread of its own, since the program's thread is in
// the box, and a try on a silent network waits for the login's time-out.
// It begins at the box's first look and stops when the box has gone.
class SondaServer {
public:
    explicit SondaServer(QString stringa) : stringa_(std::move(stringa)) {}
    ~SondaServer() {
        {
            const std::lock_guard<std::mutex> chiave(m_);
            fine_ = true;
        }
        cv_.notify_all();
        if (filo_.joinable()) filo_.join();
    }
    SondaServer(const SondaServer&) = delete;
    SondaServer& operator=(const SondaServer&) = delete;

    // A box asks: true once the server has answered since the box came.
    bool Risponde() {
        const std::lock_guard<std::mutex> chiave(m_);
        if (!guarda_) {
            guarda_ = true;
            cv_.notify_all();
        }
        if (!filo_.joinable()) filo_ = std::thread([this] { lavora(); });
        return risponde_;
    }
    // The box has gone: the next one looks afresh.
    void Ricomincia() {
        const std::lock_guard<std::mutex> chiave(m_);
        guarda_ = risponde_ = false;
    }

private:
    void lavora() {
        pthread_setname_np(pthread_self(), "liq-sonda");
        // Its connections are no work of the program's.
        Odbc::SegnaFiloDiSorveglianza();
        std::unique_lock<std::mutex> chiave(m_);
        for (;;) {
            cv_.wait(chiave, [this] { return fine_ || (guarda_ && !risponde_); });
            if (fine_) return;
            chiave.unlock();
            bool risponde = false;
            try {
                ApriConnessione(stringa_, 3)->Scalare(QStringLiteral("SELECT 1"));
                risponde = true;
            } catch (const std::exception&) {
            }
            chiave.lock();
            if (risponde && guarda_) risponde_ = true;
            if (!risponde) cv_.wait_for(chiave, std::chrono::seconds(2), [this] { return fine_; });
        }
    }

    const QString stringa_;
    std::mutex m_;
    std::condition_variable cv_;
    bool fine_ = false, guarda_ = false, risponde_ = false;
    std::thread filo_;
};

// The clerk's choice when the server has not come back: wait again (the
// default: Enter, and Esc) or close the program. True for wait again.
bool attendereAncora(const QString& rifiuto, const TempoAssente& assente, const QString& lavoro, SondaServer* sonda) {
    const QStringList finestre = finestreAperte();
    Sistema::Messaggio m;
    m.testo = TestoAttesaServer(rifiuto, (assente.Ms() + 500) / 1000, lavoro, finestre);
    m.titolo = rifiuto.isEmpty() ? QStringLiteral("IL SERVER NON RISPONDE") : QStringLiteral("COLLEGAMENTO AL SERVER");
    m.pulsanti = Sistema::Pulsanti::SiNo;
    m.icona = Sistema::Icona::Attenzione;
    m.predefinita = Sistema::Risposta::Si;
    // While it is shown, the box counts the server's absence, and once the
    // server answers again it goes by itself as "wait again" would: the
    // procedure takes up the work at once, as the box promises. A server
    // that answered and refused is not looked at: the clerk decides when
    // to try again.
    if (rifiuto.isEmpty() && sonda)
        m.aggiorna = [&assente, &lavoro, &finestre, sonda]() -> std::optional<QString> {
            if (sonda->Risponde()) return std::nullopt;
            return TestoAttesaServer(QString(), (assente.Ms() + 500) / 1000, lavoro, finestre);
        };
    const Sistema::Risposta r = Sistema::MsgBox(m);
    if (r != Sistema::Risposta::No) {
        ScriviLog(QStringLiteral("L'utente ha scelto di attendere ancora il server"));
        return true;
    }
    ScriviLog(QStringLiteral("L'utente ha scelto di chiudere la procedura"));
    return false;
}

// The same for a reason that needs no following (the server answers).
bool attendereAncora(const QString& rifiuto, qint64 millisecondi, const QString& lavoro) {
    return attendereAncora(rifiuto, TempoAssente(millisecondi), lavoro, nullptr);
}

// The server waited for (riconnettiAttendendo) and, while it does not come
// back, the clerk asked whether to wait again: a server away for minutes
// (a restart for updates) costs nobody the windows and what they typed.
// `lavoro` says in the box what became of the work in hand (empty: the
// box says nothing of it). True once the new connections are in place;
// false when the clerk chose to close (chiusuraScelta is then set), or had
// chosen so already in this fall.
bool attendiServer(const QString& lavoro, qint64 silenzioMs = 0) {
    if (chiusuraScelta()) return false;
    // How long the server has been away, as the box says it: from the
    // moment a statement began to wait for its answer in vain, when that
    // was the loss.
    const TempoAssente assente(silenzioMs);
    QString server;
    try {
        server = LeggiServerPostGre();
    } catch (const std::exception&) {
    }
    SondaServer sonda(StringaConnessionePostGre(server, kControllo));
    // Nor what was typed after the box, while the program tried again.
    struct Fine {
        ~Fine() { scartaTastiDellAttesa(); }
    } fine;
    bool primo = true, rifiutato = false;
    for (;;) {
        const TempoAssente giro(primo ? silenzioMs : 0);
        const Riconnessione r = riconnettiAttendendo(giro, rifiutato ? ritentaDopoRifiuto() : 0, primo && silenzioMs > 0);
        if (r.fatta) return true;
        primo = false;
        rifiutato = !r.rifiuto.isEmpty();
        if (!attendereAncora(r.rifiuto, assente, lavoro, &sonda)) {
            chiusuraScelta() = true;
            return false;
        }
        sonda.Ricomincia();
    }
}

}  // namespace

bool RiprendiConnessione(Odbc::Connessione& persa) {
    Ambiente& a = Ambiente::Corrente();
    // Only the connections of this run's server mode are renewed here: a
    // connection of one operation of its own is that operation's to lose.
    const auto collegata = TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(kConnessioneProcedura));
    if (!a.ReteV2 || (&persa != collegata.get() && &persa != a.DatabaseControllo.get())) return false;
    // A server restarting takes a second or more: the statement waits for
    // it, as the clerk would, and then simply runs; a server away longer
    // asks the clerk, and the statement runs once it is back. Nothing of
    // the work at hand is lost whatever the clerk chooses (this statement
    // is its first step on the server); a save the clerk asked for is
    // still to be made, and the box says so. A choice to close is the
    // action's handler's to carry out, once the statement's failure has
    // unwound the work (nothing may be thrown through the engine from
    // here).
    const std::optional<QString> registrazione = RegistrazioneInterrotta::InCorso::Cosa();
    const QString lavoro = registrazione ? QStringLiteral("La registrazione chiesta (%1) non e' ancora stata fatta: sara' fatta appena "
                                                          "il server risponde.")
                                               .arg(*registrazione)
                                         : QString();
    // The server may still hold the lost connection's session (the network
    // went, not the server), with what this statement began there: it ends
    // once the new connections are in place, so that the statement run
    // again meets nothing of its own.
    const std::optional<SessioneServer> vecchia = &persa == collegata.get() ? sessioneRegistrazioni() : std::nullopt;
    if (!attendiServer(lavoro, persa.SenzaRispostaMs())) return false;
    // On the control database's connection, in none of the work's
    // transactions (the server's sessions are the same list from any
    // database).
    const auto& controllo = a.DatabaseControllo;
    if (vecchia && controllo && controllo->Aperta() && controllo->InAutocommit()) {
        try {
            terminaSessione(*controllo, *vecchia);
        } catch (const Odbc::Errore& e) {
            // Gone again: the statement run again finds it out.
            registraErrore(QStringLiteral("Fine della sessione interrotta non riuscita"), e);
        }
    }
    // Nothing of the work at hand was lost: the clerk is not troubled,
    // the log keeps the fact.
    ScriviLog(QStringLiteral("Connessione al server persa mentre nessun lavoro era in corso (server riavviato?): "
                             "ripristinata senza avvisare"));
    return true;
}

void GestisciConnessionePersa(const Odbc::Errore& e, bool inTransazione) {
    ScriviLog(QStringLiteral("Connessione al server interrotta%1: SQLSTATE %2 %3")
                  .arg(inTransazione ? QStringLiteral(" durante una transazione") : QString(), e.SqlState(), e.Messaggio()));
    // What became of the work is known before anything else happens: not
    // done, unless a commit was on its way and no answer came (the server
    // may have it). A direct transaction names what it saved; otherwise the
    // mask in front is the one whose save it was.
    const std::optional<QString> diretta = std::exchange(confermaDirettaIncerta(), std::nullopt);
    const bool incerta = inTransazione && (Dao::ConfermaIncerta() || diretta);
    const Mask* m = Ambiente::Corrente().CurrentMask;
    const QString titolo = m ? m->Caption().trimmed() : QString();
    const QString cosa = diretta                ? *diretta
                         : titolo.isEmpty() ? QStringLiteral("i dati dell'ultima operazione")
                                            : QStringLiteral("i dati della maschera \"%1\"").arg(titolo);
    if (incerta) ScriviLog(QStringLiteral("Esito dell'ultima registrazione sconosciuto: la connessione si e' interrotta alla conferma"));
    QString lavoro;
    if (!inTransazione) lavoro = QStringLiteral("L'ultima operazione non e' stata eseguita.");
    else if (!incerta) lavoro = QStringLiteral("Il lavoro in corso non e' stato salvato e nulla e' stato scritto a meta'.");
    else
        lavoro = QStringLiteral("Non e' possibile sapere se l'ultima registrazione sia arrivata al server: controllare %1 prima "
                                "di ripeterla.")
                     .arg(cosa);
    // Already chosen to close (a statement's own wait asked): the box did
    // not say what became of this work.
    const bool giaScelto = chiusuraScelta();
    // The server is waited for as a save waits for it; the window and what
    // was typed stay as they are, and the clerk goes on when it is back.
    if (attendiServer(lavoro, e.SenzaRispostaMs())) {
        // The action's transactions are over on this side (the handler
        // runs after they were rolled back): no new connection goes on in
        // one the lost connection was in.
        // (A connection that fails even that is found by the next
        // statement, as any lost one.)
        for (const auto& c : {connessioneProcedura(), Ambiente::Corrente().DatabaseControllo}) {
            try {
                if (c && !c->InAutocommit()) c->Autocommit(true);
            } catch (const Odbc::Errore&) {
            }
        }
        ScriviLog(QStringLiteral("Connessione al server ripristinata"));
        QString esito;
        if (!inTransazione) esito = QStringLiteral("L'ultima operazione non e' stata eseguita: ripeterla.");
        else if (!incerta) esito = QStringLiteral("Il lavoro in corso non e' stato salvato e nulla e' stato scritto a meta': ripeterlo.");
        else esito = lavoro;
        if (m) esito += QStringLiteral("\r\nI dati digitati restano nella finestra.");
        Sistema::MsgBox(QStringLiteral("La connessione al server si e' interrotta ed e' stata ripristinata.\r\n") + esito,
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return;
    }
    // The clerk chose to close: the program ends, as the box said.
    chiusuraScelta() = false;
    if (giaScelto)
        Sistema::MsgBox(QStringLiteral("La connessione al server si e' interrotta.\r\n") + lavoro +
                            QStringLiteral("\r\nLa procedura viene chiusa: riavviarla quando il server e' di nuovo raggiungibile."),
                        Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
    ScriviLog(QStringLiteral("Fine della procedura per la connessione al server interrotta, come scelto dall'utente"));
    Odbc::DimenticaPerdita();
    Library::TerminaDopoGuasto();
}

void InTransazioneDiretta(Odbc::Connessione& c, const QString& cosa, const std::function<void()>& lavoro) {
    confermaDirettaIncerta().reset();
    bool allaConferma = false;
    try {
        Odbc::InTransazione(c, [&] {
            // Every wait of the transaction for what another session holds
            // (a row, a table, the lock of the table's writers) is bounded
            // as a save's are: then the archive is busy.
            c.Interroga(QStringLiteral("SELECT set_config('lock_timeout', CAST(? AS text), true)"),
                        {QString::number(Dao::kAttesaBloccoMs)});
            lavoro();
            allaConferma = true;
        });
    } catch (const Odbc::Errore&) {
        // Only the commit failed: whether it reached the server is not
        // known here.
        if (allaConferma) confermaDirettaIncerta() = cosa;
        throw;
    }
}

// ---------------------------------------------------------------------------
// A save of the one save road, lost on its way
// ---------------------------------------------------------------------------

void ImpostaAttesaRiconnessione(int millisecondi) { attesaRiconnessione() = millisecondi; }

namespace {

// After a failure: when a server connection was lost, the loss taken over
// (the handler hears nothing of it), new connections, and the old session
// of the saves ended on the server.
RegistrazioneInterrotta::Ripresa riprendi() {
    using RegistrazioneInterrotta::Ripresa;
    std::optional<Odbc::Errore> persa;
    bool inTransazione = false;
    const auto gestore = Odbc::ImpostaGestorePerdita([&](const Odbc::Errore& e, bool t) {
        persa = e;
        inTransazione = t;
    });
    Odbc::GestisciPerdita();
    Odbc::ImpostaGestorePerdita(gestore);
    if (!persa) return Ripresa::NessunaPerdita;
    // What the box says of the save while the server is away: what the
    // road will find once it is back. Nothing of it was sent, or its
    // transaction went before the commit (the server drops it): not made,
    // the typing kept to make it again; at the commit, not known until the
    // road looks.
    const QString cosa = RegistrazioneInterrotta::InCorso::Cosa().value_or(QStringLiteral("i dati"));
    const QString lavoro =
        !inTransazione ? QStringLiteral("La registrazione chiesta (%1) non e' ancora stata fatta.").arg(cosa)
        : Dao::ConfermaIncerta()
            ? QStringLiteral("Non e' ancora possibile sapere se la registrazione (%1) sia arrivata al server: la procedura lo "
                             "controlla e lo dice appena il server risponde.")
                  .arg(cosa)
            : QStringLiteral("La registrazione (%1) non e' stata fatta, e nulla e' stato scritto a meta': i dati digitati restano "
                             "nella finestra, per registrarli di nuovo quando il server risponde.")
                  .arg(cosa);
    // A direct transaction of the save whose commit got no answer (function
    // 3's settings) is the save's to find out and tell, as the rest of it:
    // the handler that would have named it never runs, and a later loss
    // must not take it for its own work.
    confermaDirettaIncerta().reset();
    registraErrore(QStringLiteral("Connessione al server interrotta durante una registrazione"), *persa);
    const std::optional<SessioneServer> vecchia = sessioneRegistrazioni();
    // The road says itself what became of the save, once connected again or
    // before the program ends: the box says nothing of it. A clerk who
    // chooses to close leaves the ending to the road (it keeps the save's
    // question for the next start first).
    const auto chiudere = [] {
        chiusuraScelta() = false;
        return Ripresa::NonRiconnesso;
    };
    for (qint64 silenzio = persa->SenzaRispostaMs();; silenzio = 0) {
        if (!attendiServer(lavoro, silenzio)) return chiudere();
        // The save's transaction is over on this side: the new connection
        // takes no transaction over from the lost one.
        if (const auto c = connessioneProcedura(); c && !c->InAutocommit()) c->Autocommit(true);
        // The server may still hold the old session (the network went, not
        // the server), its transaction open or its commit in progress: it
        // ends now, and with it whatever of the save had not committed, so
        // what the save finds next is final. A session still there after
        // the server's wait (false) is asked to end again while the
        // reconnection's time lasts; one that outlives it could still commit
        // after the save looked: the clerk chooses to wait again for it or to
        // close, the save's outcome then left to the next start.
        QElapsedTimer attesa;
        attesa.start();
        bool finita = !vecchia, persaAncora = false;
        while (!finita) {
            try {
                finita = terminaSessione(*connessioneProcedura(), *vecchia);
            } catch (const Odbc::Errore& e) {
                registraErrore(QStringLiteral("Fine della sessione interrotta non riuscita"), e);
                Odbc::DimenticaPerdita();
                // The server went again: it is waited for again.
                if (e.ConnessionePersa()) {
                    persaAncora = true;
                    break;
                }
                if (!attendereAncora(QStringLiteral("il server non ha chiuso la sessione interrotta di questo computer"),
                                     attesa.elapsed(), QString()))
                    return chiudere();
                attesa.restart();
                continue;
            }
            if (finita) break;
            if (attesa.elapsed() >= attesaRiconnessione()) {
                ScriviLog(QStringLiteral("La sessione interrotta del server non e' terminata"));
                if (!attendereAncora(QStringLiteral("la sessione interrotta di questo computer e' ancora aperta sul server"),
                                     attesa.elapsed(), QString()))
                    return chiudere();
                attesa.restart();
            }
            QThread::msleep(500);
        }
        if (persaAncora) continue;
        ScriviLog(QStringLiteral("Connessione al server ripristinata durante una registrazione"));
        return Ripresa::Riconnesso;
    }
}

}  // namespace

RegistrazioneInterrotta::Servizi ServiziRegistrazioneInterrotta() {
    RegistrazioneInterrotta::Servizi s;
    s.Attivo = [] { return Ambiente::Corrente().ReteV2 && connessioneProcedura() != nullptr; };
    s.Prepara = [] {
        for (;;) {
            if (sessioneRegistrazioni()) return true;
            const auto c = connessioneProcedura();
            if (!c) return true;
            try {
                // One read for the connection's whole life: the save that
                // follows goes through the same session.
                const Odbc::Risultato r = c->Interroga(QStringLiteral(
                    "SELECT pg_backend_pid(), CAST(backend_start AS text) FROM pg_stat_activity WHERE pid = pg_backend_pid()"));
                if (!r.righe.empty()) sessioneRegistrazioni() = SessioneServer{r.righe[0][0].toString(), r.righe[0][1].toString()};
                return true;
            } catch (const Odbc::Errore&) {
                // Nothing of the save has gone yet: the server is waited
                // for here as after a loss on the way.
                switch (riprendi()) {
                    case RegistrazioneInterrotta::Ripresa::NessunaPerdita: throw;
                    case RegistrazioneInterrotta::Ripresa::NonRiconnesso: return false;
                    case RegistrazioneInterrotta::Ripresa::Riconnesso: break;
                }
            }
        }
    };
    s.Riprendi = riprendi;
    return s;
}

}  // namespace PGLibreria
