// Documents made while the network to the server goes: a read cut at any
// statement of a preparation, a DS22 or a DS 86/88 is read again on new
// connections and the document is made without a word; a server away past
// the wait asks the clerk, whose Enter waits again, and the document is
// made once the server is back. No message carries the server's text.
#include "calc/Preparazione.h"
#include "fixtures/ArchivioCampione.h"
#include "forms/StampaLIQ.h"
#include "frame/Libreria.h"
#include "frame/SupportoStampa.h"
#include "inps/INPS_DS22.h"
#include "inps/Mask17Stampa.h"
#include "platform/ModuloBMD.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/SceltaLIQ.h"
#include "staff/SupportoAnagrafe.h"
#include "support/ProvaLunga.h"
#include "support/ReteInterrompibile.h"

#include <QFile>

#include <optional>

namespace {

using namespace ArchivioCampione;
using Taglio = ReteInterrompibile::Taglio;

class ServerLettureInterrotte : public SulServer<AnagrafeFixture> {
protected:
    void SetUp() override {
        SulServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The server answers again at once: the wait only bounds a hung
        // run. A case that keeps the server away past the wait shortens it.
        perdita_.emplace(120000);
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        // Each document reads the school's settings from the server (PERS),
        // as the program does: that read is cut as any other.
        impostazioni_.emplace();
        Attraverso();
        // What the forms print of the school, as the office saved it, and
        // their templates.
        env().DatiScuola.Provincia = "Pisa";
        env().DatiScuola.MatricolaInps = "5012345678";
        PGLibreria::ScriviPersTutte(Libreria::ImpostazioniScuola(env().DatiScuola));
        for (const char* f : {"DS22.bmd", "DS8688a.bmd", "DS8688b.bmd"})
            QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(f), env().CartellaPEF + QString::fromLatin1(f));
        stampa.motore(QStringLiteral("PDF"));
        Mask17::RegistraStampaModelloINPS();
        INPS_DS22::RegistraAzioni();
        // The holidays of 2012 are there (the forms ask for them).
        utente().Execute("INSERT INTO LIQ (Kodip, TREK, DX1) VALUES (22012, 'SOS', '2012-04-09')");
        // Rossi has service in the forms' years.
        utente().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1) VALUES (?, 0, 'M', 1, '2012-02-04', '2013-02-22', 18, 1)",
                         {kRossi});
    }
    void TearDown() override {
        principale_.reset();
        impostazioni_.reset();
        perdita_.reset();
        SulServer::TearDown();
        rete_.reset();
    }

    // The run (as at a start) with every connection through the network the
    // test can cut: each statement's text reaches the server anew.
    void Attraverso() {
        ServerProva::AttraversoServer(env(), rete_->Server());
    }

    // A document and how to tell it was made.
    struct Documento {
        const char* nome;
        std::function<void()> fai;
        std::function<qsizetype()> fatti;
    };
    // Rossi's settlement prepared, and his DS22 and DS 86/88 printed from
    // the masks of functions 9 and 10, as the clerk does.
    std::vector<Documento> Documenti() {
        lavoro().Execute("DELETE FROM LIQ");
        ScriviRigheLavoro(lavoro(), kRossi);
        EstrazioneLIQ::EstraiServizi(utente(), lavoro(), kRossi, Livello(kRossi), Qualifica(kRossi));
        preparate_ = 0;
        const auto preparazione = [this] {
            const int numero = TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().flik(2).trek("LIQ"), TabellaLIQ::Ordine{"NumVox"}).front().NumVox;
            Customs::EseguiProtetto([&] { preparate_ += Preparazione::RilevazioneDati(utente(), lavoro(), numero) ? 1 : 0; }, nullptr);
        };
        const auto modulo = [this](int codice) {
            return [this, codice] {
                principale_ = Apri(codice, vista);
                Scrivi(*principale_, QString::number(kRossi));
                Tasto(*principale_, kInvio);
                ASSERT_EQ(principale_->Level(), 2);
                Customs::EseguiCustom(*principale_, 443);
            };
        };
        const auto pdf = [this] { return stampa.pdf.size(); };
        return {{"preparation", preparazione, [this] { return qsizetype(preparate_); }},
                {"DS22", modulo(9017), pdf},
                {"DS 86/88", modulo(10029), pdf}};
    }

    // No message shown so far carries the server's own text.
    void NessunTestoGrezzo() {
        for (const auto& m : messaggi())
            for (const char* grezzo : {"SQLSTATE", "FATAL", "ERROR", "terminating", "SELECT", "XTabQual"})
                EXPECT_FALSE(m.testo.contains(QLatin1String(grezzo))) << m.testo.toStdString();
    }

    std::optional<ServerProva::PerditaComeIlProgramma> perdita_;
    std::unique_ptr<ReteInterrompibile> rete_;
    std::unique_ptr<Mask> principale_;
    int preparate_ = 0;
    std::optional<ServerProva::ImpostazioniSulServer> impostazioni_;
};

