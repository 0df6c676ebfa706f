// The program's own bound on a wait for the server (Odbc.h,
// kAttesaRispostaMs): which socket is a connection's, and the watch that
// shuts it down when the server's answer does not come.
//
// The driver keeps its socket to itself, and neither ODBC nor the driver
// tells it. It is found when the connection opens: the process's sockets
// are listed before and after the driver connects, the openings of the
// layer waiting for one another meanwhile, and the new one whose other end
// is the server named by the connection string is the connection's (a
// socket some other part of the process opened meanwhile, such as a test's
// relay, leads elsewhere). Its inode tells it from a later socket that
// takes the same number once it is closed.
//
// Shutting a socket down is what the driver meets when the server resets
// the connection: its wait ends at once and the statement fails with the
// connection gone (SQLSTATE 08S01), so whatever follows is the road every
// lost connection takes. Only a wait with no byte from the server for the
// whole bound is cut: rows still arriving are an answer.
#include "platform/Odbc.h"

#include "platform/OdbcInterno.h"
#include "platform/RifiutoServer.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Odbc {

namespace {

std::atomic<int>& attesaRispostaProcesso() {
    static std::atomic<int> ms{kAttesaRispostaMs};
    return ms;
}

qint64 adessoMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The inode of an open socket; 0 when `fd` is no socket.
quint64 inodeSocket(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return 0;
    return static_cast<quint64>(st.st_ino);
}

// The process's sockets now, by number and inode.
std::set<std::pair<int, quint64>> socketDelProcesso() {
    std::set<std::pair<int, quint64>> s;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return s;
    const int proprio = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        char* fine = nullptr;
        const long fd = std::strtol(e->d_name, &fine, 10);
        if (fine == e->d_name || *fine != '\0' || fd == proprio) continue;
        if (const quint64 inode = inodeSocket(static_cast<int>(fd))) s.emplace(static_cast<int>(fd), inode);
    }
    ::closedir(d);
    return s;
}

// Whether the socket's other end is `host` (a numeric address; any when it
// is a name, which the driver may have resolved to any of its addresses)
// at `porta`, over TCP.
bool versoIlServer(int fd, const QString& host, int porta) {
    int tipo = 0;
    socklen_t l = sizeof tipo;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &tipo, &l) != 0 || tipo != SOCK_STREAM) return false;
    sockaddr_storage a{};
    l = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) return false;
    const QByteArray numerico = host.toLatin1();
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        if (ntohs(v4->sin_port) != porta) return false;
        in_addr atteso{};
        return ::inet_pton(AF_INET, numerico.constData(), &atteso) != 1 || atteso.s_addr == v4->sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        if (ntohs(v6->sin6_port) != porta) return false;
        in6_addr atteso{};
        return ::inet_pton(AF_INET6, numerico.constData(), &atteso) != 1 || std::memcmp(&atteso, &v6->sin6_addr, sizeof atteso) == 0;
    }
    return false;
}

// The openings' turn (AperturaOsservata): taken by one opening at a time,
// and given on by whichever thread sees its socket there.
struct TurnoDelleAperture {
    std::mutex m;
    std::condition_variable cv;
    bool preso = false;

    void prendi() {
        std::unique_lock<std::mutex> chiave(m);
        cv.wait(chiave, [this] { return !preso; });
        preso = true;
    }
    void lascia() {
        {
            const std::lock_guard<std::mutex> chiave(m);
            preso = false;
        }
        cv.notify_all();
    }
};

TurnoDelleAperture& turnoDelleAperture() {
    static TurnoDelleAperture t;
    return t;
}

// The sockets new since `prima` whose other end is the server.
std::vector<std::pair<int, quint64>> nuoveVerso(const std::set<std::pair<int, quint64>>& prima, const QString& host, int porta) {
    std::vector<std::pair<int, quint64>> nuove;
    for (const auto& s : socketDelProcesso())
        if (!prima.count(s) && versoIlServer(s.first, host, porta)) nuove.push_back(s);
    return nuove;
}

// The watch over the waits of the process.
struct Vigilanza {
    std::mutex m;
    std::condition_variable cv;
    std::vector<AttesaSuConnessione*> attese;
    std::thread filo;
    bool attiva = false;   // the thread runs

    // Under the lock: past its bound, the wait is cut, unless the server
    // has sent something within the bound (rows on their way): then its
    // bound counts from that byte.
    void esamina(AttesaSuConnessione& a, qint64 ora) {
        if (a.tagliataDopo > 0 || ora < a.scadenza) return;
        // The number names the same socket still (the driver has not
        // closed it meanwhile).
        if (inodeSocket(a.presa) != a.inode) {
            a.scadenza = ora + a.limiteMs;
            return;
        }
        tcp_info info{};
        socklen_t l = sizeof info;
        if (::getsockopt(a.presa, IPPROTO_TCP, TCP_INFO, &info, &l) == 0 && l >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
            const qint64 silenzio = info.tcpi_last_data_recv;
            if (silenzio < a.limiteMs && ora - silenzio > a.inizio) {
                a.scadenza = ora - silenzio + a.limiteMs;
                return;
            }
        }
        ::shutdown(a.presa, SHUT_RDWR);
        a.tagliataDopo = std::max<qint64>(1, ora - a.inizio);
    }

