// The INPS staff list: which runs and manual periods reach it, the red
// heading and grey period lines of each staff member in first-day order,
// the codes the lines return, and the list window opened over the mask.
#include "inps/ElencoProINPS.h"

#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoStampa.h"
#include "lookup/GenHelpSel.h"
#include "masks/Customs.h"
#include "masks/MaskInterfaceComponents.h"

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;

constexpr qint64 kRosso = 0x0000FF;
constexpr qint64 kGrigio = 0x707070;

struct Linea {
    QString testo, ritorno;
    qint64 colore = 0;
    bool operator==(const Linea&) const = default;
};

void PrintTo(const Linea& l, std::ostream* os) {
    *os << (l.colore == kRosso ? "ROSSO " : l.colore == kGrigio ? "GRIGIO " : "? ") << '[' << l.testo.toStdString() << "] -> "
        << l.ritorno.toStdString();
}

Linea Testata(const char* codice4, const char* nome, const char* ritorno) {
    return {QString::fromLatin1(codice4) + QStringLiteral("  ") + QString::fromLatin1(nome).leftJustified(45),
            QString::fromLatin1(ritorno), kRosso};
}
Linea Periodo(const char* testo, const char* ritorno) {
    return {QString(50, QLatin1Char(' ')) + QString::fromLatin1(testo), QString::fromLatin1(ritorno), kGrigio};
}

class ElencoProINPSTest : public ::testing::Test {
protected:
    void SetUp() override {
        archivi = std::make_unique<Archivi>(stampa.radice);
        vecchio_ = GenHelpSel::ImpostaApriFinestra([this](const MaskData& p) {
            ++aperture;
            titolo = Dao::TestoDi(p.Member(QStringLiteral("Title")));
            testa = Dao::TestoDi(p.Member(QStringLiteral("Head")));
            f3 = Dao::TestoDi(p.Member(QStringLiteral("F3KeyName")));
        });
    }
    void TearDown() override { GenHelpSel::ImpostaApriFinestra(vecchio_); }

    Dao::Database& utente() { return *stampa.env().UserDB; }
    Dao::Database& lavoro() { return *stampa.env().DatabaseLIQ; }

    void Run(int flik, int kodEla, const char* tipo, int anno) {
        utente().Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza) "
                         "VALUES (?, ?, ?, '3', ?, 1, ?, 1)",
                         {flik, kodEla, QString::fromLatin1(tipo), anno, anno});
    }
    void Voce(int flik, int kodip, int numVox, QVariant dal, QVariant al, double ore = 18) {
        utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (?, ?, ?, ?, ?, ?)",
                         {flik, kodip, numVox, dal, al, ore});
    }
    void Manuale(int kodip, const char* dal, const char* al) {
        utente().Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, KB1) VALUES (?, 'M', ?, ?, 0)",
                         {kodip, QString::fromLatin1(dal), QString::fromLatin1(al)});
    }
    void Persona(int codice, const char* nome, const char* chiave) {
        utente().Execute("INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort, Qualifica, Livello) VALUES (?, ?, ?, ?, 'D7', '7')",
                         {codice, QString::number(codice), QString::fromLatin1(nome), QString::fromLatin1(chiave)});
    }

    std::vector<Linea> Lista() {
        std::vector<Linea> out;
        auto rs = lavoro().OpenRecordset("SELECT \"Desc\", Ret_val, DescColor FROM GenHelp WHERE ID = 25 ORDER BY KONT");
        for (; !rs->Eof(); rs->MoveNext())
            out.push_back({Dao::TestoDi(rs->Campo(0)), Dao::TestoDi(rs->Campo(1)), Dao::InteroDi(rs->Campo(2))});
        return out;
    }

    AmbienteStampa stampa;
    std::unique_ptr<Archivi> archivi;
    int aperture = 0;
    QString titolo, testa, f3;

private:
    GenHelpSel::ApriFinestraGenHelp vecchio_;
};

