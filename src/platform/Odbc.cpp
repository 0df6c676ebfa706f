#include "platform/Odbc.h"

#include "platform/OdbcInterno.h"
#include "platform/RifiutoServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

namespace Odbc {

namespace interno {

namespace {
thread_local bool filoDiLavoro = false;
// The thread keeps a sign of life, and its statements are no work's.
thread_local bool filoDiSorveglianza = false;
}  // namespace

void SegnaFiloDiLavoro() { filoDiLavoro = true; }

bool FiloDelProgramma() {
    if (filoDiLavoro) return false;
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace interno

namespace {

using interno::FiloDelProgramma;

SQLHENV ambiente() {
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e);
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

struct PerditaNotata {
    std::optional<Errore> errore;
    bool inTransazione = false;
};

PerditaNotata& perditaNotata() {
    static PerditaNotata p;
    return p;
}


// What a watch's thread opens and sends goes to a count nobody reads: it
// comes every few seconds whatever the program does, and would make the
// figures of a piece of work depend on how long it took.
std::atomic<quint64>& connessioniAperte() {
    static std::atomic<quint64> n{0};
    static std::atomic<quint64> sorveglianza{0};
    return interno::filoDiSorveglianza ? sorveglianza : n;
}

std::atomic<quint64>& istruzioniInviate() {
    static std::atomic<quint64> n{0};
    static std::atomic<quint64> sorveglianza{0};
    return interno::filoDiSorveglianza ? sorveglianza : n;
}

GestorePerdita& gestorePerdita() {
    static GestorePerdita g;
    return g;
}

Riconnessione& riconnessione() {
    static Riconnessione r;
    return r;
}

// A reconnection is under way: its own statements are never retried.
bool& inRiconnessione() {
    static bool in = false;
    return in;
}

// True when the statement's first word, past the parentheses a union of
// parenthesised selections opens with ("(SELECT ...) UNION ALL (...)" is
// a SELECT), is one of `parole` (in any case).
bool primaParolaOdbc(const QString& sql, std::initializer_list<QLatin1String> parole) {
    qsizetype i = 0;
    while (i < sql.size() && (sql[i].isSpace() || sql[i] == QLatin1Char('('))) ++i;
    qsizetype fine = i;
    while (fine < sql.size() && sql[fine].isLetter()) ++fine;
    const QStringView parola = QStringView(sql).mid(i, fine - i);
    return std::any_of(parole.begin(), parole.end(), [&](QLatin1String p) { return parola.compare(p, Qt::CaseInsensitive) == 0; });
}

// A statement outside a transaction that changes nothing: sent again after
// a reconnection, it cannot do anything twice. A write outside a
// transaction may have been done before its connection went.
bool soloLetturaOdbc(const QString& sql) { return primaParolaOdbc(sql, {QLatin1String("SELECT")}); }

// The first diagnostic record of a handle as an Errore.
Errore diagnostica(SQLSMALLINT tipo, SQLHANDLE h, const QString& contesto) {
    SQLCHAR stato[6] = {0};
    SQLINTEGER nativo = 0;
    SQLCHAR testo[1024] = {0};
    SQLSMALLINT lunghezza = 0;
    QString sqlstate = QStringLiteral("HY000");
    QString messaggio;
    if (h && SQL_SUCCEEDED(SQLGetDiagRec(tipo, h, 1, stato, &nativo, testo, sizeof testo, &lunghezza))) {
        sqlstate = QString::fromLatin1(reinterpret_cast<const char*>(stato));
        messaggio = QString::fromUtf8(reinterpret_cast<const char*>(testo)).trimmed();
    }
    // The driver reports a lost or refused server in several ways; the
    // callers only need to know that the server is not there.
    if (sqlstate == QLatin1String("HY000") &&
        (messaggio.contains(QLatin1String("could not connect"), Qt::CaseInsensitive) ||
         messaggio.contains(QLatin1String("Connection refused"), Qt::CaseInsensitive) ||
         messaggio.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive)))
        sqlstate = QStringLiteral("08001");
    // A connection that was there and is gone.
    if (sqlstate == QLatin1String("HY000") &&
        (messaggio.contains(QLatin1String("connection lost"), Qt::CaseInsensitive) ||
         messaggio.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive) ||
         messaggio.contains(QLatin1String("could not send data to server"), Qt::CaseInsensitive) ||
         messaggio.contains(QLatin1String("could not receive data from server"), Qt::CaseInsensitive) ||
         messaggio.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive)))
        sqlstate = QStringLiteral("08S01");
    // The driver's time-out comes as HYT00 or as the server's cancel.
    if (sqlstate == QLatin1String("HYT00") || sqlstate == QLatin1String("HYT01")) sqlstate = QStringLiteral("57014");
    if (messaggio.contains(QLatin1String("lock timeout"), Qt::CaseInsensitive) ||
        messaggio.contains(QLatin1String("could not obtain lock"), Qt::CaseInsensitive))
        sqlstate = QStringLiteral("55P03");
    if (sqlstate == QLatin1String("08001") && messaggio.contains(QLatin1String("does not exist")) &&
        messaggio.contains(QLatin1String("database"), Qt::CaseInsensitive))
        sqlstate = QStringLiteral("3D000");
    return Errore(sqlstate, contesto.isEmpty() ? messaggio : contesto + QStringLiteral(": ") + messaggio);
}

// A statement handle freed on every way out.
class Istruzione {
public:
    explicit Istruzione(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) throw diagnostica(SQL_HANDLE_DBC, dbc, QString());
    }
    ~Istruzione() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
    Istruzione(const Istruzione&) = delete;
    Istruzione& operator=(const Istruzione&) = delete;
    SQLHSTMT h() const { return h_; }

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Texts of the bound parameters live until the statement has run.
struct Parametri {
    std::vector<QByteArray> testi;
    std::vector<SQLLEN> lunghezze;
};

QByteArray testoParametro(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return v.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
        case QMetaType::Double:
        case QMetaType::Float: return QByteArray::number(v.toDouble(), 'g', 17);
        case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toUtf8();
        case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // Bytes go as they are: a text already in UTF-8 is not made again.
        case QMetaType::QByteArray: return v.toByteArray();
        default: return v.toString().toUtf8();
    }
}

