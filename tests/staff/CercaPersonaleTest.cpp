// The staff lookup by code and by name, the staff lists with their colours
// and notes, the return from a list, and the payroll-run exclusion mask.
#include "SupportoAnagrafe.h"

#include "frame/Libreria.h"
#include "lookup/LibreriaAiuti.h"
#include "staff/RigheCaricate.h"

#include <QDir>

namespace {

using namespace ArchivioCampione;

// The colours a list row can carry, compared with GenHelp's DescColor column, which Lista casts to
// qint32 so that the two compare directly.
constexpr qint32 kRosso = 0x0000FF, kArancio = 0x0080FF, kGrigio = 0x707070, kVerde = 0x00FF00;

// Adds to AnagrafeFixture helpers that insert a staff member, read back the list the lookup wrote
// and type a search into the mask.
class CercaPersonaleTest : public AnagrafeFixture {
protected:
    // Inserts a staff member at level '7'. For example, Persona(8, "ROSSINI", "CARLA", ...) gives
    // StCode1 "8", StDesc "ROSSINI CARLA" and KeySort "ROSSINICARLA".
    void Persona(int codice, const char* cognome, const char* nome, const char* qualifica) {
        const QString c = QString::fromLatin1(cognome), n = QString::fromLatin1(nome);
        utente().Execute("INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort, Cognome, Nome, Qualifica, Livello) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, '7')",
                         {codice, QString::number(codice), c + " " + n, c + n, c, n, QString::fromLatin1(qualifica)});
    }
    struct RigaLista {
        QString testo, valore;
        qint32 colore;
    };
    // Reads list 25 of GenHelp in KONT order from the work database, so the vector's order is the
    // order the rows were written in.
    std::vector<RigaLista> Lista() {
        std::vector<RigaLista> v;
        auto rs = lavoro().OpenRecordset("SELECT \"Desc\", Ret_val, DescColor FROM GenHelp WHERE ID = 25 ORDER BY KONT");
        for (; !rs->Eof(); rs->MoveNext()) {
            v.push_back({rs->Testo("Desc"), rs->Testo("Ret_val"), static_cast<qint32>(Dao::InteroDi(rs->Campo("DescColor")))});
        }
        return v;
    }
    // Replaces the field's text and presses Enter, as a user typing a search does.
    void Cerca(Mask& m, const QString& testo) {
        Sostituisci(m, testo);
        Tasto(m, kInvio);
    }
};

// Each case starts at level 1. A hit must load the record at level 2, and a miss must leave level
// 1 with the error balloon shown.
TEST_F(CercaPersonaleTest, ByCodeAndByName) {
    auto m = Apri(1032, vista);
    struct Caso {
        const char* testo;
        int trovato;   // 0: nobody
    };
    const Caso casi[] = {
        {"3", kVerdi},   {"ros", kRossi}, {"Neri G", kNeri}, {"d'", 0}, {"xyz", 0},
        {"99", 0},       // an unknown code is nobody, never the first by name
        {"0", 0},        {"12/", 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo);
        ASSERT_EQ(m->Level(), 1);
        // Clears the previous case's balloon, so the Visible check below reflects this search
        // alone.
        m->HideError();
        Cerca(*m, QString::fromLatin1(c.testo));
        // Also checked on a miss: KodipCorrente must be 0 there, so a failed search after a
        // successful one leaves no current staff member.
        EXPECT_EQ(GESAR::Corrente().KodipCorrente, c.trovato);
        if (c.trovato == 0) {
            EXPECT_EQ(m->Level(), 1);
            EXPECT_EQ(m->ErrorBalloon().Text, "Nessun dipendente trovato!!");
            EXPECT_TRUE(m->ErrorBalloon().Visible);
            continue;
        }
        EXPECT_EQ(m->Level(), 2);
        EXPECT_EQ(m->StrFast("KODIP").toInt(), c.trovato);
        // The expected text is read from Anagrafe, so it follows whatever StDesc the sample holds.
        EXPECT_EQ(Testo(*m, "Codice"), Dao::TestoDi(utente().Scalare("SELECT StDesc FROM Anagrafe WHERE Codice = ?", {c.trovato})));
        // Returns to level 1, which the ASSERT at the head of the next iteration requires.
        Tasto(*m, kEsc);
    }
    // An empty search does nothing at all.
    Cerca(*m, "");
    EXPECT_EQ(m->Level(), 1);
    // liste collects the titles of lists opened, so empty means no list window was shown.
    EXPECT_TRUE(liste.isEmpty());
}

TEST_F(CercaPersonaleTest, SeveralNamesOpenTheListAndTheChoiceLoadsTheRecord) {
    // Two more surnames beginning "ROSS" make the search "ross" match three people.
    Persona(8, "ROSSINI", "CARLA", "A4");
    Persona(9, "ROSSETTI", "PIETRO", "S6");
    // These rows decide the colours checked below. Rossi's run marks him (red), while Pietro's
    // does not, leaving his group colour (orange).
    utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox) VALUES (105, ?, 990)", {kRossi});   // 2008: marked
    utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox) VALUES (398, 9, 990)");              // 1998: not marked
    // Rossi's notes are inserted out of NumVox order and must come back ordered, trimmed and
    // joined as "prima seconda". Pietro's 60-word note must wrap into at most three lines.
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (?, 0, 'N', 2, 'seconda')", {kRossi});
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (?, 0, 'N', 1, ' prima ')", {kRossi});
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (9, 0, 'N', 1, ?)", {QString("parola ").repeated(60)});

    auto m = Apri(1032, vista);
    Cerca(*m, "ross");
    EXPECT_EQ(m->Level(), 1);
    // Several matches open the list instead of loading a record, and no error is shown.
    EXPECT_EQ(liste, QStringList{"Elenco del personale: "});
    EXPECT_FALSE(m->ErrorBalloon().Visible);
    const auto righe = Lista();
    // Seven rows: Pietro and his three note lines, Rossi and his one note line, then Carla. The
    // people are ordered by KeySort (ROSSETTIPIETRO, ROSSIMARIO, ROSSINICARLA).
    ASSERT_EQ(righe.size(), 7u);
    // Layout: the code right-aligned in four characters, two spaces, the name padded to 45, three
    // spaces, then the qualification's description.
    EXPECT_EQ(righe[0].testo, "   9  " + QString("ROSSETTI PIETRO").leftJustified(45) + "   Docente supplente breve");
    EXPECT_EQ(righe[0].colore, kArancio) << "group 6; its 1998 run does not mark it";
    EXPECT_EQ(righe[0].valore, "9");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(righe[static_cast<size_t>(i)].colore, kVerde);
        // Note lines carry their person's code as value, so choosing a note line still loads that
        // person.
        EXPECT_EQ(righe[static_cast<size_t>(i)].valore, "9");
        EXPECT_TRUE(righe[static_cast<size_t>(i)].testo.startsWith("      parola")) << "three lines of the notes, no more";
    }
    EXPECT_EQ(righe[4].testo, "   1  " + QString("ROSSI MARIO").leftJustified(45) + "   Docente scuola secondaria");
    EXPECT_EQ(righe[4].colore, kRosso);
    EXPECT_EQ(righe[5].testo.trimmed(), "prima seconda");
    EXPECT_EQ(righe[6].colore, kGrigio);
    EXPECT_EQ(righe[6].valore, "8");

    // The window's answer, then the mask is active again.
    m->Data().Add("Tipo", "GenHelp");
    // Simulates the list window's reply, with Tipo naming the list and Risultato the chosen value.
    // Form_Activate and Esegui process it as on return.
    m->Data().Add("Risultato", "8");
    m->Form_Activate(0);
    Esegui(*m);
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(Testo(*m, "Cognome"), "ROSSINI");
    // The reply is consumed and Data emptied, so a later activation does not replay it.
    EXPECT_EQ(m->Data().Count(), 0);

    // The print key of the list.
    stampa.motore();
    Tasto(*m, kEsc);
    m->Data().Add("Tipo", "GenHelp");
    // "@stampa" as the reply asks for the list's print instead of a choice, giving exactly one PDF
    // with the listed names.
    m->Data().Add("Risultato", "@stampa");
    m->Form_Activate(0);
    Esegui(*m);
    EXPECT_EQ(stampa.pdf.size(), 1);
    EXPECT_TRUE(stampa.pagineUltimoPdf().join("\n").contains("ROSSINI CARLA"));
    EXPECT_EQ(m->Data().Count(), 0);
}

