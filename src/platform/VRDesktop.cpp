#include "platform/VRDesktop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

// ===========================================================================
// VRFinestra: the defaults do nothing and let every input through
// ===========================================================================

VRFinestra::~VRFinestra() {
    if (desktop_ && !chiusa_) desktop_->dimentica(this);
}

void VRFinestra::VRDataExchange_PostLoad(int, QString&) {}
void VRFinestra::VRDataExchange_ReceiveFromChild(const QString&, const QVariant&, MaskData*) {}
void VRFinestra::VRDataExchange_ReceiveFromParent(const QString&, const QVariant&, MaskData*) {}
void VRFinestra::Form_Activate(int) {}
void VRFinestra::Form_Deactivate() {}
void VRFinestra::Form_Close() { Chiudi(); }
VRPorta VRFinestra::VRInputPort_KeyDown(int, int) { return VRPorta::Nessuna; }
VRPorta VRFinestra::VRInputPort_KeyUp(int, int) { return VRPorta::Nessuna; }
VRPorta VRFinestra::VRInputPort_MouseDown(QWidget*, int, int, int, int) { return VRPorta::Nessuna; }
VRPorta VRFinestra::VRInputPort_MouseUp(QWidget*, int, int, int, int) { return VRPorta::Nessuna; }
VRPorta VRFinestra::VRInputPort_DoubleClick(QWidget*, int, int, int, int) { return VRPorta::Nessuna; }
VRPorta VRFinestra::VRInputPort_NCMouseDown(int, int) { return VRPorta::Nessuna; }
VRPorta VRFinestra::VRInputPort_NCDoubleClick(int, int) { return VRPorta::Nessuna; }

QMdiSubWindow* VRFinestra::SubWindow() const { return sub_.data(); }

void VRFinestra::Chiudi() {
    if (!desktop_ || chiusa_ || inChiusura_) return;
    inChiusura_ = true;
    desktop_->chiusa(this);
}

// ===========================================================================
// VRDesktop
// ===========================================================================

VRDesktop::VRDesktop(QMdiArea* area, QObject* parent) : QObject(parent), area_(area) {
    connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) { attivazionePiattaforma(s); });
    // The input port sees every key and click before the control under it.
    qApp->installEventFilter(this);
    // Fixed windows (the menu page) fill the area whatever its size.
    area_->viewport()->installEventFilter(this);
}

VRDesktop::~VRDesktop() {
    qApp->removeEventFilter(this);
    for (VRFinestra* w : finestre_) {
        w->desktop_ = nullptr;
        w->chiusa_ = true;
    }
}

std::vector<VRFinestra*> VRDesktop::Windows() const { return finestre_; }

VRFinestra* VRDesktop::finestraDelSub(const QMdiSubWindow* sub) const {
    if (!sub) return nullptr;
    for (VRFinestra* w : finestre_)
        if (w->sub_ == sub) return w;
    return nullptr;
}

VRFinestra* VRDesktop::GetParentWindow(const VRFinestra* window) const { return window ? window->genitore_ : nullptr; }

VRFinestra* VRDesktop::GetChildWindow(const VRFinestra* window) const { return window ? window->figlia_ : nullptr; }

VRFinestra* VRDesktop::WindowOfFunction(int functionId) const {
    if (functionId <= 0) return nullptr;
    for (VRFinestra* w : finestre_) {
        if (!w->genitore_ && w->codice_ >= 1000 && w->codice_ / 1000 == functionId) return w;
    }
    return nullptr;
}

bool VRDesktop::OpenWindow(VRFinestra* window, const QString& name, const QString& inputPort,
                           const QString& dataExchange, int code) {
    return apri(window, nullptr, name, inputPort, dataExchange, code);
}

bool VRDesktop::OpenChildWindow(VRFinestra*& parent, VRFinestra* child, const QString& inputPort,
                                const QString& dataExchange, int code) {
    VRFinestra* p = parent && parent->Aperta() && parent->desktop_ == this ? parent : nullptr;
    // A parent that already has a child gives the new one to its deepest
    // child: only the front window of a chain can open another.
    while (p && p->figlia_) p = p->figlia_;
    if (p) parent = p;
    return apri(child, p, QString(), inputPort, dataExchange, code);
}

