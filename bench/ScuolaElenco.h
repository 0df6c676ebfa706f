// The school the settlement list is measured on, and the floor of its
// rebuild: 20-year careers (one monthly payroll run a month from 2004 to
// 2023, a service item and a pay-level item per staff member and run, a
// yearly contract ending on 30 June for two thirds of the staff, manual
// periods before 2004 for a quarter of them, state rows for half), so that
// a staff member brings one list row per school year of a broken career.
// bench_elenco and bench_elenco_finestra measure on it, so their figures
// compare. Every connection opened after this header's static set-up can
// be recorded for the rebuild's floor.
#pragma once

#include "RegistroSQLite.h"
#include "platform/Dao.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ScuolaElenco {

inline const bool kRegistroInstallato = (RegistroSQLite::Installa(), true);

// A fresh archive from the template's schema scripts.
inline std::unique_ptr<Dao::Database> DaModello(const QString& percorso) {
    QFile::remove(percorso);
    auto db = Dao::Database::ApriSQLite(percorso, {.crea = true});
    const QDir schema(QStringLiteral(LIQ_SOURCE_DIR "/data/archivio"));
    for (const QString& f : schema.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile file(schema.filePath(f));
        if (!file.open(QIODevice::ReadOnly)) continue;
        db->EseguiScript(QString::fromUtf8(file.readAll()));
    }
    return db;
}

inline void Scuola(Dao::Database& db, int personale) {
    Dao::InTransazione(db, [&] {
        db.Execute(QStringLiteral(R"(
            INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort)
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
            SELECT i, i, 'DIPENDENTE ' || i, 'DIPENDENTE' || substr('0000' || i, -4) FROM n)"),
                   {personale});
        db.Execute(QStringLiteral(R"(
            INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione)
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 240)
            SELECT i, 77, 'C', '3', 2004 + (i - 1) / 12, (i - 1) % 12 + 1, 2004 + (i - 1) / 12, (i - 1) % 12 + 1,
                   'Elaborazione ' || i FROM n)"));
        // A yearly contract per school year: to 31 August for a third of the
        // staff, to 30 June (no runs in July and August) for the others.
        db.Execute(QStringLiteral(R"(
            INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3)
            SELECT r.FLIK, a.Codice, 31,
                   '01/09/' || (CASE WHEN r.Mese >= 9 THEN r.Anno ELSE r.Anno - 1 END),
                   (CASE WHEN a.Codice % 3 = 0 THEN '31/08/' ELSE '30/06/' END) || (CASE WHEN r.Mese >= 9 THEN r.Anno + 1 ELSE r.Anno END),
                   18, 0, 100
            FROM REK2 r, Anagrafe a WHERE a.Codice % 3 = 0 OR r.Mese NOT IN (7, 8))"));
        db.Execute(QStringLiteral(R"(
            INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1)
            SELECT s.FLIK, s.Kodip, 980, '7', '', 0 FROM Sviluppo s WHERE s.NumVox = 31)"));
        // Manual periods 1998-2003 for a quarter of the staff.
        db.Execute(QStringLiteral(R"(
            INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1)
            WITH RECURSIVE y(n) AS (SELECT 1998 UNION ALL SELECT n + 1 FROM y WHERE n < 2002)
            SELECT a.Codice, 0, 'M', y.n - 1997, y.n || '-09-01', (y.n + 1) || '-06-30', 18, 1
            FROM Anagrafe a, y WHERE a.Codice % 4 = 0)"));
        db.Execute(QStringLiteral(R"(
            INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2, S1, Nota)
            SELECT Codice, 0, 'Stampato', '2010-09-01', '2011-06-30', '01/07/2011', 'A' FROM Anagrafe WHERE Codice % 2 = 0)"));
    });
}

// The work archive as the program opens it.
inline std::unique_ptr<Dao::Database> Lavoro(const QString& percorso) {
    DaModello(percorso)->Close();
    Dao::ModoApertura modo;
    modo.registroWal = true;
    return Dao::Database::ApriSQLite(percorso, modo);
}

