// The helpers that custom code runs on a mask: values exchanged with the
// parent mask, the answer of a list window, the FAQ help and the longer
// help of a page, page titles, frames and the "NO" default; and the
// qualification mask (12) of the shipped project, driven with keys.
#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "lookup/LibreriaAiuti.h"

#include "frame/SupportoStampa.h"
#include "lookup/GenHelpSel.h"
#include "masks/Customs.h"
#include "masks/SupportoMaschere.h"
#include "platform/Dao.h"
#include "platform/Suono.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test runs with recording hooks in place of the real ones, and TearDown puts the old ones
// back. The sound observer collects played file names into suoni, and the list-window opener
// collects each window's title into liste. The custom procedures present before SetUp are saved so
// they can be re-registered or removed afterward. SetUp loads the shipped project, and tests
// needing the two-page mask 32 replace it with the small JSON one. Masks are opened through apri,
// which keeps each mask and its view alive and makes the newest the current mask, so the Libreria
// helpers without a mask argument act on it. Results are read from the messages recorded by s, the
// user database, the GenHelp table and the drawn boxes.
constexpr int kInvio = 13, kEsc = 27, kF9 = 120;

// A window that knows the mask that opened it.
class VistaFiglia : public FakeView {
public:
    // Null unless apri passes a parent, so a mask opened alone finds no parent; the pointer does
    // not own the mask, which lives in the fixture's maschere.
    Mask* genitore = nullptr;
    // Returns exactly what apri stored, which is how the Libreria helpers with a parent direction
    // reach the other mask's collection.
    Mask* ParentMask() const override { return genitore; }
};

// A small project for the page keys, titles and the default: mask 32 with
// two pages, a field on the first only.
const char* const kProgetto = R"({
  "Format": "LIQ.prj", "Version": 1, "UserDBFile": "/Paxoria/ArkPaxo.mdb",
  "FocusForeColor": 0, "FocusBackColor": 0, "ErrorMsgs": ["Errore"],
  "Masks": [{
    "Number": 32, "Name": "Scheda", "Columns": 60, "Rows": 14,
    "Pages": [{"Title": "Schede anagrafiche", "TabCaption": "1"}, {"Title": "Servizi", "TabCaption": "2"}],
    "Levels": [{"Keys": [{"Key": "Esc", "Caption": "Uscita"}]}],
    "Fields": [
      {"Name": "Cognome", "Row": 1, "Column": 2, "Length": 20, "Move": [1, 1]},
      {"Name": "Risposta", "Row": 2, "Column": 2, "Length": 2, "Type": "yesno", "Move": [2, 1]}
    ]
  }]
})";

