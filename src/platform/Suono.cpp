#include "platform/Suono.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace Suono {
namespace {

Osservatore& osservatore() {
    static Osservatore o;
    return o;
}

bool& muto() {
    static bool m = false;
    return m;
}

// One effect per file, kept by the application object so a sound goes on
// playing after the call that started it has returned.
QSoundEffect* effettoPer(const QString& file) {
    static QHash<QString, QSoundEffect*> effetti;
    auto it = effetti.find(file);
    if (it != effetti.end()) return it.value();
    auto* e = new QSoundEffect(QCoreApplication::instance());
    e->setSource(QUrl::fromLocalFile(file));
    QObject::connect(e, &QObject::destroyed, [file] { effetti.remove(file); });
    effetti.insert(file, e);
    return e;
}

}  // namespace

Osservatore ImpostaOsservatore(Osservatore o) {
    Osservatore vecchio = osservatore();
    osservatore() = std::move(o);
    return vecchio;
}

void ImpostaMuto(bool m) { muto() = m; }

void Riproduci(const QString& file) {
    if (osservatore()) osservatore()(file);
    if (muto() || !QCoreApplication::instance() || !QFileInfo(file).isFile()) return;
    if (QMediaDevices::audioOutputs().isEmpty()) return;
    QSoundEffect* e = effettoPer(file);
    if (e->isPlaying()) e->stop();
    e->play();
}

}  // namespace Suono
