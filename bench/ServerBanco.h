// The server mode for the benchmarks: a database of the throwaway
// PostgreSQL cluster (LIQ_PG_SERVER, LIQ_PG_PASSFILE, as the test command
// starts it) holding a local archive's server-side tables and rows, and an
// archive whose server-side tables are linked to it, as the program's user
// database is in the server mode.
#pragma once

#include "frame/Ambiente.h"
#include "network/PGModuloRete.h"
#include "platform/Dao.h"
#include "platform/Odbc.h"
#include "platform/TabelleCollegate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHash>
#include <QString>

#include <memory>

namespace ServerBanco {

inline bool Disponibile() { return !qEnvironmentVariable("LIQ_PG_SERVER").isEmpty(); }

inline std::unique_ptr<Odbc::Connessione> Connetti(const QString& database, const char* opzioni = "") {
    QFile f(qEnvironmentVariable("LIQ_PG_PASSFILE"));
    f.open(QIODevice::ReadOnly);
    const QString pw = QString::fromUtf8(f.readLine()).trimmed();
    const QString server = qEnvironmentVariable("LIQ_PG_SERVER");
    return Odbc::Connessione::Apri(QStringLiteral("driver={PostgreSQL ANSI};server=%1;port=%2;database=%3;Username=vruser;PWD={%4};%5")
                                       .arg(server.section(':', 0, 0), server.section(':', 1, 1), database, pw,
                                            QLatin1String(opzioni)));
}

// The tables the server mode keeps on the server, by the template's
// alignment rows.
inline QHash<QString, bool> LatoServer(const QString& modello) {
    auto m = Dao::Database::ApriSQLite(modello, {.soloLettura = true});
    QHash<QString, bool> r;
    for (auto rs = m->OpenRecordset(QStringLiteral("SELECT NomeTabella, TipoLavoro, Varnelo FROM DBAllinea")); !rs->Eof(); rs->MoveNext())
        if (!r.contains(rs->Testo("NomeTabella"))) r.insert(rs->Testo("NomeTabella"), rs->Numero("TipoLavoro") != 0 && rs->Numero("Varnelo") == 0);
    return r;
}

// The linked tables' connection to database `nome`, as the program opens
// it (no driver savepoint per statement): one connection, nothing of the
// benchmark's own.
inline void ImpostaCollegamento(const QString& nome) {
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"),
                                         std::shared_ptr<Odbc::Connessione>(Connetti(nome, Odbc::kSenzaSavepointPerIstruzione)));
}

// Database `nome` made anew with `locale`'s server-side tables and rows;
// the archive at `percorso` (a copy of the template) gets them linked.
inline std::unique_ptr<Dao::Database> Collega(const QString& modello, Dao::Database& locale, const QString& percorso,
                                              const QString& nome) {
    {
        auto admin = Connetti(QStringLiteral("postgres"));
        admin->Esegui(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(nome));
        admin->Esegui(QStringLiteral("CREATE DATABASE \"%1\"").arg(nome));
    }
    const QHash<QString, bool> lato = LatoServer(modello);
    auto server = Connetti(nome);
    {
        // The program's schema builder, on a run of its own whose template
        // is `modello`, fills the database with `locale`'s rows.
        QTemporaryDir radice;
        Ambiente ambiente(radice.path());
        QDir().mkpath(ambiente.CartellaProgramma);
        ambiente.ArchivioVuoto = modello;
        Ambiente::ImpostaCorrente(&ambiente);
        PGModuloRete costruttore;
        costruttore.CostruisciTabelle(*server, locale);
        Ambiente::ImpostaCorrente(nullptr);
    }
    server->Esegui(QStringLiteral("ANALYZE"));
    ImpostaCollegamento(nome);
    QFile::remove(percorso);
    QFile::copy(modello, percorso);
    QFile(percorso).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    auto db = Dao::Database::ApriSQLite(percorso);
    auto m = Dao::Database::ApriSQLite(modello, {.soloLettura = true});
    Dao::InTransazione(*db, [&] {
        for (const QString& t : m->NomiTabelle()) {
            if (!lato.value(t)) continue;
            db->Execute(QStringLiteral("DROP TABLE ") + Dao::Database::Identificatore(t));
            db->Execute(TabelleCollegate::Dichiarazione(t, QStringLiteral("BANCO"), m->Colonne(t), m->Indici(t)));
        }
    });
    return db;
}

}  // namespace ServerBanco
