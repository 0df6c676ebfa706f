// The DS22 form: both pages of sample staff (a qualification of group 6
// and one of another group) compared field by field with the values worked
// out by hand in tests/inps/golden/, on a strict form engine (every name
// written must be on the shipped template); table E; the unpaid absences
// listed and counted by category; the employment fields; the print road
// from a mask through action 443, read back with pdftotext, with a picture
// of each page kept under <build>/screenshots/.
#include "inps/Mask17Stampa.h"

#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoStampa.h"
#include "inps/Mask17.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "masks/Customs.h"
#include "inps/SupportoMaschereINPS.h"
#include "masks/SupportoMaschere.h"
#include "platform/ModuloBMD.h"
#include "staff/GESAR.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

using namespace ArchivioCampione;

// The field names of each page of the shipped template.
std::vector<QStringList> CampiDS22() {
    // Reads the template from the source tree rather than the copy in CartellaPEF, so a test that
    // deletes the copy still has the field lists. If the file cannot be opened, the result is
    // empty, and any later Pagina or Campi call throws std::out_of_range from campi.at.
    QFile f(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/DS22.bmd"));
    std::vector<QStringList> pagine;
    if (!f.open(QIODevice::ReadOnly)) return pagine;
    // Each element of the "pagine" array becomes one list of names. A parse failure gives an empty
    // object and so no pages. A page without "campi" gives an empty list.
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pagine")).toArray()) {
        QStringList nomi;
        for (const QJsonValue& c : v.toObject().value(QStringLiteral("campi")).toArray())
            nomi << c.toObject().value(QStringLiteral("nome")).toString();
        // Pages keep the file's order, so index 0 is page 1. Pagina(n) and Campi(n) rely on this
        // through n - 1.
        pagine.push_back(nomi);
    }
    return pagine;
}

// The lines of a golden file, comments and blank lines aside.
QStringList Golden(const QString& nome) {
    // The name picks the file. For example, Golden("ds22_galli") reads
    // tests/inps/golden/ds22_galli.txt.
    QFile f(QStringLiteral(LIQ_SOURCE_DIR "/tests/inps/golden/%1.txt").arg(nome));
    // On a read failure this returns a one-line list naming the path, so the comparison fails and
    // shows which file was missing instead of matching an empty form.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {QStringLiteral("cannot read ") + f.fileName()};
    QStringList righe;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString riga = in.readLine();
        // Only lines whose very first character is '#' are dropped, and an indented '#' line is
        // kept. Kept lines are not trimmed, so trailing spaces in a golden file must match the
        // form text.
        if (riga.trimmed().isEmpty() || riga.startsWith(QLatin1Char('#'))) continue;
        righe << riga;
    }
    return righe;
}

// A grid name is at least four characters and starts with GG, SS or RR. "GG1A" counts, while "GG"
// or "SS1" alone do not.
bool CampoDellaGriglia(const QString& nome) {
    return nome.size() >= 4 && (nome.startsWith(QLatin1String("GG")) || nome.startsWith(QLatin1String("SS")) ||
                                nome.startsWith(QLatin1String("RR")));
}

// Holds one print environment, one form engine and a map of mask values. Contesto hands all of
// these to the Mask17 functions under test, and the globals that printing changes are saved and
// restored around each test.
class StampaDS22Test : public ::testing::Test {
protected:
    // Archives are built on the print environment's root first. The template is then copied into
    // CartellaPEF, where the print looks for it and where a test may delete it. Provincia and
    // MatricolaInps feed the header's Sede and Matricola.
    void SetUp() override {
        archivi = std::make_unique<Archivi>(stampa.radice);
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/DS22.bmd"), env().CartellaPEF + QStringLiteral("DS22.bmd"));
        DatiScuolaRecord& s = env().DatiScuola;
        s.Provincia = QStringLiteral("PISA");
        s.MatricolaInps = QStringLiteral("5012345678");
        // In strict mode, writing a name that is not on the template fails.
        // TheTemplateHoldsTwoPagesWithEveryField depends on this to see ScriviCampo return false.
        modulo.ImpostaRigoroso(true);
        // The PDF engine makes each print add a file to stampa.pdf. ThePrinterShowsThePreview
        // switches to the preview engine instead.
        stampa.motore(QStringLiteral("PDF"));
        campi = CampiDS22();
        // KodipCorrente is changed by a print, as the Galli test checks, so its value is kept here
        // for TearDown.
        kodipPrima_ = GESAR::Corrente().KodipCorrente;
        modoPrima_ = Mask17::TipoModelloINPS;
    }
    // Restores both globals so that a print in one test does not leave another test with the wrong
    // staff member or form mode.
    void TearDown() override {
        GESAR::Corrente().KodipCorrente = kodipPrima_;
        Mask17::TipoModelloINPS = modoPrima_;
    }

    Ambiente& env() { return stampa.env(); }
    // The user database holds TGenerica, the 'CESS' and other LIQ rows with a Kodip, and the DS22
    // table of typed months.
    Dao::Database& utente() { return *env().UserDB; }
    // The work database holds ABC and the LIQ scratch rows of table E.
    Dao::Database& lavoro() { return *env().DatabaseLIQ; }
    // Messages and questions the print raised. Most tests expect none, and the streamed
    // messaggi()[0] is evaluated only when that expectation fails.
    const std::vector<Sistema::Messaggio>& messaggi() const { return stampa.registratore.messaggi; }

