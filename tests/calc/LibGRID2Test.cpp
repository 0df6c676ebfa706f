// The grid layer: number texts and display forms as tables, the key filter
// and the cursor arithmetic, the mask overlay, and the in-cell editor
// driven through a real window with QTest.
#include "calc/LibGRID2.h"

#include "masks/SupportoMaschere.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace LibGRID2;

// ---------------------------------------------------------------------------
// Texts

TEST(LibGRID2Testi, ValoreImportoReadsItalianNumberTexts) {
    // Traced cases: the dot groups thousands and the comma is the decimal point; a minus sign may
    // come before or after the number; a leading "EUR " is skipped; "12,3,4" stops at the second
    // comma and gives 12.3; "--5", a blank string and text without digits give 0.
    const std::pair<const char*, double> casi[] = {
        {"", 0},           {"   ", 0},         {"1.234,56", 1234.56}, {"1.234,56-", -1234.56}, {"-1.234,56", -1234.56},
        {",5", 0.5},       {"12", 12},         {"1.000.000", 1000000}, {"EUR 3,10 ", 3.10},    {"abc", 0},
        {"0,07", 0.07},    {"12,3,4", 12.3},   {"--5", 0},            {"-,5", -0.5},
    };
    for (const auto& [testo, valore] : casi) EXPECT_DOUBLE_EQ(ValoreImporto(QString::fromLatin1(testo)), valore) << '"' << testo << '"';
}

// Spaces between digits are skipped (" 1 2 3" gives 123), the decimal point is the dot, and a
// comma ends the number (12). "1e3" is read as an exponent, while a bare "2e" gives just 2.
TEST(LibGRID2Testi, NumeroInizialeReadsTheNumberATextBeginsWith) {
    const std::pair<const char*, double> casi[] = {
        {"12.5", 12.5}, {" 1 2 3", 123}, {"12,35", 12}, {"-7x", -7}, {"+4", 4}, {"abc", 0}, {"", 0}, {".5", 0.5}, {"1e3", 1000}, {"2e", 2},
    };
    for (const auto& [testo, valore] : casi) EXPECT_DOUBLE_EQ(NumeroIniziale(QString::fromLatin1(testo)), valore) << '"' << testo << '"';
}

