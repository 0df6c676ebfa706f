// The window "Server di rete della procedura": names, in the settings, the
// computer that holds the file-share registry, after checking that its
// registry answers, and shows the connected users. A successful
// " Collega il server" copies the users to the registry and ends the
// program: the new server counts from the next start. Only an
// administrator may use the button.
//
// This program's own service page never opens it (the server definition
// of the PostgreSQL mode stands in its place); it serves the suite's other
// procedures that share this code.
#pragma once

#include "platform/VRDesktop.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class ModulettoRete : public QWidget, public VRFinestra {
public:
    // True when the registry of `server` opens; otherwise `errore` says why
    // ("<number>: <description>").
    static bool SQLserverAttivo(const QString& server, QString& errore);

    ModulettoRete();
    QWidget* Widget() override { return this; }

    // MostraSituazioneRete: the server named in the settings, the day, this
    // computer, the connected users; the button only for an administrator.
    void MostraSituazioneRete();
    // The button: writes key "SQL" of section "Rete" (emptied for an empty
    // name), or shows the error and changes nothing. True when the program
    // must end (the setting was written).
    bool CollegaServer_Click();

    QLineEdit* NomeServer() const { return nomeServer_; }
    QString Errore() const;
    QString LabelServer() const;
    QStringList List1, List2;
    QPushButton* Bottone() const { return collega_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLineEdit* nomeServer_;
    QPushButton* collega_;
    QLabel* errore_;
    QLabel* giorno_;
    QLabel* locale_;
    QLabel* server_;
};