    // The main mask's fields as a map; a grid field never set holds 0, as
    // the mask's grid does after its emptying.
    QVariant Campo(const QString& nome) const {
        // A name set by Staff, Mese or a direct write returns its stored value, even an empty
        // string.
        const auto it = griglia.find(nome);
        if (it != griglia.end()) return it->second;
        // An unset grid name reads as 0.0. Any other unset name reads as an invalid QVariant.
        return CampoDellaGriglia(nome) ? QVariant(0.0) : QVariant();
    }
    // Does not load the template. Tests that run the whole StampaDS22 use this alone, and the
    // lambda reads griglia at call time, so later writes are seen.
    Mask17::ContestoDS22 Contesto() {
        return Mask17::ContestoDS22{utente(), lavoro(), modulo, env().DatiScuola, env().CartellaPEF + QStringLiteral("DS22.bmd"),
                                    [this](const QString& n) { return Campo(n); }};
    }
    // Loads the template before building the context, for tests that call one section at a time.
    // EXPECT rather than ASSERT lets the test go on and report the field mismatches too.
    Mask17::ContestoDS22 Caricato() {
        EXPECT_TRUE(modulo.CaricaModello(env().CartellaPEF + QStringLiteral("DS22.bmd")));
        return Contesto();
    }
    // Sets the two mask values the print reads for the staff member: the code and the mask's
    // level.
    void Staff(int kodip, const char* livello) {
        griglia[QStringLiteral("KODIP")] = kodip;
        griglia[QStringLiteral("Livello")] = QString::fromLatin1(livello);
    }
    // Writes the three cells of one month and column. For example, Mese(10, 'A', "2", 1234.5, 12)
    // sets SS10A = "2", RR10A = 1234.5 and GG10A = 12. The weeks are a QVariant so tests can pass
    // text, a number or an empty string.
    void Mese(int mese, char lettera, const QVariant& settimane, double paga, int giorni) {
        griglia[QStringLiteral("SS%1%2").arg(mese).arg(QLatin1Char(lettera))] = settimane;
        griglia[QStringLiteral("RR%1%2").arg(mese).arg(QLatin1Char(lettera))] = paga;
        griglia[QStringLiteral("GG%1%2").arg(mese).arg(QLatin1Char(lettera))] = giorni;
    }

    // An empty ABC in the collection's layout, and rows of it.
    void ABCVuota() { RaccoltaDatiProINPS::CreaTabelleLavoro(lavoro()); }
    // Inserts one ABC row with TREK '1'. A null char pointer or a default QVariant binds as SQL
    // NULL, which is how the "no percentage" rows are made. Dates are ISO text.
    void Riga(const char* tipo, const char* dal, const char* al, QVariant ore, QVariant aliq, const char* nota = nullptr,
              const char* livello = nullptr, const char* qual = nullptr) {
        auto t = [](const char* s) { return s ? QVariant(QString::fromLatin1(s)) : QVariant(); };
        lavoro().Execute(QStringLiteral("INSERT INTO ABC (TREK, Tipo, DX1, DX2, Ore, Aliq, Livello, Qual, Nota) "
                                        "VALUES ('1', ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {t(tipo), t(dal), t(al), ore, aliq, t(livello), t(qual), t(nota)});
    }
    // Deleting first leaves exactly one TGenerica row for the key, with the value in Alpha, so a
    // test can override what the collection or an earlier call stored.
    void TGenerica(const char* chiave, const char* valore) {
        utente().Execute(QStringLiteral("DELETE FROM TGenerica WHERE StCode1 = ?"), {QString::fromLatin1(chiave)});
        utente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES (?, ?, ?)"),
                         {QString::fromLatin1(chiave), QString::fromLatin1(chiave), QString::fromLatin1(valore)});
    }
    // Adds a 'CESS' row whose Nota is the reason code. Nothing is deleted here, so
    // EmploymentDatesHoursLevelAndCessationReason clears these rows between cases.
    void Cessazione(int kodip, const char* nota) {
        utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, TREK, Nota) VALUES (?, 'CESS', ?)"), {kodip, QString::fromLatin1(nota)});
    }

    // Every field of a page that holds a text, as "name=«text»".
    QStringList Pagina(int n) const {
        // Lines take the form "n name=«text»", for example "1 Anno3=«2011»". Empty fields are left
        // out.
        QStringList out;
        // n is 1-based, while campi is indexed from 0.
        for (const QString& nome : campi.at(static_cast<size_t>(n - 1))) {
            const QString t = modulo.LeggiCampo(nome);
            if (!t.isEmpty()) out << QStringLiteral("%1 %2=«%3»").arg(n).arg(nome, t);
        }
        // Sorting makes the order independent of the template's field order. The golden files must
        // list their lines in this sorted order.
        out.sort();
        return out;
    }
    // A map of non-empty fields only, so each expected map names just the fields that must be
    // written, and any extra field makes the comparison fail.
    std::map<QString, QString> Campi(int n) const {
        std::map<QString, QString> v;
        for (const QString& nome : campi.at(static_cast<size_t>(n - 1))) {
            const QString t = modulo.LeggiCampo(nome);
            if (!t.isEmpty()) v[nome] = t;
        }
        return v;
    }
    // Returns each QuadroE scratch row as (NumVox, (KD1, KD2)), ordered by NumVox. KD1 carries the
    // pay and KD2 the days, as the {250, 6} row written from Mese(7, 'B', 0.0, 250, 6) shows.
    std::vector<std::pair<int, std::pair<double, double>>> RigheQuadroE() {
        std::vector<std::pair<int, std::pair<double, double>>> out;
        auto rs = lavoro().OpenRecordset(QStringLiteral("SELECT NumVox, KD1, KD2 FROM LIQ WHERE TREK = 'QuadroE' ORDER BY NumVox"));
        for (; !rs->Eof(); rs->MoveNext())
            out.push_back({static_cast<int>(Dao::InteroDi(rs->Campo(0))), {Dao::NumeroDi(rs->Campo(1)), Dao::NumeroDi(rs->Campo(2))}});
        return out;
    }

    // The print environment: databases, school data, recorded messages, PDFs and previews.
    AmbienteStampa stampa;
    std::unique_ptr<Archivi> archivi;
    ModuloBMD modulo;
    // The field names of each template page, read once in SetUp.
    std::vector<QStringList> campi;
    // The main mask's values as Campo serves them. Tests that reuse the fixture across cases clear
    // it first.
    std::map<QString, QVariant> griglia;

private:
    int kodipPrima_ = 0;
    QString modoPrima_;
};

// ---- Whole forms of sample staff ----------------------------------------------------

TEST_F(StampaDS22Test, TheTemplateHoldsTwoPagesWithEveryField) {
    // The name is joined as a QString, unlike the QStringLiteral paths used elsewhere.
    ASSERT_TRUE(modulo.CaricaModello(env().CartellaPEF + "DS22.bmd"));
    EXPECT_EQ(modulo.PagineCaricate(), 2);
    ASSERT_EQ(campi.size(), 2u);
    // Names from both pages must be accepted, including the last rows: the seventh absence, the
    // eighth day count and December.
    for (const char* nome : {"SA12", "RC12", "SA", "RC", "Anno3", "DAL7", "AL7", "MOT7", "GGASS1", "GGASS8", "IMP2", "Dirigente"})
        EXPECT_TRUE(modulo.ScriviCampo(nome, "x")) << nome;
    // Each name lies one past a range or belongs only to the mask. In strict mode, writing it must
    // fail.
    for (const char* nome : {"DAL8", "SA13", "GGASS9", "GG1A"}) EXPECT_FALSE(modulo.ScriviCampo(nome, "x")) << nome;
}

