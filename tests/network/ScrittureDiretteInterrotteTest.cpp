// Writes the program makes straight on the server's control database (a
// grant or a revocation of function 21, one's own password, the school's
// settings) cut off by the network at a chosen moment: the clerk is told
// only what is known, checked against what the server holds, and the loss
// is dealt with there and then, not left for the next action to find.
#include "network/CambioPasswordRete.h"
#include "network/PGAbilitaUtenti.h"
#include "network/PGLOGIN.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "masks/Customs.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "serverdb/PGLibreria.h"
#include "support/RadiceTemporanea.h"
#include "support/ReteInterrompibile.h"
#include "support/ServerProva.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using Taglio = ReteInterrompibile::Taglio;

// Fixture that runs the program against a test server through a network the test can cut, collects
// every message the clerk would see, and turns the program's ending into an exception a test can
// expect.
class ServerScrittureDiretteInterrotte : public ::testing::Test {
protected:
    // TearDown does nothing until pronto_ is set, so every step below is undone only when the
    // setup got past RICHIEDE_SERVER.
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        QDir().mkpath(a().RootPath + "/Paxoria");
        QFile::copy(a().ArchivioVuoto, a().ArchivioUtente);
        ServerProva::PreparaServer();
        // This connection is opened before rete_ exists and before the registry points the program
        // at it, so the test's own counts still reach the server after a cut.
        controllo_ = ServerProva::Connetti("Varnelo");
        PGLOGIN::PreparaCambioPassword(*controllo_);
        // Each message's text is kept in messaggi_ and answered OK so no dialog waits; the
        // previous handler is kept for TearDown.
        vecchiMessaggi_ = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
            messaggi_ << m.testo;
            return Sistema::Risposta::OK;
        });
        // Ending the program throws ProgrammaTerminato with the exit code instead of leaving the
        // process, which is what the cases' EXPECT_THROW relies on.
        vecchioTermine_ = Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
        vecchioGestore_ = Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa);
        vecchiaRiconnessione_ = Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione);
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        // The PRGPAX server entry names the cuttable network's address, so ScegliModalitaRete in
        // Collega connects through rete_.
        Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), rete_->Server());
        Collega();
    }
    // Handlers go back in the reverse order of SetUp; DimenticaPerdita drops any loss still
    // recorded, so the next test starts without one.
    void TearDown() override {
        if (!pronto_) return;
        Odbc::ImpostaGestorePerdita(vecchioGestore_);
        Odbc::ImpostaRiconnessione(vecchiaRiconnessione_);
        Odbc::DimenticaPerdita();
        Sistema::ImpostaGestoreTermine(vecchioTermine_);
        Sistema::ImpostaGestoreMessaggi(vecchiMessaggi_);
        // The program's connections and the test's own are closed before the cut network is
        // destroyed.
        a().DatabaseControllo.reset();
        a().ConnessioneSessione.reset();
        controllo_.reset();
        rete_.reset();
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina({"Varnelo", "PRGPAX"});
    }
    Ambiente& a() { return radice_.env(); }
    // The run's control connection, through the network the test cuts.
    void Collega() {
        // Dropping the old connection first makes ScegliModalitaRete open a fresh one, which each
        // case needs after its cut.
        a().DatabaseControllo.reset();
        PGLibreria::ScegliModalitaRete();
        ASSERT_TRUE(a().ReteV2);
        ASSERT_TRUE(a().DatabaseControllo);
    }
    // Counts through the test's own connection, so the answer is what the server really holds.
    qint64 Conta(const QString& sql) { return controllo_->Scalare(sql).toLongLong(); }

    bool pronto_ = false;
    RadiceTemporanea radice_;
    std::unique_ptr<ReteInterrompibile> rete_;
    std::unique_ptr<Odbc::Connessione> controllo_;
    Sistema::GestoreMessaggi vecchiMessaggi_;
    Sistema::GestoreTermine vecchioTermine_;
    Odbc::GestorePerdita vecchioGestore_;
    Odbc::Riconnessione vecchiaRiconnessione_;
    QStringList messaggi_;
};

