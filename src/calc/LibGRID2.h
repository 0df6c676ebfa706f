// The grids of the program's list windows: column definitions from which a
// grid is set up and its cells shown by kind, the reading of Italian number
// texts ("1.234,56"), and the in-cell editor every grid window carries (a
// text box or a combo laid over the current cell, a key filter by kind, the
// write-back in display form when the cell is left, tick boxes, and cursor
// movement with Enter and the arrows). Also the laying of a mask's own grid
// over one of its fields.
//
// The text rules (number reading, display and editing forms, the key
// filter, the cursor arithmetic, the overlay geometry) are plain functions
// that need no display. The grid itself is a QTableWidget dressed as the
// flex grid the windows were designed around: row 0 is the fixed header row
// (the table's horizontal header, so it stays in view), column 0 the fixed
// column (a hidden key column or the row numbers), sizes in twips.
#pragma once

#include <QBrush>
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTableWidget>

#include <array>
#include <functional>

class QComboBox;
class QLineEdit;
class Mask;
class MaskGrid;

namespace LibGRID2 {

// ---- Column definitions and editor state ---------------------------------

// One column of a grid window. A window keeps 11 of them, indexed by the
// grid column 0 to 10.
struct ColonnaGriglia {
    QString Intestazione;                // header text of row 0
    int AllineamentoIntestazione = 0;    // flex-grid alignment code of the header cell
    QString TipoCella;                   // "INVISIBILE" (column 0 only), "TEXT", "INTEGER", "EURO", "CHECK", "COMBO"
    int Larghezza = 0;                   // twips
    int AllineamentoCella = 0;           // flex-grid alignment code of the data cells
    QString NomeFont;                    // "" and size 0: the grid's own font
    int DimensioneFont = 0;              // points
    std::array<QString, 10> VociCombo;   // choices 1 to 10; the list ends at the first empty one
    bool SolaLettura = false;            // entering a cell never opens an editor
};
using Colonne = std::array<ColonnaGriglia, 11>;

// The editor state of one window, shared by its cell events.
struct StatoEditor {
    bool Sospendi = false;      // the window fills or repositions its grid: cell and focus events do nothing
    bool InModifica = false;    // an editable cell was entered and not yet left
    int RigaCorrente = 0;       // cell last entered; row 0 = none
    int ColonnaCorrente = 0;
    bool InMovimento = false;   // the cursor movement runs: scrolling commits nothing
};

// Flex-grid alignment code (0 left-top ... 4 centre ... 8 right-bottom, 9
// general) as a Qt alignment.
Qt::Alignment Allineamento(int codice);

// Colours the grids use.
QColor ColoreFissi();     // fixed cells: red 185, green 255, blue 151
QColor ColoreSfondo();    // empty area: red 255, green 255, blue 192
QColor ColoreBanda();     // odd data rows: red 192, green 255, blue 192
QColor ColoreTesto();     // data text: blue

// ---- Number texts -------------------------------------------------------

// The number an Italian number text stands for: "." is a thousands
// separator, "," the decimal comma, a "-" anywhere makes it negative, other
// characters are dropped. Empty or blank text gives 0; so does a text
// without digits. "1.234,56" 1234.56; "1.234,56-" -1234.56; ",5" 0.5.
double ValoreImporto(const QString& testo);

// The number a text begins with, "." as decimal point (blanks are skipped,
// reading stops at the first character that cannot continue the number); 0
// when it does not begin with one.
double NumeroIniziale(const QString& testo);

// The display form of a number in a cell of kind "EURO" (dots between
// thousands, comma, two decimals) or "INTEGER" (dots between thousands, a
// whole number): the magnitude formatted, then one blank, with "-" in front
// of a negative value; zero is " ". 1234.5 "1.234,50 ", -1234.5
// "-1.234,50 ", 12500 as "INTEGER" "12.500 ".
QString FormaVisualizzata(double valore, const QString& tipoCella);

// The text an "INTEGER" or "EURO" cell opens with in the editor: dots and
// blanks dropped, digits and commas kept ("0," for a leading comma), a "-"
// put in front. "-1.234,50 " opens as "-1234,50".
QString FormaModifica(const QString& testoCella);

// What leaving an editor writes into a cell of that kind: the text as typed
// ("TEXT", "COMBO"), the display form of the number the text begins with
// ("INTEGER"; "EURO" after its first "," is read as the decimal point).
// Other kinds write nothing: the answer is empty and `scrive` false.
QString TestoRiscritto(const QString& tipoCella, const QString& testoEditor, bool* scrive = nullptr);

// The key filter of the text editor. `carattere` is the key typed (Backspace
// as '\b'); the answer says what reaches the text box: `carattere` (possibly
// changed: "." becomes ",") or nothing. When the filter changed the text
// itself (a sign put in front), `testo` and `cursore` are the new text and
// caret.
struct EsitoTasto {
    bool passa = false;
    QChar carattere;
    bool testoCambiato = false;
    QString testo;
    int cursore = 0;
};
EsitoTasto FiltraTasto(const QString& tipoCella, const QString& testo, int cursore, QChar carattere);

// ---- Cursor arithmetic --------------------------------------------------

struct Cella {
    int riga = 0;
    int colonna = 0;
    bool operator==(const Cella&) const = default;
};

// The cell the cursor moves to from (riga, colonna) on a grid of `righe` x
// `colonne` (fixed row and column included): the empty text is the next
// cell (column 1 of the next row after the last column, never past the last
// row), "ALTO" a row up (not above row 1), "BASSO" a row down (not past the
// last); any other text stays.
Cella Movimento(int riga, int colonna, int righe, int colonne, const QString& movimento);

// ---- The grid -----------------------------------------------------------

// A flex grid over QTableWidget. Rows and Cols count the fixed row 0 and
// column 0; Row and Col are the current cell, (0, 0) when there is none.
// Changing the current cell, by the operator or by code, raises LeaveCell
// and then EnterCell; scrolling by the operator raises Scroll (the grid's
// own scrolling to keep the current cell in view does not).
class GrigliaFlex : public QTableWidget {
    Q_OBJECT
public:
    explicit GrigliaFlex(QWidget* parent = nullptr);

