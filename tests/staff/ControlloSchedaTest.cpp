// The staff record's checks: the whole-record check with its messages and
// pages, the tax code, the field-exit checks; and the confirmation.
#include "SupportoAnagrafe.h"

namespace {

using namespace ArchivioCampione;

class ControlloSchedaTest : public AnagrafeFixture {
protected:
    QString Messaggio(int n) { return MaskLibrary::CurrentProject()->ErrorMsgs().at(n - 1); }

    // Goes to a page as a click on its tab does.
    void Pagina(Mask& m, int p) {
        for (int y = 0; y < 120; y += 2) {
            for (int x = 0; x < 1600; x += 4) {
                if (m.TabFromPoint(x, y) != p) continue;
                m.VRInputPort_MouseDown(ObjRef{3, 0}, 1, 0, x, y);
                m.VRInputPort_MouseUp(ObjRef{3, 0}, 1, 0, x, y);
                Esegui(m);
                return;
            }
        }
        FAIL() << "no tab for page " << p;
    }
    void Clic(Mask& m, const QString& campo) {
        const int f = m.NumeroKampo(campo);
        m.VRInputPort_MouseDown(ObjRef{1, m.StrTags()[static_cast<size_t>(f - 1)].ControlIndex}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{1, m.StrTags()[static_cast<size_t>(f - 1)].ControlIndex}, 1, 0, 0, 0);
        Esegui(m);
    }
};

TEST_F(ControlloSchedaTest, TheRecordCheckNamesTheFaultAndItsPage) {
    auto m = Scheda(kRossi, vista);   // D7, level 7, empty grids
    struct Caso {
        std::vector<std::pair<const char*, QVariant>> valori;
        int errore;   // 0: accepted
        int pagina;
        const char* campo;
    };
    const Caso casi[] = {
        {{{"M03/2", "30/06/2006"}}, 5, 2, "M03/1"},
        {{{"M16/1", "01/09/2005"}}, 5, 3, "M16/1"},
        {{{"M31/1", "01/09/2005"}}, 5, 4, "M31/1"},   // all 60 rows are checked
        {{{"M60/2", "01/09/2005"}}, 5, 5, "M60/1"},
        {{{"M05/1", "01/09/2006"}, {"M05/2", "31/08/2006"}}, 5, 2, "M05/1"},
        {{{"M02/3", 18}}, 7, 2, "M02/1"},
        {{{"M02/4", "nota"}}, 7, 2, "M02/1"},
        {{{"M02/4", "   "}}, 0, 0, ""},
        {{{"M01/1", "01/09/2005"}, {"M01/2", "01/09/2005"}}, 0, 0, ""},
        {{{"A02/4", "nota"}}, 7, 6, "A02/1"},
        {{{"A02/2", "01/01/2001"}}, 5, 6, "A02/1"},
        {{{"A20/1", "05/01/2001"}, {"A20/2", "01/01/2001"}}, 6, 7, "A20/1"},
        {{{"A03/1", "05/01/2001"}}, 0, 0, ""},
        // The first grid row in error wins: grid M before grid A.
        {{{"A01/4", "nota"}, {"M40/1", "01/01/2001"}}, 5, 4, "M40/1"},
        // Level and the qualification's area.
        {{{"Livello", "4"}}, 9, 1, "Qualifica"},
        {{{"Livello", ""}}, 9, 1, "Qualifica"},
        {{{"Qualifica", "A4"}, {"Livello", "3"}}, 0, 0, ""},
        {{{"Qualifica", "A4"}, {"Livello", "5"}}, 0, 0, ""},
        {{{"Qualifica", "A3"}, {"Livello", "4"}}, 9, 1, "Qualifica"},
        {{{"Qualifica", "DI"}, {"Livello", "6"}}, 0, 0, ""},
        {{{"Qualifica", "D1"}, {"Livello", "6E"}}, 0, 0, ""},
        {{{"Qualifica", "XN"}, {"Livello", ""}}, 0, 0, ""},
        {{{"Qualifica", "QQ"}, {"Livello", "7"}}, 9, 1, "Qualifica"},   // not in XTabQual
        // The grid checks still run after a level error, and have the last word.
        {{{"Livello", "4"}, {"M03/2", "30/06/2006"}}, 5, 2, "M03/1"},
    };
    for (const Caso& c : casi) {
        std::string nome;
        for (const auto& [campo, valore] : c.valori) nome += std::string(campo) + "=" + Mask::ValueText(valore).toStdString() + " ";
        SCOPED_TRACE(nome);
        m->Clear();
        m->SetStrFast("Qualifica", "D7");
        m->SetStrFast("Livello", "7");
        for (const auto& [campo, valore] : c.valori) m->SetStrFast(QString::fromLatin1(campo), valore);
        m->ExitError = false;
        m->HideError();
        GESAR::ControlloScheda(*m);
        EXPECT_EQ(m->ExitError, c.errore != 0);
        if (c.errore == 0) continue;
        EXPECT_TRUE(m->ErrorBalloon().Visible);
        EXPECT_EQ(m->ErrorBalloon().Text, Messaggio(c.errore));
        EXPECT_EQ(m->Page(), c.pagina);
        EXPECT_EQ(CampoCorrente(*m), QString::fromLatin1(c.campo));
    }
    EXPECT_TRUE(messaggi().empty());
}

TEST_F(ControlloSchedaTest, TheFundNeedsBothItsDates) {
    auto m = Scheda(kRossi, vista);
    m->SetStrFast("H2", "X");
    m->SetStrFast("H3", "01/01/2005");
    m->ExitError = false;
    GESAR::ControlloScheda(*m);
    EXPECT_TRUE(m->ExitError);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, "Completare i dati del Fondo Espero");
    EXPECT_EQ(messaggi()[0].titolo, "ERRORE!!");
    EXPECT_EQ(m->Page(), 8);
    EXPECT_EQ(CampoCorrente(*m), "H2");
    // A grid row in error is told first, and alone.
    m->SetStrFast("M03/2", "30/06/2006");
    GESAR::ControlloScheda(*m);
    EXPECT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(m->Page(), 2);
    // A save stops on the check and writes nothing.
    Tasto(*m, kF9);
    EXPECT_EQ(m->Level(), 2);
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND TREK = 'Espero'", {kRossi}).toInt(), 0);
}

