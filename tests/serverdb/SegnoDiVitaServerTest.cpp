// A computer's sign of life follows the computer through what the server
// does to its sessions, and a restore made elsewhere is recognised: with
// real processes (the test binary started again as other computers, each
// with the program's own handling of lost connections) and the test
// cluster itself restarted.
// - a computer sitting idle while the server restarts, or while only its
//   login's session is ended, takes its sign of life again within the
//   renewal period, and meanwhile a start and a login of its user elsewhere
//   and a restore from another computer all still see it (refused, naming
//   it; never "* INTERROTTO *");
// - a computer away from the server while another restores finds, at its
//   next action, that the office's data were replaced and what to do, and
//   the save of the window it had loaded before writes nothing;
// - a restore killed after its swap is told at its computer's next start;
// - a procedure lock (a restore's or an update's TOTALE) follows its
//   computer as its login does: held again after a restart or its session
//   ended, so no start elsewhere takes it for dead; written again after a
//   longer absence unless another computer took the lock meanwhile, which
//   its holder is then told.
#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "maintenance/DiskService.h"
#include "masks/Customs.h"
#include "network/PGLOGIN.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/CopiaServer.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGPelmatro.h"
#include "serverdb/SupportoDueUtentiServer.h"
#include "support/RadiceTemporanea.h"
#include "support/ProcessoRighe.h"
#include "support/Registratore.h"
#include "support/ServerProva.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <signal.h>

namespace {

// This process's start over the server as the program makes it, up to the
// login window.
bool avviaFinoAlLoginVita() { return AvviaFinoAlLogin(); }

// The messages a computer was told, each on one line.
QString rigaDetta(QString testo) { return testo.replace("\r\n", " | ").replace('\n', " | "); }

// Another computer, run as a process of its own: its user logged in (the
// program's handling of lost connections installed, as the program wires
// it), then what the parent asks, until told to end or killed. Every box
// it is shown comes out as a "DETTO" line.
TEST(ServerSegnoDiVitaFiglio, Computer) {
    if (qEnvironmentVariable("LIQ_FIGLIO_VITA") != QLatin1String("1")) GTEST_SKIP() << "run only as another computer";
    RadiceTemporanea radice;
    Registratore reg(Sistema::Risposta::Si);
    const Odbc::GestorePerdita gestore = Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa);
    const Odbc::Riconnessione riconnessione = Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione);
    const std::function<void(int)> pausa = std::exchange(PGLOGIN::Pausa(), [](int) {});
    QTextStream out(stdout);
    size_t detti = 0;
    const auto dici = [&] {
        for (; detti < reg.messaggi.size(); ++detti) out << "DETTO " << rigaDetta(reg.messaggi[detti].testo) << Qt::endl;
    };
    const bool dentro = avviaFinoAlLoginVita() && ServerProva::Accedi(qEnvironmentVariable("LIQ_FIGLIO_UTENTE"), "pw");
    if (dentro) PGLibreria::CollegaTabellePostGre();
    dici();
    out << (dentro ? "PRONTO" : "FUORI") << Qt::endl;
    std::unique_ptr<Dao::Recordset> finestra;
    QTextStream in(stdin);
    while (dentro) {
        const QString riga = in.readLine();
        if (riga.isNull() || riga == QLatin1String("FINE")) break;
        Dao::Database& db = *radice.env().UserDB;
        if (riga == QLatin1String("CARICA")) {
            // A window's record: read, and typed into, not yet saved.
            finestra = db.OpenRecordset("SELECT * FROM TGenerica WHERE StCode1 = 'VITA'");
            finestra->Edit();
            finestra->SetCampo("StDesc", "scritto prima");
            out << "CARICATO " << finestra->RecordCount() << Qt::endl;
        } else if (riga == QLatin1String("SALVA")) {
            // Its save, as an action of the program: the record and a new
            // row in one transaction.
            const bool fatto = Customs::EseguiProtetto(
                [&] {
                    Dao::InTransazione(db, [&] {
                        finestra->Update();
                        db.Execute("INSERT INTO TGenerica (StCode1, StDesc) VALUES ('NUOVA', 'dopo')");
                    });
                },
                nullptr);
            dici();
            out << "SALVATO " << (fatto ? 1 : 0) << " SOLALETTURA " << (radice.env().SoloLettura != 0 ? 1 : 0) << Qt::endl;
        } else if (riga == QLatin1String("LEGGI")) {
            // A read, as an action of the program.
            qint64 righe = -1;
            const bool fatto = Customs::EseguiProtetto([&] { righe = db.Scalare("SELECT count(*) FROM TGenerica").toLongLong(); }, nullptr);
            dici();
            out << "LETTO " << (fatto && righe > 0 ? 1 : 0) << " SOLALETTURA " << (radice.env().SoloLettura != 0 ? 1 : 0) << Qt::endl;
        } else if (riga == QLatin1String("BLOCCA")) {
            // The whole procedure's lock, as a restore or an update takes it.
            const bool fatto = Customs::EseguiProtetto([] { PGLibreria::BloccaProcedura("TOTALE"); }, nullptr);
            dici();
            out << "BLOCCATO " << (fatto ? 1 : 0) << Qt::endl;
        } else if (riga == QLatin1String("VERIFICA BLOCCO")) {
            // What the lock's holder asks before the work it protects.
            QString perso = "(errore)";
            Customs::EseguiProtetto([&] { perso = PGLibreria::BloccoPerso("TOTALE"); }, nullptr);
            dici();
            out << "BLOCCO " << (perso.isEmpty() ? QStringLiteral("TENUTO") : perso) << Qt::endl;
        } else if (riga == QLatin1String("COPIA")) {
            // The backup's question whether the server is free.
            const bool libero = PGLibreria::VerificaServerOccupato("la copia di salvataggio del server");
            dici();
            out << "COPIA LIBERO " << (libero ? 1 : 0) << Qt::endl;
        } else if (riga.startsWith(QLatin1String("RIPRISTINA "))) {
            // A restore, killed as soon as its swap is committed.
            CopiaServer::ImpostaGuasto([](const QString& passo) {
                if (passo == QLatin1String("scambiato")) ::raise(SIGKILL);
            });
            CopiaServer::RipristinaDumpPostGre(riga.mid(11));
            dici();
            out << "RIPRISTINO FINITO" << Qt::endl;
        }
    }
    if (dentro) PGLibreria::EsciDaBlok();
    PGLOGIN::Pausa() = pausa;
    Odbc::ImpostaGestorePerdita(gestore);
    Odbc::ImpostaRiconnessione(riconnessione);
}