// Members are destroyed in reverse order: maschere goes before viste, so no mask outlives the view
// it was built on, and both go before s.
class MaschereAiutoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null procedure in the snapshot means the code had none, and TearDown then removes
        // whatever the test registered under it instead of re-registering.
        for (int c : Customs::CodiciAzioni()) prima_.emplace_back(c, Customs::ProceduraDi(c));
        Libreria::RegistraAzioniMaschere();
        // Only the file name is kept, so tests compare names such as "Buz.wav" whatever folder the
        // sound came from; the previous observer is kept for TearDown.
        vecchioSuono_ = Suono::ImpostaOsservatore([this](const QString& f) { suoni << QFileInfo(f).fileName(); });
        // No window is shown: the Title member of the window's parameters is appended to liste, so
        // a test can tell whether a list was opened and which one.
        vecchiaLista_ = GenHelpSel::ImpostaApriFinestra([this](const MaskData& p) {
            liste << Dao::TestoDi(p.Member(QStringLiteral("Title")));
        });
        // Default project for every test, found under the build folder given by LIQ_BINARY_DIR.
        progetto(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/LIQ.prj"));
    }
    void TearDown() override {
        // Masks are destroyed first, while their views and the environment still exist, and the
        // current-mask pointer is cleared so it does not point at a destroyed mask.
        maschere.clear();
        Ambiente::Corrente().CurrentMask = nullptr;
        // Hooks are restored in the reverse order of SetUp.
        GenHelpSel::ImpostaApriFinestra(vecchiaLista_);
        Suono::ImpostaOsservatore(vecchioSuono_);
        for (const auto& [c, p] : prima_) {
            if (p) Customs::RegistraProcedura(c, p);
            else Customs::RimuoviProcedura(c);
        }
        // Drops whichever project the test left, shipped or small, so the next SetUp starts clean.
        MaskLibrary::SetCurrentProject(nullptr);
    }

    // ASSERT_TRUE in a void helper only leaves the helper; the failure is recorded but the calling
    // test carries on.
    void progetto(const QString& file) {
        QString errore;
        auto p = MaskLibrary::MaskProject::FromFile(file, &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
    }
    void progettoPiccolo() {
        QString errore;
        auto p = MaskLibrary::MaskProject::FromJson(QByteArray(kProgetto), &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
    }

    // Opens a mask (code function * 1000 + number) on its own view; the
    // mask is the current one.
    Mask& apri(int codice, Mask* genitore = nullptr, bool attiva = true) {
        // Each mask gets its own view, kept in viste so the pointer handed to the Mask stays valid
        // for the whole test.
        viste.push_back(std::make_unique<VistaFiglia>());
        viste.back()->genitore = genitore;
        maschere.push_back(std::make_unique<Mask>(viste.back().get()));
        Mask& m = *maschere.back();
        // EXPECT rather than ASSERT because this helper returns a reference, and ASSERT can only
        // return from a void function.
        EXPECT_TRUE(m.VRDataExchange_PostLoad(codice));
        // With attiva false the mask is loaded but not activated, so no field has the focus; the
        // FAQ-key test relies on this to get a page key instead of a field key.
        if (attiva) {
            m.Form_Activate(1);
            Esegui(m);
        }
        // Set for inactive masks too, so the mask opened last is the one the Libreria helpers
        // read.
        env().CurrentMask = &m;
        return m;
    }

    Ambiente& env() { return s.env(); }
    const std::vector<Sistema::Messaggio>& messaggi() const { return s.registratore.messaggi; }
    // A missing row gives the marker "<nessuna riga>", which tells it apart from a row whose
    // column is empty.
    QString qualifica(const QString& codice, const char* colonna) {
        auto rs = env().UserDB->OpenRecordset(QStringLiteral("SELECT * FROM XTabQual WHERE StCode1 = ?"), {codice});
        return rs->Eof() ? QStringLiteral("<nessuna riga>") : rs->Testo(QString::fromLatin1(colonna));
    }
    // Truncates the file and writes one line per entry, each ending with a newline.
    void scriviFile(const QString& percorso, const QStringList& righe) {
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QTextStream out(&f);
        for (const QString& r : righe) out << r << '\n';
    }

    AmbienteStampa s;
    std::vector<std::unique_ptr<VistaFiglia>> viste;
    std::vector<std::unique_ptr<Mask>> maschere;
    QStringList suoni, liste;

private:
    // Codes and procedures as they were before SetUp, used by TearDown.
    std::vector<std::pair<int, Customs::Procedura>> prima_;
    Suono::Osservatore vecchioSuono_;
    GenHelpSel::ApriFinestraGenHelp vecchiaLista_;
};

// ---- Values between masks ---------------------------------------------------

TEST_F(MaschereAiutoTest, AChildReadsAndWritesItsParentsValues) {
    // The child is opened second, so it is the current mask, and the parent direction reaches
    // genitore through VistaFiglia.
    Mask& genitore = apri(1012);
    genitore.Data().Add(QStringLiteral("Kodip"), 42);
    Mask& figlia = apri(2012, &genitore);

    EXPECT_EQ(Libreria::LeggiDato(QStringLiteral("Kodip"), QStringLiteral("FromGenitrice")).toInt(), 42);
    // Both the name and the direction match regardless of letter case.
    EXPECT_EQ(Libreria::LeggiDato(QStringLiteral("kodip"), QStringLiteral("fromgenitrice")).toInt(), 42);
    EXPECT_TRUE(Libreria::EsisteDato(QStringLiteral("Kodip"), QStringLiteral("FromGenitrice")));
    // With no direction the current mask's own collection is read, and the child holds no Kodip.
    EXPECT_FALSE(Libreria::EsisteDato(QStringLiteral("Kodip")));
    EXPECT_FALSE(Libreria::LeggiDato(QStringLiteral("Kodip")).isValid());

    Libreria::ScriviDato(QStringLiteral("Esito"), QStringLiteral("fatto"), QStringLiteral("ToGenitrice"));
    Libreria::ScriviDato(QStringLiteral("Esito"), QStringLiteral("rifatto"), QStringLiteral("ToGenitrice"));
    // Writing Esito twice replaced the value, so the parent holds two entries (Kodip and Esito),
    // not three.
    EXPECT_EQ(genitore.Data().Count(), 2);
    EXPECT_EQ(genitore.Data().Member(QStringLiteral("Esito")).toString(), "rifatto");
    EXPECT_EQ(figlia.Data().Count(), 0);
}

TEST_F(MaschereAiutoTest, TheOwnCollectionGoesByManyNames) {
    Mask& genitore = apri(1012);
    Mask& m = apri(2012, &genitore);
    // Every one of these directions means the mask's own collection: the empty text, CURRENT in
    // either case, and the mask's own number 12 followed by TO.
    for (const char* destinazione : {"", "CURRENT", "current", "12TO", "12to"}) {
        m.Data().Clear();
        Libreria::ScriviDato(QStringLiteral("Kodip"), 5, QString::fromLatin1(destinazione));
        Libreria::ScriviDato(QStringLiteral("Kodip"), 5, QString::fromLatin1(destinazione));
        // The second identical write replaced the first, so the count stays 1.
        EXPECT_EQ(m.Data().Count(), 1) << destinazione;
        EXPECT_EQ(m.Data().Member(QStringLiteral("Kodip")).toInt(), 5) << destinazione;
        EXPECT_EQ(genitore.Data().Count(), 0) << destinazione;
    }
    // 12FROM reads the mask's own collection as well.
    EXPECT_EQ(Libreria::LeggiDato(QStringLiteral("Kodip"), QStringLiteral("12FROM")).toInt(), 5);
    EXPECT_TRUE(Libreria::EsisteDato(QStringLiteral("Kodip"), QStringLiteral("CURRENT")));
    // Another mask's number is the parent's collection.
    EXPECT_FALSE(Libreria::EsisteDato(QStringLiteral("Kodip"), QStringLiteral("13FROM")));
    // The parent is itself mask 12, so 13 is not matched against it: a number other than the
    // current mask's sends the write to the parent.
    Libreria::ScriviDato(QStringLiteral("Kodip"), 6, QStringLiteral("13TO"));
    EXPECT_EQ(genitore.Data().Member(QStringLiteral("Kodip")).toInt(), 6);
}

TEST_F(MaschereAiutoTest, WithoutAParentReadsGiveNothingAndWritesAreRefused) {
    // Opened without genitore, so ParentMask returns null.
    apri(5012);
    EXPECT_FALSE(Libreria::LeggiDato(QStringLiteral("Kodip"), QStringLiteral("FromGenitrice")).isValid());
    EXPECT_FALSE(Libreria::EsisteDato(QStringLiteral("Kodip"), QStringLiteral("FromGenitrice")));
    // A write toward a missing parent throws DaoError number 91, while reads only give an invalid
    // value.
    try {
        Libreria::ScriviDato(QStringLiteral("Kodip"), 1, QStringLiteral("ToGenitrice"));
        ADD_FAILURE() << "writing to a parent that is not there";
    } catch (const Dao::DaoError& e) {
        EXPECT_EQ(e.Number(), 91);
    }
    // No mask at all: nothing to read either.
    env().CurrentMask = nullptr;
    EXPECT_FALSE(Libreria::LeggiDato(QStringLiteral("Kodip")).isValid());
    EXPECT_FALSE(Libreria::EsisteDato(QStringLiteral("Kodip")));
}

// ---- The answer of a list window ----------------------------------------------

TEST_F(MaschereAiutoTest, AListAnswerGoesIntoTheActiveFieldOnly) {
    // Prepared before the mask opens; the @stampa case below expects one more PDF in s.pdf.
    s.motore();
    Mask& m = apri(5012);
    // After activation Codice has the focus; each case names the field its answer is for.
    ASSERT_EQ(Libreria::CampoAttivo(), "Codice");
    // One scenario: the field passed, the Tipo and Risultato the window left in the mask's data,
    // the expected return, the text Codice holds afterward, and whether the data was emptied.
    struct Caso {
        const char* cosa;
        const char* campo;
        QString tipo;
        QString risultato;
        bool atteso;
        const char* valoreCampo;
        bool datiSvuotati;
    };
    // Cases run in order on one mask, so Codice keeps "Q2" from the second case on. Only a GenHelp
    // answer for the active field, in any letter case, is written. Answers starting with @ are not
    // written, and @stampa prints. Another Tipo, even padded with spaces, is refused but still
    // clears the data; only the case naming another field leaves both entries.
    const std::vector<Caso> casi{
        {"a line chosen", "Codice", "GenHelp", "Q1", true, "Q1", true},
        {"the name in other letters", "codice", "GenHelp", "Q2", true, "Q2", true},
        {"search asked", "Codice", "GenHelp", "@cerca", false, "Q2", true},
        {"print asked", "Codice", "GenHelp", "@stampa", false, "Q2", true},
        {"another answer", "Codice", " Altro ", "Q3", false, "Q2", true},
        {"another field", "StDesc", "GenHelp", "Q4", false, "Q2", false},
    };
    for (const Caso& c : casi) {
        m.Data().Clear();
        m.Data().Add(QStringLiteral("Tipo"), c.tipo);
        m.Data().Add(QStringLiteral("Risultato"), c.risultato);
        // PDF count taken before each case, so only the PDFs made by that case are counted.
        const int pdfPrima = static_cast<int>(s.pdf.size());
        EXPECT_EQ(Libreria::RisultatoGenHelp(QString::fromLatin1(c.campo)), c.atteso) << c.cosa;
        EXPECT_EQ(Mask::ValueText(m.StrFast(QStringLiteral("Codice"))), QString::fromLatin1(c.valoreCampo)) << c.cosa;
        EXPECT_EQ(m.Data().Count(), c.datiSvuotati ? 0 : 2) << c.cosa;
        EXPECT_EQ(static_cast<int>(s.pdf.size()) - pdfPrima, c.risultato == QLatin1String("@stampa") ? 1 : 0) << c.cosa;
    }
    m.Data().Clear();
    // With no Tipo or Risultato left in the data there is nothing to take.
    EXPECT_FALSE(Libreria::RisultatoGenHelp(QStringLiteral("Codice"))) << "nothing to read";
}

// ---- FAQ help ------------------------------------------------------------------

TEST_F(MaschereAiutoTest, TheTopicFollowsTheFieldOrThePage) {
    // Mask 32 of the small project has two pages, with Cognome on the first.
    progettoPiccolo();
    Mask& m = apri(1032, nullptr, false);
    // Inactive mask on page 1: the FAQ key is the bare number and the longer-help key is the
    // number followed by FAQ.
    EXPECT_EQ(Libreria::ChiaveFAQ(m), "32");
    EXPECT_EQ(Libreria::ChiaveApprofondimenti(m), "32FAQ");
    m.SetPage(2);
    // On page 2 the FAQ key gains _Pag2 and the longer-help key gains _2.
    EXPECT_EQ(Libreria::ChiaveFAQ(m), "32_Pag2");
    EXPECT_EQ(Libreria::ChiaveApprofondimenti(m), "32FAQ_2");
    // With the focus on Cognome the field name replaces the page part of the FAQ key, while the
    // longer-help key still follows only the page.
    Mask& attiva = apri(1032);
    EXPECT_EQ(Libreria::ChiaveFAQ(attiva), "32_Cognome");
    EXPECT_EQ(Libreria::ChiaveApprofondimenti(attiva), "32FAQ");
}

TEST_F(MaschereAiutoTest, TheFAQTextIsShownWrappedOrTheRefusalSounds) {
    // The shipped archive is copied into the environment's PEF folder, where the FAQ helpers look
    // for it.
    QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env().CartellaPEF + "Faq.mdb");
    // Focus starts on Codice of mask 12, so the topic looked up is 12_Codice, the row deleted
    // further down.
    Mask& m = apri(5012);
    suoni.clear();
    Libreria::TastoFAQ();
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].titolo, "HELP");
    // Every wrapped line ends with a line break, so the split leaves an empty last piece, and
    // every other piece is exactly 100 characters wide.
    const QStringList righe = messaggi()[0].testo.split(QLatin1Char('\n'));
    EXPECT_TRUE(righe.first().startsWith("Codice della qualifica")) << righe.first().toStdString();
    EXPECT_TRUE(righe.last().isEmpty()) << "each line ends with a line break";
    for (int i = 0; i + 1 < righe.size(); ++i) EXPECT_EQ(righe[i].size(), 100) << "padded to 100";
    EXPECT_TRUE(suoni.contains("Fischio.wav"));
    // Showing the help does not move the focus.
    EXPECT_EQ(Libreria::CampoAttivo(m), "Codice");

    // A topic without a text: the refusal sound, no message, no longer help.
    Dao::Database::ApriSQLite(env().CartellaPEF + "Faq.mdb")->Execute("DELETE FROM FAQ WHERE Topic = '12_Codice'");
    // A longer-help file with a 12FAQ section exists, yet while the archive is present but lacks
    // the topic, only the sound plays and no list opens.
    scriviFile(env().CartellaPEF + "Approfondimenti.txt", {"INDICE: 12FAQ", "FAQ 12FAQ", "riga"});
    suoni.clear();
    Libreria::MostraFAQ(false);
    // Still only the message from the first call.
    EXPECT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(suoni, QStringList{"Buz.wav"});
    EXPECT_TRUE(liste.isEmpty());

    // Without the archive the longer help stands in; without both, the sound.
    QFile::remove(env().CartellaPEF + "Faq.mdb");
    // With the archive gone, the section 12FAQ of page 1 is shown instead, as a list window
    // recorded by its title.
    Libreria::MostraFAQ(false);
    EXPECT_EQ(liste, QStringList{"Approfondimenti: TabellaQualifiche"});
    QFile::remove(env().CartellaPEF + "Approfondimenti.txt");
    suoni.clear();
    Libreria::MostraFAQ(true);
    EXPECT_EQ(suoni, QStringList{"Buz.wav"});
}

