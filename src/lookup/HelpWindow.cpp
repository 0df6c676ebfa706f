/*
 * Puts the Help model on screen and feeds it the operator's input. Each widget event calls one
 * model event and then dopo, which redraws everything from the model with Aggiorna unless the
 * window has closed. While Aggiorna writes the model's geometry, texts, colours, scroll range and
 * focus into the widgets, it sets aggiornando_, so the signals its own writes provoke are not
 * taken for the operator's. The constructor gives the model its parent channel and its measuring
 * hooks before Form_Load. The desktop later calls VRDataExchange_PostLoad, which takes the request
 * and shows the first page.
 */
#include "lookup/HelpWindow.h"

#include "masks/MaskWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Twips per pixel. px truncates, so 240 twips become 16 pixels and 7 twips become 0; that is why
// widget sizes below are clamped to at least 1.
constexpr int T = HelpWindow::Twips;
int px(int twips) { return twips / T; }

// The model packs red in the low byte, so 0x0000FF is pure red here. Each byte is pulled out on
// its own instead of handing the number to QColor, which would read the bytes in the other order.
QColor colore(qint32 bgr) {
    const auto v = static_cast<quint32>(bgr);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace

// The grid: shows the page the model filled; clicks, drags and double clicks
// go to the model, and a key the input port let through belongs to the
// search box.
class HelpWindow::Griglia : public QTableWidget {
public:
    explicit Griglia(HelpWindow* w) : QTableWidget(w), w_(w) {
        horizontalHeader()->hide();
        verticalHeader()->hide();
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::NoSelection);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrap(true);
        setFocusPolicy(Qt::ClickFocus);
        setShowGrid(true);
        setStyleSheet(QStringLiteral("QTableWidget { gridline-color: #C0C0C0; }"));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // The input port has made the search box current for this key: it
        // is typed there.
        if (w_->ricerca_->isEnabled()) {
            w_->ricerca_->setFocus(Qt::OtherFocusReason);
            // sendEvent delivers the key at once, so the box types it and emits textEdited, which
            // reaches SSearch_Change through the connection made in creaControlli.
            QApplication::sendEvent(w_->ricerca_, e);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Only left presses select. rowAt gives -1 below the last row, and that value is passed to
        // the model as it is.
        if (e->button() != Qt::LeftButton) return;
        w_->model_.Grid1_Click(rowAt(e->position().toPoint().y()));
        w_->dopo();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Any held button is reported, so the model can tell a drag across rows from a plain
        // hover.
        w_->model_.Grid1_MouseMove(rowAt(e->position().toPoint().y()), e->buttons() != Qt::NoButton);
        w_->dopo();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        w_->model_.Grid1_DblClick(rowAt(e->position().toPoint().y()));
        w_->dopo();
    }
    // Left empty so the table's own release handling does not run; selection stays entirely with
    // the model.
    void mouseReleaseEvent(QMouseEvent*) override {}
    // The grid holds one page: the wheel moves through the result as the
    // scroll bar does.
    void wheelEvent(QWheelEvent* e) override { QApplication::sendEvent(w_->scroll_, e); }

private:
    HelpWindow* w_;
};

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent), model_([this](const QString& messaggio, const QVariant& valore, MaskData* dati) {
          // Messages go to the parent only once the window has a desktop; before that they are
          // dropped.
          if (Desktop()) Desktop()->SendToParent(this, messaggio, valore, dati);
      }) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(8.25);
    setFont(f);
    setWindowTitle(QStringLiteral("Maschera di Help"));
    creaControlli();

    const QFontMetrics fm(font());
    model_.MisuraTesto = [fm](const QString& testo, int larghezza) {
        // Wrapped height is the bounding box of the text in a column of the given width with room
        // for any height, converted back to twips. Widths under 15 twips measure in a column one
        // pixel wide.
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, px(larghezza)), 100000),
                                        static_cast<int>(Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop), testo);
        return r.height() * T;
    };
    model_.LarghezzaTesto = [fm](const QString& testo) { return fm.horizontalAdvance(testo) * T; };
    model_.FinestraAttiva = [this] { return isEnabled(); };
    model_.AllaChiusura = [this] {
        // chiusa_ is set before Chiudi, so later calls to dopo, Form_Close and the input port stop
        // using the model.
        chiusa_ = true;
        Chiudi();
    };
    // The first Aggiorna shows the state that Form_Load left, before any request has been loaded.
    model_.Form_Load();
    Aggiorna();
}

HelpWindow::~HelpWindow() = default;

QTableWidget* HelpWindow::Grid1() const { return griglia_; }

