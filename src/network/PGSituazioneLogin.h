// The users-online window of the server mode ("Situazione LOGIN"): the
// server, the user of this computer with his full name, and every login
// registered on the server, this procedure's apart from the other
// procedures'. Each login is probed live when the window opens; one whose
// computer no longer holds its Connect row's lock (a crash, a power cut, a
// login row without a Connect row) carries " * INTERROTTO *".
//
// What it promises: it only reads; a probe that cannot answer counts as a
// live login (the line shows no mark); the window is a snapshot of its
// opening, each live login costing up to about a second's wait.
#pragma once

#include "platform/VRDesktop.h"

#include <QStringList>
#include <QWidget>

class PGSituazioneLogin : public QWidget, public VRFinestra {
public:
    // What the window shows.
    struct Dati {
        QString NomeServer, NomeUtente, NomeCompleto;
        QStringList Elenco1;   // logins of this procedure
        QStringList Elenco2;   // logins of the other procedures
    };
    // Reads the login rows and judges each once (PGLibreria::GiudicaAccessi:
    // one found gone is listed interrupted this once, and removed). Server
    // errors while reading go to the caller.
    static Dati CaricaSituazione();
    // True when the login of that BLOK row is alive; an empty server name
    // means this procedure's server. Any failure of the probe gives True.
    static bool SessioneAttiva(qint64 id, const QString& server = QString());

    // Opens the window as a child of `genitore` (menu function 23, service
    // operation 12; the callers check the server mode).
    static void Apri(VRFinestra*& genitore);
    // Installs the window in the menu's and the service page's services.
    static void Registra();

    explicit PGSituazioneLogin(Dati dati);
    QWidget* Widget() override { return this; }
    const Dati& Mostrati() const { return dati_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    Dati dati_;
};