// Galli: a qualification of group 6 (S6), the short substitutions of
// autumn 2011 as the collection leaves them, unpaid and paid absences,
// a cessation row "b", the INPS settings of the school.
TEST_F(StampaDS22Test, GroupSixStaffMemberMatchesTheFieldsWorkedOutByHand) {
    // Collects Galli's rows into ABC first. The rows added below then sit beside the collected
    // ones.
    RaccoltaDatiProINPS::RaccoltaDatiDS22(utente(), lavoro(), kGalli);
    // Aliq 0 marks an unpaid absence. Code "01" prints as Malattia.
    Riga("AS", "2011-10-05", "2011-10-06", QVariant(), 0, "01");
    Riga("AM", "2011-12-07", "2011-12-07", QVariant(), 0, "P");
    Riga("AS", "2011-10-10", "2011-10-10", QVariant(), 100, "F");     // paid: not on the form
    Riga("AM", "2011-11-02", "2011-11-03", QVariant(), QVariant(), "S");   // no percentage: not on the form
    // "b" is the Dimissioni reason, as the employment test shows.
    Cessazione(kGalli, "b");
    TGenerica("InpsCSC", "70101");
    TGenerica("InpsCA", "3N");
    TGenerica("InpsCA3", "5R");
    Staff(kGalli, "7");
    // Weeks given as the text "2" and as the number 2.0 must both be read.
    Mese(10, 'A', QStringLiteral("2"), 1234.5, 12);
    Mese(11, 'A', QStringLiteral("2"), 800, 10);
    Mese(12, 'A', 2.0, 950.25, 11);
    griglia["SS1B"] = QString();   // an empty weeks field

    auto c = Contesto();
    // StampaDS22 is given no prior template load here. The whole print must find and load the
    // template through the context's path.
    ASSERT_TRUE(Mask17::StampaDS22(c));
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    // Both pages are joined into one string, so a mismatch prints the whole form beside the golden
    // text.
    EXPECT_EQ((Pagina(1) + Pagina(2)).join('\n').toStdString(), Golden("ds22_galli").join('\n').toStdString());
    EXPECT_EQ(GESAR::Corrente().KodipCorrente, kGalli) << "the cessation reason takes the mask's staff member";
}

// Verdi: an office collaborator (A3, group 3) whose service lies outside
// 2011-2013: the ministry's office data, no month, an empty table E.
TEST_F(StampaDS22Test, OtherGroupStaffMemberMatchesTheFieldsWorkedOutByHand) {
    // Verdi's service lies outside 2011-2013, so no month and no table E row is expected.
    RaccoltaDatiProINPS::RaccoltaDatiDS22(utente(), lavoro(), kVerdi);
    // A blank InpsCSC is treated as unset, as the header test shows by expecting 30101 from one.
    TGenerica("InpsCSC", "   ");
    TGenerica("InpsCA", "3N");
    Staff(kVerdi, "3");

    auto c = Contesto();
    ASSERT_TRUE(Mask17::StampaDS22(c));
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    EXPECT_EQ((Pagina(1) + Pagina(2)).join('\n').toStdString(), Golden("ds22_verdi").join('\n').toStdString());
    // With no month in the grid, CreaQuadroE leaves no scratch row.
    EXPECT_TRUE(RigheQuadroE().empty());
}

// ---- Table E -----------------------------------------------------------------------------

TEST_F(StampaDS22Test, TableETakesTheLatestMonthWithPayAndTheTwoBeforeItThatHoldAnything) {
    // One grid month: its number, its column letter, its pay and its days. The weeks are written
    // as 0.0.
    struct MeseE {
        int mese;
        char colonna;
        double paga;
        int giorni;
    };
    // imp1, gge and imp2 are the expected texts of IMP1 (the sum of pay), GGE (the days) and IMP2
    // (pay per day).
    struct Caso {
        const char* nome;
        std::vector<MeseE> mesi;
        const char *imp1, *gge, *imp2;
        std::vector<int> righe;   // NumVox of the scratch rows
    };
    // Case 1: November (1000, 20) is the latest with pay, October is skipped, then September and
    // August give 2700 over 63 days, or 42,86. Case 2: 1500 + 1400 + 1300 = 4200 over 63, or
    // 66,67, with October's 9999 left out. Case 3: 1300,15 over 27, or 48,15. Case 4: zero days
    // leave IMP2 empty.
    const Caso casi[] = {
        {"December with days only is skipped; October is empty",
         {{12, 'C', 0, 5}, {11, 'C', 1000, 20}, {9, 'C', 900, 22}, {8, 'C', 800, 21}},
         "2.700,00", "63", "42,86", {44, 45, 47, 48}},
        {"across a year: January 2012, then December and November 2011",
         {{1, 'B', 1500, 22}, {12, 'A', 1400, 20}, {11, 'A', 1300, 21}, {10, 'A', 9999, 30}},
         "4.200,00", "63", "66,67", {22, 23, 24, 25}},
        {"a month with days and no pay between two months with pay counts its days",
         {{6, 'B', 700.10, 10}, {5, 'B', 0, 8}, {4, 'B', 600.05, 9}},
         "1.300,15", "27", "48,15", {28, 29, 30}},
        {"pay without days: no average", {{3, 'C', 500, 0}}, "500,00", "0", "", {39}},
        {"no month at all", {}, "", "0", "", {}},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        // Each case starts from an empty grid, so months of the previous case cannot leak in.
        griglia.clear();
        for (const MeseE& m : k.mesi) Mese(m.mese, m.colonna, 0.0, m.paga, m.giorni);
        // The template is loaded again for every case before table E is written.
        auto c = Caricato();
        // Table E lives on page 2.
        ASSERT_TRUE(modulo.SelezionaPagina(2));
        Mask17::QuadroEDS22(c);
        EXPECT_EQ(modulo.LeggiCampo("IMP1"), k.imp1);
        EXPECT_EQ(modulo.LeggiCampo("GGE"), k.gge);
        EXPECT_EQ(modulo.LeggiCampo("IMP2"), k.imp2);
        // XE is marked in every case, even when no month holds anything.
        EXPECT_EQ(modulo.LeggiCampo("XE"), "X");
        std::vector<int> numeri;
        for (const auto& r : RigheQuadroE()) numeri.push_back(r.first);
        EXPECT_EQ(numeri, k.righe);
    }
}

