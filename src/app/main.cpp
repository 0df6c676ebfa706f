// The liq executable: the frame's start-up (Library::Main) with the program's
// wiring of its features, or one of the administrator's server tools (no
// window: the outcome goes to the terminal and the exit code):
// "--server-init host[:port]" sets up the server databases from this suite
// root's archive; "--server-update" brings the procedure's server database
// to the structure of the installed template; "--share-init [folder]" makes
// this computer, whose suite root is the shared folder, the archive
// computer of the file-share mode (folder: where the others mount it).
// "--help" (or "-h") lists them; any other argument, except the options Qt
// itself takes for a window program, is refused with that list (exit 64)
// before anything starts.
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

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char* const kAiuto =
    "uso: liq [opzioni di Qt]\n"
    "     liq --share-init [cartella]\n"
    "     liq --server-init host[:porta]\n"
    "     liq --server-update [--utente NOME]\n"
    "     liq --help\n"
    "\n"
    "Senza opzioni avvia il programma sulla radice $VARNELO_ROOT\n"
    "(predefinita ~/Varnelo).\n"
    "\n"
    "  --share-init [cartella]\n"
    "      fa di questo computer, la cui radice e' la cartella condivisa, il computer\n"
    "      dell'archivio della rete condivisa; cartella: dove gli altri computer la montano\n"
    "  --server-init host[:porta]\n"
    "      prepara i database del server PostgreSQL dall'archivio di questa radice\n"
    "  --server-update [--utente NOME]\n"
    "      porta il database della procedura sul server alla struttura dell'archivio\n"
    "      modello installato (NOME: l'utente che compare nei blocchi, predefinito ADMIN)\n"
    "  -h, --help\n"
    "      mostra queste righe\n"
    "\n"
    "Opzioni di Qt accettate all'avvio del programma: -platform, -display, -style,\n"
    "-stylesheet, -geometry, -reverse e le altre della documentazione di Qt.\n";

// The options a Qt window program takes from its command line, with one or
// two dashes: those that carry their value in the next argument, those
// that may carry it after "=", and those without one.
bool OpzioneDiQt(const char* argomento, bool& valoreDopo) {
    static const char* const valoreSeguente[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                                 "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                                                 "geometry", "style", "stylesheet", "name", "title", "visual"};
    static const char* const valoreUguale[] = {"style", "stylesheet", "qmljsdebugger"};
    static const char* const senzaValore[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    if (argomento[0] != '-') return false;
    const char* nome = argomento[1] == '-' ? argomento + 2 : argomento + 1;
    const char* uguale = std::strchr(nome, '=');
    const auto tra = [&](const auto& elenco, std::size_t lunghezza) {
        for (const char* o : elenco)
            if (std::strlen(o) == lunghezza && std::strncmp(nome, o, lunghezza) == 0) return true;
        return false;
    };
    valoreDopo = false;
    if (uguale) return tra(valoreUguale, static_cast<std::size_t>(uguale - nome));
    if (tra(senzaValore, std::strlen(nome))) return true;
    valoreDopo = true;
    return tra(valoreSeguente, std::strlen(nome));
}

// The window program's arguments: only Qt's options. An argument that is
// none of them is named on the error stream with the list of the command's
// options; false then.
bool SoloOpzioniDiQt(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        bool valoreDopo = false;
        if (!OpzioneDiQt(argv[i], valoreDopo)) {
            std::fprintf(stderr, "liq: %s non e' un'opzione di questo comando.\n\n%s", argv[i], kAiuto);
            return false;
        }
        if (valoreDopo && ++i >= argc) {
            std::fprintf(stderr, "liq: manca il valore dell'opzione %s.\n\n%s", argv[i - 1], kAiuto);
            return false;
        }
    }
    return true;
}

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
    // Asked on a terminal, with or without a display: nothing starts.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kAiuto, stdout);
            return 0;
        }
    if (argc >= 2 && std::strcmp(argv[1], "--server-init") == 0) return InizializzaServer(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--share-init") == 0) return InizializzaCartellaCondivisa(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--server-update") == 0) return PGUpdateDB::RigaDiComando(argc, argv);
    if (!SoloOpzioniDiQt(argc, argv)) return 64;
    return Library::Main(argc, argv, Cablaggio::Programma());
}