// One other computer started by the parent.
class AltroComputer : public ProcessoRighe {
public:
    AltroComputer(const QString& computer, const QString& utente)
        : ProcessoRighe(QCoreApplication::applicationFilePath(), {"--gtest_filter=ServerSegnoDiVitaFiglio.Computer"},
                        ambiente(computer, utente)) {}
    // What it was told so far.
    QStringList Detti() const { return Righe("DETTO "); }

private:
    static QProcessEnvironment ambiente(const QString& computer, const QString& utente) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LIQ_FIGLIO_VITA", "1");
        env.insert("VARNELO_COMPUTER", computer);
        env.insert("LIQ_FIGLIO_UTENTE", utente);
        return env;
    }
};

class ServerSegnoDiVita : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        controllo = PreparaServerDueUtenti();
        ServerProva::Connetti("PRGPAX")->Esegui("INSERT INTO \"TGenerica\" (stcode1, stdesc) VALUES ('VITA', 'originale')");
        vecchiaPausa = std::exchange(PGLOGIN::Pausa(), [](int) {});
    }
    void TearDown() override {
        if (!pronto_) return;
        altri.clear();
        PGLOGIN::Pausa() = vecchiaPausa;
        CopiaServer::ImpostaGuasto({});
        controllo.reset();
        LasciaServerDueUtenti();
    }
    AltroComputer& Altro(const QString& computer, const QString& utente) {
        altri.push_back(std::make_unique<AltroComputer>(computer, utente));
        return *altri.back();
    }
    // The test's own connection again (a restart ended it).
    qint64 conta(const QString& sql, const QVariantList& p = {}) {
        controllo = ServerProva::Connetti("Varnelo");
        return controllo->Scalare(sql, p).toLongLong();
    }
    // The server session holding the sign of life of login row `id`; 0 when none.
    qint64 tenitore(qint64 id) {
        controllo = ServerProva::Connetti("Varnelo");
        return TenitorePresenza(*controllo, id);
    }
    // The ways a session holding a sign of life is lost: the whole server
    // restarted (only with a cluster of the test's own), or that one
    // session ended (`sessione`: whose, as the case names it).
    struct Perdita {
        const char* nome;
        std::function<bool(qint64 sessione)> togli;
    };
    std::vector<Perdita> Perdite(const char* sessione) {
        std::vector<Perdita> v;
        if (!qEnvironmentVariable("LIQ_PG_DIR").isEmpty()) v.push_back({"the server restarted", [](qint64) { return ServerProva::Riavvia(); }});
        v.push_back({sessione, [this](qint64 pid) {
                         return conta("SELECT CAST(pg_terminate_backend(CAST(? AS integer), 10000) AS integer)", {pid}) == 1;
                     }});
        return v;
    }
    QStringList Messaggi() const {
        QStringList v;
        for (const auto& m : reg.messaggi) v << rigaDetta(m.testo);
        return v;
    }

    bool pronto_ = false;
    RadiceTemporanea radice;
    std::unique_ptr<Odbc::Connessione> controllo;
    std::vector<std::unique_ptr<AltroComputer>> altri;
    Registratore reg{Sistema::Risposta::Si};
    std::function<void(int)> vecchiaPausa;
};

