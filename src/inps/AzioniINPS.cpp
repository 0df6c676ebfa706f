#include "inps/AzioniINPS.h"

#include "inps/ModuloAssenze.h"
#include "masks/Customs.h"
#include "staff/GESAR.h"

void RegistraAzioniINPS() {
    Customs::RegistraProcedura(479, ModuloAssenze::HelpAssenze);
    Customs::RegistraProcedura(403, GESAR::ApriGriglia120);
    Customs::RegistraProcedura(488, GESAR::ApriGriglia121);
}
