// Saves that do not go through as asked: the network to the server cut at
// a chosen moment of a save (the commit done and its answer lost, the
// commit never arrived, the save cut half-way), the server out of reach
// afterwards (the answer comes at the next start), a save of no window of
// the one save road, and a save that cannot have the staff member's lock
// or the archive in time. Each time the clerk's message is checked against
// what the server (or the archive) holds.
#include "inps/DSINPS_86_88.h"
#include "inps/INPS_DS22.h"
#include "inps/Mask17.h"

#include "frame/RegistrazioneInterrotta.h"
#include "frame/Servizio.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"
#include "staff/RigheCaricate.h"
#include "staff/SupportoAnagrafe.h"
#include "support/ComputerFigli.h"
#include "support/ReteInterrompibile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <optional>

namespace {

using ArchivioCampione::kNeri;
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
        // The server answers again at once: the wait only bounds a hung
        // run. A case that keeps the server away past the wait shortens it.
        perdita_.emplace(120000);
        pronto_ = true;
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        Attraverso();
        server_ = ServerProva::Connetti("PRGPAX");
    }
    void TearDown() override {
        maschere_.clear();
        perdita_.reset();
        if (pronto_) RegistrazioneInterrotta::Dimentica();
        server_.reset();
        SulServer::TearDown();
        rete_.reset();
    }

    // The run (as at a start) with every connection through the network the
    // test can cut.
    void Attraverso() {
        ServerProva::AttraversoServer(env(), rete_->Server());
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
    std::optional<ServerProva::PerditaComeIlProgramma> perdita_;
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
    // Taken again by the reconnection, or by the watch in its own time.
    EXPECT_TRUE(ServerProva::Quando([] {
        return PGLibreria::LoginVivo(ServerProva::Connetti("Varnelo")
                                         ->Scalare("SELECT max(\"ID\") FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='MARIO'")
                                         .toLongLong());
    })) << "the login is alive again";
}

// The server out of reach after the cut, past the wait: the clerk is
// asked, and chooses to close. The clerk is told that the next start will
// say, the program ends, and the next start says what the server holds,
// once.
TEST_F(ServerSalvataggiInterrotti, WhenTheServerCannotBeReachedTheNextStartTells) {
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    // The clerk closes rather than wait again.
    stampa.registratore.RispondiCon(
        [](const Sistema::Messaggio& m) { return m.pulsanti == Sistema::Pulsanti::SiNo ? Sistema::Risposta::No : Sistema::Risposta::OK; });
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
        const size_t detti = messaggi().size();
        EXPECT_THROW(Customs::EseguiCustom(m, 458), Sistema::ProgrammaTerminato);
        ASSERT_EQ(messaggi().size(), detti + 2) << "the box, then what became of the save";
        EXPECT_TRUE(messaggi()[detti].testo.startsWith("Il server non risponde da")) << messaggi()[detti].testo.toStdString();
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

// The same fall, the server back while the box is open: Enter waits again,
// the program connects at once, the save finds out what the server holds
// and says it, and nothing ends; a day told not saved is saved by F9 again.
TEST_F(ServerSalvataggiInterrotti, WhenTheServerComesBackTheBoxsEnterGoesOn) {
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    struct Caso {
        Taglio taglio;
        bool salvata;
        const char* detto;
    };
    const Caso casi[] = {
        {Taglio::Dopo, true, "La registrazione era arrivata al server: i dati sono salvati."},
        {Taglio::Prima, false, "La registrazione non e' arrivata al server: i dati non sono stati salvati."},
    };
    stampa.registratore.RispondiCon([&](const Sistema::Messaggio& m) {
        if (m.pulsanti == Sistema::Pulsanti::SiNo) rete_->Rifiuta(false);
        return m.predefinita.value_or(Sistema::Risposta::OK);
    });
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.salvata);
        const QString nota = QStringLiteral("torna%1").arg(++n);
        Mask& m = Sospensioni();
        Giorno(m, n, QStringLiteral("%1/06/2012").arg(n, 2, 10, QLatin1Char('0')), nota);
        rete_->TagliaAllaConferma(c.taglio);
        rete_->Rifiuta(true);
        const size_t detti = messaggi().size();
        EXPECT_NO_THROW(Customs::EseguiCustom(m, 458));
        ASSERT_EQ(messaggi().size(), detti + 2) << "the box, then what became of the save";
        EXPECT_EQ(messaggi()[detti].pulsanti, Sistema::Pulsanti::SiNo);
        EXPECT_TRUE(messaggi()[detti].predefinita == Sistema::Risposta::Si);
        EXPECT_TRUE(Ultimo().contains(QString::fromLatin1(c.detto))) << Ultimo().toStdString();
        EXPECT_EQ(Sulserver(nota), c.salvata ? 1 : 0);
        EXPECT_FALSE(QFile::exists(RegistrazioneInterrotta::File())) << "nothing left for the next start";
        if (c.salvata) continue;
        Customs::EseguiCustom(m, 458);
        EXPECT_EQ(messaggi().size(), detti + 2) << Ultimo().toStdString();
        EXPECT_EQ(Sulserver(nota), 1);
    }
    stampa.registratore.RispondiCon({});
}

