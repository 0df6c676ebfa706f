// The throwaway PostgreSQL cluster of the server-mode tests. The test
// command (scripts/prova.sh, and so CI) starts it and names it through
//   LIQ_PG_SERVER    "127.0.0.1:<port>"
//   LIQ_PG_PASSFILE  an owner-only file with the password of role vruser.
// Without them a server test is skipped on a developer's desk and fails in
// CI (CI=true), so CI never passes for want of a server.
//
// Every server test is named "Server*": each suite has a cluster to itself
// (CTest gives it a slot when the test command started several clusters,
// and runs them one at a time on a single one), because the suites share
// the databases "Varnelo" and "PRGPAX"; each starts by making those
// databases anew.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "network/PGLOGIN.h"
#include "network/PGModuloRete.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGLibreriaInterno.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace ServerProva {

inline QString Server() { return qEnvironmentVariable("LIQ_PG_SERVER"); }

inline QString Password() {
    QFile f(qEnvironmentVariable("LIQ_PG_PASSFILE"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readLine()).trimmed();
}

// The statement that takes the sign of life of BLOK row `id`, as a live
// program holds it (outside any transaction, until its session ends).
inline QString TieniVivo(qint64 id) {
    return QStringLiteral("SELECT pg_advisory_lock(%1, %2)").arg(PGLibreria::interno::kChiaviPresenza).arg(id);
}

// Waits for `vero` to hold, polling, `limiteMs` at most: an event the
// server or another process sees a moment after the test caused it (a
// closed or killed session's locks going). The limit only stops a hung
// run: a busy machine takes as long as it takes. False when it never held.
inline bool Quando(const std::function<bool()>& vero, qint64 limiteMs = 120000) {
    QElapsedTimer t;
    t.start();
    while (!vero()) {
        if (t.elapsed() > limiteMs) return false;
        QThread::msleep(50);
    }
    return true;
}

inline bool Disponibile() { return !Server().isEmpty() && !Password().isEmpty(); }

inline QString Host() { return Server().section(QLatin1Char(':'), 0, 0); }
inline QString Porta() { return Server().section(QLatin1Char(':'), 1, 1); }

// A connection string of the test's own, outside the program's code.
inline QString Stringa(const QString& database) {
    return QStringLiteral("driver={PostgreSQL ANSI};server=%1;port=%2;database=%3;Username=vruser;PWD={%4};")
        .arg(Host(), Porta(), database, Password());
}

// The test's own connections build fixtures and look at results: their
// work is not what is tested, and on a busy computer a fixture's statement
// (a school's rows, a database made) may take longer than the program's own
// bound on a wait for an answer (Odbc::kAttesaRispostaMs). They wait as
// long as the network lets them; the program's connections keep the bound.
inline std::unique_ptr<Odbc::Connessione> SenzaLimiteDelProgramma(std::unique_ptr<Odbc::Connessione> c) {
    c->LimiteAttesa(0);
    return c;
}

inline std::unique_ptr<Odbc::Connessione> Connetti(const QString& database) {
    return SenzaLimiteDelProgramma(Odbc::Connessione::Apri(Stringa(database)));
}

// The program's connections (role vruser, this one's aside) that wait in
// an open transaction now, each with its database and what it last ran.
inline QStringList ConnessioniInTransazione() {
    QStringList v;
    for (const auto& r : Connetti(QStringLiteral("Varnelo"))
                             ->Interroga(QStringLiteral("SELECT datname || ': ' || left(query, 80) FROM pg_stat_activity "
                                                        "WHERE usename = 'vruser' AND state LIKE 'idle in transaction%' "
                                                        "AND pid <> pg_backend_pid()"))
                             .righe)
        v << r[0].toString();
    return v;
}

// The cluster's superuser "postgres" (the test clusters give it vruser's
// password), for what the program's role may not do.
inline std::unique_ptr<Odbc::Connessione> ConnettiSuperutente(const QString& database) {
    return SenzaLimiteDelProgramma(
        Odbc::Connessione::Apri(QString(Stringa(database)).replace(QStringLiteral("Username=vruser;"), QStringLiteral("Username=postgres;"))));
}

// While it lives, vruser is a superuser, as an office's role made the old
// way would be: what such a role could do is then really tried.
class RuoloSuperutente {
public:
    RuoloSuperutente() { ConnettiSuperutente(QStringLiteral("postgres"))->Esegui(QStringLiteral("ALTER ROLE vruser SUPERUSER")); }
    ~RuoloSuperutente() {
        try {
            ConnettiSuperutente(QStringLiteral("postgres"))->Esegui(QStringLiteral("ALTER ROLE vruser NOSUPERUSER"));
        } catch (...) {
        }
    }
    RuoloSuperutente(const RuoloSuperutente&) = delete;
    RuoloSuperutente& operator=(const RuoloSuperutente&) = delete;
};

// The connection that drops the tests' databases. DROP ... WITH (FORCE)
// must end every session on them, an autovacuum worker's too, and only a
// superuser may end those: the program's role is used where the server has
// no superuser with that password.
inline std::unique_ptr<Odbc::Connessione> ConnettiPerEliminare() {
    try {
        return ConnettiSuperutente(QStringLiteral("postgres"));
    } catch (const std::exception&) {
        return Connetti(QStringLiteral("postgres"));
    }
}

// Drops and creates the databases, even with connections still open on them.
inline void DatabaseNuovi(const QStringList& nomi) {
    auto admin = ConnettiPerEliminare();
    // Made by the program's role, which then owns them as an office's would.
    auto ruolo = Connetti(QStringLiteral("postgres"));
    for (const QString& n : nomi) {
        admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(n));
        ruolo->Esegui(QStringLiteral("CREATE DATABASE \"%1\"").arg(n));
    }
}

