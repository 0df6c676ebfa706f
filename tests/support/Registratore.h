// Captures what logic code shows or ends while a test runs: message boxes
// are recorded and answered with a chosen reply; the end of the program
// throws Sistema::ProgrammaTerminato instead of ending the test run.
//
// Every message recorded is also checked, in every test that records
// them: none may carry a server's or the engine's own text (an SQLSTATE,
// the server's "ERROR:"/"FATAL:", a statement in brackets). Those go to the
// program's log; the clerk reads the failure's kind (Dao::MotivoPerUfficio).
#pragma once

#include "platform/Sistema.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

// The part of a message that is a server's or the engine's own text;
// empty when it has none.
inline QString TestoGrezzo(const QString& testo) {
    static const QRegularExpression grezzo(
        QStringLiteral("SQLSTATE|\\bERROR:|\\bFATAL:|\\[\\s*(SELECT|INSERT|UPDATE|DELETE|WITH|BEGIN|COMMIT|ROLLBACK|SAVEPOINT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = grezzo.match(testo);
    return m.hasMatch() ? m.captured(0) : QString();
}

inline void ControllaTestoMessaggio(const Sistema::Messaggio& m) {
    const QString grezzo = TestoGrezzo(m.testo);
    if (!grezzo.isEmpty())
        ADD_FAILURE() << "a message carries \"" << grezzo.toStdString() << "\", a server's or the engine's own text:\n"
                      << m.testo.toStdString();
}

class Registratore {
public:
    explicit Registratore(Sistema::Risposta risposta = Sistema::Risposta::OK) : risposta_(risposta) {
        vecchioMsg_ = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
            ControllaTestoMessaggio(m);
            messaggi.push_back(m);
            if (scelta_) return scelta_(m);
            if (predefinite_ && m.predefinita) return *m.predefinita;
            return risposta_;
        });
        vecchioTermine_ = Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
    }
    ~Registratore() {
        Sistema::ImpostaGestoreMessaggi(vecchioMsg_);
        Sistema::ImpostaGestoreTermine(vecchioTermine_);
    }
    Registratore(const Registratore&) = delete;
    Registratore& operator=(const Registratore&) = delete;

    void Rispondi(Sistema::Risposta r) { risposta_ = r; }
    // The operator presses Enter: a message that names its default button
    // gets it, the others the chosen reply.
    void RispondiPredefinita(bool si = true) { predefinite_ = si; }
    // Answers each message as `scelta` says (questions of different kinds
    // in one run); empty: back to the chosen reply.
    void RispondiCon(std::function<Sistema::Risposta(const Sistema::Messaggio&)> scelta) { scelta_ = std::move(scelta); }

    std::vector<Sistema::Messaggio> messaggi;

private:
    Sistema::Risposta risposta_;
    bool predefinite_ = false;
    std::function<Sistema::Risposta(const Sistema::Messaggio&)> scelta_;
    Sistema::GestoreMessaggi vecchioMsg_;
    Sistema::GestoreTermine vecchioTermine_;
};
