/*
 * Translates absence codes into the pension institute's codes with one TabAste lookup, and tests
 * whether a code lies in the standard range from "01" to "13".
 */
#include "inps/ModuloAssenze.h"

#include "frame/Ambiente.h"

namespace ModuloAssenze {

// Uses the current environment's user database; with none open it throws DaoError instead of
// answering.
QString CodiceINPSAssenza(const QString& codice) {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return CodiceINPSAssenza(*db, codice);
}

QString CodiceINPSAssenza(Dao::Database& userDB, const QString& codice) {
    auto rs = userDB.OpenRecordset(
        QStringLiteral("SELECT CodiceInpdap, Previdenziali, Aliquota FROM TabAste WHERE StCode1 = ?"), {codice});
    // A code that TabAste does not hold reads as "13".
    if (rs->Eof()) return QStringLiteral("13");

    const QString inpdap = rs->Testo(QStringLiteral("CodiceInpdap"));
    if (!inpdap.isEmpty()) return inpdap == QLatin1String("0") ? QStringLiteral("V") : inpdap;

    if (rs->Testo(QStringLiteral("Previdenziali")) != QLatin1String("SI")) return QStringLiteral("13");

    const double aliquota = rs->Numero(QStringLiteral("Aliquota"));
    // Percentages are matched exactly: 40 or 30.5 fall through to "V".
    if (aliquota == 0) return QStringLiteral("13");
    if (aliquota == 30) return QStringLiteral("ML30%");
    if (aliquota == 50) return QStringLiteral("ML50%");
    if (aliquota == 60) return QStringLiteral("ML60%");
    if (aliquota == 80) return QStringLiteral("ML80%");
    return QStringLiteral("V");
}

bool CodiceINPSStandard(const QString& codice) {
    // Compared character by character, not as numbers.
    return QString::compare(codice, QLatin1String("01"), Qt::CaseSensitive) >= 0 &&
           QString::compare(codice, QLatin1String("13"), Qt::CaseSensitive) <= 0;
}

}  // namespace ModuloAssenze
