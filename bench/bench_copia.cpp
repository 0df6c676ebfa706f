// Backup and restore of a 50 MB user archive through the backup-set window:
// the snapshot, the gzip stream and the set written on the medium; then the
// restore of that set (checksum, decompression, integrity check, swap).
// Reports the time of each and the process's peak memory, next to a floor
// timed after every repetition ("floor_s", "x_floor": mean over mean of the
// same repetitions): the same file gzip-compressed at the program's level
// with its SHA-256 taken, then decompressed, its SHA-256 taken again and
// its integrity checked, with zlib and SQLite alone; each written file
// synced to the disk, as the program syncs the set and the restored copy.
#include "frame/Ambiente.h"
#include "maintenance/NewCopyForm.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

struct Banco {
    QTemporaryDir dir, supporto;
    std::unique_ptr<Ambiente> env;
    QString archivio;
    Banco() {
        qputenv("VARNELO_ROOT", dir.path().toUtf8());
        env = std::make_unique<Ambiente>(dir.path());
        Ambiente::ImpostaCorrente(env.get());
        Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio&) { return Sistema::Risposta::OK; });
        NewCopyForm::ImpostaFinestra([this](NewCopyForm& f) { f.BtContinua_Click(supporto.path()); });
        archivio = env->ArchivioUtente;
        QDir().mkpath(QFileInfo(archivio).absolutePath());
        auto db = Dao::Database::ApriSQLite(archivio, {.crea = true});
        db->EseguiScript(R"(
            CREATE TABLE DBInfo (DBVersion SHORT, PRVersion DOUBLE, Versione TEXT(50), Note MEMO TEXT);
            INSERT INTO DBInfo VALUES (5, 5.0, '5', NULL);
            CREATE TABLE LIQ (Kodip LONG, NumVox SHORT, TREK TEXT(20), DX1 DATETIME, KD1 DOUBLE, S1 TEXT(50), Nota MEMO TEXT);
            CREATE INDEX IxLIQ ON LIQ (Kodip, NumVox);)");
        // Settlement-like rows, about 50 MB with the index.
        Dao::InTransazione(*db, [&] {
            db->Execute(R"(
                INSERT INTO LIQ
                WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 525000)
                SELECT i % 4000, i % 30, 'Voce' || (i % 97), date('2000-01-01', '+' || (i % 9000) || ' days'),
                       (i * 37 % 100000) / 100.0, 'Descrizione ' || (i % 1234), 'nota ' || hex(randomblob(12))
                FROM n)");
        });
        db->Close();
    }
    ~Banco() {
        NewCopyForm::ImpostaFinestra({});
        Sistema::ImpostaGestoreMessaggi({});
        Ambiente::ImpostaCorrente(nullptr);
    }
};

// The floor: compress the archive into a gzip file at the level the
// backup uses, hash it, decompress it into a copy, hash that and run the
// integrity check on it. Both files are synced to the disk before they
// are closed, as the program's are.
double PavimentoCopia(const QString& archivio, const QString& cartella) {
    const auto inizio = std::chrono::steady_clock::now();
    const QByteArray gz = (cartella + "/piano.gz").toUtf8();
    const QByteArray copia = (cartella + "/piano.mdb").toUtf8();
    std::vector<char> buf(1 << 20);
    QCryptographicHash h1(QCryptographicHash::Sha256), h2(QCryptographicHash::Sha256);
    {
        std::FILE* in = std::fopen(archivio.toUtf8().constData(), "rb");
        const int fd = ::open(gz.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        gzFile out = fd >= 0 ? gzdopen(::dup(fd), "wb3") : nullptr;
        size_t n;
        while (in && out && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
            h1.addData(QByteArrayView(buf.data(), static_cast<qsizetype>(n)));
            gzwrite(out, buf.data(), static_cast<unsigned>(n));
        }
        if (in) std::fclose(in);
        if (out) gzclose(out);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    {
        gzFile in = gzopen(gz.constData(), "rb");
        std::FILE* out = std::fopen(copia.constData(), "wb");
        int n;
        while (in && out && (n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
            h2.addData(QByteArrayView(buf.data(), n));
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
        }
        if (in) gzclose(in);
        if (out) {
            std::fflush(out);
            ::fsync(::fileno(out));
            std::fclose(out);
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(copia.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    benchmark::DoNotOptimize(h1.result() == h2.result());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    std::remove(gz.constData());
    std::remove(copia.constData());
    return s;
}

double piccoMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_BackupRipristino50MB(benchmark::State& state) {
    Banco b;
    const double dimensione = static_cast<double>(QFileInfo(b.archivio).size()) / (1 << 20);
    const double primaMB = piccoMB();
    double backup = 0, ripristino = 0, pavimento = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        NewCopyForm copia;
        copia.StartCopy("A", "X", b.archivio, "PRGLIQ", "5", "1.0.0");
        backup += static_cast<double>(t.nsecsElapsed()) / 1e9;
        t.restart();
        NewCopyForm r;
        if (!r.StartRestore("A", "X", b.archivio, "PRGLIQ", "5", "1.0.0")) state.SkipWithError("restore failed");
        ripristino += static_cast<double>(t.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        pavimento += PavimentoCopia(b.archivio, b.dir.path());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["archivio_MB"] = dimensione;
    state.counters["backup_s"] = backup / n;
    state.counters["ripristino_s"] = ripristino / n;
    state.counters["floor_s"] = pavimento / n;
    state.counters["x_floor"] = (backup + ripristino) / pavimento;
    state.counters["picco_MB"] = piccoMB();
    state.counters["picco_prima_MB"] = primaMB;
}

}  // namespace

BENCHMARK(BM_BackupRipristino50MB)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
