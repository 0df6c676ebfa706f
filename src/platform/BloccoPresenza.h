// Who has a shared archive open, told by a lock file beside it.
//
// The original engine refused an exclusive open of an archive while any
// other computer had it open; SQLite has no such notion. Every program that
// opens a shared archive holds a shared (read) fcntl lock on the presence
// file "<archive>.presenza" for as long as the archive is open; an exclusive
// open is a try for the write lock on the same file, which the system
// grants only while nobody else holds any lock on it. The locks go with the
// process: a computer that crashes or is killed holds nothing any more.
//
// fcntl locks are as reliable as the file system's locking: a local disk
// and NFS/SMB mounts with working byte-range locks. They are per process
// (two objects of one process do not see each other), so one object per
// archive and run; the file descriptor stays open for the object's life.
//
// The writer of a shared archive also holds the write lock on a second
// file, "<archive>.scrittore", for as long as it is the writer. The lock
// belongs to the run, not to a computer name: two computers with the same
// name never both hold it, and a writer that crashes or is killed lets go
// of it, so the next computer that asks becomes the writer.
//
// The files are made group-writable (mode 0660 whatever the umask):
// every computer of the office reaches the share as its own system user,
// all in the share's group, and each must be able to lock them. Only a
// plain file with no other name is opened as a lock file: a symbolic link
// or another file's second name planted at the name (a lock on the whole
// of an archive would stop every commit to it) is set aside by its own
// name and said (Sistema::MettiDaParteNome, Sistema::AvvisaFile).
#pragma once

#include <QString>

class BloccoPresenza {
public:
    // The presence file of an archive.
    static QString FilePresenza(const QString& archivio);

    explicit BloccoPresenza(const QString& archivio);
    ~BloccoPresenza();
    BloccoPresenza(const BloccoPresenza&) = delete;
    BloccoPresenza& operator=(const BloccoPresenza&) = delete;

    // Takes the exclusive lock without waiting: true when nobody else has
    // the archive open. A shared lock held by this object is turned into
    // the exclusive one.
    bool Esclusivo();
    // Holds the shared lock (turning an exclusive one back): the archive is
    // open here. False when the file cannot be opened or locked.
    bool Condiviso();
    // Lets go of every lock (the writer's too).
    void Rilascia();

    // Takes the writer's lock without waiting: true when this run holds it
    // (now or already); false when another run holds it or the file cannot
    // be opened (Errore() says why).
    bool PrendiScrittura();
    bool Scrittore() const { return fdScrittore_ >= 0; }
    void LasciaScrittura();

    // Why the last open or lock failed, in Italian with the file's path;
    // empty when the last call succeeded or the lock was held by others.
    QString Errore() const { return errore_; }

    enum class Stato { Nessuno, Condiviso, Esclusivo };
    Stato StatoAttuale() const { return stato_; }

private:
    bool apri();
    bool blocca(short tipo);

    QString file_;
    QString fileScrittore_;
    QString errore_;
    int fd_ = -1;
    int fdScrittore_ = -1;
    Stato stato_ = Stato::Nessuno;
};
