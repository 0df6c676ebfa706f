// The preparation of one settlement for careers of 1, 10 and 40 years, next
// to what bare SQLite takes to read what the preparation reads and write
// exactly the rows it writes: in one transaction on the same work archive
// (on the write-ahead log, as the program opens it), the rows of the
// earlier preparation deleted, every read statement the preparation ran on
// the work archive and, in one read transaction, on the salary archive
// (the settlement's header, services and absences; the pay tables,
// qualifications and IIS rows it priced by) run again with its values and
// stepped as far, recorded by SQLite during an untimed preparation, and the
// same rows, every column, inserted again with one prepared statement.
// Counters: "righe" (rows the preparation writes), "mesi",
// "x_sqlite" and "x_median", the preparation's time over that bare time,
// the bare path run after every preparation (mean over mean and median over
// median of the same repetitions).
//
// The career is generated: a yearly 18-hour contract from September to
// August with the seniority growing each year, a second 12-hour service from
// mid-January to mid-February (the hours cap and the per-day prorating), a
// three-day absence in November and a one-day absence in March.
#include "ArchiviBanco.h"
#include "RegistroSQLite.h"
#include "ServerBanco.h"
#include "calc/Preparazione.h"
#include "platform/Dao.h"
#include "staff/DataTesto.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using Orologio = std::chrono::steady_clock;

using ArchiviBanco::ArchivioModello;
using ArchiviBanco::Copia;
using ArchiviBanco::Righe;

// Pay tables for level 7 in every band, the qualification and the IIS.
void TabelleUtente(Dao::Database& u) {
    Dao::InTransazione(u, [&] {
        u.Execute("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('D7', 'Docente', '7', '1')");
        const char* tabelle[] = {"ParCCNL_2003", "ParCCNL_2005", "ParCCNL_2007", "ParCCNL_2008", "ParCCNL_2009",
                                 "ParCCNL",      "ParCCNL_2016", "ParCCNL_2018"};
        const int fasce[] = {0, 3, 9, 15, 21, 28, 35};
        for (int b = 0; b < 7; ++b) {
            u.Execute("INSERT INTO ParCCNL_Lire (Livello, Anni, Importo1, Importo2, Importo3, Importo4) "
                      "VALUES ('7', ?, ?, 50000, 0, ?)",
                      {fasce[b], 12 * (2090000.0 + 1000 * b), 12 * (2190000.0 + 1000 * b)});
            for (int t = 0; t < 8; ++t) {
                const double mese = 1190.0 + 100 * t + b;
                u.Execute(QStringLiteral("INSERT INTO %1 (Livello, Anni, Importo1, Importo2, Importo3, Importo4) "
                                         "VALUES ('7', ?, ?, ?, ?, ?)")
                              .arg(QString::fromLatin1(tabelle[t])),
                          {fasce[b], 12 * mese, 10.0 * (t + 1), 20.0 * (t + 1), 12 * (mese + 50)});
            }
        }
        u.Execute("UPDATE ParCCNL_2016 SET IVC = 420, PEREQ = 1");
        u.Execute("UPDATE ParCCNL_2018 SET IVC = 480, PEREQ = 1, cia = 2280");
        u.Execute("INSERT INTO ParIIS (IIS7) VALUES (540)");
    });
}

// The case of a career of `anni` school years ending on 31 August 2021.
void Carriera(Dao::Database& liq, int anni) {
    const int primo = 2021 - anni;
    auto data = [](int g, int m, int a) { return DataTesto::PerColonna(QDate(a, m, g)); };
    Dao::InTransazione(liq, [&] {
        liq.Execute("DELETE FROM LIQ");
        liq.Execute("INSERT INTO LIQ (FLIK, TREK, NumVox, DX1, DX2) VALUES (2, 'LIQ', 1, ?, ?)",
                    {data(1, 9, primo), data(31, 8, 2021)});
        for (int a = primo; a < 2021; ++a) {
            const QString serv = QStringLiteral(
                "INSERT INTO LIQ (FLIK, TREK, NumVox, DX1, DX2, Ore, S2, S3, KD5) VALUES (2, 'Serv', 1, ?, ?, ?, '7', 'D7', ?)");
            liq.Execute(serv, {data(1, 9, a), data(31, 8, a + 1), 18, a - primo});
            liq.Execute(serv, {data(15, 1, a + 1), data(15, 2, a + 1), 12, a - primo});
            liq.Execute("INSERT INTO LIQ (FLIK, TREK, DX1, DX2, S1) VALUES (2, 'Ass', ?, ?, '01')", {data(10, 11, a), data(12, 11, a)});
            liq.Execute("INSERT INTO LIQ (FLIK, TREK, DX1, DX2, S1) VALUES (2, 'Ass', ?, ?, 'V')", {data(5, 3, a + 1), data(5, 3, a + 1)});
        }
    });
}

// Every connection the program opens from here on can be recorded.
const bool kRegistro = (RegistroSQLite::Installa(), true);

// What the preparation read: on the work archive and on the salary archive.
struct LettureFatte {
    RegistroSQLite::Registrazione lavoro, utente;
};

