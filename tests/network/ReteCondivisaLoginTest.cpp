// The login of the file-share network mode: the keys and passwords it
// takes, when it is asked, the rights it gives, the pause after wrong
// passwords, and its real windows.
#include "frame/Libreria.h"
#include "network/CambioPasswordRete.h"
#include "network/SituazioneLogin.h"
#include "network/UtentiCondivisi.h"
#include "support/ConfrontoImmagini.h"
#include "support/ControlliFermi.h"
#include "support/OrdineTab.h"
#include "support/TestiInteri.h"
#include "ReteCondivisaProva.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace ReteCondivisaProva;

TEST(LoginTasti, CapitalsAndDigitsOnly) {
    EXPECT_EQ(LOGIN::FiltraTasto('a'), QChar('A'));
    EXPECT_EQ(LOGIN::FiltraTasto('Z'), QChar('Z'));
    EXPECT_EQ(LOGIN::FiltraTasto('7'), QChar('7'));
    for (const char c : {' ', '.', '\b', '\r', '-'}) EXPECT_TRUE(LOGIN::FiltraTasto(QChar(c)).isNull()) << int(c);
    EXPECT_TRUE(LOGIN::FiltraTasto(QChar(0xE0)).isNull());
    // Each wrong try waits longer, up to half a minute.
    EXPECT_EQ(LOGIN::PausaDopoErrori(0), 0);
    EXPECT_EQ(LOGIN::PausaDopoErrori(1), 1000);
    EXPECT_EQ(LOGIN::PausaDopoErrori(3), 4000);
    EXPECT_EQ(LOGIN::PausaDopoErrori(40), 30000);
}

TEST(LoginPassword, HashesAndTheScrambledTextOfOlderPrograms) {
    const QString h = LOGIN::HashPassword("SEGRETO1");
    EXPECT_TRUE(h.startsWith("$argon2id$"));
    EXPECT_FALSE(h.contains("SEGRETO1"));
    EXPECT_NE(h, LOGIN::HashPassword("SEGRETO1"));   // salted
    EXPECT_TRUE(LOGIN::VerificaPassword(h, "SEGRETO1"));
    EXPECT_FALSE(LOGIN::VerificaPassword(h, "segreto1"));
    EXPECT_TRUE(LOGIN::VerificaPassword(Codifica("VECCHIA"), "VECCHIA"));
    EXPECT_FALSE(LOGIN::VerificaPassword(Codifica("VECCHIA"), "VECCHIO"));
    EXPECT_FALSE(LOGIN::VerificaPassword(QString(), QString()));
}

TEST_F(ReteCondivisa, WhenALoginIsAsked) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    // No user and no registry server: no dialog, every right to write.
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_EQ(dialoghi, 0);
    EXPECT_TRUE(a.DirittoA00);
    EXPECT_FALSE(a.LoginAttivo);

    // One user that still has the suite's factory password needs no login
    // only when that password is configured; none is built in.
    db.Execute("INSERT INTO XTabUX (StCode1, Indirizzo, Stato) VALUES (?, ?, '')", {Codifica("ADMIN"), Codifica("QUOLT")});
    EXPECT_TRUE(LOGIN::LoginRichiesto());
    a.LoginAttivo = false;
    Libreria::ScriviImpostazione("Rete", "PasswordIniziale", "QUOLT", a.RootPath + "/Varnelo.ini");
    EXPECT_FALSE(LOGIN::LoginRichiesto());
    db.Execute("UPDATE XTabUX SET Stato = 'X'");
    EXPECT_TRUE(LOGIN::LoginRichiesto());
    db.Execute("UPDATE XTabUX SET Stato = NULL");
    utente(db, "SECONDO", "PASSWORD2", "SISISISISI");
    EXPECT_TRUE(LOGIN::LoginRichiesto());
    EXPECT_TRUE(a.LoginAttivo);
    // With the registry's server known, always.
    db.Execute("DELETE FROM XTabUX");
    a.ServerRete = "PC1";
    EXPECT_TRUE(LOGIN::LoginRichiesto());
}

