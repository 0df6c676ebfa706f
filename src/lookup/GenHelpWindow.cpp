/*
 * Shows the GenHelp list model as a Qt window and forwards the window's events to it. Apri,
 * installed as the GenHelpSel hook by Installa, makes the window over the current mask or on its
 * own, then hands it a copy of the parameters. Each click, key or button calls the model first and
 * then dopo, which redraws everything from the model through Aggiorna unless the model has closed.
 * The flag aggiornando_ stops the grid's own current-cell signal from echoing Aggiorna's changes
 * back into the model.
 */
#include "lookup/GenHelpWindow.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "lookup/GenHelpSel.h"
#include "masks/MaskWindow.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr int T = GenHelpWindow::Twips;
int px(int twips) { return twips / T; }

// Unpacks blue*65536 + green*256 + red, low byte red: 16579770 gives (186, 252, 252), the light
// cyan of the highlighted line.
QColor colore(qint32 bgr) {
    const auto v = static_cast<quint32>(bgr);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace

// The grid: the line under a click or a drag goes to the model; the arrows,
// page keys, Home and End move the current line as the grid's own.
class GenHelpWindow::Griglia : public QTableWidget {
public:
    explicit Griglia(GenHelpWindow* w) : QTableWidget(w), w_(w) {
        horizontalHeader()->hide();
        verticalHeader()->hide();
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::NoSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrap(true);
        setFocusPolicy(Qt::StrongFocus);
        setStyleSheet(QStringLiteral("QTableWidget { gridline-color: #C0C0C0; background: white; }"));
        // The guard keeps setCurrentCell in Aggiorna from reporting a move the model made itself;
        // -1 comes when the grid has no current cell.
        connect(this, &QTableWidget::currentCellChanged, this, [this](int riga, int, int, int) {
            if (w_->aggiornando_ || riga < 0) return;
            w_->model_.Grid1_RigaCambiata(riga);
            w_->dopo();
        });
    }

protected:
    // The base handler is not called, so the grid never moves its own current cell on a click; the
    // model decides and Aggiorna shows it. A click below the last line (rowAt -1) reaches no model
    // method but still redraws.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int r = rowAt(e->position().toPoint().y());
        if (r >= 0) w_->model_.Grid1_Click(r);
        w_->dopo();
    }
    // Without mouse tracking, Qt sends moves only while a button is held, so this mostly reports
    // drags.
    void mouseMoveEvent(QMouseEvent* e) override {
        const int r = rowAt(e->position().toPoint().y());
        if (r >= 0) w_->model_.Grid1_MouseMove(r, e->buttons() != Qt::NoButton);
        w_->dopo();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int r = rowAt(e->position().toPoint().y());
        if (r >= 0) w_->model_.Grid1_DblClick(r);
        w_->dopo();
    }
    // Swallowed so the base class does not act on a press it never saw.
    void mouseReleaseEvent(QMouseEvent*) override {}

private:
    GenHelpWindow* w_;
};

GenHelpWindow::GenHelpWindow(std::function<MaskData*()> datiGenitore, QWidget* parent)
    : QWidget(parent), model_(std::move(datiGenitore)) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(8.25);
    setFont(f);
    setWindowTitle(QStringLiteral("Help"));

    lHead_ = new QLabel(this);
    lHead_->setFrameShape(QFrame::Box);
    griglia_ = new Griglia(this);
    panel_ = new QFrame(this);
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Raised);
    QFont pulsante(QStringLiteral("Liberation Sans"));
    pulsante.setPointSizeF(8.25);
    pulsante.setBold(true);
    auto crea = [&](const QString& testo, const QString& etichetta, QPushButton*& b, QLabel*& l) {
        b = new QPushButton(testo, panel_);
        b->setFont(pulsante);
        // No focus and no auto-default keep every key, Enter included, on the grid and thus on
        // VRInputPort_KeyDown.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        l = new QLabel(etichetta, panel_);
        l->setFont(pulsante);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        l->setPalette(p);
    };
    crea(QStringLiteral("Esc"), QStringLiteral("- Abbandona"), bCancel_, lCancel_);
    crea(QStringLiteral("Invio"), QStringLiteral("- Seleziona"), bOk_, lOk_);
    crea(QStringLiteral("F3"), QStringLiteral("- Cerca"), bSearch_, lSearch_);
    crea(QStringLiteral("F7"), QStringLiteral("- Stampa"), bPrint_, lPrint_);
    connect(bCancel_, &QPushButton::clicked, this, [this] {
        model_.BCancel_Click();
        dopo();
    });
    connect(bOk_, &QPushButton::clicked, this, [this] {
        model_.BOk_Click();
        dopo();
    });
    connect(bSearch_, &QPushButton::clicked, this, [this] {
        model_.BSearch_Click();
        dopo();
    });
    connect(bPrint_, &QPushButton::clicked, this, [this] {
        model_.BPrint_Click();
        dopo();
    });

    const QFontMetrics fm(font());
    // Twips width in, twips height out: the width is turned into pixels (at least 1), the text
    // wrapped in a very tall box, and the pixel height multiplied back by T.
    model_.MisuraTesto = [fm](const QString& testo, int larghezza) {
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, px(larghezza)), 100000),
                                        static_cast<int>(Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop), testo);
        return r.height() * T;
    };
    model_.StatoDesktop = [] { return Library::TestStatoDesktop(); };
    // chiusa_ is set before Chiudi so events arriving during or after the close find the window
    // already done.
    model_.AllaChiusura = [this] {
        chiusa_ = true;
        Chiudi();
    };
}

