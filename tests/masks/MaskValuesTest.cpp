// Field values: number texts, euro rounding, dates, the typed text read into
// a value, the set path (lookup description, custom variables) and the
// messages of the field checks.
#include "SupportoMaschere.h"

namespace {

TEST(MaskNumbersTest, FormatNumberText) {
    struct Caso {
        double v;
        bool migliaia;
        int decimali, larghezza;
        const char* atteso;
    };
    const Caso casi[] = {
        {-1234.5, true, 2, 12, "-1.234,50"},
        {1234.5, false, 0, 12, "1234,5"},
        {1234567, true, 0, 12, "1.234.567"},
        {1234567.5, true, 2, 12, "1.234.567,50"},
        {0.5, false, 0, 8, "0,5"},
        {12.3456, false, 0, 4, "12,34"},   // the fraction is cut to the width, not rounded
        {100, false, 2, 8, "100,00"},
        {0, false, 0, 5, "0"},
    };
    for (const Caso& c : casi) {
        EXPECT_EQ(Mask::FormatNumberText(c.v, c.migliaia, c.decimali, c.larghezza), QString::fromUtf8(c.atteso)) << c.v;
    }
}

// Very small and very large values are written out in figures: an exponent
// form ("5e-05") would be shown to the operator and read back wrong.
TEST(MaskNumbersTest, NumberTextsNeverInExponentForm) {
    struct Caso {
        double v;
        const char* campo;    // FormatNumberText with thousands dots, width 30
        const char* numero;   // StrNumber
        const char* testo;    // ValueText
    };
    const Caso casi[] = {
        {0.00005, "0,00005", " .00005", "0,00005"},
        {-0.00005, "-0,00005", "-.00005", "-0,00005"},
        {1e15, "1.000.000.000.000.000", " 1000000000000000", "1000000000000000"},
        {-2.5e16, "-25.000.000.000.000.000", "-25000000000000000", "-25000000000000000"},
        {1.234e-7, "0,0000001234", " .0000001234", "0,0000001234"},
        {123456789012345.0, "123.456.789.012.345", " 123456789012345", "123456789012345"},
        {0.1, "0,1", " .1", "0,1"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Mask::FormatNumberText(c.v, true, 0, 30), QString::fromUtf8(c.campo));
        EXPECT_EQ(Mask::StrNumber(c.v), QString::fromUtf8(c.numero));
        EXPECT_EQ(Mask::ValueText(c.v), QString::fromUtf8(c.testo));
        EXPECT_DOUBLE_EQ(Mask::ParseNumberText(Mask::FormatNumberText(c.v, true, 0, 30)), c.v) << "read back";
    }
}

TEST(MaskNumbersTest, ParseNumberText) {
    struct Caso {
        const char* t;
        double atteso;
    };
    const Caso casi[] = {{"1.234,5", 1234.5}, {"1.234,5-", -1234.5}, {"-", 0}, {"", 0}, {"   ", 0},
                         {"12abc", 12}, {"abc", 0}, {" 7 ", 7}, {"-12,50", -12.5}, {",5", 0.5}};
    for (const Caso& c : casi) EXPECT_DOUBLE_EQ(Mask::ParseNumberText(QString::fromUtf8(c.t)), c.atteso) << c.t;
}

// The cent is cut after a thousandth is added; negative amounts mirror the
// positive ones.
TEST(MaskNumbersTest, EuroRoundingOfFieldsIsSymmetricInSign) {
    struct Caso {
        double v, atteso;
    };
    const Caso casi[] = {{12.345, 12.34}, {12.349, 12.35}, {-12.345, -12.34}, {-12.349, -12.35},
                         {-1.234, -1.23}, {0.004, 0}, {10.33, 10.33}, {20001, 20001}, {0.1 + 0.2, 0.3}};
    for (const Caso& c : casi) EXPECT_DOUBLE_EQ(Mask::RoundEuroField(c.v), c.atteso) << c.v;
}

// A refused date says the form to type on a second line, beside the
// message of its own; a date typed without its slashes is refused too.
TEST(MaskNumbersTest, DateCheckMessages) {
    const QString nv = QStringLiteral("Data non valida!!"), av = QStringLiteral("Anno non valido!!");
    struct Caso {
        const char* d;
        QString atteso;
    };
    const Caso casi[] = {{"31/12/2000", {}}, {"1/2/05", {}},   {"1/2/2005", {}},   {"29/02/2000", {}},
                         {"31/13/2000", nv}, {"29/02/1900", nv}, {"31/04/2001", nv}, {"12/2000", nv},
                         {"a/2/2000", nv},   {"0/1/2000", nv},   {"01092005", nv},   {"1-9-2005", nv},
                         {"31/12/1850", av}, {"1/2/00", av},     {"1/1/150", av}};
    for (const Caso& c : casi) {
        const QString r = Mask::CheckDateText(QString::fromUtf8(c.d));
        EXPECT_EQ(r.section(QLatin1Char('\n'), 0, 0), c.atteso) << c.d;
        if (c.atteso == nv) {
            EXPECT_TRUE(r.section(QLatin1Char('\n'), 1).contains(QStringLiteral("gg/mm/aaaa"))) << c.d;
        }
    }
}

class MaskValuesTest : public MaskFixture {};

TEST_F(MaskValuesTest, YearsAreStoredShortAndShownForEditingInFull) {
    auto m = Apri(1);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    Scrivi(*m, QStringLiteral("rossi"));
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Codice")), QStringLiteral("ROSSI"));   // upper-case text flag
    Tasto(*m, 13);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Anno"));
    Scrivi(*m, QStringLiteral("1950"));
    Tasto(*m, 38);   // back to Codice: Anno is read and shown
    EXPECT_EQ(m->StrFast(QStringLiteral("Anno")).toInt(), 50);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Anno")), QStringLiteral("50"));   // a year shows its digits
    Tasto(*m, 13);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Anno")), QStringLiteral("1950"));   // edit form
    for (auto [scritto, tenuto] : {std::pair{"2005", 2005}, std::pair{"1900", 1900}}) {
        Sostituisci(*m, QString::fromUtf8(scritto));
        Tasto(*m, 38);
        EXPECT_EQ(m->StrFast(QStringLiteral("Anno")).toInt(), tenuto);
        Tasto(*m, 13);
    }
}

TEST_F(MaskValuesTest, AmountSentinelAndNumberDisplay) {
    auto m = Apri(1);
    MaskStrText* imp = m->StrText(QStringLiteral("Importo"));
    ASSERT_TRUE(imp);
    m->SetPage(1);
    // Cleared amounts hold the sentinel and show "Automatico".
    EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), Mask::Automatico);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("Automatico"));
    imp->SetValue(1234567.5);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("1.234.567,50"));
    imp->SetValue(12.345);
    EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), 12.34);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("       12,34"));
    imp->SetValue(123456789012.5);   // does not fit 12 characters
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("************"));
    imp->SetValue(Mask::Automatico);
    EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), Mask::Automatico);
    // Without the euro switch there are no decimals and no rounding.
    m->EuroFlag = false;
    imp->SetValue(12.345);
    EXPECT_DOUBLE_EQ(m->StrFast(QStringLiteral("Importo")).toDouble(), 12.345);
    EXPECT_EQ(TestoCampo(*m, QStringLiteral("Importo")), QStringLiteral("    12,345").rightJustified(12));
}

