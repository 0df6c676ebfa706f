#include "forms/DocumentazioneAllegata.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "staff/TabellaLIQ.h"

namespace DocumentazioneAllegata {

QString TestoLIQMaturato(int numero) {
    auto& db = Ambiente::Corrente().DatabaseLIQ;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("LIQ DataBase not open"));
    return TestoLIQMaturato(*db, numero);
}

QString TestoLIQMaturato(Dao::Database& dbLIQ, int numero) {
    // Any family: the header is the settlement's row of kind "LIQ".
    const auto testata = TabellaLIQ(dbLIQ).Prima(TabellaLIQ::Filtro().trek(QStringLiteral("LIQ")).numVox(numero));
    if (!testata) return QStringLiteral("Rapporto di lavoro senza diritto al L.I.Q.");
    const QDate& dal = testata->DX1;
    const QDate& al = testata->DX2;
    QString testo = QStringLiteral("L.I.Q. maturato: ") + Libreria::MeseAnnoEsteso(dal.month(), dal.year());
    if (al.month() != dal.month() || al.year() != dal.year())
        testo += QStringLiteral(" - ") + Libreria::MeseAnnoEsteso(al.month(), al.year());
    return testo;
}

}  // namespace DocumentazioneAllegata
