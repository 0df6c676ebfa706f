// The INPS collection of one staff member with a career of 1, 10 and 40
// school years of monthly payroll runs, next to what bare SQLite takes to
// do what the collection did, recorded by SQLite during an untimed one
// (RegistroSQLite): every read of the salary archive (the run items, the
// exclusions, the manual periods, the qualifications, the absence codes)
// and of the work archive run again, and the same ABC and ABC3 rows
// written with one prepared statement each, in one transaction. Counters:
// "voci" (the career's run items), "letture" (the reads recorded),
// "righe_abc", "righe_abc3", "sqlite_ms" and "x_sqlite", the collection's
// mean time over the bare one's, the bare path run once after every
// measured collection. The work archive is opened as the program opens it
// (write-ahead log).
//
// Two collections: the full one for the INPS forms (runs from 2011 on, the
// exclusions, the manual periods, the months) and the whole career (every
// year's runs, then the months of all of them).
//
// The career is generated: one monthly run per month, each carrying items
// 981 and 980 (level "7", qualification "D7") and the school year's 18-hour
// line (repeated by every run of the year: one row), a 12-hour line from
// mid-January to mid-February in the January run, and a three-day absence
// in the November run.
#include "ArchiviBanco.h"
#include "ArchivioScuola.h"
#include "RegistroSQLite.h"
#include "ServerBanco.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "platform/Dao.h"
#include "platform/DaoDiretto.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using Orologio = std::chrono::steady_clock;
constexpr int kKodip = 1;

using ArchiviBanco::Copia;

QString Giorno(int g, int m, int a) { return QDate(a, m, g).toString(QStringLiteral("dd/MM/yyyy")); }

// Monthly runs of `anni` school years ending in August 2021.
qint64 Carriera(Dao::Database& u, int anni) {
    qint64 voci = 0;
    int flik = 1000;
    auto voce = [&](int numVox, const QVariant& v, const QVariant& s, double kd1, double kd3, const QVariant& nota) {
        u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {flik, kKodip, numVox, v, s, kd1, kd3, nota});
        ++voci;
    };
    for (int a = 2021 - anni; a < 2021; ++a) {
        for (int i = 0; i < 12; ++i) {
            const int mese = (8 + i) % 12 + 1, anno = mese >= 9 ? a : a + 1;
            ++flik;
            u.Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                      "VALUES (?, 77, 'C', '3', ?, ?, ?, ?, 'Run')",
                      {flik, anno, mese, anno, mese});
            voce(981, QStringLiteral("7"), QString(), 0, 0, QString());
            voce(980, QString(), QString(), 0, 0, QStringLiteral("D7"));
            voce(31, Giorno(1, 9, a), Giorno(31, 8, a + 1), 18, 100, QString());
            if (mese == 1) voce(32, Giorno(15, 1, anno), Giorno(15, 2, anno), 12, 100, QString());
            if (mese == 11) voce(5, Giorno(10, 11, anno), Giorno(12, 11, anno), 0, 0, QStringLiteral("01"));
        }
    }
    return voci;
}

// Every connection the program opens from here on can be recorded.
const bool kRegistro = (RegistroSQLite::Installa(), true);

// What a collection did, recorded by SQLite during an untimed one: its
// reads of the salary archive (the run items, the exclusions, the manual
// periods, the qualifications and registry row, the absence codes), its
// reads of the work archive and the ABC and ABC3 rows it wrote.
struct RaccoltaRegistrata {
    RegistroSQLite::Registrazione utente, lavoro;
};

template <typename F>
void Registra(const QString& percorsoUtente, const QString& percorsoLavoro, RaccoltaRegistrata& r, F&& raccolta) {
    (void)kRegistro;
    RegistroSQLite::Registra registra({{percorsoUtente, &r.utente}, {percorsoLavoro, &r.lavoro}});
    raccolta();
}

