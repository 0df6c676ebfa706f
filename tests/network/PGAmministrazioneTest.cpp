// The server administrator's windows against a real cluster: users and
// rights (the three lists, grant, edit, revoke, a new user's first login),
// the users online with their liveness marks, and direct writes cut off by
// the network.
#include "network/CambioPasswordRete.h"
#include "network/PGAbilitaUtenti.h"
#include "network/PGLOGIN.h"
#include "network/Password.h"
#include "network/PGSituazioneLogin.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/Library.h"
#include "masks/Customs.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/Suono.h"
#include "serverdb/PGLibreria.h"
#include "support/RadiceTemporanea.h"
#include "support/ReteInterrompibile.h"
#include "support/ServerProva.h"
#include "support/ConfrontoImmagini.h"
#include "support/ControlliFermi.h"
#include "support/Funzione22.h"
#include "support/TestiInteri.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects the text of every item of a list widget in row order, so a whole list can be compared
// with one QStringList; an empty widget gives an empty list.
QStringList righe(const QListWidget* l) {
    QStringList r;
    for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
    return r;
}

// Each case pairs a key given to NomeUtente_KeyPress with the key it must hand back: lower-case
// letters come back as capitals, capitals and digits pass unchanged, and space, punctuation and
// the control codes 8 and 13 are swallowed by returning 0. The key code is streamed into the
// failure message so a failing case can be told apart.
TEST(PGAbilitaUtentiNome, TheUserNameBoxTakesCapitalsAndDigitsOnly) {
    // Declared before the window, so by C++ rules it is destroyed after it and the window's
    // environment lives as long as the window.
    RadiceTemporanea radice;
    PGAbilitaUtenti w;
    const struct {
        int tasto;
        int atteso;
    } casi[] = {{'a', 'A'}, {'z', 'Z'}, {'M', 'M'}, {'7', '7'}, {' ', 0}, {'-', 0}, {'.', 0}, {8, 0}, {13, 0}};
    for (const auto& c : casi) EXPECT_EQ(w.NomeUtente_KeyPress(c.tasto), c.atteso) << c.tasto;
}

// Function 21 as the administrator sees it: the headings of the three
// lists, the boxes and their notes, the key bar, all drawn whole with the
// lists filled.
TEST(PGAbilitaUtentiFinestra, TheWindowsTextsStandWhole) {
    RadiceTemporanea radice;
    PGAbilitaUtenti w;
    // The three lists are filled by hand, with no server, so the picture depends only on these
    // rows and not on any database.
    w.Elenco(1)->addItems({"ADMIN (Amministratore - Dirigente)", "MROSSI (Mario Rossi - Assistente amministrativo)"});
    w.Elenco(2)->addItems({"LNERI (Luca Neri - Protocollo)"});
    w.Elenco(3)->addItems({"GVERDI (Giulia Verdi)"});
    w.NomeUtente()->setText("MROSSI");
    // Label4 is given by hand the text a new user's name produces in the server tests, so the
    // picture also covers that state.
    w.Label4()->setText("Nuovo Utente");
    w.show();
    // The window must be on screen before the text check and the grab; the ASSERT stops the test
    // here if it never is.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(TestiInteri::Interi(&w));
    EXPECT_TRUE(ConfrontoImmagini::Confronta(w.grab().toImage(), QStringLiteral("network/immagini/PGAbilitaUtenti.png")));
}

