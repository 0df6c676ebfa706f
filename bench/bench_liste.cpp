// Lists: a 2,000-line list built in table GenHelp line by line and printed
// to PDF through "GenHelp.pef" (StampaGenHelp), timed together as the
// operator waits for both, next to a floor doing the same work ("x_floor",
// mean over mean of the same repetitions, the floor run after each): bare
// SQLite writing the same rows in one transaction and reading them back in
// order, then the same lines drawn as plain text on the same number of
// pages. The two halves are timed apart too, each next to its half of the
// floor, with the lines and pages made per second.
#include "PagineTesto.h"
#include "frame/Ambiente.h"
#include "forms/ElencoGenerale.h"
#include "frame/Libreria.h"
#include "lookup/Help.h"
#include "lookup/GenHelpSel.h"
#include "platform/Dao.h"
#include "staff/DataTesto.h"
#include "platform/Impaginazione.h"
#include "platform/MotorePEF.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The table as the template archive declares it.
const char* kGenHelp = R"(
    CREATE TABLE GenHelp ("Desc" TEXT(255), Ret_val TEXT(255), ID SHORT, Id_Gruppo BYTE, DescColor LONG,
                          Font TEXT(50), KONT INTEGER PRIMARY KEY AUTOINCREMENT);
)";

QString modelloGenHelp() {
    const QString sorgente = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../data/PEF/GenHelp.pef");
    if (QFileInfo::exists(sorgente)) return sorgente;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PrgLIQ/PEF/GenHelp.pef");
}

// A run in a temporary root: the work archive with GenHelp, the template,
// the PDF engine; delivered PDFs are remembered, not opened.
class Banco {
public:
    Banco() : ambiente_(dir_.path()) {
        Ambiente::ImpostaCorrente(&ambiente_);
        QDir().mkpath(ambiente_.CartellaPEF);
        if (!QFile::copy(modelloGenHelp(), ambiente_.CartellaPEF + QStringLiteral("GenHelp.pef")))
            std::fprintf(stderr, "GenHelp.pef not found\n");
        // The work archive as the program opens it.
        ambiente_.DatabaseLIQ =
            Dao::Database::ApriSQLite(dir_.filePath(QStringLiteral("LIQ.mdb")), {.crea = true, .registroWal = true});
        ambiente_.DatabaseLIQ->EseguiScript(QString::fromLatin1(kGenHelp));
        ambiente_.DatiScuola.NomeScuola = QStringLiteral("Istituto Galileo Galilei");
        ambiente_.DatiScuola.IndirizzoScuola = QStringLiteral("Via Roma 1");
        ambiente_.DatiScuola.CittaScuola = QStringLiteral("Pisa");
        ambiente_.MotoreStampa = std::make_unique<MotorePEF>(MotorePEF::Classe::PDF, ambiente_.CartellaTemp);
        vecchia_ = Impaginazione::ImpostaConsegna({nullptr, [this](const QString& p) { ultimoPdf = p; }});
    }
    ~Banco() {
        Impaginazione::ImpostaConsegna(vecchia_);
        Ambiente::ImpostaCorrente(nullptr);
    }

    QString Archivio() const { return dir_.filePath(QStringLiteral("LIQ.mdb")); }

    static QString Riga(int i) {
        return QStringLiteral("%1  %2 %3  Docente scuola sec.  01/09/2001  31/08/2024")
            .arg(i, 6, 10, QLatin1Char('0'))
            .arg(QStringLiteral("Cognome%1").arg(i), -20)
            .arg(QStringLiteral("Nome%1").arg(i % 97), -15);
    }

    // The list's lines, made once: building the list and its floor both
    // start from them.
    static std::vector<QString> Testi(int righeTotali) {
        std::vector<QString> testi;
        testi.reserve(static_cast<size_t>(righeTotali));
        for (int i = 1; i <= righeTotali; ++i) testi.push_back(Riga(i));
        return testi;
    }

