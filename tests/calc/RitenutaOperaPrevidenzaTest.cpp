// The pension-fund rows of the case in hand: one "STIPE" per calendar-month
// piece of each service period, one "TREDC" per calendar year, and the
// contribution not withheld. Priced from the sample pay tables, level 7
// band 0 unless a case says otherwise: 2005 January 1310, then 1340; 2006
// 1420; 2008 January-March 1540, April-June 1640.
#include "calc/RitenutaOperaPrevidenza.h"

#include "calc/ModuloImporti.h"
#include "fixtures/ArchivioCampione.h"
#include "staff/DataTesto.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace ArchivioCampione;
using namespace RitenutaOperaPrevidenza;

QDate D(const char* t) { return DataTesto::Leggi(QString::fromLatin1(t)); }

class RitenutaOP : public ::testing::Test {
protected:
    Archivi a;

    // Rows are inserted with plain SQL so hours can be passed as a null QVariant. A non-zero kb1
    // marks a period whose contribution was already withheld, and KD5 is always 0.
    void Servizio(int n, const char* dal, const char* al, const QVariant& ore = 18, int kb1 = 0, const char* qualifica = "D7",
                  const char* livello = "7", double kd6 = 0) {
        a.dbLIQ().Execute("INSERT INTO LIQ (FLIK, TREK, NumVox, DX1, DX2, Ore, KB1, S2, S3, KD5, KD6) "
                          "VALUES (2, 'Serv', ?, ?, ?, ?, ?, ?, ?, 0, ?)",
                          {n, DataTesto::PerColonna(D(dal)), DataTesto::PerColonna(D(al)), ore, kb1,
                           QString::fromLatin1(livello), QString::fromLatin1(qualifica), kd6});
    }
    void Assenza(const char* dal, const char* al, const char* codice) {
        a.dbLIQ().Execute("INSERT INTO LIQ (FLIK, TREK, DX1, DX2, S1) VALUES (2, 'Ass', ?, ?, ?)",
                          {DataTesto::PerColonna(D(dal)), DataTesto::PerColonna(D(al)), QString::fromLatin1(codice)});
    }

    // The call returns the contribution not withheld and rewrites the family-4 rows for settlement
    // n. 0 means every settlement.
    double Calcola(int n) { return CalcolaRitenutaOP(a.userDB(), a.dbLIQ(), n); }

    // The family-4 rows in stored order: kind, dates, hours, amounts, flags.
    QStringList Righe() {
        QStringList v;
        auto rs = a.dbLIQ().OpenRecordset("SELECT * FROM LIQ WHERE FLIK = 4 ORDER BY rowid");
        for (; !rs->Eof(); rs->MoveNext()) {
            const QVariant ore = rs->Campo("Ore");
            v << QStringLiteral("%1 N%2 %3-%4 ore=%5 %6 %7 kb1=%8 kb2=%9")
                     .arg(rs->Testo("TREK"))
                     .arg(rs->Numero("NumVox"))
                     .arg(DataTesto::Italiana(DataTesto::Leggi(rs->Campo("DX1"))),
                          DataTesto::Italiana(DataTesto::Leggi(rs->Campo("DX2"))),
                          Dao::IsNull(ore) ? QStringLiteral("NULL") : QString::number(ore.toDouble()))
                     .arg(rs->Numero("KD1"), 0, 'f', 2)
                     .arg(rs->Numero("KD2"), 0, 'f', 2)
                     .arg(rs->Numero("KB1"))
                     .arg(rs->Numero("KB2"));
        }
        return v;
    }
};

