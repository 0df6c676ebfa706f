// The settlement list's logic: the rebuild of every staff member's service
// groups from the sample salary archive in modes A and B, the stage of each
// group from its state rows, the four views and two orders, the kept
// choices, and the printed list read back from the PDF.
#include "calc/GRID20.h"
#include "staff/FamiglieLavoro.h"

#include "fixtures/ArchivioCampione.h"
#include "frame/ZEF.h"
#include "output/SupportoPdf.h"
#include "platform/Sistema.h"
#include "staff/DataTesto.h"
#include "staff/TabellaLIQ.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;
using V = std::vector<std::string>;

QDate D(const char* testo) { return DataTesto::Leggi(QString::fromLatin1(testo)); }

class ElencoLIQ : public ::testing::Test {
protected:
    RadiceTemporanea radice;
    Registratore registro;
    Archivi a{radice};

    // The run's user database: the sample archive, or its linked copy when
    // the run works on the server.
    Dao::Database& utente() { return *radice.env().UserDB; }
    // The roads run both stand-alone and over the server.
    void StradaStadi();

    void Modo(const char* lettera) {
        utente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('ModoLIQ', ?)"), {QString::fromLatin1(lettera)});
    }
    // A settlement state row as the print road and the sending write it.
    void Stato(int kodip, const char* tipo, const char* dal, const char* al, const char* evento) {
        utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, S1, Nota) VALUES (?, 0, ?, 0, ?, ?, ?, 'A')"),
                           {kodip, QString::fromLatin1(tipo), QString::fromLatin1(dal), QString::fromLatin1(al), QString::fromLatin1(evento)});
    }
    // The list headers of the work archive, "code N start-end" in code and
    // number order.
    V Testate() {
        V v;
        auto rs = a.dbLIQ().OpenRecordset(QStringLiteral("SELECT * FROM LIQ WHERE FLIK = 9999 ORDER BY Kodip, NumVox"));
        for (; !rs->Eof(); rs->MoveNext())
            v.push_back(QStringLiteral("%1 N%2 %3-%4")
                            .arg(rs->Testo("Kodip"), rs->Testo("NumVox"), DataTesto::Italiana(DataTesto::Leggi(rs->Campo("DX1"))),
                                 DataTesto::Italiana(DataTesto::Leggi(rs->Campo("DX2"))))
                            .toStdString());
        return v;
    }
    static V Righe(const std::vector<GRID20::RigaElenco>& righe) {
        V v;
        for (const auto& r : righe)
            v.push_back(QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(r.Nominativo, r.Servizio, r.Annotazione, r.LIQ1, r.LIQ2).toStdString());
        return v;
    }
    std::vector<GRID20::RigaElenco> Vista(GRID20& g, int vista, int ordine = GRID20::PerDateServizio) {
        g.SalvaOpzione(vista);
        g.SalvaOpzione(ordine);
        return g.Elenco();
    }
};

// ---------------------------------------------------------------------------
// The rebuild

TEST_F(ElencoLIQ, RebuildsEveryStaffMembersGroupsInModeA) {
    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_EQ(g.ModoLIQ(), "A");
    // The settlements the settlement choice offers. Rossi: one group per
    // school year but the one of the run excluded from his settlements;
    // Bianchi: the concurrent service inside her first year, then a new
    // group where the cooperation contract starts; Verdi: the competence
    // runs, each its month, the unpaid and the excluded run left out; Neri:
    // the manual periods from 1998 join the runs, the 1996-1998 ones fall
    // to the old break; Galli: two short groups spend numbers 1 and 2;
    // Costa and Ferrari one each.
    EXPECT_EQ(Testate(), (V{"1 N1 01/09/2005-30/06/2006", "1 N2 01/09/2006-30/06/2007", "1 N3 01/09/2008-31/08/2009",
                            "2 N1 01/09/2009-31/08/2010", "2 N2 01/09/2010-31/08/2011", "3 N1 01/01/2018-30/04/2018",
                            "4 N1 01/09/1998-31/08/2001", "5 N3 01/12/2011-31/12/2011", "6 N1 01/09/2017-31/08/2019",
                            "7 N1 01/09/2017-31/08/2018"}));
}

