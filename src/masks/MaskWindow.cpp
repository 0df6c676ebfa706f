/*
 * Qt window that shows one Mask model and serves as its MaskView. The window creates the model as
 * its child with itself as view, then builds the widgets from the model's definitions once
 * PostLoad succeeds and replays the model's state into them. Desktop input-port events and the
 * field boxes' own key and mouse events go to the model first. The model answers through the view
 * callbacks, which update widgets or schedule repaints. Every widget carries a kind and index pair
 * as properties, so oggettoDi can turn a clicked widget back into an ObjRef. Once Unloaded sets
 * chiusa_, the input ports answer Nessuna and the pending calls back into the model stop.
 */
#include "masks/MaskWindow.h"

#include "masks/ContestoMaschere.h"
#include "platform/Suono.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// A function-local static, so the hook exists on first use and is shared by every MaskWindow in
// the process; it stays empty until ImpostaApriHelp sets it.
MaskWindow::ApriHelp& apriHelp() {
    static MaskWindow::ApriHelp f;
    return f;
}
MaskWindow::MostraFAQ& mostraFAQ() {
    static MaskWindow::MostraFAQ f;
    return f;
}
MaskWindow::MostraVideo& mostraVideo() {
    static MaskWindow::MostraVideo f;
    return f;
}

// T is twips per pixel. px truncates toward zero, so 1000 twips gives 66 px.
constexpr int T = MaskWindow::Twips;
int px(int twips) { return twips / T; }
// Each of left, top, width and height is converted on its own, so the right edge can differ by a
// pixel from px() of the twip right edge.
QRect pxRect(const QRect& twips) { return QRect(px(twips.left()), px(twips.top()), px(twips.width()), px(twips.height())); }

// Property names that registra writes and oggettoDi reads back.
const char* const kTipo = "vrObjType";
const char* const kIndice = "vrObjIdx";

// The window's own face: the grey of the classic dialogs.
const QColor kFaccia(0xD4, 0xD0, 0xC8);

// A sunken edge: dark above and left, light below and right; the double
// edge (the standard frames) draws a second one inside.
void bordoIncassato(QPainter& p, const QRect& r, bool doppio) {
    // Draws the top and left lines in the dark colour and the bottom and right lines in the light
    // one, which gives the sunken look.
    auto linea = [&](const QRect& q, const QColor& scuro, const QColor& chiaro) {
        p.setPen(scuro);
        p.drawLine(q.topLeft(), q.topRight());
        p.drawLine(q.topLeft(), q.bottomLeft());
        p.setPen(chiaro);
        p.drawLine(q.bottomLeft(), q.bottomRight());
        p.drawLine(q.topRight(), q.bottomRight());
    };
    linea(r, QColor(0x80, 0x80, 0x80), Qt::white);
    // The second edge lies one pixel inside the first.
    if (doppio) linea(r.adjusted(1, 1, -1, -1), QColor(0x40, 0x40, 0x40), kFaccia);
}

// A three-dimensional edge of the drawing calls: the outer line raised (1)
// or sunken (2), the inner one raised (4) or sunken (8); 10 is the sunken
// edge of the standard frames, 6 the etched one.
void bordo(QPainter& p, const QRect& r, int tipo) {
    auto linea = [&](const QRect& q, const QColor& alto, const QColor& basso) {
        p.setPen(alto);
        p.drawLine(q.topLeft(), q.topRight());
        p.drawLine(q.topLeft(), q.bottomLeft());
        p.setPen(basso);
        p.drawLine(q.bottomLeft(), q.bottomRight());
        p.drawLine(q.topRight(), q.bottomRight());
    };
    // Bit 1 takes precedence over bit 2 for the outer line, and bit 4 over bit 8 for the inner
    // line. For example, 10 = 2|8 gives an outer grey/white line and an inner dark/face line, and
    // 6 = 2|4 gives a sunken outer line and a raised inner line.
    if (tipo & 1) linea(r, kFaccia.lighter(115), QColor(0x40, 0x40, 0x40));
    else if (tipo & 2) linea(r, QColor(0x80, 0x80, 0x80), Qt::white);
    const QRect dentro = r.adjusted(1, 1, -1, -1);
    if (tipo & 4) linea(dentro, Qt::white, QColor(0x80, 0x80, 0x80));
    else if (tipo & 8) linea(dentro, QColor(0x40, 0x40, 0x40), kFaccia);
}

}  // namespace

// ===========================================================================
// Parts of the window
// ===========================================================================

// One field text box. Its own key events go through the model's filters;
// the input port has already let through only the keys meant for the box.
class MaskWindow::CampoTesto : public QLineEdit {
public:
    // With NoFocus the box gets focus only from FocusChanged's setFocus. With no context menu and
    // no drag and drop, the text changes only through keys and clicks the model sees.
    CampoTesto(MaskWindow* w, int control, QWidget* parent) : QLineEdit(parent), w_(w), control_(control) {
        setFocusPolicy(Qt::NoFocus);
        setContextMenuPolicy(Qt::NoContextMenu);
        setDragEnabled(false);
        setAcceptDrops(false);
        setFrame(false);
        setVisible(false);
        // Reports an edit made by the operator to the model, together with the caret position. The
        // aggiornando_ flag suppresses the report while Mostra writes the model's own text.
        connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
            if (!aggiornando_) w_->mask_->StrField_Change(control_, t, cursorPosition());
        });
    }
    int Control() const { return control_; }
    // Calls setText only when the text differs, so an unchanged box is not rewritten. The caret
    // then moves to the model's SelStart.
    void Mostra(const Mask::FieldBox& b) {
        aggiornando_ = true;
        if (text() != b.Text) setText(b.Text);
        setCursorPosition(b.SelStart);
        aggiornando_ = false;
    }

