// Short wave sounds, played asynchronously: the call returns at once and
// the sound plays on. Silent when there is no audio device, no application
// object or no such file.
#pragma once

#include <QString>

#include <functional>

namespace Suono {

void Riproduci(const QString& file);

// Test hook: told the file of every sound asked for, played or not.
// Returns the previous observer so a test can put it back.
using Osservatore = std::function<void(const QString& file)>;
Osservatore ImpostaOsservatore(Osservatore o);

// For a run nobody listens to (the tests): no sound reaches the audio
// layer, which is never started; the observer is still told. Where the
// computer runs a sound server, Qt Multimedia's audio layer keeps a thread
// of its own (that server's main loop) from the first look at the devices
// until the process ends, and such a run must end with its main thread
// alone (see the test runner).
void ImpostaMuto(bool muto);

}  // namespace Suono
