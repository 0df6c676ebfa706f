// The list window's logic, driven the way the desktop drives it: opened
// through GenHelpSel::MostraGenHelp's hook, then keys, buttons and clicks.
// Answers go to the opener's Data; "EXCEPT" lines print instead.
#include "lookup/GenHelp.h"

#include "frame/SupportoStampa.h"
#include "lookup/GenHelpSel.h"
#include "masks/MaskInterfaceComponents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One line to add to list 25: its description, its return value and its group number.
struct Linea {
    QString testo;
    QVariant valore;
    int gruppo = 0;
};

class GenHelpTest : public ::testing::Test {
protected:
    // The hook builds a new window each time MostraGenHelp runs, with genitore as the opener. It
    // counts closures, passes the current misura, and uses 240 as the base row height, which a
    // window with no measure keeps. The parameters are handed over last.
    void SetUp() override {
        s.motore();
        vecchioApri_ = GenHelpSel::ImpostaApriFinestra([this](const MaskData& parametri) {
            finestra = std::make_unique<GenHelp>(&genitore);
            finestra->AllaChiusura = [this] { ++chiusure; };
            finestra->MisuraTesto = misura;
            finestra->VRE_PostLoad(0, 240);
            finestra->VRE_ReceiveFromParent(parametri);
        });
    }
    // The previous hook is put back so that no other test opens windows into this fixture.
    void TearDown() override { GenHelpSel::ImpostaApriFinestra(vecchioApri_); }

