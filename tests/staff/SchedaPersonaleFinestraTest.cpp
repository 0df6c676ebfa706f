// The staff record on the real desktop: a sample staff member found from
// the menu's function 1, a manual period added with the keyboard, the
// record saved with F9, confirmed with F10, and the settlement list of the
// choice mask that opens.
#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoAvvio.h"
#include "platform/VRMenu.h"
#include "masks/Customs.h"
#include "staff/AzioniAnagrafe.h"
#include "staff/SceltaLIQ.h"
#include "platform/MaskLibrary.h"

#include <QLineEdit>

using namespace SupportoAvvio;

namespace {

class SchedaPersonaleFinestraTest : public RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        // The sample archives in the places of the run's archives; the
        // start-up opens them itself.
        archivi = std::make_unique<ArchivioCampione::Archivi>(radice);
        radice.env().UserDB.reset();
        radice.env().DatabaseLIQ.reset();
        for (int c : Customs::CodiciAzioni()) prima.emplace_back(c, Customs::ProceduraDi(c));
        RegistraAzioniAnagrafe();
        Avvia();
        desktop->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(desktop.get()));
    }
    void TearDown() override {
        RadiceProgramma::TearDown();
        archivi.reset();
        for (const auto& [c, p] : prima) {
            if (p) Customs::RegistraProcedura(c, p);
            else Customs::RimuoviProcedura(c);
        }
    }
    static QWidget* Fuoco() { return QApplication::focusWidget(); }
    static void Scrivi(const QString& testo) {
        QTest::keyClicks(Fuoco(), testo);
        Eventi();
    }
    static void Tasto(Qt::Key k) {
        QTest::keyClick(Fuoco(), k);
        Eventi();
    }
    int Righe(const char* trek) {
        return radice.env().UserDB->Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = 4 AND TREK = ?", {QString::fromLatin1(trek)}).toInt();
    }

    std::unique_ptr<ArchivioCampione::Archivi> archivi;
    std::vector<std::pair<int, Customs::Procedura>> prima;
};

TEST_F(SchedaPersonaleFinestraTest, APeriodAddedWithTheKeyboardReachesTheSettlementList) {
    Menu()->MenuButton(1)->click();
    Eventi();
    MaskWindow* w = Maschera(1032);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("Codice"));

    Scrivi("neri");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(w->Model().Level(), 2);
    EXPECT_EQ(w->CampoDi("Cognome")->text(), "NERI");
    EXPECT_EQ(w->windowTitle(), "Schede anagrafiche e servizi prestati: NERI GIULIA");

    // The first page of the periods; the first free row is the fifth.
    Tasto(Qt::Key_PageDown);
    ASSERT_EQ(w->Model().Page(), 2);
    ASSERT_EQ(Fuoco(), w->CampoDi("M01/1"));
    for (int i = 0; i < 4; ++i) Tasto(Qt::Key_Down);
    ASSERT_EQ(Fuoco(), w->CampoDi("M05/1"));
    Scrivi("01/09/2001");
    Tasto(Qt::Key_Return);
    Scrivi("31/08/2002");
    Tasto(Qt::Key_Return);
    Scrivi("18");
    Tasto(Qt::Key_Return);
    Scrivi("Liceo Fermi");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(Fuoco(), w->CampoDi("M05/5"));
    for (int i = 0; i < 4; ++i) Tasto(Qt::Key_Return);   // seniority, qualification, level, amount
    ASSERT_EQ(Fuoco(), w->CampoDi("M05/9"));
    Scrivi("no");   // not under a cooperation contract, as the runs around it
    EXPECT_EQ(w->CampoDi("M05/9")->text(), "NO");

    suoni.clear();
    Tasto(Qt::Key_F9);
    EXPECT_EQ(w->Model().Level(), 1) << "saved: back to the search";
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    EXPECT_EQ(Righe("M"), 5);
    EXPECT_TRUE(reg.messaggi.empty());

    Scrivi("4");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(w->Model().Level(), 2);
    EXPECT_EQ(w->Model().StrFast("M05/4").toString(), "Liceo Fermi");
    Tasto(Qt::Key_F10);
    MaskWindow* s = Maschera(2);
    ASSERT_NE(s, nullptr) << "the confirmation opens the settlement choice";
    EXPECT_EQ(s->CampoDi("Codice")->text(), "NERI GIULIA");
    EXPECT_EQ(s->CampoDi("Nota1")->text(), "Settembre 1998 - Agosto 2002") << "the new period extends the settlement";
    EXPECT_EQ(s->CampoDi("Nota2")->text(), "");
    EXPECT_FALSE(s->CampoDi("T1")->isVisible());
    EXPECT_TRUE(reg.messaggi.empty());
}

