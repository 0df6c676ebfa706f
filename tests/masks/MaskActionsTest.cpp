// Deferred input actions: recorded in the event, run once afterwards, never
// inside another; activation after a child window; moves asked by code.
#include "SupportoMaschere.h"

namespace {

class MaskActionsTest : public MaskFixture {};

TEST_F(MaskActionsTest, AnActionRunsAfterItsEventOnceWithTheLastRecorded) {
    auto m = Apri(3);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("X1"));
    EXPECT_EQ(m->VRInputPort_KeyDown(13, 0), Mask::PortAnswer::Consume);
    EXPECT_EQ(m->VRInputPort_KeyUp(13, 0), Mask::PortAnswer::Consume);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X1"));   // nothing yet
    EXPECT_TRUE(m->ActionQueued());
    int esecuzioni = 0;
    QObject::connect(m.get(), &Mask::actionRun, [&] { ++esecuzioni; });
    m->VRInputPort_KeyDown(113, 0);   // F2 replaces the Enter
    Esegui(*m);
    EXPECT_EQ(esecuzioni, 1);
    EXPECT_EQ(vista.faq, 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X1"));
    // The next Enter moves on from the field that was current.
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X2"));
}

TEST_F(MaskActionsTest, ASecondActionNeverRunsInsideTheFirst) {
    auto m = Apri(1);
    QStringList traccia;
    Registra(399, [&](Mask& mm) {
        traccia << QStringLiteral("inizio");
        // The action lets window events run (as a modal dialog would) while
        // the operator presses another key.
        mm.VRInputPort_KeyDown(13, 0);
        QCoreApplication::processEvents();
        traccia << QStringLiteral("fine");
    });
    QObject::connect(m.get(), &Mask::actionRun, [&] { traccia << QStringLiteral("azione"); });
    Scrivi(*m, QStringLiteral("A"));
    m->VRInputPort_KeyDown(13, 0);
    Esegui(*m);
    Esegui(*m);
    EXPECT_EQ(traccia.mid(0, 4), (QStringList{QStringLiteral("inizio"), QStringLiteral("fine"), QStringLiteral("azione"),
                                              QStringLiteral("azione")}));
    // The second Enter was recorded while Codice was current: it named Anno,
    // where the first one had already gone.
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Anno"));
}

TEST_F(MaskActionsTest, ALoadActionThatAsksForAPageOpensThere) {
    Registra(396, [](Mask& m) { m.SetPage(2); });
    auto m = Apri(2);
    EXPECT_EQ(m->Page(), 2);
    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("A2"));
    EXPECT_EQ(m->Focus(), Mask::FocusKind::Field);
}

