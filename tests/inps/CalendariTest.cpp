// The school-wide calendars: Easter Monday, the creation of the form
// year's national holidays at the holiday mask's opening, the checks and
// the rewrite of the calendar masks' save, and the rows beyond the grid.
#include "inps/DSINPS_86_88.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "platform/ModuloBMD.h"
#include "staff/RigheCaricate.h"

#include "staff/SupportoAnagrafe.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using DSINPS_86_88::CampoCalendario;

TEST(LunediPasqua, GaussAlgorithmWithItsExceptionsAndRange) {
    const std::pair<int, const char*> casi[] = {
        {2012, "09/04/2012"},
        {1954, "19/04/1954"},   // d = 28, e = 6: Sunday 18 April
        {1981, "20/04/1981"},   // d = 29, e = 6: Sunday 19 April
        {1886, "26/04/1886"},   // d = 28, e = 6 without the exception
        {2049, "19/04/2049"},
        {2008, "24/03/2008"},   // a March Easter
        {1583, "11/04/1583"},
        {2299, "17/04/2299"},
        {1582, ""},
        {2300, ""},
    };
    for (const auto& [anno, atteso] : casi) EXPECT_EQ(DSINPS_86_88::LunediPasqua(anno), QString::fromLatin1(atteso)) << anno;
}

class Calendari : public AnagrafeFixture {
protected:
    void SetUp() override {
        AnagrafeFixture::SetUp();
        DSINPS_86_88::RegistraAzioniCalendari();
        DSINPS_86_88::KodipFestivita = 22012;
    }

    // The rows of a calendar code as "from|to|note", by first day.
    QStringList Righe(int kodip) {
        QStringList v;
        for (const RigaLIQ& r : TabellaLIQ(utente()).Seleziona(TabellaLIQ::Filtro().kodip(kodip), TabellaLIQ::Ordine::Per("DX1")))
            v << DataTesto::Italiana(r.DX1) + "|" + DataTesto::Italiana(r.DX2) + "|" + TestoOVuoto(r.Nota) + (r.TREK == "SOS" ? "" : "!");
        return v;
    }
    QStringList Griglia(const Mask& m) {
        QStringList v;
        for (int k = 1; k <= DSINPS_86_88::RigheCalendario; ++k) {
            const QString t = Testo(m, CampoCalendario(k, 1)) + "|" + Testo(m, CampoCalendario(k, 2)) + "|" + Testo(m, CampoCalendario(k, 4));
            if (t != "||") v << t;
        }
        return v;
    }
    void Aggiungi(int kodip, const char* dal, const char* al, const char* nota) {
        RigaLIQ r;
        r.Kodip = kodip;
        r.TREK = "SOS";
        r.DX1 = DataTesto::Leggi(QString::fromLatin1(dal));
        r.DX2 = DataTesto::Leggi(QString::fromLatin1(al));
        r.Nota = QString::fromLatin1(nota);
        TabellaLIQ(utente()).Aggiungi(r);
    }
    static void Riga(Mask& m, int k, const char* dal, const char* al, const char* nota = "") {
        m.SetStrFast(CampoCalendario(k, 1), QString::fromLatin1(dal));
        m.SetStrFast(CampoCalendario(k, 2), QString::fromLatin1(al));
        m.SetStrFast(CampoCalendario(k, 4), QString::fromLatin1(nota));
    }
};

const QStringList kFeste2012 = {
    "01/01/2012|01/01/2012|Capodanno",
    "06/01/2012|06/01/2012|Epifania",
    "09/04/2012|09/04/2012|Lunedi' di Pasqua",
    "25/04/2012|25/04/2012|Anniversario della Liberazione",
    "01/05/2012|01/05/2012|Festa dei lavoratori",
    "02/06/2012|02/06/2012|Festa della Repubblica",
    "15/08/2012|15/08/2012|Ferragosto",
    "01/11/2012|01/11/2012|Primo novembre",
    "08/12/2012|08/12/2012|Festa dell'Immacolata",
    "25/12/2012|26/12/2012|Natale e Santo Stefano",
};

