// The main INPS mask (17 and 29) on the shipped project with the sample
// archive: the mode and page set-up, the month grid from the collection
// and from the typed DS22 months with their "M" markers, the answers of the
// list window and of the child masks, the child openers and their refusal
// without a staff member, the salary-data grids, mask 25's save (only the
// months the grid shows are rewritten, in one transaction) and mask 30's
// one row.
#include "inps/DSINPS_86_88.h"
#include "inps/INPS_DS22.h"
#include "inps/Mask17Stampa.h"
#include "inps/Mask026.h"
#include "inps/Mask17.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "inps/SupportoMaschereINPS.h"

#include "staff/RigheCaricate.h"
#include "staff/SupportoAnagrafe.h"

#include "masks/Customs.h"
#include "platform/ModuloBMD.h"

#include <QFile>

#include <map>

namespace {

using namespace ArchivioCampione;

class MascheraINPSTest : public AnagrafeFixture {
protected:
    void SetUp() override {
        AnagrafeFixture::SetUp();
        // Every school box of the INPS forms filled: an empty one is told.
        env().DatiScuola.Provincia = "Pisa";
        env().DatiScuola.MatricolaInps = "5012345678";
        INPS_DS22::RegistraAzioni();
        Mask026::RegistraAzioniMask026();
        vecchiServizi_ = INPS_DS22::ImpostaServizi({[this](Mask& g, int c) { return ApriFiglia(g, c); },
                                                    [this](int k) { griglie << QStringLiteral("120:%1").arg(k); },
                                                    [this](int k) { griglie << QStringLiteral("121:%1").arg(k); }});
        vecchioModo_ = Mask17::TipoModelloINPS;
        // The holidays of 2012 are there, unless a test takes them away.
        utente().Execute("INSERT INTO LIQ (Kodip, TREK, DX1) VALUES (22012, 'SOS', '2012-04-09')");
    }
    void TearDown() override {
        principale.reset();
        INPS_DS22::ImpostaServizi(vecchiServizi_);
        Mask17::TipoModelloINPS = vecchioModo_;
        AnagrafeFixture::TearDown();
    }

    // The main mask of menu function 9 (mask 17) or 10 (mask 29).
    Mask& Principale(int codice = 9017) {
        principale = Apri(codice, vista);
        return *principale;
    }
    // The staff member typed into the search field, as the operator does.
    Mask& Caricata(int kodip, int codice = 9017) {
        Mask& m = Principale(codice);
        Scrivi(m, QString::number(kodip));
        Tasto(m, kInvio);
        EXPECT_EQ(m.Level(), 2);
        return m;
    }
    void Premi(Mask& m, int pulsante) {
        m.VRInputPort_MouseDown(ObjRef{2, pulsante}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{2, pulsante}, 1, 0, 0, 0);
        Esegui(m);
    }
    static double Valore(Mask& m, const QString& campo) { return Dao::NumeroDi(m.StrFast(campo)); }
    static bool Segnato(Mask& m, const char* campo) {
        return m.StrText(QString::fromLatin1(campo))->Visible() && Testo(m, QString::fromLatin1(campo)) == "M";
    }
    // The fields of the grid that are shown: "GG3B=20" or "B3=M".
    static QStringList Mostrati(Mask& m) {
        QStringList v;
        for (int mese = 1; mese <= 12; ++mese) {
            for (const char* l : {"A", "B", "C"}) {
                const QString lettera = QString::fromLatin1(l);
                for (const char* p : {"GG", "SS", "RR"}) {
                    const QString c = Mask17::CampoGriglia(QString::fromLatin1(p), mese, lettera);
                    if (Valore(m, c) != 0) v << c + "=" + QString::number(Valore(m, c));
                }
                const QString s = Mask17::CampoSegno(mese, lettera);
                if (m.StrText(s)->Visible()) v << s + "=" + Testo(m, s);
            }
        }
        return v;
    }
    void DS22(int kodip, int anno, int mese, const char* colonna, const QVariant& valore) {
        utente().Execute(QStringLiteral("INSERT INTO DS22 (Kodip, Anno, Mese, %1) VALUES (?, ?, ?, ?)").arg(QString::fromLatin1(colonna)),
                         {kodip, anno, mese, valore});
    }
    QStringList RigheDS22(int kodip) {
        QStringList v;
        auto rs = utente().OpenRecordset("SELECT Anno, Mese, GG, ss, Retr FROM DS22 WHERE Kodip = ? ORDER BY Anno, Mese, GG, ss, Retr",
                                         {kodip});
        for (; !rs->Eof(); rs->MoveNext()) {
            QString r = QStringLiteral("%1/%2").arg(rs->Testo("Anno"), rs->Testo("Mese"));
            for (const char* c : {"GG", "ss", "Retr"})
                if (!Dao::IsNull(rs->Campo(c))) r += QStringLiteral(" %1 %2").arg(QString::fromLatin1(c), rs->Testo(c));
            v << r;
        }
        return v;
    }
    // The main mask becomes active again after a child.
    void Riattiva(Mask& m) {
        m.Form_Activate(0);
        Esegui(m);
    }