TEST_F(ControlloSchedaTest, TaxCodes) {
    const std::pair<const char*, bool> casi[] = {
        {"RSSMRA70C12H501C", true},
        {"MRTMTT25D09F205Z", true},
        {"RSSMRA70C12H50MU", true},    // a digit replaced by its letter (omocodia)
        {"RSSMRA7LCMNHRNMN", true},    // every digit replaced
        {"", true},
        {"                ", true},
        {"RSSMRA70C12H501", false},    // 15 characters
        {"RSSMRA70C12H501CX", false},  // 17
        {"RSSMRA70C12H501D", false},   // wrong check letter
        {"rssmra70c12h501c", false},   // small letters
        {"RSSMRA70C12H50AC", false},   // a letter that stands for no digit
        {"RSSMR170C12H501C", false},   // a digit where a letter belongs
        {"RSSMRA70C12H50MC", false},   // omocodia with the old check letter
    };
    for (const auto& [codice, valido] : casi) {
        bool errato = !valido;
        GESAR::ControlloCodiceFiscale(QString::fromLatin1(codice), errato);
        EXPECT_EQ(errato, !valido) << codice;
    }
    auto m = Scheda(kRossi, vista);
    m->SetStrFast("CodFis", "RSSMRA70C12H501D");
    GESAR::VerificaCodFis(*m);
    EXPECT_TRUE(m->ExitError);
    EXPECT_EQ(m->ErrorBalloon().Text, Messaggio(8));
    EXPECT_EQ(Testo(*m, "CodFis"), "RSSMRA70C12H501D") << "the field is never changed";
}