// Bare SQLite: the preparation's reads run again (the salary archive's in
// one read transaction), its rows deleted and written again, in one
// transaction on the work archive, with the journal settings the program
// uses.
double SQLiteNudo(const QString& percorso, const QString& percorsoUtente, const Righe& righe, const LettureFatte& letture) {
    sqlite3* db = nullptr;
    sqlite3* u = nullptr;
    if (sqlite3_open(percorso.toUtf8().constData(), &db) != SQLITE_OK ||
        sqlite3_open_v2(percorsoUtente.toUtf8().constData(), &u, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open");
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    RegistroSQLite::ConFunzioniDelProgramma(db);
    RegistroSQLite::ConFunzioniDelProgramma(u);
    const std::string sql = righe.Inserimento();
    const auto inizio = Orologio::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "DELETE FROM LIQ WHERE FLIK >= 3", nullptr, nullptr, nullptr);
    RegistroSQLite::RileggiTutto(db, letture.lavoro.letture);
    sqlite3_exec(u, "BEGIN", nullptr, nullptr, nullptr);
    RegistroSQLite::RileggiTutto(u, letture.utente.letture);
    sqlite3_exec(u, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    for (const auto& r : righe.valori) {
        for (size_t i = 0; i < r.size(); ++i) sqlite3_bind_value(st, static_cast<int>(i) + 1, r[i]);
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    const double s = std::chrono::duration<double>(Orologio::now() - inizio).count();
    sqlite3_close(db);
    sqlite3_close(u);
    return s;
}

struct Banco {
    QTemporaryDir dir;
    std::unique_ptr<Dao::Database> user, liq;
    QString percorsoLIQ, percorsoUtente;
    Righe righe;
    LettureFatte letture;
    qint64 mesi = 0;

    explicit Banco(int anni) {
        (void)kRegistro;
        percorsoUtente = Copia(dir, QStringLiteral("ArkPaxo.mdb"));
        user = Dao::Database::ApriSQLite(percorsoUtente);
        percorsoLIQ = Copia(dir, QStringLiteral("LIQ.mdb"));
        // The work archive as the program opens it.
        Dao::ModoApertura modo;
        modo.registroWal = true;
        liq = Dao::Database::ApriSQLite(percorsoLIQ, modo);
        TabelleUtente(*user);
        Carriera(*liq, anni);
        if (!Preparazione::RilevazioneDati(*user, *liq, 1)) throw std::runtime_error("preparation failed");
        {
            // A second preparation, as every measured one runs: what it reads.
            RegistroSQLite::Registra registra({{percorsoLIQ, &letture.lavoro}, {percorsoUtente, &letture.utente}});
            if (!Preparazione::RilevazioneDati(*user, *liq, 1)) throw std::runtime_error("preparation failed");
        }
        ArchiviBanco::Leggi(percorsoLIQ, "FLIK >= 3", righe);
        mesi = Dao::InteroDi(liq->Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'Retr'"));
    }
};

void BM_Preparazione(benchmark::State& state) {
    const int anni = static_cast<int>(state.range(0));
    Banco b(anni);
    // The bare path runs once after every preparation: "x_sqlite" is the
    // mean over the mean, "x_median" the median over the median, of the
    // same repetitions.
    std::vector<double> misurati, nudi;
    for (auto _ : state) {
        const auto inizio = Orologio::now();
        if (!Preparazione::RilevazioneDati(*b.user, *b.liq, 1)) state.SkipWithError("preparation failed");
        const double t = std::chrono::duration<double>(Orologio::now() - inizio).count();
        misurati.push_back(t);
        state.SetIterationTime(t);
        nudi.push_back(SQLiteNudo(b.percorsoLIQ, b.percorsoUtente, b.righe, b.letture));
    }
    auto somma = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    auto mediana = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["righe"] = static_cast<double>(b.righe.valori.size());
    state.counters["mesi"] = static_cast<double>(b.mesi);
    state.counters["letture"] = static_cast<double>(b.letture.lavoro.letture.size() + b.letture.utente.letture.size());
    state.counters["sqlite_ms"] = nudi.empty() ? 0 : somma(nudi) / static_cast<double>(nudi.size()) * 1000;
    state.counters["x_sqlite"] = somma(nudi) > 0 ? somma(misurati) / somma(nudi) : 0;
    state.counters["x_median"] = mediana(nudi) > 0 ? mediana(misurati) / mediana(nudi) : 0;
}
BENCHMARK(BM_Preparazione)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same preparation in the server mode: the user database's tables are
// linked to a PostgreSQL database of the test cluster (the work archive
// stays local, as on every computer). "x_locale" is its time over the
// stand-alone preparation of the same career, run after every server one
// (mean over mean of the same repetitions).
void BM_PreparazioneServer(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no PostgreSQL cluster: LIQ_PG_SERVER not set");
        return;
    }
    const int anni = static_cast<int>(state.range(0));
    Banco b(anni);
    auto collegato = ServerBanco::Collega(ArchivioModello(), *b.user, b.dir.filePath(QStringLiteral("Collegato.mdb")),
                                          QStringLiteral("LIQBENCH"));
    auto preparazione = [&](Dao::Database& utente) {
        const auto inizio = Orologio::now();
        if (!Preparazione::RilevazioneDati(utente, *b.liq, 1)) state.SkipWithError("preparation failed");
        return std::chrono::duration<double>(Orologio::now() - inizio).count();
    };
    // One untimed round first; then the stand-alone preparation after every
    // server one: mean over mean of the same repetitions.
    preparazione(*collegato);
    preparazione(*b.user);
    double totale = 0, locale = 0;
    for (auto _ : state) {
        totale += preparazione(*collegato);
        locale += preparazione(*b.user);
    }
    state.counters["locale_ms"] = locale / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) * 1000;
    state.counters["x_locale"] = locale > 0 ? totale / locale : 0;
    collegato->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
}
BENCHMARK(BM_PreparazioneServer)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// The bare-SQLite figure on its own, for the same career lengths.
void BM_SQLiteNudo(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const double s = SQLiteNudo(b.percorsoLIQ, b.percorsoUtente, b.righe, b.letture);
        state.SetIterationTime(s);
    }
    state.counters["righe"] = static_cast<double>(b.righe.valori.size());
}
BENCHMARK(BM_SQLiteNudo)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
