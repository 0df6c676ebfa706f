// The INPS masks on the real desktop: menu function 9 opens the DS22 mask,
// a sample staff member is found by name, the month grid shows the
// collected months, the typed-months mask opens from its button, a value
// typed there and saved with F9 comes back to the grid with its "M";
// function 10 opens the DS 86/88 mask and its extra-data mask; the print
// button of each mask prints its own form. A picture of each mask is written
// under <build>/screenshots.
#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoAvvio.h"
#include "platform/VRMenu.h"
#include "inps/Mask17.h"
#include "inps/SupportoFinestreINPS.h"
#include "inps/SupportoMaschereINPS.h"
#include "frame/Libreria.h"
#include "frame/SupportoStampa.h"
#include "platform/Impaginazione.h"
#include "lookup/FinestreAiuto.h"
#include "lookup/GenHelpWindow.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>

using namespace SupportoAvvio;

namespace {

class MascheraINPSFinestraTest : public FinestraINPS {
protected:
    void Prepara(Dao::Database& u) override {
        u.Execute("INSERT INTO LIQ (Kodip, TREK, DX1) VALUES (22012, 'SOS', '2012-04-09')");
        CedolinoMarzo2012(u, ArchivioCampione::kGalli);
        modo = Mask17::TipoModelloINPS;
    }
    void TearDown() override {
        FinestraINPS::TearDown();
        Mask17::TipoModelloINPS = modo;
    }
    // A click of the mouse, as the mask window hears it.
    static void Clic(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
        Eventi();
    }
    // The main mask of a menu function with a staff member found by name.
    MaskWindow* Carica(int funzione, int codice, const char* nome) {
        Menu()->MenuButton(funzione)->click();
        Eventi();
        MaskWindow* w = Maschera(codice);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        EXPECT_EQ(Fuoco(), w->CampoDi("Codice"));
        Scrivi(QString::fromLatin1(nome));
        Tasto(Qt::Key_Return);
        EXPECT_EQ(w->Model().Level(), 2);
        return w;
    }

    // Presses the mask's print button with the form engine writing PDFs;
    // the text of each page of the one PDF delivered.
    // From now until the result goes, forms go to PDF files, whose paths
    // it collects.
    struct StampeRaccolte {
        QStringList pdf;
        Impaginazione::Consegna vecchia;
        ~StampeRaccolte() { Impaginazione::ImpostaConsegna(vecchia); }
    };
    std::unique_ptr<StampeRaccolte> StampeInPdf() {
        const QString build = QStringLiteral(LIQ_BINARY_DIR);
        for (const char* f : {"DS22.bmd", "DS8688a.bmd", "DS8688b.bmd"})
            QFile::copy(build + "/PrgLIQ/PEF/" + f, radice.env().CartellaPEF + f);
        Library::WriteRegistryValue(QStringLiteral("LocalPC"), QStringLiteral("PrinterPDF"), QStringLiteral("PDF"));
        Libreria::ImpostaMotoreStampa();
        auto r = std::make_unique<StampeRaccolte>();
        r->vecchia = Impaginazione::ImpostaConsegna({[](int, auto&&) {}, [p = r.get()](const QString& f) { p->pdf << f; }});
        return r;
    }
    QStringList Stampa(MaskWindow* w, const QString& didascalia) {
        const auto stampe = StampeInPdf();
        const QStringList& pdf = stampe->pdf;
        QPushButton* tasto = nullptr;
        for (int i = 1; i <= 12 && !tasto; ++i)
            if (w->Button(i) && w->Button(i)->text().startsWith("Stampa") && w->Button(i)->toolTip().contains(didascalia))
                tasto = w->Button(i);
        if (!tasto) {
            ADD_FAILURE() << "no print button";
            return {};
        }
        Clic(tasto);
        EXPECT_EQ(pdf.size(), 1);
        if (pdf.isEmpty()) return {};
        QStringList pagine = AmbienteStampa::testoPdf(pdf.last()).split(QLatin1Char('\f'));
        if (!pagine.isEmpty() && pagine.last().trimmed().isEmpty()) pagine.removeLast();
        return pagine;
    }

