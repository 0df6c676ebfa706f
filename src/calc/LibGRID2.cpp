/*
 * Provides a table widget, GrigliaFlex, addressed with row 0 as the header and rows 1 to n as
 * data, with sizes in twips and per-column alignment codes. Its default text and band colours are
 * resolved in Aspetto and drawn by a delegate that also centres tick-box pictures. EditorGriglia
 * lays a line edit or a combo over the current editable cell. It is driven by the grid's
 * LeaveCell, EnterCell and Scroll signals and by an event filter on the grid and both editors,
 * while the StatoEditor flags silence cell events during programmatic moves. Free functions set up
 * a grid from column definitions, reformat cells by kind, move the cursor, read and write
 * comma-decimal numbers, and lay a MaskGrid over a mask field. A typical order is SetCols and
 * SetRows, column definitions, ImpostaGriglia, cell texts, then FormattaGriglia.
 */
#include "calc/LibGRID2.h"

#include "frame/Libreria.h"
#include "masks/Mask.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace LibGRID2 {

namespace {

// The same fixed 15 twips per pixel is used for every size in the grid, whatever the screen
// resolution.
constexpr int kTwipsPerPixel = 15;
// A custom item role holds a cell's picture index (0 or 1) beside the pixmap stored under
// Qt::DecorationRole.
constexpr int kRuoloFigura = Qt::UserRole + 1;

// Rounds to the nearest pixel: 350 twips gives (350 + 7) / 15 = 23 px and 500 twips gives 33 px.
int Pixel(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
// Has no rounding, so a round trip can drift: 350 twips becomes 23 px, which reads back as 345.
int Twips(int pixel) { return pixel * kTwipsPerPixel; }

// Only these two kinds get the numeric key filter and the edit form that drops thousands dots.
bool Numerico(const QString& tipo) { return tipo == QLatin1String("INTEGER") || tipo == QLatin1String("EURO"); }

// The cells drawn with their look, their own or the grid's (alignment,
// text and band colours: GrigliaFlex::Aspetto). The tick-box pictures are
// drawn centred in their cell, whatever its text alignment.
class DelegatoFigure : public QStyledItemDelegate {
public:
    explicit DelegatoFigure(GrigliaFlex* griglia) : QStyledItemDelegate(griglia), griglia_(griglia) {}

    // A cell with a picture skips text painting entirely: its background comes from Aspetto and
    // the pixmap is centred on it.
    void paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override {
        const QVariant figura = indice.data(kRuoloFigura);
        if (!figura.isValid()) {
            QStyledItemDelegate::paint(p, opzioni, indice);
            return;
        }
        // The model row is 0-based, while Aspetto takes the grid's 1-based data rows, hence the +
        // 1.
        const QVariant sfondo = griglia_->Aspetto(indice.row() + 1, indice.column(), Qt::BackgroundRole);
        if (sfondo.canConvert<QBrush>()) p->fillRect(opzioni.rect, sfondo.value<QBrush>());
        const QPixmap immagine = indice.data(Qt::DecorationRole).value<QPixmap>();
        // With no pixmap, only the background is painted.
        if (immagine.isNull()) return;
        QRect r(QPoint(0, 0), immagine.size());
        r.moveCenter(opzioni.rect.center());
        p->drawPixmap(r.topLeft(), immagine);
    }

protected:
    // Applies the look that Aspetto resolves, so cells with no colour or alignment of their own
    // take their column's alignment and the grid's text and band colours.
    void initStyleOption(QStyleOptionViewItem* opzioni, const QModelIndex& indice) const override {
        QStyledItemDelegate::initStyleOption(opzioni, indice);
        const int r = indice.row() + 1, c = indice.column();
        const QVariant allineamento = griglia_->Aspetto(r, c, Qt::TextAlignmentRole);
        // For data rows Aspetto always yields an alignment, the cell's own or its column's code.
        if (allineamento.isValid()) opzioni->displayAlignment = Qt::Alignment(allineamento.toInt());
        const QVariant testo = griglia_->Aspetto(r, c, Qt::ForegroundRole);
        if (testo.canConvert<QBrush>()) opzioni->palette.setBrush(QPalette::Text, qvariant_cast<QBrush>(testo));
        const QVariant sfondo = griglia_->Aspetto(r, c, Qt::BackgroundRole);
        if (sfondo.canConvert<QBrush>()) opzioni->backgroundBrush = qvariant_cast<QBrush>(sfondo);
    }

private:
    const GrigliaFlex* griglia_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Colours and alignment

Qt::Alignment Allineamento(int codice) {
    // Codes 0 to 2 are left, 3 to 5 centred and 6 to 8 right, each as top, middle or bottom.
    // Anything else, including the grid's default 9, gives left and vertically centred.
    switch (codice) {
        case 0: return Qt::AlignLeft | Qt::AlignTop;
        case 1: return Qt::AlignLeft | Qt::AlignVCenter;
        case 2: return Qt::AlignLeft | Qt::AlignBottom;
        case 3: return Qt::AlignHCenter | Qt::AlignTop;
        case 4: return Qt::AlignCenter;
        case 5: return Qt::AlignHCenter | Qt::AlignBottom;
        case 6: return Qt::AlignRight | Qt::AlignTop;
        case 7: return Qt::AlignRight | Qt::AlignVCenter;
        case 8: return Qt::AlignRight | Qt::AlignBottom;
        default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// These colours feed ImpostaGriglia: the header, the empty area, the odd-row band and the data
// text.
QColor ColoreFissi() { return QColor(185, 255, 151); }
QColor ColoreSfondo() { return QColor(255, 255, 192); }
QColor ColoreBanda() { return QColor(192, 255, 192); }
QColor ColoreTesto() { return QColor(0, 0, 255); }

// ---------------------------------------------------------------------------
// Number texts

double NumeroIniziale(const QString& testo) {
    // Blanks, tabs and line feeds do not stop the reading: they are skipped.
    QString s;
    // Reads the leading number of the text and ignores whatever follows it. For example " 1 2.5x"
    // becomes "12.5", giving 12.5.
    s.reserve(testo.size());
    for (const QChar ch : testo)
        if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r')) s += ch;

    qsizetype i = 0;
    const qsizetype n = s.size();
    QString numero;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) numero += s[i++];
    bool cifre = false;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
        numero += s[i++];
        cifre = true;
    }
    if (i < n && s[i] == QLatin1Char('.')) {
        numero += s[i++];
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            numero += s[i++];
            cifre = true;
        }
    }
    // Text with no digits, such as "", "+" or "-.", gives 0.
    if (!cifre) return 0;
    // An exponent counts only when digits follow it.
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E') || s[i] == QLatin1Char('d') || s[i] == QLatin1Char('D'))) {
        qsizetype j = i + 1;
        // Both 'd' and 'e' are written as 'e', so "1d2" reads as 100. An exponent with no digits
        // after it is dropped, so "1e" reads as 1.
        QString esponente = QStringLiteral("e");
        if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-'))) esponente += s[j++];
        bool cifreEsponente = false;
        while (j < n && s[j].isDigit() && s[j].unicode() < 128) {
            esponente += s[j++];
            cifreEsponente = true;
        }
        if (cifreEsponente) numero += esponente;
    }
    bool ok = false;
    const double v = numero.toDouble(&ok);
    // A value that does not convert or is not finite, such as "1e999", gives 0.
    return ok && std::isfinite(v) ? v : 0;
}

// Reads a comma-decimal amount. Dots are dropped as thousands separators, the comma becomes a
// point, a minus anywhere moves to the front, and other characters are dropped. For example
// "-1.234,5 €" becomes "-1234.5" and ",5" becomes "0.5".
double ValoreImporto(const QString& testo) {
    if (testo.trimmed().isEmpty()) return 0;
    QString costruito;
    for (const QChar ch : testo) {
        if (ch == QLatin1Char('.')) continue;   // thousands separator
        if (ch == QLatin1Char(',')) {
            // A comma with nothing before it gets a leading 0, so the result still starts with a
            // digit.
            costruito += costruito.isEmpty() ? QStringLiteral("0.") : QStringLiteral(".");
        } else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            costruito += ch;
        } else if (ch == QLatin1Char('-')) {
            costruito.prepend(QLatin1Char('-'));
        }
    }
    return NumeroIniziale(costruito);
}

