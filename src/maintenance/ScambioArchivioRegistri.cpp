// The files SQLite leaves beside an archive ("-journal", "-wal", "-shm"),
// and what is not a plain file at an archive's names: one road for every
// archive (ScambioArchivio.h says what each entry promises).
#include "maintenance/ScambioArchivio.h"

#include "frame/Ambiente.h"
#include "maintenance/RegistroArchivio.h"
#include "maintenance/ScambioArchivioInterno.h"
#include "maintenance/VRUpdateDB.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

namespace ScambioArchivio {

using namespace Interno;

namespace Interno {

mode_t tipoA(const QString& f) {
    struct stat st {};
    return ::lstat(nome(f).constData(), &st) == 0 ? st.st_mode : 0;
}

bool presente(const QString& f) { return tipoA(f) != 0; }

}  // namespace Interno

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
// piece at a time, synced, given `come` (owner, group and mode) on its
// descriptor before anyone may open it: its owner's only until then.
bool copiaDaDescrittore(int fd, const QString& file, const Sistema::Proprieta& come, Sistema::Identita* scritto) {
    return Sistema::CopiaInFileNuovo(fd, file, come, scritto);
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
    // The archive's owner and group, and its mode no wider than `tetto`.
    Sistema::Proprieta Proprieta(unsigned tetto = 07777) const { return Sistema::ProprietaDi(fd_, tetto); }
    // The archive's bytes, read through this descriptor into a new file
    // with the archive's owner, group and mode.
    bool CopiaIn(const QString& file, Sistema::Identita* scritto) const {
        return Com().dimensione > 0 && copiaDaDescrittore(fd_, file, Proprieta(), scritto);
    }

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

// The line about a file set aside, unless the log (or its rotated half)
// has it already: a start cut short between the rename and the line
// writes it at the next start, and never twice. `messo`, the dated name,
// is the only one of its kind.
void scriviLogMessoDaParte(const QString& testo, const QString& messo) {
    const QString registro = Ambiente::Corrente().RootPath + QStringLiteral("/Upgrade.log");
    const QByteArray cercato = (QStringLiteral(" come ") + messo).toUtf8();
    for (const QString& f : {registro, registro + QStringLiteral(".1")}) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(cercato)) return;
    }
    scriviLog(testo);
}

