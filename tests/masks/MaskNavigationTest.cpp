// Moving through a mask with the keyboard and the mouse: fields, levels,
// pages, Esc, buttons, function keys, tab rows and the error balloon.
#include "SupportoMaschere.h"

namespace {

class MaskNavigationTest : public MaskFixture {
protected:
    // Fills level 1 of the test mask and moves on to level 2.
    void Livello2(Mask& m, const QString& codice = QStringLiteral("ROSSI"), const QString& anno = QStringLiteral("1950")) {
        Scrivi(m, codice);
        Tasto(m, 13);
        Scrivi(m, anno);
        Tasto(m, 13);
        Scrivi(m, QStringLiteral("AB"));
        Tasto(m, 13);
    }
};

TEST_F(MaskNavigationTest, LoadAndFirstActivation) {
    int caricamenti = 0;
    Registra(5, [&](Mask& m) {
        ++caricamenti;
        EXPECT_EQ(m.Page(), 0);   // the first page is shown at the first activation
    });
    auto m = std::make_unique<Mask>(&vista);
    QString nome;
    ASSERT_TRUE(m->VRDataExchange_PostLoad(2001, &nome));
    EXPECT_EQ(nome, QStringLiteral("Prova"));
    EXPECT_EQ(m->Code(), 1);
    EXPECT_EQ(m->FunctionIdentifier(), 2);
    EXPECT_EQ(caricamenti, 1);
    EXPECT_EQ(m->Label(QStringLiteral("TITOLO")).trimmed(), QString());   // named labels start empty
    m->Form_Activate(1);
    Esegui(*m);
    EXPECT_EQ(m->Page(), 1);
    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    EXPECT_EQ(m->Focus(), Mask::FocusKind::Field);
    EXPECT_EQ(m->Caption(), QStringLiteral("Prova pagina uno"));
    EXPECT_TRUE(m->Box(1).Visible);
    EXPECT_FALSE(m->Box(8).Visible);   // a field of page 2
    // Unload tells the menu the function ended, unless the program is closing.
    m->Unload();
    EXPECT_EQ(vista.funzioneTerminata, 2);
    EXPECT_TRUE(vista.scaricata);

    FakeView altra;
    altra.chiusuraProgetto = true;
    auto n = Apri(2001, &altra);
    n->Unload();
    EXPECT_EQ(altra.funzioneTerminata, -1);
    auto figlia = Apri(3, &altra);   // a child mask without function id
    altra.chiusuraProgetto = false;
    figlia->Unload();
    EXPECT_EQ(altra.funzioneTerminata, -1);
}

TEST_F(MaskNavigationTest, AMaskTheProjectDoesNotHaveIsRefused) {
    Mask m(&vista);
    EXPECT_FALSE(m.VRDataExchange_PostLoad(1099));
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(registro.messaggi[0].testo, QStringLiteral("Errore in Mask Load Event"));
    EXPECT_TRUE(m.IsUnloaded());
    EXPECT_EQ(vista.funzioneTerminata, 1);
}

TEST_F(MaskNavigationTest, EnterWrapsInsideALevelThatStays) {
    auto m = Apri(3);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("X1"));
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X2"));
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X1"));   // StayInLevel: wrap to the first
    Tasto(*m, 9, 1);                                      // Shift+Tab: back, wrapping
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X2"));
    Tasto(*m, 9);                                         // Tab works as Enter on a grid
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X1"));
    Tasto(*m, 40);                                        // Down: next row, here the same
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("X1"));
}