    int Rows() const { return rowCount() + 1; }
    void SetRows(int n);
    int Cols() const { return columnCount(); }
    void SetCols(int n);

    int Row() const;
    int Col() const;
    void SetRow(int r);
    void SetCol(int c);

    QString TextMatrix(int r, int c) const;
    void SetTextMatrix(int r, int c, const QString& testo);

    int ColWidth(int c) const;          // twips
    void SetColWidth(int c, int twips);
    int RowHeight(int r) const;         // twips
    void SetRowHeight(int r, int twips);
    int RowHeightMin() const { return altezzaMinima_; }
    void SetRowHeightMin(int twips);
    void SetColAlignment(int c, int codice);
    int ColAlignment(int c) const;
    void SetFixedAlignment(int c, int codice);
    void SetGridLineWidth(int larghezza);
    int GridLineWidth() const { return spessoreLinee_; }
    // 0 nothing, 1 columns, 2 rows, 3 both.
    void SetAllowUserResizing(int modo);
    void SetBackColorFixed(const QColor& c);
    void SetBackColorBkg(const QColor& c);

    // Cell look. Row 0 is the header row: its cells take text and alignment
    // only.
    void SetCellBackColor(int r, int c, const QColor& colore);
    QColor CellBackColor(int r, int c) const;
    void SetCellForeColor(int r, int c, const QColor& colore);
    QColor CellForeColor(int r, int c) const;
    // The text colour of every data cell (columns 1 up) and the band colour
    // of the odd data rows, for the rows and columns the grid has now: the
    // cells' own colours they replace are dropped, and a colour given to a
    // cell afterwards wins. Kept once for the grid, not in every cell: a
    // list runs to tens of thousands of cells.
    void SetColoriDati(const QColor& testo, const QColor& banda);
    // The look of a cell in `ruolo` (Qt::TextAlignmentRole, ForegroundRole,
    // BackgroundRole): its own, or else the grid's (a data cell's alignment
    // is its column's). What the cell is drawn with.
    QVariant Aspetto(int r, int c, int ruolo) const;
    void SetCellFont(int r, int c, const QString& nome, int punti);
    QFont CellFont(int r, int c) const;

    // The tick-box picture of a cell: -1 none, 0 the unticked, 1 the ticked
    // picture (the pictures are compared by which of the two they are).
    int CellPicture(int r, int c) const;
    void SetCellPicture(int r, int c, int figura, const QPixmap& immagine);

    // The cell's rectangle in the coordinates of the grid's parent widget,
    // as an editor laid over the cell needs it.
    QRect CellRect(int r, int c) const;

    // Scrolls so that the cell shows, without raising Scroll.
    void MostraCella(int r, int c);

signals:
    void LeaveCell();
    void EnterCell();
    void Scroll();

private:
    QTableWidgetItem* cella(int r, int c) const;
    void preparaCelle();