protected:
    // Tab and Backtab are swallowed here, before QWidget::event can pass them to the focus chain.
    bool event(QEvent* e) override {
        // Tab moves between fields only through the mask's movement grid;
        // the box never passes the focus on by itself.
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k == Qt::Key_Tab || k == Qt::Key_Backtab) return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        Mask& m = *w_->mask_;
        // If the key code is 0 after StrField_KeyDown has seen it, the box does nothing more with
        // the key.
        int codice = VRDesktop::CodiceTasto(e);
        const int shift = VRDesktop::StatoShift(e->modifiers());
        m.StrField_KeyDown(control_, codice, shift);
        if (codice == 0) return;
        // Ctrl+A selects the whole text, as in every text box of the
        // desktop, so the next character typed replaces it (below) even in
        // a full field. It types nothing, so the key filter never sees it.
        if (e->matches(QKeySequence::SelectAll)) {
            selectAll();
            // The model may have unloaded during the call, so the text is reported only while the
            // window is still open.
            if (!w_->chiusa_) m.StrField_Change(control_, text(), cursorPosition());
            return;
        }
        // How ascii is derived: Backspace gives 8; Ctrl plus a letter gives 1 to 26 (Ctrl+C gives
        // 3); a printable text without Ctrl gives its code; anything else stays 0 and falls to
        // QLineEdit's own handling.
        int ascii = 0;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        if (e->key() == Qt::Key_Backspace) ascii = 8;
        else if (ctrl && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) ascii = 1 + (e->key() - Qt::Key_A);
        // A real keyboard's Delete carries the DEL character (127) as its
        // text: it is an editing key, not a character to type (as a
        // character it filled nothing and left a full field full).
        else if (!e->text().isEmpty() && e->text().at(0).isPrint() && !ctrl) ascii = e->text().at(0).unicode();
        if (ascii == 0) {
            // Moving the caret, Delete, Home, End: the box's own handling.
            QLineEdit::keyPressEvent(e);
        } else {
            // A character typed over a selection replaces it: the mask judges
            // (and converts) the key on the text that remains, or a full
            // field would let the raw character through. A refused key
            // leaves the selection as it was.
            const QString prima = text();
            // The text and selection are kept so that a refused key can put them back.
            const int inizio = selectionStart(), lunghezza = selectionLength();
            // Only a printable key (code 32 or above) over a selection replaces that selection.
            const bool sostituisce = ascii >= 32 && hasSelectedText();
            if (sostituisce) {
                // The selection is deleted and the remaining text is reported before
                // StrField_KeyPress runs, so the model judges the key against what will actually
                // be left.
                del();
                m.StrField_Change(control_, text(), cursorPosition());
            }
            m.StrField_KeyPress(control_, ascii);
            // StrField_KeyPress set ascii to 0, which means the model refused the key.
            if (ascii == 0) {
                if (sostituisce && !w_->chiusa_) {
                    // Restores the text and selection and reports them again, so the model's copy
                    // matches the box again.
                    setText(prima);
                    setSelection(inizio, lunghezza);
                    m.StrField_Change(control_, text(), cursorPosition());
                }
                return;
            }
            // Backspace and control characters keep QLineEdit's editing behaviour. A printable key
            // inserts the character the model returned in ascii, which may differ from the key's
            // own text.
            if (ascii == 8 || ascii < 32) QLineEdit::keyPressEvent(e);
            else insert(QString(QChar(ascii)));
        }
        // Every handled key ends with the box's text and caret reported to the model.
        if (!w_->chiusa_) m.StrField_Change(control_, text(), cursorPosition());
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        // Key releases reach the model before the base class sees them.
        w_->mask_->StrField_KeyUp(control_, VRDesktop::CodiceTasto(e), VRDesktop::StatoShift(e->modifiers()));
        QLineEdit::keyReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QLineEdit::mouseDoubleClickEvent(e);
        // The base class handles the double click first, and the model is told afterwards.
        w_->mask_->StrField_DblClick(control_);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QLineEdit::mouseReleaseEvent(e);
        // A click can move the caret or the selection, so the model gets the current state.
        if (!w_->chiusa_) w_->mask_->StrField_Change(control_, text(), cursorPosition());
    }

private:
    MaskWindow* w_;
    int control_;
    // Set to true only for the length of Mostra.
    bool aggiornando_ = false;
};