    std::unique_ptr<Mask> principale;
    QStringList griglie;

private:
    INPS_DS22::Servizi vecchiServizi_;
    QString vecchioModo_;
};

TEST_F(MascheraINPSTest, EachMaskSetsItsModeAndThePageOfTheThreeYears) {
    struct Caso {
        int codice;
        const char* modo;
        const char* titolo;
    };
    for (const Caso& c : {Caso{9017, "DS22", "INPS modulo per la disoccupazione DS22 (anno 2012)"},
                          Caso{10029, "DS8688", "INPS modulo per la disoccupazione DS 86/88 (anno 2012)"}}) {
        Mask17::TipoModelloINPS.clear();
        Mask& m = Principale(c.codice);
        EXPECT_EQ(Mask17::TipoModelloINPS, c.modo);
        EXPECT_EQ(m.Caption(), c.titolo);
        EXPECT_EQ(m.Label("Anno1").trimmed(), "--- Anno 2013 ---");
        EXPECT_EQ(m.Label("Anno2").trimmed(), "--- Anno 2012 ---");
        EXPECT_EQ(m.Label("Anno3").trimmed(), "--- Anno 2011 ---");
        EXPECT_EQ(m.MaskBoxDrawing().size(), 10u) << "the frames survive the page's first display";
        for (const char* campo : {"KODIP", "Livello", "Qualifica", "A1", "B5", "C12"})
            EXPECT_FALSE(m.StrText(QString::fromLatin1(campo))->Visible()) << campo;
        EXPECT_EQ(CampoCorrente(m), "Codice");
        EXPECT_TRUE(messaggi().empty());
    }
    // Mask 29's buttons say what they open.
    const std::pair<int, const char*> pulsanti[] = {{3, "Dati 86/88"}, {4, "Tabelle"}, {5, "Assenze"}, {6, "Stampa DS 86/88"}, {7, "Periodi"}};
    for (const auto& [b, didascalia] : pulsanti) {
        const auto* aspetto = principale->ButtonAppearance(b);
        EXPECT_TRUE(!aspetto || aspetto->Caption == didascalia) << b;
        EXPECT_FALSE(principale->ButtonToolTip(b).trimmed().isEmpty()) << b;
    }

    // Without the holidays of 2012 the opening warns, and goes on.
    utente().Execute("DELETE FROM LIQ WHERE Kodip = 22012");
    Mask& m = Principale();
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].titolo, "ATTENZIONE");
    EXPECT_EQ(messaggi()[0].testo, "Attenzione, controllare le giornate festive da calendario 2012 e i periodi di "
                                   "sospensione didattica delle attività!!!");
    EXPECT_EQ(Mask17::TipoModelloINPS, "DS22");
    EXPECT_EQ(CampoCorrente(m), "Codice");
}

TEST_F(MascheraINPSTest, TheMonthlySummaryAddsUpTheMonthsOfTheThreeYears) {
    Mask& m = Principale();
    RaccoltaDatiProINPS::CreaTabelleLavoro(lavoro());
    auto riga = [&](int aa, int mm, int ss, int gg, double kd1) {
        lavoro().Execute("INSERT INTO ABC3 (AA, MM, SS, GG, KD1, KD2) VALUES (?, ?, ?, ?, ?, 0)", {aa, mm, ss, gg, kd1});
    };
    riga(2012, 3, 0, 10, 500.004);
    riga(2012, 3, 2, 8, 400.003);   // two rows of one month are added
    riga(2012, 3, 3, 0, 0);
    riga(2010, 3, 4, 26, 1800);     // years the grid does not show
    riga(2014, 1, 4, 26, 1800);
    riga(2011, 12, 4, 26, 1000.556);
    riga(2013, 1, 1, 5, 0.004);
    m.SetStrFast("GG4B", 7);   // a month without rows keeps what it held
    Mask17::RiepilogoMensile(m);
    EXPECT_EQ(Mostrati(m), (QStringList{"GG1C=5", "SS1C=1", "GG3B=18", "SS3B=5", "RR3B=900.01", "GG4B=7", "GG12A=26",
                                        "SS12A=4", "RR12A=1000.56"}))
        << "a pay that rounds to 0 shows 0";

    // Emptying puts every value to 0 and hides the markers.
    m.StrText("B3")->SetVisible(true);
    Mask17::PulisciGriglia(m);
    EXPECT_TRUE(Mostrati(m).isEmpty());
}

