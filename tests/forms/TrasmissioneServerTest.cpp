// The transmission's roads over the server (TrasmissioneTest.cpp runs them
// stand-alone): the sample put on the server by the program's set-up, the
// file and the transmission as stand-alone, and the connection lost while
// the file is read or the settlements are marked.
#include "forms/SupportoTrasmissione.h"

#include "forms/ProduzioneDisco.h"
#include "masks/Customs.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"
#include "support/ProvaLunga.h"
#include "support/ReteInterrompibile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace ArchivioCampione;

// The sample put on the server by the program's set-up and the user
// database linked to it: the sent settlements make the stand-alone golden
// file byte for byte, and the transmission marks and empties as it does
// stand-alone.
class ServerTrasmissione : public TrasmissioneTest {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        sulServer = true;
        TrasmissioneTest::SetUp();
    }
    void TearDown() override {
        if (pronto_) TrasmissioneTest::TearDown();
    }
    bool pronto_ = false;
};

TEST_F(ServerTrasmissione, TwoSentSettlementsMakeTheGoldenFile) {
    StradaFile();
    EXPECT_TRUE(env().ReteV2);
    EXPECT_EQ(ServerProva::Connetti("PRGPAX")->Scalare("SELECT count(*) FROM \"LIQinviati\"").toInt(),
              Conta("SELECT COUNT(*) FROM LIQinviati"))
        << "the sent rows live on the server";
}
TEST_F(ServerTrasmissione, TransmitCopiesTheFileThenMarksAndEmpties) { StradaTrasmissione(); }
TEST_F(ServerTrasmissione, ASettlementWithoutItsRegistryRowIsLeftOutAndNamed) { StradaSenzaAnagrafe(); }
TEST_F(ServerTrasmissione, TheMediumReceivesTheBytesTheRunWroteOrNothing) { StradaFileRiscritto(); }

// The connection to the server lost while the transmission marks the
// settlements, once the file is on the medium: the program connects again,
// finds out whether the marking went through and says which, in the
// office's words; the file stays on the medium only when the settlements
// are marked, and a transmission told not done goes through when repeated.
class ServerTrasmissioneInterrotta : public ServerTrasmissione {
protected:
    void SetUp() override {
        ServerTrasmissione::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The server answers again at once: the wait only bounds a hung run.
        perdita_.emplace(120000);
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        ServerProva::AttraversoServer(env(), rete_->Server());
    }
    void TearDown() override {
        perdita_.reset();
        ServerTrasmissione::TearDown();
        rete_.reset();
    }
    ServerProva::ServiziRegistrazione servizi_;
    std::unique_ptr<ReteInterrompibile> rete_;
    std::optional<ServerProva::PerditaComeIlProgramma> perdita_;
};

