// A network between the program and the test cluster that the test can
// cut: a relay on 127.0.0.1 that passes every connection through to the
// server, in a thread of its own, until told to cut them all at the next
// message a client sends holding a given text (COMMIT, or a statement),
// either before passing it on (it never reaches the server) or after the
// server has answered it (a commit is done; the answer never reaches the
// client). It can also refuse new connections for a while, as a server out
// of reach. Every connection is cut at once, as when a computer's network
// goes: the server sees its sessions end; or, as when a cable is pulled,
// only this side sees them end and the server keeps them. Or it can fall
// silent (Silenzio): it holds every connection and passes nothing.
//
// What the tests record and where they cut is the program's work only: a
// connection the program keeps in the background (the sign-of-life watch's,
// which looks at the server every second whatever the program does) names
// itself at its start (libpq's application_name,
// PGLibreria::kApplicazioneSorveglianza), and the relay reads that name
// from the connection's startup message. Such a connection passes its bytes
// and is cut with the others, but its statements are never recorded, nor
// counted or matched for a cut: otherwise what a test records and where it
// cuts would depend on how long the work took beside the watch's rhythm.
#pragma once

#include "serverdb/PGLibreria.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class ReteInterrompibile {
public:
    enum class Taglio { Nessuno, Prima, Dopo };

    // In front of the server at 127.0.0.1:`portaServer`.
    explicit ReteInterrompibile(int portaServer) : portaServer_(portaServer) {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int si = 1;
        ::setsockopt(ascolto_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(ascolto_, 64);
        socklen_t l = sizeof a;
        ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &l);
        porta_ = ntohs(a.sin_port);
        if (::pipe(sveglia_) != 0) sveglia_[0] = sveglia_[1] = -1;
        filo_ = std::thread([this] { lavora(); });
    }
    ~ReteInterrompibile() {
        fine_ = true;
        sveglia();
        filo_.join();
        for (auto& c : coppie_) chiudi(c);
        for (const int fd : abbandonati_) ::close(fd);
        ::close(ascolto_);
        ::close(sveglia_[0]);
        ::close(sveglia_[1]);
    }
    ReteInterrompibile(const ReteInterrompibile&) = delete;
    ReteInterrompibile& operator=(const ReteInterrompibile&) = delete;

    // The server's name for the program: "127.0.0.1:<port>".
    QString Server() const { return QStringLiteral("127.0.0.1:%1").arg(porta_); }

    // At the next client message holding `testo` (after `saltati` such
    // messages passed on; an empty text: the next message): every
    // connection cut, Prima: without passing the message on; Dopo: once the
    // server answered it.
    void TagliaA(const QByteArray& testo, Taglio t, int saltati = 0) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            testo_ = testo;
        }
        saltati_ = saltati;
        tagliato_ = false;
        taglio_ = t;
    }
    void TagliaAllaConferma(Taglio t) { TagliaA("COMMIT", t); }
    // Whether the cut asked for happened.
    bool Tagliato() const { return tagliato_; }
    // While true, every new connection is closed as soon as it comes.
    void Rifiuta(bool si) { rifiuta_ = si; }
    // While true, a cut closes the program's side only: the server's ends
    // stay open, silent, until the relay goes.
    void SoloDaQuestaParte(bool si) { soloCliente_ = si; }
    // The statements the program sends from now on (the texts of its
    // queries, as each first reaches the server on a connection), in order;
    // Inviate hands them over and forgets them. The background connections'
    // are left out.
    void RegistraIstruzioni(bool si) {
        std::lock_guard<std::mutex> g(mutex_);
        registra_ = si;
        inviate_.clear();
    }
    QList<QByteArray> Inviate() {
        std::lock_guard<std::mutex> g(mutex_);
        return std::exchange(inviate_, {});
    }
    // How many statements the background connections have had run so far
    // (each execution, a prepared one's too): a test waits on it for the
    // watch to have looked.
    qint64 IstruzioniDiFondo() const { return diFondo_; }

    // ---- Silence --------------------------------------------------------
    // While true, the network holds every connection and passes nothing,
    // either way, as a switch that hangs: what the program sends is taken
    // off the wire (its side sees it acknowledged) and waits in the relay,
    // nothing comes back, and a new connection is acknowledged and never
    // answered (closed at once instead while Rifiuta holds). Once false
    // again, what was held goes on its way, as the network coming back.
    void Silenzio(bool si) {
        silenzio_ = si;
        sveglia();
    }

    // Every connection cut now.
    void TagliaTutto() {
        tuttoOra_ = true;
        sveglia();
        while (tuttoOra_) std::this_thread::yield();
    }

