// The transmission file: every settlement waiting in LIQinviati handed to the
// pension institute as one file of fixed-width records (1 the school, 2 a
// staff member, 3 a period of that staff member's settlement, 9 the
// counts), and the small lookups that give the codes the file carries.
//
// The file is single-byte and plain: records end with CR LF, and every
// character is one the institute accepts (printable ASCII, a subset of
// Windows-1252). Text fields are upper-cased; an accented vowel becomes its
// vowel and an apostrophe ("NICOLO'"), other accented letters their plain
// letter, anything else a blank, before the field is cut to its width, so
// every record keeps its length.
//
// The writer reads the user database and never changes it. The file is
// written under a temporary name in the program folder of the suite root
// the run works in (PercorsoFileTrasmissione), flushed and then renamed
// over the day's name: a failure never leaves a half-written file, and a
// run that stops leaves an earlier file of the same day as it was.
//
// The second half of this unit is the transmission screen (menu function
// 6, mask 16) and its two child masks: the screen lists the collected
// settlements, produces and prints the file, and takes back a sent
// (mask 20) or a transmitted (mask 21) settlement. The screen has a source
// of its own (ProduzioneDiscoMaschere.cpp), and so have the codes that do
// not depend on the file being made (ProduzioneDiscoCodici.cpp).
#pragma once

#include "frame/Servizio.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class Mask;

