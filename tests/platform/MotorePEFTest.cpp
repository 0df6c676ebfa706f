/*
 * Tests MotorePEF, which prints named sections of a JSON template onto pages with a header, a
 * switchable footer and an optional fill section, and tests the variabili store that the sections'
 * text placeholders read. The fixture writes the template, installs Impaginazione hooks that
 * record the preview's page count and every opened PDF path, and prepares a variabili holding a
 * school name and a value at index 11. Each test calls OpenPEF, optionally SetVar, Start, PrintMod
 * once per section, then EndPef, after which the document reaches a hook. PDF output is checked by
 * extracting its text with pdftotext and counting its pages with pdfinfo.
 */
#include "frame/variabili.h"
#include "platform/MotorePEF.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the text with its layout kept and pages separated by form feeds, or an empty string if
// the tool does not run.
QString pdfInTesto(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Scans pdfinfo's output for the "Pages:" line; mid(6) skips that label. Returns -1 when no such
// line is found.
int paginePdf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    for (const QString& riga : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (riga.startsWith(QLatin1String("Pages:"))) return riga.mid(6).trimmed().toInt();
    return -1;
}

// A page 100 mm tall with 10 mm margins: 80 mm of room; header 10, footer 10,
// body rows 10: six rows fit on a page.
const char* kModello = R"({
  "pagina": {"larghezza": 100, "altezza": 100, "margini": {"sinistro": 10, "destro": 10, "alto": 10, "basso": 10}},
  "testata": "Testata", "coda": "Coda",
  "sezioni": {
    "Testata": {"altezza": 10, "elementi": [{"testo": "{XS(11)} - {NomeScuola}", "x": 0, "y": 0, "larghezza": 80, "altezza": 10}]},
    "Coda": {"altezza": 10, "elementi": [{"testo": "Coda prima", "x": 0, "y": 0, "larghezza": 80, "altezza": 10}]},
    "CodaBIS": {"altezza": 10, "elementi": [{"testo": "Coda seguente", "x": 0, "y": 0, "larghezza": 80, "altezza": 10}]},
    "corpo": {"altezza": 10, "elementi": [{"testo": "Riga {XS(13)}", "x": 0, "y": 0, "larghezza": 80, "altezza": 10},
                                        {"linea": [0, 10, 80, 10]}]},
    "Riempimento": {"altezza": 10, "elementi": [{"testo": "----", "x": 0, "y": 0, "larghezza": 80, "altezza": 10}]},
    "Vuota": {"altezza": 0, "elementi": []},
    "Interlinea": {"altezza": 10, "elementi": [{"testo": "Maiuscola", "x": 0, "y": 0, "larghezza": 80, "altezza": 10}]},
    "interlinea": {"altezza": 10, "elementi": [{"testo": "minuscola", "x": 0, "y": 0, "larghezza": 80, "altezza": 10}]}
  }
})";

class MotorePEFTest : public ::testing::Test {
protected:
    void SetUp() override {
        modello = dir.filePath("Prova.pef");
        QFile f(modello);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kModello);
        f.close();
        // The hooks are process-wide, so the previous pair is saved and restored in TearDown.
        vecchia = Impaginazione::ImpostaConsegna({[this](int pagine, auto&&) { pagineAnteprima = pagine; },
                                              [this](const QString& p) { pdfAperti << p; }});
        valori = std::make_shared<variabili>();
        valori->NomeScuola = "Liceo Galilei";
        // Together with NomeScuola, this value fills the header, which the first test expects as
        // "Elenco - Liceo Galilei".
        valori->SetXS(11, "Elenco");
    }
    void TearDown() override { Impaginazione::ImpostaConsegna(vecchia); }

    QTemporaryDir dir;
    QString modello;
    Impaginazione::Consegna vecchia;
    QStringList pdfAperti;
    int pagineAnteprima = -1;
    std::shared_ptr<variabili> valori;
};

