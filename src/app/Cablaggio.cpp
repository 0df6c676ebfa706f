#include "app/Cablaggio.h"

#include "calc/GRID20View.h"
#include "forms/AzioniDocumentiOP.h"
#include "forms/AzioniTrasmissione.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/MenuBase.h"
#include "lookup/FinestreAiuto.h"
#include "maintenance/DiskService.h"
#include "staff/AzioniAnagrafe.h"

namespace Cablaggio {

void RegistraAzioni() {
    RegistraAzioniAnagrafe();
    RegistraAzioniTrasmissione();
    StampaLIQ::RegistraStampaModulo();
    RegistraDocumentiOP();
}

void InstallaFinestre() {
    // The lookup, list, tree and video windows, the table browser, and the
    // shared actions of the masks.
    FinestreAiuto::Installa();
    // The menu's "LIQ?" button: the settlement list by stage, modal.
    MenuBase::ServiziMenu servizi = MenuBase::ImpostaServizi({});
    servizi.ElencoLIQ = [] { GRID20View::MostraModale(Ambiente::Corrente().FinestraPrincipale); };
    MenuBase::ImpostaServizi(std::move(servizi));
    // The menu's backup, service page, change list and FAQ list.
    DiskService::Registra();
}

Library::Collegamenti Programma() {
    Library::Collegamenti c;
    c.RegistraAzioni = RegistraAzioni;
    c.InstallaFinestre = InstallaFinestre;
    return c;
}

}  // namespace Cablaggio