bool VRDesktop::apri(VRFinestra* window, VRFinestra* parent, const QString& name, const QString& inputPort,
                     const QString& dataExchange, int code) {
    if (!window || window->desktop_) return false;
    QWidget* contenuto = window->Widget();
    if (!contenuto) return false;

    auto* sub = new QMdiSubWindow;
    if (window->FinestraFissa()) {
        sub->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    } else {
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
    }
    sub->setWidget(contenuto);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->installEventFilter(this);

    window->desktop_ = this;
    window->sub_ = sub;
    window->nome_ = name;
    window->porta_ = inputPort;
    window->scambio_ = dataExchange;
    window->codice_ = code;
    window->chiusa_ = window->inChiusura_ = false;
    window->genitore_ = parent;
    window->figlia_ = nullptr;
    finestre_.push_back(window);
    if (parent) {
        parent->figlia_ = window;
        parent->Widget()->setEnabled(false);
    }

    ++sospendi_;
    area_->addSubWindow(sub);
    --sospendi_;
    emit Create(window);

    // The window loads before it shows: it takes its size from what it
    // loads, and a window that refuses to load is never seen.
    if (!dataExchange.isEmpty()) {
        QString risposta;
        window->VRDataExchange_PostLoad(code, risposta);
    }
    if (!window->Aperta()) return false;

    ++sospendi_;
    sub->adjustSize();
    if (window->FinestraFissa()) {
        sub->setGeometry(QRect(QPoint(0, 0), area_->viewport()->size()));
    } else {
        // Placed in the middle of the main window's inner area.
        const QSize a = area_->viewport()->size();
        sub->move(std::max(0, (a.width() - sub->width()) / 2), std::max(0, (a.height() - sub->height()) / 2));
    }
    sub->show();
    area_->setActiveSubWindow(sub);
    --sospendi_;
    attiva(window, 1);
    return true;
}

void VRDesktop::attiva(VRFinestra* window, int stato) {
    if (!window || !window->Aperta()) return;
    VRFinestra* prima = attiva_;
    attiva_ = window;
    if (prima && prima != window && prima->Aperta()) prima->Form_Deactivate();
    emit Change(window);
    const int vecchio = stato_;
    stato_ = stato;
    window->Form_Activate(stato);
    stato_ = vecchio;
}

void VRDesktop::attivazionePiattaforma(QMdiSubWindow* sub) {
    // While every window closes, the area may bring one forward by itself
    // (when the focus leaves a closing window): that is no activation.
    if (sospendi_ > 0 || chiudendoTutto_) return;
    VRFinestra* w = finestraDelSub(sub);
    // Nothing active (the application lost the focus): the window in use
    // stays the same, and getting the focus back is no new activation.
    if (!w) return;
    if (w->figlia_) {
        Activate(w);
        return;
    }
    if (w == attiva_) return;
    attiva(w, 0);
}

void VRDesktop::Activate(VRFinestra* window) {
    if (!window || !window->Aperta()) return;
    while (window->figlia_) window = window->figlia_;
    ++sospendi_;
    if (QMdiSubWindow* sub = window->sub_) {
        // The area may count a window as active while another lies over it
        // (a window raised by a click it did not activate): coming forward
        // means on top, shown, whatever the area thinks is active.
        if (sub->isMinimized()) sub->showNormal();
        area_->setActiveSubWindow(sub);
        sub->raise();
    }
    --sospendi_;
    if (window != attiva_) attiva(window, 0);
}

