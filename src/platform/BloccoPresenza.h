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
    // Lets go of every lock.
    void Rilascia();

    enum class Stato { Nessuno, Condiviso, Esclusivo };
    Stato StatoAttuale() const { return stato_; }

private:
    bool apri();
    bool blocca(short tipo);

    QString file_;
    int fd_ = -1;
    Stato stato_ = Stato::Nessuno;
};