TEST_F(MascheraINPSTest, TypedMonthsOverlayTheGridWithTheirMarkersInModeDS22Only) {
    DS22(kGalli, 2012, 5, "GG", 18);
    DS22(kGalli, 2013, 1, "Retr", 1234.567);
    DS22(kGalli, 2012, 6, "ss", 0);      // not above 0: no value, no marker
    DS22(kGalli, 2014, 1, "GG", 9);      // outside the grid
    DS22(kGalli, 2011, 13, "GG", 9);
    DS22(kBianchi, 2012, 7, "GG", 9);    // someone else's
    for (int codice : {9017, 10029}) {
        Mask& m = Principale(codice);
        m.SetStrFast("KODIP", kGalli);
        m.SetStrFast("GG5B", 3);
        m.SetStrFast("SS5B", 4);
        Mask17::CaricaDatiDS22(m);
        if (codice == 9017) {
            EXPECT_EQ(Mostrati(m), (QStringList{"RR1C=1234.57", "C1=M", "GG5B=18", "SS5B=4", "B5=M"}));
        } else {
            EXPECT_EQ(Mostrati(m), (QStringList{"GG5B=3", "SS5B=4"})) << "mode DS8688: no overlay";
        }
    }
}

TEST_F(MascheraINPSTest, LoadingAStaffMemberCollectsAndAnotherOneStartsFromAnEmptyGrid) {
    CedolinoMarzo2012(utente(), kGalli);
    DS22(kGalli, 2012, 4, "GG", 20);
    Mask& m = Caricata(kGalli);
    EXPECT_EQ(Dao::InteroDi(m.StrFast("KODIP")), kGalli);
    EXPECT_EQ(Testo(m, "Codice"), "GALLI PAOLO");
    EXPECT_EQ(Testo(m, "Qualifica"), "S6");
    EXPECT_EQ(Testo(m, "Livello"), "7");
    // The collected months (the weeks of the substitutions of autumn 2011,
    // the whole of March 2012) and the typed one.
    EXPECT_EQ(Mostrati(m), (QStringList{"GG3B=30", "SS3B=5", "RR3B=2038.17", "GG4B=20", "B4=M", "SS10A=5", "SS11A=1", "SS12A=3"}));

    // Back to the search, another staff member without pay in 2011-2013:
    // nothing of Galli's stays.
    Tasto(m, kEsc);
    ASSERT_EQ(m.Level(), 1);
    Sostituisci(m, QString::number(kRossi));
    Tasto(m, kInvio);
    ASSERT_EQ(m.Level(), 2);
    EXPECT_EQ(Dao::InteroDi(m.StrFast("KODIP")), kRossi);
    EXPECT_TRUE(Mostrati(m).isEmpty());
    EXPECT_TRUE(messaggi().empty());
}

// The road of an office with two staff members: Rossi in mask 17, Galli in
// mask 29, Galli's salary grid opened in between (it rebuilds the shared
// work tables for him). Each print names the person of its own mask and
// carries that person's dates only, and each mask prints its own form.
TEST_F(MascheraINPSTest, EachPrintNamesThePersonOfItsOwnMaskWhateverRanInBetween) {
    for (const char* f : {"DS22.bmd", "DS8688a.bmd", "DS8688b.bmd"})
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(f), env().CartellaPEF + QString::fromLatin1(f));
    stampa.motore(QStringLiteral("PDF"));
    Mask17::RegistraStampaModelloINPS();
    env().AnagraficaCondivisa = true;
    INPS_DS22::ImpostaServizi({[this](Mask& g, int c) { return ApriFiglia(g, c); },
                               [this](int k) { RaccoltaDatiProINPS::RaccoltaDati(utente(), lavoro(), k, QStringLiteral("LIQ")); },
                               [](int) {}});
    CedolinoMarzo2012(utente(), kGalli);
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1) VALUES (?, 0, 'M', 1, '2013-02-04', '2013-02-22', 18, 1)",
                     {kRossi});

    Mask& rossi = Caricata(kRossi);
    VistaProva v29;
    auto galli = Apri(10029, v29);
    Scrivi(*galli, QString::number(kGalli));
    Tasto(*galli, kInvio);
    ASSERT_EQ(galli->Level(), 2);
    Premi(*galli, 4);   // the salary grid of Galli

    struct Caso {
        Mask* m;
        const char* modulo;
        std::map<QString, QString> campi;
    };
    const Caso casi[] = {
        {&rossi, "Modello DS22", {{"Cognome", "ROSSI"}, {"DASS", "04/02/2013"}, {"DT1", "22/02/2013"}}},
        {galli.get(), "DS 86/88", {{"Cognome", "GALLI"}, {"D1a", "01/03/2012"}, {"D2a", "31/03/2012"}, {"D1b", ""}}},
        {&rossi, "Modello DS22", {{"Cognome", "ROSSI"}, {"DASS", "04/02/2013"}, {"DT1", "22/02/2013"}}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.modulo);
        const auto prima = stampa.pdf.size();
        env().CurrentMask = galli.get();   // the other mask is the one in front
        Customs::EseguiCustom(*c.m, 443);
        env().CurrentMask = nullptr;
        ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
        ASSERT_EQ(stampa.pdf.size(), prima + 1);
        EXPECT_TRUE(AmbienteStampa::testoPdf(stampa.pdf.last()).contains(QString::fromLatin1(c.modulo)));
        for (const auto& [nome, valore] : c.campi) EXPECT_EQ(env().ModuloStampa->LeggiCampo(nome), valore) << nome.toStdString();
        const QString testo = AmbienteStampa::testoPdf(stampa.pdf.last());
        EXPECT_FALSE(testo.contains(c.m == &rossi ? "GALLI" : "ROSSI"));
    }
}

