/*
 * Checks the lookups that turn a date, a level and years of service into monthly pay amounts,
 * using the sample pay tables of a fixture archive. Most tests call the overloads that take a
 * Dao::Database and pass the fixture's user database. The last test calls the overloads without
 * one, which read the user database of the archives built for the run. The date picks the table,
 * its columns, the currency and whether the result is rounded. Before the row is looked up, the
 * level is rewritten and the years are mapped to a band; a missing row or column ends in a
 * ParametroMancante that names what was sought.
 */
#include "calc/ModuloImporti.h"

#include "fixtures/ArchivioCampione.h"
#include "staff/DataTesto.h"
#include "support/RadiceTemporanea.h"

#include <gtest/gtest.h>

namespace {

// The sample pay tables (see the fixture): per month, table T, level L,
// band index B: Importo1/12 = 1000 + 100T + 10L + B, Importo4/12 = that + 50,
// Importo2 = 10T, Importo3 = 20T, IVC/12 = 5T, cia/12 = 100 + 10L.

QDate D(const char* t) { return DataTesto::Leggi(QString::fromLatin1(t)); }

// gtest builds a separate fixture object for each test. db is bound to a's user database, which
// works only because a is declared first and is therefore built first.
class ModuloImportiTest : public ::testing::Test {
protected:
    ArchivioCampione::Archivi a;
    Dao::Database& db = a.userDB();
};

TEST(ModuloImporti, MapsYearsToSeniorityBands) {
    // Bands start at 3, 9, 15, 21, 28 and 35 years. Fewer than 3 years, negative values included,
    // give band 0, and anything past 35 stays at 35.
    const std::pair<int, int> casi[] = {{-1, 0}, {0, 0},   {2, 0},   {3, 3},   {8, 3},   {9, 9},   {14, 9},  {15, 15},
                                        {20, 15}, {21, 21}, {27, 21}, {28, 28}, {34, 28}, {35, 35}, {50, 35}};
    for (const auto& [anni, fascia] : casi) EXPECT_EQ(ModuloImporti::FasciaAnzianita(anni), fascia) << anni;
}

// With L = 9 and B = 0 the fixture formula gives 1000 + 100T + 90. So in March 2002 a T = 1 table
// yields Importo1/12 = 1190 plus Importo2 = 10, while in 2003 it yields 1190 + 50 = 1240 as
// Importo4/12 alone. In March 2016 (T = 7) the result is 1790 + Importo2 70 + IVC 35; in 2017,
// Importo3 = 140 takes Importo2's place.
TEST_F(ModuloImportiTest, ChoosesTheTableAndColumnsByTheMonth) {
    // Level "7" (L = 9), no seniority (B = 0).
    struct Caso { const char* data; double atteso; };
    const Caso casi[] = {
        {"15/06/1999", 1079.39},   // lire: 2,090,000 / 1936.27
        {"30/06/2000", 1079.39},
        {"01/07/2000", 1105.22},   // Importo2 added before converting
        {"15/03/2001", 1131.04},   // Importo4/12 in lire
        {"15/03/2002", 1190 + 10},
        {"15/03/2003", 1240},
        {"15/03/2004", 1290 + 20},
        {"31/01/2005", 1290 + 20},
        {"01/02/2005", 1340},
        {"15/03/2006", 1390 + 30},
        {"15/01/2007", 1390 + 60},
        {"15/02/2007", 1440},
        {"31/03/2008", 1540},
        {"01/04/2008", 1590 + 50},
        {"01/07/2008", 1590 + 100},
        {"15/03/2009", 1640},
        {"31/03/2010", 1690},
        {"30/06/2010", 1690 + 60},
        {"01/07/2010", 1690 + 120},
        {"15/03/2015", 1740},
        {"15/03/2016", 1790 + 70 + 35},
        {"15/03/2017", 1790 + 140 + 35},
        {"28/02/2018", 1790 + 140 + 35},   // ParCCNL_2016: Importo1 + Importo3 + IVC
        {"01/03/2018", 1890 + 40},         // ParCCNL_2018: Importo1 + IVC
        {"01/04/2018", 1940},              // ParCCNL_2018: Importo4
        {"15/03/2030", 1940},
    };
    // The pairs of adjacent dates (30/06 and 01/07/2000, 31/01 and 01/02/2005, 31/03 and
    // 01/04/2008, 28/02 and 01/03/2018, and so on) pin the exact first day on which a new table or
    // set of columns applies.
    for (const Caso& c : casi)
        EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D(c.data), "7", 0), c.atteso) << c.data;
    // Seniority picks the band's row: 16 years are band 15 (B = 3).
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D("15/03/2015"), "7", 16), 1743);
    // Three years fall in band 3, the next row (B = 1), so the 1999 lire amount differs from band
    // 0's 1079.39.
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D("15/03/1999"), "7", 3), 1079.91);
}