TEST_F(StampaDS22Test, APrintReplacesOnlyTheEarlierScratchRowsOfTableE) {
    // A LIQ row of another TREK in the work database must survive the rewrite of table E.
    lavoro().Execute("INSERT INTO LIQ (FLIK, TREK, NumVox, KD1) VALUES (3, 'Retr', 40, 123)");
    Mese(2, 'C', 0.0, 300, 4);
    Mese(3, 'C', 0.0, 400, 5);
    auto c = Contesto();
    // The first run writes rows for February and March of column C.
    Mask17::CreaQuadroE(c);
    griglia.clear();
    Mese(7, 'B', 0.0, 250, 6);
    // The second run sees only July of column B, so the rows from the first run must be gone.
    Mask17::CreaQuadroE(c);
    using R = std::vector<std::pair<int, std::pair<double, double>>>;
    // Only July remains, with pay 250 and 6 days.
    EXPECT_EQ(RigheQuadroE(), (R{{31, {250, 6}}}));
    // The 'Retr' row keeps its KD1 of 123.
    EXPECT_EQ(Dao::NumeroDi(lavoro().Scalare("SELECT KD1 FROM LIQ WHERE TREK = 'Retr'")), 123);
}

// ---- Absences, employment, months ------------------------------------------------------

TEST_F(StampaDS22Test, NineUnpaidAbsencesSevenListedAndAllCountedByCategory) {
    // A fresh ABC holds only the rows inserted below, with no collected rows.
    ABCVuota();
    // A paid service row. Aliq 100 keeps it out of the absences.
    Riga("STIP", "2012-09-01", "2013-06-30", 18, 100);
    // In order of their first day; the rows go in out of order.
    Riga("AS", "2013-03-04", "2013-03-05", QVariant(), 0, "F");      // 8th: 2 days, category 7
    Riga("AS", "2012-10-01", "2012-10-03", QVariant(), 0, "01");     // 1st: 3 days, category 1, Malattia
    Riga("AM", "2012-10-15", "2012-10-15", QVariant(), 0, "MT");     // 2nd: 1, category 1, Maternità
    Riga("AS", "2012-11-05", "2012-11-09", QVariant(), 0, "02");     // 3rd: 5, category 2, Maternità
    Riga("AS", "2012-12-03", "2012-12-03", QVariant(), 0, "11");     // 4th: 1, category 5, Sciopero
    Riga("AM", "2013-01-10", "2013-01-11", QVariant(), 0, "S");      // 5th: 2, category 5, Sciopero
    Riga("AM", "2013-02-01", "2013-02-01", QVariant(), 0, "P");      // 6th: 1, category 6
    Riga("AS", "2013-02-18", "2013-02-20", QVariant(), 0, "04");     // 7th: 3, Permesso personale but category 7
    Riga("AM", "2013-04-02", "2013-04-05", QVariant(), 0, "ML");     // 9th: 4, category 7 ("ML" is not "01")
    Riga("AS", "2012-09-20", "2012-09-21", QVariant(), 100, "01");   // paid
    Riga("AS", "2012-09-25", "2012-09-25", QVariant(), 50, "01");    // partly paid
    Riga("AM", "2012-09-27", "2012-09-27", QVariant(), QVariant(), "01");   // no percentage
    Staff(kRossi, "7");

    auto c = Caricato();
    // This writes to page 1, which is the page selected after loading.
    Mask17::AssenzeDS22(c);
    ASSERT_TRUE(modulo.SelezionaPagina(2));
    // The day counts by category are written to page 2.
    Mask17::GiorniAssenzaDS22(c);
    // Only seven absences fit on the form, so the March and April 2013 absences are counted but
    // not listed. Days are inclusive: 1 to 3 October gives 3.
    const std::map<QString, QString> attese1 = {
        {"DAL1", "01/10/2012"}, {"AL1", "03/10/2012"}, {"MOT1", "Malattia"},
        {"DAL2", "15/10/2012"}, {"AL2", "15/10/2012"}, {"MOT2", "Maternità"},
        {"DAL3", "05/11/2012"}, {"AL3", "09/11/2012"}, {"MOT3", "Maternità"},
        {"DAL4", "03/12/2012"}, {"AL4", "03/12/2012"}, {"MOT4", "Sciopero"},
        {"DAL5", "10/01/2013"}, {"AL5", "11/01/2013"}, {"MOT5", "Sciopero"},
        {"DAL6", "01/02/2013"}, {"AL6", "01/02/2013"}, {"MOT6", "Permesso personale"},
        {"DAL7", "18/02/2013"}, {"AL7", "20/02/2013"}, {"MOT7", "Permesso personale"},
    };
    EXPECT_EQ(Campi(1), attese1);
    // Category 1 is 3 + 1 = 4, 2 is 5, 5 is 1 + 2 = 3, 6 is 1 and 7 is 3 + 2 + 4 = 9. GGASS8 holds
    // the total 4 + 5 + 3 + 1 + 9 = 22. Counts print with a leading space, and the paid, partly
    // paid and NULL-percentage rows add nothing.
    const std::map<QString, QString> attese2 = {
        {"GGASS1", " 4"}, {"GGASS2", " 5"}, {"GGASS5", " 3"}, {"GGASS6", " 1"}, {"GGASS7", " 9"}, {"GGASS8", " 22"},
    };
    EXPECT_EQ(Campi(2), attese2);
}

// Descriptions go by the mapped code, categories by the code as stored.
TEST(StampaDS22, AbsenceCodesDescriptionsAndCategories) {
    struct Caso {
        const char* codice;
        const char* descrizione;
        int categoria;
    };
    // Matching is case-sensitive: "ml" and "s" fall to Altre assenze, as does the empty code. "ML"
    // shares the description of "01" but not its category.
    const Caso casi[] = {
        {"01", "Malattia", 1},           {"ML", "Malattia", 7},           {"MT", "Maternità", 1},
        {"02", "Maternità", 2},          {"03", "Maternità", 2},          {"04", "Permesso personale", 7},
        {"P", "Permesso personale", 6},  {"11", "Sciopero", 5},           {"S", "Sciopero", 5},
        {"F", "Ferie", 7},               {"D", "Donazione sangue", 7},    {"CM", "Congedo matrimoniale", 7},
        {"06", "Altre assenze", 7},      {"13", "Altre assenze", 7},      {"V", "Altre assenze", 7},
        {"ml", "Altre assenze", 7},      {"s", "Altre assenze", 7},       {"", "Altre assenze", 7},
    };
    for (const Caso& k : casi) {
        const QString codice = QString::fromUtf8(k.codice);
        EXPECT_EQ(Mask17::DescrizioneAssenza(codice), QString::fromUtf8(k.descrizione)) << k.codice;
        EXPECT_EQ(Mask17::CategoriaAssenzaDS22(codice), k.categoria) << k.codice;
    }
}