// The network falls silent as the clerk presses F9: it holds every
// connection and passes nothing, either way, as a switch that hangs. The
// save's first statement gets no answer, and within the program's bound
// the program takes the connection for lost, as a stopped server's: the
// status line says it waits, then the box comes, says that the save is
// still to be made, and counts the server's absence from the moment the
// statement began to wait, second by second; once the network is back the
// box goes by itself, and the save is made, once, without another word.
TEST_F(ServerSalvataggiInterrotti, ASilentNetworkDuringASaveIsWaitedForAndTheSaveMadeOnceWhenBack) {
    const int limite = Odbc::ImpostaAttesaRisposta(2000);
    struct Limite {
        int prima;
        ~Limite() { Odbc::ImpostaAttesaRisposta(prima); }
    } ripristina{limite};
    Mask& m = Sospensioni();
    Giorno(m, 1, "07/05/2012", "silenzio");
    QString lineaAllaScatola;
    QStringList testi;
    bool tornato = false;
    // A field the clerk types into while the program waits.
    QLineEdit campo;
    const auto digita = [&campo](const QString& testo) {
        for (const QChar c : testo) QCoreApplication::postEvent(&campo, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c)));
    };
    stampa.registratore.RispondiCon([&](const Sistema::Messaggio& b) {
        if (b.pulsanti != Sistema::Pulsanti::SiNo) return b.predefinita.value_or(Sistema::Risposta::OK);
        digita(QStringLiteral("abc"));
        lineaAllaScatola = env().UltimoAvviso;
        testi << b.testo;
        EXPECT_TRUE(b.aggiorna) << "the box follows the wait";
        if (b.aggiorna) {
            // As the box's clock asks it: the time grows while the network
            // is silent...
            ServerProva::Quando([&] {
                const std::optional<QString> t = b.aggiorna();
                if (t && *t != testi.back()) testi << *t;
                return testi.size() > 1 || !t;
            });
            // ... and once it is back, the box goes.
            rete_->Silenzio(false);
            tornato = ServerProva::Quando([&] { return !b.aggiorna(); });
        }
        rete_->Silenzio(false);
        return *b.predefinita;
    });
    rete_->Silenzio(true);
    const size_t prima = messaggi().size();
    Customs::EseguiCustom(m, 458);
    stampa.registratore.RispondiCon({});
    rete_->Silenzio(false);
    ASSERT_EQ(messaggi().size(), prima + 1) << "the box, and nothing else";
    // The status line said the program waited, then that the server did
    // not answer (the log keeps the wait).
    EXPECT_EQ(lineaAllaScatola, "Il server non risponde.");
    QFile log(PGLibreria::FileLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Server non raggiungibile: attesa della riconnessione"));
    ASSERT_EQ(testi.size(), 2);
    for (const QString& t : testi) {
        EXPECT_TRUE(t.startsWith("Il server non risponde da ")) << t.toStdString();
        EXPECT_TRUE(t.contains("La registrazione chiesta (le giornate di sospensione didattica) non e' ancora stata fatta: sara' fatta "
                               "appena il server risponde."))
            << t.toStdString();
    }
    // From the statement's first wait: the bound is part of the absence.
    const auto secondi = [](const QString& t) { return t.section(QLatin1Char(' '), 5, 5).toInt(); };
    EXPECT_GE(secondi(testi[0]), 2) << testi[0].toStdString();
    EXPECT_GT(secondi(testi[1]), secondi(testi[0]));
    EXPECT_TRUE(tornato) << "the box saw the server back";
    QCoreApplication::processEvents();
    EXPECT_EQ(campo.text(), QString()) << "what was typed while the program waited is not delivered afterwards";
    EXPECT_EQ(Sulserver("silenzio"), 1) << "saved once";
    EXPECT_TRUE(viste_.back()->scaricata);
    EXPECT_FALSE(Odbc::GestisciPerdita()) << "no loss left for the next action";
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

// Another computer of the office, as a process of its own (the test binary
// started again on this test): it takes what its variables name, in one
// open transaction on a connection of its own, says so (PRONTO) and holds
// it until the parent says go; then it lets go and ends.
TEST(ServerPresaAltruiFiglio, TieneFinoAlVia) {
    const QString presa = qEnvironmentVariable("LIQ_FIGLIO_PRESA");
    if (presa.isEmpty()) GTEST_SKIP() << "run only as another computer";
    auto c = ServerProva::Connetti(qEnvironmentVariable("LIQ_FIGLIO_DATABASE"));
    c->Autocommit(false);
    c->Esegui(presa);
    ComputerFigli::PrimaDelVia();
    c->Rollback();
}

// What another session holds while a save runs, taken in its own open
// transaction until Lascia: on a second connection of this process, or by
// another computer (ServerPresaAltruiFiglio). Either way it is held once
// the constructor returns.
class PresaAltrui {
public:
    PresaAltrui(const QString& database, const QString& presa, bool altroComputer) {
        if (!altroComputer) {
            c_ = ServerProva::Connetti(database);
            c_->Autocommit(false);
            c_->Esegui(presa);
            return;
        }
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("LIQ_FIGLIO_PRESA"), presa);
        e.insert(QStringLiteral("LIQ_FIGLIO_DATABASE"), database);
        p_.setProcessEnvironment(e);
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ServerPresaAltruiFiglio.TieneFinoAlVia")});
        // Its word that it holds it (ten minutes only stop a hung run).
        while (!uscita_.contains(QStringLiteral("PRONTO\n")) && p_.state() != QProcess::NotRunning && p_.waitForReadyRead(600000))
            uscita_ += QString::fromUtf8(p_.readAll());
        EXPECT_TRUE(Tenuta()) << uscita_.toStdString();
    }
    ~PresaAltrui() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.kill();
        p_.waitForFinished();
    }
    bool Tenuta() const { return c_ || uscita_.contains(QStringLiteral("PRONTO\n")); }
    PresaAltrui(const PresaAltrui&) = delete;
    PresaAltrui& operator=(const PresaAltrui&) = delete;

    // Let go: back from here, nothing of it is held any longer (the other
    // computer's transaction ended and so did the process).
    void Lascia() {
        if (c_) {
            c_->Rollback();
            c_.reset();
            return;
        }
        p_.write("via\n");
        EXPECT_TRUE(p_.waitForBytesWritten(600000));
        p_.closeWriteChannel();
        EXPECT_TRUE(p_.waitForFinished(600000));
        uscita_ += QString::fromUtf8(p_.readAll());
        EXPECT_EQ(p_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p_.exitCode(), 0) << uscita_.toStdString();
    }

