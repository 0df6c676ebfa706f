// A second computer for the file-share tests: starts the file-share mode in
// the suite root of VARNELO_ROOT as the computer VARNELO_COMPUTER, says how
// it started on one line ("PRONTO <read-only> <on the share> <writer>", or
// "RIFIUTATO <the network error> || <the login's message>" when the login
// refused), then obeys one command per line of its standard input:
//   salva <text>   writes a settings row into the working archive
//   registra <text>
//                  the same as an action of the program does it, through
//                  the boundary that handles an action's failure: "OK" or
//                  "NO"
//   utente <name> <password> <A00|A0|-> [full name]
//                  the administrator adds a user with his initial password
//                  and that right ("-": consultation only)
//   password <old> <new>
//                  the user changes his own password (menu function 22)
//   fine           the end of work (writer row and connection row go)
// With LIQ_PROVA_DOMANDE set, every message also goes to standard output
// on one line ("AVVISO <text>"), and a question with Si and No is asked
// there ("DOMANDA <text>"): the next line of standard input answers it
// ("si" or anything else for No).
// The operator logs in as LIQ_PROVA_UTENTE with LIQ_PROVA_PASSWORD (ADMIN
// and PAROLA123 when unset) and, when the login asks for a new password,
// gives LIQ_PROVA_NUOVA.
// A test may also kill it, as a computer that crashes: from outside, or
// from inside at one file operation of SQLite on the shared archive
// (LIQ_PROVA_UCCIDI=n: the n-th write, sync, truncation or deletion of a
// file whose path holds LIQ_PROVA_UCCIDI_FILE, counted from the start, or
// from the first command named LIQ_PROVA_UCCIDI_DA when that is set), so
// that a crash in the middle of a commit or of the start is tried at every
// step.
#include "frame/Ambiente.h"
#include "network/CambioPasswordRete.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"
#include "masks/Customs.h"
#include "network/UtentiCondivisi.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// A file system layer over SQLite's own that counts the operations that
// change a watched file and kills the process before the chosen one.
struct Uccisore {
    sqlite3_vfs* vero = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods metodi{};
    int bersaglio = 0;
    int contate = 0;
    bool armato = false;
    std::string filtro;
} uccisore;

struct FileOsservato {
    sqlite3_file base;
    sqlite3_file* vero;
    bool osservato;
};

sqlite3_file* vero(sqlite3_file* f) { return reinterpret_cast<FileOsservato*>(f)->vero; }

void conta(bool osservato) {
    if (!osservato || !uccisore.armato) return;
    if (++uccisore.contate == uccisore.bersaglio) ::kill(::getpid(), SIGKILL);
}

bool osservato(const char* nome) { return nome && std::strstr(nome, uccisore.filtro.c_str()) != nullptr; }