// The mask area: background, the page's frames and labels; the field boxes,
// buttons and the balloon are its children.
class MaskWindow::AreaMaschera : public QWidget {
public:
    // The area is a child of the window, and w_ gives it access to the model and the window's
    // font.
    explicit AreaMaschera(MaskWindow* w) : QWidget(w), w_(w) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Mask& m = *w_->mask_;
        // The background picture is loaded once and tiled. If loading fails, sfondo_ stays null,
        // the face colour is used, and the load is tried again on the next paint.
        if (m.HasBackgroundPicture()) {
            if (sfondo_.isNull()) sfondo_.load(ContestoMaschere::Corrente().SfondoMenu());
            if (!sfondo_.isNull()) p.drawTiledPixmap(rect(), sfondo_);
            else p.fillRect(rect(), kFaccia);
        } else {
            p.fillRect(rect(), kFaccia);
        }
        const int pagina = m.Page();
        // Page() is 1-based and indexes PageTags; a page number out of range draws no frames.
        if (pagina >= 1 && pagina <= static_cast<int>(m.PageTags().size())) {
            for (const QRect& f : m.PageTags()[static_cast<size_t>(pagina - 1)].Frames)
                bordoIncassato(p, pxRect(f), true);
        }
        // DrawnBox coordinates go to bordo as they are, without a twips conversion.
        for (const Mask::DrawnBox& b : m.MaskBoxDrawing())
            bordo(p, QRect(QPoint(b.Left, b.Top), QPoint(b.Right, b.Bottom)), b.Edge);
        // Each text box shown sits in a thin sunken edge of its own.
        for (int c = 1; c < static_cast<int>(w_->campi_.size()); ++c) {
            const QWidget* e = w_->campi_[static_cast<size_t>(c)];
            if (e->isVisible()) bordoIncassato(p, e->geometry().adjusted(-1, -1, 0, 0), false);
        }
        p.setFont(w_->font_);
        const auto& etichette = m.LabTags();
        for (size_t i = 0; i < etichette.size(); ++i) {
            const MaskLibrary::LabTag& l = etichette[i];
            if (l.Page != pagina) continue;
            // Label numbers are 1-based. Trailing spaces are cut off, so a caption made only of
            // spaces is skipped.
            QString testo = m.LabelCaption(static_cast<int>(i) + 1);
            while (testo.endsWith(QLatin1Char(' '))) testo.chop(1);
            if (testo.isEmpty()) continue;
            // Alignment 1 is right, 2 is centre, and any other value is left.
            const Qt::Alignment a = l.Alignment == 1 ? Qt::AlignRight : l.Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
            p.setPen(MaskWindow::Colore(l.ForeColor));
            p.drawText(pxRect(QRect(l.Left, l.Top, l.Width, l.Height)), static_cast<int>(a | Qt::AlignVCenter), testo);
        }
        // The grid is painted last, over the frames and labels.
        griglia(p, w_->mask_->GRD());
    }

private:
    // The grid laid over the mask: row 0 and column 0 take no room, every
    // data row is 200 twips tall, cells as feature code styled them; what
    // does not fit the grid's height is not drawn.
    void griglia(QPainter& p, const MaskGrid& g) const {
        // A grid that is not Visible draws nothing.
        if (!g.Visible) return;
        constexpr int kAltezzaRiga = 200;
        const QRect area = pxRect(QRect(g.Left, g.Top, g.Width, g.Height));
        p.save();
        // The clip keeps cell text and partial rows inside the grid's rectangle.
        p.setClipRect(area);
        p.fillRect(area, Qt::white);
        int y = g.Top;
        // y moves 200 twips per row and the loop stops once y reaches Top+Height. A grid 1000
        // twips tall shows at most rows 1 to 5, and the clip cuts a row that only partly fits.
        for (int r = 1; r < g.Rows() && y < g.Top + g.Height; ++r, y += kAltezzaRiga) {
            int x = g.Left;
            for (int c = 1; c < g.Cols(); ++c) {
                const int larghezza = std::max(0, g.ColWidth(c));
                // A column of zero or negative width is skipped and does not move x.
                if (larghezza == 0) continue;
                const QRect cella = pxRect(QRect(x, y, larghezza, kAltezzaRiga));
                const MaskGrid::CellStyle& st = g.Cell(r, c);
                p.fillRect(cella, MaskWindow::Colore(st.BackColor));
                p.setPen(QColor(0xC0, 0xC0, 0xC0));
                p.drawRect(cella.adjusted(0, 0, -1, -1));
                // Each cell starts from the window font and takes the cell's family and size only
                // when they are set.
                QFont f = w_->font_;
                if (!st.FontName.isEmpty()) f.setFamily(st.FontName);
                if (st.FontSize > 0) f.setPointSizeF(st.FontSize);
                p.setFont(f);
                p.setPen(MaskWindow::Colore(st.ForeColor));
                // Flex-grid alignment codes: 0-2 left, 3-5 centre, 6-8 right.
                const int codice = g.ColAlignment(c);
                // Codes outside 0 to 8 fall back to left alignment.
                const Qt::Alignment a = codice >= 6 && codice <= 8 ? Qt::AlignRight
                                        : codice >= 3 && codice <= 5 ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
                // The text is inset by 2 px on the left and right.
                p.drawText(cella.adjusted(2, 0, -2, 0), static_cast<int>(a | Qt::AlignVCenter), g.TextMatrix(r, c));
                x += larghezza;
            }
        }
        // Removes the clip and restores the pen and font for the rest of the paint.
        p.restore();
    }

    MaskWindow* w_;
    // Cached after the first successful load.
    QPixmap sfondo_;
};

