// The program itself over the server, as an office runs it (Library::Main
// with the program's wiring, its window offscreen), for the tests of the
// ways it ends. Only the clerk is played: the login is typed for him
// (LIQ_PROVA_UTENTE, password "pw"), each box is printed on standard output
// on one line ("MSG <text>") and answered (a question with "Si"), and once
// the menu stands ("PRONTO" on standard output) he does what each line of
// standard input says:
//   CHIUDI            the window's close button (or Alt+F4: the same close)
//   FINE              the menu's end of work (function 47)
//   RIPRISTINA <dump> the restore of a server dump from the service page
//                     ("RIPRISTINATO 1" or "RIPRISTINATO 0"), and when it
//                     replaced the data, what the restore's final OK does
//   REGISTRA <text>   an action that saves a settings row with that text
//                     ("REGISTRATO <1|0> SOLALETTURA <1|0>")
//   LEGGI             an action that reads ("LETTO <1|0> SOLALETTURA <1|0>")
// The program ends as it ends for the office: a signal from outside (the
// desktop session's end), or killed, as a computer that crashes.
// Its suite root is VARNELO_ROOT (its settings under XDG_CONFIG_HOME),
// made here the first time from the build's program folder
// (LIQ_PROVA_BUILD), with the server of LIQ_PG_SERVER and the password of
// LIQ_PG_PASSFILE; the computer is VARNELO_COMPUTER.
#include "app/Cablaggio.h"
#include "frame/Ambiente.h"
#include "frame/Desktop.h"
#include "frame/Library.h"
#include "frame/MenuBase.h"
#include "maintenance/Avvio.h"
#include "masks/Customs.h"
#include "platform/Dao.h"
#include "network/PGLOGIN.h"
#include "platform/Odbc.h"
#include "platform/Sistema.h"
#include "platform/VRDesktop.h"
#include "serverdb/CopiaServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSocketNotifier>

#include <cstdio>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

void copiaCartella(const QString& da, const QString& a) {
    QDirIterator it(da, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString destinazione = a + QLatin1Char('/') + QDir(da).relativeFilePath(f);
        QDir().mkpath(QFileInfo(destinazione).absolutePath());
        QFile::copy(f, destinazione);
    }
}

void copiaPrivata(const QString& da, const QString& a) {
    QFile::copy(da, a);
    QFile(a).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// The suite root as the install lays it out, the server named in its
// registry and the server user's password in its setting: once.
void preparaRadice() {
    const Ambiente a;
    if (QFileInfo::exists(a.ArchivioUtente)) return;
    const QString build = qEnvironmentVariable("LIQ_PROVA_BUILD");
    QDir().mkpath(a.CartellaPEF);
    QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
    copiaPrivata(build + QStringLiteral("/PrgLIQ/ArkVuoto.mdb"), a.ArchivioVuoto);
    QFile::copy(build + QStringLiteral("/PrgLIQ/LIQ.prj"), a.CartellaProgramma + QStringLiteral("LIQ.prj"));
    for (const char* f : {"Faq.mdb", "Menu.txt", "PrimoPiano.txt"})
        QFile::copy(build + QStringLiteral("/PrgLIQ/PEF/") + QLatin1String(f), a.CartellaPEF + QLatin1String(f));
    copiaCartella(build + QStringLiteral("/Common"), a.CommonPath);
    copiaPrivata(a.ArchivioVuoto, a.ArchivioUtente);
    Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), qEnvironmentVariable("LIQ_PG_SERVER"));
    QDir().mkpath(QFileInfo(Odbc::FilePasswordServer()).path());
    copiaPrivata(qEnvironmentVariable("LIQ_PG_PASSFILE"), Odbc::FilePasswordServer());
}

void dici(const QString& riga) {
    std::printf("%s\n", riga.toUtf8().constData());
    std::fflush(stdout);
}

bool accedi() {
    PGLOGIN d;
    d.Form_Load();
    d.CampoNome()->setText(qEnvironmentVariable("LIQ_PROVA_UTENTE"));
    d.CampoPass()->setText(QStringLiteral("pw"));
    d.LOGIN_Click();
    return d.PassValida;
}

