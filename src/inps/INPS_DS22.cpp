#include "inps/INPS_DS22.h"

#include "frame/MSS.h"
#include "frame/Ambiente.h"
#include "frame/LibColorButtons.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "inps/Mask17.h"
#include "inps/Mask25.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "masks/MaskView.h"
#include "platform/MaskLibrary.h"
#include "platform/Sistema.h"
#include "platform/VRDesktop.h"
#include "inps/GRID120.h"
#include "inps/GRID121.h"
#include "staff/TabellaLIQ.h"

#include <utility>

namespace INPS_DS22 {

namespace {

const QString kTrek = QStringLiteral("DS8688");

bool apriConDesktop(Mask& genitore, int codice) {
    VRFinestra* finestra = dynamic_cast<VRFinestra*>(genitore.View());
    return finestra && Library::OpenChildMask(finestra, codice);
}

Servizi& servizi() {
    static Servizi s{apriConDesktop, [](int kodip) { GRID120::ApriForm(kodip); },
                     [](int kodip) { GRID121::ApriForm(kodip); }};
    return s;
}

void apri(Mask& m, int codice) {
    // A child mask this version's project does not hold yet is a function
    // still to come, not a broken project.
    const MaskLibrary::MaskProject* progetto = MaskLibrary::CurrentProject();
    if (!progetto || !progetto->Mask(codice) || !servizi().ApriMascheraFiglia) {
        Sistema::MsgBox(QStringLiteral("La funzione richiesta non e' ancora disponibile in questa versione."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
        return;
    }
    servizi().ApriMascheraFiglia(m, codice);
}

// Hands the mask's staff member over under `nome` and opens the child; no
// staff member, no child.
void apriPerDipendente(Mask& m, const QString& nome, int codice) {
    if (!Mask17::ControllaDipendente(m)) return;
    Libreria::ScriviDato(m, nome, Mask17::KodipMaschera(m));
    apri(m, codice);
}

TabellaLIQ::Filtro filtroRiga(int kodip) {
    return TabellaLIQ::Filtro().kodip(kodip).trek(kTrek).numVox(Mask17::AnnoModello);
}

void risposta(Mask& m, bool si) {
    LibColorButtons::BottoneCheck(m, 1, si ? QStringLiteral("SI") : QStringLiteral("NO"));
    LibColorButtons::BottoneCheck(m, 2, si ? QStringLiteral("NO") : QStringLiteral("SI"));
}

}  // namespace

Servizi ImpostaServizi(Servizi s) {
    Servizi vecchi = servizi();
    servizi() = std::move(s);
    return vecchi;
}

void ApriMask22(Mask& m) { apri(m, 22); }
void ApriMask24(Mask& m) { apri(m, 24); }
void ApriMask23(Mask& m) { apriPerDipendente(m, QStringLiteral("Kodip"), 23); }
void ApriMask26(Mask& m) { apriPerDipendente(m, QStringLiteral("KODIP"), 26); }
void ApriMask25(Mask& m) { apriPerDipendente(m, QStringLiteral("KODIP"), 25); }

void ApriMask30(Mask& m) {
    if (!Mask17::ControllaDipendente(m)) return;
    Libreria::ScriviDato(m, QStringLiteral("KODIP"), Mask17::KodipMaschera(m));
    Libreria::ScriviDato(m, QStringLiteral("Codice"), Mask::ValueText(m.StrFast(QStringLiteral("Codice"))));
    apri(m, 30);
}

void ApriGrigliaCedolini(Mask& m) {
    if (!Ambiente::Corrente().AnagraficaCondivisa) return;
    if (!Mask17::ControllaDipendente(m)) return;
    if (servizi().ApriGRID120) servizi().ApriGRID120(Mask17::KodipMaschera(m));
}

void ApriRiepilogoTabelle(Mask& m) {
    if (!Ambiente::Corrente().AnagraficaCondivisa) return;
    if (!Mask17::ControllaDipendente(m)) return;
    if (servizi().ApriGRID121) servizi().ApriGRID121(Mask17::KodipMaschera(m));
    // The grid may have excluded or restored pay runs: what the collection
    // finds has changed.
    Mask17::AggiornaGriglia(m, true);
}

void ImpostaModoDS8688(Mask& m) {
    // The mask runs this each time its search field is entered: asking for
    // the page it already shows would only queue a move to that field.
    if (m.Page() != 1) m.SetPage(1);
    for (const char* campo : {"KODIP", "Livello", "Qualifica"}) {
        if (MaskStrText* t = m.StrText(QString::fromLatin1(campo))) t->SetVisible(false);
    }
    Mask17::TipoModelloINPS = QStringLiteral("DS8688");
    Mask25::TitoloEAnni(m);
    // Buttons 3, 4, 5 and 7 keep the captions and tooltips of the mask
    // ("Dati 86/88", "Tabelle", "Assenze", "Periodi"): icons without words
    // (a pen, a folder, a red X, scissors) would tell the operator nothing
    // of what they open.
}

void CaricaMask30(Mask& m) {
    m.SetPage(1);
    Library::DrawBox(m, 5, 5, 670, 425, 10);
    m.SetStrFast(QStringLiteral("KODIP"), Dao::InteroDi(Libreria::LeggiDato(m, QStringLiteral("KODIP"), QStringLiteral("FromGenitrice"))));
    m.SetStrFast(QStringLiteral("Codice"), Mask::ValueText(Libreria::LeggiDato(m, QStringLiteral("Codice"), QStringLiteral("FromGenitrice"))));
    m.SetLabel(QStringLiteral("ANNO"), QString::number(Mask17::AnnoModello));
    LibColorButtons::BottoneCheck(m, 1, QStringLiteral("NO"));
    LibColorButtons::BottoneCheck(m, 2, QStringLiteral("NO"));

    const int kodip = static_cast<int>(Dao::InteroDi(m.StrFast(QStringLiteral("KODIP"))));
    const auto riga = TabellaLIQ(Ambiente::Corrente().DBUtente()).Prima(filtroRiga(kodip));
    if (!riga) return;
    m.SetStrFast(QStringLiteral("DX1"), TestoOVuoto(riga->S1));
    m.SetStrFast(QStringLiteral("DX2"), TestoOVuoto(riga->S2));
    m.SetStrFast(QStringLiteral("Anno"), riga->KB2);
    m.SetStrFast(QStringLiteral("DX3"), TestoOVuoto(riga->S3));
    risposta(m, riga->KB1 == 1);
}

void PulsantiSiNo(Mask& m) {
    if (m.ButtonPressed == 1) risposta(m, true);
    else if (m.ButtonPressed == 2) risposta(m, false);
}

void SalvaMask30(Mask& m) {
    // The staff member is the one the main mask hands over, not the field.
    const int kodip = static_cast<int>(Dao::InteroDi(Libreria::LeggiDato(m, QStringLiteral("KODIP"), QStringLiteral("FromGenitrice"))));
    if (kodip <= 0) {
        Libreria::SuonoBuz();
        Sistema::MsgBox(QStringLiteral("Nessun dipendente caricato nella maschera principale: i dati non sono stati registrati."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
        // The save key would otherwise close the mask as saved.
        m.ExitError = true;
        return;
    }
    TabellaLIQ tab(Ambiente::Corrente().DBUtente());
    Dao::InTransazione(tab.Database(), [&] {
        std::optional<RigaLIQ> trovata = tab.Prima(filtroRiga(kodip));
        RigaLIQ riga;
        if (trovata) {
            riga = *trovata;
        } else {
            riga.Kodip = kodip;
            riga.TREK = kTrek;
            riga.NumVox = Mask17::AnnoModello;
        }
        riga.S1 = Mask::ValueText(m.StrFast(QStringLiteral("DX1")));
        riga.S2 = Mask::ValueText(m.StrFast(QStringLiteral("DX2")));
        riga.KB2 = static_cast<int>(Dao::InteroDi(m.StrFast(QStringLiteral("Anno"))));
        riga.S3 = Mask::ValueText(m.StrFast(QStringLiteral("DX3")));
        riga.KB1 = LibColorButtons::StatoCheck(m, 1) == QLatin1String("SI") ? 1 : 0;
        tab.Salva(riga);
    });
    Libreria::SuonoRegistra();
    MSS::Conferma(QStringLiteral("Dati del modulo DS22 registrati."));
    m.Unload();
}

void Vuota476(Mask&) {}
void Vuota477(Mask&) {}
void Vuota486(Mask&) {}

void RegistraAzioni() {
    const std::pair<int, Customs::Procedura> azioni[] = {
        {440, Mask17::ImpostaModoDS22},
        {441, Mask17::RiceviDaFiglio},
        {442, Mask17::CaricaDipendente},
        {444, Mask25::ImpostaPaginaTriennio},
        {456, ApriMask22},
        {460, ApriMask23},
        {466, ApriMask24},
        {469, ApriMask26},
        {470, Mask25::SalvaMask25},
        {471, Mask25::CaricaMask25},
        {476, Vuota476},
        {477, Vuota477},
        {480, ApriGrigliaCedolini},
        {481, ApriMask25},
        {482, ImpostaModoDS8688},
        {483, CaricaMask30},
        {484, SalvaMask30},
        {485, ApriMask30},
        {486, Vuota486},
        {487, PulsantiSiNo},
        {489, ApriRiepilogoTabelle},
    };
    for (const auto& [codice, procedura] : azioni) Customs::RegistraProcedura(codice, procedura);
}

}  // namespace INPS_DS22
