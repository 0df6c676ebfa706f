#include "frame/Desktop.h"

#include "frame/Ambiente.h"
#include "frame/BarraFinestre.h"
#include "frame/Library.h"
#include "masks/MaskWindow.h"
#include "platform/VRDesktop.h"

#include <QApplication>
#include <QPainter>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTime>

#include <algorithm>

namespace {

// The program's icon: its initials on the suite's blue.
QIcon iconaProgramma() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1C, 0x3C, 0x78));
    p.setPen(QColor(0x0C, 0x1C, 0x40));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setBold(true);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("LIQ"));
    return QIcon(pm);
}

// The height the status line's lines take, measured as its texts are.
int altezzaRighe(const QFontMetrics& fm) {
    QStringList righe;
    for (int i = 0; i < Desktop::kRigheRisposta; ++i) righe << QStringLiteral("Xg");
    return fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextWordWrap, righe.join(QLatin1Char('\n'))).height();
}

}  // namespace

Desktop::Desktop(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Procedura LIQ"));
    QApplication::setWindowIcon(iconaProgramma());
    area_ = new QMdiArea(this);
    area_->setBackground(QColor(0x3A, 0x5A, 0x6E));
    area_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(area_);
    vrDesktop_ = new VRDesktop(area_, this);

    // The bar of the open windows sits above the desktop area, in the main
    // window's layout: a second row of buttons takes its room from the
    // area instead of lying over it.
    barra_ = new BarraFinestre(this);
    setMenuWidget(barra_);
    // The status line's room is made at once and never changes: an answer
    // never makes the desktop area smaller.
    statusBar()->setSizeGripEnabled(false);
    risposte_ = new QLabel(statusBar());
    QFont carattere(QStringLiteral("Liberation Sans"));
    carattere.setPointSize(11);
    carattere.setBold(true);
    risposte_->setFont(carattere);
    risposte_->setTextFormat(Qt::PlainText);
    // An answer longer than one line (the read-only computer's, which says
    // why and what to do) goes on to the next instead of being cut at the
    // window's edge.
    risposte_->setWordWrap(true);
    risposte_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics fm(carattere);
    risposte_->setFixedHeight(altezzaRighe(fm) + 4);
    statusBar()->addWidget(risposte_, 1);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);

    connect(vrDesktop_, &VRDesktop::Create, this, [this](VRFinestra* f) { VRDesktop_Create(f); });
    connect(vrDesktop_, &VRDesktop::Change, this, [this](VRFinestra* f) { VRDesktop_Change(f); });
    connect(vrDesktop_, &VRDesktop::Closed, this, [this](VRFinestra* f) {
        Ambiente& a = Ambiente::Corrente();
        if (a.CurrentForm == f) {
            a.CurrentForm = nullptr;
            a.CurrentMask = nullptr;
        }
        aggiornaBarra();
    });
    MDIForm_Load();
}

Desktop::~Desktop() {
    // The window controller lets go of every open window before Qt deletes
    // the area's sub-windows: a window that forgets itself while its frame is
    // half destroyed would reach into a sub-window that is no longer one.
    delete vrDesktop_;
    vrDesktop_ = nullptr;
    Ambiente& a = Ambiente::Corrente();
    if (a.FinestraPrincipale == this) {
        a.FinestraPrincipale = nullptr;
        a.DesktopControl = nullptr;
        a.CurrentForm = nullptr;
        a.CurrentMask = nullptr;
    }
}

bool Desktop::FinestraNormale(const QSize& schermoPixel) {
    return schermoPixel.width() > 1024 && schermoPixel.height() >= 720;
}

void Desktop::MDIForm_Load() {
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize schermo = s ? s->size() : QSize(1024, 768);
    if (FinestraNormale(schermo)) {
        setWindowState(Qt::WindowNoState);
        resize(1024, 720);
        move(0, 0);
    } else {
        setWindowState(Qt::WindowMaximized);
    }
    ClosingProject = false;
    vrDesktop_->RegisterMainWindow(this);
    Ambiente& a = Ambiente::Corrente();
    a.FinestraPrincipale = this;
    a.DesktopControl = vrDesktop_;
}

void Desktop::MostraRisposta(const QString& testo, Tono tono) {
    if (testo.isEmpty()) return;
    const QString ora = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    if (!storia_.isEmpty() && storia_.first().testo == testo) {
        storia_.first().ora = ora;
        ++storia_.first().volte;
    } else {
        storia_.prepend({ora, testo, 1});
        while (storia_.size() > kRisposteRicordate) storia_.removeLast();
    }
    // The same answer again within the action is said once, as its newest;
    // a refusal stays one.
    for (qsizetype i = 0; i < risposteAzione_.size(); ++i) {
        if (risposteAzione_.at(i).first != testo) continue;
        if (risposteAzione_.at(i).second == Tono::Rifiuto) tono = Tono::Rifiuto;
        risposteAzione_.removeAt(i);
        break;
    }
    risposteAzione_.append({testo, tono});
    scriviRisposte();
}

