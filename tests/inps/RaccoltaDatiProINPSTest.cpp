// The INPS collection: the month cases worked by hand with flat pay
// amounts (base 1800 a month for level "7", 2400 for "6E", fixed amount
// 120), the week numbering, the level mapping, and the collection of one
// invented staff member from the sample archive with hand-worked rows.
#include "inps/RaccoltaDatiProINPS.h"

#include "calc/ModuloImporti.h"
#include "fixtures/ArchivioCampione.h"
#include "staff/DataTesto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

using namespace RaccoltaDatiProINPS;

QDate D(const char* testo) { return DataTesto::Leggi(QString::fromLatin1(testo)); }

Importi ImportiPiatti() {
    Importi i;
    i.Tabellare = [](const QDate&, const QString& livello) { return livello == QLatin1String("6E") ? 2400.0 : 1800.0; };
    i.Fisso = [](int, const QString&, const QString&) { return 120.0; };
    return i;
}

RigaABC Servizio(const char* dal, const char* al, int ore, const char* livello = "7", int oreBase = 18) {
    RigaABC r;
    r.TREK = QStringLiteral("1");
    r.FLIK = 1;
    r.Tipo = QStringLiteral("STIP");
    r.DX1 = D(dal);
    r.DX2 = D(al);
    r.Ore = ore;
    r.Aliq = 100;
    r.Livello = QString::fromLatin1(livello);
    r.OreBase = oreBase;
    r.Qual = QStringLiteral("D7");
    return r;
}

RigaABC Assenza(const char* dal, const char* al, int aliq) {
    RigaABC r;
    r.TREK = QStringLiteral("3");
    r.Tipo = QStringLiteral("AM");
    r.DX1 = D(dal);
    r.DX2 = D(al);
    r.Aliq = aliq;
    r.Nota = QStringLiteral("X");
    return r;
}

// ---------------------------------------------------------------------------
// Month cases

TEST(RaccoltaDatiProINPS, MonthCasesWorkedByHand) {
    struct Caso {
        const char* nome;
        int mese, anno;
        std::vector<RigaABC> righe;
        int gg;
        double kd1, kd2;
    };
    const Caso casi[] = {
        // 1800 + 120 + 150: the whole month counts 30 days, whatever its length.
        {"whole 31-day month", 1, 2012, {Servizio("01/01/2012", "31/01/2012", 18)}, 30, 2070, 2070},
        {"from the 2nd of 31 days", 1, 2012, {Servizio("02/01/2012", "31/01/2012", 18)}, 30, 2070, 2070},
        {"to the 30th of 31 days", 1, 2012, {Servizio("01/01/2012", "30/01/2012", 18)}, 30, 2070, 2070},
        // 29/30: 1740 + 116 + 145.
        {"2nd to 30th of 30 days", 4, 2012, {Servizio("02/04/2012", "30/04/2012", 18)}, 29, 2001, 2070},
        // Groups 20 (less one: 19) at 100% and 11 at 50%:
        // 1140 + 76 + 95 = 1311; 330 + 22 + 27.5 = 379.5.
        {"20 days full, 11 at half",
         1,
         2012,
         {Servizio("01/01/2012", "31/01/2012", 18), Assenza("21/01/2012", "31/01/2012", 50)},
         30,
         1690.5,
         2070},
        // The unpaid days bring neither pay nor days.
        {"20 days full, 11 unpaid",
         1,
         2012,
         {Servizio("01/01/2012", "31/01/2012", 18), Assenza("21/01/2012", "31/01/2012", 0)},
         19,
         1311,
         2070},
        // A month entirely unpaid follows the same rule: no days, no pay.
        {"31 days unpaid",
         1,
         2012,
         {Servizio("01/01/2012", "31/01/2012", 18), Assenza("01/01/2012", "31/01/2012", 0)},
         0,
         0,
         2070},
        {"2nd to 30th of 30 days unpaid",
         4,
         2012,
         {Servizio("02/04/2012", "30/04/2012", 18), Assenza("01/04/2012", "30/04/2012", 0)},
         0,
         0,
         2070},
        // February 2013, 10 days level "7" and 18 of "6E" at 24 of 24 hours:
        // the larger group becomes 20. 600 + 40 + 50 = 690; 1600 + 80 +
        // 133.33 = 1813.33. Reference: average (180 + 432) / 28 = 21.86,
        // 22 hours of the first group's level: 146.67 + 2200 + 183.33.
        {"February with two levels",
         2,
         2013,
         {Servizio("01/02/2013", "10/02/2013", 18), Servizio("11/02/2013", "28/02/2013", 24, "6E", 24)},
         30,
         2503.33,
         2530},
        // A pay-run row crossing the month end counts only this month's
        // days: 10 days of a 30-day month.
        {"row from the month before",
         4,
         2012,
         {Servizio("15/03/2012", "10/04/2012", 18)},
         10,
         690,
         2070},
    };
    for (const Caso& c : casi) {
        const std::vector<RigaABC3> r = CalcolaMese(c.mese, c.anno, c.righe, ImportiPiatti());
        ASSERT_EQ(r.size(), 2u) << c.nome;
        EXPECT_EQ(r[0], (RigaABC3{c.anno, c.mese, 0, 0, 0, c.kd2})) << c.nome;
        EXPECT_EQ(r[1].GG, c.gg) << c.nome;
        EXPECT_DOUBLE_EQ(r[1].KD1, c.kd1) << c.nome;
        EXPECT_EQ(r[1].KD2, 0) << c.nome;
    }
}

