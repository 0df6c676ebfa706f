// Other computers of a test as real processes: the test binary started
// again on one test (a "child" that skips unless its variable is set), each
// with its own environment. The children get ready (their own root, their
// archives open), say so, and start their work together when all are
// ready, so their saves meet instead of following one another.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace ComputerFigli {

// In the child: tells the parent it is ready and waits for the start.
inline void PrimaDelVia() {
    std::printf("PRONTO\n");
    std::fflush(stdout);
    std::string via;
    std::getline(std::cin, via);
}

// In the parent: starts `quanti` children on test `filtro`, child i with
// the environment `ambiente(i)` gives over the test's own, lets them go
// together and returns what each printed (output and errors), once all
// ended. A child that fails, or never gets ready, fails the test.
inline std::vector<QString> Esegui(int quanti, const QString& filtro,
                                   const std::function<void(int, QProcessEnvironment&)>& ambiente, int attesaMs = 600000) {
    std::vector<std::unique_ptr<QProcess>> figli;
    std::vector<QString> uscite(static_cast<size_t>(quanti));
    for (int i = 0; i < quanti; ++i) {
        auto f = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        ambiente(i, e);
        f->setProcessEnvironment(e);
        f->setProcessChannelMode(QProcess::MergedChannels);
        f->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filtro});
        figli.push_back(std::move(f));
    }
    for (size_t i = 0; i < figli.size(); ++i) {
        while (!uscite[i].contains(QStringLiteral("PRONTO\n")) && figli[i]->state() != QProcess::NotRunning &&
               figli[i]->waitForReadyRead(attesaMs))
            uscite[i] += QString::fromUtf8(figli[i]->readAll());
        EXPECT_TRUE(uscite[i].contains(QStringLiteral("PRONTO\n"))) << uscite[i].toStdString();
    }
    // Written out to each before anyone is waited for: a write of QProcess
    // only leaves when that process is waited on.
    for (auto& f : figli) f->write("via\n");
    for (auto& f : figli) {
        EXPECT_TRUE(f->waitForBytesWritten(attesaMs));
        f->closeWriteChannel();
    }
    for (size_t i = 0; i < figli.size(); ++i) {
        EXPECT_TRUE(figli[i]->waitForFinished(attesaMs));
        uscite[i] += QString::fromUtf8(figli[i]->readAll());
        EXPECT_EQ(figli[i]->exitCode(), 0) << uscite[i].toStdString();
    }
    return uscite;
}

// In a child: after a clerk's pause, the order in which the `n` windows of
// a round are saved, a new one each round.
inline std::vector<size_t> OrdineACaso(size_t n) {
    QThread::msleep(QRandomGenerator::global()->bounded(20));
    std::vector<size_t> ordine(n);
    for (size_t i = 0; i < n; ++i) ordine[i] = i;
    std::shuffle(ordine.begin(), ordine.end(), *QRandomGenerator::global());
    return ordine;
}

// In a child's output: the number of the line "NAME n" (a line missing
// fails the test), and the rest of every line that begins "PREFIX ".
inline int Numero(const QString& uscita, const char* nome) {
    const auto m = QRegularExpression(QStringLiteral("\\n%1 (\\d+)\\n").arg(QLatin1String(nome))).match(uscita);
    EXPECT_TRUE(m.hasMatch()) << nome << ": " << uscita.toStdString();
    return m.captured(1).toInt();
}
inline QStringList Righe(const QString& uscita, const char* prefisso) {
    QStringList v;
    for (const auto& m : QRegularExpression(QStringLiteral("\\n%1 ([^\\n]*)").arg(QLatin1String(prefisso))).globalMatch(uscita))
        v << m.captured(1);
    return v;
}

}  // namespace ComputerFigli