TEST_F(ElencoLIQ, ModeBStartsTheGroupsOnTheFirstOfJanuary2006) {
    Modo("B");
    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_EQ(g.ModoLIQ(), "B");
    // Rossi's first year is cut to 2006; Neri's group ends before 2006 and
    // is gone; the rest as in mode A.
    EXPECT_EQ(Testate(), (V{"1 N1 01/01/2006-30/06/2006", "1 N2 01/09/2006-30/06/2007", "1 N3 01/09/2008-31/08/2009",
                            "2 N1 01/09/2009-31/08/2010", "2 N2 01/09/2010-31/08/2011", "3 N1 01/01/2018-30/04/2018",
                            "5 N3 01/12/2011-31/12/2011", "6 N1 01/09/2017-31/08/2019", "7 N1 01/09/2017-31/08/2018"}));
}

TEST_F(ElencoLIQ, RoundingAndTheModeBCut) {
    struct Caso {
        const char *dal, *al, *modo;
        bool conta;
        const char *daAtteso, *alAtteso;
    };
    const Caso casi[] = {
        {"16/09/2001", "15/06/2002", "A", true, "01/09/2001", "30/06/2002"},
        {"17/09/2001", "14/06/2002", "A", true, "01/10/2001", "31/05/2002"},
        {"16/02/2003", "31/08/2003", "A", true, "01/02/2003", "31/08/2003"},
        {"17/02/2003", "31/08/2003", "A", true, "01/03/2003", "31/08/2003"},
        {"15/02/2003", "10/03/2003", "A", true, "01/02/2003", "28/02/2003"},
        {"01/03/2003", "14/03/2003", "A", false, "01/03/2003", "14/03/2003"},
        {"01/09/2004", "31/08/2006", "B", true, "01/01/2006", "31/08/2006"},
        {"01/09/2004", "31/08/2006", "A", true, "01/09/2004", "31/08/2006"},
        {"01/09/2005", "01/01/2006", "B", false, "01/09/2005", "01/01/2006"},   // untouched
        {"01/09/2005", "01/01/2006", "A", true, "01/09/2005", "31/12/2005"},
        {"20/12/2005", "20/01/2006", "B", true, "01/01/2006", "31/01/2006"},
    };
    for (const Caso& c : casi) {
        QDate dal = D(c.dal), al = D(c.al);
        bool conta = !c.conta;
        GRID20::ArrotondaPeriodo(dal, al, conta, QString::fromLatin1(c.modo));
        EXPECT_EQ(conta, c.conta) << c.dal << "-" << c.al << " " << c.modo;
        EXPECT_EQ(DataTesto::Italiana(dal).toStdString(), c.daAtteso) << c.dal << " " << c.modo;
        EXPECT_EQ(DataTesto::Italiana(al).toStdString(), c.alAtteso) << c.al << " " << c.modo;
    }
}

