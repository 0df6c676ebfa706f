// Building lists in table GenHelp: bands and colours, the title and heading
// rows, values carried from line to line, the 16-bit list id, the table kept
// per computer, the parameters handed to the window, and the printout
// through "GenHelp.pef".
#include "lookup/GenHelpSel.h"

#include "frame/SupportoStampa.h"
#include "frame/variabili.h"
#include "masks/MaskInterfaceComponents.h"
#include "platform/MotorePEF.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// One row of GenHelp as read back from an archive; the fields follow the column order of the
// SELECT in leggiTabella.
struct RigaTabella {
    QVariant Desc, Ret_val;
    int ID = 0, Id_Gruppo = 0;
    qint64 DescColor = 0;
    QString Font;
};

// The condition is pasted into the WHERE clause as written, and the default "1=1" returns every
// row. Rows come back ordered by KONT, and the tests index them in the order they were written,
// title row first.
std::vector<RigaTabella> leggiTabella(Dao::Database& db, const QString& condizione = QStringLiteral("1=1")) {
    std::vector<RigaTabella> out;
    auto rs = db.OpenRecordset(QStringLiteral("SELECT \"Desc\", Ret_val, ID, Id_Gruppo, DescColor, Font FROM GenHelp WHERE ") +
                               condizione + QStringLiteral(" ORDER BY KONT"));
    // Columns are read by position, so the indexes must match the SELECT list. ID and Id_Gruppo
    // are narrowed to int; DescColor keeps the full 64-bit value.
    for (; !rs->Eof(); rs->MoveNext())
        out.push_back({rs->Campo(0), rs->Campo(1), static_cast<int>(Dao::InteroDi(rs->Campo(2))),
                       static_cast<int>(Dao::InteroDi(rs->Campo(3))), Dao::InteroDi(rs->Campo(4)), Dao::TestoDi(rs->Campo(5))});
    return out;
}

// Each test gets a fresh AmbienteStampa, whose environment holds the work archive, the user
// database and the print engine.
class GenHelpSelTest : public ::testing::Test {
protected:
    Dao::Database& lavoro() const { return *s.env().DatabaseLIQ; }
    // Only ID 25 is selected, which leaves out the title and heading rows: for list 25 those are
    // stored under IDs 10025 and 20025.
    std::vector<RigaTabella> righeLista() const { return leggiTabella(lavoro(), QStringLiteral("ID = 25")); }

    AmbienteStampa s;
};

// For every case a new list is started and its lines are added one by one. Id_Gruppo and DescColor
// are checked in DatiGenHelp right after each add and again in the stored table. In the first
// case, groups 7, 7, 9 give band 1 with colour 13369344 twice, then band 0 with colour 0 when the
// group changes.
TEST_F(GenHelpSelTest, BandsAndColoursOfTheLines) {
    struct Linea {
        int gruppo;
        const char* colore;
        int banda;          // expected Id_Gruppo
        qint64 valore;      // expected DescColor
    };
    struct Caso {
        const char* nome;
        std::vector<Linea> linee;
    };
    // A first group of 0 starts on band 0. A recognised colour name, in any letter case, overrides
    // the band colour for that line only. An unknown name falls back to the band colour.
    const Caso casi[] = {
        {"groups 7, 7, 9", {{7, "", 1, 13369344}, {7, "", 1, 13369344}, {9, "", 0, 0}}},
        {"first group 0 stays black", {{0, "", 0, 0}, {0, "", 0, 0}, {3, "", 1, 13369344}}},
        {"group flips back and forth", {{1, "", 1, 13369344}, {2, "", 0, 0}, {1, "", 1, 13369344}, {1, "", 1, 13369344}}},
        {"a name in lower case", {{0, "arancio", 0, 33023}}},
        {"an unknown name keeps the group colour", {{5, "VIOLA", 1, 13369344}, {5, "", 1, 13369344}}},
        {"the colour is cleared after a line", {{5, "ROSSO", 1, 255}, {5, "", 1, 13369344}}},
        {"every name of the table",
         {{0, "ROSSO", 0, 255},
          {0, "NERO", 0, 0},
          {0, "Grigio", 0, 7368816},
          {0, "BLU", 0, 13369344},
          {0, "ARANCIO", 0, 33023},
          {0, "fucsia", 0, 16711935},
          {0, "GIALLO", 0, 65535},
          {0, "VERDE", 0, 65280}}},
        {"a name on a blue band wins", {{4, "VERDE", 1, 65280}, {4, "", 1, 13369344}}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        // The table check below reads ID 25, so it only matches these rows when IdElenco is that
        // id.
        GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco);
        for (const Linea& l : c.linee) {
            dati.NumeroGruppo = l.gruppo;
            dati.Colore = QString::fromLatin1(l.colore);
            dati.Desc = QStringLiteral("riga");
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
            EXPECT_EQ(dati.Id_Gruppo, l.banda);
            EXPECT_EQ(dati.DescColor, l.valore);
            // Each add clears Colore and Desc and records the group in UltimoGruppo. That is why
            // the loop sets Colore and Desc again for every line.
            EXPECT_TRUE(dati.Colore.isEmpty());
            EXPECT_TRUE(dati.Desc.isEmpty());
            EXPECT_EQ(dati.UltimoGruppo, l.gruppo);
        }
        const auto tabella = righeLista();
        ASSERT_EQ(tabella.size(), c.linee.size());
        for (size_t i = 0; i < tabella.size(); ++i) {
            EXPECT_EQ(tabella[i].Id_Gruppo, c.linee[i].banda) << i;
            EXPECT_EQ(tabella[i].DescColor, c.linee[i].valore) << i;
        }
    }
}