inline void Elimina(const QStringList& nomi) {
    auto admin = ConnettiPerEliminare();
    for (const QString& n : nomi) admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(n));
}

// Rows of every table of the public schema of a server database.
inline std::map<std::string, qint64> Conteggi(const QString& database) {
    auto c = Connetti(database);
    std::map<std::string, qint64> n;
    const auto tabelle = c->Interroga(QStringLiteral(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' AND table_type = 'BASE TABLE'"));
    for (const auto& riga : tabelle.righe) {
        const QString t = riga[0].toString();
        n[t.toStdString()] = c->Scalare(QStringLiteral("SELECT count(*) FROM public.\"%1\"").arg(t)).toLongLong();
    }
    return n;
}

// True when the server holds a database of that name.
inline bool EsisteDatabase(const QString& nome) {
    return !Connetti(QStringLiteral("postgres"))
                ->Scalare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {nome})
                .isNull();
}

// Writes the program's owner-only password setting under the current
// XDG_CONFIG_HOME (the test's own root sets it).
inline void ScriviPasswordProgramma() {
    const QString file = Odbc::FilePasswordServer();
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(Password().toUtf8() + "\n");
}

// A whole server for the current test root, made by the program's own
// set-up routines: a fresh control database "Varnelo" with its tables, a
// fresh "PRGPAX" built by the schema builder from the template archive
// (with the template's reference rows), the registry naming the server
// for "PRGPAX", the program's password setting, and the user archive
// present (the server mode is only tried when it exists).
inline void PreparaServer() {
    ScriviPasswordProgramma();
    Elimina({QStringLiteral("Varnelo")});
    DatabaseNuovi({QStringLiteral("PRGPAX")});
    PGModuloRete::PreparaDatabaseControllo(Server());
    Ambiente& a = Ambiente::Corrente();
    {
        auto modello = Dao::Database::ApriSQLite(a.ArchivioVuoto, {.soloLettura = true});
        PGModuloRete m;
        m.CostruisciTabelle(*Connetti(QStringLiteral("PRGPAX")), *modello);
    }
    Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), Server());
}

