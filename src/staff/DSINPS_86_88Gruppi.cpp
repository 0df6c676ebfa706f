/*
 * Answers whether a qualification code belongs to group 6 by reading XTabQual, either in the
 * current environment's user database or in the one passed in.
 */
#include "staff/DSINPS_86_88Gruppi.h"

#include "frame/Ambiente.h"

namespace DSINPS_86_88 {

bool QualificaGruppo6(const QString& qualifica) {
    auto& db = Ambiente::Corrente().UserDB;
    // Without an open user database, the call fails before any query is made.
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return QualificaGruppo6(*db, qualifica);
}

bool QualificaGruppo6(Dao::Database& userDB, const QString& qualifica) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT XTabQual.Gruppo FROM XTabQual WHERE StCode1 = ?"), {qualifica});
    if (rs->Eof())
        throw Dao::DaoError(Dao::ErrNessunRecordCorrente,
                            QStringLiteral("La qualifica \"%1\" non e' presente nella tabella XTabQual.").arg(qualifica));
    // Only the first row read for the code counts. Only the exact text "6" counts: "06" or " 6"
    // gives false.
    return rs->Testo(QStringLiteral("Gruppo")) == QLatin1String("6");
}

}  // namespace DSINPS_86_88