// Formats the magnitude through Libreria, then puts back a minus for negatives and adds one
// trailing space.
QString FormaVisualizzata(double valore, const QString& tipoCella) {
    const double modulo = std::fabs(valore);
    QString t;
    if (tipoCella == QLatin1String("INTEGER")) {
        // A whole-number cell shows whole numbers: a fraction is rounded,
        // halves upwards, rather than shown with its digits run together.
        t = Libreria::FormattaNumero(std::floor(modulo + 0.5), 10).trimmed();
    } else {
        t = Libreria::FormattaDecimali(modulo, 0).trimmed();
    }
    // When the formatting gives nothing, the cell shows a single space.
    if (t.isEmpty()) return QStringLiteral(" ");
    return (valore < 0 ? QStringLiteral("-") : QString()) + t + QLatin1Char(' ');
}

// Turns a displayed number into editing text. Thousands dots and other characters are dropped, the
// comma is kept and a minus moves to the front. For example "-1.234,50 " becomes "-1234,50" and
// ",5" becomes "0,5".
QString FormaModifica(const QString& testoCella) {
    QString costruito;
    for (const QChar ch : testoCella) {
        if (ch == QLatin1Char('.')) continue;
        if (ch == QLatin1Char(',')) {
            costruito += costruito.isEmpty() ? QStringLiteral("0,") : QStringLiteral(",");
        } else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            costruito += ch;
        } else if (ch == QLatin1Char('-')) {
            costruito.prepend(QLatin1Char('-'));
        }
    }
    return costruito;
}

// Turns the editor's text back into the cell's form for its kind. Text and combo cells keep it as
// typed, while number cells are read and formatted again. Any other kind, CHECK included, sets
// *scrive to false and returns nothing to write.
QString TestoRiscritto(const QString& tipoCella, const QString& testoEditor, bool* scrive) {
    if (scrive) *scrive = true;
    if (tipoCella == QLatin1String("TEXT") || tipoCella == QLatin1String("COMBO")) return testoEditor;
    // A fraction typed in a whole-number cell is cut off at the comma: "12,7" is read as 12.
    if (tipoCella == QLatin1String("INTEGER")) return FormaVisualizzata(NumeroIniziale(testoEditor), tipoCella);
    if (tipoCella == QLatin1String("EURO")) {
        QString t = testoEditor;
        const qsizetype virgola = t.indexOf(QLatin1Char(','));
        // The first comma becomes a point so NumeroIniziale can read it: "1234,5" gives 1234.5.
        if (virgola >= 0) t[virgola] = QLatin1Char('.');
        return FormaVisualizzata(NumeroIniziale(t), tipoCella);
    }
    if (scrive) *scrive = false;
    return QString();
}

// Decides what a typed character does in a cell of the given kind. Non-number kinds let everything
// through. Number kinds let through digits and backspace, add a sign once at the front, and allow
// a comma only in EURO and only once. Any other character is swallowed, since passa starts false.
EsitoTasto FiltraTasto(const QString& tipoCella, const QString& testo, int cursore, QChar carattere) {
    EsitoTasto e;
    e.testo = testo;
    e.cursore = cursore;
    if (!Numerico(tipoCella)) {
        e.passa = true;
        e.carattere = carattere;
        return e;
    }
    const bool euro = tipoCella == QLatin1String("EURO");
    const bool haVirgola = testo.contains(QLatin1Char(','));
    if (carattere == QLatin1Char('\b') || (carattere >= QLatin1Char('0') && carattere <= QLatin1Char('9'))) {
        e.passa = true;
        e.carattere = carattere;
    } else if (carattere == QLatin1Char('+') || carattere == QLatin1Char('-')) {
        // The sign goes in front whatever the caret; the key itself is not
        // typed.
        if (!testo.contains(QLatin1Char('+')) && !testo.contains(QLatin1Char('-'))) {
            e.testoCambiato = true;
            // With "12" and the caret at 2, '-' makes the text "-12" and moves the caret to 3, so
            // it stays after the same digit.
            e.testo = QString(carattere) + testo;
            e.cursore = cursore + 1;
        }
    } else if (carattere == QLatin1Char(',')) {
        if (euro && !haVirgola) {
            e.passa = true;
            e.carattere = carattere;
        }
    } else if (carattere == QLatin1Char('.')) {
        if (euro && !haVirgola) {
            e.passa = true;
            // A point typed in an amount becomes the decimal comma. The event filter inserts the
            // converted character itself.
            e.carattere = QLatin1Char(',');
        }
    }
    return e;
}

// ---------------------------------------------------------------------------
// Cursor arithmetic

Cella Movimento(int riga, int colonna, int righe, int colonne, const QString& movimento) {
    Cella c{riga, colonna};
    if (movimento.isEmpty()) {
        ++c.colonna;
        if (c.colonna > colonne - 1) {
            c.colonna = 1;
            if (c.riga < righe - 1) ++c.riga;
        }
    } else if (movimento == QLatin1String("ALTO")) {
        if (c.riga > 1) --c.riga;
    } else if (movimento == QLatin1String("BASSO")) {
        if (c.riga < righe - 1) ++c.riga;
    }
    return c;
}