TEST_F(SchedaPersonaleFinestraTest, TheSettlementsButtonsFromTheKeyboardAndOneFocusedFieldAfterTheChoice) {
    QStringList premuti;
    SceltaLIQ::ImpostaServizi({[&](int n) { premuti << QStringLiteral("modulo %1").arg(n); },
                               [&](int n) { premuti << QStringLiteral("documenti %1").arg(n); },
                               [&](int n) { premuti << QStringLiteral("invio %1").arg(n); },
                               {}});
    Menu()->MenuButton(1)->click();
    Eventi();
    MaskWindow* w = Maschera(1032);
    ASSERT_NE(w, nullptr);
    Scrivi("rossi");
    Tasto(Qt::Key_Return);
    ASSERT_EQ(w->Model().Level(), 2);
    Tasto(Qt::Key_F10);
    MaskWindow* s = Maschera(2);
    ASSERT_NE(s, nullptr);
    // Three settlements: their rows have buttons, the empty rows none.
    for (int riga = 1; riga <= SceltaLIQ::RigheElenco; ++riga)
        for (int scarto : {0, 15, 30})
            EXPECT_EQ(s->Button(riga + scarto)->isVisible(), riga <= 3) << riga + scarto;
    EXPECT_TRUE(s->Button(SceltaLIQ::PulsanteFiltro)->isVisible());

    // F4, F11 and F12 press the buttons of the row the operator is on.
    ASSERT_EQ(Fuoco(), s->CampoDi("Nota1"));
    Tasto(Qt::Key_Down);
    ASSERT_EQ(Fuoco(), s->CampoDi("Nota2"));
    Tasto(Qt::Key_F4);
    Tasto(Qt::Key_F11);
    Tasto(Qt::Key_F12);
    EXPECT_EQ(premuti, (QStringList{"modulo 2", "documenti 2", "invio 2"}));
    EXPECT_EQ(Fuoco(), s->CampoDi("Nota2")) << "the focus stays on the row";
    // A row without a settlement: the refusal sound, nothing pressed.
    Tasto(Qt::Key_Down);
    Tasto(Qt::Key_Down);
    ASSERT_EQ(Fuoco(), s->CampoDi("Nota4"));
    suoni.clear();
    premuti.clear();
    Tasto(Qt::Key_F4);
    EXPECT_TRUE(premuti.isEmpty());
    EXPECT_TRUE(suoni.contains("Buz.wav"));

    // Back in the record, one field shows the focus colour: the one with
    // the focus.
    Tasto(Qt::Key_Escape);
    ASSERT_EQ(Maschera(2), nullptr);
    Eventi();
    const qint32 fuoco = MaskLibrary::CurrentProject()->Info().FocusBackColor;
    QStringList colorati;
    for (int c = 1; c <= w->Model().BoxCount(); ++c)
        if (w->Model().Box(c).Visible && w->Model().Box(c).BackColor == fuoco)
            colorati << w->Model().StrTags()[static_cast<size_t>(w->Model().Box(c).Tag - 1)].Name;
    ASSERT_EQ(colorati.size(), 1) << colorati.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Fuoco(), w->CampoDi(colorati.front()));
}

}  // namespace
