// The mask window on the real desktop: the school-data and operating-mode
// masks opened from the menu, driven with keys as the operator drives them,
// saved with F9 and read back from the archives; and pictures of the menu
// page and of a mask for anyone to look at.
#include "calc/LibGRID2.h"
#include "frame/BarraFinestre.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "frame/SupportoAvvio.h"
#include "output/SupportoPdf.h"
#include "platform/ProfiloIni.h"
#include "platform/VRMenu.h"
#include "support/ConfrontoImmagini.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <functional>

using namespace SupportoAvvio;

namespace {

class MaskWindowTest : public RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        AvviaInPrimoPiano();
    }

    MaskWindow* Apri(int funzione, int codice) {
        Menu()->MenuButton(funzione)->click();
        Eventi();
        return Maschera(codice);
    }
    QString TGenerica(const QString& chiave) {
        auto rs = radice.env().UserDB->OpenRecordset("SELECT Alpha FROM TGenerica WHERE StCode1=?", {chiave});
        return rs->Eof() ? QStringLiteral("<nessuna riga>") : rs->Testo("Alpha");
    }
    void Fotografa(const QString& nome) {
        const QString cartella = QStringLiteral(LIQ_BINARY_DIR) + "/screenshots";
        QDir().mkpath(cartella);
        Eventi();
        EXPECT_TRUE(desktop->grab().save(cartella + "/" + nome));
    }
};

TEST_F(MaskWindowTest, TheMenuPageIsTheFirstWindowAndShowsItsSideListsAndMode) {
    MenuBase* menu = Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(desktop->Controllo().Windows().front(), menu);
    EXPECT_EQ(desktop->windowTitle(), "Procedura LIQ -  " + Libreria::LeggiVersioneProgramma());
    EXPECT_EQ(menu->List1()->count(), 6);
    EXPECT_EQ(menu->List2()->item(0)->text(), "In primo piano:");
    EXPECT_EQ(menu->Label9()->text(), "LIQ/1 sviluppato con il CCNL 2008/2009");
    EXPECT_EQ(Fuoco(), menu->FunzioneEntry());
    EXPECT_EQ(desktop->Controllo().DesktopOption, 10);
    Fotografa("MenuBase.png");
}

// The network notices of the menu page are drawn whole: every line of the
// longest texts the page shows fits its box, and the boxes fit the page at
// its smallest size.
TEST_F(MaskWindowTest, TheMenuNoticesAreDrawnWhole) {
    MenuBase* menu = Menu();
    ASSERT_NE(menu, nullptr);
    const struct {
        QLabel* box;
        const char* testo;
    } casi[] = {
        {menu->LabelServer(), "Collegato al server SEGRETERIA-PC2.\nProcedura attiva solo in lettura."},
        {menu->Kopia1(), "Il server 'SEGRETERIA-PC2'\nnon risponde.\n\nControllare lo stato del computer e riavviare la procedura."},
    };
    const QSize comeAperta = menu->size();
    for (const auto& c : casi) {
        c.box->setText(QString::fromUtf8(c.testo));
        c.box->setVisible(true);
        EXPECT_LE(c.box->heightForWidth(c.box->width()), c.box->height()) << c.testo;
        // The page at its smallest size lays the box out inside itself.
        menu->resize(menu->width(), menu->minimumHeight());
        EXPECT_LE(c.box->geometry().bottom(), menu->minimumHeight()) << c.testo;
        menu->resize(comeAperta);
    }
    Eventi();
    EXPECT_TRUE(ConfrontoImmagini::Confronta(menu->grab(QRect(600, 540, 400, 100)).toImage(),
                                             QStringLiteral("masks/immagini/MenuBase-avvisi.png")));
}

