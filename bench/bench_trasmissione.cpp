// The transmission file for collections of 300 and 1,000 settlements (four
// period rows each, every staff member living in a comune of their own):
// checks and writing, as the operator waits for them. Counters:
// "x_sqlite", the file's mean time over the mean of the floor run after
// every file: what bare SQLite takes for the reads the file rests on, every
// value the file uses (the collected headers joined with the registry, each
// settlement's periods, qualification and cessation row, and the comuni
// table for the first file of the run, as the program keeps them), then the
// file's bytes written as the program writes them (under a temporary name
// in the same folder, synced to the disk, renamed over the day's name).
#include "BancoComune.h"
#include "ServerBanco.h"
#include "forms/ProduzioneDisco.h"
#include "frame/Ambiente.h"
#include "platform/Dao.h"
#include "platform/Sistema.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace {

using BancoComune::CartellaBuild;

using Orologio = std::chrono::steady_clock;

class Banco {
public:
    explicit Banco(int liquidazioni) : ambiente_(dir_.path()) {
        Ambiente::ImpostaCorrente(&ambiente_);
        vecchiMessaggi_ = Sistema::ImpostaGestoreMessaggi([](const Sistema::Messaggio& m) {
            std::fprintf(stderr, "message: %s\n", qPrintable(m.testo));
            return Sistema::Risposta::OK;
        });
        QDir().mkpath(ambiente_.CartellaPEF);
        QDir().mkpath(QFileInfo(ambiente_.ArchivioUtente).absolutePath());
        const QString build = CartellaBuild();
        if (!QFile::copy(build + QStringLiteral("/PrgLIQ/ArkVuoto.mdb"), ambiente_.ArchivioUtente) ||
            !QFile::copy(build + QStringLiteral("/PrgLIQ/PEF/Faq.mdb"), ambiente_.CartellaPEF + QStringLiteral("Faq.mdb")))
            throw std::runtime_error("template archive or Faq.mdb not found next to the benchmark");
        QFile(ambiente_.ArchivioUtente).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ambiente_.UserDB = Dao::Database::ApriSQLite(ambiente_.ArchivioUtente);
        Riempi(liquidazioni);
    }
    ~Banco() {
        Sistema::ImpostaGestoreMessaggi(vecchiMessaggi_);
        Ambiente::ImpostaCorrente(nullptr);
    }

    Ambiente& env() { return ambiente_; }

private:
    void Riempi(int n) {
        Dao::Database& db = *ambiente_.UserDB;
        DatiScuolaRecord& s = ambiente_.DatiScuola;
        s.Meccanografico = QStringLiteral("RMIC81200X");
        s.CodiceFiscale = QStringLiteral("97012345678");
        s.CodiceCAP = QStringLiteral("00185");
        std::vector<QString> comuni;
        {
            auto faq = Dao::Database::ApriSQLite(ambiente_.CartellaPEF + QStringLiteral("Faq.mdb"), {.soloLettura = true});
            auto rs = faq->OpenSnapshot(QStringLiteral("SELECT Comune FROM Addizionali ORDER BY rowid"));
            // Spread over the whole table, as a real school's staff is not.
            const int passo = std::max(1, rs->RecordCount() / std::max(n, 1));
            for (int i = 0; i < rs->RecordCount() && static_cast<int>(comuni.size()) < n; i += passo) {
                rs->SetAbsolutePosition(i);
                comuni.push_back(rs->Testo(QStringLiteral("Comune")));
            }
        }
        Dao::InTransazione(db, [&] {
            for (const auto& [k, v] : std::vector<std::pair<QString, QString>>{{QStringLiteral("ViaScuo35"), QStringLiteral("Via delle Scuole 1")},
                                                                              {QStringLiteral("Catasto"), QStringLiteral("H501")},
                                                                              {QStringLiteral("Email"), QStringLiteral("segreteria@scuola.it")}})
                db.Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES (?, '(a)', ?)"), {k, v});
            db.Execute(QStringLiteral("INSERT INTO TabPag (StCode1, StDesc, CCB, Delega) VALUES ('CONT', 'Contanti', 'NO', 'NO')"));
            db.Execute(QStringLiteral("INSERT INTO XTabQual (StCode1, StDesc, CodiceInpdap) VALUES ('D7', 'Docente', '016132')"));
            for (int i = 1; i <= n; ++i) {
                db.Execute(QStringLiteral("INSERT INTO Anagrafe (Codice, StDesc, Cognome, Nome, CodiceFiscale, IndirizzoResidenza, "
                                          "CittaResidenza, CapResidenza, Qualifica, Pagamento) "
                                          "VALUES (?, ?, ?, 'Nome', ?, 'Via Roma 1', ?, '00100', 'D7', 'CONT')"),
                           {i, QStringLiteral("Cognome%1 Nome").arg(i), QStringLiteral("Cognome%1").arg(i),
                            QStringLiteral("CF%1").arg(i, 14, 10, QLatin1Char('0')), comuni[static_cast<size_t>(i - 1) % comuni.size()]});
                db.Execute(QStringLiteral("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Nota, CCA, AreaSIDI) "
                                          "VALUES (?, 2, 'LIQ', ?, '2005-09-01', '2009-08-31', 'A', 'SI', '')"),
                           {i, i});
                for (int a = 2005; a < 2009; ++a)
                    db.Execute(QStringLiteral("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1, S2, S3, "
                                              "KD1, KD2, KD3, KD4) VALUES (?, 3, 'Invio', ?, ?, ?, 18, 18, 'A', 'N', 1234.56, 100, 10, 5)"),
                               {i, i, QStringLiteral("%1-09-01").arg(a), QStringLiteral("%1-08-31").arg(a + 1)});
            }
        });
    }