TEST(RaccoltaDatiProINPS, AMonthWithoutAServiceDayWritesNothing) {
    // An end before the start, and a row without a level, leave no day.
    EXPECT_TRUE(CalcolaMese(1, 2012, {Servizio("20/01/2012", "10/01/2012", 18)}, ImportiPiatti()).empty());
    EXPECT_TRUE(CalcolaMese(1, 2012, {Servizio("01/01/2012", "31/01/2012", 18, "")}, ImportiPiatti()).empty());
}

TEST(RaccoltaDatiProINPS, ConcurrentContractsAddHoursUpToFullTime) {
    const std::pair<int, int> casi[] = {{9, 18}, {12, 18}, {6, 12}};
    for (const auto& [ore, attese] : casi) {
        TabellaGiorni g{};
        GiorniServizio(1, 2012, g,
                       {Servizio("01/01/2012", "31/01/2012", ore), Servizio("10/01/2012", "20/01/2012", ore)});
        EXPECT_EQ(g[9].Ore, ore) << ore;
        EXPECT_EQ(g[10].Ore, attese) << ore;
        EXPECT_EQ(g[20].Ore, attese) << ore;
    }
}

TEST(RaccoltaDatiProINPS, AverageHoursRoundHalvesToEven) {
    // First group at 18 of 18 hours; reference base 1800 x average / 18.
    const std::tuple<int, int, double> casi[] = {
        {9, 14, 1516.67},    // 13.5
        {11, 14, 1516.67},   // 14.5
        {13, 16, 1733.33},   // 15.5
    };
    Importi i = ImportiPiatti();
    i.Fisso = [](int, const QString&, const QString&) { return 0.0; };
    for (const auto& [seconde, media, kd2] : casi) {
        TabellaGiorni g{};
        GiorniServizio(1, 2012, g,
                       {Servizio("01/01/2012", "10/01/2012", 18), Servizio("11/01/2012", "20/01/2012", seconde)});
        EXPECT_DOUBLE_EQ(RetribuzioneRiferimento(1, 2012, g, i).KD2, kd2) << media;
    }
}

TEST(RaccoltaDatiProINPS, WeekNumbersRunFromTheFirstMonday) {
    const std::pair<const char*, int> casi[] = {
        {"01/01/2012", 0},    // the Sunday before the first Monday
        {"02/01/2012", 1},    // the first Monday
        {"08/01/2012", 1},
        {"09/01/2012", 2},
        {"31/12/2012", 53},
        {"01/01/2018", 1},    // the year opens on a Monday
        {"06/01/2013", 0},
    };
    for (const auto& [data, settimana] : casi) EXPECT_EQ(NumeroSettimana(D(data)), settimana) << data;
}

TEST(RaccoltaDatiProINPS, WeeksOfAMonthLeaveTheWeekCountedWithThePreviousMonth) {
    const RigaABC novembre = Servizio("01/11/2012", "30/11/2012", 18);
    struct Caso {
        const char* nome;
        std::vector<RigaABC> righe;
        int mese, anno, settimane;
    };
    const Caso casi[] = {
        {"no previous period", {novembre}, 11, 2012, 5},
        // 31/10/2012 is a Wednesday: Thursday 1 to Sunday 4 are not counted.
        {"ending on a Wednesday", {Servizio("01/10/2012", "31/10/2012", 18), novembre}, 11, 2012, 4},
        // 28/10/2012 is a Sunday: nothing is cleared.
        {"ending on a Sunday", {Servizio("01/10/2012", "28/10/2012", 18), novembre}, 11, 2012, 5},
        // December 2012 ends on a Monday: 1-6 January 2013 (week 0) go.
        {"across the year", {Servizio("01/12/2012", "31/01/2013", 18)}, 1, 2013, 4},
        // A row running on from the previous month: the same rule.
        {"one long row", {Servizio("01/10/2012", "30/11/2012", 18)}, 11, 2012, 4},
        // The previous month's service ends with the row that ends last,
        // not with the one that starts last.
        {"latest end",
         {Servizio("01/10/2012", "31/10/2012", 18), Servizio("08/10/2012", "10/10/2012", 18), novembre},
         11,
         2012,
         4},
    };
    for (const Caso& c : casi) EXPECT_EQ(SettimaneMese(c.mese, c.anno, c.righe).SS, c.settimane) << c.nome;
}

