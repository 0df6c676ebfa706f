// The main window as the clerk meets it, through the real windows: the
// status line (each answer once, in a room of its own that never takes the
// masks' rows or keys), the window bar (every open window reachable, none
// laid over the page), and the outcomes of keys and buttons said on the
// line where nothing else shows them.
#include "frame/BarraFinestre.h"
#include "frame/MSS.h"
#include "frame/SupportoAvvio.h"
#include "lookup/FinestreAiuto.h"
#include "platform/VRMenu.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include <map>

using namespace SupportoAvvio;

namespace {

class DesktopTest : public RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        AvviaInPrimoPiano();
    }

    MaskWindow* Apri(int funzione, int codice) {
        desktop->Controllo().Activate(Menu());
        Eventi();
        Menu()->MenuButton(funzione)->click();
        Eventi();
        return Maschera(codice);
    }
    // A function without a menu button, typed in the number box.
    MaskWindow* ApriDalNumero(const char* numero, int codice) {
        desktop->Controllo().Activate(Menu());
        Eventi();
        QTest::keyClicks(Menu()->FunzioneEntry(), numero);
        QTest::keyClick(Menu()->FunzioneEntry(), Qt::Key_Return);
        Eventi();
        return Maschera(codice);
    }
    QLabel* Riga() const { return desktop->statusBar()->findChild<QLabel*>(); }
    QRect Pagina() const { return QRect(QPoint(0, 0), desktop->Area()->viewport()->size()); }
    // The window whole inside the desktop area, its key bar included.
    ::testing::AssertionResult InVista(VRFinestra* f) const {
        const QRect r = f->SubWindow()->geometry();
        if (!Pagina().contains(r))
            return ::testing::AssertionFailure() << f->Widget()->windowTitle().toStdString() << " at " << r.y() << "+"
                                                 << r.height() << ", the page is " << Pagina().height() << " high";
        return ::testing::AssertionSuccess();
    }
    QToolButton* Pulsante(VRFinestra* f) const {
        for (QToolButton* b : desktop->Barra()->Pulsanti())
            if (b->text().replace(QLatin1String("&&"), QLatin1String("&")) == f->Widget()->windowTitle()) return b;
        return nullptr;
    }
};

// A full field typed into thirty times, then a dozen different answers in
// one action: the line says the full field once (the tooltip counts the
// times), shows the newest answers that fit its two lines, and keeps the
// same room throughout, so the mask keeps every row and key in sight.
TEST_F(DesktopTest, TheStatusLineSaysEachAnswerOnceAndNeverTakesTheMasksRoom) {
    MaskWindow* w = Apri(8, 8010);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("Risposta"));
    const QSize pagina = Pagina().size();
    const int riga = desktop->statusBar()->height();

    for (int i = 0; i < 30; ++i) QTest::keyClicks(Fuoco(), "b");
    Eventi();
    EXPECT_EQ(w->CampoDi("Risposta")->text(), "A");
    EXPECT_EQ(desktop->TestoRisposte(), Mask::TestoCampoPieno);
    EXPECT_TRUE(desktop->StoriaRisposte().value(0).contains("(30 volte) " + Mask::TestoCampoPieno))
        << desktop->StoriaRisposte().value(0).toStdString();

    QString ultima;
    for (int i = 1; i <= 12; ++i) {
        ultima = QStringLiteral("Risposta numero %1:").arg(i) + QStringLiteral(" una risposta lunga").repeated(6) + '.';
        desktop->MostraRisposta(ultima, i % 2 == 0);
    }
    Eventi();
    EXPECT_TRUE(desktop->TestoRisposte().endsWith(ultima)) << "the newest is whole";
    EXPECT_TRUE(desktop->TestoRisposte().startsWith("...")) << "the oldest are left out, and marked";
    EXPECT_FALSE(desktop->TestoRisposte().contains("Risposta numero 1:"));
    EXPECT_TRUE(Riga()->toolTip().contains("Risposta numero 5:")) << "the tooltip keeps them";
    EXPECT_LE(Riga()->heightForWidth(Riga()->width()), Riga()->height()) << "every line shown shows whole";
    EXPECT_EQ(desktop->statusBar()->height(), riga);
    EXPECT_EQ(Pagina().size(), pagina);
    EXPECT_TRUE(InVista(w));
    for (int p = 1; w->FKButton(p) && w->FKButton(p)->isVisible(); ++p) {
        const QRect tasto(w->FKButton(p)->mapTo(desktop->Area()->viewport(), QPoint(0, 0)), w->FKButton(p)->size());
        EXPECT_TRUE(Pagina().contains(tasto)) << w->FKButton(p)->text().toStdString();
    }

    // Tab goes to the next field: the next action, and the line is for it.
    Tasto(Qt::Key_Tab);
    EXPECT_EQ(desktop->TestoRisposte(), "");
    EXPECT_EQ(desktop->statusBar()->height(), riga);
}

