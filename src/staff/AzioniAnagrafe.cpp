/*
 * Pairs each numeric action code of the staff masks with a procedure from GESAR or SceltaLIQ, and
 * registers every pair through Customs::RegistraProcedura in table order.
 */
#include "staff/AzioniAnagrafe.h"

#include "masks/Customs.h"
#include "staff/GESAR.h"
#include "staff/SceltaLIQ.h"

#include <utility>

void RegistraAzioniAnagrafe() {
    // The codes are not contiguous (402–403, 411–412 and 414–424 are absent). Each code appears
    // once, so no pair is registered twice in one call.
    const std::pair<int, Customs::Procedura> azioni[] = {
        {5, GESAR::CercaPersonale},
        {392, GESAR::ControlloCampo},
        {393, GESAR::CaricaScheda},
        {394, GESAR::ConfermaScheda},
        {395, GESAR::RegistraScheda},
        {396, GESAR::NuovaScheda},
        {397, GESAR::DisegnaPagina},
        {398, GESAR::VerificaCodFis},
        {399, GESAR::ElencoRapido},
        {400, GESAR::RitornoDaElenco},
        {401, GESAR::ImpostaCampi},
        {404, GESAR::CaricaDomandaEsclusione},
        {405, GESAR::RegistraEsclusione},
        {406, SceltaLIQ::CaricaSceltaLiquidazione},
        {407, SceltaLIQ::StampaSchedaOP},
        {408, SceltaLIQ::ColoraPulsanteFiltro},
        {409, SceltaLIQ::ElencoPeriodiCompresi},
        {410, SceltaLIQ::StampaQuadroRiepilogativo},
        {413, SceltaLIQ::PreparaStampaModulo},
        {425, SceltaLIQ::StampaDocumentazione},
        {426, SceltaLIQ::InviaModulo},
        {492, SceltaLIQ::InvertiFiltroCCA},
    };
    for (const auto& [codice, procedura] : azioni) Customs::RegistraProcedura(codice, procedura);
}
