// The desktop control: windows opened with a code, the order of the events
// a window hears, child windows over their parent, data exchange, the
// input port, and the closing of everything.
#include "masks/MaskInterfaceComponents.h"
#include "platform/VRDesktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A window that writes down what the desktop tells it.
class Prova : public QWidget, public VRFinestra {
public:
    Prova(QStringList& diario, const QString& nome) : diario_(diario), nome_(nome) {
        resize(200, 120);
        campo = new QLineEdit(this);
        auto* l = new QVBoxLayout(this);
        l->addWidget(campo);
    }
    QWidget* Widget() override { return this; }
    void VRDataExchange_PostLoad(int data, QString&) override {
        scrivi(QStringLiteral("PostLoad %1").arg(data));
        if (rifiutaCarico) Chiudi();
    }
    void VRDataExchange_ReceiveFromChild(const QString& m, const QVariant& v, MaskData* d) override {
        scrivi("DaFiglia " + m + " " + v.toString());
        if (d) d->Add("Risposta", "dal genitore");
    }
    void VRDataExchange_ReceiveFromParent(const QString& m, const QVariant& v, MaskData*) override {
        scrivi("DaGenitore " + m + " " + v.toString());
    }
    void Form_Activate(int state) override {
        scrivi(QStringLiteral("Activate %1 (State %2)").arg(state).arg(Desktop()->State()));
    }
    void Form_Deactivate() override { scrivi("Deactivate"); }
    void Form_Close() override {
        scrivi("Close");
        if (!trattieni) Chiudi();
    }
    VRPorta VRInputPort_KeyDown(int k, int s) override {
        scrivi(QStringLiteral("KeyDown %1 %2").arg(k).arg(s));
        return k == 13 ? VRPorta::Consuma : VRPorta::Passa;
    }
    VRPorta VRInputPort_MouseDown(QWidget* t, int b, int, int, int) override {
        scrivi(QStringLiteral("MouseDown %1 %2").arg(t->objectName()).arg(b));
        return VRPorta::Consuma;
    }

    QLineEdit* campo;
    bool rifiutaCarico = false;
    bool trattieni = false;

private:
    void scrivi(const QString& s) { diario_ << nome_ + ": " + s; }
    QStringList& diario_;
    QString nome_;
};

class VRDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        principale.resize(800, 600);
        area = new QMdiArea(&principale);
        principale.setCentralWidget(area);
        desktop = std::make_unique<VRDesktop>(area);
        desktop->RegisterMainWindow(&principale);
        principale.show();
        principale.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&principale));
    }
    void TearDown() override {
        desktop->CloseAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        desktop.reset();
    }
    Prova* nuova(const QString& nome) { return new Prova(diario, nome); }

    QStringList diario;
    QMainWindow principale;
    QMdiArea* area = nullptr;
    std::unique_ptr<VRDesktop> desktop;
};

TEST_F(VRDesktopTest, AWindowLoadsThenIsActivatedAsItOpens) {
    QStringList create;
    QObject::connect(desktop.get(), &VRDesktop::Create, [&](VRFinestra* f) {
        create << static_cast<Prova*>(f)->windowTitle();
    });
    Prova* a = nuova("A");
    a->setWindowTitle("A");
    ASSERT_TRUE(desktop->OpenWindow(a, "PostLoad", "VRInputPort", "VRDataExchange", 3003));
    EXPECT_EQ(diario, QStringList({"A: PostLoad 3003", "A: Activate 1 (State 1)"}));
    EXPECT_EQ(create, QStringList{"A"});
    EXPECT_EQ(desktop->ActiveWindow(), a);
    EXPECT_EQ(desktop->State(), 0);
    EXPECT_EQ(desktop->WindowOfFunction(3), a);
    EXPECT_EQ(a->CodiceApertura(), 3003);

    // A second top window: the first hears it lost the front.
    diario.clear();
    Prova* b = nuova("B");
    ASSERT_TRUE(desktop->OpenWindow(b, "PostLoad", "VRInputPort", "VRDataExchange", 8010));
    EXPECT_EQ(diario, QStringList({"B: PostLoad 8010", "A: Deactivate", "B: Activate 1 (State 1)"}));
    // The operator brings the first back.
    diario.clear();
    area->setActiveSubWindow(a->SubWindow());
    EXPECT_EQ(diario, QStringList({"B: Deactivate", "A: Activate 0 (State 0)"}));
}

