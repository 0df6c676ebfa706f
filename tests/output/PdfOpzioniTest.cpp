#include "platform/PdfOpzioni.h"

#include <gtest/gtest.h>

namespace {

struct Caso {
    const char* lista;
    const char* nome;
    const char* atteso;   // nullptr: the option is not there
};

TEST(PdfOpzioniTest, ReadsTheListsTheRendererWrites) {
    const Caso casi[] = {
        // A blank after "=" (numbers written with a sign slot).
        {"margin=3 rowheight= 15 textflow= 3", "textflow", "3"},
        {"margin=3 rowheight= 15 textflow= 3", "rowheight", "15"},
        // A value after a blank, without "=".
        {"boxsize={595 842} position 0 fitmethod auto", "position", "0"},
        {"boxsize={595 842} position 0 fitmethod auto", "fitmethod", "auto"},
        {"boxsize={595 842} position 0 fitmethod auto", "boxsize", "595 842"},
        // Braces hold blanks and further braces.
        {"header=1 fill={{area=rowodd fillcolor={gray 0.95}}} stroke={{line=other}} ", "fill",
         "{area=rowodd fillcolor={gray 0.95}}"},
        {" fillcolor={rgb 1 .5 0}", "fillcolor", "rgb 1 .5 0"},
        // A flag stands alone and does not take the next option as value.
        {" leading=120%   fontname=Arial underline fillcolor={rgb 0 0 0}", "underline", "true"},
        {" leading=120%   fontname=Arial underline fillcolor={rgb 0 0 0}", "fillcolor", "rgb 0 0 0"},
        // The later value wins.
        {" fontstyle=bold fontstyle=italic fontstyle=bolditalic encoding=unicode", "fontstyle", "bolditalic"},
        {"encoding=unicode fontname=Times fontsize=9  fontname={Arial} fontsize=8", "fontname", "Arial"},
        // A name with nothing after "=" has an empty value.
        {"rowheight=15 margin=3 colwidth= textflow= 7", "colwidth", ""},
        {"rowheight=15 margin=3 colwidth= textflow= 7", "textflow", "7"},
        // Names are read without regard to case; a stray brace is skipped.
        {"FontSize=12 } fontname=Arial", "fontsize", "12"},
        {"fontname={Arial", "fontname", "Arial"},
        {"alignment=center", "leading", nullptr},
    };
    for (const Caso& c : casi) {
        const PdfOpzioni o{QString::fromUtf8(c.lista)};
        SCOPED_TRACE(c.lista);
        if (!c.atteso) {
            EXPECT_FALSE(o.Ha(QString::fromUtf8(c.nome)));
            continue;
        }
        ASSERT_TRUE(o.Ha(QString::fromUtf8(c.nome))) << c.nome;
        EXPECT_EQ(o.Valore(QString::fromUtf8(c.nome)), QString::fromUtf8(c.atteso)) << c.nome;
    }
}

TEST(PdfOpzioniTest, NumbersPercentagesAndItems) {
    const PdfOpzioni o(QStringLiteral("leading=120% colwidth=33% rowheight= 15 margin=x scale=0.25"));
    bool pc = false;
    EXPECT_DOUBLE_EQ(o.Numero(QStringLiteral("leading"), 0, &pc), 120);
    EXPECT_TRUE(pc);
    EXPECT_DOUBLE_EQ(o.Numero(QStringLiteral("rowheight"), 0, &pc), 15);
    EXPECT_FALSE(pc);
    EXPECT_DOUBLE_EQ(o.Numero(QStringLiteral("margin"), 7), 7);     // not a number: the default
    EXPECT_DOUBLE_EQ(o.Numero(QStringLiteral("missing"), -1), -1);
    EXPECT_DOUBLE_EQ(o.Numero(QStringLiteral("scale"), 1), 0.25);
    EXPECT_DOUBLE_EQ(PdfOpzioni::LeggiNumero(QStringLiteral(" .5")), 0.5);

    EXPECT_EQ(PdfOpzioni::Elementi(QStringLiteral("{area=rowodd fillcolor={gray 0.95}} {area=header}")),
              QStringList({QStringLiteral("area=rowodd fillcolor={gray 0.95}"), QStringLiteral("area=header")}));
    EXPECT_EQ(PdfOpzioni::Elementi(QStringLiteral("center bottom")),
              QStringList({QStringLiteral("center"), QStringLiteral("bottom")}));
}

}  // namespace
