// A second computer for the file-share tests: starts the file-share mode in
// the suite root of VARNELO_ROOT as the computer VARNELO_COMPUTER, says how
// it started on one line ("PRONTO <read-only> <on the share> <writer>"),
// then obeys one command per line of its standard input:
//   salva <text>   writes a settings row into the working archive
//   fine           the end of work (writer row and connection row go)
// A test may also kill it, as a computer that crashes.
#include "frame/Ambiente.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QCoreApplication>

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
        a.UserDB = Dao::Database::ApriSQLite(a.ArchivioUtente);
        SQLserver::AvviaRete();
        // The operator types the administrator the test made.
        LOGIN::ImpostaMostra([](LOGIN& l) {
            l.CampoNome = QStringLiteral("ADMIN");
            l.PasswordDigitata = QStringLiteral("PAROLA123");
            l.LOGIN_Click();
        });
        if (!LOGIN::Controllo()) return 3;
        SQLserver::RegistraSessione();
        const bool scrittore = SQLserver::PrendiBlocco() && a.SoloLettura == 0;
        std::printf("PRONTO %d %d %d\n", a.SoloLettura != 0 ? 1 : 0, a.ModoReteCondivisa ? 1 : 0, scrittore ? 1 : 0);
        std::fflush(stdout);
        std::string riga;
        while (std::getline(std::cin, riga)) {
            if (riga.rfind("salva ", 0) == 0) {
                a.DBUtente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('PROVA', ?)"),
                                     {QString::fromStdString(riga.substr(6))});
                std::printf("OK\n");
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
