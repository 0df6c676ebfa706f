// The pension-fund (O.P.) rebuild of all staff (FabbisognoOP::
// RicostruisciServiziTutti) on a generated school of 300 and 1,000 staff
// with 24 years of monthly payroll runs (September 1997 to August 2021).
//
// Counters:
// - BM_RicostruzioneOP: "floor_ms" and "x_floor", the floor timed after
//   every rebuild (mean over mean of the same repetitions): bare SQLite
//   reading the items the rebuild reads (service lines, items 980 and 510
//   and absences of the ordinary runs from 1999, run by run in run order,
//   the exclusions, the absence codes) from the salary archive, then on the
//   work archive (write-ahead log, as the program opens it) deleting the
//   earlier rows and writing the same rows, every column, with one prepared
//   statement in one transaction. "righe" the rows written, "voci" the
//   salary archive's items.
// - BM_RicostruzioneOPCondivisa: the rebuild while another connection
//   commits a small change to the salary archive every 20 ms, as another
//   computer of the file-share mode does; "attesa_max_ms" is the longest
//   that commit waited for the rebuild's read lock.
// - BM_RicostruzioneOPServer: the same rebuild with the salary archive's
//   tables linked to a database of the test cluster; "x_locale" its time
//   over the stand-alone rebuild's in the same repetitions, "istruzioni"
//   the statements sent to the server and "righe_server" the rows that
//   came back, per rebuild.
#include "ArchiviBanco.h"
#include "ServerBanco.h"

#include "calc/FabbisognoOP.h"
#include "platform/Dao.h"
#include "staff/FamiglieLavoro.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Orologio = std::chrono::steady_clock;

double SecondiDa(Orologio::time_point inizio) { return std::chrono::duration<double>(Orologio::now() - inizio).count(); }

using ArchiviBanco::ArchivioModello;
using ArchiviBanco::Copia;
using ArchiviBanco::Righe;