    // The list's lines as the floor draws them, one text each.
    static std::vector<QStringList> Righe(int righeTotali) {
        std::vector<QStringList> righe;
        righe.reserve(static_cast<size_t>(righeTotali));
        for (int i = 1; i <= righeTotali; ++i) righe.push_back({Riga(i)});
        return righe;
    }

    // A staff list as the features build it: a code and a name per line,
    // groups of three lines, every tenth line in red.
    static void CostruisciLista(const std::vector<QString>& testi) {
        const int righeTotali = static_cast<int>(testi.size());
        DatiGenHelp dati;
        dati.Title = QStringLiteral("Elenco del personale");
        dati.Head = QStringLiteral("Codice  Cognome e nome                     Qualifica          Dal         Al");
        std::unique_ptr<Dao::Recordset> righe;
        GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco);
        for (int i = 1; i <= righeTotali; ++i) {
            dati.Desc = testi[static_cast<size_t>(i - 1)];
            dati.Ret_val = i;
            dati.NumeroGruppo = i / 3;
            if (i % 10 == 0) dati.Colore = QStringLiteral("ROSSO");
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
        GenHelpSel::MostraGenHelp(dati);   // no window opener here: the rows are committed
    }

    QString ultimoPdf;

private:
    QTemporaryDir dir_;
    Ambiente ambiente_;
    Impaginazione::Consegna vecchia_;
};