    QTemporaryDir dir_;
    Ambiente ambiente_;
    Sistema::GestoreMessaggi vecchiMessaggi_;
};

// Bare SQLite: the reads the file rests on, with statements prepared once;
// the comuni only with `conComuni`, as the program reads them for the
// first file of the run and keeps them.
double SQLiteNudo(const QString& utente, const QString& faq, bool conComuni) {
    sqlite3* db = nullptr;
    const auto inizio = Orologio::now();
    sqlite3_open_v2(utente.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto prepara = [](sqlite3* d, const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(d, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(d));
        return st;
    };
    qint64 somma = 0;
    // Every value the file uses, each as its kind: a number as a number,
    // a text as its bytes.
    auto leggi = [&somma](sqlite3_stmt* st, std::initializer_list<int> colonne) {
        for (const int c : colonne) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: somma += sqlite3_column_int64(st, c); break;
                case SQLITE_FLOAT: somma += static_cast<qint64>(sqlite3_column_double(st, c)); break;
                case SQLITE_TEXT: somma += sqlite3_column_bytes(st, c) + *sqlite3_column_text(st, c); break;
                default: break;
            }
        }
    };
    if (conComuni) {
        sqlite3* comuni = nullptr;
        sqlite3_open_v2(faq.toUtf8().constData(), &comuni, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* c = prepara(comuni, "SELECT Comune, ISTAT FROM Addizionali");
        while (sqlite3_step(c) == SQLITE_ROW) somma += sqlite3_column_bytes(c, 0) + sqlite3_column_bytes(c, 1);
        sqlite3_finalize(c);
        sqlite3_close(comuni);
    }
    sqlite3_stmt* testate = prepara(db,
                                   "SELECT LIQinviati.Kodip, LIQinviati.NumVox, LIQinviati.DX1, LIQinviati.DX2, LIQinviati.Nota, "
                                   "LIQinviati.CCA, LIQinviati.AreaSIDI, Anagrafe.CodiceFiscale, Anagrafe.Cognome, Anagrafe.Nome, "
                                   "Anagrafe.IndirizzoResidenza, Anagrafe.CittaResidenza, Anagrafe.CapResidenza, Anagrafe.Qualifica, "
                                   "Anagrafe.Pagamento, Anagrafe.NumeroConto "
                                   "FROM LIQinviati INNER JOIN Anagrafe ON LIQinviati.Kodip = Anagrafe.Codice "
                                   "WHERE LIQinviati.TREK = 'LIQ' ORDER BY LIQinviati.NumVox");
    sqlite3_stmt* periodi = prepara(db,
                                    "SELECT DX1, DX2, Ore, KB1, S2, S3, KD1, KD2, KD3, KD4 FROM LIQinviati "
                                    "WHERE TREK = 'Invio' AND Kodip = ? AND NumVox = ? ORDER BY DX1");
    sqlite3_stmt* qualifica = prepara(db, "SELECT CodiceInpdap FROM XTabQual WHERE StCode1 = ?");
    sqlite3_stmt* cess = prepara(db, "SELECT Nota FROM LIQ WHERE TREK = 'CESS' AND Kodip = ?");
    while (sqlite3_step(testate) == SQLITE_ROW) {
        leggi(testate, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        const sqlite3_int64 kodip = sqlite3_column_int64(testate, 0);
        sqlite3_bind_int64(periodi, 1, kodip);
        sqlite3_bind_int64(periodi, 2, sqlite3_column_int64(testate, 1));
        while (sqlite3_step(periodi) == SQLITE_ROW) leggi(periodi, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        sqlite3_reset(periodi);
        sqlite3_bind_text(qualifica, 1, reinterpret_cast<const char*>(sqlite3_column_text(testate, 13)), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(qualifica) == SQLITE_ROW) leggi(qualifica, {0});
        sqlite3_reset(qualifica);
        sqlite3_bind_int64(cess, 1, kodip);
        while (sqlite3_step(cess) == SQLITE_ROW) leggi(cess, {0});
        sqlite3_reset(cess);
    }
    for (sqlite3_stmt* st : {testate, periodi, qualifica, cess}) sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(somma);
    return std::chrono::duration<double>(Orologio::now() - inizio).count();
}

// The file's bytes written as QSaveFile writes the program's: a new file in
// the same folder, its data synced to the disk, renamed over the name.
double ScriviComeIlProgramma(const QString& cartella, const QByteArray& byte) {
    const QByteArray provvisorio = QFile::encodeName(cartella + QStringLiteral("/piano.tmp"));
    const QByteArray finale = QFile::encodeName(cartella + QStringLiteral("/piano.txt"));
    const auto inizio = Orologio::now();
    const int fd = ::open(provvisorio.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("the floor's file was not created");
    for (qsizetype scritti = 0; scritti < byte.size();) {
        const ssize_t n = ::write(fd, byte.constData() + scritti, static_cast<size_t>(byte.size() - scritti));
        if (n <= 0) throw std::runtime_error("the floor's file was not written");
        scritti += n;
    }
    if (::fdatasync(fd) != 0 || ::close(fd) != 0 || std::rename(provvisorio.constData(), finale.constData()) != 0)
        throw std::runtime_error("the floor's file was not synced");
    return std::chrono::duration<double>(Orologio::now() - inizio).count();
}

// The floor of one file the program just made (`nome` in the program
// folder of `env`): the bare reads, then that file's bytes written as the
// program writes them. Negative when the file cannot be read.
double PavimentoDelFile(const Ambiente& env, const QString& faq, const QString& nome, bool conComuni) {
    const QString cartella = env.RootPath + QStringLiteral("/PrgLIQ");
    QFile file(cartella + QLatin1Char('/') + nome);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return SQLiteNudo(env.ArchivioUtente, faq, conComuni) + ScriviComeIlProgramma(cartella, file.readAll());
}

void BM_FileTrasmissione(benchmark::State& state) {
    Banco banco(static_cast<int>(state.range(0)));
    const QString faq = banco.env().CartellaPEF + QStringLiteral("Faq.mdb");
    // The bare reads run once after every file: mean over mean of the same
    // repetitions.
    double nudo = 0;
    double totale = 0;
    bool primo = true;
    for (auto _ : state) {
        QString nome;
        bool errore = false;
        std::vector<int> invii;
        const auto inizio = Orologio::now();
        ProduzioneDisco::CreaFileTrasmissione(nome, errore, QDate(2026, 12, 11), &invii);
        const double t = std::chrono::duration<double>(Orologio::now() - inizio).count();
        totale += t;
        state.SetIterationTime(t);
        if (errore || static_cast<qint64>(invii.size()) != state.range(0)) {
            state.SkipWithError("the file was not made");
            break;
        }
        const double pavimento = PavimentoDelFile(banco.env(), faq, nome, primo);
        if (pavimento < 0) {
            state.SkipWithError("the file cannot be read");
            break;
        }
        nudo += pavimento;
        primo = false;
    }
    state.counters["sqlite_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_sqlite"] = nudo > 0 ? totale / nudo : 0;
}
BENCHMARK(BM_FileTrasmissione)->Arg(300)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same file in the server mode: the user database's tables linked to a
// PostgreSQL database of the test cluster holding the same rows. The time
// is the server file's; "locale_ms" and "x_locale": the stand-alone file on
// the same rows, made once after every server file (mean over mean of the
// same repetitions); "primo_ms": the run's first server file (it also
// reads the comuni), "x_primo": over the first stand-alone file made right
// after it (which reads them again); "x_sqlite": the server file over the bare-SQLite floor above
// (the reads, then the file's bytes written and synced as the program
// writes them), run after every file. At 300 and 1,000 settlements, to see
// that the time grows as the settlements do.
void BM_FileTrasmissioneServer(benchmark::State& state) {
    if (!ServerBanco::Disponibile()) {
        state.SkipWithError("no PostgreSQL cluster: LIQ_PG_SERVER not set");
        return;
    }
    Banco banco(static_cast<int>(state.range(0)));
    Ambiente& env = banco.env();
    const QString faq = env.CartellaPEF + QStringLiteral("Faq.mdb");
    QTemporaryDir dir;
    const QString modello = dir.filePath(QStringLiteral("ArkVuoto.mdb"));
    QFile::copy(CartellaBuild() + QStringLiteral("/PrgLIQ/ArkVuoto.mdb"), modello);
    auto collegato = ServerBanco::Collega(modello, *env.UserDB, dir.filePath(QStringLiteral("Collegato.mdb")), QStringLiteral("LIQBENCHTR"));
    // The link's schema builder ran on a run of its own: this one again.
    Ambiente::ImpostaCorrente(&env);
    std::unique_ptr<Dao::Database> locale = std::move(env.UserDB);
    // One file made with `db` as the run's user database; its seconds, or
    // a negative number when no file was made.
    auto file = [&](std::unique_ptr<Dao::Database>& db) {
        env.UserDB = std::move(db);
        QString nome;
        bool errore = false;
        std::vector<int> invii;
        const auto inizio = Orologio::now();
        ProduzioneDisco::CreaFileTrasmissione(nome, errore, QDate(2026, 12, 11), &invii);
        const double t = std::chrono::duration<double>(Orologio::now() - inizio).count();
        db = std::move(env.UserDB);
        return errore || static_cast<qint64>(invii.size()) != state.range(0) ? -1.0 : t;
    };
    const double primo = file(collegato);
    // The first stand-alone file reads the comuni too, as the first server
    // file did: the program reads them again for an archive it finds
    // changed, and Faq.mdb's time is moved on for that.
    const struct timespec adesso[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, QFile::encodeName(faq).constData(), adesso, 0);
    const double primoLocale = file(locale);
    double totale = 0, tempoLocale = 0, nudo = 0;
    bool primoNudo = true;
    for (auto _ : state) {
        const double t = file(collegato);
        const double l = file(locale);
        if (t < 0 || l < 0 || primo < 0 || primoLocale < 0) {
            state.SkipWithError("the file was not made");
            break;
        }
        state.SetIterationTime(t);
        totale += t;
        tempoLocale += l;
        const double pavimento = PavimentoDelFile(env, faq, ProduzioneDisco::NomeFileTrasmissione(QDate(2026, 12, 11)), primoNudo);
        if (pavimento < 0) {
            state.SkipWithError("the file cannot be read");
            break;
        }
        nudo += pavimento;
        primoNudo = false;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["primo_ms"] = primo * 1000;
    state.counters["x_primo"] = primoLocale > 0 ? primo / primoLocale : 0;
    state.counters["locale_ms"] = tempoLocale / n * 1000;
    state.counters["x_locale"] = tempoLocale > 0 ? totale / tempoLocale : 0;
    state.counters["sqlite_ms"] = nudo / n * 1000;
    state.counters["x_sqlite"] = nudo > 0 ? totale / nudo : 0;
    env.UserDB = std::move(locale);
    collegato->Close();
    TabelleCollegate::ImpostaConnessione(QStringLiteral("BANCO"), nullptr);
}
BENCHMARK(BM_FileTrasmissioneServer)->Arg(300)->Arg(1000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