TEST_F(ElencoLIQ, GroupsBreakOnAGapOrAContractChangeAndOnlyGroupsReachingPastTheReferenceDateAreListed) {
    // A staff member of his own with manual periods only: the cases the
    // rebuild's steps decide, each as a little career.
    a.userDB().Execute(QStringLiteral("INSERT INTO Anagrafe (Codice, StDesc, KeySort) VALUES (50, 'PROVA UNO', 'PROVAUNO')"));
    auto manuale = [&](int n, const char* dal, const char* al, const char* cca = "NO", const char* area = "") {
        a.userDB().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, CCA, AreaSIDI) "
                                          "VALUES (50, 0, 'M', ?, ?, ?, 18, ?, ?)"),
                           {n, QString::fromLatin1(dal), QString::fromLatin1(al), QString::fromLatin1(cca), QString::fromLatin1(area)});
    };
    auto testate50 = [&] {
        GRID20 g;
        g.RicostruisciServizi();
        V v;
        for (const std::string& t : Testate())
            if (t.rfind("50 ", 0) == 0) v.push_back(t);
        a.userDB().Execute(QStringLiteral("DELETE FROM LIQ WHERE Kodip = 50"));
        return v;
    };
    manuale(1, "2000-09-01", "2001-08-31");
    manuale(2, "2001-09-01", "2002-06-30");
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/2000-30/06/2002"}));
    manuale(1, "2000-09-01", "2001-08-31");
    manuale(2, "2001-09-02", "2002-06-30");   // one free day splits
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/2000-31/08/2001", "50 N2 01/09/2001-30/06/2002"}));
    manuale(1, "2000-09-01", "2001-08-31");
    manuale(2, "2000-10-01", "2001-03-31");   // wholly inside: nothing changes
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/2000-31/08/2001"}));
    manuale(1, "2003-03-01", "2003-03-14");   // 14 days: no header, number 1 spent
    manuale(2, "2003-09-01", "2004-06-30");
    EXPECT_EQ(testate50(), (V{"50 N2 01/09/2003-30/06/2004"}));
    manuale(1, "1995-09-01", "1996-06-30");   // its gap lies before 30/05/2000: cut
    manuale(2, "1996-09-01", "2005-08-31");
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/1996-31/08/2005"}));
    manuale(1, "1999-09-01", "2000-06-30");   // ends after 30/05/2000: both stay
    manuale(2, "2001-09-01", "2005-08-31");
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/1999-30/06/2000", "50 N2 01/09/2001-31/08/2005"}));
    // A cooperation contract or another area opens a new group without a
    // gap, as in the settlement extraction.
    manuale(1, "2000-09-01", "2001-08-31");
    manuale(2, "2001-09-01", "2002-06-30", "SI", "AD01");
    manuale(3, "2002-07-01", "2002-08-31", "SI", "AD02");
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/2000-31/08/2001", "50 N2 01/09/2001-30/06/2002", "50 N3 01/07/2002-31/08/2002"}));
    // A career that ends by the reference date gives no settlement (the
    // choice does not list it); one that ends the day after does.
    manuale(1, "1998-09-01", "2000-05-10");   // rounded to 30/04/2000
    EXPECT_EQ(testate50(), V{});
    manuale(1, "1998-09-01", "2000-06-30");
    EXPECT_EQ(testate50(), (V{"50 N1 01/09/1998-30/06/2000"}));
}

TEST_F(ElencoLIQ, AStaffMemberWithItemsAndManualPeriodsIsRebuiltOnceAndEmptyItemsAddNothing) {
    // Neri is in both lists of the staff to do.
    GRID20 g;
    g.CopiaArchivioPaxoria();
    EXPECT_EQ(Dao::InteroDi(a.dbLIQ().Scalare("SELECT COUNT(*) FROM ABC3 WHERE Kodip = ?", {kNeri})), 2);
    int chiamate = 0, totale = 0;
    g.RicostruisciDipendente([&](int fatti, int n) {
        chiamate = fatti;
        totale = n;
    });
    EXPECT_EQ(totale, 7);   // Rossi, Bianchi, Verdi (competence runs), Neri, Galli, Costa, Ferrari
    EXPECT_EQ(chiamate, 7);

    // An item with an empty Voce and one whose end is missing.
    a.userDB().Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (601, 6, 32, '', '01/01/2030', 18)"));
    a.userDB().Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (601, 6, 33, NULL, NULL, 18)"));
    g.CopiaArchivioPaxoria();
    a.dbLIQ().Execute(QStringLiteral("DELETE FROM LIQ WHERE FLIK = ?"), {FamiglieLavoro::ElencoLIQPassi});
    g.CreaServiziDaVoci(kCosta);
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(TabellaLIQ::Filtro().flik(FamiglieLavoro::ElencoLIQPassi).trek("Serv")), 1);
}

