// The server login: the dialog every run of the server mode begins with.
// It checks the user name and password against the control database's
// Utenti, refuses a user who is logged in and alive on another computer,
// loads the user's rights for this procedure from Abilitazioni, and
// registers the login (the BLOK login row and its Connect row, whose
// advisory lock the session connection holds for the whole run outside any
// transaction, the computer's last user).
//
// What it promises:
// - passwords are kept as salted hashes (libsodium's crypto_pwhash_str) of
//   the upper-cased password; an old row in plain text is still accepted
//   once and then stored as a hash;
// - no account works without a password of its own: on an empty control
//   database the administrator's password is asked for first, and ADMIN is
//   created only with it;
// - a refused try writes nothing: the password is checked before anything
//   else is looked at or changed, and every refusal makes the next try
//   wait longer (1, 2, 4, 8 seconds at most);
// - a user whose password the administrator set (a new user) must choose
//   his own before he gets in: without a new one, or with the same one, the
//   login is refused and nothing is written;
// - "already connected" is said only of a user whose login on another
//   computer is alive: rows of a crashed computer do not lock the user out;
// - the logic runs without a display (tests fill CampoNome/CampoPass and
//   call LOGIN_Click); the dialog is a thin window over it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QValidator;

namespace Odbc {
class Connessione;
}

class PGLOGIN : public QDialog {
    Q_OBJECT
public:
    explicit PGLOGIN(QWidget* parent = nullptr);

    // Shows the dialog modally; true when a user logged in.
    static bool Controllo();

    bool PassValida = false;

    // Hooks of the run, replaceable by tests: the question for the first
    // administrator's password ("" when the operator gives none), and the
    // pause after a refused try.
    static std::function<QString()>& ChiediPasswordAmministratore();
    static std::function<void(int ms)>& Pausa();
    // The question for the new password of a user whose password was set by
    // the administrator (twice typed and equal; "" when the user gives none).
    static std::function<QString()>& ChiediNuovaPassword();

    // Adds to Utenti, when it lacks it, the column "CambioPW" that marks a
    // password the user must change at his next login ('SI'). Run inside
    // the caller's transaction.
    static void PreparaCambioPassword(Odbc::Connessione& c);

    void Form_Load();
    void CaricaUtentiAbilitati();
    void CaricaUtentiCollegati();
    QString LeggiUltimoAccesso();
    bool UtenteGiaCollegato(const QString& utente);
    // Writes the login's rows and keeps `sessione` (the session connection,
    // opened while the password was checked) as the run's session.
    void RegistraLogin(std::future<std::unique_ptr<Odbc::Connessione>>& sessione);
    void LOGIN_Click();
    void List1_Click(int indice);

    // The password hash stored in Utenti.PW for a typed password.
    // The shortest password the server mode accepts (first administrator,
    // initial passwords, new passwords), as in the file-share mode.
    static constexpr int kLunghezzaMinimaPassword = 8;
    static QString HashPassword(const QString& password);
    static bool VerificaPassword(const QString& memorizzata, const QString& digitata);
    // What the server's boxes take (the login's, the first password of a
    // new user): letters and digits, the letters in capitals, the cursor
    // left where the key put it.
    static QValidator* ValidatoreMaiuscole(QObject* genitore);

    // ---- Parts (tests) ----------------------------------------------------
    QLineEdit* CampoNome() const { return campoNome_; }
    QLineEdit* CampoPass() const { return campoPass_; }
    QListWidget* List1() const { return list1_; }
    QListWidget* List2() const { return list2_; }
    QListWidget* List3() const { return list3_; }
    const QStringList& ListBIS() const { return listBIS_; }
    int TentativiFalliti() const { return falliti_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // The two boxes: digits and capitals only (small letters become
    // capitals, other keys beep), the box in hand shown red.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void rifiuta(const QString& messaggio);

    QLabel* label5_ = nullptr;
    QLineEdit* campoNome_ = nullptr;
    QLineEdit* campoPass_ = nullptr;
    QListWidget* list1_ = nullptr;
    QListWidget* list2_ = nullptr;
    QListWidget* list3_ = nullptr;
    QLabel* list5_ = nullptr;
    QLabel* list6_ = nullptr;
    QPushButton* login_ = nullptr;
    QStringList listBIS_;
    int falliti_ = 0;
};

namespace PGLOGINServizi {
// Installs the login in the start-up road's server branch.
void Registra();
}