// The week number counted day by day from the year's first Monday, as a
// reference for the arithmetic one.
int SettimanaContandoIGiorni(const QDate& data) {
    QDate lunedi(data.year(), 1, 1);
    while (lunedi.dayOfWeek() != Qt::Monday) lunedi = lunedi.addDays(1);
    const qint64 giorni = lunedi.daysTo(data);
    return static_cast<int>((giorni >= 0 ? giorni / 7 : -((-giorni + 6) / 7)) + 1);
}

TEST(RaccoltaDatiProINPS, WeekNumbersMatchADayByDayCountOverTwentyYears) {
    for (QDate d(2010, 1, 1); d.year() < 2030; d = d.addDays(1))
        ASSERT_EQ(NumeroSettimana(d), SettimanaContandoIGiorni(d)) << d.toString(Qt::ISODate).toStdString();
}

// The rows found for a month through the index built once are those a scan
// of every row finds, in the same order, and the months and weeks computed
// from them are the same.
TEST(RaccoltaDatiProINPS, MonthIndexFindsWhatAScanOfEveryRowFinds) {
    RigaABC senzaFine = Servizio("01/03/2013", "31/03/2013", 18);
    senzaFine.DX2 = QDate();
    struct Caso {
        const char* nome;
        std::vector<RigaABC> righe;
    };
    const Caso casi[] = {
        {"a row over many months and a year end", {Servizio("15/09/2012", "10/02/2014", 18)}},
        {"rows on a month's first and last days",
         {Servizio("01/10/2012", "31/10/2012", 18), Servizio("30/11/2012", "01/12/2012", 12),
          Servizio("29/02/2012", "29/02/2012", 6)}},
        // Equal first days in the month keep table order; a row begun
        // earlier counts from the month's first day.
        {"overlapping rows",
         {Servizio("10/01/2013", "20/03/2013", 6), Servizio("01/02/2013", "28/02/2013", 12, "6E", 24),
          Servizio("01/01/2013", "15/02/2013", 9), Servizio("01/02/2013", "05/02/2013", 18)}},
        {"months without rows between two rows",
         {Servizio("01/01/2013", "31/01/2013", 18), Servizio("01/05/2013", "31/05/2013", 18)}},
        {"an end before the start and a row without an end",
         {Servizio("20/01/2013", "10/01/2013", 18), senzaFine, Servizio("05/03/2013", "25/03/2013", 12)}},
        // Absences reaching months without service, and one alone.
        {"absences",
         {Assenza("20/12/2012", "10/03/2013", 50), Servizio("01/01/2013", "31/01/2013", 18),
          Servizio("01/03/2013", "31/03/2013", 18), Assenza("05/03/2013", "06/03/2013", 0),
          Assenza("01/06/2013", "30/06/2013", 0)}},
    };
    for (const Caso& c : casi) {
        const IndiceMesi indice(c.righe);
        std::vector<RigaABC3> unoPerUno;
        for (QDate m(2012, 1, 1); m.year() < 2015; m = m.addMonths(1)) {
            const std::string dove = std::string(c.nome) + " " + m.toString(QStringLiteral("MM/yyyy")).toStdString();
            const RigheMese diretto = RigheDelMese(m.month(), m.year(), c.righe);
            const RigheMese& indicizzato = indice.Mese(m.month(), m.year());
            EXPECT_EQ(indicizzato.servizio, diretto.servizio) << dove;
            // A month without service keeps none of its absences: they
            // would change no day.
            EXPECT_EQ(indicizzato.assenze, diretto.servizio.empty() ? std::vector<const RigaABC*>{} : diretto.assenze)
                << dove;
            EXPECT_EQ(CalcolaMese(m.month(), m.year(), indicizzato, ImportiPiatti()),
                      CalcolaMese(m.month(), m.year(), c.righe, ImportiPiatti()))
                << dove;
            const QDate prima = m.addMonths(-1);
            EXPECT_EQ(SettimaneMese(m.month(), m.year(), indicizzato.servizio, indice.Mese(prima.month(), prima.year()).servizio),
                      SettimaneMese(m.month(), m.year(), c.righe))
                << dove;
            for (const RigaABC3& r : CalcolaMese(m.month(), m.year(), c.righe, ImportiPiatti())) unoPerUno.push_back(r);
        }
        // The whole pass computes its months one after another in one day
        // table: each as if computed alone.
        std::vector<RigaABC3> passata = CalcolaMesiPerLivello(c.righe, ImportiPiatti());
        std::stable_sort(passata.begin(), passata.end(),
                         [](const RigaABC3& x, const RigaABC3& y) { return std::tie(x.AA, x.MM) < std::tie(y.AA, y.MM); });
        EXPECT_EQ(passata, unoPerUno) << c.nome;
    }
}

