#include "frame/Desktop.h"

#include "frame/Ambiente.h"
#include "masks/MaskWindow.h"
#include "platform/VRDesktop.h"

#include <QAction>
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
#include <QToolBar>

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

}  // namespace

Desktop::Desktop(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Procedura LIQ"));
    QApplication::setWindowIcon(iconaProgramma());
    area_ = new QMdiArea(this);
    area_->setBackground(QColor(0x3A, 0x5A, 0x6E));
    area_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(area_);
    vrDesktop_ = new VRDesktop(area_, this);

    barra_ = new QToolBar(QStringLiteral("Finestre"), this);
    barra_->setMovable(false);
    barra_->setFloatable(false);
    barra_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    barra_->setFocusPolicy(Qt::NoFocus);
    addToolBar(Qt::TopToolBarArea, barra_);
    // Made at once, so the desktop area keeps one size when the first
    // answer comes.
    statusBar()->setSizeGripEnabled(false);
    risposte_ = new QLabel(statusBar());
    QFont carattere(QStringLiteral("Liberation Sans"));
    carattere.setPointSize(11);
    carattere.setBold(true);
    risposte_->setFont(carattere);
    risposte_->setTextFormat(Qt::PlainText);
    risposte_->setMinimumHeight(QFontMetrics(carattere).height() + 6);
    // An answer longer than the line (the read-only computer's, which says
    // why and what to do) goes on to a second line instead of being cut at
    // the window's edge.
    risposte_->setWordWrap(true);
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

void Desktop::MostraRisposta(const QString& testo, bool rifiuto) {
    if (testo.isEmpty()) return;
    risposteAzione_.append({testo, rifiuto});
    storia_.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + testo);
    while (storia_.size() > kRisposteRicordate) storia_.removeLast();
    // A refusal in the action's answers colours the whole line.
    bool respinta = false;
    for (const auto& r : risposteAzione_) respinta = respinta || r.second;
    risposte_->setText(TestoRisposte());
    risposte_->setStyleSheet(respinta ? QStringLiteral("color: #A00000;") : QStringLiteral("color: #004000;"));
    risposte_->setToolTip(QStringLiteral("Ultime risposte:\n") + storia_.join(QLatin1Char('\n')));
}

QString Desktop::TestoRisposte() const {
    QStringList t;
    for (const auto& r : risposteAzione_) t << r.first;
    return t.join(QStringLiteral("   |   "));
}

void Desktop::nuovaAzione() {
    if (risposteAzione_.isEmpty()) return;
    risposteAzione_.clear();
    risposte_->clear();
}

bool Desktop::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress: {
        const auto* k = static_cast<const QKeyEvent*>(e);
        const int tasto = k->key();
        // Only where the key arrives first: a key its widget passes on to
        // the parents, after answering, does not wipe its own answer.
        const QWidget* fuoco = QApplication::focusWidget();
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || (fuoco ? w != fuoco : !w->isWindow())) break;
        // Typing in a field goes on with the same action; the keys that
        // start, confirm or leave one begin the next.
        if (!k->isAutoRepeat() && (tasto == Qt::Key_Return || tasto == Qt::Key_Enter || tasto == Qt::Key_Escape ||
                                   (tasto >= Qt::Key_F1 && tasto <= Qt::Key_F12)))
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
    barra_->clear();
    for (VRFinestra* f : vrDesktop_->Windows()) {
        QWidget* w = f->Widget();
        QString titolo = w ? w->windowTitle() : QString();
        if (titolo.isEmpty()) titolo = f->NomeFinestra();
        if (titolo.isEmpty()) continue;
        QAction* azione = barra_->addAction(titolo);
        azione->setCheckable(true);
        azione->setChecked(f == vrDesktop_->ActiveWindow());
        connect(azione, &QAction::triggered, this, [this, f] {
            for (VRFinestra* aperta : vrDesktop_->Windows())
                if (aperta == f) vrDesktop_->Activate(f);
        });
    }
}
