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
    bool scattato = false;
    QTimer::singleShot(20, [&] { scattato = true; });
    const Processo::Esito e = Processo::EseguiEAttendi("sleep", {"0.3"});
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