// Renames `da` (whatever it is: a link itself, never its target) to the
// first of `base` + `suffisso`, `base` + "-2" + `suffisso`, ... that no
// file holds (nor, with `ancheLibero`, that name with that suffix), never
// over one: two set aside in the same second both stay. "" when it cannot
// be moved.
QString rinominaAccanto(const QString& da, const QString& base, const QString& suffisso, const QString& ancheLibero = QString()) {
    for (int n = 1; n < 1000; ++n) {
        const QString radice = base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        const QString a = radice + suffisso;
        // The name it will take later must be free as well.
        if (!ancheLibero.isEmpty() && presente(radice + ancheLibero)) continue;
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

// Removes the logs beside the archive when none holds anything SQLite
// would play back: the empty write-ahead log and index that a read-only
// look leaves beside an archive in that mode, a journal SQLite no longer
// counts. Only under the archive's shared lock, with no other program at
// work on it or holding it open, each log looked at again under the lock.
// False when anything stops it (the caller then leaves the logs to SQLite).
bool rimuoviRegistriMorti(const QString& archivio) {
    const QString giornale = archivio + QStringLiteral("-journal");
    const QString wal = archivio + QStringLiteral("-wal");
    const QString shm = archivio + QStringLiteral("-shm");
    PresaArchivio presa(archivio);
    if (!presa.Presa() || presa.ScrittoreAttivo() || presa.AltriAperti()) return false;
    for (const QString& f : {giornale, wal, shm}) {
        const mode_t m = tipoA(f);
        if (m != 0 && !S_ISREG(m)) return false;
    }
    if (presente(giornale) && RegistroArchivio::GiornaleConPagine(inizioFile(giornale, 28), statoA(giornale).dimensione)) return false;
    if (presente(wal)) {
        const Descrittore d(apriFileSemplice(wal));
        QFile f;
        if (d.fd() < 0 || !f.open(d.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || RegistroArchivio::FotogrammiDaApplicare(f) > 0)
            return false;
    }
    Annuncia(QStringLiteral("rimuovi registri vuoti"));
    for (const QString& f : {giornale, wal, shm})
        if (presente(f) && !QFile::remove(f)) return false;
    cartellaSincronizzata(archivio);
    return true;
}

// One log beside the archive: its name, the descriptor it is read through
// and what it was then, whether SQLite would play it back, whether it is
// kept aside first (and where), why it is not played ("" when it is), and
// what became of it, for the one message that tells the office.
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
    QString scartato;           // why it is set aside instead of played
    QString messo;              // the name it was set aside under
    bool detto = false;         // a question already told the office of it
};

// Byte for byte the same file.
bool stessiByte(const QString& a, const QString& b) {
    return QFileInfo(a).size() == QFileInfo(b).size() && CopiaDellArchivio(a, b);
}

// A log's copy that a start cut short left without its archive's copy is
// of no use once a whole copy of the archive and its logs holds the same
// log: then, and only then, it goes.
void togliCopieOrfaneUguali(const QString& archivio, const Registro (&registri)[2]) {
    const QFileInfo fi(archivio);
    const QDir cartella = fi.absoluteDir();
    for (const Registro& r : registri) {
        if (r.copia.isEmpty()) continue;
        for (const QString& n : cartella.entryList({fi.fileName() + QStringLiteral(".*.bak") + r.suffisso}, QDir::Files | QDir::NoSymLinks)) {
            const QString orfana = cartella.filePath(n);
            if (orfana == r.copia || presente(orfana.chopped(r.suffisso.size()))) continue;
            if (stessiByte(orfana, r.copia)) {
                QFile::remove(orfana);
                scriviLog(QStringLiteral("Copia %1 rimossa: la copia %2 contiene lo stesso file, con l'archivio").arg(orfana, r.copia));
            }
        }
    }
}

// Offers back the pages a journal with a damaged header keeps: the
// archive before an interrupted change that never completed. Played back
// on a copy, they gave a sound archive: "Sì" does what SQLite itself does
// with a whole journal, and gives the office its last saved archive, so it
// is what Enter, Esc and a start with no display answer. "No" keeps the
// half-done change, so only the office chooses it; "Annulla" ends with
// nothing touched, and the next start asks again.
Sistema::Risposta chiediGiornaleRicomposto(const QString& archivio, const Registro& r, quint32 pagine, const QString& copiaArchivio) {
    return Sistema::MsgBox(
        QStringLiteral("Accanto all'archivio %1 c'è il file %2, lasciato da un'operazione interrotta, con l'intestazione "
                       "danneggiata: così com'è non verrebbe applicato, o lo sarebbe male.\n"
                       "Contiene %3 pagine dell'archivio com'erano prima di quell'operazione, che non si è mai completata; "
                       "provato su una copia, riporta l'archivio a quello stato.\n\n"
                       "L'archivio e il file, com'erano, sono stati copiati in %4 e %5, che restano.\n\n"
                       "Sì (Invio): riporta l'archivio com'era prima dell'operazione interrotta, con tutti i dati salvati.\n"
                       "No: mette da parte il file e lascia nell'archivio l'operazione fatta a metà (se risulta "
                       "danneggiato ne sarà proposta la riparazione); le copie restano.\n"
                       "Annulla: chiude il programma senza toccare nulla; sarà chiesto di nuovo al prossimo avvio.")
            .arg(archivio, r.file)
            .arg(pagine)
            .arg(copiaArchivio, r.copia),
        Sistema::Pulsanti::SiNoAnnulla, QStringLiteral("ATTENZIONE"), Sistema::Icona::Domanda, Sistema::Risposta::Si);
}

// The answer a question got, for the log: whether it was the one Enter,
// Esc and a start with no display give, or one the office chose.
QString rispostaData(Sistema::Risposta r, Sistema::Risposta predefinita) {
    const QString nome = r == Sistema::Risposta::Si ? QStringLiteral("Sì")
                         : r == Sistema::Risposta::No ? QStringLiteral("No")
                         : r == Sistema::Risposta::OK ? QStringLiteral("OK")
                                                      : QStringLiteral("Annulla");
    return r == predefinita ? QStringLiteral("risposta \"%1\", la predefinita (Invio, Esc o un avvio senza schermo)").arg(nome)
                            : QStringLiteral("risposta \"%1\", scelta dall'operatore").arg(nome);
}

// Tells the office, once, what the start did with the logs an
// interruption left beside the archive: which were played (the archive
// back at its last saved state, as SQLite brings it), which were set aside
// or could not be played, and why (the archive then as it was), and the
// copies that hold the files as they were. Logs a question already told
// of, and those SQLite would not act on (removed, the archive untouched),
// are left out.
void diciRegistriSistemati(const QString& archivio, const Registro (&registri)[2], const QString& copiaArchivio) {
    QStringList righe, copie;
    bool daParte = false;
    for (const Registro& r : registri) {
        if (r.detto || (r.copia.isEmpty() && r.messo.isEmpty())) continue;
        if (!r.messo.isEmpty()) {
            daParte = true;
            righe << QStringLiteral("- il file %1 non è stato applicato: %2. È stato messo da parte come %3.")
                         .arg(r.file, r.troppoGrande ? r.scartato + QStringLiteral(": troppo grande, non è stato letto né copiato") : r.scartato,
                              r.messo);
        } else if (!r.scartato.isEmpty()) {
            daParte = true;
            righe << QStringLiteral("- il file %1 non è stato applicato: %2. È stato tolto.").arg(r.file, r.scartato);
        } else if (r.vivo) {
            righe << QStringLiteral("- il file %1 è stato applicato all'archivio, come fa SQLite.").arg(r.file);
        } else {
            // Nothing SQLite would act on: the archive is as it was, and
            // only the log says it went.
            continue;
        }
        if (!r.copia.isEmpty()) copie << QStringLiteral("%1 (il file %2)").arg(r.copia, r.file);
    }
    if (righe.isEmpty()) return;
    const QString prima =
        daParte ? QStringLiteral("Accanto all'archivio %1 c'erano i file di un'operazione interrotta:\n%2\n\nL'archivio è rimasto "
                                 "com'era senza i file messi da parte; se risulta danneggiato ne sarà proposta la riparazione.")
                : QStringLiteral("L'archivio %1 è stato riportato all'ultimo stato salvato dopo un'interruzione:\n%2");
    Sistema::MsgBox(prima.arg(archivio, righe.join(QLatin1Char('\n'))) +
                        QStringLiteral("\n\nI file com'erano prima restano nelle copie %1 (l'archivio)%2: conservarle finché non si è "
                                       "controllato che nell'archivio ci sia tutto il lavoro salvato.")
                            .arg(copiaArchivio, copie.isEmpty() ? QString() : QStringLiteral(" e ") + copie.join(QStringLiteral(" e "))),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), daParte ? Sistema::Icona::Attenzione : Sistema::Icona::Informazione);
}

// While a log is set aside, the name it goes under waits in this file
// beside the archive (the log's name, then the dated name without its
// number): a start cut short before the log's line writes it at the next
// start (registraMessiDaParte).
QString inCorso(const QString& archivio) { return archivio + QStringLiteral(".estraneo-in-corso"); }

QString rigaRegistroMessoDaParte(const QString& file, const QString& messo) {
    return QStringLiteral("File %1 messo da parte come %2, non applicato").arg(file, messo);
}

// Takes a log away from the archive's side, under the lock, so that no
// other program plays it back meanwhile, as "<log>.<date>.estraneo"; its
// copy aside stays. A write-ahead log takes its shared index with it. The
// new name, or "" with the reason.
QString mettiDaParteRegistro(const QString& archivio, const Registro& r, QString* motivo) {
    PresaArchivio presa(archivio);
    const QString quando = data();
    const QString base = r.file + QStringLiteral(".") + quando;
    QString messo;
    if (presa.Presa() && !presa.ScrittoreAttivo()) {
        // Never through a link or another file's second name planted at
        // the marker's name (anyone who writes the archive's folder can):
        // that is set aside and said, the marker made anew.
        QString avviso;
        const std::unique_ptr<QFile> segno = Sistema::ApriFile(inCorso(archivio), Sistema::Scrittura::Riscrivi, &avviso);
        if (!avviso.isEmpty()) scriviLog(avviso);
        if (segno && segno->write((r.file + QLatin1Char('\n') + base).toUtf8()) > 0 && segno->flush() &&
            ::fsync(segno->handle()) == 0 && cartellaSincronizzata(inCorso(archivio))) {
            segno->close();
            Annuncia(QStringLiteral("metti da parte giornale"));
            messo = rinominaAccanto(r.file, base, QStringLiteral(".estraneo"));
        }
    }
    if (messo.isEmpty()) {
        QFile::remove(inCorso(archivio));
        if (motivo) *motivo = QStringLiteral("il file %1 non si può mettere da parte").arg(r.file);
        return QString();
    }
    const QString shm = archivio + QStringLiteral("-shm");
    if (r.suffisso == QLatin1String("-wal") && presente(shm)) rinominaAccanto(shm, shm + QStringLiteral(".") + quando, QStringLiteral(".estraneo"));
    cartellaSincronizzata(messo);
    Annuncia(QStringLiteral("messo da parte giornale"));
    scriviLogMessoDaParte(rigaRegistroMessoDaParte(r.file, messo), messo);
    QFile::remove(inCorso(archivio));
    return messo;
}

// What a start cut short while it set a log aside did not write in the
// log: each log set aside under the name that waits beside the archive.
void registraMessiDaParte(const QString& archivio) {
    if (!presente(inCorso(archivio))) return;
    // Only a marker of the program's own is read: whatever else lies at its
    // name is set aside by its own name and said, never followed.
    if (!S_ISREG(tipoA(inCorso(archivio)))) {
        if (const QString riga = Sistema::MettiDaParteNome(inCorso(archivio)); !riga.isEmpty()) scriviLog(riga);
        return;
    }
    const Descrittore d(apriFileSemplice(inCorso(archivio)));
    QFile segno;
    if (d.fd() < 0 || !segno.open(d.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return;
    const QStringList righe = QString::fromUtf8(segno.read(64 << 10)).split(QLatin1Char('\n'));
    segno.close();
    if (righe.size() == 2) {
        const QFileInfo base(righe[1]);
        for (const QString& n : base.absoluteDir().entryList({base.fileName() + QStringLiteral("*.estraneo")},
                                                            QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name)) {
            const QString messo = base.absoluteDir().filePath(n);
            scriviLogMessoDaParte(rigaRegistroMessoDaParte(righe[0], messo), messo);
        }
    }
    QFile::remove(inCorso(archivio));
}

}  // namespace

QString PercorsoReale(const QString& archivio, QString* motivo) {
    if (!S_ISLNK(tipoA(archivio))) return archivio;
    const QString bersaglio = QFileInfo(archivio).symLinkTarget();
    const QString reale = QFileInfo(archivio).canonicalFilePath();
    const mode_t m = reale.isEmpty() ? 0 : tipoA(reale);
    if (S_ISREG(m)) return reale;
    if (motivo)
        *motivo = QStringLiteral("l'archivio %1 è un collegamento simbolico a %2, %3")
                      .arg(archivio, bersaglio.isEmpty() ? QStringLiteral("(destinazione illeggibile)") : bersaglio,
                           m == 0        ? QStringLiteral("che non c'è (un disco non collegato, un file spostato o cancellato?)")
                           : S_ISDIR(m)  ? QStringLiteral("che è una cartella, non un archivio")
                                         : QStringLiteral("che non è un file"));
    return QString();
}

namespace {

// The suffix of what is set aside while the office has not been told yet:
// a start cut short before its message tells it at the next start.
const QString kDaAvvisare = QStringLiteral(".estraneo~");
const QString kEstraneo = QStringLiteral(".estraneo");

QString rigaNonFile(const QString& f, const QString& cosa, const QString& messo) {
    return QStringLiteral("ATTENZIONE: %1 era %2, non un file: messo da parte come %3 senza leggerlo").arg(f, cosa, messo);
}

QString cosaE(mode_t m) {
    return S_ISLNK(m)    ? QStringLiteral("un collegamento simbolico")
           : S_ISDIR(m)  ? QStringLiteral("una cartella")
           : S_ISFIFO(m) ? QStringLiteral("una pipe con nome")
                         : QStringLiteral("un file speciale");
}

}  // namespace

bool SoloFileSemplici(const QString& archivioDato, QString* motivo) {
    const QString archivio = PercorsoReale(archivioDato, motivo);
    if (archivio.isEmpty()) return false;
    struct Messo {
        QString file, cosa, dove;   // `dove`: the name it waits under until the office is told
    };
    std::vector<Messo> messi;
    const QDir cartella = QFileInfo(archivio).absoluteDir();
    for (const QString& suffisso : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString f = archivio + suffisso;
        // What a start cut short set aside and did not tell.
        for (const QString& n : cartella.entryList({QFileInfo(f).fileName() + QStringLiteral(".*") + kDaAvvisare},
                                                   QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            messi.push_back({f, cosaE(tipoA(cartella.filePath(n))), cartella.filePath(n)});
            scriviLogMessoDaParte(rigaNonFile(f, messi.back().cosa, messi.back().dove.chopped(1)), messi.back().dove.chopped(1));
        }
        const mode_t m = tipoA(f);
        if (m == 0 || S_ISREG(m)) continue;
        const QString cosa = cosaE(m);
        Annuncia(QStringLiteral("metti da parte non file"));
        const QString dove = rinominaAccanto(f, f + QStringLiteral(".") + data(), kDaAvvisare, kEstraneo);
        if (dove.isEmpty()) {
            scriviLog(QStringLiteral("ERRORE: %1 è %2, non un file, e non si può mettere da parte").arg(f, cosa));
            if (motivo) *motivo = QStringLiteral("%1 è %2, non un file, e non si può mettere da parte").arg(f, cosa);
            return false;
        }
        cartellaSincronizzata(dove);
        Annuncia(QStringLiteral("messo da parte non file"));
        scriviLogMessoDaParte(rigaNonFile(f, cosa, dove.chopped(1)), dove.chopped(1));
        messi.push_back({f, cosa, dove});
    }
    if (messi.empty()) return true;
    QStringList righe;
    for (const Messo& m : messi) righe << QStringLiteral("- %1 era %2: messo da parte come %3").arg(m.file, m.cosa, m.dove.chopped(1));
    const bool archivioStesso = !presente(archivio) && std::any_of(messi.begin(), messi.end(), [&](const Messo& m) { return m.file == archivio; });
    Sistema::MsgBox(QStringLiteral("Al posto dell'archivio %1 o dei file che SQLite tiene accanto a esso c'era qualcosa che non è "
                                   "un file. Il programma non lo legge e non lo segue:\n%2\n\n%3"
                                   "Se non l'ha messo lì l'ufficio, avvisare l'assistenza.")
                        .arg(archivio, righe.join(QLatin1Char('\n')),
                             archivioStesso ? QStringLiteral("Al posto dell'archivio ora non c'è nulla: sarà recuperato da una sua "
                                                             "copia, se ce n'è una.\n")
                                            : QString()),
                    Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
    // Told: each takes its name for good (a start cut short here tells it
    // once more).
    Annuncia(QStringLiteral("avvisato non file"));
    for (const Messo& m : messi) rinominaAccanto(m.dove, m.dove.chopped(kDaAvvisare.size()), kEstraneo);
    cartellaSincronizzata(archivio);
    return true;
}

bool GiornaleDaApplicare(const QString& archivioDato) {
    const QString archivio = PercorsoReale(archivioDato);
    if (archivio.isEmpty()) return true;   // a link to no archive: nothing may open it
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

bool SistemaGiornale(const QString& archivioDato, QString* motivo, bool comeGiace) {
    // SQLite keeps the logs of an archive behind a link beside the file it
    // leads to: they are looked for there.
    const QString archivio = PercorsoReale(archivioDato, motivo);
    if (archivio.isEmpty() || !SoloFileSemplici(archivio, motivo)) return false;
    registraMessiDaParte(archivio);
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
    // it; then each is played on a copy and what it gives judged. Each is
    // read through one descriptor, opened only on a plain file and a piece
    // at a time.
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
                // Never read: it is set aside as a log that cannot be tried.
                r.troppoGrande = r.vivo = true;
                r.scartato = QStringLiteral("è di %1 byte, più di quanto un registro possa tenere per un archivio di %2 byte")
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
            std::vector<Sistema::Identita> scritte;
            for (Registro& r : registri) {
                if (!r.daConservare || !copiato) continue;
                Annuncia(QStringLiteral("copia giornale"));
                Sistema::Identita scritta;
                copiato = copiaDaDescrittore(r.fd.fd(), copiaArchivio + r.suffisso, presa.Proprieta(r.com.modo), &scritta);
                if (copiato) {
                    r.copia = copiaArchivio + r.suffisso;
                    fatte << r.copia;
                    scritte.push_back(scritta);
                }
            }
            Annuncia(QStringLiteral("copia archivio"));
            const QString provvisoria = copiaArchivio + QStringLiteral(".tmp");
            Sistema::Identita copiaScritta;
            copiato = copiato && presa.CopiaIn(provvisoria, &copiaScritta);
            Annuncia(QStringLiteral("rinomina copia archivio"));
            // Each copy is read again by its name below, and named to the
            // office: one whose name another user swapped for a link
            // meanwhile is set aside and said, and none of the copies kept.
            copiato = copiato && Sistema::Pubblica(provvisoria, copiaArchivio, copiaScritta);
            for (qsizetype i = 0; i < fatte.size(); ++i) copiato = Sistema::AncoraAlSuoNome(fatte[i], scritte[i]) && copiato;
            if (!copiato || !cartellaSincronizzata(copiaArchivio)) {
                if (Sistema::IdentitaA(provvisoria) == copiaScritta) QFile::remove(provvisoria);
                if (Sistema::IdentitaA(copiaArchivio) == copiaScritta) QFile::remove(copiaArchivio);
                for (qsizetype i = 0; i < fatte.size(); ++i)
                    if (Sistema::IdentitaA(fatte[i]) == scritte[i]) QFile::remove(fatte[i]);
                if (motivo)
                    *motivo = QStringLiteral("non è stato possibile copiare da parte l'archivio e il file %1 prima di applicarlo")
                                  .arg(registri[registri[0].daConservare ? 0 : 1].file);
                return false;
            }
            QStringList copiati;
            for (const Registro& r : registri)
                if (!r.copia.isEmpty()) copiati << r.suffisso;
            togliCopieOrfaneUguali(archivio, registri);
            scriviLog(QStringLiteral("File %1 trovati accanto all'archivio: archivio e file copiati in %2%3")
                          .arg(copiati.isEmpty() ? QStringLiteral("di registro") : copiati.join(QStringLiteral(" e ")), copiaArchivio,
                               fatte.isEmpty() ? QString() : QStringLiteral(" e ") + fatte.join(QStringLiteral(", "))));
            // Each log SQLite would play is played on a copy first, in
            // SQLite's order (the journal, then the write-ahead log on what
            // the journal gave), and what comes out is judged
            // (RegistroArchivio::ProvaSuCopia): the name ties a log to its
            // archive, so it is played unless what it gives is no sound
            // archive. A file read as it lies (the template) plays none.
            Registro& giornale = registri[0];
            Registro& wal = registri[1];
            QTemporaryDir prove;
            const QString dopoGiornale = prove.filePath(QStringLiteral("giornale.mdb"));
            QString suCui = copiaArchivio;
            auto prova = [&](Registro& r, const QString& su, const QString& risultato) {
                if (comeGiace) {
                    r.scartato = QStringLiteral("l'archivio si legge così com'è, senza applicare nulla");
                    return;
                }
                r.scartato = prove.isValid() ? RegistroArchivio::ProvaSuCopia(su, r.copia, r.suffisso, risultato)
                                             : QStringLiteral("la prova su una copia non si può fare");
                if (r.scartato.isEmpty() && !risultato.isEmpty()) suCui = risultato;
            };
            // A damaged header: SQLite would leave the journal's pages out
            // (or play them back wrong). Made whole from its records, it is
            // offered back; one that cannot be is tried as it is when SQLite
            // would still act on it, and otherwise goes with its copy kept.
            if (giornale.danneggiato && !giornale.troppoGrande && !comeGiace) {
                ricomposto = archivio + QStringLiteral(".giornale~");
                const QString perche =
                    RegistroArchivio::RicomponiGiornale(copiaArchivio, giornale.copia, ricomposto, &pagineRicomposte, dopoGiornale);
                if (perche.isEmpty()) {
                    suCui = dopoGiornale;
                } else {
                    ricomposto.clear();
                    scriviLog(QStringLiteral("ATTENZIONE: il giornale %1 ha l'intestazione danneggiata e non può essere ricomposto (%2); "
                                             "la sua copia resta in %3")
                                  .arg(giornale.file, perche, giornale.copia));
                    if (giornale.vivo) prova(giornale, copiaArchivio, dopoGiornale);
                    else giornale.scartato = QStringLiteral("ha l'intestazione danneggiata e non può essere ricomposto: %1").arg(perche);
                }
            } else if (giornale.vivo && !giornale.troppoGrande) {
                prova(giornale, copiaArchivio, dopoGiornale);
            }
            if (wal.vivo && !wal.troppoGrande) prova(wal, suCui, QString());
        }
    }

    if (!ricomposto.isEmpty()) {
        Registro& giornale = registri[0];
        const Sistema::Risposta risposta = chiediGiornaleRicomposto(archivio, giornale, pagineRicomposte, copiaArchivio);
        giornale.detto = true;
        if (risposta == Sistema::Risposta::Annulla) {
            QFile::remove(ricomposto);
            scriviLog(QStringLiteral("File %1 lasciato com'era (%2): fine del programma")
                          .arg(giornale.file, rispostaData(risposta, Sistema::Risposta::Si)));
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
            scriviLog(QStringLiteral("Giornale %1 ricomposto dalle sue %2 pagine (%3); la copia com'era resta in %4")
                          .arg(giornale.file)
                          .arg(pagineRicomposte)
                          .arg(rispostaData(risposta, Sistema::Risposta::Si), giornale.copia));
        } else {
            // Declined: neither made whole nor left for SQLite to act on.
            QFile::remove(ricomposto);
            scriviLog(QStringLiteral("Offerta del giornale %1 con l'intestazione rifatta declinata (%2)")
                          .arg(giornale.file, rispostaData(risposta, Sistema::Risposta::Si)));
            giornale.messo = mettiDaParteRegistro(archivio, giornale, motivo);
            if (giornale.messo.isEmpty()) return false;
        }
    }

    // What is not played is set aside under its own name, the archive then
    // as it was; the copies made above keep the files as they were.
    for (Registro& r : registri) {
        if (!r.vivo || r.scartato.isEmpty() || !r.messo.isEmpty()) continue;
        scriviLog(QStringLiteral("ATTENZIONE: il file %1 non è stato applicato all'archivio %2: %3").arg(r.file, archivio, r.scartato));
        r.messo = mettiDaParteRegistro(archivio, r, motivo);
        if (r.messo.isEmpty()) return false;
    }
    // The office is told once the logs are settled; a start that cannot
    // settle them says why instead (AvvisaGiornale).
    auto sistemati = [&] {
        if (!copiaArchivio.isEmpty()) diciRegistriSistemati(archivio, registri, copiaArchivio);
        return true;
    };
    if (!presente(registri[0].file) && !presente(registri[1].file)) return sistemati();
    QStringList vivi;
    for (const Registro& r : registri)
        if (r.vivo && presente(r.file)) vivi << r.file;
    // Logs with nothing to play back go without SQLite opening the archive,
    // which a damaged archive would refuse: so the archive can be repaired
    // or replaced whatever its journal mode.
    if (vivi.isEmpty() && rimuoviRegistriMorti(archivio)) return sistemati();
    const bool fatto = applicaGiornale(archivio, motivo);
    if (!vivi.isEmpty())
        scriviLog(fatto ? QStringLiteral("Giornale %1 applicato all'archivio %2").arg(vivi.join(QStringLiteral(", ")), archivio)
                        : QStringLiteral("ERRORE: giornale %1 non applicato: %2").arg(vivi.join(QStringLiteral(", ")), motivo ? *motivo : QString()));
    return fatto && sistemati();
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

namespace Interno {

qint64 dimensioneFileSemplice(const QString& f) { return statoA(f).dimensione; }

}  // namespace Interno

}  // namespace ScambioArchivio