// EURO shows two decimals, dot thousands and one trailing space, so 12.345 becomes "12,35 ". Zero,
// or anything that rounds to zero such as 0.004, shows a single space. INTEGER rounds 12.5 up to
// "13 ".
TEST(LibGRID2Testi, DisplayAndEditingForms) {
    struct Caso {
        double valore;
        const char* tipo;
        const char* visualizzato;
    };
    const Caso casi[] = {
        {1234.5, "EURO", "1.234,50 "}, {-1234.5, "EURO", "-1.234,50 "}, {0, "EURO", " "},     {0.004, "EURO", " "},
        {12.345, "EURO", "12,35 "},    {0.5, "EURO", "0,50 "},         {1e6, "EURO", "1.000.000,00 "},
        {12500, "INTEGER", "12.500 "}, {-12500, "INTEGER", "-12.500 "}, {0, "INTEGER", " "}, {7, "INTEGER", "7 "},
        {12.5, "INTEGER", "13 "},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(FormaVisualizzata(c.valore, QString::fromLatin1(c.tipo)).toStdString(), c.visualizzato) << c.valore << " " << c.tipo;

    // The editing form drops the thousands dots and the trailing space, moves a trailing minus to
    // the front, completes ",5" to "0,5", and turns text with no number into "".
    const std::pair<const char*, const char*> modifica[] = {
        {"-1.234,50 ", "-1234,50"}, {"12.500 ", "12500"}, {" ", ""}, {",5", "0,5"}, {"1.234,56-", "-1234,56"}, {"abc", ""},
    };
    for (const auto& [cella, editor] : modifica) EXPECT_EQ(FormaModifica(QString::fromLatin1(cella)).toStdString(), editor) << cella;

    struct Riscrittura {
        const char* tipo;
        const char* editor;
        const char* cella;
        bool scrive;
    };
    // CHECK and INVISIBILE cells are never rewritten from editor text. TEXT keeps its spaces,
    // COMBO keeps its text, and an INTEGER "x" becomes a single space, like zero.
    const Riscrittura riscritture[] = {
        {"EURO", "12,3456", "12,35 ", true},   {"EURO", "-1234,50", "-1.234,50 ", true}, {"EURO", "", " ", true},
        {"INTEGER", "12500", "12.500 ", true}, {"INTEGER", "x", " ", true},            {"TEXT", " a b ", " a b ", true},
        {"COMBO", "Scelta", "Scelta", true},   {"CHECK", "1", "", false},               {"INVISIBILE", "9", "", false},
    };
    for (const Riscrittura& r : riscritture) {
        // The flag starts at the opposite of the expected value, so the check fails unless
        // TestoRiscritto sets it.
        bool scrive = !r.scrive;
        EXPECT_EQ(TestoRiscritto(QString::fromLatin1(r.tipo), QString::fromLatin1(r.editor), &scrive).toStdString(), r.cella) << r.tipo << " " << r.editor;
        EXPECT_EQ(scrive, r.scrive) << r.tipo;
    }
}

// For EURO, '.' arrives as ',', and a second separator is refused. '-' and '+' are never typed as
// keys: on an unsigned text the sign is inserted at the front and the cursor moves one right
// ("123", cursor 1, '+' gives "+123", cursor 2); a text that already has a sign is left as it is.
// INTEGER refuses both separators, while TEXT and COMBO let every key through.
TEST(LibGRID2Testi, TheKeyFilterByKind) {
    struct Caso {
        const char* tipo;
        const char* testo;
        int cursore;
        char tasto;
        bool passa;
        char carattere;         // what reaches the box when it passes
        const char* nuovo;      // the text when the filter changed it, else nullptr
        int nuovoCursore;
    };
    const Caso casi[] = {
        {"EURO", "12", 2, '.', true, ',', nullptr, 0},
        {"EURO", "12,3", 4, '.', false, 0, nullptr, 0},
        {"EURO", "12,3", 4, ',', false, 0, nullptr, 0},
        {"EURO", "12", 2, ',', true, ',', nullptr, 0},
        {"EURO", "123", 3, '-', false, 0, "-123", 4},
        {"EURO", "-123", 4, '-', false, 0, nullptr, 0},
        {"EURO", "-123", 4, '+', false, 0, nullptr, 0},
        {"EURO", "123", 1, '+', false, 0, "+123", 2},
        {"EURO", "1", 1, '7', true, '7', nullptr, 0},
        {"EURO", "1", 1, '\b', true, '\b', nullptr, 0},
        {"EURO", "1", 1, 'a', false, 0, nullptr, 0},
        {"EURO", "1", 1, '\r', false, 0, nullptr, 0},
        {"INTEGER", "12", 2, ',', false, 0, nullptr, 0},
        {"INTEGER", "12", 2, '.', false, 0, nullptr, 0},
        {"INTEGER", "12", 2, 'x', false, 0, nullptr, 0},
        {"INTEGER", "12", 0, '-', false, 0, "-12", 1},
        {"INTEGER", "12", 2, '5', true, '5', nullptr, 0},
        {"TEXT", "ab", 2, '.', true, '.', nullptr, 0},
        {"TEXT", "ab", 2, '-', true, '-', nullptr, 0},
        {"TEXT", "ab", 2, 'z', true, 'z', nullptr, 0},
        {"COMBO", "ab", 2, ',', true, ',', nullptr, 0},
    };
    for (const Caso& c : casi) {
        const EsitoTasto e = FiltraTasto(QString::fromLatin1(c.tipo), QString::fromLatin1(c.testo), c.cursore, QLatin1Char(c.tasto));
        const std::string qual = std::string(c.tipo) + " '" + c.testo + "' + '" + c.tasto + "'";
        EXPECT_EQ(e.passa, c.passa) << qual;
        // The character is only checked when the key passes; a refused key leaves it unchecked.
        if (c.passa) {
            EXPECT_EQ(e.carattere, QLatin1Char(c.carattere)) << qual;
        }
        EXPECT_EQ(e.testoCambiato, c.nuovo != nullptr) << qual;
        if (c.nuovo) {
            EXPECT_EQ(e.testo.toStdString(), c.nuovo) << qual;
            EXPECT_EQ(e.cursore, c.nuovoCursore) << qual;
        }
    }
}

// With no movement the cursor steps right and wraps from (1,3) to (2,1), but from the last cell
// (3,3) it goes back to column 1 of the same row. ALTO stops at row 1, BASSO stops at row 3, and
// an unknown movement leaves the cell where it is.
TEST(LibGRID2Testi, CursorMovement) {
    // A grid of 4 rows x 4 columns: rows 1-3 and columns 1-3 hold data.
    struct Caso {
        int r, c;
        const char* movimento;
        Cella attesa;
    };
    const Caso casi[] = {
        {1, 1, "", {1, 2}},      {1, 3, "", {2, 1}},       {3, 3, "", {3, 1}},       {2, 2, "ALTO", {1, 2}},
        {1, 2, "ALTO", {1, 2}},  {2, 2, "BASSO", {3, 2}},  {3, 2, "BASSO", {3, 2}},  {2, 2, "NN", {2, 2}},
    };
    for (const Caso& c : casi) EXPECT_EQ(Movimento(c.r, c.c, 4, 4, QString::fromLatin1(c.movimento)), c.attesa) << c.r << "," << c.c << " " << c.movimento;
}

// ---------------------------------------------------------------------------
// The mask's grid over a field

Colonne Larghezze(std::initializer_list<int> larghezze) {
    // Columns are filled from index 1 and column 0 is left as it was. Each column's alignment is
    // set to its own index, so an alignment read back shows which column it came from.
    Colonne c;
    size_t i = 1;
    for (int l : larghezze) {
        c[i].Larghezza = l;
        c[i].AllineamentoCella = static_cast<int>(i);
        ++i;
    }
    return c;
}

TEST(LibGRID2Maschera, ColumnsAndGeometryOfTheOverlay) {
    // Columns are counted up to the first zero width, plus column 0: three widths before the 0
    // give 4. An empty list gives 1, and ten widths give 11, so ten columns are not a limit.
    EXPECT_EQ(ColonneSuMaschera(Larghezze({3000, 600, 1940, 0, 500})), 4);
    EXPECT_EQ(ColonneSuMaschera(Larghezze({})), 1);
    EXPECT_EQ(ColonneSuMaschera(Larghezze({1, 1, 1, 1, 1, 1, 1, 1, 1, 1})), 11);
    // Only the height changes here: a 285-high field with 10 visible rows gives 2700.
    EXPECT_EQ(GeometriaSuMaschera(QRect(300, 450, 6000, 285), 10), QRect(300, 450, 6000, 2700));

    // The overlay keeps all 12 rows while the height follows the 10 visible ones, and it turns off
    // user resizing.
    MaskGrid grd;
    GrigliaSuMaschera(grd, QRect(300, 450, 6000, 285), 12, 10, Larghezze({3000, 600, 1940, 0}));
    EXPECT_TRUE(grd.Visible);
    EXPECT_EQ(QRect(grd.Left, grd.Top, grd.Width, grd.Height), QRect(300, 450, 6000, 2700));
    EXPECT_EQ(grd.Rows(), 12);
    EXPECT_EQ(grd.Cols(), 4);
    EXPECT_FALSE(grd.AllowUserResizing);
    EXPECT_EQ(grd.ColWidth(0), 0);
    EXPECT_EQ(grd.ColWidth(1), 3000);
    EXPECT_EQ(grd.ColWidth(3), 1940);
    EXPECT_EQ(grd.ColAlignment(2), 2);
    // Rows 1 and 2 get different back colours, and the data cells get their fore colour and an
    // Arial 7 font.
    EXPECT_EQ(grd.Cell(1, 1).BackColor, 0xC0FFC0);
    EXPECT_EQ(grd.Cell(2, 1).BackColor, 0xFFFFFF);
    EXPECT_EQ(grd.Cell(2, 3).ForeColor, 0xFF0000);
    EXPECT_EQ(grd.Cell(2, 3).FontName, "Arial");
    EXPECT_EQ(grd.Cell(2, 3).FontSize, 7);

    // Clearing empties the data rows, including row 11, and leaves the header in row 0.
    grd.SetTextMatrix(0, 1, "testata");
    grd.SetTextMatrix(3, 2, "x");
    grd.SetTextMatrix(11, 3, "y");
    SvuotaGrigliaMaschera(grd);
    EXPECT_EQ(grd.TextMatrix(3, 2), "");
    EXPECT_EQ(grd.TextMatrix(11, 3), "");
    EXPECT_EQ(grd.TextMatrix(0, 1), "testata");
}

class LibGRID2MascheraCampo : public MaskFixture {};

// The lower-case, space-padded name " nome " still finds the field "Nome". The grid takes the
// field's left, top and width, and its height comes from the five visible rows.
TEST_F(LibGRID2MascheraCampo, TheGridTakesTheFieldsPlaceAndTheFieldHides) {
    auto m = Apri(1);
    const int n = m->NumeroKampo("Nome");
    ASSERT_GT(n, 0);
    // Field numbers start at 1, while StrTags is indexed from 0.
    const MaskLibrary::StrTag tag = m->StrTags()[static_cast<size_t>(n - 1)];
    GrigliaSuMaschera(*m, QStringLiteral(" nome "), 21, 5, Larghezze({3000, 600}));
    EXPECT_TRUE(m->GRD().Visible);
    EXPECT_EQ(QRect(m->GRD().Left, m->GRD().Top, m->GRD().Width, m->GRD().Height), QRect(tag.Left, tag.Top, tag.Width, 1700));
    // Two widths plus column 0 give 3 columns.
    EXPECT_EQ(m->GRD().Cols(), 3);
    EXPECT_FALSE(m->StrText(n)->Visible());

    // A copy of the grid is kept so the rows can be compared after a call with a field name that
    // does not exist; that call must leave the grid unchanged.
    MaskGrid prima = m->GRD();
    GrigliaSuMaschera(*m, QStringLiteral("NessunCampo"), 5, 5, Larghezze({100}));
    EXPECT_EQ(m->GRD().Rows(), prima.Rows());
}

// ---------------------------------------------------------------------------
// Set-up and display

TEST(LibGRID2Griglia, SetUpFromTheColumnDefinitions) {
    QWidget finestra;
    GrigliaFlex grd(&finestra);
    EditorGriglia editor(&finestra, &grd);
    Colonne c;
    c[1] = {"Numero", 4, "INTEGER", 1500, 7, "Courier New", 9, {}, false};
    c[2] = {"Spunta", 4, "CHECK", 450, 4, "", 0, {}, false};
    c[3] = {"Importo", 4, "EURO", 1800, 7, "", 0, {}, false};
    grd.SetCols(4);
    grd.SetRows(151);
    // ImpostaGriglia writes the headers, the row numbers in column 0, the widths, alignments,
    // fonts and colours, and the tick pictures from the column definitions, and it leaves the
    // cursor on row 0.
    ImpostaGriglia(editor.FKPic(), grd, c);

    // Column 0 numbers the rows; row 0 holds the headers.
    EXPECT_EQ(grd.TextMatrix(0, 0), "N.");
    EXPECT_EQ(grd.TextMatrix(7, 0), "7");
    // Column 0 is 330 wide while it is not INVISIBILE.
    EXPECT_EQ(grd.ColWidth(0), 330);
    EXPECT_EQ(grd.TextMatrix(0, 3), "Importo");
    EXPECT_EQ(grd.ColWidth(3), 1800);
    EXPECT_EQ(grd.ColAlignment(3), 7);
    EXPECT_EQ(grd.RowHeightMin(), 350);
    EXPECT_EQ(grd.GridLineWidth(), 3);
    EXPECT_EQ(grd.CellForeColor(5, 1), ColoreTesto());
    EXPECT_EQ(grd.CellFont(5, 1).family(), "Courier New");
    EXPECT_EQ(grd.CellFont(5, 1).pointSize(), 9);
    EXPECT_EQ(grd.CellBackColor(1, 1), ColoreBanda());
    // The band colour falls on odd rows all the way to the end: row 149 has it and row 150 does
    // not.
    EXPECT_EQ(grd.CellBackColor(149, 3), ColoreBanda());   // past row 100 too
    EXPECT_NE(grd.CellBackColor(150, 3), ColoreBanda());
    // CHECK cells start with picture 0 on every row, and every other cell has -1.
    EXPECT_EQ(grd.CellPicture(1, 2), 0);
    EXPECT_EQ(grd.CellPicture(150, 2), 0);
    EXPECT_EQ(grd.CellPicture(1, 1), -1);
    EXPECT_EQ(grd.Row(), 0);

    // The raw texts in the form of their kind.
    grd.SetTextMatrix(1, 1, "12500");
    grd.SetTextMatrix(1, 2, "1");
    grd.SetTextMatrix(1, 3, "-1.234,5");
    grd.SetTextMatrix(2, 1, "abc");
    grd.SetTextMatrix(2, 2, "0");
    grd.SetTextMatrix(2, 3, "");
    FormattaGriglia(editor.FKPic(), grd, c);
    EXPECT_EQ(grd.TextMatrix(1, 1), "12.500 ");
    // A CHECK text "1" becomes picture 1 and the cell text is cleared; "0" gives picture 0.
    EXPECT_EQ(grd.CellPicture(1, 2), 1);
    EXPECT_EQ(grd.TextMatrix(1, 2), "");
    EXPECT_EQ(grd.TextMatrix(1, 3), "-1.234,50 ");
    EXPECT_EQ(grd.TextMatrix(2, 1), " ");
    EXPECT_EQ(grd.CellPicture(2, 2), 0);
    EXPECT_EQ(grd.TextMatrix(2, 3), " ");

    // A hidden key column.
    c[0].TipoCella = "INVISIBILE";
    ImpostaGriglia(editor.FKPic(), grd, c);
    EXPECT_EQ(grd.ColWidth(0), 0);
}

// ---------------------------------------------------------------------------
// The editor in a window

class LibGRID2Editor : public ::testing::Test {
protected:
    // The window has a button outside the grid for focus to move to, and a close callback that
    // only counts. Column 6 is the read-only one, and the combo list has an empty third entry.
    void SetUp() override {
        finestra.resize(900, 400);
        grd = new GrigliaFlex(&finestra);
        grd->setGeometry(10, 10, 760, 200);
        fuori = new QPushButton(QStringLiteral("Registra"), &finestra);
        fuori->setGeometry(10, 300, 100, 30);
        editor = new EditorGriglia(&finestra, grd);
        editor->ChiudiFinestra = [this] { ++chiusure; };
        Colonne& c = editor->ColonneGriglia();
        c[0].TipoCella = "INVISIBILE";
        c[1] = {"Testo", 4, "TEXT", 1500, 1, "", 0, {}, false};
        c[2] = {"Intero", 4, "INTEGER", 1200, 7, "", 0, {}, false};
        c[3] = {"Euro", 4, "EURO", 1500, 7, "", 0, {}, false};
        c[4] = {"Si", 4, "CHECK", 500, 4, "", 0, {}, false};
        c[5] = {"Scelta", 4, "COMBO", 1500, 1, "", 0, {"Uno", "Due", "", "Quattro"}, false};
        c[6] = {"Fisso", 4, "TEXT", 1500, 1, "", 0, {}, true};
        grd->SetCols(7);
        grd->SetRows(4);
        StatoEditor& s = editor->Stato();
        // Sospendi is on while the grid is set up and filled, and off again before the window is
        // shown and any cell is entered.
        s.Sospendi = true;
        ImpostaGriglia(editor->FKPic(), *grd, c);
        grd->SetTextMatrix(1, 1, "alfa");
        grd->SetTextMatrix(1, 2, "12500");
        grd->SetTextMatrix(1, 3, "-1234,5");
        grd->SetTextMatrix(1, 6, "fisso");
        FormattaGriglia(editor->FKPic(), *grd, c);
        s.Sospendi = false;
        finestra.show();
        QApplication::setActiveWindow(&finestra);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&finestra));
    }

    // Enters a cell as a click does.
    void Entra(int r, int c) {
        grd->SetRow(r);
        grd->SetCol(c);
    }

    QWidget finestra;
    GrigliaFlex* grd = nullptr;
    QPushButton* fuori = nullptr;
    EditorGriglia* editor = nullptr;
    int chiusure = 0;
};