void installaUccisore() {
    const QByteArray n = qgetenv("LIQ_PROVA_UCCIDI");
    if (n.isEmpty()) return;
    uccisore.bersaglio = n.toInt();
    uccisore.filtro = qEnvironmentVariable("LIQ_PROVA_UCCIDI_FILE", QStringLiteral("ArkPaxo.mdb")).toStdString();
    uccisore.armato = qEnvironmentVariableIsEmpty("LIQ_PROVA_UCCIDI_DA");
    uccisore.vero = sqlite3_vfs_find(nullptr);
    uccisore.vfs = *uccisore.vero;
    uccisore.vfs.zName = "uccisore";
    uccisore.vfs.szOsFile = static_cast<int>(sizeof(FileOsservato)) + uccisore.vero->szOsFile;
    uccisore.vfs.xOpen = [](sqlite3_vfs*, const char* nome, sqlite3_file* f, int flags, int* uscita) {
        auto* o = reinterpret_cast<FileOsservato*>(f);
        o->vero = reinterpret_cast<sqlite3_file*>(o + 1);
        o->osservato = osservato(nome);
        const int rc = uccisore.vero->xOpen(uccisore.vero, nome, o->vero, flags, uscita);
        o->base.pMethods = rc == SQLITE_OK && o->vero->pMethods ? &uccisore.metodi : nullptr;
        if (rc == SQLITE_OK && o->vero->pMethods) {
            static bool pronti = false;
            if (!pronti) {
                const sqlite3_io_methods* m = o->vero->pMethods;
                uccisore.metodi = *m;
                uccisore.metodi.xClose = [](sqlite3_file* f) { return vero(f)->pMethods->xClose(vero(f)); };
                uccisore.metodi.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 d) { return vero(f)->pMethods->xRead(vero(f), b, n, d); };
                uccisore.metodi.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 d) {
                    conta(reinterpret_cast<FileOsservato*>(f)->osservato);
                    return vero(f)->pMethods->xWrite(vero(f), b, n, d);
                };
                uccisore.metodi.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
                    conta(reinterpret_cast<FileOsservato*>(f)->osservato);
                    return vero(f)->pMethods->xTruncate(vero(f), n);
                };
                uccisore.metodi.xSync = [](sqlite3_file* f, int flags) {
                    conta(reinterpret_cast<FileOsservato*>(f)->osservato);
                    return vero(f)->pMethods->xSync(vero(f), flags);
                };
                uccisore.metodi.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return vero(f)->pMethods->xFileSize(vero(f), n); };
                uccisore.metodi.xLock = [](sqlite3_file* f, int l) { return vero(f)->pMethods->xLock(vero(f), l); };
                uccisore.metodi.xUnlock = [](sqlite3_file* f, int l) { return vero(f)->pMethods->xUnlock(vero(f), l); };
                uccisore.metodi.xCheckReservedLock = [](sqlite3_file* f, int* r) { return vero(f)->pMethods->xCheckReservedLock(vero(f), r); };
                uccisore.metodi.xFileControl = [](sqlite3_file* f, int op, void* a) { return vero(f)->pMethods->xFileControl(vero(f), op, a); };
                uccisore.metodi.xSectorSize = [](sqlite3_file* f) { return vero(f)->pMethods->xSectorSize(vero(f)); };
                uccisore.metodi.xDeviceCharacteristics = [](sqlite3_file* f) {
                    return vero(f)->pMethods->xDeviceCharacteristics(vero(f));
                };
                uccisore.metodi.xShmMap = [](sqlite3_file* f, int i, int n, int e, void volatile** p) {
                    return vero(f)->pMethods->xShmMap(vero(f), i, n, e, p);
                };
                uccisore.metodi.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return vero(f)->pMethods->xShmLock(vero(f), o, n, fl); };
                uccisore.metodi.xShmBarrier = [](sqlite3_file* f) { vero(f)->pMethods->xShmBarrier(vero(f)); };
                uccisore.metodi.xShmUnmap = [](sqlite3_file* f, int d) { return vero(f)->pMethods->xShmUnmap(vero(f), d); };
                uccisore.metodi.xFetch = [](sqlite3_file* f, sqlite3_int64 d, int n, void** p) { return vero(f)->pMethods->xFetch(vero(f), d, n, p); };
                uccisore.metodi.xUnfetch = [](sqlite3_file* f, sqlite3_int64 d, void* p) { return vero(f)->pMethods->xUnfetch(vero(f), d, p); };
                pronti = true;
            }
        }
        return rc;
    };
    uccisore.vfs.xDelete = [](sqlite3_vfs*, const char* nome, int sync) {
        conta(osservato(nome));
        return uccisore.vero->xDelete(uccisore.vero, nome, sync);
    };
    uccisore.vfs.xAccess = [](sqlite3_vfs*, const char* n, int f, int* r) { return uccisore.vero->xAccess(uccisore.vero, n, f, r); };
    uccisore.vfs.xFullPathname = [](sqlite3_vfs*, const char* n, int l, char* o) { return uccisore.vero->xFullPathname(uccisore.vero, n, l, o); };
    sqlite3_vfs_register(&uccisore.vfs, 1);
}

