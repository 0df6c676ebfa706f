// The program's own message box: wrapping and justification measured with
// an injected text measure (10 pixels a character), the choice of the box
// with or without scroll bar, the titles, and the keys and clicks that
// close it.
#include "frame/MSS.h"
#include "support/ConfrontoImmagini.h"
#include "support/Registratore.h"

#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Every character, blank included, is 10 pixels wide.
int misura(const QString& s) { return static_cast<int>(s.size()) * 10; }

TEST(MSSTest, LastWordMovesToTheRemainder) {
    QString resto = "dopo";
    EXPECT_EQ(MSS::TogliUltimaParola("uno due tre", resto), "uno due");
    EXPECT_EQ(resto, "tre dopo");
    resto = "x";
    EXPECT_EQ(MSS::TogliUltimaParola("parola", resto), "");
    EXPECT_EQ(resto, "x");
}

TEST(MSSTest, WrappingAtTheWidth) {
    struct Caso {
        QString testo;
        int larghezza;
        QStringList righe;
    };
    const Caso casi[] = {
        // Exactly the width fits.
        {"aaaa bbbb", 90, {"aaaa bbbb"}},
        {"aaaa bbbb", 80, {"aaaa", "bbbb "}},
        {"", 50, {""}},
        // A word wider than the line is cut, not lost.
        {"abcdefghij kl", 40, {"abcd", "efgh", "ij", "kl  "}},
    };
    for (const Caso& c : casi) EXPECT_EQ(MSS::SpezzaRiga(c.testo, c.larghezza, misura), c.righe) << c.testo.toStdString();
}

TEST(MSSTest, ParagraphsAndJustification) {
    // Two short words on two lines: neither is justified.
    EXPECT_EQ(MSS::SpezzaRighe("uno\r\ndue", 250, misura), QStringList({"uno", "due"}));
    // Two line breaks keep an empty line; a final one adds none.
    EXPECT_EQ(MSS::SpezzaRighe("uno\r\n\r\ndue\r\n", 250, misura), QStringList({"uno", "", "due"}));
    // A lone line feed ends a paragraph too.
    EXPECT_EQ(MSS::SpezzaRighe("uno\ndue", 250, misura), QStringList({"uno", "due"}));

    // A paragraph of three lines: the first two get blanks, gap after gap
    // from the left, until they are just wider than width - 5; the last
    // keeps its own.
    const QString p = "aa bb cc dd ee ff gg hh ii";
    const QStringList righe = MSS::SpezzaRighe(p, 100, misura);
    ASSERT_EQ(righe.size(), 3);
    EXPECT_EQ(righe[0], "aa  bb  cc");   // two more blanks: 100 > 95
    EXPECT_EQ(righe[1], "dd  ee  ff");
    EXPECT_EQ(righe[2].trimmed(), "gg hh ii");
    // A line already wider than width - 5 gets nothing.
    EXPECT_EQ(MSS::SpezzaRighe("aaaaaaaaaa bb", 100, misura).front(), "aaaaaaaaaa");
}

TEST(MSSTest, ThirteenLinesFitTheBoxFourteenScroll) {
    auto righe = [](int n) {
        QStringList l;
        for (int i = 0; i < n; ++i) l << QString("r%1").arg(i);
        return l.join("\r\n");
    };
    const MSS::TestoPreparato tredici = MSS::ImpostaTesto(righe(13), misura);
    EXPECT_FALSE(tredici.scorrimento);
    EXPECT_EQ(tredici.righe.size(), 13);
    EXPECT_TRUE(tredici.testo.endsWith("r12\r\n"));
    EXPECT_TRUE(MSS::ImpostaTesto(righe(14), misura).scorrimento);

    // Seven paragraphs of two lines each: 14 lines, so the text is wrapped
    // again at 225 pixels for the box with the scroll bar.
    const QString lungo = "aaaaaaaaaaaaaaaaaaaaaa bbbbbbbbbb";
    QStringList testo;
    for (int i = 0; i < 7; ++i) testo << lungo;
    const MSS::TestoPreparato t = MSS::ImpostaTesto(testo.join("\r\n"), misura);
    EXPECT_TRUE(t.scorrimento);
    EXPECT_EQ(t.righe.size(), 14) << "wrapped again at 225 pixels";
}

