// The PDF layer on its own: flows that continue from box to box with the
// results the renderer relies on, tables that continue on the next fit with
// their header repeated, and the fonts embedded.
#include "output/SupportoPdf.h"
#include "platform/LibreriaPDF.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace supporto_pdf;

namespace {

class PdfLibreriaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("prova.pdf"));
        ASSERT_EQ(pdf.BeginDocument(file, QString()), 1);
        pdf.BeginPage(595, 842, QStringLiteral("topdown"));
        font = pdf.LoadFont(QStringLiteral("Arial"), QStringLiteral("unicode"), QString());
        ASSERT_GE(font, 0);
    }
    void NuovaPagina() {
        pdf.EndPage(QString());
        pdf.BeginPage(595, 842, QStringLiteral("topdown"));
    }
    void Chiudi() {
        pdf.EndPage(QString());
        pdf.EndDocument(QString());
    }
    static QString Parole(int da, int a) {
        QStringList p;
        for (int i = da; i <= a; ++i) p << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
        return p.join(QLatin1Char(' '));
    }

    QTemporaryDir dir;
    QString file;
    LibreriaPDF pdf;
    int font = -1;
};

TEST_F(PdfLibreriaTest, FlowContinuesFromBoxToBoxUntilStop) {
    const int f = pdf.AddTextflow(-1, Parole(1, 300), QStringLiteral("fontname=Arial fontsize=12 encoding=unicode"));
    ASSERT_GE(f, 0);
    // A box of about six lines: the rest waits for the next box.
    EXPECT_EQ(pdf.FitTextflow(f, 50, 100, 550, 190, QString()), QStringLiteral("_boxfull"));
    const double dopoPrimo = pdf.GetValue(QStringLiteral("texty"), 0);
    EXPECT_GT(dopoPrimo, 100);
    EXPECT_LE(dopoPrimo, 190);
    int pagine = 1;
    QString esito;
    do {
        NuovaPagina();
        ++pagine;
        esito = pdf.FitTextflow(f, 50, 100, 550, 750, QString());
    } while (esito == QLatin1String("_boxfull") && pagine < 20);
    EXPECT_EQ(esito, QStringLiteral("_stop"));
    EXPECT_EQ(pdf.FitTextflow(f, 50, 100, 550, 750, QString()), QStringLiteral("_stop"));   // nothing left
    pdf.DeleteTextflow(f);
    Chiudi();

    EXPECT_EQ(PaginePdf(file), pagine);
    // Every word once, in order, none split across lines or boxes.
    QString tutto = TestoPdfRaw(file);
    EXPECT_EQ(tutto.remove(QLatin1Char('\f')).simplified(), Parole(1, 300));
    EXPECT_TRUE(TestoPdf(file, 1).contains(QStringLiteral("w001")));
    EXPECT_FALSE(TestoPdf(file, 1).contains(QStringLiteral("w300")));
}

