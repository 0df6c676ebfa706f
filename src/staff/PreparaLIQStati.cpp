/*
 * Gets the kind names of a settlement's state rows from Servizio::NomeStato, fed with the base
 * names "Stampato", "Inviato" and "Trasmesso"; the forms without a database use the run's current
 * user database.
 */
#include "staff/PreparaLIQStati.h"

#include "frame/Ambiente.h"
#include "frame/Servizio.h"

namespace PreparaLIQ {

namespace {

Dao::Database& archivioUtenteStati() {
    const std::unique_ptr<Dao::Database>& db = Ambiente::Corrente().UserDB;
    // A run with no user database open throws ErrFileNonTrovato here, so the no-argument forms
    // fail with an error rather than read through a null pointer.
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return *db;
}

QString nomeStatoLIQ(Dao::Database& userDB, const char* modoA) {
    return Servizio::NomeStato(userDB, QString::fromLatin1(modoA));
}

}  // namespace

QString CampoStampato() { return CampoStampato(archivioUtenteStati()); }
QString CampoInviato() { return CampoInviato(archivioUtenteStati()); }
QString CampoTrasmesso() { return CampoTrasmesso(archivioUtenteStati()); }
QString CampoStampato(Dao::Database& userDB) { return nomeStatoLIQ(userDB, "Stampato"); }
QString CampoInviato(Dao::Database& userDB) { return nomeStatoLIQ(userDB, "Inviato"); }
QString CampoTrasmesso(Dao::Database& userDB) { return nomeStatoLIQ(userDB, "Trasmesso"); }

}  // namespace PreparaLIQ