// Level "9" is added to two tables with Importo1 = Importo4 = 1000.06 and Importo2 = 0.001. The
// 2002 and January 2005 months come back rounded to 83.34, while the 2003 and February 2005 months
// return the bare twelfth.
TEST_F(ModuloImportiTest, RoundsToTheCentOnlyWhereTheMonthSaysSo) {
    // A level whose annual amounts leave fractions of a cent.
    for (const char* t : {"ParCCNL_2003", "ParCCNL_2005"})
        db.Execute(QStringLiteral("INSERT INTO %1 (Livello, Anni, Importo1, Importo2, Importo3, Importo4) "
                                  "VALUES ('9', 0, 1000.06, 0.001, 0, 1000.06)").arg(t));
    const double dodicesimo = 1000.06 / 12;   // 83.33833...
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D("15/03/2002"), "9", 0), 83.34);
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D("15/03/2003"), "9", 0), dodicesimo);
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D("15/01/2005"), "9", 0), 83.34);
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D("15/02/2005"), "9", 0), dodicesimo);
}

// Levels are rewritten before the lookup. "3S" reads row "3" and "6M" reads "6E". "5" reads "5B"
// in 2010, but in 1999 "5B" reads "5", so both give 2,050,000 lire.
TEST_F(ModuloImportiTest, RewritesLevelsAsTheTablesKnowThem) {
    struct Caso { const char* livello; const char* data; double atteso; };
    const Caso casi[] = {
        {"3S", "15/03/2010", 1630},      // as "3"
        {"3", "15/03/2010", 1630},
        {"6M", "15/03/2010", 1680},      // as "6E" (L = 8)
        {"5", "15/03/2010", 1660},       // as "5B" (L = 6) from 2002
        {"5B", "15/03/2010", 1660},
        {"5", "15/03/1999", 1058.74},    // as "5" (L = 5) in lire: 2,050,000 lire
        {"5B", "15/03/1999", 1058.74},
        {"6M", "15/03/1999", 1074.23},   // as "6E" in lire too: 2,080,000 lire
    };
    for (const Caso& c : casi)
        EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(db, D(c.data), c.livello, 0), c.atteso) << c.livello << " " << c.data;
}

TEST_F(ModuloImportiTest, ReadsTheRowRecordOfATable) {
    // In P2018 (T = 8), level "6E" (L = 8) with 21 years (band 21, B = 4) gives 1000 + 800 + 80 +
    // 4 = 1884, Importo4 = 1884 + 50 = 1934, Importo2 = 80, Importo3 = 160 and IVC = 40.
    const auto r = ModuloImporti::LeggiParCCNL(db, ModuloImporti::TabellaCCNL::P2018, "6E", 21);   // B = 4
    EXPECT_DOUBLE_EQ(r.Importo1, 1000 + 800 + 80 + 4);
    EXPECT_DOUBLE_EQ(r.Importo2, 80);
    EXPECT_DOUBLE_EQ(r.Importo3, 160);
    EXPECT_DOUBLE_EQ(r.Importo4, 1934);
    EXPECT_DOUBLE_EQ(r.IVC, 40);
    EXPECT_DOUBLE_EQ(r.PEREQ, 1);
    // The P2009 row reports both IVC and PEREQ as 0.
    const auto vecchia = ModuloImporti::LeggiParCCNL(db, ModuloImporti::TabellaCCNL::P2009, "6E", 21);
    EXPECT_DOUBLE_EQ(vecchia.IVC, 0);
    EXPECT_DOUBLE_EQ(vecchia.PEREQ, 0);
}