// Bare SQLite on the same archive, on a connection of its own kept open
// with its statement prepared once, as the program keeps its own: the
// title, heading and list rows written in one transaction (what building
// the list stores, from the same lines, each made the engine's text).
class ScritturaNuda {
public:
    explicit ScritturaNuda(const QString& percorso) {
        if (sqlite3_open(percorso.toUtf8().constData(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(db_, "INSERT INTO GenHelp (ID, Id_Gruppo, \"Desc\", DescColor, Ret_val, Font) VALUES (?, ?, ?, ?, ?, ?)",
                               -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~ScritturaNuda() {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    ScritturaNuda(const ScritturaNuda&) = delete;
    ScritturaNuda& operator=(const ScritturaNuda&) = delete;

    // The seconds the list took.
    double Scrivi(const std::vector<QString>& righe) {
        const int righeTotali = static_cast<int>(righe.size());
        const auto inizio = std::chrono::steady_clock::now();
        sqlite3_exec(db_, "BEGIN IMMEDIATE; DELETE FROM GenHelp", nullptr, nullptr, nullptr);
        auto scrivi = [&](int id, const QString& riga, int i) {
            const QByteArray testo = riga.toUtf8();
            sqlite3_bind_int(st_, 1, id);
            sqlite3_bind_int(st_, 2, (i / 3) % 2);
            sqlite3_bind_text(st_, 3, testo.constData(), static_cast<int>(testo.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st_, 4, i % 10 == 0 ? 255 : 0);
            const QByteArray valore = QByteArray::number(i);
            sqlite3_bind_text(st_, 5, valore.constData(), static_cast<int>(valore.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st_, 6, "Courier New", -1, SQLITE_STATIC);
            if (sqlite3_step(st_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            sqlite3_reset(st_);
        };
        scrivi(GenHelpSel::IdElenco + 10000, QStringLiteral("Elenco del personale"), 0);
        scrivi(GenHelpSel::IdElenco + 20000, QStringLiteral("Codice  Cognome e nome"), 0);
        for (int i = 1; i <= righeTotali; ++i) scrivi(GenHelpSel::IdElenco, righe[static_cast<size_t>(i - 1)], i);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

// Bare SQLite reading the rows back in list order (what the print reads).
double SQLiteLettura(const QString& percorso) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(percorso.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open");
    const auto inizio = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"Desc\" FROM GenHelp WHERE ID = ? ORDER BY KONT", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, GenHelpSel::IdElenco);
    qint64 byte = 0;
    while (sqlite3_step(st) == SQLITE_ROW) byte += sqlite3_column_bytes(st, 0);
    sqlite3_finalize(st);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    sqlite3_close(db);
    benchmark::DoNotOptimize(byte);
    return s;
}

double SQLiteNudo(ScritturaNuda& scrittura, const QString& percorso, const std::vector<QString>& righe) {
    return scrittura.Scrivi(righe) + SQLiteLettura(percorso);
}

void BM_ListaCostruitaEStampata(benchmark::State& state) {
    Banco banco;
    const int n = static_cast<int>(state.range(0));
    const std::vector<QString> testi = Banco::Testi(n);
    Banco::CostruisciLista(testi);
    const std::vector<QStringList> righe = Banco::Righe(n);
    const QString piano = QFileInfo(banco.Archivio()).absolutePath() + QStringLiteral("/piano.pdf");
    ScritturaNuda scrittura(banco.Archivio());
    double nudo = 0;
    double totale = 0, pagine = 0;
    for (auto _ : state) {
        const auto inizio = std::chrono::steady_clock::now();
        Banco::CostruisciLista(testi);
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        totale += t;
        state.SetIterationTime(t);
        pagine = Libreria::MotoreCorrente().CPage();
        QFile::remove(banco.ultimoPdf);
        nudo += SQLiteNudo(scrittura, banco.Archivio(), testi) + PagineTesto::Disegna(piano, righe, static_cast<int>(pagine));
        QFile::remove(piano);
    }
    state.counters["pagine"] = pagine;
    state.counters["floor_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_floor"] = nudo > 0 ? totale / nudo : 0;
}
BENCHMARK(BM_ListaCostruitaEStampata)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The building alone; floor: the rows written by bare SQLite, run after
// every building ("floor_ms", "x_floor": mean over mean).
void BM_CostruisciLista(benchmark::State& state) {
    Banco banco;
    const int n = static_cast<int>(state.range(0));
    const std::vector<QString> testi = Banco::Testi(n);
    ScritturaNuda scrittura(banco.Archivio());
    double misurato = 0, nudo = 0;
    for (auto _ : state) {
        const auto inizio = std::chrono::steady_clock::now();
        Banco::CostruisciLista(testi);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        misurato += t;
        state.SetIterationTime(t);
        nudo += scrittura.Scrivi(testi);
    }
    state.counters["righe/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["floor_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_floor"] = nudo > 0 ? misurato / nudo : 0;
}
BENCHMARK(BM_CostruisciLista)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The print alone; floor: the rows read back by bare SQLite and the same
// lines drawn as plain text on the same number of pages, run after every
// print ("floor_ms", "x_floor": mean over mean).
void BM_StampaGenHelp(benchmark::State& state) {
    Banco banco;
    const int n = static_cast<int>(state.range(0));
    Banco::CostruisciLista(Banco::Testi(n));
    const std::vector<QStringList> righe = Banco::Righe(n);
    const QString piano = QFileInfo(banco.Archivio()).absolutePath() + QStringLiteral("/piano.pdf");
    double misurato = 0, nudo = 0, pagine = 0;
    for (auto _ : state) {
        const auto inizio = std::chrono::steady_clock::now();
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
        misurato += t;
        state.SetIterationTime(t);
        pagine = Libreria::MotoreCorrente().CPage();
        QFile::remove(banco.ultimoPdf);
        nudo += SQLiteLettura(banco.Archivio()) + PagineTesto::Disegna(piano, righe, static_cast<int>(pagine));
        QFile::remove(piano);
    }
    state.counters["pagine"] = pagine;
    state.counters["pagine/s"] = benchmark::Counter(pagine, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["floor_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_floor"] = nudo > 0 ? misurato / nudo : 0;
}
BENCHMARK(BM_StampaGenHelp)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---------------------------------------------------------------------------
// Read-only walks

using OrologioListe = std::chrono::steady_clock;

double SecondiDa(OrologioListe::time_point inizio) {
    return std::chrono::duration<double>(OrologioListe::now() - inizio).count();
}

// The template archive built next to the benchmark programs.
QString ArchivioModelloListe() {
    if (const char* e = std::getenv("LIQ_TEMPLATE_ARCHIVE")) return QString::fromLocal8Bit(e);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PrgLIQ/ArkVuoto.mdb");
}

constexpr int kPersonaleWalk = 300;

// A salary archive of 300 staff: a lookup table of their codes and names,
// and in LIQ two periods each with a printed LIQ and a LIQ/2 ready to send.
struct ArchivioWalk {
    QTemporaryDir dir;
    QString percorso;
    std::unique_ptr<Dao::Database> db;
    std::vector<ElencoGenerale::Periodo> periodi;

    ArchivioWalk() {
        percorso = dir.filePath(QStringLiteral("ArkPaxo.mdb"));
        if (!QFile::copy(ArchivioModelloListe(), percorso)) throw std::runtime_error("template archive not found: set LIQ_TEMPLATE_ARCHIVE");
        QFile(percorso).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        db = Dao::Database::ApriSQLite(percorso);
        db->EseguiScript(QStringLiteral("CREATE TABLE Personale (STCode1 TEXT(10) COLLATE NOCASE, STDesc TEXT(60) COLLATE NOCASE)"));
        Dao::InTransazione(*db, [&] {
            for (int k = 1; k <= kPersonaleWalk; ++k) {
                db->Execute(QStringLiteral("INSERT INTO Personale VALUES (?, ?)"),
                            {QStringLiteral("P%1").arg(k, 4, 10, QLatin1Char('0')), QStringLiteral("Cognome%1 Nome%2").arg(k).arg(k % 97)});
                for (int anno : {2005, 2012}) {
                    const QDate dal(anno, 9, 1);
                    periodi.push_back({k, QStringLiteral("Cognome%1").arg(k), QString(), dal, QDate(anno + 1, 8, 31)});
                    db->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, TREK, DX1, S1) VALUES (?, 'Stampato', ?, '10/01/2007')"),
                                {k, DataTesto::PerColonna(dal)});
                    db->Execute(QStringLiteral("INSERT INTO LIQ (Kodip, TREK, DX1, S1) VALUES (?, 'Inviato2', ?, '13/01/2007')"),
                                {k, DataTesto::PerColonna(dal.addDays(20))});
                }
            }
        });
    }
};

// Bare SQLite on its own connection to the same archive, kept open with its
// statements prepared once, as the program keeps its own: a walk runs them
// in one read transaction; `passo` binds and runs them for one unit.
class LetturaNuda {
public:
    LetturaNuda(const QString& percorso, const std::vector<const char*>& testi) {
        if (sqlite3_open_v2(percorso.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        st_.resize(testi.size(), nullptr);
        for (size_t i = 0; i < testi.size(); ++i)
            if (sqlite3_prepare_v2(db_, testi[i], -1, &st_[i], nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~LetturaNuda() {
        for (sqlite3_stmt* s : st_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    LetturaNuda(const LetturaNuda&) = delete;
    LetturaNuda& operator=(const LetturaNuda&) = delete;

    template <typename Passo>
    double Cammina(int unita, Passo&& passo) {
        const auto inizio = OrologioListe::now();
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        qint64 letti = 0;
        auto leggi = [&](sqlite3_stmt* s) {
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c) letti += sqlite3_column_bytes(s, c);
            sqlite3_reset(s);
        };
        for (int u = 0; u < unita; ++u) passo(u, st_, leggi);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(letti);
        return SecondiDa(inizio);
    }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> st_;
};

void BM_ConsultazioneAperta(benchmark::State& state) {
    ArchivioWalk a;
    LetturaNuda pavimento(a.percorso,
                          {"SELECT name FROM (SELECT name, type, 0 AS o FROM sqlite_temp_master UNION ALL SELECT name, type, 1 FROM "
                           "sqlite_master) WHERE type IN ('table','view') AND name='Personale' COLLATE NOCASE ORDER BY o LIMIT 1",
                           "SELECT STCode1,STDesc FROM \"Personale\" ORDER BY STDesc"});
    double misurato = 0, nudo = 0;
    int righe = 0;
    for (auto _ : state) {
        const auto inizio = OrologioListe::now();
        Help help([&](const QString& messaggio, const QVariant&, MaskData* dati) {
            if (messaggio != QLatin1String("STDHelp_SetParams")) return;
            dati->Add(QStringLiteral("DBase"), QVariant::fromValue(static_cast<void*>(a.db.get())));
            dati->Add(QStringLiteral("QSelectDisplay"), QString());
            dati->Add(QStringLiteral("Perc"), QString());
            dati->Add(QStringLiteral("QSelect"), QStringLiteral("STCode1,STDesc"));
            dati->Add(QStringLiteral("QFrom"), QStringLiteral("Personale"));
            dati->Add(QStringLiteral("QWhere"), QString());
            dati->Add(QStringLiteral("QOrder"), QStringLiteral("STDesc"));
            dati->Add(QStringLiteral("ResultKey"), 0);
            dati->Add(QStringLiteral("SearchKey"), 1);
            dati->Add(QStringLiteral("Title"), QStringLiteral("Personale"));
            dati->Add(QStringLiteral("Align"), QString());
        });
        help.MisuraTesto = [](const QString&, int) { return 200; };
        help.LarghezzaTesto = [](const QString& t) { return 100 * static_cast<int>(t.size()); };
        help.Form_Load();
        help.VRE_PostLoad(240);
        const double t = SecondiDa(inizio);
        righe = help.RowCount;
        misurato += t;
        state.SetIterationTime(t);
        nudo += pavimento.Cammina(1, [](int, const std::vector<sqlite3_stmt*>& st, auto& leggi) {
            leggi(st[0]);
            leggi(st[1]);
            leggi(st[1]);
        });
    }
    state.counters["righe"] = righe;
    state.counters["floor_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_floor"] = nudo > 0 ? misurato / nudo : 0;
}
BENCHMARK(BM_ConsultazioneAperta)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StatiElencoGenerale(benchmark::State& state) {
    ArchivioWalk a;
    double misurato = 0, nudo = 0;
    std::vector<QByteArray> dal, oltre;
    for (const ElencoGenerale::Periodo& p : a.periodi) {
        const QDate primo(p.DX1.year(), p.DX1.month(), 1);
        dal.push_back(DataTesto::PerColonna(primo).toString().toUtf8());
        oltre.push_back(DataTesto::PerColonna(primo.addMonths(2)).toString().toUtf8());
    }
    LetturaNuda pavimento(
        a.percorso,
        {"SELECT TREK, S1 FROM LIQ WHERE Kodip = ? AND DX1 >= ? AND DX1 < ? AND TREK IN ('Stampato','Inviato','Trasmesso') ORDER BY TREK",
         "SELECT TREK, S1 FROM LIQ WHERE Kodip = ? AND DX1 >= ? AND DX1 < ? AND TREK IN ('Stampato2','Inviato2','Trasmesso2') ORDER BY TREK"});
    size_t stati = 0;
    for (auto _ : state) {
        const auto inizio = OrologioListe::now();
        stati = ElencoGenerale::StatiPeriodi(*a.db, a.periodi).size();
        const double t = SecondiDa(inizio);
        misurato += t;
        state.SetIterationTime(t);
        nudo += pavimento.Cammina(
            static_cast<int>(a.periodi.size()), [&](int u, const std::vector<sqlite3_stmt*>& st, auto& leggi) {
                const size_t k = static_cast<size_t>(u);
                for (sqlite3_stmt* s : st) {
                    sqlite3_bind_int(s, 1, a.periodi[k].Kodip);
                    sqlite3_bind_text(s, 2, dal[k].constData(), static_cast<int>(dal[k].size()), SQLITE_STATIC);
                    sqlite3_bind_text(s, 3, oltre[k].constData(), static_cast<int>(oltre[k].size()), SQLITE_STATIC);
                    leggi(s);
                }
            });
    }
    state.counters["periodi"] = static_cast<double>(stati);
    state.counters["floor_ms"] = nudo / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1000;
    state.counters["x_floor"] = nudo > 0 ? misurato / nudo : 0;
}
BENCHMARK(BM_StatiElencoGenerale)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return PagineTesto::EseguiConGui(argc, argv); }
