// The users and passwords of the shared archive: the users window
// (function 21), the first login's and function 22's password change,
// the copy to the registry, and a read-only computer that manages none.
#include "maintenance/DiskService.h"
#include "network/CambioPasswordRete.h"
#include "network/PGAbilitaUtenti.h"
#include "network/Password.h"
#include "network/UtentiCondivisi.h"
#include "support/Funzione22.h"
#include "support/OrdineTab.h"
#include "ReteCondivisaProva.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ReteCondivisaProva;

TEST(PasswordNuova, OnlyWhatTheLoginLetsBeTyped) {
    const struct {
        const char* password;
        const char* errore;   // the start of the reason, "" when accepted
    } casi[] = {
        {"ROSSI2027", ""},
        {"12345678", ""},
        {"CORTA12", "La password deve avere almeno 8"},
        {"rossi2027", "La password puo' contenere solo lettere maiuscole"},
        {"ROSSÌ2027", "La password puo' contenere solo lettere maiuscole"},
        {"ROSSI 2027", "La password puo' contenere solo lettere maiuscole"},
        {"MARIOROSSI", "La password non puo' essere uguale al nome utente"},
    };
    for (const auto& c : casi) {
        const QString r = Password::Controlla(QString::fromUtf8(c.password), "marioRossi");
        const QString atteso = QString::fromUtf8(c.errore);
        EXPECT_TRUE(atteso.isEmpty() ? r.isEmpty() : r.startsWith(atteso)) << c.password << ": " << r.toStdString();
    }
}

// The users window of the file-share mode, opened by the administrator on
// the shared archive.
TEST_F(ReteCondivisa, TheAdministratorAddsAndRevokesUsers) {
    avviaQui();
    Dao::Database& db = radice.env().DBUtente();
    const auto finestra = [] {
        auto w = std::make_unique<PGAbilitaUtenti>();
        w->Form_Load();
        return w;
    };
    const auto righeElenco = [](QListWidget* l) {
        QStringList r;
        for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
        return r;
    };
    const auto utenti = [&db] { return Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM XTabUX")); };
    auto w = finestra();
    EXPECT_EQ(righeElenco(w->Elenco(1)), QStringList{"ADMIN (Nome di ADMIN)"});
    w->NomeUtente()->setText("MARIOROSSI");
    w->NomeUtente_LostFocus();
    EXPECT_EQ(w->Label4()->text(), "Nuovo Utente");
    EXPECT_FALSE(w->PasswordIniziale()->isHidden());
    w->NomeCompleto()->setText("Mario Rossi");
    w->Mansione()->setText("Segreteria");
    w->CheckUpdate()->setChecked(true);
    // No password, a short one, one the login cannot type, the user name.
    // (Small letters never stay in the box: they become capitals there.)
    for (const char* p : {"", "CORTA12", "INIZIALÈ1", "MARIOROSSI"}) {
        w->PasswordIniziale()->setText(p);
        reg.messaggi.clear();
        EXPECT_TRUE(w->Form_KeyDown(120));
        EXPECT_FALSE(w->Chiusa()) << p;
        ASSERT_EQ(reg.messaggi.size(), 1u) << p;
        EXPECT_TRUE(reg.messaggi[0].testo.startsWith("Password iniziale del nuovo utente: ")) << reg.messaggi[0].testo.toStdString();
    }
    EXPECT_EQ(utenti(), 1);
    w->PasswordIniziale()->setText("INIZIALE1");
    EXPECT_TRUE(w->Form_KeyDown(120));
    EXPECT_TRUE(w->Chiusa());
    EXPECT_EQ(radice.env().UltimaConferma, "Abilitazione dell'utente MARIOROSSI registrata.");
    {
        auto rs = db.OpenRecordset("SELECT * FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIOROSSI")});
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(Decodifica(rs->Testo("StDesc")), "Mario Rossi");
        EXPECT_EQ(Decodifica(rs->Testo("Comune")), "Segreteria");
        EXPECT_EQ(Decodifica(rs->Testo("CAP")), "SINONONONO");
        EXPECT_TRUE(rs->Testo("Indirizzo").startsWith("$argon2id$"));
        EXPECT_TRUE(LOGIN::VerificaPassword(rs->Testo("Indirizzo"), "INIZIALE1"));
        EXPECT_EQ(rs->Testo("Stato"), "CAMBIOPW");
    }

    // Shown again: his rights, and no password box (his is his own).
    w = finestra();
    EXPECT_EQ(righeElenco(w->Elenco(1)), (QStringList{"ADMIN (Nome di ADMIN)", "MARIOROSSI (Mario Rossi)"}));
    w->Elenco_Click(1, 1);
    EXPECT_TRUE(w->CheckUpdate()->isChecked());
    EXPECT_FALSE(w->CheckAdmin()->isChecked());
    EXPECT_TRUE(w->PasswordIniziale()->isHidden());

    // The office's only administrator keeps his right and his account.
    w->Elenco_Click(1, 0);
    ASSERT_TRUE(w->CheckAdmin()->isChecked());
    w->CheckAdmin()->setChecked(false);
    for (int tasto : {120, 115}) {
        reg.messaggi.clear();
        EXPECT_TRUE(w->Form_KeyDown(tasto));
        EXPECT_FALSE(w->Chiusa());
        ASSERT_EQ(reg.messaggi.size(), 1u);
        EXPECT_TRUE(reg.messaggi[0].testo.contains("e' l'unico amministratore")) << reg.messaggi[0].testo.toStdString();
    }
    EXPECT_EQ(Decodifica(Dao::TestoDi(db.Scalare("SELECT CAP FROM XTabUX WHERE StCode1 = ?", {Codifica("ADMIN")}))),
              "SISISISISI");

    // Revoking the clerk removes his row; a name nobody has is refused.
    w = finestra();
    w->NomeUtente()->setText("NESSUNO");
    EXPECT_TRUE(w->Form_KeyDown(115));
    EXPECT_FALSE(w->Chiusa());
    w->NomeUtente()->setText("MARIOROSSI");
    EXPECT_TRUE(w->Form_KeyDown(115));
    EXPECT_TRUE(w->Chiusa());
    EXPECT_EQ(radice.env().UltimaConferma, "Abilitazione dell'utente MARIOROSSI revocata.");
    EXPECT_EQ(utenti(), 1);
}