TEST_F(LibGRID2Editor, AnAmountOpensInEditingFormAndIsWrittenBackInDisplayForm) {
    // The editor opens with the editing form "-1234,50" of the display text "-1.234,50 ", and it
    // covers exactly the cell's rectangle.
    Entra(1, 3);
    ASSERT_TRUE(editor->FKTxt()->isVisible());
    EXPECT_EQ(editor->FKTxt()->text(), "-1234,50");
    EXPECT_EQ(editor->FKTxt()->geometry(), grd->CellRect(1, 3));
    EXPECT_TRUE(editor->Stato().InModifica);

    editor->FKTxt()->clear();
    // Traced keys: "12", '.' as ',', "34", 'a' refused, "56", then ',' and '.' both refused, since
    // a separator is already there. Result: "12,3456".
    QTest::keyClicks(editor->FKTxt(), "12.34a56,.");
    EXPECT_EQ(editor->FKTxt()->text(), "12,3456");
    QTest::keyClick(editor->FKTxt(), Qt::Key_Minus);
    // The minus goes to the front and the cursor moves from 7 to 8; the '+' after it is refused,
    // because the text already has a sign.
    EXPECT_EQ(editor->FKTxt()->text(), "-12,3456");
    EXPECT_EQ(editor->FKTxt()->cursorPosition(), 8);
    QTest::keyClick(editor->FKTxt(), Qt::Key_Plus);
    EXPECT_EQ(editor->FKTxt()->text(), "-12,3456");

    // Enter writes the cell and moves to the tick box: no editor there.
    QTest::keyClick(editor->FKTxt(), Qt::Key_Return);
    // Return writes the amount rounded to two decimals and moves to the CHECK column, where no
    // editor opens and the grid takes the focus back.
    EXPECT_EQ(grd->TextMatrix(1, 3), "-12,35 ");
    EXPECT_EQ(grd->Row(), 1);
    EXPECT_EQ(grd->Col(), 4);
    EXPECT_FALSE(editor->FKTxt()->isVisible());
    EXPECT_TRUE(grd->hasFocus());
}