// The login's watch looks at its session through the same network, every
// second whatever the program does: what it sends is never taken for the
// program's work, neither recorded nor where a cut falls, so what a test
// records and cuts is the same however long the work takes. The program's
// next message is.
TEST_F(ServerLettureInterrotte, TheSignOfLifeWatchIsNeverTakenForTheProgramsWork) {
    Attraverso();
    rete_->RegistraIstruzioni(true);
    // At the next message: the watch's go by.
    rete_->TagliaA(QByteArray(), Taglio::Prima);
    const qint64 prima = rete_->IstruzioniDiFondo();
    ASSERT_TRUE(ServerProva::Quando([&] { return rete_->IstruzioniDiFondo() >= prima + 2; })) << "the watch looks through the network";
    EXPECT_FALSE(rete_->Tagliato());
    const QList<QByteArray> registrate = rete_->Inviate();
    EXPECT_TRUE(registrate.isEmpty()) << registrate.front().left(100).toStdString();
    rete_->RegistraIstruzioni(false);
    // The program's read is cut, and read again on new connections.
    EXPECT_EQ(utente().Scalare("SELECT count(*) FROM Anagrafe WHERE Codice = ?", {kRossi}).toInt(), 1);
    EXPECT_TRUE(rete_->Tagliato());
    EXPECT_TRUE(messaggi().empty()) << messaggi().back().testo.toStdString();
}

// Each statement the document sends to the server, cut in turn on new
// connections: once after the server answered it (the answer never came
// back, as when the server ends the session while it reads), and in the
// long run also before it reached the server. The read runs again on the
// renewed connection: the document is made, and nothing is said.
TEST_F(ServerLettureInterrotte, ADocumentCutAtAnyReadIsMadeAfterTheReconnection) {
    std::vector<Taglio> tagli{Taglio::Dopo};
    if (ProvaLunga()) tagli.push_back(Taglio::Prima);
    for (const Documento& d : Documenti()) {
        SCOPED_TRACE(d.nome);
        // The statements of the document, as they reach the server.
        Attraverso();
        rete_->RegistraIstruzioni(true);
        qsizetype fatti = d.fatti();
        d.fai();
        ASSERT_EQ(d.fatti(), fatti + 1);
        ASSERT_TRUE(messaggi().empty()) << messaggi().back().testo.toStdString();
        // A cut falls at the first time a statement's text goes out, so a
        // text sent again (the same read for the next row) is the same cut.
        QList<QByteArray> istruzioni;
        for (const QByteArray& i : rete_->Inviate())
            if (!istruzioni.contains(i)) istruzioni.push_back(i);
        rete_->RegistraIstruzioni(false);
        ASSERT_FALSE(istruzioni.isEmpty()) << "the document reads the server";
        for (const Taglio taglio : tagli) {
            for (const QByteArray& istruzione : istruzioni) {
                SCOPED_TRACE(istruzione.left(100).toStdString());
                Attraverso();
                rete_->TagliaA(istruzione, taglio);
                fatti = d.fatti();
                d.fai();
                EXPECT_TRUE(rete_->Tagliato());
                rete_->TagliaA(QByteArray(), Taglio::Nessuno);
                EXPECT_EQ(d.fatti(), fatti + 1) << "the document made";
                // A form whose read of the school's settings was cut prints
                // the school as the office saved it, never blank.
                if (istruzione.contains("\"PERS\"") && std::string(d.nome) != "preparation") {
                    // The school's unit (DS22) and province (DS 86/88).
                    const QString scuola = std::string(d.nome) == "DS22" ? QStringLiteral("Istituto Galileo Galilei") : QStringLiteral("Pisa");
                    EXPECT_TRUE(stampa.testoPdf(stampa.pdf.last()).contains(scuola)) << "the school on the form";
                }
                EXPECT_TRUE(messaggi().empty()) << messaggi().back().testo.toStdString();
                EXPECT_FALSE(Odbc::GestisciPerdita()) << "no loss left for the next action";
            }
        }
    }
}

