// For a test that runs a program as another system user of this computer.
// The build folder may sit where only its owner can enter (a clone under
// root's home, or under a `mktemp -d`), and so may TMPDIR: the other user
// then reaches neither the program nor the folders the test made for it.
// Such a test makes its folders under CartellaTemporaneaComune() and runs a
// copy of the program from a CartellaAltroUtente, made for the test and
// removed with it.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

// The first temporary folder that every user may traverse, up to "/": the
// user's own (TMPDIR) when it is, else the system's.
inline QString CartellaTemporaneaComune() {
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        QString p = QFileInfo(base).canonicalFilePath();
        bool aperta = !p.isEmpty();
        while (aperta) {
            struct stat s {};
            aperta = ::stat(QFile::encodeName(p).constData(), &s) == 0 && (s.st_mode & S_IXOTH);
            if (p == QLatin1String("/")) break;
            p = QFileInfo(p).path();
        }
        if (aperta) return base;
    }
    return QStringLiteral("/tmp");
}

class CartellaAltroUtente {
public:
    CartellaAltroUtente() : dir_(CartellaTemporaneaComune() + QStringLiteral("/liq-altro-utente-XXXXXX")) {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }

    QString path() const { return dir_.path(); }

    // A copy of the program that every user may run; empty when it failed.
    QString Programma(const QString& programma) const { return copia(programma, 0755); }

    // The environment the copy runs in, with the files it names copied too:
    // the sanitizer build's leak check reads its suppressions file (in the
    // sources) when the program ends, and dies when it cannot.
    QProcessEnvironment Ambiente(QProcessEnvironment e) const {
        static const QRegularExpression soppressioni(QStringLiteral("(^|:)suppressions=([^:]*)"));
        const QString lsan = e.value(QStringLiteral("LSAN_OPTIONS"));
        const QRegularExpressionMatch m = soppressioni.match(lsan);
        if (m.hasMatch()) {
            QString nuovo = lsan;
            nuovo.replace(m.capturedStart(2), m.capturedLength(2), copia(m.captured(2), 0644));
            e.insert(QStringLiteral("LSAN_OPTIONS"), nuovo);
        }
        return e;
    }

private:
    QString copia(const QString& file, int permessi) const {
        const QString copia = dir_.path() + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile::remove(copia);
        if (!QFile::copy(file, copia)) return QString();
        ::chmod(QFile::encodeName(copia).constData(), static_cast<mode_t>(permessi));
        return copia;
    }

    QTemporaryDir dir_;
};