TEST_F(ServerTrasmissioneInterrotta, AMarkingCutOffIsToldAsTheServerHoldsIt) {
    Invia(kVerdi, 1);
    Invia(kGalli, 3);
    const QString nome = ProduzioneDisco::NomeFileTrasmissione(QDate::currentDate());
    // Cut at the marking's first write, before the server has it: nothing
    // is marked, the copy leaves the medium, the screen stays.
    Mask& s = Schermo();
    rete_->TagliaA("Trasmesso", ReteInterrompibile::Taglio::Prima);
    Rispondi(s, "SI");
    ASSERT_TRUE(rete_->Tagliato());
    ASSERT_EQ(messaggi().size(), 1u);
    const QString detto = messaggi()[0].testo;
    EXPECT_TRUE(detto.startsWith("La connessione al server si e' interrotta mentre i LIQ venivano segnati come trasmessi ed e' stata "
                                 "ripristinata: i LIQ non sono stati segnati come trasmessi"))
        << detto.toStdString();
    EXPECT_TRUE(detto.contains("e' stato tolto dalla cartella")) << detto.toStdString();
    for (const char* grezzo : {"SQLSTATE", "errore 3000", "08S01", "[", "INSERT"})
        EXPECT_FALSE(detto.contains(QLatin1String(grezzo))) << grezzo << "\n" << detto.toStdString();
    EXPECT_FALSE(s.IsUnloaded());
    EXPECT_EQ(Raccolti(), 2);
    EXPECT_TRUE(Stati("Trasmesso").empty());
    EXPECT_TRUE(QDir(supporto.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(Odbc::GestisciPerdita()) << "the loss was dealt with where it happened";

    // Cut at the marking's commit once the server has it: the settlements
    // are marked, the file stays, and the clerk is told both.
    // (The file's own read, a read-only server transaction, commits first.)
    rete_->TagliaA("COMMIT", ReteInterrompibile::Taglio::Dopo, 1);
    Rispondi(s, "SI");
    ASSERT_TRUE(rete_->Tagliato());
    ASSERT_EQ(messaggi().size(), 2u);
    const QString fatta = messaggi()[1].testo;
    EXPECT_TRUE(fatta.startsWith("La connessione al server si e' interrotta mentre i LIQ venivano segnati come trasmessi ed e' stata "
                                 "ripristinata: i LIQ risultano segnati come trasmessi."))
        << fatta.toStdString();
    EXPECT_TRUE(fatta.contains("Trasmissione eseguita.")) << fatta.toStdString();
    EXPECT_TRUE(s.IsUnloaded());
    EXPECT_EQ(Raccolti(), 0);
    EXPECT_EQ(Stati("Trasmesso").size(), 2u);
    EXPECT_EQ(QDir(supporto.path()).entryList(QDir::Files), QStringList{nome});
}

class ServerTrasmissioneCodiciGrandi : public ServerTrasmissione {
protected:
    void SetUp() override {
        codiciNuovi = {{kVerdi, kVerdiGrande}, {kGalli, kGalliGrande}};
        ServerTrasmissione::SetUp();
    }
};

TEST_F(ServerTrasmissioneCodiciGrandi, StaffCodesBeyondSixteenBitsMakeTheSameFile) {
    StradaCodiciGrandi();
    EXPECT_EQ(ServerProva::Connetti("PRGPAX")->Scalare("SELECT count(*) FROM \"LIQ\" WHERE kodip = 2147483647 AND trek = 'Trasmesso'").toInt(),
              1);
}

// ---- The file's read cut over the server -------------------------------------------

// The transmission file's read is one read transaction on the server, so
// no statement of it can run again alone. Cut by a lost connection at each
// statement it sends, in turn (once after the server answered it, and in
// the long run also before it reached the server), on new connections so
// each text reaches the server anew: the whole read runs again once the
// connection is back, and the file is the golden file byte for byte, its
// settlements the same, with no word to the clerk.
TEST_F(ServerTrasmissioneInterrotta, AFileReadCutAtAnyStatementIsReadAgainWholeWithoutAWord) {
    using Taglio = ReteInterrompibile::Taglio;
    Invia(kVerdi, 1);
    Invia(kGalli, 3);
    ASSERT_TRUE(messaggi().empty()) << messaggi().front().testo.toStdString();
    QFile oro(QStringLiteral(LIQ_SOURCE_DIR "/tests/forms/golden/LQ40506a.txt"));
    ASSERT_TRUE(oro.open(QIODevice::ReadOnly));
    const std::string atteso = oro.readAll().replace("\n", "\r\n").toStdString();
    const QDate giorno(2024, 5, 6);
    const QString percorso = env().CartellaProgramma + ProduzioneDisco::NomeFileTrasmissione(giorno);
    // The file made as the clerk's action makes it: a failure is told at
    // the action's end. No file of the day before it, so only this run's
    // can be found.
    const auto fai = [&] {
        QFile::remove(percorso);
        QString nome;
        bool errore = false;
        std::vector<int> invii;
        EXPECT_TRUE(Customs::EseguiProtetto([&] { ProduzioneDisco::CreaFileTrasmissione(nome, errore, giorno, &invii); }, nullptr));
        EXPECT_FALSE(errore);
        EXPECT_EQ(invii, (std::vector<int>{1, 2}));
        QFile scritto(percorso);
        EXPECT_TRUE(scritto.open(QIODevice::ReadOnly)) << "the file written";
        EXPECT_EQ(scritto.readAll().toStdString(), atteso) << "whole, as without the cut";
    };
    ServerProva::AttraversoServer(env(), rete_->Server());
    rete_->RegistraIstruzioni(true);
    fai();
    // A cut falls at the first time a statement's text goes out, so a text
    // sent again is the same cut.
    QList<QByteArray> istruzioni;
    for (const QByteArray& i : rete_->Inviate())
        if (!istruzioni.contains(i)) istruzioni.push_back(i);
    rete_->RegistraIstruzioni(false);
    ASSERT_TRUE(messaggi().empty()) << messaggi().front().testo.toStdString();
    ASSERT_TRUE(std::any_of(istruzioni.begin(), istruzioni.end(), [](const QByteArray& i) { return i.contains("REPEATABLE READ"); }))
        << "the file is read in one read transaction";
    std::vector<Taglio> tagli{Taglio::Dopo};
    if (ProvaLunga()) tagli.push_back(Taglio::Prima);
    for (const Taglio taglio : tagli) {
        for (const QByteArray& istruzione : istruzioni) {
            SCOPED_TRACE(istruzione.left(100).toStdString());
            ServerProva::AttraversoServer(env(), rete_->Server());
            rete_->TagliaA(istruzione, taglio);
            fai();
            EXPECT_TRUE(rete_->Tagliato());
            rete_->TagliaA(QByteArray(), Taglio::Nessuno);
            EXPECT_TRUE(messaggi().empty()) << messaggi().back().testo.toStdString();
            EXPECT_FALSE(Odbc::GestisciPerdita()) << "no loss left for the next action";
        }
    }
    EXPECT_EQ(Raccolti(), 2) << "a file's read marks nothing";
}

// The transmission with its file's read cut: the settlements are marked
// once, the copy on the medium is the file read again, and the clerk hears
// only that the transmission is done.
TEST_F(ServerTrasmissioneInterrotta, ATransmissionWhoseFileReadIsCutMarksOnceAndSaysOnlyItIsDone) {
    Invia(kVerdi, 1);
    Invia(kGalli, 3);
    const QString nome = ProduzioneDisco::NomeFileTrasmissione(QDate::currentDate());
    Mask& s = Schermo();
    // The period rows, read inside the file's read transaction.
    rete_->TagliaA("lower(p.trek) = 'invio'", ReteInterrompibile::Taglio::Dopo);
    Rispondi(s, "SI");
    ASSERT_TRUE(rete_->Tagliato());
    ASSERT_EQ(messaggi().size(), 1u) << messaggi().front().testo.toStdString();
    EXPECT_TRUE(messaggi()[0].testo.startsWith("Trasmissione eseguita.")) << messaggi()[0].testo.toStdString();
    EXPECT_TRUE(s.IsUnloaded());
    EXPECT_EQ(Raccolti(), 0);
    EXPECT_EQ(Stati("Trasmesso").size(), 2u) << "each settlement marked once";
    ASSERT_EQ(QDir(supporto.path()).entryList(QDir::Files), QStringList{nome});
    QFile scritto(env().CartellaProgramma + nome), copia(QDir(supporto.path()).filePath(nome));
    ASSERT_TRUE(scritto.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copia.open(QIODevice::ReadOnly));
    const QByteArray file = scritto.readAll();
    EXPECT_EQ(copia.readAll(), file);
    EXPECT_EQ(file.count("\r\n2"), 2) << "both settlements, once each";
    EXPECT_FALSE(Odbc::GestisciPerdita());
}

// The file's read cut and the server kept away past the wait: the clerk is
// asked whether to wait again. A read cut again once the server is back,
// or a clerk who chooses to close, is told as any work a lost connection
// cost, in the office's words: nothing is marked and no copy is left on
// the medium.
TEST_F(ServerTrasmissioneInterrotta, AFileReadCutAgainOrAServerNotBackIsToldAndMarksNothing) {
    using Taglio = ReteInterrompibile::Taglio;
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    Invia(kVerdi, 1);
    Invia(kGalli, 3);
    const QByteArray periodi = "lower(p.trek) = 'invio'";
    const struct {
        const char* nome;
        bool chiude;
        const char* detto;
    } casi[] = {
        {"cut again", false,
         "La connessione al server si e' interrotta ed e' stata ripristinata.\r\nIl lavoro in corso non e' stato salvato e nulla e' "
         "stato scritto a meta': ripeterlo."},
        // Last: the program ends.
        {"closed", true,
         "La connessione al server si e' interrotta.\r\nIl lavoro in corso non e' stato salvato e nulla e' stato scritto a meta'.\r\n"
         "La procedura viene chiusa"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // New connections, so the period rows' text reaches the server.
        ServerProva::AttraversoServer(env(), rete_->Server());
        Mask& s = Schermo();
        const size_t detti = messaggi().size();
        rete_->TagliaA(periodi, Taglio::Dopo);
        rete_->Rifiuta(true);
        int scatole = 0;
        stampa.registratore.RispondiCon([&](const Sistema::Messaggio& m) {
            if (m.pulsanti != Sistema::Pulsanti::SiNo) return Sistema::Risposta::OK;
            ++scatole;
            if (c.chiude) return Sistema::Risposta::No;
            // The server back, and the read cut again.
            rete_->TagliaA(periodi, Taglio::Dopo);
            rete_->Rifiuta(false);
            return Sistema::Risposta::Si;
        });
        if (c.chiude) {
            EXPECT_THROW(Rispondi(s, "SI"), Sistema::ProgrammaTerminato);
        } else {
            Rispondi(s, "SI");
        }
        stampa.registratore.RispondiCon({});
        rete_->Rifiuta(false);
        EXPECT_TRUE(rete_->Tagliato());
        EXPECT_EQ(scatole, 1);
        ASSERT_EQ(messaggi().size(), detti + 2) << "the box, then what became of the work";
        EXPECT_TRUE(messaggi()[detti].testo.startsWith("Il server non risponde da")) << messaggi()[detti].testo.toStdString();
        const QString detto = messaggi().back().testo;
        EXPECT_TRUE(detto.startsWith(QString::fromLatin1(c.detto))) << detto.toStdString();
        for (const char* grezzo : {"SQLSTATE", "FATAL", "ERROR", "SELECT", "invio"})
            EXPECT_FALSE(detto.contains(QLatin1String(grezzo))) << grezzo << "\n" << detto.toStdString();
        auto server = ServerProva::Connetti("PRGPAX");
        EXPECT_EQ(server->Scalare("SELECT count(*) FROM \"LIQinviati\" WHERE trek = 'LIQ'").toInt(), 2) << "nothing marked";
        EXPECT_EQ(server->Scalare("SELECT count(*) FROM \"LIQ\" WHERE trek = 'Trasmesso'").toInt(), 0);
        EXPECT_TRUE(QDir(supporto.path()).entryList(QDir::Files).isEmpty()) << "no copy on the medium";
        if (!c.chiude) {
            EXPECT_FALSE(s.IsUnloaded()) << "the screen stays";
        }
    }
}

}  // namespace
