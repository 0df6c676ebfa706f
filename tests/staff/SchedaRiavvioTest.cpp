// The staff record of a computer whose server goes away, as real processes
// on a real cluster: the server stopped as the record opens and as F9 saves
// it (for a moment, and for longer than the program's wait), and restarted
// while a save waits for a lock, at its transaction's first statement and
// at its write.
// The program waits for the server and stays alive, the record and what was
// typed stay in the window, and what the clerk is told is what the server
// then holds. Each step waits for the event it needs (the server down, the
// program waiting for it, the save waiting in its transaction), never for
// a clock.
#include "SupportoAnagrafe.h"

#include "inps/SupportoComputer.h"
#include "platform/Odbc.h"
#include "staff/RigheCaricate.h"
#include "support/ComputerFigli.h"
#include "support/ProvaLunga.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using namespace ArchivioCampione;

// What the parent does to the server at a step the child asks for.
//   ferma:   stops it, and starts it again once the child's program says
//            in its log that it waits for it;
//   ferma-lunga: stops it for longer than the program's wait, and starts
//            it again only once the program, its wait over, has asked the
//            clerk whether to wait again (the child's box says so); the
//            clerk's Enter waits again;
//   blocca:  holds the staff member's lock, and restarts the server once
//            the child's save waits for it, at its transaction's first
//            statement (nothing of the save on the server yet);
//   riga:    holds the row of the record's second note, and restarts the
//            server once the child's save waits for it at its write, the
//            save's transaction under way.
const char* const kPassi[] = {"ferma-apertura", "ferma-salvataggio", "ferma-lunga", "blocca-salvataggio", "riga-salvataggio"};

// A step of the program under a server restart (with its ~30 s wait for
// the server) may take a while on a busy machine: up to three minutes.
bool Attendi(const std::function<bool()>& fatto) { return ServerProva::Quando(fatto, 180000); }

void Segna(const QString& file) {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
}

// The child: one computer of the office on the parent's server, its
// program's handlers of a lost connection installed as at its start. For
// each step it tells the parent (file "chiedi-<n>"), waits for "pronto-<n>",
// then opens or saves NERI's record, and checks what it is told against
// the server. Prints "NOTA2 <value>", what it believes the record holds.
class ServerSchedaRiavvioFiglio : public AnagrafeFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("LIQ_FIGLIO_SCHEDA_RIAVVIO") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
        attivo_ = true;
        cartella_ = qEnvironmentVariable("LIQ_FIGLIO_CARTELLA");
        senzaCampione = true;
        AnagrafeFixture::SetUp();
        gestore_ = Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa);
        riconnessione_ = Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione);
        // The parent starts the server again only once it sees the wait.
        PGLibreria::ImpostaAttesaRiconnessione(180000);
        ASSERT_TRUE(computer_.CollegaServer(env()));
        env().AnagraficaCondivisa = true;
        QFile log(cartella_ + "/log");
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(PGLibreria::FileLog().toUtf8());
    }
    void TearDown() override {
        if (!attivo_) return;
        Segna(cartella_ + "/finito");
        computer_.Scollega(env());
        Odbc::ImpostaGestorePerdita(gestore_);
        Odbc::ImpostaRiconnessione(riconnessione_);
        Odbc::DimenticaPerdita();
        PGLibreria::ImpostaAttesaRiconnessione(30000);
        AnagrafeFixture::TearDown();
    }

    // Asks the parent for step `n` and waits until it is done.
    void Chiedi(int n) {
        Segna(QStringLiteral("%1/chiedi-%2").arg(cartella_).arg(n));
        ASSERT_TRUE(Attendi([&] { return QFile::exists(QStringLiteral("%1/pronto-%2").arg(cartella_).arg(n)); }));
    }
    // Waits until the parent's restart of step `n` is over. On a busy
    // machine a save may be back before it (it gave up waiting for the lock
    // after its few seconds, or took the row the stopping server freed):
    // what the server holds is read once it is up again.
    void RiavvioCompiuto(int n) {
        ASSERT_TRUE(Attendi([&] { return QFile::exists(QStringLiteral("%1/compiuto-%2").arg(cartella_).arg(n)); }));
    }

    // How many saves the program's log says lost their connection inside
    // their transaction.
    qsizetype SalvataggiTagliati() {
        QFile log(PGLibreria::FileLog());
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("interrotta durante una registrazione") : qsizetype(0);
    }

    // The record's second note as the server holds it, read afresh.
    QString NotaSulServer() {
        return ServerProva::Connetti("PRGPAX")
            ->Scalare("SELECT nota FROM \"LIQ\" WHERE kodip = ? AND trek = 'N' AND numvox = 2", {kNeri})
            .toString();
    }

    bool attivo_ = false;
    QString cartella_;
    ComputerFiglio computer_;
    Odbc::GestorePerdita gestore_;
    Odbc::Riconnessione riconnessione_;
};

