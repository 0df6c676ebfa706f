// A second computer for the file-share tests: starts the file-share mode in
// the suite root of VARNELO_ROOT as the computer VARNELO_COMPUTER, says how
// it started on one line ("PRONTO <read-only> <on the share> <writer>", or
// "RIFIUTATO <the network error> || <the login's message>" when the login
// refused), then obeys one command per line of its standard input:
//   salva <text>   writes a settings row into the working archive
//   utente <name> <password> <A00|A0|-> [full name]
//                  the administrator adds a user with his initial password
//                  and that right ("-": consultation only)
//   password <old> <new>
//                  the user changes his own password (menu function 22)
//   fine           the end of work (writer row and connection row go)
// The operator logs in as LIQ_PROVA_UTENTE with LIQ_PROVA_PASSWORD (ADMIN
// and PAROLA123 when unset) and, when the login asks for a new password,
// gives LIQ_PROVA_NUOVA.
// A test may also kill it, as a computer that crashes.
#include "frame/Ambiente.h"
#include "network/CambioPasswordRete.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"
#include "network/UtentiCondivisi.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
        std::fprintf(stderr, "MSG %s\n", m.testo.toLocal8Bit().constData());
        return Sistema::Risposta::OK;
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
            if (riga.rfind("salva ", 0) == 0) {
                a.DBUtente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('PROVA', ?)"),
                                     {QString::fromStdString(riga.substr(6))});
                std::printf("OK\n");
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
