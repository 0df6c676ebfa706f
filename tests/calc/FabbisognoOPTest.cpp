// The pension-fund rows of all staff rebuilt from the pay runs: the cut
// date and the continuous period running on it, exclusions, the position
// code from item 980, the withholding mark, absences, repeated lines, the
// one transaction, the confirmation action of the rebuild mask, and the
// same rows over the server.
#include "calc/FabbisognoOP.h"

#include "frame/SupportoStampa.h"
#include "lookup/GenHelpSel.h"
#include "masks/Mask.h"
#include "masks/SupportoMaschere.h"
#include "platform/MaskLibrary.h"
#include "staff/DataTesto.h"
#include "staff/FamiglieLavoro.h"
#include "staff/TabellaLIQ.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class FabbisognoOPTest : public ::testing::Test {
protected:
    Dao::Database& utente() { return *s.env().UserDB; }
    Dao::Database& lavoro() { return *s.env().DatabaseLIQ; }

    // A monthly ordinary run of that year and month; its key is returned.
    int Run(int anno, int mese, const char* tipo = "C") {
        const int flik = anno * 100 + mese;
        utente().Execute("INSERT OR IGNORE INTO REK2 (FLIK, KodEla, TipFlik, Anno, Mese, AnnoCompetenza, MeseCompetenza) "
                         "VALUES (?, 77, ?, ?, ?, ?, ?)",
                         {flik, QString::fromLatin1(tipo), anno, mese, anno, mese});
        return flik;
    }
    void Voce(int flik, int kodip, int numVox, const char* voce, const char* segno, double kd1 = 18, double kd2 = 0, double kd3 = 0,
              const char* nota = "") {
        utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {flik, kodip, numVox, QString::fromLatin1(voce), QString::fromLatin1(segno), kd1, kd2, kd3,
                          QString::fromLatin1(nota)});
    }
    // A service line in the run of its start's month.
    void Servizio(int kodip, const char* dal, const char* al, double ore = 18) {
        const QDate d = DataTesto::Leggi(QString::fromLatin1(dal));
        Voce(Run(d.year(), d.month()), kodip, 31, dal, al, ore);
    }
    void Ricostruisci() { FabbisognoOP::RicostruisciServiziTutti(utente(), lavoro()); }

    // The family-2 rows as "staff kind dx1-dx2 ore kb1 S2/S1".
    QStringList Righe() {
        QStringList v;
        for (const RigaLIQ& r : TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().flik(FamiglieLavoro::ServiziTuttiOP), {"KD4", "DX1"}))
            v << QStringLiteral("%1 %2 %3-%4 %5 %6 %7")
                     .arg(r.KD4)
                     .arg(r.TREK, DataTesto::Italiana(r.DX1), DataTesto::Italiana(r.DX2))
                     .arg(r.Ore)
                     .arg(r.KB1)
                     .arg(r.TREK == "Serv" ? TestoOVuoto(r.S2) : TestoOVuoto(r.S1));
        return v;
    }
    QStringList Inizi() {
        QStringList v;
        for (const RigaLIQ& r : TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().flik(124), {"Kodip"}))
            v << QStringLiteral("%1 %2").arg(r.Kodip).arg(DataTesto::Italiana(r.DX1));
        return v;
    }

    AmbienteStampa s;
};

TEST_F(FabbisognoOPTest, TheCutDateKeepsThePeriodRunningOnIt) {
    // 1: one period from 15/09/1999 in monthly lines, beyond the cut date.
    Servizio(1, "15/09/1999", "30/09/1999");
    Servizio(1, "01/10/1999", "31/01/2000");
    Servizio(1, "01/02/2000", "30/06/2000");   // joins the day after
    Servizio(1, "01/03/2000", "31/03/2000");   // inside the period: nothing changes
    // 2: a gap in January starts the period again.
    Servizio(2, "01/10/1999", "31/12/1999");
    Servizio(2, "10/01/2000", "30/04/2000");
    Servizio(2, "15/04/2000", "30/06/2000");   // overlaps and ends later
    // 3: service only until March 2000, then again from September.
    Servizio(3, "01/10/1999", "31/03/2000");
    Servizio(3, "01/09/2000", "30/06/2001");

    FabbisognoOP::EstraiServizi123e124(utente(), lavoro());
    EXPECT_EQ(Inizi(), (QStringList{"1 15/09/1999", "2 10/01/2000"}));

    Ricostruisci();
    EXPECT_EQ(Righe(), (QStringList{
                           "1 Serv 15/09/1999-30/09/1999 18 0 7",
                           "1 Serv 01/10/1999-31/01/2000 18 0 7",
                           "1 Serv 01/02/2000-30/06/2000 18 0 7",
                           "1 Serv 01/03/2000-31/03/2000 18 0 7",
                           "2 Serv 10/01/2000-30/04/2000 18 0 7",
                           "2 Serv 15/04/2000-30/06/2000 18 0 7",
                           "3 Serv 01/09/2000-30/06/2001 18 0 7",
                       }));
    // The scratch families are gone.
    EXPECT_FALSE(TabellaLIQ(lavoro()).Esiste(TabellaLIQ::Filtro().flik(123)) || TabellaLIQ(lavoro()).Esiste(TabellaLIQ::Filtro().flik(124)));
}

