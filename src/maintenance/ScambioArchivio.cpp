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

void StessiPermessi(const QString& modello, const QString& file) {
    struct stat st {};
    if (::stat(nome(modello).constData(), &st) != 0) return;
    const QByteArray f = nome(file);
    // The owner can be given only by the system's administrator; the group
    // by an owner who belongs to it. The mode last: a group change may
    // clear the set-ID bits.
    if (::chown(f.constData(), st.st_uid, st.st_gid) != 0) (void)!::chown(f.constData(), static_cast<uid_t>(-1), st.st_gid);
    ::chmod(f.constData(), st.st_mode & 07777);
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

// SQLite's SHARED lock on an archive, held through a descriptor of its own:
// while it is held nobody can commit into the archive or play its journal
// back (both need SQLite's EXCLUSIVE lock). Open-file-description locks
// belong to the descriptor, so closing it never drops the locks that this
// process's own connections hold on the file; a file system without them
// gets the process's locks.
class PresaArchivio {
public:
    explicit PresaArchivio(const QString& archivio) {
        fd_ = ::open(nome(archivio).constData(), O_RDONLY | O_CLOEXEC);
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
    // The archive's bytes, read through this descriptor.
    QByteArray Leggi() const {
        QByteArray dati;
        char blocco[1 << 16];
        for (off_t da = 0;;) {
            const ssize_t n = ::pread(fd_, blocco, sizeof blocco, da);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? QByteArray() : dati;
            dati.append(blocco, n);
            da += n;
        }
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

// Writes `dati` as a new file, synced, readable by its owner only until
// the caller gives it the archive's own mode.
bool scriviIntero(const QString& file, const QByteArray& dati) {
    const int fd = ::open(nome(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qsizetype fatti = 0;
    while (fatti < dati.size()) {
        const ssize_t n = ::write(fd, dati.constData() + fatti, static_cast<size_t>(dati.size() - fatti));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fatti += n;
    }
    const bool ok = fatti == dati.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) QFile::remove(file);
    return ok;
}

QString data() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

void scriviLog(const QString& testo) {
    VRUpdateDB::WriteLog(QStringLiteral("PRINT"), Ambiente::Corrente().RootPath + QStringLiteral("/Upgrade.log"), testo);
}

bool presente(const QString& f) { return QFileInfo(f).isFile() || QFileInfo(f).isSymLink(); }

QByteArray leggiFile(const QString& f) {
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

// A journal that holds pages SQLite would write back into its archive.
bool giornaleConPagine(const QString& giornale) {
    QFile f(giornale);
    const QByteArray testa = f.open(QIODevice::ReadOnly) ? f.read(28) : QByteArray();
    return RegistroArchivio::GiornaleConPagine(testa, f.size());
}

// One log beside the archive: its name, its bytes, whether SQLite would
// play it back, whether it is kept aside first, and why it does not
// belong to the archive ("" when it does).
struct Registro {
    QString file;
    QString suffisso;   // "-journal", "-wal"
    QByteArray dati;
    bool vivo = false;
    bool daConservare = false;
    QString estraneo;
};

// Asks the office what to do with a log that does not belong to the
// archive. Enter, Esc and a start with no display keep the archive as it
// is: only an explicit "Sì" plays the log back.
Sistema::Risposta chiediRegistroEstraneo(const QString& archivio, const Registro& r, const QString& copiaArchivio) {
    scriviLog(QStringLiteral("ATTENZIONE: il file %1 non appartiene all'archivio %2: %3").arg(r.file, archivio, r.estraneo));
    return Sistema::MsgBox(
        QStringLiteral("Accanto all'archivio %1 c'è il file %2, lasciato da un'interruzione del programma, che non sembra "
                       "appartenere all'archivio: %3.\nApplicarlo potrebbe danneggiare l'archivio.\n\n"
                       "L'archivio e il file sono stati copiati in %4 e %5.\n\n"
                       "Sì: applica comunque il file all'archivio.\n"
                       "No: mette da parte il file e apre l'archivio com'è (se risulta danneggiato ne sarà proposta la riparazione).\n"
                       "Annulla: chiude il programma senza toccare nulla.")
            .arg(archivio, r.file, r.estraneo, copiaArchivio, copiaArchivio + r.suffisso),
        Sistema::Pulsanti::SiNoAnnulla, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione, Sistema::Risposta::No);
}

}  // namespace

bool GiornaleDaApplicare(const QString& archivio) {
    const bool giornale = giornaleConPagine(archivio + QStringLiteral("-journal"));
    const bool wal = !giornale && RegistroArchivio::FotogrammiDaApplicare(leggiFile(archivio + QStringLiteral("-wal"))) > 0;
    if (!giornale && !wal) return false;
    PresaArchivio presa(archivio);
    return !presa.Presa() || (!presa.ScrittoreAttivo() && !(wal && presa.AltriAperti()));
}

bool SistemaGiornale(const QString& archivio, QString* motivo) {
    const QString shm = archivio + QStringLiteral("-shm");
    std::vector<Registro> registri(2);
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
    // it; then each is checked as belonging to the archive.
    QString copiaArchivio;
    {
        PresaArchivio presa(archivio);
        if (!presa.Presa() || presa.ScrittoreAttivo()) return inUso();
        for (Registro& r : registri) {
            r.dati = leggiFile(r.file);
            r.daConservare = RegistroArchivio::GiornaleDaConservare(r.dati);
        }
        registri[0].vivo = RegistroArchivio::GiornaleConPagine(registri[0].dati.left(28), registri[0].dati.size());
        registri[1].vivo = RegistroArchivio::FotogrammiDaApplicare(registri[1].dati) > 0;
        // A program that works with the log keeps the archive open (and a
        // shared lock on it) for as long as it runs: its log is its own.
        if (registri[1].vivo && presa.AltriAperti()) return inUso();
        if (std::any_of(registri.begin(), registri.end(), [](const Registro& r) { return r.daConservare; })) {
            const QByteArray datiArchivio = presa.Leggi();
            const QString base = archivio + QStringLiteral(".") + data();
            copiaArchivio = base + QStringLiteral(".bak");
            auto occupato = [&](const QString& c) {
                return QFileInfo::exists(c) || QFileInfo::exists(c + QStringLiteral("-journal")) || QFileInfo::exists(c + QStringLiteral("-wal"));
            };
            for (int n = 2; occupato(copiaArchivio); ++n) copiaArchivio = base + QStringLiteral("-%1.bak").arg(n);
            // Each log's copy carries the name SQLite gives the copy's own
            // log: the set stays what it was beside the archive. The
            // archive's copy takes its name last: a crash never leaves a
            // copy of the archive without its logs beside it. Every copy
            // keeps the archive's mode, owner and group.
            bool copiato = !datiArchivio.isEmpty();
            QStringList fatte;
            for (const Registro& r : registri) {
                if (!r.daConservare || !copiato) continue;
                Annuncia(QStringLiteral("copia giornale"));
                copiato = scriviIntero(copiaArchivio + r.suffisso, r.dati);
                if (copiato) {
                    StessiPermessi(archivio, copiaArchivio + r.suffisso);
                    fatte << copiaArchivio + r.suffisso;
                }
            }
            Annuncia(QStringLiteral("copia archivio"));
            const QString provvisoria = copiaArchivio + QStringLiteral(".tmp");
            copiato = copiato && scriviIntero(provvisoria, datiArchivio);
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
            scriviLog(QStringLiteral("File %1 trovati accanto all'archivio: archivio e file copiati in %2 e %3")
                          .arg(registri[0].daConservare && registri[1].daConservare ? QStringLiteral("-journal e -wal")
                                                                                      : registri[registri[0].daConservare ? 0 : 1].suffisso,
                               copiaArchivio, fatte.join(QStringLiteral(", "))));
            if (registri[0].daConservare && !registri[0].vivo)
                scriviLog(QStringLiteral("ATTENZIONE: il giornale %1 ha l'intestazione danneggiata e non può essere applicato; "
                                         "la sua copia resta in %2")
                              .arg(registri[0].file, copiaArchivio + registri[0].suffisso));
            if (registri[0].vivo) registri[0].estraneo = RegistroArchivio::GiornaleEstraneo(datiArchivio, registri[0].dati);
            if (registri[1].vivo) registri[1].estraneo = RegistroArchivio::WalEstraneo(datiArchivio, registri[1].dati, leggiFile(shm));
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
        // The log leaves the archive's side under the lock, so that no
        // other program plays it back meanwhile; its copy stays. A
        // write-ahead log takes its shared index with it.
        PresaArchivio presa(archivio);
        const QString quando = data();
        const QString messo = r.file + QStringLiteral(".") + quando + QStringLiteral(".estraneo");
        Annuncia(QStringLiteral("metti da parte giornale"));
        if (!presa.Presa() || presa.ScrittoreAttivo() || !rinominaSopra(r.file, messo)) {
            if (motivo) *motivo = QStringLiteral("il file %1 non si può mettere da parte").arg(r.file);
            return false;
        }
        if (r.suffisso == QLatin1String("-wal") && presente(shm)) rinominaSopra(shm, shm + QStringLiteral(".") + quando + QStringLiteral(".estraneo"));
        cartellaSincronizzata(messo);
        scriviLog(QStringLiteral("File %1 messo da parte come %2, non applicato").arg(r.file, messo));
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
    Sistema::MsgBox(QStringLiteral("Accanto all'archivio %1 c'è il file %2-journal lasciato da un'interruzione del "
                                   "programma, e non è stato possibile sistemarlo: %3.\n\n"
                                   "Chiudere il programma su tutti i computer che usano l'archivio e riavviarlo. "
                                   "Se il messaggio si ripete, rivolgersi all'assistenza senza cancellare il file.")
                        .arg(archivio, archivio, motivo),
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
    // Scratch copies of a set-aside, a recovery or a new archive: only
    // ever a copy of the template or of a copy, never the only data.
    for (const QString& suffisso : {QStringLiteral(".modello~"), QStringLiteral(".modello~.tmp"), QStringLiteral(".copia~"),
                                    QStringLiteral(".tmp")})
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
        if (visti.contains(n) || !esisteFile(n)) continue;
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