    int altezzaMinima_ = 0;
    int spessoreLinee_ = 1;
    int scorrimentoDaCodice_ = 0;
    QColor coloreFissi_;
    std::vector<int> allineamenti_;
    QBrush testoDati_, bandaDati_;
    int righeColorate_ = 0;     // data rows 1 to this take testoDati_ and bandaDati_
    int colonneColorate_ = 0;   // ... in columns 1 to this - 1
};

// The unticked (false) or ticked (true) tick-box picture, 24 x 21 pixels.
QPixmap FiguraCasella(bool spuntata);

// ---- The editor family of a grid window ---------------------------------

// What every grid window carries around its grid: the text editor FKTxt and
// the combo FKCombo (children of the window, hidden until a cell opens
// them), the two tick-box pictures FKPic, the column definitions and the
// editor state, and the cell, key and focus handlers. The window sets the
// hooks: what closing means (Esc), and its own key preview.
class EditorGriglia : public QObject {
    Q_OBJECT
public:
    EditorGriglia(QWidget* finestra, GrigliaFlex* grd);

    GrigliaFlex* GRD() const { return grd_; }
    QLineEdit* FKTxt() const { return fktxt_; }
    QComboBox* FKCombo() const { return fkcombo_; }
    const std::array<QPixmap, 2>& FKPic() const { return fkpic_; }
    Colonne& ColonneGriglia() { return colonne_; }
    const Colonne& ColonneGriglia() const { return colonne_; }
    StatoEditor& Stato() { return stato_; }

    // Esc in the grid's controls: the window closes without saving.
    std::function<void()> ChiudiFinestra;
    // The window's key preview: sees every key of the grid's controls
    // first; true when the window took it.
    std::function<bool(int tasto, Qt::KeyboardModifiers modificatori)> Form_KeyDown;
    // The list window's variant: the grid getting the focus opens no editor.
    bool GotFocusSenzaEditor = false;

    // The handlers, in the order the grid's events raise them. They may
    // also be called by the window.
    void GRD_EnterCell();
    void GRD_LeaveCell();
    void GRD_Click();
    void GRD_KeyPress(int tasto);
    void GRD_GotFocus();
    void GRD_LostFocus(QWidget* nuovoFuoco);
    void GRD_Scroll();
    void fktxt_KeyDown(int tasto);
    void fktxt_LostFocus(QWidget* nuovoFuoco);
    void fkcombo_KeyPress(int tasto);
    void fkcombo_LostFocus(QWidget* nuovoFuoco);

    // Toggles the tick box of the current cell.
    void InvertiCasella();

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    bool dellaGriglia(QWidget* w) const;
    void perditaFuoco(QWidget* nuovoFuoco);
    void chiudi();
    void nascondiEditori();

    QWidget* finestra_;
    GrigliaFlex* grd_;
    QLineEdit* fktxt_;
    QComboBox* fkcombo_;
    std::array<QPixmap, 2> fkpic_;
    Colonne colonne_;
    StatoEditor stato_;
    int spostamenti_ = 0;
};

// Sets a grid up from its column definitions; the caller has set Rows and
// Cols first. Every data row gets the whole treatment (widths, alignment,
// text colour, bands, fonts, tick boxes); the colours are the grid's own
// (SetColoriDati).
void ImpostaGriglia(const std::array<QPixmap, 2>& FKPic, GrigliaFlex& grd, const Colonne& colonne);

// Shows every data cell in the form of its kind: tick boxes from "1",
// amounts and whole numbers in display form. Called after the cells were
// filled with raw texts.
void FormattaGriglia(const std::array<QPixmap, 2>& FKPic, GrigliaFlex& grd, const Colonne& colonne);

// Moves the cursor of the window's grid ("" next cell, "ALTO", "BASSO") and
// gives the focus to the editor of the new cell's kind.
void TastiGriglia(EditorGriglia& finestra, const QString& movimento);

// ---- A mask's grid laid over one of its fields --------------------------

// Grid columns for the definitions: the hidden column 0 and definitions 1,
// 2, ... up to the first of zero width (at most 10).
int ColonneSuMaschera(const Colonne& colonne);

// Where the grid goes, twips: the field's left, top and width, a height of
// visible rows x 200 + 700.
QRect GeometriaSuMaschera(const QRect& campo, int righeVisibili);

// Lays the grid model over the field whose text box has the rectangle
// `campo` (twips, the coordinates the mask window places its text boxes
// in): position and size, Rows (the hidden row 0 included), the columns of
// the definitions, widths, alignments, blue Arial 7 text, pale green odd
// rows; the fixed row and column get no width. The caller hides the field's
// text box.
void GrigliaSuMaschera(MaskGrid& grd, const QRect& campo, int righe, int righeVisibili, const Colonne& colonne);

// The same on a mask by field name: the field's text box is hidden. An
// unknown field name does nothing.
void GrigliaSuMaschera(Mask& maschera, const QString& nomeCampo, int righe, int righeVisibili, const Colonne& colonne);

// Writes "" into every data cell of the mask's grid.
void SvuotaGrigliaMaschera(MaskGrid& grd);
void SvuotaGrigliaMaschera(Mask& maschera);

}  // namespace LibGRID2
