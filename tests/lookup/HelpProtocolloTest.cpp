// The lookup window and the mask that opens it, without a display: F1 on a
// field asks for the window, the window reads the mask's request through
// the parent channel (with the order that the table's first letter
// chooses), and the code chosen goes into the field, which is then
// validated as if typed and confirmed with Enter. A window given up leaves
// the field as it was.
#include "lookup/Help.h"

#include "masks/SupportoMaschere.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Key codes handed to Tasto: F1 asks for help, Invio confirms a field and moves on, Esc gives the
// window up.
constexpr int kF1 = 112, kInvio = 13, kEsc = 27;

// One mask with seven fields, each set up for one case: Cat's table starts with x, Tipo's with Y,
// Comune's name has blanks around it, Nota has no lookup table, Senza has HelpKind 0, Vuota has no
// table, and Fisso cannot be edited. vaiA walks them in this order with Enter.
const char* const kProgetto = R"({
  "Format": "LIQ.prj", "Version": 1, "UserDBFile": "/Paxoria/ArkPaxo.mdb",
  "FocusForeColor": 0, "FocusBackColor": 0, "ErrorMsgs": ["Errore"],
  "Masks": [{
    "Number": 7, "Name": "Ricerche", "Columns": 60, "Rows": 14,
    "Pages": [{"Title": "Ricerche", "TabCaption": "R"}],
    "Levels": [{"Keys": [{"Key": "Esc", "Caption": "Uscita"}]}],
    "Fields": [
      {"Name": "Cat", "Row": 1, "Column": 2, "Length": 4, "TextFlags": "1", "LookupTable": "xCat", "HelpKind": 1, "MustExist": 1, "Move": [1, 1]},
      {"Name": "Tipo", "Row": 2, "Column": 2, "Length": 4, "LookupTable": "YTipi", "HelpKind": 1, "Move": [2, 1]},
      {"Name": "Comune", "Row": 3, "Column": 2, "Length": 4, "LookupTable": " Comuni ", "HelpKind": 1, "Move": [3, 1]},
      {"Name": "Nota", "Row": 4, "Column": 2, "Length": 10, "Move": [4, 1]},
      {"Name": "Senza", "Row": 5, "Column": 2, "Length": 4, "LookupTable": "xCat", "HelpKind": 0, "Move": [5, 1]},
      {"Name": "Vuota", "Row": 6, "Column": 2, "Length": 4, "HelpKind": 1, "Move": [6, 1]},
      {"Name": "Fisso", "Row": 7, "Column": 2, "Length": 4, "LookupTable": "xCat", "HelpKind": 1, "Editable": 0, "Move": [7, 1]}
    ]
  }]
})";

// The desktop in miniature: a lookup window opened over the mask, its
// messages delivered to the mask, and the mask activated again once the
// window has closed.
class VistaConLookup : public FakeView {
public:
    // The mask that opened the window, kept so the close callback can activate it again.
    Mask* maschera = nullptr;
    // Owns the window last opened; each F1 that opens one replaces it.
    std::unique_ptr<Help> finestra;
    // Counts the windows opened, so a test can tell a lookup from the FAQ help or from nothing at
    // all.
    int aperture = 0;

    bool OpenHelpWindow(Mask& m) override {
        ++aperture;
        maschera = &m;
        // The window's parent channel sends each message straight to the mask. Through it the
        // window asks for its request and later hands back the code chosen, or the empty text.
        finestra = std::make_unique<Help>([&m](const QString& messaggio, const QVariant& valore, MaskData* dati) {
            m.VRDataExchange_ReceiveFromChild(messaggio, valore, dati);
        });
        finestra->AllaChiusura = [this] {
            maschera->Form_Activate(2);
        };
        // Load, then post-load with 240, in the same order HelpTest uses; there 240 is the height
        // of a blank grid row.
        finestra->Form_Load();
        finestra->VRE_PostLoad(240);
        // Tells the mask the window is open; HelpPendingState then reads 1 until an answer
        // arrives.
        return true;
    }
};