TEST_F(VRDesktopTest, AWindowThatRefusesToLoadIsNeverShown) {
    Prova* a = nuova("A");
    a->rifiutaCarico = true;
    EXPECT_FALSE(desktop->OpenWindow(a, "PostLoad", "VRInputPort", "VRDataExchange", 99));
    EXPECT_TRUE(desktop->Windows().empty());
    EXPECT_EQ(diario, QStringList{"A: PostLoad 99"});
}

TEST_F(VRDesktopTest, AChildWindowOverItsParent) {
    Prova* p = nuova("P");
    ASSERT_TRUE(desktop->OpenWindow(p, "PostLoad", "VRInputPort", "VRDataExchange", 1031));
    diario.clear();
    VRFinestra* genitore = p;
    Prova* c = nuova("C");
    ASSERT_TRUE(desktop->OpenChildWindow(genitore, c, "VRInputPort", "VRDataExchange", 2));
    EXPECT_EQ(genitore, p);
    EXPECT_EQ(desktop->GetParentWindow(c), p);
    EXPECT_EQ(desktop->GetChildWindow(p), c);
    EXPECT_FALSE(p->isEnabled()) << "the parent waits for its child";
    EXPECT_EQ(diario, QStringList({"C: PostLoad 2", "P: Deactivate", "C: Activate 1 (State 1)"}));
    // A code below 1000 belongs to no function.
    EXPECT_EQ(desktop->WindowOfFunction(0), nullptr);

    // Data exchange both ways, answered before the call returns.
    diario.clear();
    MaskData dati;
    desktop->SendToParent(c, "ToGenitrice", 5, &dati);
    EXPECT_EQ(dati.Member("Risposta").toString(), "dal genitore");
    desktop->SendToChild(p, "FromGenitrice", 6, nullptr);
    EXPECT_EQ(diario, QStringList({"P: DaFiglia ToGenitrice 5", "C: DaGenitore FromGenitrice 6"}));

    // A second child of the same parent goes over the first.
    genitore = p;
    Prova* n = nuova("N");
    ASSERT_TRUE(desktop->OpenChildWindow(genitore, n, "", "", 0));
    EXPECT_EQ(genitore, c);
    n->Chiudi();

    // The operator clicks the parent: the child stays in front.
    diario.clear();
    area->setActiveSubWindow(p->SubWindow());
    EXPECT_EQ(desktop->ActiveWindow(), c);
    // The parent's close box waits for its child too.
    p->SubWindow()->close();
    EXPECT_TRUE(p->Aperta());
    EXPECT_FALSE(diario.contains("P: Close"));

    // The child closes: the parent is told it is back, with State 2.
    diario.clear();
    c->Chiudi();
    EXPECT_TRUE(p->isEnabled());
    EXPECT_EQ(diario, QStringList{"P: Activate 2 (State 2)"});
    EXPECT_EQ(desktop->ActiveWindow(), p);
    EXPECT_EQ(desktop->GetChildWindow(p), nullptr);
}

