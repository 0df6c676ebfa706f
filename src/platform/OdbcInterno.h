// What Odbc.cpp shares with the rest of the ODBC layer's files.
#pragma once

#include <QString>

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace Odbc {

class Connessione;

// A call to the driver that may wait for the server's answer on one
// connection (a statement, its rows, a commit), watched for as long as the
// object lives: should no byte come from the server for the connection's
// bound (Connessione::LimiteAttesa), the connection's socket is shut down
// under the driver, which then sees a connection the server reset, and the
// call fails as on a lost connection. On a connection whose socket was not
// found, or whose bound is 0, it watches nothing. The watch is one thread
// of the process ("liq-attese"), running only while some call waits and
// for a second after.
class AttesaSuConnessione {
public:
    // The wait of a call on `c`; a cut is noted on `c` for its next failure.
    explicit AttesaSuConnessione(Connessione& c);
    // The same for a socket given as it is (a connection being let go).
    AttesaSuConnessione(int presa, quint64 inode, int limiteMs);
    ~AttesaSuConnessione();
    AttesaSuConnessione(const AttesaSuConnessione&) = delete;
    AttesaSuConnessione& operator=(const AttesaSuConnessione&) = delete;

    // The watch's, under its lock.
    int presa = -1;
    quint64 inode = 0;
    int limiteMs = 0;
    qint64 inizio = 0;     // steady clock, ms
    qint64 scadenza = 0;   // steady clock, ms
    qint64 tagliataDopo = 0;   // set by the watch when it cut the socket

private:
    void registra();
    qint64* esito_ = nullptr;
};

namespace interno {

// The loss note and the reconnection serve the program's own connections,
// all used on its main thread. A connection a worker thread uses (a
// restore's loading and index connections, a connection opened early)
// belongs to a job
// that handles its own failure: it notes nothing process-wide and is not
// renewed behind that job's back.
bool FiloDelProgramma();

// The calling thread is such a job's, whatever the program: without a
// QCoreApplication every thread would otherwise count as the program's.
void SegnaFiloDiLavoro();

// The socket the driver opens for one connection, told apart from every
// other of the process. The openings of the layer take turns: from just
// before an opening asks the driver to connect until its socket has
// reached the server (a moment: the login's exchanges come after) no other
// opening begins, so the one new socket to the server named by the
// connection string that shows up meanwhile is the connection's. A thread
// of the opening's own looks for it while the driver connects, and hands
// the turn on as soon as it is there.
class AperturaOsservata {
public:
    explicit AperturaOsservata(const QString& stringa);
    ~AperturaOsservata();
    AperturaOsservata(const AperturaOsservata&) = delete;
    AperturaOsservata& operator=(const AperturaOsservata&) = delete;
    // After the driver connected: the socket and its inode; (-1, 0) when
    // it could not be told apart.
    std::pair<int, quint64> Presa();

private:
    void osserva();
    // Stops the looking thread; gives the turn on if it still holds it.
    void ferma();

    std::set<std::pair<int, quint64>> prima_;
    QString host_;
    int porta_ = 5432;
    std::mutex m_;
    std::condition_variable cv_;
    bool fine_ = false;
    bool turno_ = true;   // this opening holds the turn
    std::pair<int, quint64> vista_{-1, 0};
    std::thread filo_;
};

// The turn of the openings held, for a connection of the layer's own made
// outside the driver (the login tried again with libpq to learn why the
// server refused it), for as long as the object lives.
class TurnoAperture {
public:
    TurnoAperture();
    ~TurnoAperture();
    TurnoAperture(const TurnoAperture&) = delete;
    TurnoAperture& operator=(const TurnoAperture&) = delete;
};

}  // namespace interno

}  // namespace Odbc
