#include "staff/EstrazioneLIQ.h"

#include "fixtures/ArchivioCampione.h"
#include "staff/DataTesto.h"
#include "support/RadiceTemporanea.h"

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;
using Ordine = TabellaLIQ::Ordine;

QDate D(const char* testo) { return DataTesto::Leggi(QString::fromLatin1(testo)); }

QString Opz(const std::optional<QString>& t) { return t ? "'" + *t + "'" : QStringLiteral("NULL"); }

QString Periodo(const RigaLIQ& r) {
    return (r.DX1.isValid() ? DataTesto::Italiana(r.DX1) : QStringLiteral("NULL")) + "-" +
           (r.DX2.isValid() ? DataTesto::Italiana(r.DX2) : QStringLiteral("NULL"));
}

// One line per row, with the columns its kind carries.
QString Descrivi(const RigaLIQ& r) {
    if (r.TREK == "Ass") return QStringLiteral("Ass %1 %2").arg(Periodo(r), Opz(r.S1));
    QString s = QStringLiteral("%1 N%2 %3").arg(r.TREK).arg(r.NumVox).arg(Periodo(r));
    if (r.TREK == "Serv") s += QStringLiteral(" ore%1 kb1=%2 kb2=%3 kd5=%4").arg(r.Ore).arg(r.KB1).arg(r.KB2).arg(r.KD5);
    s += QStringLiteral(" kd6=%1 nota=%2 S2=%3 S3=%4 CCA=%5 area=%6")
             .arg(r.KD6)
             .arg(Opz(r.Nota), Opz(r.S2), Opz(r.S3), Opz(r.CCA), Opz(r.AreaSIDI));
    return s;
}

std::vector<std::string> Righe(Dao::Database& db, const QString& tipo, const Ordine& ordine) {
    std::vector<std::string> v;
    for (const RigaLIQ& r : TabellaLIQ(db).Seleziona(Filtro().flik(2).trek(tipo), ordine)) v.push_back(Descrivi(r).toStdString());
    return v;
}

class EstrazioneScenari : public ::testing::Test {
protected:
    Archivi a;

    void Estrai(int kodip) {
        ScriviRigheLavoro(a.dbLIQ(), kodip);
        EstrazioneLIQ::EstraiServizi(a.userDB(), a.dbLIQ(), kodip, Livello(kodip), Qualifica(kodip));
    }
    std::vector<std::string> Servizi() { return Righe(a.dbLIQ(), "Serv", Ordine{"DX1"}); }
    std::vector<std::string> Assenze() { return Righe(a.dbLIQ(), "Ass", Ordine{"DX1"}); }
    std::vector<std::string> Testate() { return Righe(a.dbLIQ(), "LIQ", Ordine{"NumVox"}); }
};

using V = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The sample scenarios against rows worked out by hand.

TEST_F(EstrazioneScenari, SecondaryTeacherWithSummerBreaksAndAnExcludedRun) {
    Estrai(kRossi);
    // Run 101 holds item 510 (KB1 1); run 102 repeats the same line, the
    // same contract: one service; the 2007 run is excluded; the run of kind
    // 78 is not a salary run.
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 01/09/2005-30/06/2006 ore18 kb1=1 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='D7' CCA='NO' area=''",
        "Serv N2 01/09/2006-30/06/2007 ore18 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='D7' CCA='NO' area=''",
        "Serv N3 01/09/2008-31/08/2009 ore18 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='D7' CCA='NO' area='SUPPL'",
    }));
    // Two absence-only items in run 102 give its absences once; "F" is no
    // standard code; "11" has the institute's code "0", stored as "V"; the
    // excluded run's absence is not taken.
    EXPECT_EQ(Assenze(), (V{
        "Ass 10/10/2005-12/10/2005 '05'",
        "Ass 25/10/2005-25/10/2005 'V'",
    }));
    EXPECT_EQ(Testate(), (V{
        "LIQ N1 01/09/2005-30/06/2006 kd6=0 nota='' S2='7' S3='D7' CCA='NO' area=''",
        "LIQ N2 01/09/2006-30/06/2007 kd6=0 nota='' S2='7' S3='D7' CCA='NO' area=''",
        "LIQ N3 01/09/2008-31/08/2009 kd6=0 nota='' S2='7' S3='D7' CCA='NO' area='SUPPL'",
    }));
}

