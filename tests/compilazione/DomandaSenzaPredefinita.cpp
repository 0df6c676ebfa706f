// Compiled, never run: a question must name the answer Enter and Esc give.
// CTest compiles this file twice (CMakeLists.txt): with CON_PREDEFINITA it
// must compile, without it it must not, so the refusal is what fails and a
// new question that forgets its default cannot reach the program.
#include "platform/Sistema.h"

void Domande() {
    // Notices, with and without their one button named.
    Sistema::MsgBox(QStringLiteral("Avviso."));
    Sistema::MsgBox(QStringLiteral("Avviso."), Sistema::Pulsanti::OK, QStringLiteral("Titolo"), Sistema::Icona::Informazione);
#ifdef CON_PREDEFINITA
    Sistema::MsgBox(QStringLiteral("Sostituire l'archivio?"), Sistema::Pulsanti::OKAnnulla, QStringLiteral("Titolo"),
                    Sistema::Icona::Domanda, Sistema::Risposta::Annulla);
#else
    Sistema::MsgBox(QStringLiteral("Sostituire l'archivio?"), Sistema::Pulsanti::OKAnnulla, QStringLiteral("Titolo"),
                    Sistema::Icona::Domanda);
#endif
}
