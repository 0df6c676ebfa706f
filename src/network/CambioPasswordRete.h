// The change of one's own password in the file-share mode (menu function 22
// and the service page's "Password"): the user types his password, the new
// one and the new one again; the new one must follow the rules of
// Password::Controlla and differ from the old one. The users of the shared
// archive are kept by UtentiCondivisi; nothing is written on a refusal.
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

    // The "Conferma" button: true when the new password was written;
    // otherwise Messaggio says why and the dialog stays.
    bool Conferma_Click();

    QString Utente;
    QString Attuale;
    QString Nuova;
    QString Ripetuta;
    QString Messaggio;
    bool Cambiata = false;
};