TEST_F(MaskActionsTest, MovesAskedByCodeRunAfterTheAction) {
    auto m = Apri(1);
    Registra(399, [](Mask& mm) {
        mm.SetActiveObj(QStringLiteral("strfield"), 3);
        EXPECT_EQ(mm.Level(), 1);
    });
    Scrivi(*m, QStringLiteral("A"));
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Cat"));
    // GoToNextObject when Enter leads nowhere cancels a move asked before.
    Registra(399, [](Mask& mm) {
        mm.SetPage(1);
        mm.GoToNextObject();
    });
    Tasto(*m, 38);
    Tasto(*m, 38);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    // Level := the current level does nothing; Level := 2 enters it.
    Registra(399, [](Mask& mm) {
        mm.SetLevel(1);
        mm.SetLevel(2);
    });
    int entrate = 0;
    Registra(394, [&](Mask&) { ++entrate; });
    Tasto(*m, 13);
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(entrate, 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nome"));
    QString tipo;
    int indice = -1;
    EXPECT_EQ(m->GetActiveObj(tipo, indice), QStringLiteral("Nome"));
    EXPECT_EQ(tipo, QStringLiteral("Strfield"));
    EXPECT_EQ(indice, 4);
}

TEST_F(MaskActionsTest, ReactivationRunsTheActivateActionAndTakesALookupAnswer) {
    int attivazioni = 0;
    Registra(375, [&](Mask&) { ++attivazioni; });
    auto m = Apri(1);
    // The lookup window of Cat.
    Scrivi(*m, QStringLiteral("A"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Cat"));
    EXPECT_EQ(m->VRInputPort_KeyDown(112, 0), Mask::PortAnswer::Consume);
    EXPECT_EQ(vista.helpAperti, 1);
    EXPECT_EQ(m->HelpPendingState(), 1);
    EXPECT_EQ(m->HelpRequest().QFrom, QStringLiteral("XTabCat"));
    EXPECT_EQ(m->HelpRequest().QOrder, QStringLiteral("STCode1"));
    MaskData richiesta;
    m->VRDataExchange_ReceiveFromChild(QStringLiteral("STDHelp_SetParams"), QVariant(), &richiesta);
    EXPECT_EQ(richiesta.Count(), 12);
    EXPECT_EQ(richiesta.Member(QStringLiteral("Title")).toString(), QStringLiteral("Maschera di Help"));
    m->VRDataExchange_ReceiveFromChild(QStringLiteral("STDHelp_GetReturnCode"), QStringLiteral("CD "), nullptr);
    m->Form_Deactivate();
    m->Form_Activate(2);
    Esegui(*m);
    // The answer went into the field, which was validated and left as Enter would.
    EXPECT_EQ(attivazioni, 0);
    EXPECT_EQ(m->StrFast(QStringLiteral("Cat")).toString(), QStringLiteral("CD"));
    EXPECT_EQ(m->Label(QStringLiteral("DESCAT")).trimmed(), QStringLiteral("Categoria CD"));
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(m->HelpPendingState(), 0);
    // An ordinary re-activation runs the activation action and returns the
    // focus to the field.
    m->Form_Activate(2);
    Esegui(*m);
    EXPECT_EQ(attivazioni, 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nome"));
    EXPECT_EQ(m->Focus(), Mask::FocusKind::Field);
    // A cancelled lookup leaves the field as it was.
    Scrivi(*m, QStringLiteral("Anna"));
    m->SetActiveObj(QStringLiteral("strfield"), 3);
    Tasto(*m, 27);
    ASSERT_EQ(m->Level(), 1);
}

TEST_F(MaskActionsTest, TheFocusedFieldTakesTheFocusColoursWithTheBackgroundPicture) {
    const QString sfondo = radice_.percorso(QStringLiteral("sfondo.bmp"));
    QFile(sfondo).open(QIODevice::WriteOnly);
    env().SfondoMenu = sfondo;
    auto m = Apri(1);
    ASSERT_TRUE(m->HasBackgroundPicture());
    EXPECT_EQ(m->Box(1).BackColor, 0x00FFFFC0);
    EXPECT_EQ(m->Box(1).ForeColor, 255);
    Scrivi(*m, QStringLiteral("A"));
    Tasto(*m, 13);
    EXPECT_EQ(m->Box(1).BackColor, 0xFFFFFF);   // its own colours again
    m->SetStrFast(QStringLiteral("NOTA@"), 1);
    EXPECT_EQ(m->NumeroKampo(QStringLiteral("NOTA@")), 12);
}

TEST_F(MaskActionsTest, VideoHelpNamesTheFileAfterMaskPageAndField) {
    auto m = Apri(1);
    Tasto(*m, 116);   // F5: no such file
    EXPECT_TRUE(vista.suoni.contains(QStringLiteral("Buz.wav")));
    QDir().mkpath(env().CartellaProgramma + QStringLiteral("videohelp"));
    QFile(env().CartellaProgramma + QStringLiteral("videohelp/0001-01-Codice.avi")).open(QIODevice::WriteOnly);
    Tasto(*m, 116);
    EXPECT_EQ(vista.video, QStringList{QStringLiteral("0001-01-Codice.avi")});
}

}  // namespace