void lega(SQLHSTMT st, const QVariantList& parametri, Parametri& p) {
    p.testi.resize(parametri.size());
    p.lunghezze.resize(parametri.size());
    for (int i = 0; i < parametri.size(); ++i) {
        const QVariant& v = parametri[i];
        const bool nullo = !v.isValid() || v.isNull();
        if (!nullo) p.testi[i] = testoParametro(v);
        p.testi[i].append('\0');
        p.lunghezze[i] = nullo ? SQL_NULL_DATA : static_cast<SQLLEN>(p.testi[i].size() - 1);
        const SQLULEN dimensione = std::max<SQLULEN>(1, static_cast<SQLULEN>(p.testi[i].size()));
        const SQLRETURN rc = SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                              dimensione, 0, p.testi[i].data(), static_cast<SQLLEN>(p.testi[i].size()),
                                              &p.lunghezze[i]);
        if (!SQL_SUCCEEDED(rc)) throw diagnostica(SQL_HANDLE_STMT, st, QString());
    }
}

void esegui(SQLHSTMT st, const QString& sql, const QVariantList& parametri, Parametri& p) {
    lega(st, parametri, p);
    ++istruzioniInviate();
    const QByteArray s = sql.toUtf8();
    const SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.constData())),
                                       static_cast<SQLINTEGER>(s.size()));
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) throw diagnostica(SQL_HANDLE_STMT, st, QString());
}

// One column of the current row, read in chunks: the whole value, however
// long, into `valore`. False for NULL.
bool leggiColonna(SQLHSTMT st, SQLUSMALLINT colonna, QByteArray& valore) {
    valore.clear();
    char buffer[4096];
    for (;;) {
        SQLLEN indicatore = 0;
        const SQLRETURN rc = SQLGetData(st, colonna, SQL_C_CHAR, buffer, sizeof buffer, &indicatore);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) throw diagnostica(SQL_HANDLE_STMT, st, QString());
        if (indicatore == SQL_NULL_DATA) return false;
        if (rc == SQL_SUCCESS_WITH_INFO && (indicatore == SQL_NO_TOTAL || indicatore >= static_cast<SQLLEN>(sizeof buffer))) {
            valore.append(buffer, sizeof buffer - 1);
            continue;
        }
        valore.append(buffer, static_cast<qsizetype>(indicatore));
        break;
    }
    return true;
}

}  // namespace

Errore::Errore(QString sqlstate, QString messaggio, qint64 senzaRispostaMs)
    : std::runtime_error((sqlstate + QStringLiteral(" ") + messaggio).toStdString()),
      sqlstate_(std::move(sqlstate)),
      messaggio_(std::move(messaggio)),
      senzaRispostaMs_(senzaRispostaMs) {}

bool Errore::ConnessionePersa() const {
    return sqlstate_.startsWith(QLatin1String("08")) || sqlstate_ == QLatin1String("57P01") ||
           sqlstate_ == QLatin1String("57P02") || sqlstate_ == QLatin1String("57P03");
}

GestorePerdita ImpostaGestorePerdita(GestorePerdita g) { return std::exchange(gestorePerdita(), std::move(g)); }

// Words posted for the end of the next action (AvvisoAFineAzione).
struct AvvisiInSospeso {
    std::mutex m;
    std::vector<std::function<void()>> avvisi;
};

AvvisiInSospeso& avvisiInSospeso() {
    static AvvisiInSospeso a;
    return a;
}

