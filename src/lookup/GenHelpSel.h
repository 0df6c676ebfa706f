// Building, showing and printing a list for the operator to pick from.
//
// A feature fills the scratch table GenHelp line by line and opens the list
// window over the current mask; the window hands the choice back through
// the mask's Data ("Tipo" = "GenHelp", "Risultato" = the line's value, or
// "@cerca" / "@stampa"), and the mask reads it when it becomes active
// again. The same rows print through the template "GenHelp.pef".
//
//   DatiGenHelp dati;                  // fresh for each list
//   dati.Title = ...; dati.Head = ...;
//   std::unique_ptr<Dao::Recordset> righe;
//   GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QString());
//   for (...) { dati.Desc = ...; dati.Ret_val = ...; dati.NumeroGruppo = ...;
//               GenHelpSel::AggiungiRigaGenHelp(righe, dati); }
//   GenHelpSel::MostraGenHelp(dati);   // does not wait for the choice
//
// The table lives in the computer's own work archive (Ambiente::DatabaseLIQ),
// never in the shared user database: two computers of one office would
// otherwise empty each other's list. It holds one list at a time: starting
// a list deletes every row.
//
// A list is written in one transaction of the work archive, from
// IniziaGenHelp until it is shown (MostraGenHelp) or printed
// (StampaGenHelp), or until the next list starts: a row per commit would
// make a long list wait on the disk for every line. A list that is never
// shown ends its transaction when its DatiGenHelp goes: committed, or
// rolled back when an error is unwinding. Until then the rows are seen by
// this program's own reads of the work archive.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class GenHelp;
class MaskData;

namespace GenHelpSel {
class TransazioneLista;
struct ScritturaRighe;
}

// What a feature fills for each line of its list.
struct DatiGenHelp {
    int Id = 0;            // list id; set by IniziaGenHelp
    QString Title;         // caption, title row, printed title; set before IniziaGenHelp
    QString Head;          // heading line, heading row, printed heading; set before IniziaGenHelp
    QString HFont;         // font of the window's heading line; "Courier New" from IniziaGenHelp
    QVariant Ret_val;      // value of the next line (kept for the line after)
    QString Desc;          // text of the next line (cleared after each line)
    QString Colore;        // colour name of the next line; empty or unknown: the group colour
    int Id_Gruppo = 0;     // band of the next line, 0 or 1
    int NumeroGruppo = 0;  // the caller's group of the next line; a change starts a new band
    int UltimoGruppo = 0;  // group number of the previous line
    qint32 DescColor = 0;  // colour worked out for the last line (blue*65536 + green*256 + red)
    QString F3KeyName;     // caption of the window's F3 command; empty disables F3
    // The list's open transaction; set by IniziaGenHelp, ended by
    // MostraGenHelp.
    std::shared_ptr<GenHelpSel::TransazioneLista> Transazione;
    // The statement that writes the list's lines, prepared by
    // IniziaGenHelp.
    std::shared_ptr<GenHelpSel::ScritturaRighe> Scrittura;
};

namespace GenHelpSel {

// Every list of the program uses this id.
constexpr int IdElenco = 25;
// The title row carries id + 10000 and the heading row id + 20000, both
// 16-bit: an id above this overflows.
constexpr int IdMassimo = 12767;

// Text colour of a line without a colour name, by its band.
constexpr qint32 ColoreBanda0 = 0;          // black
constexpr qint32 ColoreBanda1 = 13369344;   // blue (0, 0, 204)

// Ends the list in progress (its rows committed), then opens the list's
// transaction, empties table GenHelp, writes the title row (id + 10000,
// Desc = Title) and the heading row (id + 20000, Desc = Head), opens the
// list's (empty) row set into `righe` and prepares the record: Id, HFont
// "Courier New", band 0, no colour, group 0, F3 caption "Cerca" or the
// given value as text (an empty text disables F3). An id whose heading row
// would not fit 16 bits raises error 6 (overflow): the transaction is
// rolled back and the table is left as it was.
void IniziaGenHelp(std::unique_ptr<Dao::Recordset>& righe, DatiGenHelp& dati, int idLista,
                   const std::optional<QVariant>& nomeF3 = std::nullopt);

// Appends the line the record describes: a change of NumeroGruppo flips the
// band; the colour is the band's, or the named colour (Colore in any case:
// "ROSSO", "NERO", "GRIGIO", "BLU", "ARANCIO", "FUCSIA", "GIALLO", "VERDE");
// the font is always
// "Courier New"; a numeric Ret_val is stored as its text. Colore and Desc
// are cleared afterwards; Ret_val and the group fields carry over.
void AggiungiRigaGenHelp(std::unique_ptr<Dao::Recordset>& righe, DatiGenHelp& dati);

// The parameters of a list window, in the order the window reads them:
// "Id", "Title", "Head", "HFont", "Modo" (2: choice), "ReActivate" (1),
// "Func" (1), "Code" (1), "F3KeyName".
void ParametriFinestra(const DatiGenHelp& dati, MaskData& parametri);

// Commits the list's rows, then opens a list window over the current mask
// and hands it the parameters; returns at once (the window is not modal). The window itself is opened by
// the hook below, which the desktop layer installs: it makes a GenHelp
// window as the child of the current mask, with that mask's Data as the
// place of the answer, calls its VRE_PostLoad and then
// VRE_ReceiveFromParent with these parameters. Without a hook nothing is
// opened. Tests install one to drive the window's model directly.
void MostraGenHelp(DatiGenHelp& dati);

using ApriFinestraGenHelp = std::function<void(const MaskData& parametri)>;
// Replaces the hook; returns the previous one so a test can put it back.
ApriFinestraGenHelp ImpostaApriFinestra(ApriFinestraGenHelp apri);

// Commits the list in progress, if any, then prints the rows of the list
// (KONT order) through "GenHelp.pef": the title
// in XS(11), the heading in XS(12), each line in XS(13) with section
// "corpo", filling each page with "riempimento". Uses the print values in
// use (not new ones) with the school data loaded again. A template that
// cannot be opened shows an error message and prints nothing.
void StampaGenHelp(int idLista);

// Callback of a window in callback mode (Modo 1), which nothing opens: with
// Func 1 it asks GenHelpVuoto and drops the answer; otherwise nothing.
void GenHelpRitorno(int& func, const QString& colonna2, const QString& colonna3, QString& testo);

// Hook of a list window activated again; does nothing.
void GenHelpEvento(const QVariant& codice, GenHelp* finestra, const QVariant& valore1 = QVariant(),
                   const QVariant& valore2 = QVariant());

// The empty value.
QVariant GenHelpVuoto();

}  // namespace GenHelpSel
