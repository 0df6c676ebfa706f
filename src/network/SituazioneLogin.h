// The window "Situazione 'LOGIN'": who and where this run is (day and time,
// this computer, the archive computer, the registry's server, the user with
// his full name) and who is connected to the archive now, the writer apart
// from the read-only users. A snapshot taken when it opens; Esc or
// " - Abbandona -" closes it.
#pragma once

#include "platform/VRDesktop.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;

class SituazioneLogin : public QWidget, public VRFinestra {
public:
    // What the window shows, read from the run and its working archive.
    struct Dati {
        QString LabelGiorno, LabelCompLocale, LabelServer, LabelSQL, LabelUtente;
        QStringList List1, List2;
    };
    static Dati CaricaSituazioneLogin();

    // Opens the window as a child of `genitore` (the menu's service).
    static void Apri(VRFinestra*& genitore);

    SituazioneLogin();
    QWidget* Widget() override { return this; }
    const Dati& Mostrati() const { return dati_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    Dati dati_;
};