TEST_F(ElencoLIQ, TheRebuildWritesOnlyTheWorkArchiveAndLeavesItWholeOnFailure) {
    // The case in hand of the work archive and a settlement choice's rows
    // stay as they are; only the list's own headers are written; the user
    // database is not written at all.
    ScriviRigheLavoro(a.dbLIQ(), kNeri);
    a.dbLIQ().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2) VALUES (?, 2, 'LIQ', 1, '1998-09-01', '2001-08-31'), "
                                     "(?, 2, 'Serv', 1, '1998-09-01', '2001-08-31')"),
                      {kNeri, kNeri});
    const auto altre = [&] {
        V v;
        for (const RigaLIQ& r : TabellaLIQ(a.dbLIQ()).Seleziona(TabellaLIQ::Filtro(), {"FLIK", "TREK", "NumVox", "DX1"}))
            if (r.FLIK != 9999)
                v.push_back(QStringLiteral("%1 %2 %3 %4").arg(r.Kodip).arg(r.FLIK).arg(r.TREK).arg(r.NumVox).toStdString());
        return v;
    };
    const V primaDellaLista = altre();
    ASSERT_GT(primaDellaLista.size(), 2u);
    const QStringList tabelleUtente = a.userDB().NomiTabelle();
    const auto liqUtente = a.userDB().Scalare("SELECT COUNT(*) FROM LIQ");
    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_EQ(a.userDB().NomiTabelle(), tabelleUtente);
    EXPECT_EQ(a.userDB().Scalare("SELECT COUNT(*) FROM LIQ"), liqUtente);
    for (const char* t : {"LocalAnagrafe", "LocalLIQ", "LocalREK2", "ABC3", "ABX", "ABX3", "ABC"})
        EXPECT_FALSE(a.dbLIQ().NomeCatalogo(QString::fromLatin1(t)).isEmpty()) << t;
    // The pay items are read in the salary archive itself: no copy of them.
    EXPECT_TRUE(a.dbLIQ().NomeCatalogo(QStringLiteral("LocalSviluppo")).isEmpty());
    EXPECT_EQ(altre(), primaDellaLista);
    EXPECT_GT(TabellaLIQ(a.dbLIQ()).Conta(TabellaLIQ::Filtro().flik(9999)), 0);

    // A failure half way (a registry without its name column) rolls the
    // whole rebuild back: the previous list stays as it was.
    const auto prima = Righe(g.Elenco());
    ASSERT_FALSE(prima.empty());
    a.userDB().Execute(QStringLiteral("ALTER TABLE Anagrafe RENAME COLUMN StDesc TO Descrizione"));
    EXPECT_THROW(g.RicostruisciServizi(), Dao::DaoError);
    EXPECT_EQ(Righe(g.Elenco()), prima);
    EXPECT_EQ(a.dbLIQ().LivelloTransazione(), 0);
}

TEST_F(ElencoLIQ, TheWaitNoticeIsShownForTheWholeRebuild) {
    std::vector<std::string> eventi;
    const ZEF::Gestore vecchio = ZEF::ImpostaGestore(
        {[&](const QString&, const QString&) { eventi.push_back("start"); }, [&] { eventi.push_back("stop"); }});
    GRID20 g;
    g.RicostruisciServizi([&](int, int) { eventi.push_back("staff"); });
    ZEF::ImpostaGestore(vecchio);
    ASSERT_GE(eventi.size(), 3u);
    EXPECT_EQ(eventi.front(), "start");
    EXPECT_EQ(eventi.back(), "stop");
}

// ---------------------------------------------------------------------------
// Stages