TEST_F(ReteCondivisa, RightsFromTheRightsString) {
    struct Caso {
        const char* diritti;
        bool a00, a0, b0, b1, soloLettura;
    } casi[] = {
        {"NONONOSINO", false, false, true, false, true},   // B0 alone writes nothing
        {"NONONONOSI", true, true, true, true, false},     // A00 grants all
        {"NOSINONONO", false, false, false, true, false},  // B1 writes without A0
        {"SINONONONO", false, true, false, false, false},
        {"SI", false, true, false, false, false},
        {"", false, false, false, false, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.diritti);
        Ambiente& a = radice.env();
        a.DirittoA00 = a.DirittoA0 = a.DirittoB0 = a.DirittoB1 = a.DirittoB2 = a.DirittoSoloLettura = false;
        a.SoloLettura = 0;
        Dao::Database& db = a.DBUtente();
        db.Execute("DELETE FROM XTabUX");
        utente(db, "MARIO", "PAROLA99", QString::fromLatin1(c.diritti), true);
        utente(db, "ANNA", "ALTRA123", "SISISISISI", true);
        LOGIN l;
        l.CampoNome = "mario";
        l.PasswordDigitata = "PAROLA99";
        ASSERT_TRUE(l.LOGIN_Click());
        EXPECT_EQ(a.UtenteCorrente, "MARIO");
        EXPECT_EQ(a.DirittoA00, c.a00);
        EXPECT_EQ(a.DirittoA0, c.a0);
        EXPECT_EQ(a.DirittoB0, c.b0);
        EXPECT_EQ(a.DirittoB1, c.b1);
        EXPECT_EQ(a.DirittoSoloLettura, c.soloLettura);
        EXPECT_EQ(a.SoloLettura != 0, c.soloLettura);
    }
}

TEST_F(ReteCondivisa, WrongUsersAndPasswordsWaitLongerEachTime) {
    Dao::Database& db = radice.env().DBUtente();
    utente(db, "MARIO", "PAROLA99", "SISISISISI");
    utente(db, "ANNA", "ALTRA123", "SISISISISI");
    radice.env().ServerRete = "PC1";
    operatore = [](LOGIN& l) {
        l.CampoNome = "NESSUNO";
        l.PasswordDigitata = "PAROLA99";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.List1, QStringList{" Nome utente non abilitato!"});
        EXPECT_EQ(l.PausaMs, 1000);
        l.CampoNome = "MARIO";
        l.PasswordDigitata = "PAROLA98";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.List1, QStringList{" La password di accesso non e' corretta."});
        EXPECT_EQ(l.PausaMs, 2000);
        // Esc: the dialog closes without a login.
    };
    EXPECT_FALSE(LOGIN::Controllo());
    EXPECT_EQ(dialoghi, 1);
    EXPECT_TRUE(radice.env().UtenteCorrente == "MARIO");
    EXPECT_FALSE(radice.env().DirittoA0);
}

TEST_F(ReteCondivisa, TheFirstStartMakesTheAdministrator) {
    Ambiente& a = radice.env();
    a.ServerRete = "PC1";
    operatore = [](LOGIN& l) {
        ASSERT_TRUE(l.NuovoAmministratore);
        EXPECT_EQ(l.CampoNome, "ADMIN");
        l.PasswordDigitata = "CORTA";
        l.ConfermaPassword = "CORTA";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.List1, QStringList{" La password deve avere almeno 8 caratteri."});
        l.PasswordDigitata = "LUNGA1234";
        l.ConfermaPassword = "LUNGA1235";
        EXPECT_FALSE(l.LOGIN_Click());
        l.ConfermaPassword = "LUNGA1234";
        EXPECT_TRUE(l.LOGIN_Click());
    };
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_TRUE(a.DirittoA00);
    EXPECT_EQ(a.UtenteCorrente, "ADMIN");
    auto rs = a.DBUtente().OpenRecordset("SELECT * FROM XTabUX");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(Decodifica(rs->Testo("StCode1")), "ADMIN");
    EXPECT_TRUE(rs->Testo("Indirizzo").startsWith("$argon2id$"));
    EXPECT_TRUE(LOGIN::VerificaPassword(rs->Testo("Indirizzo"), "LUNGA1234"));
    EXPECT_EQ(Decodifica(rs->Testo("CAP")), "SISISISISI");

    // The next start asks for that user and password, never a built-in one.
    operatore = [&a](LOGIN& l) {
        EXPECT_FALSE(l.NuovoAmministratore);
        l.CampoNome = "ADMIN";
        l.PasswordDigitata = "QUOLT";
        EXPECT_FALSE(l.LOGIN_Click());
        // The right one is taken once the wrong one's pause has passed.
        l.PasswordDigitata = "LUNGA1234";
        EXPECT_FALSE(l.LOGIN_Click());
        a.DBUtente().Execute("UPDATE XBlok SET XDate = '2020-01-01' WHERE TREK = 'ERRLOGIN'");
        EXPECT_TRUE(l.LOGIN_Click());
    };
    EXPECT_TRUE(LOGIN::Controllo());
}