TEST_F(LibGRID2Editor, WholeNumberAndTextEditors) {
    Entra(1, 2);
    EXPECT_EQ(editor->FKTxt()->text(), "12500");
    // In an INTEGER cell only the '7' passes.
    QTest::keyClicks(editor->FKTxt(), ",.x7");
    EXPECT_EQ(editor->FKTxt()->text(), "125007");
    // Up on row 1 cannot move, so the edit stays open and the cell keeps "12.500 "; Down writes
    // "125.007 " and moves to row 2.
    QTest::keyClick(editor->FKTxt(), Qt::Key_Up);   // row 1: the cursor stays, the edit stays open
    EXPECT_EQ(grd->Row(), 1);
    EXPECT_TRUE(editor->FKTxt()->isVisible());
    EXPECT_EQ(grd->TextMatrix(1, 2), "12.500 ");
    QTest::keyClick(editor->FKTxt(), Qt::Key_Down);
    EXPECT_EQ(grd->TextMatrix(1, 2), "125.007 ");
    EXPECT_EQ(grd->Row(), 2);

    Entra(2, 1);
    ASSERT_TRUE(editor->FKTxt()->isVisible());
    // A TEXT cell accepts every key, and Down keeps the editor open on the same column one row
    // lower.
    QTest::keyClicks(editor->FKTxt(), "a,.-+x 9");
    EXPECT_EQ(editor->FKTxt()->text(), "a,.-+x 9");
    QTest::keyClick(editor->FKTxt(), Qt::Key_Down);
    EXPECT_EQ(grd->TextMatrix(2, 1), "a,.-+x 9");
    EXPECT_EQ(grd->Row(), 3);
    EXPECT_EQ(grd->Col(), 1);
    EXPECT_TRUE(editor->FKTxt()->isVisible());
}

