// The file-share mode through the program's own start-up road: the mode is
// chosen, the operator logs in, the menu page tells where the archive is,
// the menu's login situation shows the connection, and the end of work
// takes the writer and connection rows away.
#include "app/Cablaggio.h"
#include "frame/Libreria.h"
#include "frame/SupportoAvvio.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"
#include "network/SituazioneLogin.h"
#include "platform/Dao.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace SupportoAvvio;

namespace {

// The fixture runs the real start as PC2 against a share that holds an archive with operator
// ADMIN, a template and a registry naming PC1. The login window is replaced by code that types
// ADMIN and PAROLA123. SetUp saves the environment variable, the network and menu services and the
// login display, and TearDown puts them back.
class AvvioReteTest : public RadiceProgramma {
protected:
    void SetUp() override {
        RadiceProgramma::SetUp();
        vecchioComputer_ = qgetenv("VARNELO_COMPUTER");
        qputenv("VARNELO_COMPUTER", "PC2");
        // Installing empty services returns the ones that were there, which TearDown restores.
        vecchiaRete_ = Avvio::ImpostaServiziRete({});
        // Installing empty menu services only serves to read the current ones; the next line puts
        // them straight back.
        vecchioMenu_ = MenuBase::ImpostaServizi({});
        MenuBase::ImpostaServizi(vecchioMenu_);
        Cablaggio::InstallaServizi();
        // The replacement fills in name and password and presses the login button, so the start
        // logs in without a window.
        vecchiaMostra_ = LOGIN::ImpostaMostra([](LOGIN& l) {
            l.CampoNome = "ADMIN";
            l.PasswordDigitata = "PAROLA123";
            l.LOGIN_Click();
        });
        SQLserver::Azzera();
        const QString s = share.path();
        QDir().mkpath(s + "/Paxoria");
        QDir().mkpath(s + "/PrgLIQ");
        QDir().mkpath(s + "/SQLserver");
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), s + "/Paxoria/ArkPaxo.mdb");
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), s + "/PrgLIQ/ArkVuoto.mdb");
        for (const char* f : {"/Paxoria/ArkPaxo.mdb", "/PrgLIQ/ArkVuoto.mdb"})
            QFile(s + f).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            auto archivio = Dao::Database::ApriSQLite(s + "/Paxoria/ArkPaxo.mdb");
            // Name, description and CAP are stored encoded and the password as its hash; the
            // operator row has an empty Stato.
            archivio->Execute("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo, CAP, Stato) VALUES (?, ?, ?, ?, '')",
                              {SQLserver::Codifica("ADMIN"), SQLserver::Codifica("Segreteria"),
                               LOGIN::HashPassword("PAROLA123"), SQLserver::Codifica("SISISISISI")});
            // With crea set, the registry file is made if it is missing.
            Dao::ModoApertura crea;
            crea.crea = true;
            auto registro = Dao::Database::ApriSQLite(s + "/SQLserver/SQLserver.mdb", crea);
            registro->Execute("CREATE TABLE SQLserver (Nome TEXT(255), Path TEXT(255))");
            registro->Execute("CREATE TABLE XTabUX (StCode1 TEXT(255), StDesc TEXT(255), Comune TEXT(255), "
                              "Indirizzo TEXT(255), CAP TEXT(255), Stato TEXT(50))");
            // Both the server row and the archive row point to PC1.
            for (const char* nome : {"Server", "ArkPaxo"})
                registro->Execute("INSERT INTO SQLserver VALUES (?, ?)",
                                  {SQLserver::Codifica(QString::fromLatin1(nome)), SQLserver::Codifica("PC1")});
        }
        Ambiente& a = radice.env();
        // The local archive exists (the mode is looked for only then).
        QDir().mkpath(a.RootPath + "/Paxoria");
        QFile::copy(a.ArchivioVuoto, a.RootPath + "/Paxoria/ArkPaxo.mdb");
        QFile(a.RootPath + "/Paxoria/ArkPaxo.mdb").setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // The local ini mounts PC1 at the share folder.
        QFile ini(a.RootPath + "/Varnelo.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(s).toUtf8());
    }
    void TearDown() override {
        // The base teardown runs first, then the saved state comes back in the reverse order of
        // SetUp.
        RadiceProgramma::TearDown();
        SQLserver::Azzera();
        LOGIN::ImpostaMostra(vecchiaMostra_);
        MenuBase::ImpostaServizi(vecchioMenu_);
        Avvio::ImpostaServiziRete(vecchiaRete_);
        if (vecchioComputer_.isNull()) qunsetenv("VARNELO_COMPUTER");
        else qputenv("VARNELO_COMPUTER", vecchioComputer_);
    }

    QTemporaryDir share;