// A command that arms the count when it is the one named.
void armaSe(const std::string& riga) {
    const QByteArray da = qgetenv("LIQ_PROVA_UCCIDI_DA");
    if (!da.isEmpty() && riga.rfind(da.toStdString(), 0) == 0) uccisore.armato = true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    installaUccisore();
    const bool domande = !qEnvironmentVariableIsEmpty("LIQ_PROVA_DOMANDE");
    Sistema::ImpostaGestoreMessaggi([domande](const Sistema::Messaggio& m) {
        std::fprintf(stderr, "MSG %s\n", m.testo.toLocal8Bit().constData());
        if (!domande) return Sistema::Risposta::OK;
        const QByteArray riga = QString(m.testo).replace(QLatin1Char('\n'), QLatin1String(" | ")).toUtf8();
        if (m.pulsanti != Sistema::Pulsanti::SiNo) {
            std::printf("AVVISO %s\n", riga.constData());
            std::fflush(stdout);
            return Sistema::Risposta::OK;
        }
        std::printf("DOMANDA %s\n", riga.constData());
        std::fflush(stdout);
        std::string risposta;
        std::getline(std::cin, risposta);
        return risposta == "si" ? Sistema::Risposta::Si : Sistema::Risposta::No;
    });
    Ambiente a;
    Ambiente::ImpostaCorrente(&a);
    try {
        // A computer that joins the office may have no archive of its own
        // yet: the start-up road makes one from the template.
        if (!QFileInfo::exists(a.ArchivioUtente)) {
            QDir().mkpath(QFileInfo(a.ArchivioUtente).path());
            QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
        }
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
        SQLserver::AvviaRete();
        // The operator types the administrator the test made (at the
        // office's first start, the one the login makes).
        QStringList messaggio;
        const auto variabile = [](const char* nome, const char* predefinito) {
            const QString v = qEnvironmentVariable(nome);
            return v.isEmpty() ? QString::fromLatin1(predefinito) : v;
        };
        LOGIN::ImpostaMostra([&](LOGIN& l) {
            l.CampoNome = variabile("LIQ_PROVA_UTENTE", "ADMIN");
            l.PasswordDigitata = variabile("LIQ_PROVA_PASSWORD", "PAROLA123");
            l.ConfermaPassword = l.PasswordDigitata;
            const QString nuova = qEnvironmentVariable("LIQ_PROVA_NUOVA");
            if (!l.LOGIN_Click() && l.CambioObbligato && !nuova.isEmpty()) {
                l.NuovaPassword = l.ConfermaNuova = nuova;
                l.LOGIN_Click();
            }
            messaggio = l.List1;
        });
        if (!LOGIN::Controllo()) {
            std::printf("RIFIUTATO %s || %s\n", a.ErroreRete.toUtf8().constData(),
                        messaggio.join(QLatin1Char(' ')).toUtf8().constData());
            std::fflush(stdout);
            return 3;
        }
        SQLserver::RegistraSessione();
        const bool scrittore = SQLserver::Scrittore() && a.SoloLettura == 0;
        std::printf("PRONTO %d %d %d\n", a.SoloLettura != 0 ? 1 : 0, a.ModoReteCondivisa ? 1 : 0, scrittore ? 1 : 0);
        std::fflush(stdout);
        std::string riga;
        while (std::getline(std::cin, riga)) {
            armaSe(riga);
            if (riga.rfind("salva ", 0) == 0) {
                a.DBUtente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('PROVA', ?)"),
                                     {QString::fromStdString(riga.substr(6))});
                std::printf("OK\n");
                std::fflush(stdout);
            } else if (riga.rfind("registra ", 0) == 0) {
                const QString testo = QString::fromStdString(riga.substr(9));
                const bool fatto = Customs::EseguiProtetto(
                    [&] {
                        Dao::Database& db = a.DBUtente();
                        Dao::InTransazione(db, [&] {
                            db.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('PROVA', ?)"), {testo});
                        });
                    },
                    nullptr);
                std::printf(fatto ? "OK\n" : "NO\n");
                std::fflush(stdout);
            } else if (riga.rfind("utente ", 0) == 0) {
                const QStringList p = QString::fromStdString(riga.substr(7)).split(QLatin1Char(' '));
                if (!a.DirittoA00 || p.size() < 3) {
                    std::printf("NEGATO\n");
                } else {
                    UtentiCondivisi::Utente u;
                    u.NomeCompleto = p.size() > 3 ? p.mid(3).join(QLatin1Char(' ')) : p[0];
                    u.Diritti = {p[2] == "A00", p[2] == "A00" || p[2] == "A0", false, false, false};
                    try {
                        UtentiCondivisi::Registra(a.DBUtente(), p[0], u, p[1]);
                        std::printf("OK\n");
                    } catch (const std::exception& e) {
                        std::printf("NO %s\n", e.what());
                    }
                }
                std::fflush(stdout);
            } else if (riga.rfind("password ", 0) == 0) {
                const QStringList p = QString::fromStdString(riga.substr(9)).split(QLatin1Char(' '));
                CambioPasswordRete c;
                c.Attuale = p.value(0);
                c.Nuova = c.Ripetuta = p.value(1);
                if (c.Conferma_Click()) std::printf("OK\n");
                else std::printf("NO %s\n", c.Messaggio.toUtf8().constData());
                std::fflush(stdout);
            } else if (riga == "fine") {
                SQLserver::RilasciaBlocco();
                SQLserver::RimuoviUtenteCollegato();
                break;
            }
        }
    } catch (const Sistema::ProgrammaTerminato& e) {
        std::printf("TERMINATO\n");
        return e.codice;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERRORE %s\n", e.what());
        return 2;
    }
    a.UserDB.reset();
    Ambiente::ImpostaCorrente(nullptr);
    return 0;
}