TEST_F(LibGRID2Editor, EnterWalksTheCellsAndNeverPassesTheLastRow) {
    // The combo list stops at the first empty entry, so "Quattro" is never added and the count is
    // 2.
    Entra(3, 5);
    ASSERT_TRUE(editor->FKCombo()->isVisible());
    EXPECT_EQ(editor->FKCombo()->count(), 2);   // the list ends at the first empty entry
    editor->FKCombo()->setEditText("Due");
    // Return writes "Due" and moves to the read-only column 6, where neither editor is shown.
    QTest::keyClick(editor->FKCombo(), Qt::Key_Return);   // to the read-only column
    EXPECT_EQ(grd->TextMatrix(3, 5), "Due");
    EXPECT_EQ(grd->Col(), 6);
    EXPECT_FALSE(editor->FKTxt()->isVisible());
    EXPECT_FALSE(editor->FKCombo()->isVisible());

    // Return on the last column of the last row goes back to column 1 of row 3, never past it, and
    // the editor's state follows the cursor.
    QTest::keyClick(grd, Qt::Key_Return);   // last column of the last row: column 1, same row
    EXPECT_EQ(grd->Row(), 3);
    EXPECT_EQ(grd->Col(), 1);
    EXPECT_TRUE(editor->FKTxt()->isVisible());
    EXPECT_EQ(editor->Stato().RigaCorrente, 3);
    EXPECT_EQ(editor->Stato().ColonnaCorrente, 1);
}