// Each case builds ABC service rows and an optional 'CESS' row, then checks the page 1 fields that
// RapportoDS22 writes.
TEST_F(StampaDS22Test, EmploymentDatesHoursLevelAndCessationReason) {
    struct Servizio {
        const char *tipo, *dal, *al;
        QVariant ore;
        const char *livello, *qual;
    };
    struct Caso {
        const char* nome;
        std::vector<Servizio> servizi;
        const char* livelloMaschera;
        const char* cess;   // Nota of the 'CESS' row, nullptr for none
        std::map<QString, QString> attesi;
    };
    // DASS is the earliest start and DT1 the latest end. The periods ending on the latest date add
    // their hours: 18 + 6 = 24. When that period has 0 hours, the qualification's standard 36 is
    // used. An empty ABC level takes the mask's level. " c " shows the reason code is trimmed, and
    // an unknown code gives Termine contratto.
    const Caso casi[] = {
        {"two periods end on the latest date: their hours add up",
         {{"STIP", "2012-09-01", "2013-06-30", 18, "7", "D7"}, {"MANU", "2011-10-01", "2012-06-30", 12, "7", "D7"},
          {"MANU", "2013-01-07", "2013-06-30", 6, "7", "D7"}},
         "7", "b",
         {{"DASS", "01/10/2011"}, {"DT1", "30/06/2013"}, {"Ore", "24"}, {"AltroC", "Insegnante"}, {"Motivo", "Dimissioni"}}},
        {"the latest period without hours: the qualification's standard hours",
         {{"STIP", "2012-09-01", "2013-06-30", 0, "3S", "A3"}, {"STIP", "2011-09-01", "2012-06-30", 30, "3S", "A3"}},
         "7", " c ",
         {{"DASS", "01/09/2011"}, {"DT1", "30/06/2013"}, {"Ore", "36"}, {"XC1", "X"}, {"Motivo", "Invalidita'"}}},
        {"an empty level in ABC: the mask's", {{"STIP", "2013-01-07", "2013-03-31", 25, "", "D1"}}, "4", "D",
         {{"DASS", "07/01/2013"}, {"DT1", "31/03/2013"}, {"Ore", "25"}, {"XC1", "X"}, {"Motivo", "Mobilita'"}}},
        {"level 1 is a teacher's", {{"MANU", "2013-01-07", "2013-03-31", QVariant(), "1", "D1"}}, "3", "E",
         {{"DASS", "07/01/2013"}, {"DT1", "31/03/2013"}, {"Ore", "25"}, {"AltroC", "Insegnante"}, {"Motivo", "Destituzione"}}},
        {"no service period", {}, "3", "F", {{"Ore", "0"}, {"AltroC", "Insegnante"}, {"Motivo", "Decesso"}}},
        {"an unknown reason", {{"STIP", "2013-01-07", "2013-03-31", 18, "7", "D7"}}, "7", "Z",
         {{"DASS", "07/01/2013"}, {"DT1", "31/03/2013"}, {"Ore", "18"}, {"AltroC", "Insegnante"}, {"Motivo", "Termine contratto"}}},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        ABCVuota();
        // Clears the previous case's cessation row so that each case sees at most its own.
        utente().Execute("DELETE FROM LIQ WHERE TREK = 'CESS'");
        // Service rows are paid (Aliq 100) and carry their own level and qualification.
        for (const Servizio& s : k.servizi) Riga(s.tipo, s.dal, s.al, s.ore, 100, nullptr, s.livello, s.qual);
        // Absences never count as employment.
        Riga("AS", "2010-01-01", "2014-12-31", 36, 0, "01", "3", "A3");
        if (k.cess) Cessazione(kRossi, k.cess);
        Staff(kRossi, k.livelloMaschera);
        auto c = Caricato();
        Mask17::RapportoDS22(c);
        // NS2, XC2 and XC3 are written in every case and so are added to each expectation.
        std::map<QString, QString> attesi = k.attesi;
        attesi["NS2"] = env().DatiScuola.NomeScuola;
        attesi["XC2"] = "X";
        attesi["XC3"] = "X";
        EXPECT_EQ(Campi(1), attesi);
    }
    // Without any 'CESS' row of the staff member.
    utente().Execute("DELETE FROM LIQ WHERE TREK = 'CESS'");
    // The only 'CESS' row now belongs to another staff member, while the grid still names kRossi
    // from the last case. The reason must fall back to Termine contratto.
    Cessazione(kBianchi, "B");
    auto c = Contesto();
    EXPECT_EQ(Mask17::MotivoCessazione(c), "Termine contratto");
}

TEST_F(StampaDS22Test, WeeksAndPayOfTheMonthsWithTheYearTotals) {
    // January of column A: 4 weeks and 1000 pay give SA1 "4" and RA1 "1.000,00". Days are not
    // printed on page 1.
    Mese(1, 'A', 4.0, 1000, 20);
    Mese(2, 'A', QStringLiteral("0"), 0, 0);        // "0": nothing
    Mese(3, 'B', QString(), 250.5, 3);               // empty weeks: an empty field, nothing added
    // 1234567.891 rounds to "1.234.567,89".
    Mese(12, 'C', QStringLiteral("5"), 1234567.891, 22);
    Mese(11, 'C', 3.0, -10, 2);                      // a negative amount keeps its sign after it
    // A "0" weeks text with no pay leaves B4 blank, so SB is never written.
    griglia["SS4B"] = QStringLiteral("0");
    auto c = Caricato();
    Mask17::TotaliAnniDS22(c);
    // SC is 3 + 5 = 8, printed with a leading space. RC is 1234567.891 - 10 = 1234557.891, shown
    // as "1.234.557,89". Columns A, B and C carry 2011, 2012 and 2013.
    const std::map<QString, QString> attesi = {
        {"SA1", "4"}, {"RA1", "1.000,00"}, {"RB3", "250,50"}, {"SC11", "3"}, {"RC11", "10,00-"}, {"SC12", "5"},
        {"RC12", "1.234.567,89"}, {"SA", " 4"}, {"SC", " 8"}, {"RA", "1.000,00"}, {"RB", "250,50"}, {"RC", "1.234.557,89"},
        {"Anno3", "2011"}, {"Anno2", "2012"}, {"Anno1", "2013"},
    };
    EXPECT_EQ(Campi(1), attesi);
}