// The school: staff member k is hired in the school year 1997 + k % 12 and
// paid in every monthly run from then on: three pay items, the level (981)
// and the base pay that tells the position (980, in lire until 2001), the
// school year's 18-hour contract line repeated by every run of the year,
// the O.P. withheld (510) from 2005 for half of the staff, a 12-hour
// substitution in January for a third, and for a seventh an absence-only
// item in November with its absence items. A yearly competence run, the
// runs before 1999 and a few exclusions are there to be left out.
void Scuola(Dao::Database& u, int personale) {
    Dao::InTransazione(u, [&] {
        u.Execute(QStringLiteral(R"(
            INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort)
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
            SELECT i, i, 'DIPENDENTE ' || i, 'DIPENDENTE' || substr('0000' || i, -4) FROM n)"),
                  {personale});
        u.Execute(QStringLiteral(R"(
            INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione)
            WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 287)
            SELECT 1001 + k, 77, 'C', '3', 1997 + (8 + k) / 12, (8 + k) % 12 + 1, 1997 + (8 + k) / 12, (8 + k) % 12 + 1,
                   'Mensile ' || k FROM n)"));
        u.Execute(QStringLiteral(R"(
            INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione)
            WITH RECURSIVE n(a) AS (SELECT 1998 UNION ALL SELECT a + 1 FROM n WHERE a < 2020)
            SELECT 5000 + a - 1997, 77, 'CU', '3', a, 12, a, 6, 'Competenze ' || a FROM n)"));
        // Each staff member's paid runs with the run's school year.
        u.Execute(QStringLiteral(R"(
            CREATE TEMP TABLE Pagati AS
            SELECT r.FLIK AS FLIK, r.Mese AS Mese, r.TipFlik AS Tipo, a.Codice AS Kodip,
                   CASE WHEN r.Mese >= 9 THEN r.Anno ELSE r.Anno - 1 END AS Sy, r.Anno AS Anno
            FROM REK2 r, Anagrafe a
            WHERE (CASE WHEN r.Mese >= 9 THEN r.Anno ELSE r.Anno - 1 END) >= 1997 + a.Codice % 12
              AND (r.TipFlik = 'C' OR a.Codice % 10 = 0))"));
        const char* voci[] = {
            // pay items
            "SELECT FLIK, Kodip, v.n, NULL, NULL, 1234.5, 0, 0, NULL FROM Pagati, (SELECT 1 AS n UNION ALL SELECT 100 UNION ALL "
            "SELECT 200) v WHERE Tipo = 'C'",
            "SELECT FLIK, Kodip, 981, '7', NULL, 0, 0, 0, NULL FROM Pagati WHERE Tipo = 'C'",
            "SELECT FLIK, Kodip, 980, NULL, NULL, 0, 0, CASE WHEN Anno < 2002 THEN (CASE WHEN Kodip % 5 = 1 THEN 1001560 ELSE 1042299 END) "
            "ELSE (CASE WHEN Kodip % 5 = 1 THEN 517.26 ELSE 538.30 END) END, 'D7' FROM Pagati WHERE Tipo = 'C'",
            // the contract line, in every run of the school year (competence runs too)
            "SELECT FLIK, Kodip, 31, printf('01/09/%04d', Sy), printf('31/08/%04d', Sy + 1), 18, 0, 100, NULL FROM Pagati",
            "SELECT FLIK, Kodip, 32, printf('15/01/%04d', Sy + 1), printf('15/02/%04d', Sy + 1), 12, 0, 100, NULL FROM Pagati "
            "WHERE Tipo = 'C' AND Mese = 1 AND Kodip % 3 = 0",
            "SELECT FLIK, Kodip, 510, NULL, NULL, 0, 0, 55.5, NULL FROM Pagati WHERE Tipo = 'C' AND Anno >= 2005 AND Kodip % 2 = 0",
            // an absence-only item and the absences of the run
            "SELECT FLIK, Kodip, 40, NULL, NULL, 0, 3, 0, NULL FROM Pagati WHERE Tipo = 'C' AND Mese = 11 AND Kodip % 7 = 0",
            "SELECT FLIK, Kodip, 5, printf('10/11/%04d', Sy), printf('12/11/%04d', Sy), 0, 0, 0, '01' FROM Pagati "
            "WHERE Tipo = 'C' AND Mese = 11 AND Kodip % 7 = 0",
            "SELECT FLIK, Kodip, 6, printf('20/11/%04d', Sy), NULL, 0, 0, 0, 'MAL' FROM Pagati "
            "WHERE Tipo = 'C' AND Mese = 11 AND Kodip % 14 = 0",
        };
        // Written run by run, staff member by staff member, as the payroll
        // writes them: a run's items lie together in the file.
        u.Execute(QStringLiteral("CREATE TEMP TABLE Voci (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3, Nota)"));
        for (const char* v : voci) u.Execute(QStringLiteral("INSERT INTO temp.Voci ") + QLatin1String(v));
        u.Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD2, KD3, Nota) "
                                 "SELECT * FROM temp.Voci ORDER BY FLIK, Kodip, NumVox"));
        u.Execute(QStringLiteral("DROP TABLE temp.Voci"));
        u.Execute(QStringLiteral("DROP TABLE temp.Pagati"));
        u.Execute(QStringLiteral("INSERT INTO TabAste (StCode1, StDesc, CodiceInpdap) VALUES ('01', 'Assenza', '05')"));
        u.Execute(QStringLiteral(
            "INSERT INTO LIQ (Kodip, FLIK, TREK) SELECT Codice, (SELECT FLIK FROM REK2 WHERE Anno = 2010 AND Mese = 1 AND TipFlik = 'C'), 'E' "
            "FROM Anagrafe WHERE Codice % 50 = 0"));
    });
    u.Execute(QStringLiteral("ANALYZE"));
}

