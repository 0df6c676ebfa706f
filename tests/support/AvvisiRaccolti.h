// The lines the program says about files it set aside
// (Sistema::AvvisaFile), collected while one lives.
#pragma once

#include "platform/Sistema.h"

#include <QStringList>

class AvvisiRaccolti {
public:
    AvvisiRaccolti() : vecchio_(Sistema::ImpostaGestoreAvvisiFile([this](const QString& r) { righe << r; })) {}
    ~AvvisiRaccolti() { Sistema::ImpostaGestoreAvvisiFile(vecchio_); }
    AvvisiRaccolti(const AvvisiRaccolti&) = delete;
    AvvisiRaccolti& operator=(const AvvisiRaccolti&) = delete;
    QStringList righe;

private:
    Sistema::GestoreAvvisiFile vecchio_;
};
