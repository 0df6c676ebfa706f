// The lookup and help windows on the real desktop, offscreen: F1 in the
// code field of the qualification mask opens the lookup window, a prefix
// typed finds the row and Enter takes the code back into the field; a list
// window answers into the mask's Data; F2 shows the FAQ help; the table
// browser of function 96 is there for an administrator only and follows
// the read-only run.
#include "frame/SupportoAvvio.h"

#include "app/Cablaggio.h"

#include "frame/Libreria.h"
#include "lookup/DBEdit.h"
#include "lookup/FinestreAiuto.h"
#include "lookup/GenHelpSel.h"
#include "lookup/GenHelpWindow.h"
#include "lookup/HelpWindow.h"
#include "lookup/TVHelps.h"
#include "lookup/VGuide.h"
#include "masks/Customs.h"
#include "platform/VRMenu.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QWheelEvent>

using namespace SupportoAvvio;

namespace {

// Starts the program over a fresh root with the help windows installed, and adds four
// qualifications for the lookup tests; TearDown puts back every process-wide hook that SetUp
// emptied.
class FinestreAiutoTest : public RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        // The hooks are the process's: put back what was there before.
        for (int c : Customs::CodiciAzioni()) azioni_.emplace_back(c, Customs::ProceduraDi(c));
        // Each setter is called with an empty hook, and the value it returns is kept so TearDown
        // can hand it back to the same setter.
        apriHelp_ = MaskWindow::ImpostaApriHelp({});
        faq_ = MaskWindow::ImpostaMostraFAQ({});
        video_ = MaskWindow::ImpostaMostraVideo({});
        lista_ = GenHelpSel::ImpostaApriFinestra({});
        albero_ = TVHelps::ImpostaMostra({});
        menu_ = MenuBase::ImpostaServizi({});
        // The menu services go back at once, so only the help hooks stay empty until the program
        // and FinestreAiuto install their own.
        MenuBase::ImpostaServizi(menu_);
        Avvia();
        // Installa runs after Avvia, with the desktop already built.
        FinestreAiuto::Installa();
        desktop->activateWindow();
        // Keys go to the application's focus widget, so the desktop must be the active window
        // before any test types.
        ASSERT_TRUE(QTest::qWaitForWindowActive(desktop.get()));
        // Inserted after the start, in code order AA, CS, DOC, DS, so they are rows 0 to 3 of the
        // lookup; the tests' row and scroll numbers count on that order.
        radice.env().UserDB->Execute(
            "INSERT INTO XTabQual (StCode1, StDesc, Area) VALUES ('AA', 'ASSISTENTE AMMINISTRATIVO', '2'),"
            " ('CS', 'COLLABORATORE SCOLASTICO', '2'), ('DOC', 'DOCENTE', 'I'), ('DS', 'DIRIGENTE SCOLASTICO', '7')");
    }
    // The hooks are restored in the reverse order of SetUp, after the program's own teardown.
    void TearDown() override {
        RadiceProgramma::TearDown();
        MenuBase::ImpostaServizi(menu_);
        TVHelps::ImpostaMostra(albero_);
        GenHelpSel::ImpostaApriFinestra(lista_);
        MaskWindow::ImpostaMostraVideo(video_);
        MaskWindow::ImpostaMostraFAQ(faq_);
        MaskWindow::ImpostaApriHelp(apriHelp_);
        for (const auto& [c, p] : azioni_) {
            // A procedure that was there before is registered again, and a code that had none is
            // removed, so no action set by a test outlives it.
            if (p) Customs::RegistraProcedura(c, p);
            else Customs::RimuoviProcedura(c);
        }
    }

    static QWidget* Fuoco() { return QApplication::focusWidget(); }
    static void Tasto(Qt::Key k) {
        // Eventi runs after each key, so a window the key opens or closes is in place before the
        // next check.
        QTest::keyClick(Fuoco(), k);
        Eventi();
    }
    // Returns the first of the desktop's windows that is a T, or nullptr when there is none; the
    // tests use nullptr to check that a window has closed.
    template <typename T>
    T* Finestra() const {
        for (VRFinestra* f : desktop->Controllo().Windows())
            if (auto* w = dynamic_cast<T*>(f)) return w;
        return nullptr;
    }
    // Menu button 5 opens the qualification mask; Maschera(5012) can give null, so callers assert
    // on the result.
    MaskWindow* ApriQualifiche() {
        Menu()->MenuButton(5)->click();
        Eventi();
        return Maschera(5012);
    }
    void Fotografa(const QString& nome) {
        const QString cartella = QStringLiteral(LIQ_BINARY_DIR) + "/screenshots";
        QDir().mkpath(cartella);
        Eventi();
        // This is EXPECT, not ASSERT, so a picture that cannot be saved fails the test but does
        // not stop it.
        EXPECT_TRUE(desktop->grab().save(cartella + "/" + nome));
    }