// The floor: the items read run by run with one prepared statement, the
// rows written in one transaction, each archive on its own connection kept
// open between repetitions as the program keeps its own.
class Pavimento {
public:
    Pavimento(const QString& utente, const QString& lavoro, const Righe& righe) : righe_(righe) {
        if (sqlite3_open_v2(utente.toUtf8().constData(), &u_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_open(lavoro.toUtf8().constData(), &l_) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        // The work archive as the program runs it: write-ahead log, normal sync.
        sqlite3_exec(l_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        runs_ = prepara(u_, "SELECT FLIK FROM REK2 WHERE KodEla = 77 AND TipFlik = 'C' AND Anno >= 1999 ORDER BY Anno, Mese, FLIK");
        voci_ = prepara(u_,
                        "SELECT Kodip, NumVox, Voce, Segno, KD1, KD2, KD3, Nota FROM Sviluppo WHERE FLIK = ? "
                        "AND ((NumVox > 30 AND NumVox < 70) OR (NumVox >= 5 AND NumVox <= 8) OR NumVox = 510 OR NumVox = 980) "
                        "ORDER BY Kodip, NumVox");
        esclusi_ = prepara(u_, "SELECT Kodip, FLIK FROM LIQ WHERE TREK = 'E'");
        codici_ = prepara(u_, "SELECT StCode1, CodiceInpdap FROM TabAste");
        scrivi_ = prepara(l_, righe.Inserimento().c_str());
    }
    ~Pavimento() {
        for (sqlite3_stmt* s : {runs_, voci_, esclusi_, codici_, scrivi_}) sqlite3_finalize(s);
        sqlite3_close(u_);
        sqlite3_close(l_);
    }
    Pavimento(const Pavimento&) = delete;
    Pavimento& operator=(const Pavimento&) = delete;

    double Esegui() {
        const auto inizio = Orologio::now();
        qint64 letti = 0;
        auto leggi = [&letti](sqlite3_stmt* s) {
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c) letti += sqlite3_column_bytes(s, c);
            sqlite3_reset(s);
        };
        sqlite3_exec(u_, "BEGIN", nullptr, nullptr, nullptr);
        std::vector<sqlite3_int64> runs;
        while (sqlite3_step(runs_) == SQLITE_ROW) runs.push_back(sqlite3_column_int64(runs_, 0));
        sqlite3_reset(runs_);
        for (const sqlite3_int64 run : runs) {
            sqlite3_bind_int64(voci_, 1, run);
            leggi(voci_);
        }
        leggi(esclusi_);
        leggi(codici_);
        sqlite3_exec(u_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(l_, "BEGIN IMMEDIATE; DELETE FROM LIQ WHERE FLIK = 9997", nullptr, nullptr, nullptr);
        for (const auto& r : righe_.valori) {
            for (size_t i = 0; i < r.size(); ++i) sqlite3_bind_value(scrivi_, static_cast<int>(i) + 1, r[i]);
            if (sqlite3_step(scrivi_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(l_));
            sqlite3_reset(scrivi_);
        }
        if (sqlite3_exec(l_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(l_));
        benchmark::DoNotOptimize(letti);
        return SecondiDa(inizio);
    }

private:
    static sqlite3_stmt* prepara(sqlite3* db, const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        return st;
    }
    const Righe& righe_;
    sqlite3* u_ = nullptr;
    sqlite3* l_ = nullptr;
    sqlite3_stmt *runs_ = nullptr, *voci_ = nullptr, *esclusi_ = nullptr, *codici_ = nullptr, *scrivi_ = nullptr;
};

// The salary archive opened as the program opens a user database
// (rollback journal), the work archive on the write-ahead log.
struct Banco {
    QTemporaryDir dir;
    QString percorsoUtente, percorsoLavoro;
    std::unique_ptr<Dao::Database> user, liq;
    Righe righe;
    qint64 voci = 0;

    explicit Banco(int personale) {
        percorsoUtente = Copia(dir, QStringLiteral("ArkPaxo.mdb"));
        percorsoLavoro = Copia(dir, QStringLiteral("LIQ.mdb"));
        user = Dao::Database::ApriSQLite(percorsoUtente);
        liq = Dao::Database::ApriSQLite(percorsoLavoro, {.registroWal = true});
        Scuola(*user, personale);
        voci = Dao::InteroDi(user->Scalare(QStringLiteral("SELECT COUNT(*) FROM Sviluppo")));
        // The first rebuild, untimed, gives the rows the floor writes.
        FabbisognoOP::RicostruisciServiziTutti(*user, *liq);
        static_assert(FamiglieLavoro::ServiziTuttiOP == 9997, "the floor deletes and reads that family");
        ArchiviBanco::Leggi(percorsoLavoro, "FLIK = 9997", righe);
        if (righe.valori.empty()) throw std::runtime_error("the rebuild wrote no rows");
    }
};

void BM_RicostruzioneOP(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    Pavimento pavimento(b.percorsoUtente, b.percorsoLavoro, b.righe);
    double misurato = 0, nudo = 0;
    for (auto _ : state) {
        const auto inizio = Orologio::now();
        FabbisognoOP::RicostruisciServiziTutti(*b.user, *b.liq);
        const double t = SecondiDa(inizio);
        misurato += t;
        state.SetIterationTime(t);
        nudo += pavimento.Esegui();
    }
    state.counters["righe"] = static_cast<double>(b.righe.valori.size());
    state.counters["voci"] = static_cast<double>(b.voci);
    state.counters["floor_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_floor"] = nudo > 0 ? misurato / nudo : 0;
}
BENCHMARK(BM_RicostruzioneOP)->Arg(300)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Another computer of the file-share mode: a small change of the salary
// archive committed every 20 ms on its own connection, each commit timed
// from its start (it waits while a reader holds the archive's read lock).
class AltroComputer {
public:
    explicit AltroComputer(const QString& percorso) : percorso_(percorso.toUtf8()) {
        filo_ = std::thread([this] { gira(); });
    }
    ~AltroComputer() { Ferma(); }
    AltroComputer(const AltroComputer&) = delete;
    AltroComputer& operator=(const AltroComputer&) = delete;

    // Stops after the commit in progress, which may still be waiting.
    void Ferma() {
        ferma_ = true;
        if (filo_.joinable()) filo_.join();
    }
    double AttesaMassima() const { return attesaMassima_.load(); }
    int Scritture() const { return scritture_.load(); }

private:
    void gira() {
        sqlite3* db = nullptr;
        if (sqlite3_open(percorso_.constData(), &db) != SQLITE_OK) return;
        // The program's wait for another computer's lock.
        sqlite3_busy_timeout(db, 5000);
        while (!ferma_) {
            const auto inizio = Orologio::now();
            const bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE Anagrafe SET StDesc = StDesc WHERE Codice = 1; COMMIT", nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
            if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            const double s = SecondiDa(inizio);
            if (s > attesaMassima_.load()) attesaMassima_ = s;
            if (ok) ++scritture_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sqlite3_close(db);
    }
    QByteArray percorso_;
    std::atomic<bool> ferma_{false};
    std::atomic<double> attesaMassima_{0};
    std::atomic<int> scritture_{0};
    std::thread filo_;
};

void BM_RicostruzioneOPCondivisa(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    double attesa = 0;
    int scritture = 0;
    for (auto _ : state) {
        AltroComputer altro(b.percorsoUtente);
        FabbisognoOP::RicostruisciServiziTutti(*b.user, *b.liq);
        altro.Ferma();
        attesa = std::max(attesa, altro.AttesaMassima());
        scritture += altro.Scritture();
    }
    state.counters["attesa_max_ms"] = attesa * 1000;
    state.counters["scritture"] = scritture;
}
BENCHMARK(BM_RicostruzioneOPCondivisa)->Arg(300)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_RicostruzioneOPServer(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no PostgreSQL cluster: LIQ_PG_SERVER not set");
        return;
    }
    Banco b(static_cast<int>(state.range(0)));
    auto collegato = ServerBanco::Collega(ArchivioModello(), *b.user, b.dir.filePath(QStringLiteral("Collegato.mdb")),
                                          QStringLiteral("LIQBENCHOP"));
    FabbisognoOP::RicostruisciServiziTutti(*collegato, *b.liq);   // warm
    double server = 0, locale = 0;
    quint64 istruzioni = 0, righe = 0;
    for (auto _ : state) {
        const quint64 primaIstruzioni = TabelleCollegate::IstruzioniInviate();
        const quint64 primaRighe = TabelleCollegate::RigheRicevute();
        auto inizio = Orologio::now();
        FabbisognoOP::RicostruisciServiziTutti(*collegato, *b.liq);
        server += SecondiDa(inizio);
        istruzioni = TabelleCollegate::IstruzioniInviate() - primaIstruzioni;
        righe = TabelleCollegate::RigheRicevute() - primaRighe;
        inizio = Orologio::now();
        FabbisognoOP::RicostruisciServiziTutti(*b.user, *b.liq);
        locale += SecondiDa(inizio);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["server_ms"] = server / n * 1000;
    state.counters["locale_ms"] = locale / n * 1000;
    state.counters["x_locale"] = locale > 0 ? server / locale : 0;
    state.counters["istruzioni"] = static_cast<double>(istruzioni);
    state.counters["righe_server"] = static_cast<double>(righe);
    collegato->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
}
BENCHMARK(BM_RicostruzioneOPServer)->Arg(300)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