TEST_F(Calendari, TheHolidayMaskCreatesTheFormYearsHolidaysOnlyWhenTheYearHasNone) {
    {
        auto m = Apri(24, vista);
        EXPECT_EQ(Griglia(*m), kFeste2012);
        EXPECT_EQ(m->Label("ETIK1").trimmed(), "Festivita' nazionali del 2012: una riga per festivita' o periodo festivo");
        EXPECT_EQ(Righe(22012), kFeste2012);
        EXPECT_EQ(m->Page(), 1);
        ASSERT_EQ(m->MaskBoxDrawing().size(), 1u);
        EXPECT_EQ(m->MaskBoxDrawing()[0].Right, 650);
    }
    // A second opening adds nothing.
    { auto m = Apri(24, vista); }
    EXPECT_EQ(Righe(22012).size(), 10);

    // One row of 2012 is enough; rows of another year are not.
    utente().Execute("DELETE FROM LIQ WHERE Kodip = 22012");
    Aggiungi(22012, "10/02/2012", "10/02/2012", "Santo patrono");
    { auto m = Apri(24, vista); }
    EXPECT_EQ(Righe(22012), QStringList{"10/02/2012|10/02/2012|Santo patrono"});

    utente().Execute("DELETE FROM LIQ WHERE Kodip = 22012");
    Aggiungi(22012, "01/01/2013", "01/01/2013", "Capodanno 2013");
    { auto m = Apri(24, vista); }
    QStringList attese = kFeste2012;
    attese << "01/01/2013|01/01/2013|Capodanno 2013";
    EXPECT_EQ(Righe(22012), attese);
}

TEST_F(Calendari, TheSuspensionSaveRefusesAWrongRowSaysWhyAndWritesNothing) {
    Aggiungi(29999, "24/12/2012", "31/12/2012", "Vacanze di Natale");
    struct Caso {
        const char* nome;
        const char* dal;
        const char* al;
        const char* motivo;   // null: accepted
    };
    const Caso casi[] = {
        {"from date only", "05/03/2012", "", "indicare sia il primo sia l'ultimo giorno"},
        {"to date only", "", "05/03/2012", "indicare sia il primo sia l'ultimo giorno"},
        {"to before from", "10/02/2012", "09/02/2012", "l'ultimo giorno precede il primo"},
        {"two years", "20/12/2012", "07/01/2013", "in un solo anno"},
        {"a text that is no date", "31/02/2012", "05/03/2012", "\"31/02/2012\" non e' una data valida"},
        {"one day", "05/03/2012", "05/03/2012", nullptr},
    };
    for (const Caso& c : casi) {
        utente().Execute("DELETE FROM LIQ WHERE Kodip = 29999");
        Aggiungi(29999, "24/12/2012", "31/12/2012", "Vacanze di Natale");
        VistaProva v;
        auto m = Apri(22, v);
        ASSERT_EQ(Griglia(*m), QStringList{"24/12/2012|31/12/2012|Vacanze di Natale"}) << c.nome;
        Riga(*m, 2, c.dal, c.al, "prova");
        suoni.clear();
        Customs::EseguiCustom(*m, 458);
        if (!c.motivo) {
            EXPECT_FALSE(m->ExitError) << c.nome;
            EXPECT_TRUE(v.scaricata) << c.nome;
            EXPECT_EQ(suoni, QStringList{"Registra.wav"}) << c.nome;
            EXPECT_EQ(Righe(29999), (QStringList{"05/03/2012|05/03/2012|prova", "24/12/2012|31/12/2012|Vacanze di Natale"})) << c.nome;
        } else {
            EXPECT_TRUE(m->ExitError) << c.nome;
            EXPECT_FALSE(v.scaricata) << c.nome;
            EXPECT_EQ(suoni, QStringList{"Sbagliato.wav"}) << c.nome;
            EXPECT_EQ(Righe(29999), QStringList{"24/12/2012|31/12/2012|Vacanze di Natale"}) << c.nome;
            // The clerk is told which row and why.
            ASSERT_EQ(messaggi().size(), 1u) << c.nome;
            EXPECT_TRUE(messaggi()[0].testo.startsWith(QStringLiteral("Riga 2: "))) << messaggi()[0].testo.toStdString();
            EXPECT_TRUE(messaggi()[0].testo.contains(QString::fromUtf8(c.motivo))) << messaggi()[0].testo.toStdString();
            stampa.registratore.messaggi.clear();
        }
        EXPECT_TRUE(messaggi().empty()) << c.nome;
    }
}

