#include "forms/AzioniDocumentiOP.h"

#include "calc/FabbisognoOP.h"
#include "calc/RitenutaOperaPrevidenza.h"
#include "forms/PreparaLIQ.h"
#include "forms/DocumentazioneAllegata.h"
#include "forms/ElencoGenerale.h"
#include "forms/ProspettoOP.h"
#include "frame/Ambiente.h"
#include "masks/Customs.h"
#include "staff/GESAR.h"
#include "staff/SceltaLIQ.h"

#include <utility>

void RegistraDocumentiOP() {
    Customs::RegistraProcedura(423, FabbisognoOP::ChiudiFabbisognoOP);
    Customs::RegistraProcedura(424, [](Mask& m) { FabbisognoOP::RicostruisciServiziTutti(m); });
    Customs::RegistraProcedura(429, [](Mask& m) { FabbisognoOP::ElencoServiziTutti(m); });

    SceltaLIQ::Servizi scelta = SceltaLIQ::ImpostaServizi({});
    // The sheet of every settlement of the person in the choice.
    scelta.StampaProspettoOP = [] {
        Mask* s = Ambiente::Corrente().CurrentMask;
        if (!s) return;
        ProspettoOP::Contesto c = ProspettoOP::ContestoDellaScelta(*s);
        RitenutaOperaPrevidenza::CalcolaRitenutaOP(c.userDB, c.dbLIQ, c.kodip, 0);
        ProspettoOP::StampaProspettoOP(c);
    };
    // The documents of a row go with its form: the settlement is prepared
    // and its form shown first, so the documents read that settlement's
    // rows. A preview closed without printing still leaves the settlement
    // prepared (and the form unmarked); a road that failed prints nothing.
    scelta.StampaDocumentazioneAllegata = [](int numero) {
        bool pronta = false;
        PreparaLIQ::PreparaEStampaModulo(numero, &pronta);
        if (!pronta) return;
        DocumentazioneAllegata::StampaDocumentazioneAllegata(numero);
    };
    SceltaLIQ::ImpostaServizi(std::move(scelta));

    GESAR::Servizi scheda = GESAR::ImpostaServizi({});
    scheda.StampaElencoGenerale = [] { ElencoGenerale::StampaElencoGenerale(); };
    GESAR::ImpostaServizi(std::move(scheda));
}
