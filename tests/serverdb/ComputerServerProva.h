// One computer of the office in the server mode, for the tests of the
// server's backup, restore and export copy: the test's own root, fresh
// control and procedure databases on the test cluster with rows of every
// kind of value, the mode chosen at start-up and the tables linked. No
// login: the tests name the user themselves.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "platform/Dao.h"
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"
#include "support/RadiceTemporanea.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>


class ComputerServerProva : public ::testing::Test {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        ServerProva::PreparaServer();
        auto c = ServerProva::Connetti("PRGPAX");
        // Texts with quotes, backslashes, line ends and accents; amounts;
        // NULLs; dates with and without a time.
        c->Esegui("INSERT INTO \"TGenerica\" (stcode1, stdesc, alpha, numero, help) "
                  "SELECT 'K' || g, 'riga ' || g || E' l''una\\\\l''altra\\nà', NULL, g / 4.0, CASE WHEN g % 2 = 0 THEN '' END "
                  "FROM generate_series(1, 300) g");
        c->Esegui("INSERT INTO \"TGenerica\" (stcode1, alpha) VALUES ('CopyData', 'x')");
        c->Esegui("INSERT INTO \"Anagrafe\" (codice, cognome, nome, datanascita) VALUES "
                  "(1, 'ROSSI', 'MARIO', '1960-05-01'), (2, 'D''ANGELO', 'ANNA', '1971-12-31'), (3, NULL, NULL, NULL)");
        Ambiente& a = radice.env();
        QDir().mkpath(a.RootPath + "/Paxoria");
        QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
        QFile(a.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        PGLibreria::ScegliModalitaRete();
        ASSERT_TRUE(a.ReteV2);
        a.UtenteCorrente = "MARIO";
        PGLibreria::CollegaTabellePostGre();
    }
    void TearDown() override {
        if (!pronto_) return;
        Library::CloseUserDB();
        TabelleCollegate::ImpostaConnessione(PGLibreria::kConnessioneProcedura, nullptr);
        radice.env().DatabaseControllo.reset();
        PGLibreria::ScriviLog("x", "CLOSE");
        ServerProva::Elimina(QStringList{"Varnelo", "PRGPAX", "RSTPRGPAX", "PRGPAX_OLD"} + Conservati());
    }

    // The databases restores kept ("PRGPAX_OLD_" and the moment), oldest first.
    static QStringList Conservati() {
        QStringList n;
        for (const auto& r : ServerProva::Connetti("Varnelo")
                                 ->Interroga("SELECT datname FROM pg_database WHERE datname LIKE 'PRGPAX\\_OLD\\_%' ORDER BY datname")
                                 .righe)
            n << r[0].toString();
        return n;
    }
    static qint64 RigheTotale() {
        return ServerProva::Connetti("Varnelo")
            ->Scalare("SELECT count(*) FROM \"BLOK\" WHERE \"TREK\" = 'LOCK' AND \"BLK\" = 'TOTALE'")
            .toLongLong();
    }

    RadiceTemporanea radice;
    bool pronto_ = false;
};