// Function 21 worked from the keyboard alone: Tab goes down the window's
// rows, the new user's password box among them once it shows, so the
// password typed there is the one F9 stores. Each state of the window (a
// new user, an existing one) has Tab in the order of its rows.
TEST_F(ReteCondivisa, Function21IsWorkedFromTheKeyboardInTheOrderOfItsRows) {
    avviaQui();
    Dao::Database& db = radice.env().DBUtente();
    PGAbilitaUtenti w;
    w.Form_Load();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.NomeUtente()->setFocus();
    const auto tasto = [](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
        QCoreApplication::processEvents();
    };
    const auto scrivi = [](const char* testo) { QTest::keyClicks(QApplication::focusWidget(), testo); };
    ASSERT_EQ(QApplication::focusWidget(), w.NomeUtente());
    scrivi("mariorossi");
    tasto(Qt::Key_Tab);
    EXPECT_EQ(w.Label4()->text(), "Nuovo Utente");
    ASSERT_EQ(QApplication::focusWidget(), w.NomeCompleto());
    EXPECT_TRUE(OrdineTab::SegueLeRighe(&w));
    scrivi("Mario Rossi");
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.Mansione());
    scrivi("Segreteria");
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.PasswordIniziale()) << "the password box is the next row";
    scrivi("iniziale1");
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.CheckAdmin());
    tasto(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.CheckUpdate());
    tasto(Qt::Key_Space);
    EXPECT_TRUE(w.CheckUpdate()->isChecked());
    // Back up the rows with Shift+Tab, and round by Enter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), w.PasswordIniziale());
    w.Mansione()->setFocus();
    tasto(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.PasswordIniziale()) << "Enter goes there too";
    tasto(Qt::Key_F9);
    EXPECT_TRUE(w.Chiusa());
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "MARIOROSSI", "INIZIALE1"));
    EXPECT_EQ(Decodifica(Dao::TestoDi(db.Scalare("SELECT CAP FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIOROSSI")}))),
              "SINONONONO");

    // An existing user: no password row, and Tab passes over its place.
    PGAbilitaUtenti altra;
    altra.Form_Load();
    altra.show();
    altra.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&altra));
    altra.Elenco_Click(1, 1);
    ASSERT_EQ(altra.NomeUtente()->text(), "MARIOROSSI");
    EXPECT_TRUE(altra.PasswordIniziale()->isHidden());
    EXPECT_TRUE(OrdineTab::SegueLeRighe(&altra));
    altra.Mansione()->setFocus();
    tasto(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), altra.CheckAdmin());
    tasto(Qt::Key_Escape);
}

