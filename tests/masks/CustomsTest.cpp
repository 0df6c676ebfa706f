// The custom-action dispatcher: the table of numbers, procedures registered
// from outside, the boundary around every action.
#include "SupportoMaschere.h"

namespace {

class CustomsTest : public MaskFixture {};

// The table lists 85 action numbers, from 5 to 494. Numbers outside that range and gaps inside it
// are unknown, and a procedure cannot be registered for an unknown number.
TEST_F(CustomsTest, TheTableHoldsTheEightyFiveActions) {
    const std::vector<int> codici = Customs::CodiciAzioni();
    EXPECT_EQ(codici.size(), 85u);
    EXPECT_EQ(codici.front(), 5);
    EXPECT_EQ(codici.back(), 494);
    EXPECT_EQ(Customs::NomeProcedura(420), QStringLiteral("MultiUso.IniziaModoOperativo"));
    EXPECT_EQ(Customs::NomeProcedura(433), QStringLiteral("Servizio.RegistraDatiScuola"));
    for (int c : {0, 1, 402, 411, 412, 434, 454, 474, 495}) EXPECT_FALSE(Customs::AzioneNota(c)) << c;
    EXPECT_FALSE(Customs::RegistraProcedura(402, [](Mask&) {}));
}

TEST_F(CustomsTest, UnknownNumbersDoNothingUnfilledOnesSaySo) {
    auto m = Apri(3);
    registro.messaggi.clear();
    // None of these numbers may produce a message.
    for (int c : {0, 1, 402, 411, 412, 434, 454, 474, 495, 459, 476, 477, 486}) Customs::EseguiCustom(*m, c);
    EXPECT_TRUE(registro.messaggi.empty());
    // Finds the first table number that has no registered procedure. Zero means none was found,
    // and zero can never be a table number because the table starts at 5.
    const int libero = [] {
        for (int c : Customs::CodiciAzioni()) {
            if (!Customs::ProceduraRegistrata(c)) return c;
        }
        return 0;
    }();
    ASSERT_NE(libero, 0);
    Customs::EseguiCustom(*m, libero);
    // An unfilled number gives exactly one notice, saying the action is not available yet.
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_TRUE(registro.messaggi[0].testo.contains(QStringLiteral("non e' ancora disponibile")));
}

TEST_F(CustomsTest, ARegisteredProcedureWorksOnTheMaskThatRaisedIt) {
    Mask* vista_ = nullptr;
    // Registra replaces whatever procedure 420 had. The check below proves the procedure receives
    // the very Mask that raised it.
    Registra(420, [&](Mask& m) {
        vista_ = &m;
        m.SetStrFast(QStringLiteral("X1"), QStringLiteral("da 420"));
    });
    auto m = Apri(3);
    Customs::EseguiCustom(*m, 420);
    EXPECT_EQ(vista_, m.get());
    EXPECT_EQ(m->StrFast(QStringLiteral("X1")).toString(), QStringLiteral("da 420"));
}

// An error that escapes a procedure is shown, its transactions are undone,
// the mask refuses and the program goes on.
TEST_F(CustomsTest, AnErrorInsideAnActionIsCaughtAtItsBoundary) {
    // Two nested transactions are open when the insert fails. The boundary must roll back both
    // levels, so the level returns to 0 and Persone again holds its one row.
    Registra(399, [&](Mask&) {
        db().BeginTrans();
        db().Execute(QStringLiteral("DELETE FROM Persone"));
        db().BeginTrans();
        db().Execute(QStringLiteral("INSERT INTO Tabella_Che_Non_Esiste VALUES (1)"));
    });
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("ROSSI"));
    // Enter on Codice raises action 399. Because the action failed, the mask refuses the move.
    Tasto(*m, 13);
    ASSERT_EQ(registro.messaggi.size(), 1u);
    EXPECT_EQ(registro.messaggi[0].titolo, QStringLiteral("ERRORE"));
    EXPECT_EQ(db().LivelloTransazione(), 0);
    EXPECT_EQ(db().Scalare(QStringLiteral("SELECT COUNT(*) FROM Persone")).toInt(), 1);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));   // refused: the focus stays
    // The mask keeps working.
    Registra(399, [](Mask&) {});
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Anno"));
    // A data-collection member that is not there is an error of the caller, caught the same way.
    Registra(375, [](Mask& mm) { mm.Data().Member(QStringLiteral("Manca")); });
    registro.messaggi.clear();
    // Activation raises action 375, and Esegui runs the deferred action.
    m->Form_Activate(2);
    Esegui(*m);
    EXPECT_EQ(registro.messaggi.size(), 1u);
}

TEST_F(CustomsTest, TheEndOfTheProgramIsNoErrorToCatch) {
    // ProgrammaTerminato must pass through the boundary instead of being shown as an error.
    Registra(420, [](Mask&) { Sistema::TerminaProgramma(3); });
    auto m = Apri(3);
    EXPECT_THROW(Customs::EseguiCustom(*m, 420), Sistema::ProgrammaTerminato);
}

TEST_F(CustomsTest, DataCollection) {
    MaskData d;
    d.Add(QStringLiteral("Kodip"), 5);
    // Member names ignore case, so adding "KODIP" after "Kodip" is a duplicate and throws.
    EXPECT_THROW(d.Add(QStringLiteral("KODIP"), 6), MaskData::Error);
    EXPECT_EQ(d.Member(QStringLiteral("kodip")).toInt(), 5);
    d.SetMember(QStringLiteral("Kodip"), 7);
    EXPECT_EQ(d.Member(QStringLiteral("Kodip")).toInt(), 7);
    EXPECT_THROW(d.Member(QStringLiteral("Altro")), MaskData::Error);
    EXPECT_EQ(d.Count(), 1);
    d.Clear();
    EXPECT_EQ(d.Count(), 0);
}

}  // namespace