GenHelpWindow::~GenHelpWindow() = default;

QTableWidget* GenHelpWindow::Grid1() const { return griglia_; }

void GenHelpWindow::Installa() {
    GenHelpSel::ImpostaApriFinestra([](const MaskData& parametri) { Apri(parametri); });
}

void GenHelpWindow::Apri(const MaskData& parametri) {
    Ambiente& a = Ambiente::Corrente();
    VRDesktop* d = a.DesktopControl;
    if (!d) return;
    MaskData copia;
    // MaskData positions start at 1; the window gets this copy.
    for (int i = 1; i <= parametri.Count(); ++i) copia.Add(parametri.KeyAt(i), parametri.ItemAt(i));
    auto* maschera = dynamic_cast<MaskWindow*>(a.CurrentForm);
    // Without a mask, the answer callback returns null and the model writes nothing.
    if (!maschera) {
        // Asked from the menu or from a window that is not a mask (the
        // change list, the F.A.Q.): nobody waits for a choice, so the list
        // opens on its own and its answer goes nowhere.
        auto* finestra = new GenHelpWindow([]() -> MaskData* { return nullptr; });
        const bool aperta = d->OpenWindow(finestra, QString(), QStringLiteral("VRI"), QStringLiteral("VRE"), 0);
        // A window the desktop did not adopt as a subwindow has no owner and is deleted here; a
        // window that was adopted but not opened gets no parameters.
        if (!finestra->SubWindow()) {
            delete finestra;
            return;
        }
        if (aperta) finestra->VRDataExchange_ReceiveFromParent(QStringLiteral("GenHelp"), QVariant(), &copia);
        return;
    }
    // The answer goes to the mask that asked, as long as it is open.
    QPointer<MaskWindow> genitore(maschera);
    // The QPointer turns null when the mask is destroyed, so a late choice finds no Data instead
    // of a freed one.
    auto* finestra = new GenHelpWindow([genitore]() -> MaskData* { return genitore ? &genitore->Model().Data() : nullptr; });
    VRFinestra* padre = maschera;
    const bool aperta = d->OpenChildWindow(padre, finestra, QStringLiteral("VRI"), QStringLiteral("VRE"), 0);
    if (!finestra->SubWindow()) {
        delete finestra;
        return;
    }
    if (!aperta) return;
    d->SendToChild(padre, QStringLiteral("GenHelp"), QVariant(), &copia);
}

// ===========================================================================
// Desktop events
// ===========================================================================

void GenHelpWindow::VRDataExchange_PostLoad(int data, QString&) {
    const QFontMetrics fm(font());
    // The base row height is one font line plus 3 pixels, in twips, never below the default: a
    // 13-pixel font gives 16 * T.
    model_.VRE_PostLoad(data, std::max(GenHelp::AltezzaRigaPredefinita, (fm.height() + 3) * T));
    Aggiorna();
}

void GenHelpWindow::VRDataExchange_ReceiveFromParent(const QString&, const QVariant&, MaskData* data) {
    if (!data) return;
    model_.VRE_ReceiveFromParent(*data);
    // The model may close while reading the parameters; the widgets are then not touched.
    if (model_.Chiusa) return;
    Aggiorna();
    // Start sized the window for its list: centred again in the main
    // window's area.
    if (QMdiSubWindow* s = SubWindow()) {
        s->adjustSize();
        if (QMdiArea* area = s->mdiArea()) {
            const QSize a = area->viewport()->size();
            // Centred in the MDI viewport, clamped at 0 so a window larger than the area starts at
            // its top-left corner.
            s->move(std::max(0, (a.width() - s->width()) / 2), std::max(0, (a.height() - s->height()) / 2));
        }
    }
    // Focus on the grid makes the arrow, page, Home and End keys move the current line.
    griglia_->setFocus(Qt::OtherFocusReason);
}

void GenHelpWindow::Form_Activate(int) {
    if (chiusa_) return;
    model_.Form_Activate();
    griglia_->setFocus(Qt::OtherFocusReason);
}

void GenHelpWindow::Form_Close() {
    // After the model has closed, the close box only finishes the close; otherwise the model
    // decides, and closes through AllaChiusura.
    if (chiusa_) {
        Chiudi();
        return;
    }
    model_.Form_Close();
}

VRPorta GenHelpWindow::VRInputPort_KeyDown(int keyCode, int shift) {
    if (chiusa_) return VRPorta::Nessuna;
    const GenHelp::Porta r = model_.VRI_KeyDown(keyCode, shift);
    dopo();
    // Keys after closing, or not used by the model, pass on unconsumed.
    return r == GenHelp::Porta::Consuma ? VRPorta::Consuma : VRPorta::Nessuna;
}