private:
    std::unique_ptr<Odbc::Connessione> c_;
    QProcess p_;
    QString uscita_;
};

// Another session holds what a save needs: the staff member's rows read
// FOR UPDATE (from this process, and from another computer running at the
// same time), the table of those rows locked whole, function 3's settings
// row, or the school's settings in PERS. F9 on the staff record, on mask 30
// and on function 3 waits for it as long as for the record's own lock and
// no longer: the archive is said busy once that bound has passed, the
// typing stays, nothing is written (function 3's rows neither, when PERS
// refused the settings that go with them). Once the other session lets
// go, the same save goes through, once.
TEST_F(ServerSalvataggiInterrotti, WhatAnotherSessionHoldsMakesASaveBusyAfterItsBound) {
    INPS_DS22::RegistraAzioni();
    Servizio::RegistraAzioni();
    // Function 3 reads and writes the school's settings in PERS, as the
    // program does over the server.
    const ServerProva::ImpostazioniSulServer impostazioni;
    // A wait without end would meet this guard and say something else.
    TabelleCollegate::ConnessioneImpostata(QString::fromLatin1(PGLibreria::kConnessioneProcedura))->Esegui("SET statement_timeout = '120s'");
    env().DatabaseControllo->Esegui("SET statement_timeout = '120s'");
    const auto sulServer = [&](const QString& sql, const QVariantList& p = {}) { return server_->Scalare(sql, p).toString(); };
    struct Finestra {
        std::unique_ptr<VistaProva> vista, vistaGenitore;
        std::unique_ptr<Mask> genitore, m;
        Mask* figlia = nullptr;
        Mask& maschera() { return figlia ? *figlia : *m; }
    };
    struct Caso {
        const char* nome;
        QString blocco;   // what the other session holds, in its transaction
        std::function<void(Finestra&)> apri;
        const char* campo;
        std::function<void(Mask&)> salva;
        std::function<bool(Mask&)> salvata;
        std::function<QString()> valore;
        std::function<int(const QString&)> volte;   // the rows holding a typed text
        const char* database = "PRGPAX";             // where the other session holds it
        bool altroComputer = false;                  // held by another process
    };
    const auto scheda = [&](Finestra& f) {
        f.vista = std::make_unique<VistaProva>();
        f.m = Scheda(kNeri, *f.vista);
    };
    const auto f9 = [&](Mask& m) { Tasto(m, kF9); };
    // The rows those saves rewrite are there to be held: mask 30's is the
    // person's DS 86/88 row of the form's year.
    server_->Esegui("INSERT INTO \"LIQ\" (kodip, trek, numvox, s1) VALUES (?, 'DS8688', ?, 'prima')", {kNeri, Mask17::AnnoModello});
    // Function 3's name row, a text setting as the program writes one, and
    // a setting of the school in PERS.
    server_->Esegui("INSERT INTO \"TGenerica\" (stcode1, stdesc, alpha, help) VALUES ('NomeScuola', '(a) NomeScuola', 'LICEO DINI', 'x')");
    ServerProva::Connetti("Varnelo")->Esegui("INSERT INTO \"PERS\" (\"Kod\", \"Kampo\") VALUES ('NomePreside', 'ANNA BIANCHI')");
    const auto nota = [&] { return sulServer("SELECT nota FROM \"LIQ\" WHERE kodip = ? AND trek = 'N' AND numvox = 1", {kNeri}); };
    const auto note = [&](const QString& t) {
        return server_->Scalare("SELECT count(*) FROM \"LIQ\" WHERE kodip = ? AND nota = ?", {kNeri, t}).toInt();
    };
    const auto funzione3 = [&](Finestra& f) {
        f.vista = std::make_unique<VistaProva>();
        f.m = Apri(3003, *f.vista);
    };
    const auto nomeScuola = [&] { return sulServer("SELECT alpha FROM \"TGenerica\" WHERE stcode1 = 'NomeScuola'"); };
    const auto nomi = [&](const QString& t) {
        return server_->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE alpha = ?", {t}).toInt();
    };
    const QString righeTenute = QStringLiteral("SELECT 1 FROM \"LIQ\" WHERE kodip = %1 FOR UPDATE").arg(kNeri);
    const Caso casi[] = {
        {"staff record, the staff member's rows held", righeTenute, scheda, "Nota1", f9, [](Mask& m) { return m.Level() == 1; }, nota, note},
        {"staff record, the staff member's rows held by another computer", righeTenute, scheda, "Nota1", f9,
         [](Mask& m) { return m.Level() == 1; }, nota, note, "PRGPAX", true},
        {"staff record, the table locked whole", QStringLiteral("LOCK TABLE \"LIQ\""), scheda, "Nota1", f9,
         [](Mask& m) { return m.Level() == 1; }, nota, note},
        {"mask 30, the staff member's rows held", righeTenute,
         [&](Finestra& f) {
             f.vistaGenitore = std::make_unique<VistaProva>();
             f.genitore = Apri(14, *f.vistaGenitore);
             f.genitore->Data().Add("KODIP", kNeri);
             f.genitore->Data().Add("Codice", QStringLiteral("NERI GIULIA"));
             ASSERT_TRUE(ApriFiglia(*f.genitore, 30));
             f.figlia = figlie.back().get();
             Esegui(*f.figlia);
         },
         "DX1", [](Mask& m) { Customs::EseguiCustom(m, 484); }, [&](Mask&) { return figlieViste.back()->scaricata; },
         [&] { return sulServer("SELECT s1 FROM \"LIQ\" WHERE kodip = ? AND trek = 'DS8688' AND numvox = ?", {kNeri, Mask17::AnnoModello}); },
         [&](const QString& t) {
             return server_->Scalare("SELECT count(*) FROM \"LIQ\" WHERE kodip = ? AND trek = 'DS8688' AND s1 = ?", {kNeri, t}).toInt();
         }},
        {"function 3, its name row held", QStringLiteral("SELECT 1 FROM \"TGenerica\" WHERE stcode1 = 'NomeScuola' FOR UPDATE"), funzione3,
         "NomeScuola", f9, [](Mask& m) { return m.IsUnloaded(); }, nomeScuola, nomi},
        // The rows are written first and wait, uncommitted, for the
        // settings: refused, they go back with them.
        {"function 3, the school's settings held by another computer", QStringLiteral("SELECT 1 FROM \"PERS\" FOR UPDATE"), funzione3,
         "NomeScuola", f9, [](Mask& m) { return m.IsUnloaded(); }, nomeScuola, nomi, "Varnelo", true},
    };
    int n = 0;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const QString nuovo = QStringLiteral("TENUTO%1").arg(++n);
        Finestra f;
        c.apri(f);
        ASSERT_FALSE(HasFatalFailure());
        Mask& m = f.maschera();
        m.SetStrFast(QString::fromLatin1(c.campo), nuovo);
        const QString prima = c.valore();
        PresaAltrui altro(QString::fromLatin1(c.database), c.blocco, c.altroComputer);
        ASSERT_TRUE(altro.Tenuta());
        stampa.registratore.messaggi.clear();
        QElapsedTimer attesa;
        attesa.start();
        c.salva(m);
        // Bounded as the record's lock is: said once that wait is over, and
        // far from the guard's two minutes on a busy machine.
        EXPECT_GE(attesa.elapsed(), Dao::kAttesaBloccoMs);
        EXPECT_LT(attesa.elapsed(), 60000);
        ASSERT_EQ(messaggi().size(), 1u);
        EXPECT_EQ(Ultimo(), RigheCaricate::MessaggioOccupato());
        EXPECT_FALSE(c.salvata(m)) << "the window stays open";
        EXPECT_EQ(Testo(m, QString::fromLatin1(c.campo)), nuovo) << "the typing stays";
        EXPECT_TRUE(ServerProva::ConnessioniInTransazione().size() == 1) << ServerProva::ConnessioniInTransazione().join("\n").toStdString();

        altro.Lascia();
        // Read once the other session let go: a table it locked whole keeps
        // this test's own read waiting too.
        EXPECT_EQ(c.valore(), prima) << "nothing written";
        EXPECT_EQ(c.volte(nuovo), 0) << "nothing written";
        stampa.registratore.messaggi.clear();
        c.salva(m);
        EXPECT_TRUE(messaggi().empty()) << Ultimo().toStdString();
        EXPECT_TRUE(c.salvata(m));
        EXPECT_EQ(c.valore(), nuovo);
        EXPECT_EQ(c.volte(nuovo), 1) << "saved once";
    }
}

