// The SQLite backend's values: texts as the program reads them, the
// functions its statements may call, and the conversions of a column value
// to and from what the layer hands on.
#include "platform/DaoSQLiteValori.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <array>
#include <cstring>
#include <optional>

namespace Dao {

QString TestoDaByte(const char* byte, int n) {
    if (!byte) return QString();
    if (n < 0) n = static_cast<int>(std::strlen(byte));
    // Markers of one letter ("A", "S", "N") fill whole columns: each is one
    // shared text rather than a text made for every row.
    if (n == 1 && static_cast<unsigned char>(byte[0]) < 0x80) {
        static const std::array<QString, 128> lettere = [] {
            std::array<QString, 128> a;
            for (size_t i = 0; i < a.size(); ++i) a[i] = QString(QChar(static_cast<char16_t>(i)));
            return a;
        }();
        return lettere[static_cast<unsigned char>(byte[0])];
    }
    QString t = QString::fromUtf8(byte, n);
    // Only a text that decoded with a replacement character can be other
    // than UTF-8: the bytes are checked then, and not otherwise.
    if (t.contains(QChar::ReplacementCharacter) && !QByteArrayView(byte, n).isValidUtf8()) t = QString::fromLatin1(byte, n);
    return t;
}

namespace {

// Date helpers usable in statements: YEAR, MONTH and DAY of an ISO date
// text (or of a day/month/year text), UCASE of a text.
int parteData(const QString& t, int quale) {
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})"));
    static const QRegularExpression it(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2,4})"));
    auto m = iso.match(t);
    if (m.hasMatch()) return m.captured(quale == 0 ? 1 : quale == 1 ? 2 : 3).toInt();
    m = it.match(t);
    if (!m.hasMatch()) return -1;
    if (quale != 0) return m.captured(quale == 1 ? 2 : 1).toInt();
    // A two-digit year as ISTANTE and the program's date reader take it.
    const int anno = m.captured(3).toInt();
    return m.captured(3).size() <= 2 ? anno + (anno < 30 ? 2000 : 1900) : anno;
}

void funzioneData(sqlite3_context* ctx, int argc, sqlite3_value** argv, int quale) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int n = parteData(TestoDaByte(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))), quale);
    if (n < 0) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, n);
}

void fnYear(sqlite3_context* c, int n, sqlite3_value** v) { funzioneData(c, n, v, 0); }
void fnMonth(sqlite3_context* c, int n, sqlite3_value** v) { funzioneData(c, n, v, 1); }
void fnDay(sqlite3_context* c, int n, sqlite3_value** v) { funzioneData(c, n, v, 2); }

