// The thin layer over the unixODBC C API that the server mode talks to
// PostgreSQL through. It promises:
// - one ODBC environment for the process, and as many connections as the
//   caller opens (control database, the session connection whose lock is
//   never committed, the liveness probe, the procedure database, the
//   administrative connection), each independent of the others;
// - every value of a statement is a bound parameter, sent as text (a
//   QByteArray as its bytes, which must be UTF-8); the statement casts it
//   where the column's type needs it;
// - every failure is an Odbc::Errore carrying the SQLSTATE (08001 server
//   unreachable, 3D000 no database, 55P03 lock not available, 57014
//   cancelled by a time-out) and the driver's own text, so callers can
//   tell "the server said no" from "the server is not there"; a login the
//   server refused carries the server's own code (28000, 28P01, 3D000...,
//   see RifiutoServer.h), never a guess from its text;
// - a connection in autocommit runs each statement on its own; with
//   autocommit off the statements form one server transaction until
//   Commit or Rollback.
// Connection strings never carry a password from the code: the caller
// reads it from the owner-only setting file (LeggiPasswordServer) and the
// text is never logged (Errore hides it).
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Odbc {

class Errore : public std::runtime_error {
public:
    // `senzaRispostaMs`: how long the statement had waited for the server's
    // answer when the program stopped waiting and took the connection for
    // lost (see kAttesaRispostaMs); 0 for any other failure.
    Errore(QString sqlstate, QString messaggio, qint64 senzaRispostaMs = 0);
    const QString& SqlState() const { return sqlstate_; }
    const QString& Messaggio() const { return messaggio_; }
    qint64 SenzaRispostaMs() const { return senzaRispostaMs_; }
    // The server is not there (class 08: connection exceptions).
    bool Irraggiungibile() const { return sqlstate_.startsWith(QLatin1String("08")); }
    // The connection is gone: class 08, or the server shutting down or
    // ending the session (57P01-57P03). Nothing more runs on it.
    bool ConnessionePersa() const;

private:
    QString sqlstate_;
    QString messaggio_;
    qint64 senzaRispostaMs_ = 0;
};

// The connection-string option for a connection whose transactions the
// program runs itself (the linked tables'): the driver takes no savepoint
// of its own before each statement, which cost two more round trips per
// write. A failed statement then leaves the server transaction for the
// program to roll back, wholly or to one of its own savepoints, as the
// program's transactions always do on a failure. Nor does the server
// compile a statement's plan to machine code (JIT): it weighs that by the
// rows a statement may touch, and for the joins and groupings the program
// has the server compute over a school's pay items the compilation alone
// took longer (a third of a second) than running them.
inline constexpr const char* kSenzaSavepointPerIstruzione = "Protocol=7.4-0;ConnSettings=SET jit = off;";

// Keeps a connection's both ends watching each other (TCP keepalives):
// after 30 seconds of silence each end probes every 10 seconds, and after 3
// unanswered probes takes the other for gone. So the server ends, within
// about a minute, the session of a computer that vanished (power cut,
// pulled cable), and with it the locks and the transaction it held; the
// computer, too, learns in as long that a server gone silent is gone.
// libpq's own settings act on the computer's socket only: the server's
// half is set for the session at its start (kTenutaInVitaServer, also the
// PGOPTIONS of the PostgreSQL tools the program runs). TenutaInVita gives
// both as the connection string's last keyword, which the PostgreSQL
// driver passes to libpq.
// The computer's half also gives up on data it sent that the other end
// leaves unacknowledged for 20 seconds (libpq's tcp_user_timeout: a cut
// cable, a switch that hangs), whatever the program waits for then.
inline constexpr const char* kTenutaInVitaServer = "-c tcp_keepalives_idle=30 -c tcp_keepalives_interval=10 -c tcp_keepalives_count=3";
inline QString TenutaInVita() {
    return QStringLiteral(
               "pqopt={keepalives=1 keepalives_idle=30 keepalives_interval=10 keepalives_count=3 tcp_user_timeout=20000 options='%1'};")
        .arg(QLatin1String(kTenutaInVitaServer));
}

// ---- The program's own bound on a wait for the server -----------------------
// The network's bounds above act only where its own end stops answering:
// a party in between that takes the data and never passes an answer back
// (a relay, a firewall, a proxy), or a server that is frozen while its
// computer still answers the network, leave a statement waiting without
// end, and the window with it. So the program bounds every wait for an
// answer itself: a connection whose answer has not begun to come within
// the bound (no byte received for that long while a statement waits) is
// taken for lost, as a connection the server reset: its socket is shut
// down under the driver, the statement fails with SQLSTATE 08S01, and the
// program's road for a lost connection follows (the wait for the server,
// its box, the work in hand told truly). The bound is above the longest
// wait an everyday statement makes on the server by design (another's
// lock, Dao::kAttesaBloccoMs; a sign of life's renewal period, the
// server layer's kRinnovoPresenzaMs). Statements known to be longer (a
// restore's, the schema builder's, an update's, the start's one-time work
// waiting its turn) keep their own bounds (Connessione::LimiteAttesa).
inline constexpr int kAttesaRispostaMs = 15000;
// The bound of every connection that sets none of its own; returns the one
// before (tests shorten it).
int ImpostaAttesaRisposta(int millisecondi);
int AttesaRisposta();

// True when the ODBC driver of that name is registered with the driver
// manager (odbcinst.ini).
bool DriverRegistrato(const QString& nome);

// A result read whole: column names and rows of texts (NULL stays a null
// QVariant). Texts are what the server sent; callers convert.
struct Risultato {
    QStringList colonne;
    std::vector<std::vector<QVariant>> righe;
};

// A row of a result handed over as it is read (Connessione::
// ScorriPreparata): each value the server's text as its bytes (UTF-8), no
// Qt value made for it. Valid only during the call it is handed to.
class RigaTesti {
public:
    virtual ~RigaTesti() = default;
    virtual int Colonne() const = 0;
    virtual bool Nullo(int colonna) const = 0;
    // Empty for NULL.
    virtual QByteArrayView Byte(int colonna) const = 0;
};

class Connessione {
public:
    ~Connessione();
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    // Opens a connection with a full connection string (driver, server,
    // port, database, user and password). The login gives up after
    // `timeoutLogin` seconds. Failure raises Errore.
    static std::unique_ptr<Connessione> Apri(const QString& stringa, int timeoutLogin = 5);

    // Runs a statement with its parameters bound; returns the rows changed
    // (or -1 when the driver does not say).
    int Esegui(const QString& sql, const QVariantList& parametri = {});
    // Runs a query and reads all its rows.
    Risultato Interroga(const QString& sql, const QVariantList& parametri = {});
    // The first column of the first row, null when none.
    QVariant Scalare(const QString& sql, const QVariantList& parametri = {});

    // As Esegui and Interroga, for a statement the caller sends again and
    // again with new values (a linked table's reads and row writes): the
    // server parses and plans its text once per connection and runs it
    // again with the new parameters. A failure of one run leaves the
    // statement prepared for the next; closing the connection forgets them
    // all. Texts that are not SELECT, INSERT, UPDATE or DELETE run as
    // Esegui/Interroga do.
    int EseguiPreparata(const QString& sql, const QVariantList& parametri = {});
    Risultato InterrogaPreparata(const QString& sql, const QVariantList& parametri = {});

    // As InterrogaPreparata, but each row goes to `riga` as it is read (a
    // block of rows at a time) instead of the result being kept whole: for
    // a result of thousands of rows that the caller makes its own. A lost
    // connection found before the first row was handed over is renewed and
    // the statement runs again, as for InterrogaPreparata; one found later
    // is not (the rows handed over are the caller's already). An exception
    // from `riga` stops the read and passes on. The statement is busy while
    // `riga` runs: it must not run the same text again.
    void ScorriPreparata(const QString& sql, const QVariantList& parametri, const std::function<void(const RigaTesti& riga)>& riga);

    // Sets a long read aside (its rows handed over by Consegna) while the
    // caller goes on with other reads on this connection, all of them on
    // one state of the database: from this call until Consegna (or the
    // object's end) the connection is in a read transaction of its own
    // (repeatable read, read only; its state taken at its first read), and
    // the read set aside runs in it at Consegna. Only in autocommit and on
    // the program's thread; inside a transaction (or on a worker thread,
    // whose connections are its job's) the read runs at Consegna inside
    // that same transaction. Errors are this connection's, as for
    // ScorriPreparata. One connection only: a second one, reading the rows
    // meanwhile, cost more than it saved, most of all on a busy computer.
    class LetturaAccanto;
    std::unique_ptr<LetturaAccanto> AvviaAccanto(const QString& sql, const QVariantList& parametri);

    // Autocommit on (the default) or off; turning it off starts a server
    // transaction at the next statement.
    void Autocommit(bool attivo);
    bool InAutocommit() const { return autocommit_; }
    // Commits the open transaction. When a statement of it failed (and no
    // savepoint was rolled back to since) the transaction is rolled back
    // instead and Errore 25P02 says so: a failed statement is never
    // followed by a commit that reports success.
    void Commit();
    void Rollback();

    // Seconds after which a statement is cancelled (SQLSTATE 57014 or the
    // driver's HYT00); 0 waits without limit.
    void TimeoutQuery(int secondi);

    // This connection's bound on a wait for the server's answer, in place
    // of AttesaRisposta(); 0: none of the program's own, only the
    // network's (for work known to be long); negative: the process's
    // again. See kAttesaRispostaMs.
    void LimiteAttesa(int millisecondi) { limite_ = std::max(-1, millisecondi); }
    int LimiteAttesa() const { return limite_ >= 0 ? limite_ : AttesaRisposta(); }
    // The socket the driver talks to the server through, as found when the
    // connection opened; -1 when it could not be told apart (the program
    // then cannot bound this connection's waits itself).
    int Presa() const { return presa_; }
    // How long its last failed statement had waited for an answer when the
    // program cut it (see kAttesaRispostaMs); 0 when it failed otherwise.
    qint64 SenzaRispostaMs() const { return senzaRisposta_; }

    bool Aperta() const { return dbc_ != nullptr; }
    void Chiudi();

    // Takes over `nuova`'s server connection in place of its own (a lost
    // one), with its autocommit mode and the state of its transaction:
    // whoever holds this object goes on with the new connection. The old
    // connection and its prepared statements are let go; `nuova` is left
    // closed.
    void Subentra(Connessione& nuova);

private:
    Connessione() = default;
    // Notes a failure of a statement on this connection (see Commit).
    [[noreturn]] void fallito(const Errore& e);
    // Runs one statement (`invia`) and, when it failed because the
    // connection was lost before anything of the open work could have
    // reached the server, has the connection renewed (ImpostaRiconnessione)
    // and runs it once more.
    template <typename F>
    auto riprendendo(const QString& sql, F&& invia) -> decltype(invia());
    int eseguiUnaVolta(const QString& sql, const QVariantList& parametri);
    Risultato interrogaUnaVolta(const QString& sql, const QVariantList& parametri);
    int eseguiPreparataUnaVolta(const QString& sql, const QVariantList& parametri);
    Risultato interrogaPreparataUnaVolta(const QString& sql, const QVariantList& parametri);
    // `consegnate` tells whether a row reached `riga`.
    void scorriPreparataUnaVolta(const QString& sql, const QVariantList& parametri, const std::function<void(const RigaTesti&)>& riga,
                                 bool& consegnate);
    // The prepared statement handle of a text (prepared now if new).
    void* preparata(const QString& sql);
    // Drops (and frees) all prepared statements.
    void dimenticaPreparate();
    struct Preparate;
    std::unique_ptr<Preparate> preparate_;
    void* dbc_ = nullptr;   // SQLHDBC
    bool autocommit_ = true;
    int timeoutQuery_ = 0;
    // The bound of LimiteAttesa; -1: the process's.
    int limite_ = -1;
    // The server connection's socket (Presa) and its inode, which tells it
    // from a later socket given the same number.
    int presa_ = -1;
    quint64 inodePresa_ = 0;
    // The last statement here outwaited the bound and was cut, after this
    // long (ms); 0 otherwise. Read by fallito.
    qint64 tagliataDopo_ = 0;
    qint64 senzaRisposta_ = 0;
    friend class AttesaSuConnessione;
    // A statement failed in the open transaction and no savepoint was
    // rolled back to since: a commit now would keep the rest of the work
    // without it, or (the server having aborted the transaction) report a
    // success that is a rollback. Commit refuses instead.
    bool fallitoInTransazione_ = false;
    // A statement of the open transaction was sent: its work may be on the
    // server, and a lost connection has lost it.
    bool inviatoInTransazione_ = false;
    // The last failure of a statement here was a lost connection.
    bool persaUltima_ = false;
};

// A read set aside by Connessione::AvviaAccanto. Its end (after Consegna,
// or without it) ends the read transaction of the connection it was set
// aside on.
class Connessione::LetturaAccanto {
public:
    ~LetturaAccanto();
    LetturaAccanto(const LetturaAccanto&) = delete;
    LetturaAccanto& operator=(const LetturaAccanto&) = delete;
    // Runs the read and hands its rows over in order, once; the
    // connection's read transaction ends after the last.
    void Consegna(const std::function<void(const RigaTesti& riga)>& riga);
    // Ends the read without its rows (what the object's end does): ends
    // the read transaction. Never throws.
    void Chiudi();
    // Statements sent for this read, the read's own included.
    int Istruzioni() const { return istruzioni_; }

private:
    friend class Connessione;
    LetturaAccanto(Connessione& c, QString sql, QVariantList parametri);
    void chiudiTransazione(bool conferma);

    Connessione& c_;
    QString sql_;
    QVariantList parametri_;
    void* dbc_ = nullptr;   // this connection's server connection at the start
    bool inTransazione_ = false;
    int istruzioni_ = 0;
};

// ---- Lost connections --------------------------------------------------------
// Every statement that fails because its connection is gone is noted here,
// with whether a transaction was open on it. The place that handles an
// action's failure asks GestisciPerdita once the action's own transactions
// are rolled back: the server layer's handler then tells the operator,
// writes the log and reconnects or ends the program.
using GestorePerdita = std::function<void(const Errore& errore, bool inTransazione)>;
// Installs the handler; returns the one before. Without a handler a lost
// connection is only noted.
GestorePerdita ImpostaGestorePerdita(GestorePerdita g);
// When a connection was lost since the last call: runs the handler once
// for it (the first failure noted) and returns true. False otherwise.
bool GestisciPerdita();
// Forgets a noted loss without handling it (tests, a reconnect done).
void DimenticaPerdita();
// Words for the clerk that the server layer learned apart from the work in
// hand (on its watch's thread, or inside a reconnection): each posted
// function runs once, on the program's thread, where the next action's end
// asks GestisciPerdita (after the handler of a loss, if there was one). Any
// thread may post.
void AvvisoAFineAzione(std::function<void()> avviso);

// The calling thread keeps the program's sign of life on the server, a
// watch of its own beside the work: as a worker thread's, nothing it meets
// is noted as a loss of the program's or renewed behind it; and what it
// opens and sends is left out of Contati, which counts the program's work.
void SegnaFiloDiSorveglianza();

// ---- Reconnecting without a word -----------------------------------------
// A server restarted while this program was idle is found at the next
// statement, which fails on a connection that is gone. When nothing of the
// work at hand can have reached the server through it (a read outside a
// transaction, or the first statement of a transaction), the statement is
// the program's first step after the restart: the server layer's
// reconnection renews the connection in place (Connessione::Subentra) and
// the statement runs once more, so the clerk notices nothing. The function
// gets the connection that failed; it returns true when it renewed it,
// false (or throws) when it could not, and the failure then goes on as a
// lost connection (GestisciPerdita). Statements it runs itself are never
// retried. Returns the one installed before.
using Riconnessione = std::function<bool(Connessione& persa)>;
Riconnessione ImpostaRiconnessione(Riconnessione r);
// The same for a read of several statements that must see one state of
// the server (a read transaction, such as the transmission file's), cut
// by a lost connection after its first statement: no statement of it can
// run again alone, but the read kept nothing on the server, so its caller
// may run it again whole, from its start. Once the read has unwound (its
// transaction ended on this side), and when a loss was noted since the
// last action's start: `persa` renewed by the installed reconnection, as a
// statement's own would be, back in autocommit, the loss forgotten; true.
// False, the loss left noted for the action's handler, when none was
// noted, no reconnection is installed or it did not renew `persa` (the
// clerk chose to close rather than wait for the server).
bool RinnovaPerRilettura(Connessione& persa);

// The server user's password from its setting file: the file must belong
// to the user running the program and be readable by nobody else. Raises
// Errore (SQLSTATE 28P01) when it is missing or open to others.
QString LeggiPasswordServer();
// Where that file lives: $XDG_CONFIG_HOME/varnelo/server.pw (default
// ~/.config/varnelo/server.pw).
QString FilePasswordServer();

// What the process has asked of servers so far: connections opened (or
// tried: a refused one costs the round trips too) and statements sent
// (every text run, prepared or not, and every commit and rollback), the
// sign of life's watch aside (SegnaFiloDiSorveglianza). Kept
// for the benchmarks and the tests that bound the server's start-up;
// nothing in the program reads them.
struct Conteggi {
    quint64 connessioni = 0;
    quint64 istruzioni = 0;
};
Conteggi Contati();

// Runs f in one transaction of the connection: committed when it returns,
// rolled back when it throws (the error goes on to the caller); the
// connection is back in autocommit either way.
template <typename F>
void InTransazione(Connessione& c, F&& f) {
    c.Autocommit(false);
    try {
        f();
        c.Commit();
    } catch (...) {
        try {
            c.Rollback();
        } catch (...) {
        }
        c.Autocommit(true);
        throw;
    }
    c.Autocommit(true);
}

}  // namespace Odbc
