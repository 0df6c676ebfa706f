// Function 3's save over the server, its network cut at a chosen moment.
// The save writes the school's settings into PERS (the control database,
// its own transaction, committed first) and the school's rows into the
// procedure's database: two databases that cannot commit together. Cut at
// PERS's commit or at the rows' commit, before the message reaches the
// server or once the server answered it, the clerk is told exactly which
// part the server holds, in the office's words (never a server's code);
// the mask closes only when both are saved, and a save told partly saved
// saves the rest when repeated. With the server out of reach afterwards
// the clerk, asked, chooses to close: told that the next start will say,
// the program ends, and the next start says it, once.
#include "frame/DatiScuolaInSospeso.h"
#include "frame/Libreria.h"
#include "frame/RegistrazioneInterrotta.h"
#include "frame/Servizio.h"
#include "masks/Customs.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"
#include "staff/SupportoAnagrafe.h"
#include "support/ReteInterrompibile.h"

#include <QFile>

#include <optional>

namespace {

using Taglio = ReteInterrompibile::Taglio;

class ServerScuolaInterrotta : public SulServer<AnagrafeFixture> {
protected:
    void SetUp() override {
        SulServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Servizio::RegistraAzioni();
        impostazioni_.emplace();
        // The server answers again at once: the wait only bounds a hung run.
        perdita_.emplace(120000);
        pronto_ = true;
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        Attraverso();
        controllo_ = ServerProva::Connetti("Varnelo");
        procedura_ = ServerProva::Connetti("PRGPAX");
    }
    void TearDown() override {
        maschera_.reset();
        impostazioni_.reset();
        perdita_.reset();
        if (pronto_) DatiScuolaInSospeso::Dimentica();
        controllo_.reset();
        procedura_.reset();
        SulServer::TearDown();
        rete_.reset();
    }

    // The run (as at a start) with every connection through the network the
    // test can cut.
    void Attraverso() {
        ServerProva::AttraversoServer(env(), rete_->Server());
    }

    // Function 3 opened, the head teacher (a setting, PERS) and the
    // school's name (a row) typed.
    Mask& Funzione3(const QString& preside, const QString& nome) {
        maschera_ = Apri(3003, vista);
        maschera_->StrText(QStringLiteral("NomePreside"))->SetValue(preside);
        maschera_->SetStrFast(QStringLiteral("NomeScuola"), nome);
        return *maschera_;
    }
    QString Preside() { return controllo_->Scalare("SELECT \"Kampo\" FROM \"PERS\" WHERE lower(\"Kod\") = 'nomepreside'").toString(); }
    QString Nome() { return procedura_->Scalare("SELECT alpha FROM \"TGenerica\" WHERE stcode1 = 'NomeScuola'").toString(); }
    QString Ultimo() const { return messaggi().empty() ? QString() : messaggi().back().testo; }
    // Nothing of the server's own words.
    void InParoleDellUfficio(const QString& testo) {
        for (const char* grezzo : {"SQLSTATE", "errore 3", "57P01", "08S01", "server closed", "[", "COMMIT"})
            EXPECT_FALSE(testo.contains(QLatin1String(grezzo))) << grezzo << "\n" << testo.toStdString();
    }

