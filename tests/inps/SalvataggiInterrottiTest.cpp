// Saves that do not go through as asked: the network to the server cut at
// a chosen moment of a save (the commit done and its answer lost, the
// commit never arrived, the save cut half-way), the server out of reach
// afterwards (the answer comes at the next start), a save of no window of
// the one save road, and a save that cannot have the staff member's lock
// or the archive in time. Each time the clerk's message is checked against
// what the server (or the archive) holds.
#include "inps/DSINPS_86_88.h"

#include "frame/RegistrazioneInterrotta.h"
#include "platform/Odbc.h"
#include "staff/RigheCaricate.h"
#include "staff/SupportoAnagrafe.h"
#include "support/ReteInterrompibile.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

using DSINPS_86_88::CampoCalendario;
using Taglio = ReteInterrompibile::Taglio;

// A day of the suspensions calendar typed into line `k` of mask 22.
void Giorno(Mask& m, int k, const QString& giorno, const QString& nota) {
    m.SetStrFast(CampoCalendario(k, 1), giorno);
    m.SetStrFast(CampoCalendario(k, 2), giorno);
    m.SetStrFast(CampoCalendario(k, 4), nota);
}

class ServerSalvataggiInterrotti : public SulServer<AnagrafeFixture> {
protected:
    void SetUp() override {
        SulServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DSINPS_86_88::RegistraAzioniCalendari();
        vecchioGestore_ = Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa);
        vecchiaRiconnessione_ = Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione);
        PGLibreria::ImpostaAttesaRiconnessione(1500);
        pronto_ = true;
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        Attraverso();
        server_ = ServerProva::Connetti("PRGPAX");
    }
    void TearDown() override {
        maschere_.clear();
        if (pronto_) {
            Odbc::ImpostaGestorePerdita(vecchioGestore_);
            Odbc::ImpostaRiconnessione(vecchiaRiconnessione_);
            Odbc::DimenticaPerdita();
            PGLibreria::ImpostaAttesaRiconnessione(30000);
            RegistrazioneInterrotta::Dimentica();
        }
        server_.reset();
        SulServer::TearDown();
        rete_.reset();
    }

    // The run (as at a start) with every connection through the network the
    // test can cut.
    void Attraverso() {
        Ambiente& a = env();
        Library::CloseUserDB();
        TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
        a.ConnessioneSessione.reset();
        a.DatabaseControllo.reset();
        Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), rete_->Server());
        PGLibreria::ScegliModalitaRete();
        ASSERT_TRUE(a.ReteV2);
        ASSERT_TRUE(ServerProva::Accedi(QStringLiteral("MARIO"), QStringLiteral("pw")));
        PGLibreria::CollegaTabellePostGre();
    }

    Mask& Sospensioni() {
        viste_.push_back(std::make_unique<VistaProva>());
        maschere_.push_back(Apri(22, *viste_.back()));
        return *maschere_.back();
    }
    // How many days of that note the server holds.
    int Sulserver(const QString& nota) {
        return server_->Scalare("SELECT count(*) FROM \"LIQ\" WHERE kodip = 29999 AND trek = 'SOS' AND nota = ?", {nota}).toInt();
    }
    QString Ultimo() const { return messaggi().empty() ? QString() : messaggi().back().testo; }

    bool pronto_ = false;
    ServerProva::ServiziRegistrazione servizi_;
    std::unique_ptr<ReteInterrompibile> rete_;
    std::unique_ptr<Odbc::Connessione> server_;
    std::vector<std::unique_ptr<VistaProva>> viste_;
    std::vector<std::unique_ptr<Mask>> maschere_;
    Odbc::GestorePerdita vecchioGestore_;
    Odbc::Riconnessione vecchiaRiconnessione_;
};