TEST(RaccoltaDatiProINPS, OneReferenceAndOneDaysRowPerMonthWhateverTheLevels) {
    const std::vector<RigaABC> righe = {Servizio("01/02/2013", "10/02/2013", 18),
                                        Servizio("11/02/2013", "28/02/2013", 24, "6E", 24),
                                        Servizio("20/03/2013", "05/04/2013", 18, "")};
    const std::vector<RigaABC3> mesi = CalcolaMesiPerLivello(righe, ImportiPiatti());
    // February once; March and April only have a row without a level.
    ASSERT_EQ(mesi.size(), 2u);
    EXPECT_EQ(mesi[0].MM, 2);
    EXPECT_EQ(mesi[1].MM, 2);
    // Weeks go to every month with service, a level or not.
    const std::vector<RigaABC3> settimane = CalcolaSettimane(righe);
    ASSERT_EQ(settimane.size(), 3u);
    EXPECT_EQ(settimane[1].MM, 3);
    EXPECT_EQ(settimane[2].MM, 4);
}

// ---------------------------------------------------------------------------
// Levels

TEST(RaccoltaDatiProINPS, LevelCodesAndFullTimeHours) {
    struct Caso { const char* livello; double kd3; const char* codice; int ore; };
    const Caso cedolini[] = {{"1", 0, "6M", 25}, {"2", 0, "6E", 24}, {"I", 0, "6", 18}, {"7", 532.01, "6", 18},
                             {"7", 532.02, "7", 18}, {"7M", 0, "7M", 36}, {"3", 0, "3", 36}, {"", 0, "", 36}};
    for (const Caso& c : cedolini) {
        QString codice;
        int ore = -1;
        LivelloCedolino(QString::fromLatin1(c.livello), c.kd3, codice, ore);
        EXPECT_EQ(codice, QString::fromLatin1(c.codice)) << c.livello << " " << c.kd3;
        EXPECT_EQ(ore, c.ore) << c.livello;
    }
    const Caso cu[] = {{"KT01", 0, "3", 36}, {"KT03", 0, "4", 36}, {"KT05", 0, "6E", 24}, {"KT06", 0, "6", 18},
                       {"KT07", 0, "7M", 18}, {"KT08", 0, "7", 18}, {"", 0, "7", 18},      {"KT99", 0, "7", 18}};
    for (const Caso& c : cu) {
        QString codice;
        int ore = -1;
        LivelloCU(QString::fromLatin1(c.livello), codice, ore);
        EXPECT_EQ(codice, QString::fromLatin1(c.codice)) << c.livello;
        EXPECT_EQ(ore, c.ore) << c.livello;
    }
    struct Manuale { const char* livello; const char* area; const char* codice; int ore; };
    const Manuale manuali[] = {{"1", "", "6M", 25}, {"2", "", "6E", 24}, {"I", "I", "6", 30}, {"7M", "", "7", 18},
                               {"", "", "7", 18},   {"6E", "I", "6E", 30}, {"3", "3", "3", 36}};
    for (const Manuale& m : manuali) {
        QString codice;
        int ore = -1;
        LivelloManuale(QString::fromLatin1(m.livello), QString::fromLatin1(m.area), codice, ore);
        EXPECT_EQ(codice, QString::fromLatin1(m.codice)) << m.livello;
        EXPECT_EQ(ore, m.ore) << m.livello;
    }
}

// ---------------------------------------------------------------------------
// The collection on the archives

constexpr int kProva = 8;

