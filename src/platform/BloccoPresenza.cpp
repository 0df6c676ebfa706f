#include "platform/BloccoPresenza.h"

#include "platform/Sistema.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens (making it when missing) a lock file of the share. A file this run
// makes gets mode 0660 whatever the umask, so the other computers' users
// of the office group can lock it too, and nobody else. Only a plain file
// with no other name is opened: a link (which would lock, or make, the
// file it leads to) or a second name of another file (a lock on the whole
// of an archive would stop every commit to it) planted at the name is set
// aside by its own name and said (Sistema::MettiDaParteNome), and the
// lock file made anew.
int apriFileBloccoPresenza(const QString& file, QString& errore) {
    const QByteArray nome = QFile::encodeName(file);
    int fd = -1;
    for (int prova = 0; prova < 2 && fd < 0; ++prova) {
        fd = ::open(nome.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd >= 0) {
            Sistema::ImpostaProprieta(fd, {.modo = 0660});
            break;
        }
        if (errno != EEXIST) break;
        fd = ::open(nome.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink <= 1) break;
        // A folder there is no file to lock and leads nowhere: the open
        // fails and says why, as any lock file that cannot be opened.
        const bool altro = fd >= 0 ? !S_ISDIR(st.st_mode) : (errno == ELOOP || errno == ENXIO);
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!altro || prova > 0) break;
        const QString riga = Sistema::MettiDaParteNome(file);
        if (riga.isEmpty()) break;
        Sistema::AvvisaFile(riga);
    }
    if (fd < 0) {
        const int e = errno;
        errore = QStringLiteral("Il file %1 non si puo' aprire in scrittura: %2").arg(file, QString::fromLocal8Bit(std::strerror(e)));
    }
    return fd;
}

// One non-blocking fcntl lock call on the whole file; errno tells a lock
// held by others (EAGAIN, EACCES) from a failure.
bool bloccaFilePresenza(int fd, short tipo) {
    struct flock l {};
    l.l_type = tipo;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;   // the whole file
    int esito;
    do {
        esito = ::fcntl(fd, F_SETLK, &l);
    } while (esito != 0 && errno == EINTR);
    return esito == 0;
}

bool bloccoDiAltri(int e) { return e == EAGAIN || e == EACCES; }

QString testoErroreBlocco(const QString& file, int e) {
    return QStringLiteral("Il file %1 non si puo' bloccare (%2): il disco condiviso non offre i blocchi dei file")
        .arg(file, QString::fromLocal8Bit(std::strerror(e)));
}

}  // namespace

QString BloccoPresenza::FilePresenza(const QString& archivio) { return archivio + QStringLiteral(".presenza"); }

BloccoPresenza::BloccoPresenza(const QString& archivio)
    : file_(FilePresenza(archivio)), fileScrittore_(archivio + QStringLiteral(".scrittore")) {}

BloccoPresenza::~BloccoPresenza() {
    if (fdScrittore_ >= 0) ::close(fdScrittore_);
    if (fd_ >= 0) ::close(fd_);
}

bool BloccoPresenza::apri() {
    if (fd_ >= 0) return true;
    fd_ = apriFileBloccoPresenza(file_, errore_);
    return fd_ >= 0;
}

bool BloccoPresenza::blocca(short tipo) {
    if (!apri()) return false;
    if (bloccaFilePresenza(fd_, tipo)) {
        errore_.clear();
        return true;
    }
    const int e = errno;
    errore_ = bloccoDiAltri(e) ? QString() : testoErroreBlocco(file_, e);
    return false;
}

bool BloccoPresenza::Esclusivo() {
    if (!blocca(F_WRLCK)) return false;
    stato_ = Stato::Esclusivo;
    return true;
}

bool BloccoPresenza::Condiviso() {
    // Another computer holds the exclusive lock only for its clean-up at
    // start: wait for it a few seconds. A file that cannot be opened or
    // locked at all is not worth waiting for.
    bool preso = blocca(F_RDLCK);
    for (int i = 0; !preso && fd_ >= 0 && errore_.isEmpty() && i < 50; ++i) {
        ::usleep(100 * 1000);
        preso = blocca(F_RDLCK);
    }
    if (!preso) return false;
    stato_ = Stato::Condiviso;
    return true;
}

void BloccoPresenza::Rilascia() {
    LasciaScrittura();
    if (fd_ >= 0) {
        blocca(F_UNLCK);
        ::close(fd_);
        fd_ = -1;
    }
    stato_ = Stato::Nessuno;
}

bool BloccoPresenza::PrendiScrittura() {
    if (fdScrittore_ >= 0) return true;
    const int fd = apriFileBloccoPresenza(fileScrittore_, errore_);
    if (fd < 0) return false;
    if (!bloccaFilePresenza(fd, F_WRLCK)) {
        const int e = errno;
        errore_ = bloccoDiAltri(e) ? QString() : testoErroreBlocco(fileScrittore_, e);
        ::close(fd);
        return false;
    }
    errore_.clear();
    fdScrittore_ = fd;
    return true;
}

void BloccoPresenza::LasciaScrittura() {
    if (fdScrittore_ < 0) return;
    // Closing the descriptor lets go of its locks.
    ::close(fdScrittore_);
    fdScrittore_ = -1;
}