TEST_F(EstrazioneScenari, PrimaryTeacherWithAConcurrentServiceAndACooperationContract) {
    Estrai(kBianchi);
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 01/09/2009-31/08/2010 ore24 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='6E' S3='D2' CCA='NO' area=''",
        "Serv N1 15/01/2010-15/03/2010 ore6 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='6E' S3='D2' CCA='NO' area=''",
        "Serv N2 01/09/2010-31/08/2011 ore24 kb1=1 kb2=0 kd5=0 kd6=0 nota=NULL S2='6E' S3='D2' CCA='SI' area=''",
    }));
    EXPECT_TRUE(Assenze().empty());
    // The second year starts the day after the first ends but under a
    // cooperation contract: a settlement of its own.
    EXPECT_EQ(Testate(), (V{
        "LIQ N1 01/09/2009-31/08/2010 kd6=0 nota='' S2='6E' S3='D2' CCA='NO' area=''",
        "LIQ N2 01/09/2010-31/08/2011 kd6=0 nota='' S2='6E' S3='D2' CCA='SI' area=''",
    }));
}

TEST_F(EstrazioneScenari, AtaStaffOnCompetenceRunsAcrossThe2018Switch) {
    Estrai(kVerdi);
    // Each month's line is narrowed to its competence month; the unpaid
    // run (Situaz 1) and the excluded run give no service.
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 08/01/2018-31/01/2018 ore36 kb1=1 kb2=0 kd5=0 kd6=0 nota=NULL S2='3' S3='A3' CCA='NO' area=''",
        "Serv N1 01/02/2018-28/02/2018 ore36 kb1=1 kb2=0 kd5=0 kd6=0 nota=NULL S2='3' S3='A3' CCA='NO' area=''",
        "Serv N1 01/03/2018-31/03/2018 ore36 kb1=1 kb2=0 kd5=0 kd6=0 nota=NULL S2='3' S3='A3' CCA='NO' area=''",
        "Serv N1 01/04/2018-15/04/2018 ore36 kb1=1 kb2=0 kd5=0 kd6=0 nota=NULL S2='3' S3='A3' CCA='NO' area=''",
    }));
    // The excluded run's absence is still taken; an absence running past
    // its competence month is kept within it.
    EXPECT_EQ(Assenze(), (V{
        "Ass 05/03/2018-06/03/2018 '01'",
        "Ass 25/03/2018-31/03/2018 'ML50%'",
        "Ass 10/05/2018-10/05/2018 '04'",
    }));
    // 08/01 counts January (24 days), 15/04 counts April (15 days).
    EXPECT_EQ(Testate(), (V{
        "LIQ N1 01/01/2018-30/04/2018 kd6=0 nota='' S2='3' S3='A3' CCA='NO' area=''",
    }));
}