TEST_F(PdfLibreriaTest, FlowResultsAndTextPosition) {
    // A fresh page reports a position above the writing area.
    EXPECT_DOUBLE_EQ(pdf.GetValue(QStringLiteral("texty"), 0), LibreriaPDF::TextyPaginaNuova);

    // An empty flow leaves the box empty.
    const int vuoto = pdf.AddTextflow(-1, QString(), QStringLiteral("fontname=Arial fontsize=12"));
    EXPECT_EQ(pdf.FitTextflow(vuoto, 50, 100, 550, 750, QString()), QStringLiteral("_boxempty"));

    // One 12-point line at 120%: its baseline is the new text position.
    const int f = pdf.AddTextflow(-1, QStringLiteral("Riga uno"), QStringLiteral("fontname=Arial fontsize=12 leading=120%"));
    EXPECT_EQ(pdf.FitTextflow(f, 50, 100, 550, 750, QString()), QStringLiteral("_stop"));
    EXPECT_NEAR(pdf.GetValue(QStringLiteral("texty"), 0), 114.4, 0.01);

    // A form feed ends the box.
    const int g = pdf.AddTextflow(-1, QStringLiteral("prima\fdopo"), QStringLiteral("fontsize=12"));
    EXPECT_EQ(pdf.FitTextflow(g, 50, 200, 550, 750, QString()), QStringLiteral("_nextpage"));
    EXPECT_EQ(pdf.FitTextflow(g, 50, 300, 550, 750, QString()), QStringLiteral("_stop"));

    // Something is on the page now: a box too small for a line places nothing.
    const int h = pdf.AddTextflow(-1, QStringLiteral("non entra"), QStringLiteral("fontsize=12"));
    const double prima = pdf.GetValue(QStringLiteral("texty"), 0);
    EXPECT_EQ(pdf.FitTextflow(h, 50, 745, 550, 750, QString()), QStringLiteral("_boxfull"));
    EXPECT_DOUBLE_EQ(pdf.GetValue(QStringLiteral("texty"), 0), prima);
    // ... and a box with its top below its bottom neither.
    EXPECT_EQ(pdf.FitTextflow(h, 50, 760, 550, 750, QString()), QStringLiteral("_boxfull"));

    // On a fresh page the first line goes in whatever the box.
    NuovaPagina();
    EXPECT_EQ(pdf.FitTextflow(h, 50, 745, 550, 750, QString()), QStringLiteral("_stop"));

    // A line break in the current font, and a text line placed at its foot.
    pdf.SetFont(font, 12);
    const double y = pdf.GetValue(QStringLiteral("texty"), 0);
    pdf.ContinueText(QString());
    EXPECT_DOUBLE_EQ(pdf.GetValue(QStringLiteral("texty"), 0), y + 12);
    pdf.SetFont(font, 2);
    pdf.FitTextline(QStringLiteral("."), 50, 300, QStringLiteral("position={center bottom}"));
    EXPECT_DOUBLE_EQ(pdf.GetValue(QStringLiteral("texty"), 0), 300);

    EXPECT_EQ(pdf.AddTextflow(12345, QStringLiteral("x"), QString()), -1);   // unknown flow
    EXPECT_EQ(pdf.FitTextflow(12345, 50, 100, 550, 750, QString()), QStringLiteral("_error"));
    Chiudi();
    const QString t = TestoPdf(file);
    EXPECT_TRUE(t.contains(QStringLiteral("Riga uno")));
    EXPECT_TRUE(t.contains(QStringLiteral("prima")));
    EXPECT_TRUE(t.contains(QStringLiteral("dopo")));
    EXPECT_EQ(Conta(t, QStringLiteral("non entra")), 1);
}

TEST_F(PdfLibreriaTest, EachAddedTextHasItsOwnStyleAndLinesBreak) {
    const int f = pdf.AddTextflow(-1, QStringLiteral("Grassetto "), QStringLiteral("fontname={Times} fontsize=14 fontstyle=bold underline"));
    pdf.AddTextflow(f, QStringLiteral("normale\r\n\r\nsotto"), QStringLiteral("fontname=Arial fontsize=14"));
    EXPECT_EQ(pdf.FitTextflow(f, 50, 100, 550, 750, QString()), QStringLiteral("_stop"));
    // Two line ends: "sotto" stands two lines below the first line.
    EXPECT_NEAR(pdf.GetValue(QStringLiteral("texty"), 0), 100 + 3 * 14, 0.01);
    Chiudi();
    const QString fonts = esegui(QStringLiteral("pdffonts"), {file});
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSerif-Bold"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSans"))) << fonts.toStdString();
    // Every font is embedded.
    for (const QString& riga : fonts.split(QLatin1Char('\n')).mid(2)) {
        if (riga.trimmed().isEmpty()) continue;
        EXPECT_TRUE(riga.contains(QRegularExpression(QStringLiteral("\\byes\\b")))) << riga.toStdString();
    }
    const auto parole = ParolePdf(file, 1);
    const Parola* a = TrovaParola(parole, QStringLiteral("Grassetto"));
    const Parola* b = TrovaParola(parole, QStringLiteral("normale"));
    const Parola* c = TrovaParola(parole, QStringLiteral("sotto"));
    ASSERT_TRUE(a && b && c);
    EXPECT_NEAR(a->yMax, b->yMax, 2);       // same line
    EXPECT_GT(c->yMin - b->yMin, 2 * 14 - 1);
}

