// The settlement list window driven as the operator drives it: shown, it
// rebuilds and fills the list with the kept choices; an option click keeps
// the choice and refills the grid; the grid opens no editor; the print
// button makes the PDF; Esc closes.
#include "calc/GRID20View.h"
#include "masks/MaskWindow.h"

#include <QDir>

#include "fixtures/ArchivioCampione.h"
#include "frame/ZEF.h"
#include "output/SupportoPdf.h"
#include "platform/Sistema.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;

// Each test gets its own temporary root, a recorder whose messages are read back as
// registro.messaggi, archives built on that root, and a list of the paths handed to the open
// handler; members are built in declaration order, so radice exists before a is built from it.
class FinestraGRID20 : public ::testing::Test {
protected:
    // The PEF and temp folders are created before the data files are copied into them, and the
    // open handler is swapped last, so nothing the window prints is really opened during a test.
    void SetUp() override {
        Ambiente& e = radice.env();
        QDir().mkpath(e.CartellaPEF);
        QDir().mkpath(e.CartellaTemp);
        const QDir dati(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF"));
        for (const QString& f : dati.entryList(QDir::Files)) QFile::copy(dati.filePath(f), e.CartellaPEF + f);
        // This one transmitted LIQ row is what the list later shows as "LIQ/1 Inviato il
        // 03/09/2009", and it is why one group drops out of the default list.
        a.userDB().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2, S1) "
                                          "VALUES (1, 0, 'Trasmesso', '2008-09-01', '2009-08-31', '03/09/2009')"));
        // The previous handler is kept so TearDown can put it back; the new one only appends each
        // path to aperti, which the print test counts.
        vecchioApri_ = Sistema::ImpostaGestoreApertura([this](const QString& p) { aperti << p; });
    }
    // Restoring the handler keeps later tests from writing into a list that belongs to a fixture
    // already destroyed.
    void TearDown() override { Sistema::ImpostaGestoreApertura(vecchioApri_); }

    // Clicks an option button on its round indicator.
    static void Scegli(QRadioButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }

    // Shows the window and lets its activation run.
    void Mostra(GRID20View& w) {
        // Activation starts the rebuild, so the window must become active before the grid is read.
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // Rows() == 1 means only the header row is there; the loop waits at most 50 × 10 ms, so an
        // empty list simply costs the full half second.
        for (int i = 0; i < 50 && w.GRD()->Rows() == 1; ++i) QTest::qWait(10);
    }

    // Data start at row 1, because row 0 holds the headers.
    QStringList Colonna(const GRID20View& w, int c) {
        QStringList v;
        for (int r = 1; r < w.GRD()->Rows(); ++r) v << w.GRD()->TextMatrix(r, c);
        return v;
    }

    RadiceTemporanea radice;
    Registratore registro;
    Archivi a{radice};
    QStringList aperti;
    Sistema::GestoreApertura vecchioApri_;
};

// The title, the six columns, the hidden key column 0 and the headers are checked before showing,
// so they come from construction, not from the rebuild.
TEST_F(FinestraGRID20, ShowingTheWindowRebuildsAndFillsTheListWithTheDefaultChoices) {
    GRID20View w;
    EXPECT_EQ(w.windowTitle(), "Elenco dei LIQ prodotti");
    EXPECT_EQ(w.GRD()->Cols(), 6);
    EXPECT_EQ(w.GRD()->ColWidth(0), 0);
    EXPECT_EQ(w.GRD()->TextMatrix(0, 1), "Nominativo");
    EXPECT_EQ(w.GRD()->TextMatrix(0, 5), "LIQ2");
    Mostra(w);

    // Opt1(0) and Opt1(8) are the defaults, one from each of the two kept choices.
    EXPECT_TRUE(w.Opt1(0)->isChecked());
    EXPECT_TRUE(w.Opt1(8)->isChecked());
    EXPECT_TRUE(w.Label1()->text().startsWith("Elenco dei L.I.Q. da elaborare (ordinato per data di nomina) al "));
    // Rossi's transmitted year is not to develop: 9 of the 10 groups, the
    // latest start (Verdi's competence months) first.
    EXPECT_EQ(w.GRD()->Rows(), 10);
    // The first row is the group with the latest start, and the last row shows the earliest
    // period.
    EXPECT_EQ(Colonna(w, 1).first(), "VERDI LUCA");
    EXPECT_EQ(Colonna(w, 2).last(), "01/09/1998 - 31/08/2001");
    // " - " is the column 3 text of a group with nothing sent.
    EXPECT_EQ(Colonna(w, 3).first(), " - ");
    // The grid reads as the masks do: their font, in the cells too.
    EXPECT_EQ(w.GRD()->font().pixelSize(), MaskWindow::CarattereMaschere().pixelSize());
    // An invalid FontRole means the cell has no font of its own and uses the grid font.
    EXPECT_FALSE(w.GRD()->item(1, 1)->data(Qt::FontRole).isValid()) << "a cell font of its own";
    // The screenshot is only saved for inspection; nothing is asserted on it.
    QDir().mkpath(QStringLiteral(LIQ_BINARY_DIR "/screenshots"));
    w.grab().save(QStringLiteral(LIQ_BINARY_DIR "/screenshots/ElencoLIQ.png"));
}