class ServerAmministrazione : public ::testing::Test {
protected:
    // Runs before each test against a real server, and replaces the message, sound, pause and
    // new-password hooks with recording stubs that TearDown puts back.
    void SetUp() override {
        RICHIEDE_SERVER();
        // Set only once RICHIEDE_SERVER has let the test go on; TearDown returns at once while it
        // is false, so a test stopped there restores and drops nothing.
        pronto_ = true;
        QDir().mkpath(a().RootPath + "/Paxoria");
        QFile::copy(a().ArchivioVuoto, a().ArchivioUtente);
        // After the server is prepared, the test's own connection to the Varnelo database is
        // opened; every direct SQL check in the tests runs on it, apart from the program's
        // connections.
        ServerProva::PreparaServer();
        controllo = ServerProva::Connetti("Varnelo");
        // Every message text the program shows is recorded in messaggi and answered by risposta
        // when a test sets it, otherwise with OK; the previous handler is kept for TearDown.
        vecchiMessaggi = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
            messaggi << m.testo;
            return risposta ? risposta(m.testo) : Sistema::Risposta::OK;
        });
        // Only the file name of each sound is recorded, so tests compare names such as
        // Registra.wav whatever folder the sound comes from.
        vecchioSuono = Suono::ImpostaOsservatore([this](const QString& f) { suoni << QFileInfo(f).fileName(); });
        vecchiaPausa = PGLOGIN::Pausa();
        // Each pause PGLOGIN asks for now returns at once.
        PGLOGIN::Pausa() = [](int) {};
        vecchiaNuova = PGLOGIN::ChiediNuovaPassword();
        // Whenever the login asks for a new password it gets nuovaPassword, which a test sets
        // before calling accedi.
        PGLOGIN::ChiediNuovaPassword() = [this] { return nuovaPassword; };
        PGLibreria::ScegliModalitaRete();
        // The fixture only goes on in the mode where ReteV2 is set; the ASSERT ends SetUp
        // otherwise.
        ASSERT_TRUE(a().ReteV2);
    }
    void TearDown() override {
        if (!pronto_) return;
        // Hooks are restored in the reverse order of SetUp, then the program's connections and the
        // test's own are released before ServerProva::Elimina removes the two databases.
        PGLOGIN::Pausa() = vecchiaPausa;
        PGLOGIN::ChiediNuovaPassword() = vecchiaNuova;
        Suono::ImpostaOsservatore(vecchioSuono);
        Sistema::ImpostaGestoreMessaggi(vecchiMessaggi);
        a().DatabaseControllo.reset();
        a().ConnessioneSessione.reset();
        controllo.reset();
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina({"Varnelo", "PRGPAX"});
    }
    Ambiente& a() { return radice.env(); }
    // Runs a one-value query on the test's own connection with positional ? parameters and reads
    // it as a number, typically a count(*).
    qint64 conta(const QString& sql, const QVariantList& p = {}) { return controllo->Scalare(sql, p).toLongLong(); }
    QString valore(const QString& sql, const QVariantList& p = {}) { return controllo->Scalare(sql, p).toString(); }
    // Adds a user whose password is the hash of "vecchia", with Mansione 'Ufficio'; when a
    // procedure is given it also adds one rights row with A00 and A0 from the arguments and B0,
    // B1, B2 all 'SI'. For example utente("ANNA", "Anna Rossi", "PRGLIQ") gives A00 'NO' and A0
    // 'SI'. Later logins use "vecchia".
    void utente(const QString& nome, const QString& completo, const QString& procedura = QString(), const QString& a00 = "NO",
                const QString& a0 = "SI") {
        controllo->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\", \"Mansione\") VALUES (?, ?, ?, 'Ufficio')",
                          {nome, PGLOGIN::HashPassword("vecchia"), completo});
        if (!procedura.isEmpty())
            controllo->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\", \"B0\", \"B1\", \"B2\") "
                              "VALUES (?, ?, ?, ?, 'SI', 'SI', 'SI')",
                              {nome, procedura, a00, a0});
    }
    // The window as the menu opens it.
    std::unique_ptr<PGAbilitaUtenti> finestra() {
        // Each call builds a fresh window and runs Form_Load, so the lists show the database as it
        // stands at that moment.
        auto w = std::make_unique<PGAbilitaUtenti>();
        w->Form_Load();
        return w;
    }
    // Types a name and leaves the box, as the operator does.
    void scegli(PGAbilitaUtenti& w, const QString& nome) {
        // Leaving the box with NomeUtente_LostFocus is what looks the name up and either fills the
        // boxes or marks a new user.
        w.NomeUtente()->setText(nome);
        w.NomeUtente_LostFocus();
    }
    // Builds a login dialog, fills name and password and clicks LOGIN; the result is PassValida. A
    // change of password asked for on the way is answered with nuovaPassword.
    bool accedi(const QString& nome, const QString& password) {
        PGLOGIN d;
        d.Form_Load();
        d.CampoNome()->setText(nome);
        d.CampoPass()->setText(password);
        d.LOGIN_Click();
        return d.PassValida;
    }

    bool pronto_ = false;
    RadiceTemporanea radice;
    std::unique_ptr<Odbc::Connessione> controllo;
    Sistema::GestoreMessaggi vecchiMessaggi;
    Suono::Osservatore vecchioSuono;
    std::function<void(int)> vecchiaPausa;
    std::function<QString()> vecchiaNuova;
    // The clerk's answer to a message (none: OK).
    std::function<Sistema::Risposta(const QString&)> risposta;
    // Both lists grow across a whole test; tests clear them before the step whose messages or
    // sounds they check.
    QStringList messaggi, suoni;
    // Empty unless a test sets it, and an empty new password is refused at the first login, as the
    // new-user test checks.
    QString nuovaPassword;
};

TEST_F(ServerAmministrazione, UsersFallIntoTheThreeLists) {
    {
        // CARLO has no rights row at all, so he can only be in the third list, while the first
        // shows its notice row.
        utente("CARLO", "Carlo Neri");
        auto w = finestra();
        EXPECT_EQ(righe(w->Elenco(1)), QStringList{" Nessun utente e' ancora abilitato."});
        EXPECT_EQ(righe(w->Elenco(3)), QStringList{"CARLO (Carlo Neri)"});
        // The notice names nobody: a click on it changes nothing.
        w->Elenco_Click(1, 0);
        EXPECT_TRUE(w->NomeUtente()->text().isEmpty());
    }
    // The procedure here is PRGLIQ: ANNA and DARIO hold a PRGLIQ row and go to the first list,
    // DARIO even though his PRGLIQ row has only the name and procedure filled and he also holds a
    // PRGKEL row. BRUNO holds PRGKEL only and goes to the second, CARLO with nothing to the third.
    utente("ANNA", "Anna Rossi", "PRGLIQ");
    utente("BRUNO", "Bruno Bianchi", "PRGKEL");
    utente("DARIO", "Dario Verdi", "PRGKEL");
    controllo->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\") VALUES ('DARIO', 'PRGLIQ')");
    auto w = finestra();
    EXPECT_EQ(righe(w->Elenco(1)), (QStringList{"ANNA (Anna Rossi)", "DARIO (Dario Verdi)"}));
    EXPECT_EQ(righe(w->Elenco(2)), QStringList{"BRUNO (Bruno Bianchi)"});
    EXPECT_EQ(righe(w->Elenco(3)), QStringList{"CARLO (Carlo Neri)"});
    // This procedure offers only administration and registration.
    EXPECT_TRUE(w->CheckModifica()->isHidden() && w->CheckRISE()->isHidden() && w->CheckEme()->isHidden());
    EXPECT_FALSE(w->CheckAdmin()->isHidden() || w->CheckUpdate()->isHidden());

    // Row 0 of list 1 is ANNA; her A00 'NO' leaves CheckAdmin clear and her A0 'SI' ticks
    // CheckUpdate, while her B0 to B2, all 'SI', stay unticked on the hidden boxes.
    w->Elenco_Click(1, 0);
    EXPECT_EQ(w->NomeUtente()->text(), "ANNA");
    EXPECT_EQ(w->NomeCompleto()->text(), "Anna Rossi");
    EXPECT_EQ(w->Mansione()->text(), "Ufficio");
    EXPECT_FALSE(w->CheckAdmin()->isChecked());
    EXPECT_TRUE(w->CheckUpdate()->isChecked());
    EXPECT_FALSE(w->CheckModifica()->isChecked()) << "a hidden right is never shown ticked";
    EXPECT_TRUE(w->Label4()->text().isEmpty());
    EXPECT_TRUE(w->PasswordIniziale()->isHidden()) << "an existing user keeps his own password";
}