// The network cut at four moments of a save of the calendar: the clerk
// hears what the server holds, the mask closes only when the day is there,
// and a save told "not saved" is saved once when repeated. A pulled cable
// (only this side sees the connections end) leaves the server holding
// this computer's old sessions, the login lock and the save's transaction
// among them: the reconnection ends them and the clerk hears the same.
TEST_F(ServerSalvataggiInterrotti, ASaveCutOffIsToldAsTheServerHoldsIt) {
    struct Caso {
        const char* nome;
        QByteArray dove;
        Taglio taglio;
        bool salvata;
        const char* detto;   // null: nothing said
        bool cavo = false;
    };
    const Caso casi[] = {
        {"the commit done, its answer lost", "COMMIT", Taglio::Dopo, true, "La registrazione era arrivata al server: i dati sono salvati."},
        {"the commit never reached the server", "COMMIT", Taglio::Prima, false,
         "La registrazione non e' arrivata al server: i dati non sono stati salvati."},
        // At the write of the day (its note travels with it).
        {"cut half-way through the writes", "", Taglio::Prima, false,
         "La registrazione non e' arrivata al server: i dati non sono stati salvati."},
        // Nothing of the save had gone out (its first statement, the lock,
        // carries the calendar's code): the connection is renewed and the
        // save goes on without a word.
        {"cut at its first statement", "29999", Taglio::Prima, true, nullptr},
        {"cable pulled, the commit done", "COMMIT", Taglio::Dopo, true, "La registrazione era arrivata al server: i dati sono salvati.", true},
        {"cable pulled before the commit", "COMMIT", Taglio::Prima, false,
         "La registrazione non e' arrivata al server: i dati non sono stati salvati.", true},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const QString nota = QStringLiteral("giorno%1").arg(++n);
        Mask& m = Sospensioni();
        Giorno(m, n, QStringLiteral("%1/03/2012").arg(n, 2, 10, QLatin1Char('0')), nota);
        rete_->SoloDaQuestaParte(c.cavo);
        rete_->TagliaA(c.dove.isEmpty() ? nota.toUtf8() : c.dove, c.taglio);
        const size_t prima = messaggi().size();
        Customs::EseguiCustom(m, 458);
        EXPECT_TRUE(rete_->Tagliato());
        EXPECT_EQ(Sulserver(nota), c.salvata ? 1 : 0);
        EXPECT_EQ(viste_.back()->scaricata, c.salvata);
        if (!c.detto) {
            EXPECT_EQ(messaggi().size(), prima) << Ultimo().toStdString();
            continue;
        }
        ASSERT_EQ(messaggi().size(), prima + 1);
        EXPECT_TRUE(Ultimo().contains(QString::fromLatin1(c.detto))) << Ultimo().toStdString();
        EXPECT_TRUE(Ultimo().contains("le giornate di sospensione didattica")) << "it names what was saved";
        if (c.salvata) continue;
        // The typing stayed: saved again, the day is there once.
        Customs::EseguiCustom(m, 458);
        EXPECT_EQ(messaggi().size(), prima + 1) << Ultimo().toStdString();
        EXPECT_EQ(Sulserver(nota), 1);
    }
    EXPECT_TRUE(PGLibreria::LoginVivo(
        ServerProva::Connetti("Varnelo")
            ->Scalare("SELECT max(\"ID\") FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='MARIO'")
            .toLongLong()))
        << "the login is alive again";
}

// The server out of reach after the cut: the clerk is told that the next
// start will say, the program ends, and the next start says what the server
// holds, once.
TEST_F(ServerSalvataggiInterrotti, WhenTheServerCannotBeReachedTheNextStartTells) {
    struct Caso {
        Taglio taglio;
        bool salvata;
        const char* detto;
    };
    const Caso casi[] = {
        {Taglio::Dopo, true, "La registrazione era arrivata al server: i dati sono salvati."},
        {Taglio::Prima, false, "La registrazione non era arrivata al server: i dati non sono stati salvati."},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.salvata);
        const QString nota = QStringLiteral("fuori%1").arg(++n);
        Mask& m = Sospensioni();
        Giorno(m, n, QStringLiteral("%1/04/2012").arg(n, 2, 10, QLatin1Char('0')), nota);
        rete_->TagliaAllaConferma(c.taglio);
        rete_->Rifiuta(true);
        EXPECT_THROW(Customs::EseguiCustom(m, 458), Sistema::ProgrammaTerminato);
        EXPECT_TRUE(Ultimo().contains("al prossimo avvio la procedura dira' se i dati sono stati salvati")) << Ultimo().toStdString();
        EXPECT_TRUE(Ultimo().contains("Annotare ora i dati digitati"));
        EXPECT_TRUE(QFile::exists(RegistrazioneInterrotta::File()));
        EXPECT_EQ(Sulserver(nota), c.salvata ? 1 : 0);

        rete_->Rifiuta(false);
        Attraverso();
        const size_t prima = messaggi().size();
        RigheCaricate::EsitoInSospeso(utente());
        ASSERT_EQ(messaggi().size(), prima + 1);
        EXPECT_TRUE(Ultimo().contains(QString::fromLatin1(c.detto))) << Ultimo().toStdString();
        EXPECT_FALSE(QFile::exists(RegistrazioneInterrotta::File()));
        RigheCaricate::EsitoInSospeso(utente());
        EXPECT_EQ(messaggi().size(), prima + 1) << "told once";
    }
}