// ---- Longer help -----------------------------------------------------------------

TEST_F(MaschereAiutoTest, HelpKeysMatchWhole) {
    // The key matches only as a whole word: a longer number before it (132FAQ), a page suffix
    // after it (_2) or a letter glued on (x32FAQ) prevent a match, while commas, spaces and the
    // start of the line separate words.
    const std::vector<std::tuple<const char*, const char*, bool>> casi{
        {"FAQ 32FAQ titolo", "32FAQ", true},
        {"FAQ 132FAQ titolo", "32FAQ", false},
        {"FAQ 32FAQ_2 titolo", "32FAQ", false},
        {"FAQ 32FAQ_2 titolo", "32FAQ_2", true},
        {"INDICE: 2FAQ,32FAQ", "32FAQ", true},
        {"INDICE: 2FAQ,32FAQ", "2FAQ", true},
        {"INDICE: 12FAQ 32FAQ", "2FAQ", false},
        {"32FAQ", "32FAQ", true},
        {"x32FAQ", "32FAQ", false},
    };
    for (const auto& [riga, chiave, atteso] : casi)
        EXPECT_EQ(Libreria::ContieneChiave(QString::fromLatin1(riga), QString::fromLatin1(chiave)), atteso) << riga << " / " << chiave;
}

TEST_F(MaschereAiutoTest, TheSectionOfTheKeyIsFoundPastTheOthers) {
    const QString file = env().CartellaPEF + "Prova.txt";
    // Sections start at "FAQ <key>" lines, and 132FAQ and 32FAQ_2 come before 32FAQ, so a loose
    // match would pick the wrong section.
    scriviFile(file, {"INDICE: 132FAQ 32FAQ_2", "INDICE: 32FAQ", "FAQ 132FAQ altra maschera", "del 132",
                      "FAQ 32FAQ_2 seconda pagina", "della pagina 2", "FAQ 32FAQ prima pagina", "uno", "", "due",
                      "FAQ fine", "dopo"});
    // The 32FAQ section keeps its blank line and ends at the next FAQ line, "FAQ fine".
    EXPECT_EQ(Libreria::SezioneApprofondimenti(file, "32FAQ"), (QStringList{"uno", "", "due"}));
    EXPECT_EQ(Libreria::SezioneApprofondimenti(file, "32FAQ_2"), (QStringList{"della pagina 2"}));
    EXPECT_EQ(Libreria::SezioneApprofondimenti(file, "132FAQ"), (QStringList{"del 132"}));
    // A key missing from every index line gives no section.
    EXPECT_FALSE(Libreria::SezioneApprofondimenti(file, "5FAQ")) << "not in the index";

    // The index ends at the first other line; a key listed but without a
    // section gives nothing; the last section runs to the end.
    scriviFile(file, {"INDICE: 1FAQ", "testo", "INDICE: 2FAQ", "FAQ 2FAQ", "x"});
    EXPECT_FALSE(Libreria::SezioneApprofondimenti(file, "2FAQ"));
    scriviFile(file, {"INDICE: 1FAQ 2FAQ", "FAQ 1FAQ", "solo uno"});
    // 2FAQ is indexed but has no FAQ line of its own.
    EXPECT_FALSE(Libreria::SezioneApprofondimenti(file, "2FAQ"));
    // The last section runs to the end of the file.
    EXPECT_EQ(Libreria::SezioneApprofondimenti(file, "1FAQ"), QStringList{"solo uno"});
    // A missing file gives no section.
    EXPECT_FALSE(Libreria::SezioneApprofondimenti(env().CartellaPEF + "Manca.txt", "1FAQ"));
}