// With nobody loaded neither mask prints: the operator is told, no PDF.
TEST_F(MascheraINPSTest, NobodyLoadedNothingPrinted) {
    stampa.motore(QStringLiteral("PDF"));
    Mask17::RegistraStampaModelloINPS();
    for (int codice : {9017, 10029}) {
        SCOPED_TRACE(codice);
        Mask& m = Principale(codice);
        const auto prima = messaggi().size();
        Customs::EseguiCustom(m, 443);
        ASSERT_EQ(messaggi().size(), prima + 1);
        EXPECT_TRUE(messaggi().back().testo.startsWith("Nessun dipendente caricato")) << messaggi().back().testo.toStdString();
        EXPECT_TRUE(stampa.pdf.isEmpty());
    }
}

// Leaving a staff member with Esc and loading another keeps the page's
// headings: the years over the columns and the form's year in the title.
TEST_F(MascheraINPSTest, TheHeadingsStayAfterEscAndAnotherStaffMember) {
    for (int codice : {9017, 10029}) {
        SCOPED_TRACE(codice);
        Mask& m = Caricata(kGalli, codice);
        const QString titolo = m.Caption();
        ASSERT_TRUE(titolo.endsWith(" (anno 2012)"));
        auto intestazioni = [&](const char* quando) {
            EXPECT_EQ(m.Caption(), titolo) << quando;
            EXPECT_EQ(m.Label("Anno1").trimmed(), "--- Anno 2013 ---") << quando;
            EXPECT_EQ(m.Label("Anno2").trimmed(), "--- Anno 2012 ---") << quando;
            EXPECT_EQ(m.Label("Anno3").trimmed(), "--- Anno 2011 ---") << quando;
        };
        Tasto(m, kEsc);
        ASSERT_EQ(m.Level(), 1);
        intestazioni("after Esc");
        Sostituisci(m, QString::number(kRossi));
        Tasto(m, kInvio);
        ASSERT_EQ(m.Level(), 2);
        intestazioni("after another staff member");
    }
}

TEST_F(MascheraINPSTest, AnswersOfTheListWindowAndOfTheChildMasks) {
    Mask& m = Caricata(kGalli);
    const QStringList galli = Mostrati(m);
    ASSERT_FALSE(galli.isEmpty());

    // Absences or manual periods saved: collected again into an emptied
    // grid, so a month that no period reaches any more goes.
    for (const char* figlia : {"Mask23", "Mask26"}) {
        m.SetStrFast("GG1C", 9);
        m.Data().Add(QString::fromLatin1(figlia), "SI");
        Riattiva(m);
        EXPECT_EQ(Mostrati(m), galli) << figlia;
        EXPECT_EQ(m.Data().Count(), 0) << figlia;
    }
    // The typed months saved: emptied first, so the overlay shows alone.
    DS22(kGalli, 2012, 3, "GG", 20);
    m.Data().Add("Mask25", "SI");
    Riattiva(m);
    EXPECT_EQ(Mostrati(m), (QStringList{"GG3B=20", "B3=M"} + galli));
    EXPECT_EQ(m.Data().Count(), 0);
    // Anything else is left alone.
    m.Data().Add("Mask25", "NO");
    Riattiva(m);
    EXPECT_EQ(m.Data().Count(), 1);
    m.Data().Clear();

    // The staff list's choice, with the search field active: that staff
    // member is loaded; its print key prints list 25 and changes nothing.
    Tasto(m, kEsc);
    ASSERT_EQ(CampoCorrente(m), "Codice");
    m.Data().Add("Tipo", "GenHelp");
    m.Data().Add("Risultato", QString::number(kBianchi));
    Riattiva(m);
    EXPECT_EQ(m.Level(), 2);
    EXPECT_EQ(Dao::InteroDi(m.StrFast("KODIP")), kBianchi);
    EXPECT_EQ(Testo(m, "Codice"), "BIANCHI ANNA");
    EXPECT_EQ(m.Data().Count(), 0);

    stampa.motore();
    const int pdf = static_cast<int>(stampa.pdf.size());
    m.Data().Add("Tipo", "GenHelp");
    m.Data().Add("Risultato", "@stampa");
    Riattiva(m);
    EXPECT_EQ(static_cast<int>(stampa.pdf.size()), pdf + 1);
    EXPECT_EQ(Dao::InteroDi(m.StrFast("KODIP")), kBianchi);
    EXPECT_EQ(m.Data().Count(), 0);
    EXPECT_TRUE(messaggi().empty());
}