// Option 7 changes the order and option 3 changes which rows are kept; each click must store its
// own key in TGenerica before the grid is refilled.
TEST_F(FinestraGRID20, AnOptionClickKeepsTheChoiceAndRefillsTheGridWithNothingLeftOver) {
    GRID20View w;
    Mostra(w);
    Scegli(w.Opt1(7));
    // Option 7 is stored under LIQGRID20b, and options 3 and 2 under LIQGRID20a.
    EXPECT_EQ(Dao::TestoDi(a.userDB().Scalare("SELECT Alpha FROM TGenerica WHERE StCode1 = 'LIQGRID20b'")), "7");
    EXPECT_EQ(Colonna(w, 1).first(), "BIANCHI ANNA");
    EXPECT_TRUE(w.Label1()->text().contains("(in ordine alfabetico)"));

    Scegli(w.Opt1(3));
    EXPECT_EQ(Dao::TestoDi(a.userDB().Scalare("SELECT Alpha FROM TGenerica WHERE StCode1 = 'LIQGRID20a'")), "3");
    // With option 3 only the transmitted row is left: header plus one row.
    ASSERT_EQ(w.GRD()->Rows(), 2);
    EXPECT_EQ(w.GRD()->TextMatrix(1, 1), "ROSSI MARIO");
    EXPECT_EQ(w.GRD()->TextMatrix(1, 3), "LIQ/1 Inviato il 03/09/2009 - ");
    EXPECT_EQ(w.GRD()->TextMatrix(1, 4), "LIQ/1");
    EXPECT_EQ(w.GRD()->TextMatrix(1, 5), "");

    Scegli(w.Opt1(2));   // nothing ready
    // Rows() == 1 shows that refilling clears the previous rows, so nothing from the earlier
    // choice remains.
    EXPECT_EQ(w.GRD()->Rows(), 1);

    // The next showing starts from the kept choices.
    GRID20View altra;
    // A second window reads the stored keys when it is shown, so it opens with options 2 and 7
    // checked.
    Mostra(altra);
    EXPECT_TRUE(altra.Opt1(2)->isChecked());
    EXPECT_TRUE(altra.Opt1(7)->isChecked());
}