TEST_F(GenHelpSelTest, StartingEmptiesTheTableAndWritesTitleAndHeadingRows) {
    // The old rows carry IDs 7 and 25, and both are gone afterwards, so starting a list empties
    // the whole table and not just this list's id.
    lavoro().Execute(QStringLiteral("INSERT INTO GenHelp (\"Desc\", ID) VALUES ('old', 7), ('old', 25)"));
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Elenco del personale");
    dati.Head = QStringLiteral("Codice  Cognome e nome");
    dati.UltimoGruppo = 4;
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, 25);
    ASSERT_TRUE(righe);
    EXPECT_TRUE(righe->Vuoto());
    EXPECT_TRUE(righe->Aggiornabile());
    const auto tutte = leggiTabella(lavoro());
    ASSERT_EQ(tutte.size(), 2u);
    // The title row is stored under 10000 + id and the heading row under 20000 + id, so list 25
    // gives 10025 and 20025.
    EXPECT_EQ(tutte[0].ID, 10025);
    EXPECT_EQ(tutte[0].Desc.toString(), "Elenco del personale");
    EXPECT_EQ(tutte[1].ID, 20025);
    EXPECT_EQ(tutte[1].Desc.toString(), "Codice  Cognome e nome");
    EXPECT_EQ(dati.Id, 25);
    // Starting a list also sets the defaults HFont "Courier New" and, with no caption argument,
    // F3KeyName "Cerca".
    EXPECT_EQ(dati.HFont, "Courier New");
    EXPECT_EQ(dati.F3KeyName, "Cerca");
    EXPECT_EQ(dati.UltimoGruppo, 4);   // not touched

    // The F3 caption: omitted "Cerca", given as text or number, empty.
    GenHelpSel::IniziaGenHelp(righe, dati, 25, QVariant(QString()));
    EXPECT_EQ(dati.F3KeyName, "");
    GenHelpSel::IniziaGenHelp(righe, dati, 25, QVariant(3));
    // A numeric caption is turned into its text form.
    EXPECT_EQ(dati.F3KeyName, "3");
    GenHelpSel::IniziaGenHelp(righe, dati, 25, QVariant(QStringLiteral("Trova")));
    EXPECT_EQ(dati.F3KeyName, "Trova");
}