// Every refusal answers on the status line, which keeps the answer until
// the clerk's next action: F9 on a run that may not write, a menu function
// refused.
TEST_F(MaskWindowTest, RefusalsAnswerOnTheStatusLineUntilTheNextAction) {
    Ambiente& a = radice.env();
    a.SoloLettura = -1;
    a.DirittoSoloLettura = true;
    a.UtenteCorrente = "MARIO";
    MaskWindow* w = Apri(3, 3003);
    ASSERT_NE(w, nullptr);
    suoni.clear();
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(3003), w) << "nothing saved, the mask stays";
    EXPECT_TRUE(suoni.contains("Buz.wav")) << suoni.join(',').toStdString();
    const QString rifiuto = "F9 non attivo: la procedura e' in sola lettura (l'utente MARIO ha solo la consultazione). "
                            "Nulla e' stato registrato.";
    EXPECT_EQ(desktop->TestoRisposte(), rifiuto);
    EXPECT_EQ(a.UltimoRifiuto, rifiuto);
    // Typing goes on with the same action; the answer stays.
    Scrivi("LICEO");
    EXPECT_EQ(desktop->TestoRisposte(), rifiuto);
    EXPECT_TRUE(desktop->StoriaRisposte().value(0).endsWith(rifiuto)) << "and the line's list keeps it";
    // The next action begins: the line is for its answers.
    Tasto(Qt::Key_Escape);
    Eventi();
    EXPECT_EQ(desktop->TestoRisposte(), "");
    EXPECT_EQ(Maschera(3003), nullptr);

    // The read-only computer of the shared folder: its longer answer is
    // shown whole, on two lines, within the window.
    a.DirittoSoloLettura = false;
    a.ModoReteCondivisa = true;
    const QString lunga = "F9 non attivo: " + Libreria::MotivoSoloLettura() + ". Nulla e' stato registrato.";
    a.ModoReteCondivisa = false;
    desktop->MostraRisposta(lunga, true);
    Eventi();
    auto* riga = desktop->statusBar()->findChild<QLabel*>();
    ASSERT_NE(riga, nullptr);
    EXPECT_EQ(riga->text(), lunga);
    EXPECT_LE(riga->heightForWidth(riga->width()), riga->height()) << "every line of the answer shows";
    EXPECT_LE(riga->mapTo(desktop.get(), QPoint(riga->width(), 0)).x(), desktop->width()) << "within the window";
    EXPECT_GE(Menu()->height(), Menu()->minimumHeight()) << "the menu page still fits";
    Tasto(Qt::Key_Escape);

    // A menu function refused in this run says why.
    a.DirittoA0 = false;
    Menu()->EseguiFunzione(7, 10);
    EXPECT_EQ(desktop->TestoRisposte(), "Funzione 7 non eseguita: la copia di sicurezza e' riservata a chi puo' registrare.");
    EXPECT_EQ(desktop->StoriaRisposte().size(), 3);
}