TEST_F(ServerAmministrazione, ANewUserGetsTheAdministratorsPasswordAndChangesItAtTheFirstLogin) {
    auto w = finestra();
    // An unknown name marks the window as a new user: Label4 says so, the whistle sounds and the
    // first-password box appears.
    scegli(*w, "NUOVO");
    EXPECT_EQ(w->Label4()->text(), "Nuovo Utente");
    EXPECT_TRUE(suoni.contains("Fischio.wav"));
    EXPECT_FALSE(w->PasswordIniziale()->isHidden());

    // Without a full name, without a password, with one under 8 characters
    // or with the user name as password, nothing is written and the window
    // stays.
    struct Caso {
        const char* completo;
        const char* password;
    } rifiuti[] = {{"", "INIZIO12"}, {"Nuovo Utente", ""}, {"Nuovo Utente", "INIZIO1"}, {"Nuovo Utente", "nuovo"}};
    // Key 120 is taken by Form_KeyDown, which returns true even when the grant is refused; each
    // refusal plays Sbagliato and leaves the window open.
    for (const Caso& c : rifiuti) {
        w->NomeCompleto()->setText(c.completo);
        w->PasswordIniziale()->setText(c.password);
        suoni.clear();
        EXPECT_TRUE(w->Form_KeyDown(120));
        EXPECT_FALSE(w->Chiusa()) << c.completo << "/" << c.password;
        EXPECT_TRUE(suoni.contains("Sbagliato.wav"));
    }
    // None of the four refusals left a row behind in either table.
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\""), 0);
    EXPECT_EQ(conta("SELECT count(*) FROM \"Abilitazioni\""), 0);

    w->NomeCompleto()->setText("Nuovo Utente");
    w->Mansione()->setText("Segreteria");
    w->PasswordIniziale()->setText("INIZIO12");
    w->CheckUpdate()->setChecked(true);
    suoni.clear();
    // Key bar button 2 ends like F9 here: the window closes, only Registra sounds and the
    // confirmation names the user.
    w->FKButton_Click(2);
    EXPECT_TRUE(w->Chiusa());
    EXPECT_EQ(suoni, QStringList{"Registra.wav"});
    EXPECT_EQ(a().UltimaConferma, "Abilitazione dell'utente NUOVO registrata.");
    const QString pw = valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'NUOVO'");
    EXPECT_TRUE(pw.startsWith("$argon2")) << "only the hash is stored";
    // The password was typed as INIZIO12 yet the lower-case spelling verifies, so case does not
    // matter to the check; the user name does not verify.
    EXPECT_TRUE(PGLOGIN::VerificaPassword(pw, "inizio12"));
    EXPECT_FALSE(PGLOGIN::VerificaPassword(pw, "NUOVO"));
    EXPECT_EQ(valore("SELECT \"Mansione\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'NUOVO'"), "Segreteria");
    EXPECT_EQ(valore("SELECT \"CambioPW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'NUOVO'"), "SI");
    // Only CheckUpdate was ticked, so A0 is 'SI' and A00, B0, B1, B2 are 'NO':
    // "NO"+"SI"+"NO"+"NO"+"NO".
    EXPECT_EQ(valore("SELECT \"A00\" || \"A0\" || \"B0\" || \"B1\" || \"B2\" FROM \"Abilitazioni\" "
                     "WHERE \"NomeUtente\" = 'NUOVO' AND \"Procedura\" = 'PRGLIQ'"),
              "NOSINONONO");

    // The first login: no new password, the same one, or one under 8
    // characters gets him nowhere and writes nothing.
    for (const char* tentativo : {"", "INIZIO12", "nuovo", "MIA2025"}) {
        nuovaPassword = tentativo;
        EXPECT_FALSE(accedi("NUOVO", "INIZIO12")) << tentativo;
    }
    EXPECT_EQ(valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'NUOVO'"), pw);
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\""), 0);
    // Eight characters pass; the rights granted earlier come back at login as DirittoA0 set and
    // DirittoA00 clear.
    nuovaPassword = "mia20256";
    ASSERT_TRUE(accedi("NUOVO", "INIZIO12"));
    EXPECT_TRUE(a().DirittoA0);
    EXPECT_FALSE(a().DirittoA00);
    const QString nuova = valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'NUOVO'");
    EXPECT_TRUE(PGLOGIN::VerificaPassword(nuova, "MIA20256"));
    EXPECT_FALSE(PGLOGIN::VerificaPassword(nuova, "INIZIO12"));
    // NUOVO is the only user, so exactly one row with CambioPW NULL means his change request was
    // cleared after the first change.
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\" WHERE \"CambioPW\" IS NULL"), 1) << "asked once only";
}

