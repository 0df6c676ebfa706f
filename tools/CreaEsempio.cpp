// crea_esempio <suite root>: makes a demo office under the given root, so a
// new school can try the program without its salary procedure's archive.
// The user archive Paxoria/ArkPaxo.mdb is the installed template archive
// (<root>/PrgLIQ/ArkVuoto.mdb) filled with the invented sample staff, pay
// runs and pay tables that the tests use, with pay runs of the years the
// INPS forms describe. An archive already at that place
// is never touched: it may hold an office's real data.
//
// Exit code 0: the demo archive was written; 2: an archive was already
// there and nothing was changed; 1: a failure (the reason is printed), after
// which no archive is left at that place.
#include "fixtures/ArchivioCampione.h"
#include "platform/Dao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

void StampaErroreEsempio(const QString& testo) { std::fprintf(stderr, "%s\n", testo.toLocal8Bit().constData()); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        StampaErroreEsempio(QStringLiteral("uso: crea_esempio <cartella della suite>"));
        return 64;
    }
    const QString radice = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString modello = radice + QStringLiteral("/PrgLIQ/ArkVuoto.mdb");
    const QString archivio = radice + QStringLiteral("/Paxoria/ArkPaxo.mdb");
    if (QFileInfo::exists(archivio)) {
        StampaErroreEsempio(QStringLiteral("L'archivio %1 esiste gia': non viene modificato.").arg(archivio));
        return 2;
    }
    if (!QFileInfo::exists(modello)) {
        StampaErroreEsempio(QStringLiteral("Manca l'archivio modello %1: installare prima il programma.").arg(modello));
        return 1;
    }
    // Filled under a scratch name and renamed at the end: a failure halfway
    // leaves no half-filled archive where the program would open it.
    const QString provvisorio = archivio + QStringLiteral(".esempio");
    QDir().mkpath(QFileInfo(archivio).absolutePath());
    QFile::remove(provvisorio);
    if (!QFile::copy(modello, provvisorio)) {
        StampaErroreEsempio(QStringLiteral("Impossibile scrivere %1.").arg(provvisorio));
        return 1;
    }
    QFile(provvisorio).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    try {
        auto db = Dao::Database::ApriSQLite(provvisorio);
        ArchivioCampione::PopolaEsempio(*db);
    } catch (const std::exception& e) {
        QFile::remove(provvisorio);
        StampaErroreEsempio(QStringLiteral("Archivio di esempio non creato: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }
    if (!QFile::rename(provvisorio, archivio)) {
        QFile::remove(provvisorio);
        StampaErroreEsempio(QStringLiteral("Impossibile creare %1.").arg(archivio));
        return 1;
    }
    std::printf("Archivio di esempio creato: %s\n", archivio.toLocal8Bit().constData());
    return 0;
}