TEST_F(MaskWindowTest, SchoolDataTypedSavedWithF9AndReadBack) {
    MaskWindow* w = Apri(3, 3003);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Personalizzazione dei documenti: la scuola");
    // Three pages in two rows of tabs.
    EXPECT_EQ(w->Model().Header().TabRows, 2);
    ASSERT_EQ(Fuoco(), w->CampoDi("NomeScuola"));

    Scrivi("liceo galilei");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), w->CampoDi("ViaScuo35"));
    Scrivi("via roma 1");
    Tasto(Qt::Key_Return);
    Scrivi("h501x");   // four characters: the fifth is refused
    EXPECT_EQ(w->CampoDi("Catasto")->text(), "H501");
    Tasto(Qt::Key_Return);
    Scrivi("06");
    Tasto(Qt::Key_Tab);
    ASSERT_EQ(Fuoco(), w->CampoDi("Tel2"));
    Scrivi("1234567");
    Tasto(Qt::Key_Return);
    Scrivi("segreteria@liceo.it");
    Tasto(Qt::Key_Return);
    Scrivi("rmps000001");
    Tasto(Qt::Key_Return);
    Fotografa("DatiScuola.png");

    // The second page: who signs.
    Tasto(Qt::Key_PageDown);
    EXPECT_EQ(w->Model().Page(), 2);
    ASSERT_EQ(Fuoco(), w->CampoDi("QualificaPreside"));
    Scrivi("Dirigente scolastico");
    Tasto(Qt::Key_Return);
    Scrivi("Anna Bianchi");
    Tasto(Qt::Key_Return);

    // The third: a blank CSC shows the standard code.
    Tasto(Qt::Key_PageDown);
    EXPECT_EQ(w->Model().Page(), 3);
    EXPECT_EQ(w->CampoDi("CSC")->text(), "30101");
    for (int i = 0; i < 4; ++i) Tasto(Qt::Key_Return);   // INPDAP, CCFC, matricola, CSC
    ASSERT_EQ(Fuoco(), w->CampoDi("CA"));
    Scrivi("ab");
    Fotografa("DatiScuolaINPS.png");

    suoni.clear();
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(3003), nullptr) << "the mask closes after its save";
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    // ... and says so where the clerk looks, beside the sound.
    EXPECT_EQ(desktop->TestoRisposte(), "Dati della scuola registrati.");

    EXPECT_EQ(TGenerica("NomeScuola"), "LICEO GALILEI");
    EXPECT_EQ(TGenerica("ViaScuo35"), "VIA ROMA 1");
    EXPECT_EQ(TGenerica("Catasto"), "H501");
    EXPECT_EQ(TGenerica("Pre2"), "06");
    EXPECT_EQ(TGenerica("Tel2"), "1234567");
    EXPECT_EQ(TGenerica("Email"), "segreteria@liceo.it");
    EXPECT_EQ(TGenerica("InpsCSC"), "30101");
    EXPECT_EQ(TGenerica("InpsCA"), "AB");
    EXPECT_EQ(TGenerica("InpsCA2"), "");
    const QString ini = Libreria::FileVarneloIni();
    EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Personalizza documenti", "Meccanografico"), "RMPS000001");
    EXPECT_EQ(ProfiloIni::LeggiValore(ini, "Nomi & Qualifiche", "NomePreside"), "Anna Bianchi");

    // Opened again, the mask reads back what was saved.
    w = Apri(3, 3003);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->CampoDi("NomeScuola")->text(), "LICEO GALILEI");
    EXPECT_EQ(w->CampoDi("Catasto")->text(), "H501");
    EXPECT_EQ(w->CampoDi("Meccanografico")->text(), "RMPS000001");
    Tasto(Qt::Key_PageDown);
    EXPECT_EQ(w->CampoDi("NomePreside")->text(), "Anna Bianchi");
    // Esc at the first level closes without saving.
    Tasto(Qt::Key_Escape);
    EXPECT_EQ(Maschera(3003), nullptr);
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), Menu());
}

TEST_F(MaskWindowTest, ASchoolDataSaveThatCannotBeWrittenIsSaidAndTheMaskStays) {
    // A folder where the settings file should be: nothing can write it.
    QDir().mkpath(Libreria::FileVarneloIni());
    MaskWindow* w = Apri(3, 3003);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("NomeScuola"));
    Scrivi("liceo galilei");
    suoni.clear();
    Tasto(Qt::Key_F9);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.startsWith("I dati della scuola non sono stati registrati"))
        << reg.messaggi[0].testo.toStdString();
    EXPECT_TRUE(reg.messaggi[0].testo.contains("Varnelo.ini"));
    EXPECT_EQ(Maschera(3003), w) << "the mask stays open";
    EXPECT_EQ(w->CampoDi("NomeScuola")->text(), "LICEO GALILEI");
    EXPECT_FALSE(suoni.contains("Registra.wav"));
    EXPECT_EQ(TGenerica("NomeScuola"), "<nessuna riga>");
}

TEST_F(MaskWindowTest, PaymentModesAreKeptWithFunction4) {
    // The mask's frame and answer defaults, as the program binds them.
    Cablaggio::InstallaFinestre();
    // Stand-alone: the program keeps its own table, mask 13.
    MaskWindow* w = Apri(4, 4013);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("Codice"));
    Scrivi("ban");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), w->CampoDi("StDesc"));
    Scrivi("bonifico bancario");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), w->CampoDi("CCB"));
    EXPECT_EQ(w->CampoDi("CCB")->text(), "NO") << "a blank answer starts as NO";
    w->Model().SetStrFast(QStringLiteral("CCB"), QStringLiteral("SI"));
    suoni.clear();
    Tasto(Qt::Key_F9);
    EXPECT_TRUE(reg.messaggi.empty()) << reg.messaggi[0].testo.toStdString();
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    auto rs = radice.env().UserDB->OpenRecordset("SELECT * FROM TabPag WHERE StCode1='BAN'");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Testo("StDesc"), "BONIFICO BANCARIO");
    EXPECT_EQ(rs->Testo("CCB"), "SI");
    rs.reset();

    // The same code again reads the row back.
    ASSERT_EQ(Fuoco(), w->CampoDi("Codice"));
    Scrivi("ban");
    Tasto(Qt::Key_Return);
    EXPECT_EQ(w->CampoDi("StDesc")->text(), "BONIFICO BANCARIO");
    EXPECT_EQ(w->CampoDi("CCB")->text(), "SI");
    Tasto(Qt::Key_Escape);
    Tasto(Qt::Key_Escape);
    EXPECT_EQ(Maschera(4013), nullptr);
}