    QString modo;
};

TEST_F(MascheraINPSFinestraTest, FromFunction9ThroughAStaffMembersGridAndTypedMonths) {
    MaskWindow* w = Carica(9, 9017, "galli");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Mask17::TipoModelloINPS, "DS22");
    EXPECT_EQ(w->CampoDi("Codice")->text(), "GALLI PAOLO");
    EXPECT_FALSE(w->CampoDi("KODIP")->isVisible());
    // The weeks of Galli's substitutions of autumn 2011, and March 2012.
    for (const char* campo : {"SS10A", "SS11A", "SS12A", "GG3B", "SS3B", "RR3B"})
        EXPECT_FALSE(w->CampoDi(QString::fromLatin1(campo))->text().trimmed().isEmpty()) << campo;
    EXPECT_TRUE(w->CampoDi("GG4B")->text().trimmed().isEmpty());
    EXPECT_FALSE(w->CampoDi("C1")->isVisible());
    Fotografa("Mask17.png");

    // The typed months: January 2013 typed into the first field.
    Clic(w->Button(3));
    MaskWindow* f = Maschera(25);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Fuoco(), f->CampoDi("GG1C"));
    Scrivi("20");
    Tasto(Qt::Key_Return);
    // ... and January 2012, whose marker stands beside the 2013 pay.
    Tasto(Qt::Key_Return);
    Tasto(Qt::Key_Return);
    EXPECT_EQ(Fuoco(), f->CampoDi("GG1B"));
    Scrivi("18");
    Tasto(Qt::Key_Return);
    Fotografa("Mask25.png");
    ConfrontaFinestra(f, "Mask25.png");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(25), nullptr) << "saved and closed";
    EXPECT_EQ(radice.env().UserDB->Scalare("SELECT GG FROM DS22 WHERE Kodip = 5 AND Anno = 2013 AND Mese = 1").toInt(), 20);

    // Back in the main mask: the month with its mark.
    EXPECT_EQ(w->CampoDi("GG1C")->text().trimmed(), "20");
    EXPECT_TRUE(w->CampoDi("C1")->isVisible());
    EXPECT_EQ(w->CampoDi("C1")->text(), "M");
    EXPECT_TRUE(reg.messaggi.empty());
    // The marker stands apart from the pay box of the year before it.
    const QRect segno = w->CampoDi("B1")->geometry(), paga = w->CampoDi("RR1C")->geometry();
    EXPECT_GE(segno.left() - paga.right(), 6);
    EXPECT_EQ(w->CampoDi("B1")->text(), "M");
    ConfrontaFinestra(w, "Mask17.png");

    // The print button: the DS22 form of the staff member in the mask,
    // with the month typed above.
    const QStringList pagine = Stampa(w, "DS22");
    ASSERT_EQ(pagine.size(), 2);
    EXPECT_TRUE(pagine[0].contains("Modello DS22"));
    EXPECT_TRUE(pagine[0].contains("GALLI"));
    EXPECT_TRUE(reg.messaggi.empty()) << reg.messaggi[0].testo.toStdString();
}

// With the manual-periods mask open over it, mask 17 is greyed as a
// whole: moved aside so its print button can be clicked, the click prints
// nothing and brings mask 26 back to the front. Mask 26 says what its
// "INPS?" column does, and a period saved without SI is told.
TEST_F(MascheraINPSFinestraTest, AGreyedButtonDoesNothingAndAPeriodWithoutINPSIsTold) {
    MaskWindow* w = Carica(9, 9017, "galli");
    ASSERT_NE(w, nullptr);
    Clic(w->Button(7));
    MaskWindow* periodi = Maschera(26);
    ASSERT_NE(periodi, nullptr);
    EXPECT_FALSE(w->isEnabled());
    periodi->SubWindow()->move(w->SubWindow()->geometry().bottomRight());
    Eventi();
    QPushButton* stampa = w->Button(6);
    ASSERT_TRUE(stampa->text().startsWith("Stampa"));
    const auto stampe = StampeInPdf();
    Clic(stampa);
    EXPECT_TRUE(stampe->pdf.isEmpty());
    EXPECT_TRUE(reg.messaggi.empty()) << reg.messaggi[0].testo.toStdString();
    EXPECT_EQ(desktop->Controllo().ActiveWindow(), periodi);

    // A period typed with "NO" in the INPS column: saved, and told.
    periodi->Model().SetStrFast("M01/1", "01/03/2013");
    periodi->Model().SetStrFast("M01/2", "31/03/2013");
    periodi->Model().SetStrFast("M01/5", "NO");
    Tasto(Qt::Key_F12);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("riga 1 non ha SI nella colonna \"INPS?\"")) << reg.messaggi[0].testo.toStdString();
    EXPECT_EQ(radice.env().UserDB->Scalare("SELECT KB1 FROM LIQ WHERE Kodip = 5 AND TREK = 'M'").toInt(), 0);
    reg.messaggi.clear();
    Tasto(Qt::Key_Escape);
    EXPECT_TRUE(w->isEnabled());
}