namespace ProduzioneDisco {

// ---- The file -------------------------------------------------------------

// The day's file, whole path: the program folder of the suite root the
// run works in ("<root>/PrgLIQ/", on a share the shared folder's, where
// every computer of the office writes it) and NomeFileTrasmissione. The
// one place of the file in every mode: the writer, the printout, the copy
// to the medium and the copy's check all take it from here, so none of
// them reads another file that bears the day's name (a computer's own
// program folder may hold one from a day it worked alone).
QString PercorsoFileTrasmissione(const QDate& giorno);

// What one run of the writer wrote: the file's path
// (PercorsoFileTrasmissione of its day) and the SHA-256 of the very bytes
// it wrote there. Another run, on this computer or another of the share,
// may write the day's name again at any moment: a copy of the file is
// checked against these bytes, never against whatever bears the name then.
struct FileScritto {
    QString Percorso;
    QByteArray Impronta;
};

// Runs the checks and, when all pass, writes today's file at
// PercorsoFileTrasmissione and puts its name (no folder) into `nome`. A
// failed check has shown its message: `errore` is set, `nome` is left
// alone and no file is created, replaced or deleted. The caller passes
// `errore` cleared. An error while writing is raised; the day's name then
// still holds what it held before (nothing, or an earlier file), never a
// partial file.
void CreaFileTrasmissione(QString& nome, bool& errore);
// The same on a given day (the file's name and its record 1 carry the
// date). When `invii` is given it receives the submission numbers the file
// carries, in file order: the transmit action marks exactly those. When
// `esclusi` is given it receives, one line each, the collected settlements
// the file leaves out (a header whose staff member has no registry row),
// read with the file: the caller tells the operator before the file goes
// anywhere. When `scritto` is given it receives the file's path and the
// digest of what this call wrote (left alone when nothing was written).
void CreaFileTrasmissione(QString& nome, bool& errore, const QDate& oggi, std::vector<int>* invii = nullptr,
                          QStringList* esclusi = nullptr, FileScritto* scritto = nullptr);
// The message that tells the operator which collected settlements a file
// leaves out (the lines of CreaFileTrasmissione's `esclusi`).
QString AvvisoLIQEsclusi(const QStringList& esclusi);

// "LQ" + last digit of the year + month + day + "a.txt": LQ90305a.txt on
// 5 March 2009.
QString NomeFileTrasmissione(const QDate& giorno);

// The checks, in the order the writer runs them. Each shows its own message
// (title "ERRORE") and returns false at the first fault.
bool ControllaDatiInvio();
bool ControllaPeriodiInviati();
// Every amount of every period row must fit its field: not negative and
// at most ImportoMassimo. The first that does not names the staff member
// and the period; the file is never written with it.
bool ControllaImportiInviati();

// ---- Records ---------------------------------------------------------------
//
// Each writer starts from an empty record, appends its fields in layout
// order and writes the record at its length with CR LF.

constexpr int LunghezzaRecord1 = 280;
constexpr int LunghezzaRecord2 = 280;
constexpr int LunghezzaRecord3 = 90;
constexpr int LunghezzaRecord9 = 25;

// Record 1, the school, dated `oggi`.
void ScriviTestataInvio(QIODevice& file, const QDate& oggi);

// A collected settlement as the writer reads it: its header row of
// LIQinviati (TREK "LIQ") with the registry row of its staff member
// (Anagrafe, Codice = Kodip), every text as the data layer reads it (NULL
// as ""), the header's days as stored.
struct TestataInviata {
    int Kodip = 0;
    int NumVox = 0;
    QVariant DX1, DX2;
    QString Nota, CCA, AreaSIDI;
    QString CodiceFiscale, Cognome, Nome, IndirizzoResidenza, CittaResidenza, CapResidenza, Qualifica, Pagamento, NumeroConto;
    // The code of the comune of residence (CodiceIstatComune), once the
    // checks have asked for it: record 2 then carries it without asking
    // again.
    std::optional<QString> CodiceComune;
};

// Record 2 of a settlement of the writer's selection; adds 1 to the count
// first.
void ScriviRecordPercipiente(QIODevice& file, const TestataInviata& testata, int& conta2);

// Records 3 of that settlement's period rows, by start; adds 1 to the count
// after each.
void ScriviPeriodiServizio(QIODevice& file, const TestataInviata& testata, int& conta3);

// Record 9 with the counts; the third count is always 0.
void ScriviRecordCoda(QIODevice& file, int conta2, int conta3, int conta);

// Appends one field to the record being built. A text (NULL reads as "") is
// upper-cased, reduced to the accepted characters, padded with blanks or cut
// to `larghezza` (0: kept at its own length), then every '"' and '|' becomes
// a blank. A whole number is written in digits, zero-filled on the left to
// the width or cut to it. A number with decimals is multiplied by 100,
// rounded half up to the cent, and zero-filled on the left to 15 characters.
// The record writers build their records as the file's bytes, each text
// field in this same form; a record is brought to its length, and a
// character outside the accepted set is written as a blank, when it is
// written.
void AccodaCampo(QString& record, const QVariant& valore, int larghezza);

// The text reduced to the characters the institute accepts (see above);
// its length changes only where an accented vowel gains its apostrophe.
QString CaratteriAmmessi(const QString& testo);

// ---- Field forms -----------------------------------------------------------

// Year, month, day in 8 digits; "" for a value that is not a date.
QString DataAAAAMMGG(const QVariant& data);

// The largest amount an amount field carries: its whole cents are a 32-bit
// integer, whose ten digits fill the field.
constexpr double ImportoMassimo = 21474836.47;

// True when the amount, in whole cents, fits an amount field: a number, not
// negative, not above ImportoMassimo.
bool ImportoNelTracciato(double importo);

// The amount in whole cents, halves to the even cent, zero-filled to 10
// digits ("0000123456" for 1234.56). An amount that does not fit the field
// (ImportoNelTracciato) raises std::range_error: the checks refuse such an
// amount before anything is written.
QString ImportoCentesimi(double importo);

// Whole hours and hours class, each as its last two digits after adding
// 100, with "/" between: 6.5 and 24 give "06/24".
QString OreEClasse(double ore, int classe);

// The text without its "." characters.
QString TogliPunti(const QString& testo);

// True when an account number is a post-office account: without its dots
// it is longer than 20 characters and its bank code (characters 6 to 10
// of an IBAN) is the post office's "07601". An IBAN typed with or without
// dots is recognised alike; the transmission file's payment letter ("P")
// and page 5 of the settlement form both ask this.
bool ContoPostale(const QString& numeroConto);

// DX1 of the first and DX2 of the last period row ('Invio') of the
// submission, by start. False, with both left alone, when it has none.
bool PeriodoComplessivo(int kodip, int numVox, QVariant& inizio, QVariant& fine);

// ---- Codes -----------------------------------------------------------------

// Alpha of the TGenerica row whose StCode1 is the key; "" when there is no
// such row or it holds NULL (the frame's settings routine).
using Servizio::LeggiAlphaTGenerica;

// The institute's group of a qualification ("MIURK1" ... "MIURKD") from its
// CodiceInpdap in XTabQual; "" when the qualification, its code or its group
// is unknown.
QString GruppoQualificaMiur(const QString& qualifica);
// The group of an institute qualification code itself.
QString GruppoDiCodiceInpdap(const QString& codiceInpdap);
// Every institute code the program knows, with its group, group by group.
std::vector<std::pair<QString, QString>> CodiciInpdapNoti();
// 493: F1 on the institute code of the qualification table: the known
// codes with their groups, and the archive's qualifications that carry
// each, in the list window; the code chosen comes back
// to the field through the mask's activation (MultiUso.SceltaQualifica).
void ElencoCodiciInpdap(Mask& m);

// The four-character land-registry code of a comune, from Addizionali of
// "Faq.mdb": the salary procedure's copy (<root>/PrgPax/PEF) when it exists,
// else the program's own (<root>/PrgLIQ/PEF), opened and closed on every
// call. The name is matched as people type it (Libreria::NomeComuneUfficiale:
// outer blanks trimmed, case not regarded, accented capitals too, common
// short forms such as "Reggio Emilia"); a blank name gives "" without
// opening anything. A missing archive raises.
QString CodiceIstatComune(const QString& comune);

// While one lives, CodiceIstatComune answers from the comuni of "Faq.mdb"
// as they were at the first question (a map from the upper-cased name to
// the code, the first row of a name winning as the scan did), instead of
// opening and scanning the archive at every call: the file asks twice per
// settlement. One stands for the making of one file; a missing archive
// still raises at the first question. Scopes nest; the innermost answers.
// The map is read once and kept for later files for as long as the
// archive is the same file, unchanged.
class ComuniDelFile {
public:
    using Codici = std::unordered_map<QString, QString>;