void ElencoLIQ::StradaStadi() {
    // Rossi's second year printed (the row keeps the longer end the
    // settlement had when printed: matched by its start all the same);
    // fourth sent and transmitted; Bianchi's first year printed with both
    // forms; Verdi's competence months printed.
    Stato(kRossi, "Stampato", "2006-09-01", "2007-08-31", "10/01/2008");
    Stato(kRossi, "Stampato", "2008-09-01", "2009-08-31", "01/09/2009");
    Stato(kRossi, "Inviato", "2008-09-01", "2009-08-31", "02/09/2009");
    Stato(kRossi, "Trasmesso", "2008-09-01", "2009-08-31", "03/09/2009");
    Stato(kBianchi, "Stampato", "2009-09-01", "2011-08-31", "05/09/2011");
    Stato(kBianchi, "Stampato2", "2009-09-01", "2011-08-31", "06/09/2011");
    Stato(kBianchi, "Inviato", "2010-09-01", "2011-08-31", "07/09/2011");
    Stato(kVerdi, "Stampato", "2018-01-01", "2018-06-30", "01/07/2018");
    // State rows that belong to no group: a start no group has, between
    // two of Rossi's groups; one of his year whose run is excluded (sent
    // before the run was excluded: no settlement any more); one of
    // Bianchi's before all her groups (by sort position it would fall to
    // Rossi's last group).
    Stato(kRossi, "Trasmesso", "2006-10-01", "2007-06-30", "01/01/2008");
    Stato(kRossi, "Inviato", "2007-09-01", "2008-06-30", "12/09/2008");
    Stato(kBianchi, "Trasmesso", "2001-09-01", "2002-06-30", "01/07/2002");

    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_EQ(Righe(Vista(g, GRID20::DaSviluppare)),
              (V{"VERDI LUCA | 01/01/2018 - 30/04/2018 | LIQ/1 Stampato il 01/07/2018 -  | LIQ/1 | ",
                 "COSTA ELENA | 01/09/2017 - 31/08/2019 |  -  |  | ", "FERRARI LUIGI | 01/09/2017 - 31/08/2018 |  -  |  | ",
                 "GALLI PAOLO | 01/12/2011 - 31/12/2011 |  -  |  | ",
                 "BIANCHI ANNA | 01/09/2009 - 31/08/2010 | LIQ/1 Stampato il 05/09/2011 - LIQ/2 Stampato il 06/09/2011 | LIQ/1 | LIQ/2",
                 "ROSSI MARIO | 01/09/2006 - 30/06/2007 | LIQ/1 Stampato il 10/01/2008 -  | LIQ/1 | ",
                 "ROSSI MARIO | 01/09/2005 - 30/06/2006 |  -  |  | ", "NERI GIULIA | 01/09/1998 - 31/08/2001 |  -  |  | "}));
    EXPECT_EQ(Righe(Vista(g, GRID20::Stampati)),
              (V{"VERDI LUCA | 01/01/2018 - 30/04/2018 | LIQ/1 Stampato il 01/07/2018 -  | LIQ/1 | ",
                 "BIANCHI ANNA | 01/09/2009 - 31/08/2010 | LIQ/1 Stampato il 05/09/2011 - LIQ/2 Stampato il 06/09/2011 | LIQ/1 | LIQ/2",
                 "ROSSI MARIO | 01/09/2006 - 30/06/2007 | LIQ/1 Stampato il 10/01/2008 -  | LIQ/1 | "}));
    EXPECT_EQ(Righe(Vista(g, GRID20::Pronti)), (V{"BIANCHI ANNA | 01/09/2010 - 31/08/2011 | LIQ/1 Pronto dal 07/09/2011 -  | LIQ/1 | "}));
    EXPECT_EQ(Righe(Vista(g, GRID20::Inviati)), (V{"ROSSI MARIO | 01/09/2008 - 31/08/2009 | LIQ/1 Inviato il 03/09/2009 -  | LIQ/1 | "}));
}

TEST_F(ElencoLIQ, EachGroupTakesTheStagesOfItsOwnStateRows) { StradaStadi(); }

TEST_F(ElencoLIQ, InModeBAStateRowMatchesItsGroupByTheCutStart) {
    Modo("B");
    // Rossi's first year as its settlement was printed (from September
    // 2005) and an older settlement of his that mode B does not list.
    Stato(kRossi, "Stampato2", "2005-09-01", "2006-06-30", "15/07/2006");
    Stato(kRossi, "Stampato2", "2004-09-01", "2005-06-30", "15/07/2005");
    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_EQ(Righe(Vista(g, GRID20::Stampati)), (V{"ROSSI MARIO | 01/01/2006 - 30/06/2006 |  - LIQ/2 Stampato il 15/07/2006 |  | LIQ/2"}));

    EXPECT_EQ(GRID20::InizioPerStati(D("01/09/2005"), D("30/06/2006"), "B"), D("01/01/2006"));
    EXPECT_EQ(GRID20::InizioPerStati(D("01/09/2004"), D("01/01/2006"), "B"), std::nullopt);
    EXPECT_EQ(GRID20::InizioPerStati(D("01/09/2004"), D("30/06/2005"), "A"), D("01/09/2004"));
}