TEST_F(MascheraINPSFinestraTest, Function10AndTheExtraDataOfTheForm) {
    MaskWindow* w = Carica(10, 10029, "galli");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Mask17::TipoModelloINPS, "DS8688");
    EXPECT_EQ(w->Button(3)->text(), "Dati 86/88") << "a button that says what it opens";
    Fotografa("Mask29.png");
    ConfrontaFinestra(w, "Mask29.png");

    Clic(w->Button(3));
    MaskWindow* f = Maschera(30);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CampoDi("Codice")->text(), "GALLI PAOLO");
    EXPECT_EQ(Fuoco(), f->CampoDi("DX1"));
    Scrivi("prima risposta");
    Tasto(Qt::Key_Return);
    Clic(f->Button(1));
    Fotografa("Mask30.png");
    ConfrontaFinestra(f, "Mask30.png");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(30), nullptr);
    EXPECT_EQ(radice.env().UserDB->Scalare("SELECT S1 || '/' || KB1 FROM LIQ WHERE Kodip = 5 AND TREK = 'DS8688'").toString(),
              "PRIMA RISPOSTA/1");
    EXPECT_TRUE(reg.messaggi.empty());

    // The print button of this mask prints the DS 86/88 form, with the
    // extra data just saved.
    const QStringList pagine = Stampa(w, "86/88");
    ASSERT_EQ(pagine.size(), 2);
    EXPECT_TRUE(pagine[0].contains("GALLI"));
    EXPECT_FALSE(pagine[0].contains("Modello DS22"));
    EXPECT_TRUE(pagine[1].contains("PRIMA RISPOSTA"));
    EXPECT_TRUE(reg.messaggi.empty()) << reg.messaggi[0].testo.toStdString();
}

// F3 on the staff search of the DS22 mask lists the INPS staff; choosing a
// line of Galli's loads Galli into the mask.
TEST_F(MascheraINPSFinestraTest, F3ListsTheINPSStaffAndTheChoiceLoadsThatPerson) {
    // The list window, as the program's start installs it (the fixture's
    // services put back what was there at its end).
    FinestreAiuto::Installa();
    Menu()->MenuButton(9)->click();
    Eventi();
    MaskWindow* w = Maschera(9017);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Fuoco(), w->CampoDi("Codice"));
    Tasto(Qt::Key_F3);
    GenHelpWindow* lista = nullptr;
    for (VRFinestra* f : desktop->Controllo().Windows())
        if (auto* g = dynamic_cast<GenHelpWindow*>(f)) lista = g;
    ASSERT_NE(lista, nullptr) << "F3 opened no list";
    EXPECT_EQ(lista->windowTitle().trimmed(), "Elenco del personale:");
    int riga = -1;
    for (int i = 0; i < lista->Grid1()->rowCount() && riga < 0; ++i)
        if (lista->Grid1()->item(i, 0)->text().contains("GALLI PAOLO")) riga = i;
    ASSERT_GE(riga, 0) << "Galli is not in the list";
    for (int i = 0; i < riga; ++i) Tasto(Qt::Key_Down);
    Tasto(Qt::Key_Return);
    Eventi();
    EXPECT_EQ(w->CampoDi("Codice")->text(), "GALLI PAOLO");
    EXPECT_EQ(w->Model().Level(), 2);
}

}  // namespace