TEST_F(MotorePEFTest, PagesFillsAndSwitchesTheFooterAfterTheFirstPage) {
    MotorePEF m(MotorePEF::Classe::PDF, dir.filePath("Temp"));
    ASSERT_TRUE(m.OpenPEF(modello));
    m.SetVar(valori);
    m.Start();
    // Matches the section "Riempimento".
    m.SetFillMod("riempimento");   // matched without regard to case
    m.SetFillFlag(true);
    for (int i = 1; i <= 8; ++i) {
        // CPage counts from 0. Row 7 does not fit in the 60 mm of body (6 rows of 10), so it opens
        // a second page and CPage becomes 1. From row 8 on, the footer is CodaBIS; the first page
        // has already closed with "Coda prima".
        if (m.CPage() > 0) m.SetFootMod("CodaBIS");
        valori->SetXS(13, i);
        m.PrintMod("Corpo");
    }
    // Eight rows need exactly two pages, so the index of the last page is 1.
    EXPECT_EQ(m.CPage(), 1);
    m.EndPef();
    ASSERT_EQ(pdfAperti.size(), 1);
    EXPECT_TRUE(pdfAperti[0].startsWith(dir.filePath("Temp")));
    // EndPef delivered the single PDF through the open hook, under the Temp prefix.
    EXPECT_EQ(paginePdf(pdfAperti[0]), 2);
    const QString testo = pdfInTesto(pdfAperti[0]);
    const QStringList pagine = testo.split(QLatin1Char('\f'));
    ASSERT_GE(pagine.size(), 2);
    EXPECT_TRUE(pagine[0].contains("Elenco - Liceo Galilei"));
    EXPECT_TRUE(pagine[0].contains("Riga 6"));
    EXPECT_FALSE(pagine[0].contains("Riga 7"));
    EXPECT_TRUE(pagine[0].contains("Coda prima"));
    EXPECT_TRUE(pagine[1].contains("Riga 8"));
    EXPECT_TRUE(pagine[1].contains("Coda seguente"));
    EXPECT_EQ(pagine[1].count("----"), 4);   // the free space filled: rows 7 and 8 leave four slots
}

// Each row shows the value current at its PrintMod call, not the value at EndPef.
TEST_F(MotorePEFTest, ValuesAreReadWhenTheSectionPrints) {
    MotorePEF m(MotorePEF::Classe::PDF, dir.filePath("Temp"));
    ASSERT_TRUE(m.OpenPEF(modello));
    m.SetVar(valori);
    m.Start();
    valori->SetXS(13, "alfa");
    m.PrintMod("corpo");
    valori->SetXS(13, "beta");
    m.PrintMod("corpo");
    m.EndPef();
    const QString testo = pdfInTesto(pdfAperti.value(0));
    EXPECT_TRUE(testo.contains("Riga alfa"));
    EXPECT_TRUE(testo.contains("Riga beta"));
}

TEST_F(MotorePEFTest, ReOpenContinuesTheSameDocumentWithAnotherTemplate) {
    const QString secondo = dir.filePath("Secondo.pef");
    QFile f(secondo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"pagina": {"larghezza": 100, "altezza": 100},
               "sezioni": {"Chiusura": {"altezza": 10, "elementi": [{"testo": "Firma", "x": 0, "y": 0}]}}})");
    f.close();
    MotorePEF m(MotorePEF::Classe::PDF, dir.filePath("Temp"));
    ASSERT_TRUE(m.OpenPEF(modello));
    m.SetVar(valori);
    m.Start();
    m.PrintMod("corpo");
    // A missing template is refused and the current one stays in use.
    EXPECT_FALSE(m.ReOpenPef(dir.filePath("manca.pef")));
    // The new template has no header or footer, yet the output continues in the same document, so
    // one PDF is delivered with text from both templates.
    ASSERT_TRUE(m.ReOpenPef(secondo));
    m.PrintMod("Chiusura");
    m.EndPef();
    ASSERT_EQ(pdfAperti.size(), 1);
    const QString testo = pdfInTesto(pdfAperti[0]);
    EXPECT_TRUE(testo.contains("Riga"));
    EXPECT_TRUE(testo.contains("Firma"));
}