TEST_F(MaschereAiutoTest, TheLongerHelpIsAListThatOnlyPrints) {
    // One index line, one section header and then 40 text lines.
    QStringList file{"INDICE: 12FAQ", "FAQ 12FAQ qualifiche"};
    for (int i = 1; i <= 40; ++i) file << QStringLiteral("riga %1").arg(i);
    scriviFile(env().CartellaPEF + "Approfondimenti.txt", file);
    Mask& m = apri(5012);
    // Reads the rows the longer help wrote into GenHelp under ID 25 in KONT order; each must carry
    // Ret_val EXCEPT.
    auto righe = [&] {
        auto rs = env().DatabaseLIQ->OpenRecordset("SELECT * FROM GenHelp WHERE ID = 25 ORDER BY KONT");
        QStringList t;
        for (; !rs->Eof(); rs->MoveNext()) {
            EXPECT_EQ(rs->Testo("Ret_val"), "EXCEPT");
            t << rs->Testo("Desc");
        }
        return t;
    };
    Libreria::MostraApprofondimenti(m, false);
    ASSERT_EQ(liste, QStringList{"Approfondimenti: TabellaQualifiche"});
    QStringList t = righe();
    // 42 rows: the F2 hint, a blank row, then the 40 text lines in order.
    ASSERT_EQ(t.size(), 42);
    EXPECT_EQ(t[0], QString::fromLatin1(Libreria::kSuggerimentoF2));
    EXPECT_EQ(t[1], "");
    EXPECT_EQ(t[2], "riga 1");
    EXPECT_EQ(t[41], "riga 40");
    // A separate row, ID 20025, holds the description checked here.
    EXPECT_EQ(env().DatabaseLIQ->Scalare("SELECT \"Desc\" FROM GenHelp WHERE ID = 20025").toString(), "Tabella delle qualifiche");

    scriviFile(env().CartellaPEF + "Approfondimenti.txt", {"INDICE: 12FAQ", "FAQ 12FAQ", "a", "b", "c"});
    // With true the text comes first, then a blank row; 26 rows in all for three text lines, so 22
    // more rows follow the blank one.
    Libreria::MostraApprofondimenti(m, true);
    t = righe();
    ASSERT_EQ(t.size(), 26);
    EXPECT_EQ(t.mid(0, 4), (QStringList{"a", "b", "c", ""}));
}