TEST_F(MaskValuesTest, TheSetPathLooksUpTheDescriptionIntoTheLinkedLabel) {
    auto m = Apri(1);
    m->StrText(QStringLiteral("Cat"))->SetValue(QStringLiteral("AB"));
    EXPECT_EQ(m->Label(QStringLiteral("DESCAT")).trimmed(), QStringLiteral("Categoria AB"));
    EXPECT_EQ(m->Label(QStringLiteral("DESCAT")).size(), 196);
    // A code that is not in the table empties the label.
    m->SetStrFast(QStringLiteral("Cat"), QStringLiteral("ZZ"));
    EXPECT_EQ(m->Label(QStringLiteral("DESCAT")).trimmed(), QString());
    // A quote in the code is only a character of the code.
    m->SetStrFast(QStringLiteral("Cat"), QStringLiteral("A'B"));
    EXPECT_EQ(m->StrFast(QStringLiteral("Cat")).toString(), QStringLiteral("A'B"));
}

// A field bound to a custom variable shows the school's saved value and,
// typed, keeps the typing in the mask's own copy: the run's school data,
// which every document prints, change only when function 3 saves.
TEST_F(MaskValuesTest, CustomVariablesShowTheSchoolDataAndKeepTheTypingInTheMask) {
    auto m = Apri(1);
    env().DatiScuola.NomePreside = QStringLiteral("Anna Bianchi");
    m->RileggiVariabiliCustom();
    m->RefreshFields();
    EXPECT_EQ(m->StrFast(QStringLiteral("Preside")).toString(), QStringLiteral("Anna Bianchi"));
    // StrFast leaves the variable alone, the field-text object writes it:
    // into the mask's copy.
    m->SetStrFast(QStringLiteral("Preside"), QStringLiteral("Altro"));
    m->RefreshFields();
    EXPECT_EQ(m->StrFast(QStringLiteral("Preside")).toString(), QStringLiteral("Anna Bianchi"));
    m->StrText(QStringLiteral("Preside"))->SetValue(QStringLiteral("Nuovo Preside"));
    EXPECT_EQ(env().DatiScuola.NomePreside, QStringLiteral("Anna Bianchi")) << "typing never reaches the run";
    EXPECT_EQ(m->LeggiVariabileCustom(65).toString(), QStringLiteral("Nuovo Preside"));
    EXPECT_EQ(m->VariabiliCustom().value(65), QStringLiteral("Nuovo Preside"));
    m->RefreshFields();
    EXPECT_EQ(m->StrFast(QStringLiteral("Preside")).toString(), QStringLiteral("Nuovo Preside"));
    EXPECT_EQ(Customs::LeggiVariabileCustom(65).toString(), QStringLiteral("Anna Bianchi"));
    // Read again: the saved value shows, the typing goes.
    m->RileggiVariabiliCustom();
    m->RefreshFields();
    EXPECT_EQ(m->StrFast(QStringLiteral("Preside")).toString(), QStringLiteral("Anna Bianchi"));
    // Variables outside the table read Empty and ignore writes.
    EXPECT_FALSE(Customs::LeggiVariabileCustom(56).isValid());
    EXPECT_FALSE(Customs::LeggiVariabileCustom(84).isValid());
    m->ScriviVariabileCustom(56, QStringLiteral("x"));
    EXPECT_FALSE(m->LeggiVariabileCustom(56).isValid());
    EXPECT_FALSE(m->VariabiliCustom().contains(56));
    // A second mask holds its own copy.
    auto altra = Apri(1);
    altra->RileggiVariabiliCustom();
    m->ScriviVariabileCustom(65, QStringLiteral("Solo in questa"));
    EXPECT_EQ(altra->LeggiVariabileCustom(65).toString(), QStringLiteral("Anna Bianchi"));
}