TEST_F(ReteCondivisa, LoginSituationOfTheSuiteOperator) {
    Ambiente& a = radice.env();
    a.UtenteCorrente = "Varnelo";
    const auto d = SituazioneLogin::CaricaSituazioneLogin();
    EXPECT_EQ(d.LabelServer, " //");
    EXPECT_EQ(d.LabelSQL, " //");
    EXPECT_EQ(d.LabelUtente, " Varnelo   (Operatore della Varnelo)");
    EXPECT_EQ(d.LabelCompLocale, " PC2");
    EXPECT_TRUE(d.List1.isEmpty());
    EXPECT_EQ(SQLserver::DescrizioneUtente("importato"), "Ufficio Protocollo (Marvo-Tarnwick)");
}

TEST_F(ReteCondivisa, TheWaitAfterWrongPasswordsOutlivesARestart) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    // An older program's row: the scrambled password.
    utente(db, "MARIO", "PAROLA99", "SINONONONO", true);
    a.ServerRete = "PC1";
    {
        LOGIN l;
        l.CampoNome = "MARIO";
        l.PasswordDigitata = "PAROLA98";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_EQ(l.PausaMs, 1000);
    }
    // The sessions' clean-up keeps the count.
    SQLserver::PulisciSessioni(db);
    EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 1);
    // As after five wrong tries a moment ago.
    db.Execute("UPDATE XBlok SET Prog = 5 WHERE TREK = 'ERRLOGIN'");
    const auto retrodata = [&db](int secondi) {
        const QDateTime t = QDateTime::currentDateTime().addSecs(-secondi);
        db.Execute("UPDATE XBlok SET XDate = ?, XTime = ? WHERE TREK = 'ERRLOGIN'",
                   {t.date().toString(Qt::ISODate), t.time().toString("HH:mm:ss")});
    };
    QElapsedTimer retrodatata;
    retrodatata.start();
    retrodata(2);
    // A new run: the right password waits out the rest of the pause, and
    // that refusal is not counted again.
    {
        LOGIN l;
        l.CampoNome = "MARIO";
        l.PasswordDigitata = "PAROLA99";
        EXPECT_FALSE(l.LOGIN_Click());
        EXPECT_TRUE(l.List1.value(0).contains("attendere")) << l.List1.join('|').toStdString();
        // 16 s from a stamp of whole seconds 2 s ago, counted to the
        // second's end: less whatever time went by since the stamp was
        // written, however slow the machine.
        EXPECT_GT(l.PausaMs, 13000 - retrodatata.elapsed());
        EXPECT_LE(l.PausaMs, 15000);
        EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 5);
    }
    retrodata(20);
    LOGIN l;
    l.CampoNome = "MARIO";
    l.PasswordDigitata = "PAROLA99";
    EXPECT_TRUE(l.LOGIN_Click());
    EXPECT_EQ(UtentiCondivisi::LeggiErrori(db, "MARIO").numero, 0);
    // The good login stored the old row's password as a hash.
    const QString memorizzata = Dao::TestoDi(db.Scalare("SELECT Indirizzo FROM XTabUX WHERE StCode1 = ?", {Codifica("MARIO")}));
    EXPECT_TRUE(memorizzata.startsWith("$argon2id$"));
    EXPECT_TRUE(LOGIN::VerificaPassword(memorizzata, "PAROLA99"));
}

