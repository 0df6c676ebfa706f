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

}  // namespace Suono