TEST_F(ReteCondivisa, AFirstLoginAndFunction22ChangeThePassword) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "Segreteria", {false, true, false, false, false}}, "INIZIALE1");
    a.ServerRete = "PC1";
    LOGIN l;
    l.CampoNome = "MARIO";
    l.PasswordDigitata = "INIZIALE1";
    EXPECT_FALSE(l.LOGIN_Click());
    EXPECT_TRUE(l.CambioObbligato);
    EXPECT_TRUE(l.List1.value(0).contains("Primo accesso"));
    EXPECT_EQ(l.PausaMs, 0) << "a right password is no wrong try";
    // (Each try checks the password first; the rules of the new one are
    // tested on their own above.)
    const struct {
        const char* nuova;
        const char* ripetuta;
        const char* messaggio;
    } rifiuti[] = {
        {"NUOVA2026", "NUOVA2027", " Le due password non coincidono"},
        {"INIZIALE1", "INIZIALE1", " La nuova password deve essere diversa"},
    };
    for (const auto& c : rifiuti) {
        l.PasswordDigitata = "INIZIALE1";
        l.NuovaPassword = c.nuova;
        l.ConfermaNuova = c.ripetuta;
        EXPECT_FALSE(l.LOGIN_Click()) << c.nuova;
        EXPECT_TRUE(l.List1.value(0).startsWith(c.messaggio)) << l.List1.join('|').toStdString();
        EXPECT_TRUE(UtentiCondivisi::CambioRichiesto(db, "MARIO"));
    }
    l.PasswordDigitata = "INIZIALE1";
    l.NuovaPassword = l.ConfermaNuova = "NUOVA2026";
    ASSERT_TRUE(l.LOGIN_Click());
    EXPECT_TRUE(a.DirittoA0);
    EXPECT_FALSE(UtentiCondivisi::CambioRichiesto(db, "MARIO"));

    // Function 22 in this mode: the program's own dialog, not the suite's
    // module.
    int mostrato = 0;
    const auto vecchia = CambioPasswordRete::ImpostaMostra([&](CambioPasswordRete& c) {
        ++mostrato;
        EXPECT_EQ(c.Utente, "MARIO");
        c.Attuale = "NUOVA2026";
        c.Nuova = "ROSSI2027";
        c.Ripetuta = "ROSSI2028";
        EXPECT_FALSE(c.Conferma_Click());
        EXPECT_TRUE(c.Messaggio.startsWith("Le due nuove password non coincidono"));
        c.Nuova = c.Ripetuta = "ROSSI2027";
        EXPECT_TRUE(c.Conferma_Click());
    });
    a.ModoReteCondivisa = true;
    Funzione22();
    CambioPasswordRete::ImpostaMostra(vecchia);
    EXPECT_EQ(mostrato, 1);
    EXPECT_TRUE(reg.messaggi.empty()) << "no word of a module of the suite";

    // A wrong present password changes nothing and counts as a wrong try.
    CambioPasswordRete c;
    c.Attuale = "NUOVA2026";
    c.Nuova = c.Ripetuta = "ALTRA2029";
    EXPECT_FALSE(c.Conferma_Click());
    EXPECT_EQ(c.Messaggio, "La password attuale non e' corretta.");
    EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 1);
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "MARIO", "ROSSI2027"));
}