TEST_F(PdfLibreriaTest, TableContinuesWithItsHeaderOnEveryPart) {
    int t = -1;
    const QStringList testate = {QStringLiteral("Nominativo"), QStringLiteral("Servizio"), QStringLiteral("Nota")};
    for (int c = 1; c <= 3; ++c) {
        const int f = pdf.AddTextflow(-1, testate[c - 1], QStringLiteral("fontname=Arial fontsize=10 fontstyle=bold"));
        t = pdf.AddTableCell(t, c, 1, QString(), QStringLiteral("margin=3 rowheight= 18 colwidth= 150 textflow= ") + QString::number(f));
        ASSERT_NE(t, -1);
    }
    for (int r = 2; r <= 121; ++r)
        for (int c = 1; c <= 3; ++c) {
            const int f = pdf.AddTextflow(-1, QStringLiteral("R%1C%2").arg(r - 1).arg(c), QStringLiteral("fontname=Times fontsize=9"));
            t = pdf.AddTableCell(t, c, r, QString(), QStringLiteral("rowheight=15 margin=3 textflow=") + QString::number(f));
            ASSERT_NE(t, -1);
        }
    int parti = 0;
    QString esito;
    double y = 100;
    do {
        if (parti > 0) {
            NuovaPagina();
            y = 150;
        }
        esito = pdf.FitTable(t, 50, y, 500, 750, QStringLiteral("header=1 fill={{area=rowodd fillcolor={gray 0.95}}} stroke={{line=other}} "));
        ++parti;
        const double h = pdf.InfoTable(t, QStringLiteral("height"));
        EXPECT_GT(h, 0);
        EXPECT_LE(y + h, 750.01);
        EXPECT_DOUBLE_EQ(pdf.GetValue(QStringLiteral("texty"), 0), y + h);
    } while (esito == QLatin1String("_boxfull") && parti < 20);
    EXPECT_EQ(esito, QStringLiteral("_stop"));
    EXPECT_GE(parti, 3);
    pdf.DeleteTable(t, QString());
    EXPECT_EQ(pdf.InfoTable(t, QStringLiteral("height")), -1);
    Chiudi();

    ASSERT_EQ(PaginePdf(file), parti);
    for (int p = 1; p <= parti; ++p) {
        const QString testo = TestoPdf(file, p);
        EXPECT_EQ(Conta(testo, QStringLiteral("Nominativo")), 1) << "page " << p;
    }
    const QString tutto = TestoPdf(file);
    for (int r = 1; r <= 120; ++r) EXPECT_EQ(Conta(tutto, QStringLiteral("R%1C2 ").arg(r)), 1) << r;
}

