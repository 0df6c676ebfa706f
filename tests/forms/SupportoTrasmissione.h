// The fixture of the transmission tests (Trasmissione*Test.cpp): the
// sample's staff members, the school and the codes the file needs, the
// settlement choice's send button pressed as the operator does, and the
// transmission screen with its services recorded: the medium the operator
// chooses is a temporary folder. The roads each suite runs in more than
// one mode are its members (TrasmissioneTest.cpp).
#pragma once

#include "staff/SupportoAnagrafe.h"

#include "forms/AzioniTrasmissione.h"
#include "forms/InvioLIQ.h"
#include "forms/SupportoScuolaFile.h"
#include "frame/Servizio.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class TrasmissioneTest : public AnagrafeFixture {
protected:
    void SetUp() override {
        AnagrafeFixture::SetUp();
        vecchiScelta_ = SceltaLIQ::ImpostaServizi({});
        SceltaLIQ::ImpostaServizi(vecchiScelta_);
        RegistraAzioniTrasmissione();
        vecchiInvio_ = InvioLIQ::ImpostaServizi(
            {[this](Mask& genitore, int codice) { return ApriFiglia(genitore, codice); },
             [this] {
                 messaggiAllaScelta = messaggi().size();
                 if (allaScelta) allaScelta();
                 return cartella;
             },
             [this](const QString& titolo, const std::vector<InvioLIQ::NodoAlbero>& nodi) {
                 titoliAlberi << titolo;
                 alberi.push_back(nodi);
                 return sceltaAlbero ? sceltaAlbero(nodi) : QString();
             }});

        // What the file needs of the school and of the sample's records.
        ScuolaDelFile(env().DatiScuola);
        utente().Execute("UPDATE XTabQual SET CodiceInpdap = '014647' WHERE StCode1 = 'A3'");
        utente().Execute("UPDATE XTabQual SET CodiceInpdap = '016132' WHERE StCode1 = 'S6'");
        utente().Execute("INSERT INTO TabPag (StCode1, StDesc, CCB, Delega) VALUES ('BON', 'Accredito', 'SI', 'NO')");
        utente().Execute("UPDATE Anagrafe SET Pagamento = 'BON', NumeroConto = 'IT.55.K.07601.11101.000000123456' WHERE Codice = ?",
                         {Codice(ArchivioCampione::kGalli)});
        ASSERT_TRUE(QFile::copy(QStringLiteral(LIQ_BINARY_DIR "/PrgLIQ/PEF/Faq.mdb"), env().CartellaPEF + "Faq.mdb"));
        stampa.motore("PDF");
        cartella = supporto.path();
    }

    void TearDown() override {
        InvioLIQ::ImpostaServizi(vecchiInvio_);
        SceltaLIQ::ImpostaServizi(vecchiScelta_);
        AnagrafeFixture::TearDown();
    }

    void Pulsante(Mask& m, int n) {
        m.VRInputPort_MouseDown(ObjRef{2, n}, 1, 0, 0, 0);
        m.VRInputPort_MouseUp(ObjRef{2, n}, 1, 0, 0, 0);
        Esegui(m);
    }

    void Modo(const char* lettera) { Servizio::ScriviTGenerica("ModoLIQ", QString::fromLatin1(lettera)); }

    // Confirms the staff member's record, and on the settlement choice
    // presses the send button of the row of settlement `numero`.
    Mask& Invia(int kodip, int numero) {
        auto v = std::make_unique<VistaProva>();
        schede.push_back(Scheda(kodip, *v));
        visteSchede.push_back(std::move(v));
        Tasto(*schede.back(), kF10);
        Mask& scelta = Figlia();
        Esegui(scelta);
        int riga = 0;
        for (int i = 1; i <= SceltaLIQ::RigheElenco && riga == 0; ++i)
            if (Dao::InteroDi(scelta.StrFast(QStringLiteral("T%1").arg(i))) == numero) riga = i;
        EXPECT_GT(riga, 0) << "settlement " << numero << " of staff member " << kodip;
        rigaInviata = riga;
        // The desktop keeps the window in use: the choice mask, whose button
        // was pressed.
        env().CurrentMask = &scelta;
        Pulsante(scelta, 30 + riga);
        env().CurrentMask = nullptr;
        return scelta;
    }

    Mask& Schermo() {
        schermo = Apri(6016, vistaSchermo);
        return *schermo;
    }

    // The screen comes to the front again with an answer of a list window.
    void RispostaElenco(Mask& s, const QString& risposta) {
        s.Data().Add("Tipo", "GenHelp");
        s.Data().Add("Risultato", risposta);
        s.Form_Activate(0);
        Esegui(s);
    }

    void Rispondi(Mask& m, const char* sino) {
        m.SetStrFast("SINO", QString::fromLatin1(sino));
        Tasto(m, kF9);
    }

    int Conta(const QString& sql, const QVariantList& p = {}) { return static_cast<int>(Dao::InteroDi(utente().Scalare(sql, p))); }
    int Raccolti() { return Conta("SELECT COUNT(*) FROM LIQinviati WHERE TREK = 'LIQ'"); }
    std::vector<RigaLIQ> Stati(const QString& trek) {
        return TabellaLIQ(utente()).Seleziona(TabellaLIQ::Filtro().trek(trek), TabellaLIQ::Ordine{"Kodip", "DX1"});
    }
    static QString Etichetta(const Mask& m, const char* nome) { return m.Label(QString::fromLatin1(nome)).trimmed(); }
    // A file's bytes ("" when it cannot be read); a file written whole.
    static QByteArray ContenutoFile(const QString& percorso) {
        QFile f(percorso);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void ScriviFile(const QString& percorso, const QByteArray& contenuto) {
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << percorso.toStdString();
        ASSERT_EQ(f.write(contenuto), contenuto.size());
    }

    // The roads run both stand-alone and over the server.
    void StradaFile(int verdi = ArchivioCampione::kVerdi, int galli = ArchivioCampione::kGalli);
    void StradaSenzaAnagrafe();
    void StradaTrasmissione();
    void StradaCodiciGrandi();
    void StradaFileRiscritto();

    // Staff codes beyond 16 bits, which two sample staff members take in
    // the variants that try them.
    static constexpr int kVerdiGrande = 40000;
    static constexpr int kGalliGrande = 2147483647;

    QTemporaryDir supporto;   // the removable medium
    QString cartella;
    size_t messaggiAllaScelta = 0;   // messages shown before the medium was asked for
    std::function<void()> allaScelta;   // what happens while the operator chooses the medium
    std::vector<std::unique_ptr<VistaProva>> visteSchede;
    std::vector<std::unique_ptr<Mask>> schede;
    int rigaInviata = 0;
    VistaProva vistaSchermo;
    std::unique_ptr<Mask> schermo;
    QStringList titoliAlberi;
    std::vector<std::vector<InvioLIQ::NodoAlbero>> alberi;
    std::function<QString(const std::vector<InvioLIQ::NodoAlbero>&)> sceltaAlbero;

private:
    SceltaLIQ::Servizi vecchiScelta_;
    InvioLIQ::Servizi vecchiInvio_;
};
