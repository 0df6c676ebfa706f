// Every function key and every button of every mask, pressed once on the
// program as it starts (its own wiring, the real desktop, a user archive
// made from the template, then the sample staff's archives): nothing
// escapes the action, no transaction of the archives stays open, and every
// press answers with something the clerk sees or hears. The masks the
// menu opens are swept first; a mask a press opens as a child is swept in
// turn, reached the same way, each press on a mask opened afresh.
#include "SweepMaschere.h"
#include "staff/PreparaLIQStati.h"

namespace {

// The stand-alone runs: the template archive, the sample staff, the staff
// in the salary procedure's registry.
class AzioniMaschereTest : public SweepMaschere {};

// The masks the template's run reaches: the menu's masks and the children
// that need no staff member; those the sample's run reaches besides.
const std::set<int> kMaschereModello = {3, 10, 12, 13, 14, 16, 17, 22, 24, 29, 32};
const std::set<int> kMaschereCampione = {2, 3, 10, 12, 13, 14, 16, 17, 22, 23, 24, 25, 26, 29, 30, 32};

// A new code in the two tables reaches their second level; the template
// has no staff, so the staff record stays at its search.
TEST_F(AzioniMaschereTest, EveryKeyAndButtonOfEveryMaskAnswers) {
    chiavi_ = {{12, QStringLiteral("ZZ")}, {13, QStringLiteral("ZZ")}};
    const Copertura c = Spazza(true);
    EXPECT_EQ(c.maschere, kMaschereModello);
    EXPECT_EQ(c.nonRaggiunte.join(", ").toStdString(), "32 Esc (livello 2), 32 F7 (livello 2), 32 F8 (livello 2), "
                                                       "32 F10 (livello 2), 32 F9 (livello 2), 17 Esc (livello 2), 29 Esc (livello 2)");
}

// Every action number the project binds anywhere (loads, activations,
// pages, levels, fields, keys, buttons) has its procedure once the program
// has started: none is met by "not available yet".
TEST_F(AzioniMaschereTest, EveryActionTheProjectBindsIsRegisteredAtStart) {
    std::map<int, QStringList> usi;
    for (const auto& [numero, d] : MaskLibrary::CurrentProject()->Masks()) {
        const auto uso = [&, numero = numero](int codice, const QString& dove) {
            if (codice != 0) usi[codice] << QStringLiteral("maschera %1 %2").arg(numero).arg(dove);
        };
        const MaskLibrary::MaskHeader& h = d.Header;
        uso(h.OnLoad, "OnLoad");
        uso(h.OnQueryUnload, "OnQueryUnload");
        uso(h.OnActivate, "OnActivate");
        uso(h.OnPageUp, "OnPageUp");
        uso(h.OnPageDown, "OnPageDown");
        for (const MaskLibrary::LevelTag& l : d.Levels) {
            uso(l.OnEnter, "livello");
            for (int a : l.FKAction) uso(a, "tasto");
        }
        for (const MaskLibrary::StrTag& f : d.Fields)
            for (int a : {f.OnEnter, f.OnHelp, f.OnValidate, f.AfterValidate1, f.AfterValidate2}) uso(a, f.Name);
        for (const MaskLibrary::ButtTag& b : d.Buttons) uso(b.Action, "pulsante " + b.Caption);
    }
    ASSERT_FALSE(usi.empty());
    for (const auto& [codice, dove] : usi)
        EXPECT_TRUE(Customs::ProceduraRegistrata(codice)) << codice << ": " << dove.join(", ").toStdString();
}

// The same on the sample staff: a staff member loaded in the staff record
// and in the two INPS masks opens their second level and the children that
// need one (the settlement choice, the INPS data masks). The everyday run
// leaves the first-level keys of the masks above to the template's run.
class AzioniMaschereCampioneTest : public AzioniMaschereTest {
protected:
    void SetUp() override {
        campione = true;
        AzioniMaschereTest::SetUp();
    }
};

TEST_F(AzioniMaschereCampioneTest, EveryKeyAndButtonAnswersWithAStaffMemberLoaded) {
    chiavi_ = {{12, QStringLiteral("ZZ")}, {13, QStringLiteral("ZZ")}, {32, QStringLiteral("4")},
               {17, QStringLiteral("NERI")}, {29, QStringLiteral("NERI")}};
    giaSpazzate_ = kMaschereModello;
    const Copertura c = Spazza(ProvaLunga());
    EXPECT_EQ(c.maschere, kMaschereCampione);
    EXPECT_EQ(c.nonRaggiunte.join(", ").toStdString(), "");
    // Then the fields of every mask and level the presses reached: help,
    // a wrong value and Enter on each.
    SpazzaCampi(c.strade, ProvaLunga());
}

// The same where the staff belong to the salary procedure's registry: the
// menu opens the registry's staff record and payment table, and the INPS
// masks' pay-run grids open.
class AzioniMaschereAnagraficaCondivisaTest : public AzioniMaschereTest {
protected:
    void SetUp() override {
        campione = true;
        condivisa = true;
        AzioniMaschereTest::SetUp();
    }
};

TEST_F(AzioniMaschereAnagraficaCondivisaTest, EveryKeyAndButtonAnswersOnTheSalaryRegistry) {
    ASSERT_TRUE(radice.env().AnagraficaCondivisa);
    giaSpazzate_ = kMaschereCampione;
    SpazzaRegistro(ProvaLunga());
}

// The masks only a row of a list opens: settlements collected for sending
// and settlements transmitted, picked from the lists of mask 16 (F3, those
// ready to send; F4, those transmitted), open the masks that take one
// back. Two of each: a press that takes one back leaves the other for the
// presses after it.
TEST_F(AzioniMaschereCampioneTest, TheMasksARowOfAListOpensAnswer) {
    Dao::Database& db = *radice.env().UserDB;
    for (const auto& [kodip, numero] : {std::pair{ArchivioCampione::kRossi, 1}, std::pair{ArchivioCampione::kVerdi, 2}}) {
        db.Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Nota) VALUES (?, 2, 'LIQ', ?, '2018-01-01', '2018-04-30', 'A')",
                   {kodip, numero});
        db.Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, S1, Nota) VALUES (?, 'Inviato', '2018-01-01', '2018-04-30', '01/02/2024', 'A')",
                   {kodip});
    }
    for (const int kodip : {ArchivioCampione::kBianchi, ArchivioCampione::kNeri})
        db.Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, S1, Nota) VALUES (?, ?, '2017-01-01', '2017-06-30', '01/02/2023', 'A')",
                   {kodip, PreparaLIQ::CampoTrasmesso(db)});
    constexpr int kF3 = 2, kF4 = 3;
    righe_ = {{16, {1, kF3, 0, true}}, {16, {1, kF4, 0, true}}};
    soloRighe_ = true;
    const Copertura c = Spazza(true);
    EXPECT_EQ(c.maschere, (std::set<int>{20, 21}));
    EXPECT_EQ(c.nonRaggiunte.join(", ").toStdString(), "");
}

}  // namespace