private:
    // Action codes with the procedures they had at SetUp.
    std::vector<std::pair<int, Customs::Procedura>> azioni_;
    MaskWindow::ApriHelp apriHelp_;
    MaskWindow::MostraFAQ faq_;
    MaskWindow::MostraVideo video_;
    GenHelpSel::ApriFinestraGenHelp lista_;
    TVHelps::Mostra albero_;
    MenuBase::ServiziMenu menu_;
};

TEST_F(FinestreAiutoTest, F1OpensTheLookupAndThePrefixTypedBringsTheCodeBack) {
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("Codice"));

    Tasto(Qt::Key_F1);
    HelpWindow* h = Finestra<HelpWindow>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(desktop->Controllo().GetParentWindow(h), w);
    EXPECT_FALSE(w->isEnabled()) << "the mask waits behind its child";
    EXPECT_EQ(h->windowTitle(), "Maschera di Help");
    // Row 0 is AA because the grid goes by code; the search field opens on that row's description.
    EXPECT_EQ(h->Grid1()->item(0, 0)->text(), "AA") << "XTabQual goes by code";
    EXPECT_EQ(Fuoco(), h->SSearch());
    EXPECT_EQ(h->SSearch()->text(), "ASSISTENTE AMMINISTRATIVO");

    QTest::keyClicks(Fuoco(), "col");
    Eventi();
    EXPECT_EQ(h->SSearch()->text(), "col");
    EXPECT_EQ(h->Grid1()->item(0, 0)->text(), "CS");
    // "col" finds COLLABORATORE SCOLASTICO, row 1 in code order, so the bar reads 1 and CS heads
    // the grid.
    EXPECT_EQ(h->VScroll1()->value(), 1);
    Fotografa("LookupQualifiche.png");

    Tasto(Qt::Key_Return);
    EXPECT_EQ(Finestra<HelpWindow>(), nullptr);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(w->CampoDi("Codice")->text(), "CS");
    // Taken as typed and confirmed: the row is read and the focus moves on.
    EXPECT_EQ(Fuoco(), w->CampoDi("StDesc"));
    EXPECT_EQ(w->CampoDi("StDesc")->text(), "COLLABORATORE SCOLASTICO");
}

TEST_F(FinestreAiutoTest, KeysPageTheLookupAndEscLeavesTheFieldAlone) {
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    // "zz" matches no code, and the lookup still opens on row 0, so two Down keys reach row 2,
    // DOCENTE.
    QTest::keyClicks(Fuoco(), "zz");
    Tasto(Qt::Key_F1);
    HelpWindow* h = Finestra<HelpWindow>();
    ASSERT_NE(h, nullptr);
    Tasto(Qt::Key_Down);
    Tasto(Qt::Key_Down);
    EXPECT_EQ(h->SSearch()->text(), "DOCENTE");
    EXPECT_EQ(h->Model().Grid.RigaSelezionata, 2);
    // The wheel over the grid moves as the bar's arrows do.
    QWidget* area = h->Grid1()->viewport();
    // A delta of -120 is one wheel notch toward the end, and it moves the selection by one row,
    // from DOCENTE to DS (bar value 3).
    QWheelEvent rotella(QPointF(10, 10), area->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &rotella);
    Eventi();
    EXPECT_EQ(h->SSearch()->text(), "DIRIGENTE SCOLASTICO");
    EXPECT_EQ(h->VScroll1()->value(), 3);
    Tasto(Qt::Key_End);
    // End reaches the last row, DS, which then heads the grid.
    EXPECT_EQ(h->Grid1()->item(0, 0)->text(), "DS");
    Tasto(Qt::Key_Escape);
    EXPECT_EQ(Finestra<HelpWindow>(), nullptr);
    // Esc gives nothing back: the field keeps what was typed, shown in upper case.
    EXPECT_EQ(w->CampoDi("Codice")->text(), "ZZ");
    EXPECT_EQ(Fuoco(), w->CampoDi("Codice"));
}