class HelpProtocolloTest : public ::testing::Test {
protected:
    // The project must be current before the mask is built from it, and the user database must
    // exist before the first F1 reads from it.
    void SetUp() override {
        QString errore;
        auto p = MaskLibrary::MaskProject::FromJson(QByteArray(kProgetto), &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
        Dao::ModoApertura modo;
        modo.crea = true;
        // The database is created in the temporary root and set as the environment's UserDB. The
        // lookup rows the tests expect come from it.
        radice.env().UserDB = Dao::Database::ApriSQLite(radice.percorso(QStringLiteral("utente.mdb")), modo);
        // The rows go in an order no sort shares, so every order shows. In xCat, Z1 goes in first
        // but A2 comes first by code. In YTipi, T9 stays first only in the order the table holds.
        // In Comuni, Abano Terme goes in last but comes first by description.
        radice.env().UserDB->EseguiScript(QStringLiteral(
            "CREATE TABLE xCat (STCode1 TEXT(4) COLLATE NOCASE, STDesc TEXT(40) COLLATE NOCASE);"
            "INSERT INTO xCat VALUES ('Z1', 'Alfa'), ('A2', 'Seconda'), ('M3', 'Terza');"
            "CREATE TABLE YTipi (STCode1 TEXT(4), STDesc TEXT(40));"
            "INSERT INTO YTipi VALUES ('T9', 'Ultimo inserito per primo'), ('T1', 'Altro');"
            "CREATE TABLE Comuni (STCode1 TEXT(4), STDesc TEXT(40));"
            "INSERT INTO Comuni VALUES ('H501', 'Roma'), ('F205', 'Milano'), ('A001', 'Abano Terme');"));
        // The mask keeps a pointer to vista, which is why vista is declared before m and outlives
        // it.
        m = std::make_unique<Mask>(&vista);
        ASSERT_TRUE(m->VRDataExchange_PostLoad(1007));
        m->Form_Activate(1);
        Esegui(*m);
        // After activation the focus must rest on the first field. Every test starts from Cat.
        ASSERT_EQ(CampoCorrente(*m), "Cat");
    }
    // The window goes first: its channel and close callback refer to the mask. The project is then
    // cleared, so no test inherits it.
    void TearDown() override {
        vista.finestra.reset();
        m.reset();
        MaskLibrary::SetCurrentProject(nullptr);
    }
    void vaiA(const QString& campo) {
        // Ten presses is more than the seven fields need. A field Enter never reaches fails the
        // assertion instead of looping for ever.
        for (int i = 0; i < 10 && CampoCorrente(*m) != campo; ++i) Tasto(*m, kInvio);
        ASSERT_EQ(CampoCorrente(*m), campo);
    }
    // The code of the grid's first row.
    QString primaRiga() const { return vista.finestra->Grid.Testi.at(0).at(0); }

    RadiceTemporanea radice;
    Registratore registro;
    VistaConLookup vista;
    std::unique_ptr<Mask> m;
};

// Each case gives a field, the ORDER BY column the window should receive (empty: none) and the
// code of the grid's first row.
TEST_F(HelpProtocolloTest, TheTableNameChoosesTheOrder) {
    struct Caso {
        const char* campo;
        const char* ordine;
        const char* primo;
    };
    // x and X: by code; y and Y: as the table holds them; any other: by
    // description.
    for (const Caso& c : {Caso{"Cat", "STCode1", "A2"}, Caso{"Tipo", "", "T9"}, Caso{"Comune", "STDesc", "A001"}}) {
        vaiA(QString::fromLatin1(c.campo));
        Tasto(*m, kF1);
        ASSERT_TRUE(vista.finestra) << c.campo;
        const Help& h = *vista.finestra;
        EXPECT_EQ(h.QOrder, QString::fromLatin1(c.ordine)) << c.campo;
        // Whatever the order, the request selects code and description, answers the first column
        // (ResultKey 0) and searches the second (SearchKey 1).
        EXPECT_EQ(h.QSelect, "STCode1,STDesc") << c.campo;
        EXPECT_EQ(h.Caption, "Maschera di Help") << c.campo;
        EXPECT_EQ(h.ResultKey, 0);
        EXPECT_EQ(h.SearchKey, 1);
        EXPECT_EQ(primaRiga(), QString::fromLatin1(c.primo)) << c.campo;
        // Giving the window up must clear the pending state, or the next case's F1 could not open
        // a new window.
        vista.finestra->VRI_KeyDown(Help::TastoEsc, 0);
        Esegui(*m);
        EXPECT_EQ(m->HelpPendingState(), 0);
    }
}

TEST_F(HelpProtocolloTest, TheCodeChosenIsTypedIntoTheFieldAndConfirmed) {
    // The focus is on Cat after SetUp, so F1 opens xCat's window.
    Tasto(*m, kF1);
    ASSERT_EQ(vista.aperture, 1);
    EXPECT_EQ(m->HelpPendingState(), 1);
    Help& h = *vista.finestra;
    // By code: A2 Seconda, M3 Terza, Z1 Alfa.
    h.SSearch_Change(QStringLiteral("ter"), true);
    EXPECT_EQ(h.TopRow, 1);
    // Enter answers M3. The mask writes it into the field's text and value, then validates it and
    // moves on as a typed Enter would.
    h.VRI_KeyDown(Help::TastoInvio, 0);
    Esegui(*m);
    EXPECT_EQ(TestoCampo(*m, "Cat"), "M3");
    EXPECT_EQ(m->FieldValue(1).toString(), "M3");
    EXPECT_EQ(CampoCorrente(*m), "Tipo") << "validated and left as Enter would";
    EXPECT_EQ(m->HelpPendingState(), 0);
}

TEST_F(HelpProtocolloTest, AWindowGivenUpLeavesTheFieldAsItWas) {
    // The field holds Z1 before each of the three exits, so any write of the empty answer would
    // show.
    Scrivi(*m, QStringLiteral("Z1"));
    for (const auto& esci : std::vector<std::function<void(Help&)>>{
             [](Help& h) { h.VRI_KeyDown(Help::TastoEsc, 0); },
             [](Help& h) { h.BCancel_Click(); },
             [](Help& h) {
                 // The close box: the query-unload step first, then the unload itself, as a
                 // desktop closes a form.
                 h.Form_QueryUnload();
                 h.Scarica();
             }}) {
        Tasto(*m, kF1);
        ASSERT_TRUE(vista.finestra);
        esci(*vista.finestra);
        Esegui(*m);
        EXPECT_EQ(TestoCampo(*m, "Cat"), "Z1");
        EXPECT_EQ(CampoCorrente(*m), "Cat") << "the focus comes back to the field";
        EXPECT_EQ(m->HelpPendingState(), 0);
    }
}

TEST_F(HelpProtocolloTest, F1DoesWhatTheFieldsHelpKindSays) {
    vaiA(QStringLiteral("Nota"));
    Tasto(*m, kF1);
    // faq counts the FAQ help opened by the fake view.
    EXPECT_EQ(vista.faq, 1) << "no lookup table, no help action: the FAQ help";
    EXPECT_EQ(vista.aperture, 0);
    // A field with HelpKind 0, or with HelpKind 1 but no table, opens neither window. The FAQ
    // count stays at the 1 that Nota left.
    for (const char* campo : {"Senza", "Vuota"}) {
        vaiA(QString::fromLatin1(campo));
        Tasto(*m, kF1);
        EXPECT_EQ(vista.aperture, 0) << campo;
        EXPECT_EQ(vista.faq, 1) << campo;
    }
}

TEST_F(HelpProtocolloTest, AnAnswerForAFieldThatCannotBeChangedIsNotWritten) {
    vaiA(QStringLiteral("Fisso"));
    Tasto(*m, kF1);
    ASSERT_TRUE(vista.finestra);
    // OK answers the first row, but the field cannot be edited. Its text stays empty and the focus
    // does not move.
    vista.finestra->BOk_Click();
    Esegui(*m);
    EXPECT_EQ(TestoCampo(*m, "Fisso"), "");
    EXPECT_EQ(CampoCorrente(*m), "Fisso");
}

}  // namespace