TEST_F(PdfLibreriaTest, SpannedCellsAndCellsAddedBetweenFitsAreDrawnOnceInTheirPart) {
    // Every fourth row starts a name cell spanning two rows, and a note
    // spanning two columns; the pair must stay on one page.
    int t = -1;
    auto cella = [&](int c, int r, const QString& testo, const QString& extra) {
        const int f = pdf.AddTextflow(-1, testo, QStringLiteral("fontname=Times fontsize=9"));
        t = pdf.AddTableCell(t, c, r, QString(), QStringLiteral("rowheight=15 margin=3 colwidth=120 ") + extra + QStringLiteral(" textflow=") +
                                                      QString::number(f));
        ASSERT_NE(t, -1);
    };
    cella(1, 1, QStringLiteral("Testa"), QString());
    cella(2, 1, QStringLiteral("Periodo"), QString());
    cella(3, 1, QStringLiteral("Nota"), QString());
    const int righe = 160;
    for (int r = 2; r <= righe; ++r) {
        if (r % 4 == 2) {
            cella(1, r, QStringLiteral("N%1").arg(r), QStringLiteral("rowspan=2"));
            cella(2, r, QStringLiteral("P%1").arg(r), QStringLiteral("colspan=2"));
        } else if (r % 4 == 3) {
            cella(2, r, QStringLiteral("P%1").arg(r), QString());
            cella(3, r, QStringLiteral("Q%1").arg(r), QString());
        } else {
            for (int c = 1; c <= 3; ++c) cella(c, r, QStringLiteral("C%1x%2").arg(c).arg(r), QString());
        }
    }
    const QString opzioni = QStringLiteral("header=1 stroke={{line=other}} fill={{area=roweven fillcolor={gray 0.9}}}");
    EXPECT_EQ(pdf.FitTable(t, 50, 100, 410, 750, opzioni), QStringLiteral("_boxfull"));
    // Rows added after the first part, one replacing a cell not drawn yet.
    cella(1, righe + 1, QStringLiteral("Aggiunta"), QString());
    cella(3, righe, QStringLiteral("Sostituita"), QString());
    int parti = 1;
    QString esito;
    do {
        NuovaPagina();
        esito = pdf.FitTable(t, 50, 150, 410, 750, opzioni);
        ++parti;
    } while (esito == QLatin1String("_boxfull") && parti < 20);
    EXPECT_EQ(esito, QStringLiteral("_stop"));
    Chiudi();

    ASSERT_EQ(PaginePdf(file), parti);
    const QString tutto = TestoPdf(file);
    EXPECT_EQ(Conta(tutto, QStringLiteral("Aggiunta")), 1);
    EXPECT_EQ(Conta(tutto, QStringLiteral("Sostituita")), 1);
    EXPECT_EQ(Conta(tutto, QStringLiteral("C3x%1").arg(righe)), 0);
    std::vector<QString> pagine;
    for (int p = 1; p <= parti; ++p) pagine.push_back(TestoPdf(file, p));
    auto volte = [](const QString& testo, const QString& parola) {
        return static_cast<int>(testo.count(QRegularExpression(QStringLiteral("\\b") + parola + QStringLiteral("\\b"))));
    };
    for (int r = 2; r + 2 <= righe; r += 4) {
        SCOPED_TRACE(r);
        // Each text once in the whole document, the spanned pair on one page.
        for (const QString& parola : {QStringLiteral("N%1").arg(r), QStringLiteral("P%1").arg(r), QStringLiteral("Q%1").arg(r + 1),
                                      QStringLiteral("C2x%1").arg(r + 2)})
            EXPECT_EQ(volte(tutto, parola), 1) << parola.toStdString();
        int pagina = -1;
        for (int p = 0; p < parti; ++p)
            if (volte(pagine[static_cast<size_t>(p)], QStringLiteral("P%1").arg(r)) == 1) pagina = p;
        ASSERT_GE(pagina, 0);
        const QString& testo = pagine[static_cast<size_t>(pagina)];
        EXPECT_EQ(volte(testo, QStringLiteral("Q%1").arg(r + 1)), 1);
        EXPECT_EQ(volte(testo, QStringLiteral("N%1").arg(r)), 1);
    }
}