TEST_F(GenHelpSelTest, LineValuesFontsAndWhatCarriesOver) {
    DatiGenHelp dati;
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, 25);
    dati.HFont = QStringLiteral("Arial");
    dati.Desc = QStringLiteral("primo");
    dati.Ret_val = 42;
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    dati.Desc = QStringLiteral("secondo");   // Ret_val not set: carried over
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    // Desc was cleared by the previous add and is not set again, so this line has only a value and
    // an empty description.
    dati.Ret_val = 3.5;
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);   // an empty line to space the list
    // The add stores "EXCEPT" as ordinary text; the window is what gives it a special meaning.
    dati.Ret_val = QStringLiteral("EXCEPT");
    dati.Desc = QStringLiteral("nota");
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    // Setting a null value stops the carry-over, and the column is stored as NULL.
    dati.Ret_val = QVariant();
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);

    const auto t = righeLista();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].Ret_val.toString(), "42");
    EXPECT_EQ(t[1].Ret_val.toString(), "42");
    EXPECT_EQ(t[1].Desc.toString(), "secondo");
    EXPECT_EQ(t[2].Ret_val.toString(), "3.5");
    EXPECT_FALSE(Dao::IsNull(t[2].Desc));   // empty text, not NULL
    EXPECT_EQ(t[2].Desc.toString(), "");
    EXPECT_EQ(t[3].Ret_val.toString(), "EXCEPT");
    EXPECT_TRUE(Dao::IsNull(t[4].Ret_val));
    // Every line gets Font "Courier New" even though HFont was set to "Arial" before the first
    // add, so HFont does not set the line font.
    for (const auto& r : t) {
        EXPECT_EQ(r.Font, "Courier New");
        EXPECT_EQ(r.ID, 25);
    }
    // The row set shows the lines it added, as the table holds them.
    EXPECT_EQ(righe->RecordCount(), 5);
    // The row set handed back by IniziaGenHelp can be walked, and it holds what was written
    // through it.
    righe->MoveFirst();
    EXPECT_EQ(righe->Testo(QStringLiteral("Desc")), "primo");
    EXPECT_EQ(righe->Testo(QStringLiteral("Ret_val")), "42");
    righe->MoveLast();
    EXPECT_TRUE(Dao::IsNull(righe->Campo(QStringLiteral("Ret_val"))));
    EXPECT_EQ(righe->Testo(QStringLiteral("Font")), "Courier New");
}

// The heading row at 20000 + IdMassimo is 32767, the largest 16-bit value, so IdMassimo is 12767
// and its title row is 22767.
TEST_F(GenHelpSelTest, TheListIdMustLeaveRoomForTheHeadingRow) {
    DatiGenHelp dati;
    dati.Title = QStringLiteral("T");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdMassimo);
    const auto t = leggiTabella(lavoro());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].ID, 22767);
    EXPECT_EQ(t[1].ID, 32767);
    GenHelpSel::AggiungiRigaGenHelp(righe, dati);

    // One more overflows at the heading row; the list in the table stays
    // whole, since the start is one transaction.
    for (const int id : {GenHelpSel::IdMassimo + 1, 22768, 40000}) {
        SCOPED_TRACE(id);
        DatiGenHelp altro;
        std::unique_ptr<Dao::Recordset> r2;
        try {
            GenHelpSel::IniziaGenHelp(r2, altro, id);
            ADD_FAILURE() << "no overflow";
        } catch (const Dao::DaoError& e) {
            EXPECT_EQ(e.Number(), 6);
        }
        // After the failure the row set stays null. The table keeps its 3 rows (title, heading and
        // the line from the earlier add), and no transaction is left open.
        EXPECT_FALSE(r2);
        EXPECT_EQ(leggiTabella(lavoro()).size(), 3u);
        EXPECT_EQ(lavoro().LivelloTransazione(), 0);
    }
    // Printing with an id whose derived IDs overflow fails with a DaoError as well.
    EXPECT_THROW(GenHelpSel::StampaGenHelp(22768), Dao::DaoError);
}

TEST_F(GenHelpSelTest, TheListLivesInTheComputersOwnWorkArchive) {
    // Two computers share the user database; each has its own work archive.
    Ambiente& a = s.env();
    a.UserDB->Execute(QStringLiteral("INSERT INTO GenHelp (\"Desc\", ID) VALUES ('condivisa', 25)"));
    // The second archive is a copy of the empty one and is given owner read/write permission, so
    // it can be opened and written.
    const QString altroArchivio = s.radice.percorso("LIQ-B.mdb");
    ASSERT_TRUE(QFile::copy(a.ArchivioVuoto, altroArchivio));
    QFile(altroArchivio).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    std::unique_ptr<Dao::Database> archivioB = Dao::Database::ApriSQLite(altroArchivio);

    auto lista = [](const QString& testo) {
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        GenHelpSel::IniziaGenHelp(righe, dati, 25);
        dati.Desc = testo;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    };
    lista(QStringLiteral("computer A"));
    // Swapping DatabaseLIQ makes the second start and add run against archive B; swapping back
    // restores computer A before the checks.
    std::swap(a.DatabaseLIQ, archivioB);
    lista(QStringLiteral("computer B"));
    std::swap(a.DatabaseLIQ, archivioB);

    const auto listaA = righeLista();
    ASSERT_EQ(listaA.size(), 1u);
    EXPECT_EQ(listaA[0].Desc.toString(), "computer A");
    const auto listaB = leggiTabella(*archivioB, QStringLiteral("ID = 25"));
    ASSERT_EQ(listaB.size(), 1u);
    EXPECT_EQ(listaB[0].Desc.toString(), "computer B");
    // The user database still holds only its own row, so starting a list never clears GenHelp
    // there.
    const auto condivisa = leggiTabella(*a.UserDB);
    ASSERT_EQ(condivisa.size(), 1u);
    EXPECT_EQ(condivisa[0].Desc.toString(), "condivisa");
}