// An invented staff member on top of the sample archive:
//  801 'C' 09/2012: 981 "2", 980 "D2"; a yearly line; an absence at 50%.
//  802 'C' 10/2012: the same yearly line again, a line of its own; no 980.
//  803 'C' paid 2010 for 2011: before the INPS years.
//  804 'CU' 11/2012 KT05 (SviluppoCU row); 805 'CU' of 2010 paid 2011;
//  806 'CU' 12/2012 without its SviluppoCU row.
//  Manual: 15/09/2012-10/11/2012 "@DI" with 0 hours, 01/12/2012-05/12/2012
//  without a qualification; an absence "ML50" without an end.
class Raccolta : public ::testing::Test {
protected:
    void SetUp() override {
        Dao::Database& u = a.userDB();
        u.Execute(QStringLiteral("INSERT INTO Anagrafe (Codice, StCode1, Cognome, Nome, Qualifica, Livello) "
                                 "VALUES (8, '8', 'PROVA', 'INPS', 'D7', '7')"));
        auto run = [&](int flik, const char* tipo, int anno, int mese, int annoComp, int meseComp) {
            u.Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, "
                                     "MeseCompetenza, Descrizione) VALUES (?, 77, ?, '3', ?, ?, ?, ?, ?)"),
                      {flik, QString::fromLatin1(tipo), anno, mese, annoComp, meseComp, QStringLiteral("Run %1").arg(flik)});
        };
        auto voce = [&](int flik, int numVox, const QVariant& v, const QVariant& s, double kd1, double kd3,
                        const QVariant& nota = QVariant()) {
            u.Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) "
                                     "VALUES (?, 8, ?, ?, ?, ?, ?, ?)"),
                      {flik, numVox, v, s, kd1, kd3, nota});
        };
        const QString vuoto;
        run(801, "C", 2012, 9, 2012, 9);
        voce(801, 981, QStringLiteral("2"), vuoto, 0, 0);
        voce(801, 980, vuoto, vuoto, 0, 0, QStringLiteral("D2"));
        voce(801, 31, QStringLiteral("01/09/2012"), QStringLiteral("30/06/2013"), 18, 100);
        voce(801, 5, QStringLiteral("10/10/2012"), QStringLiteral("11/10/2012"), 0, 0, QStringLiteral("12"));
        run(802, "C", 2012, 10, 2012, 10);
        voce(802, 31, QStringLiteral("01/09/2012"), QStringLiteral("30/06/2013"), 18, 100);
        voce(802, 32, QStringLiteral("15/10/2012"), QStringLiteral("20/10/2012"), 5.6, 100);
        run(803, "C", 2010, 12, 2011, 1);
        voce(803, 31, QStringLiteral("01/12/2010"), QStringLiteral("31/12/2010"), 18, 100);
        run(804, "CU", 2012, 12, 2012, 11);
        voce(804, 990, vuoto, vuoto, 0, 0);
        voce(804, 1, QStringLiteral("05/11/2012"), QStringLiteral("30/11/2012"), 24, 0);
        u.Execute(QStringLiteral("INSERT INTO SviluppoCU (FLIK, Kodip, Qualifica) VALUES (804, 8, 'KT05')"));
        run(805, "CU", 2011, 1, 2010, 12);
        voce(805, 1, QStringLiteral("01/12/2010"), QStringLiteral("31/12/2010"), 36, 0);
        run(806, "CU", 2013, 1, 2012, 12);
        voce(806, 990, vuoto, vuoto, 0, 0);
        voce(806, 1, QStringLiteral("03/12/2012"), QStringLiteral("07/12/2012"), 36, 0);
        u.Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1, Nota) VALUES "
                                 "(8, 0, 'M', 1, '2012-09-15', '2012-11-10', 0, 1, 'Istituto@DI'), "
                                 "(8, 0, 'M', 2, '2012-12-01', '2012-12-05', 12, 1, 'Altro'), "
                                 "(8, 0, 'M', 3, '2012-12-10', '2012-12-12', 12, 0, '')"));
        u.Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, S1) VALUES (8, 0, 'A', 1, '2012-10-05', 'ML50')"));
    }

    std::string Testo(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

// ABC as text rows: Tipo FLIK DX1 DX2 Ore Aliq Livello OreBase Qual Nota.
    QStringList Righe(const char* trek = nullptr) {
        QStringList out;
        for (const RigaABC& r : LeggiABC(a.dbLIQ())) {
            if (trek && r.TREK != QLatin1String(trek)) continue;
            auto n = [](const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
            auto t = [](const std::optional<QString>& v) {
                return !v ? QStringLiteral("-") : v->isEmpty() ? QStringLiteral("''") : *v;
            };
            out << QStringList{r.Tipo,         n(r.FLIK),    DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2),
                               n(r.Ore),       QString::number(r.Aliq), t(r.Livello),   n(r.OreBase),
                               t(r.Qual),      t(r.Nota)}
                       .join(QLatin1Char(' '));
        }
        return out;
    }

    ArchivioCampione::Archivi a;
};

