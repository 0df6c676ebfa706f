// The work rows a confirmed staff record leaves in the own work archive:
// manual periods in start order with their qualification, level, hours and
// monthly amount settled, and the absences whose code counts.
#include "SupportoAnagrafe.h"

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;
using Ordine = TabellaLIQ::Ordine;

class RigheLavoroTest : public AnagrafeFixture {
protected:
    void Riga(Mask& m, int r, const char* dal, const char* al, int ore, const char* qual, const char* liv,
              double importo = 0, const char* nota = "") {
        m.SetStrFast(Cella('M', r, 1), QString::fromLatin1(dal));
        m.SetStrFast(Cella('M', r, 2), QString::fromLatin1(al));
        m.SetStrFast(Cella('M', r, 3), ore);
        m.SetStrFast(Cella('M', r, 4), QString::fromLatin1(nota));
        m.SetStrFast(Cella('M', r, 6), QString::fromLatin1(qual));
        m.SetStrFast(Cella('M', r, 7), QString::fromLatin1(liv));
        m.SetStrFast(Cella('M', r, 8), importo);
    }
    std::vector<RigaLIQ> Righe(const char* trek) {
        return TabellaLIQ(lavoro()).Seleziona(Filtro().flik(1).trek(QString::fromLatin1(trek)), Ordine{"DX1"});
    }
    static QString Descrivi(const RigaLIQ& r) {
        return QStringLiteral("%1 %2 ore%3 %4/%5 kb2=%6")
            .arg(DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2))
            .arg(r.Ore)
            .arg(TestoOVuoto(r.S3), TestoOVuoto(r.S2))
            .arg(r.KB2);
    }
};

TEST_F(RigheLavoroTest, QualificationLevelAndHoursCarryInStartOrder) {
    auto m = Scheda(kRossi, vista);   // personal D7, level 7
    // Entered out of order. The group-6 qualification S6 clears KB2.
    Riga(*m, 1, "01/09/2006", "30/06/2007", 0, "", "");
    Riga(*m, 2, "01/09/2005", "30/06/2006", 0, "S6", "");
    Riga(*m, 3, "01/09/2007", "30/06/2008", 20, "", "5");
    Riga(*m, 4, "01/09/2008", "30/06/2009", 0, "A3", "3S");
    Riga(*m, 5, "01/09/2009", "30/06/2010", 0, "DI", "", 0, "nota libera");
    Riga(*m, 6, "01/09/2010", "30/06/2011", 0, "D7", "3S");
    m->SetStrFast(Cella('M', 5, 9), "SI");
    m->SetStrFast(Cella('M', 5, 10), "suppl");
    lavoro().Execute("INSERT INTO LIQ (FLIK, TREK, NumVox) VALUES (9999, 'LIQ', 3), (2, 'Serv', 1)");
    GESAR::PreparaRigheLavoro(*m);

    QStringList righe;
    for (const RigaLIQ& r : Righe("ServManu")) righe << Descrivi(r);
    EXPECT_EQ(righe, (QStringList{
                         "01/09/2005 30/06/2006 ore18 S6/7 kb2=0",
                         "01/09/2006 30/06/2007 ore18 S6/7 kb2=0",   // takes the last row's qualification
                         "01/09/2007 30/06/2008 ore20 S6/7 kb2=0",   // and its level, not its own "5"
                         "01/09/2008 30/06/2009 ore36 A3/3 kb2=1",   // "3S" is written "3"
                         "01/09/2009 30/06/2010 ore30 DI/6 kb2=1",   // area I: 30 hours, level 6
                         "01/09/2010 30/06/2011 ore18 D7/3 kb2=1",
                     }));
    const auto r = Righe("ServManu");
    EXPECT_EQ(TestoOVuoto(r[4].Nota), "nota libera") << "the note cell alone";
    EXPECT_EQ(TestoOVuoto(r[4].CCA), "SI");
    EXPECT_EQ(TestoOVuoto(r[4].AreaSIDI), "suppl") << "as typed";
    EXPECT_EQ(r[4].KB1, 1);
    // Of the case only the new rows remain; the settlement list's header,
    // another window's row, stays.
    EXPECT_EQ(lavoro().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK <> 9999").toInt(), 6);
    EXPECT_EQ(lavoro().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = 9999").toInt(), 1);
}

TEST_F(RigheLavoroTest, ARowWithoutQualificationTakesThePersonalOne) {
    auto m = Scheda(kRossi, vista);
    Riga(*m, 1, "01/09/2005", "30/06/2006", 0, "", "");
    GESAR::PreparaRigheLavoro(*m);
    ASSERT_EQ(Righe("ServManu").size(), 1u);
    EXPECT_EQ(Descrivi(Righe("ServManu")[0]), "01/09/2005 30/06/2006 ore18 D7/7 kb2=1");
    // Without a personal level, the level of the personal qualification;
    // a qualification the table does not hold counts as not of group 6.
    m->SetStrFast("Livello", QString());
    m->SetStrFast("Qualifica", "ZZ");
    GESAR::PreparaRigheLavoro(*m);
    EXPECT_EQ(Descrivi(Righe("ServManu")[0]), "01/09/2005 30/06/2006 ore36 ZZ/7 kb2=1");
    m->SetStrFast("Qualifica", QString());
    GESAR::PreparaRigheLavoro(*m);
    EXPECT_EQ(Descrivi(Righe("ServManu")[0]), "01/09/2005 30/06/2006 ore0 /7 kb2=1") << "no 36/18 fallback here";
}

TEST_F(RigheLavoroTest, TheAmountBecomesMonthly) {
    auto m = Scheda(kRossi, vista);
    struct Caso {
        const char* dal;
        double importo;
        double mensile;
    };
    const Caso casi[] = {
        {"01/09/2005", 24000, 2000},
        {"01/09/2005", 1500, 1500},
        {"01/09/2005", 5000, 5000},          // the thresholds are strict
        {"01/09/2005", 5000.01, 5000.01 / 12},
        {"01/09/2005", 12345.67, 12345.67 / 12},   // not rounded again
        {"01/01/2002", 6000, 500},
        {"31/12/2001", 6000, 500},           // before 2002: euro a year
        {"01/09/2001", 1500, 125},
        {"01/09/2001", 24000000, 1032.91},   // lire a year
        {"01/09/1996", 10000000, 10000000.0 / 12},
        {"01/09/1996", 10000001, 430.38},
        {"01/09/2001", 0, 0},
        {"01/09/2005", 0, 0},
    };
    for (const Caso& c : casi) {
        Riga(*m, 1, c.dal, "30/06/2006", 18, "", "", c.importo);
        GESAR::PreparaRigheLavoro(*m);
        const auto r = Righe("ServManu");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].KD6, c.mensile, 1e-9) << c.dal << " " << c.importo;
    }
}

