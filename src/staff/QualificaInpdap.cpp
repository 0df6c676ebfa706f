/*
 * Maps the pension institute's qualification codes to the groups the transmission sends, using one
 * fixed table, and turns a qualification's XTabQual row into that group or into a warning text.
 * GruppoDiCodice is the single lookup: CodiciNoti lists the same table, while Gruppo and
 * AvvisoCodiceMancante read CodiceInpdap and pass it to it.
 */
#include "staff/QualificaInpdap.h"

namespace QualificaInpdap {

namespace {

// One group name with the codes that belong to it; a lookup takes the first group, in table order,
// that lists the code.
struct GruppoCodiciInpdap {
    const char* gruppo;
    std::initializer_list<const char*> codici;
};

// An array, not a vector: the code lists live as long as the table.
const GruppoCodiciInpdap kGruppiCodiciInpdap[] = {
    {"MIURK9", {"0D0158"}},
    {"MIURK7",
     {"016132", "016149", "016630", "016623", "016139", "016134", "016150", "016133", "016151", "016631", "016632",
      "016633"}},
    {"MIURK6",
     {"016135", "016146", "016638", "016624", "016136", "016147", "016137", "016148", "016639", "016640", "016641"}},
    {"MIURK4",
     {"014154", "014155", "014634", "014628", "014629", "014138", "014152", "014156", "014153", "014157", "014635",
      "014636", "014637", "014643", "014644", "014645"}},
    {"MIURK5",
     {"014627", "014143", "014656", "014646", "014647", "014648", "014649", "014144", "014145", "014657", "014658",
      "014659"}},
    {"MIURKD", {"013159", "013503", "013160"}},
    {"MIURK3",
     {"013661", "013498", "013499", "013652", "013655", "013662", "013650", "013653", "013651", "013654"}},
    {"MIURK2", {"012117", "012119", "012614", "012616", "012118", "012120", "012613", "012615"}},
    {"MIURK1",
     {"011121", "012125", "012141", "011122", "012622", "012626", "011618", "011620", "012126", "012142", "011124",
      "011123", "012621", "012625", "011617", "011619"}},
};

const QString kDoveSiImpostaInpdap =
    QStringLiteral("Il codice INPDAP della qualifica si imposta nella tabella delle qualifiche "
                   "(funzione 5 del menu): F1 sul codice ne mostra l'elenco.");

}  // namespace

// Linear scan of every group with exact comparison, so "016132" gives "MIURK7" but "016132 " with
// a trailing space gives the empty text.
QString GruppoDiCodice(const QString& codice) {
    for (const auto& g : kGruppiCodiciInpdap)
        for (const char* c : g.codici)
            if (codice == QLatin1String(c)) return QString::fromLatin1(g.gruppo);
    return QString();
}

std::vector<std::pair<QString, QString>> CodiciNoti() {
    std::vector<std::pair<QString, QString>> v;
    for (const auto& g : kGruppiCodiciInpdap)
        for (const char* c : g.codici) v.emplace_back(QString::fromLatin1(c), QString::fromLatin1(g.gruppo));
    return v;
}

QString Gruppo(Dao::Database& userDB, const QString& qualifica) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT CodiceInpdap FROM XTabQual WHERE StCode1 = ?"), {qualifica});
    // The column value goes to the lookup untrimmed, so padding in CodiceInpdap reads as no group,
    // just as a missing row does.
    return rs->Eof() ? QString() : GruppoDiCodice(rs->Testo(QStringLiteral("CodiceInpdap")));
}

QString AvvisoCodiceMancante(Dao::Database& userDB, const QString& qualifica) {
    const QString q = qualifica.trimmed();
    // A blank qualification gives no warning. The query below uses the qualification as given,
    // while the messages name the trimmed q.
    if (q.isEmpty()) return QString();
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT StDesc, CodiceInpdap FROM XTabQual WHERE StCode1 = ?"), {qualifica});
    if (rs->Eof())
        return QStringLiteral("La qualifica %1 non e' nella tabella delle qualifiche: la trasmissione all'INPDAP "
                              "rifiutera' le sue liquidazioni.\r\n")
                   .arg(q) +
               kDoveSiImpostaInpdap;
    const QString codice = rs->Testo(QStringLiteral("CodiceInpdap")).trimmed();
    // The group check uses the raw column value and the trimmed code serves only the message, so a
    // code padded with spaces is reported as unexpected and quoted without its spaces.
    if (!GruppoDiCodice(rs->Testo(QStringLiteral("CodiceInpdap"))).isEmpty()) return QString();
    const QString nome = rs->Testo(QStringLiteral("StDesc")).trimmed();
    // The qualification is named as "code (description)" when XTabQual holds a description,
    // otherwise by its code alone.
    const QString chi = nome.isEmpty() ? q : QStringLiteral("%1 (%2)").arg(q, nome);
    const QString perche = codice.isEmpty() ? QStringLiteral("non ha il codice INPDAP")
                                            : QStringLiteral("ha un codice INPDAP non previsto (%1)").arg(codice);
    return QStringLiteral("La qualifica %1 %2: la trasmissione all'INPDAP rifiutera' le sue liquidazioni.\r\n").arg(chi, perche) +
           kDoveSiImpostaInpdap;
}

}  // namespace QualificaInpdap
