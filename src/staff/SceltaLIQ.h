// The settlement-choice mask: the child of a confirmed staff record. Its
// load extracts the staff member's service history and lists up to 15
// settlements with the furthest state each has reached; its buttons print
// a settlement's form or its attached documents or send it to the
// collection table, and two printouts and a list window cover all the
// settlements at once. The staff record's values come from the parent
// mask's Data ("Kodip", "Nome", "Livello", "Qualifica", ...). The list,
// its states and every button read and act only on that staff member's
// own rows of the work archive (the extraction's family, the staff code),
// whatever else the archive holds: the settlement list's headers of every
// staff member, another window's rows.
//
// Fields T1..T15 (hidden) hold the settlement number of each row, Nota1..
// Nota15 its text, labels ET1..ET15 its state; buttons 1-15 print, 16-30
// print the documents, 31-45 send; button 46 is the filter on settlements
// under a cooperation contract, whose tooltip is its state ("SI"/"NO").
#pragma once

#include <QDate>
#include <QString>

#include <functional>

class Mask;

namespace SceltaLIQ {

constexpr int RigheElenco = 15;
constexpr int PulsanteFiltro = 46;

// ---- Custom actions --------------------------------------------------------
void CaricaSceltaLiquidazione(Mask& m);    // 406
void StampaSchedaOP(Mask& m);              // 407
void ColoraPulsanteFiltro(Mask& m);        // 408
void ElencoPeriodiCompresi(Mask& m);       // 409
void StampaQuadroRiepilogativo(Mask& m);   // 410
void PreparaStampaModulo(Mask& m);         // 413
void StampaDocumentazione(Mask& m);        // 425
void InviaModulo(Mask& m);                 // 426
void InvertiFiltroCCA(Mask& m);            // 492

// ---- Routines of the list ----------------------------------------------------
void ElencoLiquidazioni(Mask& m);
void StatoModuli1(Mask& m);   // mode "A"
void StatoModuli2(Mask& m);   // any other mode
// True when a settlement counts: it starts on or after the reference date
// of the settlement rules, or ends after it.
bool ConfrontaDataRiferimento(const QDate& dx1, const QDate& dx2);
// The sent or transmitted kind of the settlement's state, "" for neither.
QString StatoLiquidazione(Mask& m, int numero);
// The text of a listed settlement: "Settembre 2000 - Giugno 2001", with
// the cooperation-contract suffix when `cca` is "SI".
QString TestoLiquidazione(const QDate& dx1, const QDate& dx2, const QString& cca, const QString& areaSIDI);

// ---- What the form, send and pension-fund features put behind the buttons --
struct Servizi {
    std::function<void(int numero)> PreparaEStampaModulo;             // 413
    std::function<void(int numero)> StampaDocumentazioneAllegata;     // 425
    std::function<void(int numero)> InviaLIQFileRaccolta;             // 426
    // 407: rebuilds the pension-fund rows of the staff member in hand
    // (RitenutaOperaPrevidenza::CalcolaRitenutaOP) and prints the sheet.
    std::function<void()> StampaProspettoOP;
};
// Replaces the services; returns the previous ones. A service left empty
// tells the operator it is not available yet.
Servizi ImpostaServizi(Servizi s);

}  // namespace SceltaLIQ
