// The pension-fund documents as the operator reaches them: from the
// settlement choice of a sample staff member, the O.P. sheet (407) of all
// the settlements and the attached documents (425) of one row, which
// prepare and print that settlement's form first; the causes F and G leave
// out the declaration and the form's empty page 6. And the general list
// from the staff record's search level (394).
#include "forms/AzioniDocumentiOP.h"
#include "forms/StampaLIQ.h"
#include "platform/ModuloBMD.h"
#include "staff/SupportoAnagrafe.h"

namespace {

using namespace ArchivioCampione;

class DocumentiOPStrada : public AnagrafeFixture {
protected:
    void SetUp() override {
        AnagrafeFixture::SetUp();
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"), env().CartellaPEF + "LIQ.bmd");
        // Every school box of the form filled: an empty one is told.
        env().DatiScuola.Provincia = "Pisa";
        env().DatiScuola.SiglaProvincia = "PI";
        env().DatiScuola.CodiceINPDAP = "5012345";
        env().DatiScuola.CCFC = "12345678";
        vecchi_ = SceltaLIQ::ImpostaServizi({});
        SceltaLIQ::ImpostaServizi(vecchi_);
        StampaLIQ::RegistraStampaModulo();
        RegistraDocumentiOP();
        stampa.motore("PDF");
    }
    void TearDown() override {
        SceltaLIQ::ImpostaServizi(vecchi_);
        env().CurrentMask = nullptr;
        AnagrafeFixture::TearDown();
    }
    Mask& Scelta(int kodip, const QString& causa = QString()) {
        scheda = Scheda(kodip, vista);
        if (!causa.isNull()) scheda->SetStrFast("CESS", causa);
        Tasto(*scheda, kF10);
        Esegui(Figlia());
        env().CurrentMask = &Figlia();
        return Figlia();
    }
    void Pulsante(Mask& m, int n) {
        m.VRInputPort_MouseDown(ObjRef{2, n}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{2, n}, 1, 0, 0, 0);
        Esegui(m);
    }
    static QString Testo(const QString& pdf) { return AmbienteStampa::testoPdf(pdf); }

    std::unique_ptr<Mask> scheda;

private:
    SceltaLIQ::Servizi vecchi_;
};

TEST_F(DocumentiOPStrada, TheDocumentsOfARowFollowItsForm) {
    Mask& s = Scelta(kRossi);
    Pulsante(s, 17);   // the documents of row 2
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    ASSERT_EQ(stampa.pdf.size(), 2) << "the form, then the documents";
    EXPECT_TRUE(Testo(stampa.pdf[0]).contains("Settembre 2006 - Giugno 2007"));
    const QString t = Testo(stampa.pdf[1]);
    for (const char* atteso : {"Resoconto delle ritenute O.P.", "ROSSI MARIO", "L.I.Q. maturato: Settembre 2006 - Giugno 2007",
                               "Settembre 2006", "Giugno 2007", "Il sottoscritto ROSSI MARIO", "Con osservanza."})
        // The declaration's lines are justified: blanks between words vary.
        EXPECT_TRUE(t.simplified().contains(atteso)) << atteso << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains("2005")) << "no month of another settlement";
    // Only the settlement's own month rows are left.
    for (const RigaLIQ& r : TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().flik(4))) EXPECT_EQ(r.NumVox, s.StrFast("T2").toInt());

    // A row without a settlement has no buttons: a click there prints
    // nothing.
    EXPECT_FALSE(s.Button(30).Visible);
    Pulsante(s, 30);
    EXPECT_EQ(stampa.pdf.size(), 2);
}