// ---- Titles, frames, default -------------------------------------------------------

TEST_F(MaschereAiutoTest, PageTitlesTakeOnePrefixFromTheFirstPagesTitle) {
    progettoPiccolo();
    Mask& m = apri(1032);
    // Each call takes the prefix from the first page's title in the project, so the second call
    // replaces the first name instead of adding to it.
    Libreria::PrefissoTitoliPagine(QStringLiteral("ROSSI MARIO"));
    Libreria::PrefissoTitoliPagine(QStringLiteral("BIANCHI ANNA"));
    EXPECT_EQ(m.Caption(), "Schede anagrafiche: BIANCHI ANNA");
    // On page 2 the caption still shows the first page's prefixed title.
    m.SetPage(2);
    EXPECT_EQ(m.Caption(), "Schede anagrafiche: BIANCHI ANNA");
    EXPECT_EQ(m.PageTitle(2), "Servizi") << "the project's own title stays";
}

TEST_F(MaschereAiutoTest, AnEmptyActiveFieldDefaultsToNo) {
    progettoPiccolo();
    Mask& m = apri(1032);
    // Enter moves the focus from Cognome to Risposta.
    Tasto(m, kInvio);
    ASSERT_EQ(Libreria::CampoAttivo(), "Risposta");
    // Custom 375 writes NO only into an empty active field; the second run leaves SI as it is.
    Customs::EseguiCustom(m, 375);
    EXPECT_EQ(Mask::ValueText(m.StrFast(QStringLiteral("Risposta"))), "NO");
    m.SetStrFast(QStringLiteral("Risposta"), QStringLiteral("SI"));
    Customs::EseguiCustom(m, 375);
    EXPECT_EQ(Mask::ValueText(m.StrFast(QStringLiteral("Risposta"))), "SI");
}