TEST_F(ServerSchedaRiavvioFiglio, Lavora) {
    ServerProva::ServiziRegistrazione comeNelProgramma;
    const int giri = qEnvironmentVariableIntValue("LIQ_FIGLIO_GIRI");
    ComputerFigli::PrimaDelVia();
    QString creduta = NotaSulServer();
    int n = 0;
    for (int giro = 0; giro < giri; ++giro) {
        for (const char* passo : kPassi) {
            SCOPED_TRACE(std::string(passo) + " " + std::to_string(giro));
            const QString tipo = QString::fromLatin1(passo);
            const size_t detti = messaggi().size();
            std::unique_ptr<Mask> m;
            try {
                if (tipo == QLatin1String("ferma-apertura")) {
                    // The server goes before the record is asked for.
                    Chiedi(++n);
                    ASSERT_FALSE(HasFatalFailure());
                    m = Scheda(kNeri, vista);
                    ASSERT_EQ(m->Level(), 2) << "the record opened once the server was back";
                    EXPECT_EQ(Testo(*m, "Nota2").toStdString(), creduta.toStdString());
                    EXPECT_EQ(messaggi().size(), detti) << messaggi().back().testo.toStdString();
                    // The status line said it waited, and that it is over.
                    EXPECT_EQ(env().UltimaConferma.toStdString(), "Connessione al server ripristinata.");
                    continue;
                }
                m = Scheda(kNeri, vista);
                ASSERT_EQ(m->Level(), 2);
                const QString nuova = QStringLiteral("r%1").arg(n + 1);
                m->SetStrFast("Nota2", nuova);
                if (tipo == QLatin1String("ferma-lunga")) {
                    // The server away past the wait while the record is
                    // typed: the program asks, and the clerk's Enter (the
                    // box seen, the server back meanwhile) waits again.
                    const int passo = n + 1;
                    PGLibreria::ImpostaAttesaRiconnessione(1000);
                    stampa.registratore.RispondiCon([&](const Sistema::Messaggio& d) {
                        Segna(QStringLiteral("%1/scatola-%2").arg(cartella_).arg(passo));
                        RiavvioCompiuto(passo);
                        return d.predefinita.value_or(Sistema::Risposta::OK);
                    });
                    Chiedi(++n);
                    ASSERT_FALSE(HasFatalFailure());
                    Tasto(*m, kF9);
                    stampa.registratore.RispondiCon({});
                    PGLibreria::ImpostaAttesaRiconnessione(180000);
                    ASSERT_EQ(messaggi().size(), detti + 1) << "the box, and nothing else";
                    const Sistema::Messaggio& scatola = messaggi().back();
                    EXPECT_EQ(scatola.pulsanti, Sistema::Pulsanti::SiNo);
                    EXPECT_TRUE(scatola.predefinita == Sistema::Risposta::Si) << "Enter waits again";
                    EXPECT_TRUE(scatola.testo.startsWith("Il server non risponde da")) << scatola.testo.toStdString();
                    EXPECT_TRUE(scatola.testo.contains("i dati digitati e non registrati nelle finestre aperte vanno persi"))
                        << scatola.testo.toStdString();
                    // F9 went on once the server was back: saved.
                    EXPECT_EQ(m->Level(), 1) << "saved once the server was back";
                    creduta = NotaSulServer();
                    EXPECT_EQ(creduta.toStdString(), nuova.toStdString());
                    continue;
                }
                // The server goes (or the save will wait in its
                // transaction) before F9.
                Chiedi(++n);
                ASSERT_FALSE(HasFatalFailure());
                const qsizetype tagliate = SalvataggiTagliati();
                Tasto(*m, kF9);
                RiavvioCompiuto(n);
                ASSERT_FALSE(HasFatalFailure());
                const QString sulServer = NotaSulServer();
                if (messaggi().size() == detti) {
                    // A save that had written in its transaction lost it
                    // with the restart: it cannot have gone through without
                    // a word. (The server's fast stop ends the session
                    // holding the row a moment before the saving one: on a
                    // busy machine the save may take the freed row and
                    // commit before its own session ends. Then it was not
                    // cut, and saying nothing is right.)
                    EXPECT_EQ(SalvataggiTagliati(), tagliate) << "a save cut in its transaction told nothing";
                    EXPECT_EQ(m->Level(), 1) << "a save neither done nor told";
                    EXPECT_EQ(sulServer.toStdString(), nuova.toStdString()) << "told saved";
                    creduta = sulServer;
                    continue;
                }
                ASSERT_EQ(messaggi().size(), detti + 1) << "one message";
                const QString detto = messaggi().back().testo;
                const bool nonSalvata = detto.contains("non sono stati salvati") || detto == RigheCaricate::MessaggioOccupato();
                ASSERT_TRUE(nonSalvata || detto.contains("i dati sono salvati")) << detto.toStdString();
                if (!nonSalvata) {
                    EXPECT_EQ(sulServer.toStdString(), nuova.toStdString()) << detto.toStdString();
                    creduta = sulServer;
                    continue;
                }
                EXPECT_EQ(sulServer.toStdString(), creduta.toStdString()) << detto.toStdString();
                // The typing is in the window: F9 again saves it.
                ASSERT_EQ(m->Level(), 2);
                EXPECT_EQ(Testo(*m, "Nota2").toStdString(), nuova.toStdString()) << "the typing kept";
                Tasto(*m, kF9);
                EXPECT_EQ(messaggi().size(), detti + 1) << messaggi().back().testo.toStdString();
                EXPECT_EQ(m->Level(), 1);
                creduta = NotaSulServer();
                EXPECT_EQ(creduta.toStdString(), nuova.toStdString());
            } catch (const Sistema::ProgrammaTerminato&) {
                FAIL() << "the program ended: "
                       << (messaggi().size() > detti ? messaggi().back().testo.toStdString() : std::string("no message"));
            }
        }
    }
    std::printf("NOTA2 %s\n", creduta.toUtf8().constData());
}

