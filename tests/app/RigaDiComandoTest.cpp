// The command "liq" as the office types it on a terminal: --help lists the
// options and starts nothing (no display needed), an argument the command
// does not know is refused with the same list and exit code 64, and the
// options Qt takes for a window program pass on to the program.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const kComando = LIQ_BINARY_DIR "/liq";

// A terminal without a display, on a suite root of its own.
QProcessEnvironment terminale(const QString& radice) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) e.remove(QString::fromLatin1(v));
    e.insert(QStringLiteral("VARNELO_ROOT"), radice);
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), radice + QStringLiteral("/.config"));
    return e;
}

TEST(RigaDiComando, HelpListsTheOptionsAndAnUnknownArgumentIsRefusedWithThem) {
    QTemporaryDir radice;
    ASSERT_TRUE(radice.isValid());
    const struct {
        QStringList argomenti;
        int esito;
        const char* errore;   // the start of the first line on the error stream; "" when none
    } casi[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--share-init", "--help"}, 0, ""},
        {{"--versione"}, 64, "liq: --versione non e' un'opzione di questo comando."},
        {{"archivio.mdb"}, 64, "liq: archivio.mdb non e' un'opzione di questo comando."},
        {{"-platform", "offscreen", "--server"}, 64, "liq: --server non e' un'opzione di questo comando."},
        {{"-reverse=si"}, 64, "liq: -reverse=si non e' un'opzione di questo comando."},
        {{"-style"}, 64, "liq: manca il valore dell'opzione -style."},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.argomenti.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(terminale(radice.path()));
        p.start(QString::fromLatin1(kComando), c.argomenti);
        ASSERT_TRUE(p.waitForFinished(180000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.esito);
        const QString uscita = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString errori = QString::fromLocal8Bit(p.readAllStandardError());
        // The list goes where the clerk reads it: the output for --help, the
        // error stream after a refusal.
        const QString elenco = c.esito == 0 ? uscita : errori;
        for (const char* opzione : {"--share-init [cartella]", "--server-init host[:porta]", "--server-update [--utente NOME]",
                                    "-h, --help", "-platform"})
            EXPECT_TRUE(elenco.contains(QString::fromLatin1(opzione))) << opzione << "\n" << elenco.toStdString();
        if (c.esito == 0) EXPECT_TRUE(errori.isEmpty()) << errori.toStdString();
        else EXPECT_TRUE(uscita.isEmpty() && errori.startsWith(QString::fromLatin1(c.errore))) << errori.toStdString();
    }
    EXPECT_FALSE(QDir(radice.path() + QStringLiteral("/Temp")).exists()) << "nothing started";
}

// Qt's own options are the window program's: they pass the check and the
// program starts (it makes its temporary folder under the suite root as
// its first step), whatever their form.
TEST(RigaDiComando, QtsOwnOptionsStartTheProgram) {
    for (const QStringList& argomenti : {QStringList{"-platform", "offscreen", "-style", "Fusion"},
                                         QStringList{"--platform", "offscreen", "-style=Fusion", "-reverse", "-qwindowtitle", "LIQ"}}) {
        SCOPED_TRACE(argomenti.join(' ').toStdString());
        QTemporaryDir radice;
        ASSERT_TRUE(radice.isValid());
        QProcess p;
        p.setProcessEnvironment(terminale(radice.path()));
        p.start(QString::fromLatin1(kComando), argomenti);
        ASSERT_TRUE(p.waitForStarted(120000));
        QElapsedTimer t;
        t.start();
        while (!QDir(radice.path() + QStringLiteral("/Temp")).exists() && p.state() == QProcess::Running && t.elapsed() < 180000)
            p.waitForFinished(50);
        EXPECT_TRUE(QDir(radice.path() + QStringLiteral("/Temp")).exists()) << p.readAllStandardError().toStdString();
        if (p.state() == QProcess::Running) {
            p.kill();
            p.waitForFinished(10000);
        } else {
            EXPECT_NE(p.exitCode(), 64);
        }
    }
}

}  // namespace