TEST_F(FinestreAiutoTest, F1OpensTheLookupOnTheFieldsValue) {
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(Fuoco(), "doc");
    Tasto(Qt::Key_F1);
    HelpWindow* h = Finestra<HelpWindow>();
    ASSERT_NE(h, nullptr);
    // Typed "doc" puts the lookup on DOC, row 2, with the bar at 2 as well.
    EXPECT_EQ(h->Model().Grid.RigaSelezionata, 2);
    EXPECT_EQ(h->SSearch()->text(), "DOCENTE");
    EXPECT_EQ(h->VScroll1()->value(), 2);
    Tasto(Qt::Key_Return);
    EXPECT_EQ(w->CampoDi("Codice")->text(), "DOC");
}

TEST_F(FinestreAiutoTest, F1OnTheInstituteCodeListsTheKnownCodesWithTheirGroups) {
    // Two qualifications of the archive carry the same code.
    radice.env().UserDB->Execute("UPDATE XTabQual SET CodiceInpdap = '016132' WHERE StCode1 IN ('DOC', 'DS')");
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(Fuoco(), "aa");
    // Return after a code that exists moves the focus on to the description.
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), w->CampoDi("StDesc"));
    for (int i = 0; i < 3; ++i) Tasto(Qt::Key_Return);   // description, area, group
    ASSERT_EQ(Fuoco(), w->CampoDi("CodiceInpdap"));

    Tasto(Qt::Key_F1);
    GenHelpWindow* g = Finestra<GenHelpWindow>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), "Codici INPDAP delle qualifiche");
    // Every known code once, with its group.
    EXPECT_EQ(g->Grid1()->rowCount(), 89);
    EXPECT_EQ(g->Grid1()->item(0, 0)->text().simplified(), "0D0158 MIURK9");
    // Beside its group, a code says which qualifications of the archive use it.
    EXPECT_EQ(g->Grid1()->item(1, 0)->text().simplified(), "016132 MIURK7 DOC DOCENTE, DS DIRIGENTE SCOLASTICO");
    Fotografa("ElencoCodiciInpdap.png");
    // One Down from row 0 reaches row 1, the shared 016132, which Return writes into the field.
    Tasto(Qt::Key_Down);
    Tasto(Qt::Key_Return);
    EXPECT_EQ(Finestra<GenHelpWindow>(), nullptr);
    EXPECT_EQ(w->CampoDi("CodiceInpdap")->text(), "016132");
    // The answer came back through the field, and nothing is left in the mask's Data.
    EXPECT_EQ(w->Model().Data().Count(), 0);
}

TEST_F(FinestreAiutoTest, AListWindowAnswersIntoTheMasksData) {
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Qualifiche");
    dati.Head = QStringLiteral("Codice  Descrizione");
    std::unique_ptr<Dao::Recordset> righe;
    // The list is built in three steps: Inizia opens the rows, each Aggiungi adds a row with its
    // shown text and returned value, and MostraGenHelp opens the window.
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco);
    for (const char* codice : {"AA", "DOC"}) {
        dati.Desc = QString::fromLatin1(codice) + QStringLiteral("  una qualifica");
        dati.Ret_val = QString::fromLatin1(codice);
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
    Eventi();
    GenHelpWindow* g = Finestra<GenHelpWindow>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), "Qualifiche");
    EXPECT_EQ(g->LHead()->text(), "Codice  Descrizione");
    EXPECT_EQ(g->Grid1()->rowCount(), 2);
    // Down moves from row 0 to row 1, whose returned value is DOC.
    Tasto(Qt::Key_Down);
    EXPECT_EQ(g->Model().RigaCorrente(), 1);
    Tasto(Qt::Key_Return);
    EXPECT_EQ(Finestra<GenHelpWindow>(), nullptr);
    // The mask read the answer when it became active again (446): the code
    // is in the field and the row loaded; the answer is used up.
    EXPECT_EQ(w->CampoDi("Codice")->text(), "DOC");
    EXPECT_EQ(w->Model().Data().Count(), 0);
}