// The pause after wrong passwords is timed by the shared archive's clock
// and never asks more than its own maximum from now: a try stamped by a
// computer whose clock runs a day ahead does not lock the administrator out.
TEST_F(ReteCondivisa, AClockADayAheadLocksNobodyOut) {
    const QDateTime adesso = QDateTime::currentDateTime();
    const struct {
        int errori;
        qint64 secondi;   // the last wrong try, from now
        qint64 attesa;    // ms
    } casi[] = {
        {1, 0, 1000}, {1, -2, 0}, {1, 86400, 1000}, {6, 86400, 30000}, {6, -10, 20000}, {0, 86400, 0},
    };
    for (const auto& c : casi)
        EXPECT_EQ(UtentiCondivisi::AttesaResidua({c.errori, adesso.addSecs(c.secondi)}, adesso), c.attesa)
            << c.errori << " errors " << c.secondi << " s";

    SQLserver::AvviaRete();
    ASSERT_TRUE(radice.env().ModoReteCondivisa);
    Dao::Database& db = radice.env().DBUtente();
    // A wrong try is stamped with the time of the archive's file system.
    UtentiCondivisi::RegistraErrore(db, "ADMIN");
    const QFileInfo ora(db.Nome() + ".ora");
    ASSERT_TRUE(ora.exists());
    EXPECT_EQ(ora.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions{});
    EXPECT_LE(std::abs(UtentiCondivisi::LeggiErrori(db, "ADMIN").ultimo.secsTo(ora.lastModified())), 1);
    // The same try, as a computer a day ahead stamped it.
    const QDateTime domani = adesso.addDays(1);
    db.Execute("UPDATE XBlok SET XDate = ?, XTime = ? WHERE TREK = 'ERRLOGIN'",
               {domani.date().toString(Qt::ISODate), domani.time().toString("HH:mm:ss")});
    LOGIN l;
    l.CampoNome = "ADMIN";
    QElapsedTimer t;
    t.start();
    for (;;) {
        l.PasswordDigitata = "PAROLA123";
        if (l.LOGIN_Click()) break;
        ASSERT_LE(l.PausaMs, 1000) << l.List1.join('|').toStdString();
        // Locked out: the pause never ends (two minutes only stop the run).
        ASSERT_LT(t.elapsed(), 120000) << "locked out";
        QThread::msleep(static_cast<unsigned long>(l.PausaMs) + 50);
    }
    EXPECT_TRUE(radice.env().DirittoA00);
}

// A window left open by a failed check must not hang the run: closed after
// two minutes (never while a slow machine still types into it).
void Guardia(QTimer& guardia) {
    guardia.setSingleShot(true);
    QObject::connect(&guardia, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guardia.start(120000);
}

// The real login window shows the last user of this computer, selected:
// the next clerk's click and typing replace it, and the name box edits
// like every other field (Home, Delete, End, the arrows, Ctrl+A).
TEST_F(ReteCondivisa, TheLoginNameShownIsReplacedByWhatTheNextClerkTypes) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "", {false, true, false, false, false}}, "INIZIALE1");
    db.Execute("INSERT INTO XBlok (TREK, Utente, computer) VALUES ('LOGIN', 'ADMIN', ?)", {Libreria::NomeComputer()});
    a.ServerRete = "PC1";
    operatore = [this](LOGIN& l) { vecchiaMostra_(l); };
    QTimer guardia;
    Guardia(guardia);
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        const auto caselle = d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        if (caselle.size() == 4) {
            QLineEdit* nome = caselle[0];
            EXPECT_EQ(nome->text(), "ADMIN");
            // (The window manager makes the dialog the active window.)
            QApplication::setActiveWindow(d);
            QApplication::processEvents();
            QTest::mouseClick(nome, Qt::LeftButton, {}, QPoint(nome->width() - 4, nome->height() / 2));
            QApplication::processEvents();
            EXPECT_EQ(nome->selectedText(), "ADMIN");
            QTest::keyClicks(nome, "xmario");
            EXPECT_EQ(nome->text(), "XMARIO");
            QTest::keyClick(nome, Qt::Key_Home);
            QTest::keyClick(nome, Qt::Key_Delete);
            QTest::keyClick(nome, Qt::Key_End);
            QTest::keyClick(nome, Qt::Key_Left);
            QTest::keyClicks(nome, "-");
            EXPECT_EQ(nome->text(), "MARIO") << "a refused character changes nothing";
            QTest::keyClick(nome, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(nome, "mario");
            EXPECT_EQ(nome->text(), "MARIO");
            QTest::keyClick(nome, Qt::Key_Return);
            QTest::keyClicks(caselle[1], "iniziale1");
            QTest::keyClick(caselle[1], Qt::Key_Return);
            // (A password the administrator set is changed at the first login.)
            QTest::keyClicks(caselle[2], "nuova2026");
            QTest::keyClick(caselle[2], Qt::Key_Return);
            QTest::keyClicks(caselle[3], "nuova2026");
            QTest::keyClick(caselle[3], Qt::Key_Return);
        }
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the login window is still open (" << caselle.size() << " boxes)";
            d->close();
        }
    });
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_EQ(a.UtenteCorrente, "MARIO");
}

