// The print values handed to the report engine: the school's data in ten
// named members and the indexed slots XS(0..300) that each template prints.
#pragma once

#include "platform/MotorePEF.h"

#include <QVariant>

#include <array>
#include <stdexcept>

// Run-time error 9: an XS index outside 0..300.
struct ErroreIndice : std::out_of_range {
    ErroreIndice() : std::out_of_range("Subscript out of range") {}
    int numero = 9;
};

class variabili : public SorgenteValori {
public:
    QVariant IndirizzoScuola, NomePreside, NomeScuola, NomeSegretario, PersCodiceFiscale;
    QVariant PersDistretto, PersTelefono, QualificaPreside, QualificaSegretario, ValutaCorrente;

    static constexpr int UltimoXS = 300;

    QVariant XS(int i) const;
    void SetXS(int i, const QVariant& valore);

    QVariant ValorePerNome(const QString& nome) const override;

private:
    std::array<QVariant, UltimoXS + 1> xs_{};
};
