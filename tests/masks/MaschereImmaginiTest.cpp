// Pictures of every page of the program's masks, drawn offscreen on the
// sample archive and compared with the pictures kept under
// tests/masks/immagini (see support/ConfrontoImmagini.h): frames that run
// through text, clipped tab labels, fields past their frames and buttons
// where they do not belong show up as changed pixels.
#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoAvvio.h"
#include "masks/Customs.h"
#include "platform/VRMenu.h"
#include "staff/AzioniAnagrafe.h"
#include "support/ConfrontoImmagini.h"
#include "support/TestiInteri.h"

#include <QLineEdit>

using namespace SupportoAvvio;

namespace {

class MaschereImmagini : public RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        archivi = std::make_unique<ArchivioCampione::Archivi>(radice);
        radice.env().UserDB.reset();
        radice.env().DatabaseLIQ.reset();
        AvviaInPrimoPiano();
    }
    void TearDown() override {
        RadiceProgramma::TearDown();
        archivi.reset();
    }
    // The key on the window's focused field (or on the window).
    static void TastoA(MaskWindow* w, Qt::Key k) {
        QWidget* f = QApplication::focusWidget();
        QTest::keyClick(f && w->isAncestorOf(f) ? f : w, k);
        Eventi();
    }
    // Every page of the mask in the window, one picture each, reached as
    // the operator reaches them (PgDn), so each page draws its frames.
    void Pagine(MaskWindow* w, const QString& nome) {
        ASSERT_NE(w, nullptr) << nome.toStdString();
        for (int p = 1; p <= w->Model().NumPages(); ++p) {
            if (p > 1) TastoA(w, Qt::Key_PageDown);
            ASSERT_EQ(w->Model().Page(), p) << nome.toStdString();
            Eventi();
            EXPECT_TRUE(ConfrontoImmagini::Confronta(w->grab().toImage(),
                                                     QStringLiteral("masks/immagini/%1-%2.png").arg(nome).arg(p)));
            EXPECT_TRUE(TestiInteri::Interi(w)) << nome.toStdString() << " page " << p;
        }
    }

    std::unique_ptr<ArchivioCampione::Archivi> archivi;
};

TEST_F(MaschereImmagini, TheStaffRecordAndTheSettlementChoice) {
    Menu()->MenuButton(1)->click();
    Eventi();
    MaskWindow* w = Maschera(1032);
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(Fuoco(), "rossi");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(w->Model().Level(), 2);
    // A manual absence on row 01, where the frame lines of the page used
    // to run.
    w->Model().SetStrFast("A01/1", "10/01/2006");
    w->Model().SetStrFast("A01/2", "12/01/2006");
    w->Model().SetStrFast("A01/3", "01");
    w->Model().SetStrFast("A01/4", "Congedo");
    Pagine(w, QStringLiteral("SchedaPersonale"));

    Tasto(Qt::Key_F10);
    MaskWindow* s = Maschera(2);
    ASSERT_NE(s, nullptr);
    // Three settlements: three rows of buttons, none below.
    Pagine(s, QStringLiteral("SceltaLiquidazione"));
}

TEST_F(MaschereImmagini, TheMasksOfTheMenuAndOfTheirChildren) {
    // Mask code and the function that opens it.
    const std::pair<int, int> maschere[] = {{3, 3}, {4, 1}, {6, 4}, {10, 8}, {12, 5}, {13, 2},
                                            {14, 2}, {16, 6}, {20, 6}, {21, 6}, {31, 1},
                                            // The INPS main masks and the two calendars.
                                            {17, 9}, {29, 10}, {22, 9}, {24, 9}};
    for (const auto& [codice, funzione] : maschere) {
        SCOPED_TRACE(codice);
        ASSERT_TRUE(Library::OpenMaskWindow(codice, funzione));
        Eventi();
        MaskWindow* w = Maschera(funzione * 1000 + codice);
        ASSERT_NE(w, nullptr);
        if (codice == 31) {
            // The record with the salary procedure's registry: a staff
            // member found, so its pages open.
            QTest::keyClicks(QApplication::focusWidget(), "rossi");
            TastoA(w, Qt::Key_Return);
            ASSERT_EQ(w->Model().Level(), 2);
        }
        Pagine(w, w->Model().MaskName());
        w->Model().Unload();
        Eventi();
    }
}

}  // namespace
