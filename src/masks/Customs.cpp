/*
 * Dispatches the numbered custom actions of masks through a fixed table that maps each number to a
 * "Unit.Routine" name and a procedure slot. Other units fill the slots with RegistraProcedura, and
 * only numbers already in the table accept one. EseguiCustom looks a number up and runs a copy of
 * its procedure inside EseguiProtetto. EseguiProtetto snapshots the open archives' transaction
 * depths, runs the work, and on any failure rolls back to that snapshot, sets the mask's ExitError
 * and tells the operator. Custom variables are read from the current ContestoMaschere's school
 * data.
 */
#include "masks/Customs.h"

#include "masks/ContestoMaschere.h"
#include "masks/Mask.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"

#include <map>
#include <optional>

namespace Customs {

namespace {

// One table entry: the name NomeProcedura reports and the bound procedure, which stays empty until
// something registers it.
struct Voce {
    const char* nome;
    Procedura procedura;
};

// Number -> the procedure it stands for. The procedures of the other
// subsystems register themselves; the four empty ones are bound here.
std::map<int, Voce>& tabella() {
    // A function-local static, built by the lambda on the first call to tabella(). Every accessor
    // goes through this function, so a registration made from another unit's static initialisation
    // still finds the table built.
    static std::map<int, Voce> t = [] {
        std::map<int, Voce> m{
            {5, {"GESAR.CercaPersonale", {}}},
            {375, {"Libreria.ValoreDefaultNO", {}}},
            {392, {"GESAR.ControlloCampo", {}}},
            {393, {"GESAR.CaricaScheda", {}}},
            {394, {"GESAR.ConfermaScheda", {}}},
            {395, {"GESAR.RegistraScheda", {}}},
            {396, {"GESAR.NuovaScheda", {}}},
            {397, {"GESAR.DisegnaPagina", {}}},
            {398, {"GESAR.VerificaCodFis", {}}},
            {399, {"GESAR.ElencoRapido", {}}},
            {400, {"GESAR.RitornoDaElenco", {}}},
            {401, {"GESAR.ImpostaCampi", {}}},
            {403, {"GESAR.ApriGriglia120", {}}},
            {404, {"GESAR.CaricaDomandaEsclusione", {}}},
            {405, {"GESAR.RegistraEsclusione", {}}},
            {406, {"SceltaLIQ.CaricaSceltaLiquidazione", {}}},
            {407, {"SceltaLIQ.StampaSchedaOP", {}}},
            {408, {"SceltaLIQ.ColoraPulsanteFiltro", {}}},
            {409, {"SceltaLIQ.ElencoPeriodiCompresi", {}}},
            {410, {"SceltaLIQ.StampaQuadroRiepilogativo", {}}},
            {413, {"SceltaLIQ.PreparaStampaModulo", {}}},
            {419, {"MultiUso.DisegnaRiquadri", {}}},
            {420, {"MultiUso.IniziaModoOperativo", {}}},
            {421, {"Servizio.SalvaModoOperativo", {}}},
            {422, {"Libreria.DisegnaCorniceRefresh", {}}},
            {423, {"FabbisognoOP.ChiudiFabbisognoOP", {}}},
            {424, {"FabbisognoOP.RicostruisciServiziTutti", {}}},
            {425, {"SceltaLIQ.StampaDocumentazione", {}}},
            {426, {"SceltaLIQ.InviaModulo", {}}},
            {427, {"InvioLIQ.TrasmettiLIQ", {}}},
            {428, {"InvioLIQ.ElencoLIQDaInviare", {}}},
            {429, {"FabbisognoOP.ElencoServiziTutti", {}}},
            {430, {"ProduzioneDisco.IniziaMaskProduzione", {}}},
            {431, {"ProduzioneDisco.RisultatoMaskProduzione", {}}},
            {432, {"Servizio.CaricaDatiScuola", {}}},
            {433, {"Servizio.RegistraDatiScuola", {}}},
            {440, {"Mask17.ImpostaModoDS22", {}}},
            {441, {"Mask17.RiceviDaFiglio", {}}},
            {442, {"Mask17.CaricaDipendente", {}}},
            {443, {"Mask17.StampaModelloINPS", {}}},
            {444, {"Mask25.ImpostaPaginaTriennio", {}}},
            {445, {"MultiUso.CercaQualifica", {}}},
            {446, {"MultiUso.SceltaQualifica", {}}},
            {447, {"MultiUso.ImpostaPagina1", {}}},
            {448, {"MultiUso.RegistraQualifica", {}}},
            {449, {"ProduzioneDisco.MostraInvioDaCancellare", {}}},
            {450, {"ProduzioneDisco.CancellaInvio", {}}},
            {451, {"InvioLIQ.ElencoLIQTrasmessi", {}}},
            {452, {"ProduzioneDisco.MostraSchedaDaCancellare", {}}},
            {453, {"ProduzioneDisco.CancellaScheda", {}}},
            {456, {"INPS_DS22.ApriMask22", {}}},
            {457, {"DSINPS_86_88.CaricaSospensioni", {}}},
            {458, {"DSINPS_86_88.SalvaSospensioni", {}}},
            {459, {"DSINPS_86_88.Vuota459", {}}},
            {460, {"INPS_DS22.ApriMask23", {}}},
            {461, {"Mask026.CaricaMask23", {}}},
            {464, {"Mask026.SalvaMask23", {}}},
            {466, {"INPS_DS22.ApriMask24", {}}},
            {467, {"DSINPS_86_88.CaricaFestivita", {}}},
            {468, {"DSINPS_86_88.SalvaFestivita", {}}},
            {469, {"INPS_DS22.ApriMask26", {}}},
            {470, {"Mask25.SalvaMask25", {}}},
            {471, {"Mask25.CaricaMask25", {}}},
            {472, {"Mask026.CaricaMask26", {}}},
            {473, {"Mask026.SalvaMask26", {}}},
            {475, {"Mask026.CorniciMask26", {}}},
            {476, {"INPS_DS22.Vuota476", {}}},
            {477, {"INPS_DS22.Vuota477", {}}},
            {478, {"Mask026.CorniciMask23", {}}},
            {479, {"ModuloAssenze.HelpAssenze", {}}},
            {480, {"INPS_DS22.ApriGrigliaCedolini", {}}},
            {481, {"INPS_DS22.ApriMask25", {}}},
            {482, {"INPS_DS22.ImpostaModoDS8688", {}}},
            {483, {"INPS_DS22.CaricaMask30", {}}},
            {484, {"INPS_DS22.SalvaMask30", {}}},
            {485, {"INPS_DS22.ApriMask30", {}}},
            {486, {"INPS_DS22.Vuota486", {}}},
            {487, {"INPS_DS22.PulsantiSiNo", {}}},
            {488, {"GESAR.ApriGriglia121", {}}},
            {489, {"INPS_DS22.ApriRiepilogoTabelle", {}}},
            {490, {"ProduzioneDisco.ProduciFileTrasmissione", {}}},
            {491, {"ElencoProINPS.ElencoPersonale", {}}},
            {492, {"SceltaLIQ.InvertiFiltroCCA", {}}},
            {493, {"ProduzioneDisco.ElencoCodiciInpdap", {}}},
            {494, {"Libreria.ElencoComuni", {}}},
        };
        // Actions the project binds to masks that need nothing done there.
        for (int vuota : {459, 476, 477, 486}) m[vuota].procedura = [](Mask&) {};
        // Binding the empty ones here makes ProceduraRegistrata true for them, so EseguiCustom
        // runs them silently instead of saying the function is not available.
        return m;
    }();
    return t;
}

// Custom variable code -> member of the school data.
const QString* variabile(int codice) { return ContestoMaschere::Corrente().DatoScuola(codice); }

// One open archive and its transaction nesting depth, taken before the work runs.
struct LivelliTransazione {
    Dao::Database* db;
    int livello;
};

// Snapshots the user archive and then the work archive; a null or closed one is skipped, so the
// vector holds zero to two entries.
std::vector<LivelliTransazione> livelliAperti() {
    std::vector<LivelliTransazione> v;
    const ContestoMaschere& a = ContestoMaschere::Corrente();
    for (Dao::Database* db : {a.ArchivioUtente(), a.ArchivioLavoro()}) {
        if (db && db->Aperto()) v.push_back({db, db->LivelloTransazione()});
    }
    return v;
}

// Rolls each snapshot archive back to its recorded depth. For example, with depth 1 before and 3
// after the work, two Rollback calls leave 1, so a transaction the caller already had open
// survives. The loop also stops if the archive closes. Archives that were not open at the snapshot
// are left as they are.
void annullaTransazioni(const std::vector<LivelliTransazione>& prima) {
    for (const LivelliTransazione& l : prima) {
        try {
            while (l.db->Aperto() && l.db->LivelloTransazione() > l.livello) l.db->Rollback();
        } catch (...) {
            // The archive refuses even the rollback: nothing more can be done
            // for it here, and the operator is told of the first error.
        }
    }
}

}  // namespace

// True only when the work returns normally and no lost connection is pending afterwards. Every
// other path rolls back, sets ExitError on the mask (when one is given) and returns false after
// the operator is told.
bool EseguiProtetto(const std::function<void()>& lavoro, Mask* maschera) {
    // The snapshot must come before the work, or the rollback would have nothing to return to.
    const auto prima = livelliAperti();
    QString testo;
    bool occupato = false;
    std::optional<Dao::DaoError> erroreArchivio;
    try {
        lavoro();
        // A connection lost on the way, though the work caught its error:
        // the operator hears of it now.
        if (Odbc::GestisciPerdita()) return false;
        return true;
    } catch (const Sistema::ProgrammaTerminato&) {
        // Program termination passes through untouched: no rollback, no ExitError, no message.
        throw;
    } catch (const Dao::DaoError& e) {
        // Kept so that the shared-folder check below can look at it after the rollback.
        erroreArchivio = e;
        // A save refused over another computer's, or one that found the
        // archive busy, is said in the clerk's words alone, as the save of
        // a record says it; any other failure in the office's words, with
        // its number, never the statement or the engine's English.
        if (Dao::EOccupato(e)) {
            occupato = true;
            testo = Dao::MessaggioOccupato();
        } else {
            testo = Dao::EConflitto(e) ? e.Description() : QStringLiteral("Errore:\n%1").arg(Dao::MotivoPerUfficio(e));
        }
    } catch (const MaskError& e) {
        // For example, a grid subscript error gives "Errore 381 (MSFlexGrid):\nSubscript out of
        // range".
        testo = QStringLiteral("Errore %1 (%2):\n%3").arg(e.Number).arg(e.Source, e.Description);
    } catch (const std::exception& e) {
        testo = QStringLiteral("Errore:\n%1").arg(Dao::MotivoPerUfficio(e));
    } catch (...) {
        testo = QStringLiteral("Errore imprevisto.");
    }
    // Rollback and ExitError come before every early return below, so each failure path undoes the
    // work's transactions and marks the mask refused, whichever message follows.
    annullaTransazioni(prima);
    if (maschera) maschera->ExitError = true;
    // A lost server connection is told in its own words (and handled)
    // instead of the driver's text.
    if (Odbc::GestisciPerdita()) return false;
    // So is a shared archive's folder that went away under the work.
    if (erroreArchivio &&
        Dao::GestisciGuastoArchivio(*erroreArchivio, maschera && !maschera->Caption().trimmed().isEmpty()
                                                         ? QStringLiteral("il lavoro della maschera \"%1\"").arg(maschera->Caption().trimmed())
                                                         : QStringLiteral("l'operazione in corso")))
        return false;
    // A busy archive is a wait, not a fault.
    Sistema::MsgBox(testo, Sistema::Pulsanti::OK, occupato ? QStringLiteral("ATTENZIONE") : QStringLiteral("ERRORE"),
                    occupato ? Sistema::Icona::Attenzione : Sistema::Icona::Errore);
    return false;
}

// Code 0 means no action. A number missing from the table does nothing. A known number with an
// empty slot only shows the notice.
void EseguiCustom(Mask& maschera, int codice) {
    if (codice == 0) return;
    auto it = tabella().find(codice);
    if (it == tabella().end()) return;
    if (!it->second.procedura) {
        Sistema::MsgBox(QStringLiteral("La funzione richiesta non e' ancora disponibile in questa versione."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
        return;
    }
    // A copy: the procedure may register or remove procedures while it runs.
    const Procedura p = it->second.procedura;
    // The lambda holds p by reference, and p lives until EseguiProtetto returns. The boolean
    // result is dropped, because the failure already shows as the mask's ExitError.
    EseguiProtetto([&] { p(maschera); }, &maschera);
}

// A new binding replaces any earlier one, including the empty procedures bound in tabella().
bool RegistraProcedura(int codice, Procedura procedura) {
    auto it = tabella().find(codice);
    if (it == tabella().end()) return false;
    it->second.procedura = std::move(procedura);
    return true;
}

// The entry stays in the table, so AzioneNota stays true while EseguiCustom shows the
// not-available notice again.
void RimuoviProcedura(int codice) {
    auto it = tabella().find(codice);
    if (it != tabella().end()) it->second.procedura = nullptr;
}

Procedura ProceduraDi(int codice) {
    auto it = tabella().find(codice);
    return it == tabella().end() ? Procedura{} : it->second.procedura;
}

// A std::map holds each key once, so the count is 0 or 1.
bool AzioneNota(int codice) { return tabella().count(codice) > 0; }

bool ProceduraRegistrata(int codice) {
    auto it = tabella().find(codice);
    return it != tabella().end() && static_cast<bool>(it->second.procedura);
}

QString NomeProcedura(int codice) {
    auto it = tabella().find(codice);
    return it == tabella().end() ? QString() : QString::fromLatin1(it->second.nome);
}

// std::map iterates in ascending key order, which gives the ascending list the header promises.
std::vector<int> CodiciAzioni() {
    std::vector<int> v;
    for (const auto& [codice, voce] : tabella()) v.push_back(codice);
    return v;
}

bool VariabileNota(int codice) { return variabile(codice) != nullptr; }

// A code without a text gives an invalid QVariant, the Empty of the header.
QVariant LeggiVariabileCustom(int codice) {
    const QString* v = variabile(codice);
    return v ? QVariant(*v) : QVariant();
}

}  // namespace Customs