    // Builds list 25 with these lines and opens its window.
    void apri(const std::vector<Linea>& linee, const std::optional<QVariant>& f3 = std::nullopt) {
        // With no f3 argument the start uses the default caption "Cerca", which the window shows
        // as "- Cerca".
        DatiGenHelp dati;
        dati.Title = QStringLiteral("Scelta");
        dati.Head = QStringLiteral("Intestazione");
        std::unique_ptr<Dao::Recordset> righe;
        GenHelpSel::IniziaGenHelp(righe, dati, 25, f3);
        for (const Linea& l : linee) {
            dati.Desc = l.testo;
            dati.Ret_val = l.valore;
            dati.NumeroGruppo = l.gruppo;
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
        // Showing the list calls the hook, so finestra is set only if the hook from SetUp is in
        // place.
        GenHelpSel::MostraGenHelp(dati);
        ASSERT_TRUE(finestra);
    }
    void apriCinque() {
        apri({{"zero", "V0", 1}, {"uno", "V1", 1}, {"due", "V2", 2}, {"tre", "V3   ", 3}, {"quattro", 44, 3}});
    }

    // The answer is read from the opener's "Risultato" member, as text; it is empty when the
    // member is missing.
    QString risultato() const { return Dao::TestoDi(genitore.Member(QStringLiteral("Risultato"))); }

    AmbienteStampa s;
    MaskData genitore;
    // The window is replaced each time a list is shown, so after a new apri the older window is
    // gone.
    std::unique_ptr<GenHelp> finestra;
    int chiusure = 0;
    // Empty by default; without a measure every row keeps the base height.
    std::function<int(const QString&, int)> misura;

private:
    GenHelpSel::ApriFinestraGenHelp vecchioApri_;
};

TEST_F(GenHelpTest, StartShowsTheListReadOnce) {
    apriCinque();
    GenHelp& f = *finestra;
    EXPECT_TRUE(f.Visibile);
    EXPECT_EQ(f.Caption, "Scelta");
    EXPECT_EQ(f.TestoLHead, "Intestazione");
    EXPECT_EQ(f.FontLHead, "Courier New");
    EXPECT_EQ(f.P_gh_id, 25);
    // The reactivate flag and the code come from the "ReActivate" and "Code" parameters, both 1.
    // The code is kept as text.
    EXPECT_EQ(f.GH_Reactive_Code, 1);
    EXPECT_EQ(f.GH_Code, "1");
    // Two columns (text and hidden value) when Modo is 2. The callback-mode test shows Modo 1
    // giving three.
    EXPECT_EQ(f.ColumnCount(), 2);
    // The title and heading rows are not lines of the list.
    ASSERT_EQ(f.RowCount(), 5);
    EXPECT_EQ(f.Righe()[0].Testo, "zero");
    EXPECT_EQ(f.Righe()[3].Valore, "V3");   // trailing blanks removed
    EXPECT_EQ(f.Righe()[4].Valore, "44");
    EXPECT_EQ(f.Righe()[0].Font, "Courier New");
    // Group 1 is the first group, so its line has the band colour 13369344 set when the list was
    // built.
    EXPECT_EQ(f.Righe()[0].Colore, 13369344);
    EXPECT_EQ(f.RigaCorrente(), 0);
    EXPECT_EQ(f.RigaEvidenziata(), 0);
    EXPECT_TRUE(f.BOkAbilitato);
    EXPECT_TRUE(f.BSearchAbilitato);
    EXPECT_EQ(f.TestoLSearch, "- Cerca");

    // Emptying the table and activating the window again changes nothing.
    s.env().DatabaseLIQ->Execute(QStringLiteral("DELETE FROM GenHelp"));
    // The window keeps the rows it read when it opened and does not read the table again on
    // activation.
    f.Form_Activate();
    EXPECT_EQ(f.RowCount(), 5);
    EXPECT_EQ(f.Righe()[2].Testo, "due");
}

TEST_F(GenHelpTest, AnswersGoToTheOpenersData) {
    struct Caso {
        const char* nome;
        std::function<void(GenHelp&)> azione;
        const char* risultato;   // nullptr: nothing written
    };
    using P = GenHelp::Porta;
    const Caso casi[] = {
        {"Enter on the first line", [](GenHelp& f) { EXPECT_EQ(f.VRI_KeyDown(GenHelp::TastoInvio, 0), P::Consuma); }, "V0"},
        {"F1", [](GenHelp& f) { f.VRI_KeyDown(GenHelp::TastoF1, 0); }, "V0"},
        {"Enter after the arrow keys moved to line 3",
         [](GenHelp& f) {
             f.Grid1_RigaCambiata(3);
             f.VRI_KeyDown(GenHelp::TastoInvio, 0);
         },
         "V3"},
        {"Invio after the arrow keys: the line last clicked (none: line 0)",
         [](GenHelp& f) {
             f.Grid1_RigaCambiata(3);
             f.BOk_Click();
         },
         "V0"},
        {"Invio after a click on line 1 and arrows to line 3",
         [](GenHelp& f) {
             f.Grid1_Click(1);
             f.Grid1_RigaCambiata(3);
             f.BOk_Click();
         },
         "V1"},
        {"double click on line 4 (a number)", [](GenHelp& f) { f.Grid1_DblClick(4); }, "44"},
        {"double click below the last line", [](GenHelp& f) { f.Grid1_DblClick(99); }, "44"},
        {"F3", [](GenHelp& f) { EXPECT_EQ(f.VRI_KeyDown(GenHelp::TastoF3, 0), P::Consuma); }, "@cerca"},
        {"F3 button", [](GenHelp& f) { f.BSearch_Click(); }, "@cerca"},
        {"F7 on line 2",
         [](GenHelp& f) {
             f.Grid1_Click(2);
             f.VRI_KeyDown(GenHelp::TastoF7, 0);
         },
         "@stampa"},
        {"F7 button", [](GenHelp& f) { f.BPrint_Click(); }, "@stampa"},
        {"Esc", [](GenHelp& f) { EXPECT_EQ(f.VRI_KeyDown(GenHelp::TastoEsc, 0), P::Consuma); }, nullptr},
        {"Esc button", [](GenHelp& f) { f.BCancel_Click(); }, nullptr},
        {"close box", [](GenHelp& f) { f.Form_Close(); }, nullptr},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // The opener's data and the closure count are reset, and each case gets a new window from
        // apriCinque.
        genitore.Clear();
        chiusure = 0;
        apriCinque();
        c.azione(*finestra);
        EXPECT_TRUE(finestra->Chiusa);
        EXPECT_EQ(chiusure, 1);
        if (c.risultato) {
            // An answer writes exactly two members, "Tipo" = "GenHelp" and then "Risultato".
            ASSERT_EQ(genitore.Count(), 2);
            EXPECT_EQ(genitore.KeyAt(1), "Tipo");
            EXPECT_EQ(Dao::TestoDi(genitore.ItemAt(1)), "GenHelp");
            EXPECT_EQ(genitore.KeyAt(2), "Risultato");
            EXPECT_EQ(risultato(), QLatin1String(c.risultato));
        } else {
            EXPECT_EQ(genitore.Count(), 0);
        }
        // No line holds "EXCEPT", so no action in these cases prints.
        EXPECT_TRUE(s.pdf.isEmpty());
        // A closed window does nothing more.
        finestra->VRI_KeyDown(GenHelp::TastoInvio, 0);
        finestra->BPrint_Click();
        EXPECT_EQ(chiusure, 1);
    }
}

TEST_F(GenHelpTest, OtherKeysAreLeftToTheGrid) {
    apriCinque();
    // None of these key codes is handled by the window: each returns Nessuna and the window stays
    // open.
    for (const int tasto : {38, 40, 33, 34, 36, 35, 65}) EXPECT_EQ(finestra->VRI_KeyDown(tasto, 0), GenHelp::Porta::Nessuna) << tasto;
    EXPECT_FALSE(finestra->Chiusa);
    // Left and right scroll the columns within the two there are.
    finestra->VRI_KeyDown(GenHelp::TastoDestra, 0);
    finestra->VRI_KeyDown(GenHelp::TastoDestra, 0);
    EXPECT_EQ(finestra->PrimaColonnaVisibile(), 1);
    finestra->VRI_KeyDown(GenHelp::TastoSinistra, 0);
    finestra->VRI_KeyDown(GenHelp::TastoSinistra, 0);
    EXPECT_EQ(finestra->PrimaColonnaVisibile(), 0);
    EXPECT_FALSE(finestra->Chiusa);
}

TEST_F(GenHelpTest, ValuesAsTheWindowHoldsThem) {
    // Trailing blanks are removed but leading ones are kept. A null value and an empty text both
    // answer "". Lower-case "except" is an ordinary value.
    const std::vector<std::pair<QVariant, QString>> casi{
        {QVariant(17), "17"}, {QVariant(QStringLiteral("A12  ")), "A12"}, {QVariant(), ""}, {QVariant(QString()), ""},
        {QVariant(QStringLiteral("  dentro ")), "  dentro"}, {QVariant(QStringLiteral("except")), "except"}};
    for (const auto& [valore, atteso] : casi) {
        SCOPED_TRACE(atteso.toStdString());
        genitore.Clear();
        apri({{"riga", valore, 0}});
        finestra->VRI_KeyDown(GenHelp::TastoInvio, 0);
        EXPECT_EQ(risultato(), atteso);
    }
    EXPECT_TRUE(s.pdf.isEmpty());   // "except" is no EXCEPT
}

TEST_F(GenHelpTest, ExceptLinesOnlyPrint) {
    struct Caso {
        const char* nome;
        std::function<void(GenHelp&)> azione;
    };
    // When the current line holds "EXCEPT", each of these actions (even F3 and F7, which normally
    // answer fixed words) prints the list. It writes nothing to the opener and closes the window
    // once.
    const Caso casi[] = {
        {"Enter", [](GenHelp& f) { f.VRI_KeyDown(GenHelp::TastoInvio, 0); }},
        {"double click", [](GenHelp& f) { f.Grid1_DblClick(0); }},
        {"Invio", [](GenHelp& f) { f.BOk_Click(); }},
        {"F3", [](GenHelp& f) { f.VRI_KeyDown(GenHelp::TastoF3, 0); }},
        {"F7", [](GenHelp& f) { f.VRI_KeyDown(GenHelp::TastoF7, 0); }},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        s.pdf.clear();
        chiusure = 0;
        apri({{"Novita' della versione", "EXCEPT", 0}, {"- nuova stampa", "EXCEPT", 0}});
        c.azione(*finestra);
        EXPECT_EQ(genitore.Count(), 0);
        EXPECT_TRUE(finestra->Chiusa);
        EXPECT_EQ(chiusure, 1);
        ASSERT_EQ(s.pdf.size(), 1);
        const QString testo = s.pagineUltimoPdf().join(QLatin1Char('\n'));
        EXPECT_TRUE(testo.contains("Scelta"));
        EXPECT_TRUE(testo.contains("Novita' della versione"));
        EXPECT_TRUE(testo.contains("- nuova stampa"));
    }

    // A mixed list: only the current line counts.
    s.pdf.clear();
    apri({{"scegli", "OK", 0}, {"nota", "EXCEPT", 0}});
    finestra->Grid1_RigaCambiata(1);
    finestra->VRI_KeyDown(GenHelp::TastoF7, 0);
    EXPECT_EQ(genitore.Count(), 0);
    EXPECT_EQ(s.pdf.size(), 1);
}

TEST_F(GenHelpTest, AnEmptyF3CaptionDisablesF3) {
    // An empty caption disables the search button and blanks its label; F3 is then left unhandled
    // and the button does nothing.
    apri({{"riga", "R", 0}}, QVariant(QString()));
    EXPECT_FALSE(finestra->BSearchAbilitato);
    EXPECT_EQ(finestra->TestoLSearch, "");
    EXPECT_EQ(finestra->VRI_KeyDown(GenHelp::TastoF3, 0), GenHelp::Porta::Nessuna);
    finestra->BSearch_Click();
    EXPECT_FALSE(finestra->Chiusa);
    EXPECT_EQ(genitore.Count(), 0);

    apri({{"riga", "R", 0}}, QVariant(QStringLiteral("Trova")));
    EXPECT_EQ(finestra->TestoLSearch, "- Trova");
}

// With no rows the window keeps its design size of 8505 by 5625. Enter, F1, clicks and the Invio
// button are ignored; F7 still answers "@stampa" and closes the window.
TEST_F(GenHelpTest, AnEmptyListKeepsTheDesignSizeAndAnswersOnlyF3AndF7) {
    apri({});
    GenHelp& f = *finestra;
    EXPECT_TRUE(f.NoRows);
    EXPECT_TRUE(f.Visibile);
    EXPECT_FALSE(f.BOkAbilitato);
    EXPECT_EQ(f.Geometria().LarghezzaFinestra, 8505);
    EXPECT_EQ(f.Geometria().AltezzaFinestra, 5625);
    EXPECT_EQ(f.VRI_KeyDown(GenHelp::TastoInvio, 0), GenHelp::Porta::Nessuna);
    f.VRI_KeyDown(GenHelp::TastoF1, 0);
    f.Grid1_Click(0);
    f.Grid1_DblClick(0);
    f.BOk_Click();
    EXPECT_FALSE(f.Chiusa);
    EXPECT_EQ(genitore.Count(), 0);
    f.VRI_KeyDown(GenHelp::TastoF7, 0);
    EXPECT_EQ(risultato(), "@stampa");
    EXPECT_TRUE(f.Chiusa);
}

TEST_F(GenHelpTest, BandsAndTheHighlight) {
    // Groups by Id_Gruppo: bands flip 1, 0, 1 over lines 0-1, 2, 3-4.
    apriCinque();
    GenHelp& f = *finestra;
    const qint32 grigio = GenHelp::SfondoPrimoGruppo, bianco = GenHelp::SfondoAltroGruppo, ciano = GenHelp::SfondoEvidenziato;
    EXPECT_EQ(grigio, 15790320);
    EXPECT_EQ(bianco, 16777215);
    EXPECT_EQ(ciano, 16579770);
    const std::vector<qint32> bande{grigio, grigio, bianco, grigio, grigio};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.Righe()[static_cast<size_t>(i)].Sfondo, bande[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(f.SfondoMostrato(0), ciano);
    EXPECT_EQ(f.SfondoMostrato(2), bianco);

    f.Grid1_RigaCambiata(2);
    EXPECT_EQ(f.SfondoMostrato(2), ciano);
    EXPECT_EQ(f.SfondoMostrato(0), grigio);
    // A later click moves the highlight again, so the highlight follows whichever of click or
    // arrow came last.
    f.Grid1_Click(4);
    EXPECT_EQ(f.RigaEvidenziata(), 4);
    EXPECT_EQ(f.SfondoMostrato(2), bianco);
    f.Grid1_MouseMove(1, false);   // no button held: nothing
    EXPECT_EQ(f.RigaEvidenziata(), 4);
    // Moving the mouse with a button held highlights the line under it and records it as the mouse
    // row.
    f.Grid1_MouseMove(1, true);
    EXPECT_EQ(f.RigaEvidenziata(), 1);
    EXPECT_EQ(f.RigaMouse(), 1);
}

TEST_F(GenHelpTest, ThreeGroupsGiveGreyWhiteGrey) {
    // Each change of group flips the band, so groups 1, 2, 3 give grey, white, grey. The text
    // colour follows the same flips: 13369344 on band 1 and 0 on band 0.
    apri({{"a", "1", 1}, {"b", "2", 2}, {"c", "3", 3}});
    const auto& r = finestra->Righe();
    EXPECT_EQ(r[0].Sfondo, GenHelp::SfondoPrimoGruppo);
    EXPECT_EQ(r[1].Sfondo, GenHelp::SfondoAltroGruppo);
    EXPECT_EQ(r[2].Sfondo, GenHelp::SfondoPrimoGruppo);
    // Text colours follow the bands the list was built with.
    EXPECT_EQ(r[0].Colore, 13369344);
    EXPECT_EQ(r[1].Colore, 0);
    EXPECT_EQ(r[2].Colore, 13369344);
}

TEST_F(GenHelpTest, ALineWithoutFontShowsInCourier) {
    DatiGenHelp dati;
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, 25);
    // The line is inserted directly with a blank Font, skipping AggiungiRigaGenHelp. The window
    // treats an all-blank font as missing and shows the line in "Courier".
    s.env().DatabaseLIQ->Execute(QStringLiteral("INSERT INTO GenHelp (\"Desc\", Ret_val, ID, Font) VALUES ('x', 'X', 25, '  ')"));
    GenHelpSel::MostraGenHelp(dati);
    ASSERT_EQ(finestra->RowCount(), 1);
    EXPECT_EQ(finestra->Righe()[0].Font, "Courier");
}

TEST_F(GenHelpTest, LongTextsMakeTallerRows) {
    // A fake measure: 200 twips per started 2000 twips of text width.
    std::vector<std::pair<QString, int>> misurati;
    // Characters per line are the width divided by 100; a width of 0 gives 1. "breve" fits on one
    // line: 200, plus 100 gives 300. 250 characters take three lines, 600 + 100.
    misura = [&](const QString& testo, int larghezza) {
        misurati.emplace_back(testo, larghezza);
        const int per = larghezza > 0 ? larghezza / 100 : 1;   // characters per line
        const int righe = std::max<int>(1, (static_cast<int>(testo.size()) + per - 1) / per);
        return righe * 200;
    };
    apri({{"breve", "1", 0}, {QString(250, QLatin1Char('x')), "2", 0}});
    const auto& r = finestra->Righe();
    EXPECT_EQ(r[0].Altezza, 300);   // 200 + 100, more than the base 240
    EXPECT_EQ(r[1].Altezza, 3 * 200 + 100);
    // Column 0 at the column width, the hidden value column at width 0.
    ASSERT_GE(misurati.size(), 2u);
    // Only the text column is measured at LarghezzaColonna; the hidden value column is measured at
    // width 0.
    EXPECT_EQ(misurati[0].second, GenHelp::LarghezzaColonna);
    EXPECT_EQ(misurati[1].second, 0);

    // Without a measure the base height.
    misura = nullptr;
    apri({{"breve", "1", 0}});
    EXPECT_EQ(finestra->Righe()[0].Altezza, 240);
}

TEST_F(GenHelpTest, WindowAndCommandBarSizes) {
    // These sizes are for the five-line list at the base row height of 240; button and label
    // positions are the left edges along the command bar.
    apriCinque();
    const GenHelp::Disposizione& g = finestra->Geometria();
    EXPECT_EQ(g.LarghezzaFinestra, 11200);
    EXPECT_EQ(g.AltezzaFinestra, 7690);
    EXPECT_EQ(g.LarghezzaGriglia, 10745);
    EXPECT_EQ(g.AltezzaGriglia, 6500);
    EXPECT_EQ(g.PannelloAlto, 6845);
    EXPECT_EQ(g.LarghezzaPannello, 11000);
    EXPECT_EQ(g.BOk, 3237);
    EXPECT_EQ(g.LOk, 3902);
    EXPECT_EQ(g.BSearch, 6364);
    EXPECT_EQ(g.LSearch, 7029);
    EXPECT_EQ(g.BPrint, 9310);
    EXPECT_EQ(g.LPrint, 9975);
    EXPECT_EQ(g.BCancel, 60);
}

TEST_F(GenHelpTest, ActivationClearsTheWindowsOwnData) {
    apriCinque();
    bool stato = false;
    // With StatoDesktop returning false, activation leaves the window's own data as it is; once it
    // returns true, activation clears it.
    finestra->StatoDesktop = [&] { return stato; };
    finestra->Data().Add(QStringLiteral("Qualcosa"), 1);
    finestra->Form_Activate();
    EXPECT_EQ(finestra->Data().Count(), 1);   // the desktop was busy
    stato = true;
    finestra->Form_Activate();
    EXPECT_EQ(finestra->Data().Count(), 0);
    EXPECT_FALSE(finestra->Chiusa);
}

TEST_F(GenHelpTest, ALaterAnswerReplacesOneNotYetRead) {
    // The opener already holds an unread answer. The new one replaces it instead of being added,
    // so the count stays 2.
    genitore.Add(QStringLiteral("Tipo"), QStringLiteral("GenHelp"));
    genitore.Add(QStringLiteral("Risultato"), QStringLiteral("vecchio"));
    apriCinque();
    EXPECT_NO_THROW(finestra->VRI_KeyDown(GenHelp::TastoInvio, 0));
    EXPECT_EQ(genitore.Count(), 2);
    EXPECT_EQ(risultato(), "V0");
}

TEST_F(GenHelpTest, AnOpenerThatIsGoneGetsNothing) {
    DatiGenHelp dati;
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, 25);
    dati.Ret_val = QStringLiteral("x");
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    MaskData parametri;
    GenHelpSel::ParametriFinestra(dati, parametri);
    // The opener lookup returns null. Enter then writes nowhere, does not throw, and still closes
    // the window.
    GenHelp f([]() -> MaskData* { return nullptr; });
    f.VRE_PostLoad();
    f.VRE_ReceiveFromParent(parametri);
    EXPECT_NO_THROW(f.VRI_KeyDown(GenHelp::TastoInvio, 0));
    EXPECT_TRUE(f.Chiusa);
}

TEST_F(GenHelpTest, TheCallbackModeKeepsTheWindowOpen) {
    DatiGenHelp dati;
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, 25);
    dati.Ret_val = QStringLiteral("x");
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    MaskData parametri;
    GenHelpSel::ParametriFinestra(dati, parametri);
    // Modo 1 adds a third column holding the list id ("25"). In this mode Enter neither closes the
    // window nor writes an answer, but F7 still answers "@stampa".
    parametri.SetMember(QStringLiteral("Modo"), 1);
    GenHelp f(&genitore);
    f.VRE_PostLoad();
    f.VRE_ReceiveFromParent(parametri);
    EXPECT_EQ(f.ColumnCount(), 3);
    EXPECT_EQ(f.Righe()[0].Terzo, "25");
    f.VRI_KeyDown(GenHelp::TastoInvio, 0);
    EXPECT_FALSE(f.Chiusa);
    EXPECT_EQ(genitore.Count(), 0);
    // The fixed answers still answer.
    f.VRI_KeyDown(GenHelp::TastoF7, 0);
    EXPECT_EQ(risultato(), "@stampa");
}

}  // namespace