TEST_F(MaskWindowTest, WithASharedRegistryFunction4TakesOnlyKnownPaymentCodes) {
    Cablaggio::InstallaFinestre();
    radice.env().UserDB->Execute("INSERT INTO TabPag (StCode1, StDesc, CCB, Delega) VALUES ('CC', 'CONTO', 'SI', 'NO')");
    radice.env().AnagraficaCondivisa = true;
    MaskWindow* w = Apri(4, 4006);
    radice.env().AnagraficaCondivisa = false;
    ASSERT_NE(w, nullptr);
    Scrivi("zz");
    Tasto(Qt::Key_Return);
    EXPECT_EQ(w->Model().ErrorBalloon().Text, "Codice inesistente!!");
    EXPECT_EQ(Fuoco(), w->CampoDi("Codice"));
    w->CampoDi("Codice")->clear();
    Scrivi("cc");
    Tasto(Qt::Key_Return);
    EXPECT_EQ(w->Model().Level(), 2) << w->CampoDi("Codice")->text().toStdString();
    EXPECT_EQ(w->CampoDi("StDesc")->text(), "CONTO");
    EXPECT_EQ(w->CampoDi("CCB")->text(), "SI");
}

TEST_F(MaskWindowTest, FunctionsWithoutUsersAnswer) {
    // Stand-alone has no users: no password to change, no module started.
    reg.messaggi.clear();
    EXPECT_EQ(Menu()->EseguiFunzione(22, 0), 0);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("non ci sono utenti"));
    // In a mode with users a module that is missing is a message, and the
    // program goes on.
    reg.messaggi.clear();
    radice.env().LoginAttivo = true;
    EXPECT_EQ(Menu()->EseguiFunzione(22, 0), 0);
    radice.env().LoginAttivo = false;
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_EQ(reg.messaggi[0].testo, "Exec Modulo Stand Alone non riuscito");
    EXPECT_EQ(Fuoco(), Menu()->FunzioneEntry());
    // Function 21 typed in stand-alone: nothing opens, and the status line
    // says why; so does a number no function has.
    for (const auto& [numero, risposta] :
         {std::pair{"21", "Funzione 21 non eseguita: in questa modalita' operativa non ci sono utenti da abilitare "
                          "(gli utenti si abilitano solo nel lavoro in rete)."},
          std::pair{"77", "Funzione 77 non eseguita: nessuna funzione del menu ha questo numero."}}) {
        suoni.clear();
        QTest::keyClicks(Menu()->FunzioneEntry(), numero);
        QTest::keyClick(Menu()->FunzioneEntry(), Qt::Key_Return);
        Eventi();
        EXPECT_EQ(desktop->TestoRisposte(), risposta);
        EXPECT_TRUE(suoni.contains("Buz.wav"));
        EXPECT_EQ(desktop->Controllo().Windows().size(), 1u);
    }

    // Function 95 opens the note the build makes.
    QFile::copy(QStringLiteral(LIQ_BINARY_DIR) + "/PrgLIQ/PEF/NotaLIQ.pdf", radice.env().CartellaPEF + "NotaLIQ.pdf");
    QStringList aperti;
    const auto vecchio = Sistema::ImpostaGestoreApertura([&](const QString& p) { aperti << p; });
    Menu()->EseguiFunzione(95, 0);
    Sistema::ImpostaGestoreApertura(vecchio);
    ASSERT_EQ(aperti.size(), 1);
    EXPECT_TRUE(aperti[0].endsWith("/PEF/NotaLIQ.pdf"));
    // Our own note: what the program does, the road, where files go.
    const QString testo = supporto_pdf::TestoPdf(aperti[0]).simplified();
    for (const char* parte : {"Che cosa fa il programma", "Il percorso di una liquidazione", "Dove vanno i file",
                              "Paxoria/ArkPaxo.mdb", "PrgLIQ/Archivio/LIQ.mdb"})
        EXPECT_TRUE(testo.contains(QString::fromUtf8(parte))) << parte;
}