TEST_F(MaskNavigationTest, EnterAtTheLastFieldEntersTheNextLevelAndReadsTheRecord) {
    int entrate = 0;
    Registra(394, [&](Mask&) { ++entrate; });
    auto m = Apri(1);
    Livello2(*m);
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(entrate, 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nome"));
    // ReadOnEntry: the record of ROSSI, 1950 (stored as 50, compared as 50?)
    EXPECT_EQ(m->LastSQL(), QStringLiteral("SELECT * FROM Persone WHERE Codice = ? AND Anno = ?"));
    // The year token holds 50: the stored row has 1950, so nothing was read.
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QString());
    // Enter walks the grid of level 2, then beeps at its end (no level 3 here).
    Scrivi(*m, QStringLiteral("Anna"));
    for (const char* atteso : {"Nascita", "Importo", "Attivo"}) {
        Tasto(*m, 13);
        EXPECT_EQ(CampoCorrente(*m), QString::fromUtf8(atteso));
    }
    const int beep = vista.beep;
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Attivo"));
    EXPECT_EQ(vista.beep, beep + 1);
}

TEST_F(MaskNavigationTest, LevelBlockIsValidatedBeforeAHigherLevel) {
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("ROSSI"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Cat"));
    Scrivi(*m, QStringLiteral("AB"));
    // Clear Codice behind the operator's back: the level check finds it.
    m->SetStrFast(QStringLiteral("Codice"), QString());
    Tasto(*m, 13);
    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
}

TEST_F(MaskNavigationTest, ClicksOnFieldsAndTheLowerLevelRule) {
    auto m = Apri(1);
    Livello2(*m);
    ASSERT_EQ(m->Level(), 2);
    const int codice = m->StrTags()[0].ControlIndex, importo = m->StrTags()[5].ControlIndex;
    // Nome is required: a press elsewhere validates it first.
    m->VRInputPort_MouseDown(ObjRef{1, importo}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nome"));
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
    Scrivi(*m, QStringLiteral("Anna"));
    // A press on the current field passes to the box.
    EXPECT_EQ(m->VRInputPort_MouseDown(ObjRef{1, m->StrTags()[3].ControlIndex}, 1, 0, 0, 0), Mask::PortAnswer::Pass);
    // A press on another field of the level moves there; its release is consumed.
    EXPECT_EQ(m->VRInputPort_MouseDown(ObjRef{1, importo}, 1, 0, 0, 0), Mask::PortAnswer::Consume);
    EXPECT_EQ(m->VRInputPort_MouseUp(ObjRef{1, importo}, 1, 0, 0, 0), Mask::PortAnswer::Consume);
    Esegui(*m);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Importo"));
    // A field of level 1 is refused without a word.
    m->VRInputPort_MouseDown(ObjRef{1, codice}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Importo"));
    EXPECT_FALSE(m->ErrorIsShown());
    // A right click on another field is swallowed and records nothing.
    EXPECT_EQ(m->VRInputPort_MouseDown(ObjRef{1, codice}, 2, 0, 0, 0), Mask::PortAnswer::Consume);
    EXPECT_FALSE(m->ActionQueued());
    // An unregistered window is left alone.
    EXPECT_EQ(m->VRInputPort_MouseDown(std::nullopt, 1, 0, 0, 0), Mask::PortAnswer::None);
}

TEST_F(MaskNavigationTest, EscGoesBackOneLevelAndClearsOnlyAtLevelOne) {
    auto m = Apri(1);
    Livello2(*m);
    Scrivi(*m, QStringLiteral("Anna"));
    m->SetLabel(QStringLiteral("TITOLO"), QStringLiteral("Rossi"));
    m->StrText(QStringLiteral("Nome"))->SetEditable(false);
    // PgDn to page 2 (its first group is level 2), then on to level 3.
    Tasto(*m, 34);
    ASSERT_EQ(m->Page(), 2);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Nota"));
    Scrivi(*m, QStringLiteral("una nota"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    ASSERT_EQ(m->Level(), 3);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Preside"));
    // Esc at level 3: level 2 on the first page that has it, nothing cleared.
    Tasto(*m, 27);
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(m->Page(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nome"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Nota")).toString(), QStringLiteral("una nota"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Codice")).toString(), QStringLiteral("ROSSI"));
    // Esc at level 2: back to level 1, values, named labels and editable flags reset.
    Tasto(*m, 27);
    EXPECT_EQ(m->Level(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Codice")).toString(), QString());
    EXPECT_EQ(m->Label(QStringLiteral("TITOLO")).trimmed(), QString());
    EXPECT_TRUE(m->StrText(QStringLiteral("Nome"))->Editable());
    EXPECT_FALSE(m->IsUnloaded());
    // Esc at level 1 closes the window from the key itself.
    EXPECT_EQ(m->VRInputPort_KeyDown(27, 0), Mask::PortAnswer::Consume);
    EXPECT_TRUE(m->IsUnloaded());
    EXPECT_FALSE(m->ActionQueued());
}

TEST_F(MaskNavigationTest, PagesAreReachedOnlyAtTheirLevels) {
    int suSu = 0, suGiu = 0;
    Registra(392, [&](Mask& m) {
        ++suSu;
        EXPECT_EQ(m.KeyBoard().KeyCode(), 33);
    });
    Registra(393, [&](Mask&) { ++suGiu; });
    auto m = Apri(1);
    // Leaving the page validates the current field first.
    Tasto(*m, 34);
    EXPECT_EQ(m->Page(), 1);
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
    // PgUp on the first page runs the mask's PgUp action with its key.
    Tasto(*m, 33);
    EXPECT_EQ(suSu, 1);
    EXPECT_EQ(m->Page(), 1);
    // From level 1 page 2 is reached at its first level, 2, after the
    // level-1 fields have been checked.
    Scrivi(*m, QStringLiteral("ROSSI"));
    Tasto(*m, 34);
    EXPECT_EQ(m->Page(), 2);
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Nota"));
    Tasto(*m, 34);   // the last page: its PgDn action
    EXPECT_EQ(suGiu, 1);
    Tasto(*m, 13);
    Tasto(*m, 13);
    ASSERT_EQ(m->Level(), 3);
    // Page 1 has nothing at level 3 or above: a beep, no change.
    const int beep = vista.beep;
    Tasto(*m, 33);
    EXPECT_EQ(m->Page(), 2);
    EXPECT_EQ(vista.beep, beep + 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Preside"));
}

TEST_F(MaskNavigationTest, ButtonsCheckTheFieldFirstOnlyOnTheirLevel) {
    std::vector<int> premuti;
    Registra(397, [&](Mask& m) { premuti.push_back(m.ButtonPressed); });
    Registra(398, [&](Mask& m) { premuti.push_back(m.ButtonPressed); });
    auto m = Apri(1);
    EXPECT_EQ(m->ButtonToolTip(1), QStringLiteral("Aiuto"));
    EXPECT_TRUE(m->Button(1).Enabled);
    EXPECT_FALSE(m->Button(2).Enabled);
    // Codice is empty and required, but a level-0 button does not validate.
    EXPECT_EQ(m->VRInputPort_MouseDown(ObjRef{2, 1}, 1, 0, 0, 0), Mask::PortAnswer::Pass);
    m->VRInputPort_MouseUp(ObjRef{2, 1}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(premuti, std::vector<int>{1});
    EXPECT_FALSE(m->ErrorIsShown());
    // A level-2 button at level 1 does nothing.
    m->VRInputPort_MouseUp(ObjRef{2, 2}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(premuti, std::vector<int>{1});
    Livello2(*m);
    EXPECT_TRUE(m->Button(2).Enabled);
    // At level 2 the check-first button validates Nome (required, empty).
    m->VRInputPort_MouseUp(ObjRef{2, 2}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(premuti, std::vector<int>{1});
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
    Scrivi(*m, QStringLiteral("Anna"));
    m->VRInputPort_MouseUp(ObjRef{2, 2}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(premuti, (std::vector<int>{1, 2}));
    EXPECT_EQ(m->ButtonPressed, 2);
    Tasto(*m, 13);
    EXPECT_EQ(m->ButtonPressed, 0);   // cleared at the start of every action
}

TEST_F(MaskNavigationTest, FunctionKeysOfTheLevelBar) {
    int f3 = 0, f4 = 0;
    Registra(395, [&](Mask&) { ++f3; });
    Registra(396, [&](Mask&) { ++f4; });
    auto m = Apri(1);
    // F3 is not on level 1's bar: code 0, a beep.
    const int beep = vista.beep;
    Tasto(*m, 114);
    EXPECT_EQ(f3, 0);
    EXPECT_EQ(vista.beep, beep + 1);
    Livello2(*m);
    ASSERT_EQ(m->FunctionKeyBar().size(), 3u);
    EXPECT_EQ(m->FunctionKeyBar()[1].KeyLabel, QStringLiteral("F3"));
    // F3 checks the field first: Nome is required.
    Tasto(*m, 114);
    EXPECT_EQ(f3, 0);
    Scrivi(*m, QStringLiteral("Anna"));
    Tasto(*m, 114);
    EXPECT_EQ(f3, 1);
    // A click on the first bar button, an Esc button, is Esc.
    m->VRInputPort_MouseUp(ObjRef{4, 1}, 1, 0, 0, 0);
    Esegui(*m);
    EXPECT_EQ(m->Level(), 1);
    // Read-only mode: F3, F12 and F9 are greyed and do nothing.
    env().SoloLettura = 1;
    Livello2(*m);
    EXPECT_TRUE(m->FunctionKeyBar()[1].Grey);
    EXPECT_FALSE(m->FunctionKeyBar()[1].Enabled);
    Scrivi(*m, QStringLiteral("Anna"));
    Tasto(*m, 114);
    Tasto(*m, 120);
    EXPECT_EQ(f3, 1);
    EXPECT_FALSE(vista.suoni.contains(QStringLiteral("Registra.wav")));
    EXPECT_EQ(m->Level(), 2);
}

TEST_F(MaskNavigationTest, FunctionKeyBarLayout) {
    vista.metricheProprie = true;
    vista.metriche.InnerWidth = 8250;
    vista.metriche.InnerHeight = 5000;
    vista.metriche.FKPanelWidth = 8250;
    vista.metriche.FAQInsetWidth = 700;
    vista.metriche.FKButtonWidth = 495;
    auto p = Apri(1);
    const auto& bar = p->FunctionKeyBar();
    ASSERT_GE(bar.size(), 2u);
    EXPECT_EQ(bar[0].ButtonLeft, 75);
    EXPECT_EQ(bar[0].LabelLeft, 630);
    EXPECT_EQ(bar[1].ButtonLeft, 6005);
    EXPECT_EQ(bar[1].LabelLeft, 6560);
    EXPECT_EQ(bar[0].KeyLabel, QStringLiteral("Esc"));
    EXPECT_EQ(bar[1].KeyLabel, QStringLiteral("F9"));
}

TEST_F(MaskNavigationTest, TabRowsAreLaidOutAndRotated) {
    vista.metricheProprie = true;
    vista.metriche.InnerWidth = 9000;
    vista.metriche.InnerHeight = 6000;
    vista.metriche.FKPanelWidth = 9000;
    auto m = Apri(2);
    EXPECT_EQ(m->TabsPerRow(), 4);
    EXPECT_EQ(m->Header().TabRows, 2);
    auto riga = [&](int r) {
        std::vector<int> v;
        for (int c = 1; c <= m->TabsPerRow(); ++c) v.push_back(m->TabGridCell(r, c));
        return v;
    };
    EXPECT_EQ(riga(2), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(riga(1), (std::vector<int>{5, 6, 7, -1}));
    // A click on a tab of the top row changes page and turns the rows.
    const QRect alta = m->TabRowRect(1);
    const int larghezza = (9000 / 4) / 15 - 7;
    m->VRInputPort_MouseDown(ObjRef{3, 0}, 1, 0, alta.left() + larghezza + 3, alta.top() + 2);
    Esegui(*m);
    EXPECT_EQ(m->Page(), 6);
    EXPECT_EQ(riga(2), (std::vector<int>{5, 6, 7, -1}));
    EXPECT_EQ(riga(1), (std::vector<int>{1, 2, 3, 4}));
    // A click on a blank place records nothing.
    m->VRInputPort_MouseDown(ObjRef{3, 0}, 1, 0, m->TabRowRect(2).left() + 3 * larghezza + 3, m->TabRowRect(2).top() + 2);
    EXPECT_FALSE(m->ActionQueued());
    // A click in the gap between the rows counts as the bottom row.
    EXPECT_EQ(m->TabFromPoint(alta.left() + 1, alta.bottom() + 1), 5);
}

TEST_F(MaskNavigationTest, TabRowsAreCorrectedToWhatThePagesNeed) {
    QString errore;
    auto p = MaskLibrary::MaskProject::FromJson(QByteArray(R"({"Masks": [
        {"Number": 1, "Name": "Cinque", "TabRows": 2, "Pages": [{}, {}, {}, {}, {}]},
        {"Number": 2, "Name": "Sei", "TabRows": 4, "Pages": [{}, {}, {}, {}, {}, {}]}]})"), &errore);
    ASSERT_TRUE(p) << errore.toStdString();
    MaskLibrary::SetCurrentProject(std::move(p));
    auto cinque = Apri(1);
    EXPECT_EQ(cinque->TabsPerRow(), 2);
    EXPECT_EQ(cinque->Header().TabRows, 3);
    // Six pages asked on four rows fit on three of two: the rows the strip
    // draws are the rows the hit test counts.
    auto sei = Apri(2);
    EXPECT_EQ(sei->TabsPerRow(), 2);
    EXPECT_EQ(sei->Header().TabRows, 3);
    EXPECT_EQ(sei->TabGridCell(1, 1), 5);
}

TEST_F(MaskNavigationTest, BalloonPlacement) {
    vista.metricheProprie = true;
    vista.metriche.InnerWidth = 9000;
    vista.metriche.InnerHeight = 6600;
    vista.metriche.FKPanelWidth = 9000;
    auto m = Apri(1);
    const QRect area = m->MaskBoxRect();
    const auto& codice = m->StrTags()[0];
    // Codice is on the first row: no room above, the balloon goes below.
    Tasto(*m, 13);
    const auto& b = m->ErrorBalloon();
    ASSERT_TRUE(b.Visible);
    EXPECT_EQ(b.Top, codice.Top + codice.Height);
    EXPECT_EQ(b.Left, codice.Left);
    EXPECT_EQ(b.Width, QString(QStringLiteral("Campo Obbligatorio!!")).size() * 90 + 45);
    // Centred on request, even with a field current.
    m->DisplayError(1, true);
    EXPECT_EQ(b.Text, QStringLiteral("Primo errore"));
    EXPECT_EQ(b.Left, (area.width() - b.Width) / 2);
    EXPECT_EQ(b.Top, (area.height() - b.Height) / 2);
    // A message number the project lacks shows nothing.
    const int suoni = vista.suoni.size();
    m->DisplayError(9, true);
    EXPECT_EQ(vista.suoni.size(), suoni);
    // A field near the right edge: the balloon is pulled inside the area.
    Scrivi(*m, QStringLiteral("X"));
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("2000"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("Anna"));
    Tasto(*m, 34);
    ASSERT_EQ(m->Page(), 2);
    m->SetActiveObj(QStringLiteral("strfield"), 0, QVariant(QStringLiteral("Ore")));
    m->StrText(QStringLiteral("Ore"));
    m->IDisplayError(QStringLiteral("un messaggio lungo lungo lungo lungo lungo"));
    EXPECT_LE(b.Left + b.Width, area.width());
    EXPECT_GT(b.Top, 0);
    // IDisplayError after a refusal of a custom action shows nothing.
    m->HideError();
    m->ExitError = true;
    m->IDisplayError(QStringLiteral("niente"));
    EXPECT_FALSE(m->ExitError);
    EXPECT_FALSE(b.Visible);
}

}  // namespace