// Runs, on the program's thread, the words posted so far, each once.
void diAvvisiInSospeso() {
    if (!FiloDelProgramma()) return;
    std::vector<std::function<void()>> da;
    {
        AvvisiInSospeso& a = avvisiInSospeso();
        const std::lock_guard<std::mutex> chiave(a.m);
        da.swap(a.avvisi);
    }
    for (const auto& avviso : da)
        if (avviso) avviso();
}

bool GestisciPerdita() {
    PerditaNotata& p = perditaNotata();
    if (!p.errore) {
        diAvvisiInSospeso();
        return false;
    }
    const Errore e = *p.errore;
    const bool inTransazione = p.inTransazione;
    p.errore.reset();
    if (gestorePerdita()) gestorePerdita()(e, inTransazione);
    diAvvisiInSospeso();
    return true;
}

void AvvisoAFineAzione(std::function<void()> avviso) {
    AvvisiInSospeso& a = avvisiInSospeso();
    const std::lock_guard<std::mutex> chiave(a.m);
    a.avvisi.push_back(std::move(avviso));
}

void SegnaFiloDiSorveglianza() {
    interno::SegnaFiloDiLavoro();
    interno::filoDiSorveglianza = true;
}

void DimenticaPerdita() { perditaNotata().errore.reset(); }

Riconnessione ImpostaRiconnessione(Riconnessione r) { return std::exchange(riconnessione(), std::move(r)); }

void Connessione::fallito(const Errore& errore) {
    if (!autocommit_) fallitoInTransazione_ = true;
    persaUltima_ = false;
    // A wait the program cut (kAttesaRispostaMs) is a lost connection
    // whatever the driver made of its socket shut down, and says so.
    const qint64 tagliata = std::exchange(tagliataDopo_, 0);
    senzaRisposta_ = tagliata;
    const Errore e = tagliata > 0 ? Errore(QStringLiteral("08S01"),
                                           QStringLiteral("nessuna risposta dal server da %1 secondi: connessione considerata persa (%2)")
                                               .arg((tagliata + 500) / 1000)
                                               .arg(errore.Messaggio()),
                                           tagliata)
                                  : errore;
    // The driver does not always say the connection went (its own
    // per-statement savepoint fails first): it is asked.
    SQLUINTEGER morta = SQL_CD_FALSE;
    const bool persa = e.ConnessionePersa() ||
                       (dbc_ && SQL_SUCCEEDED(SQLGetConnectAttr(static_cast<SQLHDBC>(dbc_), SQL_ATTR_CONNECTION_DEAD, &morta, 0, nullptr)) &&
                        morta == SQL_CD_TRUE);
    // The first loss is the one told; later failures of the same fall are
    // its consequences.
    persaUltima_ = persa;
    if (persa && FiloDelProgramma() && !perditaNotata().errore)
        perditaNotata() = {e.ConnessionePersa() ? e : Errore(QStringLiteral("08S01"), e.Messaggio()), !autocommit_};
    throw e;
}

template <typename F>
auto Connessione::riprendendo(const QString& sql, F&& invia) -> decltype(invia()) {
    // Whether this statement is the first thing of the work at hand to
    // reach the server: then a connection found gone has lost nothing.
    if (!FiloDelProgramma()) return invia();
    const bool ripetibile = autocommit_ ? soloLetturaOdbc(sql) : !inviatoInTransazione_;
    const bool giaNotata = perditaNotata().errore.has_value();
    persaUltima_ = false;
    try {
        if (!autocommit_) inviatoInTransazione_ = true;
        return invia();
    } catch (const Errore&) {
        if (!persaUltima_ || !ripetibile || inRiconnessione() || !riconnessione()) throw;
        bool rinnovata = false;
        inRiconnessione() = true;
        try {
            rinnovata = riconnessione()(*this);
        } catch (...) {
            rinnovata = false;
        }
        inRiconnessione() = false;
        if (!rinnovata) throw;
    }
    // The loss this statement noted is over; one noted before is not.
    if (!giaNotata) DimenticaPerdita();
    if (!autocommit_) inviatoInTransazione_ = true;
    return invia();
}

bool RinnovaPerRilettura(Connessione& persa) {
    if (!FiloDelProgramma() || !perditaNotata().errore || inRiconnessione() || !riconnessione()) return false;
    bool rinnovata = false;
    inRiconnessione() = true;
    try {
        rinnovata = riconnessione()(persa);
    } catch (...) {
        rinnovata = false;
    }
    inRiconnessione() = false;
    if (!rinnovata) return false;
    // The new connection takes the lost one's mode: a read transaction
    // whose end could not reach the server left it out of autocommit, and
    // the read run again must begin its own, as the first one did.
    if (!persa.InAutocommit()) persa.Autocommit(true);
    DimenticaPerdita();
    return true;
}

