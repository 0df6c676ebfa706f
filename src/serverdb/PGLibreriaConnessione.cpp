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
#include "serverdb/PGAvvioAnticipato.h"
#include "serverdb/PGLibreriaInterno.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <QTime>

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

// Set when a wait for the server ran out, until a reconnection succeeds:
// the same fall met again (a statement's own reconnection waited, then the
// action's handler) is not made to wait twice over.
bool& serverAssente() {
    static bool assente = false;
    return assente;
}

// The status line says what the program is doing while the window cannot
// answer: painted at once, since no event runs until the wait is over.
void avvisoAttesa(const QString& testo) {
    MSS::Conferma(testo);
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

// New connections in the old ones' places (RiconnettiServer), tried again
// while the server restarts, until the reconnection's wait since `attesa`
// began is over (one try only when the last wait already ran out with no
// server); the clerk sees on the status line that the program waits. False
// when the server did not come back.
bool riconnettiAttendendo(const QElapsedTimer& attesa) {
    const bool unaVolta = serverAssente();
    bool avvisato = false;
    for (;;) {
        try {
            RiconnettiServer();
            serverAssente() = false;
            if (avvisato) avvisoAttesa(QStringLiteral("Connessione al server ripristinata."));
            return true;
        } catch (const Sistema::ProgrammaTerminato&) {
            throw;
        } catch (const std::exception& r) {
            if (unaVolta || attesa.elapsed() >= attesaRiconnessione()) {
                ScriviLog(QStringLiteral("Riconnessione al server non riuscita: ") + QString::fromUtf8(r.what()));
                serverAssente() = true;
                if (avvisato) avvisoAttesa(QStringLiteral("Il server non risponde."));
                return false;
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

}  // namespace

bool RiprendiConnessione(Odbc::Connessione& persa) {
    Ambiente& a = Ambiente::Corrente();
    // Only the connections of this run's server mode are renewed here: a
    // connection of one operation of its own is that operation's to lose.
    const auto collegata = TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(kConnessioneProcedura));
    if (!a.ReteV2 || (&persa != collegata.get() && &persa != a.DatabaseControllo.get())) return false;
    // A server restarting takes a second or more: the statement waits for
    // it, as the clerk would, and then simply runs.
    QElapsedTimer attesa;
    attesa.start();
    if (!riconnettiAttendendo(attesa)) return false;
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
    // The server is waited for as a save waits for it; the window and what
    // was typed stay as they are, and the clerk goes on when it is back.
    QElapsedTimer attesa;
    attesa.start();
    if (riconnettiAttendendo(attesa)) {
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
        else
            esito = QStringLiteral("Non e' possibile sapere se l'ultima registrazione sia arrivata al server: controllare %1 prima "
                                   "di ripeterla.")
                        .arg(cosa);
        if (m) esito += QStringLiteral("\r\nI dati digitati restano nella finestra.");
        Sistema::MsgBox(QStringLiteral("La connessione al server si e' interrotta ed e' stata ripristinata.\r\n") + esito,
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return;
    }
    const QString lavoro =
        incerta ? QStringLiteral("Non e' possibile sapere se l'ultima registrazione sia arrivata al server: al prossimo avvio "
                                 "controllare %1 prima di ripeterla.")
                      .arg(cosa)
                : QStringLiteral("Il lavoro in corso non e' stato salvato e nulla e' stato scritto a meta'.");
    Sistema::MsgBox(QStringLiteral("La connessione al server si e' interrotta.\r\n") + lavoro +
                        QStringLiteral("\r\nLa procedura viene chiusa: riavviarla quando il server e' di nuovo raggiungibile."),
                    Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
    ScriviLog(QStringLiteral("Fine della procedura per la connessione al server interrotta"));
    Odbc::DimenticaPerdita();
    Library::TerminaDopoGuasto();
}

void InTransazioneDiretta(Odbc::Connessione& c, const QString& cosa, const std::function<void()>& lavoro) {
    confermaDirettaIncerta().reset();
    bool allaConferma = false;
    try {
        Odbc::InTransazione(c, [&] {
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
    registraErrore(QStringLiteral("Connessione al server interrotta durante una registrazione"), *persa);
    const std::optional<SessioneServer> vecchia = sessioneRegistrazioni();
    QElapsedTimer attesa;
    attesa.start();
    if (!riconnettiAttendendo(attesa)) return Ripresa::NonRiconnesso;
    // The save's transaction is over on this side: the new connection takes
    // no transaction over from the lost one.
    if (const auto c = connessioneProcedura(); c && !c->InAutocommit()) c->Autocommit(true);
    // The server may still hold the old session (the network went, not the
    // server), its transaction open or its commit in progress: it ends now,
    // and with it whatever of the save had not committed, so what the save
    // finds next is final.
    // A session still there after the server's wait (false) is asked to
    // end again while the reconnection's time lasts; one that outlives it
    // could still commit after the save looked, so the save's outcome is
    // left to the next start, as when the server cannot be reached.
    for (bool finita = !vecchia; !finita;) {
        try {
            finita = terminaSessione(*connessioneProcedura(), *vecchia);
        } catch (const Odbc::Errore& e) {
            registraErrore(QStringLiteral("Fine della sessione interrotta non riuscita"), e);
            Odbc::DimenticaPerdita();
            return Ripresa::NonRiconnesso;
        }
        if (!finita && attesa.elapsed() >= attesaRiconnessione()) {
            ScriviLog(QStringLiteral("La sessione interrotta del server non e' terminata: esito della registrazione rimandato al prossimo avvio"));
            return Ripresa::NonRiconnesso;
        }
        if (!finita) QThread::msleep(500);
    }
    ScriviLog(QStringLiteral("Connessione al server ripristinata durante una registrazione"));
    return Ripresa::Riconnesso;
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
