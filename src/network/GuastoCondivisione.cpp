/*
 * Turns a failed archive write in the file-share mode into a message about the shared folder, then
 * offers to wait for the folder or to end the program. Installa registers Gestisci with the
 * database layer, which calls it with the error and a description of what was not saved. Gestisci
 * first makes sure this run works on a share, then asks StatoCartella what is wrong with the
 * folder. It falls back on the error's own number and text only when the folder looks sound. A
 * "Si" answer loops over StatoCartella until the folder is back; "No" goes to termina, which does
 * not return.
 */
#include "network/GuastoCondivisione.h"

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "platform/Sistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace GuastoCondivisione {

namespace {

// The engine's words for a file it could not open, create or write: with
// the folder sound they still mean the share failed for a moment.
bool erroreDelFile(const Dao::DaoError& e) {
    // The file-not-found number counts whatever its text. Otherwise the test is a case-insensitive
    // substring match, so the engine's words still match when other text surrounds them.
    if (e.Number() == Dao::ErrFileNonTrovato) return true;
    const QString d = e.Description();
    for (const char* testo : {"unable to open database file", "attempt to write a readonly database", "disk I/O error",
                              "readonly database", "database or disk is full"})
        if (d.contains(QLatin1String(testo), Qt::CaseInsensitive)) return true;
    return false;
}

// Asks the system whether this process may write the path, encoded as the file system expects; a
// missing path also reads as not writable.
bool scrivibile(const QString& percorso) { return ::access(QFile::encodeName(percorso).constData(), W_OK) == 0; }

// Marked noreturn, so Gestisci can end on this call without returning a value.
[[noreturn]] void termina(const QString& cartella) {
    Sistema::MsgBox(QStringLiteral("La procedura viene chiusa. Riavviarla quando la cartella %1 e' di nuovo raggiungibile.")
                        .arg(QDir::toNativeSeparators(cartella)),
                    Sistema::Pulsanti::OK, QStringLiteral("ERRORE"), Sistema::Icona::Errore);
    Library::TerminaDopoGuasto();
}

}  // namespace

void Installa() { Dao::ImpostaGestoreGuastoArchivio(Gestisci); }

QString StatoCartella(const QString& archivio) {
    const QString cartella = QFileInfo(archivio).absolutePath();
    // The folder is checked before the archive, so an unmounted share is reported as a missing
    // folder rather than as a missing archive.
    if (!QFileInfo(cartella).isDir())
        return QStringLiteral("la cartella non c'e' (la cartella condivisa non e' montata o il computer dell'archivio non "
                              "risponde)");
    if (!QFileInfo(archivio).isFile()) return QStringLiteral("nella cartella manca l'archivio %1").arg(QFileInfo(archivio).fileName());
    // Both must take writes: a save writes the archive and also creates files beside it in the
    // folder.
    if (!scrivibile(cartella) || !scrivibile(archivio)) return QStringLiteral("la cartella e' in sola lettura");
    return QString();
}

bool Gestisci(const Dao::DaoError& errore, const QString& nonSalvato) {
    Ambiente& a = Ambiente::Corrente();
    // Outside a share run, or with no archive path, false lets the caller report the error the
    // usual way.
    if (!a.ModoReteCondivisa || a.ArchivioUtente.isEmpty()) return false;
    const QString archivio = Libreria::RisolviPercorso(a.ArchivioUtente);
    const QString cartella = QFileInfo(archivio).absolutePath();
    QString perche = StatoCartella(archivio);
    // With a sound folder, "disk I/O error" is still handled under the generic reason below, while
    // a constraint failure makes erroreDelFile false and is left to the caller.
    if (perche.isEmpty()) {
        if (!erroreDelFile(errore)) return false;
        perche = QStringLiteral("la cartella non ha accettato la scrittura");
    }
    const QString scelta = QStringLiteral("\n\nSi: attendere che la cartella torni raggiungibile, poi ripetere il lavoro.\n"
                                          "No: chiudere la procedura.");
    Sistema::Risposta r = Sistema::MsgBox(
        QStringLiteral("L'archivio dell'ufficio non e' raggiungibile: %1.\nCartella: %2\n\nNon e' stato salvato: %3; "
                       "nell'archivio non e' stato scritto nulla.")
                .arg(perche, QDir::toNativeSeparators(cartella), nonSalvato) +
            scelta,
        Sistema::Pulsanti::SiNo, QStringLiteral("ARCHIVIO NON RAGGIUNGIBILE"), Sistema::Icona::Errore, Sistema::Risposta::No);
    // Each "Si" checks the folder again. The loop ends only on a sound folder or a "No", and "No"
    // is the default button.
    while (r == Sistema::Risposta::Si) {
        perche = StatoCartella(archivio);
        if (perche.isEmpty()) {
            Sistema::MsgBox(QStringLiteral("La cartella %1 e' di nuovo raggiungibile: ripetere %2.")
                                .arg(QDir::toNativeSeparators(cartella), nonSalvato),
                            Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Informazione);
            // True tells the caller the failure was handled; nothing is retried here, and the
            // clerk repeats the work.
            return true;
        }
        r = Sistema::MsgBox(QStringLiteral("La cartella %1 non e' ancora raggiungibile: %2.").arg(QDir::toNativeSeparators(cartella), perche) +
                                scelta,
                            Sistema::Pulsanti::SiNo, QStringLiteral("ARCHIVIO NON RAGGIUNGIBILE"), Sistema::Icona::Errore,
                            Sistema::Risposta::No);
    }
    termina(cartella);
}

}  // namespace GuastoCondivisione
