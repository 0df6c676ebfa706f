// What every benchmark program needs around its measurements: where its
// build put the program's files, and a size read from the environment.
#pragma once

#include <QFileInfo>
#include <QString>

#include <cstdlib>

namespace BancoComune {

// The benchmark's own folder, where the build copies the program's files.
inline QString CartellaBuild() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath(); }

// The whole number in the environment variable `nome`, `base` without it.
inline int AmbienteIntero(const char* nome, int base) {
    const char* v = std::getenv(nome);
    return v ? std::atoi(v) : base;
}

}  // namespace BancoComune