TEST_F(MaskWindowTest, OperatingModeIsSavedAndTheMenuLabelFollows) {
    MaskWindow* w = Apri(8, 8010);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("Risposta"));
    EXPECT_EQ(w->CampoDi("Risposta")->text(), "A");
    EXPECT_EQ(w->CampoDi("RP1")->text(), "NO");

    // A letter that is not a mode is refused: the mask stays, nothing is
    // written. (The caret stands at the start of a field entered.)
    QTest::keyClick(Fuoco(), Qt::Key_Delete);
    Scrivi("x");
    Tasto(Qt::Key_F9);
    ASSERT_EQ(Maschera(8010), w);
    EXPECT_EQ(TGenerica("ModoLIQ"), "<nessuna riga>");
    EXPECT_TRUE(suoni.contains("Sbagliato.wav"));

    QTest::keyClick(Fuoco(), Qt::Key_Delete);
    Scrivi("b");
    EXPECT_EQ(w->CampoDi("Risposta")->text(), "B");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), w->CampoDi("RP1"));
    // SI/NO takes only those letters.
    QTest::keyClick(Fuoco(), Qt::Key_End);
    QTest::keyClick(Fuoco(), Qt::Key_Backspace);
    QTest::keyClick(Fuoco(), Qt::Key_Backspace);
    Scrivi("sxi");
    EXPECT_EQ(w->CampoDi("RP1")->text(), "SI");
    // Typing over the whole (full) text replaces it, converted like any key;
    // a refused key leaves the selection as it was.
    w->CampoDi("RP1")->selectAll();
    Scrivi("x");
    EXPECT_EQ(w->CampoDi("RP1")->text(), "SI");
    EXPECT_EQ(w->CampoDi("RP1")->selectedText(), "SI");
    Scrivi("no");
    EXPECT_EQ(w->CampoDi("RP1")->text(), "NO");
    w->CampoDi("RP1")->selectAll();
    Scrivi("si");
    EXPECT_EQ(w->CampoDi("RP1")->text(), "SI");
    Fotografa("ModoOperativo.png");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(8010), nullptr);
    EXPECT_EQ(TGenerica("ModoLIQ"), "B");
    EXPECT_EQ(TGenerica("ModoPag"), "SI");
    EXPECT_EQ(Menu()->Label9()->text(), "LIQ a conguaglio: modulo L.I.Q./2");
    EXPECT_EQ(Fuoco(), Menu()->FunzioneEntry());
}

// Typing over a filled field: the key is refused as ever (caret at the
// start, nothing selected, a beep), and the refusal is also seen: the box
// flashes and the status line says the field is full. Deleted first, the
// new value goes in and F9 saves it.
TEST_F(MaskWindowTest, AKeyRefusedByAFullFieldIsShownAndTheValueTypedAfterADeleteIsSaved) {
    MaskWindow* w = Apri(8, 8010);
    ASSERT_NE(w, nullptr);
    QLineEdit* risposta = w->CampoDi("Risposta");
    ASSERT_EQ(Fuoco(), risposta);
    ASSERT_EQ(risposta->text(), "A");
    EXPECT_EQ(risposta->cursorPosition(), 0);
    EXPECT_FALSE(risposta->hasSelectedText());
    const QColor sfondo = risposta->palette().color(QPalette::Base);
    radice.env().UltimoRifiuto.clear();

    Scrivi("b");
    EXPECT_EQ(risposta->text(), "A");
    EXPECT_NE(risposta->palette().color(QPalette::Base), sfondo) << "the box flashes";
    EXPECT_EQ(radice.env().UltimoRifiuto, Mask::TestoCampoPieno);
    EXPECT_EQ(desktop->TestoRisposte(), Mask::TestoCampoPieno);
    // (Its timer runs late on a loaded machine: waited for, not timed.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return risposta->palette().color(QPalette::Base) == sfondo; },
                                MaskWindow::kLampoCampoPienoMs + 10000))
        << "and comes back to its colour";

    QTest::keyClick(Fuoco(), Qt::Key_Delete);
    Scrivi("b");
    EXPECT_EQ(risposta->text(), "B");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(8010), nullptr);
    EXPECT_EQ(TGenerica("ModoLIQ"), "B");
}

