// The routines of the shared library that open or fill the list and tree
// windows: the answer of a list taken into a field, the mask help (FAQ and
// the longer help), the comuni list, the tree lookup's nodes, and the
// binding of the shared mask actions. They need the lookup windows, so they
// live on the lookup floor; the rest of the library stays with the frame.
#pragma once

#include <QString>

#include <array>

class Mask;

namespace Libreria {

// Takes the answer of a list window ("Tipo" = "GenHelp", "Risultato") into
// the field, which must be the active one: true when a value was written.
// "@stampa" prints the list, "@cerca" does nothing; both give false. The
// mask's Data is emptied whenever the field was the active one and Data
// held something; otherwise nothing is touched.
bool RisultatoGenHelp(const QString& nomeCampo);
bool RisultatoGenHelp(Mask& maschera, const QString& nomeCampo);

// F2 and the FAQ button.
void TastoFAQ();
// The FAQ text of the topic in a message box "HELP"; without Faq.mdb the
// longer help instead; a topic without a row: the refusal sound.
void MostraFAQ(bool daTasto);
void MostraFAQ(Mask& maschera, bool daTasto);
// The longer help of the page as a list window that only prints (list 25).
// With daTasto false (asked with F1) a hint on F2 comes first.
void MostraApprofondimenti(bool daTasto);
void MostraApprofondimenti(Mask& maschera, bool daTasto);

// 494: F1 on a comune field of the staff record: the comuni that start
// with what the field holds, with their province, in the list window; the
// name chosen comes back through the mask's activation
// (RisultatoComune), with its province. A prefix no comune has: the error
// sound only.
void ElencoComuni(Mask& maschera);

// Takes the answer of the comuni list (ElencoComuni) as RisultatoGenHelp
// takes a list's answer into the comune field, and the chosen comune's
// province into `campoProvincia`: true when the comune was written.
bool RisultatoComune(Mask& maschera, const QString& campoComune, const QString& campoProvincia);

// ---- Nodes of the tree lookup ----------------------------------------------

// The node a tree builder fills before each InserisciNodo: Livello 1 for a
// grouping node, 2 for a node under it. Livelli numbers the nodes like
// 1, 1.1, 1.2, 2, 2.1 (index 0 is not used).
struct NodoAlbero {
    QString StCode;
    QString StDesc;   // at most 110 characters once added
    std::array<int, 8> Livelli{};
    int Livello = 0;
};
constexpr int LunghezzaMassimaNodo = 110;

// The run's node record.
NodoAlbero& AlberoHelp();
// Livelli 1 to 7 back to 0 (before a new tree).
void AzzeraLivelli();
// Counts the node at its level (deeper counters back to 0), cuts its text
// to 110 characters and adds it to the tree lookup window.
void InserisciNodo(NodoAlbero& nodo);

// Binds the custom actions 375, 419, 422 and 445 to 448. Start-up calls it
// (through FinestreAiuto::Installa); calling it again is harmless.
void RegistraAzioniMaschere();

// 446: a qualification chosen from its list (F1 on "Codice") is loaded;
// the institute code chosen from its list goes into its field.
void SceltaQualifica(Mask& maschera);

}  // namespace Libreria