// The tab strip: one tab per page in rows; the row with the selected tab
// sits next to the page. Clicks are the mask's (its own hit test).
class MaskWindow::StrisciaSchede : public QWidget {
public:
    explicit StrisciaSchede(MaskWindow* w) : QWidget(w), w_(w) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Mask& m = *w_->mask_;
        p.fillRect(rect(), kFaccia);
        const int righe = m.Header().TabRows;
        const int perRiga = std::max(1, m.TabsPerRow());
        // Tab width in pixels is the strip's width in twips divided among the tabs of a row,
        // converted to px, minus 7. For a 6000-twip strip with 4 tabs per row: 1500/15 − 7 = 93
        // px.
        const int larghezza = (m.TabStripRect().width() / perRiga) / T - 7;
        // Adding 1 makes SelectedTab() comparable with the 1-based page numbers in the tab grid.
        const int scelta = m.SelectedTab() + 1;
        p.setFont(w_->font_);
        QRect sceltaRect;
        for (int r = 1; r <= righe; ++r) {
            const QRect riga = m.TabRowRect(r);
            for (int c = 1; c <= perRiga; ++c) {
                // TabGridCell gives the page shown in that cell; empty or out-of-range cells are
                // skipped.
                const int pagina = m.TabGridCell(r, c);
                if (pagina < 1 || pagina > static_cast<int>(m.PageTags().size())) continue;
                // Each tab is 2 px taller than its row.
                QRect tab(riga.left() + (c - 1) * larghezza, riga.top(), larghezza, riga.height() + 2);
                // The selected tab is drawn after all the others and 2 px larger on every side, so
                // it overlaps its neighbours.
                if (pagina == scelta) {
                    sceltaRect = tab;
                    continue;
                }
                disegnaScheda(p, tab, m.PageTags()[static_cast<size_t>(pagina - 1)].TabCaption.trimmed(), false);
            }
        }
        if (!sceltaRect.isNull())
            disegnaScheda(p, sceltaRect.adjusted(-2, -2, 2, 2),
                          m.PageTags()[static_cast<size_t>(scelta - 1)].TabCaption.trimmed(), true);
    }

private:
    static void disegnaScheda(QPainter& p, const QRect& r, const QString& testo, bool scelta) {
        // The selected tab gets a lighter fill and a bold dark red caption.
        p.fillRect(r, scelta ? QColor(0xEC, 0xE9, 0xD8) : kFaccia);
        p.setPen(Qt::white);
        // White top and left lines and a dark right line are drawn, with no bottom line, so the
        // tab joins the area below it.
        p.drawLine(r.bottomLeft(), r.topLeft() + QPoint(0, 2));
        p.drawLine(r.topLeft() + QPoint(2, 0), r.topRight() - QPoint(2, 0));
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.drawLine(r.topRight() + QPoint(0, 2), r.bottomRight());
        p.setPen(scelta ? QColor(0x80, 0, 0) : Qt::black);
        const QFont prima = p.font();
        QFont f = prima;
        f.setBold(scelta);
        // A caption wider than its tab is drawn smaller, down to 9 pixels,
        // and only then shortened, so no tab shows half a word.
        const QRect dentro = r.adjusted(3, 0, -3, 0);
        while (QFontMetrics(f).horizontalAdvance(testo) > dentro.width() && f.pixelSize() > 9) f.setPixelSize(f.pixelSize() - 1);
        p.setFont(f);
        p.drawText(dentro, Qt::AlignCenter, QFontMetrics(f).elidedText(testo, Qt::ElideRight, dentro.width()));
        // Restores the painter's font for the next tab.
        p.setFont(prima);
    }
    MaskWindow* w_;
};

// ===========================================================================
// Construction
// ===========================================================================

MaskWindow::ApriHelp MaskWindow::ImpostaApriHelp(ApriHelp f) {
    // The previous hook is returned so the caller can put it back later.
    ApriHelp vecchio = apriHelp();
    apriHelp() = std::move(f);
    return vecchio;
}
MaskWindow::MostraFAQ MaskWindow::ImpostaMostraFAQ(MostraFAQ f) {
    MostraFAQ vecchio = mostraFAQ();
    mostraFAQ() = std::move(f);
    return vecchio;
}
MaskWindow::MostraVideo MaskWindow::ImpostaMostraVideo(MostraVideo f) {
    MostraVideo vecchio = mostraVideo();
    mostraVideo() = std::move(f);
    return vecchio;
}

// Mask receives this window twice, as its parent object and as its view; the model is destroyed
// with the window.
MaskWindow::MaskWindow(QWidget* parent) : QWidget(parent), mask_(new Mask(this, this)) {
    // Closing the window does not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    font_ = CarattereMaschere();
    fontBalloon_ = font_;
    fontBalloon_.setBold(true);
    setFont(font_);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFaccia);
    setPalette(pal);

    // The tab strip stays hidden until costruisci finds the model shows it.
    tabPages_ = new StrisciaSchede(this);
    registra(tabPages_, 3, 0);
    tabPages_->hide();
    // costruisci raises the mask area above the tab strip.
    maskBox_ = new AreaMaschera(this);
    registra(maskBox_, 0, 0);
    fkPanel_ = new QFrame(this);
    fkPanel_->setFrameShape(QFrame::Panel);
    fkPanel_->setFrameShadow(QFrame::Raised);
    registra(fkPanel_, 0, 0);
    // The FAQ inset and its button are children of the function-key panel and move with it.
    faqInset_ = new QFrame(fkPanel_);
    faqInset_->setFrameShape(QFrame::Panel);
    faqInset_->setFrameShadow(QFrame::Sunken);
    registra(faqInset_, 0, 0);
    btFAQ_ = new QPushButton(QStringLiteral("?"), faqInset_);
    btFAQ_->setFocusPolicy(Qt::NoFocus);
    btFAQ_->setToolTip(QStringLiteral("Video di aiuto della pagina"));
    // The FAQ button is tagged so that a click on it reaches the model as an object of its own.
    registra(btFAQ_, 8, 0);
    // The balloon is a child of the mask area, with a yellow fill and a bold font. BalloonChanged
    // places it and shows it.
    balloon_ = new QLabel(maskBox_);
    balloon_->setAutoFillBackground(true);
    QPalette pb = balloon_->palette();
    pb.setColor(QPalette::Window, QColor(255, 255, 0));
    pb.setColor(QPalette::WindowText, Qt::black);
    balloon_->setPalette(pb);
    balloon_->setFont(fontBalloon_);
    balloon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    balloon_->hide();
    registra(balloon_, 6, 0);
    // The hidden box that holds the focus while no field has it.
    eventsHandler_ = new QWidget(fkPanel_);
    eventsHandler_->setFocusPolicy(Qt::NoFocus);
    eventsHandler_->setGeometry(0, 0, 1, 1);
    registra(eventsHandler_, 0, 0);
    // The window itself is tagged too, so oggettoDi never returns nullopt for it.
    registra(this, 0, 0);
}