TEST_F(LibGRID2Editor, AReadOnlyCellOpensNoEditorAndATickBoxTogglesOnClickAndSpace) {
    // On a read-only cell no edit starts, yet the editor's state still records column 6.
    Entra(1, 6);
    EXPECT_FALSE(editor->FKTxt()->isVisible());
    EXPECT_FALSE(editor->Stato().InModifica);
    EXPECT_EQ(editor->Stato().ColonnaCorrente, 6);

    // item(1, 4) is grid row 2, since item rows exclude the header row.
    const QRect cella = grd->visualItemRect(grd->item(1, 4));   // row 2, column 4
    // Each click on the tick box flips its picture between 1 and 0, and Space flips it too; no
    // text editor is opened.
    QTest::mouseClick(grd->viewport(), Qt::LeftButton, {}, cella.center());
    EXPECT_EQ(grd->Row(), 2);
    EXPECT_EQ(grd->CellPicture(2, 4), 1);
    EXPECT_FALSE(editor->FKTxt()->isVisible());
    QTest::mouseClick(grd->viewport(), Qt::LeftButton, {}, cella.center());
    EXPECT_EQ(grd->CellPicture(2, 4), 0);
    QTest::keyClick(grd, Qt::Key_Space);
    EXPECT_EQ(grd->CellPicture(2, 4), 1);
}