void VRDesktop::chiusa(VRFinestra* window) {
    // A child closes before its parent.
    while (window->figlia_ && window->figlia_->Aperta()) {
        VRFinestra* figlia = window->figlia_;
        figlia->Form_Close();
        if (figlia->Aperta()) {
            figlia->inChiusura_ = true;
            chiusa(figlia);
        }
    }
    auto it = std::find(finestre_.begin(), finestre_.end(), window);
    if (it == finestre_.end()) return;
    finestre_.erase(it);
    window->chiusa_ = true;
    VRFinestra* genitore = window->genitore_;
    if (genitore && genitore->figlia_ == window) genitore->figlia_ = nullptr;
    if (attiva_ == window) attiva_ = nullptr;

    QMdiSubWindow* sub = window->sub_;
    ++sospendi_;
    if (sub) {
        sub->removeEventFilter(this);
        sub->hide();
        area_->removeSubWindow(sub);
        sub->deleteLater();
    }
    --sospendi_;
    emit Closed(window);

    if (chiudendoTutto_) return;
    if (genitore && genitore->Aperta() && !genitore->inChiusura_) {
        genitore->Widget()->setEnabled(true);
        ++sospendi_;
        if (genitore->sub_) area_->setActiveSubWindow(genitore->sub_);
        --sospendi_;
        attiva(genitore, 2);
        return;
    }
    if (attiva_ || finestre_.empty()) return;
    // No parent to go back to: the window the operator used last.
    const auto storia = area_->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto s = storia.rbegin(); s != storia.rend(); ++s) {
        VRFinestra* w = finestraDelSub(*s);
        if (w && w->Aperta()) {
            Activate(w);
            return;
        }
    }
}

void VRDesktop::dimentica(VRFinestra* window) {
    auto it = std::find(finestre_.begin(), finestre_.end(), window);
    if (it != finestre_.end()) finestre_.erase(it);
    for (VRFinestra* w : finestre_) {
        if (w->figlia_ == window) {
            w->figlia_ = nullptr;
            if (QWidget* c = w->Widget()) c->setEnabled(true);
        }
        if (w->genitore_ == window) w->genitore_ = nullptr;
    }
    if (attiva_ == window) attiva_ = nullptr;
    if (window->sub_) window->sub_->removeEventFilter(this);
    window->desktop_ = nullptr;
    window->chiusa_ = true;
}

void VRDesktop::CloseAllWindows() {
    // Deepest first: a window whose child is still open waits for it. No
    // window comes to the front while they all go.
    const bool prima = chiudendoTutto_;
    chiudendoTutto_ = true;
    while (!finestre_.empty()) {
        VRFinestra* w = finestre_.back();
        while (w->figlia_) w = w->figlia_;
        w->inChiusura_ = false;
        if (w->genitore_) w->genitore_->inChiusura_ = true;
        w->Form_Close();
        if (w->Aperta()) {
            w->inChiusura_ = true;
            chiusa(w);
        }
    }
    chiudendoTutto_ = prima;
}

void VRDesktop::SendToParent(VRFinestra* child, const QString& message, const QVariant& value, MaskData* data) {
    if (VRFinestra* p = GetParentWindow(child)) p->VRDataExchange_ReceiveFromChild(message, value, data);
}

void VRDesktop::SendToChild(VRFinestra* parent, const QString& message, const QVariant& value, MaskData* data) {
    if (VRFinestra* c = GetChildWindow(parent)) c->VRDataExchange_ReceiveFromParent(message, value, data);
}

VRFinestra* VRDesktop::finestraDi(const QObject* obj, bool* clientArea) const {
    const QWidget* w = qobject_cast<const QWidget*>(obj);
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (const auto* sub = qobject_cast<const QMdiSubWindow*>(p)) {
            VRFinestra* f = finestraDelSub(sub);
            if (f && clientArea) *clientArea = p != w;
            return f;
        }
    }
    return nullptr;
}