void HelpWindow::creaControlli() {
    griglia_ = new Griglia(this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    // The bar and the buttons never take the focus, so keys stay with the grid or the search box
    // and reach the model through the input port.
    scroll_->setFocusPolicy(Qt::NoFocus);
    ricerca_ = new QLineEdit(this);
    ricerca_->setObjectName(QStringLiteral("SSearch"));
    QFont grassetto = font();
    grassetto.setBold(true);
    ok_ = new QPushButton(QStringLiteral("Accetta"), this);
    annulla_ = new QPushButton(QStringLiteral("Annulla"), this);
    for (QPushButton* b : {ok_, annulla_}) {
        b->setFont(grassetto);
        b->setFocusPolicy(Qt::NoFocus);
        // With auto-default off, Enter presses no button; it reaches the model as TastoInvio
        // instead.
        b->setAutoDefault(false);
    }

    connect(ricerca_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (aggiornando_) return;
        // textEdited fires only for the operator's typing, never for setText. hasFocus tells the
        // model whether the box is the active control.
        model_.SSearch_Change(t, ricerca_->hasFocus());
        dopo();
    });
    // Only the operator's own clicks and drags are moves: the program's
    // setting of the value is made with the signals held back.
    connect(scroll_, &QScrollBar::actionTriggered, this, [this](int azione) {
        // A drag is followed by sliderMoved; a move without the thumb held
        // is the wheel, a step like the arrows'.
        if (aggiornando_ || azione == QAbstractSlider::SliderNoAction) return;
        // While the thumb is held, positions arrive through sliderMoved as VScroll1_Scroll; the
        // single Change comes on release.
        if (azione == QAbstractSlider::SliderMove && scroll_->isSliderDown()) return;
        model_.VScroll1_Change(scroll_->sliderPosition());
        dopo();
    });
    connect(scroll_, &QScrollBar::sliderMoved, this, [this](int valore) {
        if (aggiornando_) return;
        model_.VScroll1_Scroll(valore);
        dopo();
    });
    connect(scroll_, &QScrollBar::sliderReleased, this, [this] {
        model_.VScroll1_Change(scroll_->sliderPosition());
        dopo();
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        model_.BOk_Click();
        dopo();
    });
    connect(annulla_, &QPushButton::clicked, this, [this] {
        model_.BCancel_Click();
        dopo();
    });
}

bool HelpWindow::ApriDaMaschera(MaskWindow& maschera) {
    VRDesktop* d = maschera.Desktop();
    if (!d) return false;
    auto* finestra = new HelpWindow;
    VRFinestra* genitore = &maschera;
    // The new window is handed to the desktop as a child of the mask window.
    const bool aperta = d->OpenChildWindow(genitore, finestra, QStringLiteral("VRI"), QStringLiteral("VRE"), 0);
    // A window the desktop never took is ours to delete; one it took goes
    // with its frame.
    if (!finestra->SubWindow()) delete finestra;
    return aperta;
}

// ===========================================================================
// Desktop events
// ===========================================================================

void HelpWindow::VRDataExchange_PostLoad(int, QString&) {
    const QFontMetrics fm(font());
    try {
        // The row height is the default 240 twips or the font height plus 3 pixels, whichever is
        // larger: a 13-pixel font gives (13 + 3) * 15 = 240.
        model_.VRE_PostLoad(std::max(Help::AltezzaRigaPredefinita, (fm.height() + 3) * T));
    } catch (const Dao::DaoError& e) {
        // A query the archive refuses: the window shows nothing, and any way
        // out answers the empty text.
        model_.Cancelled = model_.NoRows = true;
        model_.BOkAbilitato = false;
        // A default Griglia has no rows or columns at the designed place, so Aggiorna empties the
        // table.
        model_.Grid = Help::Griglia{};
        QWidget::setWindowTitle(model_.Caption);
        Aggiorna();
        qWarning("Lookup window: %s", qPrintable(e.Description()));
        return;
    }
    Aggiorna();
}

void HelpWindow::Form_Activate(int) {
    // Shown now: the focus goes where the model put it.
    if (!chiusa_ && !model_.Chiusa) Aggiorna();
}

void HelpWindow::Form_Close() {
    // Once the model has closed, only the frame is closed. Otherwise the close box goes through
    // Form_QueryUnload and Scarica, and Scarica ends in AllaChiusura, which calls Chiudi.
    if (chiusa_) {
        Chiudi();
        return;
    }
    model_.Form_QueryUnload();
    model_.Scarica();
}