// Bare SQLite doing what the recorded collection did: its reads of the
// salary archive run again in one read transaction, then in one transaction
// on the work archive its reads there, the earlier rows deleted and the
// same rows, every column, written again with one prepared statement per
// table. Each archive on a connection of its own kept open between
// repetitions, as the program keeps its own; the work archive as the
// program runs it (write-ahead log, normal sync) and a copy of its own, so
// that neither the floor's writes nor the collection's empty the other's
// page cache.
class Pavimento {
public:
    Pavimento(const QString& percorsoUtente, const QString& percorsoLavoro, const RaccoltaRegistrata& r) : r_(r) {
        const QString copia = percorsoLavoro + QStringLiteral(".pavimento");
        QFile::remove(copia);
        sqlite3* origine = nullptr;
        const bool copiata = sqlite3_open(percorsoLavoro.toUtf8().constData(), &origine) == SQLITE_OK &&
                             sqlite3_exec(origine, ("VACUUM INTO '" + copia.toStdString() + "'").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(origine);
        if (!copiata || sqlite3_open_v2(percorsoUtente.toUtf8().constData(), &u_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_open(copia.toUtf8().constData(), &l_) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        sqlite3_exec(l_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        RegistroSQLite::ConFunzioniDelProgramma(u_);
        RegistroSQLite::ConFunzioniDelProgramma(l_);
    }
    ~Pavimento() {
        sqlite3_close(u_);
        sqlite3_close(l_);
    }
    Pavimento(const Pavimento&) = delete;
    Pavimento& operator=(const Pavimento&) = delete;

    double Esegui() {
        const auto inizio = Orologio::now();
        sqlite3_exec(u_, "BEGIN", nullptr, nullptr, nullptr);
        RegistroSQLite::RileggiTutto(u_, r_.utente.letture);
        sqlite3_exec(u_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(l_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        RegistroSQLite::RileggiTutto(l_, r_.lavoro.letture);
        sqlite3_exec(l_, "DELETE FROM ABC; DELETE FROM ABC3", nullptr, nullptr, nullptr);
        RegistroSQLite::RiscriviTutto(l_, r_.lavoro.inserimenti);
        if (sqlite3_exec(l_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(l_));
        return std::chrono::duration<double>(Orologio::now() - inizio).count();
    }

private:
    const RaccoltaRegistrata& r_;
    sqlite3* u_ = nullptr;
    sqlite3* l_ = nullptr;
};

struct Banco {
    QTemporaryDir dir;
    QString percorsoUtente, percorsoLavoro;
    std::unique_ptr<Dao::Database> user, liq;
    qint64 voci = 0;

    explicit Banco(int anni) {
        percorsoUtente = Copia(dir, QStringLiteral("ArkPaxo.mdb"));
        percorsoLavoro = Copia(dir, QStringLiteral("LIQ.mdb"));
        user = Dao::Database::ApriSQLite(percorsoUtente);
        // The work archive as the program opens it.
        liq = Dao::Database::ApriSQLite(percorsoLavoro, {.registroWal = true});
        Dao::InTransazione(*user, [&] {
            ArchivioScuola::TabelleDiRiferimento(*user);
            voci = Carriera(*user, anni);
        });
    }
};

template <typename F>
void Misura(benchmark::State& state, Banco& b, F&& raccolta) {
    raccolta();
    // A second collection, as every measured one runs: what it does.
    RaccoltaRegistrata registrata;
    Registra(b.percorsoUtente, b.percorsoLavoro, registrata, raccolta);
    const qint64 abc = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC"));
    const qint64 abc3 = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC3"));
    Pavimento pavimento(b.percorsoUtente, b.percorsoLavoro, registrata);
    pavimento.Esegui();
    raccolta();
    // The floor runs once after every measured collection: the ratio is
    // the mean over the mean of the same repetitions.
    double sqlite = 0;
    double totale = 0;
    for (auto _ : state) {
        const auto inizio = Orologio::now();
        raccolta();
        const double s = std::chrono::duration<double>(Orologio::now() - inizio).count();
        totale += s;
        state.SetIterationTime(s);
        sqlite += pavimento.Esegui();
    }
    state.counters["letture"] = static_cast<double>(registrata.utente.letture.size() + registrata.lavoro.letture.size());
    sqlite /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["voci"] = static_cast<double>(b.voci);
    state.counters["righe_abc"] = static_cast<double>(abc);
    state.counters["righe_abc3"] = static_cast<double>(abc3);
    state.counters["sqlite_ms"] = sqlite * 1000;
    state.counters["x_sqlite"] = totale / static_cast<double>(state.iterations()) / sqlite;
}

// The full collection for the INPS forms (runs from 2011 on).
void BM_RaccoltaDS22(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    Misura(state, b, [&] { RaccoltaDatiProINPS::RaccoltaDatiDS22(*b.user, *b.liq, kKodip); });
}
BENCHMARK(BM_RaccoltaDS22)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole career: every year's runs (repeated lines once) and the
// months of all of them.
void BM_RaccoltaCarriera(benchmark::State& state) {
    Banco b(static_cast<int>(state.range(0)));
    Misura(state, b, [&] {
        // The steps of the full collection without its year limit.
        using namespace RaccoltaDatiProINPS;
        // The user archive read inside one read transaction, as the
        // program's collections read it.
        Dao::InLettura(*b.user, [&] {
            Contesto c(*b.user, *b.liq, kKodip, QStringLiteral("LIQ"));
            c.completa = true;
            Dao::InTransazione(*b.liq, [&] {
                CreaTabelleLavoro(*b.liq);
                RaccoltaCedolini(c);
                RaccoltaAssenzeCedolini(c);
                RaccoltaCedoliniCU(c);
                RaccoltaAssenzeCedoliniCU(c);
                CalcolaMesi(*b.user, *b.liq);
            });
        });
    });
}
BENCHMARK(BM_RaccoltaCarriera)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The full collection in the server mode, on a school: a career of
// `anni` school years for `personale` staff members (codes 1 to
// `personale`, the contract line in every monthly run), the user
// database's tables linked to a PostgreSQL database of the test cluster
// holding the same rows. The time is the server collection's; "locale_ms"
// and "x_locale": the stand-alone collection of the same staff member on
// the same rows, run once after every server collection (mean over mean of
// the same repetitions); "x_sqlite": the server collection over the
// bare-SQLite floor above; "istruzioni": the statements one server
// collection sends.
void BM_RaccoltaDS22Server(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no PostgreSQL cluster: LIQ_PG_SERVER not set");
        return;
    }
    const int anni = static_cast<int>(state.range(0));
    const int personale = static_cast<int>(state.range(1));
    Banco b(anni);
    // The other staff members' careers: staff member 1's items again under
    // their codes, in the same runs.
    b.user->Execute(QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) "
                                   "WITH RECURSIVE n(k) AS (SELECT 2 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
                                   "SELECT s.FLIK, n.k, s.NumVox, s.Voce, s.Segno, s.KD1, s.KD3, s.Nota FROM Sviluppo s, n "
                                   "WHERE s.Kodip = ?"),
                    {personale, kKodip});
    QTemporaryDir dir;
    const QString modello = Copia(dir, QStringLiteral("ArkVuoto.mdb"));
    auto collegato = ServerBanco::Collega(modello, *b.user, dir.filePath(QStringLiteral("Collegato.mdb")), QStringLiteral("LIQBENCHINPS"));
    auto raccolta = [&](Dao::Database& u) {
        const auto inizio = Orologio::now();
        RaccoltaDatiProINPS::RaccoltaDatiDS22(u, *b.liq, kKodip);
        return std::chrono::duration<double>(Orologio::now() - inizio).count();
    };
    // Untimed first: the server plans a prepared statement anew at each of
    // its first five runs on a connection and keeps a plan from then on.
    for (int i = 0; i < 5; ++i) {
        raccolta(*collegato);
        raccolta(*b.user);
    }
    // The floor does what a stand-alone collection of the same staff member
    // did.
    RaccoltaRegistrata registrata;
    Registra(b.percorsoUtente, b.percorsoLavoro, registrata, [&] { raccolta(*b.user); });
    const qint64 abc = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC"));
    const qint64 abc3 = Dao::InteroDi(b.liq->Scalare("SELECT COUNT(*) FROM ABC3"));
    Pavimento pavimento(b.percorsoUtente, b.percorsoLavoro, registrata);
    pavimento.Esegui();
    double totale = 0, locale = 0, sqlite = 0;
    quint64 istruzioni = 0;
    for (auto _ : state) {
        const quint64 prima = TabelleCollegate::IstruzioniInviate();
        const double t = raccolta(*collegato);
        istruzioni = TabelleCollegate::IstruzioniInviate() - prima;
        state.SetIterationTime(t);
        totale += t;
        locale += raccolta(*b.user);
        sqlite += pavimento.Esegui();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["anni"] = anni;
    state.counters["staff"] = personale;
    state.counters["istruzioni"] = static_cast<double>(istruzioni);
    state.counters["righe_abc"] = static_cast<double>(abc);
    state.counters["righe_abc3"] = static_cast<double>(abc3);
    state.counters["locale_ms"] = locale / n * 1000;
    state.counters["x_locale"] = locale > 0 ? totale / locale : 0;
    state.counters["sqlite_ms"] = sqlite / n * 1000;
    state.counters["x_sqlite"] = sqlite > 0 ? totale / sqlite : 0;
    collegato->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
}
// A one-year and a forty-year career at a school's size, and the
// twenty-year one at a large school.
BENCHMARK(BM_RaccoltaDS22Server)
    ->Args({1, 300})
    ->Args({40, 300})
    ->Args({20, 1000})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