    bool pronto_ = false;
    ServerProva::ServiziRegistrazione servizi_;
    std::unique_ptr<ReteInterrompibile> rete_;
    std::unique_ptr<Odbc::Connessione> controllo_, procedura_;
    std::unique_ptr<Mask> maschera_;
    std::optional<ServerProva::ImpostazioniSulServer> impostazioni_;
    std::optional<ServerProva::PerditaComeIlProgramma> perdita_;
};

const QString kParteImpostazioni = QStringLiteral("i dati per i documenti");
const QString kParteRighe = QStringLiteral("i dati per il flusso telematico");

// The network cut at the two commits, before and after the server has it:
// what the clerk hears is what the server holds, part by part.
TEST_F(ServerScuolaInterrotta, ASaveCutAtACommitIsToldAsTheServerHoldsEachPart) {
    struct Caso {
        const char* nome;
        int commitSaltati;   // 0: PERS's commit; 1: the rows' commit
        Taglio taglio;
        bool impostazioni, righe;   // what the server holds afterwards
        const char* detto;
    };
    const Caso casi[] = {
        {"PERS's commit never reached the server", 0, Taglio::Prima, false, false, "I dati della scuola non sono stati registrati."},
        {"PERS's commit done, its answer lost", 0, Taglio::Dopo, true, false, "registrati solo in parte"},
        {"the rows' commit never reached the server", 1, Taglio::Prima, true, false, "registrati solo in parte"},
        {"the rows' commit done, its answer lost", 1, Taglio::Dopo, true, true,
         "La registrazione era arrivata a destinazione: i dati della scuola sono registrati."},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        ++n;
        const QString preside = QStringLiteral("PRESIDE %1").arg(n), nome = QStringLiteral("SCUOLA %1").arg(n);
        const QString presidePrima = Preside(), nomePrima = Nome();
        Mask& m = Funzione3(preside, nome);
        rete_->TagliaA("COMMIT", c.taglio, c.commitSaltati);
        const size_t prima = messaggi().size();
        Tasto(m, kF9);
        Esegui(m);
        EXPECT_TRUE(rete_->Tagliato());
        EXPECT_EQ(Preside(), c.impostazioni ? preside : presidePrima);
        EXPECT_EQ(Nome(), c.righe ? nome : nomePrima);
        ASSERT_EQ(messaggi().size(), prima + 1) << Ultimo().toStdString();
        const QString detto = Ultimo();
        EXPECT_TRUE(detto.startsWith("La connessione al server si e' interrotta mentre si registravano i dati della scuola, ed e' stata "
                                     "ripristinata."))
            << detto.toStdString();
        EXPECT_TRUE(detto.contains(QString::fromLatin1(c.detto))) << detto.toStdString();
        InParoleDellUfficio(detto);
        if (c.impostazioni != c.righe) {
            EXPECT_TRUE(detto.contains("- registrati: " + kParteImpostazioni)) << detto.toStdString();
            EXPECT_TRUE(detto.contains("(la tabella PERS del server)")) << detto.toStdString();
            EXPECT_TRUE(detto.contains("- NON registrati: " + kParteRighe)) << detto.toStdString();
        }
        EXPECT_FALSE(QFile::exists(DatiScuolaInSospeso::File())) << "told: nothing left for the next start";
        // The run prints what the server holds.
        EXPECT_EQ(env().DatiScuola.NomePreside, Preside());
        EXPECT_EQ(m.IsUnloaded(), c.impostazioni && c.righe) << "the mask closes only when all is saved";
        if (m.IsUnloaded()) continue;
        // The typing stayed: saved again, both parts are there.
        Tasto(m, kF9);
        Esegui(m);
        EXPECT_TRUE(m.IsUnloaded()) << Ultimo().toStdString();
        EXPECT_EQ(messaggi().size(), prima + 1) << Ultimo().toStdString();
        EXPECT_EQ(Preside(), preside);
        EXPECT_EQ(Nome(), nome);
    }
}

// The server out of reach after the cut at the rows' commit: the clerk is
// asked whether to wait again and chooses to close; told the next start
// will say what was saved, the program ends; the next start says the
// settings are saved and the rows are not, once.
TEST_F(ServerScuolaInterrotta, WhenTheServerCannotBeReachedTheNextStartTellsWhichPartWasSaved) {
    const QString nomePrima = Nome();
    Mask& m = Funzione3(QStringLiteral("PRESIDE FUORI"), QStringLiteral("SCUOLA FUORI"));
    rete_->TagliaA("COMMIT", Taglio::Prima, 1);
    rete_->Rifiuta(true);
    // The program's wait for a server that does not come back, made short;
    // the clerk closes rather than wait again.
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    stampa.registratore.RispondiCon(
        [](const Sistema::Messaggio& d) { return d.pulsanti == Sistema::Pulsanti::SiNo ? Sistema::Risposta::No : Sistema::Risposta::OK; });
    const size_t prima = messaggi().size();
    EXPECT_THROW(
        {
            Tasto(m, kF9);
            Esegui(m);
        },
        Sistema::ProgrammaTerminato);
    stampa.registratore.RispondiCon({});
    ASSERT_EQ(messaggi().size(), prima + 2) << Ultimo().toStdString();
    EXPECT_TRUE(messaggi()[prima].testo.startsWith("Il server non risponde da")) << messaggi()[prima].testo.toStdString();
    EXPECT_TRUE(Ultimo().contains("Non e' possibile sapere ora se i dati della scuola siano stati registrati: al prossimo avvio la "
                                  "procedura dira' che cosa e' stato registrato."))
        << Ultimo().toStdString();
    EXPECT_TRUE(Ultimo().contains("La procedura viene chiusa, come scelto.")) << Ultimo().toStdString();
    InParoleDellUfficio(Ultimo());
    EXPECT_TRUE(QFile::exists(DatiScuolaInSospeso::File()));
    EXPECT_EQ(Preside(), "PRESIDE FUORI");
    EXPECT_EQ(Nome(), nomePrima);

    // The next start, the server back.
    maschera_.reset();
    rete_->Rifiuta(false);
    PGLibreria::ImpostaAttesaRiconnessione(120000);
    Attraverso();
    Servizio::ControllaDatiScuolaInSospeso();
    ASSERT_EQ(messaggi().size(), prima + 3);
    const QString detto = Ultimo();
    EXPECT_TRUE(detto.contains("registrati solo in parte:\n- registrati: " + kParteImpostazioni)) << detto.toStdString();
    EXPECT_TRUE(detto.contains("- NON registrati: " + kParteRighe)) << detto.toStdString();
    InParoleDellUfficio(detto);
    EXPECT_FALSE(QFile::exists(DatiScuolaInSospeso::File()));
    Servizio::ControllaDatiScuolaInSospeso();
    EXPECT_EQ(messaggi().size(), prima + 3) << "told once";
}

// The settings' commit cut once the server had it: the save finds out and
// tells what became of it itself. A later loss in another piece of work
// is told as that work's own, never as a doubt about the school's data.
TEST_F(ServerScuolaInterrotta, ALaterLossIsNotTakenForTheSchoolsSave) {
    Mask& m = Funzione3(QStringLiteral("PRESIDE PRIMA"), QStringLiteral("SCUOLA PRIMA"));
    rete_->TagliaA("COMMIT", Taglio::Dopo, 0);
    const size_t prima = messaggi().size();
    Tasto(m, kF9);
    Esegui(m);
    ASSERT_TRUE(rete_->Tagliato());
    ASSERT_EQ(messaggi().size(), prima + 1) << Ultimo().toStdString();
    EXPECT_TRUE(Ultimo().contains("registrati solo in parte")) << Ultimo().toStdString();
    // Another piece of work, its connection cut at its second write.
    rete_->TagliaA("DOPOSCUOLA", Taglio::Prima);
    Dao::Database& db = utente();
    EXPECT_FALSE(Customs::EseguiProtetto(
        [&] {
            Dao::InTransazione(db, [&] {
                db.Execute("INSERT INTO TGenerica (StCode1, StDesc) VALUES ('PRIMASCUOLA', 'prima')");
                db.Execute("INSERT INTO TGenerica (StCode1, StDesc) VALUES (?, 'dopo')", {QStringLiteral("DOPOSCUOLA")});
            });
        },
        nullptr));
    ASSERT_TRUE(rete_->Tagliato());
    ASSERT_EQ(messaggi().size(), prima + 2) << Ultimo().toStdString();
    EXPECT_TRUE(Ultimo().contains("Il lavoro in corso non e' stato salvato e nulla e' stato scritto a meta'")) << Ultimo().toStdString();
    EXPECT_FALSE(Ultimo().contains("dati della scuola")) << Ultimo().toStdString();
}

}  // namespace
