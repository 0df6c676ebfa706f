#include "platform/BloccoPresenza.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString BloccoPresenza::FilePresenza(const QString& archivio) { return archivio + QStringLiteral(".presenza"); }

BloccoPresenza::BloccoPresenza(const QString& archivio) : file_(FilePresenza(archivio)) {}

BloccoPresenza::~BloccoPresenza() {
    if (fd_ >= 0) ::close(fd_);
}

bool BloccoPresenza::apri() {
    if (fd_ >= 0) return true;
    const QByteArray nome = QFile::encodeName(file_);
    fd_ = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

bool BloccoPresenza::blocca(short tipo) {
    if (!apri()) return false;
    struct flock l {};
    l.l_type = tipo;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;   // the whole file
    int esito;
    do {
        esito = ::fcntl(fd_, F_SETLK, &l);
    } while (esito != 0 && errno == EINTR);
    return esito == 0;
}

bool BloccoPresenza::Esclusivo() {
    if (!blocca(F_WRLCK)) return false;
    stato_ = Stato::Esclusivo;
    return true;
}

bool BloccoPresenza::Condiviso() {
    // Another computer holds the exclusive lock only for its clean-up at
    // start: wait for it a few seconds.
    bool preso = blocca(F_RDLCK);
    for (int i = 0; !preso && fd_ >= 0 && i < 50; ++i) {
        ::usleep(100 * 1000);
        preso = blocca(F_RDLCK);
    }
    if (!preso) return false;
    stato_ = Stato::Condiviso;
    return true;
}

void BloccoPresenza::Rilascia() {
    if (fd_ >= 0) {
        blocca(F_UNLCK);
        ::close(fd_);
        fd_ = -1;
    }
    stato_ = Stato::Nessuno;
}
