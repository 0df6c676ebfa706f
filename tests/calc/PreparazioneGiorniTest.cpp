// One calendar month of a settlement: the day table with its hours cap, the
// choice and the two kinds of prorating, and the aggregation into periods
// and the month summary. The month rows are built here directly; their
// "qualification" is the hours class itself, so each case says its classes.
#include "calc/Preparazione.h"

#include "frame/Libreria.h"
#include "staff/DataTesto.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Preparazione;

// Takes day, month and year, the order in which the test dates are written, and passes them to
// QDate as year, month, day.
QDate D(int g, int m, int a) { return QDate(a, m, g); }

// Builds one service row: FLIK 3 and TREK "Mese", the span DX1 to DX2, the daily hours, the
// amounts KD1 to KD4, the class as text in S3 and the day code in S4, which defaults to "XX".
RigaLIQ Mese(const QDate& dal, const QDate& al, double ore, int classe, double kd1 = 1000, double kd2 = 100,
             double kd3 = 50, double kd4 = 90, const QString& codice = "XX") {
    RigaLIQ r;
    r.FLIK = 3;
    r.TREK = "Mese";
    r.DX1 = dal;
    r.DX2 = al;
    r.Ore = ore;
    r.KD1 = kd1;
    r.KD2 = kd2;
    r.KD3 = kd3;
    r.KD4 = kd4;
    r.S3 = QString::number(classe);
    r.S4 = codice;
    r.Nota = "";
    return r;
}

// Builds one absence row over DX1 to DX2, with its code in S1.
RigaLIQ Assenza(const QDate& dal, const QDate& al, const QString& codice) {
    RigaLIQ r;
    r.FLIK = 3;
    r.TREK = "Assenza";
    r.DX1 = dal;
    r.DX2 = al;
    r.S1 = codice;
    return r;
}

// Reads the qualification text as the hours class: "18" becomes class 18 and "0" becomes class 0,
// which CreaRighePX08 rejects.
const ClasseQualifica kClasse = [](const QString& q) { return q.toInt(); };

// Builds the day rows from month rows and absence rows using kClasse; every test starts here.
std::vector<RigaLIQ> Giorni(const std::vector<RigaLIQ>& mesi, const std::vector<RigaLIQ>& assenze = {}) {
    return CreaRighePX08(mesi, assenze, kClasse);
}

// Keeps the rows of one day in the order they appear in px08.
std::vector<RigaLIQ> DelGiorno(const std::vector<RigaLIQ>& px08, const QDate& d) {
    std::vector<RigaLIQ> v;
    for (const RigaLIQ& r : px08)
        if (r.DX1 == d) v.push_back(r);
    return v;
}

// ---------------------------------------------------------------------------
// Hours cap and mixed classes

struct Voce { double ore; int classe; };
// One cap case. Each entry becomes a month row on the same single day, and the expected rows give
// each resulting row's hours and class after the cap, plus the day total KB2.
struct CasoLimite {
    const char* nome;
    std::vector<Voce> voci;           // one service each, all on 1 April 2009
    std::vector<Voce> attese;         // rows of the day: hours and class
    int totale;                       // KB2 of the day's rows
};

