// The wait notice shown while a long operation runs. Logic code starts and
// stops it without knowing whether a display is there: the window layer
// installs the real notice (InstallaFinestra); without it (tests, no
// display) every call does nothing.
//
// The notice is a small borderless window in the middle of the screen:
// a title ("ATTENDERE" unless one is given), a message, and for the
// self-running indicator a bar that sweeps up and down by itself while the
// caller lets window events run. Callers pair Avviso with TogliAvviso and
// StartAutoPB with StopPB around one long operation.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ZEF {

// The self-running indicator: shown at once, it moves by itself while the
// caller works. An empty title or message leaves the notice's own text.
void StartAutoPB(const QString& titolo, const QString& messaggio);

// Lets the indicator run to its end and closes the notice.
void StopPB();

// A plain notice (no bar), shown without waiting.
void Avviso(const QString& titolo, const QString& messaggio);
// Closes the notice.
void TogliAvviso();

// A bar from 1 to `massimo` that the caller moves with MovePB (the notice
// waits half a second after showing).
void StartPB(int massimo, const QString& titolo, const QString& messaggio);
// n above 0: the bar takes n; 0 or below: one step on, while below the end.
void MovePB(int n);

// What the window layer puts behind the calls above: the self-running
// indicator ...
struct Gestore {
    std::function<void(const QString& titolo, const QString& messaggio)> StartAutoPB;
    std::function<void()> StopPB;
};
// ... and the plain notice and the bar moved by the caller.
struct GestoreAvviso {
    std::function<void(const QString& titolo, const QString& messaggio)> Avviso;
    std::function<void()> TogliAvviso;
    std::function<void(int massimo, const QString& titolo, const QString& messaggio)> StartPB;
    std::function<void(int n)> MovePB;
};
GestoreAvviso ImpostaGestoreAvviso(GestoreAvviso g);

// Replaces the handler; returns the previous one so a caller can put it
// back. Members left empty do nothing.
Gestore ImpostaGestore(Gestore g);

// Puts the notice window behind the calls.
void InstallaFinestra();

// The notice window on the screen now; null when none (tests).
QWidget* FinestraCorrente();

// Starts the indicator and stops it when the scope ends, also when the
// operation fails.
class AvvisoAutomatico {
public:
    AvvisoAutomatico(const QString& titolo, const QString& messaggio) { StartAutoPB(titolo, messaggio); }
    ~AvvisoAutomatico() { StopPB(); }
    AvvisoAutomatico(const AvvisoAutomatico&) = delete;
    AvvisoAutomatico& operator=(const AvvisoAutomatico&) = delete;
};

}  // namespace ZEF