// A full field selected whole, as in any text box of the desktop (Ctrl+A,
// a drag of the mouse over it, Shift+End from its start), and typed over:
// the typing replaces it, converted and filtered as any key, with no word
// of a full field; a key the field refuses leaves it, still selected.
TEST_F(MaskWindowTest, TheWholeTextSelectedByKeyOrMouseIsReplacedByTheTyping) {
    MaskWindow* w = Apri(8, 8010);
    ASSERT_NE(w, nullptr);
    QLineEdit* risposta = w->CampoDi("Risposta");
    QLineEdit* pagamento = w->CampoDi("RP1");
    ASSERT_EQ(Fuoco(), risposta);
    ASSERT_EQ(risposta->text(), "A");
    const auto trascina = [](QLineEdit* campo) {
        const QPoint inizio(1, campo->height() / 2), fine(campo->width() - 2, campo->height() / 2);
        QTest::mousePress(campo, Qt::LeftButton, {}, inizio);
        QMouseEvent sposta(QEvent::MouseMove, fine, campo->mapToGlobal(fine), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(campo, &sposta);
        QTest::mouseRelease(campo, Qt::LeftButton, {}, fine);
        Eventi();
    };
    const auto ctrlA = [] { Tasto(Qt::Key_A, Qt::ControlModifier); };
    const auto maiuscFine = [] {
        Tasto(Qt::Key_Home);
        Tasto(Qt::Key_End, Qt::ShiftModifier);
    };
    radice.env().UltimoRifiuto.clear();

    ctrlA();
    EXPECT_EQ(risposta->selectedText(), "A");
    Scrivi("b");
    EXPECT_EQ(risposta->text(), "B");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), pagamento);
    ASSERT_EQ(pagamento->text(), "NO");
    const struct {
        const char* come;
        std::function<void()> seleziona;
        const char* scritto;
        const char* atteso;
    } casi[] = {
        {"Ctrl+A", ctrlA, "si", "SI"},
        {"mouse", [&] { trascina(pagamento); }, "no", "NO"},
        {"Shift+End", maiuscFine, "si", "SI"},
        {"Ctrl+A, a refused letter", ctrlA, "x", "SI"},
    };
    for (const auto& c : casi) {
        c.seleziona();
        EXPECT_EQ(pagamento->selectedText(), pagamento->text()) << c.come;
        Scrivi(c.scritto);
        EXPECT_EQ(pagamento->text(), c.atteso) << c.come;
    }
    EXPECT_EQ(pagamento->selectedText(), "SI") << "the refused letter left the selection";
    EXPECT_EQ(radice.env().UltimoRifiuto, "") << "no key was refused as a full field's";
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(8010), nullptr);
    EXPECT_EQ(TGenerica("ModoLIQ"), "B");
    EXPECT_EQ(TGenerica("ModoPag"), "SI");
}

TEST_F(MaskWindowTest, TheGridLaidOverAFieldIsDrawnWithItsCells) {
    MaskWindow* w = Apri(3, 3003);
    ASSERT_NE(w, nullptr);
    QWidget* campo = w->CampoDi("NomeScuola");
    ASSERT_NE(campo, nullptr);
    const QPoint alto = campo->mapTo(w, QPoint(2, 2));
    LibGRID2::Colonne colonne{};
    colonne[0].TipoCella = "INVISIBILE";
    colonne[1] = {"Anno", 0, "TEXT", 1200, 0, "", 0, {}, true};
    colonne[2] = {"Importo", 0, "EURO", 1500, 7, "", 0, {}, true};
    LibGRID2::GrigliaSuMaschera(w->Model(), "NomeScuola", 3, 2, colonne);
    w->Model().GRD().SetTextMatrix(1, 1, "2019");
    w->Model().RefreshFields();
    w->update();
    Eventi();
    EXPECT_FALSE(campo->isVisible());   // the grid takes the field's place
    // The first data row is banded pale green where the field's box was.
    const QImage img = w->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(alto + QPoint(60, 5))), QColor(0xC0, 0xFF, 0xC0));
    // Past the columns' widths the grid's own background shows.
    const int oltre = (1200 + 1500) / 15 + 10;
    EXPECT_EQ(QColor(img.pixel(alto + QPoint(oltre, 5))), QColor(Qt::white));
}

