// The liq executable: the frame's start-up (Library::Main) with the program's
// wiring of its features, or one of the administrator's server tools (no
// window: the outcome goes to the terminal and the exit code):
// "--server-init host[:port]" sets up the server databases from this suite
// root's archive; "--server-update" brings the procedure's server database
// to the structure of the installed template; "--share-init [folder]" makes
// this computer, whose suite root is the shared folder, the archive
// computer of the file-share mode (folder: where the others mount it).
#include "app/Cablaggio.h"
#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "frame/Libreria.h"
#include "network/PGModuloRete.h"
#include "network/SQLserver.h"
#include "platform/Sistema.h"
#include "serverdb/PGUpdateDB.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int InizializzaServer(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: liq --server-init host[:porta]\n");
        return 64;
    }
    Ambiente ambiente;
    Ambiente::ImpostaCorrente(&ambiente);
    // Nothing to show on a terminal: messages are printed, the log is named,
    // and an ending routine returns here.
    Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
        std::fprintf(stderr, "%s\n", m.testo.toLocal8Bit().constData());
        return Sistema::Risposta::OK;
    });
    Sistema::ImpostaGestoreApertura(
        [](const QString& p) { std::fprintf(stderr, "Registro delle operazioni: %s\n", p.toLocal8Bit().constData()); });
    Sistema::ImpostaGestoreTermine([](int c) { throw Sistema::ProgrammaTerminato(c); });
    // The school's data of this computer, name lines included: the set-up
    // makes them the office's one copy on the server.
    Libreria::LeggiNomeScuola();
    Libreria::LeggiDatiScuola();
    QStringList uscita;
    int esito = 1;
    try {
        esito = PGModuloRete::InizializzaServer(QString::fromLocal8Bit(argv[2]), uscita);
    } catch (const std::exception& e) {
        // Whatever went wrong ends as a failure said on the terminal.
        uscita << QStringLiteral("Errore: ") + QString::fromLocal8Bit(e.what());
    }
    for (const QString& riga : uscita) std::fprintf(esito == 0 ? stdout : stderr, "%s\n", riga.toLocal8Bit().constData());
    Ambiente::ImpostaCorrente(nullptr);
    return esito;
}

int InizializzaCartellaCondivisa(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 3) {
        std::fprintf(stderr, "uso: liq --share-init [cartella dove gli altri computer montano questa]\n");
        return 64;
    }
    const QString montaggio = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (argc == 3) {
        if (const QString errore = SQLserver::ControllaMontaggio(montaggio); !errore.isEmpty()) {
            std::fprintf(stderr, "%s\n", errore.toLocal8Bit().constData());
            return 64;
        }
    }
    Ambiente ambiente;
    Ambiente::ImpostaCorrente(&ambiente);
    QStringList uscita;
    const int esito = SQLserver::InizializzaCondivisione(montaggio, uscita);
    for (const QString& riga : uscita) std::fprintf(esito == 0 ? stdout : stderr, "%s\n", riga.toLocal8Bit().constData());
    Ambiente::ImpostaCorrente(nullptr);
    return esito;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--server-init") == 0) return InizializzaServer(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--share-init") == 0) return InizializzaCartellaCondivisa(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--server-update") == 0) return PGUpdateDB::RigaDiComando(argc, argv);
    return Library::Main(argc, argv, Cablaggio::Programma());
}