// Function 22 over the server: the program's own password window, the
// rules of the file-share mode, the new password kept as a hash of the
// capitals the login checks, a change the administrator asked for cleared.
TEST_F(ServerAmministrazione, Function22ChangesTheServerPasswordInTheProgramsOwnWindow) {
    utente("MARIO", "Mario Rossi", Libreria::CodiceProcedura());
    // Called before the UPDATE below, which names the CambioPW column.
    PGLOGIN::PreparaCambioPassword(*controllo);
    controllo->Esegui("UPDATE \"Utenti\" SET \"CambioPW\" = 'SI' WHERE \"NomeUtente\" = 'MARIO'");
    a().UtenteCorrente = "MARIO";
    // Starts the server error count from 0, so the check after the change is made against a known
    // value.
    CambioPasswordRete::ErroriServer() = 0;
    const QString prima = valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'");
    struct Caso {
        const char* attuale;
        const char* nuova;
        const char* ripetuta;
        const char* messaggio;
    } const rifiuti[] = {
        {"SBAGLIATA", "ROSSI2027", "ROSSI2027", "La password attuale non e' corretta."},
        {"VECCHIA", "ROSSI2027", "ROSSI2028", "Le due nuove password non coincidono"},
        {"VECCHIA", "CORTA1", "CORTA1", "almeno 8"},
        {"VECCHIA", "MARIO", "MARIO", "almeno 8"},
    };
    int mostrato = 0;
    // The dialog is not shown: ImpostaMostra hands it to this lambda instead, and returns the
    // previous hook, restored after Funzione22. The refusals use "VECCHIA" and only the first
    // fails on the current password, while the hash was made from "vecchia", so the
    // current-password check ignores case too; the final accepted try uses lower case.
    const auto vecchia = CambioPasswordRete::ImpostaMostra([&](CambioPasswordRete& c) {
        ++mostrato;
        EXPECT_EQ(c.Utente, "MARIO");
        for (const Caso& r : rifiuti) {
            c.Attuale = r.attuale;
            c.Nuova = r.nuova;
            c.Ripetuta = r.ripetuta;
            EXPECT_FALSE(c.Conferma_Click()) << r.nuova;
            EXPECT_TRUE(c.Messaggio.contains(QString::fromUtf8(r.messaggio))) << c.Messaggio.toStdString();
            EXPECT_EQ(valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'"), prima) << "nothing written";
        }
        c.Attuale = "vecchia";
        c.Nuova = c.Ripetuta = "ROSSI2027";
        EXPECT_TRUE(c.Conferma_Click()) << c.Messaggio.toStdString();
    });
    // The menu's function 22 in the server mode.
    Funzione22();
    CambioPasswordRete::ImpostaMostra(vecchia);
    // The dialog was reached exactly once, and nothing at all went through the message handler.
    EXPECT_EQ(mostrato, 1);
    EXPECT_TRUE(messaggi.isEmpty()) << "no word of a module of the suite: " << messaggi.join('|').toStdString();
    EXPECT_EQ(CambioPasswordRete::ErroriServer(), 0) << "a right password clears the count";
    EXPECT_EQ(a().UltimaConferma, "Password dell'utente MARIO cambiata.");
    const QString dopo = valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'");
    EXPECT_TRUE(Password::EHash(dopo));
    // The new password was typed in capitals and the lower-case spelling verifies; CambioPW is
    // NULL afterwards, so the administrator's request is cleared.
    EXPECT_TRUE(PGLOGIN::VerificaPassword(dopo, "rossi2027"));
    EXPECT_TRUE(controllo->Scalare("SELECT \"CambioPW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'").isNull());
    // The login takes the new password, and asks for no change.
    nuovaPassword.clear();
    EXPECT_TRUE(accedi("MARIO", "ROSSI2027"));
}

TEST_F(ServerAmministrazione, EditAndRevokeAnExistingUser) {
    utente("MARIO", "Mario Bianchi", "PRGLIQ", "SI", "SI");
    utente("LUCA", "Luca Neri", "PRGKEL");
    const QString pw = valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'");
    {
        auto w = finestra();
        scegli(*w, "MARIO");
        EXPECT_TRUE(w->CheckAdmin()->isChecked() && w->CheckUpdate()->isChecked());
        w->NomeCompleto()->setText("Mario Bianchi Rossi");
        w->CheckAdmin()->setChecked(false);
        // An edit of an existing user through F9 changes the full name and rights but leaves the
        // password hash alone, and updates the one rights row instead of adding another. B0, set
        // 'SI' by utente, comes back 'NO' after the edit.
        w->Form_KeyDown(120);
        EXPECT_TRUE(w->Chiusa());
    }
    EXPECT_EQ(valore("SELECT \"NomeCompleto\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'"), "Mario Bianchi Rossi");
    EXPECT_EQ(valore("SELECT \"PW\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'"), pw) << "the password is not touched";
    EXPECT_EQ(conta("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO'"), 1) << "edited, not doubled";
    EXPECT_EQ(valore("SELECT \"A00\" || \"A0\" || \"B0\" FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO'"), "NOSINO");

    {
        auto w = finestra();
        scegli(*w, "MARIO");
        suoni.clear();
        // Key bar button 1 revokes: the rights row goes, the user row stays, and he is listed in
        // the third list under the edited name.
        w->FKButton_Click(1);
        EXPECT_TRUE(w->Chiusa());
        EXPECT_EQ(suoni, QStringList{"Registra.wav"});
        EXPECT_EQ(a().UltimaConferma, "Abilitazione dell'utente MARIO revocata.");
    }
    EXPECT_EQ(conta("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO'"), 0);
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'"), 1) << "the user stays";
    EXPECT_EQ(righe(finestra()->Elenco(3)), QStringList{"MARIO (Mario Bianchi Rossi)"});

    // Nothing to revoke: for this procedure (LUCA holds another's right
    // only), for MARIO again, for a stranger, for no name.
    for (const char* nome : {"LUCA", "MARIO", "NESSUNO", ""}) {
        auto w = finestra();
        w->NomeUtente()->setText(nome);
        messaggi.clear();
        suoni.clear();
        // Key 115 is the revoke; in each case it plays Sbagliato and keeps the window open. Only
        // LUCA and MARIO, who exist, get the message saying there is nothing to revoke; no message
        // text is checked for the unknown name or the empty one.
        w->Form_KeyDown(115);
        EXPECT_FALSE(w->Chiusa()) << nome;
        EXPECT_TRUE(suoni.contains("Sbagliato.wav")) << nome;
        if (QString(nome) == "LUCA" || QString(nome) == "MARIO") {
            EXPECT_EQ(messaggi, QStringList{QString("L'utente ") + nome +
                                            " non ha abilitazioni per questa procedura: non c'e' nessuna abilitazione da revocare."});
        }
    }
    // The single row left is LUCA's PRGKEL row.
    EXPECT_EQ(conta("SELECT count(*) FROM \"Abilitazioni\""), 1) << "LUCA's other right is untouched";
}

// Two administrators on one user: the second grant, over a user the first
// changed after the window showed him, writes nothing and says why; a user
// shown as new that another computer added meanwhile is not written over.
TEST_F(ServerAmministrazione, AGrantOverAUserChangedSinceItWasShownIsRefused) {
    utente("MARIO", "Mario Bianchi", "PRGLIQ", "SI", "SI");
    auto w = finestra();
    // Both windows show MARIO as he stood before either writes; the inner one commits a change of
    // name first.
    scegli(*w, "MARIO");
    {
        auto altra = finestra();
        scegli(*altra, "MARIO");
        altra->NomeCompleto()->setText("Mario Bianchi Rossi");
        altra->Form_KeyDown(120);
        EXPECT_TRUE(altra->Chiusa());
    }
    messaggi.clear();
    w->CheckAdmin()->setChecked(false);
    // The grant from the first window is refused with one message and the server keeps the other
    // window's name and A00 'SI'.
    w->Form_KeyDown(120);
    EXPECT_FALSE(w->Chiusa());
    ASSERT_EQ(messaggi.size(), 1);
    EXPECT_TRUE(messaggi[0].startsWith("L'utente MARIO e' stato modificato da un altro computer")) << messaggi[0].toStdString();
    EXPECT_EQ(valore("SELECT \"NomeCompleto\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO'"), "Mario Bianchi Rossi");
    EXPECT_EQ(valore("SELECT \"A00\" FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO'"), "SI");

    auto nuovo = finestra();
    nuovo->NomeUtente()->setText("ANNA");
    // MostraUtente is called with ANNA not yet in the database, so the window takes her as new;
    // the row added right after stands for another computer's write, and the grant must neither
    // double nor overwrite it.
    nuovo->MostraUtente();
    utente("ANNA", "Anna di un altro", "PRGLIQ", "NO", "SI");
    nuovo->NomeCompleto()->setText("Anna Verdi");
    messaggi.clear();
    nuovo->Form_KeyDown(120);
    EXPECT_FALSE(nuovo->Chiusa());
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\" WHERE \"NomeUtente\" = 'ANNA'"), 1);
    EXPECT_EQ(valore("SELECT \"NomeCompleto\" FROM \"Utenti\" WHERE \"NomeUtente\" = 'ANNA'"), "Anna di un altro");
}

