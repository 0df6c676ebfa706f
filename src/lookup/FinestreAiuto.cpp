/*
 * Binds the lookup and help windows to the hooks of the mask window, the list and tree windows and
 * the menu, and registers the masks' shared actions.
 */
#include "lookup/FinestreAiuto.h"

#include "frame/Libreria.h"
#include "lookup/LibreriaAiuti.h"
#include "frame/MenuBase.h"
#include "lookup/DBEdit.h"
#include "lookup/GenHelpWindow.h"
#include "lookup/HelpWindow.h"
#include "lookup/TVHelpsView.h"
#include "lookup/VGuide.h"
#include "masks/MaskWindow.h"

namespace FinestreAiuto {

void Installa() {
    Libreria::RegistraAzioniMaschere();
    MaskWindow::ImpostaApriHelp([](MaskWindow& finestra) { return HelpWindow::ApriDaMaschera(finestra); });
    MaskWindow::ImpostaMostraFAQ([](Mask& maschera, bool daTasto) { Libreria::MostraFAQ(maschera, daTasto); });
    MaskWindow::ImpostaMostraVideo([](const QString& cartella, const QString& file) { VGuide::Play(cartella, file); });
    GenHelpWindow::Installa();
    TVHelpsView::Installa();
    // The menu's other services stay as they are.
    MenuBase::ServiziMenu servizi = MenuBase::ImpostaServizi({});
    servizi.TableBrowser = [] { return DBEdit::Apri(); };
    MenuBase::ImpostaServizi(std::move(servizi));
}

}  // namespace FinestreAiuto