// pg_ctl on the cluster the test script made (LIQ_PG_DIR; none: false),
// `azione` one of "restart", "stop", "start", waiting for it to be done.
// Any thread may call it.
inline bool ControllaCluster(const QString& azione) {
    const QString cartella = qEnvironmentVariable("LIQ_PG_DIR");
    if (cartella.isEmpty()) return false;
    const QString pgCtl = QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl");
    QStringList argomenti{pgCtl, "-D", cartella + "/dati", "-l", cartella + "/server.log", "-m", "fast", "-w", "-t", "60", azione};
    if (azione == QLatin1String("start")) {
        // A start takes the options the cluster last ran with (its port
        // among them), as a restart does by itself: the server writes them
        // beside its data, quoted, after its own path and "-D <folder>".
        QFile opzioni(cartella + "/dati/postmaster.opts");
        if (!opzioni.open(QIODevice::ReadOnly)) return false;
        QStringList parti;
        for (const auto& m : QRegularExpression(QStringLiteral("\"([^\"]*)\"")).globalMatch(QString::fromUtf8(opzioni.readAll())))
            parti << m.captured(1);
        if (parti.size() >= 2 && parti.front() == QLatin1String("-D")) parti.remove(0, 2);
        argomenti << QStringLiteral("-o") << parti.join(QLatin1Char(' '));
    }
    QString programma = pgCtl;
    if (::getuid() == 0) {
        programma = QStringLiteral("runuser");
        argomenti = QStringList{"-u", "postgres", "--"} + argomenti;
    } else {
        argomenti.removeFirst();
    }
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(programma, argomenti);
    return p.waitForFinished(90000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The test cluster stopped and started again, as a server restarted in the
// office.
inline bool Riavvia() { return ControllaCluster(QStringLiteral("restart")); }
// The test cluster stopped (a server switched off), and started again.
inline bool Ferma() { return ControllaCluster(QStringLiteral("stop")); }
inline bool Avvia() { return ControllaCluster(QStringLiteral("start")); }

// Logs in without showing the dialog, as the operator would.
inline bool Accedi(const QString& utente, const QString& password) {
    PGLOGIN d;
    d.Form_Load();
    d.CampoNome()->setText(utente);
    d.CampoPass()->setText(password);
    d.LOGIN_Click();
    return d.PassValida;
}

// The run `a` (as at a start) on the server named `server` (a relay the
// test can cut), logged in as MARIO: every connection of the program goes
// there, and each statement's text reaches the server anew.
inline void AttraversoServer(Ambiente& a, const QString& server) {
    Library::CloseUserDB();
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
    a.ConnessioneSessione.reset();
    a.DatabaseControllo.reset();
    Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), server);
    PGLibreria::ScegliModalitaRete();
    ASSERT_TRUE(a.ReteV2);
    ASSERT_TRUE(Accedi(QStringLiteral("MARIO"), QStringLiteral("pw")));
    PGLibreria::CollegaTabellePostGre();
}

// The office's server made as an office makes it: the set-up builds
// "PRGPAX" from the run's user archive as it stands, and user MARIO
// (password "pw", writing right) is added. Raises when a step fails.
inline void ImpostaUfficio() {
    ScriviPasswordProgramma();
    Elimina({QStringLiteral("Varnelo"), QStringLiteral("PRGPAX"), QStringLiteral("PRGLIQPRGLIQ")});
    QStringList uscita;
    if (PGModuloRete::InizializzaServer(Server(), uscita) != 0)
        throw std::runtime_error("server set-up failed: " + uscita.join(QLatin1Char('\n')).toStdString());
    auto c = Connetti(QStringLiteral("Varnelo"));
    c->Esegui(QStringLiteral("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\") VALUES ('MARIO', ?, 'Mario')"),
              {PGLOGIN::HashPassword(QStringLiteral("pw"))});
    c->Esegui(QStringLiteral("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\") VALUES ('MARIO', 'PRGLIQ', 'NO', 'SI')"));
}

// Moves the current run onto the server as an office does (ImpostaUfficio),
// and the start-up takes the server mode, logs MARIO in and links the
// tables: UserDB is then the linked archive. Raises when a step fails.
inline void PortaSulServer() {
    ImpostaUfficio();
    Ambiente& a = Ambiente::Corrente();
    PGLibreria::ScegliModalitaRete();
    if (!a.ReteV2) throw std::runtime_error("server mode not taken");
    if (!Accedi(QStringLiteral("MARIO"), QStringLiteral("pw"))) throw std::runtime_error("login refused");
    PGLibreria::CollegaTabellePostGre();
}