TEST(PreparazioneGiorni, HoursCapAndMixedClasses) {
    // In these cases an excess over the limit is taken evenly from the entries. 18 + 12 is 6 over
    // 24, so each loses 3 and they become 15 and 9; 18 + 18 becomes 12 + 12. 30 + 12 comes out as
    // 24 and 6, which is 30 in all.
    const CasoLimite casi[] = {
        {"two class-18 services of 18 and 12", {{18, 18}, {12, 18}}, {{15, 18}, {9, 18}}, 24},
        {"two class-18 services of 18", {{18, 18}, {18, 18}}, {{12, 18}, {12, 18}}, 24},
        {"class 24 and class 25 are read as class 24", {{24, 24}, {6, 25}}, {{21, 24}, {3, 24}}, 24},
        {"the passes stop at the first entry within its own limit", {{30, 30}, {12, 18}}, {{24, 30}, {6, 18}}, 30},
        {"a day led by class 36 is not capped", {{36, 36}, {12, 18}}, {{36, 36}, {12, 18}}, 48},
        {"mixed 25 and 24 turn the following entries to 24 as well", {{10, 25}, {10, 24}, {2, 36}},
         {{10, 24}, {10, 24}, {2, 24}}, 22},
        {"same class 24 twice: no change of class, capped to 24", {{24, 24}, {6, 24}}, {{21, 24}, {3, 24}}, 24},
        // The cap takes all hours off the first entry; the uncapped one
        // after it keeps its row.
        {"an entry capped to nothing leaves the entries after it", {{6, 18}, {36, 36}}, {{36, 36}}, 36},
        {"a service without hours gives no row", {{0, 18}, {18, 18}}, {{18, 18}}, 18},
    };
    for (const CasoLimite& c : casi) {
        SCOPED_TRACE(c.nome);
        std::vector<RigaLIQ> mesi;
        for (const Voce& v : c.voci) mesi.push_back(Mese(D(1, 4, 2009), D(1, 4, 2009), v.ore, v.classe));
        const auto righe = Giorni(mesi);
        // The row count is checked first so that the loop cannot index past either vector. Entries
        // capped to nothing, or without hours, leave no row.
        ASSERT_EQ(righe.size(), c.attese.size());
        for (size_t i = 0; i < righe.size(); ++i) {
            EXPECT_EQ(righe[i].Ore, c.attese[i].ore) << "entry " << i;
            EXPECT_EQ(righe[i].KB1, c.attese[i].classe) << "entry " << i;
            EXPECT_EQ(righe[i].KB2, c.totale) << "entry " << i;
        }
    }
}

// Fourteen 2-hour services on every day of April give 14 rows per day, 420 in all, with none
// dropped. KB2 is the day total, 14 × 2 = 28, and the rows keep the month rows' order, as KD1 =
// 100 + i shows.
TEST(PreparazioneGiorni, ADayWithManyServicesKeepsEveryEntry) {
    std::vector<RigaLIQ> mesi;
    for (int i = 0; i < 14; ++i) mesi.push_back(Mese(D(1, 4, 2009), D(30, 4, 2009), 2, 36, 100 + i));
    const auto righe = Giorni(mesi);
    ASSERT_EQ(righe.size(), 14u * 30u);
    const auto primo = DelGiorno(righe, D(1, 4, 2009));
    ASSERT_EQ(primo.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(primo[i].KD1, 100 + i);   // in the order of the month rows
        EXPECT_EQ(primo[i].KB2, 28);
    }
}

// Only the 11 days from 10 to 20 April get rows, so the absence on 16 May leaves nothing. A row
// copies the month row's amounts and day code. On absence days it also takes Nota "AA" and the
// absence code in S1. On the 12th, covered by two absences, the later code "05" wins, and code "0"
// marks nothing.
TEST(PreparazioneGiorni, DayRowsCarryTheMonthAmountsAndTheAbsenceMarks) {
    const auto righe = Giorni({Mese(D(10, 4, 2009), D(20, 4, 2009), 18, 18, 1000, 100, 50, 90, "SB")},
                              {Assenza(D(1, 4, 2009), D(12, 4, 2009), "01"), Assenza(D(12, 4, 2009), D(12, 4, 2009), "05"),
                               Assenza(D(15, 4, 2009), D(15, 4, 2009), "0"), Assenza(D(16, 5, 2009), D(16, 5, 2009), "01")});
    ASSERT_EQ(righe.size(), 11u);   // only the days a month row covers
    const RigaLIQ& r = righe.front();
    EXPECT_EQ(r.TREK, "PX08");
    EXPECT_EQ(r.FLIK, 3);
    EXPECT_EQ(r.DX1, D(10, 4, 2009));
    EXPECT_EQ(std::make_tuple(r.KD1, r.KD2, r.KD3, r.KD4), std::make_tuple(1000.0, 100.0, 50.0, 90.0));
    EXPECT_EQ(r.S4, "SB");
    EXPECT_EQ(r.Nota, "AA");
    EXPECT_EQ(r.S1, "01");
    EXPECT_EQ(DelGiorno(righe, D(12, 4, 2009)).front().S1, "05");   // the later absence's code
    EXPECT_EQ(DelGiorno(righe, D(13, 4, 2009)).front().Nota, "");
    EXPECT_EQ(DelGiorno(righe, D(13, 4, 2009)).front().S1, "");
    EXPECT_EQ(DelGiorno(righe, D(15, 4, 2009)).front().Nota, "");   // code "0" marks nothing
}

