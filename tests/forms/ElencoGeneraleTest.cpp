// The general list of service periods and the second list of settlements:
// which pay-run and manual periods are collected, how they merge, the state
// texts of both forms, the validity of a period, the staff left out of the
// second list, and the printouts read back with pdftotext.
#include "forms/ElencoGenerale.h"

#include "frame/SupportoStampa.h"
#include "staff/DataTesto.h"
#include "staff/TabellaLIQ.h"

#include <gtest/gtest.h>

namespace {

using namespace ElencoGenerale;

// Turns the tests' day/month/year texts into dates through DataTesto::Leggi; every date below goes
// through it, including the empty end of an open period.
QDate D(const char* t) { return DataTesto::Leggi(QString::fromLatin1(t)); }

// Each test gets its own AmbienteStampa. Staff, pay runs and state rows go into the user database,
// and the forms collect periods into the work database (DatabaseLIQ) and read them from there.
class ElencoGeneraleTest : public ::testing::Test {
protected:
    // With the PDF engine each printout is kept in s.pdf, so a test counts printouts by its size
    // and reads the last one back as text.
    void SetUp() override { s.motore("PDF"); }
    Dao::Database& utente() { return *s.env().UserDB; }
    Dao::Database& lavoro() { return *s.env().DatabaseLIQ; }

    // The name is both the description and the sort key, so here the printouts' order by sort key
    // is alphabetical by name.
    void Dipendente(int kodip, const char* nome) {
        utente().Execute("INSERT INTO Anagrafe (Codice, StDesc, KeySort) VALUES (?, ?, ?)",
                         {kodip, QString::fromLatin1(nome), QString::fromLatin1(nome)});
    }
    // The run code is year × 100 + month: 2005 and 9 give 200509. INSERT OR IGNORE keeps the
    // existing row when a second service of the same month asks for the same run again.
    int Run(int anno, int mese, const char* tipo = "C") {
        const int flik = anno * 100 + mese;
        utente().Execute("INSERT OR IGNORE INTO REK2 (FLIK, KodEla, TipFlik, Anno, Mese) VALUES (?, 77, ?, ?, ?)",
                         {flik, QString::fromLatin1(tipo), anno, mese});
        return flik;
    }
    // The start and end texts go into Voce and Segno as typed, attached to the run of the start's
    // month. NumVox and the run kind default to values the collection takes, and NERI PAOLO's rows
    // vary them to show which rows are left out.
    void Servizio(int kodip, const char* dal, const char* al, int numVox = 31, const char* tipo = "C") {
        const QDate d = D(dal);
        utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (?, ?, ?, ?, ?, 18)",
                         {Run(d.year(), d.month(), tipo), kodip, numVox, QString::fromLatin1(dal), QString::fromLatin1(al)});
    }
    // A manual period (TREK 'M') stores its dates in DataTesto's column form. GALLI ELSA's 1995
    // period is collected, while NERI PAOLO's 1999 pay-run row is not.
    void Manuale(int kodip, const char* dal, const char* al) {
        utente().Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2) VALUES (?, 'M', ?, ?)",
                         {kodip, DataTesto::PerColonna(D(dal)), DataTesto::PerColonna(D(al))});
    }
    // The state's kind goes in TREK, the period start it belongs to in DX1, and the day that the
    // state texts print in S1.
    void Stato(int kodip, const char* dx1, const char* trek, const char* s1) {
        utente().Execute("INSERT INTO LIQ (Kodip, TREK, DX1, S1) VALUES (?, ?, ?, ?)",
                         {kodip, QString::fromLatin1(trek), DataTesto::PerColonna(D(dx1)), QString::fromLatin1(s1)});
    }
    // Lists the merged periods in PeriodiUniti's order, so the expected lists check order as well
    // as content.
    QStringList Periodi() {
        QStringList v;
        for (const Periodo& p : PeriodiUniti(lavoro()))
            v << QStringLiteral("%1 %2-%3").arg(p.Nome, DataTesto::Italiana(p.DX1), DataTesto::Italiana(p.DX2));
        return v;
    }
    QString Testo() { return s.pagineUltimoPdf().join('\n'); }

    AmbienteStampa s;
};

