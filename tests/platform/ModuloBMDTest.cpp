/*
 * Tests ModuloBMD on templates written into a temporary directory. It covers loading and appending
 * templates whose pages form one document, writing and reading fields by name whatever the current
 * page is, refusing duplicate names and, in strict mode, unknown ones, and printing. SetUp
 * replaces Impaginazione's process-wide delivery hooks so a preview only records its page count,
 * and TearDown restores the previous pair. The PDF test reads its output back with the external
 * pdftotext tool.
 */
#include "platform/ModuloBMD.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes testo into a file named nome inside dir and returns its full path for CaricaModello or
// AggiungiModello.
QString scrivi(const QTemporaryDir& dir, const char* nome, const char* testo) {
    const QString p = dir.filePath(nome);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(testo);
    return p;
}

// Loaded alone this gives two pages: the first has static drawing plus a plain field and a 16-box
// field, and the second has one right-aligned field.
const char* kDueFogli = R"({"pagine": [
  {"disegno": [{"testo": "QUADRO A - DATI ANAGRAFICI", "x": 10, "y": 10, "larghezza": 120}, {"riquadro": [10, 20, 200, 40]}],
   "campi": [{"nome": "Cognome", "x": 12, "y": 22, "larghezza": 80}, {"nome": "CF", "x": 12, "y": 30, "larghezza": 96, "caselle": 16}]},
  {"campi": [{"nome": "Importo", "x": 100, "y": 50, "larghezza": 40, "allinea": "destra"}]}
]})";

class ModuloBMDTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first hook stores the preview's page count in anteprima and the second ignores
        // opened PDFs; the old hooks are kept so TearDown can put them back.
        vecchia = Impaginazione::ImpostaConsegna({[this](int n, auto&&) { anteprima = n; }, [](const QString&) {}});
    }
    void TearDown() override { Impaginazione::ImpostaConsegna(vecchia); }
    QTemporaryDir dir;
    Impaginazione::Consegna vecchia;
    // Stays -1 unless a preview is requested.
    int anteprima = -1;
};

TEST_F(ModuloBMDTest, FieldsAreDocumentWideAndReadBack) {
    ModuloBMD m;
    ASSERT_TRUE(m.CaricaModello(scrivi(dir, "A.bmd", kDueFogli)));
    EXPECT_EQ(m.PaginaCorrente(), 1);
    // B.bmd adds one page to the two of A.bmd, so 3 are loaded.
    ASSERT_TRUE(m.AggiungiModello(scrivi(dir, "B.bmd", R"({"pagine": [{"campi": [{"nome": "C2", "x": 1, "y": 1}]}]})")));
    EXPECT_EQ(m.PagineCaricate(), 3);
    // The current page does not matter for reaching a field.
    EXPECT_TRUE(m.ScriviCampo("importo", "1.234,50"));
    EXPECT_TRUE(m.ScriviCampo("C2", "7"));
    EXPECT_TRUE(m.SelezionaPagina(2));
    // Only 3 pages exist, so page 4 is refused.
    EXPECT_FALSE(m.SelezionaPagina(4));
    // The value was written as "importo", so field names match without regard to case.
    EXPECT_EQ(m.LeggiCampo("Importo"), "1.234,50");
    EXPECT_EQ(m.LeggiCampo("C2"), "7");
    EXPECT_EQ(m.LeggiCampo("Cognome"), "");
    // A name used twice across the templates of one document is refused.
    EXPECT_FALSE(m.AggiungiModello(scrivi(dir, "C.bmd", R"({"pagine": [{"campi": [{"nome": "CF"}]}]})")));
    // A refused template adds no pages.
    EXPECT_EQ(m.PagineCaricate(), 3);
    // A new document forgets the old values.
    ASSERT_TRUE(m.CaricaModello(dir.filePath("A.bmd")));
    EXPECT_EQ(m.LeggiCampo("Importo"), "");
}

TEST_F(ModuloBMDTest, StrictModeRefusesUnknownNames) {
    ModuloBMD m;
    ASSERT_TRUE(m.CaricaModello(scrivi(dir, "A.bmd", kDueFogli)));
    EXPECT_TRUE(m.ScriviCampo("Inesistente", "x"));
    m.ImpostaRigoroso(true);
    EXPECT_FALSE(m.ScriviCampo("Inesistente2", "x"));
    EXPECT_TRUE(m.ScriviCampo("CF", "RSSMRA80A01H501U"));
}

TEST_F(ModuloBMDTest, MissingOrBrokenTemplateFailsAndNothingPrints) {
    ModuloBMD m;
    EXPECT_FALSE(m.CaricaModello(dir.filePath("manca.bmd")));
    EXPECT_FALSE(m.CaricaModello(scrivi(dir, "R.bmd", "{\"pagine\": [")));
    // With no template loaded, writing fails, and StampaModulo fails before reaching the preview
    // hook, which is why anteprima stays -1.
    EXPECT_FALSE(m.ScriviCampo("Cognome", "x"));
    EXPECT_FALSE(m.StampaModulo());
    EXPECT_EQ(anteprima, -1);
}

TEST_F(ModuloBMDTest, PrintsToPdfWithStaticTextFieldsAndCombBoxes) {
    ModuloBMD m;
    ASSERT_TRUE(m.CaricaModello(scrivi(dir, "A.bmd", kDueFogli)));
    // The PDF is created under dir/Temp and its path is kept for UltimoPdf.
    m.ImpostaUscita(Impaginazione::Uscita::PDF, dir.filePath("Temp"));
    m.ScriviCampo("Cognome", "ROSSI MARIO");
    m.ScriviCampo("CF", "RSSMRA80A01H501U");
    m.ScriviCampo("Importo", "1.234,50");
    ASSERT_TRUE(m.StampaModulo());
    ASSERT_FALSE(m.UltimoPdf().isEmpty());
    QProcess p;
    p.start("pdftotext", {"-layout", m.UltimoPdf(), "-"});
    // Waits at most 30 seconds; if pdftotext is missing, the text is empty and the checks below
    // fail.
    p.waitForFinished(30000);
    const QString testo = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(testo.contains("QUADRO A - DATI ANAGRAFICI"));
    EXPECT_TRUE(testo.contains("ROSSI MARIO"));
    EXPECT_TRUE(testo.contains("1.234,50"));
    QString cf = testo;
    // The field with caselle puts one character in each box, so the extracted layout can put
    // spaces between them; removing spaces joins them again.
    cf.remove(' ');
    EXPECT_TRUE(cf.contains("RSSMRA80A01H501U"));   // one character per box
    // pdftotext ends every page with a form feed.
    EXPECT_EQ(testo.count('\f'), 2);                // two pages

    // Printer output goes to the preview hook, which records the document's 2 pages.
    m.ImpostaUscita(Impaginazione::Uscita::Stampante, QString());
    ASSERT_TRUE(m.StampaModulo());
    EXPECT_EQ(anteprima, 2);
}

}  // namespace
