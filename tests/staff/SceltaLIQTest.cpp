// The settlement choice opened by the confirmation of a sample staff
// member's record: the list and its states in both modes, the filter on
// cooperation contracts, the row buttons, the list of a settlement's
// periods and the summary sheet.
#include "SupportoAnagrafe.h"

#include "calc/FabbisognoOP.h"
#include "calc/GRID20.h"
#include "calc/Preparazione.h"
#include "forms/ElencoGenerale.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "platform/TabelleCollegate.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"

#include <functional>

namespace {

using namespace ArchivioCampione;

class SceltaLIQTest : public AnagrafeFixture {
protected:
    // Confirms the staff member's record and lets the settlement choice
    // open.
    Mask& Scelta(int kodip) {
        scheda = Scheda(kodip, vista);
        Tasto(*scheda, kF10);
        EXPECT_EQ(codiciFiglie.back(), 2);
        Esegui(Figlia());
        return Figlia();
    }
    void Stato(int kodip, const char* dx1, const char* trek, const char* s1) {
        utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, S1, Nota) VALUES (?, 0, ?, ?, ?, 'A')",
                         {kodip, QString::fromLatin1(trek), QString::fromLatin1(dx1), QString::fromLatin1(s1)});
    }
    void Modo(const char* lettera) {
        utente().Execute("DELETE FROM TGenerica WHERE StCode1 = 'ModoLIQ'");
        utente().Execute("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('ModoLIQ', ?)", {QString::fromLatin1(lettera)});
    }
    void Pulsante(Mask& m, int n) {
        m.VRInputPort_MouseDown(ObjRef{2, n}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{2, n}, 1, 0, 0, 0);
        Esegui(m);
    }
    std::unique_ptr<Mask> scheda;
};

TEST_F(SceltaLIQTest, TheConfirmationHandsOverTheRecordAndTheChoiceLists) {
    Stato(kRossi, "2005-09-01", "Stampato", "10/01/2020");
    Stato(kRossi, "2005-09-01", "Inviato", "11/01/2020");
    Stato(kRossi, "2006-09-01", "Stampato", "12/01/2020");
    Stato(kRossi, "2008-09-01", "Trasmesso", "13/01/2020");
    Stato(kRossi, "2008-09-01", "Stampato2", "14/01/2020");
    Mask& s = Scelta(kRossi);

    MaskData& d = scheda->Data();
    EXPECT_EQ(d.Count(), 25);
    EXPECT_EQ(d.KeyAt(1), "Kodip");
    EXPECT_EQ(Dao::InteroDi(d.Member("Kodip")), kRossi);
    EXPECT_EQ(Mask::ValueText(d.Member("Nomex")), "MARIO");
    EXPECT_EQ(Mask::ValueText(d.Member("Nome")), "ROSSI MARIO");
    EXPECT_EQ(Mask::ValueText(d.Member("CAP")), "00100");
    EXPECT_EQ(Mask::ValueText(d.Member("IndRes")), "VIA ROMA 1");
    EXPECT_EQ(d.Member("ANZ").toInt(), 13);
    EXPECT_EQ(d.KeyAt(25), "ANZ");

    EXPECT_EQ(Testo(s, "Codice"), "ROSSI MARIO");
    EXPECT_EQ(Elenco(s), (QStringList{
                             "1 Settembre 2005 - Giugno 2006 | LIQ inviato al file di raccolta il 11/01/2020",
                             "2 Settembre 2006 - Giugno 2007 | Modulo LIQ stampato il 12/01/2020",
                             "3 Settembre 2008 - Agosto 2009 | trasmesso all'Inpdap il 13/01/2020",
                         }));
    EXPECT_EQ(s.StrFast("T4").toInt(), 0);
    EXPECT_FALSE(s.StrText("T1")->Visible());
    EXPECT_EQ(s.ButtonToolTip(SceltaLIQ::PulsanteFiltro), "NO");
    EXPECT_FALSE(s.MaskBoxDrawing().empty());
    EXPECT_TRUE(messaggi().empty());

    // The other mode reads its own kinds.
    Modo("B");
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    EXPECT_EQ(Elenco(s), (QStringList{
                             "1 Settembre 2005 - Giugno 2006 | ",
                             "2 Settembre 2006 - Giugno 2007 | ",
                             "3 Settembre 2008 - Agosto 2009 | LIQ2 stampato il 14/01/2020",
                         }));
}

