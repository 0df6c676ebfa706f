/*
 * Binds eleven numbered custom actions to the send and disk-production procedures. It puts a send
 * road behind the settlement choice's send button and installs the desktop windows that the
 * transmission uses. The settlement choice's services are taken from ImpostaServizi, one member is
 * changed, and the set is put back.
 */
#include "forms/AzioniTrasmissione.h"

#include "forms/FinestreTrasmissione.h"
#include "forms/InvioLIQ.h"
#include "forms/ProduzioneDisco.h"
#include "frame/Ambiente.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "staff/GESAR.h"
#include "staff/SceltaLIQ.h"

#include <utility>

void RegistraAzioniTrasmissione() {
    const std::pair<int, Customs::Procedura> azioni[] = {
        {427, InvioLIQ::TrasmettiLIQ},
        {428, InvioLIQ::ElencoLIQDaInviare},
        {430, ProduzioneDisco::IniziaMaskProduzione},
        {431, ProduzioneDisco::RisultatoMaskProduzione},
        {449, ProduzioneDisco::MostraInvioDaCancellare},
        {450, ProduzioneDisco::CancellaInvio},
        {451, InvioLIQ::ElencoLIQTrasmessi},
        {452, ProduzioneDisco::MostraSchedaDaCancellare},
        {453, ProduzioneDisco::CancellaScheda},
        {490, ProduzioneDisco::ProduciFileTrasmissione},
        {493, ProduzioneDisco::ElencoCodiciInpdap},
    };
    for (const auto& [codice, procedura] : azioni) Customs::RegistraProcedura(codice, procedura);

    // The send button of the settlement-choice mask: that mask is the one
    // in use while its action runs.
    SceltaLIQ::Servizi s = SceltaLIQ::ImpostaServizi({});
    s.InviaLIQFileRaccolta = [](int numero) {
        Mask* m = Ambiente::Corrente().CurrentMask;
        // Without a current mask there is no record to send from, so the action fails with
        // DaoError 91 and sends nothing.
        if (!m) throw Dao::DaoError(91, QStringLiteral("Nessuna maschera attiva per l'invio del LIQ"));
        QString qualifica;
        // The weekly hours come from the parent mask's Qualifica field. With no parent mask, or no
        // such field, an empty qualification goes to OreSettimanaliQualifica.
        if (Mask* scheda = m->ParentMask(); scheda && scheda->Data().Exists(QStringLiteral("Qualifica")))
            qualifica = Mask::ValueText(scheda->Data().Member(QStringLiteral("Qualifica")));
        InvioLIQ::InviaLIQFileRaccolta(*m, numero, GESAR::OreSettimanaliQualifica(qualifica));
    };
    SceltaLIQ::ImpostaServizi(std::move(s));

    InvioLIQ::ImpostaServizi(FinestreTrasmissione::Servizi());
}
