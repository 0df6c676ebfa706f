// What every benchmark program needs around its measurements: where its
// build put the program's files, a size read from the environment, and the
// process's memory.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <malloc.h>

namespace BancoComune {

// The benchmark's own folder, where the build copies the program's files.
inline QString CartellaBuild() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath(); }

// This benchmark program run again as a process of its own with
// `argomenti` (a measure taken as the first thing a process does, as the
// office starts the program): the words it printed. Throws when it fails,
// crashes, runs past `attesaMs` or prints nothing.
inline QStringList EseguiDiNuovo(const QStringList& argomenti, int attesaMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), argomenti);
    if (!p.waitForFinished(attesaMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("a process of its own failed");
    const QStringList parole = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parole.isEmpty()) throw std::runtime_error("a process of its own said nothing");
    return parole;
}

// The whole number in the environment variable `nome`, `base` without it.
inline int AmbienteIntero(const char* nome, int base) {
    const char* v = std::getenv(nome);
    return v ? std::atoi(v) : base;
}

// Peak resident memory of the process in MB; AzzeraPicco starts it again
// from the memory in use now (so the peak counts what is held already:
// PiccoDelPasso gives a path's own).
inline void AzzeraPicco() { std::ofstream(std::string("/proc/self/clear_refs")) << "5"; }
inline double StatoMB(const char* voce) {
    std::ifstream f(std::string("/proc/self/status"));
    const std::string chiave = std::string(voce) + ":";
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind(chiave, 0) == 0) return std::stod(riga.substr(chiave.size())) / 1024.0;
    return 0;
}
inline double PiccoMB() { return StatoMB("VmHWM"); }
// Resident memory of the process now, in MB.
inline double InUsoMB() { return StatoMB("VmRSS"); }

// The memory a measured path takes itself: from its creation (memory freed
// earlier given back to the system first, the high-water mark started
// again from what the process holds then) MB() is the peak resident memory
// above that, not what earlier benchmarks, archives or a floor's recording
// already hold. Base() is what was held.
class PiccoDelPasso {
public:
    PiccoDelPasso() {
        malloc_trim(0);
        AzzeraPicco();
        base_ = InUsoMB();
    }
    double MB() const { return PiccoMB() - base_; }
    double Base() const { return base_; }

private:
    double base_ = 0;
};

}  // namespace BancoComune