TEST_F(MotorePEFTest, BadTemplatesAndSectionsAreRefused) {
    MotorePEF m(MotorePEF::Classe::PDF, dir.filePath("Temp"));
    EXPECT_FALSE(m.OpenPEF(dir.filePath("manca.pef")));
    QFile f(dir.filePath("Rotto.pef"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ non json");
    f.close();
    EXPECT_FALSE(m.OpenPEF(dir.filePath("Rotto.pef")));
    ASSERT_TRUE(m.OpenPEF(modello));
    // Start works without SetVar, since these sections are static text.
    m.Start();
    // An unknown section name throws instead of printing nothing.
    EXPECT_THROW(m.PrintMod("Inesistente"), ErroreMotorePEF);
    // A fill section with no height does not loop.
    m.SetFillMod("Vuota");
    m.SetFillFlag(true);
    // A fill section of height 0 could never fill the remaining space; EndPef still ends and
    // delivers one PDF.
    m.EndPef();
    EXPECT_EQ(pdfAperti.size(), 1);
}

TEST_F(MotorePEFTest, ExactSectionNameWinsOverOneInOtherCase) {
    MotorePEF m(MotorePEF::Classe::PDF, dir.filePath("Temp"));
    ASSERT_TRUE(m.OpenPEF(modello));
    m.Start();
    m.PrintMod("interlinea");
    m.PrintMod("Interlinea");
    m.PrintMod("INTERLINEA");   // no exact match: one of the two, without regard to case
    // Only one section matches "CORPO" without regard to case, so it prints "corpo".
    m.PrintMod("CORPO");
    m.EndPef();
    const QString testo = pdfInTesto(pdfAperti.value(0));
    EXPECT_EQ(testo.count("minuscola") + testo.count("Maiuscola"), 3);
    EXPECT_GE(testo.count("minuscola"), 1);
    EXPECT_GE(testo.count("Maiuscola"), 1);
    // "interlinea" printed first gives "minuscola", so an exact name beats a section that differs
    // only in case.
    EXPECT_TRUE(testo.indexOf("minuscola") < testo.indexOf("Maiuscola"));
    EXPECT_TRUE(testo.contains("Riga"));
}

TEST_F(MotorePEFTest, PrinterClassGoesToThePreview) {
    MotorePEF m(MotorePEF::Classe::Stampante, dir.filePath("Temp"));
    ASSERT_TRUE(m.OpenPEF(modello));
    m.Start();
    m.PrintMod("corpo");
    m.EndPef();
    // The printer class sends its single page to the preview hook and opens no PDF.
    EXPECT_EQ(pagineAnteprima, 1);
    EXPECT_TRUE(pdfAperti.isEmpty());
}

// Valid indices run from 0 to 300; 301 and -1 throw ErroreIndice, and an index never set gives an
// invalid QVariant. ValorePerNome finds members without regard to case, accepts an indexed name
// with inner spaces, and returns an invalid value for unknown names.
TEST(VariabiliTest, SlotsAndNamedMembers) {
    variabili v;
    v.SetXS(300, "ultimo");
    EXPECT_EQ(v.XS(300).toString(), "ultimo");
    EXPECT_THROW(v.XS(301), ErroreIndice);
    EXPECT_THROW(v.SetXS(-1, 1), ErroreIndice);
    EXPECT_FALSE(v.XS(0).isValid());
    v.ValutaCorrente = "EURO";
    EXPECT_EQ(v.ValorePerNome("valutacorrente").toString(), "EURO");
    EXPECT_EQ(v.ValorePerNome("XS( 300 )").toString(), "ultimo");
    EXPECT_FALSE(v.ValorePerNome("Altro").isValid());
}

}  // namespace