// ANNA sits idle on SECONDO-PC; her login's session goes (the whole server
// restarted, or that one session ended). At once, before she has had the
// time to renew it, this computer starts, tries ANNA's login (refused),
// logs in as MARIO and tries a restore (refused, naming her), and its list
// of who is connected shows her alive; meanwhile she has her sign of life
// again, on a new session, within the renewal period, her login row the
// same. On the program before the watch her lock stayed lost until her
// next action: the start cleaned her row, ANNA got in here, and the
// restore ran.
TEST_F(ServerSegnoDiVita, AComputerKeepsItsSignOfLifeThroughARestartOrItsSessionEnded) {
    // The dump the refused restore would have read: it never opens it.
    const QString dump = radice.percorso("mai_letto.DMP");
    for (const Perdita& c : Perdite("only the login's session ended")) {
        SCOPED_TRACE(c.nome);
        AltroComputer& anna = Altro("SECONDO-PC", "ANNA");
        ASSERT_FALSE(anna.Attendi("PRONTO").isEmpty());
        const qint64 id = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='ANNA'");
        ASSERT_TRUE(ServerProva::Quando([&] { return tenitore(id) != 0; }));
        const qint64 prima = tenitore(id);

        // When her session went, by the server's clock.
        const QString tolta = controllo->Scalare("SELECT CAST(clock_timestamp() AS text)").toString();
        ASSERT_TRUE(c.togli(prima));
        reg.messaggi.clear();
        ASSERT_TRUE(avviaFinoAlLoginVita());
        EXPECT_FALSE(ServerProva::Accedi("ANNA", "pw")) << "ANNA's start elsewhere is refused";
        EXPECT_TRUE(Messaggi().join('\n').contains(QString::fromUtf8("l'utente ANNA è già collegato"))) << Messaggi().join('\n').toStdString();
        ASSERT_TRUE(ServerProva::Accedi("MARIO", "pw"));
        PGLibreria::CollegaTabellePostGre();
        reg.messaggi.clear();
        EXPECT_FALSE(CopiaServer::RipristinaDumpPostGre(dump));
        ASSERT_EQ(reg.messaggi.size(), 1u) << Messaggi().join('\n').toStdString();
        EXPECT_TRUE(reg.messaggi[0].testo.startsWith(QString::fromUtf8(DiskService::kAltriComputerCollegati)));
        EXPECT_TRUE(reg.messaggi[0].testo.contains("ANNA (su SECONDO-PC)")) << Messaggi().join('\n').toStdString();
        EXPECT_EQ(PGLibreria::AltriCollegati().join(", ").toStdString(), "ANNA (su SECONDO-PC)") << "function 23 and the backup box see her alive";

        // Her sign of life on a session of its own again, in the time the
        // others gave her; the login row the one she logged in with.
        EXPECT_TRUE(ServerProva::Quando([&] { return tenitore(id) != 0 && tenitore(id) != prima; }));
        // Her new session began soon after the old one went, by the
        // server's clock (however long this computer's own steps took
        // meanwhile): her watch found out at a look, not after the
        // network's minute of keepalives.
        EXPECT_LT(conta("SELECT CAST(1000 * extract(epoch FROM backend_start - CAST(? AS timestamptz)) AS bigint) FROM pg_stat_activity "
                        "WHERE pid = CAST(? AS integer)",
                        {tolta, tenitore(id)}),
                  60000)
            << "taken again soon";
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='ANNA'"), 1);
        EXPECT_TRUE(anna.Detti().isEmpty()) << anna.Detti().join('\n').toStdString();

        // The next case starts afresh: both leave as the program leaves.
        anna.Scrivi("FINE");
        EXPECT_TRUE(anna.Finito(120000));
        PGLibreria::EsciDaBlok();
        radice.env().ConnessioneSessione.reset();
        altri.clear();
    }
}