// ---------------------------------------------------------------------------
// GrigliaFlex

GrigliaFlex::GrigliaFlex(QWidget* parent) : QTableWidget(parent) {
    // Cells are edited only through EditorGriglia's overlays, never by the table's own editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Tab moves focus out of the grid instead of between cells.
    setTabKeyNavigation(false);
    // The grid keeps the current cell in view itself, so that its own
    // scrolling is told apart from the operator's.
    setAutoScroll(false);
    setWordWrap(false);
    // The vertical header is hidden: row numbers, when wanted, are the texts of fixed column 0.
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    setItemDelegate(new DelegatoFigure(this));
    // A new grid has two columns and one data row. Code 9 in every column means left and
    // vertically centred.
    setColumnCount(2);
    setRowCount(1);
    allineamenti_.assign(2, 9);
    preparaCelle();

    // The editor commits the old cell on LeaveCell, then the new cell is scrolled into view, then
    // EnterCell lets the editor open on it. That scroll runs through MostraCella, so it raises no
    // Scroll signal.
    connect(this, &QTableWidget::currentCellChanged, this, [this](int riga, int colonna, int, int) {
        emit LeaveCell();
        if (riga >= 0 && colonna >= 0) MostraCella(riga + 1, colonna);
        emit EnterCell();
    });
    // Only scrolling that MostraCella did not cause is reported, so the editor can tell the
    // operator's scrolling apart from the grid's own.
    auto scorre = [this](int) {
        if (scorrimentoDaCodice_ == 0) emit Scroll();
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, scorre);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, scorre);
}

// Creates a header item and an item for every cell that lacks one, so cella() finds an item at
// every valid address. Existing items and their texts are kept.
void GrigliaFlex::preparaCelle() {
    for (int c = 0; c < columnCount(); ++c) {
        if (!horizontalHeaderItem(c)) setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
        for (int r = 0; r < rowCount(); ++r) {
            if (item(r, c)) continue;
            // No text and no look of its own until it is given one: its
            // alignment is its column's (Aspetto).
            auto* it = new QTableWidgetItem();
            // The fixed column is never selected; entering it opens nothing.
            if (c == 0) it->setFlags(Qt::ItemIsEnabled);
            else it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(r, c, it);
        }
    }
}

// n counts the header row. If 10 rows were coloured and SetRows(6) follows, righeColorate_ drops
// to 5, and a later SetRows(20) leaves rows 6 to 19 without defaults until SetColoriDati runs
// again.
void GrigliaFlex::SetRows(int n) {
    // Rows added later have none of the colours set before.
    righeColorate_ = std::min(righeColorate_, std::max(n - 1, 0));
    setRowCount(std::max(n - 1, 0));
    preparaCelle();
}

void GrigliaFlex::SetCols(int n) {
    // A grid always keeps at least one column. Added columns start with alignment code 9.
    const int k = std::max(n, 1);
    colonneColorate_ = std::min(colonneColorate_, k);
    setColumnCount(k);
    allineamenti_.resize(static_cast<size_t>(k), 9);
    preparaCelle();
}

// Rows are 1-based, and 0 means there is no current cell.
int GrigliaFlex::Row() const { return currentRow() < 0 ? 0 : currentRow() + 1; }
// Gives 0 when there is no current row, so Row and Col report 0 together.
int GrigliaFlex::Col() const { return currentRow() < 0 || currentColumn() < 0 ? 0 : currentColumn(); }

void GrigliaFlex::SetRow(int r) {
    // Row 0, or any row past the last, clears the current cell altogether.
    if (r <= 0 || r > rowCount()) {
        setCurrentCell(-1, -1);
        return;
    }
    // Keeps the current column, or uses column 0 when there is none.
    setCurrentCell(r - 1, std::max(currentColumn(), 0));
}

void GrigliaFlex::SetCol(int c) {
    // Does nothing without a current row, or for a column out of range.
    if (currentRow() < 0 || c < 0 || c >= columnCount()) return;   // no data row: nothing to move along
    setCurrentCell(currentRow(), c);
}

QTableWidgetItem* GrigliaFlex::cella(int r, int c) const {
    if (c < 0 || c >= columnCount()) return nullptr;
    // Row 0 maps to the header item, and data row r to model row r - 1.
    if (r == 0) return horizontalHeaderItem(c);
    if (r < 1 || r > rowCount()) return nullptr;
    return item(r - 1, c);
}

QString GrigliaFlex::TextMatrix(int r, int c) const {
    const QTableWidgetItem* it = cella(r, c);
    return it ? it->text() : QString();
}

void GrigliaFlex::SetTextMatrix(int r, int c, const QString& testo) {
    QTableWidgetItem* it = cella(r, c);
    if (!it) return;
    // An empty cell stays without a text of its own: thousands of them
    // would each keep one.
    if (testo.isEmpty() && it->text().isEmpty()) return;
    it->setText(testo);
}

int GrigliaFlex::ColWidth(int c) const {
    // A hidden column reports width 0.
    if (c < 0 || c >= columnCount() || isColumnHidden(c)) return 0;
    return Twips(columnWidth(c));
}

void GrigliaFlex::SetColWidth(int c, int twips) {
    if (c < 0 || c >= columnCount()) return;
    // Zero or negative width hides the column rather than sizing it: 330 twips shows 22 px, 0
    // hides it.
    if (twips <= 0) {
        setColumnHidden(c, true);
        return;
    }
    setColumnHidden(c, false);
    setColumnWidth(c, Pixel(twips));
}

int GrigliaFlex::RowHeight(int r) const {
    if (r == 0) return horizontalHeader()->isHidden() ? 0 : Twips(horizontalHeader()->height());
    if (r < 1 || r > rowCount()) return 0;
    return Twips(rowHeight(r - 1));
}

void GrigliaFlex::SetRowHeight(int r, int twips) {
    if (r == 0) {
        // Row 0 is the header: height 0 hides it, and any other height fixes it.
        horizontalHeader()->setVisible(twips > 0);
        if (twips > 0) horizontalHeader()->setFixedHeight(Pixel(twips));
        return;
    }
    // A data row is never made lower than the minimum set by SetRowHeightMin.
    if (r >= 1 && r <= rowCount()) setRowHeight(r - 1, Pixel(std::max(twips, altezzaMinima_)));
}

