// The program's own bound on a wait for the server's answer: a connection
// knows its socket whatever else the process opens meanwhile, carries the
// network's own bounds, and a statement whose answer does not begin to come
// within the bound fails as on a lost connection, however the silence
// comes (a server busy past it, a network that holds everything), while
// rows that keep coming and work given a bound of its own are left alone.
#include "platform/Odbc.h"

#include "support/ReteInterrompibile.h"
#include "support/ServerProva.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A connection string of the test's to `porta` on this computer, with the
// network bounds every connection of the program carries.
QString stringaVerso(int porta) {
    return QStringLiteral("driver={PostgreSQL ANSI};server=127.0.0.1;port=%1;database=postgres;Username=vruser;PWD={%2};")
               .arg(porta)
               .arg(ServerProva::Password()) +
           Odbc::TenutaInVita();
}

int portaDi(int presa, bool locale) {
    sockaddr_storage a{};
    socklen_t l = sizeof a;
    if ((locale ? ::getsockname(presa, reinterpret_cast<sockaddr*>(&a), &l) : ::getpeername(presa, reinterpret_cast<sockaddr*>(&a), &l)) != 0)
        return -1;
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port) : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

int opzionePresa(int presa, int livello, int nome) {
    int valore = -1;
    socklen_t l = sizeof valore;
    return ::getsockopt(presa, livello, nome, &valore, &l) == 0 ? valore : -1;
}