// Function 21 filled with the mouse: a new user's name typed brings the
// row of his first password into the place kept for it, an existing user
// chosen from a list takes it away again, and no other control moves on
// the way: a click aimed at REGISTRAZIONE as the window first stood ticks
// REGISTRAZIONE, never AMMINISTRAZIONE. The first password edits like any
// box: what is typed after Delete goes where the cursor stands.
TEST_F(ServerAmministrazione, NoControlMovesUnderTheMouseWhileTheWindowIsFilled) {
    utente("ANNA", "Anna Rossi", "PRGLIQ");
    auto w = finestra();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The window is made active so the key clicks below reach the widget with focus.
    QApplication::setActiveWindow(w.get());
    w->NomeUtente()->setFocus();
    const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(w.get());
    // A point 8 pixels inside the left edge of CheckUpdate at half its height, in window
    // coordinates, taken before anything changes.
    const QPoint registrazione = w->CheckUpdate()->mapTo(w.get(), QPoint(8, w->CheckUpdate()->height() / 2));

    QTest::keyClicks(w->NomeUtente(), "nuovo");
    QTest::keyClick(w->NomeUtente(), Qt::Key_Return);
    ASSERT_EQ(w->Label4()->text(), "Nuovo Utente");
    ASSERT_TRUE(w->PasswordIniziale()->isVisible());
    EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(w.get())));
    // Whatever control now stands at the old point takes the click; it must tick CheckUpdate and
    // leave CheckAdmin clear.
    QWidget* sotto = w->childAt(registrazione);
    ASSERT_NE(sotto, nullptr);
    QTest::mouseClick(sotto, Qt::LeftButton, {}, sotto->mapFrom(w.get(), registrazione));
    EXPECT_TRUE(w->CheckUpdate()->isChecked());
    EXPECT_FALSE(w->CheckAdmin()->isChecked());

    QLineEdit* password = w->PasswordIniziale();
    password->setFocus();
    QTest::keyClicks(password, "inizio12");
    QTest::keyClick(password, Qt::Key_Home);
    QTest::keyClick(password, Qt::Key_Delete);
    QTest::keyClicks(password, "x");
    // Typed in lower case, the text is shown in capitals; Home and Delete remove the first letter
    // and the x goes in at the cursor: "INIZIO12" becomes "XNIZIO12".
    EXPECT_EQ(password->text(), "XNIZIO12");

    w->Elenco_Click(1, 0);
    ASSERT_EQ(w->NomeUtente()->text(), "ANNA");
    ASSERT_TRUE(w->PasswordIniziale()->isHidden());
    EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(w.get())));
}