// "Le novita'" and "F.A.Q." open from the menu page, from a list window
// that is not a mask, and from a mask.
TEST_F(FinestreAiutoTest, TheChangeListAndTheQuestionsOpenFromAnyWindow) {
    // The menu's buttons as the program binds them.
    Cablaggio::InstallaFinestre();
    // A one-question FAQ file in the folder the program reads it from, so the F.A.Q. button has
    // something to show.
    QFile faq(radice.env().CartellaPEF + QStringLiteral("FAQ.txt"));
    ASSERT_TRUE(faq.open(QIODevice::WriteOnly));
    faq.write("-->Come si stampa il modulo?\nDalla scelta della liquidazione.\n");
    faq.close();
    // Finds a menu button by its exact caption, or nullptr when none has it.
    auto pulsante = [&](const char* testo) -> QPushButton* {
        for (QPushButton* b : Menu()->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(testo)) return b;
        return nullptr;
    };
    // The titles of the open list windows, in the desktop's order, so a check sees both which
    // windows are open and how many.
    auto liste = [&] {
        QStringList titoli;
        for (VRFinestra* f : desktop->Controllo().Windows())
            if (auto* g = dynamic_cast<GenHelpWindow*>(f)) titoli << g->windowTitle();
        return titoli;
    };
    ASSERT_NE(pulsante("Le novita'"), nullptr);
    ASSERT_NE(pulsante("F.A.Q."), nullptr);

    pulsante("Le novita'")->click();
    Eventi();
    // On failure, the first message the program showed, if any, explains why the list did not
    // open.
    ASSERT_EQ(liste(), QStringList{"Riepilogo delle variazioni apportate al programma"})
        << (reg.messaggi.empty() ? std::string() : reg.messaggi[0].testo.toStdString());
    GenHelpWindow* novita = Finestra<GenHelpWindow>();
    EXPECT_GT(novita->Grid1()->rowCount(), 0);
    // The heading whole, without the program's folder or the archive's
    // table names, and above the first row, not over it.
    EXPECT_TRUE(novita->LHead()->text().startsWith("Programma corrente: liq_tests del ")) << novita->LHead()->text().toStdString();
    // The heading's text must fit its label's width, so it is not cut.
    EXPECT_LE(novita->LHead()->fontMetrics().horizontalAdvance(novita->LHead()->text()), novita->LHead()->contentsRect().width());
    EXPECT_LE(novita->LHead()->geometry().bottom(), novita->Grid1()->geometry().top());
    // The first row's top at 0 means the grid opens unscrolled, with row 0 fully visible.
    EXPECT_EQ(novita->Grid1()->visualItemRect(novita->Grid1()->item(0, 0)).top(), 0);
    for (int r = 0; r < novita->Grid1()->rowCount(); ++r)
        for (const char* interno : {"XTabUX", "XBlok", "SviluppoCU", "DBInfo"})
            EXPECT_FALSE(novita->Grid1()->item(r, 0)->text().contains(interno)) << interno;
    {
        // Only the list window is saved here, not the whole desktop.
        const QString cartella = QStringLiteral(LIQ_BINARY_DIR) + "/screenshots";
        QDir().mkpath(cartella);
        EXPECT_TRUE(novita->grab().save(cartella + "/Novita.png"));
    }
    // The list is the window in use: the questions open beside it.
    pulsante("F.A.Q.")->click();
    Eventi();
    EXPECT_EQ(liste(), (QStringList{"Riepilogo delle variazioni apportate al programma", "Domande & Risposte"}));
    // Each list is closed through its own Form_Close; Eventi lets the closes finish before the
    // count is checked.
    for (VRFinestra* f : desktop->Controllo().Windows())
        if (dynamic_cast<GenHelpWindow*>(f)) f->Form_Close();
    Eventi();
    EXPECT_TRUE(liste().isEmpty());

    // From a mask: the list opens over it.
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    pulsante("F.A.Q.")->click();
    Eventi();
    EXPECT_EQ(liste(), QStringList{"Domande & Risposte"});
    // With a mask in use, the questions open as that mask's child.
    EXPECT_EQ(desktop->Controllo().GetParentWindow(Finestra<GenHelpWindow>()), w);
    EXPECT_TRUE(reg.messaggi.empty()) << reg.messaggi[0].testo.toStdString();
}