TEST_F(GenHelpSelTest, ShowingHandsTheParametersToTheWindowOpener) {
    DatiGenHelp dati;
    dati.Title = QStringLiteral("Titolo");
    dati.Head = QStringLiteral("Testa");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, 25, QVariant(QString()));
    dati.HFont = QStringLiteral("Arial");

    // Without an opener (no desktop) nothing happens.
    EXPECT_NO_THROW(GenHelpSel::MostraGenHelp(dati));

    std::vector<std::pair<QString, QVariant>> ricevuti;
    int aperture = 0;
    // ImpostaApriFinestra returns the hook that was installed before, and it is restored right
    // after the call. MaskData keys and items are indexed from 1.
    auto vecchio = GenHelpSel::ImpostaApriFinestra([&](const MaskData& p) {
        ++aperture;
        for (int i = 1; i <= p.Count(); ++i) ricevuti.emplace_back(p.KeyAt(i), p.ItemAt(i));
    });
    GenHelpSel::MostraGenHelp(dati);
    GenHelpSel::ImpostaApriFinestra(vecchio);
    EXPECT_EQ(aperture, 1);
    // The order is part of the check. HFont is "Arial" because it was changed after the start, and
    // F3KeyName is empty because an empty caption was passed at the start.
    const std::vector<std::pair<QString, QVariant>> attesi{
        {"Id", 25},         {"Title", "Titolo"}, {"Head", "Testa"}, {"HFont", "Arial"},
        {"Modo", 2},        {"ReActivate", 1},   {"Func", 1},       {"Code", 1},
        {"F3KeyName", ""}};
    ASSERT_EQ(ricevuti.size(), attesi.size());
    for (size_t i = 0; i < attesi.size(); ++i) {
        EXPECT_EQ(ricevuti[i].first, attesi[i].first);
        // Both sides are compared as text, so the number 25 and its text form count as equal.
        EXPECT_EQ(Dao::TestoDi(ricevuti[i].second), Dao::TestoDi(attesi[i].second)) << attesi[i].first.toStdString();
    }
}

// GenHelpRitorno leaves its in/out arguments unchanged, and GenHelpVuoto returns an invalid
// QVariant.
TEST_F(GenHelpSelTest, CallbacksDoNothing) {
    int func = 1;
    QString testo = QStringLiteral("x");
    GenHelpSel::GenHelpRitorno(func, QStringLiteral("a"), QStringLiteral("b"), testo);
    EXPECT_EQ(func, 1);
    EXPECT_EQ(testo, "x");
    GenHelpSel::GenHelpEvento(1, nullptr);
    EXPECT_FALSE(GenHelpSel::GenHelpVuoto().isValid());
}

// ---- The printout ----------------------------------------------------------