class ServerSchedaRiavvio : public SulServer<AnagrafeFixture> {
protected:
    void SetUp() override {
        if (ServerProva::Disponibile() && qEnvironmentVariable("LIQ_PG_DIR").isEmpty()) GTEST_SKIP() << "no test cluster of our own to restart";
        SulServer::SetUp();
    }
};

TEST_F(ServerSchedaRiavvio, TheRecordOpensAndSavesWhileTheServerRestarts) {
    const int giri = Ripetizioni(1, 5);
    QTemporaryDir cartella;
    const QString dir = cartella.path();
    const auto finito = [&] { return QFile::exists(dir + "/finito"); };
    // The lines of the child's log that say its program waits for the server.
    const auto attese = [&] {
        QFile nome(dir + "/log");
        if (!nome.open(QIODevice::ReadOnly)) return qsizetype(0);
        QFile log(QString::fromUtf8(nome.readAll()));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("attesa della riconnessione") : qsizetype(0);
    };
    std::atomic<int> fatti{0};
    std::atomic<bool> fermo{false};
    std::thread server([&] {
        int n = 0;
        for (int giro = 0; giro < giri; ++giro) {
            for (const char* passo : kPassi) {
                ++n;
                if (!Attendi([&] { return finito() || QFile::exists(QStringLiteral("%1/chiedi-%2").arg(dir).arg(n)); }) || finito()) return;
                if (QString::fromLatin1(passo) == QLatin1String("ferma-lunga")) {
                    if (!ServerProva::Ferma()) return;
                    fermo = true;
                    Segna(QStringLiteral("%1/pronto-%2").arg(dir).arg(n));
                    // Back only once the program has asked the clerk.
                    Attendi([&] { return QFile::exists(QStringLiteral("%1/scatola-%2").arg(dir).arg(n)) || finito(); });
                    if (ServerProva::Avvia()) ++fatti;
                    fermo = false;
                    Segna(QStringLiteral("%1/compiuto-%2").arg(dir).arg(n));
                    continue;
                }
                if (QString::fromLatin1(passo).startsWith(QLatin1String("ferma"))) {
                    const qsizetype prima = attese();
                    if (!ServerProva::Ferma()) return;
                    fermo = true;
                    Segna(QStringLiteral("%1/pronto-%2").arg(dir).arg(n));
                    // Back only once the program waits for it (or ended).
                    Attendi([&] { return attese() > prima || finito(); });
                    if (ServerProva::Avvia()) ++fatti;
                    fermo = false;
                    Segna(QStringLiteral("%1/compiuto-%2").arg(dir).arg(n));
                    continue;
                }
                auto lucchetto = ServerProva::Connetti("PRGPAX");
                if (QString::fromLatin1(passo).startsWith(QLatin1String("blocca"))) {
                    lucchetto->Esegui("SELECT pg_advisory_lock(CAST(CAST('\"Anagrafe\"' AS regclass) AS oid)::integer, CAST(? AS integer))",
                                      {kNeri});
                } else {
                    lucchetto->Autocommit(false);
                    lucchetto->Interroga("SELECT 1 FROM \"LIQ\" WHERE kodip = ? AND trek = 'N' AND numvox = 2 FOR UPDATE", {kNeri});
                }
                auto sonda = ServerProva::Connetti("PRGPAX");
                Segna(QStringLiteral("%1/pronto-%2").arg(dir).arg(n));
                Attendi([&] {
                    return finito() || sonda->Scalare("SELECT count(*) FROM pg_stat_activity WHERE datname = 'PRGPAX' "
                                                      "AND wait_event_type = 'Lock'")
                                               .toInt() > 0;
                });
                // The lock goes with the restart, not before it.
                if (ServerProva::Riavvia()) ++fatti;
                Segna(QStringLiteral("%1/compiuto-%2").arg(dir).arg(n));
            }
        }
    });
    const auto uscite = ComputerFigli::Esegui(1, QStringLiteral("ServerSchedaRiavvioFiglio.Lavora"), [&](int, QProcessEnvironment& e) {
        e.insert(QStringLiteral("LIQ_FIGLIO_SCHEDA_RIAVVIO"), QStringLiteral("1"));
        e.insert(QStringLiteral("LIQ_FIGLIO_CARTELLA"), dir);
        e.insert(QStringLiteral("LIQ_FIGLIO_GIRI"), QString::number(giri));
    });
    // A child that ended early leaves the server thread nothing to wait for.
    Segna(dir + "/finito");
    server.join();
    if (fermo) {
        ASSERT_TRUE(ServerProva::Avvia());
    }
    EXPECT_EQ(fatti.load(), giri * static_cast<int>(std::size(kPassi))) << "every restart of the steps done";
    // The server as the test leaves it is up; what the child believes is
    // what it holds.
    const QStringList creduta = ComputerFigli::Righe(uscite.front(), "NOTA2");
    ASSERT_EQ(creduta.size(), 1) << uscite.front().toStdString();
    EXPECT_EQ(ServerProva::Connetti("PRGPAX")
                  ->Scalare("SELECT nota FROM \"LIQ\" WHERE kodip = ? AND trek = 'N' AND numvox = 2", {kNeri})
                  .toString()
                  .toStdString(),
              creduta.front().toStdString());
}

}  // namespace