void GrigliaFlex::SetRowHeightMin(int twips) {
    altezzaMinima_ = std::max(twips, 0);
    // The minimum also becomes the default size for new rows and is at least 1 px: 350 twips gives
    // 23 px.
    const int px = std::max(Pixel(altezzaMinima_), 1);
    verticalHeader()->setMinimumSectionSize(px);
    verticalHeader()->setDefaultSectionSize(px);
}

void GrigliaFlex::SetColAlignment(int c, int codice) {
    if (c < 0 || c >= columnCount()) return;
    // Only the code is stored. It is applied while painting, through Aspetto, to every cell
    // without an alignment of its own.
    allineamenti_[static_cast<size_t>(c)] = codice;
    viewport()->update();
}

int GrigliaFlex::ColAlignment(int c) const {
    return c >= 0 && c < columnCount() ? allineamenti_[static_cast<size_t>(c)] : 0;
}

void GrigliaFlex::SetFixedAlignment(int c, int codice) {
    // A header alignment goes straight onto the header item, since header cells do not go through
    // Aspetto's column codes.
    if (QTableWidgetItem* it = horizontalHeaderItem(c)) it->setTextAlignment(Allineamento(codice));
}

void GrigliaFlex::SetGridLineWidth(int larghezza) {
    spessoreLinee_ = larghezza;
    // Only whether lines show depends on the width. The value is stored for callers.
    setShowGrid(larghezza > 0);
}