class StampaGenHelpTest : public GenHelpSelTest {
protected:
    // Line i gets the description "%04d Dipendente numero %04d" (for example "0001 Dipendente
    // numero 0001") and the value i. The group is i / 3, so it changes every third line.
    void lista(int righeTotali, const QString& titolo = QStringLiteral("Elenco dei dipendenti")) {
        DatiGenHelp dati;
        dati.Title = titolo;
        dati.Head = QStringLiteral("Cod. Cognome e nome");
        std::unique_ptr<Dao::Recordset> righe;
        GenHelpSel::IniziaGenHelp(righe, dati, 25);
        for (int i = 1; i <= righeTotali; ++i) {
            dati.Desc = QStringLiteral("%1 Dipendente numero %1").arg(i, 4, 10, QLatin1Char('0'));
            dati.Ret_val = i;
            dati.NumeroGruppo = i / 3;
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
    }
};

TEST_F(StampaGenHelpTest, PrintsTitleHeadingAndRowsOnPagesWithHeaderAndFooter) {
    s.motore();
    lista(100);
    // Rows of another id are not printed.
    lavoro().Execute(QStringLiteral("INSERT INTO GenHelp (\"Desc\", ID) VALUES ('estranea', 26)"));
    GenHelpSel::StampaGenHelp(25);
    // One printout produces exactly one PDF, which has to spread over at least two pages for 100
    // lines.
    ASSERT_EQ(s.pdf.size(), 1);
    const QStringList pagine = s.pagineUltimoPdf();
    ASSERT_GE(pagine.size(), 2);
    int stampate = 0;
    for (int p = 0; p < pagine.size(); ++p) {
        SCOPED_TRACE(p);
        // The engine prints the title and heading on every page by itself.
        EXPECT_EQ(pagine[p].count("Elenco dei dipendenti"), 1);
        EXPECT_EQ(pagine[p].count("Cod. Cognome e nome"), 1);
        // The school name and address on each page are the ones checked as NomeScuola in the
        // print-values test.
        EXPECT_TRUE(pagine[p].contains("Istituto Galileo Galilei"));
        EXPECT_TRUE(pagine[p].contains("Via Roma 1 - Pisa"));
        EXPECT_TRUE(pagine[p].contains(QStringLiteral("Pagina %1").arg(p + 1)));
        stampate += static_cast<int>(pagine[p].count("Dipendente numero"));
    }
    // Each description holds "Dipendente numero" once, so the total over all pages counts the
    // lines printed: all 100, none repeated.
    EXPECT_EQ(stampate, 100);
    const QString tutto = pagine.join(QLatin1Char('\n'));
    EXPECT_LT(tutto.indexOf("Dipendente numero 0001"), tutto.indexOf("Dipendente numero 0100"));
    EXPECT_FALSE(tutto.contains("estranea"));
}

// With no lines the printout is a single page that has only the title and the heading.
TEST_F(StampaGenHelpTest, AListWithoutLinesPrintsTitleAndHeadingOnly) {
    s.motore();
    lista(0, QStringLiteral("Nessun dipendente"));
    GenHelpSel::StampaGenHelp(25);
    const QStringList pagine = s.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 1);
    EXPECT_TRUE(pagine[0].contains("Nessun dipendente"));
    EXPECT_TRUE(pagine[0].contains("Cod. Cognome e nome"));
    EXPECT_FALSE(pagine[0].contains("Dipendente numero"));
}

TEST_F(StampaGenHelpTest, UsesThePrintValuesInUseAndLeavesTheCurrencyAlone) {
    s.motore();
    lista(2);
    // VariabiliStampaCorrenti is the object the printout must reuse; afterwards the environment's
    // VariabiliStampa has to be that same pointer.
    auto valori = Libreria::VariabiliStampaCorrenti();
    valori->ValutaCorrente = QStringLiteral("LIRE");
    valori->SetXS(40, "resta");
    s.env().MotoreStampa->SetEuroFlag(false);
    GenHelpSel::StampaGenHelp(25);
    EXPECT_EQ(s.env().VariabiliStampa, valori);
    EXPECT_EQ(valori->ValutaCorrente.toString(), "LIRE");
    EXPECT_EQ(valori->XS(40).toString(), "resta");
    // XS(11) receives the list title, while XS(40), the currency and the euro flag keep the values
    // set before printing.
    EXPECT_EQ(valori->XS(11).toString(), "Elenco dei dipendenti");
    EXPECT_EQ(valori->NomeScuola.toString(), "Istituto Galileo Galilei");
    EXPECT_FALSE(s.env().MotoreStampa->EuroFlag());
}

// With the template file removed, printing does not throw: it logs one message naming
// "GenHelp.pef" and produces no PDF.
TEST_F(StampaGenHelpTest, AMissingTemplateIsReportedAndNothingIsPrinted) {
    s.motore();
    lista(3);
    ASSERT_TRUE(QFile::remove(s.env().CartellaPEF + "GenHelp.pef"));
    EXPECT_NO_THROW(GenHelpSel::StampaGenHelp(25));
    EXPECT_TRUE(s.pdf.isEmpty());
    ASSERT_EQ(s.registratore.messaggi.size(), 1u);
    EXPECT_TRUE(s.registratore.messaggi[0].testo.contains("GenHelp.pef"));
}

}  // namespace