TEST_F(EstrazioneScenari, PreTwoThousandCareerInManualPeriodsIsCutBeforeTheOldBreak) {
    Estrai(kNeri);
    // 1996-97 and 1997-98 end before 30/05/2000 and are followed by a
    // summer break: cut. 1998-99 is followed the next day by 1999-2000.
    // The 1998 run is before the runs read.
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 01/09/1998-31/08/1999 ore18 kb1=1 kb2=1 kd5=7 kd6=1084.56 nota='Liceo Volta' S2='7' S3='D7' CCA='NO' area=''",
        "Serv N1 01/09/1999-31/08/2000 ore18 kb1=1 kb2=1 kd5=8 kd6=1084.56 nota='Liceo Volta' S2='7' S3='D7' CCA='NO' area=''",
        "Serv N1 01/09/2000-31/08/2001 ore18 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='D7' CCA='NO' area=''",
    }));
    EXPECT_EQ(Assenze(), (V{
        "Ass 10/01/1999-20/01/1999 '02'",
        "Ass 03/02/2000-NULL '09'",
    }));
    // The header keeps the last non-NULL note and the last row's amount.
    EXPECT_EQ(Testate(), (V{
        "LIQ N1 01/09/1998-31/08/2001 kd6=0 nota='Liceo Volta' S2='7' S3='D7' CCA='NO' area=''",
    }));
    // The manual work rows stay.
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(Filtro().flik(1).trek("ServManu")), 4);
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(Filtro().flik(1).trek("AssManu")), 2);
}

TEST_F(EstrazioneScenari, ShortSubstitutionsSpendTheirNumbersWithoutHeaders) {
    Estrai(kGalli);
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 03/10/2011-14/10/2011 ore18 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='S6' CCA='NO' area=''",
        "Serv N2 20/10/2011-10/11/2011 ore9 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='S6' CCA='NO' area=''",
        "Serv N3 05/12/2011-19/12/2011 ore18 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='7' S3='S6' CCA='NO' area=''",
    }));
    // 12 days; then 22 days split 12 + 10 over two months (empty when
    // rounded); then 15 days of December.
    EXPECT_EQ(Testate(), (V{
        "LIQ N3 01/12/2011-31/12/2011 kd6=0 nota='' S2='7' S3='S6' CCA='NO' area=''",
    }));
}

TEST_F(EstrazioneScenari, EveryExtractionReplacesTheWholeFamilyTwoAndNothingElse) {
    RigaLIQ calcolo;
    calcolo.FLIK = 3;
    calcolo.TREK = "Mese";
    TabellaLIQ(a.dbLIQ()).Aggiungi(calcolo);

    Estrai(kRossi);
    Estrai(kCosta);
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 01/09/2017-31/08/2019 ore36 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='5B' S3='A5' CCA='NO' area=''",
    }));
    EXPECT_TRUE(Assenze().empty());
    EXPECT_EQ(Testate().size(), 1u);
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(Filtro().flik(3)), 1);

    EstrazioneLIQ::EstraiServizi(a.userDB(), a.dbLIQ(), 99, "", "");   // nobody: an empty case
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(Filtro().flik(2)), 0);
}

TEST_F(EstrazioneScenari, AFailureLeavesThePreviousCaseAsItWas) {
    Estrai(kRossi);
    const auto prima = Servizi();
    // Break the absence lookup half-way through the next extraction.
    a.userDB().Execute("DROP TABLE TabAste");
    EXPECT_THROW(EstrazioneLIQ::EstraiServizi(a.userDB(), a.dbLIQ(), kVerdi, "3", "A3"), Dao::DaoError);
    EXPECT_EQ(Servizi(), prima);
    EXPECT_EQ(Testate().size(), 3u);
}