MenuBase* menu() {
    VRDesktop* d = Ambiente::Corrente().DesktopControl;
    if (!d) return nullptr;
    for (VRFinestra* f : d->Windows())
        if (auto* m = dynamic_cast<MenuBase*>(f)) return m;
    return nullptr;
}

void esegui(const QString& comando) {
    Ambiente& a = Ambiente::Corrente();
    if (comando == QLatin1String("CHIUDI")) {
        if (a.FinestraPrincipale) a.FinestraPrincipale->close();
    } else if (comando == QLatin1String("FINE")) {
        if (MenuBase* m = menu()) m->EseguiFunzione(47, 0);
    } else if (comando.startsWith(QLatin1String("REGISTRA "))) {
        const QString testo = comando.mid(9);
        const bool fatto = Customs::EseguiProtetto(
            [&] {
                Dao::Database& db = a.DBUtente();
                Dao::InTransazione(db, [&] { db.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('PROVA', ?)"), {testo}); });
            },
            nullptr);
        dici(QStringLiteral("REGISTRATO %1 SOLALETTURA %2").arg(fatto ? 1 : 0).arg(a.SoloLettura != 0 ? 1 : 0));
    } else if (comando == QLatin1String("LEGGI")) {
        qint64 righe = -1;
        const bool fatto =
            Customs::EseguiProtetto([&] { righe = a.DBUtente().Scalare(QStringLiteral("SELECT count(*) FROM TGenerica")).toLongLong(); }, nullptr);
        dici(QStringLiteral("LETTO %1 SOLALETTURA %2").arg(fatto && righe > 0 ? 1 : 0).arg(a.SoloLettura != 0 ? 1 : 0));
    } else if (comando.startsWith(QLatin1String("RIPRISTINA "))) {
        // As the service page's restore goes on once the data are replaced.
        const bool fatto = CopiaServer::RipristinaDumpPostGre(comando.mid(11));
        dici(QStringLiteral("RIPRISTINATO %1").arg(fatto ? 1 : 0));
        if (fatto) Library::ExitDesktop();
    }
}

// The clerk's lines, read as they come while the program's window runs.
void ascoltaComandi() {
    auto* avviso = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    static std::string letto;
    QObject::connect(avviso, &QSocketNotifier::activated, avviso, [avviso] {
        char blocco[512];
        const ssize_t n = ::read(STDIN_FILENO, blocco, sizeof blocco);
        if (n <= 0) {
            avviso->setEnabled(false);
            return;
        }
        letto.append(blocco, static_cast<size_t>(n));
        for (size_t fine; (fine = letto.find('\n')) != std::string::npos;) {
            const QString comando = QString::fromStdString(letto.substr(0, fine));
            letto.erase(0, fine + 1);
            esegui(comando);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    preparaRadice();
    Library::Collegamenti c = Cablaggio::Programma();
    const auto installa = c.InstallaServizi;
    c.InstallaServizi = [installa] {
        if (installa) installa();
        Avvio::ServiziRete s = Avvio::ImpostaServiziRete({});
        s.LoginServer = accedi;
        Avvio::ImpostaServiziRete(s);
        Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
            QString riga = m.testo;
            dici(QStringLiteral("MSG ") + riga.replace(QLatin1String("\r\n"), QLatin1String(" | ")).replace(QLatin1Char('\n'), QLatin1String(" | ")));
            const bool domanda = m.pulsanti == Sistema::Pulsanti::SiNo || m.pulsanti == Sistema::Pulsanti::SiNoAnnulla;
            return domanda ? Sistema::Risposta::Si : Sistema::Risposta::OK;
        });
    };
    const auto imposta = c.ImpostaAmbiente;
    c.ImpostaAmbiente = [imposta] {
        if (imposta) imposta();
        ascoltaComandi();
        dici(QStringLiteral("PRONTO"));
    };
    return Library::Main(argc, argv, std::move(c));
}