TEST_F(PdfLibreriaTest, TablesThatCannotBePlacedOrTakeNoRoom) {
    // Rows with no least height and nothing in them take no room: one fit places them all.
    int t = -1;
    for (int r = 1; r <= 50; ++r) {
        const int f = pdf.AddTextflow(-1, QString(), QStringLiteral("fontname={Times}"));
        t = pdf.AddTableCell(t, 1, r, QString(), QStringLiteral("rowheight=0 colwidth=100 textflow=") + QString::number(f));
    }
    EXPECT_EQ(pdf.FitTable(t, 50, 100, 150, 750, QString()), QStringLiteral("_stop"));
    EXPECT_DOUBLE_EQ(pdf.InfoTable(t, QStringLiteral("height")), 0);
    EXPECT_EQ(pdf.FitTable(t, 50, 100, 150, 750, QString()), QStringLiteral("_stop"));
    pdf.DeleteTable(t, QString());

    // Unknown tables, flows and images, and a box of negative width.
    EXPECT_EQ(pdf.FitTable(999, 50, 100, 150, 750, QString()), QStringLiteral("_error"));
    EXPECT_EQ(pdf.AddTableCell(999, 1, 1, QString(), QString()), -1);
    EXPECT_EQ(pdf.AddTableCell(-1, 1, 1, QString(), QStringLiteral("textflow= 999")), -1);
    EXPECT_EQ(pdf.AddTableCell(-1, 0, 1, QString(), QString()), -1);
    const int u = pdf.AddTableCell(-1, 1, 1, QStringLiteral("x"), QString());
    EXPECT_EQ(pdf.FitTable(u, 150, 100, 50, 750, QString()), QStringLiteral("_error"));

    // A row taller than the room left waits for the next page; on a fresh
    // page it goes in even if it is taller than the box.
    const int alto = pdf.AddTableCell(-1, 1, 1, QStringLiteral("alto"), QStringLiteral("rowheight=900 colwidth=100"));
    EXPECT_EQ(pdf.FitTable(alto, 50, 100, 150, 750, QString()), QStringLiteral("_boxfull"));
    EXPECT_DOUBLE_EQ(pdf.InfoTable(alto, QStringLiteral("height")), 0);
    NuovaPagina();
    EXPECT_EQ(pdf.FitTable(alto, 50, 100, 150, 750, QString()), QStringLiteral("_stop"));
    EXPECT_DOUBLE_EQ(pdf.InfoTable(alto, QStringLiteral("height")), 900);

    // Images: a missing file gives -1 and is ignored when fitted.
    EXPECT_EQ(pdf.LoadImage(QStringLiteral("auto"), dir.filePath(QStringLiteral("manca.png")), QString()), -1);
    pdf.FitImage(-1, 0, 842, QStringLiteral("boxsize={595 842} position 0 fitmethod auto"));
    pdf.CloseImage(-1);
    const int img = pdf.LoadImage(QStringLiteral("auto"), QStringLiteral(LIQ_SOURCE_DIR "/tests/fixtures/immagini/TimbroScuola.bmp"), QString());
    EXPECT_GE(img, 0);
    pdf.FitImage(img, 300, 800, QStringLiteral("scale=0.25 position={right bottom}"));
    Chiudi();
    EXPECT_EQ(PaginePdf(file), 2);
    const QString imm = esegui(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    EXPECT_TRUE(imm.contains(QRegularExpression(QStringLiteral("image\\s+200\\s+200")))) << imm.toStdString();
}

TEST(PdfLibreriaDocumentoTest, AFileThatCannotBeWritten) {
    LibreriaPDF pdf;
    EXPECT_EQ(pdf.BeginDocument(QStringLiteral("/nonexistent-folder/x.pdf"), QString()), -1);
    // Nothing is drawn, nothing fails.
    pdf.BeginPage(595, 842, QStringLiteral("topdown"));
    const int f = pdf.AddTextflow(-1, QStringLiteral("x"), QString());
    pdf.FitTextflow(f, 50, 100, 550, 750, QString());
    pdf.EndPage(QString());
    pdf.EndDocument(QString());
    EXPECT_EQ(pdf.PageCount(), 0);
}

}  // namespace