TEST_F(ServerScrittureDiretteInterrotte, TheClerkHearsOnlyWhatIsKnownOfTheWrite) {
    const QString incerto = QStringLiteral("Non e' possibile sapere se l'ultima registrazione sia arrivata al server");
    const QString nonSalvato = QStringLiteral("Il lavoro in corso non e' stato salvato");
    // Function 21's F9 (grant) or F4 (revoke) on MARIO, shown as he is.
    const auto tasto = [](int codice) {
        return [codice] {
            PGAbilitaUtenti w;
            w.Form_Load();
            w.NomeUtente()->setText("MARIO");
            w.NomeUtente_LostFocus();
            w.CheckAdmin()->setChecked(!w.CheckAdmin()->isChecked());
            w.Form_KeyDown(codice);
        };
    };
    // Each query gives 1 only when its write arrived. For example, MARIO is seeded with A00 'NO',
    // so admin reads 1 only after a committed grant; he has one rights row, so diritti reads 0
    // only after a committed revocation.
    const QString admin = QStringLiteral("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO' AND \"A00\" = 'SI'");
    const QString diritti = QStringLiteral("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO'");
    // CambioPW is seeded as 'SI', so this reads 1 only once the password change has been
    // committed.
    const QString password = QStringLiteral("SELECT count(*) FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO' AND \"CambioPW\" IS NULL");
    const QString scuola = QStringLiteral("SELECT count(*) FROM \"PERS\" WHERE \"Kod\" = 'NomePreside' AND \"Kampo\" = 'Anna Bianchi'");
    struct Caso {
        const char* nome;
        std::function<void()> azione;
        QByteArray dove;
        Taglio taglio;
        QString conta;      // 1 when the write is on the server
        // The count expected on the server after the cut.
        qint64 salvata;
        QString detto;
        const char* nomina;   // what the message names
    };
    // Cut after COMMIT, the write is saved but its answer is lost; cut before it, nothing is
    // saved, yet the program cannot tell the two apart, so both say incerto. A cut at the UPDATE
    // comes before any commit, so the work is known to be unsaved and nothing is named.
    const Caso casi[] = {
        {"grant: the commit done, its answer lost", tasto(120), "COMMIT", Taglio::Dopo, admin, 1, incerto, "l'abilitazione dell'utente MARIO"},
        {"grant: the commit never reached the server", tasto(120), "COMMIT", Taglio::Prima, admin, 0, incerto,
         "l'abilitazione dell'utente MARIO"},
        {"grant: cut before its commit, at the rights", tasto(120), "UPDATE \"Abilitazioni\"", Taglio::Prima, admin, 0, nonSalvato,
         nullptr},
        {"revocation: the commit done, its answer lost", tasto(115), "COMMIT", Taglio::Dopo, diritti, 0, incerto,
         "l'abilitazione dell'utente MARIO"},
        {"own password (function 22): the commit done, its answer lost",
         [] {
             CambioPasswordRete c;
             c.Utente = "MARIO";
             c.Attuale = "vecchia";
             c.Nuova = c.Ripetuta = "ROSSI2027";
             c.Conferma_Click();
         },
         "COMMIT", Taglio::Dopo, password, 1, incerto, "la password dell'utente MARIO"},
        {"school settings: the commit done, its answer lost",
         [] { Customs::EseguiProtetto([] { PGLibreria::ScriviPers("NomePreside", "Anna Bianchi"); }, nullptr); }, "COMMIT", Taglio::Dopo,
         scuola, 1, incerto, "i dati della scuola"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // Each case starts from the same rows, so its count depends on its own cut alone.
        controllo_->Esegui("DELETE FROM \"Abilitazioni\"");
        controllo_->Esegui("DELETE FROM \"Utenti\"");
        controllo_->Esegui("DELETE FROM \"PERS\"");
        controllo_->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\", \"Mansione\", \"CambioPW\") "
                           "VALUES ('MARIO', ?, 'Mario', 'Ufficio', 'SI')",
                           {PGLOGIN::HashPassword("vecchia")});
        controllo_->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\", \"B0\", \"B1\", \"B2\") "
                           "VALUES ('MARIO', 'PRGLIQ', 'NO', 'SI', 'SI', 'SI', 'SI')");
        messaggi_.clear();
        // Arms the cut at the statement matching c.dove, before or after it is sent according to
        // c.taglio.
        rete_->TagliaA(c.dove, c.taglio);
        // The connection went with a write under way: the program ends.
        EXPECT_THROW(c.azione(), Sistema::ProgrammaTerminato);
        EXPECT_TRUE(rete_->Tagliato());
        EXPECT_EQ(Conta(c.conta), c.salvata);
        // Exactly one message: the clerk is told once, not once per failed call.
        ASSERT_EQ(messaggi_.size(), 1) << messaggi_.join("\n---\n").toStdString();
        EXPECT_TRUE(messaggi_[0].contains(c.detto)) << messaggi_[0].toStdString();
        if (c.nomina) {
            EXPECT_TRUE(messaggi_[0].contains(QString::fromLatin1(c.nomina))) << messaggi_[0].toStdString();
        }
        // No case may claim that nothing was saved, because in none of them is that known.
        EXPECT_FALSE(messaggi_[0].contains("nessuna modifica registrata")) << messaggi_[0].toStdString();
        // The loss must already be handled inside the action, so none is left pending for the next
        // one.
        EXPECT_FALSE(Odbc::GestisciPerdita()) << "the loss was dealt with at once";
        // The cut left no connection, so the next case needs a new one.
        Collega();
    }
}

}  // namespace