TEST_F(ModuloImportiTest, AMissingRowOrColumnNamesTableLevelAndBand) {
    try {
        // Level "9" with 30 years maps to band 28. ParCCNL_2018 has no such row, so the error
        // carries ErrNessunRecordCorrente and names the table, the quoted level and the band.
        ModuloImporti::RetribuzioneTabellare(db, D("15/03/2018"), "9", 30);
        FAIL();
    } catch (const ModuloImporti::ParametroMancante& e) {
        EXPECT_EQ(e.Number(), Dao::ErrNessunRecordCorrente);
        EXPECT_TRUE(e.Description().contains("ParCCNL_2018")) << e.Description().toStdString();
        EXPECT_TRUE(e.Description().contains("\"9\"")) << e.Description().toStdString();
        EXPECT_TRUE(e.Description().contains("28")) << e.Description().toStdString();
    }
    // With the IVC column dropped, a March 2017 lookup, which adds IVC, fails with
    // ErrElementoNonTrovato and names both the table and the column.
    db.Execute("ALTER TABLE ParCCNL_2016 DROP COLUMN IVC");
    try {
        ModuloImporti::RetribuzioneTabellare(db, D("15/03/2017"), "7", 0);
        FAIL();
    } catch (const ModuloImporti::ParametroMancante& e) {
        EXPECT_EQ(e.Number(), Dao::ErrElementoNonTrovato);
        EXPECT_TRUE(e.Description().contains("ParCCNL_2016"));
        EXPECT_TRUE(e.Description().contains("IVC"));
    }
    // An invalid QDate ends in a Dao::DaoError.
    EXPECT_THROW(ModuloImporti::RetribuzioneTabellare(db, QDate(), "7", 0), Dao::DaoError);
}

TEST_F(ModuloImportiTest, PaysIISUpTo2002ByTheLevelsFirstCharacter) {
    // The IIS parameter name is built from the level's first character, as the "IISA" in the error
    // for "A1" shows. "3S" and "6E" give amounts of their own.
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoIIS(db, D("31/12/2002"), "7"), 540);
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoIIS(db, D("15/06/1999"), "3S"), 460);
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoIIS(db, D("15/06/1999"), "6E"), 520);
    try {
        ModuloImporti::ImportoIIS(db, D("15/06/1999"), "A1");
        FAIL();
    } catch (const ModuloImporti::ParametroMancante& e) {
        EXPECT_TRUE(e.Description().contains("IISA"));
    }
    // With ParIIS emptied, January 2003 still returns 0, so nothing is read from 2003 on; December
    // 2002 fails because its parameter is gone.
    db.Execute("DELETE FROM ParIIS");
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoIIS(db, D("01/01/2003"), "7"), 0);   // nothing read
    EXPECT_THROW(ModuloImporti::ImportoIIS(db, D("31/12/2002"), "7"), ModuloImporti::ParametroMancante);
}

