// The server login against a real cluster: the first administrator, right
// and wrong passwords, the rights, "already connected" alive and stale.
#include "network/PGLOGIN.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"
#include "support/TestiInteri.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(PGLOGINPassword, HashesAreSaltedAndCaseBlind) {
    const QString h1 = PGLOGIN::HashPassword("segreto1");
    const QString h2 = PGLOGIN::HashPassword("SEGRETO1");
    EXPECT_NE(h1, h2) << "salted";
    EXPECT_FALSE(h1.contains("SEGRETO1"));
    EXPECT_TRUE(PGLOGIN::VerificaPassword(h1, "Segreto1"));
    EXPECT_FALSE(PGLOGIN::VerificaPassword(h1, "segreto2"));
    EXPECT_TRUE(PGLOGIN::VerificaPassword("quolt", "QUOLT")) << "an old plain-text row, case-blind";
    EXPECT_FALSE(PGLOGIN::VerificaPassword("", "")) << "an empty stored password opens nothing";
}

// The two boxes take digits and capitals only, the one in hand is red, Enter
// moves from the name to the password, Backspace empties the password.
TEST(PGLOGINTasti, BoxesTakeDigitsAndCapitalsAndShowTheFocus) {
    PGLOGIN d;
    d.show();
    QApplication::setActiveWindow(&d);
    d.CampoNome()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(d.CampoNome()->styleSheet().contains("#FF0000"));
    EXPECT_FALSE(d.CampoPass()->styleSheet().contains("#FF0000"));
    QTest::keyClicks(d.CampoNome(), "ab-c 1.");
    EXPECT_EQ(d.CampoNome()->text(), "ABC1");
    QTest::keyClick(d.CampoNome(), Qt::Key_Backspace);
    EXPECT_EQ(d.CampoNome()->text(), "ABC");
    QTest::keyClick(d.CampoNome(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), d.CampoPass());
    EXPECT_TRUE(d.CampoPass()->styleSheet().contains("#FF0000"));
    EXPECT_FALSE(d.CampoNome()->styleSheet().contains("#FF0000")) << "one box red at a time";
    QTest::keyClicks(d.CampoPass(), "x9?");
    EXPECT_EQ(d.CampoPass()->text(), "X9");
    QTest::keyClick(d.CampoPass(), Qt::Key_Backspace);
    EXPECT_TRUE(d.CampoPass()->text().isEmpty()) << "a password is typed again from an empty box";
}

// The login windows' titles stand whole in their title bars: the server
// login, and the questions of the first start and of a first access, each
// of which the window manager cut ("Password di access...", "Primo ...
// cesso") when the window was narrower than its title.
TEST(PGLOGINTitoli, TheLoginWindowsAreAsWideAsTheirTitles) {
    PGLOGIN d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(TestiInteri::Interi(&d));
    for (const auto& domanda : {PGLOGIN::ChiediPasswordAmministratore(), PGLOGIN::ChiediNuovaPassword()}) {
        QStringList viste;
        // Each question is looked at, then left with Esc (no password).
        std::function<void()> guarda = [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            if (!TestiInteri::Tagliati(w).isEmpty()) ADD_FAILURE() << TestiInteri::Tagliati(w).join('\n').toStdString();
            viste << w->windowTitle();
            QTest::keyClick(w, Qt::Key_Escape);
        };
        QTimer::singleShot(0, guarda);
        EXPECT_EQ(domanda(), QString());
        EXPECT_EQ(viste.size(), 1);
    }
}

