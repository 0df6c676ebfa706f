#include "forms/AzioniDocumentiOP.h"

#include "calc/FabbisognoOP.h"
#include "calc/PreparaLIQ.h"
#include "forms/DocumentazioneAllegata.h"
#include "forms/ElencoGenerale.h"
#include "forms/ProspettoOP.h"
#include "masks/Customs.h"
#include "staff/GESAR.h"
#include "staff/SceltaLIQ.h"

#include <utility>

void RegistraDocumentiOP() {
    Customs::RegistraProcedura(423, FabbisognoOP::ChiudiFabbisognoOP);
    Customs::RegistraProcedura(424, [](Mask& m) { FabbisognoOP::RicostruisciServiziTutti(m); });

    SceltaLIQ::Servizi scelta = SceltaLIQ::ImpostaServizi({});
    scelta.StampaProspettoOP = [] { ProspettoOP::StampaProspettoOP(); };
    // The documents of a row go with its form: the settlement is prepared
    // and its form printed first, so the documents read that settlement's
    // rows; a road that stopped there prints no documents.
    scelta.StampaDocumentazioneAllegata = [](int numero) {
        if (!PreparaLIQ::PreparaEStampaModulo(numero)) return;
        DocumentazioneAllegata::StampaDocumentazioneAllegata(numero);
    };
    SceltaLIQ::ImpostaServizi(std::move(scelta));

    GESAR::Servizi scheda = GESAR::ImpostaServizi({});
    scheda.StampaElencoGenerale = [] { ElencoGenerale::StampaElencoGenerale(); };
    GESAR::ImpostaServizi(std::move(scheda));
}
