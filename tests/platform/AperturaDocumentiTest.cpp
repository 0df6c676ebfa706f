// A document written for the clerk to see (a list or form as PDF, the
// note, a log) on a computer where nothing would show it: the clerk is told
// where the file is, instead of hearing nothing.
#include "platform/Sistema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AperturaDocumenti, WithNoProgramToShowItTheClerkIsToldWhereTheFileWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("Elenco.pdf");
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();

    // No desktop opener on the path: the program's own opener finds none.
    QDir().mkpath(dir.filePath("vuota"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.filePath("vuota").toLocal8Bit());
    std::vector<Sistema::Messaggio> messaggi;
    const auto vecchiMessaggi = Sistema::ImpostaGestoreMessaggi([&](const Sistema::Messaggio& m) {
        messaggi.push_back(m);
        return Sistema::Risposta::OK;
    });
    const auto vecchia = Sistema::ImpostaGestoreApertura({});
    const bool aperto = Sistema::ApriConDesktop(pdf);
    Sistema::ImpostaGestoreApertura(vecchia);
    Sistema::ImpostaGestoreMessaggi(vecchiMessaggi);
    qputenv("PATH", path);

    EXPECT_FALSE(aperto);
    ASSERT_EQ(messaggi.size(), 1u);
    EXPECT_EQ(messaggi[0].testo, Sistema::AvvisoFileNonMostrato(pdf));
    EXPECT_TRUE(messaggi[0].testo.contains(pdf)) << messaggi[0].testo.toStdString();
    EXPECT_TRUE(messaggi[0].testo.contains("non c'e' un programma che lo mostri"));

    // A handler of its own (the tests', a terminal's) takes every file.
    QStringList presi;
    const auto prima = Sistema::ImpostaGestoreApertura([&](const QString& p) { presi << p; });
    EXPECT_TRUE(Sistema::ApriConDesktop(pdf));
    Sistema::ImpostaGestoreApertura(prima);
    EXPECT_EQ(presi, QStringList{pdf});
}

}  // namespace