void Connessione::Subentra(Connessione& nuova) {
    dimenticaPreparate();
    if (dbc_) {
        SQLHDBC vecchia = static_cast<SQLHDBC>(dbc_);
        // The driver refuses to disconnect with a transaction it thinks open.
        if (!autocommit_) {
            const AttesaSuConnessione attesa(presa_, inodePresa_, LimiteAttesa());
            SQLEndTran(SQL_HANDLE_DBC, vecchia, SQL_ROLLBACK);
        }
        SQLDisconnect(vecchia);
        SQLFreeHandle(SQL_HANDLE_DBC, vecchia);
    }
    nuova.dimenticaPreparate();
    dbc_ = std::exchange(nuova.dbc_, nullptr);
    presa_ = std::exchange(nuova.presa_, -1);
    inodePresa_ = std::exchange(nuova.inodePresa_, 0);
    tagliataDopo_ = 0;
    senzaRisposta_ = 0;
    autocommit_ = std::exchange(nuova.autocommit_, true);
    fallitoInTransazione_ = std::exchange(nuova.fallitoInTransazione_, false);
    inviatoInTransazione_ = std::exchange(nuova.inviatoInTransazione_, false);
    persaUltima_ = false;
}

bool DriverRegistrato(const QString& nome) {
    SQLCHAR descrizione[256];
    SQLCHAR attributi[1024];
    SQLSMALLINT l1 = 0, l2 = 0;
    SQLUSMALLINT direzione = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(ambiente(), direzione, descrizione, sizeof descrizione, &l1, attributi,
                                    sizeof attributi, &l2))) {
        direzione = SQL_FETCH_NEXT;
        if (QString::fromUtf8(reinterpret_cast<const char*>(descrizione)) == nome) return true;
    }
    return false;
}

// The statements a connection keeps prepared, by text. A program sends a
// bounded set of shapes; past a bound the whole set is dropped.
struct Connessione::Preparate {
    std::unordered_map<QString, SQLHSTMT> perTesto;
};

Connessione::~Connessione() { Chiudi(); }

std::unique_ptr<Connessione> Connessione::Apri(const QString& stringa, int timeoutLogin) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, ambiente(), &dbc)))
        throw Errore(QStringLiteral("HY001"), QStringLiteral("impossibile preparare la connessione"));
    ++connessioniAperte();
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutLogin)), 0);
    QByteArray s = stringa.toUtf8();
    QElapsedTimer tentativo;
    tentativo.start();
    // Which socket is the connection's, for the program's bound on its waits.
    std::optional<interno::AperturaOsservata> apertura(std::in_place, stringa);
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(s.data()), static_cast<SQLSMALLINT>(s.size()),
                                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // The text held the password: it does not outlive the call.
    s.fill('\0');
    const std::pair<int, quint64> presa = SQL_SUCCEEDED(rc) ? apertura->Presa() : std::pair<int, quint64>{-1, 0};
    apertura.reset();
    if (!SQL_SUCCEEDED(rc)) {
        Errore e = diagnostica(SQL_HANDLE_DBC, dbc, QString());
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        // The driver gives every connection it could not open as 08001: the
        // server's own code says whether it answered and said no (a login
        // or a database refused) or was not there. A try that used the
        // whole login time had no answer in time; asking again would only
        // wait as long once more.
        if (e.SqlState() == QLatin1String("HY000") || e.SqlState() == QLatin1String("08001")) {
            std::optional<QString> rifiuto;
            if (tentativo.elapsed() < qint64(timeoutLogin) * 1000) {
                // Its socket must not pass for another opening's.
                const interno::TurnoAperture turno;
                rifiuto = CodiceRifiuto(stringa, timeoutLogin);
            }
            throw Errore(rifiuto.value_or(QStringLiteral("08001")), e.Messaggio());
        }
        throw e;
    }
    std::unique_ptr<Connessione> c(new Connessione);
    c->dbc_ = dbc;
    c->presa_ = presa.first;
    c->inodePresa_ = presa.second;
    return c;
}

void Connessione::Chiudi() {
    if (!dbc_) return;
    SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
    // An open transaction goes with the connection; the server rolls it back.
    if (!autocommit_) {
        const AttesaSuConnessione attesa(*this);
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    }
    // The prepared statements end with the session; freeing each first
    // would cost a round trip apiece.
    if (preparate_) preparate_->perTesto.clear();
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc_ = nullptr;
    presa_ = -1;
    inodePresa_ = 0;
}

int Connessione::Esegui(const QString& sql, const QVariantList& parametri) {
    return riprendendo(sql, [&] { return eseguiUnaVolta(sql, parametri); });
}

Risultato Connessione::Interroga(const QString& sql, const QVariantList& parametri) {
    return riprendendo(sql, [&] { return interrogaUnaVolta(sql, parametri); });
}

int Connessione::EseguiPreparata(const QString& sql, const QVariantList& parametri) {
    return riprendendo(sql, [&] { return eseguiPreparataUnaVolta(sql, parametri); });
}

Risultato Connessione::InterrogaPreparata(const QString& sql, const QVariantList& parametri) {
    return riprendendo(sql, [&] { return interrogaPreparataUnaVolta(sql, parametri); });
}