TEST_F(EstrazioneScenari, ItemsWithUnreadableDatesArePlacedWhereTheyCanBeOrLeftOut) {
    auto& u = a.userDB();
    const int k = 50;
    auto voce = [&](int flik, int numVox, const QVariant& dal, const QVariant& al, const QVariant& nota = QVariant()) {
        u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, Nota) VALUES (?, ?, ?, ?, ?, 18, ?)",
                  {flik, k, numVox, dal, al, nota});
    };
    u.Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza) "
              "VALUES (701, 77, 'C', '3', 2012, 1, 2012, 1), (702, 77, 'CU', '3', 2012, 3, 2012, 2)");
    voce(701, 31, "05/01/2012", QVariant());    // no end: to the end of its month
    voce(701, 32, "5 gennaio", "31/01/2012");   // no start: cannot be placed
    voce(701, 33, "10/01/2012", "xx");
    voce(702, 1, "10/03/2012", "31/03/2012");   // nothing of the competence month is left
    voce(702, 2, "junk", "20/02/2012");         // an unreadable start does not narrow the month
    voce(702, 5, QVariant(), "03/02/2012", "01");
    voce(702, 6, "01/02/2012", "03/02/2012", QVariant());

    EstrazioneLIQ::EstraiServizi(u, a.dbLIQ(), k, "7", "D7");
    QStringList periodi;
    for (const RigaLIQ& r : TabellaLIQ(a.dbLIQ()).Seleziona(Filtro().flik(2).trek("Serv"), Ordine{"DX1"})) periodi << Periodo(r);
    EXPECT_EQ(periodi, QStringList({"05/01/2012-31/01/2012", "10/01/2012-31/01/2012", "01/02/2012-20/02/2012"}));
    EXPECT_TRUE(Assenze().empty());
}

TEST_F(EstrazioneScenari, AContractRepeatedByLaterRunsIsOneService) {
    // The salary procedure repeats a contract's line in every run that pays
    // it: the same start, end and weekly hours from an earlier run are the
    // same contract.
    struct Run { int flik; const char* tipo; int anno, mese; };
    struct Voce { int flik; int numVox; const char* dal; const char* al; double ore; };
    struct Caso {
        const char* nome;
        std::vector<Run> run;
        std::vector<Voce> voci;
        std::vector<int> con510, esclusi;
        QStringList servizi;   // "dal-al ore kb1"
    };
    const std::vector<Caso> casi = {
        {"a line in three runs, item 510 in the second",
         {{801, "C", 2012, 9}, {802, "C", 2012, 10}, {803, "C", 2012, 11}},
         {{801, 31, "01/09/2012", "30/06/2013", 36}, {802, 31, "01/09/2012", "30/06/2013", 36}, {803, 31, "01/09/2012", "30/06/2013", 36}},
         {802}, {},
         {"01/09/2012-30/06/2013 36 1"}},
        {"two equal lines of one run, both repeated by the next, which has item 510",
         {{811, "C", 2012, 9}, {812, "C", 2012, 10}},
         {{811, 31, "01/09/2012", "30/06/2013", 9}, {811, 32, "01/09/2012", "30/06/2013", 9},
          {812, 31, "01/09/2012", "30/06/2013", 9}, {812, 32, "01/09/2012", "30/06/2013", 9}},
         {812}, {},
         {"01/09/2012-30/06/2013 9 1", "01/09/2012-30/06/2013 9 1"}},
        {"the same dates with other hours, or another end",
         {{821, "C", 2012, 9}, {822, "C", 2012, 10}},
         {{821, 31, "01/09/2012", "30/06/2013", 18}, {822, 31, "01/09/2012", "30/06/2013", 12},
          {822, 32, "01/09/2012", "31/08/2013", 18}},
         {}, {},
         {"01/09/2012-30/06/2013 18 0", "01/09/2012-30/06/2013 12 0", "01/09/2012-31/08/2013 18 0"}},
        {"an excluded run gives nothing, the run repeating its line does",
         {{831, "C", 2012, 9}, {832, "C", 2012, 10}},
         {{831, 31, "01/09/2012", "30/06/2013", 18}, {832, 31, "01/09/2012", "30/06/2013", 18}},
         {831}, {831},
         {"01/09/2012-30/06/2013 18 0"}},
        {"competence runs: a month paid twice counts once, other months stay",
         {{841, "CU", 2013, 2}, {842, "CU", 2013, 2}, {843, "CU", 2013, 3}},
         {{841, 1, "08/01/2013", "30/06/2013", 36}, {842, 1, "08/01/2013", "30/06/2013", 36}, {843, 1, "08/01/2013", "30/06/2013", 36}},
         {}, {},
         {"01/02/2013-28/02/2013 36 1", "01/03/2013-31/03/2013 36 1"}},
    };
    auto& u = a.userDB();
    int kodip = 80;
    for (const Caso& c : casi) {
        ++kodip;
        for (const Run& r : c.run)
            u.Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza) "
                      "VALUES (?, 77, ?, '3', ?, ?, ?, ?)",
                      {r.flik, QString::fromLatin1(r.tipo), r.anno, r.mese + (QString(r.tipo) == "CU" ? 1 : 0), r.anno, r.mese});
        for (const Voce& v : c.voci)
            u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3) VALUES (?, ?, ?, ?, ?, ?, 0, 100)",
                      {v.flik, kodip, v.numVox, QString::fromLatin1(v.dal), QString::fromLatin1(v.al), v.ore});
        for (int f : c.con510) u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, KD1) VALUES (?, ?, 510, 10)", {f, kodip});
        for (int f : c.esclusi) u.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox) VALUES (?, ?, 'E', 0)", {kodip, f});

        EstrazioneLIQ::EstraiServizi(u, a.dbLIQ(), kodip, "7", "D7");
        QStringList servizi;
        for (const RigaLIQ& r : TabellaLIQ(a.dbLIQ()).Seleziona(Filtro().flik(2).trek("Serv"), Ordine{"DX1"}))
            servizi << QStringLiteral("%1 %2 %3").arg(Periodo(r)).arg(r.Ore).arg(r.KB1);
        EXPECT_EQ(servizi, c.servizi) << c.nome;
    }
}