TEST_F(FabbisognoOPTest, RunsOfOtherKindsExclusionsAndItemsOutsideTheServiceRange) {
    Voce(Run(2001, 1, "CU"), 1, 31, "01/01/2001", "31/01/2001");
    Voce(Run(2001, 2), 1, 70, "01/02/2001", "28/02/2001");
    Voce(Run(1998, 9), 1, 31, "01/09/1998", "30/09/1998");
    // An excluded run gives no scratch, service or absence rows.
    const int escluso = Run(2000, 1);
    Voce(escluso, 4, 31, "01/10/1999", "30/06/2000");
    Voce(escluso, 4, 40, "", "", 0, 2, 0);
    Voce(escluso, 4, 5, "10/01/2000", "12/01/2000", 0, 0, 0, "MAL");
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (4, ?, 'E')", {escluso});
    Ricostruisci();
    EXPECT_TRUE(Righe().isEmpty()) << Righe().join('\n').toStdString();
}

TEST_F(FabbisognoOPTest, PositionCodeWithholdingAndAbsences) {
    const int gennaio = Run(2001, 1), febbraio = Run(2001, 2);
    // Staff 1: the first item 980 in run order names the position.
    Voce(gennaio, 1, 31, "01/01/2001", "31/01/2001");
    Voce(gennaio, 1, 980, "", "", 0, 0, 523.34);
    Voce(febbraio, 1, 980, "", "", 0, 0, 500.00);
    Voce(febbraio, 1, 31, "01/02/2001", "28/02/2001", 24);
    Voce(febbraio, 1, 510, "", "", 0, 0, 0);
    // Staff 2: an amount no table row knows; staff 3: lire.
    Voce(gennaio, 2, 31, "01/01/2001", "31/01/2001");
    Voce(gennaio, 2, 980, "", "", 0, 0, 500.00);
    Voce(gennaio, 3, 31, "01/01/2001", "31/01/2001");
    Voce(gennaio, 3, 980, "", "", 0, 0, 1001560);
    // An absence-only item brings the run's absences, once even with two.
    Voce(febbraio, 1, 40, "", "", 0, 3, 0);
    Voce(febbraio, 1, 41, "", "", 0, 1, 0);
    Voce(febbraio, 1, 5, "05/02/2001", "06/02/2001", 0, 0, 0, "MAL");
    Voce(febbraio, 1, 6, "20/02/2001", "", 0, 0, 0, "SCI");
    Voce(febbraio, 1, 7, "22/02/2001", "23/02/2001", 0, 0, 0, "XXX");
    utente().Execute("INSERT INTO TabAste (StCode1, CodiceInpdap) VALUES ('MAL', '0'), ('SCI', '21')");

    Ricostruisci();
    EXPECT_EQ(Righe(), (QStringList{
                           "1 Serv 01/01/2001-31/01/2001 18 0 4",
                           "1 Serv 01/02/2001-28/02/2001 24 1 4",
                           "1 Ass 05/02/2001-06/02/2001 0 0 13",
                           "1 Ass 20/02/2001-20/02/2001 0 0 21",
                           "1 Ass 22/02/2001-23/02/2001 0 0 ",
                           "2 Serv 01/01/2001-31/01/2001 18 0 ",
                           "3 Serv 01/01/2001-31/01/2001 18 0 3",
                       }));

    // What a kind is not given stays empty, not 0.
    auto vuote = lavoro().OpenRecordset(
        "SELECT TREK, COUNT(*), SUM(Kodip IS NULL AND NumVox IS NULL AND KD1 IS NULL AND KD2 IS NULL AND KD3 IS NULL AND KD5 IS NULL "
        "AND KD6 IS NULL AND KB2 IS NULL AND S3 IS NULL AND S4 IS NULL AND Nota IS NULL AND CCA IS NULL AND AreaSIDI IS NULL), "
        "SUM(Ore IS NULL AND KB1 IS NULL AND S2 IS NULL), SUM(S1 IS NULL) FROM LIQ WHERE FLIK = ? GROUP BY TREK ORDER BY TREK", {FamiglieLavoro::ServiziTuttiOP});
    ASSERT_FALSE(vuote->Eof());
    EXPECT_EQ(Dao::TestoDi(vuote->Campo(0)), "Ass");
    EXPECT_EQ(Dao::InteroDi(vuote->Campo(2)), 3);
    EXPECT_EQ(Dao::InteroDi(vuote->Campo(3)), 3) << "no hours, withholding or position on an absence";
    vuote->MoveNext();
    EXPECT_EQ(Dao::TestoDi(vuote->Campo(0)), "Serv");
    EXPECT_EQ(Dao::InteroDi(vuote->Campo(2)), 4);
    EXPECT_EQ(Dao::InteroDi(vuote->Campo(3)), 0);
    EXPECT_EQ(Dao::InteroDi(vuote->Campo(4)), 4) << "no absence code on a service row";

    const std::map<int, double> primi{{1, 517.26}, {2, 538.30}, {3, 1042299}, {4, 517.27}};
    EXPECT_EQ(FabbisognoOP::CodicePosizioneOP(primi, 1), "3");
    EXPECT_EQ(FabbisognoOP::CodicePosizioneOP(primi, 2), "7");
    EXPECT_EQ(FabbisognoOP::CodicePosizioneOP(primi, 3), "7");
    EXPECT_EQ(FabbisognoOP::CodicePosizioneOP(primi, 4), "");
    EXPECT_EQ(FabbisognoOP::CodicePosizioneOP(primi, 5), "7");
    EXPECT_EQ(FabbisognoOP::OPGiaTrattenuta(utente(), 1, febbraio), 1);
    EXPECT_EQ(FabbisognoOP::OPGiaTrattenuta(utente(), 1, gennaio), 0);
}