    ComuniDelFile();
    ~ComuniDelFile();
    ComuniDelFile(const ComuniDelFile&) = delete;
    ComuniDelFile& operator=(const ComuniDelFile&) = delete;

    QString Codice(const QString& comune);

private:
    ComuniDelFile* esterno_;
    std::shared_ptr<const Codici> codici_;
};

// The cause-of-cessation code ("001" ... "014") of the staff member's CESS
// row; "003" without one.
QString CodiceCessazione(int kodip);
// The code of a cause letter: "003" for anything but "B" to "G".
QString CodiceDiCausa(const QString& causa);

// ---- The transmission screen and its child masks ------------------------

constexpr int MascheraTrasmissione = 16;       // menu function 6
constexpr int MascheraInvioDaCancellare = 20;  // a sent settlement to take back
constexpr int MascheraSchedaDaCancellare = 21; // a transmitted settlement to take back
constexpr int RigheGriglia = 100;              // fixed row 0 included
constexpr int RigheVisibiliGriglia = 12;

// 430: page 1, the frame, the grid of the collected settlements laid over
// field GRID and filled, buttons 1-3 styled as cut, detail and print, and
// SINO set to "NO".
void IniziaMaskProduzione(Mask& m);
// 490: writes today's file and prints it; marks nothing. Without collected
// settlements: "Non esistono LIQ da trasmettere." (ATTENZIONE).
void ProduciFileTrasmissione(Mask& m);
// 431: the answer a list window left in the screen's Data: "@stampa"
// prints list 25; a submission number opens mask 20 on it. The Data is
// emptied afterwards.
void RisultatoMaskProduzione(Mask& m);
// 449 and 450: mask 20 shows the submission handed over in the parent's
// Data ("RIFE") and, on "SI", deletes it with its sent state row.
void MostraInvioDaCancellare(Mask& m);
void CancellaInvio(Mask& m);
// 452 and 453: mask 21 shows the transmitted settlement whose tag the
// parent's Data holds ("RIFE") and, on "SI", deletes its transmitted and
// sent state rows of the mode in force.
void MostraSchedaDaCancellare(Mask& m);
void CancellaScheda(Mask& m);

}  // namespace ProduzioneDisco
