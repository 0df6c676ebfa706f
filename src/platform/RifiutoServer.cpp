#include "platform/RifiutoServer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace Odbc {

namespace {

// The driver's keywords for one parameter (it takes either spelling).
std::optional<QString> valoreTraChiavi(const QString& stringa, std::initializer_list<const char*> chiavi) {
    for (const char* k : chiavi)
        if (auto v = ValoreInStringa(stringa, QLatin1String(k))) return v;
    return std::nullopt;
}

// Codes of a server that cannot take the login now but will by itself (a
// connection refused or cut, the server starting or stopping, no room for
// another session): the caller waits for these as for a server away.
bool rifiutoDiPassaggio(const QString& codice) {
    return codice.startsWith(QLatin1String("08")) || codice.startsWith(QLatin1String("57")) ||
           codice.startsWith(QLatin1String("53"));
}

struct ChiudiPq {
    void operator()(PGconn* c) const { PQfinish(c); }
};

}  // namespace

std::optional<QString> ValoreInStringa(const QString& stringa, const QString& chiave) {
    qsizetype i = 0;
    const qsizetype n = stringa.size();
    while (i < n) {
        while (i < n && (stringa[i] == QLatin1Char(';') || stringa[i].isSpace())) ++i;
        const qsizetype uguale = stringa.indexOf(QLatin1Char('='), i);
        if (uguale < 0) break;
        const QString k = stringa.mid(i, uguale - i).trimmed();
        i = uguale + 1;
        QString v;
        if (i < n && stringa[i] == QLatin1Char('{')) {
            // Braced: "}}" is a brace of the value, a lone "}" its end.
            for (++i; i < n; ++i) {
                if (stringa[i] == QLatin1Char('}')) {
                    if (i + 1 < n && stringa[i + 1] == QLatin1Char('}')) {
                        v += QLatin1Char('}');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                v += stringa[i];
            }
            const qsizetype fine = stringa.indexOf(QLatin1Char(';'), i);
            i = fine < 0 ? n : fine + 1;
        } else {
            const qsizetype fine = stringa.indexOf(QLatin1Char(';'), i);
            v = stringa.mid(i, (fine < 0 ? n : fine) - i).trimmed();
            i = fine < 0 ? n : fine + 1;
        }
        if (k.compare(chiave, Qt::CaseInsensitive) == 0) return v;
    }
    return std::nullopt;
}

std::optional<QString> CodiceRifiuto(const QString& stringaOdbc, int secondi) {
    const auto host = valoreTraChiavi(stringaOdbc, {"server", "servername"});
    if (!host || host->isEmpty()) return std::nullopt;
    // The same login the driver tried: its server, port, database, user,
    // password and SSL mode (the driver's own default is no SSL).
    std::vector<QByteArray> valori;
    std::vector<const char*> chiavi;
    const auto aggiungi = [&](const char* chiave, const std::optional<QString>& valore) {
        if (!valore || valore->isEmpty()) return;
        chiavi.push_back(chiave);
        valori.push_back(valore->toUtf8());
    };
    aggiungi("host", host);
    aggiungi("port", valoreTraChiavi(stringaOdbc, {"port"}));
    aggiungi("dbname", valoreTraChiavi(stringaOdbc, {"database"}));
    aggiungi("user", valoreTraChiavi(stringaOdbc, {"username", "uid"}));
    std::optional<QString> password = valoreTraChiavi(stringaOdbc, {"pwd", "password"});
    aggiungi("password", password);
    if (password) password->fill(QLatin1Char(' '));
    aggiungi("sslmode", valoreTraChiavi(stringaOdbc, {"sslmode"}).value_or(QStringLiteral("disable")));
    std::vector<const char*> valoriC;
    for (const QByteArray& v : valori) valoriC.push_back(v.constData());
    chiavi.push_back(nullptr);
    valoriC.push_back(nullptr);
    std::unique_ptr<PGconn, ChiudiPq> c(PQconnectStartParams(chiavi.data(), valoriC.data(), 0));
    for (QByteArray& v : valori) v.fill('\0');
    if (!c || PQstatus(c.get()) == CONNECTION_BAD) return std::nullopt;
    // The server's reply is read during the polls below: libpq writes its
    // code alone, in place of its text, from then on.
    PQsetErrorVerbosity(c.get(), PQERRORS_SQLSTATE);
    // libpq leaves a non-blocking login's time to its caller.
    const QDeadlineTimer scadenza(std::chrono::seconds(secondi > 0 ? secondi : 5));
    PostgresPollingStatusType stato = PGRES_POLLING_WRITING;
    while (stato != PGRES_POLLING_OK && stato != PGRES_POLLING_FAILED) {
        pollfd p{PQsocket(c.get()), static_cast<short>(stato == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0) return std::nullopt;
        const qint64 resta = scadenza.remainingTime();
        if (resta == 0) return std::nullopt;
        const int pronti = poll(&p, 1, static_cast<int>(std::min<qint64>(resta, 1000)));
        if (pronti < 0 && errno != EINTR) return std::nullopt;
        if (pronti <= 0) continue;
        stato = PQconnectPoll(c.get());
    }
    if (stato == PGRES_POLLING_OK) return std::nullopt;
    // "...failed: FATAL:  28000": the severity (in the server's language)
    // and the code; the last one is the reply that ended the login.
    static const QRegularExpression codice(QStringLiteral(":  ([0-9A-Z]{5})$"), QRegularExpression::MultilineOption);
    QString trovato;
    for (auto it = codice.globalMatch(QString::fromUtf8(PQerrorMessage(c.get()))); it.hasNext();) trovato = it.next().captured(1);
    if (trovato.isEmpty() || rifiutoDiPassaggio(trovato)) return std::nullopt;
    return trovato;
}

}  // namespace Odbc