TEST_F(MaschereAiutoTest, TheStandardFramesAreDrawnSunken) {
    progettoPiccolo();
    Mask& m = apri(1032);
    // Copies each drawn box as left, top, right, bottom, edge so whole boxes can be compared.
    auto riquadri = [&] {
        std::vector<std::array<int, 5>> v;
        for (const Mask::DrawnBox& b : m.MaskBoxDrawing()) v.push_back({b.Left, b.Top, b.Right, b.Bottom, b.Edge});
        return v;
    };
    // Boxes the mask already drew stay in place, and the new ones are appended after them.
    const size_t prima = riquadri().size();
    const int ridisegni = viste.back()->ridisegni;
    // The three calls together append four boxes, all with edge 10; the last and largest reaches
    // 688 by 445.
    Customs::EseguiCustom(m, 422);
    Customs::EseguiCustom(m, 419);
    Libreria::DisegnaCorniceGrande();
    const auto v = riquadri();
    ASSERT_EQ(v.size(), prima + 4);
    EXPECT_EQ(v[prima], (std::array<int, 5>{5, 5, 650, 425, 10}));
    EXPECT_EQ(v[prima + 1], (std::array<int, 5>{5, 5, 660, 55, 10}));
    EXPECT_EQ(v[prima + 2], (std::array<int, 5>{5, 55, 660, 220, 10}));
    EXPECT_EQ(v[prima + 3], (std::array<int, 5>{5, 5, 688, 445, 10}));
    // Drawing the boxes also made the view redraw.
    EXPECT_GT(viste.back()->ridisegni, ridisegni);
}

// ---- The qualification mask ----------------------------------------------------------

TEST_F(MaschereAiutoTest, ANewQualificationIsSavedAndTheMaskStartsAgain) {
    Mask& m = apri(5012);
    // Its load action drew the page's frame.
    ASSERT_FALSE(m.MaskBoxDrawing().empty());
    // The frame from the load action reaches 670 on the right.
    EXPECT_EQ(m.MaskBoxDrawing().back().Right, 670);
    // Typed in lower case, the code is saved as CS, as the checks after the save show.
    Scrivi(m, QStringLiteral("cs"));
    // Enter on a code not in XTabQual moves on to StDesc and raises the level to 2, treating the
    // code as new.
    Tasto(m, kInvio);
    ASSERT_EQ(CampoCorrente(m), "StDesc");
    EXPECT_EQ(m.Level(), 2);
    Scrivi(m, QStringLiteral("collaboratore scolastico"));
    Tasto(m, kInvio);
    Scrivi(m, QStringLiteral("2"));
    Tasto(m, kInvio);
    Scrivi(m, QStringLiteral("a"));
    Tasto(m, kInvio);
    Scrivi(m, QStringLiteral("cs01"));
    suoni.clear();
    // F9 saves, plays Registra.wav, stores the confirmation text, returns the mask to level 1 and
    // empties its fields.
    Tasto(m, kF9);
    EXPECT_EQ(qualifica("CS", "StDesc"), "COLLABORATORE SCOLASTICO");
    EXPECT_EQ(qualifica("CS", "Area"), "2");
    EXPECT_EQ(qualifica("CS", "Gruppo"), "A");
    EXPECT_EQ(qualifica("CS", "CodiceInpdap"), "CS01");
    EXPECT_TRUE(suoni.contains("Registra.wav"));
    EXPECT_EQ(Ambiente::Corrente().UltimaConferma, "Qualifica CS registrata.");
    EXPECT_EQ(m.Level(), 1);
    EXPECT_EQ(CampoCorrente(m), "Codice");
    EXPECT_EQ(TestoCampo(m, "Codice"), "");
    EXPECT_EQ(TestoCampo(m, "StDesc"), "");
    EXPECT_TRUE(messaggi().empty());

    // Called again: the row is read back, changed and saved in place.
    Scrivi(m, QStringLiteral("CS"));
    Tasto(m, kInvio);
    ASSERT_EQ(CampoCorrente(m), "StDesc");
    EXPECT_EQ(TestoCampo(m, "StDesc"), "COLLABORATORE SCOLASTICO");
    EXPECT_EQ(TestoCampo(m, "CodiceInpdap"), "CS01");
    Sostituisci(m, QStringLiteral("COLLABORATORE"));
    Tasto(m, kF9);
    EXPECT_EQ(qualifica("CS", "StDesc"), "COLLABORATORE");
    // The second save updated the row instead of adding another, so CS appears once.
    EXPECT_EQ(env().UserDB->Scalare("SELECT COUNT(*) FROM XTabQual WHERE StCode1 = 'CS'").toInt(), 1);
}