void Desktop::scriviRisposte() {
    const QString separatore = QStringLiteral("   |   ");
    const QString omesse = QStringLiteral("...   ");
    const QFontMetrics fm(risposte_->font());
    const int larghezza = std::max(1, risposte_->contentsRect().width());
    const int limite = altezzaRighe(fm);
    const auto entra = [&](const QString& t) {
        return fm.boundingRect(QRect(0, 0, larghezza, 1 << 20), Qt::TextWordWrap, t).height() <= limite;
    };
    QStringList testi;
    for (const auto& r : risposteAzione_) testi << r.first;
    // The newest answers that fit the room; the older ones are left to the
    // tooltip.
    QString mostrato;
    for (qsizetype primo = 0; primo < testi.size() && mostrato.isEmpty(); ++primo) {
        const QString t = (primo > 0 ? omesse : QString()) + testi.mid(primo).join(separatore);
        if (entra(t)) mostrato = t;
    }
    if (mostrato.isEmpty() && !testi.isEmpty()) {
        // Not even the newest fits: it is shown as far as it goes.
        const QString t = (testi.size() > 1 ? omesse : QString()) + testi.last();
        qsizetype dentro = 0, fuori = t.size();
        while (fuori - dentro > 1) {
            const qsizetype m = (dentro + fuori) / 2;
            if (entra(t.left(m) + QStringLiteral("..."))) dentro = m;
            else fuori = m;
        }
        mostrato = t.left(dentro) + QStringLiteral("...");
    }
    risposte_->setText(mostrato);
    risposte_->setStyleSheet(ColoreRisposte());
    const QStringList storia = StoriaRisposte();
    risposte_->setToolTip(storia.isEmpty() ? QString() : QStringLiteral("Ultime risposte:\n") + storia.join(QLatin1Char('\n')));
}

QString Desktop::TestoRisposte() const { return risposte_->text(); }

QString Desktop::ColoreRisposte() const {
    Tono tono = risposteAzione_.isEmpty() ? Tono::Fatto : risposteAzione_.last().second;
    for (const auto& r : risposteAzione_)
        if (r.second == Tono::Rifiuto) tono = Tono::Rifiuto;
    switch (tono) {
        case Tono::Rifiuto: return QStringLiteral("color: #A00000;");
        case Tono::Attesa: return QStringLiteral("color: #8A5A00;");
        case Tono::Fatto: break;
    }
    return QStringLiteral("color: #004000;");
}

QStringList Desktop::StoriaRisposte() const {
    QStringList out;
    for (const Ricordata& r : storia_)
        out << r.ora + QLatin1Char(' ') + (r.volte > 1 ? QStringLiteral("(%1 volte) ").arg(r.volte) : QString()) + r.testo;
    return out;
}

void Desktop::nuovaAzione() {
    if (risposteAzione_.isEmpty()) return;
    risposteAzione_.clear();
    scriviRisposte();
}

bool Desktop::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::Resize:
        // The answers are fitted to the line's width.
        if (o == risposte_) scriviRisposte();
        break;
    case QEvent::KeyPress: {
        const auto* k = static_cast<const QKeyEvent*>(e);
        const int tasto = k->key();
        // Only where the key arrives first: a key its widget passes on to
        // the parents, after answering, does not wipe its own answer.
        const QWidget* fuoco = QApplication::focusWidget();
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || (fuoco ? w != fuoco : !w->isWindow())) break;
        // Typing in a field goes on with the same action; the keys that
        // start, confirm or leave one, or move to another field, row or
        // page, begin the next.
        static const QList<int> kNuovaAzione{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab,   Qt::Key_Backtab,
                                              Qt::Key_Up,     Qt::Key_Down,  Qt::Key_PageUp, Qt::Key_PageDown};
        if (!k->isAutoRepeat() && (kNuovaAzione.contains(tasto) || (tasto >= Qt::Key_F1 && tasto <= Qt::Key_F12)))
            nuovaAzione();
        break;
    }
    case QEvent::MouseButtonPress: {
        // A click on the line itself is reading it, not a new action.
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w && w != statusBar() && !statusBar()->isAncestorOf(w)) nuovaAzione();
        break;
    }
    default: break;
    }
    return QMainWindow::eventFilter(o, e);
}

void Desktop::closeEvent(QCloseEvent* e) {
    // The flag goes up before the children close: the menu page closes
    // with them, so no window may report to it on its way out.
    ClosingProject = true;
    vrDesktop_->CloseAllWindows();
    // However the window was closed (its button, Alt+F4, the desktop, the
    // menu's end of work, the end after a restore or an update), the run's
    // work on the server ends with it, as the menu's end of work ends it.
    if (Ambiente::Corrente().FinestraPrincipale == this) Library::FineLavoro();
    e->accept();
}

void Desktop::VRDesktop_Create(VRFinestra* newForm) {
    // The bar follows the captions of the windows (a mask's changes with
    // its page).
    if (QWidget* w = newForm ? newForm->Widget() : nullptr) {
        if (!w->property("liqBarra").toBool()) {
            w->setProperty("liqBarra", true);
            connect(w, &QWidget::windowTitleChanged, this, [this] { aggiornaBarra(); });
        }
    }
    Ambiente& a = Ambiente::Corrente();
    a.CurrentForm = newForm;
    auto* m = dynamic_cast<MaskWindow*>(newForm);
    a.CurrentMask = m ? &m->Model() : nullptr;
    aggiornaBarra();
}

void Desktop::VRDesktop_Change(VRFinestra* newActiveForm) {
    VRDesktop_Create(newActiveForm);
}

void Desktop::aggiornaBarra() {
    barra_->Svuota();
    for (VRFinestra* f : vrDesktop_->Windows()) {
        QWidget* w = f->Widget();
        QString titolo = w ? w->windowTitle() : QString();
        if (titolo.isEmpty()) titolo = f->NomeFinestra();
        if (titolo.isEmpty()) continue;
        barra_->Aggiungi(titolo, f == vrDesktop_->ActiveWindow(), [this, f] {
            for (VRFinestra* aperta : vrDesktop_->Windows())
                if (aperta == f) vrDesktop_->Activate(f);
        });
    }
}
