// The absence types on a mask: the unlisted-code test and the percentage
// of pay, the tree lookup of action 479 writing into the active field, and
// the check of the 30 absence rows with its four messages, on a mask laid
// out like the manual-periods mask.
#include "inps/AzioniINPS.h"
#include "staff/ModuloAssenze.h"

#include "fixtures/ArchivioCampione.h"
#include "lookup/TVHelps.h"
#include "masks/Customs.h"
#include "inps/SupportoMaschereINPS.h"
#include "masks/SupportoMaschere.h"
#include "platform/Suono.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using ModuloAssenze::CampoAssenza;

// Each case runs a code through both AssenzaSconosciuta and AliquotaAssenza on the sample user
// database; the table row added next supplies the case of a listed code whose percentage is NULL.
TEST(ModuloAssenze, UnlistedCodesAndPercentagesOfPay) {
    ArchivioCampione::Archivi a;
    a.userDB().Execute(QStringLiteral("INSERT INTO XTabAssenze (StCode1, StDesc, Aliq) VALUES ('NN', 'Senza aliquota', NULL)"));
    // sconosciuta is what AssenzaSconosciuta must answer, and aliquota is the percentage of pay
    // AliquotaAssenza must give back. For example, ML50 is listed and paid at 50.
    struct Caso { const char* codice; bool sconosciuta; int aliquota; };
    const Caso casi[] = {
        {"01", false, 0},   {"ML", false, 90},  {"ML50", false, 50}, {"F", false, 100},
        {"f", false, 100},  // codes compare without regard to case
        {"NN", false, 0},   // Aliq NULL
        {"ZZ", true, 0},    {"F ", true, 0},    // not trimmed for the lookup
        {"", false, 0},     {"   ", false, 0},  // blank: known, unpaid
        {"F'", true, 0},
    };
    for (const Caso& c : casi) {
        const QString codice = QString::fromLatin1(c.codice);
        // The code is streamed on failure, so a failing case names itself among the eleven.
        EXPECT_EQ(ModuloAssenze::AssenzaSconosciuta(a.userDB(), codice), c.sconosciuta) << c.codice;
        EXPECT_EQ(ModuloAssenze::AliquotaAssenza(a.userDB(), codice), c.aliquota) << c.codice;
    }
}

// A project with one mask of 30 absence rows (first day, last day, code,
// note) and a field before them.
QByteArray ProgettoAssenze() {
    // The Kodip field sits on screen row 1 with move position {1, 1}, so it comes before every
    // absence row in the move order.
    QJsonArray campi;
    campi.append(QJsonObject{{"Name", "Kodip"}, {"Row", 1}, {"Column", 2}, {"Length", 5}, {"Move", QJsonArray{1, 1}}});
    // These are the columns and lengths of the four parts of a row, in CampoAssenza order: first
    // day, last day, code, note.
    const int colonne[] = {2, 14, 26, 32};
    const int lunghezze[] = {10, 10, 5, 20};
    // Absence row r lies on screen row r + 2 with move position {r + 1, c}. For example, row 1's
    // code field is at row 3, column 26, length 5, move {2, 3}.
    for (int r = 1; r <= ModuloAssenze::RigheAssenze; ++r)
        for (int c = 1; c <= 4; ++c)
            campi.append(QJsonObject{{"Name", CampoAssenza(r, c)},
                                     {"Row", r + 2},
                                     {"Column", colonne[c - 1]},
                                     {"Length", lunghezze[c - 1]},
                                     {"Move", QJsonArray{r + 1, c}}});
    // Mask number 23 is the one SetUp loads through VRDataExchange_PostLoad.
    return ProgettoUnaMaschera(23, "Assenze", "Assenze", 60, 34, campi);
}

