#include "maintenance/ScambioArchivio.h"

#include "frame/Ambiente.h"
#include "maintenance/RegistroArchivio.h"
#include "maintenance/VRUpdateDB.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace ScambioArchivio {
namespace {

bool esisteFile(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

QByteArray nome(const QString& p) { return QFile::encodeName(p); }

bool rinominaSopra(const QString& da, const QString& a) { return std::rename(nome(da).constData(), nome(a).constData()) == 0; }

bool cartellaSincronizzata(const QString& file) { return Sincronizza(QFileInfo(file).absolutePath()); }

Osservatore& osservatore() {
    static Osservatore o;
    return o;
}

}  // namespace

Osservatore ImpostaOsservatore(Osservatore o) {
    Osservatore vecchio = std::move(osservatore());
    osservatore() = std::move(o);
    return vecchio;
}

void Annuncia(const QString& operazione) {
    if (osservatore()) osservatore()(operazione);
}

QString BackupProvvisorio(const QString& backup) { return backup + QStringLiteral("~"); }

bool Sincronizza(const QString& percorso) {
    const int fd = ::open(nome(percorso).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool CopiaIntera(const QString& sorgente, const QString& destinazione) {
    const QString provvisorio = destinazione + QStringLiteral(".copia~");
    QFile::remove(provvisorio);
    if (!QFile::copy(sorgente, provvisorio)) {
        QFile::remove(provvisorio);
        return false;
    }
    // The copy of a copy of the archive keeps the mode the archive had.
    StessiPermessi(sorgente, provvisorio);
    if (QFileInfo(provvisorio).size() != QFileInfo(sorgente).size() || !Sincronizza(provvisorio) ||
        !rinominaSopra(provvisorio, destinazione)) {
        QFile::remove(provvisorio);
        return false;
    }
    cartellaSincronizzata(destinazione);
    return true;
}

void StessiPermessi(const QString& modello, const QString& file, unsigned tetto) {
    struct stat st {};
    if (::stat(nome(modello).constData(), &st) != 0) return;
    const QByteArray f = nome(file);
    // The owner can be given only by the system's administrator; the group
    // by an owner who belongs to it. The mode last: a group change may
    // clear the set-ID bits.
    if (::chown(f.constData(), st.st_uid, st.st_gid) != 0) (void)!::chown(f.constData(), static_cast<uid_t>(-1), st.st_gid);
    ::chmod(f.constData(), st.st_mode & tetto & 07777);
}

bool Sostituisci(const QString& archivio, const QString& nuovo, const QString& backup, const Guasto& guasto,
                 Passo* fermo) {
    if (fermo) *fermo = Passo::Nessuno;
    Passo corrente = Passo::SincronizzaNuovo;
    auto fallisce = [&](Passo p) {
        corrente = p;
        static const char* const nomi[] = {"", "sincronizza nuovo", "conserva vecchio", "sostituisci archivio", "rinomina backup"};
        Annuncia(QString::fromLatin1(nomi[static_cast<int>(p)]));
        return guasto && guasto(p);
    };
    auto ferma = [&](bool esito) {
        if (fermo) *fermo = corrente;
        return esito;
    };
    if (!esisteFile(nuovo)) return ferma(false);
    if (fallisce(Passo::SincronizzaNuovo) || !Sincronizza(nuovo)) return ferma(false);

    // A hot journal left beside the old archive would be played back into
    // the new file at its first open: the old archive settles it first.
    if (esisteFile(archivio)) {
        QString motivo;
        if (!SistemaGiornale(archivio, &motivo)) {
            AvvisaGiornale(archivio, motivo);
            return ferma(false);
        }
    }
    const bool cePrima = esisteFile(archivio);
    const QString provvisorio = BackupProvvisorio(backup);
    if (cePrima) {
        StessiPermessi(archivio, nuovo);
        QFile::remove(provvisorio);
        // A second name for the same file costs nothing and cannot be half
        // written; where the file system has no links, a synced copy.
        bool conservato = false;
        if (!fallisce(Passo::ConservaVecchio)) {
            conservato = ::link(nome(archivio).constData(), nome(provvisorio).constData()) == 0;
            if (!conservato) {
                conservato = QFile::copy(archivio, provvisorio) &&
                             QFileInfo(provvisorio).size() == QFileInfo(archivio).size() && Sincronizza(provvisorio);
            }
            conservato = conservato && cartellaSincronizzata(provvisorio);
        }
        if (!conservato) {
            QFile::remove(provvisorio);
            return ferma(false);
        }
    }
    if (fallisce(Passo::SostituisciArchivio) || !rinominaSopra(nuovo, archivio)) {
        if (cePrima) QFile::remove(provvisorio);
        return ferma(false);
    }
    cartellaSincronizzata(archivio);
    if (!cePrima) return true;
    if (fallisce(Passo::RinominaBackup) || !rinominaSopra(provvisorio, backup)) return ferma(true);
    cartellaSincronizzata(backup);
    return true;
}

bool RinnovaDaModello(const QString& archivio, const QString& modello) {
    if (esisteFile(archivio) && !SistemaGiornale(archivio)) return false;
    const QString nuovo = CopiaModelloInCorso(archivio);
    QFile::remove(nuovo);
    Annuncia(QStringLiteral("copia modello"));
    bool fatto = QFile::copy(modello, nuovo);
    if (fatto) {
        if (esisteFile(archivio)) StessiPermessi(archivio, nuovo);
        else QFile(nuovo).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        Annuncia(QStringLiteral("rinomina modello"));
        fatto = Sincronizza(nuovo) && rinominaSopra(nuovo, archivio);
    }
    if (!fatto) {
        QFile::remove(nuovo);
        return false;
    }
    cartellaSincronizzata(archivio);
    return true;
}

namespace {

// SQLite's lock bytes on an archive (its unix locking): PENDING at 1 GiB,
// RESERVED right after it, then the 510 bytes of SHARED.
constexpr off_t kPending = 0x40000000;
constexpr off_t kRiservato = kPending + 1;
constexpr off_t kCondiviso = kPending + 2;
constexpr off_t kLunghezzaCondiviso = 510;

// A log may hold at most the pages of its archive once over, with a little
// for its headers; past the archive's size again (and a margin for small
// archives) it is no log of this archive, and it is never read.
constexpr qint64 kMargineRegistro = 32 << 20;
qint64 limiteRegistro(qint64 archivio) { return archivio + std::max(archivio, kMargineRegistro); }

// What lies at a name, looked at without following a link: its st_mode, 0
// when nothing is there.
mode_t tipoA(const QString& f) {
    struct stat st {};
    return ::lstat(nome(f).constData(), &st) == 0 ? st.st_mode : 0;
}

bool presente(const QString& f) { return tipoA(f) != 0; }

// A descriptor closed with its owner.
class Descrittore {
public:
    explicit Descrittore(int fd = -1) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    Descrittore& operator=(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        return *this;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Opens `f` for reading only when it is a plain file: never through a
// symbolic link, never waiting on a FIFO or a device. -1 otherwise.
int apriFileSemplice(const QString& f) {
    const int fd = ::open(nome(f).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Which file a descriptor reads, and as it was: told apart from the one
// found at the same name later.
struct Stato {
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t dimensione = 0;
    timespec modifica {};
    mode_t modo = 0;
    bool operator==(const Stato& b) const {
        return dispositivo == b.dispositivo && inode == b.inode && dimensione == b.dimensione && modifica.tv_sec == b.modifica.tv_sec &&
               modifica.tv_nsec == b.modifica.tv_nsec;
    }
};
Stato statoDi(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, static_cast<mode_t>(st.st_mode & 07777)};
}
Stato statoA(const QString& f) {
    const Descrittore d(apriFileSemplice(f));
    return statoDi(d.fd());
}

// Copies what `fd` reads, from its start, into the new file `file`, a
// piece at a time, synced; readable by its owner only until the caller
// gives it its mode.
bool copiaDaDescrittore(int fd, const QString& file) {
    const int out = ::open(nome(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return false;
    std::vector<char> blocco(1 << 20);
    bool ok = true;
    for (off_t da = 0; ok;) {
        const ssize_t n = ::pread(fd, blocco.data(), blocco.size(), da);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t fatti = 0; ok && fatti < n;) {
            const ssize_t w = ::write(out, blocco.data() + fatti, static_cast<size_t>(n - fatti));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) fatti += w;
        }
        da += n;
    }
    ok = ok && ::fsync(out) == 0;
    ::close(out);
    if (!ok) QFile::remove(file);
    return ok;
}

// The first `n` bytes of a plain file; nothing from anything else.
QByteArray inizioFile(const QString& f, qint64 n) {
    const Descrittore d(apriFileSemplice(f));
    if (d.fd() < 0) return {};
    QByteArray b(n, '\0');
    const ssize_t letti = ::pread(d.fd(), b.data(), static_cast<size_t>(n), 0);
    b.resize(letti > 0 ? letti : 0);
    return b;
}

// SQLite's SHARED lock on an archive, held through a descriptor of its own:
// while it is held nobody can commit into the archive or play its journal
// back (both need SQLite's EXCLUSIVE lock). Open-file-description locks
// belong to the descriptor, so closing it never drops the locks that this
// process's own connections hold on the file; a file system without them
// gets the process's locks. Only a plain file is opened.
class PresaArchivio {
public:
    explicit PresaArchivio(const QString& archivio) {
        fd_ = apriFileSemplice(archivio);
        if (fd_ < 0) return;
        // A writer in the middle of its commit holds EXCLUSIVE for moments.
        for (int i = 0; i < 50 && !presa_; ++i) {
            presa_ = blocca(F_RDLCK, kCondiviso, kLunghezzaCondiviso);
            if (!presa_ && (errno == EAGAIN || errno == EACCES)) ::usleep(100 * 1000);
            else if (!presa_) break;
        }
    }
    ~PresaArchivio() {
        if (fd_ >= 0) ::close(fd_);
    }
    PresaArchivio(const PresaArchivio&) = delete;
    PresaArchivio& operator=(const PresaArchivio&) = delete;

    bool Presa() const { return presa_; }
    // Another connection holds RESERVED: a writer is at work, and the
    // journal beside the archive is its own.
    bool ScrittoreAttivo() const {
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = kRiservato;
        l.l_len = 1;
        if (::fcntl(fd_, ofd_ ? F_OFD_GETLK : F_GETLK, &l) != 0) return true;
        return l.l_type != F_UNLCK;
    }
    // Another connection holds a shared lock: a program that works with a
    // write-ahead log keeps one for as long as it has the archive open.
    bool AltriAperti() const {
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = kCondiviso;
        l.l_len = kLunghezzaCondiviso;
        if (::fcntl(fd_, ofd_ ? F_OFD_GETLK : F_GETLK, &l) != 0) return true;
        return l.l_type != F_UNLCK;
    }
    Stato Com() const { return statoDi(fd_); }
    // The archive's bytes, read through this descriptor into a new file.
    bool CopiaIn(const QString& file) const { return Com().dimensione > 0 && copiaDaDescrittore(fd_, file); }

private:
    bool blocca(short tipo, off_t da, off_t lunghezza) {
        struct flock l {};
        l.l_type = tipo;
        l.l_whence = SEEK_SET;
        l.l_start = da;
        l.l_len = lunghezza;
        if (ofd_) {
            if (::fcntl(fd_, F_OFD_SETLK, &l) == 0) return true;
            if (errno != EINVAL) return false;
            ofd_ = false;
        }
        return ::fcntl(fd_, F_SETLK, &l) == 0;
    }
    int fd_ = -1;
    bool ofd_ = true;
    bool presa_ = false;
};

QString data() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

void scriviLog(const QString& testo) {
    VRUpdateDB::WriteLog(QStringLiteral("PRINT"), Ambiente::Corrente().RootPath + QStringLiteral("/Upgrade.log"), testo);
}

// Renames `da` (whatever it is: a link itself, never its target) to the
// first of `base` + `suffisso`, `base` + "-2" + `suffisso`, ... that no
// file holds, never over one: two set aside in the same second both stay.
// "" when it cannot be moved.
QString rinominaAccanto(const QString& da, const QString& base, const QString& suffisso) {
    for (int n = 1; n < 1000; ++n) {
        const QString a = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffisso;
        if (::renameat2(AT_FDCWD, nome(da).constData(), AT_FDCWD, nome(a).constData(), RENAME_NOREPLACE) == 0) return a;
        if (errno == EEXIST) continue;
        // A file system that cannot rename without replacing: looked at first.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return QString();
        if (presente(a)) continue;
        return rinominaSopra(da, a) ? a : QString();
    }
    return QString();
}

// Lets SQLite settle what is beside the archive under its write lock: a
// live journal is played back, one it no longer counts is removed.
bool applicaGiornale(const QString& archivio, QString* motivo) {
    const QString giornale = archivio + QStringLiteral("-journal");
    const QString wal = archivio + QStringLiteral("-wal");
    try {
        Annuncia(QStringLiteral("applica giornale"));
        // A writer at work finishes in moments; one that holds on is not
        // waited for long.
        auto db = Dao::Database::ApriSQLite(archivio, {.attesaMs = 1000});
        // Taking the write lock makes SQLite play back a journal it counts
        // as live, and keeps every other program from starting a write
        // (and so a journal of its own) while this one looks.
        db->BeginTrans();
        db->Scalare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        // What is still there under the write lock is a journal SQLite no
        // longer counts (already played back or never completed).
        if (presente(giornale) && !QFile::remove(giornale)) {
            db->Rollback();
            if (motivo) *motivo = QStringLiteral("il file %1 non si può eliminare").arg(giornale);
            return false;
        }
        db->Rollback();
        db->Close();   // the last close folds a write-ahead log back in
    } catch (const Dao::DaoError& e) {
        if (motivo) *motivo = e.Description();
        return false;
    }
    if (presente(giornale) || QFileInfo(wal).size() > 0) {
        if (motivo) *motivo = QStringLiteral("l'archivio è ancora in uso da un altro programma");
        return false;
    }
    return true;
}

// One log beside the archive: its name, the descriptor it is read through
// and what it was then, whether SQLite would play it back, whether it is
// kept aside first (and where), and why it does not belong to the archive
// ("" when it does).
struct Registro {
    QString file;
    QString suffisso;   // "-journal", "-wal"
    Descrittore fd;
    Stato com;
    bool vivo = false;
    bool daConservare = false;
    bool troppoGrande = false;
    bool danneggiato = false;   // a journal whose header does not describe its records
    QString copia;
    QString estraneo;
};

// Asks the office what to do with a log that does not belong to the
// archive. Enter, Esc and a start with no display keep the archive as it
// is: only an explicit "Sì" plays the log back.
Sistema::Risposta chiediRegistroEstraneo(const QString& archivio, const Registro& r, const QString& copiaArchivio) {
    scriviLog(QStringLiteral("ATTENZIONE: il file %1 non appartiene all'archivio %2: %3").arg(r.file, archivio, r.estraneo));
    const QString copie = r.copia.isEmpty()
                              ? QStringLiteral("L'archivio è stato copiato in %1; il file, troppo grande, non è stato letto né copiato.").arg(copiaArchivio)
                              : QStringLiteral("L'archivio e il file sono stati copiati in %1 e %2.").arg(copiaArchivio, r.copia);
    return Sistema::MsgBox(
        QStringLiteral("Accanto all'archivio %1 c'è il file %2, lasciato da un'interruzione del programma, che non sembra "
                       "appartenere all'archivio: %3.\nApplicarlo potrebbe danneggiare l'archivio.\n\n%4\n\n"
                       "Sì: applica comunque il file all'archivio.\n"
                       "No: mette da parte il file e apre l'archivio com'è (se risulta danneggiato ne sarà proposta la riparazione).\n"
                       "Annulla: chiude il programma senza toccare nulla.")
            .arg(archivio, r.file, r.estraneo, copie),
        Sistema::Pulsanti::SiNoAnnulla, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione, Sistema::Risposta::No);
}

// Offers back the pages a journal with a damaged header keeps: the
// archive before an interrupted change that never completed. "Sì", the
// default, is what SQLite itself does with a whole journal.
Sistema::Risposta chiediGiornaleRicomposto(const QString& archivio, const Registro& r, quint32 pagine, const QString& copiaArchivio) {
    return Sistema::MsgBox(
        QStringLiteral("Accanto all'archivio %1 c'è il file %2, lasciato da un'operazione interrotta, con l'intestazione "
                       "danneggiata: così com'è non verrebbe applicato, o lo sarebbe male.\n"
                       "Contiene %3 pagine dell'archivio com'erano prima di quell'operazione, che non si è mai completata; "
                       "provato su una copia, riporta l'archivio a quello stato, integro.\n\n"
                       "L'archivio e il file sono stati copiati in %4 e %5.\n\n"
                       "Sì: riporta l'archivio allo stato precedente l'operazione interrotta.\n"
                       "No: mette da parte il file e lascia l'archivio com'è (se risulta danneggiato ne sarà proposta la riparazione).\n"
                       "Annulla: chiude il programma senza toccare nulla.")
            .arg(archivio, r.file)
            .arg(pagine)
            .arg(copiaArchivio, r.copia),
        Sistema::Pulsanti::SiNoAnnulla, QStringLiteral("ATTENZIONE"), Sistema::Icona::Domanda, Sistema::Risposta::Si);
}

// Takes a log away from the archive's side, under the lock, so that no
// other program plays it back meanwhile, as "<log>.<date>.estraneo"; its
// copy aside stays. A write-ahead log takes its shared index with it. The
// new name, or "" with the reason.
QString mettiDaParteRegistro(const QString& archivio, const Registro& r, QString* motivo) {
    PresaArchivio presa(archivio);
    const QString quando = data();
    Annuncia(QStringLiteral("metti da parte giornale"));
    const QString messo = presa.Presa() && !presa.ScrittoreAttivo()
                              ? rinominaAccanto(r.file, r.file + QStringLiteral(".") + quando, QStringLiteral(".estraneo"))
                              : QString();
    if (messo.isEmpty()) {
        if (motivo) *motivo = QStringLiteral("il file %1 non si può mettere da parte").arg(r.file);
        return QString();
    }
    const QString shm = archivio + QStringLiteral("-shm");
    if (r.suffisso == QLatin1String("-wal") && presente(shm)) rinominaAccanto(shm, shm + QStringLiteral(".") + quando, QStringLiteral(".estraneo"));
    cartellaSincronizzata(messo);
    scriviLog(QStringLiteral("File %1 messo da parte come %2, non applicato").arg(r.file, messo));
    return messo;
}

}  // namespace

bool SoloFileSemplici(const QString& archivio, QString* motivo) {
    struct Messo {
        QString file, cosa, dove;
    };
    std::vector<Messo> messi;
    for (const QString& suffisso : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString f = archivio + suffisso;
        const mode_t m = tipoA(f);
        if (m == 0 || S_ISREG(m)) continue;
        const QString cosa = S_ISLNK(m)    ? QStringLiteral("un collegamento simbolico")
                             : S_ISDIR(m)  ? QStringLiteral("una cartella")
                             : S_ISFIFO(m) ? QStringLiteral("una pipe con nome")
                                           : QStringLiteral("un file speciale");
        Annuncia(QStringLiteral("metti da parte non file"));
        const QString dove = rinominaAccanto(f, f + QStringLiteral(".") + data(), QStringLiteral(".estraneo"));
        if (dove.isEmpty()) {
            scriviLog(QStringLiteral("ERRORE: %1 è %2, non un file, e non si può mettere da parte").arg(f, cosa));
            if (motivo) *motivo = QStringLiteral("%1 è %2, non un file, e non si può mettere da parte").arg(f, cosa);
            return false;
        }
        messi.push_back({f, cosa, dove});
    }
    if (messi.empty()) return true;
    cartellaSincronizzata(archivio);
    QStringList righe;
    for (const Messo& m : messi) {
        scriviLog(QStringLiteral("ATTENZIONE: %1 era %2, non un file: messo da parte come %3 senza leggerlo").arg(m.file, m.cosa, m.dove));
        righe << QStringLiteral("- %1 era %2: messo da parte come %3").arg(m.file, m.cosa, m.dove);
    }
    const bool archivioStesso = messi.front().file == archivio;
    Sistema::MsgBox(QStringLiteral("Al posto dell'archivio %1 o dei file che SQLite tiene accanto a esso c'era qualcosa che non è "
                                   "un file. Il programma non lo legge e non lo segue:\n%2\n\n%3"
                                   "Se non l'ha messo lì l'ufficio, avvisare l'assistenza.")
                        .arg(archivio, righe.join(QLatin1Char('\n')),
                             archivioStesso ? QStringLiteral("Al posto dell'archivio ora non c'è nulla: sarà recuperato da una sua "
                                                             "copia, se ce n'è una.\n")
                                            : QString()),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    return true;
}

bool GiornaleDaApplicare(const QString& archivio) {
    const QString giornale = archivio + QStringLiteral("-journal"), wal = archivio + QStringLiteral("-wal");
    // What is not a plain file cannot be left to SQLite either.
    for (const QString& f : {archivio, giornale, wal, archivio + QStringLiteral("-shm")}) {
        const mode_t m = tipoA(f);
        if (m != 0 && !S_ISREG(m)) return true;
    }
    const bool conGiornale = RegistroArchivio::GiornaleConPagine(inizioFile(giornale, 28), statoA(giornale).dimensione);
    bool conWal = false;
    if (!conGiornale) {
        const Descrittore d(apriFileSemplice(wal));
        QFile f;
        conWal = d.fd() >= 0 && f.open(d.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
                 RegistroArchivio::FotogrammiDaApplicare(f) > 0;
    }
    if (!conGiornale && !conWal) return false;
    PresaArchivio presa(archivio);
    return !presa.Presa() || (!presa.ScrittoreAttivo() && !(conWal && presa.AltriAperti()));
}

bool SistemaGiornale(const QString& archivio, QString* motivo, bool walProprio) {
    if (!SoloFileSemplici(archivio, motivo)) return false;
    const QString shm = archivio + QStringLiteral("-shm");
    Registro registri[2];
    registri[0].file = archivio + QStringLiteral("-journal");
    registri[0].suffisso = QStringLiteral("-journal");
    registri[1].file = archivio + QStringLiteral("-wal");
    registri[1].suffisso = QStringLiteral("-wal");
    if (!presente(registri[0].file) && !presente(registri[1].file)) return true;
    auto inUso = [&] {
        if (motivo) *motivo = QStringLiteral("l'archivio è ancora in uso da un altro programma");
        return false;
    };

    // Every log that may hold pages (a damaged one too) is copied aside
    // with the archive, together, under SQLite's shared lock (so that
    // nobody plays it back or commits meanwhile), before SQLite may see
    // it; then each is checked, on the copies, as belonging to the
    // archive. Each is read through one descriptor, opened only on a
    // plain file and a piece at a time.
    QString copiaArchivio;
    Stato archivioCopiato;
    QString ricomposto;   // the damaged journal made whole, to offer back
    quint32 pagineRicomposte = 0;
    {
        PresaArchivio presa(archivio);
        if (!presa.Presa() || presa.ScrittoreAttivo()) return inUso();
        archivioCopiato = presa.Com();
        const qint64 limite = limiteRegistro(archivioCopiato.dimensione);
        for (Registro& r : registri) {
            if (!presente(r.file)) continue;
            r.fd = apriFileSemplice(r.file);
            if (r.fd.fd() < 0) {
                if (!presente(r.file)) continue;
                if (motivo) *motivo = QStringLiteral("il file %1 non si può leggere").arg(r.file);
                return false;
            }
            r.com = statoDi(r.fd.fd());
            if (r.com.dimensione > limite) {
                // Never read: it is asked about as a log that does not belong.
                r.troppoGrande = r.vivo = true;
                r.estraneo = QStringLiteral("è di %1 byte, più di quanto un registro possa tenere per un archivio di %2 byte")
                                 .arg(r.com.dimensione)
                                 .arg(archivioCopiato.dimensione);
                continue;
            }
            QFile f;
            if (!f.open(r.fd.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) continue;
            r.daConservare = RegistroArchivio::GiornaleDaConservare(f);
            if (&r == &registri[0]) {
                f.seek(0);
                r.vivo = RegistroArchivio::GiornaleConPagine(f.read(28), r.com.dimensione);
                r.danneggiato = r.daConservare && !RegistroArchivio::IntestazioneCoerente(f);
            } else {
                r.vivo = RegistroArchivio::FotogrammiDaApplicare(f) > 0;
            }
        }
        // A program that works with the log keeps the archive open (and a
        // shared lock on it) for as long as it runs: its log is its own.
        if (registri[1].vivo && presa.AltriAperti()) return inUso();
        if (std::any_of(std::begin(registri), std::end(registri), [](const Registro& r) { return r.daConservare || r.troppoGrande; })) {
            const QString base = archivio + QStringLiteral(".") + data();
            copiaArchivio = base + QStringLiteral(".bak");
            auto occupato = [&](const QString& c) {
                return presente(c) || presente(c + QStringLiteral("-journal")) || presente(c + QStringLiteral("-wal"));
            };
            for (int n = 2; occupato(copiaArchivio); ++n) copiaArchivio = base + QStringLiteral("-%1.bak").arg(n);
            // Each log's copy carries the name SQLite gives the copy's own
            // log: the set stays what it was beside the archive. The
            // archive's copy takes its name last: a crash never leaves a
            // copy of the archive without its logs beside it. Every copy
            // takes the archive's owner and group, and its mode, never
            // wider than that of the file it copies.
            bool copiato = true;
            QStringList fatte;
            for (Registro& r : registri) {
                if (!r.daConservare || !copiato) continue;
                Annuncia(QStringLiteral("copia giornale"));
                copiato = copiaDaDescrittore(r.fd.fd(), copiaArchivio + r.suffisso);
                if (copiato) {
                    r.copia = copiaArchivio + r.suffisso;
                    StessiPermessi(archivio, r.copia, r.com.modo);
                    fatte << r.copia;
                }
            }
            Annuncia(QStringLiteral("copia archivio"));
            const QString provvisoria = copiaArchivio + QStringLiteral(".tmp");
            copiato = copiato && presa.CopiaIn(provvisoria);
            if (copiato) StessiPermessi(archivio, provvisoria);
            Annuncia(QStringLiteral("rinomina copia archivio"));
            if (!copiato || !rinominaSopra(provvisoria, copiaArchivio) || !cartellaSincronizzata(copiaArchivio)) {
                QFile::remove(provvisoria);
                QFile::remove(copiaArchivio);
                for (const QString& f : fatte) QFile::remove(f);
                if (motivo)
                    *motivo = QStringLiteral("non è stato possibile copiare da parte l'archivio e il file %1 prima di applicarlo")
                                  .arg(registri[registri[0].daConservare ? 0 : 1].file);
                return false;
            }
            QStringList copiati;
            for (const Registro& r : registri)
                if (!r.copia.isEmpty()) copiati << r.suffisso;
            scriviLog(QStringLiteral("File %1 trovati accanto all'archivio: archivio e file copiati in %2%3")
                          .arg(copiati.isEmpty() ? QStringLiteral("di registro") : copiati.join(QStringLiteral(" e ")), copiaArchivio,
                               fatte.isEmpty() ? QString() : QStringLiteral(" e ") + fatte.join(QStringLiteral(", "))));
            Registro& giornale = registri[0];
            Registro& wal = registri[1];
            if (giornale.vivo && !giornale.danneggiato && !giornale.troppoGrande)
                giornale.estraneo = RegistroArchivio::GiornaleEstraneo(copiaArchivio, giornale.copia);
            // This program works with a write-ahead log only on an archive
            // of this computer's own (the work archive); beside any other,
            // a log with frames to play back is never its own.
            if (wal.vivo && !wal.troppoGrande)
                wal.estraneo = walProprio ? RegistroArchivio::WalEstraneo(copiaArchivio, wal.copia, inizioFile(shm, 96))
                                          : QStringLiteral("questo programma non tiene mai un registro -wal accanto a questo archivio");
            // A damaged header: SQLite would leave the journal's pages out
            // (or play them back wrong). Made whole from its records, it is
            // offered back; one that cannot be is, when SQLite would still
            // act on it, asked about as one that does not belong.
            if (giornale.danneggiato) {
                ricomposto = archivio + QStringLiteral(".giornale~");
                const QString perche = RegistroArchivio::RicomponiGiornale(copiaArchivio, giornale.copia, ricomposto, &pagineRicomposte);
                if (!perche.isEmpty()) {
                    ricomposto.clear();
                    scriviLog(QStringLiteral("ATTENZIONE: il giornale %1 ha l'intestazione danneggiata e non può essere applicato (%2); "
                                             "la sua copia resta in %3")
                                  .arg(giornale.file, perche, giornale.copia));
                    if (giornale.vivo) giornale.estraneo = QStringLiteral("la sua intestazione è danneggiata (%1)").arg(perche);
                }
            }
        }
    }

    if (!ricomposto.isEmpty()) {
        Registro& giornale = registri[0];
        const Sistema::Risposta risposta = chiediGiornaleRicomposto(archivio, giornale, pagineRicomposte, copiaArchivio);
        if (risposta == Sistema::Risposta::Annulla) {
            QFile::remove(ricomposto);
            scriviLog(QStringLiteral("File %1 lasciato com'era: fine del programma").arg(giornale.file));
            Sistema::TerminaProgramma();
        }
        if (risposta == Sistema::Risposta::Si) {
            // Only over the very journal and archive that were copied and
            // tried, with nobody at work on them.
            PresaArchivio presa(archivio);
            Annuncia(QStringLiteral("ricomponi giornale"));
            if (!presa.Presa() || presa.ScrittoreAttivo() || !(presa.Com() == archivioCopiato) || !(statoA(giornale.file) == giornale.com) ||
                !rinominaSopra(ricomposto, giornale.file)) {
                QFile::remove(ricomposto);
                if (motivo) *motivo = QStringLiteral("l'archivio o il file %1 sono cambiati mentre si decideva").arg(giornale.file);
                return false;
            }
            cartellaSincronizzata(giornale.file);
            giornale.vivo = true;
            scriviLog(QStringLiteral("Giornale %1 ricomposto dalle sue %2 pagine per scelta dell'operatore; la copia com'era resta in %3")
                          .arg(giornale.file)
                          .arg(pagineRicomposte)
                          .arg(giornale.copia));
        } else {
            // Declined: neither made whole nor left for SQLite to act on.
            QFile::remove(ricomposto);
            if (mettiDaParteRegistro(archivio, giornale, motivo).isEmpty()) return false;
        }
    }

    for (const Registro& r : registri) {
        if (!r.vivo || r.estraneo.isEmpty()) continue;
        const Sistema::Risposta risposta = chiediRegistroEstraneo(archivio, r, copiaArchivio);
        if (risposta == Sistema::Risposta::Si) {
            scriviLog(QStringLiteral("File %1 applicato per scelta dell'operatore").arg(r.file));
            continue;
        }
        if (risposta != Sistema::Risposta::No) {
            scriviLog(QStringLiteral("File %1 lasciato com'era: fine del programma").arg(r.file));
            Sistema::TerminaProgramma();
        }
        if (mettiDaParteRegistro(archivio, r, motivo).isEmpty()) return false;
    }
    if (!presente(registri[0].file) && !presente(registri[1].file)) return true;
    QStringList vivi;
    for (const Registro& r : registri)
        if (r.vivo && presente(r.file)) vivi << r.file;
    const bool fatto = applicaGiornale(archivio, motivo);
    if (!vivi.isEmpty())
        scriviLog(fatto ? QStringLiteral("Giornale %1 applicato all'archivio %2").arg(vivi.join(QStringLiteral(", ")), archivio)
                        : QStringLiteral("ERRORE: giornale %1 non applicato: %2").arg(vivi.join(QStringLiteral(", ")), motivo ? *motivo : QString()));
    return fatto;
}

void AvvisaGiornale(const QString& archivio, const QString& motivo) {
    // The files that are there, by their own names.
    QStringList accanto;
    for (const QString& suffisso : {QStringLiteral("-journal"), QStringLiteral("-wal")})
        if (presente(archivio + suffisso)) accanto << archivio + suffisso;
    const QString cosa = accanto.isEmpty()
                             ? QStringLiteral("L'archivio %1 non si può aprire con sicurezza").arg(archivio)
                             : QStringLiteral("Accanto all'archivio %1 %2 %3 lasciat%4 da un'interruzione del programma, e non è stato "
                                              "possibile sistemarl%4")
                                   .arg(archivio, accanto.size() == 1 ? QStringLiteral("c'è il file") : QStringLiteral("ci sono i file"),
                                        accanto.join(QStringLiteral(" e ")), accanto.size() == 1 ? QStringLiteral("o") : QStringLiteral("i"));
    Sistema::MsgBox(cosa + QStringLiteral(": %1.\n\n"
                                          "Chiudere il programma su tutti i computer che usano l'archivio e riavviarlo. "
                                          "Se il messaggio si ripete, rivolgersi all'assistenza senza cancellare nulla.")
                               .arg(motivo),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Errore);
}

bool ArchivioSano(const QString& percorso) {
    if (!esisteFile(percorso)) return false;
    try {
        auto db = Dao::Database::ApriSQLite(percorso, {.soloLettura = true});
        const QString esito = Dao::TestoDi(db->Scalare(QStringLiteral("PRAGMA quick_check")));
        if (esito.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) return false;
        return db->EsisteTabella(QStringLiteral("DBInfo"));
    } catch (const Dao::DaoError&) {
        return false;
    }
}

int VersioneArchivio(const QString& percorso) {
    try {
        auto db = Dao::Database::ApriSQLite(percorso, {.soloLettura = true});
        const QVariant v = db->Scalare(QStringLiteral("SELECT MAX(DBVersion) FROM DBInfo"));
        return Dao::IsNull(v) ? -1 : static_cast<int>(Dao::InteroDi(v));
    } catch (const Dao::DaoError&) {
        return -1;
    }
}

QString CopiaModelloInCorso(const QString& archivio) { return archivio + QStringLiteral(".modello~"); }

QString NomePasso(Passo p) {
    switch (p) {
    case Passo::SincronizzaNuovo: return QStringLiteral("scrittura su disco del nuovo archivio");
    case Passo::ConservaVecchio: return QStringLiteral("conservazione dell'archivio sotto il nome di riserva");
    case Passo::SostituisciArchivio: return QStringLiteral("sostituzione dell'archivio");
    case Passo::RinominaBackup: return QStringLiteral("rinomina della copia di riserva");
    case Passo::Nessuno: break;
    }
    return QStringLiteral("giornale dell'archivio non sistemato");
}

namespace {

// The provisional backup names a swap of `archivio` may leave.
QStringList provvisori(const QString& archivio) {
    const QString base = archivio.left(archivio.size() - 3);
    QStringList nomi;
    for (const QString& b : {VRUpdateDB::NomeBackup(archivio), archivio + QStringLiteral(".old"), base + QStringLiteral("OLD")})
        nomi << BackupProvvisorio(b);
    const QFileInfo fi(archivio);
    const QDir cartella = fi.absoluteDir();
    for (const QString& n : cartella.entryList({fi.fileName() + QStringLiteral(".*.bak~")}, QDir::Files | QDir::NoSymLinks))
        nomi << cartella.filePath(n);
    nomi.removeDuplicates();
    return nomi;
}

}  // namespace

bool CopiaDellArchivio(const QString& file, const QString& archivio) {
    struct stat a {}, b {};
    if (::stat(nome(file).constData(), &a) != 0 || ::stat(nome(archivio).constData(), &b) != 0) return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    if (a.st_size > b.st_size) return false;
    QFile fa(file), fb(archivio);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        if (x != fb.read(x.size())) return false;
    }
    return true;
}

void FinisciScambiInterrotti(const QString& archivio) {
    // Scratch files of a set-aside, a recovery, a new archive or a journal
    // being made whole: only ever copies, never the only data.
    for (const QString& suffisso : {QStringLiteral(".modello~"), QStringLiteral(".modello~.tmp"), QStringLiteral(".copia~"),
                                    QStringLiteral(".tmp"), QStringLiteral(".giornale~")})
        QFile::remove(archivio + suffisso);
    // Copies of an archive and its journal a crash interrupted: the
    // archive's copy half made, or the journal's without it.
    const QFileInfo fi(archivio);
    const QDir cartella = fi.absoluteDir();
    for (const QString& n : cartella.entryList({fi.fileName() + QStringLiteral(".*.bak.tmp")}, QDir::Files))
        QFile::remove(cartella.filePath(n));
    for (const QString& n : cartella.entryList({fi.fileName() + QStringLiteral(".*.bak-journal")}, QDir::Files))
        if (!QFileInfo::exists(cartella.filePath(n.chopped(8)))) QFile::remove(cartella.filePath(n));
    for (const QString& n : cartella.entryList({fi.fileName() + QStringLiteral(".*.bak-wal")}, QDir::Files))
        if (!QFileInfo::exists(cartella.filePath(n.chopped(4)))) QFile::remove(cartella.filePath(n));
    if (!esisteFile(archivio)) return;   // the recovery road looks at what is left
    for (const QString& p : provvisori(archivio)) {
        if (!esisteFile(p)) continue;
        // Killed before the archive was replaced: the provisional name is
        // a second name (or a copy) of the archive itself.
        if (CopiaDellArchivio(p, archivio)) {
            QFile::remove(p);
            continue;
        }
        // Killed after: the archive is the new one, the provisional name
        // holds the one it replaced; the swap's last step is done now.
        const QString backup = p.left(p.size() - 1);
        if (rinominaSopra(p, backup)) cartellaSincronizzata(backup);
    }
}

QString GiornaleDanneggiatoConservato(const QString& archivio) {
    const QFileInfo fi(archivio);
    const QDir cartella = fi.absoluteDir();
    const qint64 dimensione = statoA(archivio).dimensione;
    for (const QString& n : cartella.entryList({fi.fileName() + QStringLiteral(".*.bak-journal")}, QDir::Files | QDir::NoSymLinks,
                                               QDir::Name | QDir::Reversed)) {
        const QString giornale = cartella.filePath(n);
        const QString copia = giornale.chopped(8);
        // A header that describes its records: SQLite played it back (or
        // it never reached the archive), nothing is left to bring.
        QFile f(giornale);
        if (!f.open(QIODevice::ReadOnly) || RegistroArchivio::IntestazioneCoerente(f)) continue;
        if (dimensione > 0 && statoA(copia).dimensione == dimensione && CopiaDellArchivio(copia, archivio)) return giornale;
    }
    return QString();
}

QStringList CopieDiRecupero(const QString& archivio) {
    const QString base = archivio.left(archivio.size() - 3);
    QStringList nomi;
    for (const QString& b : {VRUpdateDB::NomeBackup(archivio), archivio + QStringLiteral(".old"), base + QStringLiteral("OLD")})
        nomi << b << BackupProvvisorio(b);
    nomi << VRUpdateDB::WorkCopyName(archivio);
    // The server mode's safety copy, and the dated names an archive is set
    // aside under (a server-mode start, a repair), newest first.
    nomi << base + QStringLiteral("cpy");
    const QFileInfo fi(archivio);
    QDir cartella = fi.absoluteDir();
    const QStringList datati = cartella.entryList({fi.fileName() + QStringLiteral(".*.bak"), fi.fileName() + QStringLiteral(".*.bak~")},
                                                  QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    for (const QString& n : datati) nomi << cartella.filePath(n);
    QStringList out;
    QSet<QString> visti;
    for (const QString& n : nomi) {
        // Only a plain file: a link named like a copy is never followed
        // into the archive's place.
        if (visti.contains(n) || !S_ISREG(tipoA(n))) continue;
        visti.insert(n);
        out << n;
    }
    return out;
}

Esito RecuperaArchivioMancante(const QString& archivio) {
    if (esisteFile(archivio)) return Esito::Presente;
    const QStringList copie = CopieDiRecupero(archivio);
    if (copie.isEmpty()) return Esito::NessunaCopia;

    QString scelta;
    QDateTime quando;
    for (const QString& c : copie) {
        if (!ArchivioSano(c)) continue;
        const QDateTime t = QFileInfo(c).lastModified();
        if (scelta.isEmpty() || t > quando) {
            scelta = c;
            quando = t;
        }
    }
    // A damaged file set aside under a dated name was set aside because it
    // was damaged (the work archive at a start): it is no copy to recover,
    // and does not stop the archive from being made again.
    const bool soloMessiDaParte = std::all_of(copie.begin(), copie.end(), [](const QString& c) {
        return c.endsWith(QLatin1String(".bak")) || c.endsWith(QLatin1String(".bak~"));
    });
    if (scelta.isEmpty() && soloMessiDaParte) return Esito::NessunaCopia;
    if (scelta.isEmpty()) {
        Sistema::MsgBox(QStringLiteral("L'archivio %1 non è presente e le sue copie (%2) risultano danneggiate.\n"
                                       "Il programma non crea un archivio vuoto al loro posto: "
                                       "rivolgersi all'assistenza.")
                            .arg(archivio, copie.join(QStringLiteral(", "))),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Errore);
        Sistema::TerminaProgramma();
    }
    const QString domanda = QStringLiteral("L'archivio %1 non è presente.\n"
                                           "E' disponibile la sua copia %2 del %3.\n\n"
                                           "Ripristinare l'archivio da questa copia?")
                                .arg(archivio, scelta, quando.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (Sistema::MsgBox(domanda, Sistema::Pulsanti::OKAnnulla, QStringLiteral("ATTENZIONE"), Sistema::Icona::Domanda) !=
        Sistema::Risposta::OK)
        Sistema::TerminaProgramma();
    if (!CopiaIntera(scelta, archivio)) {
        Sistema::MsgBox(QStringLiteral("Impossibile ripristinare l'archivio %1 dalla copia %2.").arg(archivio, scelta),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Errore);
        Sistema::TerminaProgramma();
    }
    return Esito::Recuperato;
}

}  // namespace ScambioArchivio