TEST_F(RigheLavoroTest, AbsencesWhoseCodeCounts) {
    auto m = Scheda(kRossi, vista);
    const std::pair<const char*, bool> codici[] = {{"01", true}, {"05", false}, {"07", false}, {"", false},
                                                   {"13", true}, {"1", false},  {"09", true}};
    int r = 0;
    for (const auto& [codice, conta] : codici) {
        ++r;
        m->SetStrFast(Cella('A', r, 1), QStringLiteral("%1/01/2006").arg(r, 2, 10, QLatin1Char('0')));
        m->SetStrFast(Cella('A', r, 2), r == 7 ? QString() : QStringLiteral("%1/01/2006").arg(r, 2, 10, QLatin1Char('0')));
        m->SetStrFast(Cella('A', r, 3), QString::fromLatin1(codice));
    }
    GESAR::PreparaRigheLavoro(*m);
    QStringList v;
    for (const RigaLIQ& a : Righe("AssManu")) v << DataTesto::Italiana(a.DX1) + "-" + DataTesto::Italiana(a.DX2) + " " + TestoOVuoto(a.S1);
    EXPECT_EQ(v, (QStringList{"01/01/2006-01/01/2006 01", "05/01/2006-05/01/2006 13", "07/01/2006- 09"}))
        << "an absence without an end keeps it empty here";
    EXPECT_TRUE(GESAR::CodiceAssenzaValido("10"));
    EXPECT_FALSE(GESAR::CodiceAssenzaValido(" 10"));
    EXPECT_FALSE(GESAR::CodiceAssenzaValido("08"));

    // Empty grids leave an empty work table.
    m->Clear();
    GESAR::PreparaRigheLavoro(*m);
    EXPECT_EQ(lavoro().Scalare("SELECT COUNT(*) FROM LIQ").toInt(), 0);
}

}  // namespace
