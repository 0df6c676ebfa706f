#include "frame/Desktop.h"

#include "frame/Ambiente.h"
#include "masks/MaskWindow.h"
#include "platform/VRDesktop.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>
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
    // confirmation comes.
    statusBar()->setSizeGripEnabled(false);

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

void Desktop::MostraConferma(const QString& testo) { statusBar()->showMessage(testo, kDurataConfermaMs); }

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
