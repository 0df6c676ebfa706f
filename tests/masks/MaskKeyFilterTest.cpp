// What the field text boxes let through, per field type, and the keys that
// change a field's text directly (Shift+Delete, F6).
#include "SupportoMaschere.h"

namespace {

class MaskKeyFilterTest : public MaskFixture {
protected:
    // Moves to a field by clicking it, the way an operator would.
    void Clic(Mask& m, const QString& campo) {
        const int f = m.NumeroKampo(campo);
        m.VRInputPort_MouseDown(ObjRef{1, m.StrTags()[static_cast<size_t>(f - 1)].ControlIndex}, 1, 0, 0, 0);
        Esegui(m);
        ASSERT_EQ(CampoCorrente(m), campo);
    }
    int Premi(Mask& m, int tasto) {
        m.StrField_KeyPress(m.FocusControl(), tasto);
        return tasto;
    }
};

TEST_F(MaskKeyFilterTest, TextAndYesNoFields) {
    auto m = Apri(1);
    // Codice asks for capitals; accented letters are refused.
    Scrivi(*m, QStringLiteral("ab\u00e9c"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Codice")), QStringLiteral("ABC"));
    Scrivi(*m, QStringLiteral("defg"));   // six characters at most: the seventh beeps
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Codice")).size(), 6 + 1);   // the box itself decides
    EXPECT_GE(vista.beep, 1);
    Sostituisci(*m, QStringLiteral("AB"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("AB"));
    Tasto(*m, 13);
    ASSERT_EQ(m->Level(), 2);
    Scrivi(*m, QStringLiteral("Anna"));
    Clic(*m, QStringLiteral("Attivo"));
    Scrivi(*m, QStringLiteral("sxi"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Attivo")), QStringLiteral("SI"));
    // Enter itself never reaches the box.
    EXPECT_EQ(Premi(*m, 13), 0);
}

TEST_F(MaskKeyFilterTest, DateAndYearFieldsTakeDigits) {
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("X"));
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("19a8/5"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Anno")), QStringLiteral("1985"));
    Tasto(*m, 38);
    Tasto(*m, 13);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Anno")), QStringLiteral("1985"));   // 85 shown in full
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("AB"));
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("Anna"));
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("1a/2-/2000"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Nascita")), QStringLiteral("1/2/2000"));
}

TEST_F(MaskKeyFilterTest, AmountsSignsDecimalsAndTheSentinel) {
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("X"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("AB"));
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("Anna"));
    Clic(*m, QStringLiteral("Importo"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("Automatico"));
    // The first digit empties "Automatico".
    Scrivi(*m, QStringLiteral("125"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("125"));
    Scrivi(*m, QStringLiteral(".00"));   // the point is entered as a comma
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("125,00"));
    Scrivi(*m, QStringLiteral("5"));     // no third decimal in euro
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("125,00"));
    Scrivi(*m, QStringLiteral("-"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("-125,00"));
    Scrivi(*m, QStringLiteral("+"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("125,00"));
    Scrivi(*m, QStringLiteral(","));     // one comma only
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("125,00"));
    // In lire an amount takes no decimals.
    m->EuroFlag = false;
    Sostituisci(*m, QStringLiteral("12,3"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("123"));
    m->EuroFlag = true;
    // Shift+Delete puts the sentinel back and goes on as Enter.
    Tasto(*m, 46, 1);
    EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), Mask::Automatico);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Attivo"));
}

TEST_F(MaskKeyFilterTest, F6ConvertsBetweenLireAndEuro) {
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("X"));
    Tasto(*m, 13);
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("AB"));
    Tasto(*m, 13);
    Scrivi(*m, QStringLiteral("Anna"));
    Clic(*m, QStringLiteral("Importo"));
    struct Caso {
        const char* scritto;
        double atteso;
    };
    for (const Caso& c : {Caso{"10,33", 20001}, Caso{"20000", 10.33}, Caso{"0", 0}}) {
        const int beep = vista.beep;
        Sostituisci(*m, QString::fromUtf8(c.scritto));
        Tasto(*m, 117);
        EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), c.atteso) << c.scritto;
        EXPECT_EQ(vista.beep, beep + 1);
        EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Importo"));
    }
    // Nothing to convert in a date or a text that is no number.
    Clic(*m, QStringLiteral("Nome"));
    Tasto(*m, 117);
    EXPECT_EQ(m->StrFast(QStringLiteral("Nome")).toString(), QStringLiteral("Anna"));
}

TEST_F(MaskKeyFilterTest, AFieldThatIsNotEditable) {
    auto m = Apri(1);
    const int nota = m->StrTags()[11].ControlIndex;   // NOTA@, not editable
    m->StrField_GotFocus(nota);
    int k = 'a';
    m->StrField_KeyPress(nota, k);
    EXPECT_EQ(k, 0);
    int ctrl = 17;
    m->StrField_KeyDown(nota, ctrl, 2);
    k = 3;   // Ctrl+C copies
    m->StrField_KeyPress(nota, k);
    EXPECT_EQ(k, 3);
    for (int tasto : {46, 37, 39}) {
        int t = tasto;
        m->StrField_KeyDown(nota, t, 0);
        EXPECT_EQ(t, 0);
    }
}

}  // namespace