namespace {

int pulsante(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

}  // namespace

bool VRDesktop::eventFilter(QObject* obj, QEvent* ev) {
    const QEvent::Type t = ev->type();
    if (t == QEvent::Resize && obj == area_->viewport()) {
        const QSize area = area_->viewport()->size();
        for (VRFinestra* w : finestre_) {
            if (!w->sub_) continue;
            if (w->FinestraFissa()) {
                w->sub_->setGeometry(QRect(QPoint(0, 0), area));
                continue;
            }
            // A smaller area (the window bar took a second row) keeps every
            // window whole in sight where it can: one that now reaches past
            // the bottom or right edge moves up or left, never past the top
            // or left edge, so its title bar stays in reach.
            QMdiSubWindow* s = w->sub_;
            const int x = std::max(0, std::min(s->x(), area.width() - s->width()));
            const int y = std::max(0, std::min(s->y(), area.height() - s->height()));
            if (x != s->x() || y != s->y()) s->move(x, y);
        }
        return false;
    }
    if (t == QEvent::Close) {
        auto* sub = qobject_cast<QMdiSubWindow*>(obj);
        VRFinestra* w = finestraDelSub(sub);
        if (!w) return false;
        // The close box: the window decides, and closes through Chiudi().
        ev->ignore();
        if (w->figlia_) Activate(w);
        else w->Form_Close();
        return true;
    }
    const bool tasto = t == QEvent::KeyPress || t == QEvent::KeyRelease;
    const bool mouse = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick;
    if (!tasto && !mouse) return false;
    bool client = false;
    VRFinestra* w = finestraDi(obj, &client);
    if (mouse && w && w->Aperta() && w->figlia_) {
        // A click anywhere on a window that waits for its child (the menu
        // page under the service page, a record under its choice) never
        // brings that window over the child: the child comes forward and
        // the click goes no further, so the operator always sees the window
        // that holds the work.
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) Activate(w);
        return true;
    }
    if (!w || !w->Aperta() || !w->HaPortaInput()) return false;
    // A disabled control, or any control of a disabled window (one with a
    // child window open), takes no key and no click: the port, which would
    // run the control's action, never hears of it.
    if (!w->Widget() || !w->Widget()->isEnabled()) return false;
    if (client && !static_cast<QWidget*>(obj)->isEnabled()) return false;

    VRPorta r = VRPorta::Nessuna;
    if (tasto) {
        // A key the focused control leaves alone goes on to its parents;
        // the port hears it once, at the control that has the focus.
        if (obj != QApplication::focusWidget()) return false;
        auto* k = static_cast<QKeyEvent*>(ev);
        const int codice = CodiceTasto(k);
        if (codice == 0) return false;
        const int shift = StatoShift(k->modifiers());
        r = t == QEvent::KeyPress ? w->VRInputPort_KeyDown(codice, shift) : w->VRInputPort_KeyUp(codice, shift);
        return r == VRPorta::Consuma;
    }

    auto* m = static_cast<QMouseEvent*>(ev);
    auto* target = static_cast<QWidget*>(obj);
    const QPoint p = m->position().toPoint();
    const int b = pulsante(m->button());
    const int shift = StatoShift(m->modifiers());
    if (!client) {
        // The title bar or the frame of the window.
        auto* sub = static_cast<QMdiSubWindow*>(obj);
        if (sub->widget() && sub->widget()->geometry().contains(p)) return false;
        if (t == QEvent::MouseButtonPress) r = w->VRInputPort_NCMouseDown(b, shift);
        else if (t == QEvent::MouseButtonDblClick) r = w->VRInputPort_NCDoubleClick(b, shift);
        return r == VRPorta::Consuma;
    }
    // A click the control under the pointer leaves alone goes on to its
    // parents as a copy: the port hears it once, at the deepest control.
    if (target->childAt(p)) return false;
    if (t == QEvent::MouseButtonPress) r = w->VRInputPort_MouseDown(target, b, shift, p.x(), p.y());
    else if (t == QEvent::MouseButtonRelease) r = w->VRInputPort_MouseUp(target, b, shift, p.x(), p.y());
    else r = w->VRInputPort_DoubleClick(target, b, shift, p.x(), p.y());
    return r == VRPorta::Consuma;
}

int VRDesktop::StatoShift(Qt::KeyboardModifiers m) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

int VRDesktop::CodiceTasto(const QKeyEvent* e) {
    const int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 65 + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return 48 + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Home: return 36;
    case Qt::Key_End: return 35;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_Space: return 32;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_CapsLock: return 20;
    // Punctuation: the codes of a US keyboard's keys, none of which the
    // masks give a meaning of their own.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Plus: case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: break;
    }
    // Any other character key: a code no mask reads.
    if (!e->text().isEmpty() || k != 0) return 255;
    return 0;
}
