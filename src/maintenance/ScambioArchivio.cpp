#include "maintenance/ScambioArchivio.h"

#include "maintenance/VRUpdateDB.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace ScambioArchivio {
namespace {

bool esisteFile(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

QByteArray nome(const QString& p) { return QFile::encodeName(p); }

bool rinominaSopra(const QString& da, const QString& a) { return std::rename(nome(da).constData(), nome(a).constData()) == 0; }

bool cartellaSincronizzata(const QString& file) { return Sincronizza(QFileInfo(file).absolutePath()); }

bool giornaleChiuso(const QString& archivio) {
    const QString giornale = archivio + QStringLiteral("-journal");
    if (!QFileInfo::exists(giornale) && !QFileInfo::exists(archivio + QStringLiteral("-wal"))) return true;
    try {
        auto db = Dao::Database::ApriSQLite(archivio);
        db->Scalare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        db->Close();
    } catch (const Dao::DaoError&) {
        return false;
    }
    return QFileInfo(giornale).size() == 0 && QFileInfo(archivio + QStringLiteral("-wal")).size() == 0;
}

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
    if (esisteFile(archivio) && !giornaleChiuso(archivio)) return ferma(false);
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

QStringList CopieDiRecupero(const QString& archivio) {
    const QString base = archivio.left(archivio.size() - 3);
    QStringList nomi;
    for (const QString& b : {VRUpdateDB::NomeBackup(archivio), archivio + QStringLiteral(".old"), base + QStringLiteral("OLD")})
        nomi << b << BackupProvvisorio(b);
    nomi << VRUpdateDB::WorkCopyName(archivio);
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
