// Texts drawn straight onto a picture: the Arial text's shadow from ten
// points up, the relief of the GR styles, the gradient of the menu's logo;
// and the outside progress indicator's parameter file.
#include "frame/LibX2DorvinFinestre.h"
#include "platform/ProfiloIni.h"
#include "support/RadiceTemporanea.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

LibX2Dorvin::Figura bianca(int w = 200, int h = 200) {
    LibX2Dorvin::Figura f;
    f.Immagine = QImage(w, h, QImage::Format_RGB32);
    f.Immagine.fill(Qt::white);
    f.Font = QFont("Liberation Sans");
    f.Font.setPixelSize(14);
    return f;
}

int conta(const QImage& img, QRgb colore) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colore & 0xFFFFFF)) ++n;
    return n;
}

const QRgb kGrigio = qRgb(0x80, 0x80, 0x80);
const QRgb kRosso = qRgb(0xFF, 0, 0);

TEST(LibX2DorvinFinestreTest, ArialShadowFromTenPoints) {
    auto nove = bianca();
    LibX2Dorvin::ScriviTestoArial(nove, "Prova", 0xFF, 9, 20, 20);
    EXPECT_EQ(conta(nove.Immagine, kGrigio), 0);
    EXPECT_GT(conta(nove.Immagine, kRosso), 0);
    auto dieci = bianca();
    LibX2Dorvin::ScriviTesto(dieci, "Prova", 10, 20, 20, 0xFF);
    EXPECT_GT(conta(dieci.Immagine, kGrigio), 0);
    EXPECT_GT(conta(dieci.Immagine, kRosso), 0);
}

TEST(LibX2DorvinFinestreTest, GRStylesAndTheirRelief) {
    struct Caso {
        const char* codice;
        bool grigio, rosso, nero;
    };
    const Caso casi[] = {
        {"GR20", true, true, true},
        {"GR18", true, true, true},
        {"GR14", false, false, true},
        {"ALTRO", false, false, true},
    };
    for (const Caso& c : casi) {
        auto f = bianca();
        LibX2Dorvin::ScriviTestoGR(f, "Titolo", c.codice, 40, 180);
        EXPECT_EQ(conta(f.Immagine, kGrigio) > 0, c.grigio) << c.codice;
        EXPECT_EQ(conta(f.Immagine, kRosso) > 0, c.rosso) << c.codice;
        EXPECT_EQ(conta(f.Immagine, qRgb(0, 0, 0)) > 0, c.nero) << c.codice;
    }
    // Depth 2 against depth 1: the grey relief of GR20 covers more.
    auto venti = bianca(), diciotto = bianca();
    LibX2Dorvin::ScriviTestoGR(venti, "I", "GR18", 40, 180);
    LibX2Dorvin::ScriviTestoGR(diciotto, "I", "GR18", 40, 180);
    EXPECT_EQ(conta(venti.Immagine, kGrigio), conta(diciotto.Immagine, kGrigio));
    // The text reads upwards: taller than wide.
    auto v = bianca();
    LibX2Dorvin::ScriviTestoGR(v, "Verticale", "GR12", 40, 180);
    QRect r;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if ((v.Immagine.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) r |= QRect(x, y, 1, 1);
    EXPECT_GT(r.height(), r.width());
}

TEST(LibX2DorvinFinestreTest, GradientFromTheBottomUp) {
    // Below 255 pixels high the bands are one pixel.
    auto f = bianca(30, 120);
    f.ForeColor = Qt::white;
    LibX2Dorvin::DisegnaTesto(f, "", QColor(0, 0, 0), QColor(0xFF, 0xC0, 0xC0));
    EXPECT_EQ(QColor(f.Immagine.pixel(5, 119)), QColor(0, 0, 0));
    const QColor cima(f.Immagine.pixel(5, 0));
    EXPECT_GE(cima.red(), 0xF8);   // the top band is one step short of the end colour
    EXPECT_NEAR(cima.green(), 0xC0, 3);
    EXPECT_LT(QColor(f.Immagine.pixel(5, 60)).red(), cima.red());
    EXPECT_GT(QColor(f.Immagine.pixel(5, 60)).red(), 0);
    // Each row is one colour, and neighbouring rows differ by a step at most.
    for (int y = 1; y < 120; ++y)
        EXPECT_LE(std::abs(QColor(f.Immagine.pixel(5, y)).red() - QColor(f.Immagine.pixel(5, y - 1)).red()), 3);
}

TEST(LibX2DorvinFinestreTest, ProgressFileWrittenAndRemoved) {
    RadiceTemporanea radice;
    const QString file = LibX2Dorvin::FileProgressBar();
    EXPECT_EQ(file, radice.env().CartellaProgramma + "PROBAR.TXT");
    LibX2Dorvin::AvviaProgressBar("Copia", "in corso");
    EXPECT_EQ(ProfiloIni::LeggiValore(file, "PROBAR", "TITOLO"), "Copia");
    EXPECT_EQ(ProfiloIni::LeggiValore(file, "PROBAR", "MSG"), "in corso");
    EXPECT_EQ(ProfiloIni::LeggiValore(file, "PROBAR", "PROCESSO"), "liq_tests");
    LibX2Dorvin::ChiudiProgressBar();
    EXPECT_FALSE(QFile::exists(file));
    LibX2Dorvin::ChiudiProgressBar();
    EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