// ANNA loaded a record and typed into it; her computer then lost the server
// (suspended, its sessions ended) for longer than the renewal period, so
// a start here found her gone, and MARIO restored the backup set taken
// before. Back, ANNA's watch takes her login again; her save, the next
// action, is told the data were replaced and what to do, and writes
// nothing: the record, unchanged by the restore, keeps the set's value,
// and no new row appears. On the program before, the save went into the
// restored database unremarked.
TEST_F(ServerSegnoDiVita, AComputerBackAfterARestoreElsewhereIsToldAndWritesNothing) {
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    ASSERT_EQ(PGPelmatro::DumpPostGre("PRGLIQ", dump, 0), 0);
    AltroComputer& anna = Altro("SECONDO-PC", "ANNA");
    ASSERT_FALSE(anna.Attendi("PRONTO").isEmpty());
    anna.Scrivi("CARICA");
    EXPECT_EQ(anna.Attendi("CARICATO").toStdString(), "CARICATO 1");

    anna.Ferma();
    conta("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity WHERE usename = 'vruser' AND pid <> pg_backend_pid()");
    ASSERT_TRUE(avviaFinoAlLoginVita());
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"Utente\"='ANNA'"), 0) << "gone past the renewal period: cleaned";
    ASSERT_TRUE(ServerProva::Accedi("MARIO", "pw"));
    PGLibreria::CollegaTabellePostGre();
    reg.messaggi.clear();
    ASSERT_TRUE(CopiaServer::RipristinaDumpPostGre(dump)) << Messaggi().join('\n').toStdString();
    EXPECT_TRUE(reg.messaggi.back().testo.startsWith("Ripristino eseguito")) << Messaggi().join('\n').toStdString();

    anna.Riprendi();
    anna.Scrivi("SALVA");
    EXPECT_EQ(anna.Attendi("SALVATO").toStdString(), "SALVATO 0 SOLALETTURA 1");
    const QStringList detti = anna.Detti();
    ASSERT_FALSE(detti.isEmpty());
    EXPECT_TRUE(detti[0].contains("sostituiti da un ripristino") && detti[0].contains("riavviarla")) << detti.join('\n').toStdString();
    // The save's own failure in words too, no server state or text.
    for (const QString& d : detti) EXPECT_FALSE(d.contains("SQLSTATE") || d.contains("read-only")) << d.toStdString();
    auto procedura = ServerProva::Connetti("PRGPAX");
    EXPECT_EQ(procedura->Scalare("SELECT stdesc FROM \"TGenerica\" WHERE stcode1 = 'VITA'").toString().toStdString(), "originale");
    EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE stcode1 = 'NUOVA'").toInt(), 0);
    // Her login taken again meanwhile, as the watch takes it.
    EXPECT_TRUE(ServerProva::Quando([&] {
        return conta("SELECT count(*) FROM \"BLOK\" b JOIN \"Connect\" x ON x.\"BlokID\" = b.\"ID\" WHERE b.\"Utente\"='ANNA'") == 1;
    }));
}