// The name box edits like every other field: Delete, Home, End, the
// arrows, Shift to select and Ctrl+A, and what is typed after them goes
// where the cursor stands (it never jumps to the end); the name shown is
// selected whenever the box takes the focus, so what the next clerk types
// replaces it.
TEST(PGLOGINTasti, TheNameBoxEditsLikeAnyFieldAndTypingReplacesTheShownName) {
    PGLOGIN d;
    d.show();
    QApplication::setActiveWindow(&d);
    QLineEdit* nome = d.CampoNome();
    nome->setText("ADMIN");
    d.CampoPass()->setFocus();
    QApplication::processEvents();
    QTest::mouseClick(nome, Qt::LeftButton, {}, QPoint(nome->width() - 4, nome->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(nome->selectedText(), "ADMIN");
    QTest::keyClicks(nome, "mrossi");
    EXPECT_EQ(nome->text(), "MROSSI") << "the shown name is replaced, not added to";

    const struct {
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> tasti;
        const char* dopo;   // then typed
        const char* atteso;
    } casi[] = {
        {{{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Delete, Qt::NoModifier}}, "", "ROSSI"},
        {{{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Delete, Qt::NoModifier}}, "y", "YROSSI"},
        {{{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}}, "xy", "MXYROSSI"},
        {{{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}}, "2", "MROS2SI"},
        {{{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Backspace, Qt::NoModifier}}, "z", "MROSZI"},
        {{{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Delete, Qt::NoModifier}}, "a1", "MA1OSSI"},
        {{{Qt::Key_A, Qt::ControlModifier}}, "bianchi", "BIANCHI"},
        {{{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Home, Qt::ShiftModifier}}, "verdi", "VERDI"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.atteso);
        nome->setText("MROSSI");
        for (const auto& [k, m] : c.tasti) QTest::keyClick(nome, k, m);
        QTest::keyClicks(nome, c.dopo);
        EXPECT_EQ(nome->text(), c.atteso);
    }
    // What comes without a key (pasted, dropped) is taken the same way: in
    // capitals, and only letters and digits.
    nome->clear();
    nome->insert("mr-1");
    EXPECT_EQ(nome->text(), "");
    nome->insert("mr1");
    EXPECT_EQ(nome->text(), "MR1");
    // Letters whose capital is another letter or two are refused, not
    // turned into A-Z.
    for (const char* altra : {"\u00df", "\u0131", "\u017f"}) {
        nome->clear();
        nome->insert(QString::fromUtf8(altra));
        EXPECT_EQ(nome->text(), "") << altra;
    }
}

class ServerLogin : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        QDir().mkpath(a().RootPath + "/Paxoria");
        QFile::copy(a().ArchivioVuoto, a().ArchivioUtente);
        QDir().mkpath(a().CartellaProgramma);
        ServerProva::PreparaServer();
        controllo = ServerProva::Connetti("Varnelo");
        vecchiMessaggi = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
            messaggi << m.testo;
            return Sistema::Risposta::OK;
        });
        vecchiaPausa = PGLOGIN::Pausa();
        PGLOGIN::Pausa() = [this](int ms) { pause << ms; };
        vecchiaDomanda = PGLOGIN::ChiediPasswordAmministratore();
        PGLOGIN::ChiediPasswordAmministratore() = [this] { return passwordAdmin; };
        PGLibreria::ScegliModalitaRete();
        ASSERT_TRUE(a().ReteV2);
    }
    void TearDown() override {
        if (!pronto_) return;
        PGLOGIN::Pausa() = vecchiaPausa;
        PGLOGIN::ChiediPasswordAmministratore() = vecchiaDomanda;
        Sistema::ImpostaGestoreMessaggi(vecchiMessaggi);
        a().DatabaseControllo.reset();
        a().ConnessioneSessione.reset();
        controllo.reset();
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina({"Varnelo", "PRGPAX"});
    }
    Ambiente& a() { return radice.env(); }
    qint64 conta(const QString& sql, const QVariantList& p = {}) { return controllo->Scalare(sql, p).toLongLong(); }
    // One try in a dialog of its own, as the operator would make it.
    bool prova(const QString& utente, const QString& password) { return ServerProva::Accedi(utente, password); }
    void utente(const QString& nome, const QString& pw, const QVariantList& diritti) {
        controllo->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\") VALUES (?, ?, ?)",
                          {nome, PGLOGIN::HashPassword(pw), nome.toLower()});
        if (!diritti.isEmpty())
            controllo->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\", \"B0\", \"B1\", \"B2\") "
                              "VALUES (?, 'PRGLIQ', ?, ?, ?, ?, ?)",
                              QVariantList{nome} + diritti);
    }

    bool pronto_ = false;
    RadiceTemporanea radice;
    std::unique_ptr<Odbc::Connessione> controllo;
    Sistema::GestoreMessaggi vecchiMessaggi;
    std::function<void(int)> vecchiaPausa;
    std::function<QString()> vecchiaDomanda;
    QStringList messaggi;
    QList<int> pause;
    QString passwordAdmin;
};