void fnUcase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray r = TestoDaByte(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))).toUpper().toUtf8();
    sqlite3_result_text(ctx, r.constData(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

}  // namespace

// ISTANTE: the instant a date column holds, as the number yyyymmddhhmmss
// (a day alone is its midnight), whatever form it was stored in:
// "2010-09-01", "2010-09-01 00:00:00" and "2010-09-01T00:00:00" (the salary
// procedure and older archives wrote each of them) are one instant; a month
// or day of one digit, or a day/month/year text (a two-digit year read as
// 1930-2029, as the program's date reader does), read the same. Ordering by
// it orders by the day and time in every mode, as the server orders its
// timestamps, where the stored texts would order by their characters. NULL
// for a value that is no date.
std::optional<qint64> IstanteDi(const QString& t) {
    static const QRegularExpression iso(
        QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?)?\\s*$"));
    static const QRegularExpression it(
        QStringLiteral("^\\s*(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{1,4})(?: (\\d{1,2})[:.](\\d{2})(?:[:.](\\d{2}))?)?\\s*$"));
    int a = 0, m = 0, g = 0;
    QRegularExpressionMatch trovata = iso.match(t);
    if (trovata.hasMatch()) {
        a = trovata.captured(1).toInt();
        m = trovata.captured(2).toInt();
        g = trovata.captured(3).toInt();
    } else {
        trovata = it.match(t);
        if (!trovata.hasMatch()) return std::nullopt;
        g = trovata.captured(1).toInt();
        m = trovata.captured(2).toInt();
        a = trovata.captured(3).toInt();
        if (trovata.captured(3).size() <= 2) a += a < 30 ? 2000 : 1900;
    }
    if (!QDate(a, m, g).isValid()) return std::nullopt;
    const int ore = trovata.captured(4).toInt(), minuti = trovata.captured(5).toInt(), secondi = trovata.captured(6).toInt();
    if (ore > 23 || minuti > 59 || secondi > 59) return std::nullopt;
    return ((a * 10000LL + m * 100 + g) * 100 + ore) * 10000 + minuti * 100 + secondi;
}

namespace {

// The forms the program itself writes, "yyyy-mm-dd" and "yyyy-mm-dd
// hh:mm:ss" (or with a "T"), read straight from their bytes: an ordering by
// day calls this for every row it sorts. Gives what IstanteDi gives for
// them; false (not read) for any other text, which IstanteDi reads.
bool istanteDelProgramma(const unsigned char* p, int n, std::optional<qint64>& istante) {
    if (n != 10 && n != 19) return false;
    auto cifre = [p](int da, int quante, int& valore) {
        valore = 0;
        for (int i = da; i < da + quante; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            valore = valore * 10 + (p[i] - '0');
        }
        return true;
    };
    int a = 0, m = 0, g = 0, ore = 0, minuti = 0, secondi = 0;
    if (p[4] != '-' || p[7] != '-' || !cifre(0, 4, a) || !cifre(5, 2, m) || !cifre(8, 2, g)) return false;
    if (n == 19 && ((p[10] != ' ' && p[10] != 'T') || p[13] != ':' || p[16] != ':' || !cifre(11, 2, ore) || !cifre(14, 2, minuti) ||
                    !cifre(17, 2, secondi)))
        return false;
    if (!QDate::isValid(a, m, g) || ore > 23 || minuti > 59 || secondi > 59) istante.reset();
    else istante = ((a * 10000LL + m * 100 + g) * 100 + ore) * 10000 + minuti * 100 + secondi;
    return true;
}

void fnIstante(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* byte = sqlite3_value_text(argv[0]);
    std::optional<qint64> istante;
    if (!istanteDelProgramma(byte, sqlite3_value_bytes(argv[0]), istante))
        istante = IstanteDi(TestoDaByte(reinterpret_cast<const char*>(byte)));
    if (istante) sqlite3_result_int64(ctx, *istante);
    else sqlite3_result_null(ctx);
}

// TESTO_LETTO(x): x as the program reads it, a text whose bytes are not
// UTF-8 as its Latin-1 reading (TestoDaByte). The check of a dynaset's
// write compares the stored values through it with those the program read.
void fnTestoLetto(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_value* v = argv[0];
    const char* p = sqlite3_value_type(v) == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_value_text(v)) : nullptr;
    const int n = p ? sqlite3_value_bytes(v) : 0;
    if (!p || QByteArrayView(p, n).isValidUtf8()) {
        sqlite3_result_value(ctx, v);
        return;
    }
    const QByteArray r = QString::fromLatin1(p, n).toUtf8();
    sqlite3_result_text(ctx, r.constData(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

}  // namespace

void RegistraFunzioniSQLite(sqlite3* db) {
    const int testo = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "YEAR", 1, testo, nullptr, fnYear, nullptr, nullptr);
    sqlite3_create_function(db, "MONTH", 1, testo, nullptr, fnMonth, nullptr, nullptr);
    sqlite3_create_function(db, "DAY", 1, testo, nullptr, fnDay, nullptr, nullptr);
    sqlite3_create_function(db, "UCASE", 1, testo, nullptr, fnUcase, nullptr, nullptr);
    sqlite3_create_function(db, "TESTO_LETTO", 1, testo, nullptr, fnTestoLetto, nullptr, nullptr);
    sqlite3_create_function(db, "ISTANTE", 1, testo, nullptr, fnIstante, nullptr, nullptr);
}

QVariant Valore(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return static_cast<qint64>(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return sqlite3_column_double(st, i);
        case SQLITE_TEXT:
            return TestoDaByte(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
        default: return QVariant();
    }
}

int LegaValore(sqlite3_stmt* st, int k, const QVariant& v) {
    int rc = SQLITE_OK;
    if (IsNull(v)) {
        rc = sqlite3_bind_null(st, k);
    } else {
        switch (v.typeId()) {
            case QMetaType::Bool: rc = sqlite3_bind_int(st, k, v.toBool() ? 1 : 0); break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar: rc = sqlite3_bind_int64(st, k, v.toLongLong()); break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(st, k, static_cast<sqlite3_int64>(v.toULongLong())); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(st, k, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(st, k, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QByteArray t = v.toDate().toString(Qt::ISODate).toUtf8();
                rc = sqlite3_bind_text(st, k, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDateTime: {
                const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
                rc = sqlite3_bind_text(st, k, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text(st, k, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                break;
            }
        }
    }
    return rc;
}

bool GiaNelTipo(sqlite3_value* v, TipoCampo tipo) {
    const int classe = sqlite3_value_type(v);
    switch (tipo) {
        case TipoCampo::Boolean: return classe == SQLITE_INTEGER && (sqlite3_value_int64(v) == 0 || sqlite3_value_int64(v) == 1);
        case TipoCampo::Byte:
        case TipoCampo::Integer:
        case TipoCampo::Long: return classe == SQLITE_INTEGER;
        case TipoCampo::Currency:
        case TipoCampo::Single:
        case TipoCampo::Double: return classe == SQLITE_FLOAT;
        case TipoCampo::Date:
        case TipoCampo::Text:
        case TipoCampo::Memo: return classe == SQLITE_TEXT;
        case TipoCampo::Binary:
        case TipoCampo::LongBinary: return true;
    }
    return false;
}

QVariant RigaSQLite::Valore(int colonna) const {
    const size_t k = static_cast<size_t>(colonna);
    return noti_.at(k) ? ConvertiPerTipo(Dao::Valore(st_, colonna), tipi_[k]) : Dao::Valore(st_, colonna);
}

bool RigaSQLite::dichiarato(int colonna, std::initializer_list<TipoCampo> famiglia) const {
    const size_t k = static_cast<size_t>(colonna);
    if (!noti_.at(k)) return true;
    for (const TipoCampo t : famiglia)
        if (tipi_[k] == t) return true;
    return false;
}

// A value stored in its column's kind reads straight from the engine; any
// other goes the ordinary way (a text in a number column, a number in a
// yes/no one).
bool RigaSQLite::Nullo(int colonna) const { return sqlite3_column_type(st_, colonna) == SQLITE_NULL; }

qint64 RigaSQLite::Intero(int colonna) const {
    switch (sqlite3_column_type(st_, colonna)) {
        case SQLITE_NULL: return 0;
        case SQLITE_INTEGER:
            if (dichiarato(colonna, {TipoCampo::Byte, TipoCampo::Integer, TipoCampo::Long})) return sqlite3_column_int64(st_, colonna);
            break;
        default: break;
    }
    return InteroDi(Valore(colonna));
}

double RigaSQLite::Numero(int colonna) const {
    switch (sqlite3_column_type(st_, colonna)) {
        case SQLITE_NULL: return 0.0;
        case SQLITE_INTEGER:
            if (dichiarato(colonna, {TipoCampo::Byte, TipoCampo::Integer, TipoCampo::Long}))
                return static_cast<double>(sqlite3_column_int64(st_, colonna));
            break;
        case SQLITE_FLOAT:
            if (dichiarato(colonna, {TipoCampo::Currency, TipoCampo::Single, TipoCampo::Double})) return sqlite3_column_double(st_, colonna);
            break;
        default: break;
    }
    return NumeroDi(Valore(colonna));
}

QString RigaSQLite::Testo(int colonna) const {
    switch (sqlite3_column_type(st_, colonna)) {
        case SQLITE_NULL: return QString();
        case SQLITE_TEXT:
            if (dichiarato(colonna, {TipoCampo::Date, TipoCampo::Text, TipoCampo::Memo}))
                return TestoDaByte(reinterpret_cast<const char*>(sqlite3_column_text(st_, colonna)), sqlite3_column_bytes(st_, colonna));
            break;
        default: break;
    }
    return TestoDi(Valore(colonna));
}

}  // namespace Dao