TEST_F(StampaDS22Test, HeaderOfGroupSixAndOfTheOtherGroups) {
    // A blank CSC gives 30101 for both groups.
    TGenerica("InpsCSC", "  ");
    // InpsCA2 appears as CA only for the group-six staff member. The other group's header has no
    // CA.
    TGenerica("InpsCA2", "7X");
    struct Caso {
        int kodip;
        std::map<QString, QString> attesi;
    };
    // Group six takes the school's own data, including Matricola and Sede from SetUp. Any other
    // staff member, an unknown code such as 999 included, gets the fixed office data.
    const Caso casi[] = {
        {kGalli,
         {{"NomeScuola", "Istituto Galileo Galilei"}, {"CodFis", "80001234567"}, {"Matricola", "5012345678"}, {"CSC", "30101"},
          {"CA", "7X"}, {"Sede", "PISA"}}},
        {kRossi,
         {{"NomeScuola", "MINISTERO DEL TESORO C.E.S.S.I.T."}, {"CodFis", "91009730598"}, {"Matricola", "7039219919"},
          {"CSC", "30101"}, {"Sede", "LATINA"}}},
        // A staff member the registry lacks, or whose qualification the
        // table lacks, is outside group 6.
        {999, {{"NomeScuola", "MINISTERO DEL TESORO C.E.S.S.I.T."}, {"CodFis", "91009730598"}, {"Matricola", "7039219919"},
               {"CSC", "30101"}, {"Sede", "LATINA"}}},
    };
    // 'ZZ' is a qualification the table lacks, so kNeri is expected on the office side with Sede
    // LATINA.
    utente().Execute("UPDATE Anagrafe SET Qualifica = 'ZZ' WHERE Codice = ?", {kNeri});
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.kodip);
        Staff(k.kodip, "7");
        auto c = Caricato();
        Mask17::IntestazioneDS22(c);
        std::map<QString, QString> attesi = k.attesi;
        // XA, Attivita and XA2 are written for every staff member.
        attesi["XA"] = "X";
        attesi["Attivita"] = "SCUOLA  STATALE";
        attesi["XA2"] = "X";
        EXPECT_EQ(Campi(1), attesi);
    }
    Staff(kNeri, "7");
    auto c = Caricato();
    Mask17::IntestazioneDS22(c);
    EXPECT_EQ(modulo.LeggiCampo("Sede"), "LATINA");
}

// ---- The print road from the mask ------------------------------------------------------------

// A project with the main mask's fields the print reads: the staff code,
// the level and the 108 fields of the month grid.
QByteArray ProgettoINPS() {
    // The mask fields the print reads: the staff code, the level, then 12 months × 3 columns × 3
    // prefixes = 108 grid fields.
    QJsonArray campi;
    campi.append(QJsonObject{{"Name", "Codice"}, {"Row", 1}, {"Column", 2}, {"Length", 6}, {"Move", QJsonArray{1, 1}}});
    campi.append(QJsonObject{{"Name", "KODIP"}, {"Row", 1}, {"Column", 10}, {"Length", 6}, {"Type", "number"}, {"Move", QJsonArray{1, 2}}});
    campi.append(QJsonObject{{"Name", "Livello"}, {"Row", 1}, {"Column", 18}, {"Length", 3}, {"Move", QJsonArray{1, 3}}});
    const char* prefissi[] = {"GG", "SS", "RR"};
    for (int m = 1; m <= 12; ++m)
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < 3; ++p) {
                // Names follow prefix, month, letter. For example, p = 2, m = 3, k = 1 gives
                // "RR3B".
                const QString nome = QStringLiteral("%1%2%3").arg(QLatin1String(prefissi[p])).arg(m).arg(QChar(u'A' + k));
                // RR3B sits at row 5, column 2 + (1 × 3 + 2) × 9 = 47, with type amount and Move
                // {4, 6}.
                campi.append(QJsonObject{{"Name", nome},
                                         {"Row", m + 2},
                                         {"Column", 2 + (k * 3 + p) * 9},
                                         {"Length", 8},
                                         {"Type", p == 2 ? "amount" : "number"},
                                         {"Move", QJsonArray{m + 1, k * 3 + p + 1}}});
            }
    // Wraps the fields into a project with mask 17 alone.
    return ProgettoUnaMaschera(17, "INPS", "DS22", 90, 16, campi);
}

class StampaDS22Maschera : public StampaDS22Test {
protected:
    // The project is made current before mask 17 is loaded from it. The earlier handler of action
    // 443 is saved before RegistraStampaModelloINPS installs the print.
    void SetUp() override {
        StampaDS22Test::SetUp();
        QString errore;
        auto p = MaskLibrary::MaskProject::FromJson(ProgettoINPS(), &errore);
        // Without a parsed project, the rest of the set-up cannot run.
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
        prima_ = Customs::ProceduraDi(443);
        Mask17::RegistraStampaModelloINPS();
        m = std::make_unique<Mask>(&vista);
        ASSERT_TRUE(m->VRDataExchange_PostLoad(17));
        m->Form_Activate(1);
        Esegui(*m);
        // The print of the other form reads the mask in use.
        env().CurrentMask = m.get();
    }
    // Undoes SetUp in reverse. CurrentMask is cleared before the mask is destroyed, and action 443
    // goes back to its earlier handler or to none.
    void TearDown() override {
        env().CurrentMask = nullptr;
        m.reset();
        if (prima_) Customs::RegistraProcedura(443, prima_);
        else Customs::RimuoviProcedura(443);
        MaskLibrary::SetCurrentProject(nullptr);
        env().ModuloStampa.reset();
        StampaDS22Test::TearDown();
    }

