/*
 * Maps each road that rewrites the work archive's LIQ table to the families it owns, deletes only
 * those families' rows, and builds the filters readers use. Svuota takes its list from FamiglieDi,
 * and readers go through Righe or Liquidazioni.
 */
#include "staff/FamiglieLavoro.h"

#include "platform/Dao.h"

#include <QStringList>
#include <QVariantList>

namespace FamiglieLavoro {

std::vector<int> FamiglieDi(Lavoro lavoro) {
    switch (lavoro) {
    case Lavoro::SchedaPersonale: return {CasoManuali, CasoLiquidazioni, CasoCalcolo, CasoOP};
    case Lavoro::Estrazione: return {CasoLiquidazioni};
    // The preparation starts the person's calculation over, the O.P. rows
    // made from the earlier one included.
    case Lavoro::Preparazione: return {CasoCalcolo, CasoOP};
    case Lavoro::RitenutaOP: return {CasoOP};
    case Lavoro::ServiziTuttiOP: return {ServiziTuttiOP, ServiziTuttiPrimi, ServiziTuttiInizio};
    case Lavoro::ElencoGenerale: return {ElencoGeneraleServizi};
    case Lavoro::ElencoLIQ: return {ElencoLIQ, ElencoLIQPassi};
    }
    // Only a value outside the enum reaches here, and the empty list makes Svuota delete nothing.
    return {};
}

int Svuota(Dao::Database& dbLIQ, Lavoro lavoro) {
    QStringList segnaposti;
    QVariantList famiglie;
    for (int f : FamiglieDi(lavoro)) {
        segnaposti << QStringLiteral("?");
        famiglie << f;
    }
    if (famiglie.isEmpty()) return 0;
    // One bound "?" per family: ServiziTuttiOP gives "IN (?,?,?)" bound to 9997, 123 and 124.
    return dbLIQ.Execute(QStringLiteral("DELETE FROM LIQ WHERE FLIK IN (%1)").arg(segnaposti.join(QLatin1Char(','))), famiglie);
}

TabellaLIQ::Filtro Righe(int famiglia, const QString& tipo) { return TabellaLIQ::Filtro().flik(famiglia).trek(tipo); }

TabellaLIQ::Filtro Liquidazioni(int kodip, const QString& tipo) { return Righe(CasoLiquidazioni, tipo).kodip(kodip); }

}  // namespace FamiglieLavoro