TEST_F(FabbisognoOPTest, ALineRepeatedByLaterRunsIsWrittenOnce) {
    const int settembre = Run(2005, 9), ottobre = Run(2005, 10), novembre = Run(2005, 11);
    // The contract line of every month of the year, and in one run twice.
    for (const int run : {settembre, ottobre, novembre}) Voce(run, 1, 31, "01/09/2005", "30/06/2006");
    Voce(settembre, 1, 32, "01/09/2005", "30/06/2006");
    Voce(ottobre, 1, 510, "", "", 0, 0, 0);                       // withheld in a repeating run
    Voce(novembre, 1, 33, "01/09/2005", "30/06/2006", 12);      // other hours: another line
    Ricostruisci();
    EXPECT_EQ(Righe(), (QStringList{
                           "1 Serv 01/09/2005-30/06/2006 18 1 7",
                           "1 Serv 01/09/2005-30/06/2006 18 1 7",
                           "1 Serv 01/09/2005-30/06/2006 12 0 7",
                       }));
}

// The rebuild replaces its own earlier rows only: the case in hand (a
// settlement choice's family 2, the person's O.P. rows) stays.
TEST_F(FabbisognoOPTest, TheRebuildReplacesItsOwnRowsOrLeavesThemAsTheyWere) {
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2) VALUES (9, ?, 'Serv', '2010-01-01', '2010-06-30')",
                     {FamiglieLavoro::ServiziTuttiOP});
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2) VALUES (9, 2, 'Serv', '2011-01-01', '2011-06-30')");
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox) VALUES (9, 4, 'STIPE', 1)");
    Servizio(1, "01/01/2001", "31/01/2001");
    const int run = Run(2001, 1);
    Voce(run, 1, 40, "", "", 0, 2, 0);
    Voce(run, 1, 5, "05/01/2001", "06/01/2001", 0, 0, 0, "MAL");
    // A failure while the absences are read: nothing changes.
    utente().Execute("ALTER TABLE TabAste RENAME TO TabAsteVia");
    EXPECT_THROW(Ricostruisci(), Dao::DaoError);
    EXPECT_EQ(Righe(), QStringList{"0 Serv 01/01/2010-30/06/2010 0 0 "});
    EXPECT_FALSE(TabellaLIQ(lavoro()).Esiste(TabellaLIQ::Filtro().flik(123)) || TabellaLIQ(lavoro()).Esiste(TabellaLIQ::Filtro().flik(124)));

    utente().Execute("ALTER TABLE TabAsteVia RENAME TO TabAste");
    Ricostruisci();
    EXPECT_EQ(Righe(), (QStringList{"1 Serv 01/01/2001-31/01/2001 18 0 7", "1 Ass 05/01/2001-06/01/2001 0 0 "}));
    EXPECT_EQ(TabellaLIQ(lavoro()).Conta(TabellaLIQ::Filtro().flik(4)), 1) << "other families stay";
    EXPECT_EQ(TabellaLIQ(lavoro()).Conta(TabellaLIQ::Filtro().flik(2)), 1) << "other families stay";
}

