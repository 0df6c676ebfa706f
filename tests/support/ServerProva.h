// The throwaway PostgreSQL cluster of the server-mode tests. The test
// command (scripts/prova.sh, and so CI) starts it and names it through
//   LIQ_PG_SERVER    "127.0.0.1:<port>"
//   LIQ_PG_PASSFILE  an owner-only file with the password of role vruser.
// Without them a server test is skipped on a developer's desk and fails in
// CI (CI=true), so CI never passes for want of a server.
//
// Every server test is named "Server*": CTest runs them one at a time
// (they share the databases "Varnelo" and "PRGPAX"), and each starts by
// making those databases anew.
#pragma once

#include "frame/Ambiente.h"
#include "frame/Library.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "serverdb/PGLibreria.h"
#include "support/SchemaServerProva.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace ServerProva {

inline QString Server() { return qEnvironmentVariable("LIQ_PG_SERVER"); }

inline QString Password() {
    QFile f(qEnvironmentVariable("LIQ_PG_PASSFILE"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readLine()).trimmed();
}

inline bool Disponibile() { return !Server().isEmpty() && !Password().isEmpty(); }

inline QString Host() { return Server().section(QLatin1Char(':'), 0, 0); }
inline QString Porta() { return Server().section(QLatin1Char(':'), 1, 1); }

// A connection string of the test's own, outside the program's code.
inline QString Stringa(const QString& database) {
    return QStringLiteral("driver={PostgreSQL ANSI};server=%1;port=%2;database=%3;Username=vruser;PWD={%4};")
        .arg(Host(), Porta(), database, Password());
}

inline std::unique_ptr<Odbc::Connessione> Connetti(const QString& database) {
    return Odbc::Connessione::Apri(Stringa(database));
}

// Drops and creates the databases, even with connections still open on them.
inline void DatabaseNuovi(const QStringList& nomi) {
    auto admin = Connetti(QStringLiteral("postgres"));
    for (const QString& n : nomi) {
        admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(n));
        admin->Esegui(QStringLiteral("CREATE DATABASE \"%1\"").arg(n));
    }
}

inline void Elimina(const QStringList& nomi) {
    auto admin = Connetti(QStringLiteral("postgres"));
    for (const QString& n : nomi) admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(n));
}

// Writes the program's owner-only password setting under the current
// XDG_CONFIG_HOME (the test's own root sets it).
inline void ScriviPasswordProgramma() {
    const QString file = Odbc::FilePasswordServer();
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(Password().toUtf8() + "\n");
}

// A whole server for the current test root: fresh "Varnelo" and "PRGPAX",
// the registry naming the server for "PRGPAX", the program's password
// setting, and the user archive present (the server mode is only tried
// when it exists).
inline void PreparaServer() {
    DatabaseNuovi({QStringLiteral("Varnelo"), QStringLiteral("PRGPAX")});
    SchemaServerProva::CreaTabelleControllo(*Connetti(QStringLiteral("Varnelo")));
    Ambiente& a = Ambiente::Corrente();
    SchemaServerProva::CreaTabelleProcedura(*Connetti(QStringLiteral("PRGPAX")), a.ArchivioVuoto,
                                            [](const QString& t) { return PGLibreria::TabellaDaAllineare(t); });
    Library::WriteRegistryValue(QStringLiteral("ReteVrnPostGre"), QStringLiteral("PRGPAX"), Server());
    ScriviPasswordProgramma();
}

}  // namespace ServerProva

// Skips (or in CI fails) a server test when no cluster was started.
#define RICHIEDE_SERVER()                                                                               \
    do {                                                                                                \
        if (!ServerProva::Disponibile()) {                                                              \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
                FAIL() << "no PostgreSQL cluster: LIQ_PG_SERVER / LIQ_PG_PASSFILE not set";             \
            GTEST_SKIP() << "no PostgreSQL cluster (run the tests through scripts/prova.sh)";          \
        }                                                                                               \
    } while (0)