TEST_F(EstrazioneScenari, EveryMonthlyRunOfASchoolYearRepeatsTheContractsOfTheSample) {
    // Runs 601 to 612 all carry Costa's and Ferrari's lines.
    EXPECT_EQ(Dao::InteroDi(a.userDB().Scalare("SELECT COUNT(*) FROM Sviluppo WHERE Kodip = ? AND NumVox = 31", {kFerrari})), 12);
    Estrai(kFerrari);
    EXPECT_EQ(Servizi(), (V{
        "Serv N1 01/09/2017-31/08/2018 ore36 kb1=0 kb2=0 kd5=0 kd6=0 nota=NULL S2='5' S3='A5' CCA='NO' area=''",
    }));
    EXPECT_EQ(Testate(), (V{"LIQ N1 01/09/2017-31/08/2018 kd6=0 nota='' S2='5' S3='A5' CCA='NO' area=''"}));
}

TEST(EstrazioneAmbiente, TakesTheArchivesAndTheReferenceDateFromTheRun) {
    RadiceTemporanea radice;
    Archivi a(radice);
    radice.env().DataDecorrenzaLIQ = "30/05/2000";
    ScriviRigheLavoro(a.dbLIQ(), kNeri);
    EstrazioneLIQ::EstraiServizi(kNeri, "7", "D7");
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(Filtro().flik(2).trek("Serv")), 3);
}

// ---------------------------------------------------------------------------
// Marks on runs

TEST_F(EstrazioneScenari, RunMarksAreReadForTheStaffMemberAndTheRun) {
    auto& u = a.userDB();
    EXPECT_TRUE(EstrazioneLIQ::CedolinoEscluso(u, kRossi, 104));
    EXPECT_FALSE(EstrazioneLIQ::CedolinoEscluso(u, kRossi, 103));
    EXPECT_FALSE(EstrazioneLIQ::CedolinoEscluso(u, kBianchi, 104));
    EXPECT_EQ(EstrazioneLIQ::CedolinoCCA(u, kBianchi, 202), "SI");
    EXPECT_EQ(EstrazioneLIQ::CedolinoCCA(u, kBianchi, 201), "NO");
    EXPECT_EQ(EstrazioneLIQ::AreaCedolino(u, kRossi, 105), "SUPPL");
    EXPECT_EQ(EstrazioneLIQ::AreaCedolino(u, kRossi, 103), "");
    EXPECT_EQ(EstrazioneLIQ::CedolinoConVoce510(u, kRossi, 101), 1);
    EXPECT_EQ(EstrazioneLIQ::CedolinoConVoce510(u, kRossi, 102), 0);
}