class AssenzeMaschera : public ::testing::Test {
protected:
    void SetUp() override {
        QString errore;
        // On a parse failure the project is null and errore holds the reason, which the assertion
        // prints.
        auto p = MaskLibrary::MaskProject::FromJson(ProgettoAssenze(), &errore);
        ASSERT_TRUE(p) << errore.toStdString();
        MaskLibrary::SetCurrentProject(std::move(p));
        // Action 479's procedure is taken before RegistraAzioniINPS replaces it. TearDown
        // registers it again, or removes 479 when there was none.
        prima_ = Customs::ProceduraDi(479);
        RegistraAzioniINPS();
        vecchioSuono_ = Suono::ImpostaOsservatore([this](const QString& f) { suoni << QFileInfo(f).fileName(); });
        vecchioAlbero_ = TVHelps::ImpostaMostra([this](TVHelps& f) {
            for (const TVHelps::Nodo& n : f.Nodi())
                nodi << (n.Genitore < 0 ? QString() : QStringLiteral("  ")) + n.Tag + QLatin1Char('|') + n.Text;
            titolo = f.TreeTitle;
            soloFoglie = f.LeafOnly;
            f.TreeResult = scelta;
        });
        // The mask is built on the fake view, loaded as mask 23 and activated. Esegui then
        // follows, as it does after each step of these tests that moves the focus.
        m = std::make_unique<Mask>(&vista);
        ASSERT_TRUE(m->VRDataExchange_PostLoad(23));
        m->Form_Activate(1);
        Esegui(*m);
    }
    // The mask is destroyed before the services it used are put back. The project is cleared last.
    void TearDown() override {
        m.reset();
        TVHelps::ImpostaMostra(vecchioAlbero_);
        Suono::ImpostaOsservatore(vecchioSuono_);
        if (prima_) Customs::RegistraProcedura(479, prima_);
        else Customs::RimuoviProcedura(479);
        MaskLibrary::SetCurrentProject(nullptr);
    }

    // Sets all four fields of row n; the note defaults to empty.
    void Riga(int n, const char* dal, const char* al, const char* codice, const char* nota = "") {
        m->SetStrFast(CampoAssenza(n, 1), QString::fromLatin1(dal));
        m->SetStrFast(CampoAssenza(n, 2), QString::fromLatin1(al));
        m->SetStrFast(CampoAssenza(n, 3), QString::fromLatin1(codice));
        m->SetStrFast(CampoAssenza(n, 4), QString::fromLatin1(nota));
    }

    RadiceTemporanea radice;
    ArchivioCampione::Archivi a{radice};
    Registratore registro;
    FakeView vista;
    std::unique_ptr<Mask> m;
    QStringList suoni, nodi;
    QString titolo, scelta;
    bool soloFoglie = false;

private:
    Customs::Procedura prima_;
    Suono::Osservatore vecchioSuono_;
    TVHelps::Mostra vecchioAlbero_;
};

// A null messaggio means the check must find no fault. riga is the row whose first-day field must
// get the focus.
TEST_F(AssenzeMaschera, RowCheckStopsAtTheFirstFaultyRow) {
    struct Caso {
        const char* nome;
        std::vector<std::array<const char*, 4>> righe;   // rows 1, 2, ...
        const char* messaggio;                           // nullptr: no fault
        int riga;
    };
    const Caso casi[] = {
        {"all good, blank rows skipped even with a code or note",
         {{"01/10/2012", "05/10/2012", "F", ""}, {"", "", "ZZ", "nota"}, {"", "07/10/2012", "01", ""}},
         nullptr,
         0},
        {"last day before the first", {{"05/10/2012", "01/10/2012", "F", ""}}, ModuloAssenze::kDateErrate, 1},
        {"two years, not wrong dates", {{"28/12/2012", "03/01/2013", "F", ""}}, ModuloAssenze::kAnniDiversi, 1},
        {"no code", {{"01/10/2012", "", "  ", ""}}, ModuloAssenze::kCodiceMancante, 1},
        {"unknown code", {{"01/10/2012", "01/10/2012", "ZZ", ""}}, ModuloAssenze::kCodiceSconosciuto, 1},
        {"a day that is no date", {{"31/02/2012", "", "F", ""}}, ModuloAssenze::kDateErrate, 1},
    };
    for (const Caso& c : casi) {
        // All 30 rows are blanked before each case, so rows left by the previous case cannot give
        // a fault.
        for (int n = 1; n <= ModuloAssenze::RigheAssenze; ++n) Riga(n, "", "", "");
        int n = 0;
        for (const auto& r : c.righe) Riga(++n, r[0], r[1], r[2], r[3]);
        // ExitError, the messages and the sounds are reset by hand, because the check sets
        // ExitError but never clears it.
        m->ExitError = false;
        registro.messaggi.clear();
        suoni.clear();
        ModuloAssenze::ControllaAssenze(*m, a.userDB());
        if (!c.messaggio) {
            EXPECT_FALSE(m->ExitError) << c.nome;
            EXPECT_TRUE(registro.messaggi.empty()) << c.nome;
            continue;
        }
        EXPECT_TRUE(m->ExitError) << c.nome;
        ASSERT_EQ(registro.messaggi.size(), 1u) << c.nome;
        EXPECT_EQ(registro.messaggi[0].testo, QString::fromUtf8(c.messaggio)) << c.nome;
        EXPECT_EQ(registro.messaggi[0].titolo, QStringLiteral("ERRORE!!")) << c.nome;
        EXPECT_EQ(suoni, QStringList{QStringLiteral("Sbagliato.wav")}) << c.nome;
        // After a fault the focus goes to the first-day field of the faulty row.
        EXPECT_EQ(CampoCorrente(*m), CampoAssenza(c.riga, 1)) << c.nome;
    }
}

