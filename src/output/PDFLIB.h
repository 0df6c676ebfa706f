// HTML list templates rendered to PDF. A list's print command makes a fresh
// PDFGRID, puts its data rows ("D" rows under the template table's name)
// and its document parameters ("GENERALE" rows) into it, and calls CreaPDF
// with the template name; the template (the print-template folder, the name
// and ".html") is read into the work tables, rendered with LibreriaPDF into
// "<root>/Temp/PON_" + eight digits + ".pdf", and opened on the desktop.
//
// The work tables PDFDB, PDFGRID, PDFPAR and PDFPAR1 live in this
// computer's own work archive (ArchivioLavoro), never in the shared user
// database: two computers printing at once never share them.
//
// The template's HTML subset: logical lines end with "<br>" at the end of a
// physical line; everything before "<body>" is dropped; links
// <a href="file">...</a> (one per line, nested at most
// ProfonditaMassimaCollegamenti deep) bring in files of the template folder;
// "&lt;PAGE&gt;" breaks the page and "&lt;FIRMAPRESIDE&gt;" places the head
// of school's signature; styles are "name: value;" pairs of div and span
// tags; a table's header cells (<th style=...>) give its columns and its one
// model row (<td style=...>) the body styles, its first cell naming the
// table ("&lt;MODJ&gt;") and its second the mode ("&lt;FULL&gt;" fills the
// page with empty rows); a parameter is its name in "&lt;" and "&gt;".
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

class LibreriaPDF;