// ---------------------------------------------------------------------------
// Month boundaries and rounding

TEST(EstrazioneLIQ, MonthBoundaries) {
    using EstrazioneLIQ::PrimoGiornoMese;
    using EstrazioneLIQ::UltimoGiornoMese;
    EXPECT_EQ(UltimoGiornoMese(D("15/02/2008")), D("29/02/2008"));
    EXPECT_EQ(UltimoGiornoMese(D("15/02/2007")), D("28/02/2007"));
    EXPECT_EQ(UltimoGiornoMese(D("15/02/2008"), "PREC"), D("31/01/2008"));
    EXPECT_EQ(UltimoGiornoMese(D("10/01/2008"), "PREC"), D("31/12/2007"));
    EXPECT_EQ(UltimoGiornoMese(D("10/01/2008"), "SUCC"), D("29/02/2008"));
    EXPECT_EQ(PrimoGiornoMese(D("15/12/2006"), "SUCC"), D("01/01/2007"));
    EXPECT_EQ(PrimoGiornoMese(D("15/12/2006")), D("01/12/2006"));
    EXPECT_EQ(PrimoGiornoMese(D("15/01/2006"), "PREC"), D("01/12/2005"));
}

TEST(EstrazioneLIQ, RoundsPeriodsToWholeMonthsWithTheFebruaryRule) {
    struct Caso { const char *dal, *al, *atteso_dal, *atteso_al; bool qualifica; };
    const Caso casi[] = {
        {"16/09/2005", "30/06/2006", "01/09/2005", "30/06/2006", true},    // 16-30 September is 15 days
        {"17/09/2005", "30/06/2006", "01/10/2005", "30/06/2006", true},
        {"01/09/2005", "14/06/2006", "01/09/2005", "31/05/2006", true},
        {"01/09/2005", "15/06/2006", "01/09/2005", "30/06/2006", true},
        {"16/02/2006", "31/08/2006", "01/02/2006", "31/08/2006", true},    // February served to its end
        {"17/02/2006", "31/08/2006", "01/03/2006", "31/08/2006", true},
        {"16/02/2006", "28/02/2006", "01/02/2006", "28/02/2006", true},    // 13 days, but all of February's end
        {"15/02/2006", "27/02/2006", "15/02/2006", "27/02/2006", false},
        {"16/02/2008", "29/02/2008", "01/02/2008", "29/02/2008", true},    // leap year
        {"16/02/2008", "28/02/2008", "16/02/2008", "28/02/2008", false},   // one day short of the leap day
        {"05/03/2006", "19/03/2006", "01/03/2006", "31/03/2006", true},    // 15 days in one month
        {"05/03/2006", "14/03/2006", "05/03/2006", "14/03/2006", false},
        {"20/03/2006", "08/04/2006", "01/04/2006", "31/03/2006", false},   // 12 + 8 days: empty
    };
    for (const Caso& c : casi) {
        QDate dal = D(c.dal), al = D(c.al);
        bool q = !c.qualifica;
        EstrazioneLIQ::ArrotondaPeriodo(dal, al, q);
        EXPECT_EQ(DataTesto::Italiana(dal), c.atteso_dal) << c.dal << "-" << c.al;
        EXPECT_EQ(DataTesto::Italiana(al), c.atteso_al) << c.dal << "-" << c.al;
        EXPECT_EQ(q, c.qualifica) << c.dal << "-" << c.al;
    }
}

// ---------------------------------------------------------------------------
// Cut and grouping on rows written straight into the work archive

struct ServizioProva {
    const char* dal;
    const char* al;
    std::optional<QString> cca = QStringLiteral("NO");
    std::optional<QString> area = QStringLiteral("");
    std::optional<QString> nota = std::nullopt;
};