// What one rebuild did to the two archives, recorded by SQLite during an
// untimed rebuild (RegistroSQLite): its reads of the salary archive and of
// the work archive, every row it inserted in the work archive, and the
// definitions of the work tables and indexes it made again.
struct RicostruzioneRegistrata {
    RegistroSQLite::Registrazione utente, lavoro;
    std::vector<std::string> tabelle, definizioni, indici;
};

// Records the rebuild `ricostruisci` runs on the archives at `utente` and
// `lavoro` into `r`.
template <typename F>
void RegistraRicostruzione(const QString& utente, const QString& lavoro, RicostruzioneRegistrata& r, F&& ricostruisci) {
    RegistroSQLite::Installa();
    r.utente.Svuota();
    r.lavoro.Svuota();
    {
        RegistroSQLite::Registra registra({{utente, &r.utente}, {lavoro, &r.lavoro}});
        ricostruisci();
    }
    r.tabelle.clear();
    r.definizioni.clear();
    r.indici.clear();
    for (const auto& i : r.lavoro.inserimenti)
        if (i.tabella != "LIQ" && std::find(r.tabelle.begin(), r.tabelle.end(), i.tabella) == r.tabelle.end()) r.tabelle.push_back(i.tabella);
    sqlite3* l = nullptr;
    sqlite3_open_v2(lavoro.toUtf8().constData(), &l, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(l, "SELECT type, sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL ORDER BY type DESC", -1, &st, nullptr);
    for (const std::string& t : r.tabelle) {
        sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::string tipo = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            (tipo == "table" ? r.definizioni : r.indici).emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(l);
}

// The floor of the rebuild, bare SQLite doing what the rebuild recorded in
// `r` did: in one transaction on the work archive, the list's earlier
// headers deleted, the work tables it makes dropped and made again, every
// read it ran on the salary archive run again (in one read transaction)
// and every row it inserted written again in its order, with one prepared
// statement per table; then the work archive's reads run again, the
// indexes made and the list's scratch rows deleted as the rebuild leaves
// them. The seconds taken.
inline double SQLiteNudo(const QString& utente, const QString& lavoro, const RicostruzioneRegistrata& r) {
    sqlite3* u = nullptr;
    sqlite3* l = nullptr;
    sqlite3_open_v2(utente.toUtf8().constData(), &u, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(lavoro.toUtf8().constData(), &l);
    // The caches the rebuild works with: the work archive's as the program
    // opens it, the salary archive's as the rebuild raises it for its sort.
    sqlite3_exec(l, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    sqlite3_exec(u, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr);
    RegistroSQLite::ConFunzioniDelProgramma(u);
    RegistroSQLite::ConFunzioniDelProgramma(l);
    auto esegui = [l](const std::string& sql) {
        if (sqlite3_exec(l, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(l));
    };
    const auto inizio = std::chrono::steady_clock::now();
    esegui("BEGIN IMMEDIATE");
    esegui("DELETE FROM LIQ WHERE FLIK = 9999");
    for (const std::string& t : r.tabelle) esegui("DROP TABLE IF EXISTS \"" + t + "\"");
    for (const std::string& d : r.definizioni) esegui(d);
    sqlite3_exec(u, "BEGIN", nullptr, nullptr, nullptr);
    RegistroSQLite::RileggiTutto(u, r.utente.letture);
    sqlite3_exec(u, "COMMIT", nullptr, nullptr, nullptr);
    RegistroSQLite::RiscriviTutto(l, r.lavoro.inserimenti);
    for (const std::string& i : r.indici) esegui(i);
    RegistroSQLite::RileggiTutto(l, r.lavoro.letture);
    esegui("DELETE FROM ABC WHERE TREK <> 'X'");
    esegui("COMMIT");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    sqlite3_close(u);
    sqlite3_close(l);
    return s;
}

}  // namespace ScuolaElenco