namespace PDFLIB {

// How deep links may include files that link in turn: a template whose
// links go deeper (or include each other in a circle) is refused.
constexpr int ProfonditaMassimaCollegamenti = 8;

// A table row of PDFGRID holds 12 cells.
constexpr int ColonneMassime = 12;

// The archive that holds the work tables: the own work archive. Raises
// Dao::DaoError when it is not open.
Dao::Database& ArchivioLavoro();

// ---- Entries for a list's print command ---------------------------------

// Drops PDFGRID and creates it empty; the caller then adds its rows.
void CreaTabellaPDFGRID();

// A data value as a cell text: "&", "<" and ">" written as entities, so
// the value is drawn as written. Cell texts are otherwise read for tags in
// angle brackets that add drawing options (a name such as "Rossi <Mario>"
// would lose its part in brackets).
QString TestoCella(const QString& valore);

// Renders the template of that name and opens the PDF. A template that
// cannot be read (missing file or linked file, a link outside the template
// folder, links nested too deep) shows a message and makes no document.
// A document that cannot be made (ErroreDocumento below) shows a message
// naming the step, its unfinished file is removed and nothing is opened:
// the print stops there, the program goes on.
void CreaPDF(const QString& nome);

// The whole pipeline; returns the path of the PDF made ("" when the
// template could not be read or the document could not be made, after a
// message).
QString GeneraPDF(const QString& nome);

// A document that cannot be made: the file cannot be written, a picture of
// the school is there but cannot be read, or the library refuses a text
// flow, a table cell or a placement. `fase` names the step ("InsertGrid -
// 3", "CloseTextFlow", ...). Raised by the rendering routines below and
// caught by GeneraPDF, so it stops that document and never the program.
struct ErroreDocumento : std::runtime_error {
    explicit ErroreDocumento(const QString& f) : std::runtime_error(f.toStdString()), fase(f) {}
    QString fase;
};

// ---- Parse steps, in the order GeneraPDF runs them -----------------------

// A template that cannot be read: the message for the user.
struct ErroreModello : std::runtime_error {
    explicit ErroreModello(const QString& m) : std::runtime_error(m.toStdString()), messaggio(m) {}
    QString messaggio;
};

// The template file of a name, or of a link's file name: always inside the
// print-template folder. Raises ErroreModello for a name that would leave it
// (absolute, "..") and for a file that is not there.
QString PercorsoModello(const QString& nomeFile);

// The template's lines into PDFDB, links expanded in place (the linked
// file's lines between the text before and after the link, depth first).
void CaricaModelloHTML(const QString& nome);
void UnisciRighe();
void SeparaTagTesto();
void ClassificaRighe();
void SostituisciEntita();
void CercaTabelle(const QString& nome);
void ElaboraTabelle(const QString& nome, qint64 primo);
void SostituisciParametriTestata();
void SostituisciParametriTesto();

// One table collected from the template (element 0: the table, elements
// 1..n: its columns).
struct ColonnaGriglia {
    QString Nome;
    QString MargineSinistro;
    QString Altezza;
    QString Larghezza;
    QString NomeFont;
    QString DimensioneFont;
    QString PesoFont;
    QString StileFont;
    QString Allineamento;
    QString Intestazione;
    int NumeroColonne = 0;
    QString Modo;
};

// Defaults of elements 1..20 (they grow beyond when a table has more).
void InizializzaColonne(std::vector<ColonnaGriglia>& testata, std::vector<ColonnaGriglia>& corpo);
// Writes `valore` only when the tag names the property.
void LeggiValoreStile(const QString& tag, const QString& proprieta, QString& valore);
void ParametriTestataGriglia(const std::vector<ColonnaGriglia>& testata);
void A11c_ParametriCorpoGriglia(const ColonnaGriglia& tabella, int n, const QString& prefisso,
                                const std::vector<ColonnaGriglia>& colonne);

// ---- Style stack ----------------------------------------------------------

// Re-creates PDFPAR and PDFPAR1 with the default entries (Arial, 12).
void CreaTabellePDFPAR();
// Pushes and pops PDFPAR entries for one markup piece.
void ElaboraTagHTML(const QString& pezzo, int& livelloBody);
void AggiungiStileFont(const QString& pezzo, int livelloBody);
void AggiungiAllineamento(const QString& pezzo, int livelloBody);
void AggiungiColoreFont(const QString& pezzo, int livelloBody);
void AggiungiSottolineato(int livelloBody);
void TogliStileFont();
void TogliAllineamento();
void TogliColoreFont();
void TogliSottolineato();

// The four parts of a text line's option list.
QString OpzioniParagrafo();
QString OpzioniFont();
QString OpzioniColore();
QString OpzioniSottolineato();

// ---- Rendering ------------------------------------------------------------

// The state of one document being drawn.
struct Documento {
    Documento();
    ~Documento();
    std::unique_ptr<LibreriaPDF> pdf;
    int font = -1;
    QString tipoRiga;
    QString testoRiga;
    int flussoAperto = -1;
    int livelloBody = 0;
};

// The output path: "<root>/Temp/PON_" + two parts of four digits + ".pdf".
QString NomeFileUscita();

void A20_SetModuloPDF(Documento& doc, const QString& percorso);
void NuovaPagina(Documento& doc);
void ComponiPDF(Documento& doc);
void InsertTextFlow(Documento& doc);
void CloseTextFlow(Documento& doc);
void AvanzaRiga(Documento& doc);
void InsertPatch_FIRMAPRESIDE(Documento& doc);
void InsertPatch_TimbroScuola(Documento& doc);

// Tables.
void InsertGrid(Documento& doc, const QString& nome);
void InsertGrid_FULL(Documento& doc, const QString& nome, double y, int riga);
QString OpzioniDaTag(QString& testo);
double AltezzaGriglia(Documento& doc, int tabella);

// A picture of the documents. The school's own pictures (its logo
// "LogoScuola.png" and stamp "TimbroScuola.bmp") come only from the common
// folder: a picture the program ships never stands in for the school's,
// and without one none is drawn. Other pictures (the page background):
// the common folder's, else the program's in the print-template folder.
// "" when there is none.
QString PercorsoImmagine(const QString& nome);

// The number text of option lists: "." as decimal point, a blank before a
// number that is not negative (" 15", " .5", "-3").
QString TestoNumero(double valore);

}  // namespace PDFLIB