TEST_F(MascheraINPSTest, AManualPeriodSavedInItsChildMaskReachesTheGrid) {
    Mask& m = Caricata(kGalli);
    m.SetStrFast("GG1A", 9);
    Premi(m, 7);
    ASSERT_EQ(codiciFiglie.back(), 26);
    Mask& f = Figlia();
    Esegui(f);
    EXPECT_EQ(Dao::InteroDi(f.StrFast("KODIP")), kGalli);
    f.SetStrFast("M01/1", "01/04/2013");
    f.SetStrFast("M01/2", "30/04/2013");
    f.SetStrFast("M01/3", 18);
    f.SetStrFast("M01/5", "SI");
    constexpr int kF12 = 123;
    Tasto(f, kF12);
    EXPECT_EQ(Mask::ValueText(m.Data().Member("Mask26")), "SI");
    Riattiva(m);
    EXPECT_GT(Valore(m, "SS4C"), 0) << "April 2013 collected";
    EXPECT_EQ(Valore(m, "GG1A"), 0) << "emptied first";

    // The period deleted again: its months leave the grid.
    Premi(m, 7);
    Mask& g = Figlia();
    Esegui(g);
    for (int k = 1; k <= 60; ++k)
        if (Testo(g, QStringLiteral("M%1/1").arg(k, 2, 10, QLatin1Char('0'))) == "01/04/2013")
            g.SetStrFast(QStringLiteral("M%1/1").arg(k, 2, 10, QLatin1Char('0')), QString());
    Tasto(g, kF12);
    Riattiva(m);
    EXPECT_EQ(Valore(m, "SS4C"), 0) << "April 2013 gone with its period";
    EXPECT_EQ(m.Data().Count(), 0);
    EXPECT_TRUE(messaggi().empty());
}

TEST_F(MascheraINPSTest, ChildMasksOpenForTheStaffMemberShownAndNotWithoutOne) {
    // Nothing loaded: the masks of a staff member refuse with a message;
    // the calendars belong to nobody and never ask for one.
    Mask& m = Principale(10029);
    for (const int pulsante : {5, 7, 3}) {   // absences, manual periods, extra data
        stampa.registratore.messaggi.clear();
        Premi(m, pulsante);
        EXPECT_TRUE(codiciFiglie.empty()) << pulsante;
        ASSERT_EQ(messaggi().size(), 1u) << pulsante;
        EXPECT_TRUE(messaggi()[0].testo.contains("Nessun dipendente caricato")) << pulsante;
    }
    for (const int pulsante : {1, 2}) {
        stampa.registratore.messaggi.clear();
        Premi(m, pulsante);
        for (const auto& messaggio : messaggi()) EXPECT_FALSE(messaggio.testo.contains("Nessun dipendente")) << pulsante;
    }

    Mask& c = Caricata(kGalli, 9017);
    Premi(c, 3);
    ASSERT_EQ(codiciFiglie.back(), 25);
    EXPECT_EQ(Dao::InteroDi(c.Data().Member("KODIP")), kGalli);
    Mask& f = Figlia();
    Esegui(f);
    EXPECT_EQ(Dao::InteroDi(f.StrFast("KODIP")), kGalli);
    EXPECT_FALSE(f.StrText("KODIP")->Visible());
    EXPECT_EQ(Testo(f, "RISP"), "SI");
    EXPECT_EQ(f.Label("Codice").trimmed(), "GALLI PAOLO");
    EXPECT_EQ(f.Caption(), "Dati mensili del modulo DS22 (anno 2012)");
    EXPECT_EQ(f.Label("Anno1").trimmed(), "--- Anno 2013 ---");

    // The absence mask reads the code under its own spelling.
    c.Data().Clear();
    Premi(c, 5);
    ASSERT_EQ(c.Data().Count(), 1);
    EXPECT_EQ(c.Data().KeyAt(1), "Kodip");
}

TEST_F(MascheraINPSTest, TheSalaryDataGridsOnlyWithTheSalaryProceduresRegistry) {
    env().AnagraficaCondivisa = false;
    Mask& m = Caricata(kGalli);
    Premi(m, 4);
    Premi(m, 8);
    EXPECT_TRUE(griglie.isEmpty());
    EXPECT_TRUE(messaggi().empty());

    env().AnagraficaCondivisa = true;
    m.SetStrFast("GG1C", 9);
    Premi(m, 4);
    EXPECT_EQ(Valore(m, "GG1C"), 9);
    Premi(m, 8);
    EXPECT_EQ(griglie, (QStringList{"120:5", "121:5"}));
    EXPECT_EQ(Valore(m, "GG1C"), 0) << "the summary of the pay tables collects again on an empty grid";

    Mask& vuota = Principale();
    Premi(vuota, 4);
    EXPECT_EQ(griglie.size(), 2);
    EXPECT_EQ(messaggi().size(), 1u);
}

