#include "frame/Servizio.h"

#include "frame/Ambiente.h"

#include <optional>

namespace Servizio {

namespace {

Dao::Database& ArchivioUtente() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return *db;
}

// Alpha of the first row of the key; nothing when there is no row or the
// value is NULL.
std::optional<QString> Alpha(Dao::Database& userDB, const QString& chiave) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1 = ?"), {chiave});
    if (rs->Eof()) return std::nullopt;
    const QVariant v = rs->Campo(QStringLiteral("Alpha"));
    if (Dao::IsNull(v)) return std::nullopt;
    return Dao::TestoDi(v);
}

}  // namespace

QString LeggiModoLIQ() { return LeggiModoLIQ(ArchivioUtente()); }

QString LeggiModoLIQ(Dao::Database& userDB) {
    // "C" is accepted by the mode mask and means the same as "A". A row
    // without a value says nothing either.
    const auto modo = Alpha(userDB, QStringLiteral("ModoLIQ"));
    if (!modo || *modo == QLatin1String("C")) return QStringLiteral("A");
    return *modo;
}

bool LeggiModoPag() { return LeggiModoPag(ArchivioUtente()); }

bool LeggiModoPag(Dao::Database& userDB) {
    const auto pag = Alpha(userDB, QStringLiteral("ModoPag"));
    return pag && *pag == QLatin1String("SI");
}

}  // namespace Servizio