// Row 5 has only a last day, which passes as a one-day absence. Row 13's unknown code is never
// reported, because the check stops at row 12.
TEST_F(AssenzeMaschera, AFaultInRow12StopsTheCheckThereAndTheValuesStay) {
    Riga(5, "", "10/10/2012", "F");   // one day, on its last day
    Riga(12, "10/10/2012", "01/10/2012", "F");
    Riga(13, "10/10/2012", "11/10/2012", "ZZ");
    ModuloAssenze::ControllaAssenze(*m, a.userDB());
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(registro.messaggi[0].testo, QString::fromUtf8(ModuloAssenze::kDateErrate));
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("A12/1"));
    // The check changes no value: the save fills the days again.
    EXPECT_EQ(Dao::TestoDi(m->StrFast(QStringLiteral("A05/1"))), QString());
    // ExitError is never cleared by the check.
    registro.messaggi.clear();
    // With the faulty rows cleared, the check reports nothing, yet ExitError stays true from the
    // first run.
    Riga(12, "", "", "");
    Riga(13, "", "", "");
    ModuloAssenze::ControllaAssenze(*m, a.userDB());
    EXPECT_TRUE(registro.messaggi.empty());
    EXPECT_TRUE(m->ExitError);
}

TEST_F(AssenzeMaschera, TreeLookupListsUnpaidThenPaidTypesAndWritesTheChoice) {
    // The focus goes to A02/3, the code field of row 2, so the lookup's choice is written there.
    m->SetActiveObj(QStringLiteral("strfield"), 1, QVariant(QStringLiteral("A02/3")));
    Esegui(*m);
    scelta = QStringLiteral("ML50");
    Customs::EseguiCustom(*m, 479);
    EXPECT_EQ(titolo, QStringLiteral("Elenco tipologia assenze"));
    EXPECT_TRUE(soloFoglie);
    // The unpaid branch opens before "01"; the paid one once, before the
    // first positive percentage; "V" (unpaid) sorts after "13".
    ASSERT_GE(nodi.size(), 18);
    // Branch nodes have an empty Tag, hence the line starts with "|". Leaves are indented and
    // carry their code as Tag.
    EXPECT_EQ(nodi[0], QStringLiteral("| - Assenze non retribuite"));
    EXPECT_EQ(nodi[1], QStringLiteral("  01|01 - Malattia oltre il periodo retribuito"));
    EXPECT_EQ(nodi[14], QStringLiteral("  V|V - Assenza non valida ai fini previdenziali"));
    EXPECT_EQ(nodi[15], QStringLiteral("| - Assenze retribuite"));
    EXPECT_EQ(nodi[16], QStringLiteral("  ML50|ML50 - Malattia retribuita al 50%"));
    EXPECT_EQ(nodi.filter(QStringLiteral("Assenze retribuite")).size(), 1);
    Esegui(*m);
    EXPECT_EQ(Dao::TestoDi(m->StrFast(QStringLiteral("A02/3"))), QStringLiteral("ML50"));
    // Once the choice is written, the focus moves on to row 2's note field.
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("A02/4"));

    // Escape changes nothing.
    m->SetActiveObj(QStringLiteral("strfield"), 1, QVariant(QStringLiteral("A03/3")));
    Esegui(*m);
    scelta.clear();
    nodi.clear();
    Customs::EseguiCustom(*m, 479);
    Esegui(*m);
    EXPECT_EQ(Dao::TestoDi(m->StrFast(QStringLiteral("A03/3"))), QString());
    // After the escape the field stays empty and the focus does not move.
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("A03/3"));
}

// With code 01 deleted, the test expects no unpaid branch node at all, while the paid branch still
// appears exactly once.
TEST_F(AssenzeMaschera, TreeWithoutCode01HasNoUnpaidBranchNode) {
    a.userDB().Execute(QStringLiteral("DELETE FROM XTabAssenze WHERE StCode1 = '01'"));
    m->SetActiveObj(QStringLiteral("strfield"), 1, QVariant(QStringLiteral("A01/3")));
    Esegui(*m);
    Customs::EseguiCustom(*m, 479);
    ASSERT_FALSE(nodi.isEmpty());
    EXPECT_EQ(nodi.filter(QStringLiteral("Assenze retribuite")).size(), 1);
    EXPECT_TRUE(nodi.filter(QStringLiteral("Assenze non retribuite")).isEmpty());
}

}  // namespace