TEST_F(ServerAmministrazione, AGrantThatFailsHalfWayWritesNothing) {
    // The rights row is refused by the server after the user row went in.
    controllo->Esegui("ALTER TABLE \"Abilitazioni\" ADD CONSTRAINT prova CHECK (\"NomeUtente\" <> 'ROTTO')");
    auto w = finestra();
    scegli(*w, "ROTTO");
    w->NomeCompleto()->setText("Utente Rotto");
    w->PasswordIniziale()->setText("INIZIO12");
    w->Form_KeyDown(120);
    EXPECT_FALSE(w->Chiusa());
    ASSERT_EQ(messaggi.size(), 1);
    EXPECT_TRUE(messaggi[0].startsWith("Errore del server: i dati sono in contrasto")) << messaggi[0].toStdString();
    // The message shows neither the SQLSTATE, the code 23514 nor the constraint's name.
    EXPECT_FALSE(messaggi[0].contains("SQLSTATE") || messaggi[0].contains("23514") || messaggi[0].contains("prova"))
        << messaggi[0].toStdString();
    // No user row is left and no CambioPW column either, so both went back with the failed
    // transaction.
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\""), 0);
    EXPECT_EQ(conta("SELECT count(*) FROM information_schema.columns WHERE column_name = 'CambioPW'"), 0)
        << "the column came and went with the transaction";
}

// Writes made straight on the server's control database (a grant or a
// revocation of function 21, one's own password, the school's settings)
// cut off by the network at a chosen moment: the clerk is told only what
// is known, checked against what the server holds, and the loss is dealt
// with there and then, not left for the next action to find.
class ServerAmministrazioneInterrotta : public ServerAmministrazione {
protected:
    using Taglio = ReteInterrompibile::Taglio;

    // Builds on the base fixture; if the base skipped or failed fatally nothing more is changed,
    // and interrompibile_ stays false so TearDown restores none of this.
    void SetUp() override {
        ServerAmministrazione::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        PGLOGIN::PreparaCambioPassword(*controllo);
        // A program exit becomes a thrown ProgrammaTerminato, so the test can catch the "No"
        // answer that ends the procedure.
        vecchioTermine_ = Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
        vecchioGestore_ = Odbc::ImpostaGestorePerdita(PGLibreria::GestisciConnessionePersa);
        vecchiaRiconnessione_ = Odbc::ImpostaRiconnessione(PGLibreria::RiprendiConnessione);
        interrompibile_ = true;
        rete_ = std::make_unique<ReteInterrompibile>(ServerProva::Porta().toInt());
        // The registry entry points the program's server connection at ReteInterrompibile, so the
        // program's control connection goes through the network the test cuts, while the test's
        // own connection does not.
        Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), rete_->Server());
        Collega();
    }
    // Handlers are restored and any pending loss forgotten before the base TearDown; rete_ is
    // dropped last, after every connection has gone.
    void TearDown() override {
        if (interrompibile_) {
            Odbc::ImpostaGestorePerdita(vecchioGestore_);
            Odbc::ImpostaRiconnessione(vecchiaRiconnessione_);
            Odbc::DimenticaPerdita();
            Sistema::ImpostaGestoreTermine(vecchioTermine_);
            a().DatabaseControllo.reset();
        }
        ServerAmministrazione::TearDown();
        rete_.reset();
    }
    // The run's control connection, through the network the test cuts.
    void Collega() {
        // Drops the program's control connection and opens a new one through ScegliModalitaRete;
        // called after each case so the next starts from a fresh connection.
        a().DatabaseControllo.reset();
        PGLibreria::ScegliModalitaRete();
        ASSERT_TRUE(a().ReteV2);
        ASSERT_TRUE(a().DatabaseControllo);
    }

    bool interrompibile_ = false;
    std::unique_ptr<ReteInterrompibile> rete_;
    Sistema::GestoreTermine vecchioTermine_;
    Odbc::GestorePerdita vecchioGestore_;
    Odbc::Riconnessione vecchiaRiconnessione_;
};