MaskWindow::~MaskWindow() {
    // The model is a child object and goes with the window; tell it no view
    // is there any more, so nothing it does on its way reaches a half-gone
    // window.
    mask_->SetView(nullptr);
}

// The kind and index are stored as dynamic properties on the widget.
void MaskWindow::registra(QWidget* w, int tipo, int indice) {
    w->setProperty(kTipo, tipo);
    w->setProperty(kIndice, indice);
}

// Returns nullopt for a null widget or one without the kind property, so the model sees no object
// for it.
std::optional<ObjRef> MaskWindow::oggettoDi(QWidget* w) const {
    if (!w) return std::nullopt;
    const QVariant t = w->property(kTipo);
    if (!t.isValid()) return std::nullopt;
    return ObjRef{t.toInt(), w->property(kIndice).toInt()};
}

// A 12-pixel font, used for the fields, labels and tabs, and in bold for the balloon.
QFont MaskWindow::CarattereMaschere() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(12);
    return f;
}

// The low byte is red, the next is green, the third is blue, and the top byte is ignored. 0x0000FF
// gives red (255,0,0).
QColor MaskWindow::Colore(qint32 bgr) {
    const auto v = static_cast<quint32>(bgr);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

MaskWindowMetrics MaskWindow::Metrics(const Mask& mask) const {
    MaskWindowMetrics m;
    // The inner size is the header size minus fixed amounts, clamped at 0. A header width of 9120
    // twips gives 9000 twips, which is 600 px.
    m.InnerWidth = std::max(0, mask.Header().Width - 120);
    m.InnerHeight = std::max(0, mask.Header().Height - 405);
    m.FKPanelWidth = m.InnerWidth;
    m.FKPanelHeight = 600;
    m.FAQInsetWidth = 700;
    m.FKButtonWidth = 495;
    m.TwipsPerPixelX = m.TwipsPerPixelY = T;
    return m;
}

// The order matters: the window size first, then the tab strip, the mask area and the panel
// positions from the same metrics, and the controls last.
void MaskWindow::costruisci() {
    const Mask& m = *mask_;
    const MaskWindowMetrics me = Metrics(m);
    // A fixed size means the operator cannot resize the window.
    setFixedSize(px(me.InnerWidth), px(me.InnerHeight));
    if (m.TabStripVisible()) {
        tabPages_->setGeometry(pxRect(m.TabStripRect()));
        tabPages_->show();
    } else {
        tabPages_->hide();
    }
    maskBox_->setGeometry(pxRect(m.MaskBoxRect()));
    maskBox_->raise();
    // The panel sits along the bottom. With an inner height of 6000 twips, it starts at 360 px and
    // is 40 px tall.
    fkPanel_->setGeometry(0, px(me.InnerHeight - me.FKPanelHeight), px(me.InnerWidth), px(me.FKPanelHeight));
    // The inset ends 4·T twips before the right edge. An inner width of 9000 gives x = px(8240) =
    // 549 px. It is inset 4 px from the top and 8 px shorter than the panel.
    faqInset_->setGeometry(px(me.InnerWidth - me.FAQInsetWidth - 4 * T), 4, px(me.FAQInsetWidth), px(me.FKPanelHeight) - 8);
    btFAQ_->setGeometry(4, 4, faqInset_->width() - 8, faqInset_->height() - 8);
    creaControlli();
}

void MaskWindow::creaControlli() {
    const Mask& m = *mask_;
    // Slot 0 is null, so campi_[c] is field box c.
    campi_.assign(1, nullptr);
    for (int c = 1; c <= m.BoxCount(); ++c) {
        auto* e = new CampoTesto(this, c, maskBox_);
        e->setFont(font_);
        registra(e, 1, c);
        // A box's Tag is a 1-based field number into StrTags. A box whose tag is out of range
        // keeps QLineEdit's default geometry and length.
        const int f = m.Box(c).Tag;
        if (f >= 1 && f <= m.FieldCount()) {
            const MaskLibrary::StrTag& t = m.StrTags()[static_cast<size_t>(f - 1)];
            e->setGeometry(pxRect(QRect(t.Left, t.Top, t.Width, t.Height)));
            // A length of 0 or less leaves QLineEdit's default limit in place.
            if (t.Length > 0) e->setMaxLength(t.Length);
            // Field types 4 and 5 are right-aligned, and every other type is left-aligned.
            e->setAlignment(t.FieldType == 4 || t.FieldType == 5 ? Qt::AlignRight | Qt::AlignVCenter
                                                                 : Qt::AlignLeft | Qt::AlignVCenter);
        }
        campi_.push_back(e);
    }
    pulsanti_.assign(1, nullptr);
    // The buttons stay hidden until ButtonsChanged applies the model's state.
    for (int b = 1; b <= static_cast<int>(m.ButtTags().size()); ++b) {
        auto* p = new QPushButton(maskBox_);
        p->setFocusPolicy(Qt::NoFocus);
        p->hide();
        registra(p, 2, b);
        pulsanti_.push_back(p);
    }
    // The balloon is raised above the boxes and buttons just created.
    balloon_->raise();
}

// ===========================================================================
// Desktop events
// ===========================================================================

void MaskWindow::VRDataExchange_PostLoad(int data, QString& sendBack) {
    // The model lays itself out from the window's metrics; the controls are
    // made once the definitions are there, before the load action runs, so
    // the model's first changes find them. The load action itself runs
    // inside PostLoad: Mask asks the view for FieldBoxChanged etc., which
    // find no control yet and are shown again right after.
    const bool caricata = mask_->VRDataExchange_PostLoad(data, &sendBack);
    // Stops if the load failed or if the load action itself unloaded the mask, in which case
    // Unloaded has already set chiusa_.
    if (!caricata || chiusa_) return;
    costruisci();
    setWindowTitle(mask_->Caption());
    // Changes the model made during PostLoad found no controls, so every box, the buttons, the key
    // bar and the balloon are shown again here.
    for (int c = 1; c < static_cast<int>(campi_.size()); ++c) FieldBoxChanged(c);
    ButtonsChanged();
    FunctionKeyBarChanged();
    BalloonChanged();
}

void MaskWindow::VRDataExchange_ReceiveFromChild(const QString& message, const QVariant& value, MaskData* data) {
    mask_->VRDataExchange_ReceiveFromChild(message, value, data);
}

void MaskWindow::Form_Activate(int state) {
    // The context learns which window is active before the model handles the activation.
    ContestoMaschere::Corrente().FinestraAttivata(this, mask_);
    mask_->Form_Activate(state);
}

void MaskWindow::Form_Deactivate() { mask_->Form_Deactivate(); }

void MaskWindow::Form_Close() {
    // A mask that is already unloaded just closes. Otherwise the model unloads, and its Unloaded
    // callback closes the window.
    if (mask_->IsUnloaded()) Chiudi();
    else mask_->Unload();
}

void MaskWindow::Unloaded() {
    // chiusa_ is set first, so the input ports and pending timers stop reaching the model. With a
    // desktop the window is closed; without one it is only hidden.
    chiusa_ = true;
    ContestoMaschere::Corrente().FinestraChiusa(this, mask_);
    if (Desktop()) Chiudi();
    else hide();
}

// ===========================================================================
// Input port
// ===========================================================================

VRPorta MaskWindow::porta(Mask::PortAnswer a) {
    // Every answer other than Pass or Consume becomes Nessuna.
    switch (a) {
    case Mask::PortAnswer::Pass: return VRPorta::Passa;
    case Mask::PortAnswer::Consume: return VRPorta::Consuma;
    default: return VRPorta::Nessuna;
    }
}

VRPorta MaskWindow::VRInputPort_KeyDown(int keyCode, int shift) {
    // A closed window answers Nessuna to every input-port call.
    if (chiusa_) return VRPorta::Nessuna;
    // The box's text as the operator left it is the model's before any
    // action reads it.
    return porta(mask_->VRInputPort_KeyDown(keyCode, shift));
}

VRPorta MaskWindow::VRInputPort_KeyUp(int keyCode, int shift) {
    if (chiusa_) return VRPorta::Nessuna;
    return porta(mask_->VRInputPort_KeyUp(keyCode, shift));
}

VRPorta MaskWindow::VRInputPort_MouseDown(QWidget* target, int button, int shift, int x, int y) {
    if (chiusa_) return VRPorta::Nessuna;
    // The widget under the mouse becomes an ObjRef through its properties, or nullopt if it has
    // none.
    return porta(mask_->VRInputPort_MouseDown(oggettoDi(target), button, shift, x, y));
}

VRPorta MaskWindow::VRInputPort_MouseUp(QWidget* target, int button, int shift, int x, int y) {
    if (chiusa_) return VRPorta::Nessuna;
    return porta(mask_->VRInputPort_MouseUp(oggettoDi(target), button, shift, x, y));
}

VRPorta MaskWindow::VRInputPort_DoubleClick(QWidget* target, int button, int shift, int x, int y) {
    if (chiusa_) return VRPorta::Nessuna;
    return porta(mask_->VRInputPort_DoubleClick(oggettoDi(target), button, shift, x, y));
}

// The second argument is not passed on to the model.
VRPorta MaskWindow::VRInputPort_NCMouseDown(int button, int) {
    if (chiusa_) return VRPorta::Nessuna;
    return porta(mask_->VRInputPort_NCMouseDown(button));
}

VRPorta MaskWindow::VRInputPort_NCDoubleClick(int button, int) {
    if (chiusa_) return VRPorta::Nessuna;
    return porta(mask_->VRInputPort_NCDoubleClick(button));
}

// ===========================================================================
// What the model changed
// ===========================================================================

void MaskWindow::FieldBoxChanged(int control) {
    // Before creaControlli runs, campi_ is empty, so every call is ignored.
    if (control < 1 || control >= static_cast<int>(campi_.size())) return;
    CampoTesto* e = campi_[static_cast<size_t>(control)];
    const Mask::FieldBox& b = mask_->Box(control);
    // The disabled Base colour is set to the model's back colour, so a disabled box keeps the
    // colour the model gave it.
    e->Mostra(b);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, Colore(b.BackColor));
    p.setColor(QPalette::Text, Colore(b.ForeColor));
    p.setColor(QPalette::Disabled, QPalette::Base, Colore(b.BackColor));
    e->setPalette(p);
    e->setEnabled(b.Enabled);
    // The box's sunken edge is painted by the mask area, so a change in visibility repaints that
    // area.
    if (e->isVisible() != b.Visible) {
        e->setVisible(b.Visible);
        maskBox_->update();
    }
}