// Mask 25 opened from the main mask of a loaded staff member.
class Mask25Test : public MascheraINPSTest {
protected:
    Mask& Mask25() {
        Mask& m = Caricata(kGalli);
        Premi(m, 3);
        EXPECT_EQ(codiciFiglie.back(), 25);
        Esegui(Figlia());
        return Figlia();
    }
};

TEST_F(Mask25Test, ASaveRewritesTheMonthsTheGridShowsAndKeepsTheOthers) {
    DS22(kGalli, 2011, 2, "ss", 3);
    DS22(kGalli, 2012, 3, "Retr", 99);
    DS22(kGalli, 2014, 1, "GG", 5);     // a year the grid has no column for
    DS22(kGalli, 2012, 13, "GG", 6);    // a month it has no row for
    DS22(kBianchi, 2012, 3, "GG", 7);
    Mask& f = Mask25();
    EXPECT_EQ(Valore(f, "SS2A"), 3);
    EXPECT_EQ(Valore(f, "RR3B"), 99);

    f.SetStrFast("GG3B", 20);
    f.SetStrFast("RR3B", 1500.50);
    f.SetStrFast("SS2A", 0);            // cleared: its row goes
    f.SetStrFast("RR12C", -4);          // not above 0: not stored
    suoni.clear();
    Tasto(f, kF9);
    EXPECT_TRUE(f.IsUnloaded());
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    EXPECT_EQ(RigheDS22(kGalli), (QStringList{"2012/3 Retr 1500.5", "2012/3 GG 20", "2012/13 GG 6", "2014/1 GG 5"}));
    EXPECT_EQ(RigheDS22(kBianchi), QStringList{"2012/3 GG 7"});

    // The parent hears of it and shows the typed months with their marks.
    Mask& m = *principale;
    EXPECT_EQ(Mask::ValueText(m.Data().Member("Mask25")), "SI");
    Riattiva(m);
    EXPECT_EQ(Valore(m, "GG3B"), 20);
    EXPECT_EQ(Valore(m, "RR3B"), 1500.5);
    EXPECT_TRUE(Segnato(m, "B3"));
    EXPECT_FALSE(m.StrText("A2")->Visible());

    // Reopened, it shows what was saved.
    Premi(m, 3);
    Mask& g = Figlia();
    Esegui(g);
    EXPECT_EQ(Valore(g, "GG3B"), 20);
    EXPECT_EQ(Valore(g, "RR3B"), 1500.5);
    EXPECT_EQ(Valore(g, "SS2A"), 0);

    // Every field at 0: the grid's rows go, the others stay.
    for (int mese = 1; mese <= 12; ++mese)
        for (const char* l : {"A", "B", "C"})
            for (const char* p : {"GG", "SS", "RR"}) g.SetStrFast(Mask17::CampoGriglia(QString::fromLatin1(p), mese, QString::fromLatin1(l)), 0);
    Tasto(g, kF9);
    EXPECT_EQ(RigheDS22(kGalli), (QStringList{"2012/13 GG 6", "2014/1 GG 5"}));
    EXPECT_TRUE(messaggi().empty());
}

// Months another window or computer saved after the mask was filled are
// never undone: the save is refused with the message and its question.
TEST_F(Mask25Test, ASaveOverMonthsSavedMeanwhileIsRefused) {
    Mask& f = Mask25();
    DS22(kGalli, 2012, 3, "GG", 7);
    f.SetStrFast("GG1A", 20);
    Tasto(f, kF9);
    EXPECT_FALSE(f.IsUnloaded());
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, RigheCaricate::MessaggioCambiati());
    EXPECT_EQ(RigheDS22(kGalli), QStringList{"2012/3 GG 7"});
    EXPECT_FALSE(principale->Data().Exists("Mask25"));
}

TEST_F(Mask25Test, ASaveThatFailsLeavesTheTableAsItWasAndTheMaskOpen) {
    DS22(kGalli, 2011, 2, "ss", 3);
    Mask& f = Mask25();
    // The archive refuses the second year's row half-way through the save.
    utente().Execute("CREATE TRIGGER Rifiuta BEFORE INSERT ON DS22 WHEN NEW.Anno = 2013 BEGIN SELECT RAISE(ABORT, 'rifiutato'); END");
    f.SetStrFast("GG1A", 20);
    f.SetStrFast("GG1C", 20);
    Tasto(f, kF9);
    EXPECT_FALSE(f.IsUnloaded());
    EXPECT_EQ(RigheDS22(kGalli), QStringList{"2011/2 ss 3"});
    EXPECT_FALSE(principale->Data().Exists("Mask25"));
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].titolo, "ERRORE");

    // Without a staff member handed over nothing is written.
    utente().Execute("DROP TRIGGER Rifiuta");
    f.SetStrFast("KODIP", 0);
    Tasto(f, kF9);
    EXPECT_FALSE(f.IsUnloaded());
    EXPECT_EQ(RigheDS22(kGalli), QStringList{"2011/2 ss 3"});
    EXPECT_EQ(RigheDS22(0), QStringList{});
    EXPECT_EQ(messaggi().size(), 2u);
}

