// The school as the transmission file and the forms read it, for the tests
// that send and transmit the sample's settlements: function 3's data of
// the run and the settings rows of the user database.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Servizio.h"

#include <QString>

#include <utility>
#include <vector>

inline void ScuolaDelFile(DatiScuolaRecord& s) {
    s.Meccanografico = "PIIC80500R";
    s.CodiceCAP = "56127";
    s.Prefisso = "050";
    s.Telefono = "123456";
    for (const auto& [k, v] : std::vector<std::pair<QString, QString>>{{"ViaScuo35", "Via Roma 1"},
                                                                      {"Catasto", "G702"},
                                                                      {"NomeScuola", "Istituto Galileo Galilei"},
                                                                      {"Email", "segreteria@galilei.example"},
                                                                      {"Pre2", "050"},
                                                                      {"Tel2", "654321"}})
        Servizio::ScriviTGenerica(k, v);
}