TEST_F(MaskWindowTest, AFunctionAlreadyOpenComesToTheFrontAndClosingTellsTheMenu) {
    MaskWindow* w = Apri(8, 8010);
    ASSERT_NE(w, nullptr);
    desktop->Controllo().Activate(Menu());
    Eventi();
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), Menu());
    // The number typed in the entry finds the button's mask.
    QTest::keyClicks(Menu()->FunzioneEntry(), "8");
    QTest::keyClick(Menu()->FunzioneEntry(), Qt::Key_Return);
    Eventi();
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), w);
    EXPECT_EQ(desktop->Controllo().Windows().size(), 2u);
    // The close box: the mask's own unload, and the menu hears the end.
    w->SubWindow()->close();
    Eventi();
    EXPECT_EQ(Maschera(8010), nullptr);
    EXPECT_EQ(Menu()->FunzioneEntry()->UltimaFunzioneTerminata(), 8);
}

// The service page over the greyed menu page: a click anywhere on the menu
// (its function box, a menu button, the page itself) never lays the menu
// over the page, and the page's button on the window bar always brings it
// forward, even when something else has covered it. Driven with the
// pointer, through the desktop's own event road.
TEST_F(MaskWindowTest, AClickOnTheGreyedMenuNeverHidesTheServicePage) {
    // The menu's buttons as the program binds them.
    Cablaggio::InstallaFinestre();
    MenuBase* menu = Menu();
    ASSERT_NE(menu, nullptr);
    QPushButton* servizio = nullptr;
    for (QPushButton* b : menu->findChildren<QPushButton*>())
        if (b->text() == "Servizio") servizio = b;
    ASSERT_NE(servizio, nullptr);
    QTest::mouseClick(servizio, Qt::LeftButton);
    Eventi();
    VRFinestra* pagina = desktop->Controllo().GetChildWindow(menu);
    ASSERT_NE(pagina, nullptr);
    ASSERT_EQ(pagina->Widget()->windowTitle(), "Operazioni di servizio");
    EXPECT_FALSE(menu->isEnabled());
    const auto inCima = [&] { return desktop->Area()->subWindowList(QMdiArea::StackingOrder).last(); };
    EXPECT_EQ(inCima(), pagina->SubWindow());

    for (QWidget* w : {static_cast<QWidget*>(menu->FunzioneEntry()), static_cast<QWidget*>(menu->MenuButton(1)),
                       static_cast<QWidget*>(menu)}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(3, 3));
        Eventi();
        EXPECT_EQ(inCima(), pagina->SubWindow()) << w->metaObject()->className();
        EXPECT_EQ(desktop->Controllo().ActiveWindow(), pagina);
        EXPECT_FALSE(menu->isEnabled());
    }

    // Covered all the same: its bar button brings it back on top.
    menu->SubWindow()->raise();
    Eventi();
    ASSERT_EQ(inCima(), menu->SubWindow());
    const auto pulsante = [&](const QString& titolo) -> QToolButton* {
        for (QToolButton* b : desktop->Barra()->Pulsanti())
            if (b->text() == titolo) return b;
        return nullptr;
    };
    QToolButton* bottone = pulsante("Operazioni di servizio");
    ASSERT_NE(bottone, nullptr);
    QTest::mouseClick(bottone, Qt::LeftButton);
    Eventi();
    EXPECT_EQ(inCima(), pagina->SubWindow());
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), pagina);
    // The menu's own bar button, while the page waits, brings the page too.
    menu->SubWindow()->raise();
    ASSERT_NE(pulsante(menu->windowTitle()), nullptr);
    QTest::mouseClick(pulsante(menu->windowTitle()), Qt::LeftButton);
    Eventi();
    EXPECT_EQ(inCima(), pagina->SubWindow());
    pagina->Form_Close();
    Eventi();
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), menu);
}