    // The grid as the main mask's load leaves it for Galli.
    void CaricaGalli() {
        RaccoltaDatiProINPS::RaccoltaDatiDS22(utente(), lavoro(), kGalli);
        m->SetStrFast(QStringLiteral("KODIP"), kGalli);
        m->SetStrFast(QStringLiteral("Livello"), QStringLiteral("7"));
        // All 108 grid fields are zeroed first, so months missing from the collection cannot keep
        // values from a previous fill.
        for (int mese = 1; mese <= 12; ++mese)
            for (QChar l : {u'A', u'B', u'C'})
                for (const char* p : {"GG", "SS", "RR"}) m->SetStrFast(QLatin1String(p) + QString::number(mese) + l, 0);
        for (const RaccoltaDatiProINPS::RigaABC3& r : RaccoltaDatiProINPS::MesiRaccolti(lavoro())) {
            // 2013 maps to column C, 2012 to B and 2011 to A. Other years give a column outside
            // 0-2 and are skipped. For example, AA 2011 and MM 12 write RR12A, GG12A and SS12A.
            const int colonna = 2013 - r.AA;
            if (colonna < 0 || colonna > 2) continue;
            const QChar l = QChar(u'C' - colonna);
            m->SetStrFast(QStringLiteral("RR%1").arg(r.MM) + l, r.KD1);
            m->SetStrFast(QStringLiteral("GG%1").arg(r.MM) + l, r.GG);
            m->SetStrFast(QStringLiteral("SS%1").arg(r.MM) + l, r.SS);
        }
    }

    // A month of table DS22, as the monthly-data mask saves it.
    void MeseScritto(int anno, int mese, int settimane, int giorni, double paga) {
        utente().Execute(QStringLiteral("INSERT INTO DS22 (Kodip, Anno, Mese, GG, ss, Retr) VALUES (?, ?, ?, ?, ?, ?)"),
                         {kGalli, anno, mese, giorni, settimane, paga});
    }
    // Reads a mask field as shown and parses it as a number, so the grid after a print can be
    // compared with 0.
    double Griglia(const char* nome) { return Mask::ParseNumberText(Mask::ValueText(m->StrFast(QString::fromLatin1(nome)))); }

    FakeView vista;
    std::unique_ptr<Mask> m;

private:
    // An empty handle means no handler of 443 existed before, and TearDown then removes it.
    Customs::Procedura prima_;
};

TEST_F(StampaDS22Maschera, ThePrintActionWritesTheFormAsPdfAndPicturesOfItsPages) {
    Mask17::TipoModelloINPS = QStringLiteral("DS22");
    CaricaGalli();
    // A month typed over the collected one, and months of the next school
    // year, as the monthly-data mask saves them; then two unpaid absences.
    MeseScritto(2011, 11, 0, 20, 1500.5);
    // Mese 1-4 become September-December 2012, and 5-10 become January-June 2013, with pay 1650 +
    // mese.
    for (int mese = 1; mese <= 10; ++mese)
        MeseScritto(mese <= 4 ? 2012 : 2013, mese <= 4 ? mese + 8 : mese - 4, 4, 22, 1650 + mese);
    // Two unpaid absences typed by hand: the print collects them with the
    // rest of Galli's periods.
    for (const auto& [dal, al, codice] : {std::tuple{"2012-11-05", "2012-11-09", "01"}, std::tuple{"2013-02-11", "2013-02-11", "S"}})
        utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, S1) VALUES (?, 'A', ?, ?, ?)"),
                         {kGalli, QString::fromLatin1(dal), QString::fromLatin1(al), QString::fromLatin1(codice)});
    // Runs the print exactly as the mask's action would.
    Customs::EseguiCustom(*m, 443);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    ASSERT_EQ(stampa.pdf.size(), 1);
    // The text of each page of the last PDF, read back for content checks.
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 2);
    EXPECT_TRUE(pagine[0].contains("Modello DS22 - pagina 1 di 2"));
    EXPECT_TRUE(pagine[0].contains("GALLI"));
    // The tax code may come out as one string or as spaced letters, depending on how the text is
    // read back.
    EXPECT_TRUE(pagine[0].contains("GLLPLA85E30F839E") || pagine[0].contains("G L L P L A"));
    EXPECT_TRUE(pagine[0].contains("03/10/2011")) << "the first day of service";
    EXPECT_TRUE(pagine[0].contains("19/12/2011")) << "the last day of service";
    EXPECT_TRUE(pagine[0].contains("1.500,50"));
    EXPECT_TRUE(pagine[0].contains("Termine contratto"));
    EXPECT_TRUE(pagine[0].contains("Sciopero"));
    // Table E: June, May and April 2013.
    EXPECT_TRUE(pagine[1].contains("4.977,00")) << pagine[1].toStdString();
    // 4977 over 3 × 22 = 66 days gives 75,41.
    EXPECT_TRUE(pagine[1].contains("75,41"));
    EXPECT_TRUE(pagine[1].contains("Anna Bianchi"));

    // Page pictures go to the build tree for inspection.
    const QString cartella = QStringLiteral(LIQ_BINARY_DIR "/screenshots");
    QDir().mkpath(cartella);
    for (int pagina : {1, 2}) {
        const QString base = cartella + QStringLiteral("/DS22_pagina%1").arg(pagina);
        // The old picture is removed first, so a stale file cannot pass the size check.
        QFile::remove(base + ".png");
        QProcess p;
        // With -singlefile, pdftoppm writes base.png for the one page chosen by -f and -l, at 110
        // dpi.
        p.start("pdftoppm", {"-png", "-r", "110", "-singlefile", "-f", QString::number(pagina), "-l", QString::number(pagina),
                             stampa.pdf.last(), base});
        ASSERT_TRUE(p.waitForFinished(60000));
        // A file over 10000 bytes shows the page was drawn with content.
        EXPECT_TRUE(QFileInfo(base + ".png").size() > 10000) << base.toStdString();
    }
}