VRPorta HelpWindow::VRInputPort_KeyDown(int keyCode, int shift) {
    if (chiusa_) return VRPorta::Nessuna;
    // The model sees every key first; its answer is translated into the desktop's VRPorta.
    const Help::Porta r = model_.VRI_KeyDown(keyCode, shift);
    dopo();
    return r == Help::Porta::Consuma ? VRPorta::Consuma : VRPorta::Nessuna;
}

void HelpWindow::dopo() {
    if (chiusa_ || model_.Chiusa) return;
    Aggiorna();
}

// ===========================================================================
// The model on screen
// ===========================================================================

void HelpWindow::Aggiorna() {
    const Help& m = model_;
    aggiornando_ = true;
    setWindowTitle(m.Caption);
    // The fixed size comes from the model's content size, so the operator cannot resize the
    // window.
    setFixedSize(px(m.ContentWidth), px(m.ContentHeight));

    const Help::Griglia& g = m.Grid;
    griglia_->setGeometry(px(g.Sinistra), px(g.Alto), std::max(1, px(g.Larghezza)), std::max(1, px(g.Altezza)));
    griglia_->setRowCount(g.Righe);
    griglia_->setColumnCount(g.Colonne);
    const QColor selezioneSfondo(0, 64, 128), selezioneTesto(0, 255, 255);
    for (int c = 0; c < g.Colonne; ++c) {
        griglia_->setColumnWidth(c, std::max(1, px(g.LarghezzeColonne[static_cast<size_t>(c)])));
        // Columns left of PrimaColonna are hidden, not removed, so a sideways move keeps their
        // texts and widths.
        griglia_->setColumnHidden(c, c < g.PrimaColonna);
    }
    for (int r = 0; r < g.Righe; ++r) {
        griglia_->setRowHeight(r, std::max(1, px(g.AltezzeRighe[static_cast<size_t>(r)])));
        const bool scelta = r == g.RigaSelezionata;
        for (int c = 0; c < g.Colonne; ++c) {
            QTableWidgetItem* it = griglia_->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                griglia_->setItem(r, c, it);
            }
            const QString& testo = g.Testi[static_cast<size_t>(r)][static_cast<size_t>(c)];
            // A cell's text is set only when it differs, so an unchanged page is not rewritten on
            // every event.
            if (it->text() != testo) it->setText(testo);
            it->setTextAlignment((g.AllineaDestra[static_cast<size_t>(c)] ? Qt::AlignRight : Qt::AlignLeft) |
                                 Qt::AlignVCenter);
            // The highlighted row is dark blue with cyan text; the other rows take their
            // background from Sfondo.
            it->setBackground(scelta ? selezioneSfondo : colore(g.Sfondo(r)));
            it->setForeground(scelta ? selezioneTesto : QColor(Qt::black));
        }
    }

    scroll_->setGeometry(px(m.Scorrimento.Sinistra), px(g.Alto), px(Help::LarghezzaScorrimento),
                         std::max(1, px(m.Scorrimento.Altezza)));
    // Signals are held back while the range and value are set, so a value set by the program never
    // reaches VScroll1_Change. When the result is empty, the maximum is clamped to the minimum.
    scroll_->blockSignals(true);
    scroll_->setRange(m.Scorrimento.Min, std::max(m.Scorrimento.Min, m.Scorrimento.Max));
    scroll_->setValue(m.Scorrimento.Valore);
    scroll_->blockSignals(false);
    scroll_->setEnabled(!m.NoRows);

    ricerca_->setGeometry(px(Help::RicercaSinistra), px(m.ControlliAlto), std::max(1, px(m.RicercaLarghezza)),
                          px(Help::AltezzaRicerca));
    if (ricerca_->text() != m.TestoRicerca) ricerca_->setText(m.TestoRicerca);
    // The whole text is selected again on each redraw for as long as the model says it is.
    if (m.RicercaSelezionata) ricerca_->selectAll();
    ok_->setGeometry(px(m.BOkSinistra), px(m.ControlliAlto), px(Help::LarghezzaPulsante), px(Help::AltezzaPulsante));
    annulla_->setGeometry(px(m.BCancelSinistra), px(m.ControlliAlto), px(Help::LarghezzaPulsante),
                          px(Help::AltezzaPulsante));
    ok_->setEnabled(m.BOkAbilitato);

    // Focus is set last, after the geometry. Nessuno leaves the focus where it is.
    if (m.FuocoSu == Help::Fuoco::Ricerca) ricerca_->setFocus(Qt::OtherFocusReason);
    else if (m.FuocoSu == Help::Fuoco::Griglia) griglia_->setFocus(Qt::OtherFocusReason);
    aggiornando_ = false;
}