TEST_F(SceltaLIQTest, TheFilterShowsEitherSide) {
    Mask& s = Scelta(kBianchi);
    EXPECT_EQ(Elenco(s), QStringList{"1 Settembre 2009 - Agosto 2010 | "});
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    EXPECT_EQ(s.ButtonToolTip(SceltaLIQ::PulsanteFiltro), "SI");
    EXPECT_TRUE(s.ButtonAppearance(SceltaLIQ::PulsanteFiltro)->Picture.endsWith("CheckON.bmp"));
    EXPECT_EQ(Elenco(s), QStringList{"2 Settembre 2010 - Agosto 2011 (Coop.Applic. - area ) | "});
    EXPECT_EQ(s.StrFast("T2").toInt(), 0);
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    EXPECT_EQ(Elenco(s), QStringList{"1 Settembre 2009 - Agosto 2010 | "});
}

TEST_F(SceltaLIQTest, ManualPeriodsInLireMakeTheSettlementOfAnOldCareer) {
    Mask& s = Scelta(kNeri);
    // The manual periods of the record became work rows with their monthly
    // euro amount, and the extraction joined them to the runs.
    const auto manuali = TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().trek("ServManu"), {"DX1"});
    ASSERT_EQ(manuali.size(), 4u);
    EXPECT_DOUBLE_EQ(manuali[0].KD6, 1032.91);
    EXPECT_DOUBLE_EQ(manuali[3].KD6, 1084.56);
    EXPECT_EQ(Elenco(s), QStringList{"1 Settembre 1998 - Agosto 2001 | "});
}

TEST_F(SceltaLIQTest, MoreThanFifteenSettlementsAreAnnounced) {
    Mask& s = Scelta(kRossi);
    for (int i = 0; i < 15; ++i) {
        lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, CCA) VALUES (?, 2, 'LIQ', ?, ?, ?, 'NO')",
                         {kRossi, 10 + i, QStringLiteral("%1-01-01").arg(2010 + i), QStringLiteral("%1-06-30").arg(2010 + i)});
    }
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, CCA) VALUES (?, 2, 'LIQ', 40, '1999-09-01', '2000-05-30', 'NO')",
                     {kRossi});
    SceltaLIQ::ElencoLiquidazioni(s);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains("sono 18")) << messaggi()[0].testo.toStdString();
    EXPECT_TRUE(messaggi()[0].testo.contains("le altre 3 non sono mostrate"));
    const QStringList e = Elenco(s);
    ASSERT_EQ(e.size(), 15);
    EXPECT_EQ(e.first(), "1 Settembre 2005 - Giugno 2006 | ") << "by start date; the one ending on the reference date is not counted";
    EXPECT_EQ(e.last(), "21 Gennaio 2021 - Giugno 2021 | ");
}

TEST_F(SceltaLIQTest, ReferenceDateAndRowTexts) {
    const auto d = [](const char* t) { return DataTesto::Leggi(QString::fromLatin1(t)); };
    EXPECT_FALSE(SceltaLIQ::ConfrontaDataRiferimento(d("01/09/1999"), d("30/05/2000")));
    EXPECT_TRUE(SceltaLIQ::ConfrontaDataRiferimento(d("01/09/1999"), d("31/05/2000")));
    EXPECT_TRUE(SceltaLIQ::ConfrontaDataRiferimento(d("30/05/2000"), d("30/05/2000")));
    EXPECT_FALSE(SceltaLIQ::ConfrontaDataRiferimento(d("29/05/2000"), QDate()));
    EXPECT_EQ(SceltaLIQ::TestoLiquidazione(d("01/03/2001"), d("31/03/2001"), "NO", ""), "Marzo 2001");
    EXPECT_EQ(SceltaLIQ::TestoLiquidazione(d("01/09/2000"), d("30/06/2001"), "", ""), "Settembre 2000 - Giugno 2001");
    EXPECT_EQ(SceltaLIQ::TestoLiquidazione(d("01/03/2001"), d("31/03/2002"), "NO", ""), "Marzo 2001 - Marzo 2002");
    EXPECT_EQ(SceltaLIQ::TestoLiquidazione(d("01/09/2000"), d("30/06/2001"), "SI", "SUPPL"),
              "Settembre 2000 - Giugno 2001 (Coop.Applic. - area SUPPL)");
}

