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
#include "platform/TabelleCollegate.h"
#include "serverdb/PGLibreria.h"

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

// The control database's tables, as the suite's server holds them (this
// program never creates them).
inline void CreaTabelleControllo(Odbc::Connessione& c) {
    c.Esegui(QStringLiteral(
        "CREATE TABLE \"BLOK\" (\"ID\" serial PRIMARY KEY, \"TREK\" varchar(10), \"Computer\" varchar(100), "
        "\"Utente\" varchar(50), \"Procedura\" varchar(20), \"BLK\" varchar(50), \"XDate\" date, \"XTime\" time)"));
    c.Esegui(QStringLiteral("CREATE TABLE \"Connect\" (\"BlokID\" integer)"));
    c.Esegui(QStringLiteral("CREATE TABLE \"Utenti\" (\"NomeUtente\" varchar(50), \"PW\" text, \"NomeCompleto\" varchar(100), "
                            "\"Mansione\" varchar(100))"));
    c.Esegui(QStringLiteral("CREATE TABLE \"Abilitazioni\" (\"NomeUtente\" varchar(50), \"Procedura\" varchar(20), \"A00\" varchar(2), "
                            "\"A0\" varchar(2), \"B0\" varchar(2), \"B1\" varchar(2), \"B2\" varchar(2))"));
    c.Esegui(QStringLiteral("CREATE TABLE \"UltimoAccesso\" (\"Computer\" varchar(100), \"Procedura\" varchar(20), \"Utente\" varchar(50))"));
    c.Esegui(QStringLiteral("CREATE TABLE \"PERS\" (\"Kod\" varchar(50), \"Kampo\" text)"));
    c.Esegui(QStringLiteral("CREATE TABLE \"Konvert\" (\"Proc\" varchar(20), \"Stato\" varchar(100))"));
}

// The procedure database's tables made from the template's declared types:
// every server-side table with its columns (lower-case names), the "ID"
// serial and "lastupdate". This is the least the tests need; the program's
// own schema builder takes its place when it comes.
inline void CreaTabelleProcedura(Odbc::Connessione& c, const QString& modello) {
    Dao::ModoApertura sola;
    sola.soloLettura = true;
    auto db = Dao::Database::ApriSQLite(modello, sola);
    for (const QString& t : db->NomiTabelle()) {
        if (!PGLibreria::TabellaDaAllineare(t)) continue;
        QStringList colonne{QStringLiteral("\"ID\" serial PRIMARY KEY")};
        for (const Dao::InfoColonna& col : db->Colonne(t)) {
            QString d = Dao::Database::Identificatore(col.nome.toLower()) + QLatin1Char(' ') + TabelleCollegate::TipoServer(col);
            if (col.contatore) d = Dao::Database::Identificatore(col.nome.toLower()) + QStringLiteral(" integer GENERATED BY DEFAULT AS IDENTITY");
            colonne << d;
        }
        colonne << QStringLiteral("\"lastupdate\" timestamp DEFAULT now()");
        c.Esegui(QStringLiteral("CREATE TABLE %1 (%2)").arg(Dao::Database::Identificatore(t), colonne.join(QStringLiteral(", "))));
        // The template's reference rows come along.
        auto righe = db->OpenRecordset(QStringLiteral("SELECT * FROM ") + Dao::Database::Identificatore(t));
        if (righe->Eof()) continue;
        const auto info = db->Colonne(t);
        QStringList nomi, valori;
        for (const Dao::InfoColonna& col : info) {
            nomi << Dao::Database::Identificatore(col.nome.toLower());
            valori << QStringLiteral("CAST(? AS %1)").arg(TabelleCollegate::TipoServer(col));
        }
        const QString ins = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(Dao::Database::Identificatore(t), nomi.join(QStringLiteral(", ")), valori.join(QStringLiteral(", ")));
        for (; !righe->Eof(); righe->MoveNext()) {
            QVariantList v;
            for (const Dao::InfoColonna& col : info) {
                QVariant x = righe->Campo(col.nome);
                if (x.typeId() == QMetaType::QString && x.toString().isEmpty() && col.tipo != Dao::TipoCampo::Text &&
                    col.tipo != Dao::TipoCampo::Memo)
                    x = QVariant();
                v << x;
            }
            c.Esegui(ins, v);
        }
    }
}

// A whole server for the current test root: fresh "Varnelo" and "PRGPAX",
// the registry naming the server for "PRGPAX", the program's password
// setting, and the user archive present (the server mode is only tried
// when it exists).
inline void PreparaServer() {
    DatabaseNuovi({QStringLiteral("Varnelo"), QStringLiteral("PRGPAX")});
    CreaTabelleControllo(*Connetti(QStringLiteral("Varnelo")));
    Ambiente& a = Ambiente::Corrente();
    CreaTabelleProcedura(*Connetti(QStringLiteral("PRGPAX")), a.ArchivioVuoto);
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