TEST_F(MascheraINPSTest, Mask30KeepsOneRowPerStaffMember) {
    Mask& m = Caricata(kGalli, 10029);
    Premi(m, 3);
    ASSERT_EQ(codiciFiglie.back(), 30);
    Mask* f = &Figlia();
    Esegui(*f);
    EXPECT_EQ(Dao::InteroDi(f->StrFast("KODIP")), kGalli);
    EXPECT_EQ(Testo(*f, "Codice"), "GALLI PAOLO");
    EXPECT_EQ(f->Label("ANNO").trimmed(), "2012");
    EXPECT_EQ(f->ButtonToolTip(1), "NO");
    EXPECT_EQ(f->ButtonToolTip(2), "NO");
    EXPECT_EQ(f->MaskBoxDrawing().size(), 1u);

    auto riga = [&] {
        QStringList v;
        auto rs = utente().OpenRecordset("SELECT * FROM LIQ WHERE TREK = 'DS8688'");
        for (; !rs->Eof(); rs->MoveNext())
            v << QStringLiteral("%1 %2 %3 [%4|%5|%6] %7 %8 flik %9 dx1 %10")
                     .arg(rs->Testo("Kodip"), rs->Testo("TREK"), rs->Testo("NumVox"), rs->Testo("S1"), rs->Testo("S2"),
                          rs->Testo("S3"), rs->Testo("KB1"), rs->Testo("KB2"), rs->Testo("FLIK"))
                     .arg(Dao::IsNull(rs->Campo("DX1")) ? QStringLiteral("NULL") : QStringLiteral("?"));
        return v;
    };
    // Saved without an answer: "no".
    f->SetStrFast("DX1", "PRIMO");
    f->SetStrFast("Anno", 2010);
    Tasto(*f, kF9);
    EXPECT_TRUE(f->IsUnloaded());
    EXPECT_EQ(riga(), QStringList{"5 DS8688 2012 [PRIMO||] 0 2010 flik 0 dx1 NULL"});

    // Again: the same row, the answer "yes" chosen with the buttons.
    Premi(m, 3);
    f = &Figlia();
    Esegui(*f);
    EXPECT_EQ(Testo(*f, "DX1"), "PRIMO");
    EXPECT_EQ(Dao::InteroDi(f->StrFast("Anno")), 2010);
    EXPECT_EQ(f->ButtonToolTip(2), "SI") << "a stored 'no' shows on button 2";
    Premi(*f, 1);
    EXPECT_EQ(f->ButtonToolTip(1), "SI");
    EXPECT_EQ(f->ButtonToolTip(2), "NO");
    f->SetStrFast("DX3", "TERZO");
    Tasto(*f, kF9);
    EXPECT_EQ(riga(), QStringList{"5 DS8688 2012 [PRIMO||TERZO] 1 2010 flik 0 dx1 NULL"});

    Premi(m, 3);
    f = &Figlia();
    Esegui(*f);
    EXPECT_EQ(f->ButtonToolTip(1), "SI");
    Premi(*f, 2);
    EXPECT_EQ(f->ButtonToolTip(1), "NO");
    EXPECT_EQ(f->ButtonToolTip(2), "SI");
    EXPECT_TRUE(messaggi().empty());
}