TEST_F(SceltaLIQTest, RowButtons) {
    Stato(kRossi, "2008-09-01", "Inviato", "12/01/2020");
    Stato(kRossi, "2008-09-01", "Trasmesso", "13/01/2020");
    Stato(kRossi, "2006-09-01", "Inviato", "12/01/2020");
    Mask& s = Scelta(kRossi);

    // Until the form and send features are installed the buttons say so.
    Pulsante(s, 1);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains("non e' ancora disponibile"));
    // A row without a settlement has no buttons: a click there runs
    // nothing; its actions, reached otherwise, only sound the refusal.
    for (int b : {5, 20, 45}) {
        EXPECT_FALSE(s.Button(b).Visible) << b;
        Pulsante(s, b);
    }
    EXPECT_EQ(suoni.count("Buz.wav"), 0);
    EXPECT_TRUE(s.Button(3).Visible && s.Button(18).Visible && s.Button(33).Visible);
    const std::pair<int, void (*)(Mask&)> azioni[] = {
        {5, SceltaLIQ::PreparaStampaModulo}, {20, SceltaLIQ::StampaDocumentazione}, {45, SceltaLIQ::InviaModulo}};
    for (const auto& [b, azione] : azioni) {
        s.ButtonPressed = b;
        env().UltimoRifiuto.clear();
        azione(s);
        // The refusal says why on the status line.
        EXPECT_EQ(env().UltimoRifiuto, "Su questa riga non c'e' nessuna liquidazione: scegliere una riga dell'elenco.") << b;
    }
    EXPECT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(suoni.count("Buz.wav"), 3);

    std::vector<std::pair<const char*, int>> chiamate;
    const auto vecchi = SceltaLIQ::ImpostaServizi({[&](int n) { chiamate.emplace_back("modulo", n); },
                                                   [&](int n) { chiamate.emplace_back("documenti", n); },
                                                   [&](int n) { chiamate.emplace_back("invio", n); },
                                                   [&] { chiamate.emplace_back("op", 0); }});
    Pulsante(s, 2);    // form of row 2
    Pulsante(s, 18);   // documents of row 3
    Pulsante(s, 32);   // send row 2: sent, not transmitted: sent again
    Pulsante(s, 33);   // send row 3: transmitted: refused
    SceltaLIQ::StampaSchedaOP(s);
    SceltaLIQ::ImpostaServizi(vecchi);
    EXPECT_EQ(chiamate, (std::vector<std::pair<const char*, int>>{{"modulo", 2}, {"documenti", 3}, {"invio", 2}, {"op", 0}}));
    ASSERT_EQ(messaggi().size(), 2u);
    EXPECT_EQ(messaggi()[1].testo, QStringLiteral("Questo LIQ è stato già trasmesso all'INPDAP"));
    EXPECT_EQ(messaggi()[1].titolo, "ATTENZIONE");
    EXPECT_EQ(SceltaLIQ::StatoLiquidazione(s, 1), "");
    EXPECT_EQ(SceltaLIQ::StatoLiquidazione(s, 2), "Inviato");
    Modo("B");
    EXPECT_EQ(SceltaLIQ::StatoLiquidazione(s, 3), "") << "the kinds of the mode in force";
}