// While it lives, the saves of the one save road find out after a lost
// connection what became of them, as in the program (PGLibreria::Registra
// installs the same services at start-up).
class ServiziRegistrazione {
public:
    ServiziRegistrazione() : vecchi_(RegistrazioneInterrotta::ImpostaServizi(PGLibreria::ServiziRegistrazioneInterrotta())) {}
    ~ServiziRegistrazione() { RegistrazioneInterrotta::ImpostaServizi(vecchi_); }
    ServiziRegistrazione(const ServiziRegistrazione&) = delete;
    ServiziRegistrazione& operator=(const ServiziRegistrazione&) = delete;

private:
    RegistrazioneInterrotta::Servizi vecchi_;
};

// While it lives, a connection lost on its way is handled as the program
// handles it (PGLibreria::Registra installs the same at start-up): the
// loss taken over, the server waited for `attesaMs`, the connection made
// anew. Afterwards the handlers the run had before, no loss remembered,
// and the program's own wait. A fixture holds it in a std::optional and
// resets it where its tear-down must have the handlers gone.
class PerditaComeIlProgramma {
public:
    explicit PerditaComeIlProgramma(int attesaMs)
        : gestore_(Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa)),
          riconnessione_(Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione)) {
        PGLibreria::ImpostaAttesaRiconnessione(attesaMs);
    }
    ~PerditaComeIlProgramma() {
        Odbc::ImpostaGestorePerdita(gestore_);
        Odbc::ImpostaRiconnessione(riconnessione_);
        Odbc::DimenticaPerdita();
        PGLibreria::ImpostaAttesaRiconnessione(30000);
    }
    PerditaComeIlProgramma(const PerditaComeIlProgramma&) = delete;
    PerditaComeIlProgramma& operator=(const PerditaComeIlProgramma&) = delete;

private:
    Odbc::GestorePerdita gestore_;
    Odbc::Riconnessione riconnessione_;
};

// While it lives, the school's settings are read and written in the
// server's PERS table, as the program wires them in the server mode: what
// function 3 and every document take from the school go to the server.
class ImpostazioniSulServer {
public:
    ImpostazioniSulServer() : vecchi_(Libreria::ImpostaServiziRete({})) {
        Libreria::ServiziRete servizi = vecchi_;
        servizi.LeggiPers = PGLibreria::LeggiPers;
        servizi.LeggiPersTutte = PGLibreria::LeggiPersTutte;
        servizi.ScriviPers = PGLibreria::ScriviPers;
        servizi.ScriviPersTutte = PGLibreria::ScriviPersTutte;
        Libreria::ImpostaServiziRete(servizi);
    }
    ~ImpostazioniSulServer() { Libreria::ImpostaServiziRete(vecchi_); }
    ImpostazioniSulServer(const ImpostazioniSulServer&) = delete;
    ImpostazioniSulServer& operator=(const ImpostazioniSulServer&) = delete;

private:
    Libreria::ServiziRete vecchi_;
};

// Leaves the server mode of PortaSulServer and drops its databases.
inline void LasciaServer() {
    Ambiente& a = Ambiente::Corrente();
    Library::CloseUserDB();
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
    a.ConnessioneSessione.reset();
    a.DatabaseControllo.reset();
    PGLibreria::ScriviLog(QStringLiteral("x"), QStringLiteral("CLOSE"));
    Elimina({QStringLiteral("Varnelo"), QStringLiteral("PRGPAX"), QStringLiteral("PRGLIQPRGLIQ")});
}

}  // namespace ServerProva

// Skips (or in CI fails) a server test when no cluster was started.
#define RICHIEDE_SERVER()                                                                               \
    do {                                                                                                \
        if (!ServerProva::Disponibile()) {                                                              \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
                FAIL() << "no PostgreSQL cluster: LIQ_PG_SERVER / LIQ_PG_PASSFILE not set";             \
            GTEST_SKIP() << "no PostgreSQL cluster (run the tests through scripts/prova.sh)";          \
        }                                                                                               \
    } while (0)
