// One computer of the office, in a test's child process (ComputerFigli),
// in the place its environment names:
//   LIQ_FIGLIO_ARCHIVIO  a stand-alone program on that archive file;
//   LIQ_FIGLIO_SERVER=1  a computer of the server the parent set up, user
//                        MARIO, the registry being the salary procedure's;
//   LIQ_FIGLIO_CONDIVISA a computer of that shared folder (its name is
//                        VARNELO_COMPUTER), logged in as ADMIN; the first
//                        to start writes, the others only read.
// A fixture sets senzaCampione from SulServer() before its own SetUp, then
// calls Collega after it and Scollega before its TearDown.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "network/LOGIN.h"
#include "network/SQLserver.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class ComputerFiglio {
public:
    // A server computer starts from the template: the rows are the server's.
    static bool SulServer() { return qEnvironmentVariable("LIQ_FIGLIO_SERVER") == QLatin1String("1"); }

    void Collega(Ambiente& env) {
        const QString archivio = qEnvironmentVariable("LIQ_FIGLIO_ARCHIVIO");
        const QString condivisa = qEnvironmentVariable("LIQ_FIGLIO_CONDIVISA");
        if (!archivio.isEmpty()) env.UserDB = Dao::Database::ApriSQLite(archivio);
        if (SulServer()) {
            ASSERT_TRUE(CollegaServer(env));
        }
        if (!condivisa.isEmpty()) {
            QFile ini(env.RootPath + "/Varnelo.ini");
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[Rete]\r\nSQL=PC1\r\n[Mounts]\r\nPC1=%1\r\n").arg(condivisa).toUtf8());
            ini.close();
            vecchiaMostra_ = LOGIN::ImpostaMostra([](LOGIN& l) {
                l.CampoNome = QStringLiteral("ADMIN");
                l.PasswordDigitata = QStringLiteral("PAROLA123");
                l.LOGIN_Click();
            });
            SQLserver::AvviaRete();
            ASSERT_TRUE(LOGIN::Controllo());
            SQLserver::RegistraSessione();
            condivisa_ = true;
        }
    }

    // The start over the server; false when the server cannot be used now
    // (the start asked to end the program).
    bool CollegaServer(Ambiente& env) {
        try {
            ServerProva::ScriviPasswordProgramma();
            Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), ServerProva::Server());
            PGLibreria::ScegliModalitaRete();
            if (!env.ReteV2) return false;
            env.UtenteCorrente = QStringLiteral("MARIO");
            PGLibreria::CollegaTabellePostGre();
        } catch (const std::exception&) {
            return false;
        }
        env.AnagraficaCondivisa = true;
        server_ = true;
        return true;
    }

    void Scollega(Ambiente& env) {
        if (condivisa_) {
            SQLserver::RilasciaBlocco();
            SQLserver::RimuoviUtenteCollegato();
            LOGIN::ImpostaMostra(vecchiaMostra_);
        }
        if (server_) {
            Library::CloseUserDB();
            TabelleCollegate::ImpostaConnessione(QString::fromLatin1(PGLibreria::kConnessioneProcedura), nullptr);
            env.ConnessioneSessione.reset();
            env.DatabaseControllo.reset();
        }
    }

    // A computer of the shared folder that does not write.
    bool Lettore(const Ambiente& env) const { return condivisa_ && (env.SoloLettura != 0 || !SQLserver::Scrittore()); }

private:
    bool server_ = false, condivisa_ = false;
    LOGIN::Mostra vecchiaMostra_;
};

// The parent's side of the shared folder: a folder of the office's archive
// (a copy of `archivio`, with the user ADMIN, password "PAROLA123") and its
// registry naming PC1 as the archive computer. The children get it as
// LIQ_FIGLIO_CONDIVISA, each with its own VARNELO_COMPUTER.
class CartellaCondivisa {
public:
    explicit CartellaCondivisa(const QString& archivio) {
        radice_ = base_.path() + "/Varnelo";
        for (const char* c : {"/Paxoria", "/PrgLIQ", "/SQLserver"}) QDir().mkpath(radice_ + c);
        EXPECT_TRUE(QFile::copy(archivio, Archivio()));
        EXPECT_TRUE(QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), radice_ + "/PrgLIQ/ArkVuoto.mdb"));
        for (const QString& f : {Archivio(), radice_ + "/PrgLIQ/ArkVuoto.mdb"}) QFile(f).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        auto condiviso = Dao::Database::ApriSQLite(Archivio());
        condiviso->Execute("INSERT INTO XTabUX (StCode1, StDesc, Indirizzo, CAP, Stato) VALUES (?, ?, ?, ?, '')",
                           {SQLserver::Codifica("ADMIN"), SQLserver::Codifica("Amministratore"), LOGIN::HashPassword("PAROLA123"),
                            SQLserver::Codifica("SISISISISI")});
        Dao::ModoApertura crea;
        crea.crea = true;
        auto registro = Dao::Database::ApriSQLite(radice_ + "/SQLserver/SQLserver.mdb", crea);
        registro->Execute("CREATE TABLE SQLserver (Nome TEXT(255), Path TEXT(255))");
        registro->Execute("CREATE TABLE XTabUX (StCode1 TEXT(255), StDesc TEXT(255), Comune TEXT(255), Indirizzo TEXT(255), "
                          "CAP TEXT(255), Stato TEXT(50))");
        for (const char* chiave : {"Server", "ArkPaxo"})
            registro->Execute("INSERT INTO SQLserver VALUES (?, ?)", {SQLserver::Codifica(chiave), SQLserver::Codifica("PC1")});
    }
    QString Radice() const { return radice_; }
    QString Archivio() const { return radice_ + "/Paxoria/ArkPaxo.mdb"; }
    // Computer i of the children.
    void Ambiente(int i, QProcessEnvironment& e) const {
        e.insert(QStringLiteral("LIQ_FIGLIO_CONDIVISA"), radice_);
        e.insert(QStringLiteral("VARNELO_COMPUTER"), QStringLiteral("PC%1").arg(i + 2));
    }

private:
    QTemporaryDir base_;
    QString radice_;
};
