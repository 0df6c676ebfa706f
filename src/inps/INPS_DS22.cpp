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
#include "staff/RigheCaricate.h"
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

// What mask 30's load wrote in its boxes, kept with the mask under this
// prefix: a save tells what the clerk changed from what he left.
const QString kLettoMask30 = QStringLiteral("mask30:");

// The person's rows of the form year, the one shown and saved first (by
// row id, so every load and save takes the same one).
std::vector<RigaLIQ> righeMask30(Dao::Database& db, int kodip) {
    return TabellaLIQ(db).Seleziona(filtroRiga(kodip));
}

// The boxes and buttons from the stored row (none: the boxes as they are,
// both buttons "NO"), read with what a save compares with.
void caricaDatiMask30(Mask& m) {
    const int kodip = static_cast<int>(Dao::InteroDi(m.StrFast(QStringLiteral("KODIP"))));
    LibColorButtons::BottoneCheck(m, 1, QStringLiteral("NO"));
    LibColorButtons::BottoneCheck(m, 2, QStringLiteral("NO"));
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    RigheCaricate& caricate = RigheCaricate::Di(m);
    caricate.Inizia(kodip, {kTrek});
    const QString nome = Mask::ValueText(m.StrFast(QStringLiteral("Codice"))).trimmed();
    caricate.Descrivi(nome.isEmpty() ? QStringLiteral("i dati DS 86/88 del dipendente di codice %1").arg(kodip)
                                     : QStringLiteral("i dati DS 86/88 di %1").arg(nome));
    caricate.Carica(db, [&] {
        const std::vector<RigaLIQ> righe = righeMask30(db, kodip);
        if (righe.empty()) return;
        const RigaLIQ& riga = righe.front();
        m.SetStrFast(QStringLiteral("DX1"), TestoOVuoto(riga.S1));
        m.SetStrFast(QStringLiteral("DX2"), TestoOVuoto(riga.S2));
        m.SetStrFast(QStringLiteral("Anno"), riga.KB2);
        m.SetStrFast(QStringLiteral("DX3"), TestoOVuoto(riga.S3));
        risposta(m, riga.KB1 == 1);
    });
    for (const char* campo : {"DX1", "DX2", "DX3", "Anno"})
        m.ValoriLetti.insert(kLettoMask30 + QString::fromLatin1(campo), Mask::ValueText(m.StrFast(QString::fromLatin1(campo))));
    m.ValoriLetti.insert(kLettoMask30 + QStringLiteral("SI"), LibColorButtons::StatoCheck(m, 1));
}

// The pay-run grids read the salary procedure's archive: without it the
// buttons that open them are refused aloud, not met by silence.
bool senzaArchivioStipendi(const QString& griglia) {
    if (Ambiente::Corrente().AnagraficaCondivisa) return false;
    Libreria::SuonoBuz();
    MSS::Rifiuto(griglia + QStringLiteral(": solo con l'archivio della procedura stipendi, che in questa modalita' "
                                          "operativa non e' in uso."));
    return true;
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
    if (senzaArchivioStipendi(QStringLiteral("Tabelle dei cedolini"))) return;
    if (!Mask17::ControllaDipendente(m)) return;
    if (servizi().ApriGRID120) servizi().ApriGRID120(Mask17::KodipMaschera(m));
}

void ApriRiepilogoTabelle(Mask& m) {
    if (senzaArchivioStipendi(QStringLiteral("Riepilogo delle tabelle"))) return;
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
    caricaDatiMask30(m);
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
    m.ExitError = false;
    Dao::Database& db = Ambiente::Corrente().DBUtente();
    // Refused when another window or computer saved this person's data
    // since the mask showed them: this save would undo that one. Under the
    // staff member's lock, so two first saves make one row, not two.
    const bool fatto = RigheCaricate::Di(m).Registra(m, db, kodip, [&] {
        TabellaLIQ tab(db);
        std::vector<RigaLIQ> righe = righeMask30(db, kodip);
        RigaLIQ riga;
        if (!righe.empty()) {
            riga = righe.front();
        } else {
            riga.Kodip = kodip;
            riga.TREK = kTrek;
            riga.NumVox = Mask17::AnnoModello;
        }
        // A box the clerk left as the load showed it keeps its stored
        // value; a row made now takes every box.
        const bool nuova = !riga.Salvata();
        const auto cambiato = [&](const QString& campo) {
            return nuova || m.ValoriLetti.value(kLettoMask30 + campo).toString() != Mask::ValueText(m.StrFast(campo));
        };
        if (cambiato(QStringLiteral("DX1"))) riga.S1 = Mask::ValueText(m.StrFast(QStringLiteral("DX1")));
        if (cambiato(QStringLiteral("DX2"))) riga.S2 = Mask::ValueText(m.StrFast(QStringLiteral("DX2")));
        if (cambiato(QStringLiteral("Anno"))) riga.KB2 = static_cast<int>(Dao::InteroDi(m.StrFast(QStringLiteral("Anno"))));
        if (cambiato(QStringLiteral("DX3"))) riga.S3 = Mask::ValueText(m.StrFast(QStringLiteral("DX3")));
        const QString risposta = LibColorButtons::StatoCheck(m, 1);
        if (nuova || m.ValoriLetti.value(kLettoMask30 + QStringLiteral("SI")).toString() != risposta)
            riga.KB1 = risposta == QLatin1String("SI") ? 1 : 0;
        tab.Salva(riga);
        // The person's one row: copies an older version left beside it go.
        for (size_t k = 1; k < righe.size(); ++k) tab.Elimina(righe[k]);
    }, [&] {
        // The rows as they are now, in boxes emptied first.
        for (const char* campo : {"DX1", "DX2", "DX3"}) m.SetStrFast(QString::fromLatin1(campo), QString());
        m.SetStrFast(QStringLiteral("Anno"), 0);
        caricaDatiMask30(m);
    });
    if (!fatto) return;
    Libreria::SuonoRegistra();
    MSS::Conferma(QStringLiteral("Dati aggiuntivi del modulo DS 86/88 registrati."));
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