// The settlement list rebuilt while the choice is open (the list window
// opened from the menu and closed again) leaves the choice to its person:
// a list built again, every row button, the periods of a settlement and
// the summary sheet read and act on Rossi's settlements only, whatever
// else the work archive holds (the list's headers of every staff member,
// rows of another staff member in the same family).
TEST_F(SceltaLIQTest, AfterTheSettlementListTheChoiceAndItsButtonsKeepToTheirPerson) {
    stampa.motore();
    Stato(kRossi, "2008-09-01", "Inviato", "12/01/2020");
    Mask& s = Scelta(kRossi);
    const QStringList prima = Elenco(s);
    ASSERT_EQ(prima.size(), 3);
    const qint64 righeProprie = Dao::InteroDi(lavoro().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = 2 AND Kodip = ?", {kRossi}));
    EXPECT_EQ(righeProprie, Dao::InteroDi(lavoro().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = 2")))
        << "every row of the extraction carries the staff code";

    GRID20 lista;
    lista.RicostruisciServizi();
    ASSERT_GT(lista.Elenco().size(), 5u);
    EXPECT_EQ(Dao::InteroDi(lavoro().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK = 2 AND Kodip = ?", {kRossi})), righeProprie);
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, CCA) VALUES (?, 2, 'LIQ', 4, '2015-09-01', '2016-06-30', 'NO')",
                     {kBianchi});

    // Listed again (the filter there and back): the same three rows, no
    // announcement of settlements that are not Rossi's.
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    EXPECT_EQ(Elenco(s), prima);
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();

    // Every row button reaches its service with Rossi's number, and the
    // header the services read by that number is Rossi's.
    std::vector<std::pair<const char*, int>> chiamate;
    const auto vecchi = SceltaLIQ::ImpostaServizi({[&](int n) { chiamate.emplace_back("modulo", n); },
                                                   [&](int n) { chiamate.emplace_back("documenti", n); },
                                                   [&](int n) { chiamate.emplace_back("invio", n); },
                                                   [&] { chiamate.emplace_back("op", 0); }});
    for (int riga = 1; riga <= 3; ++riga)
        for (int scarto : {0, SceltaLIQ::RigheElenco, 2 * SceltaLIQ::RigheElenco}) Pulsante(s, riga + scarto);
    // A number that is not Rossi's, reached otherwise, only sounds the refusal.
    s.SetStrFast("T4", 4);
    for (int scarto : {0, SceltaLIQ::RigheElenco, 2 * SceltaLIQ::RigheElenco}) {
        s.ButtonPressed = 4 + scarto;
        (scarto == 0 ? SceltaLIQ::PreparaStampaModulo : scarto == SceltaLIQ::RigheElenco ? SceltaLIQ::StampaDocumentazione : SceltaLIQ::InviaModulo)(s);
    }
    SceltaLIQ::ImpostaServizi(vecchi);
    EXPECT_EQ(suoni.count("Buz.wav"), 3);
    EXPECT_TRUE(env().UltimoRifiuto.startsWith("La liquidazione di questa riga non e' piu' tra quelle del dipendente"))
        << env().UltimoRifiuto.toStdString();
    EXPECT_EQ(chiamate, (std::vector<std::pair<const char*, int>>{{"modulo", 1}, {"documenti", 1}, {"invio", 1}, {"modulo", 2},
                                                                    {"documenti", 2}, {"invio", 2}, {"modulo", 3}, {"documenti", 3},
                                                                    {"invio", 3}}));
    const auto testata = TabellaLIQ(lavoro()).Prima(EstrazioneLIQ::FiltroTestata(kRossi, 1));
    ASSERT_TRUE(testata.has_value());
    EXPECT_EQ(testata->Kodip, kRossi);
    EXPECT_EQ(testata->DX1, QDate(2005, 9, 1));

    // The periods of the first settlement and the summary sheet: Rossi's.
    ASSERT_EQ(CampoCorrente(s), "Nota1");
    Tasto(s, kF3);
    EXPECT_EQ(Dao::TestoDi(lavoro().Scalare("SELECT \"Desc\" FROM GenHelp WHERE \"Desc\" LIKE '   dal%' ORDER BY KONT")),
              "   dal 01/09/2005  al 30/06/2006 (18 ore)");
    Tasto(s, kF7);
    const QString foglio = stampa.pagineUltimoPdf().join("\n");
    EXPECT_EQ(foglio.count("L.I.Q. -> "), 3) << foglio.toStdString();
    EXPECT_FALSE(foglio.contains("2015")) << foglio.toStdString();
}

TEST_F(SceltaLIQTest, ThePeriodsOfASettlement) {
    Mask& s = Scelta(kRossi);
    ASSERT_EQ(CampoCorrente(s), "Nota1");
    Tasto(s, kF3);
    EXPECT_EQ(liste, QStringList{"Periodo compresi nel LIQ selezionato"});
    auto rs = lavoro().OpenRecordset("SELECT \"Desc\" FROM GenHelp ORDER BY KONT");
    QStringList righe;
    for (; !rs->Eof(); rs->MoveNext()) righe << rs->Testo("Desc");
    EXPECT_EQ(righe, (QStringList{"Periodo compresi nel LIQ selezionato", " L.I.Q. - periodo Settembre 2005 - Giugno 2006",
                                  "   dal 01/09/2005  al 30/06/2006 (18 ore)"}));
    // Not on a row with a settlement.
    for (int i = 0; i < 3; ++i) Tasto(s, 40);   // down to row 4
    ASSERT_EQ(CampoCorrente(s), "Nota4");
    Tasto(s, kF3);
    EXPECT_EQ(liste.size(), 1);
    EXPECT_TRUE(suoni.contains("Buz.wav"));
    EXPECT_EQ(env().UltimoRifiuto, "Periodi compresi (F3): portare prima il cursore sulla riga di una liquidazione.");
}

TEST_F(SceltaLIQTest, TheSummarySheet) {
    stampa.motore();
    Mask& s = Scelta(kGalli);
    EXPECT_EQ(Elenco(s), QStringList{"3 Dicembre 2011 | "});
    Tasto(s, kF7);
    ASSERT_EQ(stampa.pdf.size(), 1);
    const QString testo = stampa.pagineUltimoPdf().join("\n");
    for (const char* atteso : {"GALLI PAOLO", "nato a NAPOLI il 30/05/1985", "indirizzo: VIA ROMA 5 NAPOLI", "GLLPLA85E30F839E",
                               "Docente supplente breve (ex livello 7)", "Periodo dal 03/10/2011 al 14/10/2011 (18 ore)",
                               "Periodo dal 20/10/2011 al 10/11/2011 (9 ore)", "L.I.Q. -> Dicembre 2011"}) {
        EXPECT_TRUE(testo.contains(QString::fromUtf8(atteso))) << atteso << "\n" << testo.toStdString();
    }
    EXPECT_EQ(testo.count("Non utile ai fini del L.I.Q."), 2);
    EXPECT_TRUE(messaggi().empty());
}

// Every row of the work archive, in one text per row, of the given
// families or of every other.
QStringList RigheLavoro(Dao::Database& db, std::initializer_list<int> famiglie, bool altre = false) {
    QStringList dentro;
    for (int f : famiglie) dentro << QString::number(f);
    QStringList v;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM LIQ WHERE FLIK %1 IN (%2) ORDER BY rowid")
                                   .arg(altre ? QStringLiteral("NOT") : QString(), dentro.join(',')));
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList c;
        for (int i = 0; i < rs->FieldCount(); ++i) c << Dao::TestoDi(rs->Campo(i));
        v << c.join('|');
    }
    return v;
}

// With a person's settlement choice open, each menu function that rewrites
// the work archive leaves the choice's rows as they were: the list, the
// settlements, their service rows, a form's preparation and the O.P. rows
// of the person; the choice's printouts still find their periods. And the
// other way round: the choice's own work (a form's preparation, the O.P.
// rows, the record confirmed again) leaves the school's lists alone.
TEST_F(SceltaLIQTest, AnOpenChoiceKeepsItsRowsWhateverTheMenuRuns) {
    using namespace FamiglieLavoro;
    stampa.motore();
    Mask& s = Scelta(kRossi);
    const QStringList elenco = Elenco(s);
    ASSERT_EQ(elenco.size(), 3);
    ASSERT_TRUE(Preparazione::RilevazioneDati(utente(), lavoro(), 1));
    lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox) VALUES (?, ?, 'STIPE', 1)", {kRossi, CasoOP});
    const auto caso = {CasoManuali, CasoLiquidazioni, CasoCalcolo, CasoOP};
    const QStringList prima = RigheLavoro(lavoro(), caso);
    ASSERT_GT(TabellaLIQ(lavoro()).Conta(TabellaLIQ::Filtro().flik(CasoCalcolo)), 0) << "the preparation left its rows";

    const std::pair<const char*, std::function<void()>> funzioni[] = {
        {"settlement list", [] { GRID20().RicostruisciServizi(); }},
        {"general list", [&] { ElencoGenerale::StampaElencoGenerale(utente(), lavoro()); }},
        {"O.P. rows of all staff (function 14)", [&] { FabbisognoOP::RicostruisciServiziTutti(utente(), lavoro()); }},
        {"INPS collection", [&] { RaccoltaDatiProINPS::RaccoltaDatiDS22(utente(), lavoro(), kRossi); }},
        {"INPS collection of the grids", [&] { RaccoltaDatiProINPS::RaccoltaDati(utente(), lavoro(), kBianchi, "LIQ"); }},
    };
    for (const auto& [nome, esegui] : funzioni) {
        SCOPED_TRACE(nome);
        esegui();
        EXPECT_EQ(RigheLavoro(lavoro(), caso), prima);
    }
    // Each list left its own rows.
    for (int f : {ElencoLIQ, ServiziTuttiOP}) EXPECT_GT(TabellaLIQ(lavoro()).Conta(TabellaLIQ::Filtro().flik(f)), 0) << f;

    // The choice goes on as it was: its list, and the summary sheet with
    // every period.
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    Pulsante(s, SceltaLIQ::PulsanteFiltro);
    EXPECT_EQ(Elenco(s), elenco);
    Tasto(s, kF7);
    EXPECT_EQ(stampa.pagineUltimoPdf().join("\n").count("L.I.Q. -> "), 3);

    // The choice's own work leaves the school's lists as they are.
    const auto liste = {ServiziTuttiOP, FamiglieLavoro::ElencoGeneraleServizi, ElencoLIQ};
    const QStringList elenchi = RigheLavoro(lavoro(), liste);
    ASSERT_TRUE(Preparazione::RilevazioneDati(utente(), lavoro(), 2));
    EXPECT_EQ(RigheLavoro(lavoro(), liste), elenchi);
    Tasto(s, kEsc);
    Tasto(*scheda, kF10);
    EXPECT_EQ(RigheLavoro(lavoro(), liste), elenchi);
}

}  // namespace