int Connessione::eseguiUnaVolta(const QString& sql, const QVariantList& parametri) {
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    SQLLEN righe = -1;
    try {
        Istruzione st(static_cast<SQLHDBC>(dbc_));
        if (timeoutQuery_ > 0)
            SQLSetStmtAttr(st.h(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutQuery_)), 0);
        Parametri p;
        const AttesaSuConnessione attesa(*this);
        esegui(st.h(), sql, parametri, p);
        SQLRowCount(st.h(), &righe);
    } catch (const Errore& e) {
        fallito(e);
    }
    // Back at a savepoint, the transaction is whole again.
    if (sql.trimmed().startsWith(QLatin1String("ROLLBACK TO"), Qt::CaseInsensitive)) fallitoInTransazione_ = false;
    return static_cast<int>(righe);
}

namespace {
// A query read whole; the statement's failure is the caller's to note.
Risultato interrogaOdbcGrezza(SQLHDBC dbc, int timeout, const QString& sql, const QVariantList& parametri);
}  // namespace

Risultato Connessione::interrogaUnaVolta(const QString& sql, const QVariantList& parametri) {
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    try {
        const AttesaSuConnessione attesa(*this);
        return interrogaOdbcGrezza(static_cast<SQLHDBC>(dbc_), timeoutQuery_, sql, parametri);
    } catch (const Errore& e) {
        fallito(e);
    }
}