TEST_F(ElencoProINPSTest, StaffWithServiceFrom2012UnderOneHeadingEachInFirstDayOrder) {
    // Galli's runs of 2011 (in the sample) give nothing; a run of 2012
    // lists its lines even when they start in 2011.
    Run(700, 77, "C", 2012);
    Voce(700, kGalli, 31, "01/12/2011", "31/01/2012");
    Voce(700, kGalli, 32, "01/02/2012", "15/02/2012", 9);
    Voce(700, kGalli, 30, "01/03/2012", "02/03/2012");   // not a service line
    Voce(700, kGalli, 70, "01/03/2012", "02/03/2012");
    Voce(700, kGalli, 33, "", "02/03/2012");               // no first day
    Voce(700, kGalli, 34, QVariant(), "02/03/2012");
    Voce(700, kGalli, 35, "05/03/2013", QVariant());       // no last day
    // A later run repeating a contract line adds no line.
    Run(703, 77, "C", 2012);
    Voce(703, kGalli, 31, "01/12/2011", "31/01/2012");
    // Runs of another kind or procedure contribute nothing.
    Run(701, 78, "C", 2013);
    Voce(701, kGalli, 31, "01/04/2013", "30/04/2013");
    Run(702, 77, "CU", 2013);
    Voce(702, kGalli, 31, "01/05/2013", "31/05/2013");
    // Manual periods: only those starting in 2012 or later.
    Manuale(kGalli, "2011-12-01", "2012-01-31");
    Manuale(kGalli, "2012-01-01", "2012-01-20");
    Manuale(kGalli, "2012-03-01", "2012-06-30");
    // A five-digit code sharing Galli's sort key gets its own heading.
    Persona(12345, "GALLI PAOLO", "GALLIPAOLO");
    Voce(700, 12345, 31, "10/09/2012", "20/09/2012");
    // Staff code 0 is nobody: no heading.
    Persona(0, "NESSUNO", "ZZZ");
    Voce(700, 0, 31, "01/10/2012", "02/10/2012");
    // A staff member the registry lacks drops out.
    Voce(700, 888, 31, "01/10/2012", "02/10/2012");
    Manuale(888, "2012-10-01", "2012-10-02");

    Customs::Procedura azione = Customs::ProceduraDi(491);
    ElencoProINPS::Registra();
    ASSERT_TRUE(Customs::ProceduraRegistrata(491));
    ElencoProINPS::ElencoPersonale();
    if (azione) Customs::RegistraProcedura(491, azione);
    else Customs::RimuoviProcedura(491);

    // Costa and Ferrari: the contract line that every run of the school
    // year 2017/18 repeats, once.
    const std::vector<Linea> attese = {
        Testata("   6", "COSTA ELENA", "6"),
        Periodo("dal 01/09/2017 al 31/08/2019", "6"),
        Testata("   7", "FERRARI LUIGI", "7"),
        Periodo("dal 01/09/2017 al 31/08/2018", "7"),
        Testata("   5", "GALLI PAOLO", "5"),
        Periodo("dal 01/12/2011 al 31/01/2012", "5"),
        Periodo("dal 01/01/2012 al 20/01/2012 (manuale)", "5"),
        Periodo("dal 01/02/2012 al 15/02/2012", "5"),
        Periodo("dal 01/03/2012 al 30/06/2012 (manuale)", "5"),
        Periodo("dal 05/03/2013", "5"),
        Testata("2345", "GALLI PAOLO", "12345"),
        Periodo("dal 10/09/2012 al 20/09/2012", "12345"),
        Periodo("dal 01/10/2012 al 02/10/2012", "0"),
    };
    EXPECT_EQ(Lista(), attese);
    EXPECT_EQ(aperture, 1);
    EXPECT_EQ(titolo, "Elenco del personale: ");
    EXPECT_EQ(testa, " Dati anagrafici");
    EXPECT_EQ(f3, "");
}

TEST_F(ElencoProINPSTest, AnEmptySourceStillOpensTheListAndARunAgainStartsAfresh) {
    utente().Execute("DELETE FROM Sviluppo");
    utente().Execute("DELETE FROM LIQ");
    ElencoProINPS::ElencoPersonale();
    EXPECT_TRUE(Lista().empty());
    EXPECT_EQ(aperture, 1);
    EXPECT_EQ(titolo, "Elenco del personale: ");

    Manuale(kRossi, "2012-09-01", "2013-06-30");
    ElencoProINPS::ElencoPersonale();
    ElencoProINPS::ElencoPersonale();
    const std::vector<Linea> attese = {Testata("   1", "ROSSI MARIO", "1"), Periodo("dal 01/09/2012 al 30/06/2013 (manuale)", "1")};
    EXPECT_EQ(Lista(), attese);
    EXPECT_EQ(aperture, 3);
    // The work table keeps this list's layout until the next feature.
    EXPECT_EQ(Dao::InteroDi(lavoro().Scalare("SELECT COUNT(*) FROM ABC WHERE TREK = 'MANU' AND KODIP = 1")), 1);
}

}  // namespace