TEST_F(Raccolta, PayRunRowsForTheGridsKeepEveryYearAndEveryRun) {
    RaccoltaDati(a.userDB(), a.dbLIQ(), kProva, QStringLiteral("LIQ"));
    const QStringList atteso = {
        "STIP 803 01/12/2010 31/12/2010 18 100 '' 0 '' -",   // no item 980 read yet
        "STIP 801 01/09/2012 30/06/2013 18 100 6E 24 D2 -",
        // Items of a run in descending number.
        "STIP 802 15/10/2012 20/10/2012 6 100 6E 24 D2 -",
        "STIP 802 01/09/2012 30/06/2013 18 100 6E 24 D2 -",   // the grids show the repeated line
        "AS 801 10/10/2012 11/10/2012 - 50 - - - 12",
        "STIP 805 01/12/2010 31/12/2010 36 100 '' 0 '' -",
        "STIP 804 05/11/2012 30/11/2012 24 100 6E 24 KT05 -",
        "STIP 806 03/12/2012 07/12/2012 36 100 '' 0 '' -",   // no SviluppoCU row: no level
    };
    EXPECT_EQ(Testo(Righe()), Testo(atteso));
    EXPECT_TRUE(LeggiABC3(a.dbLIQ()).empty());
}

TEST_F(Raccolta, FullCollectionDropsOldRunsRepeatedLinesAndSplitsManualRows) {
    RaccoltaDatiDS22(a.userDB(), a.dbLIQ(), kProva);
    const QStringList atteso = {
        "STIP 801 01/09/2012 30/06/2013 18 100 6E 24 D2 -",
        "STIP 802 15/10/2012 20/10/2012 6 100 6E 24 D2 -",
        "AS 801 10/10/2012 11/10/2012 - 50 - - - 12",
        "STIP 804 05/11/2012 30/11/2012 24 100 6E 24 KT05 -",
        "STIP 806 03/12/2012 07/12/2012 36 100 '' 0 '' -",
        // Area "I": level "6", 30 hours, the 0 hours become 30.
        "MANU - 15/09/2012 30/09/2012 30 100 6 30 DI -",
        "MANU - 01/10/2012 31/10/2012 30 100 6 30 DI -",
        "MANU - 01/11/2012 10/11/2012 30 100 6 30 DI -",
        // Pieces in start order of the rows they come from.
        "AM - 05/10/2012 05/10/2012 - 50 - - - ML50",
        // No qualification of its own: the previous period's.
        "MANU - 01/12/2012 05/12/2012 12 100 6 30 DI -",
    };
    EXPECT_EQ(Testo(Righe()), Testo(atteso));
    EXPECT_TRUE(Righe("2").isEmpty());
}

TEST_F(Raccolta, ExcludedRunsLoseTheirRowsAndCountAsNeverRead) {
    a.userDB().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (8, 801, 'E', 0, '')"));
    RaccoltaDatiDS22(a.userDB(), a.dbLIQ(), kProva);
    const QStringList pagati = Righe("1");
    // 801's line and absence are gone; 802's copy of that line now counts.
    EXPECT_EQ(Testo(pagati.mid(0, 2)), Testo({"STIP 802 15/10/2012 20/10/2012 6 100 6E 24 D2 -",
                                             "STIP 802 01/09/2012 30/06/2013 18 100 6E 24 D2 -"}));
    for (const QString& r : pagati) EXPECT_FALSE(r.contains(QLatin1String(" 801 "))) << r.toStdString();
}

TEST_F(Raccolta, MonthsFromTheSamplePayTablesMatchHandWorkedFigures) {
    RaccoltaDatiDS22(a.userDB(), a.dbLIQ(), kProva);
    std::map<std::pair<int, int>, RigaABC3> mesi;
    for (const RigaABC3& m : MesiRaccolti(a.dbLIQ())) mesi[{m.AA, m.MM}] = m;
    // January 2013: the yearly line alone, 18 of 24 hours of "6E" (ParCCNL:
    // 1730 a month, fixed amount 164): 1297.50 + 123 + 108.13. Week 0
    // (1-6 January) went with December, which ends on a Monday.
    EXPECT_EQ(mesi.at({2013, 1}), (RigaABC3{2013, 1, 4, 30, 1528.63, 1528.63}));
    // June 2013 ends the line: a whole month.
    EXPECT_EQ(mesi.at({2013, 6}).GG, 30);
    EXPECT_FALSE(mesi.count({2013, 7}));
    // Only the months from 2011 on with service are there.
    EXPECT_EQ(mesi.begin()->first, std::make_pair(2012, 9));
    EXPECT_EQ(mesi.size(), 10u);
}

