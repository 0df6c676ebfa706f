#include "maintenance/ScambioArchivio.h"

#include "maintenance/VRUpdateDB.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ScambioArchivio {
namespace {

bool esisteFile(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

QByteArray nome(const QString& p) { return QFile::encodeName(p); }

bool rinominaSopra(const QString& da, const QString& a) { return std::rename(nome(da).constData(), nome(a).constData()) == 0; }

bool cartellaSincronizzata(const QString& file) { return Sincronizza(QFileInfo(file).absolutePath()); }

}  // namespace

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
    QFile(provvisorio).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (QFileInfo(provvisorio).size() != QFileInfo(sorgente).size() || !Sincronizza(provvisorio) ||
        !rinominaSopra(provvisorio, destinazione)) {
        QFile::remove(provvisorio);
        return false;
    }
    cartellaSincronizzata(destinazione);
    return true;
}

bool Sostituisci(const QString& archivio, const QString& nuovo, const QString& backup, const Guasto& guasto,
                 Passo* fermo) {
    if (fermo) *fermo = Passo::Nessuno;
    Passo corrente = Passo::SincronizzaNuovo;
    auto fallisce = [&](Passo p) {
        corrente = p;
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

bool SistemaGiornale(const QString& archivio, QString* motivo) {
    const QString giornale = archivio + QStringLiteral("-journal");
    const QString wal = archivio + QStringLiteral("-wal");
    auto presente = [](const QString& f) { return QFileInfo(f).isFile() || QFileInfo(f).isSymLink(); };
    if (!presente(giornale) && !presente(wal)) return true;
    try {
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