void MaskWindow::LabelChanged(int) { maskBox_->update(); }

void MaskWindow::PageShown(int) {
    // A page change repaints the labels, frames and tabs and applies the buttons again.
    maskBox_->update();
    tabPages_->update();
    ButtonsChanged();
}

void MaskWindow::CaptionChanged(const QString& caption) { setWindowTitle(caption); }

void MaskWindow::ButtonsChanged() {
    for (int b = 1; b < static_cast<int>(pulsanti_.size()); ++b) {
        QPushButton* p = pulsanti_[static_cast<size_t>(b)];
        // ButtonAppearance may return null; then only the visible and enabled state is applied.
        const Mask::ButtonLook* l = mask_->ButtonAppearance(b);
        if (l) {
            p->setGeometry(pxRect(QRect(l->Left, l->Top, l->Width, l->Height)));
            p->setText(l->Caption);
            p->setToolTip(l->ToolTip);
            QIcon icona;
            if (!l->Picture.isEmpty()) {
                const QPixmap pm(ContestoMaschere::Corrente().RisolviPercorso(l->Picture));
                if (!pm.isNull()) {
                    icona = QIcon(pm);
                    // The icon is at most the button's size minus 4 px in each direction.
                    p->setIconSize(pm.size().boundedTo(p->size() - QSize(4, 4)));
                }
            }
            p->setIcon(icona);
            // A negative BackColor clears the style sheet, so the button keeps its default look.
            if (l->BackColor >= 0) {
                p->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #404040; }")
                                     .arg(Colore(l->BackColor).name()));
            } else {
                p->setStyleSheet(QString());
            }
        }
        const Mask::ButtonState& s = mask_->Button(b);
        p->setVisible(s.Visible);
        p->setEnabled(s.Enabled);
    }
}