TEST_F(LibGRID2Editor, LeavingTheGridCommitsTheEditButMovingInsideItDoesNot) {
    Entra(2, 3);
    ASSERT_TRUE(editor->FKTxt()->hasFocus());
    QTest::keyClicks(editor->FKTxt(), "7,5");
    // The editor's own focus moves stay within the grid.
    grd->setFocus();
    EXPECT_TRUE(editor->Stato().InModifica);
    editor->FKTxt()->setFocus();

    // Focus going to a widget outside the grid writes "7,50 ", ends the edit and resets the cursor
    // to 0,0.
    fuori->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(grd->TextMatrix(2, 3), "7,50 ");
    EXPECT_FALSE(editor->Stato().InModifica);
    EXPECT_EQ(grd->Row(), 0);
    EXPECT_EQ(grd->Col(), 0);
    EXPECT_EQ(editor->Stato().RigaCorrente, 1);
}

TEST_F(LibGRID2Editor, TheOperatorScrollingCommitsTheEdit) {
    grd->SetRows(60);
    Entra(2, 1);
    QTest::keyClicks(editor->FKTxt(), "scorre");
    // Scrolling by the scroll bar counts as leaving the cell: the text is written, the editor is
    // hidden and the cursor goes back to row 0.
    grd->verticalScrollBar()->setValue(grd->verticalScrollBar()->maximum());
    EXPECT_EQ(grd->TextMatrix(2, 1), "scorre");
    EXPECT_FALSE(editor->FKTxt()->isVisible());
    EXPECT_EQ(grd->Row(), 0);

    // Moving the cursor keeps the cell in view without committing anything.
    Entra(3, 1);
    QTest::keyClicks(editor->FKTxt(), "x");
    // Forty BASSO moves from row 3 reach row 43 with the editor still open, and afterwards row 3
    // holds "x".
    for (int i = 0; i < 40; ++i) TastiGriglia(*editor, QStringLiteral("BASSO"));
    EXPECT_EQ(grd->Row(), 43);
    EXPECT_TRUE(editor->FKTxt()->isVisible());
    EXPECT_EQ(grd->TextMatrix(3, 1), "x");
}

TEST_F(LibGRID2Editor, EscClosesTheWindowWithoutWriting) {
    Entra(1, 1);
    QTest::keyClicks(editor->FKTxt(), "zzz");
    // Esc calls the close callback once, and the cell keeps "alfa" instead of the typed "zzz".
    QTest::keyClick(editor->FKTxt(), Qt::Key_Escape);
    EXPECT_EQ(chiusure, 1);
    EXPECT_EQ(grd->TextMatrix(1, 1), "alfa");
}

}  // namespace