    void lavora() {
        pthread_setname_np(pthread_self(), "liq-attese");
        std::unique_lock<std::mutex> chiave(m);
        for (;;) {
            if (attese.empty()) {
                // Idle for a second: the thread ends, and the next wait starts
                // another, so that nothing runs while the program waits for
                // nobody (and a run ends with its thread alone).
                if (!cv.wait_for(chiave, std::chrono::seconds(1), [this] { return !attese.empty(); })) break;
                continue;
            }
            const qint64 ora = adessoMs();
            qint64 prossima = ora + 1000;
            for (AttesaSuConnessione* a : attese) {
                esamina(*a, ora);
                if (a->tagliataDopo == 0) prossima = std::min(prossima, a->scadenza);
            }
            cv.wait_for(chiave, std::chrono::milliseconds(std::max<qint64>(1, prossima - ora)));
        }
        attiva = false;
    }

    // Under the lock.
    void registra(AttesaSuConnessione* a) {
        const bool prima = std::none_of(attese.begin(), attese.end(), [a](const AttesaSuConnessione* b) { return b->scadenza <= a->scadenza; });
        attese.push_back(a);
        if (!attiva) {
            // A thread that ended idle has let the lock go for good.
            if (filo.joinable()) filo.join();
            attiva = true;
            filo = std::thread([this] { lavora(); });
        } else if (prima) {
            cv.notify_one();
        }
    }
};

// Never destroyed: a connection may still be let go while the process
// ends, after the objects of the program's own have gone.
Vigilanza& vigilanza() {
    static Vigilanza* v = new Vigilanza;
    return *v;
}

}  // namespace

int ImpostaAttesaRisposta(int millisecondi) { return attesaRispostaProcesso().exchange(std::max(0, millisecondi)); }

int AttesaRisposta() { return attesaRispostaProcesso().load(); }

AttesaSuConnessione::AttesaSuConnessione(Connessione& c) : presa(c.presa_), inode(c.inodePresa_), limiteMs(c.LimiteAttesa()) {
    esito_ = &c.tagliataDopo_;
    *esito_ = 0;
    registra();
}

AttesaSuConnessione::AttesaSuConnessione(int presa, quint64 inode, int limiteMs) : presa(presa), inode(inode), limiteMs(limiteMs) {
    registra();
}

void AttesaSuConnessione::registra() {
    if (presa < 0 || limiteMs <= 0) {
        presa = -1;
        return;
    }
    inizio = adessoMs();
    scadenza = inizio + limiteMs;
    Vigilanza& v = vigilanza();
    const std::lock_guard<std::mutex> chiave(v.m);
    v.registra(this);
}

AttesaSuConnessione::~AttesaSuConnessione() {
    if (presa < 0) return;
    Vigilanza& v = vigilanza();
    const std::lock_guard<std::mutex> chiave(v.m);
    std::erase(v.attese, this);
    if (esito_ && tagliataDopo > 0) *esito_ = tagliataDopo;
}

namespace interno {

AperturaOsservata::AperturaOsservata(const QString& stringa) {
    host_ = ValoreInStringa(stringa, QStringLiteral("server")).value_or(QString()).trimmed();
    bool ok = false;
    const int porta = ValoreInStringa(stringa, QStringLiteral("port")).value_or(QString()).trimmed().toInt(&ok);
    if (ok && porta > 0) porta_ = porta;
    turnoDelleAperture().prendi();
    prima_ = socketDelProcesso();
    filo_ = std::thread([this] { osserva(); });
}

AperturaOsservata::~AperturaOsservata() { ferma(); }

void AperturaOsservata::osserva() {
    pthread_setname_np(pthread_self(), "liq-apertura");
    std::unique_lock<std::mutex> chiave(m_);
    while (!fine_) {
        chiave.unlock();
        const std::vector<std::pair<int, quint64>> nuove = nuoveVerso(prima_, host_, porta_);
        chiave.lock();
        if (nuove.size() == 1 && !fine_) {
            // Reached the server: the next opening may begin.
            vista_ = nuove.front();
            turno_ = false;
            turnoDelleAperture().lascia();
            return;
        }
        cv_.wait_for(chiave, std::chrono::milliseconds(1), [this] { return fine_; });
    }
}

void AperturaOsservata::ferma() {
    {
        const std::lock_guard<std::mutex> chiave(m_);
        fine_ = true;
    }
    cv_.notify_all();
    if (filo_.joinable()) filo_.join();
    if (std::exchange(turno_, false)) turnoDelleAperture().lascia();
}

std::pair<int, quint64> AperturaOsservata::Presa() {
    {
        const std::lock_guard<std::mutex> chiave(m_);
        fine_ = true;
    }
    cv_.notify_all();
    if (filo_.joinable()) filo_.join();
    const std::vector<std::pair<int, quint64>> nuove = nuoveVerso(prima_, host_, porta_);
    std::pair<int, quint64> trovata{-1, 0};
    if (vista_.first >= 0) {
        // Seen as it reached the server, and the driver's still.
        if (std::find(nuove.begin(), nuove.end(), vista_) != nuove.end()) trovata = vista_;
    } else if (nuove.size() == 1) {
        // Connected before it was seen: no other opening began meanwhile.
        trovata = nuove.front();
    }
    if (std::exchange(turno_, false)) turnoDelleAperture().lascia();
    return trovata;
}

TurnoAperture::TurnoAperture() { turnoDelleAperture().prendi(); }

TurnoAperture::~TurnoAperture() { turnoDelleAperture().lascia(); }

}  // namespace interno

}  // namespace Odbc