TEST_F(MaschereAiutoTest, WithASharedRegistryAnUnknownCodeIsRefusedAndTheSalaryFieldsAreShownOnly) {
    // Seeds the row that the second half of the test reads back.
    env().UserDB->Execute("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('DOC', 'DOCENTE', 'I', 'D')");
    env().AnagraficaCondivisa = true;
    Mask& m = apri(5012);
    Scrivi(m, QStringLiteral("XYZ"));
    Tasto(m, kInvio);
    // With the shared registry an unknown code is refused with an error message, and the mask
    // stays on Codice at level 1.
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, QString::fromUtf8("Il codice della qualifica \u00e8 sconosciuto!!!"));
    EXPECT_EQ(messaggi()[0].titolo, "ERRORE");
    EXPECT_EQ(CampoCorrente(m), "Codice");
    EXPECT_EQ(m.Level(), 1);

    // Typed in lower case, the code still finds the DOC row.
    Sostituisci(m, QStringLiteral("doc"));
    Tasto(m, kInvio);
    ASSERT_EQ(CampoCorrente(m), "StDesc");
    EXPECT_EQ(TestoCampo(m, "Area"), "I");
    // Area and Gruppo are only shown, not editable, in this mode.
    EXPECT_FALSE(m.StrText(QStringLiteral("Area"))->Editable());
    EXPECT_FALSE(m.StrText(QStringLiteral("Gruppo"))->Editable());
    Sostituisci(m, QStringLiteral("DOCENTE DI RUOLO"));
    // Setting Area from code bypasses its read-only state; the save still keeps I.
    m.SetStrFast(QStringLiteral("Area"), QStringLiteral("9"));
    Tasto(m, kF9);
    EXPECT_EQ(qualifica("DOC", "StDesc"), "DOCENTE DI RUOLO");
    EXPECT_EQ(qualifica("DOC", "Area"), "I") << "a field not editable here is not saved";
}

TEST_F(MaschereAiutoTest, ASaveThatFailsIsReportedAndKeepsWhatWasTyped) {
    // A trigger makes every insert into XTabQual abort, so saving a new code fails.
    env().UserDB->Execute(
        "CREATE TRIGGER Bloccata BEFORE INSERT ON XTabQual BEGIN SELECT RAISE(ABORT, 'archivio bloccato'); END");
    Mask& m = apri(5012);
    Scrivi(m, QStringLiteral("NUOVA"));
    Tasto(m, kInvio);
    Scrivi(m, QStringLiteral("QUALIFICA NUOVA"));
    suoni.clear();
    QStringList registro;
    // The fault log is swapped only around F9 and restored right after, capturing the database's
    // own error text.
    const Dao::RegistroGuasti vecchio = Dao::ImpostaRegistroGuasti([&](const QString& t) { registro << t; });
    Tasto(m, kF9);
    Dao::ImpostaRegistroGuasti(vecchio);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.startsWith("I dati non sono stati registrati")) << messaggi()[0].testo.toStdString();
    // The archive's refusal in the office's words; its own text in the log.
    EXPECT_TRUE(messaggi()[0].testo.contains("i dati sono in contrasto con quelli gia' presenti")) << messaggi()[0].testo.toStdString();
    EXPECT_FALSE(messaggi()[0].testo.contains("archivio bloccato")) << messaggi()[0].testo.toStdString();
    EXPECT_TRUE(registro.join("\n").contains("archivio bloccato")) << registro.join("\n").toStdString();
    EXPECT_FALSE(suoni.contains("Registra.wav"));
    // After the failure the mask stays at level 2 and keeps what was typed.
    EXPECT_EQ(m.Level(), 2);
    EXPECT_EQ(TestoCampo(m, "Codice"), "NUOVA");
    EXPECT_EQ(TestoCampo(m, "StDesc"), "QUALIFICA NUOVA");
    EXPECT_EQ(qualifica("NUOVA", "StDesc"), "<nessuna riga>");
}

// ---- The shipped help texts ---------------------------------------------------------------