void GrigliaFlex::SetAllowUserResizing(int modo) {
    // Bit 1 allows resizing columns and bit 2 rows, so 3 allows both.
    horizontalHeader()->setSectionResizeMode((modo & 1) ? QHeaderView::Interactive : QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode((modo & 2) ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void GrigliaFlex::SetBackColorFixed(const QColor& c) {
    coloreFissi_ = c;
    // The header's sections are coloured through a style sheet.
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; }").arg(c.name()));
}

void GrigliaFlex::SetBackColorBkg(const QColor& c) {
    // The table's empty area and cells without a background take the palette's Base and Window
    // colours.
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

void GrigliaFlex::SetCellBackColor(int r, int c, const QColor& colore) {
    // A colour of the cell's own comes before the band colour in Aspetto.
    if (QTableWidgetItem* it = cella(r, c)) it->setBackground(colore);
}

QColor GrigliaFlex::CellBackColor(int r, int c) const {
    // Reads back through Aspetto, so a cell without a colour of its own reports its band colour
    // where one applies.
    return cella(r, c) ? qvariant_cast<QBrush>(Aspetto(r, c, Qt::BackgroundRole)).color() : QColor();
}

void GrigliaFlex::SetCellForeColor(int r, int c, const QColor& colore) {
    if (QTableWidgetItem* it = cella(r, c)) it->setForeground(colore);
}

QColor GrigliaFlex::CellForeColor(int r, int c) const {
    return cella(r, c) ? qvariant_cast<QBrush>(Aspetto(r, c, Qt::ForegroundRole)).color() : QColor();
}

// Records the current extent as the coloured area, skipping column 0. It then clears the cells'
// own colours so the defaults show: text colour on every data cell, background only on odd rows.
void GrigliaFlex::SetColoriDati(const QColor& testo, const QColor& banda) {
    testoDati_ = QBrush(testo);
    bandaDati_ = QBrush(banda);
    righeColorate_ = rowCount();
    colonneColorate_ = columnCount();
    // The cells' own colours that these replace: every data cell's text
    // colour, the odd rows' backgrounds.
    for (int r = 1; r <= righeColorate_; ++r)
        for (int c = 1; c < colonneColorate_; ++c) {
            QTableWidgetItem* it = cella(r, c);
            if (!it) continue;
            if (it->data(Qt::ForegroundRole).isValid()) it->setData(Qt::ForegroundRole, QVariant());
            if (r % 2 == 1 && it->data(Qt::BackgroundRole).isValid()) it->setData(Qt::BackgroundRole, QVariant());
        }
    viewport()->update();
}

// Resolves a cell's look in order: the cell's own value; nothing more for the header; its column's
// code for alignment; nothing outside the coloured area or in column 0; the text colour; the band
// for odd rows. With a 10x6 coloured area, row 3 column 2 gets the band background and row 4 none.
QVariant GrigliaFlex::Aspetto(int r, int c, int ruolo) const {
    const QTableWidgetItem* it = cella(r, c);
    if (!it) return {};
    QVariant proprio = it->data(ruolo);
    if (proprio.isValid() || r < 1) return proprio;
    if (ruolo == Qt::TextAlignmentRole) return static_cast<int>(Allineamento(allineamenti_[static_cast<size_t>(c)]));
    if (r > righeColorate_ || c < 1 || c >= colonneColorate_) return proprio;
    if (ruolo == Qt::ForegroundRole) return testoDati_;
    if (ruolo == Qt::BackgroundRole && r % 2 == 1) return bandaDati_;
    return proprio;
}

void GrigliaFlex::SetCellFont(int r, int c, const QString& nome, int punti) {
    QTableWidgetItem* it = cella(r, c);
    if (!it) return;
    QFont f = it->font();
    // An empty name or a size of 0 or less keeps that part of the current font.
    if (!nome.isEmpty()) f.setFamily(nome);
    if (punti > 0) f.setPointSize(punti);
    it->setFont(f);
}

QFont GrigliaFlex::CellFont(int r, int c) const {
    const QTableWidgetItem* it = cella(r, c);
    // Addresses with no item report the grid's own font.
    return it ? it->font() : font();
}

int GrigliaFlex::CellPicture(int r, int c) const {
    const QTableWidgetItem* it = cella(r, c);
    if (!it) return -1;
    const QVariant v = it->data(kRuoloFigura);
    // Gives -1 when there is no picture, 0 for the empty box and 1 for the ticked one, the same
    // order as fkpic_.
    return v.isValid() ? v.toInt() : -1;
}

void GrigliaFlex::SetCellPicture(int r, int c, int figura, const QPixmap& immagine) {
    QTableWidgetItem* it = cella(r, c);
    if (!it) return;
    // A negative index removes both the index and the pixmap, so the cell paints as text again.
    if (figura < 0) {
        it->setData(kRuoloFigura, QVariant());
        it->setData(Qt::DecorationRole, QVariant());
        return;
    }
    it->setData(kRuoloFigura, figura);
    it->setData(Qt::DecorationRole, immagine);
}

QRect GrigliaFlex::CellRect(int r, int c) const {
    const QTableWidgetItem* it = r >= 1 ? cella(r, c) : nullptr;
    if (!it) return {};
    // visualItemRect is in viewport coordinates. It is mapped into the grid's parent, where the
    // editors are placed, so the overlay covers the cell when the grid sits directly in the
    // editor's window.
    QRect rr = visualItemRect(it);
    QWidget* base = parentWidget() ? parentWidget() : const_cast<GrigliaFlex*>(this);
    rr.moveTopLeft(viewport()->mapTo(base, rr.topLeft()));
    return rr;
}

void GrigliaFlex::MostraCella(int r, int c) {
    const QTableWidgetItem* it = r >= 1 ? cella(r, c) : nullptr;
    if (!it) return;
    // Counting instead of a flag stays correct if MostraCella runs inside another MostraCella.
    ++scorrimentoDaCodice_;
    scrollToItem(it);
    --scorrimentoDaCodice_;
}

QPixmap FiguraCasella(bool spuntata) {
    // The 24x21 transparent picture holds a 14x14 white box at (5,3). The ticked version adds a
    // three-point tick inside it.
    QPixmap p(24, 21);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, true);
    const QRect casella(5, 3, 14, 14);
    g.fillRect(casella, Qt::white);
    g.setPen(QPen(QColor(64, 64, 64), 1));
    g.drawRect(casella);
    if (spuntata) {
        g.setPen(QPen(QColor(0, 0, 160), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF segno[] = {QPointF(8, 10), QPointF(11, 13.5), QPointF(16.5, 6)};
        g.drawPolyline(segno, 3);
    }
    return p;
}

// ---------------------------------------------------------------------------
// The editor family

EditorGriglia::EditorGriglia(QWidget* finestra, GrigliaFlex* grd)
    : QObject(finestra), finestra_(finestra), grd_(grd), fkpic_{FiguraCasella(false), FiguraCasella(true)} {
    // The editors are children of the window, not of the grid, and stay hidden until a cell opens
    // one. Their initial texts are replaced on each opening.
    fktxt_ = new QLineEdit(QStringLiteral("GText"), finestra);
    fktxt_->setObjectName(QStringLiteral("FKTxt"));
    fktxt_->setFrame(false);
    QPalette p = fktxt_->palette();
    p.setColor(QPalette::Base, Qt::red);
    p.setColor(QPalette::Text, Qt::white);
    fktxt_->setPalette(p);
    fktxt_->hide();

    fkcombo_ = new QComboBox(finestra);
    fkcombo_->setObjectName(QStringLiteral("FKCombo"));
    fkcombo_->setEditable(true);
    // Typed text is not added to the list of choices.
    fkcombo_->setInsertPolicy(QComboBox::NoInsert);
    fkcombo_->setEditText(QStringLiteral("GCombo"));
    fkcombo_->hide();

    // An editable combo's line edit receives keys and focus itself, so it is filtered as well as
    // the combo.
    grd_->installEventFilter(this);
    fktxt_->installEventFilter(this);
    fkcombo_->installEventFilter(this);
    if (fkcombo_->lineEdit()) fkcombo_->lineEdit()->installEventFilter(this);

    // The three grid signals drive the editing: commit on leaving, open on entering, reset on the
    // operator's scrolling.
    connect(grd_, &GrigliaFlex::LeaveCell, this, &EditorGriglia::GRD_LeaveCell);
    connect(grd_, &GrigliaFlex::EnterCell, this, &EditorGriglia::GRD_EnterCell);
    connect(grd_, &GrigliaFlex::Scroll, this, &EditorGriglia::GRD_Scroll);
    // A click toggles a tick box when the current column is a CHECK column.
    connect(grd_, &QTableWidget::cellClicked, this, [this](int, int) { GRD_Click(); });
}

// Walks up the parents, so the combo's line edit and anything else inside the grid or the editors
// also counts as part of the grid.
bool EditorGriglia::dellaGriglia(QWidget* w) const {
    for (; w; w = w->parentWidget())
        if (w == grd_ || w == fktxt_ || w == fkcombo_) return true;
    return false;
}

// Without a hook, the window is closed directly.
void EditorGriglia::chiudi() {
    if (ChiudiFinestra) ChiudiFinestra();
    else if (finestra_) finestra_->close();
}

namespace {

// The editors' own focus moves: while one runs, the focus events it causes
// are no input of the operator's.
struct SpostamentoInterno {
    // Raising the level on construction and lowering it on destruction holds for every way out of
    // the enclosing scope.
    int& livello;
    explicit SpostamentoInterno(int& l) : livello(l) { ++livello; }
    ~SpostamentoInterno() { --livello; }
};

}  // namespace

void EditorGriglia::nascondiEditori() {
    // A focused editor hands the focus back to the grid before it hides,
    // so that the focus does not wander to some other control.
    SpostamentoInterno guardia(spostamenti_);
    if (fktxt_->hasFocus() || fkcombo_->hasFocus() || (fkcombo_->lineEdit() && fkcombo_->lineEdit()->hasFocus()))
        grd_->setFocus(Qt::OtherFocusReason);
    fkcombo_->hide();
    fktxt_->hide();
}

// Does nothing while suspended, while an edit is open, or when the cell is the one already
// recorded. Otherwise it hides the editors, records the new cell (even a fixed or read-only one)
// and opens the editor of the column's kind.
void EditorGriglia::GRD_EnterCell() {
    if (stato_.Sospendi || stato_.InModifica) return;
    const int r = grd_->Row(), c = grd_->Col();
    if (r == stato_.RigaCorrente && c == stato_.ColonnaCorrente) return;

    nascondiEditori();
    stato_.RigaCorrente = r;
    stato_.ColonnaCorrente = c;

    // The fixed row and column are never edited.
    if (r < 1 || c < 1 || c >= static_cast<int>(colonne_.size())) return;
    const ColonnaGriglia& def = colonne_[static_cast<size_t>(c)];
    // A read-only column records the cell but leaves InModifica false.
    if (def.SolaLettura) return;
    stato_.InModifica = true;

    const QString& tipo = def.TipoCella;
    const QRect cella = grd_->CellRect(r, c);
    // A tick box has no overlay: the grid keeps the focus, and a click or Space toggles it.
    if (tipo == QLatin1String("CHECK")) {
        grd_->setFocus(Qt::OtherFocusReason);
    } else if (tipo == QLatin1String("COMBO")) {
        fkcombo_->clear();
        for (const QString& voce : def.VociCombo) {
            // The list of choices ends at its first empty entry.
            if (voce.isEmpty()) break;
            fkcombo_->addItem(voce);
        }
        // The combo keeps the cell's width and position but uses its own natural height.
        fkcombo_->setGeometry(cella.left(), cella.top(), cella.width(), fkcombo_->sizeHint().height());
        fkcombo_->setEditText(grd_->TextMatrix(r, c));
        fkcombo_->show();
        fkcombo_->raise();
        fkcombo_->setFocus(Qt::OtherFocusReason);
    } else if (tipo == QLatin1String("TEXT") || Numerico(tipo)) {
        fktxt_->setGeometry(cella);
        const QString testo = grd_->TextMatrix(r, c);
        // Number cells open in edit form: "-1.234,50 " is shown as "-1234,50".
        fktxt_->setText(Numerico(tipo) ? FormaModifica(testo) : testo);
        fktxt_->show();
        fktxt_->raise();
        fktxt_->setFocus(Qt::OtherFocusReason);
    }
}

// Commits only when an edit was open, writing to the recorded cell. The grid's size is checked
// again because rows or columns may have gone since the cell was entered.
void EditorGriglia::GRD_LeaveCell() {
    if (stato_.Sospendi || stato_.RigaCorrente == 0 || !stato_.InModifica) return;
    stato_.InModifica = false;
    nascondiEditori();
    // The value goes back into the cell that was entered, wherever the
    // grid's cursor is now.
    const int r = stato_.RigaCorrente, c = stato_.ColonnaCorrente;
    if (r < 1 || r >= grd_->Rows() || c < 1 || c >= grd_->Cols() || c >= static_cast<int>(colonne_.size())) return;
    // A read-only column is never written, whatever set InModifica (the
    // list window sets it on the grid's focus only to keep editors shut).
    if (colonne_[static_cast<size_t>(c)].SolaLettura) return;
    const QString& tipo = colonne_[static_cast<size_t>(c)].TipoCella;
    bool scrive = false;
    // A combo column takes the combo's text, and every other kind takes the line edit's.
    const QString testo = TestoRiscritto(tipo, tipo == QLatin1String("COMBO") ? fkcombo_->currentText() : fktxt_->text(), &scrive);
    if (scrive) grd_->SetTextMatrix(r, c, testo);
}

void EditorGriglia::InvertiCasella() {
    const int r = grd_->Row(), c = grd_->Col();
    if (r < 1) return;
    // Works on the grid's current cell. 0 becomes 1 and anything else (1, or -1 for no picture)
    // becomes 0.
    const int figura = grd_->CellPicture(r, c) == 0 ? 1 : 0;
    grd_->SetCellPicture(r, c, figura, fkpic_[static_cast<size_t>(figura)]);
}

void EditorGriglia::GRD_Click() {
    // Uses the column the editor recorded, not the grid's cursor.
    const int c = stato_.ColonnaCorrente;
    if (c < 0 || c >= static_cast<int>(colonne_.size())) return;
    if (colonne_[static_cast<size_t>(c)].TipoCella == QLatin1String("CHECK")) InvertiCasella();
}

void EditorGriglia::GRD_KeyPress(int tasto) {
    // Enter commits the cell, moves to the next one and opens its editor.
    if (tasto == Qt::Key_Return || tasto == Qt::Key_Enter) {
        GRD_LeaveCell();
        TastiGriglia(*this, QString());
        GRD_EnterCell();
    } else if (tasto == Qt::Key_Space) {
        GRD_Click();
    }
}

void EditorGriglia::GRD_GotFocus() {
    // Nothing happens while no cell is recorded.
    if (stato_.RigaCorrente == 0) return;
    if (GotFocusSenzaEditor) stato_.InModifica = true;
    GRD_EnterCell();
}

void EditorGriglia::perditaFuoco(QWidget* nuovoFuoco) {
    if (stato_.Sospendi) return;
    // The focus going to the grid or to its own editors leaves the edit
    // open: the cell events take care of it. Leaving for any other control
    // commits the edit.
    if (dellaGriglia(nuovoFuoco)) return;
    GRD_LeaveCell();
    // Clearing the cursor runs the cell events, which record (0,0). RigaCorrente is then set to 1
    // so that GRD_GotFocus does not stop at its RigaCorrente == 0 check on the next focus.
    grd_->SetCol(0);
    grd_->SetRow(0);
    stato_.RigaCorrente = 1;
}

void EditorGriglia::GRD_LostFocus(QWidget* nuovoFuoco) { perditaFuoco(nuovoFuoco); }
void EditorGriglia::fktxt_LostFocus(QWidget* nuovoFuoco) { perditaFuoco(nuovoFuoco); }
void EditorGriglia::fkcombo_LostFocus(QWidget* nuovoFuoco) { perditaFuoco(nuovoFuoco); }

void EditorGriglia::GRD_Scroll() {
    // Moves made by TastiGriglia are ignored.
    if (stato_.InMovimento) return;
    // On scrolling by the operator, the edit is committed and the cursor cleared, since the
    // overlay was placed over the cell's old position.
    GRD_LeaveCell();
    grd_->SetCol(0);
    grd_->SetRow(0);
    stato_.RigaCorrente = 1;
}

void EditorGriglia::fktxt_KeyDown(int tasto) {
    switch (tasto) {
        // Escape closes the window from inside the line edit.
        case Qt::Key_Escape: chiudi(); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: TastiGriglia(*this, QString()); break;
        case Qt::Key_Up: TastiGriglia(*this, QStringLiteral("ALTO")); break;
        case Qt::Key_Down: TastiGriglia(*this, QStringLiteral("BASSO")); break;
        default: break;
    }
}

void EditorGriglia::fkcombo_KeyPress(int tasto) {
    if (tasto == Qt::Key_Escape) chiudi();
    else if (tasto == Qt::Key_Return || tasto == Qt::Key_Enter) TastiGriglia(*this, QString());
}

// Only the grid, the line edit and the combo (with its inner line edit) are handled. Other objects
// get the default behaviour.
bool EditorGriglia::eventFilter(QObject* oggetto, QEvent* evento) {
    const bool griglia = oggetto == grd_;
    const bool testo = oggetto == fktxt_;
    const bool combo = oggetto == fkcombo_ || (fkcombo_->lineEdit() && oggetto == fkcombo_->lineEdit());
    if (!griglia && !testo && !combo) return QObject::eventFilter(oggetto, evento);

    switch (evento->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(evento);
            const int tasto = k->key();
            // The window's hook sees every key first, and a true result consumes it.
            if (Form_KeyDown && Form_KeyDown(tasto, k->modifiers())) return true;
            if (tasto == Qt::Key_Escape) {
                chiudi();
                return true;
            }
            if (griglia) {
                // On the grid only Enter and Space are taken. Arrows and other keys go on to the
                // table's own navigation.
                if (tasto == Qt::Key_Return || tasto == Qt::Key_Enter || tasto == Qt::Key_Space) {
                    GRD_KeyPress(tasto);
                    return true;
                }
                return false;
            }
            if (combo) {
                if (tasto == Qt::Key_Return || tasto == Qt::Key_Enter) {
                    fkcombo_KeyPress(tasto);
                    return true;
                }
                return false;
            }
            // The text editor: movement keys first, then the character
            // filter of the column's kind.
            if (tasto == Qt::Key_Return || tasto == Qt::Key_Enter || tasto == Qt::Key_Up || tasto == Qt::Key_Down) {
                // Enter, Up and Down move the cursor instead of reaching the line edit.
                fktxt_KeyDown(tasto);
                return true;
            }
            QChar carattere;
            if (tasto == Qt::Key_Backspace) carattere = QLatin1Char('\b');
            else if (!k->text().isEmpty()) carattere = k->text().front();
            else return false;   // caret keys, Delete and the like type nothing
            const int c = stato_.ColonnaCorrente;
            // A column without a definition gives an empty kind, which FiltraTasto lets through.
            const QString tipo = c >= 0 && c < static_cast<int>(colonne_.size()) ? colonne_[static_cast<size_t>(c)].TipoCella : QString();
            const EsitoTasto e = FiltraTasto(tipo, fktxt_->text(), fktxt_->cursorPosition(), carattere);
            if (e.testoCambiato) {
                fktxt_->setText(e.testo);
                fktxt_->setCursorPosition(e.cursore);
            }
            // A character the filter rejects is swallowed. A sign has already been put in front
            // above.
            if (!e.passa) return true;
            if (e.carattere != carattere) {
                // A converted character (a point turned into a comma) is inserted here and the
                // original key is dropped.
                fktxt_->insert(QString(e.carattere));
                return true;
            }
            return false;
        }
        case QEvent::FocusIn:
            // Internal focus moves do not count, and only the grid's focus is reported.
            if (spostamenti_ == 0 && griglia) GRD_GotFocus();
            return false;
        case QEvent::FocusOut: {
            if (spostamenti_ > 0) return false;
            const Qt::FocusReason motivo = static_cast<QFocusEvent*>(evento)->reason();
            // Another window or a popup taking the focus for a while is no
            // leaving of the grid.
            if (motivo == Qt::ActiveWindowFocusReason || motivo == Qt::PopupFocusReason) return false;
            // The application's focus widget is already the control receiving the focus. It is
            // null when the focus leaves the application's widgets, and dellaGriglia then treats
            // that as leaving the grid.
            QWidget* nuovo = QApplication::focusWidget();
            if (griglia) GRD_LostFocus(nuovo);
            else if (testo) fktxt_LostFocus(nuovo);
            else fkcombo_LostFocus(nuovo);
            return false;
        }
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Set-up, display, movement

void ImpostaGriglia(const std::array<QPixmap, 2>& FKPic, GrigliaFlex& grd, const Colonne& colonne) {
    // Painting is held off for the whole set-up and turned back on at the end.
    grd.setUpdatesEnabled(false);
    // The default minimum of 350 twips applies only when none has been set, so a caller's earlier
    // choice is kept.
    if (grd.RowHeightMin() == 0) grd.SetRowHeightMin(350);
    grd.SetGridLineWidth(3);
    grd.SetAllowUserResizing(3);
    grd.SetBackColorFixed(ColoreFissi());
    grd.SetBackColorBkg(ColoreSfondo());
    // Arial 7 is the grid's base font. A caller can set another afterwards, as the list window
    // does with CarattereGriglia.
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(7);
    grd.setFont(f);
    grd.horizontalHeader()->setFont(f);

    // righe includes the header, so Rows() == 13 means data rows 1 to 12.
    const int righe = grd.Rows(), cols = grd.Cols();
    auto def = [&](int c) -> const ColonnaGriglia* {
        return c >= 0 && c < static_cast<int>(colonne.size()) ? &colonne[static_cast<size_t>(c)] : nullptr;
    };

    if (def(0) && def(0)->TipoCella == QLatin1String("INVISIBILE")) {
        // An INVISIBILE column 0 is hidden. Any other column 0 becomes a 330-twip (22 px) column
        // of row numbers with header "N.".
        grd.SetColWidth(0, 0);
    } else {
        grd.SetColWidth(0, 330);
        grd.SetColAlignment(0, 4);
        for (int n = 1; n < righe; ++n) {
            grd.SetCellBackColor(n, 0, ColoreFissi());
            grd.SetCellFont(n, 0, QStringLiteral("Arial"), 6);
            grd.SetTextMatrix(n, 0, QString::number(n));
        }
        grd.SetFixedAlignment(0, 4);
        grd.SetTextMatrix(0, 0, QStringLiteral("N."));
    }

    // The header is 500 twips high, which is 33 px.
    grd.SetRowHeight(0, 500);
    for (int c = 1; c < cols; ++c) {
        const ColonnaGriglia* d = def(c);
        // Columns beyond the definitions get an empty centred header and keep their width and
        // alignment.
        grd.SetTextMatrix(0, c, d ? d->Intestazione : QString());
        grd.SetFixedAlignment(c, d ? d->AllineamentoIntestazione : 4);
        if (!d) continue;
        grd.SetColWidth(c, d->Larghezza);
        grd.SetColAlignment(c, d->AllineamentoCella);
    }

    // Every data row gets the whole treatment: the list windows have no
    // fixed number of rows, and a band that stopped at row 100 would show.
    grd.SetColoriDati(ColoreTesto(), ColoreBanda());
    for (int c = 1; c < cols; ++c) {
        const ColonnaGriglia* d = def(c);
        if (!d) continue;
        // Only tick-box columns and columns with their own font need a pass over the rows. Every
        // tick box starts with the empty picture, index 0.
        const bool casella = d->TipoCella == QLatin1String("CHECK");
        const bool font = !d->NomeFont.isEmpty() || d->DimensioneFont != 0;
        if (!casella && !font) continue;
        for (int r = 1; r < righe; ++r) {
            if (casella) grd.SetCellPicture(r, c, 0, FKPic[0]);
            if (font) grd.SetCellFont(r, c, d->NomeFont, d->DimensioneFont);
        }
    }

    // Leaves the grid with no current cell. SetCol(0) first keeps the column at 0 for a later
    // SetRow.
    grd.SetCol(0);
    grd.SetRow(0);
    grd.setUpdatesEnabled(true);
}

// Puts loaded texts into display form. A CHECK cell holding "1" gets the ticked picture, and every
// CHECK text is cleared. An EURO cell "1.234,5" is read as 1234.5 and shown formatted. An INTEGER
// cell "12,7" is read as 12 and shown formatted.
void FormattaGriglia(const std::array<QPixmap, 2>& FKPic, GrigliaFlex& grd, const Colonne& colonne) {
    for (int r = 1; r < grd.Rows(); ++r) {
        for (int c = 1; c < grd.Cols() && c < static_cast<int>(colonne.size()); ++c) {
            const QString& tipo = colonne[static_cast<size_t>(c)].TipoCella;
            const QString testo = grd.TextMatrix(r, c);
            if (tipo == QLatin1String("CHECK")) {
                if (testo == QLatin1String("1")) grd.SetCellPicture(r, c, 1, FKPic[1]);
                grd.SetTextMatrix(r, c, QString());
            } else if (tipo == QLatin1String("EURO")) {
                grd.SetTextMatrix(r, c, FormaVisualizzata(ValoreImporto(testo), tipo));
            } else if (tipo == QLatin1String("INTEGER")) {
                grd.SetTextMatrix(r, c, FormaVisualizzata(NumeroIniziale(testo), tipo));
            }
        }
    }
}

void TastiGriglia(EditorGriglia& finestra, const QString& movimento) {
    StatoEditor& s = finestra.Stato();
    GrigliaFlex* grd = finestra.GRD();
    // Scrolling caused by this move does not reset the cursor, since GRD_Scroll checks
    // InMovimento.
    s.InMovimento = true;
    const Cella nuova = Movimento(s.RigaCorrente, s.ColonnaCorrente, grd->Rows(), grd->Cols(), movimento);
    // When both row and column change, the row is set while suspended, so only the column change
    // raises cell events at the final cell. LeaveCell then commits the cell recorded before the
    // move. From (2,5) to (3,1), the events run once for (3,1).
    if (grd->Row() != nuova.riga && grd->Col() != nuova.colonna) {
        // Only the final cell raises the cell events.
        s.Sospendi = true;
        grd->SetRow(nuova.riga);
        s.Sospendi = false;
        grd->SetCol(nuova.colonna);
    } else {
        grd->SetRow(nuova.riga);
        grd->SetCol(nuova.colonna);
    }

    const Colonne& colonne = finestra.ColonneGriglia();
    // The focus goes to the editor the new cell opened, and stays on the grid for read-only,
    // tick-box or undefined columns.
    QWidget* fuoco = grd;
    if (nuova.colonna >= 0 && nuova.colonna < static_cast<int>(colonne.size())) {
        const ColonnaGriglia& d = colonne[static_cast<size_t>(nuova.colonna)];
        if (!d.SolaLettura) {
            if (d.TipoCella == QLatin1String("COMBO")) fuoco = finestra.FKCombo();
            else if (d.TipoCella == QLatin1String("TEXT") || Numerico(d.TipoCella)) fuoco = finestra.FKTxt();
        }
    }
    // An editor gets the focus only if GRD_EnterCell actually showed it.
    if (fuoco->isVisible() || fuoco == grd) fuoco->setFocus(Qt::OtherFocusReason);
    s.InMovimento = false;
}

// ---------------------------------------------------------------------------
// A mask's grid over a field

int ColonneSuMaschera(const Colonne& colonne) {
    // Counts the defined columns from 1 up to the first with width 0, and adds column 0. Widths
    // 3300, 2500, 0 give 3 columns.
    int n = 0;
    for (size_t i = 1; i < colonne.size() && colonne[i].Larghezza != 0; ++i) ++n;
    return 1 + n;
}

QRect GeometriaSuMaschera(const QRect& campo, int righeVisibili) {
    // Height grows by 200 per visible row over a base of 700: 5 rows give 1700, in the field's own
    // units.
    return QRect(campo.left(), campo.top(), campo.width(), righeVisibili * 200 + 700);
}

// Places a mask grid over the field's rectangle, with hidden column 0, the defined columns, blue
// Arial 7 text and a pale band on odd rows.
void GrigliaSuMaschera(MaskGrid& grd, const QRect& campo, int righe, int righeVisibili, const Colonne& colonne) {
    const QRect g = GeometriaSuMaschera(campo, righeVisibili);
    grd.Visible = true;
    grd.Left = g.left();
    grd.Top = g.top();
    grd.Width = g.width();
    grd.Height = g.height();
    grd.SetRows(righe);
    grd.SetCols(ColonneSuMaschera(colonne));
    grd.AllowUserResizing = false;
    // Column 0 is hidden, since mask grids have no fixed column.
    grd.SetColWidth(0, 0);
    // Colours as the mask's colour values are held: &HBBGGRR.
    constexpr qint32 kBlu = 0xFF0000;
    constexpr qint32 kVerdePallido = 0xC0FFC0;
    // Widths and alignments are set again for each row, while the colours and font are set per
    // cell. The column index stays below ColonneSuMaschera's count.
    for (int r = 1; r < grd.Rows(); ++r) {
        for (int c = 1; c < grd.Cols(); ++c) {
            const ColonnaGriglia& d = colonne[static_cast<size_t>(c)];
            grd.SetColWidth(c, d.Larghezza);
            grd.SetColAlignment(c, d.AllineamentoCella);
            MaskGrid::CellStyle& stile = grd.Cell(r, c);
            stile.ForeColor = kBlu;
            stile.FontName = QStringLiteral("Arial");
            stile.FontSize = 7;
            // Even rows keep whatever background they already had.
            if (r % 2 == 1) stile.BackColor = kVerdePallido;
        }
    }
}

void GrigliaSuMaschera(Mask& maschera, const QString& nomeCampo, int righe, int righeVisibili, const Colonne& colonne) {
    // The field number is 1-based into StrTags. An unknown name or an index out of range changes
    // nothing.
    const int n = maschera.NumeroKampo(nomeCampo.trimmed());
    if (n <= 0 || n > static_cast<int>(maschera.StrTags().size())) return;
    const MaskLibrary::StrTag& tag = maschera.StrTags()[static_cast<size_t>(n - 1)];
    GrigliaSuMaschera(maschera.GRD(), QRect(tag.Left, tag.Top, tag.Width, tag.Height), righe, righeVisibili, colonne);
    // The field's own text is hidden so the grid takes its place.
    if (MaskStrText* campo = maschera.StrText(n)) campo->SetVisible(false);
}

// Clears only the data texts. Styles, widths and the row count stay.
void SvuotaGrigliaMaschera(MaskGrid& grd) {
    for (int r = 1; r < grd.Rows(); ++r)
        for (int c = 1; c < grd.Cols(); ++c) grd.SetTextMatrix(r, c, QString());
}

void SvuotaGrigliaMaschera(Mask& maschera) { SvuotaGrigliaMaschera(maschera.GRD()); }

}  // namespace LibGRID2