class RigheDiProva : public ::testing::Test {
protected:
    Archivi a;
    TabellaLIQ t{a.dbLIQ()};

    void Scrivi(const std::vector<ServizioProva>& servizi) {
        t.EliminaDove(Filtro());
        for (const ServizioProva& s : servizi) {
            RigaLIQ r;
            r.FLIK = 2;
            r.TREK = "Serv";
            r.DX1 = D(s.dal);
            r.DX2 = D(s.al);
            r.CCA = s.cca;
            r.AreaSIDI = s.area;
            r.Nota = s.nota;
            r.S2 = QString("7");
            t.Aggiungi(r);
        }
    }
    // "dal-al" of the service rows left, in start order.
    QStringList Rimasti() {
        QStringList v;
        for (const RigaLIQ& r : t.Seleziona(Filtro().trek("Serv"), Ordine{"DX1"})) v << Periodo(r);
        return v;
    }
    // Numbers of the service rows in start order, then the headers.
    QString Gruppi() {
        QStringList n, h;
        for (const RigaLIQ& r : t.Seleziona(Filtro().trek("Serv"), Ordine{"DX1"})) n << QString::number(r.NumVox);
        for (const RigaLIQ& r : t.Seleziona(Filtro().trek("LIQ"), Ordine{"NumVox"}))
            h << QStringLiteral("%1:%2 %3").arg(r.NumVox).arg(Periodo(r), Opz(r.CCA));
        return n.join(",") + " | " + h.join("; ");
    }
};

TEST_F(RigheDiProva, CutsTheServiceBeforeABreakThatEndsBeforeTheReferenceDate) {
    struct Caso { std::vector<ServizioProva> servizi; QStringList restano; };
    const std::vector<Caso> casi = {
        {{{"01/09/1998", "30/06/1999"}, {"01/09/1999", "30/06/2000"}}, {"01/09/1999-30/06/2000"}},
        // no break: the next service starts the day after
        {{{"01/09/1999", "29/05/2000"}, {"30/05/2000", "30/06/2000"}}, {"01/09/1999-29/05/2000", "30/05/2000-30/06/2000"}},
        {{{"01/09/1999", "29/05/2000"}, {"31/05/2000", "30/06/2000"}}, {"31/05/2000-30/06/2000"}},
        // a break after the reference date cuts nothing
        {{{"01/09/2000", "30/06/2001"}, {"01/09/2001", "30/06/2002"}}, {"01/09/2000-30/06/2001", "01/09/2001-30/06/2002"}},
        // a break whose service ends on the reference date cuts nothing
        {{{"01/09/1999", "30/05/2000"}, {"01/09/2000", "30/06/2001"}}, {"01/09/1999-30/05/2000", "01/09/2000-30/06/2001"}},
        // a long period starting before the gap bridges it
        {{{"01/01/1999", "31/08/1999"}, {"01/02/1999", "31/03/1999"}, {"01/09/1999", "30/06/2000"}},
         {"01/01/1999-31/08/1999", "01/02/1999-31/03/1999", "01/09/1999-30/06/2000"}},
        // once cutting starts, contiguous earlier service goes too
        {{{"01/09/1996", "31/08/1997"}, {"01/09/1997", "30/06/1998"}, {"01/09/1998", "30/06/2000"}}, {"01/09/1998-30/06/2000"}},
    };
    for (size_t i = 0; i < casi.size(); ++i) {
        Scrivi(casi[i].servizi);
        EstrazioneLIQ::TagliaServiziPrecedenti(a.dbLIQ(), QDate(2000, 5, 30));
        EXPECT_EQ(Rimasti(), casi[i].restano) << "case " << i;
    }
}