TEST_F(FinestreAiutoTest, F2ShowsTheFAQOfTheField) {
    MaskWindow* w = ApriQualifiche();
    ASSERT_NE(w, nullptr);
    reg.messaggi.clear();
    Tasto(Qt::Key_F2);
    // F2 opens no window: the field's help arrives as one message, and the focus stays in the
    // field.
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].titolo, "HELP");
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Codice della qualifica"));
    EXPECT_EQ(Fuoco(), w->CampoDi("Codice"));
}

TEST_F(FinestreAiutoTest, TheTableBrowserIsAnAdministratorsToolAndFollowsTheReadOnlyRun) {
    Ambiente& a = radice.env();
    // Without the administrator's right, function 96 returns 0, sounds Buz.wav and opens nothing.
    a.DirittoA00 = false;
    suoni.clear();
    EXPECT_EQ(Menu()->EseguiFunzione(96, 0), 0);
    EXPECT_TRUE(suoni.contains("Buz.wav"));
    EXPECT_EQ(Finestra<DBEdit>(), nullptr);

    a.DirittoA00 = true;
    // With the right, the call returns -1 and the browser opens on the current archive, named in
    // Text1.
    EXPECT_EQ(Menu()->EseguiFunzione(96, 0), -1);
    DBEdit* b = Finestra<DBEdit>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->xFid, 96);
    EXPECT_EQ(b->windowTitle(), "DBEdit");
    EXPECT_EQ(b->Text1()->text(), a.UserDB->Nome());
    const auto trovate = b->List1()->findItems("XTabQual", Qt::MatchExactly);
    ASSERT_EQ(trovate.size(), 1);
    b->List1_DblClick(b->List1()->row(trovate[0]));
    ModelloTabella* t = b->Modello();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(b->DBGrid1()->model(), t);
    EXPECT_EQ(t->rowCount(), 4);
    // The StDesc column is found by its header, with -1 when it is missing; the same index is
    // reused for the read-only check below.
    const int desc = [&] {
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->headerData(c, Qt::Horizontal).toString() == "StDesc") return c;
        return -1;
    }();
    ASSERT_GE(desc, 0);
    EXPECT_TRUE(t->flags(t->index(0, desc)) & Qt::ItemIsEditable);
    // An edit in the grid is written straight to the archive, as the query after it shows.
    EXPECT_TRUE(t->setData(t->index(0, desc), "ASSISTENTE"));
    EXPECT_EQ(a.UserDB->Scalare("SELECT StDesc FROM XTabQual WHERE StCode1 = 'AA'").toString(), "ASSISTENTE");
    // A change the archive refuses (a code twice) is reported, and the row
    // keeps its value.
    reg.messaggi.clear();
    // Giving row 0 the code CS would put that code on two rows, so setData fails, one message is
    // shown, and AA is still there.
    EXPECT_FALSE(t->setData(t->index(0, 0), "CS"));
    EXPECT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(a.UserDB->Scalare("SELECT COUNT(*) FROM XTabQual WHERE StCode1 = 'AA'").toInt(), 1);

    // Another archive from disk; a cancelled dialog or a file that is no
    // archive changes nothing.
    QFile::copy(a.ArchivioVuoto, radice.percorso("Altro.mdb"));
    QFile testo(radice.percorso("Testo.mdb"));
    ASSERT_TRUE(testo.open(QIODevice::WriteOnly));
    testo.write("questo non e' un archivio, solo un testo abbastanza lungo da sembrare qualcosa");
    testo.close();
    QString scelta;
    // The dialog is replaced by a lambda that reads `scelta` by reference, so each BOpen_Click
    // takes the value set just before it; an empty choice means the dialog was cancelled.
    const auto vecchia = DBEdit::ImpostaSceltaFile([&](QWidget*) { return scelta; });
    scelta = QString();
    b->BOpen_Click();
    EXPECT_EQ(b->Text1()->text(), a.UserDB->Nome());
    scelta = radice.percorso("Testo.mdb");
    reg.messaggi.clear();
    b->BOpen_Click();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    // A file that is no archive gives one error message and leaves the current archive open.
    EXPECT_EQ(reg.messaggi[0].testo, "Errore ....");
    EXPECT_EQ(b->Text1()->text(), a.UserDB->Nome());
    scelta = radice.percorso("Altro.mdb");
    b->BOpen_Click();
    EXPECT_EQ(b->Text1()->text(), radice.percorso("Altro.mdb"));
    EXPECT_FALSE(b->List1()->findItems("XTabQual", Qt::MatchExactly).isEmpty());
    // The dialog that was there before is put back, as the fixture does with its own hooks.
    DBEdit::ImpostaSceltaFile(vecchia);

    // Closing tells the menu.
    b->SubWindow()->close();
    Eventi();
    EXPECT_EQ(Finestra<DBEdit>(), nullptr);
    // Closing the browser's subwindow makes the menu record 96 as the last function ended.
    EXPECT_EQ(Menu()->FunzioneEntry()->UltimaFunzioneTerminata(), 96);

    // A read-only run only shows.
    a.SoloLettura = 1;
    EXPECT_EQ(Menu()->EseguiFunzione(96, 0), -1);
    b = Finestra<DBEdit>();
    ASSERT_NE(b, nullptr);
    b->List1_DblClick(b->List1()->row(b->List1()->findItems("XTabQual", Qt::MatchExactly)[0]));
    t = b->Modello();
    EXPECT_FALSE(t->flags(t->index(0, desc)) & Qt::ItemIsEditable);
    EXPECT_FALSE(t->setData(t->index(0, desc), "ALTRO"));
    EXPECT_EQ(a.UserDB->Scalare("SELECT StDesc FROM XTabQual WHERE StCode1 = 'AA'").toString(), "ASSISTENTE");
}