void MaskWindow::FunctionKeyBarChanged() {
    const auto& barra = mask_->FunctionKeyBar();
    const MaskWindowMetrics me = Metrics(*mask_);
    // The vectors grow to the bar's size plus one, with null in slot 0, and they never shrink. For
    // a bar of 3 slots they hold a null and 3 buttons; slots beyond the bar are hidden below.
    while (fkButtons_.size() < barra.size() + 1) {
        if (fkButtons_.empty()) {
            fkButtons_.push_back(nullptr);
            fkLabels_.push_back(nullptr);
            continue;
        }
        auto* b = new QPushButton(fkPanel_);
        b->setFocusPolicy(Qt::NoFocus);
        registra(b, 4, static_cast<int>(fkButtons_.size()));
        auto* l = new QLabel(fkPanel_);
        l->setFont(font_);
        fkButtons_.push_back(b);
        fkLabels_.push_back(l);
    }
    if (fkButtons_.empty()) return;
    // Buttons and labels start 8 px from the panel's top, and their height is the panel's height
    // minus 16: 600 twips gives 40 − 16 = 24 px.
    const int alto = 8;
    const int altezza = px(me.FKPanelHeight) - 16;
    for (size_t i = 1; i < fkButtons_.size(); ++i) {
        QPushButton* b = fkButtons_[i];
        QLabel* l = fkLabels_[i];
        // A slot beyond the current bar, or one the model marks not Visible, is hidden.
        if (i > barra.size() || !barra[i - 1].Visible) {
            b->hide();
            l->hide();
            continue;
        }
        const Mask::FKSlot& s = barra[i - 1];
        b->setText(s.KeyLabel);
        b->setGeometry(px(s.ButtonLeft), alto, px(me.FKButtonWidth), altezza);
        b->setEnabled(s.Enabled);
        l->setText(s.Caption);
        l->setGeometry(px(s.LabelLeft), alto, px(s.LabelWidth), altezza);
        QPalette p = l->palette();
        // A Grey slot draws its caption in grey; any other slot draws it in black.
        p.setColor(QPalette::WindowText, s.Grey ? QColor(0x80, 0x80, 0x80) : Qt::black);
        l->setPalette(p);
        b->show();
        l->show();
    }
}

void MaskWindow::TabRowsChanged() { tabPages_->update(); }

void MaskWindow::BalloonChanged() {
    const Mask::Balloon& b = mask_->ErrorBalloon();
    balloon_->setText(b.Text);
    // Width and height are at least 1 px, even for an empty balloon.
    balloon_->setGeometry(px(b.Left), px(b.Top), std::max(1, px(b.Width)), std::max(1, px(b.Height)));
    balloon_->raise();
    balloon_->setVisible(b.Visible);
}