// A function opened from the number box takes the keys where its focus
// shows: the answer of function 6 is typed at once, Delete included. The
// keys come as an X keyboard sends them: the Return's release reaches the
// new field, and Delete carries the DEL character as its text (taken for a
// typed character, it left the full field full and every key refused).
TEST_F(MaskWindowTest, AFunctionOpenedFromTheNumberBoxTakesTheKeysAtOnce) {
    const auto tastoReale = [](Qt::Key k, const QString& testo) {
        QKeyEvent giu(QEvent::KeyPress, k, Qt::NoModifier, testo);
        QApplication::sendEvent(Fuoco(), &giu);
        QKeyEvent su(QEvent::KeyRelease, k, Qt::NoModifier, testo);
        QApplication::sendEvent(Fuoco(), &su);
        Eventi();
    };
    for (const QString& testoCanc : {QString(), QStringLiteral("\x7f")}) {
        SCOPED_TRACE(testoCanc.toUtf8().toHex().toStdString());
        Menu()->FunzioneEntry()->setFocus();
        QTest::keyClicks(Menu()->FunzioneEntry(), "6");
        QKeyEvent invio(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(Menu()->FunzioneEntry(), &invio);
        Eventi();
        MaskWindow* w = Maschera(6016);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(desktop->Controllo().ActiveWindow(), w);
        ASSERT_EQ(Fuoco(), w->CampoDi("SINO"));
        QKeyEvent rilascio(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(Fuoco(), &rilascio);
        Eventi();
        EXPECT_EQ(w->CampoDi("SINO")->text(), "NO");
        tastoReale(Qt::Key_Delete, testoCanc);
        EXPECT_EQ(w->CampoDi("SINO")->text(), "O");
        tastoReale(Qt::Key_Delete, testoCanc);
        tastoReale(Qt::Key_S, QStringLiteral("s"));
        tastoReale(Qt::Key_I, QStringLiteral("i"));
        EXPECT_EQ(w->CampoDi("SINO")->text(), "SI");
        Tasto(Qt::Key_Escape);
        ASSERT_EQ(Maschera(6016), nullptr);
    }
}

TEST_F(MaskWindowTest, TypingFourteenOpensTheRebuildOfAllStaffWhichNoButtonCarries) {
    EXPECT_EQ(Menu()->MenuButton(14), nullptr);
    QTest::keyClicks(Menu()->FunzioneEntry(), "14");
    QTest::keyClick(Menu()->FunzioneEntry(), Qt::Key_Return);
    Eventi();
    MaskWindow* w = Maschera(14014);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), w);
    // A number that names no function opens nothing.
    desktop->Controllo().Activate(Menu());
    Eventi();
    QTest::keyClicks(Menu()->FunzioneEntry(), "15");
    QTest::keyClick(Menu()->FunzioneEntry(), Qt::Key_Return);
    Eventi();
    EXPECT_EQ(desktop->Controllo().Windows().size(), 2u);
}

TEST_F(MaskWindowTest, TheTableBrowserIsNotReachable) {
    suoni.clear();
    EXPECT_EQ(Menu()->EseguiFunzione(96, 0), 0);
    EXPECT_TRUE(suoni.contains("Buz.wav"));
    EXPECT_EQ(desktop->Controllo().Windows().size(), 1u);
}

TEST_F(MaskWindowTest, EndOfWorkFromTheMenuAndFromTheCloseBoxCloseEverything) {
    ASSERT_NE(Apri(3, 3003), nullptr);
    Menu()->EseguiFunzione(11, 9);
    Eventi();
    EXPECT_TRUE(desktop->Controllo().Windows().empty());
    EXPECT_FALSE(desktop->isVisible());
    EXPECT_TRUE(desktop->ClosingProject);
    // No window reported the end of its function while the program closed.
    Chiudi();

    Avvia();
    ASSERT_NE(Apri(8, 8010), nullptr);
    desktop->close();
    Eventi();
    EXPECT_TRUE(desktop->Controllo().Windows().empty());
    EXPECT_FALSE(desktop->isVisible());
}

}  // namespace
