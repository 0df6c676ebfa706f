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

#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QWidget>

#include <optional>
#include <stdexcept>
#include <utility>

namespace PGLibreria {

using namespace interno;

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
    auto procedura_ = ApriConnessione(StringaConnessioneProcedura(server));
    auto controllo_ = ApriConnessione(StringaConnessionePostGre(server, kControllo));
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

// New connections in the old ones' places (RiconnettiServer), tried again
// while the server restarts, until the reconnection's wait since `attesa`
// began is over; the clerk sees on the status line that the program waits.
// A server that answers and refuses is not waited for: its reason comes
// back at once.
Riconnessione riconnettiAttendendo(const QElapsedTimer& attesa) {
    bool avvisato = false;
    for (;;) {
        try {
            RiconnettiServer();
            if (avvisato) avvisoAttesa(QStringLiteral("Connessione al server ripristinata."), true);
            return {true, QString()};
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception& r) {
            const std::optional<QString> rifiuto = motivoRifiuto(r);
            if (rifiuto || attesa.elapsed() >= attesaRiconnessione()) {
                ScriviLog(QStringLiteral("Riconnessione al server non riuscita: ") + QString::fromUtf8(r.what()));
                if (avvisato || rifiuto)
                    avvisoAttesa(rifiuto ? QStringLiteral("Collegamento al server non ripristinato.") : QStringLiteral("Il server non risponde."));
                return {false, rifiuto.value_or(QString())};
            }
            if (!avvisato) {
                ScriviLog(QStringLiteral("Server non raggiungibile: attesa della riconnessione"));
                avvisoAttesa(QStringLiteral("Connessione al server interrotta: attendere, la procedura riprende appena il server "
                                            "risponde (al massimo %1 secondi)...")
                                 .arg((attesaRiconnessione() + 999) / 1000));
                avvisato = true;
            }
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

// The clerk's choice when the server has not come back: wait again (the
// default: Enter, and Esc) or close the program. True for wait again.
bool attendereAncora(const QString& rifiuto, qint64 millisecondi, const QString& lavoro) {
    const QString testo = TestoAttesaServer(rifiuto, (millisecondi + 500) / 1000, lavoro, finestreAperte());
    const Sistema::Risposta r = Sistema::MsgBox(testo, Sistema::Pulsanti::SiNo,
                                                rifiuto.isEmpty() ? QStringLiteral("IL SERVER NON RISPONDE") : QStringLiteral("COLLEGAMENTO AL SERVER"),
                                                Sistema::Icona::Attenzione, Sistema::Risposta::Si);
    if (r != Sistema::Risposta::No) {
        ScriviLog(QStringLiteral("L'utente ha scelto di attendere ancora il server"));
        return true;
    }
    ScriviLog(QStringLiteral("L'utente ha scelto di chiudere la procedura"));
    return false;
}

// The server waited for (riconnettiAttendendo) and, while it does not come
// back, the clerk asked whether to wait again: a server away for minutes
// (a restart for updates) costs nobody the windows and what they typed.
// `lavoro` says in the box what became of the work in hand (empty: the
// box says nothing of it). True once the new connections are in place;
// false when the clerk chose to close (chiusuraScelta is then set), or had
// chosen so already in this fall.
bool attendiServer(const QString& lavoro) {
    if (chiusuraScelta()) return false;
    // How long the server has been away, as the box says it.
    QElapsedTimer assente;
    assente.start();
    for (;;) {
        QElapsedTimer giro;
        giro.start();
        const Riconnessione r = riconnettiAttendendo(giro);
        if (r.fatta) return true;
        if (!attendereAncora(r.rifiuto, assente.elapsed(), lavoro)) {
            chiusuraScelta() = true;
            return false;
        }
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
    // is its first step on the server): the box says nothing of it. A
    // choice to close is the action's handler's to carry out, once the
    // statement's failure has unwound the work (nothing may be thrown
    // through the engine from here).
    if (!attendiServer(QString())) return false;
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
    if (attendiServer(lavoro)) {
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
    const auto gestore = Odbc::ImpostaGestorePerdita([&](const Odbc::Errore& e, bool) { persa = e; });
    Odbc::GestisciPerdita();
    Odbc::ImpostaGestorePerdita(gestore);
    if (!persa) return Ripresa::NessunaPerdita;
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
    for (;;) {
        if (!attendiServer(QString())) return chiudere();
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