private:
    QByteArray vecchioComputer_;
    Avvio::ServiziRete vecchiaRete_;
    MenuBase::ServiziMenu vecchioMenu_;
    LOGIN::Mostra vecchiaMostra_;
};

TEST_F(AvvioReteTest, TheRoadOfTheFileShareMode) {
    Avvia();
    Ambiente& a = radice.env();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::Rete);
    EXPECT_TRUE(a.ModoReteCondivisa);
    EXPECT_EQ(a.UserDB->Nome(), share.path() + "/Paxoria/ArkPaxo.mdb");
    EXPECT_EQ(a.UtenteCorrente, "ADMIN");
    EXPECT_TRUE(a.LoginAttivo);
    // Zero here means the archive on the share was opened for writing.
    EXPECT_EQ(a.SoloLettura, 0);
    ASSERT_NE(Menu(), nullptr);
    EXPECT_TRUE(Menu()->LabelServer()->isVisibleTo(Menu()));
    EXPECT_EQ(Menu()->LabelServer()->text(), "Collegato al server PC1.");
    const auto situazione = SituazioneLogin::CaricaSituazioneLogin();
    EXPECT_EQ(situazione.LabelServer, " PC1   (contiene il database)");
    EXPECT_EQ(situazione.LabelUtente, " ADMIN   (Segreteria)");
    ASSERT_EQ(situazione.List1.size(), 1);
    // The one connection row belongs to ADMIN on PC2.
    EXPECT_TRUE(situazione.List1[0].startsWith("Utente: ADMIN, computer PC2, giorno "));

    // "Fine lavoro": the writer and connection rows go, the last user stays.
    Menu()->EseguiFunzione(47, 0);
    // Pending events are processed so the end-of-work function finishes before the archive is read
    // again.
    Eventi();
    auto archivio = Dao::Database::ApriSQLite(share.path() + "/Paxoria/ArkPaxo.mdb");
    // The only XBlok rows left are LOGIN rows, and PC2's LOGIN row still names ADMIN.
    EXPECT_EQ(Dao::InteroDi(archivio->Scalare("SELECT COUNT(*) FROM XBlok WHERE TREK <> 'LOGIN'")), 0);
    EXPECT_EQ(Dao::TestoDi(archivio->Scalare("SELECT Utente FROM XBlok WHERE TREK = 'LOGIN' AND computer = 'PC2'")),
              "ADMIN");
}

TEST_F(AvvioReteTest, ANewComputerStartsOnTheShareWithItsOwnSettings) {
    // A computer that joins the office has only its settings; the archive
    // computer's folder holds settings of its own, which are not this
    // computer's.
    Ambiente& a = radice.env();
    // Without the local archive, this computer has only its own ini.
    ASSERT_TRUE(QFile::remove(a.RootPath + "/Paxoria/ArkPaxo.mdb"));
    // This ini on the share names another server and carries a [Prova] key; neither may reach this
    // computer's settings.
    QFile iniCondiviso(share.path() + "/Varnelo.ini");
    ASSERT_TRUE(iniCondiviso.open(QIODevice::WriteOnly));
    iniCondiviso.write("[Rete]\r\nSQL=ALTRO\r\n[Prova]\r\nDi=archivio\r\n");
    iniCondiviso.close();
    Avvia();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::Rete);
    ASSERT_TRUE(a.ModoReteCondivisa);
    EXPECT_EQ(a.UserDB->Nome(), share.path() + "/Paxoria/ArkPaxo.mdb");
    EXPECT_EQ(a.SoloLettura, 0);
    // The settings are read from this computer's own folder: SQL stays PC1 and Prova/Di is empty.
    EXPECT_EQ(Libreria::FileVarneloIni(), a.RootPathLocale + "/Varnelo.ini");
    QString valore;
    Libreria::LeggiIni("Rete", "SQL", valore);
    EXPECT_EQ(valore, "PC1");
    Libreria::LeggiIni("Prova", "Di", valore);
    EXPECT_EQ(valore, "");
}