// ANNA's computer lost its login's session, or every session it had, and
// stayed away (suspended) past the renewal period; a start here found her
// gone and she logged in here. Back, her computer may not take the login
// again: at the clerk's next action it says why, in words, goes on
// read-only, and its windows still read (a read that found its own
// connection lost runs on a new one, which the server keeps read-only).
// On the program before, the reason went only to the log, at the
// computer's first lost statement, which then waited for the server and
// ended the program with "Il server non risponde.".
TEST_F(ServerSegnoDiVita, AComputerWhoseUserLoggedInElsewhereMeanwhileIsToldWhy) {
    const struct {
        const char* nome;
        bool tutte;   // every session of hers ended, not only the login's
    } casi[] = {{"only the login's session ended", false}, {"every session of hers ended", true}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        AltroComputer& anna = Altro("SECONDO-PC", "ANNA");
        ASSERT_FALSE(anna.Attendi("PRONTO").isEmpty());
        const qint64 id = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='ANNA'");
        ASSERT_TRUE(ServerProva::Quando([&] { return tenitore(id) != 0; }));
        anna.Ferma();
        if (c.tutte)
            conta("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity WHERE usename = 'vruser' AND pid <> pg_backend_pid()");
        else
            conta("SELECT CAST(pg_terminate_backend(CAST(? AS integer), 10000) AS integer)", {tenitore(id)});
        ASSERT_TRUE(avviaFinoAlLoginVita());
        ASSERT_TRUE(ServerProva::Accedi("ANNA", "pw"));
        PGLibreria::CollegaTabellePostGre();
        anna.Riprendi();
        // Her actions, until one is told (her watch finds out in its own time).
        QString letto;
        ASSERT_TRUE(ServerProva::Quando([&] {
            anna.Scrivi("LEGGI");
            letto = anna.Attendi("LETTO");
            return !anna.Detti().isEmpty() || letto.isEmpty();
        }));
        EXPECT_EQ(letto.toStdString(), "LETTO 1 SOLALETTURA 1");
        const QStringList detti = anna.Detti();
        ASSERT_EQ(detti.size(), 1) << detti.join('\n').toStdString();
        EXPECT_TRUE(detti[0].contains("l'utente ANNA di questo computer e' ora collegato da un altro computer (" + Libreria::NomeComputer() +
                                      ")"))
            << detti[0].toStdString();
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='ANNA'"), 1) << "her login here, only";

        // Her window's save writes nothing, and says so in words.
        anna.Scrivi("CARICA");
        EXPECT_EQ(anna.Attendi("CARICATO").toStdString(), "CARICATO 1");
        anna.Scrivi("SALVA");
        EXPECT_EQ(anna.Attendi("SALVATO").toStdString(), "SALVATO 0 SOLALETTURA 1");
        for (const QString& d : anna.Detti()) EXPECT_FALSE(d.contains("SQLSTATE") || d.contains("read-only")) << d.toStdString();
        EXPECT_EQ(ServerProva::Connetti("PRGPAX")->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE stcode1 = 'NUOVA'").toInt(), 0);

        anna.Scrivi("FINE");
        EXPECT_TRUE(anna.Finito(120000));
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOGIN' AND \"Utente\"='ANNA'"), 1)
            << "her leaving there takes nothing of her login here";
        PGLibreria::EsciDaBlok();
        radice.env().ConnessioneSessione.reset();
        radice.env().DatabaseControllo.reset();
        TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);
        altri.clear();
    }
}

// MARIO's restore on TERZO-PC is killed right after its swap: the data are
// the set's, and the next start of that computer says the restore was
// done and where the replaced database stays (a start of another computer
// has nothing to say of it). On the program before, no start said it.
TEST_F(ServerSegnoDiVita, ARestoreKilledAfterItsSwapIsToldAtTheNextStart) {
    const QString dump = PGLibreria::NomeFileDumpPostGre();
    ASSERT_EQ(PGPelmatro::DumpPostGre("PRGLIQ", dump, 0), 0);
    ServerProva::Connetti("PRGPAX")->Esegui("UPDATE \"TGenerica\" SET stdesc = 'cambiato' WHERE stcode1 = 'VITA'");
    {
        AltroComputer& terzo = Altro("TERZO-PC", "MARIO");
        ASSERT_FALSE(terzo.Attendi("PRONTO").isEmpty());
        terzo.Scrivi("RIPRISTINA " + dump);
        EXPECT_TRUE(terzo.Finito(300000));
    }
    EXPECT_EQ(ServerProva::Connetti("PRGPAX")->Scalare("SELECT stdesc FROM \"TGenerica\" WHERE stcode1 = 'VITA'").toString().toStdString(),
              "originale");
    const QStringList conservati = PGLibreria::DatabaseConservati(*ServerProva::Connetti("postgres"));
    ASSERT_EQ(conservati.size(), 1);

    // Another computer's start: nothing to say.
    reg.messaggi.clear();
    ASSERT_TRUE(avviaFinoAlLoginVita());
    EXPECT_TRUE(reg.messaggi.empty()) << Messaggi().join('\n').toStdString();
    radice.env().DatabaseControllo.reset();
    TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);

    AltroComputer& dopo = Altro("TERZO-PC", "MARIO");
    ASSERT_FALSE(dopo.Attendi("PRONTO").isEmpty());
    const QStringList detti = dopo.Detti();
    ASSERT_EQ(detti.size(), 1) << detti.join('\n').toStdString();
    EXPECT_TRUE(detti[0].startsWith("Ripristino eseguito.")) << detti[0].toStdString();
    EXPECT_TRUE(detti[0].contains("resta sul server come " + conservati[0] + " fino al prossimo ripristino")) << detti[0].toStdString();
    EXPECT_EQ(conta("SELECT count(*) FROM \"Konvert\" WHERE \"Proc\" = 'RSTPRGLIQ'"), 0) << "told once";
}

