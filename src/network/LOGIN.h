// The login of the file-share network mode and of the suite-login mode:
// whether this archive's users must log in, the dialog, the check of the
// user and the password against the working archive's users (XTabUX), and
// the rights and read-only flags the rest of the program obeys.
//
// Passwords are salted hashes (libsodium's Argon2id string); rows written
// by older programs of the suite hold the scrambled text, which is still
// accepted, never written. The archive's row is the one authoritative copy
// of a password. No account is built in: an archive that must be logged
// into and has no user yet asks, at its first start, for the
// administrator's name and password (typed twice) and stores that user with
// every right. Each wrong try makes the next one wait longer (1, 2, 4 ...
// up to 30 seconds); the count is kept per user in the archive, so a restart
// of the program does not shorten the wait. A user the administrator added
// must choose his own password before he gets in, and a good password of
// an older program's row is stored as a hash from then on.
//
// The dialog's behaviour lives in this display-independent class; the Qt
// dialog is a thin view over it, shown through a hook so tests can play the
// operator.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QKeyEvent;
class QLineEdit;

namespace Dao {
class Database;
}

class LOGIN {
public:
    // True when the program may go on: the login succeeded, or none is
    // needed (then the administration and writing rights are given).
    static bool Controllo();
    // Whether a login is needed; sets LoginAttivo when it is.
    static bool LoginRichiesto();
    // The archive has no user yet: the login creates the administrator.
    static bool PrimaAttivazioneProgramma();

    // The shown dialog: how the program shows it (a modal Qt dialog) or how
    // a test plays it. The hook returns when the dialog is closed.
    using Mostra = std::function<void(LOGIN&)>;
    static Mostra ImpostaMostra(Mostra m);

    // Hashing of a new password, and the check of a typed one against a
    // stored value (a hash, or the scrambled text of older programs).
    static QString HashPassword(const QString& password);
    static bool VerificaPassword(const QString& memorizzata, const QString& digitata);

    // Keys of the name and password boxes: digits and capitals pass, small
    // letters become capitals, anything else is refused (a null QChar).
    static QChar FiltraTasto(QChar c);
    // The keys the name box edits with, as every other field does: Delete,
    // Home, End, the arrows (Shift too, to select), Ctrl+A and the other
    // selection keys. They bring no character, so the filter above never
    // sees them. The password box keeps being typed again from empty.
    static bool TastoDiModifica(const QKeyEvent* k);
    // The name box: the shown name is selected whenever the box takes the
    // focus, so typing replaces it instead of adding to it. (Installed by
    // both login windows.)
    static void SelezionaNomeAlFuoco(QLineEdit* campo);

    // The wait before the next try after n wrong ones, in milliseconds.
    static int PausaDopoErrori(int errori);

    // Form_Load: caption, title, lists, this computer, the server, the last
    // user of this computer in the name box.
    LOGIN();

    // The "Avvia la procedura" button: true when the login succeeded
    // (PassValida); otherwise List1 holds the reason and the dialog stays.
    bool LOGIN_Click();

    // What the dialog shows and holds.
    QString Caption;
    QString Titolo;            // Label5
    QStringList List1;         // the users, or the login's messages
    bool List1Allarme = false; // yellow background: the server does not answer
    QStringList List2, List3;  // connected users, the writer
    QString List4;             // the registry's server ("" hidden)
    QString List5, List6;      // this computer, the server
    QString CampoNome;
    QString PasswordDigitata;
    // First activation: the administrator's password typed a second time.
    bool NuovoAmministratore = false;
    QString ConfermaPassword;
    // A user whose password the administrator set: the login asks for a
    // new one (twice) and the dialog shows its boxes.
    bool CambioObbligato = false;
    QString NuovaPassword;
    QString ConfermaNuova;
    bool PassValida = false;
    int Errori = 0;
    // The wait asked after the last wrong try (the view keeps the button
    // disabled meanwhile).
    int PausaMs = 0;

private:
    void elencaUtentiAbilitati();
    void elencaUtentiCollegati();
    QString ultimoUtenteComputer();
    bool creaAmministratore();
    // The user's password against the archive's row, after the pause that
    // earlier wrong tries ask for; counts a wrong one.
    bool verificaConPausa(Dao::Database& db);
    // The new password a user must choose at his first login.
    bool cambiaAlPrimoAccesso(Dao::Database& db);
    void rifiuta(const QString& messaggio);

    // The user the new password is being asked of.
    QString utenteCambio_;
};
