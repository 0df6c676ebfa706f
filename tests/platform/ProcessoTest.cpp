// Starting programs with an argument vector and waiting by polling.
#include "platform/Processo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

TEST(Processo, ArgomentiIntattiECodiceDiUscita) {
    QTemporaryDir dir;
    const QString script = dir.filePath("modulo");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$USCITA\"\nexit 3\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QStringList argomenti = {"a b", "$(echo no)", "x;y", "'q'", ""};
    const Processo::Esito e = Processo::EseguiEAttendi(script, argomenti, {"USCITA=" + dir.filePath("out.txt")});
    EXPECT_TRUE(e.avviato);
    EXPECT_EQ(e.codiceUscita, 3);
    QFile out(dir.filePath("out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), "a b\n$(echo no)\nx;y\n'q'\n\n");
}

TEST(Processo, LAttesaLasciaCorrereGliEventi) {
    // The program ends once the window's timer has fired (it leaves a
    // file), so the events are seen to run during the wait however slow
    // the machine; a wait that ran none ends after a minute, the event
    // missing.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString segnale = dir.filePath("scattato");
    bool scattato = false;
    QTimer::singleShot(20, [&] {
        scattato = true;
        QFile f(segnale);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    });
    const Processo::Esito e = Processo::EseguiEAttendi(
        "/bin/sh", {"-c", "i=0; while [ ! -e \"$0\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done", segnale});
    EXPECT_TRUE(e.avviato);
    EXPECT_EQ(e.codiceUscita, 0);
    EXPECT_TRUE(scattato) << "window events ran while the program was waited for";
}

TEST(Processo, ProgrammaMancante) {
    QStringList visti;
    const auto vecchio = Processo::ImpostaOsservatore([&](const QString& p, const QStringList&) { visti << p; });
    const Processo::Esito e = Processo::EseguiEAttendi("/nessun/programma/qui", {});
    Processo::ImpostaOsservatore(vecchio);
    EXPECT_FALSE(e.avviato);
    EXPECT_FALSE(e.errore.isEmpty());
    EXPECT_EQ(visti, QStringList({"/nessun/programma/qui"}));
}