namespace {

// ---- Reading the rows ------------------------------------------------------
//
// The rows of a result come a block at a time into buffers bound to every
// column, not value by value: one call to the driver (through the driver
// manager) for each value cost more than the value's own conversion, for
// results of thousands of rows (the transmission file's). A value longer
// than its buffer (a note, a long text) is read whole by itself, from its
// row of the block.

// Rows of a block, and bytes of a value with its closing NUL.
constexpr SQLULEN kRigheBlocco = 64;
constexpr SQLLEN kLarghezzaValore = 128;

// The buffers of one result's blocks, bound to its columns while it lives;
// the statement is left as it was found (unbound, one row at a time), so a
// prepared statement runs again as before.
class BloccoRighe {
public:
    BloccoRighe(SQLHSTMT st, SQLSMALLINT colonne, SQLULEN righe)
        : st_(st), colonne_(colonne), righe_(righe), valori_(static_cast<size_t>(colonne) * righe * kLarghezzaValore),
          indicatori_(static_cast<size_t>(colonne) * righe), stati_(righe) {
        imposta(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(righe_));
        imposta(SQL_ATTR_ROWS_FETCHED_PTR, &lette_);
        imposta(SQL_ATTR_ROW_STATUS_PTR, stati_.data());
        for (SQLSMALLINT c = 0; c < colonne_; ++c)
            if (!SQL_SUCCEEDED(SQLBindCol(st_, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, valore(c, 0), kLarghezzaValore,
                                          &indicatori_[indice(c, 0)])))
                throw diagnostica(SQL_HANDLE_STMT, st_, QString());
    }
    ~BloccoRighe() {
        SQLFreeStmt(st_, SQL_UNBIND);
        SQLSetStmtAttr(st_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0);
        SQLSetStmtAttr(st_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(st_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    }
    BloccoRighe(const BloccoRighe&) = delete;
    BloccoRighe& operator=(const BloccoRighe&) = delete;

    // The next block; false after the last.
    bool Avanti() {
        const SQLRETURN rc = SQLFetch(st_);
        if (rc == SQL_NO_DATA) return false;
        if (!SQL_SUCCEEDED(rc)) throw diagnostica(SQL_HANDLE_STMT, st_, QString());
        for (SQLULEN i = 0; i < lette_; ++i)
            if (stati_[i] == SQL_ROW_ERROR) throw diagnostica(SQL_HANDLE_STMT, st_, QString());
        ++blocchi_;
        return true;
    }
    SQLULEN Lette() const { return lette_; }
    SQLSMALLINT Colonne() const { return colonne_; }
    bool Nullo(SQLSMALLINT c, SQLULEN i) const { return indicatori_[indice(c, i)] == SQL_NULL_DATA; }
    // The bytes of column `c` (from 0) of row `i` of the block; empty for
    // NULL. Valid until the next block.
    QByteArrayView Byte(SQLSMALLINT c, SQLULEN i) {
        const SQLLEN lunghezza = indicatori_[indice(c, i)];
        if (lunghezza == SQL_NULL_DATA) return {};
        if (lunghezza != SQL_NO_TOTAL && lunghezza >= 0 && lunghezza < kLarghezzaValore)
            return QByteArrayView(valore(c, i), static_cast<qsizetype>(lunghezza));
        // Longer than its buffer: read whole from its row, once.
        Lungo& l = lunghi_[static_cast<size_t>(c)];
        if (l.blocco != blocchi_ || l.riga != i) {
            if (!SQL_SUCCEEDED(SQLSetPos(st_, static_cast<SQLSETPOSIROW>(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
                throw diagnostica(SQL_HANDLE_STMT, st_, QString());
            leggiColonna(st_, static_cast<SQLUSMALLINT>(c + 1), l.byte);
            l.blocco = blocchi_;
            l.riga = i;
        }
        return l.byte;
    }
    // The same as a text; NULL as a null value.
    QVariant Valore(SQLSMALLINT c, SQLULEN i) { return Nullo(c, i) ? QVariant() : QVariant(QString::fromUtf8(Byte(c, i))); }

private:
    void imposta(SQLINTEGER attributo, SQLPOINTER valore) {
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(st_, attributo, valore, 0))) throw diagnostica(SQL_HANDLE_STMT, st_, QString());
    }
    // Column-wise: a column's values of the block lie together.
    size_t indice(SQLSMALLINT c, SQLULEN i) const { return static_cast<size_t>(c) * righe_ + i; }
    char* valore(SQLSMALLINT c, SQLULEN i) { return valori_.data() + indice(c, i) * kLarghezzaValore; }

    SQLHSTMT st_;
    SQLSMALLINT colonne_;
    SQLULEN righe_;
    std::vector<char> valori_;
    std::vector<SQLLEN> indicatori_;
    std::vector<SQLUSMALLINT> stati_;
    SQLULEN lette_ = 0;
    // The values longer than their buffer read whole, a column's last one
    // by the block and row it is of.
    struct Lungo {
        quint64 blocco = 0;
        SQLULEN riga = 0;
        QByteArray byte;
    };
    std::vector<Lungo> lunghi_ = std::vector<Lungo>(static_cast<size_t>(colonne_));
    quint64 blocchi_ = 0;
};

// A row of a block handed over (RigaTesti).
class RigaDelBlocco final : public RigaTesti {
public:
    explicit RigaDelBlocco(BloccoRighe& blocco) : blocco_(blocco) {}
    void Su(SQLULEN riga) { riga_ = riga; }
    int Colonne() const override { return blocco_.Colonne(); }
    bool Nullo(int colonna) const override { return blocco_.Nullo(static_cast<SQLSMALLINT>(colonna), riga_); }
    QByteArrayView Byte(int colonna) const override { return blocco_.Byte(static_cast<SQLSMALLINT>(colonna), riga_); }

private:
    BloccoRighe& blocco_;
    SQLULEN riga_ = 0;
};

// The rows to read of a result at a time: a lookup of one row (the driver
// has the whole result at hand and says how many rows it has) gets a block
// of one.
SQLULEN righeDelBlocco(SQLHSTMT st) {
    SQLLEN quante = -1;
    SQLRowCount(st, &quante);
    return quante > 0 ? std::min(kRigheBlocco, static_cast<SQLULEN>(quante)) : kRigheBlocco;
}

// The rows of a statement that has run, read whole.
Risultato leggiRisultatoOdbc(SQLHSTMT st) {
    Risultato r;
    SQLSMALLINT n = 0;
    SQLNumResultCols(st, &n);
    for (SQLSMALLINT i = 1; i <= n; ++i) {
        SQLCHAR nome[256] = {0};
        SQLSMALLINT l = 0;
        // Only the name: asked for whether a column may be NULL, the driver
        // reads the table's catalogue from the server first.
        SQLDescribeCol(st, static_cast<SQLUSMALLINT>(i), nome, sizeof nome, &l, nullptr, nullptr, nullptr, nullptr);
        r.colonne << QString::fromUtf8(reinterpret_cast<const char*>(nome));
    }
    if (n == 0) return r;
    SQLLEN quante = -1;
    SQLRowCount(st, &quante);
    if (quante > 0) r.righe.reserve(static_cast<size_t>(quante));
    BloccoRighe blocco(st, n, righeDelBlocco(st));
    while (blocco.Avanti()) {
        for (SQLULEN i = 0; i < blocco.Lette(); ++i) {
            std::vector<QVariant> riga;
            riga.reserve(static_cast<size_t>(n));
            for (SQLSMALLINT c = 0; c < n; ++c) riga.push_back(blocco.Valore(c, i));
            r.righe.push_back(std::move(riga));
        }
    }
    return r;
}

Risultato interrogaOdbcGrezza(SQLHDBC dbc, int timeout, const QString& sql, const QVariantList& parametri) {
    Istruzione st(dbc);
    if (timeout > 0)
        SQLSetStmtAttr(st.h(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
    Parametri p;
    esegui(st.h(), sql, parametri, p);
    return leggiRisultatoOdbc(st.h());
}

}  // namespace

// ---- Prepared statements ------------------------------------------------------

namespace {

constexpr size_t kMassimoPreparateOdbc = 256;

// Only statements the server can keep a plan of are prepared, a union of
// parenthesised selections and a WITH too (a step's one server-computed
// read, sent again for every staff member, would otherwise be parsed and
// planned at every call); the rest (savepoints, settings, DDL) run
// directly.
bool preparabileOdbc(const QString& sql) {
    return primaParolaOdbc(sql, {QLatin1String("SELECT"), QLatin1String("INSERT"), QLatin1String("UPDATE"), QLatin1String("DELETE"),
                                 QLatin1String("WITH")});
}

// Runs a prepared statement again with new values.
void eseguiPreparataOdbc(SQLHSTMT st, int timeout, const QVariantList& parametri, Parametri& p) {
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(0, timeout))), 0);
    lega(st, parametri, p);
    ++istruzioniInviate();
    const SQLRETURN rc = SQLExecute(st);
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) throw diagnostica(SQL_HANDLE_STMT, st, QString());
}

}  // namespace

void* Connessione::preparata(const QString& sql) {
    if (!preparate_) preparate_ = std::make_unique<Preparate>();
    auto& m = preparate_->perTesto;
    if (auto it = m.find(sql); it != m.end()) return it->second;
    if (m.size() >= kMassimoPreparateOdbc) dimenticaPreparate();
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &st)))
        throw diagnostica(SQL_HANDLE_DBC, dbc_, QString());
    const QByteArray s = sql.toUtf8();
    if (!SQL_SUCCEEDED(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.constData())), static_cast<SQLINTEGER>(s.size())))) {
        Errore e = diagnostica(SQL_HANDLE_STMT, st, QString());
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        throw e;
    }
    m.emplace(sql, st);
    return st;
}