// The line's colour says what it holds: a step done green, a wait or an
// interruption (the server's) amber, a refusal red. A wait that ends well
// turns green with its last answer; a refusal of the same action keeps the
// line red; a new action starts afresh.
TEST_F(DesktopTest, TheStatusLineIsGreenOnlyForWhatIsDone) {
    const QString verde = QStringLiteral("color: #004000;"), ambra = QStringLiteral("color: #8A5A00;"), rosso = QStringLiteral("color: #A00000;");
    MSS::Avviso(QStringLiteral("Connessione al server interrotta: attendere..."));
    Eventi();
    EXPECT_EQ(desktop->ColoreRisposte(), ambra);
    EXPECT_EQ(Riga()->styleSheet(), ambra);
    EXPECT_EQ(radice.env().UltimoAvviso, "Connessione al server interrotta: attendere...");
    MSS::Avviso(QStringLiteral("Il server non risponde."));
    EXPECT_EQ(Riga()->styleSheet(), ambra);
    MSS::Conferma(QStringLiteral("Connessione al server ripristinata."));
    EXPECT_EQ(Riga()->styleSheet(), verde);
    EXPECT_TRUE(desktop->TestoRisposte().endsWith("Connessione al server ripristinata."));
    MSS::Rifiuto(QStringLiteral("Tasto non disponibile."));
    MSS::Avviso(QStringLiteral("Connessione al server interrotta: attendere..."));
    EXPECT_EQ(Riga()->styleSheet(), rosso) << "a refusal of the action stays red";
    Tasto(Qt::Key_Tab);
    MSS::Conferma(QStringLiteral("Scheda registrata."));
    EXPECT_EQ(Riga()->styleSheet(), verde);
}

// Five functions open beside the menu page: their captions take more than
// one row of the bar. Every window keeps a button with its whole caption,
// the bar grows by a row above the page instead of lying over it, every
// window stays whole in sight, and each button brings its window.
TEST_F(DesktopTest, EveryOpenWindowKeepsAButtonInTheBarAndStaysInSight) {
    const int paginaPrima = Pagina().height();
    ASSERT_NE(Apri(1, 1032), nullptr);
    MaskWindow* inBasso = Apri(3, 3003);
    ASSERT_NE(inBasso, nullptr);
    EXPECT_EQ(desktop->Barra()->Righe(), 1);
    // A window the clerk dragged to the bottom of the page.
    inBasso->SubWindow()->move(inBasso->SubWindow()->x(), Pagina().height() - inBasso->SubWindow()->height());
    for (const auto& [funzione, codice] : {std::pair{9, 9017}, {10, 10029}, {8, 8010}}) ASSERT_NE(Apri(funzione, codice), nullptr);

    const std::vector<VRFinestra*> finestre = desktop->Controllo().Windows();
    ASSERT_EQ(finestre.size(), 6u);
    BarraFinestre* barra = desktop->Barra();
    EXPECT_GE(barra->Righe(), 2);
    EXPECT_LT(Pagina().height(), paginaPrima) << "the row is taken from the page";
    const int cimaPagina = desktop->Area()->viewport()->mapTo(desktop.get(), QPoint(0, 0)).y();
    EXPECT_LE(barra->mapTo(desktop.get(), QPoint(0, barra->height())).y(), cimaPagina) << "the bar lies above the page";
    for (VRFinestra* f : finestre) {
        QToolButton* b = Pulsante(f);
        ASSERT_NE(b, nullptr) << f->Widget()->windowTitle().toStdString();
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(barra->rect().contains(b->geometry())) << b->text().toStdString();
        EXPECT_GE(b->width(), b->sizeHint().width()) << "the caption whole: " << b->text().toStdString();
        if (!f->FinestraFissa()) {
            EXPECT_TRUE(InVista(f));
        }
    }
    for (VRFinestra* f : finestre) {
        QTest::mouseClick(Pulsante(f), Qt::LeftButton);
        Eventi();
        EXPECT_EQ(desktop->Controllo().ActiveWindow(), f) << f->Widget()->windowTitle().toStdString();
        EXPECT_EQ(desktop->Area()->subWindowList(QMdiArea::StackingOrder).last(), f->SubWindow());
        ASSERT_NE(Pulsante(f), nullptr);
        EXPECT_TRUE(Pulsante(f)->isChecked());
    }

    // The windows closed, the row goes and the page has its room again.
    for (VRFinestra* f : finestre)
        if (f != Menu()) f->Form_Close();
    Eventi();
    EXPECT_EQ(barra->Righe(), 1);
    EXPECT_EQ(Pagina().height(), paginaPrima);
}

