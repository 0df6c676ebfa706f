// Backup and restore of a 50 MB user archive through the backup-set window:
// the snapshot, the gzip stream and the set written on the medium; then the
// restore of that set (checksum, decompression, integrity check, swap).
// Reports the time of each and the peak memory a backup and restore took
// above what the process held before them ("picco_MB"; "base_MB" that
// held), next to a floor
// timed after every repetition ("floor_s", "x_floor": mean over mean of the
// same repetitions), with zlib and SQLite alone doing the program's work:
// the snapshot taken with VACUUM INTO, gzip-compressed at the program's
// level, the compressed file copied onto the medium with its SHA-256 taken
// and read back; then the copy's SHA-256 checked, decompressed, its
// integrity checked, and renamed over the archive with the old one kept
// under a second name; each written file synced to the disk, as the
// program syncs the set and the restored copy.
#include "BancoComune.h"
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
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

// The floor, the program's work with bare SQLite and zlib: a snapshot of
// the archive by VACUUM INTO, compressed into a gzip file at the level the
// backup uses; that file copied onto the medium with its SHA-256 taken as
// it goes and read back to check it, then hashed again for the set's
// header; then, for the restore, the copy's SHA-256 checked, the copy
// decompressed, the result's integrity
// checked and the result renamed over the archive, the old archive kept
// under a second name by a link. Every written file is synced to the disk
// before it is closed, as the program's are. The archive is a copy of the
// measured one, so the measured one is never touched.
QByteArray Sha256File(const QByteArray& percorso, std::vector<char>& buf) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    std::FILE* in = std::fopen(percorso.constData(), "rb");
    size_t n;
    while (in && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0) h.addData(QByteArrayView(buf.data(), static_cast<qsizetype>(n)));
    if (in) std::fclose(in);
    return h.result();
}

double PavimentoCopia(const QString& archivioMisurato, const QString& cartella) {
    const QByteArray archivio = (cartella + "/piano_archivio.mdb").toUtf8();
    const QByteArray vecchio = (cartella + "/piano_archivio.old").toUtf8();
    const QByteArray istantanea = (cartella + "/piano_istantanea.db").toUtf8();
    const QByteArray gz = (cartella + "/piano.gz").toUtf8();
    const QByteArray supporto = (cartella + "/piano_supporto.gz").toUtf8();
    const QByteArray copia = (cartella + "/piano.mdb").toUtf8();
    for (const QByteArray* f : {&archivio, &vecchio, &istantanea, &gz, &supporto, &copia}) std::remove(f->constData());
    QFile::copy(archivioMisurato, QString::fromUtf8(archivio));
    std::vector<char> buf(1 << 20);
    const auto inizio = std::chrono::steady_clock::now();
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(archivio.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, istantanea.constData(), static_cast<int>(istantanea.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    {
        std::FILE* in = std::fopen(istantanea.constData(), "rb");
        const int fd = ::open(gz.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        gzFile out = fd >= 0 ? gzdopen(::dup(fd), "wb3") : nullptr;
        size_t n;
        while (in && out && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0) gzwrite(out, buf.data(), static_cast<unsigned>(n));
        if (in) std::fclose(in);
        if (out) gzclose(out);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        std::remove(istantanea.constData());
    }
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        std::FILE* in = std::fopen(gz.constData(), "rb");
        std::FILE* out = std::fopen(supporto.constData(), "wb");
        size_t n;
        while (in && out && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
            h.addData(QByteArrayView(buf.data(), static_cast<qsizetype>(n)));
            std::fwrite(buf.data(), 1, n, out);
        }
        if (in) std::fclose(in);
        if (out) {
            std::fflush(out);
            ::fsync(::fileno(out));
            std::fclose(out);
        }
        benchmark::DoNotOptimize(Sha256File(supporto, buf) == h.result());
    }
    // The set's header records the copy's SHA-256; the restore checks it.
    const QByteArray impronta = Sha256File(supporto, buf);
    benchmark::DoNotOptimize(Sha256File(supporto, buf) == impronta);
    {
        gzFile in = gzopen(supporto.constData(), "rb");
        std::FILE* out = std::fopen(copia.constData(), "wb");
        int n;
        while (in && out && (n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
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
    if (::link(archivio.constData(), vecchio.constData()) != 0 || std::rename(copia.constData(), archivio.constData()) != 0)
        throw std::runtime_error("the floor's swap failed");
    benchmark::DoNotOptimize(impronta);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    for (const QByteArray* f : {&archivio, &vecchio, &gz, &supporto, &copia}) std::remove(f->constData());
    return s;
}

void BM_BackupRipristino50MB(benchmark::State& state) {
    Banco b;
    const double dimensione = static_cast<double>(QFileInfo(b.archivio).size()) / (1 << 20);
    double backup = 0, ripristino = 0, pavimento = 0, picco = 0, base = 0;
    for (auto _ : state) {
        const BancoComune::PiccoDelPasso memoria;
        base = std::max(base, memoria.Base());
        QElapsedTimer t;
        t.start();
        NewCopyForm copia;
        copia.StartCopy("A", "X", b.archivio, "PRGLIQ", "5", "1.0.0");
        backup += static_cast<double>(t.nsecsElapsed()) / 1e9;
        t.restart();
        NewCopyForm r;
        if (!r.StartRestore("A", "X", b.archivio, "PRGLIQ", "5", "1.0.0")) state.SkipWithError("restore failed");
        ripristino += static_cast<double>(t.nsecsElapsed()) / 1e9;
        picco = std::max(picco, memoria.MB());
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
    state.counters["picco_MB"] = picco;
    state.counters["base_MB"] = base;
}

}  // namespace

BENCHMARK(BM_BackupRipristino50MB)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
