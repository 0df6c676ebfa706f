// Services of the desktop that logic code calls without knowing whether a
// display is there: the standard message box, the end of the program, and
// letting pending window events run. The window layer installs the real
// handlers at start-up; without them (tests, no display) message boxes
// answer with their default button and are written to the error stream.
#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Sistema {

enum class Pulsanti { OK, OKAnnulla, SiNo, SiNoAnnulla };
enum class Icona { Nessuna, Informazione, Attenzione, Errore, Domanda };
enum class Risposta { OK, Annulla, Si, No };

struct Messaggio {
    QString testo;
    QString titolo;   // empty: the program's title
    Pulsanti pulsanti = Pulsanti::OK;
    Icona icona = Icona::Nessuna;
    // The answer Enter (and Esc) gives, and the one given without a
    // display. Every question names it (see MsgBox below); only a notice
    // with its one button leaves it empty.
    std::optional<Risposta> predefinita;
};

using GestoreMessaggi = std::function<Risposta(const Messaggio&)>;
using GestoreTermine = std::function<void(int codice)>;

// Replaces the handler; returns the previous one so a test can put it back.
GestoreMessaggi ImpostaGestoreMessaggi(GestoreMessaggi g);
GestoreTermine ImpostaGestoreTermine(GestoreTermine g);

// The buttons of a notice: "OK" alone. A box with two or three buttons is
// a question, and a question goes through the overload below that names
// the answer Enter and Esc give: left to the box, the first button would
// be the default, and on a question whose "OK" or "Si" replaces, restores,
// discards or deletes data a key pressed out of habit would do it. Asking
// a question without naming its default does not compile (the conversion
// below is worked out by the compiler and refuses any other buttons), so
// no new question can forget it.
struct PulsantiAvviso {
    consteval PulsantiAvviso(Pulsanti p) : pulsanti(p) {
        if (p != Pulsanti::OK) throw "una domanda nomina la sua risposta predefinita (l'ultimo argomento di MsgBox)";
    }
    Pulsanti pulsanti;
};

// The standard message box of the desktop: a notice ...
Risposta MsgBox(const QString& testo, PulsantiAvviso pulsanti = Pulsanti::OK, const QString& titolo = QString(),
                Icona icona = Icona::Nessuna);
// ... or a question, with the answer Enter and Esc give (and a run with no
// display). Where "Si" or "OK" replaces, restores, discards or deletes
// data, that is the answer that changes nothing.
Risposta MsgBox(const QString& testo, Pulsanti pulsanti, const QString& titolo, Icona icona, Risposta predefinita);

// Ends the program at once, without closing windows or archives. The
// handler does not return; a test handler throws ProgrammaTerminato.
[[noreturn]] void TerminaProgramma(int codice = 0);

struct ProgrammaTerminato : std::runtime_error {
    explicit ProgrammaTerminato(int c) : std::runtime_error("program ended"), codice(c) {}
    int codice;
};

// Opens a document with the desktop's own program for it (a PDF viewer,
// ...). Tests install a handler that records instead of launching anything.
// The program's own opener first looks for a program the desktop would
// hand the file to (xdg-open, and the application it names for the file's
// type): with none, the clerk is told in a message where the file was
// written, so a document written but not shown is never silent. False
// then; true when the file was handed on (a test's handler always is).
// Installing an empty handler goes back to the program's own; the one
// handed back is empty while the program's own was in use.
using GestoreApertura = std::function<void(const QString& percorso)>;
GestoreApertura ImpostaGestoreApertura(GestoreApertura g);
bool ApriConDesktop(const QString& percorso);
// The message of a file written that nothing on this computer shows.
QString AvvisoFileNonMostrato(const QString& percorso);

// Makes `percorso` an empty file that only its owner reads and writes
// (mode 0600, less what the umask takes away), for a file about to be
// written that holds personal data and that nothing shares (a document, a
// list, a transmission file, a new archive): a file already there is
// emptied and narrowed to that mode, never widened. Only a plain file is
// written through: a link at that name fails. False when it cannot be
// made.
bool PreparaFilePrivato(const QString& percorso);

// The same file, made the same way, left open for writing: what is then
// written goes to the very file that was checked, even if a link took its
// name meanwhile (a writer that opened the name again would follow it).
// Null when it cannot be made.
std::unique_ptr<QFile> ApriFilePrivato(const QString& percorso);

// Lets pending window events run (the old DoEvents).
void DoEvents();

// The program's title, used where a message box has no title of its own.
QString TitoloProgramma();

// While one lives, the C library keeps in the process the large buffers a
// PDF writer takes and gives back page by page (Qt compresses every page
// through two buffers of 10 MB): handed back to the system after each page
// and taken again for the next, they cost a long list a quarter of its
// time. When the last one ends, the library's own tuning comes back and
// the memory the print no longer uses goes back to the system, so a print
// leaves the program no larger than it found it. Scopes nest.
class MemoriaStampa {
public:
    MemoriaStampa();
    ~MemoriaStampa();
    MemoriaStampa(const MemoriaStampa&) = delete;
    MemoriaStampa& operator=(const MemoriaStampa&) = delete;
};

// While one lives, the large buffers the work takes (a restore's batches of
// rows, megabytes each, filled on threads of their own) are mapped from the
// system one by one and go back to it when freed. Left to itself, the C
// library raises its bar for that once it has seen such a buffer freed and
// keeps the next ones in the pools of the threads that freed them, and each
// run of the work would hold more than the one before. When the last one
// ends, what is free goes back to the system too. The bar stays the
// library's default, fixed, as after a print.
class MemoriaBlocchiGrandi {
public:
    MemoriaBlocchiGrandi();
    ~MemoriaBlocchiGrandi();
    MemoriaBlocchiGrandi(const MemoriaBlocchiGrandi&) = delete;
    MemoriaBlocchiGrandi& operator=(const MemoriaBlocchiGrandi&) = delete;
};

}  // namespace Sistema