// The grid on screen was filled before a run was excluded and before a
// manual period was deleted: the print collects again and fills the grid
// again in the same step, so the form's dates, weeks and pay all come from
// the same rows, and the screen shows them too.
TEST_F(StampaDS22Maschera, EveryBoxComesFromTheOneCollectionOfThePrint) {
    Mask17::TipoModelloINPS = QStringLiteral("DS22");
    // A manual period ('M') for March 2012 gives March weeks in column B.
    utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1) "
                                    "VALUES (?, 0, 'M', 1, '2012-03-01', '2012-03-31', 18, 1)"),
                     {kGalli});
    CaricaGalli();
    // March's weeks are kept to show later that an unrelated print leaves them unchanged.
    const double marzo = Griglia("SS3B");
    ASSERT_GT(Griglia("SS12A"), 0);
    ASSERT_GT(marzo, 0);

    // December's run excluded while the mask is open.
    utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox) VALUES (?, 502, 'E', 0)"), {kGalli});
    Customs::EseguiCustom(*m, 443);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    QString pagina = stampa.pagineUltimoPdf().join(QLatin1Char('\n'));
    // The December service date must vanish from the form.
    EXPECT_FALSE(pagina.contains(QStringLiteral("19/12/2011"))) << pagina.toStdString();
    // The same print refills the grid, so December's cells read 0.
    EXPECT_EQ(Griglia("SS12A"), 0);
    EXPECT_EQ(Griglia("GG12A"), 0);
    EXPECT_EQ(Griglia("SS3B"), marzo) << "the manual period is still there";

    // The manual period deleted (as mask 26 saves it), with no collection
    // since: neither the form nor the grid shows its weeks.
    utente().Execute(QStringLiteral("DELETE FROM LIQ WHERE Kodip = ? AND TREK = 'M'"), {kGalli});
    Customs::EseguiCustom(*m, 443);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    pagina = stampa.pagineUltimoPdf().join(QLatin1Char('\n'));
    EXPECT_FALSE(pagina.contains(QStringLiteral("31/03/2012"))) << pagina.toStdString();
    // The latest service day left after both removals.
    EXPECT_TRUE(pagina.contains(QStringLiteral("10/11/2011"))) << "the last day of service left";
    EXPECT_EQ(Griglia("SS3B"), 0);
    EXPECT_EQ(Griglia("RR3B"), 0);
}

// Mask 17 prints the DS22 form whatever mode the DS 86/88 mask, opened
// after it, has left behind.
TEST_F(StampaDS22Maschera, Mask17PrintsTheDS22WhateverTheOtherMaskLeft) {
    // The action must print DS22 whatever TipoModelloINPS holds.
    CaricaGalli();
    // A stale table E row that each print must replace.
    lavoro().Execute("INSERT INTO LIQ (TREK, NumVox, KD1, KD2) VALUES ('QuadroE', 48, 77, 7)");
    using R = std::vector<std::pair<int, std::pair<double, double>>>;
    for (const char* modo : {"DS8688", ""}) {
        SCOPED_TRACE(modo);
        Mask17::TipoModelloINPS = QString::fromLatin1(modo);
        // Each print must add exactly one PDF.
        const auto prima = stampa.pdf.size();
        Customs::EseguiCustom(*m, 443);
        ASSERT_EQ(stampa.pdf.size(), prima + 1);
        EXPECT_TRUE(AmbienteStampa::testoPdf(stampa.pdf.last()).contains("Modello DS22"));
        EXPECT_NE(RigheQuadroE(), (R{{48, {77, 7}}}));
    }
}

// Verdi's only service lies in 2018: before anything is printed the clerk
// is asked, and Enter (No) prints nothing and says so on the status line;
// "Si" prints the form as it stands. Galli, in service in 2011, is asked
// nothing.
TEST_F(StampaDS22Maschera, NoServiceInTheFormsYearsIsAskedBeforePrinting) {
    Mask17::TipoModelloINPS = QStringLiteral("DS22");
    // Verdi is set directly on the mask, without a collection.
    m->SetStrFast(QStringLiteral("KODIP"), kVerdi);
    m->SetStrFast(QStringLiteral("Livello"), QStringLiteral("3"));
    // The registrar answers with the default, which is No.
    stampa.registratore.RispondiPredefinita();
    Customs::EseguiCustom(*m, 443);
    ASSERT_EQ(messaggi().size(), 1u);
    const Sistema::Messaggio& domanda = messaggi()[0];
    EXPECT_EQ(domanda.pulsanti, Sistema::Pulsanti::SiNo);
    EXPECT_EQ(domanda.predefinita, Sistema::Risposta::No);
    EXPECT_TRUE(domanda.testo.startsWith("Per VERDI LUCA non risulta alcun periodo di servizio negli anni del modulo DS22 "
                                         "(2011-2013).")) << domanda.testo.toStdString();
    EXPECT_TRUE(stampa.pdf.isEmpty());
    // The refusal is recorded for the status line.
    EXPECT_EQ(env().UltimoRifiuto, "Modulo DS22 non stampato.");

    // Defaults are switched off and the next question is answered Si.
    stampa.registratore.RispondiPredefinita(false);
    stampa.registratore.Rispondi(Sistema::Risposta::Si);
    Customs::EseguiCustom(*m, 443);
    ASSERT_EQ(stampa.pdf.size(), 1);
    // Verdi's 2018 date appears: the form is printed as it stands.
    EXPECT_TRUE(stampa.pagineUltimoPdf().value(0).contains("08/01/2018")) << "the form as it stands";

    // Galli has service within 2011-2013, so no new question is asked and a second PDF is written.
    CaricaGalli();
    const auto prima = messaggi().size();
    Customs::EseguiCustom(*m, 443);
    EXPECT_EQ(messaggi().size(), prima);
    EXPECT_EQ(stampa.pdf.size(), 2);
}

TEST_F(StampaDS22Maschera, AMissingTemplateStopsThePrintWithAMessage) {
    // Only the copy in CartellaPEF is removed, so the field lists read from the source tree stay
    // intact.
    QFile::remove(env().CartellaPEF + "DS22.bmd");
    CaricaGalli();
    Customs::EseguiCustom(*m, 443);
    ASSERT_EQ(messaggi().size(), 1u);
    // The message's title is ERRORE and its text names the missing file.
    EXPECT_EQ(messaggi()[0].titolo, "ERRORE");
    EXPECT_TRUE(messaggi()[0].testo.contains("DS22.bmd"));
    EXPECT_TRUE(stampa.pdf.isEmpty());
}

TEST_F(StampaDS22Maschera, ThePrinterShowsThePreview) {
    // The preview engine records previews in stampa.anteprime instead of writing PDFs.
    stampa.motore("AnteEXE");
    CaricaGalli();
    Customs::EseguiCustom(*m, 443);
    EXPECT_TRUE(messaggi().empty());
    // A single preview entry of 2 is expected, and no PDF.
    EXPECT_EQ(stampa.anteprime, QList<int>{2});
    EXPECT_TRUE(stampa.pdf.isEmpty());
}

}  // namespace