TEST_F(RitenutaOP, AFullYearGivesTwelveMonthsOfThirtyDaysAndItsThirteenth) {
    Servizio(1, "01/01/2005", "31/12/2005");
    // 2% of 80% of the base pay: 26.20 + 11 x 26.80, and 26.75 of the
    // thirteenth (1337.54, the twelfths summed cent by cent).
    EXPECT_DOUBLE_EQ(Calcola(1), 347.75);
    const QStringList r = Righe();
    ASSERT_EQ(r.size(), 13);
    EXPECT_EQ(r[0], "STIPE N1 01/01/2005-31/01/2005 ore=18 1310.00 0.00 kb1=0 kb2=18");
    EXPECT_EQ(r[1], "STIPE N1 01/02/2005-28/02/2005 ore=18 1340.00 0.00 kb1=0 kb2=18");
    EXPECT_EQ(r[11], "STIPE N1 01/12/2005-31/12/2005 ore=18 1340.00 0.00 kb1=0 kb2=18");
    // The "TREDC" row is dated on the last day of the year's service, a single day.
    EXPECT_EQ(r[12], "TREDC N1 31/12/2005-31/12/2005 ore=18 1337.54 0.00 kb1=0 kb2=18");
}

TEST_F(RitenutaOP, APeriodAcrossTheYearEndHasAThirteenthForEachYear) {
    Servizio(1, "15/11/2005", "15/02/2006");
    Calcola(1);
    // Each piece is priced in thirtieths of the month. 16 days in November give 1340 / 30 × 16.
    EXPECT_EQ(Righe(), QStringList({
                           "STIPE N1 15/11/2005-30/11/2005 ore=18 714.67 0.00 kb1=0 kb2=18",   // 1340 / 30 x 16
                           "STIPE N1 01/12/2005-31/12/2005 ore=18 1340.00 0.00 kb1=0 kb2=18",
                           "TREDC N1 31/12/2005-31/12/2005 ore=18 171.23 0.00 kb1=0 kb2=18",   // 59.56 + 111.67
                           "STIPE N1 01/01/2006-31/01/2006 ore=18 1420.00 0.00 kb1=0 kb2=18",
                           "STIPE N1 01/02/2006-15/02/2006 ore=18 710.00 0.00 kb1=0 kb2=18",   // 1420 / 30 x 15
                           "TREDC N1 15/02/2006-15/02/2006 ore=18 177.50 0.00 kb1=0 kb2=18",   // 118.33 + 59.17
                       }));
}