namespace {

// However the desktop orders the activations around the settlement choice
// (the record may never hear that it lost the focus), one field of the
// record shows the focus colour when it is active again.
TEST_F(SceltaLIQTest, BackFromTheChoiceOneFieldOfTheRecordShowsTheFocusColour) {
    auto colorati = [](const Mask& m) {
        const qint32 fuoco = MaskLibrary::CurrentProject()->Info().FocusBackColor;
        QStringList c;
        for (int i = 1; i <= m.BoxCount(); ++i)
            if (m.Box(i).Visible && m.Box(i).BackColor == fuoco) c << m.StrTags()[static_cast<size_t>(m.Box(i).Tag - 1)].Name;
        return c;
    };
    // Masks paint the focus colour over a background picture.
    env().SfondoMenu = QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj");
    Mask& s = Scelta(kRossi);
    EXPECT_EQ(colorati(s), QStringList{"Nota1"});
    // The platform activates the record once more while the choice is up.
    scheda->Form_Activate(0);
    Esegui(*scheda);
    s.Unload();
    scheda->Form_Activate(0);
    Esegui(*scheda);
    const QStringList c = colorati(*scheda);
    ASSERT_EQ(c.size(), 1) << c.join(QLatin1Char(' ')).toStdString();
    QString tipo;
    int indice = 0;
    EXPECT_EQ(scheda->GetActiveObj(tipo, indice), c.front());
}

}  // namespace