// Two windows of mask 30 on one person (two clerks, or two computers):
// the second save is refused and never undoes the first; Enter keeps what
// was typed, "Si" shows the row as it is now. The row shown and saved is
// the person's first: a copy an older version left beside it goes with the
// save, and a box the clerk did not change keeps its stored value.
TEST_F(MascheraINPSTest, Mask30NeverUndoesAnotherWindowsSave) {
    utente().Execute("INSERT INTO LIQ (Kodip, TREK, NumVox, S1, KB1, KB2) VALUES (?, 'DS8688', 2012, 'PRIMO', 1, 2010)", {kGalli});
    utente().Execute("INSERT INTO LIQ (Kodip, TREK, NumVox, S1) VALUES (?, 'DS8688', 2012, 'COPIA')", {kGalli});
    const auto riga = [&] {
        QStringList v;
        auto rs = utente().OpenRecordset("SELECT S1, S2, S3, KB1, KB2 FROM LIQ WHERE TREK = 'DS8688' ORDER BY rowid");
        for (; !rs->Eof(); rs->MoveNext())
            v << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(rs->Testo("S1"), Dao::IsNull(rs->Campo("S2")) ? QStringLiteral("NULL") : rs->Testo("S2"), rs->Testo("S3"),
                          rs->Testo("KB1"), rs->Testo("KB2"));
        return v.join(" / ").toStdString();
    };
    Mask& m = Caricata(kGalli, 10029);
    Premi(m, 3);
    Mask& a = Figlia();
    Esegui(a);
    Premi(m, 3);
    Mask& b = Figlia();
    Esegui(b);
    EXPECT_EQ(Testo(a, "DX1"), "PRIMO");
    EXPECT_EQ(b.ButtonToolTip(1), "SI");

    a.SetStrFast("DX3", "TERZO");
    Tasto(a, kF9);
    EXPECT_TRUE(a.IsUnloaded());
    EXPECT_EQ(riga(), "PRIMO|NULL|TERZO|1|2010");

    // The other window: refused, its typing kept on Enter, nothing written.
    stampa.registratore.RispondiPredefinita();
    b.SetStrFast("DX2", "SECONDO");
    Tasto(b, kF9);
    EXPECT_FALSE(b.IsUnloaded());
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, RigheCaricate::MessaggioCambiati());
    EXPECT_EQ(messaggi()[0].predefinita, Sistema::Risposta::No);
    EXPECT_EQ(Testo(b, "DX2"), "SECONDO");
    EXPECT_EQ(Testo(b, "DX3"), "");
    EXPECT_EQ(riga(), "PRIMO|NULL|TERZO|1|2010");

    // "Si": the row as it is now, then the clerk's box again, and saved.
    stampa.registratore.RispondiPredefinita(false);
    stampa.registratore.Rispondi(Sistema::Risposta::Si);
    Tasto(b, kF9);
    EXPECT_EQ(Testo(b, "DX3"), "TERZO");
    EXPECT_EQ(Testo(b, "DX2"), "");
    b.SetStrFast("DX2", "SECONDO");
    Tasto(b, kF9);
    EXPECT_TRUE(b.IsUnloaded());
    EXPECT_EQ(riga(), "PRIMO|SECONDO|TERZO|1|2010");
    EXPECT_EQ(messaggi().size(), 2u);

    // The DS 86/88 prints what both windows saved.
    for (const char* nome : {"DS8688a.bmd", "DS8688b.bmd"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(nome),
                                env().CartellaPEF + QString::fromLatin1(nome)));
    ModuloBMD modulo;
    modulo.ImpostaUscita(Impaginazione::Uscita::PDF, env().CartellaTemp);
    ASSERT_TRUE(modulo.CaricaModello(env().CartellaPEF + QStringLiteral("DS8688a.bmd")));
    ASSERT_TRUE(modulo.AggiungiModello(env().CartellaPEF + QStringLiteral("DS8688b.bmd")));
    DSINPS_86_88::ContestoDS8688 c(utente(), lavoro(), modulo, env().DatiScuola, env().CartellaPEF, kGalli, QStringLiteral("7"));
    DSINPS_86_88::DatiAggiuntiviDS8688(c);
    const std::map<QString, QString> stampati = {{"F1", "X"}, {"F2", ""}, {"F3", "PRIMO"}, {"F4", "SECONDO"}, {"F5", " 2010"}, {"F6", "TERZO"}};
    for (const auto& [campo, atteso] : stampati) EXPECT_EQ(modulo.LeggiCampo(campo), atteso) << campo.toStdString();
}

// A save that cannot have the archive in time (another program holds its
// write lock): the archive is said busy, the typing stays, nothing is
// written; once free the same save goes through.
TEST_F(MascheraINPSTest, Mask30SaysTheArchiveIsBusyAndKeepsTheTyping) {
    env().UserDB = Dao::Database::ApriSQLite(env().ArchivioUtente, {.attesaMs = 200});
    Mask& m = Caricata(kGalli, 10029);
    Premi(m, 3);
    Mask& f = Figlia();
    Esegui(f);
    f.SetStrFast("DX1", "OCCUPATO");
    auto altro = Dao::Database::ApriSQLite(env().ArchivioUtente);
    altro->BeginTrans();
    Tasto(f, kF9);
    EXPECT_FALSE(f.IsUnloaded());
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, RigheCaricate::MessaggioOccupato());
    EXPECT_EQ(Testo(f, "DX1"), "OCCUPATO");
    altro->Rollback();
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'DS8688'").toInt(), 0);
    Tasto(f, kF9);
    EXPECT_TRUE(f.IsUnloaded());
    EXPECT_EQ(utente().Scalare("SELECT S1 FROM LIQ WHERE TREK = 'DS8688'").toString(), "OCCUPATO");
    // The mask confirms the form it saves for.
    EXPECT_EQ(env().UltimaConferma, "Dati aggiuntivi del modulo DS 86/88 registrati.");
}

}  // namespace