// ROSSI MARIO's four rows become one period and BIANCHI ANNA's inner contract adds nothing. VERDI
// LUCA's one-day gap keeps two periods, and none of NERI PAOLO's rows is collected.
TEST_F(ElencoGeneraleTest, PeriodsAreCollectedAndMerged) {
    Dipendente(1, "ROSSI MARIO");
    Servizio(1, "01/09/2005", "30/06/2006");
    Servizio(1, "01/07/2006", "31/08/2006");   // the day after: one period
    Servizio(1, "01/02/2006", "28/02/2006");   // inside, ending earlier: the end stays
    Servizio(1, "01/03/2006", "31/08/2006");   // overlapping and ending later: the end moves on
    Dipendente(2, "BIANCHI ANNA");
    Servizio(2, "01/09/2005", "30/06/2006");
    Servizio(2, "01/10/2005", "31/12/2005");   // a shorter contract inside: the period keeps its end
    Dipendente(3, "VERDI LUCA");
    Servizio(3, "01/09/2005", "30/06/2006");
    Servizio(3, "02/07/2006", "31/08/2006");   // a day's gap: two periods
    Dipendente(4, "NERI PAOLO");
    Servizio(4, "01/09/1999", "30/06/2000");   // before 2000
    Servizio(4, "01/09/2001", "30/06/2002", 31, "CU");
    Servizio(4, "01/09/2002", "30/06/2003", 70);
    Servizio(4, "01/09/2003", "");             // no end
    Dipendente(5, "GALLI ELSA");
    Manuale(5, "01/09/1995", "30/06/1996");
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (1, 2, 'Serv')");   // a settlement choice's row: it stays

    // Reads pay-run and manual rows from the user database and writes the merged periods into the
    // work database.
    RaccogliServizi(utente(), lavoro());
    EXPECT_EQ(Periodi(), (QStringList{"BIANCHI ANNA 01/09/2005-30/06/2006", "GALLI ELSA 01/09/1995-30/06/1996",
                                      "ROSSI MARIO 01/09/2005-31/08/2006", "VERDI LUCA 01/09/2005-30/06/2006",
                                      "VERDI LUCA 02/07/2006-31/08/2006"}));
    EXPECT_EQ(TabellaLIQ(lavoro()).Conta(TabellaLIQ::Filtro().flik(2)), 1);
    // Gathered again: the same periods, not twice.
    RaccogliServizi(utente(), lavoro());
    // Five, not ten: collecting again replaces the periods instead of adding a second copy.
    EXPECT_EQ(Periodi().size(), 5);
}

TEST_F(ElencoGeneraleTest, StatesOfBothFormsAndTheirRanking) {
    // Printed then sent: the general list ranks by the kind's name, the
    // second list by the stage.
    Stato(1, "01/09/2005", "Stampato", "10/01/2007");
    Stato(1, "01/09/2005", "Inviato", "11/01/2007");
    // "Stampato" outranks "Inviato" in the general text because S sorts after I; "Trasmesso" then
    // outranks both because T sorts after S.
    EXPECT_EQ(TestoStatoGenerale(utente(), 1, D("01/09/2005"), false), "LIQ stampato il 10/01/2007");
    // The first form's note takes the later stage instead, so the same two rows give the
    // ready-to-send state.
    EXPECT_EQ(NotaStatoLIQ1(utente(), 1, D("01/09/2005")), "LIQ pronto invio dal 11/01/2007");
    Stato(1, "01/09/2005", "Trasmesso", "12/01/2007");
    EXPECT_EQ(TestoStatoGenerale(utente(), 1, D("01/09/2005"), false), "LIQ trasmesso il 12/01/2007");
    EXPECT_EQ(NotaStatoLIQ1(utente(), 1, D("01/09/2005")), "LIQ trasmesso il 12/01/2007");
    // The month after the period's start counts too; two months later not.
    Stato(2, "01/10/2005", "Inviato2", "13/01/2007");
    Stato(2, "01/11/2005", "Stampato2", "14/01/2007");
    // The true flag selects the second form's kinds. The 01/10 row, one month after the 15/09
    // start, is taken; the 01/11 row is not.
    EXPECT_EQ(TestoStatoGenerale(utente(), 2, D("15/09/2005"), true), "LIQ2 pronto per invio dal 13/01/2007");
    EXPECT_EQ(NotaStatoLIQ2(utente(), 2, D("15/09/2005")), "LIQ2 pronto invio dal 13/01/2007");
    // Staff 2 has only "2" kinds, so the first form's note finds nothing.
    EXPECT_EQ(NotaStatoLIQ1(utente(), 2, D("15/09/2005")), "");
    // December's next month is January of the next year.
    Stato(3, "01/01/2006", "Stampato", "15/01/2007");
    EXPECT_EQ(TestoStatoGenerale(utente(), 3, D("20/12/2005"), false), "LIQ stampato il 15/01/2007");
    // Staff 4 has no state rows at all, so the text is empty.
    EXPECT_EQ(TestoStatoGenerale(utente(), 4, D("20/12/2005"), false), "");
}