TEST_F(DocumentiOPStrada, APreviewClosedWithoutPrintingStillGivesTheDocuments) {
    stampa.motore(QStringLiteral("Stampante"));
    QList<int> chiuse;   // every preview is closed without printing
    const Impaginazione::Consegna prima = Impaginazione::ImpostaConsegna({[&chiuse](int pagine, auto&&) {
                                                                              chiuse << pagine;
                                                                              return false;
                                                                          },
                                                                          nullptr});
    Mask& s = Scelta(kRossi);
    Pulsante(s, 17);
    Impaginazione::ImpostaConsegna(prima);
    EXPECT_TRUE(messaggi().empty());
    ASSERT_EQ(chiuse.size(), 2) << "the form's preview, then the documents'";
    EXPECT_EQ(chiuse[0], 7);
    EXPECT_GE(chiuse[1], 1);
    // The form stays unmarked: it was only looked at.
    auto rs = env().UserDB->OpenRecordset("SELECT COUNT(*) FROM LIQ WHERE TREK LIKE 'Stampato%'");
    EXPECT_EQ(Dao::InteroDi(rs->Campo(0)), 0);
    for (const RigaLIQ& r : TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().flik(4))) EXPECT_EQ(r.NumVox, s.StrFast("T2").toInt());
}

// The declaration names the school's postal account: an empty one is told
// with where function 3 fills it, and the documents still print.
TEST_F(DocumentiOPStrada, AnEmptyAccountIsToldBeforeTheDeclaration) {
    env().DatiScuola.CCFC.clear();
    Mask& s = Scelta(kRossi);
    Pulsante(s, 17);
    ASSERT_EQ(stampa.pdf.size(), 2) << "printed all the same";
    EXPECT_TRUE(Testo(stampa.pdf[1]).contains("Con osservanza."));
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo,
              "Nel foglio della dichiarazione O.P. restano vuote queste caselle della scuola:\n"
              "- conto corrente (CCFC) (pagina INPDAP e INPS, Conto corrente (CCFC))\n\n"
              "Si compilano con la funzione 3 del menu (Personalizzazione dei documenti).");
}

TEST_F(DocumentiOPStrada, CausesFAndGLeaveOutTheDeclarationAndPageSix) {
    // No declaration, so no account printed and nothing to tell of it.
    env().DatiScuola.CCFC.clear();
    for (const QString causa : {"F", "G"}) {
        stampa.pdf.clear();
        Mask& s = Scelta(kRossi, causa);
        Pulsante(s, 16);
        ASSERT_EQ(stampa.pdf.size(), 2) << causa.toStdString();
        EXPECT_EQ(stampa.pagineUltimoPdf().size(), 1) << "the report alone";
        EXPECT_FALSE(Testo(stampa.pdf[1]).contains("Con osservanza."));
        QStringList modulo = Testo(stampa.pdf[0]).split('\f');
        modulo.removeAll(QString());
        EXPECT_EQ(modulo.size(), 6) << "no page 6";
        EXPECT_TRUE(modulo.last().contains("CERTIFICATO DI SERVIZIO"));
    }
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
}

TEST_F(DocumentiOPStrada, TheSheetOfAllSettlements) {
    Mask& s = Scelta(kRossi);
    Customs::EseguiCustom(s, 407);
    ASSERT_EQ(stampa.pdf.size(), 1);
    const QString t = stampa.pagineUltimoPdf().join('\n');
    for (const char* atteso : {"Prospetto delle ritenute O.P.", "L.I.Q. -> Settembre 2005 - Giugno 2006",
                               "L.I.Q. -> Settembre 2006 - Giugno 2007", "Stipendio Settembre 2005", "Saldo dovuto: Euro "})
        EXPECT_TRUE(t.contains(atteso)) << atteso << "\n" << t.toStdString();
    EXPECT_LT(t.indexOf("Settembre 2005 - Giugno 2006"), t.indexOf("Settembre 2006 - Giugno 2007"));
}

TEST_F(DocumentiOPStrada, TheGeneralListFromTheSearchLevel) {
    auto m = Apri(1032, vista);
    ASSERT_EQ(m->Level(), 1);
    Customs::EseguiCustom(*m, 394);
    ASSERT_EQ(stampa.pdf.size(), 1);
    const QString t = stampa.pagineUltimoPdf().join('\n');
    EXPECT_TRUE(t.contains("Elenco generale dei periodi di servizio"));
    EXPECT_TRUE(t.contains("ROSSI MARIO"));
    EXPECT_TRUE(codiciFiglie.empty()) << "no settlement choice opens";
}

}  // namespace