// The server out of reach past the wait while a document reads it: the
// clerk is asked, Enter waits again, and once the server is back the read
// runs again and the document is made; the program never ends.
TEST_F(ServerLettureInterrotte, AServerAwayPastTheWaitAsksAndTheDocumentIsMadeOnceItIsBack) {
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    for (const Documento& d : Documenti()) {
        SCOPED_TRACE(d.nome);
        Attraverso();
        rete_->RegistraIstruzioni(true);
        d.fai();
        const QList<QByteArray> istruzioni = rete_->Inviate();
        rete_->RegistraIstruzioni(false);
        ASSERT_FALSE(istruzioni.isEmpty());
        stampa.registratore.messaggi.clear();
        // Cut at the document's last read, and nobody let in until the
        // clerk has seen the box twice: the first "wait again" waits in vain.
        Attraverso();
        rete_->TagliaA(istruzioni.back(), Taglio::Dopo);
        rete_->Rifiuta(true);
        int scatole = 0;
        stampa.registratore.RispondiCon([&](const Sistema::Messaggio& m) {
            if (++scatole == 2) rete_->Rifiuta(false);
            return m.predefinita.value_or(Sistema::Risposta::OK);
        });
        const qsizetype fatti = d.fatti();
        EXPECT_NO_THROW(d.fai());
        stampa.registratore.RispondiCon({});
        rete_->Rifiuta(false);
        EXPECT_TRUE(rete_->Tagliato());
        EXPECT_EQ(d.fatti(), fatti + 1) << "the document made once the server was back";
        ASSERT_EQ(messaggi().size(), 2u) << "the box, twice, and nothing else";
        for (const Sistema::Messaggio& m : messaggi()) {
            EXPECT_EQ(m.pulsanti, Sistema::Pulsanti::SiNo);
            EXPECT_EQ(m.predefinita, Sistema::Risposta::Si) << "Enter waits again";
            EXPECT_TRUE(m.testo.startsWith("Il server non risponde da ")) << m.testo.toStdString();
            EXPECT_TRUE(m.testo.contains("Le finestre aperte e i dati digitati restano come sono.")) << m.testo.toStdString();
            EXPECT_TRUE(m.testo.contains("No: chiudere la procedura; i dati digitati e non registrati nelle finestre aperte vanno persi"))
                << m.testo.toStdString();
        }
        NessunTestoGrezzo();
        EXPECT_FALSE(Odbc::GestisciPerdita());
        stampa.registratore.messaggi.clear();
    }
}

// The settlement form printed from the choice of a confirmed staff record,
// its state recorded after it, with the network cut inside that record's
// transaction (its first write over a new connection reads the server's
// column types) and at its commit, before and after the server did it: the
// form is made whole every time, and the clerk is never told that anything
// was not done; the state is recorded once, on the connection renewed.
TEST_F(ServerLettureInterrotte, AFormMadeWholeIsNeverToldAsNotMadeWhereverItsStateIsCut) {
    QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"), env().CartellaPEF + "LIQ.bmd");
    // The school whole, as the office saved it: the form asks nothing.
    env().DatiScuola.SiglaProvincia = "PI";
    env().DatiScuola.CodiceINPDAP = "5012345";
    env().DatiScuola.Prefisso = "050";
    env().DatiScuola.Telefono = "123456";
    PGLibreria::ScriviPersTutte(Libreria::ImpostazioniScuola(env().DatiScuola));
    // The form's button as the program wires it, for this test only.
    struct Servizi {
        SceltaLIQ::Servizi vecchi = SceltaLIQ::ImpostaServizi({});
        Servizi() { SceltaLIQ::ImpostaServizi(vecchi); }
        ~Servizi() { SceltaLIQ::ImpostaServizi(vecchi); }
    } servizi;
    StampaLIQ::RegistraStampaModulo();
    env().ModuloStampa = std::make_unique<ModuloBMD>();
    // A write cut on its way found out as the program finds it.
    const ServerProva::ServiziRegistrazione registrazione;
    std::unique_ptr<Mask> scheda = Scheda(kRossi, vista);
    Tasto(*scheda, kF10);
    Esegui(Figlia());
    env().CurrentMask = &Figlia();
    struct Fine {
        Ambiente& a;
        ~Fine() { a.CurrentMask = nullptr; }
    } fine{env()};
    const auto stampaModulo = [&] {
        Figlia().VRInputPort_MouseDown(ObjRef{2, 1}, 1, 0, 0, 0);
        Figlia().VRInputPort_MouseUp(ObjRef{2, 1}, 1, 0, 0, 0);
        Esegui(Figlia());
    };
    const auto stati = [&] {
        return utente().Scalare("SELECT count(*) FROM LIQ WHERE Kodip = ? AND TREK IN ('Stampato', 'Stampato2')", {kRossi}).toInt();
    };
    stampaModulo();
    ASSERT_EQ(stampa.pdf.size(), 1);
    ASSERT_TRUE(messaggi().empty()) << messaggi().back().testo.toStdString();
    ASSERT_EQ(stati(), 1);
    const struct {
        QByteArray dove;
        Taglio taglio;
    } casi[] = {{"pg_catalog.pg_attribute", Taglio::Dopo}, {"COMMIT", Taglio::Dopo}, {"COMMIT", Taglio::Prima}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.dove.toStdString() + (c.taglio == Taglio::Dopo ? " (after)" : " (before)"));
        Attraverso();
        rete_->TagliaA(c.dove, c.taglio);
        const qsizetype moduli = stampa.pdf.size();
        stampaModulo();
        EXPECT_TRUE(rete_->Tagliato());
        rete_->TagliaA(QByteArray(), Taglio::Nessuno);
        EXPECT_EQ(stampa.pdf.size(), moduli + 1) << "the form made";
        EXPECT_TRUE(messaggi().empty()) << messaggi().back().testo.toStdString();
        EXPECT_EQ(stati(), 1) << "the state recorded once";
        EXPECT_FALSE(Odbc::GestisciPerdita()) << "no loss left for the next action";
        stampa.registratore.messaggi.clear();
    }
}

}  // namespace
