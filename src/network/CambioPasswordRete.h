// The change of one's own password in the modes with users (menu function
// 22 and the service page's "Password"): the user types his password, the
// new one and the new one again; the new one must follow the rules of
// Password::Controlla and differ from the old one. The file-share mode
// keeps its users in the shared archive (UtentiCondivisi), and only the
// computer that writes may change them: a read-only one says so and opens
// nothing. The server mode keeps them in the control database's Utenti
// (PGLOGIN's hashes of the capitals), where the change also clears a
// change the administrator asked for. Nothing is written on a refusal; a
// wrong present password makes the next try wait longer, as the logins do.
// The outcome is said on the status line.
//
// The dialog's behaviour lives in this display-independent class; the Qt
// dialog is a thin view over it, shown through a hook so tests can play the
// user.
#pragma once

#include <QString>

#include <functional>

class CambioPasswordRete {
public:
    // Shows the dialog for the user of this run; true when the password
    // was changed.
    static bool Apri();
    using Mostra = std::function<void(CambioPasswordRete&)>;
    static Mostra ImpostaMostra(Mostra m);

    CambioPasswordRete();
    // The wrong present passwords typed in this run over the server.
    static int& ErroriServer();

    // The "Conferma" button: true when the new password was written;
    // otherwise Messaggio says why and the dialog stays.
    bool Conferma_Click();

    QString Utente;
    QString Attuale;
    QString Nuova;
    QString Ripetuta;
    QString Messaggio;
    bool Cambiata = false;

private:
    bool confermaServer();
};