// Clicking item(0, 3) makes grid row 1 current, so an item row is the grid row minus one.
TEST_F(FinestraGRID20, TheGridIsReadOnlyAndEscClosesTheWindow) {
    GRID20View w;
    Mostra(w);
    const QRect cella = w.GRD()->visualItemRect(w.GRD()->item(0, 3));
    QTest::mouseClick(w.GRD()->viewport(), Qt::LeftButton, {}, cella.center());
    EXPECT_EQ(w.GRD()->Row(), 1);
    // Neither a click nor Return may show the in-cell editor in this window.
    EXPECT_FALSE(w.Editor()->FKTxt()->isVisible());
    QTest::keyClick(w.GRD(), Qt::Key_Return);
    EXPECT_FALSE(w.Editor()->FKTxt()->isVisible());
    // The grid getting the focus back (from another window) while a cell
    // is current, then another cell: the cell left keeps its text.
    QTest::mouseClick(w.GRD()->viewport(), Qt::LeftButton, {}, cella.center());
    const QString prima = w.GRD()->TextMatrix(1, 3);
    // Calling GRD_GotFocus directly stands in for the grid getting its focus back from another
    // window.
    w.Editor()->GRD_GotFocus();
    const QRect altra = w.GRD()->visualItemRect(w.GRD()->item(2, 2));
    // item(2, 2) lies on grid row 3, which the next line checks.
    QTest::mouseClick(w.GRD()->viewport(), Qt::LeftButton, {}, altra.center());
    EXPECT_EQ(w.GRD()->Row(), 3);
    EXPECT_EQ(w.GRD()->TextMatrix(1, 3), prima);
    // Esc hides the window, and the dialog result is Rejected.
    QTest::keyClick(w.GRD(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

// Option 7 puts the list in alphabetical order, and the printed heading must say so.
TEST_F(FinestraGRID20, ThePrintButtonMakesThePdfOfWhatTheGridShows) {
    GRID20View w;
    Mostra(w);
    Scegli(w.Opt1(7));
    QTest::mouseClick(w.B1(1), Qt::LeftButton);
    ASSERT_FALSE(w.UltimaStampa().isEmpty());
    // Exactly one path reached the open handler, so the PDF was made and opened once.
    ASSERT_EQ(aperti.size(), 1);
    const QString testo = supporto_pdf::TestoPdf(w.UltimaStampa());
    EXPECT_TRUE(testo.contains("Elenco dei L.I.Q. da elaborare (in ordine alfabetico) al")) << testo.toStdString();
    for (const char* nome : {"BIANCHI ANNA", "COSTA ELENA", "FERRARI LUIGI", "GALLI PAOLO", "NERI GIULIA", "ROSSI MARIO", "VERDI LUCA"})
        EXPECT_TRUE(testo.contains(QString::fromLatin1(nome))) << nome;
    // The name must occur exactly twice in the PDF text.
    EXPECT_EQ(supporto_pdf::Conta(testo, "ROSSI MARIO"), 2);
    EXPECT_TRUE(testo.contains("01/12/2011 - 31/12/2011"));
}

// The notice handler takes activation away from the window when it shows, and gives it back when
// it hides. A second rebuild on that return would raise avvii above 1.
TEST_F(FinestraGRID20, TheWaitNoticeTakingTheActivationStartsNoSecondRebuild) {
    GRID20View w;
    int avvii = 0;
    std::unique_ptr<QWidget> avviso;
    // The previous ZEF handler is kept, and it is put back before the checks.
    const ZEF::Gestore vecchio = ZEF::ImpostaGestore(
        {[&](const QString&, const QString&) {
             ++avvii;
             avviso = std::make_unique<QWidget>();
             avviso->show();
             QApplication::setActiveWindow(avviso.get());
         },
         [&] {
             avviso.reset();
             QApplication::setActiveWindow(&w);   // the activation comes back
         }});
    Mostra(w);
    // The 200 ms wait gives a second rebuild started by the returned activation time to happen.
    QTest::qWait(200);
    ZEF::ImpostaGestore(vecchio);
    EXPECT_EQ(avvii, 1);
    EXPECT_EQ(w.GRD()->Rows(), 10);

    // A later activation is a new showing: the list is rebuilt.
    QWidget altra;
    altra.show();
    QApplication::setActiveWindow(&altra);
    QTest::qWait(20);
    // Galli's group is removed while another widget is active, so only a real new activation can
    // show the change: 10 rows become 9.
    a.userDB().Execute(QStringLiteral("DELETE FROM Sviluppo WHERE Kodip = ?"), {kGalli});
    QApplication::setActiveWindow(&w);
    QTest::qWait(50);
    EXPECT_EQ(w.GRD()->Rows(), 9);
}

// Dropping Sviluppo makes the rebuild fail. The error must be reported once, with the title
// "ERRORE!!", and the window must stay open showing only the header row.
TEST_F(FinestraGRID20, AFailingRebuildIsShownAndTheWindowStaysUsable) {
    a.userDB().Execute(QStringLiteral("DROP TABLE Sviluppo"));
    GRID20View w;
    Mostra(w);
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(registro.messaggi[0].titolo, "ERRORE!!");
    EXPECT_EQ(w.GRD()->Rows(), 1);
    EXPECT_TRUE(w.isVisible());
}

}  // namespace