TEST_F(Calendari, ASaveSkipsEmptyRowsAndTheNextLoadShowsTheRowsByDate) {
    {
        auto m = Apri(22, vista);
        EXPECT_EQ(m->Label("ETIK1").trimmed(), "Elenco delle giornate di sospensione didattica durante l'anno 2012");
        Riga(*m, 1, "02/11/2012", "03/11/2012", "Ponte");
        Riga(*m, 2, "24/12/2012", "31/12/2012", "Natale");
        Riga(*m, 4, "01/10/2012", "01/10/2012", "Elezioni");
        Customs::EseguiCustom(*m, 458);
        EXPECT_TRUE(vista.scaricata);
    }
    VistaProva v;
    auto m = Apri(22, v);
    EXPECT_EQ(Griglia(*m), (QStringList{"01/10/2012|01/10/2012|Elezioni", "02/11/2012|03/11/2012|Ponte", "24/12/2012|31/12/2012|Natale"}));
    EXPECT_EQ(Testo(*m, CampoCalendario(1, 1)), "01/10/2012");
    EXPECT_EQ(Testo(*m, CampoCalendario(4, 1)), "");

    // The holiday save works on its own code; an emptied grid keeps nothing,
    // and the next opening brings the year's holidays back.
    VistaProva v24;
    auto f = Apri(24, v24);
    for (int k = 1; k <= DSINPS_86_88::RigheCalendario; ++k) Riga(*f, k, "", "");
    Customs::EseguiCustom(*f, 468);
    EXPECT_TRUE(Righe(22012).isEmpty());
    EXPECT_EQ(Righe(29999).size(), 3);
    VistaProva v24b;
    auto g = Apri(24, v24b);
    EXPECT_EQ(Righe(22012), kFeste2012);
}

// The grid pages through 45 rows: 20 stored rows all show, the 20th on the
// second page, and a save keeps them all with the change made. Rows after
// the 45th are not shown (the operator is told) and a save leaves them as
// they were: the calendar never refuses a save for the rows it holds.
TEST_F(Calendari, TheGridPagesThroughItsRowsAndASaveNeverLosesOneNotShown) {
    struct Caso {
        int righe;
        bool avviso;
    };
    for (const Caso& c : {Caso{20, false}, Caso{50, true}}) {
        SCOPED_TRACE(c.righe);
        utente().Execute("DELETE FROM LIQ WHERE Kodip = 29999");
        const size_t primi = messaggi().size();
        QStringList attese;
        for (int i = 1; i <= c.righe; ++i) {
            const QString d = QDate(2012, 1, 1).addDays(i * 3).toString("dd/MM/yyyy");
            Aggiungi(29999, d.toLatin1().constData(), d.toLatin1().constData(), "giorno");
            attese << d + "|" + d + "|giorno";
        }
        VistaProva v;
        auto m = Apri(22, v);
        const int mostrate = std::min(c.righe, DSINPS_86_88::RigheCalendario);
        EXPECT_EQ(Griglia(*m), attese.mid(0, mostrate));
        EXPECT_EQ(Testo(*m, CampoCalendario(20, 1)), attese[19].section('|', 0, 0)) << "row 20, on the second page";
        ASSERT_EQ(messaggi().size() - primi, c.avviso ? 1u : 0u);
        if (c.avviso) {
            EXPECT_TRUE(messaggi().back().testo.contains("50 periodi")) << messaggi().back().testo.toStdString();
        }

        // Row 20 moved by a day, row 2 emptied, then saved.
        const QString nuovo = QDate(2012, 1, 1).addDays(20 * 3 + 1).toString("dd/MM/yyyy");
        Riga(*m, 20, nuovo.toLatin1().constData(), nuovo.toLatin1().constData(), "spostato");
        Riga(*m, 2, "", "");
        Customs::EseguiCustom(*m, 458);
        EXPECT_FALSE(m->ExitError);
        EXPECT_TRUE(v.scaricata);
        attese[19] = nuovo + "|" + nuovo + "|spostato";
        attese.removeAt(1);
        EXPECT_EQ(Righe(29999), attese);

        // Reloaded: every row the grid has room for, in date order.
        VistaProva v2;
        auto r = Apri(22, v2);
        EXPECT_EQ(Griglia(*r), attese.mid(0, std::min(static_cast<int>(attese.size()), DSINPS_86_88::RigheCalendario)));
    }
}