TEST_F(ModuloImportiTest, FixedAmountsByYearLevelSeniorityAndGroup) {
    struct Caso { int anno; const char *qual, *livello; int anni; double atteso; };
    // The amount is 0 for level "5", for any year before 2006 and for group 6 ("S6"). Otherwise it
    // depends on level and seniority: "6E" pays 164 at 14 years, 202 at 15 and 257.5 at 28.
    const Caso casi[] = {
        {2010, "A5", "5", 30, 0},      // level "5" never
        {2010, "A4", "4", 0, 64.5},
        {2005, "A4", "4", 0, 0},       // before 2006
        {2006, "A3", "3", 0, 58.5},
        {2010, "D2", "6E", 15, 202},
        {2010, "D2", "6E", 28, 257.5},
        {2010, "D2", "6E", 14, 164},
        {2010, "D7", "7", 21, 202},
        {2010, "D7", "7", 3, 164},
        {2010, "A5", "5B", 0, 164},
        {2010, "S6", "7", 30, 0},      // group 6
        {2005, "QZ9", "4", 0, 0},      // the year decides before the qualification is read
    };
    for (const Caso& c : casi)
        EXPECT_DOUBLE_EQ(ModuloImporti::ImportoFisso(db, c.anno, c.qual, c.livello, c.anni), c.atteso)
            << c.anno << " " << c.qual << " " << c.livello << " " << c.anni;
    try {
        // The same unknown qualification "QZ9" in 2010 is actually read and fails with a DaoError
        // that names it.
        ModuloImporti::ImportoFisso(db, 2010, "QZ9", "4", 0);
        FAIL();
    } catch (const Dao::DaoError& e) {
        EXPECT_TRUE(e.Description().contains("QZ9"));
    }
}

TEST_F(ModuloImportiTest, TheKD3AmountOfAMonth) {
    struct Caso { const char *data, *qual, *livello; int fascia; double atteso; };
    // For "A5"/"5B", the amount is the fixed 145.83 up to February 2018 and again from 2020, and 0
    // before 2006; from March 2018 to December 2019 it is 152.33. From March 2018 the other cases
    // read cia/12 = 100 + 10L from their level's row: "7" (L = 9) gives 190 and "6E" reads row "6"
    // for 170.
    const Caso casi[] = {
        {"15/02/2018", "A5", "5B", 15, 145.83},
        {"01/03/2018", "A5", "5B", 15, 152.33},
        {"31/12/2019", "A5", "5B", 15, 152.33},
        {"01/01/2020", "A5", "5B", 15, 145.83},
        {"15/06/2006", "A5", "5B", 0, 145.83},
        {"15/06/2005", "A5", "5B", 0, 0},
        {"15/02/2018", "D7", "7", 15, 202},      // the fixed amount up to February 2018
        {"15/03/2018", "D7", "7", 15, 190},      // then cia/12 of the row "7"
        {"15/03/2018", "D2", "6E", 15, 170},     // row "6" for level "6E"
        {"15/03/2018", "A5", "5", 28, 150},      // row "5"
        {"15/03/2018", "S6", "7", 15, 190},      // group 6 too
        {"15/03/2019", "A3", "3", 0, 130},
    };
    for (const Caso& c : casi)
        EXPECT_DOUBLE_EQ(ModuloImporti::ImportoCIA(db, D(c.data), c.qual, c.livello, c.fascia), c.atteso)
            << c.data << " " << c.livello;
    // The band is used as given: 16 is no band.
    try {
        // Band 16 is looked up exactly as given, and the missing row is reported with the table
        // name and 16.
        ModuloImporti::ImportoCIA(db, D("15/03/2018"), "D7", "7", 16);
        FAIL();
    } catch (const ModuloImporti::ParametroMancante& e) {
        EXPECT_TRUE(e.Description().contains("ParCCNL_2018"));
        EXPECT_TRUE(e.Description().contains("16"));
    }
}

TEST(ModuloImportiAmbiente, ReadsTheRunsUserDatabase) {
    RadiceTemporanea radice;
    // Builds the sample archives under a temporary root. The overloads without a database then
    // read them and give the same amounts as the fixture tests.
    ArchivioCampione::Archivi a(radice);
    EXPECT_DOUBLE_EQ(ModuloImporti::RetribuzioneTabellare(D("01/04/2018"), "7", 0), 1940);
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoCIA(D("15/03/2018"), "D7", "7", 15), 190);
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoIIS(D("15/03/2010"), "7"), 0);
    EXPECT_DOUBLE_EQ(ModuloImporti::ImportoFisso(2010, "A4", "4", 0), 64.5);
}

}  // namespace