// A share that does not answer at start is never taken for "no network":
// the operator is told where, and Enter ends the program; working on this
// computer's archive is his choice, and the menu says it all the run.
TEST_F(AvvioReteTest, AShareThatDoesNotAnswerEndsTheProgramUnlessTheClerkChoosesThisComputer) {
    Ambiente& a = radice.env();
    const QString s = share.path();
    const QString registro = s + "/SQLserver/SQLserver.mdb";
    const QString locale = a.RootPath + "/Paxoria/ArkPaxo.mdb";
    // An unreadable file yields an empty array.
    const auto contenuto = [](const QString& f) {
        QFile file(f);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The good registry and the local archive bytes are kept, so each case starts from the same
    // registry and can check that the local archive was not touched.
    const QByteArray registroBuono = contenuto(registro), archivioLocale = contenuto(locale);
    const auto scrivi = [](const QString& f, const QByteArray& dati) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(dati);
    };
    // The mount line is rewritten to point PC1 at the given folder.
    const auto montaggio = [&](const QString& cartella) {
        scrivi(a.RootPath + "/Varnelo.ini", QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(cartella).toUtf8());
    };
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        QString percorso;   // the folder or file the message names
        const char* perche;
    };
    const Caso casi[] = {
        {"the share not mounted", [&] { montaggio(s + "/non-montata"); }, s + "/non-montata", "non e' montata"},
        {"the registry missing", [&] { QFile::remove(registro); }, registro, "Manca il registro"},
        {"the registry damaged", [&] { scrivi(registro, QByteArray(4096, 'x')); }, registro, "non si puo' leggere"},
    };
    // Each case restores the mount and the registry, then breaks one of them; with the default
    // answer, which is No, the start ends the program by throwing ProgrammaTerminato.
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        montaggio(s);
        scrivi(registro, registroBuono);
        c.prepara();
        reg.messaggi.clear();
        reg.RispondiPredefinita();
        EXPECT_THROW(Library::Avvia(), Sistema::ProgrammaTerminato);
        Chiudi();
        ASSERT_EQ(reg.messaggi.size(), 1u);
        const Sistema::Messaggio& m = reg.messaggi[0];
        EXPECT_TRUE(m.testo.startsWith("L'archivio dell'ufficio sul computer PC1 non risponde.")) << m.testo.toStdString();
        EXPECT_TRUE(m.testo.contains(c.percorso)) << m.testo.toStdString();
        EXPECT_TRUE(m.testo.contains(QString::fromUtf8(c.perche))) << m.testo.toStdString();
        // Yes/No with No as the default, so pressing Enter ends the program.
        EXPECT_EQ(m.pulsanti, Sistema::Pulsanti::SiNo);
        EXPECT_EQ(m.predefinita, Sistema::Risposta::No);
        EXPECT_EQ(contenuto(locale), archivioLocale) << "nothing started on the local archive";
        EXPECT_FALSE(a.ModoReteCondivisa);
    }

    // The clerk chooses this computer: its own archive, said on the menu
    // page for the whole run.
    reg.RispondiPredefinita(false);
    reg.Rispondi(Sistema::Risposta::Si);
    Avvia();
    EXPECT_EQ(Avvio::ModoScelto(), Avvio::Modo::StandAlone);
    EXPECT_FALSE(a.ModoReteCondivisa);
    ASSERT_NE(Menu(), nullptr);
    // The Kopia1 label carries the local-work notice and stays visible on the menu page.
    auto* avviso = Menu()->findChild<QLabel*>("Kopia1");
    ASSERT_NE(avviso, nullptr);
    EXPECT_TRUE(avviso->isVisibleTo(Menu()));
    EXPECT_TRUE(avviso->text().contains(QString::fromUtf8(Libreria::kAvvisoLavoroLocale))) << avviso->text().toStdString();
    // The good registry is written back for whatever follows.
    scrivi(registro, registroBuono);
}

}  // namespace