// ANNA holds the whole procedure's lock on SECONDO-PC (a restore or an
// update of hers under way) and sits idle; the session holding its sign of
// life goes (the server restarted, or that session ended). At once, before
// she has had the time to renew it, this computer's start is refused as
// busy, and the cleanup of dead locks leaves her row alone; MARIO, logged
// in on TERZO-PC before, is refused a restore and a backup, naming her.
// Her lock is held again, on a session of its own, the same row. On the
// program before, the lock's sign of life was the control connection's
// and was never taken again: the start here judged it dead after the
// renewal period, removed her row and came in while she worked under it.
TEST_F(ServerSegnoDiVita, AProcedureLockFollowsItsComputerThroughARestartOrItsSessionEnded) {
    const QString dump = radice.percorso("mai_letto.DMP");
    for (const Perdita& c : Perdite("only the lock's session ended")) {
        SCOPED_TRACE(c.nome);
        AltroComputer& mario = Altro("TERZO-PC", "MARIO");
        ASSERT_FALSE(mario.Attendi("PRONTO").isEmpty());
        AltroComputer& anna = Altro("SECONDO-PC", "ANNA");
        ASSERT_FALSE(anna.Attendi("PRONTO").isEmpty());
        anna.Scrivi("BLOCCA");
        ASSERT_EQ(anna.Attendi("BLOCCATO").toStdString(), "BLOCCATO 1");
        const qint64 id = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"BLK\"='TOTALE' AND \"Utente\"='ANNA'");
        ASSERT_NE(id, 0);
        ASSERT_TRUE(ServerProva::Quando([&] { return tenitore(id) != 0; }));
        const qint64 prima = tenitore(id);

        ASSERT_TRUE(c.togli(prima));
        reg.messaggi.clear();
        EXPECT_THROW(avviaFinoAlLoginVita(), Sistema::ProgrammaTerminato) << "the start here is refused while she holds the lock";
        EXPECT_EQ(Messaggi(), QStringList{QString::fromUtf8("In questo momento il server è occupato")});
        PGLibreria::PulisciBlocchiScaduti();
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" b JOIN \"Connect\" x ON x.\"BlokID\" = b.\"ID\" WHERE b.\"ID\" = CAST(? AS integer)", {id}),
                  1)
            << "her lock row, with its Connect row, left alone";

        mario.Scrivi("RIPRISTINA " + dump);
        ASSERT_FALSE(mario.Attendi("RIPRISTINO FINITO").isEmpty());
        mario.Scrivi("COPIA");
        EXPECT_EQ(mario.Attendi("COPIA LIBERO").toStdString(), "COPIA LIBERO 0");
        const QStringList detti = mario.Detti();
        ASSERT_EQ(detti.size(), 2) << detti.join('\n').toStdString();
        EXPECT_TRUE(detti[0].startsWith(QString::fromUtf8(DiskService::kAltriComputerCollegati))) << detti[0].toStdString();
        for (const QString& d : detti) {
            EXPECT_TRUE(d.contains("ANNA (su SECONDO-PC)")) << d.toStdString();
            EXPECT_FALSE(d.contains("INTERROTTO")) << d.toStdString();
        }

        // Her lock on a session of its own again, the same row; she was
        // told nothing, and her lock is hers.
        EXPECT_TRUE(ServerProva::Quando([&] { return tenitore(id) != 0 && tenitore(id) != prima; }));
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOCK'"), 1);
        anna.Scrivi("VERIFICA BLOCCO");
        EXPECT_EQ(anna.Attendi("BLOCCO").toStdString(), "BLOCCO TENUTO");
        EXPECT_TRUE(anna.Detti().isEmpty()) << anna.Detti().join('\n').toStdString();

        anna.Scrivi("FINE");
        mario.Scrivi("FINE");
        EXPECT_TRUE(anna.Finito(120000));
        EXPECT_TRUE(mario.Finito(120000));
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\""), 0) << "both left as the program leaves";
        radice.env().DatabaseControllo.reset();
        TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);
        altri.clear();
    }
}

