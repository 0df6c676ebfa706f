// The users and rights window of the server mode ("Rilascio abilitazioni
// all'uso di questa procedura"): an administrator of this procedure sees
// every user of the control database in one of three lists (enabled for
// this procedure, enabled only for other procedures, without any right),
// creates a user or updates his full name and job, writes his rights row
// for this procedure, or deletes that row. It works on Utenti and
// Abilitazioni through the run's control connection, always under this
// procedure's own code ("PRGLIQ").
//
// What it promises:
// - a new user never starts with a password anybody can guess: the
//   administrator types an initial password (letters and digits, not the
//   user name), it is stored only as a salted hash, and the user is marked
//   to choose his own at his first login (column "CambioPW" of Utenti,
//   added to the control database the first time it is needed);
// - a grant writes the user row and the rights row in one transaction, so
//   a failure leaves both tables as they were;
// - revoking a right that does not exist says so and changes nothing;
// - rights whose boxes this procedure does not show (B0, B1, B2 here) are
//   always written "NO".
// The same window serves the file-share mode, over the users of the shared
// archive (XTabUX, see UtentiCondivisi): there a revoked user's row goes,
// the office's last administrator cannot be revoked, the second list
// stays empty (the archive knows no other procedures), and only the
// computer that writes changes anything: a read-only one shows the users
// and says why it cannot.
// The logic runs without a display: tests fill the boxes and call the
// routines the keys and buttons call.
#pragma once

#include "platform/VRDesktop.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class PGAbilitaUtenti : public QWidget, public VRFinestra {
    Q_OBJECT
public:
    // Where the users are kept: the server's control database or the
    // shared archive. Errors are raised as exceptions whose text (for the
    // archive) is the Italian reason.
    class Archivio {
    public:
        struct Riga {
            QString nome, nomeCompleto;
            int elenco = 3;   // 1 this procedure, 2 other procedures, 3 revoked
        };
        struct Utente {
            QString nomeCompleto, mansione;
            // A00, A0, B0, B1, B2; none when he has no rights row here.
            std::optional<std::array<bool, 5>> diritti;
            bool operator==(const Utente&) const = default;
        };
        enum class EsitoRevoca { NessunUtente, NessunDiritto, Fatto };
        virtual ~Archivio() = default;
        virtual std::vector<Riga> Elenchi() = 0;
        virtual std::optional<Utente> Leggi(const QString& nome) = 0;
        // `password` (a new user's initial one) is "" for an existing user.
        // `mostrato`, when not null, is the user as the window showed him
        // (none: shown as new): another administrator may have changed him
        // since, and then nothing is written and the reason is raised.
        virtual void Registra(const QString& nome, const QString& nomeCompleto, const QString& mansione,
                              const std::array<bool, 5>& diritti, const QString& password,
                              const std::optional<Utente>* mostrato) = 0;
        virtual EsitoRevoca Revoca(const QString& nome) = 0;
    };

    PGAbilitaUtenti();
    ~PGAbilitaUtenti() override;

    // Opens the window as a child of `genitore` (menu function 21, service
    // operation 10); the callers check the server mode and the right A00.
    static void Apri(VRFinestra*& genitore);
    // Installs the window in the menu's and the service page's services.
    static void Registra();

    QWidget* Widget() override { return this; }

    // ---- Routines of the window ---------------------------------------------
    // Applies the procedure's rights table and, in the server mode, loads
    // the three lists.
    void Form_Load();
    void CaricaElenchiUtenti();
    // Shows the user named in NomeUtente (or "Nuovo Utente").
    void MostraUtente();
    // Grant: false (with "Sbagliato.wav" and a message where there is
    // something to say) when nothing was written.
    bool AttivaAbilitazione();
    // Revoke: false when nothing was deleted.
    bool RevocaAbilitazione();
    // A click on a line of list 1, 2 or 3.
    void Elenco_Click(int elenco, int riga);
    // Esc (27) closes; F9 (120) grants and F4 (115) revokes, closing the
    // window with "Registra.wav" when done. True when the key was handled.
    bool Form_KeyDown(int keyCode);
    // Buttons 0 (close), 1 (revoke), 2 (grant).
    void FKButton_Click(int indice);
    // The user-name box's filter: digits and capitals pass, small letters
    // become capitals, Enter moves on, anything else is refused with a
    // beep. Returns the character to insert (0 when none).
    int NomeUtente_KeyPress(int keyAscii);
    // Leaving the user-name box: shows the user, or buzzes when empty.
    void NomeUtente_LostFocus();

    // ---- Controls (tests) ---------------------------------------------------
    QLineEdit* NomeUtente() const { return nomeUtente_; }
    QLineEdit* NomeCompleto() const { return nomeCompleto_; }
    QLineEdit* Mansione() const { return mansione_; }
    QLineEdit* PasswordIniziale() const { return password_; }
    QLabel* Label4() const { return label4_; }
    QCheckBox* CheckAdmin() const { return checkAdmin_; }
    QCheckBox* CheckUpdate() const { return checkUpdate_; }
    QCheckBox* CheckModifica() const { return checkModifica_; }
    QCheckBox* CheckRISE() const { return checkRISE_; }
    QCheckBox* CheckEme() const { return checkEme_; }
    // Lists 1 to 3 (index 0 is unused, as in the window's own numbering).
    QListWidget* Elenco(int i) const { return elenco_.at(static_cast<size_t>(i)); }
    bool Chiusa() const { return finita_; }
    // On a share's read-only computer: why the window only shows the users
    // (F9 and F4 answer with it); "" elsewhere.
    QString AvvisoSolaLettura() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void chiudi();
    void mostraPassword(bool nuovo);
    Archivio& archivio();

    std::unique_ptr<Archivio> archivio_;
    // The user MostraUtente showed, by name: a grant writes over nothing
    // another administrator saved since.
    std::optional<std::pair<QString, std::optional<Archivio::Utente>>> mostrato_;
    QLineEdit* nomeUtente_ = nullptr;
    QLineEdit* nomeCompleto_ = nullptr;
    QLineEdit* mansione_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* etichettaPassword_ = nullptr;
    QLabel* label4_ = nullptr;
    QCheckBox* checkAdmin_ = nullptr;
    QCheckBox* checkUpdate_ = nullptr;
    QCheckBox* checkModifica_ = nullptr;
    QCheckBox* checkRISE_ = nullptr;
    QCheckBox* checkEme_ = nullptr;
    QLabel* nota7_ = nullptr;
    QLabel* nota11_ = nullptr;
    QLabel* nota12_ = nullptr;
    QLabel* nota13_ = nullptr;
    QLabel* avvisoSolaLettura_ = nullptr;
    std::array<QListWidget*, 4> elenco_{};
    bool finita_ = false;
};