// The menu page brought forward while the bar takes two rows and then
// three, with the longest notice it shows (a server that does not answer):
// the page fits the room left to it, so every control it shows (the
// functions, the service buttons, the notice with all of its lines) stays
// whole in sight above the status line. With the windows closed the page is
// laid out as before.
TEST_F(DesktopTest, TheMenuPageStaysWholeWhateverRowsTheBarTakes) {
    MenuBase* menu = Menu();
    radice.env().AvvisoServer = "Il server 'SEGRETERIA-PC2'\nnon risponde.\n\nControllare lo stato del server e riavviare la procedura.";
    desktop->Controllo().Activate(menu);
    Eventi();
    ASSERT_EQ(desktop->Barra()->Righe(), 1);
    std::map<QWidget*, QRect> comeDisegnata;
    for (QWidget* c : menu->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) comeDisegnata[c] = c->geometry();

    const auto intera = [&] {
        EXPECT_LE(menu->Kopia1()->heightForWidth(menu->Kopia1()->width()), menu->Kopia1()->height()) << "every line of the notice";
        for (QWidget* c : menu->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isVisible()) continue;
            const QRect r(c->mapTo(desktop->Area()->viewport(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(Pagina().contains(r)) << c->metaObject()->className() << " " << c->objectName().toStdString() << " at "
                                              << r.y() << "+" << r.height() << ", the page is " << Pagina().height() << " high";
        }
    };
    const std::pair<int, int> funzioni[] = {{1, 1032}, {3, 3003}, {9, 9017}, {10, 10029}, {8, 8010}, {5, 5012}, {4, 4013}, {6, 6016}};
    for (const auto& [funzione, codice] : funzioni) {
        ASSERT_NE(Apri(funzione, codice), nullptr) << funzione;
        const int righe = desktop->Barra()->Righe();
        SCOPED_TRACE(std::to_string(righe) + " rows");
        desktop->Controllo().Activate(menu);
        Eventi();
        intera();
    }
    EXPECT_GE(desktop->Barra()->Righe(), 3);

    for (VRFinestra* f : desktop->Controllo().Windows())
        if (f != menu) f->Form_Close();
    Eventi();
    ASSERT_EQ(desktop->Barra()->Righe(), 1);
    for (QWidget* c : menu->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(c->geometry(), comeDisegnata[c]) << c->metaObject()->className();
}

// What keys and buttons did, said where nothing else shows it: function 14
// answered NO or SI and closed with F9, or rebuilt with its button; the "?"
// button with no video to play; F2 with no help text.
TEST_F(DesktopTest, OutcomesWithNothingElseToShowAreSaidOnTheStatusLine) {
    MaskWindow* w = ApriDalNumero("14", 14014);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("SINO"));
    Scrivi("no");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(14014), nullptr);
    EXPECT_EQ(desktop->TestoRisposte(), "Servizi O.P. di tutto il personale non ricostruiti: la risposta e' NO.");

    const QString ricostruiti =
        "Servizi O.P. di tutto il personale ricostruiti: nessun servizio nelle elaborazioni mensili dal 1999.";
    w = ApriDalNumero("14", 14014);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Button(1), Qt::LeftButton);
    Eventi();
    EXPECT_EQ(w->Button(1)->text(), "Ricostruisci");
    EXPECT_EQ(desktop->TestoRisposte(), ricostruiti);
    EXPECT_EQ(Maschera(14014), w);
    w->CampoDi("SINO")->setFocus();
    QTest::keyClick(Fuoco(), Qt::Key_A, Qt::ControlModifier);
    Scrivi("si");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(14014), nullptr);
    EXPECT_EQ(desktop->TestoRisposte(), ricostruiti);

    // The "?" button of a mask: no videos installed, then videos of other
    // pages only.
    w = Apri(8, 8010);
    ASSERT_NE(w, nullptr);
    QPushButton* video = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == "?") video = b;
    ASSERT_NE(video, nullptr);
    struct Caso {
        const char* altroVideo;
        const char* risposta;
    } casi[] = {
        {nullptr, "Video di aiuto non disponibile: i video di aiuto non sono installati con questo programma "
                  "(cartella PrgLIQ/videohelp)."},
        {"0032-01.avi", "Nessun video di aiuto per questa pagina (0010-01.avi)."},
    };
    for (const Caso& c : casi) {
        if (c.altroVideo) {
            const QString cartella = radice.env().CartellaProgramma + "videohelp/";
            QDir().mkpath(cartella);
            QFile f(cartella + c.altroVideo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        suoni.clear();
        QTest::mouseClick(video, Qt::LeftButton);
        Eventi();
        EXPECT_TRUE(suoni.contains("Buz.wav"));
        EXPECT_EQ(desktop->TestoRisposte(), c.risposta);
    }

    // F2 on a field with no help text (the help windows as the program
    // installs them).
    FinestreAiuto::Installa();
    w = ApriDalNumero("14", 14014);
    ASSERT_NE(w, nullptr);
    Tasto(Qt::Key_F2);
    EXPECT_EQ(desktop->TestoRisposte(), "Nessun testo di aiuto per questo campo o per questa pagina.");
    EXPECT_EQ(Maschera(14014), w);
}

// A window's title stands on its button as it is: an "&" in it ("Domande
// & Risposte") is shown, and takes no Alt key from the masks.
TEST(BarraFinestreTest, AnAmpersandInATitleIsShownAndTakesNoKey) {
    BarraFinestre barra;
    const QToolButton* b = barra.Aggiungi(QStringLiteral("Domande & Risposte"), false, {});
    EXPECT_TRUE(QKeySequence::mnemonic(b->text()).isEmpty()) << b->text().toStdString();
    EXPECT_EQ(b->text().replace(QLatin1String("&&"), QLatin1String("&")), "Domande & Risposte");
}

}  // namespace