void Connessione::dimenticaPreparate() {
    if (!preparate_) return;
    for (auto& [testo, st] : preparate_->perTesto) SQLFreeHandle(SQL_HANDLE_STMT, st);
    preparate_->perTesto.clear();
}

int Connessione::eseguiPreparataUnaVolta(const QString& sql, const QVariantList& parametri) {
    if (!preparabileOdbc(sql)) return eseguiUnaVolta(sql, parametri);
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    SQLLEN righe = -1;
    try {
        const AttesaSuConnessione attesa(*this);
        SQLHSTMT st = static_cast<SQLHSTMT>(preparata(sql));
        try {
            Parametri p;
            eseguiPreparataOdbc(st, timeoutQuery_, parametri, p);
            SQLRowCount(st, &righe);
            SQLFreeStmt(st, SQL_CLOSE);
        } catch (const Errore&) {
            // The handle and its server plan stay for the next run (a plan
            // outlives a failed transaction); only its cursor is closed.
            SQLFreeStmt(st, SQL_CLOSE);
            throw;
        }
    } catch (const Errore& e) {
        fallito(e);
    }
    return static_cast<int>(righe);
}

Risultato Connessione::interrogaPreparataUnaVolta(const QString& sql, const QVariantList& parametri) {
    if (!preparabileOdbc(sql)) return interrogaUnaVolta(sql, parametri);
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    try {
        const AttesaSuConnessione attesa(*this);
        SQLHSTMT st = static_cast<SQLHSTMT>(preparata(sql));
        try {
            Parametri p;
            eseguiPreparataOdbc(st, timeoutQuery_, parametri, p);
            Risultato r = leggiRisultatoOdbc(st);
            SQLFreeStmt(st, SQL_CLOSE);
            return r;
        } catch (const Errore&) {
            SQLFreeStmt(st, SQL_CLOSE);
            throw;
        }
    } catch (const Errore& e) {
        fallito(e);
    }
}

void Connessione::ScorriPreparata(const QString& sql, const QVariantList& parametri, const std::function<void(const RigaTesti&)>& riga) {
    bool consegnate = false;
    riprendendo(sql, [&] {
        try {
            scorriPreparataUnaVolta(sql, parametri, riga, consegnate);
        } catch (const Errore&) {
            // Rows already handed over are not handed over again.
            if (consegnate) persaUltima_ = false;
            throw;
        }
        return 0;
    });
}

namespace {

// A row of a result read whole, handed over as a row read as it comes.
class RigaDelRisultato final : public RigaTesti {
public:
    explicit RigaDelRisultato(const std::vector<QVariant>& valori) {
        for (const QVariant& v : valori) byte_.push_back(v.isNull() ? std::optional<QByteArray>() : v.toString().toUtf8());
    }
    int Colonne() const override { return static_cast<int>(byte_.size()); }
    bool Nullo(int colonna) const override { return !byte_.at(static_cast<size_t>(colonna)); }
    QByteArrayView Byte(int colonna) const override {
        const std::optional<QByteArray>& b = byte_.at(static_cast<size_t>(colonna));
        return b ? QByteArrayView(*b) : QByteArrayView();
    }

private:
    std::vector<std::optional<QByteArray>> byte_;
};

}  // namespace

