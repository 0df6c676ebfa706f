// Captures what logic code shows or ends while a test runs: message boxes
// are recorded and answered with a chosen reply; the end of the program
// throws Sistema::ProgrammaTerminato instead of ending the test run.
#pragma once

#include "platform/Sistema.h"

#include <functional>
#include <utility>
#include <vector>

class Registratore {
public:
    explicit Registratore(Sistema::Risposta risposta = Sistema::Risposta::OK) : risposta_(risposta) {
        vecchioMsg_ = Sistema::ImpostaGestoreMessaggi([this](const Sistema::Messaggio& m) {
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
