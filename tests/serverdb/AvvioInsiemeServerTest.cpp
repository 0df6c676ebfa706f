// Several computers of an office starting at once over the server, as real
// processes (the test binary started again as each computer): right after
// the set-up every start still has the archive's one-time alignment to do,
// and every one of them must reach the menu, none seeing the server's SQL,
// with the alignment's rows written once.
#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/SupportoAvvio.h"
#include "maintenance/Avvio.h"
#include "network/PGModuloRete.h"
#include "platform/Odbc.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "support/ComputerFigli.h"
#include "support/ProvaLunga.h"
#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr const char* kFiglio = "LIQ_PROVA_AVVIO_INSIEME";

// One computer of the office: its own suite root with the installed
// program, the server named in its registry, the server user's password
// setting, and the start-up road with the program's wiring to the menu,
// its clerk logging in with his own account (LIQ_PROVA_UTENTE). Skipped
// unless started by the test below.
class ServerAvvioInsiemeFiglio : public SupportoAvvio::RadiceProgramma {
protected:
    void SetUp() override {
        if (qEnvironmentVariable(kFiglio).isEmpty()) GTEST_SKIP() << "one computer of ServerAvvioInsieme";
        RadiceProgramma::SetUp();
        Ambiente& a = radice.env();
        QDir().mkpath(a.RootPath + "/Paxoria");
        QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
        QFile(a.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ServerProva::ScriviPasswordProgramma();
        Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), ServerProva::Server());
        PGLibreria::Registra();
        Avvio::ServiziRete s = Avvio::ImpostaServiziRete({});
        s.LoginServer = [] { return ServerProva::Accedi(qEnvironmentVariable("LIQ_PROVA_UTENTE"), "pw"); };
        Avvio::ImpostaServiziRete(s);
    }
};

TEST_F(ServerAvvioInsiemeFiglio, UnComputerSiAvvia) {
    ComputerFigli::PrimaDelVia();
    Ambiente& a = radice.env();
    try {
        Avvia();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the start stopped: " << e.what();
    }
    for (const auto& m : reg.messaggi) std::printf("MSG %s\n", m.testo.toUtf8().constData());
    EXPECT_TRUE(reg.messaggi.empty());
    EXPECT_TRUE(a.ReteV2);
    EXPECT_NE(Menu(), nullptr);
    if (Menu() && reg.messaggi.empty()) std::printf("AVVIATO\n");
    std::fflush(stdout);
    Chiudi();
    TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
    a.ConnessioneSessione.reset();
    a.DatabaseControllo.reset();
}

class ServerAvvioInsieme : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        Ambiente& a = radice.env();
        QDir().mkpath(a.RootPath + "/Paxoria");
        QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
        QFile(a.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    void TearDown() override {
        if (pronto_) ServerProva::Elimina({"Varnelo", "PRGPAX", "PRGLIQPRGLIQ"});
    }

    // The office's set-up as "liq --server-init" makes it, from this
    // root's archive, and a clerk's account for each computer (one user
    // logged in twice is refused by design).
    void InizializzaServer() {
        ServerProva::ScriviPasswordProgramma();
        ServerProva::Elimina({"Varnelo", "PRGPAX", "PRGLIQPRGLIQ"});
        QStringList uscita;
        ASSERT_EQ(PGModuloRete::InizializzaServer(ServerProva::Server(), uscita), 0) << uscita.join('\n').toStdString();
        auto c = ServerProva::Connetti("Varnelo");
        const QString hash = PGLOGIN::HashPassword("pw");
        for (int i = 1; i <= kComputer; ++i) {
            const QString utente = QStringLiteral("CLERK%1").arg(i);
            c->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\") VALUES (?, ?, ?)", {utente, hash, utente});
            c->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\") VALUES (?, 'PRGLIQ', 'NO', 'SI')",
                      {utente});
        }
    }
    static constexpr int kComputer = 4;

    RadiceTemporanea radice;
    bool pronto_ = false;
};

TEST_F(ServerAvvioInsieme, FourComputersStartingAtOnceOnAFreshSetUpAllStart) {
    const int giri = Ripetizioni(2, 10);
    for (int giro = 0; giro < giri; ++giro) {
        SCOPED_TRACE("round " + std::to_string(giro + 1));
        InizializzaServer();
        {
            // The set-up leaves the start's one-time work to the first start.
            auto procedura = ServerProva::Connetti("PRGPAX");
            ASSERT_EQ(procedura->Scalare("SELECT count(*) FROM \"XTabAssenze\" WHERE stcode1 = 'ML100'").toInt(), 0)
                << "nothing for the starts to race over";
        }
        const auto uscite = ComputerFigli::Esegui(kComputer, "ServerAvvioInsiemeFiglio.*", [](int i, QProcessEnvironment& e) {
            e.insert(kFiglio, "1");
            e.insert("VARNELO_COMPUTER", QStringLiteral("PC%1").arg(i + 1));
            e.insert("LIQ_PROVA_UTENTE", QStringLiteral("CLERK%1").arg(i + 1));
        });
        for (const QString& u : uscite) {
            EXPECT_TRUE(u.contains("AVVIATO\n")) << u.toStdString();
            EXPECT_FALSE(u.contains("SQLSTATE")) << u.toStdString();
            EXPECT_FALSE(u.contains("MSG ")) << u.toStdString();
        }
        auto procedura = ServerProva::Connetti("PRGPAX");
        EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"XTabAssenze\" WHERE stcode1 = 'ML100'").toInt(), 1);
        EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE stcode1 = 'VrnLIQ1'").toInt(), 1);
        EXPECT_EQ(procedura->Scalare("SELECT count(*) - count(DISTINCT upper(stcode1)) FROM \"TabProv\"").toInt(), 0);
        EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"TabProv\" WHERE stcode1 = 'BT'").toInt(), 1);
    }
}

}  // namespace