TEST_F(VRDesktopTest, CloseAllWindowsClosesTheDeepestFirst) {
    Prova* a = nuova("A");
    desktop->OpenWindow(a, "", "", "", 0);
    Prova* b = nuova("B");
    desktop->OpenWindow(b, "PostLoad", "", "VRDataExchange", 4006);
    VRFinestra* genitore = b;
    Prova* c = nuova("C");
    desktop->OpenChildWindow(genitore, c, "", "", 7);
    diario.clear();
    desktop->CloseAllWindows();
    EXPECT_EQ(diario, QStringList({"C: Close", "B: Close", "A: Close"}));
    EXPECT_TRUE(desktop->Windows().empty());

    // A window that does not close by itself is closed all the same.
    Prova* d = nuova("D");
    d->trattieni = true;
    desktop->OpenWindow(d, "", "", "", 0);
    desktop->CloseAllWindows();
    EXPECT_TRUE(desktop->Windows().empty());
}

TEST_F(VRDesktopTest, TheInputPortHearsKeysFirst) {
    Prova* a = nuova("A");
    ASSERT_TRUE(desktop->OpenWindow(a, "PostLoad", "VRInputPort", "VRDataExchange", 1));
    a->campo->setFocus();
    diario.clear();
    QTest::keyClick(a->campo, Qt::Key_X);
    QTest::keyClick(a->campo, Qt::Key_Return);
    QTest::keyClick(a->campo, Qt::Key_F9);
    QTest::keyClick(a->campo, Qt::Key_Backtab, Qt::ShiftModifier);
    // (the Shift key itself goes first, as code 16)
    EXPECT_EQ(diario, QStringList({"A: KeyDown 88 0", "A: KeyDown 13 0", "A: KeyDown 120 0", "A: KeyDown 16 1",
                                   "A: KeyDown 9 1"}));
    // Passed keys reach the control; consumed ones do not.
    EXPECT_EQ(a->campo->text(), "x");

    // A window opened without an input port hears nothing.
    Prova* b = nuova("B");
    ASSERT_TRUE(desktop->OpenWindow(b, "", "", "", 0));
    b->campo->setFocus();
    diario.clear();
    QTest::keyClick(b->campo, Qt::Key_Y);
    EXPECT_TRUE(diario.isEmpty());
    EXPECT_EQ(b->campo->text(), "y");
}

TEST_F(VRDesktopTest, NoKeyOrClickOfADisabledControlOrWindowReachesThePort) {
    Prova* a = nuova("A");
    auto* pulsante = new QPushButton(QStringLiteral("Stampa"), a);
    pulsante->setObjectName(QStringLiteral("pulsante"));
    a->layout()->addWidget(pulsante);
    ASSERT_TRUE(desktop->OpenWindow(a, "PostLoad", "VRInputPort", "VRDataExchange", 1));
    diario.clear();
    QTest::mouseClick(pulsante, Qt::LeftButton);
    EXPECT_EQ(diario, QStringList({"A: MouseDown pulsante 1"}));

    // A disabled button: neither its click nor a copy of it reaches the port.
    pulsante->setEnabled(false);
    diario.clear();
    QTest::mouseClick(pulsante, Qt::LeftButton);
    EXPECT_TRUE(diario.isEmpty()) << diario.join(" | ").toStdString();

    // A window with a child open is disabled as a whole: its enabled button
    // and its field take nothing, and the click brings the child forward.
    pulsante->setEnabled(true);
    a->campo->setFocus();
    Prova* b = nuova("B");
    VRFinestra* genitore = a;
    ASSERT_TRUE(desktop->OpenChildWindow(genitore, b, "VRInputPort", "VRDataExchange", 2));
    b->SubWindow()->move(a->SubWindow()->geometry().bottomRight());
    diario.clear();
    QTest::mouseClick(pulsante, Qt::LeftButton);
    QTest::keyClick(a->campo, Qt::Key_F9);
    QTest::keyClick(a->campo, Qt::Key_Return);
    for (const QString& riga : diario) EXPECT_FALSE(riga.startsWith("A: MouseDown") || riga.startsWith("A: KeyDown")) << riga.toStdString();
    EXPECT_EQ(desktop->ActiveWindow(), b);
}

}  // namespace