private:
    struct Coppia {
        int cliente = -1, server = -1;
        // The client's bytes not read yet as whole messages, whether its
        // startup message has gone by, and whether it named itself as a
        // background connection there.
        QByteArray coda;
        bool avviata = false, diFondo = false, illeggibile = false;
        // The last bytes it sent, where a cut's text may begin.
        QByteArray precedenti;
    };
    static constexpr qsizetype kCodaConfronto = 65536;

    void sveglia() {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(sveglia_[1], &c, 1);
    }
    static void chiudi(Coppia& c) {
        if (c.cliente >= 0) ::close(c.cliente);
        if (c.server >= 0) ::close(c.server);
        c.cliente = c.server = -1;
    }
    void chiudiTutte() {
        for (auto& c : coppie_) {
            // Reset, not a polite close: the peers see the connection gone.
            linger l{1, 0};
            if (c.cliente >= 0) ::setsockopt(c.cliente, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            if (soloCliente_ && c.server >= 0) {
                abbandonati_.push_back(c.server);
                c.server = -1;
            }
            if (c.server >= 0) ::setsockopt(c.server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            chiudi(c);
        }
        coppie_.clear();
    }
    static quint32 intero(const QByteArray& b, qsizetype i) {
        return (quint32(quint8(b[i])) << 24) | (quint32(quint8(b[i + 1])) << 16) | (quint32(quint8(b[i + 2])) << 8) |
               quint32(quint8(b[i + 3]));
    }
    // The client's bytes read as the protocol's messages, across however
    // the network split them: first the startup message (after an SSL or
    // GSS request, which the test cluster declines), whose parameters say
    // whether the connection is a background one; then the typed messages,
    // whose queries are recorded: the text of each Parse ('P') and simple
    // Query ('Q'), up to its closing NUL.
    void leggi(Coppia& c, const QByteArray& dati) {
        if (c.illeggibile) return;
        c.coda += dati;
        qsizetype i = 0;
        while (!c.avviata && i + 8 <= c.coda.size()) {
            const quint32 lunghezza = intero(c.coda, i);
            if (lunghezza < 8 || lunghezza > (1u << 20)) {
                c.illeggibile = true;
                c.coda.clear();
                return;
            }
            if (i + qsizetype(lunghezza) > c.coda.size()) break;
            const quint32 codice = intero(c.coda, i + 4);
            constexpr quint32 kRichiestaSSL = 80877103, kRichiestaGSS = 80877104;
            if (codice != kRichiestaSSL && codice != kRichiestaGSS) {
                c.avviata = true;
                // name NUL value NUL ..., NUL: the protocol's version 3.
                if (codice == 196608u) {
                    const QList<QByteArray> parametri = c.coda.mid(i + 8, qsizetype(lunghezza) - 8).split('\0');
                    for (qsizetype k = 0; k + 1 < parametri.size(); k += 2)
                        if (parametri[k] == "application_name" && parametri[k + 1] == PGLibreria::kApplicazioneSorveglianza)
                            c.diFondo = true;
                }
            }
            i += qsizetype(lunghezza);
        }
        std::lock_guard<std::mutex> g(mutex_);
        while (c.avviata && i + 5 <= c.coda.size()) {
            const char tipo = c.coda[i];
            const quint32 lunghezza = intero(c.coda, i + 1);
            if (lunghezza < 4) {
                c.illeggibile = true;
                c.coda.clear();
                return;
            }
            if (i + 1 + qsizetype(lunghezza) > c.coda.size()) break;
            if (c.diFondo) {
                if (tipo == 'Q' || tipo == 'E') ++diFondo_;
            } else if (registra_ && (tipo == 'Q' || tipo == 'P')) {
                const QByteArray corpo = c.coda.mid(i + 5, qsizetype(lunghezza) - 4);
                if (tipo == 'Q') inviate_ << corpo.left(corpo.indexOf('\0'));
                const qsizetype nome = corpo.indexOf('\0');
                if (tipo == 'P' && nome >= 0) inviate_ << corpo.mid(nome + 1, corpo.indexOf('\0', nome + 1) - nome - 1);
            }
            i += 1 + qsizetype(lunghezza);
        }
        c.coda.remove(0, i);
    }
    // After a message cut once answered: the server's answer is awaited
    // (the commit is done) and never passed on, while the rest of the
    // client's message, should it come in a later read, goes through.
    // However long a busy server takes: two minutes only stop a hung run.
    static void attendiRisposta(const Coppia& c, char* buffer, size_t dimensione) {
        for (;;) {
            pollfd attesa[2] = {{c.server, POLLIN, 0}, {c.cliente, POLLIN, 0}};
            if (::poll(attesa, 2, 120000) <= 0) return;
            if (attesa[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                [[maybe_unused]] const ssize_t letti = ::recv(c.server, buffer, dimensione, 0);
                return;
            }
            const ssize_t n = ::recv(c.cliente, buffer, dimensione, 0);
            if (n <= 0 || !scriviTutto(c.server, buffer, static_cast<size_t>(n))) return;
        }
    }
    int connettiServer() const {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(portaServer_));
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
    static bool scriviTutto(int fd, const char* dati, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(fd, dati, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            dati += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    // A turn of the silent network: only the relay's own wake-up is
    // listened to, and new connections when they are to be refused.
    void taci() {
        std::vector<pollfd> fds{{sveglia_[0], POLLIN, 0}};
        if (rifiuta_) fds.push_back({ascolto_, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 200) <= 0) return;
        if (fds[0].revents & POLLIN) {
            char b[16];
            [[maybe_unused]] const ssize_t n = ::read(sveglia_[0], b, sizeof b);
        }
        if (fds.size() > 1 && (fds[1].revents & POLLIN)) {
            const int cliente = ::accept(ascolto_, nullptr, nullptr);
            if (cliente >= 0) ::close(cliente);
        }
    }

    void lavora() {
        char buffer[65536];
        while (!fine_) {
            if (tuttoOra_) {
                chiudiTutte();
                tuttoOra_ = false;
            }
            if (silenzio_) {
                taci();
                continue;
            }
            std::vector<pollfd> fds{{ascolto_, POLLIN, 0}, {sveglia_[0], POLLIN, 0}};
            for (const auto& c : coppie_) {
                fds.push_back({c.cliente, POLLIN, 0});
                fds.push_back({c.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
            if (fds[1].revents & POLLIN) {
                char b[16];
                [[maybe_unused]] const ssize_t n = ::read(sveglia_[0], b, sizeof b);
            }
            // The pairs polled: one accepted below waits for the next turn.
            const size_t sondate = coppie_.size();
            if (fds[0].revents & POLLIN) {
                const int cliente = ::accept(ascolto_, nullptr, nullptr);
                if (cliente >= 0) {
                    const int server = rifiuta_ ? -1 : connettiServer();
                    if (server < 0) {
                        ::close(cliente);
                    } else {
                        Coppia nuova;
                        nuova.cliente = cliente;
                        nuova.server = server;
                        coppie_.push_back(std::move(nuova));
                    }
                }
            }
            bool tagliaOra = false;
            for (size_t i = 0; i < sondate && !tagliaOra; ++i) {
                Coppia& c = coppie_[i];
                const pollfd& pc = fds[2 + 2 * i];
                const pollfd& ps = fds[3 + 2 * i];
                if (pc.revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(c.cliente, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        chiudi(c);
                        continue;
                    }
                    const QByteArray dati(buffer, static_cast<int>(n));
                    const bool inAvvio = !c.avviata;
                    leggi(c, dati);
                    // A cut falls at a message of the program's work: never
                    // at a connection's start, nor on a background one.
                    const Taglio t = inAvvio || c.diFondo ? Taglio::Nessuno : Taglio(taglio_);
                    QByteArray testo;
                    if (t != Taglio::Nessuno) {
                        std::lock_guard<std::mutex> g(mutex_);
                        testo = testo_;
                    }
                    // The text may straddle two reads: it is looked for
                    // with the end of the last one before, ending in this.
                    const QByteArray visti = c.precedenti + dati;
                    const qsizetype da = std::max<qsizetype>(0, c.precedenti.size() - std::max<qsizetype>(testo.size() - 1, 0));
                    c.precedenti = visti.right(kCodaConfronto);
                    const bool tocca = t != Taglio::Nessuno && visti.indexOf(testo, da) >= 0 && saltati_-- <= 0;
                    if (tocca) {
                        taglio_ = Taglio::Nessuno;
                        if (t == Taglio::Dopo && scriviTutto(c.server, buffer, static_cast<size_t>(n))) attendiRisposta(c, buffer, sizeof buffer);
                        tagliato_ = true;
                        tagliaOra = true;
                        continue;
                    }
                    if (!scriviTutto(c.server, buffer, static_cast<size_t>(n))) chiudi(c);
                }
                if (c.server >= 0 && (ps.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(c.server, buffer, sizeof buffer, 0);
                    if (n <= 0 || !scriviTutto(c.cliente, buffer, static_cast<size_t>(n))) chiudi(c);
                }
            }
            if (tagliaOra) chiudiTutte();
            std::erase_if(coppie_, [](const Coppia& c) { return c.cliente < 0; });
        }
    }

    int portaServer_;
    int porta_ = 0;
    int ascolto_ = -1;
    int sveglia_[2] = {-1, -1};
    std::vector<Coppia> coppie_;
    std::vector<int> abbandonati_;   // the server's ends of connections cut on this side only
    std::atomic<Taglio> taglio_{Taglio::Nessuno};
    std::atomic<int> saltati_{0};
    std::mutex mutex_;
    QByteArray testo_;
    bool registra_ = false;
    QList<QByteArray> inviate_;
    std::atomic<qint64> diFondo_{0};
    std::atomic<bool> tagliato_{false}, rifiuta_{false}, fine_{false}, tuttoOra_{false}, soloCliente_{false};
    std::atomic<bool> silenzio_{false};
    std::thread filo_;
};