// ANNA holds the whole procedure's lock, and her computer is away from the
// server (suspended, its sessions ended) past the renewal period: a start
// here finds her gone and cleans her rows. Back, her computer writes her
// lock again when nobody took it meanwhile; when MARIO took it here
// meanwhile, hers is not written again (one lock, one live holder), and
// what the holder asks before its work says whose the lock is now. On the
// program before, her lock was never taken again: the row was left gone,
// and her run went on as if it held it.
TEST_F(ServerSegnoDiVita, AProcedureLockLostWhileAwayIsWrittenAgainOnlyWhenNobodyTookIt) {
    const struct {
        const char* nome;
        bool presoQui;
    } casi[] = {{"nobody took it meanwhile", false}, {"MARIO took it here meanwhile", true}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        AltroComputer& anna = Altro("SECONDO-PC", "ANNA");
        ASSERT_FALSE(anna.Attendi("PRONTO").isEmpty());
        anna.Scrivi("BLOCCA");
        ASSERT_EQ(anna.Attendi("BLOCCATO").toStdString(), "BLOCCATO 1");
        const qint64 id = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Utente\"='ANNA'");
        ASSERT_TRUE(ServerProva::Quando([&] { return tenitore(id) != 0; }));

        anna.Ferma();
        conta("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity WHERE usename = 'vruser' AND pid <> pg_backend_pid()");
        reg.messaggi.clear();
        ASSERT_TRUE(avviaFinoAlLoginVita()) << Messaggi().join('\n').toStdString();
        EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"Utente\"='ANNA'"), 0) << "gone past the renewal period: cleaned";
        ASSERT_TRUE(ServerProva::Accedi("MARIO", "pw"));
        if (c.presoQui) PGLibreria::BloccaProcedura("TOTALE");
        anna.Riprendi();

        // Her login is back either way (MARIO is another user).
        ASSERT_TRUE(ServerProva::Quando([&] {
            return conta("SELECT count(*) FROM \"BLOK\" b JOIN \"Connect\" x ON x.\"BlokID\" = b.\"ID\" WHERE b.\"Utente\"='ANNA' "
                         "AND b.\"TREK\"='LOGIN'") == 1;
        }));
        anna.Scrivi("VERIFICA BLOCCO");
        const QString verifica = anna.Attendi("BLOCCO");
        const qint64 suoi = conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Utente\"='ANNA'");
        if (c.presoQui) {
            EXPECT_EQ(verifica.toStdString(),
                      ("BLOCCO il blocco TOTALE della procedura e' ora di MARIO (su " + Libreria::NomeComputer() + ")").toStdString());
            EXPECT_EQ(suoi, 0) << "never two live holders of one lock";
            EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Utente\"='MARIO'"), 1);
            EXPECT_EQ(PGLibreria::BloccoPerso("TOTALE").toStdString(), "") << "MARIO's lock stays his";
        } else {
            EXPECT_EQ(verifica.toStdString(), "BLOCCO TENUTO");
            EXPECT_EQ(suoi, 1);
            const qint64 nuovo = conta("SELECT \"ID\" FROM \"BLOK\" WHERE \"TREK\"='LOCK' AND \"Utente\"='ANNA'");
            EXPECT_NE(tenitore(nuovo), 0) << "written again, alive";
            reg.messaggi.clear();
            EXPECT_THROW(avviaFinoAlLoginVita(), Sistema::ProgrammaTerminato) << "a start is refused as busy again";
        }
        EXPECT_TRUE(anna.Detti().isEmpty()) << anna.Detti().join('\n').toStdString();

        anna.Scrivi("FINE");
        EXPECT_TRUE(anna.Finito(120000));
        if (c.presoQui) PGLibreria::SbloccaProcedura("TOTALE");
        PGLibreria::EsciDaBlok();
        radice.env().ConnessioneSessione.reset();
        radice.env().DatabaseControllo.reset();
        TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);
        altri.clear();
        // The next case starts afresh.
        controllo = ServerProva::Connetti("Varnelo");
        controllo->Esegui("DELETE FROM \"Connect\"");
        controllo->Esegui("DELETE FROM \"BLOK\"");
    }
}

}  // namespace