TEST_F(Raccolta, AFailedCollectionLeavesTheTablesAsTheyWere) {
    RaccoltaDatiDS22(a.userDB(), a.dbLIQ(), ArchivioCampione::kGalli);
    const auto abc = Righe();
    const auto abc3 = LeggiABC3(a.dbLIQ());
    ASSERT_FALSE(abc.isEmpty());
    // A level the pay tables do not know stops the month computation.
    a.userDB().Execute(QStringLiteral("UPDATE Sviluppo SET Voce = '9Z' WHERE FLIK = 801 AND NumVox = 981"));
    EXPECT_THROW(RaccoltaDatiDS22(a.userDB(), a.dbLIQ(), kProva), ModuloImporti::ParametroMancante);
    EXPECT_EQ(Testo(Righe()), Testo(abc));
    EXPECT_EQ(LeggiABC3(a.dbLIQ()), abc3);
}

TEST_F(Raccolta, WorkTablesShapedForTheCollectionAreEmptiedAndOthersReplaced) {
    Dao::Database& l = a.dbLIQ();
    auto colonne = [&](const QString& t) {
        QStringList out;
        for (const Dao::InfoColonna& c : l.Colonne(t)) out << c.nome + QLatin1Char(' ') + c.tipoDichiarato;
        return out.join(QStringLiteral(", ")).toStdString();
    };
    const std::string formaABC =
        "TREK TEXT(1), FLIK SHORT, Tipo TEXT(4), DX1 DATETIME, DX2 DATETIME, Ore SHORT, Aliq SHORT, Livello TEXT(5), "
        "OreBase SHORT, Qual TEXT(10), Nota TEXT(60)";
    // The settlement list's ABC, and one with the right names but another
    // type: both give way to the collection's table.
    for (const char* altra : {"CREATE TABLE ABC (Nome TEXT(50), DX1 DATETIME, KeySort TEXT(20))",
                              "CREATE TABLE ABC (TREK TEXT(1), FLIK LONG, Tipo TEXT(4), DX1 DATETIME, DX2 DATETIME, Ore SHORT, "
                              "Aliq SHORT, Livello TEXT(5), OreBase SHORT, Qual TEXT(10), Nota TEXT(60))"}) {
        l.Execute(QStringLiteral("DROP TABLE IF EXISTS ABC"));
        l.Execute(QString::fromLatin1(altra));
        CreaTabelleLavoro(l);
        EXPECT_EQ(colonne(QStringLiteral("ABC")), formaABC) << altra;
        EXPECT_EQ(colonne(QStringLiteral("ABC3")), "AA SHORT, MM SHORT, SS SHORT, GG SHORT, KD1 DOUBLE, KD2 DOUBLE");
    }
    // The collection's own tables are emptied, not made again (an index
    // laid on one survives), and a collection into them gives what it gives
    // into new ones.
    RaccoltaDatiDS22(a.userDB(), l, kProva);
    const QStringList prima = Righe();
    const auto mesi = LeggiABC3(l);
    ASSERT_FALSE(prima.isEmpty());
    l.Execute(QStringLiteral("CREATE INDEX IxSegnoABC ON ABC (FLIK)"));
    CreaTabelleLavoro(l);
    EXPECT_TRUE(Righe().isEmpty());
    EXPECT_TRUE(LeggiABC3(l).empty());
    EXPECT_EQ(Dao::InteroDi(l.Scalare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'IxSegnoABC'"))), 1);
    RaccoltaDatiDS22(a.userDB(), l, kProva);
    EXPECT_EQ(Testo(Righe()), Testo(prima));
    EXPECT_EQ(LeggiABC3(l), mesi);
}

TEST_F(Raccolta, EveryLevelAndQualificationRuleOfMonthlyRuns) {
    Dao::Database& u = a.userDB();
    // 901: no 981, qualification with area "1"; 902: neither 981 nor an
    // XTabQual row; 903: "7" with 532.01; 904: no 980 (carries 903's).
    struct V { int flik, numVox; const char *voce, *nota; double kd3; };
    const V voci[] = {{901, 980, "", "D1", 0},     {901, 31, "01/01/2012", "", 100},
                      {902, 980, "", "ZZ", 0},     {902, 31, "01/02/2012", "", 100},
                      {903, 981, "7", "", 0},      {903, 980, "", "D7", 532.01},
                      {903, 31, "01/03/2012", "", 80}, {904, 31, "01/04/2012", "", 100}};
    for (int f = 901; f <= 904; ++f)
        u.Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese) VALUES (?, 77, 'C', '3', 2012, ?)"),
                  {f, f - 900});
    for (const V& v : voci)
        u.Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (?, 9, ?, ?, ?, 18, ?, ?)"),
                  {v.flik, v.numVox, QString::fromLatin1(v.voce), QString::fromLatin1(v.voce), v.kd3, QString::fromLatin1(v.nota)});
    RaccoltaDati(u, a.dbLIQ(), 9, QStringLiteral("DS22"));
    EXPECT_EQ(Testo(Righe()), Testo({"STIP 901 01/01/2012 01/01/2012 18 100 6M 25 D1 -",
                                    "STIP 902 01/02/2012 01/02/2012 18 100 '' 36 ZZ -",
                                    "STIP 903 01/03/2012 01/03/2012 18 80 6 18 D7 -",
                                    "STIP 904 01/04/2012 01/04/2012 18 100 6 18 D7 -"}));
}