namespace {

// The same choice over the server, after the settlement list has written
// every staff member's headers into the work archive: F10 (the record
// confirmed, the service history extracted, the list and its states) costs
// a few statements, whatever the other staff's settlements and however
// many of their own (measured: 9; the list and its states are two of
// them, where each listed settlement cost three more before).
class ServerSceltaLIQ : public SulServer<SceltaLIQTest> {};

TEST_F(ServerSceltaLIQ, F10AfterTheSettlementListListsTheOwnSettlementsInFewStatements) {
    Stato(kRossi, "2005-09-01", "Stampato", "10/01/2020");
    Stato(kRossi, "2008-09-01", "Trasmesso", "13/01/2020");
    GRID20 lista;
    lista.RicostruisciServizi();
    scheda = Scheda(kRossi, vista);
    const quint64 prima = TabelleCollegate::IstruzioniInviate();
    Tasto(*scheda, kF10);
    Esegui(Figlia());
    const quint64 istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
    RecordProperty("F10", static_cast<int>(istruzioni));
    EXPECT_EQ(Elenco(Figlia()), (QStringList{"1 Settembre 2005 - Giugno 2006 | Modulo LIQ stampato il 10/01/2020",
                                             "2 Settembre 2006 - Giugno 2007 | ",
                                             "3 Settembre 2008 - Agosto 2009 | trasmesso all'Inpdap il 13/01/2020"}));
    EXPECT_TRUE(messaggi().empty());
    EXPECT_LE(istruzioni, 9u);
}

}  // namespace
