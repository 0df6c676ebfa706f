// The wait notice shown while a long operation runs. Logic code starts and
// stops it without knowing whether a display is there: the window layer
// installs the real notice; without it (tests, no display) both calls do
// nothing.
#pragma once

#include <QString>

#include <functional>

namespace ZEF {

// The self-running indicator: shown at once, it moves by itself while the
// caller works. An empty title or message leaves the notice's own text.
void StartAutoPB(const QString& titolo, const QString& messaggio);

// Lets the indicator run to its end and closes the notice.
void StopPB();

// What the window layer puts behind the calls above.
struct Gestore {
    std::function<void(const QString& titolo, const QString& messaggio)> StartAutoPB;
    std::function<void()> StopPB;
};

// Replaces the handler; returns the previous one so a caller can put it
// back. Members left empty do nothing.
Gestore ImpostaGestore(Gestore g);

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