// The selections pick the runs as the archive compares their kinds: the
// kind without regard to case, the paid state as written; runs of an
// equal month by run number, items of a run from the highest number; the
// runs before 2011 left out of the full collection (by the competence
// year for a competence run).
TEST_F(Raccolta, SelectionsPickRunsByKindStateAndYearInTheirOrder) {
    Dao::Database& u = a.userDB();
    struct R { int flik; const char *tipo, *situaz; int anno, mese, annoComp, meseComp; };
    const R runs[] = {{912, "c", "3", 2014, 3, 2014, 3},   {911, "C", "1", 2014, 3, 2014, 3},
                      {913, "Cu", "3", 2014, 6, 2014, 2},  {914, "CU", "2", 2014, 6, 2014, 1},
                      {915, "X", "3", 2014, 1, 2014, 1},   {916, "CU", "3", 2011, 2, 2010, 12}};
    for (const R& r : runs)
        u.Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza) "
                                 "VALUES (?, 77, ?, ?, ?, ?, ?, ?)"),
                  {r.flik, QString::fromLatin1(r.tipo), QString::fromLatin1(r.situaz), r.anno, r.mese, r.annoComp, r.meseComp});
    struct V { int flik, numVox; const char *voce, *segno; };
    const V voci[] = {{911, 31, "01/03/2014", "31/03/2014"}, {912, 31, "02/03/2014", "31/03/2014"},
                      {912, 33, "03/03/2014", "31/03/2014"}, {913, 1, "04/02/2014", "28/02/2014"},
                      {914, 1, "05/01/2014", "31/01/2014"},  {915, 31, "06/01/2014", "31/01/2014"},
                      {916, 1, "07/12/2010", "31/12/2010"}};
    for (const V& v : voci)
        u.Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3) VALUES (?, 9, ?, ?, ?, 18, 100)"),
                  {v.flik, v.numVox, QString::fromLatin1(v.voce), QString::fromLatin1(v.segno)});
    RaccoltaDati(u, a.dbLIQ(), 9, QStringLiteral("DS22"));
    EXPECT_EQ(Testo(Righe()), Testo({"STIP 911 01/03/2014 31/03/2014 18 100 '' 0 '' -",
                                    "STIP 912 03/03/2014 31/03/2014 18 100 '' 0 '' -",
                                    "STIP 912 02/03/2014 31/03/2014 18 100 '' 0 '' -",
                                    "STIP 913 04/02/2014 28/02/2014 18 100 '' 0 '' -"}));
    RaccoltaDati(u, a.dbLIQ(), 9, QStringLiteral("LIQ"));
    EXPECT_EQ(Testo(Righe()), Testo({"STIP 911 01/03/2014 31/03/2014 18 100 '' 0 '' -",
                                    "STIP 912 03/03/2014 31/03/2014 18 100 '' 0 '' -",
                                    "STIP 912 02/03/2014 31/03/2014 18 100 '' 0 '' -",
                                    "STIP 916 07/12/2010 31/12/2010 18 100 '' 0 '' -",
                                    "STIP 913 04/02/2014 28/02/2014 18 100 '' 0 '' -"}));
}

}  // namespace