TEST_F(RigheDiProva, GroupsServiceIntoNumberedSettlements) {
    const std::optional<QString> nullo;
    struct Caso { std::vector<ServizioProva> servizi; const char* atteso; };
    const std::vector<Caso> casi = {
        {{{"01/09/2005", "30/06/2006"}, {"01/07/2006", "31/08/2006"}}, "1,1 | 1:01/09/2005-31/08/2006 'NO'"},
        {{{"01/09/2005", "30/06/2006"}, {"02/07/2006", "31/08/2006"}},
         "1,2 | 1:01/09/2005-30/06/2006 'NO'; 2:01/07/2006-31/08/2006 'NO'"},
        // inside the held period: nothing changes
        {{{"01/09/2005", "30/06/2006"}, {"01/10/2005", "31/10/2005"}}, "1,1 | 1:01/09/2005-30/06/2006 'NO'"},
        // overlapping and ending later: extends
        {{{"01/09/2005", "30/06/2006"}, {"01/06/2006", "31/08/2006"}}, "1,1 | 1:01/09/2005-31/08/2006 'NO'"},
        // a cooperation contract starts a settlement of its own
        {{{"01/09/2005", "30/06/2006"}, {"01/07/2006", "31/08/2006", QString("SI")}},
         "1,2 | 1:01/09/2005-30/06/2006 'NO'; 2:01/07/2006-31/08/2006 'SI'"},
        // so does another SIDI area
        {{{"01/09/2005", "30/06/2006"}, {"01/07/2006", "31/08/2006", QString("NO"), QString("A01")}},
         "1,2 | 1:01/09/2005-30/06/2006 'NO'; 2:01/07/2006-31/08/2006 'NO'"},
        // NULL on the row is no change; '' against "NO" is one
        {{{"01/09/2005", "30/06/2006"}, {"01/07/2006", "31/08/2006", nullo, nullo}}, "1,1 | 1:01/09/2005-31/08/2006 ''"},
        {{{"01/09/2005", "30/06/2006"}, {"01/07/2006", "31/08/2006", QString("")}},
         "1,2 | 1:01/09/2005-30/06/2006 'NO'; 2:01/07/2006-31/08/2006 ''"},
        // a short first service spends number 1
        {{{"01/09/2005", "10/09/2005"}, {"15/10/2005", "30/06/2006"}}, "1,2 | 2:01/10/2005-30/06/2006 'NO'"},
    };
    for (size_t i = 0; i < casi.size(); ++i) {
        Scrivi(casi[i].servizi);
        EstrazioneLIQ::RaggruppaLiquidazioni(a.dbLIQ());
        EXPECT_EQ(Gruppi().toStdString(), casi[i].atteso) << "case " << i;
    }
}

TEST_F(RigheDiProva, AHeaderCarriesTheLastNonNullNoteOfItsSettlement) {
    const std::optional<QString> nullo;
    Scrivi({{"01/09/2005", "30/06/2006", QString("NO"), QString(""), QString("prima")},
            {"01/07/2006", "31/08/2006", QString("NO"), QString(""), nullo},
            {"01/10/2006", "30/06/2007", QString("NO"), QString(""), nullo}});
    EstrazioneLIQ::RaggruppaLiquidazioni(a.dbLIQ());
    const auto testate = t.Seleziona(Filtro().trek("LIQ"), Ordine{"NumVox"});
    ASSERT_EQ(testate.size(), 2u);
    EXPECT_EQ(Opz(testate[0].Nota), "'prima'");
    EXPECT_EQ(Opz(testate[1].Nota), "'prima'");   // carried, not reset by a new settlement
}

TEST_F(RigheDiProva, AFirstRowWithoutNoteGivesAnEmptyNoteNotNull) {
    Scrivi({{"01/09/2005", "30/06/2006"}});
    EstrazioneLIQ::RaggruppaLiquidazioni(a.dbLIQ());
    const auto testata = t.Prima(Filtro().trek("LIQ"));
    ASSERT_TRUE(testata);
    EXPECT_EQ(Opz(testata->Nota), "''");
}

}  // namespace