void Connessione::scorriPreparataUnaVolta(const QString& sql, const QVariantList& parametri,
                                          const std::function<void(const RigaTesti&)>& riga, bool& consegnate) {
    if (!preparabileOdbc(sql)) {
        for (const std::vector<QVariant>& valori : interrogaUnaVolta(sql, parametri).righe) {
            consegnate = true;
            riga(RigaDelRisultato(valori));
        }
        return;
    }
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    try {
        std::optional<AttesaSuConnessione> attesa(std::in_place, *this);
        SQLHSTMT st = static_cast<SQLHSTMT>(preparata(sql));
        // The handle and its server plan stay for the next run; only its
        // cursor is closed, however the read ends.
        struct ChiudiCursore {
            SQLHSTMT st;
            ~ChiudiCursore() { SQLFreeStmt(st, SQL_CLOSE); }
        } chiudi{st};
        Parametri p;
        eseguiPreparataOdbc(st, timeoutQuery_, parametri, p);
        SQLSMALLINT n = 0;
        SQLNumResultCols(st, &n);
        if (n == 0) return;
        BloccoRighe blocco(st, n, righeDelBlocco(st));
        RigaDelBlocco r(blocco);
        // Only the driver's part is a wait for the server: what the caller
        // does with each row is not.
        const auto avanti = [&] {
            if (!attesa) attesa.emplace(*this);
            const bool altre = blocco.Avanti();
            attesa.reset();
            return altre;
        };
        while (avanti()) {
            for (SQLULEN i = 0; i < blocco.Lette(); ++i) {
                r.Su(i);
                consegnate = true;
                riga(r);
            }
        }
    } catch (const Errore& e) {
        fallito(e);
    }
}

QVariant Connessione::Scalare(const QString& sql, const QVariantList& parametri) {
    Risultato r = Interroga(sql, parametri);
    if (r.righe.empty() || r.righe.front().empty()) return QVariant();
    return r.righe.front().front();
}

void Connessione::Autocommit(bool attivo) {
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    SQLRETURN rc = SQL_SUCCESS;
    {
        // Turned on inside a transaction, the driver commits it.
        const AttesaSuConnessione attesa(*this);
        rc = SQLSetConnectAttr(static_cast<SQLHDBC>(dbc_), SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(attivo ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
    }
    if (!SQL_SUCCEEDED(rc)) fallito(diagnostica(SQL_HANDLE_DBC, dbc_, QString()));
    // Switching autocommit ends the transaction there was.
    autocommit_ = attivo;
    fallitoInTransazione_ = false;
    inviatoInTransazione_ = false;
}

void Connessione::Commit() {
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    if (fallitoInTransazione_) {
        fallitoInTransazione_ = false;
        inviatoInTransazione_ = false;
        {
            const AttesaSuConnessione attesa(*this);
            SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), SQL_ROLLBACK);
        }
        ++istruzioniInviate();
        throw Errore(QStringLiteral("25P02"),
                     QStringLiteral("la transazione e' stata annullata: una sua istruzione non e' riuscita"));
    }
    ++istruzioniInviate();
    inviatoInTransazione_ = false;
    SQLRETURN rc = SQL_SUCCESS;
    {
        const AttesaSuConnessione attesa(*this);
        rc = SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), SQL_COMMIT);
    }
    if (!SQL_SUCCEEDED(rc)) fallito(diagnostica(SQL_HANDLE_DBC, dbc_, QString()));
}

void Connessione::Rollback() {
    if (!dbc_) throw Errore(QStringLiteral("08003"), QStringLiteral("connessione chiusa"));
    fallitoInTransazione_ = false;
    inviatoInTransazione_ = false;
    ++istruzioniInviate();
    SQLRETURN rc = SQL_SUCCESS;
    {
        const AttesaSuConnessione attesa(*this);
        rc = SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), SQL_ROLLBACK);
    }
    if (!SQL_SUCCEEDED(rc)) fallito(diagnostica(SQL_HANDLE_DBC, dbc_, QString()));
}

Conteggi Contati() { return {connessioniAperte().load(), istruzioniInviate().load()}; }

void Connessione::TimeoutQuery(int secondi) { timeoutQuery_ = std::max(0, secondi); }

QString FilePasswordServer() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/varnelo/server.pw");
}

QString LeggiPasswordServer() {
    const QString percorso = FilePasswordServer();
    QFileInfo info(percorso);
    if (!info.exists())
        throw Errore(QStringLiteral("28P01"), QStringLiteral("manca il file della password del server %1").arg(percorso));
    // A secret that others can read is not one: refuse it rather than use it.
    const QFile::Permissions aperti = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    if ((info.permissions() & aperti) || info.ownerId() != ::getuid())
        throw Errore(QStringLiteral("28P01"),
                     QStringLiteral("il file della password del server %1 deve essere leggibile solo dal suo proprietario").arg(percorso));
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly))
        throw Errore(QStringLiteral("28P01"), QStringLiteral("impossibile leggere %1").arg(percorso));
    return QString::fromUtf8(f.readLine()).trimmed();
}

}  // namespace Odbc
