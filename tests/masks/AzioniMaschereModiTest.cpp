// The sweep of every mask's keys and buttons (SweepMaschere.h) on the sample
// staff in the two network modes, started as the program starts in them:
// over the PostgreSQL server (the user archive's tables linked to the
// office's server, the operator logged in) and on a shared folder (the
// archive computer's archive, the operator logged in on it). There the
// actions take their other roads: the server's locks and settings table,
// the users' tables, the send collection's lock. The everyday run presses
// every key and one button of each action; LIQ_PROVA_LUNGA=1 every press.
#include "SweepMaschere.h"
#include "inps/SupportoComputer.h"

#include "app/Cablaggio.h"
#include "frame/Libreria.h"
#include "frame/RegistrazioneInterrotta.h"
#include "maintenance/Avvio.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"

namespace {

// The start-up and network services the modes install, put back after the
// run as they were.
class ServiziModo {
public:
    ServiziModo()
        : avvio_(Avvio::ImpostaServiziRete({})),
          libreria_(Libreria::ImpostaServiziRete({})),
          perdita_(Odbc::ImpostaGestorePerdita({})),
          riconnessione_(Odbc::ImpostaRiconnessione({})),
          registrazione_(RegistrazioneInterrotta::ImpostaServizi({})),
          login_(LOGIN::ImpostaMostra({})) {
        Rimetti();
    }
    ~ServiziModo() { Rimetti(); }
    ServiziModo(const ServiziModo&) = delete;
    ServiziModo& operator=(const ServiziModo&) = delete;

private:
    void Rimetti() {
        Avvio::ImpostaServiziRete(avvio_);
        Libreria::ImpostaServiziRete(libreria_);
        Odbc::ImpostaGestorePerdita(perdita_);
        Odbc::ImpostaRiconnessione(riconnessione_);
        RegistrazioneInterrotta::ImpostaServizi(registrazione_);
        LOGIN::ImpostaMostra(login_);
    }
    Avvio::ServiziRete avvio_;
    Libreria::ServiziRete libreria_;
    Odbc::GestorePerdita perdita_;
    Odbc::Riconnessione riconnessione_;
    RegistrazioneInterrotta::Servizi registrazione_;
    LOGIN::Mostra login_;
};

// Over the server: the office's server made by the program's set-up from
// the sample archive, MARIO logged in with the writing right. The staff
// belong to the salary procedure's registry: the menu opens its staff
// record and payment table.
class ServerAzioniMaschere : public SweepMaschere {
protected:
    void SetUp() override {
        campione = true;
        SweepMaschere::SetUp();
    }
    void PreparaModo() override {
        RICHIEDE_SERVER();
        servizi_ = std::make_unique<ServiziModo>();
        Cablaggio::InstallaServizi();
        ASSERT_NO_THROW(ServerProva::ImpostaUfficio());
        pronto_ = true;
        Avvio::ServiziRete s = Avvio::ImpostaServiziRete({});
        s.LoginServer = [] { return ServerProva::Accedi(QStringLiteral("MARIO"), QStringLiteral("pw")); };
        Avvio::ImpostaServiziRete(s);
    }
    void LasciaModo() override {
        if (pronto_) ServerProva::LasciaServer();
        servizi_.reset();
    }

    bool pronto_ = false;
    std::unique_ptr<ServiziModo> servizi_;
};

TEST_F(ServerAzioniMaschere, EveryKeyAndButtonAnswersOverTheServer) {
    ASSERT_TRUE(radice.env().ReteV2);
    ASSERT_TRUE(TabelleCollegate::HaTabelleCollegate(*radice.env().UserDB));
    SpazzaRegistro(ProvaLunga());
}

// On a shared folder: the archive computer PC1 holds the sample archive,
// this computer is PC2, ADMIN logs in with every right. Here too the staff
// belong to the salary procedure's registry.
class AzioniMaschereCondivisioneTest : public SweepMaschere {
protected:
    void SetUp() override {
        campione = true;
        SweepMaschere::SetUp();
    }
    void PreparaModo() override {
        servizi_ = std::make_unique<ServiziModo>();
        vecchioComputer_ = qgetenv("VARNELO_COMPUTER");
        qputenv("VARNELO_COMPUTER", "PC2");
        Cablaggio::InstallaServizi();
        LOGIN::ImpostaMostra([](LOGIN& l) {
            l.CampoNome = "ADMIN";
            l.PasswordDigitata = "PAROLA123";
            l.LOGIN_Click();
        });
        SQLserver::Azzera();
        Ambiente& a = radice.env();
        // The office's archive is on the archive computer; this computer
        // keeps its own copy, as a computer that worked alone before.
        share_ = std::make_unique<CartellaCondivisa>(a.ArchivioUtente);
        if (HasFailure()) return;
        QFile ini(a.RootPath + "/Varnelo.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(share_->Radice()).toUtf8());
    }
    void LasciaModo() override {
        SQLserver::Azzera();
        if (vecchioComputer_.isNull()) qunsetenv("VARNELO_COMPUTER");
        else qputenv("VARNELO_COMPUTER", vecchioComputer_);
        servizi_.reset();
        share_.reset();
    }

    std::unique_ptr<CartellaCondivisa> share_;
    QByteArray vecchioComputer_;
    std::unique_ptr<ServiziModo> servizi_;
};

TEST_F(AzioniMaschereCondivisioneTest, EveryKeyAndButtonAnswersOnTheSharedFolder) {
    ASSERT_TRUE(radice.env().ModoReteCondivisa);
    ASSERT_EQ(radice.env().UserDB->Nome(), share_->Archivio());
    SpazzaRegistro(ProvaLunga());
}

}  // namespace