TEST_F(ControlloSchedaTest, FieldExitChecks) {
    auto m = Scheda(kRossi, vista);
    Pagina(*m, 8);
    ASSERT_EQ(m->Page(), 8);
    const std::tuple<const char*, const char*, bool> casi[] = {
        {"CESS", "H", false}, {"CESS", "B", true}, {"CESS", "G", true}, {"CESS", "", true},
        {"G1", "Y", false},   {"G1", "X", true},   {"G2", "1", false},  {"H2", "X", true},
    };
    for (const auto& [campo, valore, buono] : casi) {
        SCOPED_TRACE(std::string(campo) + "=" + valore);
        Clic(*m, QString::fromLatin1(campo));
        ASSERT_EQ(CampoCorrente(*m), QString::fromLatin1(campo));
        Sostituisci(*m, QString::fromLatin1(valore));
        suoni.clear();
        Tasto(*m, kInvio);
        EXPECT_EQ(CampoCorrente(*m) != QString::fromLatin1(campo), buono);
        EXPECT_EQ(suoni.contains("Sbagliato.wav"), !buono);
        if (!buono) Sostituisci(*m, QString());
        Tasto(*m, kInvio);
    }
    // Values the keyboard cannot give, set by a program, are refused too.
    for (const char* v : {"a", "AB", " H"}) {
        m->SetStrFast("CESS", QString::fromLatin1(v));
        Clic(*m, "CESS");
        m->ExitError = false;
        GESAR::ControlloCampo(*m);
        EXPECT_TRUE(m->ExitError) << v;
    }
}

TEST_F(ControlloSchedaTest, TheConfirmation) {
    // At level 1 it prints the general list, and opens no child.
    auto m = Apri(1032, vista);
    Tasto(*m, kF10);
    EXPECT_TRUE(codiciFiglie.empty());
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains("non e' ancora disponibile"));
    int elenchi = 0;
    const auto vecchi = GESAR::ImpostaServizi({[this](Mask& g, int c) { return ApriFiglia(g, c); }, [&] { ++elenchi; }, {}, {}});
    Tasto(*m, kF10);
    EXPECT_EQ(elenchi, 1);

    // A record that fails its checks is not confirmed: no work rows, no child.
    lavoro().Execute("INSERT INTO LIQ (FLIK, TREK) VALUES (2, 'Serv')");
    Scrivi(*m, QString::number(kRossi));
    Tasto(*m, kInvio);
    ASSERT_EQ(m->Level(), 2);
    m->SetStrFast("M03/2", "30/06/2006");
    Tasto(*m, kF10);
    EXPECT_TRUE(codiciFiglie.empty());
    EXPECT_EQ(lavoro().Scalare("SELECT COUNT(*) FROM LIQ").toInt(), 1);
    GESAR::ImpostaServizi(vecchi);
}

TEST_F(ControlloSchedaTest, ThePagesDrawTheirFrames) {
    auto m = Scheda(kRossi, vista);
    auto cornici = [&] {
        QStringList v;
        for (const auto& b : m->MaskBoxDrawing()) v << QStringLiteral("%1,%2-%3,%4/%5").arg(b.Left).arg(b.Top).arg(b.Right).arg(b.Bottom).arg(b.Edge);
        return v;
    };
    EXPECT_EQ(cornici(), (QStringList{"1,5-440,37/10", "1,45-680,160/6", "1,165-680,285/6", "1,290-680,340/6"}));
    Pagina(*m, 3);
    EXPECT_EQ(cornici(), QStringList{"5,5-790,425/10"});
    Tasto(*m, kInvio);   // within the page: drawn once
    Pagina(*m, 1);
    Pagina(*m, 3);
    EXPECT_EQ(cornici(), QStringList{"5,5-790,425/10"});
    Pagina(*m, 7);
    EXPECT_EQ(cornici(), (QStringList{"5,5-680,35/10", "5,36-680,425/10"}));
    Pagina(*m, 8);
    EXPECT_EQ(cornici().size(), 3);
}

}  // namespace
