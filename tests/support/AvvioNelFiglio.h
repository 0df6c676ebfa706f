// A start of the program in a forked child process, for what one process
// cannot be twice: another system user, another umask. The child tells the
// parent the messages it showed through a pipe, one text after another
// ending in NUL, and ends with _exit, so nothing of the parent's (its
// archives, its test state) is closed or flushed by the child.
#pragma once

#include "support/Registratore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <exception>
#include <functional>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct EsitoAvvioNelFiglio {
    int stato = 0;         // the child's end, as waitpid tells it
    QStringList messaggi;  // the texts the child showed, in order
};

// The child's end after `avvio`: 0 when it returned, 3 when the program
// ended itself, 4 when anything else was thrown (an exception's text is
// added to what `figlio` took, so the parent sees it).
inline int CodiceAvvioNelFiglio(Registratore& figlio, const std::function<void()>& avvio) {
    try {
        avvio();
    } catch (const Sistema::ProgrammaTerminato&) {
        return 3;
    } catch (const std::exception& e) {
        Sistema::Messaggio m;
        m.testo = QStringLiteral("eccezione: ") + QString::fromLocal8Bit(e.what());
        figlio.messaggi.push_back(m);
        return 4;
    } catch (...) {
        return 4;
    }
    return 0;
}

// The child's last act: what `figlio` took goes down `canale`, then the
// child ends with `codice`.
[[noreturn]] inline void RiferisciEdEsciDalFiglio(int canale, const Registratore& figlio, int codice) {
    QByteArray detti;
    for (const auto& m : figlio.messaggi) detti += m.testo.toUtf8() + '\0';
    (void)!::write(canale, detti.constData(), static_cast<size_t>(detti.size()));
    ::_exit(codice);
}

// Runs `figlio` in a forked child, handing it the pipe's writing end; it
// ends the child itself (RiferisciEdEsciDalFiglio, or _exit before it has
// anything to tell). The parent reads the pipe to its end and waits for
// the child.
inline EsitoAvvioNelFiglio EseguiAvvioNelFiglio(const std::function<void(int canale)>& figlio) {
    EsitoAvvioNelFiglio e;
    int canale[2];
    EXPECT_EQ(::pipe(canale), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(canale[0]);
        figlio(canale[1]);
        ::_exit(125);
    }
    ::close(canale[1]);
    QByteArray letti;
    char b[4096];
    for (ssize_t n; (n = ::read(canale[0], b, sizeof b)) > 0;) letti.append(b, static_cast<int>(n));
    ::close(canale[0]);
    ::waitpid(pid, &e.stato, 0);
    for (const QByteArray& t : letti.split('\0'))
        if (!t.isEmpty()) e.messaggi << QString::fromUtf8(t);
    return e;
}
