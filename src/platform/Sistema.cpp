#include "platform/Sistema.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QTextStream>

#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The C library's allocator, when it is the one in use: under the address
// sanitizer another allocator serves the program, and the library's trim
// would work on heap state it never set up.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define LIQ_TARATURA_MALLOC 1
#include <malloc.h>
#endif

namespace Sistema {
namespace {

Risposta predefinita(const Messaggio& m) {
    QTextStream(stderr) << (m.titolo.isEmpty() ? TitoloProgramma() : m.titolo) << ": " << m.testo << "\n";
    if (m.predefinita) return *m.predefinita;
    switch (m.pulsanti) {
        case Pulsanti::OK:
        case Pulsanti::OKAnnulla: return Risposta::OK;
        case Pulsanti::SiNo:
        case Pulsanti::SiNoAnnulla: return Risposta::Si;
    }
    return Risposta::OK;
}

GestoreMessaggi& gestoreMessaggi() {
    static GestoreMessaggi g = predefinita;
    return g;
}

GestoreTermine& gestoreTermine() {
    static GestoreTermine g = [](int codice) { std::_Exit(codice); };
    return g;
}

// A program of the desktop takes files of this kind: xdg-open is there
// and, where xdg-mime can say, an application is named for the type. (The
// desktop's opener answers "started" even when it then finds nothing to
// show the file with.)
bool visoreDisponibile(const QString& percorso) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (mime.isEmpty()) return true;
    QProcess q;
    q.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QMimeDatabase().mimeTypeForFile(percorso).name()});
    if (!q.waitForFinished(3000)) {
        q.kill();
        q.waitForFinished(1000);
        return true;   // no answer: leave it to the opener
    }
    return q.exitStatus() == QProcess::NormalExit && !q.readAllStandardOutput().trimmed().isEmpty();
}

bool aperturaPredefinita(const QString& percorso) {
    if (visoreDisponibile(percorso) && QDesktopServices::openUrl(QUrl::fromLocalFile(percorso))) return true;
    MsgBox(AvvisoFileNonMostrato(percorso), Pulsanti::OK, QStringLiteral("ATTENZIONE"), Icona::Informazione);
    return false;
}

// The handler a test installed; empty: the program's own opener.
GestoreApertura& gestoreApertura() {
    static GestoreApertura g;
    return g;
}

}  // namespace

QString AvvisoFileNonMostrato(const QString& percorso) {
    return QStringLiteral("Il documento e' stato scritto nel file\n%1\n\nma su questo computer non c'e' un programma che lo "
                          "mostri: aprirlo da quella cartella (un documento PDF si apre con un lettore PDF).")
        .arg(QDir::toNativeSeparators(percorso));
}

GestoreApertura ImpostaGestoreApertura(GestoreApertura g) { return std::exchange(gestoreApertura(), std::move(g)); }

bool ApriConDesktop(const QString& percorso) {
    if (gestoreApertura()) {
        gestoreApertura()(percorso);
        return true;
    }
    return aperturaPredefinita(percorso);
}

GestoreMessaggi ImpostaGestoreMessaggi(GestoreMessaggi g) {
    GestoreMessaggi vecchio = gestoreMessaggi();
    gestoreMessaggi() = g ? std::move(g) : GestoreMessaggi(predefinita);
    return vecchio;
}

GestoreTermine ImpostaGestoreTermine(GestoreTermine g) {
    GestoreTermine vecchio = gestoreTermine();
    gestoreTermine() = g ? std::move(g) : GestoreTermine([](int codice) { std::_Exit(codice); });
    return vecchio;
}

Risposta MsgBox(const QString& testo, PulsantiAvviso pulsanti, const QString& titolo, Icona icona) {
    return gestoreMessaggi()(Messaggio{testo, titolo, pulsanti.pulsanti, icona, std::nullopt});
}

Risposta MsgBox(const QString& testo, Pulsanti pulsanti, const QString& titolo, Icona icona, Risposta predefinita) {
    return gestoreMessaggi()(Messaggio{testo, titolo, pulsanti, icona, predefinita});
}

void TerminaProgramma(int codice) {
    gestoreTermine()(codice);
    // A handler that returns would let the caller run on past a fatal state.
    std::_Exit(codice);
}

std::unique_ptr<QFile> ApriFilePrivato(const QString& percorso) {
    if (percorso.isEmpty()) return nullptr;
    const int fd = ::open(QFile::encodeName(percorso).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file from an earlier run keeps its mode at open: narrowed now.
    if (ok && (st.st_mode & 07777 & ~0600u) != 0) ok = ::fchmod(fd, st.st_mode & 0600u) == 0;
    auto file = std::make_unique<QFile>();
    if (!ok || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool PreparaFilePrivato(const QString& percorso) { return ApriFilePrivato(percorso) != nullptr; }

void DoEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

QString TitoloProgramma() { return QStringLiteral("Procedura LIQ"); }

#if defined(LIQ_TARATURA_MALLOC)
namespace {
// The print scopes open now: the main thread's prints only.
int stampeAperte = 0;
}  // namespace
#endif

MemoriaStampa::MemoriaStampa() {
#if defined(LIQ_TARATURA_MALLOC)
    if (stampeAperte++ == 0) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    }
#endif
}

MemoriaStampa::~MemoriaStampa() {
#if defined(LIQ_TARATURA_MALLOC)
    if (--stampeAperte == 0) {
        // The library's defaults (large blocks of their own, the free top of
        // the heap given back beyond 128 KiB), then what is free now.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
#endif
}

MemoriaBlocchiGrandi::MemoriaBlocchiGrandi() {
#if defined(LIQ_TARATURA_MALLOC)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

MemoriaBlocchiGrandi::~MemoriaBlocchiGrandi() {
#if defined(LIQ_TARATURA_MALLOC)
    malloc_trim(0);
#endif
}

}  // namespace Sistema