// Several connections opened at the same moment from threads of their own,
// through a relay whose own thread opens sockets to the server meanwhile:
// each knows its own socket, none another's; one straight to the server
// knows the very socket the server sees it come from; and each socket
// carries the keepalives and the user time-out of the program's connection
// strings.
TEST(ServerOdbcAttese, EachConnectionKnowsItsOwnSocketWhateverOpensMeanwhile) {
    RICHIEDE_SERVER();
    ReteInterrompibile rete(ServerProva::Porta().toInt());
    const int portaRete = rete.Server().section(QLatin1Char(':'), 1).toInt();
    constexpr int kConnessioni = 6;
    std::vector<std::unique_ptr<Odbc::Connessione>> aperte(kConnessioni);
    std::vector<std::thread> fili;
    std::mutex m;
    std::condition_variable cv;
    int pronti = 0;
    for (int i = 0; i < kConnessioni; ++i)
        fili.emplace_back([&, i] {
            {
                // All at once.
                std::unique_lock<std::mutex> chiave(m);
                ++pronti;
                cv.notify_all();
                cv.wait(chiave, [&] { return pronti == kConnessioni; });
            }
            try {
                aperte[i] = Odbc::Connessione::Apri(stringaVerso(portaRete));
            } catch (const Odbc::Errore& e) {
                ADD_FAILURE() << e.what();
            }
        });
    for (std::thread& f : fili) f.join();
    aperte.push_back(Odbc::Connessione::Apri(stringaVerso(ServerProva::Porta().toInt())));
    std::set<int> prese;
    for (size_t i = 0; i < aperte.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(aperte[i]);
        const int presa = aperte[i]->Presa();
        ASSERT_GE(presa, 0) << "the socket found";
        EXPECT_TRUE(prese.insert(presa).second) << "no two connections take one socket";
        if (i < kConnessioni) {
            EXPECT_EQ(portaDi(presa, false), portaRete) << "through the relay";
        } else {
            // The very socket the server sees this session come from.
            EXPECT_EQ(portaDi(presa, true), aperte[i]->Scalare(QStringLiteral("SELECT inet_client_port()")).toInt());
        }
        EXPECT_EQ(opzionePresa(presa, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(opzionePresa(presa, IPPROTO_TCP, TCP_KEEPIDLE), 30);
        EXPECT_EQ(opzionePresa(presa, IPPROTO_TCP, TCP_USER_TIMEOUT), 20000);
    }
    // And the bound cuts the connection that waits, no other.
    const auto vecchioGestore = Odbc::ImpostaGestorePerdita([](const Odbc::Errore&, bool) {});
    const auto vecchiaRiconnessione = Odbc::ImpostaRiconnessione({});
    for (const size_t i : {size_t(0), aperte.size() - 1}) {
        SCOPED_TRACE(i);
        aperte[i]->LimiteAttesa(1000);
        EXPECT_THROW(aperte[i]->Interroga(QStringLiteral("SELECT pg_sleep(5)")), Odbc::Errore);
        for (size_t j = 0; j < aperte.size(); ++j)
            if (j != i && aperte[j]->Presa() >= 0) {
                EXPECT_NO_THROW(aperte[j]->Scalare(QStringLiteral("SELECT 1"))) << j;
            }
        aperte[i]->Chiudi();
    }
    Odbc::ImpostaGestorePerdita(vecchioGestore);
    Odbc::ImpostaRiconnessione(vecchiaRiconnessione);
    Odbc::DimenticaPerdita();
}

// The silences the program bounds itself, and the waits it leaves alone.
// A statement cut by the bound fails as on a lost connection, says how
// long it waited, and leaves its connection dead, as a reset does; nothing
// is cut while rows keep coming, or on a connection given no bound of the
// program's (work known to be long).
TEST(ServerOdbcAttese, AStatementWithoutAnAnswerWithinTheBoundIsALostConnection) {
    RICHIEDE_SERVER();
    // Only the failures are looked at here: whatever handler an earlier test
    // left would tell an operator who is not there.
    const auto vecchioGestore = Odbc::ImpostaGestorePerdita([](const Odbc::Errore&, bool) {});
    const auto vecchiaRiconnessione = Odbc::ImpostaRiconnessione({});
    Odbc::DimenticaPerdita();
    const int vecchioLimite = Odbc::ImpostaAttesaRisposta(1000);
    ReteInterrompibile rete(ServerProva::Porta().toInt());
    const int portaRete = rete.Server().section(QLatin1Char(':'), 1).toInt();
    struct Caso {
        const char* nome;
        bool attraversoRete;
        const char* sql;
        std::optional<int> limite;   // the connection's own; none: the process's
        bool tagliata;
    };
    const Caso casi[] = {
        {"a server busy past the bound (as one frozen)", false, "SELECT pg_sleep(20)", std::nullopt, true},
        {"a network that holds every byte", true, "SELECT 1", std::nullopt, true},
        {"rows that keep coming, longer than the bound", false,
         "SELECT g, repeat('x', 9000), pg_sleep(0.05) FROM generate_series(1, 50) AS g", std::nullopt, false},
        {"work given no bound of the program's", false, "SELECT pg_sleep(2)", 0, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        auto connessione = Odbc::Connessione::Apri(stringaVerso(c.attraversoRete ? portaRete : ServerProva::Porta().toInt()));
        if (c.limite) connessione->LimiteAttesa(*c.limite);
        // A network that held everything for good would leave the old
        // program waiting without end: it comes back after a while.
        std::atomic<bool> finito{false};
        std::thread torna;
        if (c.attraversoRete) {
            rete.Silenzio(true);
            torna = std::thread([&] {
                for (int i = 0; i < 300 && !finito; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                rete.Silenzio(false);
            });
        }
        QElapsedTimer attesa;
        attesa.start();
        std::optional<Odbc::Errore> errore;
        try {
            connessione->Interroga(QString::fromLatin1(c.sql));
        } catch (const Odbc::Errore& e) {
            errore = e;
        }
        const qint64 durata = attesa.elapsed();
        finito = true;
        if (torna.joinable()) torna.join();
        if (!c.tagliata) {
            EXPECT_FALSE(errore) << errore->what();
            continue;
        }
        ASSERT_TRUE(errore) << "answered after " << durata << " ms";
        EXPECT_TRUE(errore->ConnessionePersa()) << errore->what();
        EXPECT_GE(errore->SenzaRispostaMs(), 1000);
        EXPECT_EQ(connessione->SenzaRispostaMs(), errore->SenzaRispostaMs());
        EXPECT_LT(durata, 15000) << "cut within the bound, not at the end of the silence";
        EXPECT_THROW(connessione->Scalare(QStringLiteral("SELECT 1")), Odbc::Errore) << "the connection is gone, as after a reset";
    }
    Odbc::ImpostaAttesaRisposta(vecchioLimite);
    Odbc::ImpostaGestorePerdita(vecchioGestore);
    Odbc::ImpostaRiconnessione(vecchiaRiconnessione);
    Odbc::DimenticaPerdita();
}

}  // namespace