TEST_F(CercaPersonaleTest, TheFastListLeavesOutAreasEAndNine) {
    // Two qualifications in areas E and 9, so that the two people added below must be left out of
    // the fast list.
    utente().Execute("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('EX', 'Esterno', 'E', '4'), ('NV', 'Nove', '9', '4')");
    Persona(8, "AAA", "ESTERNO", "EX");
    Persona(9, "BBB", "NOVE", "NV");
    auto m = Apri(1032, vista);
    Tasto(*m, kF3);
    ASSERT_EQ(liste.size(), 1);
    QStringList codici;
    for (const auto& r : Lista()) {
        // Green rows are note lines, skipped so that only people are counted.
        if (r.colore != kVerde) codici << r.valore;
    }
    EXPECT_EQ(codici, (QStringList{"2", "6", "7", "5", "4", "1", "3"})) << "by name, every staff member but areas E and 9";
    // The fast list leaves the LocalSviluppo table in the user database.
    EXPECT_TRUE(utente().EsisteTabella("LocalSviluppo"));
}

TEST_F(CercaPersonaleTest, ThePayrollRunExclusion) {
    auto m = Scheda(kRossi, vista);
    // Clears Data first so that leftover entries cannot mix in, sends a run's FLIK as the list
    // reply, expects child 4 to open, runs it and returns it.
    auto chiedi = [&](int flik) {
        m->Data().Clear();
        m->Data().Add("Tipo", "GenHelp");
        m->Data().Add("Risultato", QString::number(flik));
        m->Form_Activate(0);
        Esegui(*m);
        EXPECT_EQ(codiciFiglie.back(), 4);
        Esegui(Figlia());
        return &Figlia();
    };
    // Counts Rossi's exclusion rows (TREK 'E') for one run.
    auto righeE = [&](int flik) {
        return utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND FLIK = ? AND TREK = 'E'", {kRossi, flik}).toInt();
    };

    Mask* e = chiedi(101);
    EXPECT_EQ(Dao::InteroDi(m->Data().Member("FLIK")), 101);
    EXPECT_EQ(Dao::InteroDi(m->Data().Member("Kodip")), kRossi);
    EXPECT_EQ(Mask::ValueText(m->Data().Member("Nome")), "ROSSI MARIO");
    EXPECT_EQ(e->Label("ETIK2").trimmed(), "Elaborazione 9/2005");
    EXPECT_EQ(e->Label("ETIK3").trimmed(), "dal 01/09/2005  al 30/06/2006 (ore 18)");
    EXPECT_EQ(e->Label("ETIK4").trimmed(), "");
    EXPECT_EQ(Testo(*e, "Risposta"), "NO");
    Sostituisci(*e, "SI");
    Tasto(*e, kF9);
    EXPECT_TRUE(e->IsUnloaded());
    // Answering SI and saving with F9 closes the child and writes exactly one exclusion row.
    EXPECT_EQ(righeE(101), 1);
    EXPECT_TRUE(suoni.contains("Registra.wav"));

    e = chiedi(101);
    EXPECT_EQ(Testo(*e, "Risposta"), "SI");
    Tasto(*e, kF9);   // SI again: still one row
    EXPECT_EQ(righeE(101), 1);
    e = chiedi(101);
    Sostituisci(*e, "NO");
    Tasto(*e, kF9);
    // Answering NO removes the row again.
    EXPECT_EQ(righeE(101), 0);

    // A run the sample excludes; a line with no hours shows none.
    utente().Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (104, ?, 41, '01/07/2008', '31/07/2008', 0)", {kRossi});
    e = chiedi(104);
    EXPECT_EQ(Testo(*e, "Risposta"), "SI");
    EXPECT_EQ(e->Label("ETIK3").trimmed(), "dal 01/09/2007  al 30/06/2008 (ore 18)");
    EXPECT_EQ(e->Label("ETIK4").trimmed(), "dal 01/07/2008  al 31/07/2008");
    e->Unload();

    // The answer "OK" of a child only empties the collection.
    m->Data().Clear();
    // A reply keyed by the child's code 4 with "OK" only empties Data and opens no further child,
    // which figlie's unchanged size proves.
    m->Data().Add("4", "OK");
    m->Data().Add("Risultato", "101");
    const size_t aperte = figlie.size();
    m->Form_Activate(0);
    Esegui(*m);
    EXPECT_EQ(m->Data().Count(), 0);
    EXPECT_EQ(figlie.size(), aperte);
}

}  // namespace