TEST_F(ElencoGeneraleTest, Validity) {
    // In February the end's day decides: 16/02/2007-28/02/2007 passes, 16/02/2008-28/02/2008 fails
    // and 16/02/2008-29/02/2008 passes. Starting one day later, 17/02/2007, fails.
    const std::tuple<const char*, const char*, const char*> casi[] = {
        {"16/02/2007", "28/02/2007", "SI"}, {"17/02/2007", "28/02/2007", "NO"}, {"20/01/2007", "10/02/2007", "NO"},
        {"01/03/2007", "14/03/2007", "NO"}, {"16/02/2008", "29/02/2008", "SI"}, {"16/02/2008", "28/02/2008", "NO"},
        {"17/01/2007", "15/02/2007", "SI"},   // 15 days of January count inclusive
        {"18/01/2007", "14/02/2007", "NO"}, {"01/09/2005", "31/08/2006", "SI"}, {"01/09/2005", "", "NO"},
    };
    // Each failure prints the pair of texts that produced it.
    for (const auto& [dal, al, esito] : casi) EXPECT_EQ(PeriodoValido(D(dal), D(al)), esito) << dal << " " << al;
}

// Both printouts come from one set-up. The general list shows every period with its states; the
// second list shows only valid periods of staff without a CTR row.
TEST_F(ElencoGeneraleTest, TheTwoPrintouts) {
    Dipendente(1, "ROSSI MARIO");
    Servizio(1, "01/09/2005", "30/06/2006");
    Stato(1, "01/09/2005", "Stampato", "10/01/2007");
    Stato(1, "01/09/2005", "Inviato", "11/01/2007");
    Dipendente(2, "BIANCHI ANNA");
    Servizio(2, "01/09/2006", "30/06/2007");
    Stato(2, "01/09/2006", "Stampato", "12/01/2008");
    Stato(2, "01/09/2006", "Stampato2", "13/01/2008");
    Servizio(2, "17/02/2009", "28/02/2009");   // too short for the second list
    Dipendente(3, "VERDI LUCA");
    Servizio(3, "01/09/2007", "30/06/2008");
    utente().Execute("INSERT INTO LIQ (Kodip, TREK) VALUES (3, 'CTR')");

    // The general list is one PDF. It holds both of BIANCHI ANNA's periods, the short one
    // included, and VERDI LUCA despite the CTR row.
    StampaElencoGenerale(utente(), lavoro());
    ASSERT_EQ(s.pdf.size(), 1);
    QString t = Testo();
    for (const char* atteso : {"Elenco generale dei periodi di servizio", "BIANCHI ANNA", "01/09/2006", "LIQ stampato il 12/01/2008",
                               "LIQ2 stampato il 13/01/2008", "17/02/2009", "ROSSI MARIO", "LIQ stampato il 10/01/2007", "VERDI LUCA"})
        EXPECT_TRUE(t.contains(atteso)) << atteso << "\n" << t.toStdString();
    EXPECT_LT(t.indexOf("BIANCHI"), t.indexOf("ROSSI")) << "by sort key";
    EXPECT_EQ(t.count("BIANCHI ANNA"), 1) << "the name on the first line only";

    // The second list is a second PDF; s.pdf keeps the first one, and Testo reads the newest.
    StampaElencoLIQ(utente(), lavoro());
    ASSERT_EQ(s.pdf.size(), 2);
    t = Testo();
    EXPECT_TRUE(t.contains("Elenco dei periodi validi per la liquidazione"));
    EXPECT_FALSE(t.contains("Elenco generale"));
    EXPECT_FALSE(t.contains("VERDI")) << "a CTR row leaves the staff member out";
    EXPECT_FALSE(t.contains("17/02/2009"));
    EXPECT_TRUE(t.contains("LIQ pronto invio dal 11/01/2007"));
    EXPECT_TRUE(t.contains("LIQ2 stampato il 13/01/2008"));
    // BIANCHI ANNA's valid period ends 30/06/2007 and ROSSI MARIO's ends 30/06/2006, so she comes
    // first.
    EXPECT_LT(t.indexOf("BIANCHI"), t.indexOf("ROSSI")) << "latest end first";
    // ABC lives in the work archive only.
    EXPECT_TRUE(lavoro().EsisteTabella("ABC"));
    EXPECT_FALSE(utente().EsisteTabella("ABC"));
    // LocalLIQ is not left in the user database either.
    EXPECT_FALSE(utente().EsisteTabella("LocalLIQ"));
}

TEST_F(ElencoGeneraleTest, NoPeriodsPrintNothing) {
    Dipendente(1, "ROSSI MARIO");
    // A twelve-day period like the rejected 17/02/2007-28/02/2007 case, so the second list would
    // have no rows.
    Servizio(1, "17/02/2009", "28/02/2009");
    StampaElencoLIQ(utente(), lavoro());
    EXPECT_TRUE(s.pdf.isEmpty()) << "every period invalid";
    // With no pay-run rows left the general list has nothing to print, and it shows no message
    // about it.
    utente().Execute("DELETE FROM Sviluppo");
    StampaElencoGenerale(utente(), lavoro());
    EXPECT_TRUE(s.pdf.isEmpty());
    EXPECT_TRUE(s.registratore.messaggi.empty());
    // Dropping a table that is not there must neither throw nor report; a throw would fail the
    // test.
    EliminaTabellaLavoro(lavoro(), "NonCe");   // silent
}

}  // namespace