TEST_F(RitenutaOP, DaysServedInAMonth) {
    struct Caso {
        const char* nome;
        const char *dal, *al;
        std::vector<std::array<const char*, 3>> assenze;
        const char* base;
    };
    // Days served are capped at 30 and reduced by counted absence days. For example, a 28-day
    // stretch of a 29-day February gives 1540 / 30 × 28 = 1437.33, and an absence from 25/03 to
    // 02/04 takes 2 April days: 1640 / 30 × 28 = 1530.67.
    const Caso casi[] = {
        {"February 2008 served whole counts 30", "01/02/2008", "29/02/2008", {}, "1540.00"},
        {"February 2008 to the 28th counts 28", "01/02/2008", "28/02/2008", {}, "1437.33"},
        {"a February covered by absences counts 0", "01/02/2008", "29/02/2008", {{"01/02/2008", "29/02/2008", "01"}}, "0.00"},
        {"a one-day absence on the month's last day", "01/04/2008", "30/04/2008", {{"30/04/2008", "30/04/2008", "01"}},
         "1585.33"},
        {"code V reduces", "01/04/2008", "30/04/2008", {{"10/04/2008", "10/04/2008", "V"}}, "1585.33"},
        {"code 11 does not", "01/04/2008", "30/04/2008", {{"10/04/2008", "10/04/2008", "11"}}, "1640.00"},
        {"code 30 does not", "01/04/2008", "30/04/2008", {{"10/04/2008", "10/04/2008", "30"}}, "1640.00"},
        {"an absence around the piece counts only inside it", "01/04/2008", "30/04/2008",
         {{"25/03/2008", "02/04/2008", "01"}}, "1530.67"},
        {"31 days count 30", "01/03/2008", "31/03/2008", {}, "1540.00"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        a.dbLIQ().Execute("DELETE FROM LIQ");
        Servizio(1, c.dal, c.al);
        for (const auto& as : c.assenze) Assenza(as[0], as[1], as[2]);
        Calcola(1);
        const QStringList r = Righe();
        ASSERT_FALSE(r.isEmpty());
        // Field 4 of the row text is the base pay, KD1.
        EXPECT_EQ(r[0].section(' ', 4, 4), c.base);
    }
}

TEST_F(RitenutaOP, PayOfPartTimeAndOfAPeriodsOwnAmount) {
    struct Caso {
        const char* nome;
        const char* dal;
        QVariant ore;
        const char *qualifica, *livello;
        double kd6;
        const char* riga;
    };
    // Half time prices 18 of 36 hours. That gives 1140 / 2 = 570 and an IIS of 460 / 2 = 230.
    const Caso casi[] = {
        // 2002, level 3: 1130 + 10 and IIS 460; 18 hours of 36.
        {"half time gets half the base pay and half the IIS", "01/03/2002", 18, "A3", "3", 0,
         "STIPE N1 01/03/2002-31/03/2002 ore=18 570.00 230.00 kb1=0 kb2=36"},
        {"full time", "01/03/2002", 36, "A3", "3", 0, "STIPE N1 01/03/2002-31/03/2002 ore=36 1140.00 460.00 kb1=0 kb2=36"},
        {"no hours: not part time, and no hours on the rows", "01/03/2002", QVariant(), "A3", "3", 0,
         "STIPE N1 01/03/2002-31/03/2002 ore=NULL 1140.00 460.00 kb1=0 kb2=36"},
        {"level 3S is priced as 3", "01/03/2002", 36, "A3", "3S", 0,
         "STIPE N1 01/03/2002-31/03/2002 ore=36 1140.00 460.00 kb1=0 kb2=36"},
        {"a yearly own amount above 5000 gives its twelfth", "01/03/2006", 18, "D7", "7", 24000.004,
         "STIPE N1 01/03/2006-31/03/2006 ore=18 2000.00 0.00 kb1=0 kb2=18"},
        {"an own amount of 5000 is monthly", "01/03/2006", 18, "D7", "7", 5000,
         "STIPE N1 01/03/2006-31/03/2006 ore=18 5000.00 0.00 kb1=0 kb2=18"},
        {"without an own amount the tables give it", "01/03/2006", 18, "D7", "7", 0,
         "STIPE N1 01/03/2006-31/03/2006 ore=18 1420.00 0.00 kb1=0 kb2=18"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        a.dbLIQ().Execute("DELETE FROM LIQ");
        QDate fine = D(c.dal);
        // The service ends on the last day of its start month, so each case prices one whole
        // month.
        fine = QDate(fine.year(), fine.month(), fine.daysInMonth());
        Servizio(1, c.dal, DataTesto::Italiana(fine).toLatin1().constData(), c.ore, 0, c.qualifica, c.livello, c.kd6);
        Calcola(1);
        EXPECT_EQ(Righe().value(0), c.riga);
    }
}

TEST_F(RitenutaOP, OnlyPeriodsWithNothingWithheldOwe) {
    // A withheld period owes nothing, yet it still writes its month and its thirteenth.
    Servizio(1, "01/03/2002", "31/03/2002", 36, 1, "A3", "3");
    EXPECT_EQ(Calcola(1), 0);
    EXPECT_EQ(Righe().size(), 2);
    a.dbLIQ().Execute("DELETE FROM LIQ");
    Servizio(1, "01/03/2002", "31/03/2002", 36, 0, "A3", "3");
    // 1140 x 0.02 = 22.80 and 460 x 0.012 = 5.52 a month; the thirteenth
    // 95 and 38.33: 1.90 and 0.46.
    EXPECT_DOUBLE_EQ(Calcola(1), 30.68);
}

// Settlement 2 has two periods, each with its own "STIPE" and "TREDC", which makes 4 rows. 28.40 +
// 2.37 = 30.77.
TEST_F(RitenutaOP, AllSettlementsReplaceTheRowsOfAnEarlierCall) {
    Servizio(1, "01/03/2005", "31/03/2005");
    Servizio(2, "01/03/2006", "31/03/2006");
    Servizio(2, "01/01/2006", "31/01/2006", 18, 1);
    // Each period has its own thirteenth; the withheld January owes
    // nothing, March 1420 x 0.02 = 28.40 and its thirteenth 118.33 x 0.02
    // = 2.37.
    EXPECT_DOUBLE_EQ(Calcola(2), 30.77);
    EXPECT_EQ(Righe().size(), 4);
    EXPECT_EQ(Righe().filter(" N1 ").size(), 0);
    // Calcola(0) walks every settlement and replaces all family-4 rows: 2 for settlement 1 and 4
    // for settlement 2. Calling Calcola(1) afterwards leaves only settlement 1's two rows.
    Calcola(0);
    const QStringList r = Righe();
    EXPECT_EQ(r.size(), 6);
    EXPECT_EQ(r.filter(" N1 ").size(), 2);
    EXPECT_EQ(r.filter(" N2 ").size(), 4);
    EXPECT_TRUE(r[0].startsWith("STIPE N1"));   // in order of settlement number
    Calcola(1);
    EXPECT_EQ(Righe().size(), 2);
}

TEST_F(RitenutaOP, NothingToWalkGivesNoRowAndZero) {
    // Without services, settlement 0 and an unknown settlement both return 0 and write no row.
    EXPECT_EQ(Calcola(0), 0);
    EXPECT_EQ(Calcola(5), 0);
    EXPECT_TRUE(Righe().isEmpty());
}

TEST_F(RitenutaOP, AMissingPayRowLeavesTheEarlierRows) {
    Servizio(1, "01/03/2005", "31/03/2005");
    Calcola(1);
    const QStringList prima = Righe();
    Servizio(1, "01/04/2005", "30/04/2005", 18, 0, "D7", "9");
    // A level missing from the tables throws ParametroMancante. The rows of the previous
    // successful call stay untouched.
    EXPECT_THROW(Calcola(1), ModuloImporti::ParametroMancante);
    EXPECT_EQ(Righe(), prima);
}

TEST(RitenutaOPGiorni, CountedAbsenceDays) {
    auto assenza = [](const char* dal, const char* al, const char* codice) {
        RigaLIQ r;
        r.TREK = "Ass";
        r.DX1 = D(dal);
        if (al) r.DX2 = D(al);
        r.S1 = QString::fromLatin1(codice);
        return r;
    };
    const std::vector<RigaLIQ> assenze = {assenza("28/03/2008", "03/04/2008", "01"), assenza("10/04/2008", nullptr, "05"),
                                          assenza("12/04/2008", "13/04/2008", "29x"), assenza("14/04/2008", "14/04/2008", "ML50%"),
                                          assenza("15/04/2008", "15/04/2008", "30"), assenza("16/04/2008", "16/04/2008", "11"),
                                          assenza("17/04/2008", "17/04/2008", "011")};
    // 3 + 1 + 2 + 1 ("ML50%" is 0) + 1 ("011" is 11 as a number, not the
    // code "11").
    EXPECT_EQ(GiorniAssenza(assenze, D("01/04/2008"), D("30/04/2008")), 8);
    // In March only 28/03 to 31/03 of the first absence falls in the window, which gives 4.
    EXPECT_EQ(GiorniAssenza(assenze, D("01/03/2008"), D("31/03/2008")), 4);
    // An empty list counts no days.
    EXPECT_EQ(GiorniAssenza({}, D("01/03/2008"), D("31/03/2008")), 0);
}

}  // namespace
