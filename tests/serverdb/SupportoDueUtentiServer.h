// The server of the tests where two computers of the office work at once:
// prepared afresh, with users MARIO and ANNA (password "pw", each named as
// such) holding every right on the procedure.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "network/PGLOGIN.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"
#include "serverdb/PGLibreriaInterno.h"
#include "support/ServerProva.h"

#include <QDir>
#include <QFile>

#include <memory>

// Prepares the server and hands back a connection to "Varnelo", the
// tests' own, to look at and change the users' rows.
inline std::unique_ptr<Odbc::Connessione> PreparaServerDueUtenti() {
    ServerProva::PreparaServer();
    auto controllo = ServerProva::Connetti("Varnelo");
    for (const char* u : {"MARIO", "ANNA"}) {
        controllo->Esegui("INSERT INTO \"Utenti\" (\"NomeUtente\", \"PW\", \"NomeCompleto\") VALUES (?, ?, ?)",
                          {u, PGLOGIN::HashPassword(QStringLiteral("pw")), u});
        controllo->Esegui("INSERT INTO \"Abilitazioni\" (\"NomeUtente\", \"Procedura\", \"A00\", \"A0\") VALUES (?, 'PRGLIQ', 'SI', 'SI')",
                          {u});
    }
    return controllo;
}

// This process's start over the server as the program makes it, up to the
// login window: the root's archive, the server named, the mode chosen (and
// with it the start's cleanup of the rows of computers gone).
inline bool AvviaFinoAlLogin() {
    Ambiente& a = Ambiente::Corrente();
    QDir().mkpath(a.RootPath + "/Paxoria");
    if (!QFile::exists(a.ArchivioUtente)) QFile::copy(a.ArchivioVuoto, a.ArchivioUtente);
    Library::WriteRegistryValue("ReteVrnPostGre", "PRGPAX", ServerProva::Server());
    ServerProva::ScriviPasswordProgramma();
    a.ReteV2 = a.ServerNonRisponde = false;
    a.DatabaseControllo.reset();
    PGLibreria::ScegliModalitaRete();
    return a.ReteV2;
}

// The server session holding the sign of life of BLOK row `id`, read on
// `c`; 0 when none.
inline qint64 TenitorePresenza(Odbc::Connessione& c, qint64 id) {
    return c.Scalare(QStringLiteral("SELECT COALESCE(max(pid), 0) FROM pg_locks WHERE locktype = 'advisory' AND granted AND classid = %1 "
                                    "AND objid = CAST(CAST(? AS integer) AS oid) AND objsubid = 2")
                         .arg(PGLibreria::interno::kChiaviPresenza),
                     {id})
        .toLongLong();
}

// The end of such a test: the server left as ServerProva::LasciaServer
// leaves it, with the databases a restore makes or keeps.
inline void LasciaServerDueUtenti() {
    QStringList conservati;
    try {
        conservati = PGLibreria::DatabaseConservati(*ServerProva::Connetti(QStringLiteral("postgres")));
    } catch (const std::exception&) {
    }
    ServerProva::LasciaServer();
    ServerProva::Elimina(QStringList{QStringLiteral("RSTPRGPAX")} + conservati);
}