TEST_F(MaschereAiutoTest, EveryShippedHelpTextNamesAMaskPageOrFieldOfTheProject) {
    auto faq = Dao::Database::ApriSQLite(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"));
    auto rs = faq->OpenRecordset("SELECT Topic, Text FROM FAQ ORDER BY Topic");
    ASSERT_FALSE(rs->Eof());
    // Topics are a number alone, number_PagN, or number_FieldName: group 1 is the mask, group 2 a
    // page, group 3 a field.
    static const QRegularExpression forma(QStringLiteral("^(\\d+)(?:_Pag(\\d+)|_(.+))?$"));
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString topic = rs->Testo("Topic");
        EXPECT_FALSE(rs->Testo("Text").trimmed().isEmpty()) << topic.toStdString();
        const auto m = forma.match(topic);
        ASSERT_TRUE(m.hasMatch()) << topic.toStdString();
        Mask maschera;
        // 1000 plus the number loads the mask with function code 1, as apri does with 1012.
        ASSERT_TRUE(maschera.VRDataExchange_PostLoad(1000 + m.captured(1).toInt())) << topic.toStdString();
        if (!m.captured(2).isEmpty()) {
            EXPECT_LE(m.captured(2).toInt(), maschera.NumPages()) << topic.toStdString();
        }
        if (!m.captured(3).isEmpty()) {
            // NumeroKampo gives a positive number for a field the mask has.
            EXPECT_GT(maschera.NumeroKampo(m.captured(3)), 0) << topic.toStdString();
        }
    }
    // Every page of these masks has its longer help.
    const QString file = QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/Approfondimenti.txt");
    // Page 1 uses the key nFAQ and later pages nFAQ_p, so mask 12 page 2 gives 12FAQ_2; each
    // section needs at least three lines.
    for (int numero : {2, 3, 4, 10, 12, 31, 32}) {
        Mask maschera;
        ASSERT_TRUE(maschera.VRDataExchange_PostLoad(1000 + numero));
        for (int p = 1; p <= maschera.NumPages(); ++p) {
            const QString chiave = QString::number(numero) + "FAQ" + (p > 1 ? "_" + QString::number(p) : QString());
            const auto sezione = Libreria::SezioneApprofondimenti(file, chiave);
            ASSERT_TRUE(sezione) << chiave.toStdString();
            EXPECT_GE(sezione->size(), 3) << chiave.toStdString();
        }
    }
}

// The row the mask showed is the one its save holds to: another computer's
// save of the same code in between (or of a code shown as new) refuses it,
// keeps what was typed, and the clerk may have the row read again.
TEST_F(MaschereAiutoTest, ASaveOverAnotherComputersSaveOfTheCodeIsRefused) {
    env().UserDB->Execute("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('DOC', 'DOCENTE', 'I', 'D')");
    Mask& m = apri(5012);
    Scrivi(m, QStringLiteral("DOC"));
    Tasto(m, kInvio);
    ASSERT_EQ(CampoCorrente(m), "StDesc");
    Sostituisci(m, QStringLiteral("DOCENTE DI RUOLO"));
    // The row changes under the mask although StDesc is untouched; the change alone is enough for
    // a conflict.
    env().UserDB->Execute("UPDATE XTabQual SET Gruppo = 'X' WHERE StCode1 = 'DOC'");
    Tasto(m, kF9);
    ASSERT_EQ(messaggi().size(), 1u);
    // The conflict is asked with Yes and No buttons; nothing is saved and the typed text is kept.
    EXPECT_TRUE(messaggi()[0].testo.startsWith(Dao::MessaggioConflitto())) << messaggi()[0].testo.toStdString();
    EXPECT_EQ(messaggi()[0].pulsanti, Sistema::Pulsanti::SiNo);
    EXPECT_EQ(m.Level(), 2);
    EXPECT_EQ(TestoCampo(m, "StDesc"), "DOCENTE DI RUOLO");
    EXPECT_EQ(qualifica("DOC", "StDesc"), "DOCENTE");
    // Asked again, the clerk has the row read again; then it saves.
    s.registratore.Rispondi(Sistema::Risposta::Si);
    Tasto(m, kF9);
    s.registratore.Rispondi(Sistema::Risposta::OK);
    ASSERT_EQ(messaggi().size(), 2u);
    EXPECT_EQ(TestoCampo(m, "StDesc"), "DOCENTE");
    EXPECT_EQ(TestoCampo(m, "Gruppo"), "X");
    m.SetStrFast(QStringLiteral("StDesc"), QStringLiteral("DOCENTE DI RUOLO"));
    // The reread row is now the one held to, so this save goes through without a message and the
    // mask returns to level 1.
    Tasto(m, kF9);
    EXPECT_EQ(messaggi().size(), 2u);
    EXPECT_EQ(m.Level(), 1);
    EXPECT_EQ(qualifica("DOC", "StDesc"), "DOCENTE DI RUOLO");
    EXPECT_EQ(qualifica("DOC", "Gruppo"), "X");

    // Shown as new, made meanwhile by another computer.
    Scrivi(m, QStringLiteral("NUOVA"));
    Tasto(m, kInvio);
    Scrivi(m, QStringLiteral("LA MIA"));
    // The row is inserted after the mask judged NUOVA as new.
    env().UserDB->Execute("INSERT INTO XTabQual (StCode1, StDesc) VALUES ('NUOVA', 'LA SUA')");
    Tasto(m, kF9);
    ASSERT_EQ(messaggi().size(), 3u);
    EXPECT_TRUE(messaggi()[2].testo.startsWith(Dao::MessaggioConflitto()));
    // group_concat shows only the other computer's row: no second row was added and it was not
    // overwritten.
    EXPECT_EQ(env().UserDB->Scalare("SELECT group_concat(StDesc) FROM XTabQual WHERE StCode1 = 'NUOVA'").toString(), "LA SUA");
}

}  // namespace
