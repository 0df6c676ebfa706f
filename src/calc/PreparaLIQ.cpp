/*
 * Helpers of the settlement preparation that read the user database and the LIQ database. They
 * give the names of the status fields, which depend on the LIQ mode, and the label slot of a pay
 * item on a mask. They also tell whether any pay row works fewer hours than its qualification's
 * weekly hours. Overloads without database arguments take the current environment's databases and
 * fail with ErrFileNonTrovato, naming the missing one, when it is not open.
 */
#include "calc/PreparaLIQ.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "staff/DataTesto.h"
#include "staff/GESAR.h"

#include <cmath>

namespace PreparaLIQ {

namespace {

Dao::Database& Archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

Dao::Database& ArchivioUtente() { return Archivio(Ambiente::Corrente().UserDB, "User DataBase"); }

// Mode "A" keeps the base name, and any other mode appends "2", so "Stampato" becomes "Stampato2".
QString NomeStato(Dao::Database& userDB, const char* modoA) {
    const QString base = QString::fromLatin1(modoA);
    return Servizio::LeggiModoLIQ(userDB) == QLatin1String("A") ? base : base + QLatin1Char('2');
}

// A mask field read as a whole number: what cannot be read as a number is
// 0, a fraction goes to the nearest whole number (halves to even).
int Intero(const QVariant& v) {
    if (Dao::IsNull(v)) return 0;
    bool ok = false;
    // The text is trimmed first, so " 12 " reads as 12. "2.5" gives 2, "abc" gives 0, and an
    // infinite value gives 0.
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return 0;
    return static_cast<int>(std::nearbyint(d));
}

}  // namespace

QString CampoStampato() { return CampoStampato(ArchivioUtente()); }
QString CampoInviato() { return CampoInviato(ArchivioUtente()); }
QString CampoTrasmesso() { return CampoTrasmesso(ArchivioUtente()); }
QString CampoStampato(Dao::Database& userDB) { return NomeStato(userDB, "Stampato"); }
QString CampoInviato(Dao::Database& userDB) { return NomeStato(userDB, "Inviato"); }
QString CampoTrasmesso(Dao::Database& userDB) { return NomeStato(userDB, "Trasmesso"); }

// Scans slots T1 to T15 and answers the ET label of the first slot holding the number; T4 holding
// 7 with numero 7 gives "ET4". With no match the answer is "ET1", the same as a match in slot 1.
// Empty slots read as 0, so numero 0 matches the first empty one.
QString EtichettaVoce(int numero, const std::function<QVariant(const QString&)>& campo) {
    for (int i = 1; i <= 15; ++i)
        if (Intero(campo(QStringLiteral("T%1").arg(i))) == numero) return QStringLiteral("ET%1").arg(i);
    return QStringLiteral("ET1");
}

bool ControlloOreRidotte(const QString& qualifica) {
    Ambiente& env = Ambiente::Corrente();
    return ControlloOreRidotte(Archivio(env.UserDB, "User DataBase"), Archivio(env.DatabaseLIQ, "LIQ.mdb"), qualifica);
}

// Compares the qualification's weekly hours with the LIQ "Retr" rows in key order, answering true
// at the first row with fewer hours; 36 weekly hours against a row of 18 gives true. With no
// "Retr" rows the answer is false.
bool ControlloOreRidotte(Dao::Database& userDB, Dao::Database& dbLIQ, const QString& qualifica) {
    const int ore = GESAR::OreSettimanaliQualifica(userDB, qualifica);
    auto rs = dbLIQ.OpenRecordset(
        QStringLiteral("SELECT Ore FROM LIQ WHERE TREK = 'Retr' ORDER BY %1").arg(dbLIQ.NomeColonnaChiave()));
    for (; !rs->Eof(); rs->MoveNext())
        if (rs->Numero(QStringLiteral("Ore")) < ore) return true;
    return false;
}

double ImportoMensile(const QDate& data, double importo) {
    if (importo == 0) return 0;
    if (!data.isValid()) return importo;
    const int anno = data.year();
    if ((importo > 5000 && anno >= 2002) || (importo > 10000000 && anno < 2002)) return Libreria::Arrotonda2(importo) / 12;
    return importo;
}

double ImportoMensile(const QString& data, double importo) {
    if (importo == 0) return 0;
    return ImportoMensile(DataTesto::Leggi(data), importo);
}

}  // namespace PreparaLIQ