TEST_F(ServerAmministrazioneInterrotta, TheClerkHearsOnlyWhatIsKnownOfTheWrite) {
    const QString incerto = QStringLiteral("Non e' possibile sapere se l'ultima registrazione sia arrivata al server");
    const QString nonSalvato = QStringLiteral("Il lavoro in corso non e' stato salvato");
    // Function 21's F9 (grant) or F4 (revoke) on MARIO, shown as he is.
    const auto tasto = [](int codice) {
        // Each action opens a new window, shows MARIO and flips CheckAdmin so there is a change to
        // write, then presses the key. MARIO starts with A00 'NO', so a grant that lands gives A00
        // 'SI'.
        return [codice] {
            PGAbilitaUtenti w;
            w.Form_Load();
            w.NomeUtente()->setText("MARIO");
            w.NomeUtente_LostFocus();
            w.CheckAdmin()->setChecked(!w.CheckAdmin()->isChecked());
            w.Form_KeyDown(codice);
        };
    };
    // Each query counts the write on the server: admin is 1 once the grant landed, diritti 0 once
    // the revocation did, password 1 once CambioPW is cleared by the new password, scuola 1 once
    // the settings row is written.
    const QString admin = QStringLiteral("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO' AND \"A00\" = 'SI'");
    const QString diritti = QStringLiteral("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\" = 'MARIO'");
    const QString password = QStringLiteral("SELECT count(*) FROM \"Utenti\" WHERE \"NomeUtente\" = 'MARIO' AND \"CambioPW\" IS NULL");
    const QString scuola = QStringLiteral("SELECT count(*) FROM \"PERS\" WHERE \"Kod\" = 'NomePreside' AND \"Kampo\" = 'Anna Bianchi'");
    struct Caso {
        const char* nome;
        std::function<void()> azione;
        QByteArray dove;
        Taglio taglio;
        QString conta;      // 1 when the write is on the server
        qint64 salvata;
        QString detto;
        const char* nomina;   // what the message names
    };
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
        // Every case starts from the same rows: MARIO with CambioPW 'SI', A00 'NO' and all other
        // rights 'SI', and no settings row.
        controllo->Esegui("DELETE FROM \"Abilitazioni\"");
        controllo->Esegui("DELETE FROM \"Utenti\"");
        controllo->Esegui("DELETE FROM \"PERS\"");
        controllo->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\", \"Mansione\", \"CambioPW\") "
                           "VALUES ('MARIO', ?, 'Mario', 'Ufficio', 'SI')",
                           {PGLOGIN::HashPassword("vecchia")});
        controllo->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\", \"B0\", \"B1\", \"B2\") "
                           "VALUES ('MARIO', 'PRGLIQ', 'NO', 'SI', 'SI', 'SI', 'SI')");
        messaggi.clear();
        rete_->TagliaA(c.dove, c.taglio);
        // The connection went with a write under way: the server answers
        // again at once, and the program goes on.
        EXPECT_NO_THROW(c.azione());
        EXPECT_TRUE(rete_->Tagliato());
        EXPECT_EQ(conta(c.conta), c.salvata);
        // Exactly one message per case, naming what is known of the write and that the connection
        // was restored.
        ASSERT_EQ(messaggi.size(), 1) << messaggi.join("\n---\n").toStdString();
        EXPECT_TRUE(messaggi[0].contains(c.detto)) << messaggi[0].toStdString();
        EXPECT_TRUE(messaggi[0].contains("ripristinata")) << messaggi[0].toStdString();
        ASSERT_TRUE(a().DatabaseControllo);
        // The new connection must be back in autocommit, with no transaction left open.
        EXPECT_TRUE(a().DatabaseControllo->InAutocommit()) << "no transaction left open on the new connection";
        if (c.nomina) {
            EXPECT_TRUE(messaggi[0].contains(QString::fromLatin1(c.nomina))) << messaggi[0].toStdString();
        }
        EXPECT_FALSE(messaggi[0].contains("nessuna modifica registrata")) << messaggi[0].toStdString();
        // GestisciPerdita returning false shows no loss was left pending for the next action.
        EXPECT_FALSE(Odbc::GestisciPerdita()) << "the loss was dealt with at once";
        Collega();
    }
    // The server out of reach past the wait: the clerk is asked, with the
    // same account of the work; Enter waits again, and once the server is
    // back the program goes on. "No" ends it.
    PGLibreria::ImpostaAttesaRiconnessione(1500);
    for (const Sistema::Risposta scelta : {Sistema::Risposta::Si, Sistema::Risposta::No}) {
        SCOPED_TRACE(scelta == Sistema::Risposta::Si ? "wait again" : "close");
        messaggi.clear();
        // Choosing Si lifts the refusal before answering, so the next wait finds the server;
        // choosing No returns with the refusal still on.
        risposta = [&](const QString&) {
            if (scelta == Sistema::Risposta::Si) rete_->Rifiuta(false);
            return scelta;
        };
        // The commit goes through, its answer is lost, and every reconnection is refused until the
        // answer above changes that.
        rete_->TagliaA("COMMIT", Taglio::Dopo);
        rete_->Rifiuta(true);
        if (scelta == Sistema::Risposta::Si) {
            EXPECT_NO_THROW(Customs::EseguiProtetto([] { PGLibreria::ScriviPers("NomePreside", "Carla Verdi"); }, nullptr));
        } else {
            // No ends the procedure through the termination handler set in SetUp, which throws
            // ProgrammaTerminato.
            EXPECT_THROW(Customs::EseguiProtetto([] { PGLibreria::ScriviPers("NomePreside", "Carla Verdi"); }, nullptr),
                         Sistema::ProgrammaTerminato);
        }
        risposta = nullptr;
        rete_->Rifiuta(false);
        // Si gives two messages, the question and then the restored connection; No gives the
        // question only.
        ASSERT_EQ(messaggi.size(), scelta == Sistema::Risposta::Si ? 2 : 1) << messaggi.join("\n---\n").toStdString();
        EXPECT_TRUE(messaggi[0].startsWith("Il server non risponde da") && messaggi[0].contains(incerto) &&
                    messaggi[0].contains("i dati della scuola") && messaggi[0].contains("No: chiudere la procedura"))
            << messaggi[0].toStdString();
        if (scelta == Sistema::Risposta::Si) {
            EXPECT_TRUE(messaggi[1].contains("ripristinata") && messaggi[1].contains(incerto)) << messaggi[1].toStdString();
        }
        Collega();
    }
    // Puts the wait at 30000 ms when the test ends.
    PGLibreria::ImpostaAttesaRiconnessione(30000);
}