// The real windows: what the clerk types in small letters arrives in
// capitals, so the password he chooses is the one he can type again. The
// boxes of a first login's new password, and the answer to a refused
// change, appear in places kept for them: no control moves under the mouse.
TEST_F(ReteCondivisa, TheLoginAndPasswordWindowsTakeWhatTheClerkTypes) {
    Ambiente& a = radice.env();
    Dao::Database& db = a.DBUtente();
    UtentiCondivisi::Registra(db, "MARIO", {"Mario Rossi", "", {false, true, false, false, false}}, "INIZIALE1");
    a.ServerRete = "PC1";
    operatore = [this](LOGIN& l) { vecchiaMostra_(l); };
    QTimer guardia;
    Guardia(guardia);
    const auto scrivi = [](QLineEdit* casella, const char* testo) {
        QTest::keyClicks(casella, testo);
        QTest::keyClick(casella, Qt::Key_Return);
    };
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        const auto caselle = d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        if (caselle.size() == 4) {
            EXPECT_FALSE(caselle[2]->isVisible());
            // The instruction and the lists stand whole, with no scrolling.
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(OrdineTab::SegueLeRighe(d));
            EXPECT_TRUE(ConfrontoImmagini::Confronta(d->grab().toImage(), QStringLiteral("network/immagini/LoginCondiviso.png")));
            const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(d);
            scrivi(caselle[0], "mario");
            scrivi(caselle[1], "iniziale1");
            // Right, but to be changed: the dialog stays and shows the boxes.
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(caselle[2]->isVisible() && caselle[3]->isVisible());
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(OrdineTab::SegueLeRighe(d)) << "with the new password's rows";
            EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(d)));
            QTest::keyClicks(caselle[2], "nuova 2026");
            EXPECT_EQ(caselle[2]->text(), "NUOVA2026") << "the blank is refused";
            QTest::keyClick(caselle[2], Qt::Key_Return);
            scrivi(caselle[3], "nuova2026");
        }
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the login window is still open (" << caselle.size() << " boxes)";
            d->close();
        }
    });
    EXPECT_TRUE(LOGIN::Controllo());
    EXPECT_EQ(a.UtenteCorrente, "MARIO");
    EXPECT_FALSE(UtentiCondivisi::CambioRichiesto(db, "MARIO"));

    // Function 22's window.
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        const auto caselle = d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
        if (caselle.size() == 3) {
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(OrdineTab::SegueLeRighe(d));
            const ControlliFermi::Posizioni prima = ControlliFermi::Rileva(d);
            scrivi(caselle[0], "nuova2026");
            scrivi(caselle[1], "rossi2027");
            scrivi(caselle[2], "rossi2028");
            EXPECT_TRUE(d->isVisible()) << "the two new passwords differ";
            EXPECT_TRUE(TestiInteri::Interi(d));
            EXPECT_TRUE(ControlliFermi::Fermi(prima, ControlliFermi::Rileva(d)));
            scrivi(caselle[0], "nuova2026");
            scrivi(caselle[1], "rossi2027");
            scrivi(caselle[2], "rossi2027");
        }
        if (d && d->isVisible()) {
            ADD_FAILURE() << "the password window is still open (" << caselle.size() << " boxes)";
            d->close();
        }
    });
    EXPECT_TRUE(CambioPasswordRete::Apri());
    EXPECT_TRUE(UtentiCondivisi::VerificaERinnova(db, "MARIO", "ROSSI2027"));
}

}  // namespace
