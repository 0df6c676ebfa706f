// The school the settlement list is measured on, and the floor of its
// rebuild: 20-year careers (one monthly payroll run a month from 2004 to
// 2023, a service item and a pay-level item per staff member and run, a
// yearly contract ending on 30 June for two thirds of the staff, manual
// periods before 2004 for a quarter of them, state rows for half), so that
// a staff member brings one list row per school year of a broken career.
// bench_elenco and bench_elenco_finestra measure on it, so their figures
// compare.
#pragma once

#include "platform/Dao.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace ScuolaElenco {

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

// The floor of the rebuild, bare SQLite: the pay items and manual periods
// read in one ordered pass from the user archive, and `testate` list
// headers written to the work archive in one transaction with one prepared
// statement. The seconds taken.
inline double SQLiteNudo(const QString& utente, const QString& lavoro, qint64 testate) {
    sqlite3* u = nullptr;
    sqlite3* l = nullptr;
    sqlite3_open_v2(utente.toUtf8().constData(), &u, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(lavoro.toUtf8().constData(), &l);
    sqlite3_exec(l, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const auto inizio = std::chrono::steady_clock::now();
    sqlite3_stmt* leggi = nullptr;
    if (sqlite3_prepare_v2(u,
                           "SELECT Sviluppo.Kodip, 0, Sviluppo.Voce, Sviluppo.Segno, Sviluppo.KD1, REK2.Anno, REK2.Mese, "
                           "Sviluppo.FLIK, Sviluppo.NumVox FROM REK2 CROSS JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK "
                           "WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'C' AND REK2.Anno >= 1999 "
                           "AND Sviluppo.NumVox > 30 AND Sviluppo.NumVox < 70 "
                           "UNION ALL SELECT Kodip, 1, DX1, DX2, Ore, DX1, NumVox, rowid, 0 FROM LIQ WHERE TREK = 'M' "
                           "ORDER BY 1, 2, 6, 7, 8, 9",
                           -1, &leggi, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(u));
    sqlite3_exec(l, "BEGIN IMMEDIATE; DELETE FROM LIQ WHERE FLIK = 9999", nullptr, nullptr, nullptr);
    sqlite3_stmt* scrivi = nullptr;
    sqlite3_prepare_v2(l, "INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2) VALUES (?, 9999, 'LIQ', ?, ?, ?)", -1, &scrivi,
                       nullptr);
    qint64 scritte = 0, lette = 0;
    while (sqlite3_step(leggi) == SQLITE_ROW) {
        ++lette;
        if (scritte >= testate || lette % 8 != 0) continue;
        sqlite3_bind_int64(scrivi, 1, sqlite3_column_int64(leggi, 0));
        sqlite3_bind_int64(scrivi, 2, ++scritte);
        sqlite3_bind_text(scrivi, 3, "2004-09-01", -1, SQLITE_STATIC);
        sqlite3_bind_text(scrivi, 4, "2023-08-31", -1, SQLITE_STATIC);
        sqlite3_step(scrivi);
        sqlite3_reset(scrivi);
    }
    sqlite3_finalize(scrivi);
    sqlite3_finalize(leggi);
    sqlite3_exec(l, "COMMIT", nullptr, nullptr, nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    sqlite3_close(u);
    sqlite3_close(l);
    return s;
}

}  // namespace ScuolaElenco
