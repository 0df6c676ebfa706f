// Menu function 22 as the program runs it: Libreria::CambiaPassword with
// the password window wired the way the program's start-up wires it, so a
// test sees which window the mode of the run opens.
#pragma once

#include "frame/Libreria.h"
#include "network/CambioPasswordRete.h"

inline void Funzione22() {
    const Libreria::ServiziRete servizi = Libreria::ImpostaServiziRete({});
    Libreria::ServiziRete nostri = servizi;
    nostri.CambiaPasswordCondivisa = [] { CambioPasswordRete::Apri(); };
    Libreria::ImpostaServiziRete(nostri);
    Libreria::CambiaPassword();
    Libreria::ImpostaServiziRete(servizi);
}
