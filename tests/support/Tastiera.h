// A clerk at the keyboard of the real windows: every message box is the
// program's own standard box (a QMessageBox), and the clerk answers every
// box with one key, Enter or Esc (or clicks a named button). In the
// restore window ("Ripristino ...") the clerk adds the chosen folder
// through its own "Aggiungi cartella..." and folder chooser, then presses
// "Continua", and after what that says leaves the window with Esc.
// What was shown is kept: the messages, the answers the boxes gave, and
// the restore window's description. The end of the program throws
// Sistema::ProgrammaTerminato, as with Registratore.
#pragma once

#include "support/Registratore.h"

#include "frame/Library.h"
#include "platform/Sistema.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <utility>
#include <vector>

class Tastiera {
public:
    enum class Tasto { Invio, Esc };

    explicit Tastiera(Tasto tasto = Tasto::Invio) : tasto(tasto) {
        vecchioMsg_ = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
            ControllaTestoMessaggio(m);
            messaggi.push_back(m);
            const Sistema::Risposta r = Library::BoxStandard(m);
            risposte.push_back(r);
            return r;
        });
        vecchioTermine_ = Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
        QObject::connect(&timer_, &QTimer::timeout, [this] { passo(); });
        timer_.start(5);
    }
    ~Tastiera() {
        timer_.stop();
        Sistema::ImpostaGestoreMessaggi(vecchioMsg_);
        Sistema::ImpostaGestoreTermine(vecchioTermine_);
    }
    Tastiera(const Tastiera&) = delete;
    Tastiera& operator=(const Tastiera&) = delete;

    // The key for every box.
    Tasto tasto;
    // A question whose text holds `first` gets `second` clicked instead.
    std::vector<std::pair<QString, QMessageBox::StandardButton>> clic;
    // The folder the clerk adds in the restore window.
    QString cartella;

    std::vector<Sistema::Messaggio> messaggi;
    std::vector<Sistema::Risposta> risposte;
    QString descrizioneRipristino;

private:
    void passo() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || fatti_.contains(w)) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            fatti_ << box;
            for (const auto& [testo, pulsante] : clic) {
                if (box->text().contains(testo) && box->button(pulsante)) {
                    box->button(pulsante)->click();
                    return;
                }
            }
            QTest::keyClick(box, tasto == Tasto::Esc ? Qt::Key_Escape : Qt::Key_Return);
            return;
        }
        if (auto* scelta = qobject_cast<QFileDialog*>(w)) {
            fatti_ << scelta;
            scelta->setDirectory(cartella);
            static_cast<QDialog*>(scelta)->accept();   // QFileDialog's own accept, as its "Scegli" button
            return;
        }
        auto* finestra = qobject_cast<QDialog*>(w);
        if (!finestra || !finestra->windowTitle().startsWith(QLatin1String("Ripristino"))) return;
        if (descrizioneRipristino.isEmpty())
            for (QLabel* l : finestra->findChildren<QLabel*>())
                if (l->frameShape() == QFrame::Box) descrizioneRipristino = l->text();
        auto premi = [&](const char* testo) {
            for (QPushButton* b : finestra->findChildren<QPushButton*>())
                if (b->text() == QLatin1String(testo)) {
                    // Later, so that the window's own loop runs the click
                    // and this clerk keeps watching what it opens.
                    QTimer::singleShot(0, b, [b] { b->click(); });
                    return;
                }
        };
        auto* unita = finestra->findChild<QComboBox*>();
        switch (stato_) {
        case Stato::Aggiungi:
            stato_ = Stato::Scegli;
            premi("Aggiungi cartella...");
            break;
        case Stato::Scegli:
            if (!unita || !unita->currentText().startsWith(cartella)) break;
            stato_ = Stato::Continua;
            messaggiPrima_ = messaggi.size();
            premi("Continua");
            break;
        case Stato::Continua:
            // Back in the window after what "Continua" said: Esc leaves it.
            if (messaggi.size() == messaggiPrima_) break;
            fatti_ << finestra;
            QTest::keyClick(finestra, Qt::Key_Escape);
            break;
        }
    }

    enum class Stato { Aggiungi, Scegli, Continua };
    Stato stato_ = Stato::Aggiungi;
    size_t messaggiPrima_ = 0;
    QTimer timer_;
    QList<QPointer<QWidget>> fatti_;
    Sistema::GestoreMessaggi vecchioMsg_;
    Sistema::GestoreTermine vecchioTermine_;
};
