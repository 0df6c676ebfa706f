// Public members of the mask that feature code calls: page titles, redraw
// hold-back, level checks, the lookup window opened by code.
#include "SupportoMaschere.h"

namespace {

class MaskMembersTest : public MaskFixture {};

TEST_F(MaskMembersTest, PageTitlesKeepTheDefinedOne) {
    auto m = Apri(1);
    for (int i = 0; i < 2; ++i) m->SetPageTitle(1, m->PageTitle(1) + QStringLiteral(": Rossi"));
    EXPECT_EQ(m->Caption(), QStringLiteral("Prova pagina uno: Rossi"));
    EXPECT_EQ(m->PageTitle(1), QStringLiteral("Prova pagina uno"));
    EXPECT_EQ(m->PageTitle(3), QString());
    EXPECT_EQ(m->NumPages(), 2);
    EXPECT_EQ(m->MaskName(), QStringLiteral("Prova"));
}

TEST_F(MaskMembersTest, RefreshDCHoldsRedrawsBack) {
    auto m = Apri(1);
    const int prima = vista.ridisegni;
    m->RefreshDC(QVariant(1));
    m->SetLabel(QStringLiteral("TITOLO"), QStringLiteral("uno"));
    m->SetLabel(2, QStringLiteral("due"));
    EXPECT_EQ(vista.ridisegni, prima);
    m->RefreshDC();
    EXPECT_EQ(vista.ridisegni, prima + 1);
    EXPECT_EQ(m->Label(QStringLiteral("titolo")).trimmed(), QStringLiteral("due"));
    // Labels that do not exist are left alone.
    m->SetLabel(QStringLiteral("NESSUNA"), QStringLiteral("x"));
    m->SetLabel(99, QStringLiteral("x"));
    EXPECT_EQ(m->Label(99), QString());
}

TEST_F(MaskMembersTest, CheckLevelShowsTheFirstBadFieldOfTheLevel) {
    std::vector<bool> esiti;
    Registra(397, [&](Mask& m) {
        esiti.push_back(m.CheckLevel(QStringLiteral("due")));   // not a number: false, nothing else
        esiti.push_back(m.CheckLevel(1));
        esiti.push_back(m.CheckLevel(2));                       // Nome is required and empty
    });
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("A"));
    m->VRInputPort_MouseUp(ObjRef{2, 1}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(esiti, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
    // After the action the focus is on the bad field, its level entered.
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nome"));
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(m->Focus(), Mask::FocusKind::Field);
}

TEST_F(MaskMembersTest, ALookupWindowOpenedByCodeAnswersTheActivateAction) {
    QVariant risposta;
    bool conRisposta = false;
    Registra(375, [&](Mask& m) {
        conRisposta = m.UserHelp;
        risposta = m.UserHelpResult;
    });
    auto m = Apri(1);
    ASSERT_TRUE(m->OpenHelp(QString(), QStringLiteral("Codice, Nome"), QStringLiteral("Persone"), QString(),
                            QStringLiteral("Nome"), 0, 1, QStringLiteral("Persone"), QStringLiteral("30,70")));
    EXPECT_EQ(m->HelpPendingState(), 2);
    EXPECT_EQ(m->HelpRequest().Perc, QStringLiteral("30,70"));
    m->VRDataExchange_ReceiveFromChild(QStringLiteral("STDHelp_GetReturnCode"), QStringLiteral("ROSSI "), nullptr);
    m->Form_Activate(2);
    EXPECT_TRUE(conRisposta);
    EXPECT_EQ(risposta.toString(), QStringLiteral("ROSSI "));
    EXPECT_FALSE(m->UserHelp);
    EXPECT_EQ(m->HelpPendingState(), 0);
    // A window the desktop refuses leaves nothing pending.
    vista.apreHelp = false;
    EXPECT_FALSE(m->OpenHelp(QString(), QStringLiteral("*"), QStringLiteral("Persone"), QString(), QString(), 0, 1, QString()));
    EXPECT_EQ(m->HelpPendingState(), 0);
}

TEST_F(MaskMembersTest, DoubleClickOnTheCurrentFieldOpensItsHelp) {
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("A"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Cat"));
    const int box = m->StrTags()[2].ControlIndex;
    EXPECT_EQ(m->VRInputPort_DoubleClick(ObjRef{1, box}, 1, 0, 0, 0), Mask::PortAnswer::Pass);
    m->StrField_DblClick(box);
    EXPECT_EQ(vista.helpAperti, 1);
    // On another field the double click does nothing.
    EXPECT_EQ(m->VRInputPort_DoubleClick(ObjRef{1, m->StrTags()[0].ControlIndex}, 1, 0, 0, 0), Mask::PortAnswer::None);
    // F1 on a field without a table shows the FAQ help.
    Tasto(*m, 38);
    Tasto(*m, 38);
    m->VRInputPort_KeyDown(112, 0);
    EXPECT_EQ(vista.faq, 1);
}

}  // namespace