TEST_F(MaskValuesTest, FieldAddressing) {
    auto m = Apri(1);
    m->SetStrFast(QStringLiteral("Codice"), QStringLiteral("X"));
    EXPECT_EQ(m->StrFast(QStringLiteral("  codice ")).toString(), QStringLiteral("X"));
    EXPECT_EQ(m->NumeroKampo(QStringLiteral("codice")), 1);
    EXPECT_EQ(m->NumeroKampo(QStringLiteral(" codice ")), 0);
    EXPECT_EQ(m->StrFast(1).toString(), QStringLiteral("X"));
    EXPECT_TRUE(m->StrFast(0).isValid());       // Null
    EXPECT_TRUE(m->StrFast(0).isNull());
    EXPECT_FALSE(m->StrFast(QStringLiteral("manca")).isValid());   // Empty
    m->SetStrFast(QStringLiteral("manca"), 5);   // nothing happens
    EXPECT_EQ(m->StrText(QStringLiteral("manca")), nullptr);
    try {
        m->StrText(99);
        ADD_FAILURE() << "no error";
    } catch (const MaskError& e) {
        EXPECT_EQ(e.Number, 40100);
        EXPECT_EQ(e.Source, QStringLiteral("Mask Object"));
        EXPECT_EQ(e.Description, QStringLiteral("Campo Testo inesistente!"));
    }
    // One field-text object: a reference kept stands for the later field.
    MaskStrText* a = m->StrText(QStringLiteral("Codice"));
    MaskStrText* b = m->StrText(QStringLiteral("Cat"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Name(), QStringLiteral("Cat"));
    EXPECT_EQ(a->Count(), 12);
}

TEST_F(MaskValuesTest, FieldChecksGiveTheirMessagesInTheBalloon) {
    auto m = Apri(1);
    // Codice is required: Enter on it empty.
    Tasto(*m, 13);
    EXPECT_TRUE(m->ErrorIsShown());
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Campo Obbligatorio!!"));
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    EXPECT_TRUE(vista.suoni.contains(QStringLiteral("Errore.wav")));
    Scrivi(*m, QStringLiteral("A"));
    EXPECT_FALSE(m->ErrorIsShown());   // an accepted key takes the balloon away
    Tasto(*m, 13);
    Tasto(*m, 13);
    ASSERT_EQ(CampoCorrente(*m), QStringLiteral("Cat"));
    struct Caso {
        const char* scritto;
        const char* messaggio;
    };
    for (const Caso& c : {Caso{"ZZ", "Codice inesistente!!"}, Caso{"ab", ""}}) {
        Sostituisci(*m, QString::fromUtf8(c.scritto));
        Tasto(*m, 38);
        EXPECT_EQ(m->ErrorIsShown() ? m->ErrorBalloon().Text : QString(), QString::fromUtf8(c.messaggio));
        if (CampoCorrente(*m) != QLatin1String("Cat")) Tasto(*m, 13), Tasto(*m, 13);
    }
    // The lookup is blind to case and its description went to the label.
    EXPECT_EQ(m->Label(QStringLiteral("DESCAT")).trimmed(), QStringLiteral("Categoria AB"));
}

TEST_F(MaskValuesTest, AValidationActionRefusesWithItsOwnMessage) {
    Registra(399, [](Mask& m) {
        if (m.StrFast(QStringLiteral("Codice")).toString() == QLatin1String("NO")) {
            m.DisplayError(2, true);
            m.ExitError = true;
        }
    });
    auto m = Apri(1);
    Scrivi(*m, QStringLiteral("no"));
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Codice"));
    EXPECT_EQ(m->ErrorBalloon().Text, QStringLiteral("Secondo errore"));
    EXPECT_FALSE(m->ExitError);   // the mask only cleared it
    Sostituisci(*m, QStringLiteral("SI"));
    Tasto(*m, 13);
    EXPECT_EQ(CampoCorrente(*m), QStringLiteral("Anno"));
}

}  // namespace