TEST_F(ServerLogin, FirstStartAsksForTheAdministratorsPassword) {
    // No password given: no account at all, so nobody gets in.
    {
        PGLOGIN d;
        d.Form_Load();
        EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\""), 0);
        EXPECT_EQ(d.List1()->item(0)->text(), " Nessun utente e' ancora abilitato.");
    }
    EXPECT_FALSE(prova("ADMIN", "QUOLT")) << "no built-in password";
    // A password under 8 characters is no administrator's.
    passwordAdmin = "Capo202";
    {
        PGLOGIN d;
        d.Form_Load();
        EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\""), 0);
    }

    passwordAdmin = "Capo2024";
    PGLOGIN d;
    d.Form_Load();
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\" WHERE \"NomeUtente\"='ADMIN' AND \"PW\" LIKE '$argon2%'"), 1);
    EXPECT_EQ(conta("SELECT count(*) FROM \"Abilitazioni\" WHERE \"NomeUtente\"='ADMIN' AND \"Procedura\"='PRGLIQ' AND \"A00\"='SI'"), 1);
    // The administrator just made is listed among the users who may log in.
    ASSERT_EQ(d.List1()->count(), 1);
    EXPECT_EQ(d.List1()->item(0)->text(), " nome: ADMIN --> Amministratore");
    PGLOGIN secondo;
    secondo.Form_Load();
    EXPECT_EQ(conta("SELECT count(*) FROM \"Abilitazioni\""), 1) << "no second right row";
    EXPECT_EQ(conta("SELECT count(*) FROM \"Utenti\""), 1);
    EXPECT_TRUE(prova("admin", "capo2024"));
    EXPECT_TRUE(a().DirittoA00 && a().DirittoA0 && a().DirittoB0 && a().DirittoB1 && a().DirittoB2);
    EXPECT_TRUE(a().LoginAttivo);
}

TEST_F(ServerLogin, WrongTriesWriteNothingAndWaitLonger) {
    utente("MARIO", "giusta", {"NO", "SI", "NO", "SI", QVariant()});
    const QString pc = Libreria::NomeComputer();
    // An earlier run of this computer left its rows.
    controllo->Esegui("INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\") VALUES ('LOGIN', ?, 'MARIO', 'PRGLIQ')", {pc});
    PGLOGIN d;
    d.Form_Load();
    struct Caso {
        const char* utente;
        const char* password;
        const char* messaggio;
    } casi[] = {
        {"", "x", "ATTENZIONE: l'utente  non è abilitato!!!"},
        {"NESSUNO", "giusta", "ATTENZIONE: l'utente NESSUNO non è abilitato!!!"},
        {"MARIO", "sbagliata", "ATTENZIONE: La password di accesso non e' corretta!!!"},
    };
    for (const Caso& c : casi) {
        messaggi.clear();
        d.CampoNome()->setText(c.utente);
        d.CampoPass()->setText(c.password);
        d.LOGIN_Click();
        EXPECT_FALSE(d.PassValida);
        EXPECT_EQ(messaggi, QStringList{QString::fromUtf8(c.messaggio)});
    }
    EXPECT_EQ(pause, (QList<int>{1000, 2000, 4000})) << "each refusal waits longer";
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\""), 1) << "a refused try changes nothing";
    EXPECT_EQ(conta("SELECT count(*) FROM \"Connect\""), 0);

    d.CampoNome()->setText("mario");
    d.CampoPass()->setText("GIUSTA");
    d.LOGIN_Click();
    ASSERT_TRUE(d.PassValida);
    EXPECT_FALSE(a().DirittoA00);
    EXPECT_TRUE(a().DirittoA0 && a().DirittoB1);
    EXPECT_FALSE(a().DirittoB0 || a().DirittoB2);
    EXPECT_EQ(a().SoloLettura, 0);
    // The leftovers went, the new login row and its locked Connect row came.
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\""), 1);
    const qint64 id = conta("SELECT \"ID\" FROM \"BLOK\"");
    EXPECT_EQ(conta("SELECT count(*) FROM \"Connect\" WHERE \"BlokID\" = CAST(? AS integer)", {id}), 1);
    EXPECT_TRUE(PGLibreria::LoginVivo(id)) << "the session connection holds the lock";
    EXPECT_EQ(controllo->Scalare("SELECT \"Utente\" FROM \"UltimoAccesso\" WHERE \"Computer\" = ?", {pc}).toString(), "MARIO");
    a().ConnessioneSessione.reset();
    // The server ends the closed session a moment later, in its own time.
    EXPECT_TRUE(ServerProva::Quando([&] { return !PGLibreria::LoginVivo(id); })) << "the lock goes with the connection";
}

