#include "app/Cablaggio.h"

#include "calc/GRID20View.h"
#include "forms/AzioniDocumentiOP.h"
#include "forms/AzioniTrasmissione.h"
#include "forms/StampaLIQ.h"
#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/Libreria.h"
#include "frame/MenuBase.h"
#include "frame/Servizio.h"
#include "inps/AzioniINPS.h"
#include "inps/DSINPS_86_88.h"
#include "inps/ElencoProINPS.h"
#include "inps/INPS_DS22.h"
#include "inps/Mask026.h"
#include "inps/Mask17Stampa.h"
#include "lookup/FinestreAiuto.h"
#include "maintenance/Avvio.h"
#include "maintenance/DiskService.h"
#include "network/LOGIN.h"
#include "network/CambioPasswordRete.h"
#include "network/PGAbilitaUtenti.h"
#include "network/PGLOGIN.h"
#include "network/PGSituazioneLogin.h"
#include "network/SQLserver.h"
#include "network/SituazioneLogin.h"
#include "platform/BloccoPresenza.h"
#include "platform/Dao.h"
#include "serverdb/CopiaServer.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGUpdateDBFinestra.h"
#include "staff/AzioniAnagrafe.h"
#include "staff/RigheCaricate.h"

namespace Cablaggio {

void RegistraAzioni() {
    RegistraAzioniAnagrafe();
    RegistraAzioniTrasmissione();
    StampaLIQ::RegistraStampaModulo();
    RegistraDocumentiOP();
    RegistraAzioniINPS();
    DSINPS_86_88::RegistraAzioniCalendari();
    Mask026::RegistraAzioniMask026();
    INPS_DS22::RegistraAzioni();
    Mask17::RegistraStampaModelloINPS();
    ElencoProINPS::Registra();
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

void InstallaServizi() {
    Avvio::ServiziRete rete;
    rete.ConfermaServerCondiviso = SQLserver::ConfermaServerCondiviso;
    rete.PercheServerCondiviso = SQLserver::PercheServerCondiviso;
    rete.AvviaRete = SQLserver::AvviaRete;
    rete.LoginArchivio = LOGIN::Controllo;
    rete.RegistraSessione = SQLserver::RegistraSessione;
    Avvio::ImpostaServiziRete(std::move(rete));

    MenuBase::ServiziMenu menu = MenuBase::ImpostaServizi({});
    menu.RilasciaBlocco = SQLserver::RilasciaBlocco;
    menu.RimuoviUtenteCollegato = SQLserver::RimuoviUtenteCollegato;
    menu.SituazioneLogin = SituazioneLogin::Apri;
    menu.TitoloRete = SQLserver::MostraNotizieMenu;
    MenuBase::ImpostaServizi(std::move(menu));

    // Whole-archive swaps in the file-share mode: the shared archive to
    // itself, or the names of those connected; the swapped-in archive's
    // session rows cleaned by the computer that swapped it.
    DiskService::Servizi disco = DiskService::ImpostaServizi({});
    disco.BloccoEsclusivo = [](QStringList& collegati) {
        BloccoPresenza* p = SQLserver::Presenza();
        if (p && p->Esclusivo()) return true;
        try {
            Ambiente& a = Ambiente::Corrente();
            if (a.UserDB) {
                const SQLserver::UtentiCollegati u = SQLserver::ElencaCollegati(*a.UserDB);
                collegati << u.Scrittore << u.Altri;
            }
        } catch (const std::exception&) {
        }
        return false;
    };
    disco.RilasciaEsclusivo = [] {
        if (BloccoPresenza* p = SQLserver::Presenza()) p->Condiviso();
    };
    disco.PulisciSessioni = [](Dao::Database& db) { SQLserver::PulisciSessioni(db); };
    DiskService::ImpostaServizi(std::move(disco));

    Libreria::ServiziRete utenti = Libreria::ImpostaServiziRete({});
    utenti.DescrizioneUtente = [] { return SQLserver::DescrizioneUtente(); };
    utenti.AllineaUtentiServer = SQLserver::AllineaUtentiServer;
    utenti.CambiaPasswordCondivisa = [] { CambioPasswordRete::Apri(); };
    Libreria::ImpostaServiziRete(std::move(utenti));

    // The PostgreSQL server mode: the start-up choice, the linked tables,
    // the settings table, the end of work, and the server login. They keep
    // the services installed above.
    PGLibreria::Registra();
    CopiaServer::Registra();
    PGLOGINServizi::Registra();
    // Its administrator's windows: users and rights, users online.
    PGAbilitaUtenti::Registra();
    PGSituazioneLogin::Registra();
    // The structure update shows its window when the program runs it.
    PGUpdateDB::Finestra::Registra();
}

Library::Collegamenti Programma() {
    Library::Collegamenti c;
    c.RegistraAzioni = RegistraAzioni;
    c.InstallaFinestre = InstallaFinestre;
    c.InstallaServizi = InstallaServizi;
    c.AvviaProcedura = Avvio::AvviaProcedura;
    c.ImpostaAmbiente = [] {
        Avvio::ImpostaAmbiente();
        // A save the last run could not finish telling about.
        if (Ambiente::Corrente().UserDB) RigheCaricate::EsitoInSospeso(*Ambiente::Corrente().UserDB);
        // A save of function 3 the last run could not finish telling about.
        Servizio::ControllaDatiScuolaInSospeso();
    };
    return c;
}

}  // namespace Cablaggio