TEST_F(FabbisognoOPTest, TheRowsOfAllStaffCanBeListed) {
    QStringList titoli;
    const auto prima = GenHelpSel::ImpostaApriFinestra([&titoli](const MaskData& p) { titoli << Dao::TestoDi(p.Member("Title")); });
    // Nothing rebuilt yet: the operator is told, no list opens.
    EXPECT_FALSE(FabbisognoOP::ElencoServiziTutti(utente(), lavoro()));
    ASSERT_EQ(s.registratore.messaggi.size(), 1u);
    EXPECT_TRUE(s.registratore.messaggi[0].testo.contains("Ricostruisci"));

    utente().Execute("INSERT INTO Anagrafe (Codice, StDesc, KeySort) VALUES (40501, 'ROSSI MARIO', 'ROSSI MARIO')");
    const int run = Run(2001, 2);
    Voce(run, 40501, 31, "01/02/2001", "28/02/2001", 24);
    Voce(run, 40501, 510, "", "", 0, 0, 0);
    Voce(run, 40501, 40, "", "", 0, 3, 0);
    Voce(run, 40501, 5, "05/02/2001", "06/02/2001", 0, 0, 0, "MAL");
    utente().Execute("INSERT INTO TabAste (StCode1, CodiceInpdap) VALUES ('MAL', '0')");
    Servizio(7, "01/03/2001", "31/03/2001");
    Ricostruisci();
    EXPECT_TRUE(FabbisognoOP::ElencoServiziTutti(utente(), lavoro()));
    GenHelpSel::ImpostaApriFinestra(prima);
    EXPECT_EQ(titoli, QStringList{"Servizi O.P. di tutto il personale"});
    QStringList righe;
    for (auto rs = lavoro().OpenRecordset("SELECT \"Desc\" FROM GenHelp WHERE ID = 25 ORDER BY KONT"); !rs->Eof(); rs->MoveNext())
        righe << Dao::TestoDi(rs->Campo(0)).simplified();
    EXPECT_EQ(righe, (QStringList{"7 (non in anagrafe)", "servizio dal 01/03/2001 al 31/03/2001 ore 18 pos. 7",
                                  "40501 ROSSI MARIO", "servizio dal 01/02/2001 al 28/02/2001 ore 24 pos. 7 O.P. gia' trattenuta",
                                  "assenza dal 05/02/2001 al 06/02/2001 codice INPDAP 13"}));
}