// A qualification read as class 0 stops the build with DatoMancante. Its text names the month
// row's start date and the word "qualifica".
TEST(PreparazioneGiorni, AServiceWithoutQualificationCannotBeProrated) {
    try {
        Giorni({Mese(D(1, 4, 2009), D(30, 4, 2009), 18, 0)});
        FAIL() << "no error";
    } catch (const DatoMancante& e) {
        EXPECT_TRUE(e.Description().contains("01/04/2009")) << e.Description().toStdString();
        EXPECT_TRUE(e.Description().contains("qualifica")) << e.Description().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Choice of the prorating

TEST(PreparazioneGiorni, ChoiceOfTheProrating) {
    struct Caso {
        const char* nome;
        std::vector<RigaLIQ> mesi;
        std::vector<RigaLIQ> assenze;
        bool uniforme;
    };
    // Each non-uniform case differs from the first in one way: an absence, the hours, KD1 by 0.01,
    // the day code, or a second service on one day. A later start date alone keeps the month
    // uniform.
    const Caso casi[] = {
        {"one service on every day", {Mese(D(1, 4, 2009), D(30, 4, 2009), 18, 18)}, {}, true},
        {"one service starting on the 10th", {Mese(D(10, 4, 2009), D(30, 4, 2009), 18, 18)}, {}, true},
        {"an absence day", {Mese(D(1, 4, 2009), D(30, 4, 2009), 18, 18)}, {Assenza(D(30, 4, 2009), D(30, 4, 2009), "01")}, false},
        {"hours change", {Mese(D(1, 4, 2009), D(15, 4, 2009), 18, 18), Mese(D(16, 4, 2009), D(30, 4, 2009), 12, 18)}, {}, false},
        {"base pay changes by a cent",
         {Mese(D(1, 4, 2009), D(15, 4, 2009), 18, 18, 1000), Mese(D(16, 4, 2009), D(30, 4, 2009), 18, 18, 1000.01)}, {}, false},
        {"day code changes",
         {Mese(D(1, 4, 2009), D(15, 4, 2009), 18, 18), Mese(D(16, 4, 2009), D(30, 4, 2009), 18, 18, 1000, 100, 50, 90, "SB")},
         {},
         false},
        {"two services on a later day", {Mese(D(1, 4, 2009), D(30, 4, 2009), 12, 18), Mese(D(20, 4, 2009), D(20, 4, 2009), 6, 18)}, {}, false},
        // Only hours, base pay, day code and absences count: the other
        // amounts may change within a uniform month.
        {"IIS changes",
         {Mese(D(1, 4, 2009), D(15, 4, 2009), 18, 18, 1000, 100), Mese(D(16, 4, 2009), D(30, 4, 2009), 18, 18, 1000, 200)}, {}, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        auto righe = Giorni(c.mesi, c.assenze);
        ScegliRipartizione(righe);
        // After ScegliRipartizione, a uniform month is recognised by "UNICO" in the first row's
        // S1.
        EXPECT_EQ(righe.front().S1 == "UNICO", c.uniforme);
    }
}

TEST(PreparazioneGiorni, UniformMonthPutsTheWholeMonthOnItsFirstDay) {
    struct Caso {
        const char* nome;
        RigaLIQ mese;
        double kd1, kd2, kd3, kd4;
    };
    const double k1 = 1000, k2 = 100, k3 = 50, k4 = 90;
    // For class 18 with 20 hours, the 2 extra hours are paid at (1000 + 100) / 18 each, so KD1 =
    // 1000 + 122.22 = 1122.22 and KD4 = 90 / 18 × 20 = 100. With 12 hours all four amounts scale
    // by 12/18. Class 36 keeps whole amounts even when it starts on the 10th, and day code "SB"
    // zeroes KD3.
    const Caso casi[] = {
        // Class 18 above 18 hours: the extra hours are paid on base pay and
        // IIS together; IIS and KD3 stay whole.
        {"class 18 with 20 hours", Mese(D(1, 4, 2009), D(30, 4, 2009), 20, 18), k1 + (k1 + k2) / 18 * 2, k2, k3, k4 / 18 * 20},
        {"class 18 with 12 hours", Mese(D(1, 4, 2009), D(30, 4, 2009), 12, 18), k1 / 18 * 12, k2 / 18 * 12, k3 / 18 * 12,
         k4 / 18 * 12},
        {"class 36 full time from the 10th", Mese(D(10, 4, 2009), D(30, 4, 2009), 36, 36), k1, k2, k3, k4},
        {"group 6 pays no KD3", Mese(D(1, 4, 2009), D(30, 4, 2009), 18, 18, k1, k2, k3, k4, "SB"), k1, k2, 0, k4},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        auto righe = Giorni({c.mese});
        ScegliRipartizione(righe);
        const RigaLIQ& r = righe.front();
        EXPECT_EQ(r.S1, "UNICO");
        EXPECT_DOUBLE_EQ(r.KD1, c.kd1);
        EXPECT_DOUBLE_EQ(r.KD2, c.kd2);
        EXPECT_DOUBLE_EQ(r.KD3, c.kd3);
        EXPECT_DOUBLE_EQ(r.KD4, c.kd4);
        // Every row after the first must hold zeros, so the month's amounts sit on the first row
        // alone.
        for (size_t i = 1; i < righe.size(); ++i)
            EXPECT_EQ(std::make_tuple(righe[i].KD1, righe[i].KD2, righe[i].KD3, righe[i].KD4), std::make_tuple(0.0, 0.0, 0.0, 0.0));
    }
}

TEST(PreparazioneGiorni, PerDayProratingOfConcurrentServices) {
    // A 31-day month: 20 hours all month, a second class-18 service of 4
    // hours from the 16th (day total 24: no cap).
    auto righe = Giorni({Mese(D(1, 3, 2009), D(31, 3, 2009), 20, 18, 1000, 100, 50, 90),
                         Mese(D(16, 3, 2009), D(31, 3, 2009), 4, 18, 800, 80, 40, 70)});
    ScegliRipartizione(righe);
    // That is 31 rows for the first service and 16 for the second, covering days 16 to 31.
    ASSERT_EQ(righe.size(), 31u + 16u);
    const RigaLIQ& venti = righe.front();
    // Per day, the 20-hour service pays KD1 and KD4 at 20/18 of a 31st, while KD2 and KD3 are only
    // divided by 31. So here the extra hours raise KD1 alone, with no share of KD2.
    EXPECT_DOUBLE_EQ(venti.KD1, 1000.0 / 31 / 18 * 20);
    EXPECT_DOUBLE_EQ(venti.KD2, 100.0 / 31);
    EXPECT_DOUBLE_EQ(venti.KD3, 50.0 / 31);
    EXPECT_DOUBLE_EQ(venti.KD4, 90.0 / 31 / 18 * 20);
    // The second service is the day's last row. Below 18 hours, all four of its amounts scale by
    // 4/18.
    const RigaLIQ quattro = DelGiorno(righe, D(16, 3, 2009)).back();
    EXPECT_EQ(quattro.Ore, 4);
    EXPECT_DOUBLE_EQ(quattro.KD1, 800.0 / 31 / 18 * 4);
    EXPECT_DOUBLE_EQ(quattro.KD2, 80.0 / 31 / 18 * 4);
    EXPECT_DOUBLE_EQ(quattro.KD3, 40.0 / 31 / 18 * 4);
    EXPECT_DOUBLE_EQ(quattro.KD4, 70.0 / 31 / 18 * 4);
}

// Checks the month's divisor. A 28-day February with an absence counts 30, and without one counts
// 28. Only days that have rows count, so service up to 20 April divides by 20. KD4 on "XX" rows is
// paid from 16 such days in April, but from 15 in February.
TEST(PreparazioneGiorni, DaysOfTheMonthAndTheThirteenthShareInThePerDayProrating) {
    struct Caso {
        const char* nome;
        std::vector<RigaLIQ> mesi;
        std::vector<RigaLIQ> assenze;
        double giorni;        // the divisor of the month
        bool tredicesima;     // KD4 paid on the "XX" rows
    };
    // A second service on one day makes each month non-uniform.
    auto extra = [](const QDate& d) { return Mese(d, d, 6, 36); };
    const Caso casi[] = {
        {"February of 28 days with an absence counts 30",
         {Mese(D(1, 2, 2009), D(28, 2, 2009), 36, 36)}, {Assenza(D(10, 2, 2009), D(10, 2, 2009), "01")}, 30, true},
        {"February of 28 days without absences counts 28",
         {Mese(D(1, 2, 2009), D(28, 2, 2009), 36, 36), extra(D(5, 2, 2009))}, {}, 28, true},
        {"days without rows do not count", {Mese(D(1, 4, 2009), D(20, 4, 2009), 36, 36), extra(D(5, 4, 2009))}, {}, 20, true},
        {"15 XX days in April: no share", {Mese(D(1, 4, 2009), D(15, 4, 2009), 36, 36), extra(D(5, 4, 2009))}, {}, 15, false},
        {"16 XX days in April: share", {Mese(D(1, 4, 2009), D(16, 4, 2009), 36, 36), extra(D(5, 4, 2009))}, {}, 16, true},
        {"15 XX days in February: share", {Mese(D(1, 2, 2009), D(15, 2, 2009), 36, 36), extra(D(5, 2, 2009))}, {}, 15, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        auto righe = Giorni(c.mesi, c.assenze);
        ScegliRipartizione(righe);
        const RigaLIQ& r = righe.front();
        EXPECT_NE(r.S1, "UNICO");
        // With 36 hours of class 36 the hour factor is 1, so KD1 is simply 1000 divided by the
        // month's divisor.
        EXPECT_DOUBLE_EQ(r.KD1, 1000.0 / c.giorni / 36 * 36);
        EXPECT_DOUBLE_EQ(r.KD4, c.tredicesima ? 90.0 / c.giorni / 36 * 36 : 0.0);
    }
}

// A 20-hour class-18 service with day code "SB" (group 6) runs all April, and a 4-hour class-36
// service on the 1st makes the month non-uniform. The last row pays KD1 at 20/18 of a 30th and KD2
// at a 30th, pays no KD3, and sets KD4 to a twelfth of KD1 + KD2 rather than using the month's 90.
TEST(PreparazioneGiorni, PerDayProratingOfClass18AboveEighteenAndOfGroup6) {
    auto righe = Giorni({Mese(D(1, 4, 2009), D(30, 4, 2009), 20, 18, 1000, 100, 50, 90, "SB"),
                         Mese(D(1, 4, 2009), D(1, 4, 2009), 4, 36)});
    ScegliRipartizione(righe);
    const RigaLIQ& r = righe.back();   // the group-6 service on the 30th
    EXPECT_EQ(r.Ore, 20);
    EXPECT_DOUBLE_EQ(r.KD1, 1000.0 / 30 / 18 * 20);
    EXPECT_DOUBLE_EQ(r.KD2, 100.0 / 30);
    EXPECT_EQ(r.KD3, 0);
    EXPECT_DOUBLE_EQ(r.KD4, (r.KD1 + r.KD2) / 12);
}

// ---------------------------------------------------------------------------
// Aggregation

std::vector<RigaLIQ> Mese30(const std::vector<RigaLIQ>& mesi, const std::vector<RigaLIQ>& assenze = {}) {
    // Runs the three steps in the order each needs the previous one's output: day rows, then their
    // prorating, then aggregation under NumVox 7.
    auto righe = Giorni(mesi, assenze);
    ScegliRipartizione(righe);
    return ScegliAggregazione(7, righe);
}

// The absence from 10 to 12 April splits the month into a work period, an absence period and a
// second work period, followed by a "Retr" summary row.
TEST(PreparazioneGiorni, AbsenceDaysSplitTheMonthIntoPeriods) {
    const auto righe = Mese30({Mese(D(1, 4, 2009), D(30, 4, 2009), 18, 18, 1500, 0, 164, 125)},
                              {Assenza(D(10, 4, 2009), D(12, 4, 2009), "05")});
    ASSERT_EQ(righe.size(), 4u);
    struct Atteso { QDate dal, al; const char *nota, *s1, *s2, *s3; double kd1, kd3, kd4; };
    // 9 and 18 days of 30: 1500 x 9/30 = 450, x 18/30 = 900.
    const Atteso attesi[] = {
        {D(1, 4, 2009), D(9, 4, 2009), "", "", "P", "S", 450, 49.2, 37.5},
        {D(10, 4, 2009), D(12, 4, 2009), "AA", "05", "A", "N", 0, 0, 0},
        {D(13, 4, 2009), D(30, 4, 2009), "", "", "P", "S", 900, 98.4, 75},
    };
    // KD3 and KD4 follow the same shares: 164 × 9/30 = 49.2 and 125 × 9/30 = 37.5, doubled for the
    // 18-day period. Work periods carry S2 "P" and S3 "S"; the absence period carries "A", "N",
    // the "AA" mark, its code and no amounts.
    for (int i = 0; i < 3; ++i) {
        const RigaLIQ& r = righe[i];
        const Atteso& a = attesi[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.TREK, "Invio");
        EXPECT_EQ(r.FLIK, 3);
        EXPECT_EQ(r.NumVox, 7);
        EXPECT_EQ(r.DX1, a.dal);
        EXPECT_EQ(r.DX2, a.al);
        EXPECT_EQ(r.Ore, 18);
        EXPECT_EQ(r.KB1, 18);
        EXPECT_EQ(r.Nota, a.nota);
        EXPECT_EQ(r.S1, a.s1);
        EXPECT_EQ(r.S2, a.s2);
        EXPECT_EQ(r.S3, a.s3);
        EXPECT_DOUBLE_EQ(r.KD1, a.kd1);
        EXPECT_EQ(r.KD2, 0);
        EXPECT_DOUBLE_EQ(r.KD3, a.kd3);
        EXPECT_DOUBLE_EQ(r.KD4, a.kd4);
    }
    // The summary spans the whole month. It holds KB2 = 30 days, KD6 = the 3 absence days, S1 =
    // the absence code, Nota "+OP", and the sums of the periods, for example 450 + 900 = 1350.
    const RigaLIQ& retr = righe[3];
    EXPECT_EQ(retr.TREK, "Retr");
    EXPECT_EQ(retr.NumVox, 7);
    EXPECT_EQ(retr.DX1, D(1, 4, 2009));
    EXPECT_EQ(retr.DX2, D(30, 4, 2009));
    EXPECT_EQ(retr.Ore, 18);
    EXPECT_EQ(retr.KB1, 18);
    EXPECT_EQ(retr.KB2, 30);
    EXPECT_EQ(retr.KD6, 3);
    EXPECT_EQ(retr.S1, "05");
    EXPECT_EQ(retr.Nota, "+OP");
    EXPECT_EQ(retr.S2, "");
    EXPECT_EQ(retr.S3, "");
    EXPECT_DOUBLE_EQ(retr.KD1, 1350);
    EXPECT_DOUBLE_EQ(retr.KD3, 147.6);
    EXPECT_DOUBLE_EQ(retr.KD4, 112.5);
}

TEST(PreparazioneGiorni, MonthSummaryHoursAndClass) {
    struct Caso {
        const char* nome;
        std::vector<RigaLIQ> mesi;
        size_t periodi;
        double ore;
        int classe;
        int giorni;
    };
    // The summary keeps hours and class only when all periods share them, and sets them to 0
    // otherwise. KB2 counts from the first to the last day of service, so the gap on 10 April
    // still counts and 1 to 20 April gives 20. A change of KD1 (900 against 1000) does not start a
    // new period.
    const Caso casi[] = {
        {"a second service from the 16th changes the hours",
         {Mese(D(1, 4, 2009), D(30, 4, 2009), 12, 18), Mese(D(16, 4, 2009), D(30, 4, 2009), 6, 18)}, 2, 0, 18, 30},
        {"periods of different classes",
         {Mese(D(1, 4, 2009), D(15, 4, 2009), 12, 18), Mese(D(16, 4, 2009), D(30, 4, 2009), 10, 36)}, 2, 0, 0, 30},
        // A day without service between days of equal hours stays inside
        // the period and counts in the month's days.
        {"a day without service inside a period",
         {Mese(D(1, 4, 2009), D(9, 4, 2009), 12, 18), Mese(D(11, 4, 2009), D(20, 4, 2009), 12, 18, 900)}, 1, 12, 18, 20},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto righe = Mese30(c.mesi);
        ASSERT_EQ(righe.size(), c.periodi + 1);
        const RigaLIQ& retr = righe.back();
        EXPECT_EQ(retr.Ore, c.ore);
        EXPECT_EQ(retr.KB1, c.classe);
        EXPECT_EQ(retr.KB2, c.giorni);
        EXPECT_EQ(retr.KD6, 0);
    }
}

TEST(PreparazioneGiorni, ADayOfTwoServicesSumsTheirHoursAndAmounts) {
    // 12 + 6 hours of class 18 every day, non-uniform: one period of 18
    // hours whose class is the first service's.
    const auto righe = Mese30({Mese(D(1, 4, 2009), D(30, 4, 2009), 12, 18, 900, 0, 0, 0),
                               Mese(D(1, 4, 2009), D(30, 4, 2009), 6, 36, 1800, 0, 0, 0)});
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0].Ore, 18);
    // The result is one period and its summary.
    EXPECT_EQ(righe[0].KB1, 18);
    // KD1 for the month is 900 × 12/18 + 1800 × 6/36 = 600 + 300, with each service scaled by its
    // own class.
    EXPECT_DOUBLE_EQ(righe[0].KD1, 900.0 * 12 / 18 + 1800.0 * 6 / 36);
}

TEST(PreparazioneGiorni, UniformMonthGivesOnePeriodAndItsSummary) {
    // A uniform service from 10 to 25 April gives one period whose KD1 is 1000.005 / 18 × 12,
    // rounded to the cent by Arrotonda2. The summary copies its span, hours, class and amounts,
    // with KB2 = 16 days and no absence days.
    const auto righe = Mese30({Mese(D(10, 4, 2009), D(25, 4, 2009), 12, 18, 1000.005, 10, 20, 30)});
    ASSERT_EQ(righe.size(), 2u);
    const RigaLIQ& invio = righe[0];
    EXPECT_EQ(invio.TREK, "Invio");
    EXPECT_EQ(invio.DX1, D(10, 4, 2009));
    EXPECT_EQ(invio.DX2, D(25, 4, 2009));
    EXPECT_EQ(invio.Ore, 12);
    EXPECT_EQ(invio.KB1, 18);
    EXPECT_EQ(invio.KD1, Libreria::Arrotonda2(1000.005 / 18 * 12));
    EXPECT_EQ(invio.Nota, "");
    EXPECT_EQ(invio.S1, "");
    EXPECT_EQ(invio.S2, "P");
    EXPECT_EQ(invio.S3, "S");
    const RigaLIQ& retr = righe[1];
    EXPECT_EQ(retr.TREK, "Retr");
    EXPECT_EQ(std::make_tuple(retr.DX1, retr.DX2, retr.Ore, retr.KB1), std::make_tuple(invio.DX1, invio.DX2, invio.Ore, invio.KB1));
    EXPECT_EQ(std::make_tuple(retr.KD1, retr.KD2, retr.KD3, retr.KD4), std::make_tuple(invio.KD1, invio.KD2, invio.KD3, invio.KD4));
    EXPECT_EQ(retr.KB2, 16);
    EXPECT_EQ(retr.KD6, 0);
    EXPECT_EQ(retr.Nota, "+OP");
}

TEST(PreparazioneGiorni, PeriodsAreRoundedOnceAndTheSummaryAfterEveryAddition) {
    // Two one-day periods worth 0.125 each (per-day rows as the prorating
    // leaves them): each period rounds up to 0.13, and the summary adds the
    // rounded periods.
    std::vector<RigaLIQ> px08;
    // The PX08 rows are built by hand, so AggregaRighePX08 is exercised without the earlier steps.
    for (int g : {1, 2}) {
        RigaLIQ r;
        r.FLIK = 3;
        r.TREK = "PX08";
        r.DX1 = D(g, 4, 2009);
        r.Ore = g;   // the hours differ: two periods
        r.KB1 = 36;
        r.KB2 = g;
        r.KD1 = 0.125;
        r.Nota = "";
        r.S1 = "";
        r.S4 = "XX";
        px08.push_back(r);
    }
    const auto righe = AggregaRighePX08(1, px08);
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_DOUBLE_EQ(righe[0].KD1, 0.13);
    EXPECT_DOUBLE_EQ(righe[1].KD1, 0.13);
    // 0.13 + 0.13 = 0.26, whereas rounding the raw sum once would give 0.25.
    EXPECT_DOUBLE_EQ(righe[2].KD1, 0.26);
    // An empty day table produces no period and no summary row.
    EXPECT_TRUE(ScegliAggregazione(1, {}).empty());
}

}  // namespace
