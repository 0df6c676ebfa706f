// The calendar and manual-period masks on the real desktop: the calendars
// opened on their own, a suspension period typed and saved with F9, the
// period masks opened as children of a window that passes the staff code,
// and a picture of every page under <build>/screenshots.
#include "app/Cablaggio.h"
#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoAvvio.h"
#include "inps/DSINPS_86_88.h"
#include "inps/Mask026.h"
#include "inps/SupportoFinestreINPS.h"

#include <QLineEdit>

using namespace SupportoAvvio;

namespace {

class MaschereINPSFinestra : public FinestraINPS {
protected:
    void Prepara(Dao::Database&) override { DSINPS_86_88::KodipFestivita = 22012; }
    int Righe(int kodip, const char* trek) {
        return radice.env().UserDB->Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND TREK = ?", {kodip, QString::fromLatin1(trek)}).toInt();
    }
    // Every page of the mask, one picture each, moving with PageDown.
    // With `tenere`, each page is also compared with its kept picture (the
    // calendars have theirs with the menu's masks).
    void FotografaPagine(MaskWindow* w, const QString& nome, bool tenere = false) {
        const int pagine = w->Model().NumPages();
        for (int p = 1; p <= pagine; ++p) {
            ASSERT_EQ(w->Model().Page(), p) << nome.toStdString();
            const QString file = pagine == 1 ? nome + ".png" : QStringLiteral("%1_pagina%2.png").arg(nome).arg(p);
            Fotografa(file);
            if (tenere) ConfrontaFinestra(w, file);
            if (p < pagine) Tasto(Qt::Key_PageDown);
        }
    }
};

TEST_F(MaschereINPSFinestra, CalendarsOpenOnTheirOwnAndASuspensionIsTypedAndSaved) {
    ASSERT_TRUE(Library::OpenMaskWindow(24, 0));
    Eventi();
    MaskWindow* f = Maschera(24);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CampoDi("A03/1")->text(), "09/04/2012");
    EXPECT_EQ(f->CampoDi("A03/4")->text(), "Lunedi' di Pasqua");
    FotografaPagine(f, "M024_FestivitaNazionali");
    Tasto(Qt::Key_Escape);
    EXPECT_EQ(Maschera(24), nullptr);
    EXPECT_EQ(Righe(22012, "SOS"), 10);

    ASSERT_TRUE(Library::OpenMaskWindow(22, 0));
    Eventi();
    MaskWindow* s = Maschera(22);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fuoco(), s->CampoDi("A01/1"));
    Scrivi("02/11/2012");
    Tasto(Qt::Key_Return);
    Scrivi("03/11/2012");
    Tasto(Qt::Key_Return);
    Scrivi("Ponte di Ognissanti");
    Tasto(Qt::Key_Return);
    FotografaPagine(s, "M022_SospensioniDidattiche");
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(22), nullptr) << "a save closes the mask";
    EXPECT_EQ(Righe(DSINPS_86_88::KodipSospensioni, "SOS"), 1);
    EXPECT_TRUE(reg.messaggi.empty());
    EXPECT_TRUE(suoni.contains("Registra.wav"));
}

TEST_F(MaschereINPSFinestra, PeriodMasksOpenAsChildrenOfTheWindowThatPassesTheStaffCode) {
    // A plain mask window stands for the INPS main mask: it passes the code
    // the way the main mask's openers do.
    ASSERT_TRUE(Library::OpenMaskWindow(14, 0));
    Eventi();
    MaskWindow* genitore = Maschera(14);
    ASSERT_NE(genitore, nullptr);

    genitore->Model().Data().Add("KODIP", ArchivioCampione::kNeri);
    VRFinestra* g = genitore;
    ASSERT_TRUE(Library::OpenChildMask(g, 26));
    Eventi();
    MaskWindow* servizi = Maschera(26);
    ASSERT_NE(servizi, nullptr);
    EXPECT_EQ(servizi->CampoDi("M01/1")->text(), "01/09/1996");
    EXPECT_EQ(servizi->CampoDi("M01/6")->text(), "D7");
    EXPECT_FALSE(servizi->CampoDi("KODIP")->isVisible());
    EXPECT_EQ(servizi->Model().MaskBoxDrawing().size(), 2u) << "the page's frames";
    FotografaPagine(servizi, "M026_ServiziINPS", true);
    Tasto(Qt::Key_F12);
    ASSERT_NE(Maschera(26), nullptr) << "mask 26 stays open after a save";
    EXPECT_EQ(Mask::ValueText(genitore->Model().Data().Member("Mask26")), "SI");
    EXPECT_EQ(Righe(ArchivioCampione::kNeri, "M"), 4);
    Tasto(Qt::Key_Escape);
    EXPECT_EQ(Maschera(26), nullptr);

    genitore->Model().Data().Clear();
    genitore->Model().Data().Add("Kodip", ArchivioCampione::kNeri);
    g = genitore;
    ASSERT_TRUE(Library::OpenChildMask(g, 23));
    Eventi();
    MaskWindow* assenze = Maschera(23);
    ASSERT_NE(assenze, nullptr);
    EXPECT_EQ(assenze->CampoDi("A01/3")->text(), "02");
    EXPECT_EQ(assenze->Model().MaskBoxDrawing().size(), 2u);
    FotografaPagine(assenze, "M023_AssenzeINPS", true);
    Tasto(Qt::Key_F9);
    EXPECT_EQ(Maschera(23), nullptr) << "mask 23 closes after a save";
    EXPECT_EQ(Mask::ValueText(genitore->Model().Data().Member("Mask23")), "SI");
    EXPECT_EQ(Righe(ArchivioCampione::kNeri, "A"), 2);
    EXPECT_TRUE(reg.messaggi.empty());
}

}  // namespace