TEST_F(FabbisognoOPTest, TheConfirmationRebuildsOnlyOnYes) {
    QString errore;
    auto p = MaskLibrary::MaskProject::FromFile(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj"), &errore);
    ASSERT_TRUE(p) << errore.toStdString();
    MaskLibrary::SetCurrentProject(std::move(p));
    Servizio(1, "01/01/2001", "31/01/2001");
    for (const char* risposta : {"NO", "SI"}) {
        FakeView vista;
        Mask m(&vista);
        ASSERT_TRUE(m.VRDataExchange_PostLoad(14));
        m.SetStrFast("SINO", QString::fromLatin1(risposta));
        FabbisognoOP::ChiudiFabbisognoOP(m);
        EXPECT_TRUE(m.IsUnloaded());
        EXPECT_EQ(Righe().size(), QString(risposta) == "SI" ? 1 : 0) << risposta;
    }
    MaskLibrary::SetCurrentProject(nullptr);
}

// The same rebuild over the server: the archive put on the server by the
// program's set-up and the user database linked to it give the rows of
// the stand-alone rebuild, every kind of item among them.
class ServerFabbisognoOP : public FabbisognoOPTest {
protected:
    void SetUp() override { RICHIEDE_SERVER(); }
    void TearDown() override {
        if (sulServer_) ServerProva::LasciaServer();
    }
    bool sulServer_ = false;
};

TEST_F(ServerFabbisognoOP, TheLinkedArchiveGivesTheStandAloneRows) {
    Servizio(1, "15/09/1999", "31/01/2000");
    Servizio(1, "01/02/2000", "30/06/2000");
    Servizio(2, "01/10/1999", "31/03/2000");   // ends before the cut date
    const int settembre = Run(2005, 9), ottobre = Run(2005, 10), escluso = Run(2005, 11);
    for (const int run : {settembre, ottobre, escluso}) {
        Voce(run, 1, 31, "01/09/2005", "30/06/2006");
        Voce(run, 3, 31, "01/09/2005", "31/08/2006", 12);
        Voce(run, 1, 980, "", "", 0, 0, 523.34);
        Voce(run, 3, 980, "", "", 0, 0, 1001560);
    }
    // 4's first item 980 comes a run after its first service, and a
    // competence run before both holds another that does not count.
    Voce(Run(2005, 8, "CU"), 4, 980, "", "", 0, 0, 517.26);
    Voce(settembre, 4, 31, "01/09/2005", "30/06/2006");
    Voce(ottobre, 4, 31, "01/09/2005", "30/06/2006");
    Voce(ottobre, 4, 980, "", "", 0, 0, 531.72);
    Voce(ottobre, 1, 510, "", "", 0, 0, 0);
    Voce(ottobre, 3, 40, "", "", 0, 2, 0);
    Voce(ottobre, 3, 5, "10/10/2005", "12/10/2005", 0, 0, 0, "MAL");
    Voce(escluso, 3, 32, "01/11/2005", "30/11/2005", 6);
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (3, ?, 'E')", {escluso});
    utente().Execute("INSERT INTO TabAste (StCode1, CodiceInpdap) VALUES ('MAL', '0')");
    // Thirty more runs, past the two years the server is read at a time:
    // 5's line in all of them, withheld only in the twenty-second, its
    // first item 980 in the twentieth and another after it, an
    // absence-only item with its pay left NULL; 6's line written two ways
    // (withheld in the second way's run), two equal lines in one run, and
    // a line withheld only in its excluded run.
    std::vector<int> runs{0};
    for (int m = 1; m <= 30; ++m) {
        runs.push_back(Run(2007 + (m - 1) / 12, (m - 1) % 12 + 1));
        Voce(runs[m], 5, 31, "01/01/2007", "31/12/2008");
    }
    Voce(runs[22], 5, 510, "", "", 0, 0, 0);
    Voce(runs[20], 5, 980, "", "", 0, 0, 531.72);
    Voce(runs[21], 5, 980, "", "", 0, 0, 517.26);
    utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3) VALUES (?, 5, 41, NULL, NULL, 0, 1, NULL)",
                     {runs[11]});
    Voce(runs[11], 5, 6, "05/11/2007", "06/11/2007", 0, 0, 0, "MAL");
    Voce(runs[2], 6, 33, "01/02/2007", "28/02/2007", 9);
    Voce(runs[3], 6, 33, "1/2/2007", "28/2/2007", 9);
    Voce(runs[3], 6, 510, "", "", 0, 0, 0);
    Voce(runs[4], 6, 33, "01/04/2007", "30/04/2007", 6);
    Voce(runs[4], 6, 34, "01/04/2007", "30/04/2007", 6);
    for (const int m : {5, 6}) Voce(runs[m], 6, 35, "01/05/2007", "31/05/2007", 3);
    Voce(runs[5], 6, 510, "", "", 0, 0, 0);
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK) VALUES (6, ?, 'e')", {runs[5]});
    Ricostruisci();
    const QStringList locale = Righe();
    ASSERT_EQ(locale.size(), 12) << locale.join('\n').toStdString();
    for (const char* riga : {"4 Serv 01/09/2005-30/06/2006 18 0 5", "5 Serv 01/01/2007-31/12/2008 18 1 5", "5 Ass 05/11/2007-06/11/2007 0 0 13",
                             "6 Serv 01/02/2007-28/02/2007 9 1 7", "6 Serv 01/05/2007-31/05/2007 3 0 7"})
        EXPECT_TRUE(locale.contains(QLatin1String(riga))) << riga << "\n" << locale.join('\n').toStdString();
    EXPECT_EQ(locale.count(QStringLiteral("6 Serv 01/04/2007-30/04/2007 6 0 7")), 2);

    lavoro().Execute("DELETE FROM LIQ WHERE FLIK = ?", {FamiglieLavoro::ServiziTuttiOP});
    // The set-up puts on the server the user archive of the run's folder.
    const QString archivio = s.env().ArchivioUtente;
    QDir().mkpath(QFileInfo(archivio).absolutePath());
    ASSERT_TRUE(QFile::copy(utente().Nome(), archivio));
    ASSERT_NO_THROW(ServerProva::PortaSulServer());
    sulServer_ = true;
    ASSERT_TRUE(TabelleCollegate::HaTabelleCollegate(utente()));
    Ricostruisci();
    EXPECT_EQ(Righe().join('\n').toStdString(), locale.join('\n').toStdString());
}

}  // namespace
