// The collection table LIQinviati and the two stages around it: sending a
// settlement of the staff member in hand into it (the middle stage, after
// the form is printed), and transmitting everything it holds (the file
// written, copied to a folder or removable medium the operator chooses,
// every settlement carried marked transmitted and the table emptied). Also
// the three views of the transmission screen: the list of the settlements
// ready to send, the grid of the collection and the tree of the settlements
// already transmitted.
//
// A submission is the rows of LIQinviati that share one NumVox: the
// settlement's header ('LIQ') and its periods ('Invio'), copied from the
// work archive after a fresh preparation. A settlement is known by its
// staff code and its header's start date, and has at most one submission.
//
// Every change to the archives runs in one transaction: a send replaces the
// earlier submission, adds the new one and writes the sent state row
// together; a transmission marks its settlements and removes them from the
// collection together, and only after the copy of the file was verified.
#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

class Mask;

namespace Dao {
class Database;
}

namespace InvioLIQ {

// ---- Sending (the settlement-choice mask, action 426) ---------------------

// The send road of settlement `numero` of the staff member in hand (the
// parent's Data "Kodip"): a fresh preparation (stops here, with its own
// message, when it fails), then the earlier submission removed, the new one
// copied with the next submission number and the sent state row written in
// one transaction, the row's state label on the mask, and the whistle. The
// weekly hours are handed to the preparation, which does not need them.
void InviaLIQFileRaccolta(Mask& m, int numero, int ore);

// The collection (LIQinviati) is the office's: over the server, the lock
// that makes one computer at a time number its settlements and write the
// sent and transmitted marks, taken in the open transaction of `db`. On an
// archive of its own the write transaction already keeps the others out.
void BloccaRaccolta(Dao::Database& db);

// The road's one transaction, once the settlement is prepared: the steps
// below under the collection's lock.
void RegistraInvio(Mask& m, int numero);

// The steps of the road, in its order. Each reads the staff code from the
// parent's Data and the settlement's header from the work archive.
void RimuoviInvioPrecedente(Mask& m, int numero);
void CopiaInLIQinviati(Mask& m, int numero);
void ScriviStatoInviato(Mask& m, int numero);
void AggiornaEtichettaInvio(Mask& m, int numero);

// ---- The transmission screen ------------------------------------------------

// 428: list 25 of the settlements ready to send, a red name row per staff
// member and the settlements in the member's band colour; the answer is the
// chosen submission number. Nothing collected: the refusal sound.
void ElencoLIQDaInviare(Mask& m);

// Fills the screen's grid with the collected settlements (name on each
// staff member's first row, form, period), at most its rows less the fixed
// one. The work table LocalGrid of the work archive holds them all.
void CaricaGrigliaLIQinviati(Mask& m);

// 451: the tree of the settlements transmitted in the mode in force, by
// transmission date; a chosen settlement's tag goes into the screen's Data
// as "RIFE" and mask 21 opens to take it back. None: the refusal sound.
void ElencoLIQTrasmessi(Mask& m);

// 427: with SINO at "SI", writes the file, copies it to the folder the
// operator chooses and marks what the file carries; then closes the
// screen. Any other answer only closes it. The copy is of the file just
// written, from where it was written (ProduzioneDisco::
// PercorsoFileTrasmissione, the same in every mode and on every computer
// of a share), and holds the very bytes written. Nothing collected, a
// refused check, a cancelled choice, a file of the day already on the
// medium (never replaced), the day's file written again meanwhile (another
// computer's print or transmission) or a failed copy stops with the screen
// open (ExitError, so the save key does not close it) and nothing marked.
void TrasmettiLIQ(Mask& m);

// Writes the transmitted state row of each submission named (kind and mode
// letter from the letter stored with the submission) and deletes the
// submissions from LIQinviati, in one transaction under the collection's
// lock. A submission no longer in the table is skipped.
void SegnaTrasmessi(const std::vector<int>& invii);
// After a marking whose connection to the server was lost (the commit may
// have reached the server, or not): whether the collection says the file's
// settlements `invii` were marked, read once connected again. The marking
// is one transaction, so the collection holds none of them when it went
// through and all those it held when it did not. Ignota when the read
// fails too (IgnotaChiudere: and the clerk then chose to close rather than
// wait for the server again).
enum class Marcatura { Fatta, NonFatta, Ignota, IgnotaChiudere };
Marcatura MarcaturaSulServer(const std::vector<int>& invii);

// ---- The tag of a transmitted settlement -------------------------------------

// The staff code zero-padded to four digits (a longer code whole), " - ",
// and the start date as dd/mm/yyyy: "0007 - 01/09/2005".
QString EtichettaTrasmesso(int kodip, const QDate& inizio);
// Reads a tag back; false when it is not one.
bool LeggiEtichettaTrasmesso(const QString& etichetta, int& kodip, QDate& inizio);

// ---- Copy to the chosen folder ------------------------------------------------


// ---- What the desktop puts behind this module ----------------------------------

// One node of the tree window: level 1 or 2, its text, its code (empty
// for a node that carries none).
struct NodoAlbero {
    int Livello = 1;
    QString Testo;
    QString Codice;
};

struct Servizi {
    // Opens mask `codice` as a child of `genitore`; false when nothing
    // opened. The child's start action has run when it returns.
    std::function<bool(Mask& genitore, int codice)> ApriMascheraFiglia;
    // Asks the operator for the folder or removable medium the file goes
    // to; "" when the operator cancels.
    std::function<QString()> ScegliCartella;
    // Shows the tree modally (only leaves can be chosen) and returns the
    // chosen node's code, "" on Esc.
    std::function<QString(const QString& titolo, const std::vector<NodoAlbero>& nodi)> MostraAlbero;
};
// Replaces the services; returns the previous ones. A service left empty
// opens nothing, chooses no folder (the transmission stops) and chooses no
// node.
Servizi ImpostaServizi(Servizi s);
const Servizi& ServiziCorrenti();

}  // namespace InvioLIQ