TEST_F(ReteCondivisa, UsersAreCopiedToTheRegistry) {
    avviaQui();
    Ambiente& a = radice.env();
    a.LoginAttivo = true;
    Dao::Database& db = a.DBUtente();
    utente(db, "MARIO", "PAROLA99", "SISISISISI");
    {
        auto registro = Dao::Database::ApriSQLite(share.path() + "/SQLserver/SQLserver.mdb");
        registro->Execute("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo, CAP) VALUES (?, 'vecchio', 'vecchia', ?)",
                          {Codifica("MARIO"), Codifica("NONONONONO")});
    }
    SQLserver::AllineaUtentiServer();
    auto registro = Dao::Database::ApriSQLite(share.path() + "/SQLserver/SQLserver.mdb");
    auto rs = registro->OpenRecordset("SELECT * FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIO")});
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(Decodifica(rs->Testo("StDesc")), "Nome di MARIO");
    EXPECT_TRUE(LOGIN::VerificaPassword(rs->Testo("Indirizzo"), "PAROLA99"));
    // The registry's rights stay its own.
    EXPECT_EQ(Decodifica(rs->Testo("CAP")), "NONONONONO");
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    // The administrator was not there: added.
    EXPECT_EQ(Dao::InteroDi(registro->Scalare("SELECT COUNT(*) FROM XTabUX")), 2);
}

// On a share only the computer that writes manages the users: a read-only
// one shows them and says why, the archive refuses its changes whatever road
// they take, and function 22 and function 7 say why they do nothing there.
TEST_F(ReteCondivisa, AReadOnlyComputerManagesNoUsersAndSaysWhy) {
    QString riga;
    QProcess* pc1 = avviaComputer("PC1", riga);
    ASSERT_EQ(riga, "PRONTO 0 1 1");
    avviaQui();
    Ambiente& a = radice.env();
    ASSERT_NE(a.SoloLettura, 0);
    Dao::Database& db = a.DBUtente();
    const auto utenti = [&db] { return Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM XTabUX")); };

    PGAbilitaUtenti w;
    w.Form_Load();
    EXPECT_TRUE(w.AvvisoSolaLettura().startsWith("Su questo computer la procedura e' in sola lettura (un altro computer registra"))
        << w.AvvisoSolaLettura().toStdString();
    EXPECT_EQ(w.Elenco(1)->count(), 1) << "the users are shown";
    w.NomeUtente()->setText("MARIO");
    w.NomeUtente_LostFocus();
    w.NomeCompleto()->setText("Mario Rossi");
    w.PasswordIniziale()->setText("INIZIALE1");
    reg.messaggi.clear();
    EXPECT_TRUE(w.Form_KeyDown(120));
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("si possono solo consultare")) << reg.messaggi[0].testo.toStdString();
    EXPECT_FALSE(w.Chiusa());
    EXPECT_EQ(utenti(), 1);

    // Whatever road tries it, the users and their passwords stay as they are.
    EXPECT_THROW(UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "", {false, true, false, false, false}}, "INIZIALE1"),
                 Dao::DaoError);
    EXPECT_THROW(UtentiCondivisi::CambiaPassword(db, "ADMIN", "PAROLA123", "PAROLA456"), Dao::DaoError);
    EXPECT_THROW(db.Execute("UPDATE XTabUX SET StDesc = 'x'"), Dao::DaoError);
    EXPECT_EQ(utenti(), 1);
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "ADMIN", "PAROLA123"));

    // Function 22: no window, the reason instead.
    int mostrato = 0;
    const auto vecchia = CambioPasswordRete::ImpostaMostra([&](CambioPasswordRete&) { ++mostrato; });
    reg.messaggi.clear();
    EXPECT_FALSE(CambioPasswordRete::Apri());
    CambioPasswordRete::ImpostaMostra(vecchia);
    EXPECT_EQ(mostrato, 0);
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("Si cambia dal computer che registra")) << reg.messaggi[0].testo.toStdString();

    // Function 7: the backup is the writer's, and the clerk is told so.
    reg.messaggi.clear();
    DiskService::Compress();
    ASSERT_EQ(reg.messaggi.size(), 1u);
    EXPECT_TRUE(reg.messaggi[0].testo.contains("si fa dal computer che registra")) << reg.messaggi[0].testo.toStdString();
    termina(*pc1);
}

}  // namespace