TEST_F(ServerLogin, ReadOnlyWithoutWriteRightAndLastUserProposed) {
    utente("LETTORE", "pw", {});
    controllo->Esegui("INSERT INTO \"UltimoAccesso\" (\"Computer\", \"Procedura\", \"Utente\") VALUES (?, 'PRGLIQ', 'LETTORE')",
                      {Libreria::NomeComputer()});
    PGLOGIN d;
    d.Form_Load();
    EXPECT_EQ(d.CampoNome()->text(), "LETTORE");
    // Offered selected: a name typed over it replaces it.
    EXPECT_EQ(d.CampoNome()->selectedText(), "LETTORE");
    {
        PGLOGIN altro;
        altro.Form_Load();
        altro.show();
        altro.CampoNome()->setFocus();
        QTest::keyClicks(altro.CampoNome(), "MROSSI");
        EXPECT_EQ(altro.CampoNome()->text(), "MROSSI");
    }
    d.CampoPass()->setText("PW");
    d.LOGIN_Click();
    ASSERT_TRUE(d.PassValida);
    EXPECT_TRUE(a().DirittoSoloLettura);
    EXPECT_NE(a().SoloLettura, 0);
}

TEST_F(ServerLogin, AlreadyConnectedOnlyWhenTheOtherLoginIsAlive) {
    utente("ANNA", "pw", {"SI", QVariant(), QVariant(), QVariant(), QVariant()});
    const qint64 id = controllo->Scalare(
        "INSERT INTO \"BLOK\" (\"TREK\", \"Computer\", \"Utente\", \"Procedura\") VALUES ('LOGIN', 'altro', 'ANNA', 'PRGLIQ') RETURNING \"ID\"")
                          .toLongLong();
    controllo->Esegui("INSERT INTO \"Connect\" (\"BlokID\") VALUES (CAST(? AS integer))", {id});
    // The other computer alive: a session holding its sign of life.
    auto altro = ServerProva::Connetti("Varnelo");
    altro->Esegui(ServerProva::TieniVivo(id));
    messaggi.clear();
    EXPECT_FALSE(prova("ANNA", "pw"));
    EXPECT_EQ(messaggi, QStringList{QString::fromUtf8("ATTENZIONE: l'utente ANNA è già collegato!!!")});
    // It crashed: once the server has seen its session go, its row no
    // longer locks ANNA out, and the login that judged it gone removed it.
    altro.reset();
    EXPECT_TRUE(ServerProva::Quando([&] { return !PGLibreria::interno::rigaBloccata(*controllo, id); }));
    EXPECT_TRUE(prova("ANNA", "pw"));
    EXPECT_EQ(conta("SELECT count(*) FROM \"BLOK\" WHERE \"Utente\"='ANNA'"), 1) << "her login here only";
    EXPECT_EQ(conta("SELECT count(*) FROM \"Connect\" WHERE \"BlokID\" = CAST(? AS integer)", {id}), 0);
}

}  // namespace