TEST_F(ElencoLIQ, GroupsOfStaffWithoutARegistryRowAreLeftOut) {
    a.userDB().Execute(QStringLiteral("DELETE FROM Anagrafe WHERE Codice = ?"), {kGalli});
    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_EQ(Dao::InteroDi(a.dbLIQ().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = 9999 AND Kodip = ?", {kGalli})), 1);
    for (const auto& r : g.Elenco()) EXPECT_NE(r.Nominativo, "GALLI PAOLO");
}

TEST_F(ElencoLIQ, NoGroupsGiveAnEmptyListWithItsTitle) {
    a.userDB().Execute(QStringLiteral("DELETE FROM Sviluppo"));
    a.userDB().Execute(QStringLiteral("DELETE FROM LIQ"));
    GRID20 g;
    g.RicostruisciServizi();
    EXPECT_TRUE(g.Elenco().empty());
    EXPECT_EQ(g.TitoloElenco(QDate(2026, 12, 11)), "Elenco dei L.I.Q. da elaborare (ordinato per data di nomina) al 11/12/2026");
}

// ---------------------------------------------------------------------------
// Views, orders and kept choices

TEST_F(ElencoLIQ, TwoOrdersByNameAndByLatestStart) {
    GRID20 g;
    g.RicostruisciServizi();
    auto nomi = [](const std::vector<GRID20::RigaElenco>& righe) {
        V v;
        for (const auto& r : righe) v.push_back((r.Nominativo + " " + r.Servizio.left(10)).toStdString());
        return v;
    };
    const V perNome = nomi(Vista(g, GRID20::DaSviluppare, GRID20::Alfabetico));
    ASSERT_EQ(perNome.size(), 10u);
    V soloNomi;
    for (const auto& s : perNome) soloNomi.push_back(s.substr(0, s.size() - 11));
    EXPECT_EQ(soloNomi, (V{"BIANCHI ANNA", "BIANCHI ANNA", "COSTA ELENA", "FERRARI LUIGI", "GALLI PAOLO", "NERI GIULIA", "ROSSI MARIO",
                           "ROSSI MARIO", "ROSSI MARIO", "VERDI LUCA"}));
    EXPECT_EQ(nomi(Vista(g, GRID20::DaSviluppare, GRID20::PerDateServizio)),
              (V{"VERDI LUCA 01/01/2018", "COSTA ELENA 01/09/2017", "FERRARI LUIGI 01/09/2017", "GALLI PAOLO 01/12/2011",
                 "BIANCHI ANNA 01/09/2010", "BIANCHI ANNA 01/09/2009", "ROSSI MARIO 01/09/2008", "ROSSI MARIO 01/09/2006",
                 "ROSSI MARIO 01/09/2005", "NERI GIULIA 01/09/1998"}));
}

TEST_F(ElencoLIQ, TitlesOfTheViewsAndOrders) {
    GRID20 g;
    const QDate oggi(2026, 12, 11);
    struct Caso {
        int vista, ordine;
        const char* titolo;
    };
    const Caso casi[] = {
        {0, 8, "Elenco dei L.I.Q. da elaborare (ordinato per data di nomina) al 11/12/2026"},
        {1, 8, "Elenco dei L.I.Q. stampati e da chiudere (ordinato per data di nomina) al 11/12/2026"},
        {2, 7, "Elenco dei L.I.Q. pronti da inviare (in ordine alfabetico) al 11/12/2026"},
        {3, 7, "Elenco dei L.I.Q. gi\u00E0 inviati (in ordine alfabetico) al 11/12/2026"},
    };
    for (const Caso& c : casi) {
        g.SalvaOpzione(c.vista);
        g.SalvaOpzione(c.ordine);
        EXPECT_EQ(g.TitoloElenco(oggi).toStdString(), c.titolo);
    }
}

TEST_F(ElencoLIQ, TheChoicesAreKeptInTGenerica) {
    GRID20 g;
    g.LeggiOpzioni();   // no rows: the view to develop by service dates
    EXPECT_EQ(g.VistaScelta(), GRID20::DaSviluppare);
    EXPECT_EQ(g.OrdineScelto(), GRID20::PerDateServizio);

    g.SalvaOpzione(7);
    auto rs = a.userDB().OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1 = 'LIQGRID20b'"));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Testo("StDesc"), "(a) LIQGRID20b");
    EXPECT_EQ(rs->Testo("Alpha"), "7");
    EXPECT_EQ(rs->Numero("Numero"), 0);
    EXPECT_EQ(rs->Testo("Help"), "x");

    g.SalvaOpzione(2);
    g.SalvaOpzione(3);   // the same row edited, not a second one
    g.SalvaOpzione(5);   // no such option: nothing
    EXPECT_EQ(Dao::InteroDi(a.userDB().Scalare("SELECT COUNT(*) FROM TGenerica WHERE StCode1 LIKE 'LIQGRID20%'")), 2);

    GRID20 altra;
    altra.LeggiOpzioni();
    EXPECT_EQ(altra.VistaScelta(), GRID20::Inviati);
    EXPECT_EQ(altra.OrdineScelto(), GRID20::Alfabetico);

    // Values no option gives read as the defaults.
    a.userDB().Execute(QStringLiteral("UPDATE TGenerica SET Alpha = '9' WHERE StCode1 = 'LIQGRID20a'"));
    a.userDB().Execute(QStringLiteral("UPDATE TGenerica SET Alpha = NULL WHERE StCode1 = 'LIQGRID20b'"));
    altra.LeggiOpzioni();
    EXPECT_EQ(altra.VistaScelta(), GRID20::DaSviluppare);
    EXPECT_EQ(altra.OrdineScelto(), GRID20::PerDateServizio);
}

// ---------------------------------------------------------------------------
// A long list and the printout

class ElencoLIQStampa : public supporto_pdf::AmbientePdf {};

TEST_F(ElencoLIQStampa, TheWholeListIsBuiltAndPrinted) {
    // 320 staff members with one group each: more than the old grid's 299
    // rows.
    // Both archives from the template in place of the empty ones.
    auto daModello = [](std::unique_ptr<Dao::Database>& db) {
        const QString percorso = db->Nome();
        db.reset();
        QFile::remove(percorso);
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), percorso);
        QFile(percorso).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        db = Dao::Database::ApriSQLite(percorso);
    };
    daModello(env().UserDB);
    daModello(env().DatabaseLIQ);
    Dao::Database& user = *env().UserDB;
    Dao::InTransazione(user, [&] {
        user.Execute(QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese) VALUES (1, 77, 'C', '3', 2010, 9)"));
        for (int k = 1; k <= 320; ++k) {
            user.Execute(QStringLiteral("INSERT INTO Anagrafe (Codice, StDesc, KeySort) VALUES (?, ?, ?)"),
                         {k, QStringLiteral("DIPENDENTE %1").arg(k, 3, 10, QLatin1Char('0')), QStringLiteral("DIP%1").arg(k, 3, 10, QLatin1Char('0'))});
            user.Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (1, ?, 31, '01/09/2010', '30/06/2011', 18)"),
                         {k});
        }
        // A name that looks like markup is printed as written.
        user.Execute(QStringLiteral("UPDATE Anagrafe SET StDesc = 'ROSSI <MARIO> & C.' WHERE Codice = 1"));
        user.Execute(QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2, S1) VALUES (320, 0, 'Stampato', '2010-09-01', '2011-06-30', '01/07/2011')"));
    });

    GRID20 g;
    g.RicostruisciServizi();
    g.SalvaOpzione(GRID20::Alfabetico);
    const auto righe = g.Elenco();
    ASSERT_EQ(righe.size(), 320u);

    QString aperto;
    const auto vecchio = Sistema::ImpostaGestoreApertura([&](const QString& p) { aperto = p; });
    const QString pdf = g.StampaElenco(righe, QDate(2026, 12, 11));
    Sistema::ImpostaGestoreApertura(vecchio);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(QFileInfo(aperto).canonicalFilePath(), QFileInfo(pdf).canonicalFilePath());
    EXPECT_EQ(Dao::InteroDi(lavoro().Scalare("SELECT COUNT(*) FROM PDFGRID WHERE Nome = 'MODJ' AND TREK = 'D'")), 320);

    const QString testo = supporto_pdf::TestoPdf(pdf);
    EXPECT_TRUE(testo.contains("Elenco dei L.I.Q. da elaborare (in ordine alfabetico) al 11/12/2026")) << testo.left(600).toStdString();
    EXPECT_TRUE(testo.contains("ROSSI <MARIO> & C."));
    EXPECT_TRUE(testo.contains("DIPENDENTE 002"));
    EXPECT_TRUE(testo.contains("DIPENDENTE 319"));
    EXPECT_TRUE(testo.contains("DIPENDENTE 320"));
    EXPECT_TRUE(testo.contains("LIQ/1 Stampato il 01/07/2011"));
    EXPECT_TRUE(testo.contains("01/09/2010 - 30/06/2011"));
    EXPECT_GT(supporto_pdf::PaginePdf(pdf), 1);
}

// The same over the server: the sample moved there by the program's set-up,
// the state rows written through the linked tables; the rebuild and the
// stages are those of the stand-alone list.
class ServerElencoLIQ : public ElencoLIQ {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        ASSERT_NO_THROW(ServerProva::PortaSulServer());
    }
    void TearDown() override {
        if (pronto_) ServerProva::LasciaServer();
    }
    bool pronto_ = false;
};

TEST_F(ServerElencoLIQ, EachGroupTakesTheStagesOfItsOwnStateRows) {
    StradaStadi();
    EXPECT_TRUE(radice.env().ReteV2);
}

}  // namespace