// What the DS 86/88 prints after the suspensions calendar was saved from
// two windows: a window that loaded the calendar before the other's save is
// refused and adds nothing; saved again after loading anew, its day joins
// the other's and a line it corrected takes its new days. December 2012 in
// service, level 7, whose form marks suspension days as days off.
TEST_F(Calendari, TheDS8688PrintsTheDaysEveryWindowSavedAndNoneRefused) {
    for (const char* nome : {"DS8688a.bmd", "DS8688b.bmd"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(nome),
                                env().CartellaPEF + QString::fromLatin1(nome)));
    RaccoltaDatiProINPS::CreaTabelleLavoro(lavoro());
    lavoro().Execute(QStringLiteral("INSERT INTO ABC (TREK, Tipo, DX1, DX2, Aliq) VALUES ('1', 'STIP', ?, ?, 100)"),
                     {DataTesto::PerColonna(QDate(2012, 12, 1)), DataTesto::PerColonna(QDate(2012, 12, 31))});
    ModuloBMD modulo;
    modulo.ImpostaUscita(Impaginazione::Uscita::PDF, env().CartellaTemp);
    const auto dicembre = [&] {
        EXPECT_TRUE(modulo.CaricaModello(env().CartellaPEF + QStringLiteral("DS8688a.bmd")));
        EXPECT_TRUE(modulo.AggiungiModello(env().CartellaPEF + QStringLiteral("DS8688b.bmd")));
        DSINPS_86_88::ContestoDS8688 c(utente(), lavoro(), modulo, env().DatiScuola, env().CartellaPEF, ArchivioCampione::kRossi, QStringLiteral("7"));
        DSINPS_86_88::CalendarioDS8688(c);
        DSINPS_86_88::TotaliGiorniDS8688(c);
        return modulo.LeggiCampo(QStringLiteral("12"));
    };
    // Days 1..31:                 1234567890123456789012345678901
    const QString senza = QStringLiteral("x.xxxxxx.xxxxxx.xxxxxx.xxxxxx.x");
    ASSERT_EQ(dicembre(), senza);

    VistaProva va, vb;
    auto a = Apri(22, va);
    auto b = Apri(22, vb);
    Riga(*a, 1, "20/12/2012", "22/12/2012", "ponte");
    Customs::EseguiCustom(*a, 458);
    EXPECT_TRUE(va.scaricata);
    Riga(*b, 1, "10/12/2012", "10/12/2012", "elezioni");
    Customs::EseguiCustom(*b, 458);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, RigheCaricate::MessaggioCambiati());
    EXPECT_FALSE(vb.scaricata);
    QString atteso = senza;
    for (const int giorno : {20, 21, 22}) atteso[giorno - 1] = QLatin1Char('.');
    EXPECT_EQ(dicembre(), atteso) << "the refused window added nothing";

    // Loaded anew: its day added and the bridge corrected to start a day later.
    VistaProva vc;
    auto c = Apri(22, vc);
    ASSERT_EQ(Griglia(*c), QStringList{"20/12/2012|22/12/2012|ponte"});
    Riga(*c, 1, "21/12/2012", "22/12/2012", "ponte");
    Riga(*c, 2, "10/12/2012", "10/12/2012", "elezioni");
    Customs::EseguiCustom(*c, 458);
    EXPECT_TRUE(vc.scaricata);
    atteso = senza;
    for (const int giorno : {10, 21, 22}) atteso[giorno - 1] = QLatin1Char('.');
    EXPECT_EQ(dicembre(), atteso);
    EXPECT_EQ(messaggi().size(), 1u);
}

}  // namespace