namespace {

// The payroll-run marks grid (or another computer) changed the person's
// exclusions after the question was shown: its answer is refused, with
// the message and its question, and nothing of it is written.
TEST_F(CercaPersonaleTest, AnExclusionOverMarksChangedSinceTheQuestionIsRefused) {
    auto m = Scheda(kRossi, vista);
    m->Data().Clear();
    m->Data().Add("Tipo", "GenHelp");
    m->Data().Add("Risultato", "101");
    m->Form_Activate(0);
    Esegui(*m);
    Mask& e = Figlia();
    Esegui(e);
    // Written after the question is shown, as another computer would. The save of run 101 must
    // then be refused.
    utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox) VALUES (?, 104, 'E', 0)", {kRossi});
    Sostituisci(e, "SI");
    Tasto(e, kF9);
    // The child stays open, exactly one message is shown, and no row for run 101 is written.
    EXPECT_FALSE(e.IsUnloaded());
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, RigheCaricate::MessaggioCambiati());
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND FLIK = 101 AND TREK = 'E'", {kRossi}).toInt(), 0);
}

TEST_F(CercaPersonaleTest, F1OnAComuneListsTheComuniByPrefixAndTheChoiceFillsTheFieldAndItsProvince) {
    QDir().mkpath(env().CartellaPEF);
    // The comuni lookup needs Faq.mdb in the PEF folder, copied from the build tree.
    QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env().CartellaPEF + "Faq.mdb");
    Libreria::RegistraAzioniMaschere();   // the frame's shared actions, 494 among them
    auto m = Scheda(kRossi, vista);
    const std::pair<const char*, const char*> campi[] = {{"CittaNascita", "ProvNascita"}, {"CittaResidenza", "ProvinciaResidenza"}};
    for (const auto& [campo, provincia] : campi) {
        liste.clear();
        // Makes the field the active one, as focus would, so that FieldHelp acts on it.
        m->SetActiveObj(QStringLiteral("strfield"), 0, QVariant(QString::fromLatin1(campo)));
        m->SetStrFast(QString::fromLatin1(campo), QStringLiteral("reggio"));
        m->FieldHelp();
        for (const auto& mm : messaggi()) ADD_FAILURE() << mm.testo.toStdString();
        // Any message is a failure, and the list's title quotes the prefix typed.
        EXPECT_EQ(liste, QStringList{"Comuni che iniziano per \"reggio\""}) << campo;
        const auto righe = Lista();
        ASSERT_EQ(righe.size(), 3u);
        // Row text holds the comune and its province; the value begins with the comune's name.
        EXPECT_EQ(righe[0].testo.simplified(), "Reggio di Calabria RC");
        EXPECT_TRUE(righe[1].valore.startsWith("Reggio nell'Emilia"));

        // The window's answer (the row chosen), then the mask is active
        // again: the comune and its province, over the province typed before.
        m->SetStrFast(QString::fromLatin1(provincia), QStringLiteral("RM"));
        m->Data().Add("Tipo", "GenHelp");
        m->Data().Add("Risultato", righe[1].valore);
        m->Form_Activate(0);
        Esegui(*m);
        EXPECT_EQ(Testo(*m, QString::fromLatin1(campo)), "Reggio nell'Emilia") << campo;
        EXPECT_EQ(Testo(*m, QString::fromLatin1(provincia)), "RE") << campo;
        EXPECT_EQ(m->Data().Count(), 0);
    }
    // A prefix no comune has: no list, the error sound.
    liste.clear();
    m->SetStrFast(QStringLiteral("CittaResidenza"), QStringLiteral("Atlantide"));
    m->FieldHelp();
    // A prefix with no comune opens no list.
    EXPECT_TRUE(liste.isEmpty());
}

}  // namespace