TEST_F(FinestreAiutoTest, AHelpVideoThatIsNotThereIsSkipped) {
    int mostrate = 0;
    // Play calls the show hook only when it finds the file, so the counter tells whether a video
    // would have been shown; `vecchio` keeps the hook that was there before.
    const auto vecchio = VGuide::ImpostaMostra([&](VGuide&) { ++mostrate; });
    VGuide::Play(radice.env().CartellaProgramma + "videohelp", "0012-01.avi");
    EXPECT_EQ(mostrate, 0);
    // The folder and the file are created with a letter case different from the one Play is given.
    QDir().mkpath(radice.env().CartellaProgramma + "VideoHelp");
    QFile f(radice.env().CartellaProgramma + "VideoHelp/0012-01.AVI");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString file;
    // The second hook's return value is not kept, because `vecchio` still holds the first hook and
    // puts it back at the end.
    VGuide::ImpostaMostra([&](VGuide& v) {
        ++mostrate;
        file = v.File();
        EXPECT_EQ(v.windowTitle(), "VideoHelp");
        EXPECT_EQ(v.size(), QSize(800, 600));
    });
    VGuide::Play(radice.env().CartellaProgramma + "videohelp", "0012-01.avi");
    EXPECT_EQ(mostrate, 1);
    EXPECT_EQ(QFileInfo(file).fileName(), "0012-01.AVI") << "found whatever the letter case";
    VGuide::ImpostaMostra(vecchio);
}

}  // namespace