// A save of no window of the road: where the connection went decides what
// can be said, never "not saved" for a save the server holds.
TEST_F(ServerSalvataggiInterrotti, AnyOtherSaveCutOffSaysOnlyWhatIsKnown) {
    struct Caso {
        const char* nome;
        QByteArray dove;
        Taglio taglio;
        bool salvata;
        const char* detto;
    };
    const Caso casi[] = {
        {"the commit done, its answer lost", "COMMIT", Taglio::Dopo, true, "Non e' possibile sapere se l'ultima registrazione sia arrivata"},
        {"the commit never reached the server", "COMMIT", Taglio::Prima, false,
         "Non e' possibile sapere se l'ultima registrazione sia arrivata"},
        {"cut before the commit, at its second write", "ALTRO3", Taglio::Prima, false, "Il lavoro in corso non e' stato salvato"},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const QString codice = QStringLiteral("ALTRO%1").arg(++n);
        Dao::Database& db = utente();
        rete_->TagliaA(c.dove, c.taglio);
        // The server answers again at once: one message, and the program
        // goes on.
        const size_t prima = messaggi().size();
        EXPECT_FALSE(Customs::EseguiProtetto(
            [&] {
                Dao::InTransazione(db, [&] {
                    db.Execute("INSERT INTO TGenerica (StCode1, StDesc) VALUES (?, 'prima')", {QStringLiteral("INIZIO%1").arg(n)});
                    db.Execute("INSERT INTO TGenerica (StCode1, StDesc) VALUES (?, 'dopo')", {codice});
                });
            },
            nullptr));
        ASSERT_EQ(messaggi().size(), prima + 1);
        EXPECT_TRUE(Ultimo().contains(QString::fromLatin1(c.detto))) << Ultimo().toStdString();
        EXPECT_TRUE(Ultimo().contains("ripristinata") && !Ultimo().contains("viene chiusa")) << Ultimo().toStdString();
        EXPECT_EQ(server_->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE stcode1 = ?", {codice}).toInt(), c.salvata ? 1 : 0);
        // The next save goes through on the new connections, nothing left
        // in a transaction from the lost one.
        const QString dopo = QStringLiteral("POI%1").arg(n);
        EXPECT_TRUE(Customs::EseguiProtetto(
            [&] { Dao::InTransazione(db, [&] { db.Execute("INSERT INTO TGenerica (StCode1, StDesc) VALUES (?, 'poi')", {dopo}); }); },
            nullptr));
        EXPECT_EQ(messaggi().size(), prima + 1) << Ultimo().toStdString();
        EXPECT_EQ(server_->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE stcode1 = ?", {dopo}).toInt(), 1);
        Attraverso();
    }
}

// The staff member's lock held elsewhere (another connection, for as
// long as it likes): the save waits its few seconds, nothing set on the
// connection for it, then the archive is said busy, the typing stays and
// nothing is written; once free, the same save goes through.
TEST_F(ServerSalvataggiInterrotti, ASaveThatCannotHaveTheLockSaysTheArchiveIsBusy) {
    const QString chiave = QStringLiteral("CAST(CAST('\"Anagrafe\"' AS regclass) AS oid)::integer, 29999");
    auto altro = ServerProva::Connetti("PRGPAX");
    altro->Esegui(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(chiave));
    // A wait without end would meet this guard and say something else.
    TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(PGLibreria::kConnessioneProcedura))->Esegui("SET statement_timeout = '120s'");
    Mask& m = Sospensioni();
    Giorno(m, 1, "05/05/2012", "occupato");
    QElapsedTimer attesa;
    attesa.start();
    Customs::EseguiCustom(m, 458);
    EXPECT_LT(attesa.elapsed(), 60000);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(Ultimo(), RigheCaricate::MessaggioOccupato());
    EXPECT_FALSE(viste_.back()->scaricata);
    EXPECT_EQ(Testo(m, CampoCalendario(1, 4)), "occupato");
    EXPECT_EQ(Sulserver("occupato"), 0);

    altro->Esegui(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(chiave));
    Customs::EseguiCustom(m, 458);
    EXPECT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(Sulserver("occupato"), 1);
}

}  // namespace