void MaskWindow::RefreshMaskBox() {
    maskBox_->update();
    tabPages_->update();
}

void MaskWindow::FocusChanged() {
    if (chiusa_) return;
    // The field that has the model's focus gets the keyboard focus. A field index out of range, or
    // any other focus kind, sends the focus to eventsHandler_.
    if (mask_->Focus() == Mask::FocusKind::Field) {
        const int c = mask_->FocusControl();
        if (c >= 1 && c < static_cast<int>(campi_.size())) {
            campi_[static_cast<size_t>(c)]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    eventsHandler_->setFocus(Qt::OtherFocusReason);
}

QSize MaskWindow::TextSize(const QString& text) const {
    const QFontMetrics fm(fontBalloon_);
    // fm.size with flags 0 measures text over several lines. Pixels times T gives twips: 60×13 px
    // becomes 900×195.
    const QSize s = fm.size(0, text);
    return QSize(s.width() * T, s.height() * T);
}

bool MaskWindow::WindowEnabled() const { return isEnabled(); }

// With no desktop, the window always counts as active.
bool MaskWindow::IsActiveWindow() const { return Desktop() ? Desktop()->ActiveWindow() == this : true; }

void MaskWindow::PlaySound(const QString& path) { Suono::Riproduci(ContestoMaschere::Corrente().RisolviPercorso(path)); }

void MaskWindow::Beep() { QApplication::beep(); }

void MaskWindow::FieldFull(int control) {
    if (control < 1 || control >= static_cast<int>(campi_.size())) return;
    CampoTesto* e = campi_[static_cast<size_t>(control)];
    QPalette p = e->palette();
    // The box flashes red for kLampoCampoPienoMs.
    p.setColor(QPalette::Base, QColor(255, 96, 96));
    e->setPalette(p);
    // The box's own colours come back from the model, unless the window
    // went in the meantime.
    QPointer<MaskWindow> finestra(this);
    // this as the context object drops the timer if the window is destroyed. The QPointer and the
    // chiusa_ check skip a window that is gone or has unloaded. FieldBoxChanged then restores the
    // model's colours.
    QTimer::singleShot(kLampoCampoPienoMs, this, [finestra, control] {
        if (finestra && !finestra->chiusa_) finestra->FieldBoxChanged(control);
    });
}

void MaskWindow::FunctionEnded(int functionId) {
    if (Desktop()) Desktop()->NotificaFineFunzione(functionId);
}

bool MaskWindow::ClosingProject() const {
    return ContestoMaschere::Corrente().ChiusuraProgetto();
}

// With no hook set, no help window opens and the answer is false.
bool MaskWindow::OpenHelpWindow(Mask&) { return apriHelp() ? apriHelp()(*this) : false; }

void MaskWindow::ShowFAQ(Mask& mask, bool fromKey) {
    if (mostraFAQ()) mostraFAQ()(mask, fromKey);
}

void MaskWindow::PlayVideo(const QString& folder, const QString& file) {
    if (mostraVideo()) mostraVideo()(folder, file);
}

Mask* MaskWindow::ParentMask() const {
    if (!Desktop()) return nullptr;
    // A parent that is not a MaskWindow, or no parent at all, gives nullptr.
    auto* w = dynamic_cast<MaskWindow*>(Desktop()->GetParentWindow(this));
    return w ? w->mask_ : nullptr;
}

Mask* MaskWindow::ChildMask() const {
    if (!Desktop()) return nullptr;
    auto* w = dynamic_cast<MaskWindow*>(Desktop()->GetChildWindow(this));
    return w ? w->mask_ : nullptr;
}

// ===========================================================================
// Parts, for tests and drawing code
// ===========================================================================

QLineEdit* MaskWindow::StrField(int control) const {
    // Out-of-range numbers, including 0, give nullptr.
    return control >= 1 && control < static_cast<int>(campi_.size()) ? campi_[static_cast<size_t>(control)] : nullptr;
}

QPushButton* MaskWindow::Button(int button) const {
    return button >= 1 && button < static_cast<int>(pulsanti_.size()) ? pulsanti_[static_cast<size_t>(button)] : nullptr;
}

QPushButton* MaskWindow::FKButton(int position) const {
    return position >= 1 && position < static_cast<int>(fkButtons_.size()) ? fkButtons_[static_cast<size_t>(position)]
                                                                          : nullptr;
}

QLabel* MaskWindow::FKLabel(int position) const {
    return position >= 1 && position < static_cast<int>(fkLabels_.size()) ? fkLabels_[static_cast<size_t>(position)]
                                                                         : nullptr;
}

QWidget* MaskWindow::MaskBox() const { return maskBox_; }
QWidget* MaskWindow::TabPages() const { return tabPages_; }
QLabel* MaskWindow::ErrDisplay() const { return balloon_; }
QWidget* MaskWindow::EventsHandler() const { return eventsHandler_; }

QLineEdit* MaskWindow::CampoDi(const QString& nome) const {
    // The name gives a 1-based field number, and that field's ControlIndex gives the box; an
    // unknown name gives nullptr.
    const int f = mask_->NumeroKampo(nome);
    if (f < 1 || f > mask_->FieldCount()) return nullptr;
    return StrField(mask_->StrTags()[static_cast<size_t>(f - 1)].ControlIndex);
}