void GenHelpWindow::dopo() {
    if (chiusa_ || model_.Chiusa) return;
    Aggiorna();
}

// ===========================================================================
// The model on screen
// ===========================================================================

void GenHelpWindow::Aggiorna() {
    const GenHelp& m = model_;
    const GenHelp::Disposizione& g = m.Geometria();
    // Cleared again at the end; every grid change in between is kept from the model.
    aggiornando_ = true;
    setWindowTitle(m.Caption);
    // The fixed client size is the model's window size less 120 twips wide and 405 high.
    setFixedSize(px(g.LarghezzaFinestra - 120), px(g.AltezzaFinestra - 405));

    // The heading ends where the grid begins: laid over the grid's top, it
    // hid half of the first row.
    lHead_->setGeometry(px(g.GrigliaSinistra), 0, px(g.LarghezzaIntestazione), px(g.GrigliaAlto));
    QFont testa(m.FontLHead.isEmpty() ? QStringLiteral("Courier New") : m.FontLHead);
    testa.setPointSize(9);
    testa.setBold(true);
    lHead_->setFont(testa);
    lHead_->setText(m.TestoLHead);

    // The grid's width adds the scroll bar's to the model's grid width.
    griglia_->setGeometry(px(g.GrigliaSinistra), px(g.GrigliaAlto), px(g.LarghezzaGriglia + g.LarghezzaScorrimento),
                          px(g.AltezzaGriglia));
    const auto& righe = m.Righe();
    griglia_->setRowCount(m.RowCount());
    // At least one column, so an empty list still has a column 0 for the items.
    griglia_->setColumnCount(std::max(1, m.ColumnCount()));
    for (int c = 0; c < griglia_->columnCount(); ++c) {
        griglia_->setColumnWidth(c, px(GenHelp::LarghezzaColonna));
        // Only the text column shows; the value columns stay in the grid.
        griglia_->setColumnHidden(c, c != m.PrimaColonnaVisibile() || c > 0);
    }
    for (int r = 0; r < m.RowCount(); ++r) {
        const GenHelp::Riga& riga = righe[static_cast<size_t>(r)];
        // At least 1 pixel, since a row height under one pixel rounds down to 0.
        griglia_->setRowHeight(r, std::max(1, px(riga.Altezza)));
        QTableWidgetItem* it = griglia_->item(r, 0);
        if (!it) {
            it = new QTableWidgetItem;
            griglia_->setItem(r, 0, it);
        }
        // Items are reused between redraws, and the text is set only when it changes.
        if (it->text() != riga.Testo) it->setText(riga.Testo);
        QFont f(riga.Font);
        f.setBold(true);
        it->setFont(f);
        it->setForeground(colore(riga.Colore));
        // The background comes from SfondoMostrato, so the highlighted line shows light cyan over
        // its band.
        it->setBackground(colore(m.SfondoMostrato(r)));
        it->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // An empty list keeps no current cell; the call below cannot echo back while aggiornando_ is
    // set.
    if (!m.NoRows && m.RowCount() > 0) {
        griglia_->setCurrentCell(m.RigaCorrente(), 0);
        griglia_->scrollToItem(griglia_->item(m.RigaCorrente(), 0));
    }

    panel_->setGeometry(px(g.GrigliaSinistra), px(g.PannelloAlto), px(g.LarghezzaPannello), px(g.AltezzaPannello));
    // Buttons sit 60 twips below the panel's top and 315 high; labels 120 below and 255 high, with
    // left edges from Geometria, which Start spreads.
    const int alto = px(60), altoEtichetta = px(120), altezza = px(315), altezzaEtichetta = px(255);
    bCancel_->setGeometry(px(g.BCancel), alto, px(g.LarghezzaPulsante), altezza);
    lCancel_->setGeometry(px(g.LCancel), altoEtichetta, px(g.LarghezzaLCancel), altezzaEtichetta);
    bOk_->setGeometry(px(g.BOk), alto, px(g.LarghezzaPulsante), altezza);
    lOk_->setGeometry(px(g.LOk), altoEtichetta, px(g.LarghezzaLOk), altezzaEtichetta);
    bSearch_->setGeometry(px(g.BSearch), alto, px(g.LarghezzaPulsante), altezza);
    lSearch_->setGeometry(px(g.LSearch), altoEtichetta, px(g.LarghezzaLSearch), altezzaEtichetta);
    bPrint_->setGeometry(px(g.BPrint), alto, px(g.LarghezzaPulsante), altezza);
    lPrint_->setGeometry(px(g.LPrint), altoEtichetta, px(g.LarghezzaLPrint), altezzaEtichetta);
    // Invio stays off for an empty list even when the model leaves BOkAbilitato on.
    bOk_->setEnabled(m.BOkAbilitato && !m.NoRows);
    bSearch_->setEnabled(m.BSearchAbilitato);
    lSearch_->setText(m.TestoLSearch);
    aggiornando_ = false;
}
