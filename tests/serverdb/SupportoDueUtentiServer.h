// The server of the tests where two computers of the office work at once:
// prepared afresh, with users MARIO and ANNA (password "pw", each named as
// such) holding every right on the procedure.
#pragma once

#include "network/PGLOGIN.h"
#include "platform/Odbc.h"
#include "support/ServerProva.h"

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