// Users online: this computer's own login, another procedure's login whose
// computer is gone, a row without a Connect row, and another computer that
// dies while we look. Each live login costs the probe's one-second wait.
TEST_F(ServerAmministrazione, UsersOnlineAreProbedAndTheDeadMarked) {
    utente("ANNA", "Anna Rossi", "PRGLIQ", "SI", "SI");
    {
        // GHOST is not in Utenti and no logins exist yet, so the full name is empty and both lists
        // are empty.
        a().UtenteCorrente = "GHOST";
        const auto d = PGSituazioneLogin::CaricaSituazione();
        EXPECT_EQ(d.NomeServer, ServerProva::Server());
        EXPECT_EQ(d.NomeUtente, "GHOST");
        EXPECT_TRUE(d.NomeCompleto.isEmpty()) << "a name not in Utenti";
        EXPECT_TRUE(d.Elenco1.isEmpty() && d.Elenco2.isEmpty());
    }
    ASSERT_TRUE(accedi("ANNA", "vecchia"));
    // Adds a LOGIN row to BLOK for the given user, computer, procedure and time, dated a day
    // ahead, and returns its ID.
    const auto riga = [&](const QString& utente, const QString& pc, const QString& proc, const QString& ora) {
        return controllo
            ->Scalare("INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\", \"XDate\", \"XTime\") "
                      "VALUES ('LOGIN', ?, ?, ?, CURRENT_DATE + 1, CAST(? AS time)) RETURNING \"ID\"",
                      {pc, utente, proc, ora})
            .toLongLong();
    };
    riga("SENZA", "pc3", "PRGLIQ", "09:00:00");   // no Connect row: dead
    const qint64 altra = riga("PIERO", "pc2", "PRGKEL", "08:00:00");
    const qint64 caduto = riga("LUIGI", "pc4", "PRGLIQ", "10:00:00");
    // Only PIERO and LUIGI get a Connect row; SENZA has none and is listed as interrupted.
    for (qint64 id : {altra, caduto}) controllo->Esegui("INSERT INTO \"Connect\" (\"BlokID\") VALUES (CAST(? AS integer))", {id});
    // LUIGI's computer: a process of its own, holding its sign of life.
    QProcess luigi;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", ServerProva::Password());
    luigi.setProcessEnvironment(env);
    // A separate psql process stands for LUIGI's computer; it runs TieniVivo for his row and then
    // prints BLOCCATO, which the loop waits for for up to 120 seconds.
    luigi.start("psql", {"-h", ServerProva::Host(), "-p", ServerProva::Porta(), "-U", "vruser", "-d", "Varnelo", "-q"});
    ASSERT_TRUE(luigi.waitForStarted());
    luigi.write((ServerProva::TieniVivo(caduto) + "; SELECT 'BLOCCATO';\n").toUtf8());
    QElapsedTimer t;
    t.start();
    QByteArray uscita;
    while (t.elapsed() < 120000 && !uscita.contains("BLOCCATO")) {
        luigi.waitForReadyRead(100);
        uscita += luigi.readAllStandardOutput();
    }
    ASSERT_TRUE(uscita.contains("BLOCCATO")) << luigi.readAllStandardError().toStdString();

    const QString pc = Libreria::NomeComputer();
    // Elenco1 holds the logins of this procedure, Elenco2 those of others. ANNA and LUIGI are
    // alive; SENZA, without a Connect row, and PIERO, whose row nobody holds, are marked
    // interrupted.
    auto d = PGSituazioneLogin::CaricaSituazione();
    EXPECT_EQ(d.NomeUtente, "ANNA");
    EXPECT_EQ(d.NomeCompleto, "Anna Rossi");
    EXPECT_EQ(d.Elenco1, (QStringList{"ANNA (su " + pc + ")", "SENZA (su pc3) * INTERROTTO *", "LUIGI (su pc4)"}));
    EXPECT_EQ(d.Elenco2, QStringList{"PIERO (su pc2) * INTERROTTO *"});

    // Listed interrupted once, the logins found gone are removed: the
    // next list neither shows them nor waits for them.
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\""), 2);
    luigi.kill();
    luigi.waitForFinished();
    // After killing the process, the test waits until the server no longer sees LUIGI's row as
    // held.
    EXPECT_TRUE(ServerProva::Quando([&] { return !PGLibreria::interno::rigaBloccata(*controllo, caduto); }));
    // LUIGI is now marked interrupted and PIERO is gone; the next list removes LUIGI too, leaving
    // ANNA's own login only.
    d = PGSituazioneLogin::CaricaSituazione();
    EXPECT_EQ(d.Elenco1, (QStringList{"ANNA (su " + pc + ")", "LUIGI (su pc4) * INTERROTTO *"}));
    EXPECT_TRUE(d.Elenco2.isEmpty());
    d = PGSituazioneLogin::CaricaSituazione();
    EXPECT_EQ(d.Elenco1, QStringList{"ANNA (su " + pc + ")"});
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\""), 1) << "her own login only";
}

}  // namespace