// The network back, but the server refuses the new connections for a
// reason of its own (the program's role may no longer log in): the clerk is
// told that reason at once, not that the server does not answer; "Si'"
// tries again for a few seconds before the box comes back, "No" closes. (A
// user logged in elsewhere meanwhile is no refusal: the reconnection
// completes read-only.)
TEST_F(ServerSalvataggiInterrotti, AReconnectionRefusedForAReasonSaysTheReason) {
    // A refusal is told at once; were it taken for a server that does not
    // answer, the box would come after the wait.
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    auto superutente = ServerProva::ConnettiSuperutente(QStringLiteral("postgres"));
    superutente->Esegui("ALTER ROLE vruser NOLOGIN");
    struct RiammettiRuolo {
        Odbc::Connessione& c;
        ~RiammettiRuolo() {
            try {
                c.Esegui("ALTER ROLE vruser LOGIN");
            } catch (const Odbc::Errore& e) {
                ADD_FAILURE() << "the program's role could not log in again: " << e.what();
            }
        }
    } riammetti{*superutente};
    rete_->TagliaTutto();
    int scatole = 0;
    QElapsedTimer orologio;
    orologio.start();
    std::vector<qint64> quando;
    stampa.registratore.RispondiCon([&](const Sistema::Messaggio& m) {
        if (m.pulsanti != Sistema::Pulsanti::SiNo) return Sistema::Risposta::OK;
        quando.push_back(orologio.elapsed());
        return ++scatole == 1 ? Sistema::Risposta::Si : Sistema::Risposta::No;
    });
    EXPECT_THROW(Customs::EseguiProtetto([&] { utente().Scalare("SELECT COUNT(*) FROM Anagrafe"); }, nullptr), Sistema::ProgrammaTerminato);
    stampa.registratore.RispondiCon({});
    EXPECT_EQ(scatole, 2) << "asked again after the first try again";
    // Enter tries again for a few seconds (the reconnection's wait, here
    // shortened) before the box comes back.
    if (quando.size() == 2) {
        EXPECT_GE(quando[1] - quando[0], 1500);
    }
    ASSERT_EQ(messaggi().size(), 3u) << "the box twice, then the end";
    for (size_t i = 0; i < 2; ++i) {
        const QString& t = messaggi()[i].testo;
        EXPECT_TRUE(t.startsWith("Il collegamento al server non si e' potuto ripristinare: il server non accetta l'utente del programma."))
            << t.toStdString();
        EXPECT_FALSE(t.contains("non risponde")) << t.toStdString();
        EXPECT_TRUE(t.contains("Si' (Invio): riprovare il collegamento al server.")) << t.toStdString();
    }
    EXPECT_TRUE(Ultimo().contains("La procedura viene chiusa")) << Ultimo().toStdString();
}

}  // namespace
