// The lookup window's logic: the request read from the parent, the page
// machine (keys, scroll bar, clicks), the incremental search with its
// bound patterns, the column layout, and the answer in every way out.
// Measures are fixed: every filled cell one line of 200 twips (rows of 300
// with the 100 twips of air), "M" 100 twips wide.
#include "lookup/Help.h"

#include "masks/MaskInterfaceComponents.h"
#include "support/RadiceTemporanea.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One request as the window reads it from STDHelp_SetParams. The defaults select code and
// description, answer column 0 and search column 1.
struct Richiesta {
    QString qSelectDisplay, perc, qSelect = QStringLiteral("STCode1,STDesc"), qFrom, qWhere, qOrder, title = QStringLiteral("Maschera di Help"), align;
    int resultKey = 0, searchKey = 1;
    QString corrente;   // the field's value; null: the key is not sent
};

class HelpTest : public ::testing::Test {
protected:
    // Six tables, one per case: XCento has 100 rows for paging, Tre three rows for a short result,
    // and Nomi names picked to trap the search. Stretta has narrow columns, Numeri a numeric
    // search column, and Vuota no rows.
    void SetUp() override {
        Dao::ModoApertura modo;
        modo.crea = true;
        db = Dao::Database::ApriSQLite(radice.percorso(QStringLiteral("lookup.mdb")), modo);
        db->EseguiScript(QStringLiteral(
            "CREATE TABLE XCento (STCode1 TEXT(10) COLLATE NOCASE, STDesc TEXT(60) COLLATE NOCASE);"
            "CREATE TABLE Tre (STCode1 TEXT(10) COLLATE NOCASE, STDesc TEXT(60) COLLATE NOCASE);"
            "CREATE TABLE Nomi (STCode1 TEXT(10) COLLATE NOCASE, STDesc TEXT(60) COLLATE NOCASE);"
            "CREATE TABLE Stretta (STCode1 TEXT(2), STDesc TEXT(5));"
            "CREATE TABLE Numeri (Numero LONG, Nome TEXT(20));"
            "CREATE TABLE Vuota (STCode1 TEXT(10), STDesc TEXT(60));"
            "INSERT INTO Tre VALUES ('T1', 'Primo'), ('T2', 'Secondo'), ('T3', 'Terzo');"
            "INSERT INTO Stretta VALUES ('A', 'Uno'), ('B', 'Due');"
            "INSERT INTO Numeri VALUES (10, 'dieci'), (20, 'venti'), (30, 'trenta'), (40, 'quaranta');"
            "INSERT INTO Nomi VALUES ('N1', 'Alfa'), ('N2', 'beta'), ('N3', 'Gamma 100%'), ('N4', 'Gamma_2'),"
            " ('N5', 'L''Aquila'), ('N6', 'Omega'), ('N7', 'alfiere');"));
        // The hundred rows go in inside one transaction. Codes are padded to three digits so text
        // order matches number order: i = 7 gives C007 and Voce 007.
        db->BeginTrans();
        for (int i = 0; i < 100; ++i)
            db->Execute(QStringLiteral("INSERT INTO XCento VALUES (?, ?)"),
                        {QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Voce %1").arg(i, 3, 10, QLatin1Char('0'))});
        db->CommitTrans();
    }

    // A window asking this request; answers are recorded.
    Help& apri(const Richiesta& r) {
        richiesta = r;
        help = std::make_unique<Help>([this](const QString& messaggio, const QVariant& valore, MaskData* dati) {
            // The window asking for its request. Any other message is its answer, recorded as
            // text.
            if (messaggio == QLatin1String("STDHelp_SetParams")) {
                // What the mask hands over.
                dati->Add(QStringLiteral("DBase"), QVariant::fromValue(static_cast<void*>(db.get())));
                dati->Add(QStringLiteral("QSelectDisplay"), richiesta.qSelectDisplay);
                dati->Add(QStringLiteral("Perc"), richiesta.perc);
                dati->Add(QStringLiteral("QSelect"), richiesta.qSelect);
                dati->Add(QStringLiteral("QFrom"), richiesta.qFrom);
                dati->Add(QStringLiteral("QWhere"), richiesta.qWhere);
                dati->Add(QStringLiteral("QOrder"), richiesta.qOrder);
                dati->Add(QStringLiteral("ResultKey"), richiesta.resultKey);
                dati->Add(QStringLiteral("SearchKey"), richiesta.searchKey);
                dati->Add(QStringLiteral("Title"), richiesta.title);
                dati->Add(QStringLiteral("Align"), richiesta.align);
                // A null corrente sends no Current key, so the window opens on its first row.
                if (!richiesta.corrente.isNull()) dati->Add(QStringLiteral("Current"), richiesta.corrente);
            } else {
                risposte << Dao::TestoDi(valore);
            }
        });
        // Fixed measures: every cell is measured at 200, and every character is 100 wide.
        help->MisuraTesto = [](const QString&, int) { return 200; };
        help->LarghezzaTesto = [](const QString& t) { return 100 * static_cast<int>(t.size()); };
        // Counts closings, so a test can prove a window closes only once.
        help->AllaChiusura = [this] { ++chiusure; };
        help->Form_Load();
        help->VRE_PostLoad(240);
        return *help;
    }
    Help& apriCento() {
        Richiesta r;
        r.qFrom = QStringLiteral("XCento");
        r.qOrder = QStringLiteral("STCode1");
        return apri(r);
    }
    Help& apriNomi() {
        Richiesta r;
        r.qFrom = QStringLiteral("Nomi");
        r.qOrder = QStringLiteral("STDesc");
        return apri(r);
    }

    // The code of the result row shown in the grid row.
    QString cella(int riga, int colonna = 0) const { return help->Grid.Testi.at(static_cast<size_t>(riga)).at(static_cast<size_t>(colonna)); }
    int corrente() const { return help->TopRow + help->CurRow; }
    void tasto(int k) { help->VRI_KeyDown(k, 0); }
    void scrivi(const QString& t) { help->SSearch_Change(t, true); }

    // Declaration order sets destruction order: the window goes first, then the database, then the
    // temporary root holding its file.
    RadiceTemporanea radice;
    std::unique_ptr<Dao::Database> db;
    std::unique_ptr<Help> help;
    Richiesta richiesta;
    QStringList risposte;
    int chiusure = 0;
};

TEST_F(HelpTest, AResultOfManyRowsShowsItsFirstPage) {
    Help& h = apriCento();
    EXPECT_EQ(h.Caption, "Maschera di Help");
    // No WHERE appears when QWhere is empty, and the table name is quoted.
    EXPECT_EQ(h.FullSQL, "Select STCode1,STDesc from \"XCento\" ORDER BY STCode1");
    EXPECT_EQ(h.DisplaySQL, h.FullSQL);
    EXPECT_EQ(h.RowCount, 100);
    EXPECT_EQ(h.PageRows, 25);
    // The grid holds one row more than a page.
    EXPECT_EQ(h.Grid.Righe, 26);
    EXPECT_EQ(h.Grid.Altezza, 25 * 240);
    // Rows of 300 twips: the 21st overflows a grid of 6000, so the current
    // row may go down to grid row 18.
    EXPECT_EQ(h.VisibleRows, 18);
    EXPECT_EQ(cella(0), "C000");
    EXPECT_EQ(cella(24), "C024");
    // Cells of the grid's extra row stay empty.
    EXPECT_EQ(cella(25), "");
    EXPECT_EQ(h.Grid.RigaSelezionata, 0);
    // The bar ranges over absolute rows, from 0 to RowCount - 1 = 99.
    EXPECT_EQ(h.Scorrimento.Max, 99);
    EXPECT_EQ(h.Scorrimento.Valore, 0);
    // The search box shows the current row's value in the search column, here the description.
    EXPECT_EQ(h.TestoRicerca, "Voce 000");
    EXPECT_TRUE(h.RicercaSelezionata);
    EXPECT_EQ(h.FuocoSu, Help::Fuoco::Ricerca);
    EXPECT_TRUE(h.SearchIsText);
    // Stripes belong to grid rows.
    EXPECT_EQ(h.Grid.Sfondo(0), Help::SfondoRigaPari);
    EXPECT_EQ(h.Grid.Sfondo(1), Help::SfondoRigaDispari);
}

TEST_F(HelpTest, PagingKeysMoveTheCurrentRowAndTheBarFollows) {
    Help& h = apriCento();
    struct Passo {
        const char* cosa;
        std::function<void()> fai;
        int top, cur;
    };
    const std::vector<Passo> passi{
        {"Up on the first row stays", [&] { tasto(Help::TastoSu); }, 0, 0},
        {"Down", [&] { tasto(Help::TastoGiu); }, 0, 1},
        {"Down to the last visible row", [&] { for (int i = 0; i < 17; ++i) tasto(Help::TastoGiu); }, 0, 18},
        {"Down past it scrolls the page", [&] { tasto(Help::TastoGiu); }, 1, 18},
        {"Page Down", [&] { tasto(Help::TastoPagGiu); }, 19, 18},
        {"Page Up", [&] { tasto(Help::TastoPagSu); }, 1, 18},
        {"End: the last row first on the page and current", [&] { tasto(Help::TastoFine); }, 99, 0},
        {"Down on the last row is refused", [&] { tasto(Help::TastoGiu); }, 99, 0},
        {"Home", [&] { tasto(Help::TastoInizio); }, 0, 0},
        {"the thumb dragged to row 70", [&] { h.VScroll1_Scroll(70); }, 70, 0},
        {"down to grid row 18", [&] { for (int i = 0; i < 18; ++i) tasto(Help::TastoGiu); }, 70, 18},
        {"Page Down near the end: the last row first and current", [&] { tasto(Help::TastoPagGiu); }, 99, 0},
        {"a click on the bar's up arrow", [&] { h.VScroll1_Change(98); }, 98, 0},
        {"the thumb dragged to the bottom", [&] { h.VScroll1_Scroll(99); }, 99, 0},
        {"a click on the track above", [&] { h.VScroll1_Change(80); }, 80, 0},
    };
    // After every step three things must agree: the bar equals TopRow + CurRow, the highlighted
    // grid row equals CurRow, and the first cell shows the code of row TopRow. For example, Page
    // Down from top 1, current 18 moves the top by VisibleRows to 19, and the bar reads 19 + 18 =
    // 37.
    for (const Passo& p : passi) {
        p.fai();
        EXPECT_EQ(h.TopRow, p.top) << p.cosa;
        EXPECT_EQ(h.CurRow, p.cur) << p.cosa;
        EXPECT_EQ(h.Scorrimento.Valore, p.top + p.cur) << p.cosa;
        EXPECT_EQ(h.Grid.RigaSelezionata, p.cur) << p.cosa;
        EXPECT_EQ(cella(0), QStringLiteral("C%1").arg(p.top, 3, 10, QLatin1Char('0'))) << p.cosa;
    }
    // After End the rows below the last one are blank.
    tasto(Help::TastoFine);
    EXPECT_EQ(cella(1), "");
    // The row set stands on the current row: the search box shows it and
    // Enter answers it.
    tasto(Help::TastoInizio);
    tasto(Help::TastoGiu);
    tasto(Help::TastoGiu);
    EXPECT_EQ(h.TestoRicerca, "Voce 002");
    // Enter is consumed: it answers the current row's code and closes the window once.
    EXPECT_EQ(h.VRI_KeyDown(Help::TastoInvio, 0), Help::Porta::Consuma);
    EXPECT_EQ(risposte, QStringList{"C002"});
    EXPECT_EQ(chiusure, 1);
    EXPECT_TRUE(h.Chiusa);
}

TEST_F(HelpTest, OpensOnTheRowOfTheFieldsValue) {
    const struct {
        const char* valore;
        int top, cur;
        const char* ricerca;
    } casi[] = {
        {"C002", 0, 2, "Voce 002"},      // on the first page: highlighted where it stands
        {" c005 ", 0, 5, "Voce 005"},    // blanks and case do not matter
        {"C018", 0, 18, "Voce 018"},     // the last row that may be current on the page
        {"C060", 42, 18, "Voce 060"},    // further down: the page scrolls to it
        {"C099", 81, 18, "Voce 099"},
        {"C000", 0, 0, "Voce 000"},
        {"ZZZ", 0, 0, "Voce 000"},       // not in the list: the first row
        {"", 0, 0, "Voce 000"},
    };
    // Each case opens a new window. C060 opens with top 42 and current 18: 42 + 18 = 60, with the
    // row at the lowest grid row that may be current. C099 likewise gives 81 + 18 = 99. Rows up to
    // C018 stay on the first page.
    for (const auto& c : casi) {
        Richiesta r;
        r.qFrom = QStringLiteral("XCento");
        r.qOrder = QStringLiteral("STCode1");
        r.corrente = QString::fromLatin1(c.valore);
        Help& h = apri(r);
        EXPECT_EQ(h.TopRow, c.top) << c.valore;
        EXPECT_EQ(h.CurRow, c.cur) << c.valore;
        EXPECT_EQ(h.Grid.RigaSelezionata, c.cur) << c.valore;
        EXPECT_EQ(h.Scorrimento.Valore, c.top + c.cur) << c.valore;
        EXPECT_EQ(h.TestoRicerca, c.ricerca) << c.valore;
    }
    // Enter answers the row it opened on.
    risposte.clear();
    Richiesta r;
    r.qFrom = QStringLiteral("XCento");
    r.qOrder = QStringLiteral("STCode1");
    r.corrente = QStringLiteral("C040");
    apri(r);
    tasto(Help::TastoInvio);
    EXPECT_EQ(risposte, QStringList{"C040"});
}

TEST_F(HelpTest, LeftAndRightMoveTheFirstShownColumnOnly) {
    Help& h = apriCento();
    // Left on column 0 is consumed but stays. With two columns, the second Right stays on column
    // 1.
    EXPECT_EQ(h.VRI_KeyDown(Help::TastoSinistra, 0), Help::Porta::Consuma);
    EXPECT_EQ(h.Grid.PrimaColonna, 0);
    tasto(Help::TastoDestra);
    tasto(Help::TastoDestra);
    EXPECT_EQ(h.Grid.PrimaColonna, 1);
    tasto(Help::TastoSinistra);
    EXPECT_EQ(h.Grid.PrimaColonna, 0);
    // Any other key is typed into the search box.
    EXPECT_EQ(h.VRI_KeyDown('A', 0), Help::Porta::Nessuna);
    EXPECT_EQ(h.FuocoSu, Help::Fuoco::Ricerca);
}

TEST_F(HelpTest, AShortResultFitsTheGridAndABlankRowStandsForTheLast) {
    Richiesta r;
    r.qFrom = QStringLiteral("Tre");
    Help& h = apri(r);
    // With no QOrder, no ORDER BY is added.
    EXPECT_EQ(h.DisplaySQL, "Select STCode1,STDesc from \"Tre\"");
    EXPECT_EQ(h.PageRows, 6);
    // The measured rows (3 x 300) and two blank rows.
    EXPECT_EQ(h.Grid.Altezza, 3 * 300 + 2 * 240);
    EXPECT_EQ(h.VisibleRows, 3);
    EXPECT_EQ(h.Scorrimento.Max, 2);
    // Grid row 4 is one of the blank rows below the result. Clicking it highlights it, but it
    // stands for the last row: the box shows Terzo, the bar reads 2, and OK answers T3.
    h.Grid1_Click(4);
    EXPECT_EQ(h.Grid.RigaSelezionata, 4);
    EXPECT_EQ(h.TestoRicerca, "Terzo");
    EXPECT_EQ(h.Scorrimento.Valore, 2);
    // The second argument says whether a button is held. Without one, moving over row 1 selects
    // nothing.
    h.Grid1_MouseMove(1, false);
    EXPECT_EQ(h.Grid.RigaSelezionata, 4) << "moving without a button held changes nothing";
    h.BOk_Click();
    EXPECT_EQ(risposte, QStringList{"T3"});
}

TEST_F(HelpTest, TypedTextFindsTheFirstRowByItsStartWithoutRegardToCase) {
    Help& h = apriNomi();
    // STDesc order: Alfa, alfiere, beta, Gamma 100%, Gamma_2, L'Aquila, Omega.
    struct Caso {
        const char* testo;
        int riga;   // -1: nothing found, the list stays
        const char* cosa;
    };
    const std::vector<Caso> casi{
        {"b", 2, "a letter"},
        {"A", 0, "upper case finds lower case"},
        {"ALFI", 1, "a longer start"},
        {"gamma_", 4, "the underscore is a letter, not a wildcard"},
        {"gamma ", 3, "blanks at the end do not count"},
        {"%", -1, "the percent sign is a letter, not a wildcard"},
        {"l'aq", 5, "an apostrophe is searched for"},
        {"zeta", -1, "no row: the list stays"},
        {"x' OR '1'='1", -1, "text that looks like SQL is only text"},
    };
    // The rows by description are 0 Alfa, 1 alfiere, 2 beta, 3 Gamma 100%, 4 Gamma_2, 5 L'Aquila,
    // 6 Omega.
    for (const Caso& c : casi) {
        tasto(Help::TastoInizio);
        h.VScroll1_Scroll(6);   // the last row on top, so a find always moves
        const int prima = h.TopRow;
        scrivi(QString::fromUtf8(c.testo));
        // Nothing found: neither the shown page nor the record set's position moves.
        if (c.riga < 0) {
            EXPECT_EQ(h.TopRow, prima) << c.cosa;
            EXPECT_EQ(h.DisplayRows->AbsolutePosition(), prima) << c.cosa;
        } else {
            // A row found goes to the top and becomes current at grid row 0.
            EXPECT_EQ(h.TopRow, c.riga) << c.cosa;
            EXPECT_EQ(h.CurRow, 0) << c.cosa;
            EXPECT_EQ(h.Grid.RigaSelezionata, 0) << c.cosa;
            EXPECT_EQ(h.Scorrimento.Valore, c.riga) << c.cosa;
        }
        // The box keeps what was typed.
        EXPECT_EQ(h.TestoRicerca, QString::fromUtf8(c.testo)) << c.cosa;
    }
    // A cleared box brings the first row to the top.
    scrivi(QString());
    EXPECT_EQ(h.TopRow, 0);
}

TEST_F(HelpTest, AFindOnTheRowAlreadyOnTopLeavesThePageButAnswersTheRowFound) {
    Help& h = apriNomi();
    // Two Downs make beta, row 2, current.
    tasto(Help::TastoGiu);
    tasto(Help::TastoGiu);
    ASSERT_EQ(h.CurRow, 2);
    // "alfa" finds row 0, already on top. The page stays and grid row 2 stays highlighted.
    scrivi(QStringLiteral("alfa"));
    EXPECT_EQ(h.TopRow, 0);
    EXPECT_EQ(h.CurRow, 2);
    EXPECT_EQ(h.Grid.RigaSelezionata, 2);
    // The answer is the row found, N1, not the highlighted beta.
    tasto(Help::TastoInvio);
    EXPECT_EQ(risposte, QStringList{"N1"});
}

TEST_F(HelpTest, SearchesOnlyWhileTheOperatorTypesInTheBox) {
    Help& h = apriNomi();
    // The second argument tells typing by the operator from the program's own writes; only typing
    // searches.
    h.SSearch_Change(QStringLiteral("omega"), false);
    EXPECT_EQ(h.TopRow, 0) << "the program's own writes search nothing";
    // While ScrollBusy is set, no search runs even for typed text.
    h.ScrollBusy = true;
    scrivi(QStringLiteral("omega"));
    EXPECT_EQ(h.TopRow, 0);
    h.ScrollBusy = false;
    scrivi(QStringLiteral("omega"));
    EXPECT_EQ(h.TopRow, 6);
}

TEST_F(HelpTest, ANumericColumnIsSearchedByTheFirstValueNotBelow) {
    Richiesta r;
    r.qSelect = QStringLiteral("Numero,Nome");
    r.qFrom = QStringLiteral("Numeri");
    r.qOrder = QStringLiteral("Numero");
    // This window searches the numeric Numero column and answers the Nome column.
    r.searchKey = 0;
    r.resultKey = 1;
    Help& h = apri(r);
    EXPECT_FALSE(h.SearchIsText);
    EXPECT_EQ(h.TestoRicerca, "10");
    // 25 finds the first value not below it, 30 at row 2.
    scrivi(QStringLiteral("25"));
    EXPECT_EQ(h.TopRow, 2);
    scrivi(QStringLiteral("abc"));
    EXPECT_EQ(h.TopRow, 2) << "letters are no value of a numeric column: nothing found";
    scrivi(QStringLiteral("1 OR 1=1"));
    EXPECT_EQ(h.TopRow, 2);
    // An exact value finds its own row, 40 at row 3. 99 lies above every value, so nothing is
    // found and the page stays.
    scrivi(QStringLiteral("40"));
    EXPECT_EQ(h.TopRow, 3);
    scrivi(QStringLiteral("99"));
    EXPECT_EQ(h.TopRow, 3);
    // OK answers the Nome of row 3, the current row.
    h.BOk_Click();
    EXPECT_EQ(risposte, QStringList{"quaranta"});
}

TEST_F(HelpTest, ColumnsShareTheWidthBudget) {
    // Codes of 10 and descriptions of 60 (counted 40): 51 "M" of 100 twips.
    Help& h = apriCento();
    EXPECT_EQ(h.MaxChars, 40);
    ASSERT_EQ(h.Grid.LarghezzeColonne.size(), 2u);
    // 1020 is 20% of the 5100 budget and the description column's 4080 is 80%; no Perc was sent.
    EXPECT_EQ(h.Grid.LarghezzeColonne[0], 1020);
    EXPECT_EQ(h.Grid.LarghezzeColonne[1], 4080 - 98);
    // Each position below builds on the one before: the search box from the grid, OK after the
    // box, Cancel after OK, the content after Cancel, and the window 200 wider than its content.
    EXPECT_EQ(h.Grid.Larghezza, 5100);
    EXPECT_EQ(h.RicercaLarghezza, 5100 + 255 - 3240);
    EXPECT_EQ(h.BOkSinistra, 60 + h.RicercaLarghezza + 525);
    EXPECT_EQ(h.BCancelSinistra, h.BOkSinistra + 1275 + 165);
    EXPECT_EQ(h.ContentWidth, h.BCancelSinistra + 1275 + 60);
    // The scroll bar stands at the grid's right edge.
    EXPECT_EQ(h.Scorrimento.Sinistra, 60 + 5100);
    EXPECT_EQ(h.LarghezzaFinestra, h.ContentWidth + 200);
    EXPECT_EQ(h.ControlliAlto, 120 + 6000 + 45);
    EXPECT_EQ(h.AltezzaFinestra, 120 + 6000 + 45 + 375 + 160 + 400);
}

TEST_F(HelpTest, ANarrowResultKeepsAMinimumGridAndAWideOneScrollsItsColumns) {
    Richiesta r;
    r.qFrom = QStringLiteral("Stretta");
    Help& h = apri(r);
    // The shares are again 20% and 80%, of a budget of (2 + 5 + 1) × 100 = 800. The grid itself
    // keeps the wider width checked below.
    EXPECT_EQ(h.Grid.LarghezzeColonne[0], 160);
    EXPECT_EQ(h.Grid.LarghezzeColonne[1], 640 - 98);
    EXPECT_EQ(h.Grid.Larghezza, 4395);

    // A font so wide the budget hits its ceiling of 11000 twips.
    help.reset();
    Richiesta largo;
    largo.qFrom = QStringLiteral("XCento");
    help = std::make_unique<Help>([&](const QString& m, const QVariant&, MaskData* d) {
        if (m != QLatin1String("STDHelp_SetParams")) return;
        d->Add(QStringLiteral("DBase"), QVariant::fromValue(static_cast<void*>(db.get())));
        // The text keys go across empty, and no Current key is sent.
        for (const char* k : {"QSelectDisplay", "Perc", "QWhere", "QOrder", "Title", "Align"}) d->Add(QString::fromLatin1(k), QString());
        d->Add(QStringLiteral("QSelect"), QStringLiteral("STCode1,STDesc"));
        d->Add(QStringLiteral("QFrom"), QStringLiteral("XCento"));
        d->Add(QStringLiteral("ResultKey"), 0);
        d->Add(QStringLiteral("SearchKey"), 1);
    });
    // At 1000 per character the budget would be 51 × 1000 and is capped at 11000. The columns get
    // 20% and 80% of that, and the grid 255 less.
    help->LarghezzaTesto = [](const QString& t) { return 1000 * static_cast<int>(t.size()); };
    help->Form_Load();
    help->VRE_PostLoad(240);
    EXPECT_EQ(help->Grid.LarghezzeColonne[0], 2200);
    EXPECT_EQ(help->Grid.LarghezzeColonne[1], 8800);
    EXPECT_EQ(help->Grid.Larghezza, 11000 - 255);
}

TEST_F(HelpTest, PercentagesAndAlignmentsAreReadInTurn) {
    Richiesta r;
    r.qSelect = QStringLiteral("STCode1,STDesc,STCode1 AS Ancora");
    r.qFrom = QStringLiteral("Tre");
    // Two percentages and two alignments for three columns. Each list is read in turn and starts
    // again when it runs out; the lower-case r counts as right.
    r.perc = QStringLiteral("50,25");
    r.align = QStringLiteral("r,L");
    Help& h = apri(r);
    ASSERT_EQ(h.ColumnCount, 3);
    EXPECT_EQ(h.MaxChars, 47);
    // The budget is 10500. Column 0 gets 50%, 5250; column 1 gets 25%, 2625; column 2 starts again
    // at 50%.
    const int budget = (10 + 47 + 47 + 1) * 100;
    EXPECT_EQ(h.Grid.LarghezzeColonne[0], budget / 2);
    EXPECT_EQ(h.Grid.LarghezzeColonne[1], budget / 4);
    // The third column starts the percentages again.
    EXPECT_EQ(h.Grid.LarghezzeColonne[2], budget / 2);
    EXPECT_EQ(h.Grid.AllineaDestra, (std::vector<bool>{true, false, true}));
}

TEST_F(HelpTest, EveryWayOutWithoutAChoiceAnswersTheEmptyTextOnce) {
    const std::vector<std::pair<const char*, std::function<void(Help&)>>> uscite{
        {"Esc", [](Help& h) { h.VRI_KeyDown(Help::TastoEsc, 0); }},
        {"Annulla", [](Help& h) { h.BCancel_Click(); }},
        {"the close box", [](Help& h) {
             h.Form_QueryUnload();
             h.Scarica();
         }},
    };
    for (const auto& [cosa, esci] : uscite) {
        risposte.clear();
        chiusure = 0;
        Help& h = apriCento();
        // Each exit is called twice. The second call must add neither a second answer nor a second
        // closing.
        esci(h);
        esci(h);
        EXPECT_EQ(risposte, QStringList{""}) << cosa;
        EXPECT_EQ(chiusure, 1) << cosa;
    }
    // A window unloaded by the program without a cancel says nothing.
    risposte.clear();
    Help& h = apriCento();
    // Unloading without the query-unload step is the program's own close. No answer is sent.
    h.Scarica();
    EXPECT_TRUE(risposte.isEmpty());
}

TEST_F(HelpTest, AnEmptyResultRefusesEveryChoice) {
    // An empty table and a missing one must behave alike.
    for (const char* tabella : {"Vuota", "NonEsiste"}) {
        risposte.clear();
        Richiesta r;
        r.qFrom = QString::fromLatin1(tabella);
        Help& h = apri(r);
        EXPECT_TRUE(h.NoRows) << tabella;
        // A window with no rows counts as cancelled from the start and opens at its designed grid
        // width.
        EXPECT_TRUE(h.Cancelled) << tabella;
        EXPECT_FALSE(h.BOkAbilitato) << tabella;
        // The designed size.
        EXPECT_EQ(h.Grid.Larghezza, Help::LarghezzaGrigliaProgetto) << tabella;
        // Enter is not consumed. Double click, OK, Down and End do nothing either, and the window
        // stays open.
        EXPECT_EQ(h.VRI_KeyDown(Help::TastoInvio, 0), Help::Porta::Nessuna) << tabella;
        h.Grid1_DblClick(0);
        h.BOk_Click();
        tasto(Help::TastoGiu);
        tasto(Help::TastoFine);
        EXPECT_TRUE(risposte.isEmpty()) << tabella;
        EXPECT_FALSE(h.Chiusa) << tabella;
        // Only Cancel closes it, answering the empty text.
        h.BCancel_Click();
        EXPECT_EQ(risposte, QStringList{""}) << tabella;
    }
}

TEST_F(HelpTest, AJoinOrAnExpressionIsSearchedByTheSameRule) {
    Richiesta r;
    r.qSelect = QStringLiteral("n.STCode1, UPPER(n.STDesc) AS Nome");
    r.qFrom = QStringLiteral("Nomi n JOIN Tre t ON 1 = 1");
    r.qWhere = QStringLiteral("t.STCode1 = 'T1'");
    // The ORDER BY is the second column by position, the UPPER expression.
    r.qOrder = QStringLiteral("2");
    Help& h = apri(r);
    // The join's WHERE keeps one row of Tre, so each of Nomi's seven rows appears once.
    ASSERT_EQ(h.RowCount, 7);
    // The alias is searched by the same rules as a plain column: the underscore and the percent
    // sign are letters, and the apostrophe is searched for.
    scrivi(QStringLiteral("gamma_"));
    EXPECT_EQ(h.TopRow, 4);
    scrivi(QStringLiteral("%"));
    EXPECT_EQ(h.TopRow, 4);
    scrivi(QStringLiteral("l'"));
    EXPECT_EQ(h.TopRow, 5);
}

}  // namespace

namespace {

// The name and both row sets are read in one read transaction, which ends
// with the opening however it ends: afterwards another computer may take
// the archive and this one writes as before.
TEST_F(HelpTest, TheOpeningReadsInOneReadTransactionAndLeavesNoneOpen) {
    // A table that exists, one that does not, and a condition on a column that does not exist.
    const struct {
        const char* from;
        const char* where;
    } casi[] = {{"Tre", ""}, {"NonEsiste", ""}, {"Tre", "Colonna_Che_Non_C_E = 1"}};
    // A second connection that waits 0 ms for locks, so any lock still held makes its BEGIN
    // EXCLUSIVE throw at once.
    auto altra = Dao::Database::ApriSQLite(radice.percorso(QStringLiteral("lookup.mdb")), {.attesaMs = 0});
    for (const auto& c : casi) {
        SCOPED_TRACE(c.from + std::string(" / ") + c.where);
        Richiesta r;
        r.qFrom = QString::fromLatin1(c.from);
        r.qWhere = QString::fromLatin1(c.where);
        try {
            apri(r);
        } catch (const Dao::DaoError&) {
            // A wrong condition may fail the opening: what counts is what it
            // leaves behind.
        }
        // No transaction may be left open on the window's connection.
        EXPECT_EQ(db->LivelloTransazione(), 0);
        // The other connection can take the file exclusively only if this one holds no lock.
        EXPECT_NO_THROW(altra->Execute(QStringLiteral("BEGIN EXCLUSIVE")));
        altra->Execute(QStringLiteral("COMMIT"));
        // This connection can write again, with the condition's text as the value. Exactly one row
        // changes, and the other connection reads the new value back.
        EXPECT_EQ(db->Execute(QStringLiteral("UPDATE Tre SET STDesc = ? WHERE STCode1 = 'T1'"), {r.qWhere}), 1);
        EXPECT_EQ(altra->Scalare(QStringLiteral("SELECT STDesc FROM Tre WHERE STCode1 = 'T1'")).toString(), r.qWhere);
    }
}

}  // namespace
