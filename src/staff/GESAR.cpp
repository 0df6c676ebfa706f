#include "staff/GESAR.h"

#include "frame/Ambiente.h"

namespace GESAR {

int OreSettimanaliQualifica(const QString& qualifica) {
    if (qualifica.trimmed().isEmpty()) return 0;
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return OreSettimanaliQualifica(*db, qualifica);
}

int OreSettimanaliQualifica(Dao::Database& userDB, const QString& qualifica) {
    if (qualifica.trimmed().isEmpty()) return 0;
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM XTabQual WHERE StCode1 = ?"), {qualifica});
    if (rs->Eof()) return 36;
    const QVariant area = rs->Campo(QStringLiteral("Area"));
    if (Dao::IsNull(area)) return 36;
    // Compared exactly: a small "i" is not the class "I".
    const QString a = Dao::TestoDi(area);
    if (a == QLatin1String("1")) return 25;
    if (a == QLatin1String("2")) return 24;
    if (a == QLatin1String("7")) return 18;
    if (a == QLatin1String("I")) return 30;
    return 36;
}

QString ComponiNota(const QString& nota, const QString& qualifica, const QString& livello) {
    QString r = nota.trimmed();
    if (!qualifica.trimmed().isEmpty()) r += QLatin1Char('@') + qualifica.trimmed();
    if (!livello.trimmed().isEmpty()) r += QLatin1Char('$') + livello.trimmed();
    return r;
}

QString EstraiDaNota(const QString& composta, const QString& parte) {
    const QString r = composta.trimmed();
    if (r.isEmpty()) return {};
    const int chiocciola = r.indexOf(QLatin1Char('@'));
    const int dollaro = r.indexOf(QLatin1Char('$'));

    if (parte.compare(QLatin1String("NOTA"), Qt::CaseInsensitive) == 0) {
        if (chiocciola >= 0) return r.left(chiocciola);
        if (dollaro >= 0) return r.left(dollaro);
        return r;
    }
    if (parte.compare(QLatin1String("QUAL"), Qt::CaseInsensitive) == 0) {
        if (chiocciola < 0) return {};
        // The level's "$" is looked for after the "@": a "$" typed in the
        // free note before it must not cut the qualification.
        const int fine = r.indexOf(QLatin1Char('$'), chiocciola + 1);
        return fine < 0 ? r.mid(chiocciola + 1) : r.mid(chiocciola + 1, fine - chiocciola - 1);
    }
    if (parte.compare(QLatin1String("LIV"), Qt::CaseInsensitive) == 0) {
        if (dollaro < 0) return {};
        return r.mid(dollaro + 1);
    }
    return {};
}

}  // namespace GESAR