TEST(MSSTest, WithoutTheWindowTheStandardServiceShowsIt) {
    Registratore reg;
    MSS::MsgBox("Testo", "");
    MSS::MsgError("Guasto");
    ASSERT_EQ(reg.messaggi.size(), 2u);
    EXPECT_EQ(reg.messaggi[0].titolo, "nota");
    EXPECT_EQ(reg.messaggi[1].titolo, "ERRORE!!");
    EXPECT_EQ(reg.messaggi[1].icona, Sistema::Icona::Errore);
}

TEST(MSSTest, TheWindowClosesOnEnterEscAndClicksOnly) {
    struct Chiusura {
        const char* nome;
        std::function<void(MSS&)> azione;
        bool chiude;
    };
    const Chiusura casi[] = {
        {"Enter", [](MSS& m) { QTest::keyClick(&m, Qt::Key_Return); }, true},
        {"Esc nel testo", [](MSS& m) { QTest::keyClick(m.TestoNoScroll(), Qt::Key_Escape); }, true},
        {"spazio", [](MSS& m) { QTest::keyClick(&m, Qt::Key_Space); }, false},
        {"clic sull'icona", [](MSS& m) { QTest::mouseClick(m.IconPIC(), Qt::LeftButton); }, true},
        {"clic su OK", [](MSS& m) { QTest::mouseClick(m.PicB(), Qt::LeftButton); }, true},
    };
    for (const Chiusura& c : casi) {
        MSS m;
        m.Prepara("Messaggio di prova", "", false);
        m.show();
        c.azione(m);
        EXPECT_EQ(m.result() == QDialog::Accepted, c.chiude) << c.nome;
    }

    MSS errore;
    errore.Prepara("Qualcosa non va", "ERRORE!!", true);
    EXPECT_TRUE(errore.Errore());
    EXPECT_FALSE(errore.IconPIC2()->pixmap().isNull()) << "the STOP sign under the cross";
    EXPECT_TRUE(errore.TestoNoScroll()->isVisibleTo(&errore));
    EXPECT_FALSE(errore.TestoScroll()->isVisibleTo(&errore));
}

// A long message is drawn whole: every line of the box fits its visible
// width, in the plain box and in the one with the scroll bar, and the box
// with a long text keeps its picture.
TEST(MSSTest, ALongMessageIsDrawnWhole) {
    const QString frase = QStringLiteral("Il codice INPDAP della qualifica non e' indicato nella tabella delle qualifiche: "
                                         "completare la tabella (funzione 5) prima di stampare il modulo. ");
    struct Caso {
        const char* nome;
        QString testo;
        bool scorre;
    };
    const Caso casi[] = {{"breve", frase, false}, {"lungo", frase.repeated(6), true}};
    for (const Caso& c : casi) {
        MSS m;
        m.Prepara(c.testo, QStringLiteral("ATTENZIONE"), false);
        m.show();
        QTextEdit* box = c.scorre ? m.TestoScroll() : m.TestoNoScroll();
        ASSERT_TRUE(box->isVisibleTo(&m)) << c.nome;
        EXPECT_LE(box->document()->idealWidth(), box->viewport()->width()) << c.nome;
        if (!c.scorre) {
            EXPECT_LE(box->document()->size().height(), box->viewport()->height()) << c.nome;
            EXPECT_TRUE(ConfrontoImmagini::Confronta(m.grab().toImage(), QStringLiteral("frame/immagini/MSS-testo-lungo.png")));
        }
    }
}

}  // namespace
