#include "calc/GRID20.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "frame/Servizio.h"
#include "frame/ZEF.h"
#include "output/PDFLIB.h"
#include "platform/DaoDiretto.h"
#include "platform/TabelleCollegate.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/TabellaLIQ.h"


#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

const QString kServ = QStringLiteral("Serv");
const QString kServManu = QStringLiteral("ServManu");
// The steps' rows: a family of their own, never the case in hand's.
constexpr int kFamigliaPassi = FamiglieLavoro::ElencoLIQPassi;
constexpr int kFamigliaElenco = FamiglieLavoro::ElencoLIQ;

// The first day mode B counts.
const QDate kInizioModoB(2006, 1, 1);

// The service items of a competence run.
const QString kVociCompetenza = QStringLiteral("(1, 2, 3, 25, 26, 27, 28)");

Dao::Database& Archivio(std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

QDate DecorrenzaDelRun() {
    const QDate d = DataTesto::Leggi(Ambiente::Corrente().DataDecorrenzaLIQ);
    return d.isValid() ? d : QDate(2000, 5, 30);
}

// The stages: a state kind (either mode's name, compared without regard to
// case as the archive compares kinds), its letter and the note's prefix.
struct Stadio {
    const char* tipo;
    const char* lettera;
    const char* prefisso;
};
constexpr std::array<Stadio, 6> kStadi = {{
    {"Stampato", "A2", "LIQ/1 Stampato il "},
    {"Inviato", "A3", "LIQ/1 Pronto dal "},
    {"Trasmesso", "A4", "LIQ/1 Inviato il "},
    {"Stampato2", "B2", "LIQ/2 Stampato il "},
    {"Inviato2", "B3", "LIQ/2 Pronto dal "},
    {"Trasmesso2", "B4", "LIQ/2 Inviato il "},
}};

// The flag and note columns of a list row, by stage letter.
constexpr std::array<const char*, 6> kLettere = {"A2", "A3", "A4", "B2", "B3", "B4"};

int IndiceLettera(const QString& lettera) {
    for (size_t i = 0; i < kLettere.size(); ++i)
        if (lettera.compare(QLatin1String(kLettere[i]), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

// What each view shows: its filter, the letters of its two notes and
// flags, and its title.
struct DatiVista {
    const char* filtro;
    const char* letteraA;
    const char* letteraB;
    const char* titolo;
};
DatiVista Dati(GRID20::Vista v) {
    switch (v) {
        case GRID20::Stampati:
            return {"WHERE (A2='SI' AND A3<>'SI') OR (B2='SI' AND B3<>'SI')", "A2", "B2", "Elenco dei L.I.Q. stampati e da chiudere"};
        case GRID20::Pronti:
            return {"WHERE (A3='SI' AND A4<>'SI') OR (B3='SI' AND B4<>'SI')", "A3", "B3", "Elenco dei L.I.Q. pronti da inviare"};
        case GRID20::Inviati:
            return {"WHERE A4='SI' OR B4='SI'", "A4", "B4", "Elenco dei L.I.Q. gi\u00E0 inviati"};
        case GRID20::DaSviluppare:
        default:
            return {"WHERE A3<>'SI' AND A4<>'SI' AND B3<>'SI' AND B4<>'SI'", "A2", "B2", "Elenco dei L.I.Q. da elaborare"};
    }
}

QString Parametri(int n) {
    QStringList segni;
    for (int i = 0; i < n; ++i) segni << QStringLiteral("?");
    return QLatin1Char('(') + segni.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The pay items are read where they are, in the salary archive, unless
// its tables are linked to the server: a copy of the hundreds of thousands
// of items into the work archive cost the rebuild more than all the rest,
// and the reads hold the salary archive's read lock no longer than the
// copy's own walk did. Linked tables keep the copy, read in one query per
// table.
bool VociInLuogoGRID20(Dao::Database& user) { return !TabelleCollegate::HaTabelleCollegate(user); }

// A statement written on the work archive's copies, turned to read the
// salary archive's own tables. The runs lead the join: the items of a run
// lie together in the file and its index (FLIK, Kodip, NumVox) finds them,
// where walking the items in staff order would read the table at random,
// a page for nearly every item.
QString SuArchivioUtenteGRID20(QString sql) {
    sql.replace(QStringLiteral("LocalREK2 INNER JOIN LocalSviluppo"), QStringLiteral("REK2 CROSS JOIN Sviluppo"));
    sql.replace(QStringLiteral("LocalSviluppo"), QStringLiteral("Sviluppo"));
    sql.replace(QStringLiteral("LocalREK2"), QStringLiteral("REK2"));
    sql.replace(QStringLiteral("LocalLIQ"), QStringLiteral("LIQ"));
    return sql;
}

}  // namespace

GRID20::GRID20()
    : GRID20(Archivio(Ambiente::Corrente().UserDB, "User DataBase"), Archivio(Ambiente::Corrente().DatabaseLIQ, "LIQ.mdb"),
             DecorrenzaDelRun()) {}

GRID20::GRID20(Dao::Database& userDB, Dao::Database& dbLIQ, const QDate& decorrenza)
    : user_(userDB), liq_(dbLIQ), decorrenza_(decorrenza.isValid() ? decorrenza : QDate(2000, 5, 30)) {}

// ---------------------------------------------------------------------------
// Work tables and local copies

void GRID20::eliminaTabellaLavoro(const QString& tabella) {
    const QString nome = liq_.NomeCatalogo(tabella);
    if (!nome.isEmpty()) liq_.Execute(QStringLiteral("DROP TABLE ") + Dao::Database::Identificatore(nome));
}

void GRID20::copiaLocale(const QString& tabella, const QString& dove, const QStringList& indici) {
    const QString origine = user_.NomeCatalogo(tabella);
    if (origine.isEmpty()) throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Table not found: %1").arg(tabella));
    const std::vector<Dao::InfoColonna> colonne = user_.Colonne(origine);

    // The copy keeps the declared types and collations of the user's table,
    // so its values read back as the original's; keys and constraints are
    // not copied.
    QStringList definizioni, nomi;
    for (const Dao::InfoColonna& c : colonne) {
        const QString nome = Dao::Database::Identificatore(c.nome);
        QString tipo = c.contatore ? QStringLiteral("LONG") : c.tipoDichiarato;
        if (tipo.isEmpty()) tipo = Dao::NomeTipo(c.tipo, c.dimensione);
        if (!c.collazione.isEmpty()) tipo += QStringLiteral(" COLLATE ") + c.collazione;
        definizioni << nome + QLatin1Char(' ') + tipo;
        nomi << nome;
    }
    const QString copia = QStringLiteral("Local") + origine;
    eliminaTabellaLavoro(copia);
    const QString copiaSql = Dao::Database::Identificatore(copia);
    liq_.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(copiaSql, definizioni.join(QStringLiteral(", "))));

    const QString elenco = nomi.join(QLatin1Char(','));
    // The rows are walked, never held all at once (the pay items of a
    // large school run to hundreds of thousands), and go in with one kept
    // statement, their values as the archive holds them: over the server,
    // turning every value into a Qt value and back was a third of the
    // rebuild.
    // In the archive's own row order (the server's row IDs), which the
    // copy's row ids keep: readers that order ties by row id read the copy
    // as they read the archive.
    Dao::CopiaRighe(user_,
                    QStringLiteral("SELECT %1 FROM %2 %3 ORDER BY rowid").arg(elenco, Dao::Database::Identificatore(origine), dove), {},
                    liq_,
                    QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(copiaSql, elenco, Parametri(static_cast<int>(colonne.size()))));

    for (const QString& indice : indici)
        liq_.Execute(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                         .arg(Dao::Database::Identificatore(QStringLiteral("Ix") + copia + QString(indice).remove(QLatin1Char(','))),
                              copiaSql, indice));
}

void GRID20::copiaVociDalServer() {
    const QString dove = QStringLiteral("WHERE (NumVox > 30 AND NumVox < 70) OR (NumVox IN ") + kVociCompetenza +
                         QStringLiteral(" AND FLIK IN (SELECT FLIK FROM REK2 WHERE KodEla = 77 AND TipFlik = 'CU' AND Situaz = '3'))");
    const QString origine = user_.NomeCatalogo(QStringLiteral("Sviluppo"));
    if (origine.isEmpty()) throw Dao::DaoError(Dao::ErrTabellaNonTrovata, QStringLiteral("Table not found: Sviluppo"));
    const std::vector<Dao::InfoColonna> colonne = user_.Colonne(origine);
    // Every monthly run repeats the contract it pays, so a school's pay
    // items are mostly the same service line again: the server keeps, of
    // each staff member's lines with equal start, end and hours, the first
    // the walk would read (by year, month, run and item), apart for the
    // runs the staff member excludes (the walk skips those and takes the
    // next run's). The walk then finds every line it keeps, with the run it
    // takes its marks from, in the same order; the lines it would drop as
    // repeated never travel. A competence run's line is narrowed to its own
    // month, so those come as they are (they are few). Only the columns the
    // rebuild reads are filled.
    const QStringList lette = {QStringLiteral("Kodip"), QStringLiteral("FLIK"), QStringLiteral("NumVox"),
                               QStringLiteral("Voce"),  QStringLiteral("Segno"), QStringLiteral("KD1")};
    std::vector<Dao::TipoCampo> tipi;
    QStringList definizioni;
    for (const Dao::InfoColonna& c : colonne) {
        QString tipo = c.contatore ? QStringLiteral("LONG") : c.tipoDichiarato;
        if (tipo.isEmpty()) tipo = Dao::NomeTipo(c.tipo, c.dimensione);
        if (!c.collazione.isEmpty()) tipo += QStringLiteral(" COLLATE ") + c.collazione;
        definizioni << Dao::Database::Identificatore(c.nome) + QLatin1Char(' ') + tipo;
    }
    for (const QString& nome : lette) {
        const auto c = std::find_if(colonne.begin(), colonne.end(),
                                    [&](const Dao::InfoColonna& i) { return i.nome.compare(nome, Qt::CaseInsensitive) == 0; });
        if (c == colonne.end()) throw Dao::DaoError(Dao::ErrElementoNonTrovato, QStringLiteral("Sviluppo.") + nome);
        tipi.push_back(c->tipo);
    }
    eliminaTabellaLavoro(QStringLiteral("LocalSviluppo"));
    liq_.Execute(QStringLiteral("CREATE TABLE LocalSviluppo (%1)").arg(definizioni.join(QStringLiteral(", "))));
    const QString competenza = QString(kVociCompetenza);
    const QString sql = QStringLiteral(
        "(SELECT DISTINCT ON (s.kodip, s.voce, s.segno, s.kd1, e.flik IS NULL) s.kodip, s.flik, s.numvox, s.voce, s.segno, s.kd1 "
        "FROM \"Sviluppo\" s JOIN \"REK2\" r ON r.flik = s.flik "
        "LEFT JOIN (SELECT DISTINCT kodip, flik FROM \"LIQ\" WHERE lower(trek) = 'e') e ON e.kodip = s.kodip AND e.flik = s.flik "
        "WHERE r.kodela = 77 AND lower(r.tipflik) = 'c' AND r.anno >= 1999 AND s.numvox > 30 AND s.numvox < 70 "
        "ORDER BY s.kodip, s.voce, s.segno, s.kd1, e.flik IS NULL, r.anno NULLS FIRST, r.mese NULLS FIRST, s.flik, s.numvox) "
        "UNION ALL "
        "(SELECT s.kodip, s.flik, s.numvox, s.voce, s.segno, s.kd1 FROM \"Sviluppo\" s WHERE s.numvox IN %1 "
        "AND s.flik IN (SELECT flik FROM \"REK2\" WHERE kodela = 77 AND lower(tipflik) = 'cu' AND situaz = '3'))")
                            .arg(competenza);
    auto scrivi = Dao::Prepara(liq_, QStringLiteral("INSERT INTO LocalSviluppo (%1) VALUES %2")
                                         .arg(lette.join(QLatin1Char(',')), Parametri(static_cast<int>(lette.size()))));
    // The server sorts every service line of the school (240,000 at 1,000
    // staff and 20 years, some 30 MB): in memory, not on disk as its own
    // setting would have it.
    const bool sulServer = TabelleCollegate::InterrogaSulServer(user_, origine, sql, {}, tipi, [&](const std::vector<QVariant>& r) {
        for (size_t i = 0; i < r.size(); ++i) {
            const int posizione = static_cast<int>(i) + 1;
            const QVariant& v = r[i];
            if (v.isNull()) scrivi->LegaNull(posizione);
            else if (v.typeId() == QMetaType::LongLong) scrivi->LegaIntero(posizione, v.toLongLong());
            else if (v.typeId() == QMetaType::Double) scrivi->LegaNumero(posizione, v.toDouble());
            else scrivi->LegaTesto(posizione, v.toString());
        }
        scrivi->Esegui();
    }, QStringLiteral("128MB"));
    scrivi.reset();
    if (!sulServer) {
        // Pay items kept in a local table beside linked ones: copied.
        copiaLocale(QStringLiteral("Sviluppo"), dove, {QStringLiteral("Kodip")});
        return;
    }
    liq_.Execute(QStringLiteral("CREATE INDEX IxLocalSviluppoKodip ON LocalSviluppo (Kodip)"));
}

// ---------------------------------------------------------------------------
// The rebuild of the service groups

void GRID20::CopiaArchivioPaxoria() {
    modo_ = Servizio::LeggiModoLIQ(user_);
    // Only the list's own headers go: the work archive also holds the rows
    // other open windows work on (the settlement choice's settlements, the
    // staff record's case in hand), which the list must leave as they are.
    FamiglieLavoro::Svuota(liq_, FamiglieLavoro::Lavoro::ElencoLIQ);

    copiaLocale(QStringLiteral("Anagrafe"), QString(), {QStringLiteral("Codice")});
    copiaLocale(QStringLiteral("LIQ"), QString(), {QStringLiteral("Kodip,TREK")});
    copiaLocale(QStringLiteral("REK2"), QStringLiteral("WHERE KodEla = 77"), {QStringLiteral("FLIK")});
    // The service items of the monthly runs and those of the paid
    // competence runs, as the settlement extraction reads them (the
    // competence numbers are other items in a monthly run: not copied).
    const bool inLuogo = VociInLuogoGRID20(user_);
    if (inLuogo) {
        // A copy left by an earlier rebuild is no longer read.
        eliminaTabellaLavoro(QStringLiteral("LocalSviluppo"));
    } else {
        copiaVociDalServer();
    }

    eliminaTabellaLavoro(QStringLiteral("ABC3"));
    liq_.Execute(QStringLiteral("CREATE TABLE ABC3 (TREK TEXT(255), Kodip LONG)"));
    // Years are four-digit in the salary archive: the runs from 1999 on.
    const QStringList conVoci = {
        QStringLiteral("SELECT DISTINCT 'A', LocalSviluppo.Kodip "
                       "FROM LocalREK2 INNER JOIN LocalSviluppo ON LocalREK2.FLIK = LocalSviluppo.FLIK "
                       "WHERE LocalREK2.KodEla = 77 AND LocalREK2.TipFlik = 'C' AND LocalREK2.Anno >= 1999 "
                       "AND LocalSviluppo.NumVox > 30 AND LocalSviluppo.NumVox < 70 ORDER BY LocalSviluppo.Kodip"),
        QStringLiteral("SELECT DISTINCT 'A', LocalSviluppo.Kodip "
                       "FROM LocalREK2 INNER JOIN LocalSviluppo ON LocalREK2.FLIK = LocalSviluppo.FLIK "
                       "WHERE LocalREK2.KodEla = 77 AND LocalREK2.TipFlik = 'CU' AND LocalREK2.Situaz = '3' "
                       "AND LocalSviluppo.NumVox IN ") +
            kVociCompetenza + QStringLiteral(" ORDER BY LocalSviluppo.Kodip")};
    for (const QString& q : conVoci) {
        if (!inLuogo) {
            liq_.Execute(QStringLiteral("INSERT INTO ABC3 (TREK, Kodip) ") + q);
            continue;
        }
        // Staff codes only: a few hundred rows.
        std::vector<QVariant> codici;
        user_.Scorri(SuArchivioUtenteGRID20(q), {}, [&](const std::vector<QVariant>& r) { codici.push_back(r[1]); });
        for (const QVariant& k : codici) liq_.Execute(QStringLiteral("INSERT INTO ABC3 (TREK, Kodip) VALUES ('A', ?)"), {k});
    }
    liq_.Execute(QStringLiteral(
        "INSERT INTO ABC3 (TREK, Kodip) SELECT DISTINCT 'B', Kodip FROM LocalLIQ WHERE TREK = 'M' ORDER BY Kodip"));
}

void GRID20::RicostruisciDipendente(const Avanzamento& avanzamento) {
    std::vector<int> codici;
    liq_.Scorri(QStringLiteral("SELECT DISTINCT Kodip FROM ABC3 WHERE TREK = 'A' OR TREK = 'B' ORDER BY Kodip"), {},
                [&](const std::vector<QVariant>& r) { codici.push_back(static_cast<int>(Dao::InteroDi(r[0]))); });
    const int totale = static_cast<int>(codici.size());
    TabellaLIQ lavoro(liq_);

    // The marks the salary procedure's operator put on a staff member's
    // runs: excluded, under a cooperation contract, the contract's area.
    const Segni segni = LeggiSegni();

    // Every staff member's periods in one ordered pass, in the order the
    // settlement extraction reads them: the pay items of the monthly runs,
    // those of the competence runs (each narrowed to its month), then the
    // manual periods (by day and stored order, as the staff record lists
    // them), staff by staff. Each staff member's periods are cut
    // and grouped in memory, as the steps do on the work rows, and only the
    // list headers are written.
    const QString sql = QStringLiteral(
        "SELECT LocalSviluppo.Kodip, 0, LocalSviluppo.Voce, LocalSviluppo.Segno, LocalSviluppo.KD1, "
        "LocalREK2.Anno, LocalREK2.Mese, LocalSviluppo.FLIK, LocalSviluppo.NumVox, LocalREK2.FLIK, 0, 0, NULL, NULL "
        "FROM LocalREK2 INNER JOIN LocalSviluppo ON LocalREK2.FLIK = LocalSviluppo.FLIK "
        "WHERE LocalREK2.KodEla = 77 AND LocalREK2.TipFlik = 'C' AND LocalREK2.Anno >= 1999 "
        "AND LocalSviluppo.NumVox > 30 AND LocalSviluppo.NumVox < 70 "
        "UNION ALL "
        "SELECT LocalSviluppo.Kodip, 1, LocalSviluppo.Voce, LocalSviluppo.Segno, LocalSviluppo.KD1, "
        "LocalREK2.AnnoCompetenza, LocalREK2.MeseCompetenza, LocalSviluppo.FLIK, LocalSviluppo.NumVox, LocalREK2.FLIK, "
        "LocalREK2.AnnoCompetenza, LocalREK2.MeseCompetenza, NULL, NULL "
        "FROM LocalREK2 INNER JOIN LocalSviluppo ON LocalREK2.FLIK = LocalSviluppo.FLIK "
        "WHERE LocalREK2.KodEla = 77 AND LocalREK2.TipFlik = 'CU' AND LocalREK2.Situaz = '3' "
        "AND LocalSviluppo.NumVox IN ") + kVociCompetenza + QStringLiteral(
        " UNION ALL "
        "SELECT Kodip, 2, DX1, DX2, Ore, ISTANTE(DX1), rowid, 0, 0, 0, 0, 0, CCA, AreaSIDI FROM LocalLIQ WHERE TREK = 'M' "
        "ORDER BY 1, 2, 6, 7, 8, 9");

    // Every monthly run repeats its contract's date texts: each distinct
    // text is read as a date once.
    std::unordered_map<QString, QDate> date;
    auto data = [&](const QVariant& v) {
        if (v.typeId() != QMetaType::QString) return DataTesto::Leggi(v);
        const QString t = v.toString();
        const auto trovata = date.find(t);
        if (trovata != date.end()) return trovata->second;
        if (date.size() > 100000) date.clear();
        return date.emplace(t, DataTesto::Leggi(v)).first->second;
    };
    std::optional<int> corrente;
    std::vector<Periodo> periodi;
    std::set<std::tuple<qint64, qint64, double>> scritti;
    size_t riferiti = 0;
    int fatti = 0;
    auto chiudi = [&] {
        if (!corrente) return;
        RaggruppaPeriodi(*corrente, TagliaPeriodi(std::move(periodi), decorrenza_), lavoro);
        periodi.clear();
        scritti.clear();
        // Told once per staff member of the list to do, in its order.
        while (riferiti < codici.size() && codici[riferiti] <= *corrente) {
            ++riferiti;
            if (avanzamento) avanzamento(++fatti, totale);
        }
        corrente.reset();
    };
    const bool inLuogo = VociInLuogoGRID20(user_);
    // The walk's sort holds every pay item of the school: with the salary
    // archive's connection's cache raised to 8 MB SQLite sorts them in a
    // run or two in memory instead of in a string of temporary files merged
    // back (a fifth of the rebuild of a large school). Given back after.
    struct CacheOrdinamentoGRID20 {
        Dao::Database& db;
        qint64 prima = 0;
        bool cambiata = false;
        ~CacheOrdinamentoGRID20() {
            if (!cambiata) return;
            try {
                db.Execute(QStringLiteral("PRAGMA cache_size=%1").arg(prima));
            } catch (...) {
            }
        }
    } cacheOrdinamento{user_};
    if (inLuogo) {
        constexpr qint64 kCacheOrdinamentoKiB = 8192;
        cacheOrdinamento.prima = Dao::InteroDi(user_.Scalare(QStringLiteral("PRAGMA cache_size")));
        const qint64 primaKiB = cacheOrdinamento.prima < 0
                                    ? -cacheOrdinamento.prima
                                    : cacheOrdinamento.prima * Dao::InteroDi(user_.Scalare(QStringLiteral("PRAGMA page_size"))) / 1024;
        if (primaKiB < kCacheOrdinamentoKiB) {
            user_.Execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheOrdinamentoKiB));
            cacheOrdinamento.cambiata = true;
        }
    }
    (inLuogo ? user_ : liq_).Scorri(inLuogo ? SuArchivioUtenteGRID20(sql) : sql, {}, [&](const std::vector<QVariant>& r) {
        if (Dao::IsNull(r[0])) return;
        const int kodip = static_cast<int>(Dao::InteroDi(r[0]));
        if (!std::binary_search(codici.begin(), codici.end(), kodip)) return;
        if (corrente != kodip) {
            chiudi();
            corrente = kodip;
        }
        const int parte = static_cast<int>(Dao::InteroDi(r[1]));
        Periodo p;
        if (parte == 2) {
            p.inizio = data(r[2]);
            if (!p.inizio.isValid()) return;   // a period without a start is no period
            p.fine = data(r[3]);
            p.ore = Dao::NumeroDi(r[4]);
            // As the staff record's confirmation hands them on.
            p.cca = Dao::TestoDi(r[12]);
            p.area = Dao::TestoDi(r[13]);
            periodi.push_back(p);
            return;
        }
        const int run = static_cast<int>(Dao::InteroDi(r[9]));
        if (Dao::IsNull(r[2]) || Dao::TestoDi(r[2]).isEmpty()) return;
        if (segni.esclusi.contains({kodip, run})) return;
        if (parte == 0) {
            p.inizio = data(r[2]);
            if (!p.inizio.isValid()) return;
            p.fine = data(r[3]);
            if (!p.fine.isValid()) p.fine = EstrazioneLIQ::UltimoGiornoMese(p.inizio);
        } else if (!PeriodoCompetenza(static_cast<int>(Dao::InteroDi(r[10])), static_cast<int>(Dao::InteroDi(r[11])), data(r[2]),
                                      data(r[3]), p.inizio, p.fine)) {
            return;
        }
        p.ore = Dao::NumeroDi(r[4]);
        // Every run repeats the contract it pays: once is enough, with the
        // marks of the run read first.
        if (!scritti.emplace(p.inizio.toJulianDay(), p.fine.toJulianDay(), p.ore).second) return;
        segni.Marca(kodip, run, p);
        periodi.push_back(p);
    });
    chiudi();
    while (riferiti < codici.size()) {
        ++riferiti;
        if (avanzamento) avanzamento(++fatti, totale);
    }
}

std::vector<GRID20::Periodo> GRID20::TagliaPeriodi(std::vector<Periodo> periodi, const QDate& decorrenza) {
    // The order of the cut on the work rows: by end, latest first, rows
    // without an end last, rows of one end in the order they were written.
    std::vector<size_t> ordine(periodi.size());
    for (size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
    std::stable_sort(ordine.begin(), ordine.end(), [&](size_t a, size_t b) {
        const QDate& x = periodi[a].fine;
        const QDate& y = periodi[b].fine;
        if (!x.isValid() || !y.isValid()) return x.isValid() && !y.isValid();
        return x > y;
    });
    std::vector<bool> via(periodi.size(), false);
    if (!ordine.empty()) {
        QDate prima = periodi[ordine.front()].inizio;
        bool taglia = false;
        for (const size_t i : ordine) {
            const Periodo& r = periodi[i];
            if (!taglia && r.fine.isValid() && prima.isValid() && DataTesto::Giorni(r.fine, decorrenza) > 0 &&
                DataTesto::Giorni(r.fine, prima) > 1)
                taglia = true;
            if (r.inizio.isValid() && (!prima.isValid() || DataTesto::Giorni(r.inizio, prima) > 0)) prima = r.inizio;
            if (taglia) via[i] = true;
        }
    }
    std::vector<Periodo> restano;
    restano.reserve(periodi.size());
    for (size_t i = 0; i < periodi.size(); ++i)
        if (!via[i]) restano.push_back(periodi[i]);
    return restano;
}

void GRID20::ScriviTestata(TabellaLIQ& lavoro, int kodip, int numero, QDate inizio, QDate fine) const {
    bool conta = false;
    ArrotondaPeriodo(inizio, fine, conta, modo_);
    if (!conta) return;   // the number is spent all the same
    // A settlement that neither starts on the reference date or later nor
    // ends after it is no settlement of this program: the settlement
    // choice does not list it, nor does the list.
    if (decorrenza_.daysTo(inizio) < 0 && decorrenza_.daysTo(fine) <= 0) return;
    RigaLIQ testata;
    testata.Kodip = kodip;
    testata.FLIK = kFamigliaElenco;
    testata.TREK = QStringLiteral("LIQ");
    testata.NumVox = numero;
    testata.DX1 = inizio;
    testata.DX2 = fine;
    lavoro.Aggiungi(testata);
}

void GRID20::RaggruppaPeriodi(int kodip, std::vector<Periodo> periodi, TabellaLIQ& lavoro) {
    // The walk of the grouping on the work rows: by start, rows of one
    // start in the order they were written; rows without both dates take
    // no part.
    std::erase_if(periodi, [](const Periodo& p) { return !p.inizio.isValid() || !p.fine.isValid(); });
    if (periodi.empty()) return;
    std::stable_sort(periodi.begin(), periodi.end(), [](const Periodo& a, const Periodo& b) { return a.inizio < b.inizio; });
    int numero = 1;
    auto chiudi = [&](QDate inizio, QDate fine) { ScriviTestata(lavoro, kodip, numero, inizio, fine); };
    QDate inizio = periodi.front().inizio, fine = periodi.front().fine;
    // The contract and area of the period read last, as the extraction
    // keeps them (a period without a value leaves an empty one).
    QString cca = periodi.front().cca.value_or(QString()), area = periodi.front().area.value_or(QString());
    for (size_t i = 1; i < periodi.size(); ++i) {
        const Periodo& r = periodi[i];
        const bool separa = (r.cca && *r.cca != cca) || (r.area && *r.area != area);
        cca = r.cca.value_or(QString());
        area = r.area.value_or(QString());
        const qint64 distacco = DataTesto::Giorni(fine, r.inizio);
        if (!separa && distacco == 1) {
            fine = r.fine;
        } else if (!separa && distacco <= 0) {
            if (DataTesto::Giorni(fine, r.fine) > 0) fine = r.fine;
        } else {
            chiudi(inizio, fine);
            ++numero;
            inizio = r.inizio;
            fine = r.fine;
        }
    }
    chiudi(inizio, fine);
}

void GRID20::PreparaServiziManuali(int kodip) {
    TabellaLIQ lavoro(liq_);
    // The steps of the staff member before are over.
    lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaPassi));
    // The staff member's manual periods, as saved with the staff record, in
    // the order it lists them; the grouping needs their dates and hours
    // only.
    const auto manuali = TabellaLIQ(liq_, TabellaLIQ::Tabella::LocalLIQ)
                             .Seleziona(TabellaLIQ::Filtro().kodip(kodip).trek(QStringLiteral("M")),
                                        TabellaLIQ::Ordine{QStringLiteral("DX1")});
    for (const RigaLIQ& m : manuali) {
        if (!m.DX1.isValid()) continue;   // a period without a start is no period
        RigaLIQ r;
        r.FLIK = kFamigliaPassi;
        r.TREK = kServManu;
        r.DX1 = m.DX1;
        r.DX2 = m.DX2;
        r.Ore = m.Ore;
        r.CCA = TestoOVuoto(m.CCA);
        r.AreaSIDI = TestoOVuoto(m.AreaSIDI);
        lavoro.Aggiungi(r);
    }
}

void GRID20::CreaServiziDaVoci(int kodip) {
    const Segni segni = LeggiSegni();
    TabellaLIQ out(liq_);
    // Every run repeats the contract it pays: a period already written
    // changes neither the cut nor the groups, so it is written once, with
    // the marks of the run read first.
    std::set<std::tuple<qint64, qint64, double>> scritti;
    auto scrivi = [&](int run, const QDate& inizio, const QDate& fine, double ore) {
        if (!scritti.emplace(inizio.toJulianDay(), fine.toJulianDay(), ore).second) return;
        Periodo p;
        segni.Marca(kodip, run, p);
        RigaLIQ r;
        r.FLIK = kFamigliaPassi;
        r.TREK = kServ;
        r.DX1 = inizio;
        r.DX2 = fine;
        r.Ore = ore;
        r.CCA = p.cca;
        r.AreaSIDI = p.area;
        out.Aggiungi(r);
    };
    const bool inLuogo = VociInLuogoGRID20(user_);
    Dao::Database& sorgente = inLuogo ? user_ : liq_;
    auto testo = [inLuogo](const QString& sql) { return inLuogo ? SuArchivioUtenteGRID20(sql) : sql; };
    {
        auto rs = sorgente.OpenSnapshot(
            testo(QStringLiteral("SELECT LocalSviluppo.Voce, LocalSviluppo.Segno, LocalSviluppo.KD1, LocalREK2.FLIK "
                           "FROM LocalREK2 INNER JOIN LocalSviluppo ON LocalREK2.FLIK = LocalSviluppo.FLIK "
                           "WHERE LocalREK2.KodEla = 77 AND LocalREK2.TipFlik = 'C' AND LocalREK2.Anno >= 1999 "
                           "AND LocalSviluppo.Kodip = ? AND LocalSviluppo.NumVox > 30 AND LocalSviluppo.NumVox < 70 "
                           "ORDER BY LocalREK2.Anno, LocalREK2.Mese, LocalSviluppo.FLIK, LocalSviluppo.NumVox")),
            {kodip});
        for (; !rs->Eof(); rs->MoveNext()) {
            const QVariant voce = rs->Campo(0);
            if (Dao::IsNull(voce) || Dao::TestoDi(voce).isEmpty()) continue;
            const int run = static_cast<int>(Dao::InteroDi(rs->Campo(3)));
            if (segni.esclusi.contains({kodip, run})) continue;
            // Dates read as the extraction reads them: a start that is no
            // date places nothing; a missing or unreadable end closes the
            // month.
            const QDate inizio = DataTesto::Leggi(voce);
            if (!inizio.isValid()) continue;
            QDate fine = DataTesto::Leggi(rs->Campo(1));
            if (!fine.isValid()) fine = EstrazioneLIQ::UltimoGiornoMese(inizio);
            scrivi(run, inizio, fine, Dao::NumeroDi(rs->Campo(2)));
        }
    }
    auto rs = sorgente.OpenSnapshot(
        testo(QStringLiteral("SELECT LocalSviluppo.Voce, LocalSviluppo.Segno, LocalSviluppo.KD1, LocalREK2.FLIK, "
                       "LocalREK2.AnnoCompetenza, LocalREK2.MeseCompetenza "
                       "FROM LocalREK2 INNER JOIN LocalSviluppo ON LocalREK2.FLIK = LocalSviluppo.FLIK "
                       "WHERE LocalREK2.KodEla = 77 AND LocalREK2.TipFlik = 'CU' AND LocalREK2.Situaz = '3' "
                       "AND LocalSviluppo.Kodip = ? AND LocalSviluppo.NumVox IN ") + kVociCompetenza +
            QStringLiteral(" ORDER BY LocalREK2.AnnoCompetenza, LocalREK2.MeseCompetenza, LocalSviluppo.FLIK, LocalSviluppo.NumVox")),
        {kodip});
    for (; !rs->Eof(); rs->MoveNext()) {
        const QVariant voce = rs->Campo(0);
        if (Dao::IsNull(voce) || Dao::TestoDi(voce).isEmpty()) continue;
        const int run = static_cast<int>(Dao::InteroDi(rs->Campo(3)));
        if (segni.esclusi.contains({kodip, run})) continue;
        QDate inizio, fine;
        if (!PeriodoCompetenza(static_cast<int>(Dao::InteroDi(rs->Campo(4))), static_cast<int>(Dao::InteroDi(rs->Campo(5))),
                               DataTesto::Leggi(voce), DataTesto::Leggi(rs->Campo(1)), inizio, fine))
            continue;
        scrivi(run, inizio, fine, Dao::NumeroDi(rs->Campo(2)));
    }
}

GRID20::Segni GRID20::LeggiSegni() const {
    Segni s;
    liq_.Scorri(QStringLiteral("SELECT Kodip, FLIK, TREK, Nota FROM LocalLIQ WHERE TREK IN ('E', 'CCA', 'AREA') ORDER BY rowid"), {},
                [&](const std::vector<QVariant>& r) {
                    if (Dao::IsNull(r[0]) || Dao::IsNull(r[1])) return;
                    const std::pair<int, int> chiave{static_cast<int>(Dao::InteroDi(r[0])), static_cast<int>(Dao::InteroDi(r[1]))};
                    const QString tipo = Dao::TestoDi(r[2]);
                    if (tipo.compare(QLatin1String("E"), Qt::CaseInsensitive) == 0) s.esclusi.insert(chiave);
                    else if (tipo.compare(QLatin1String("CCA"), Qt::CaseInsensitive) == 0) s.cca.insert(chiave);
                    else s.aree.try_emplace(chiave, Dao::TestoDi(r[3]));   // the first mark of the run
                });
    return s;
}

void GRID20::Segni::Marca(int kodip, int run, Periodo& p) const {
    p.cca = cca.contains({kodip, run}) ? QStringLiteral("SI") : QStringLiteral("NO");
    const auto a = aree.find({kodip, run});
    p.area = a != aree.end() ? a->second : QString();
}

bool GRID20::PeriodoCompetenza(int anno, int mese, const QDate& da, const QDate& a, QDate& inizio, QDate& fine) {
    inizio = QDate(anno, mese, 1);
    if (!inizio.isValid()) return false;
    fine = EstrazioneLIQ::UltimoGiornoMese(inizio);
    if (da.isValid() && DataTesto::Giorni(inizio, da) > 0) inizio = da;
    if (a.isValid() && DataTesto::Giorni(fine, a) < 0) fine = a;
    return DataTesto::Giorni(inizio, fine) >= 0;
}

void GRID20::AggiungiServiziManuali() {
    TabellaLIQ t(liq_);
    for (const RigaLIQ& m : t.Seleziona(FamiglieLavoro::Righe(kFamigliaPassi, kServManu))) {
        RigaLIQ r;
        r.FLIK = kFamigliaPassi;
        r.TREK = kServ;
        r.DX1 = m.DX1;
        r.DX2 = m.DX2;
        r.Ore = m.Ore;
        r.CCA = m.CCA;
        r.AreaSIDI = m.AreaSIDI;
        t.Aggiungi(r);
    }
}

void GRID20::TagliaServiziPrecedenti() { EstrazioneLIQ::TagliaServiziPrecedenti(liq_, decorrenza_, kFamigliaPassi); }

void GRID20::RaggruppaServizi(int kodip) {
    TabellaLIQ t(liq_);
    EstrazioneLIQ::RegoleGruppi regole;
    regole.famiglia = kFamigliaPassi;
    // The contract and area of the row read last, as the extraction keeps
    // them.
    QString cca, area;
    regole.separa = [&](const RigaLIQ& r) { return (r.CCA && *r.CCA != cca) || (r.AreaSIDI && *r.AreaSIDI != area); };
    regole.visita = [&](const RigaLIQ& r) {
        cca = TestoOVuoto(r.CCA);
        area = TestoOVuoto(r.AreaSIDI);
    };
    regole.chiudi = [&](int numero, QDate inizio, QDate fine) { ScriviTestata(t, kodip, numero, inizio, fine); };
    EstrazioneLIQ::NumeraGruppiServizio(liq_, regole);
}

void GRID20::ArrotondaPeriodo(QDate& inizio, QDate& fine, bool& conta, const QString& modo) {
    if (modo == QLatin1String("B")) {
        if (!fine.isValid() || fine <= kInizioModoB) {
            conta = false;
            return;
        }
        if (inizio.isValid() && inizio < kInizioModoB) inizio = kInizioModoB;
    }
    EstrazioneLIQ::ArrotondaPeriodo(inizio, fine, conta);
}

std::optional<QDate> GRID20::InizioPerStati(const QDate& inizio, const QDate& fine, const QString& modo) {
    if (!inizio.isValid()) return std::nullopt;
    if (modo == QLatin1String("B")) {
        if (fine.isValid() && fine <= kInizioModoB) return std::nullopt;
        if (inizio < kInizioModoB) return kInizioModoB;
    }
    return inizio;
}

// ---------------------------------------------------------------------------
// The list table

void GRID20::RicostruisciServizi(const Avanzamento& avanzamento) {
    ZEF::AvvisoAutomatico avviso{QString(), QString()};
    // The rebuild writes its copies and lists in one transaction: a page
    // cache that holds what it writes keeps SQLite from spilling pages to
    // the log half-way and reading them back. Sized on the salary archive
    // it copies from, kept between the work archive's own and 64 MB, and
    // given back afterwards.
    const qint64 cacheDiPrima = Dao::InteroDi(liq_.Scalare(QStringLiteral("PRAGMA cache_size")));
    const qint64 byteUtente = Dao::InteroDi(user_.Scalare(QStringLiteral("PRAGMA page_count"))) *
                              Dao::InteroDi(user_.Scalare(QStringLiteral("PRAGMA page_size")));
    const qint64 cacheDiPrimaKiB = cacheDiPrima < 0 ? -cacheDiPrima
                                                    : cacheDiPrima * Dao::InteroDi(liq_.Scalare(QStringLiteral("PRAGMA page_size"))) / 1024;
    // Read in place, the pay items are not copied: the rebuild writes little
    // and the work archive's own cache holds it.
    const qint64 cacheKiB = VociInLuogoGRID20(user_) ? cacheDiPrimaKiB
                                                       : std::max(cacheDiPrimaKiB, std::min<qint64>(byteUtente / 1024 + 8192, 65536));
    const bool cacheCambiata = cacheKiB > cacheDiPrimaKiB;
    if (cacheCambiata) liq_.Execute(QStringLiteral("PRAGMA cache_size=-%1").arg(cacheKiB));
    struct RipristinoCacheGRID20 {
        Dao::Database& db;
        qint64 valore;
        bool attivo;
        ~RipristinoCacheGRID20() {
            if (!attivo) return;
            try {
                db.Execute(QStringLiteral("PRAGMA cache_size=%1").arg(valore));
            } catch (...) {
            }
        }
    } ripristino{liq_, cacheDiPrima, cacheCambiata};
    Dao::InTransazione(liq_, [&] {
        CopiaArchivioPaxoria();
        RicostruisciDipendente(avanzamento);
        CreaElencoPersonale();
        CreaTabellaABC();
        NoteStati();
        ImpostaStati();
    });
}

void GRID20::CreaElencoPersonale() {
    // Both in the work archive, beside the registry copy they are joined
    // with.
    eliminaTabellaLavoro(QStringLiteral("ABX"));
    liq_.Execute(QStringLiteral("CREATE TABLE ABX (TREK TEXT(255), Kodip LONG)"));
    eliminaTabellaLavoro(QStringLiteral("ABX3"));
    liq_.Execute(QStringLiteral("CREATE TABLE ABX3 (TREK TEXT(255), Kodip LONG, Nome TEXT(255), KSort TEXT(255) COLLATE NOCASE)"));

    liq_.Execute(QStringLiteral("INSERT INTO ABX (TREK, Kodip) SELECT 'A', Kodip FROM LIQ WHERE FLIK = 9999"));
    liq_.Execute(QStringLiteral(
        "INSERT INTO ABX3 (TREK, Kodip, Nome, KSort) "
        "SELECT DISTINCT 'B', ABX.Kodip, LocalAnagrafe.StDesc, LocalAnagrafe.KeySort "
        "FROM LocalAnagrafe INNER JOIN ABX ON LocalAnagrafe.Codice = ABX.Kodip WHERE ABX.TREK = 'A' "
        "ORDER BY ABX.Kodip, LocalAnagrafe.StDesc, LocalAnagrafe.KeySort"));
}

void GRID20::CreaTabellaABC() {
    eliminaTabellaLavoro(QStringLiteral("ABC"));
    liq_.Execute(QStringLiteral(
        "CREATE TABLE ABC (TREK TEXT(255), Kodip LONG, Nome TEXT(255), KeySort TEXT(255) COLLATE NOCASE, "
        "DX1 DATETIME, DX2 DATETIME, NotaA1 TEXT(255), NotaA2 TEXT(255), NotaA3 TEXT(255), NotaA4 TEXT(255), "
        "NotaB2 TEXT(255), NotaB3 TEXT(255), NotaB4 TEXT(255), A1 TEXT(255), A2 TEXT(255), A3 TEXT(255), "
        "A4 TEXT(255), B2 TEXT(255), B3 TEXT(255), B4 TEXT(255), Rigo SHORT)"));
    // Each list header finds its staff member's name through the index,
    // not by reading the whole staff list again.
    liq_.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IxABX3Kodip ON ABX3 (Kodip)"));
    liq_.Execute(QStringLiteral(
        "INSERT INTO ABC (TREK, Kodip, Nome, KeySort, DX1, DX2, NotaA1) "
        "SELECT 'A', LIQ.Kodip, ABX3.Nome, ABX3.KSort, LIQ.DX1, LIQ.DX2, '' "
        "FROM LIQ INNER JOIN ABX3 ON LIQ.Kodip = ABX3.Kodip WHERE LIQ.FLIK = 9999"));
}

void GRID20::NoteStati() {
    QVariantList tipi;
    for (const Stadio& s : kStadi) tipi << QString::fromLatin1(s.tipo);
    const QString scrivi = QStringLiteral("INSERT INTO ABC (TREK, Kodip, DX1, DX2, NotaA1) VALUES (?, ?, ?, ?, ?)");
    liq_.Scorri(QStringLiteral("SELECT Kodip, DX1, DX2, TREK, S1 FROM LocalLIQ WHERE TREK IN %1 "
                               "ORDER BY Kodip, ISTANTE(DX1), ISTANTE(DX2), TREK, rowid")
                    .arg(Parametri(static_cast<int>(kStadi.size()))),
                tipi, [&](const std::vector<QVariant>& r) {
                    const QString tipo = Dao::TestoDi(r[3]);
                    const Stadio* stadio = nullptr;
                    for (const Stadio& s : kStadi)
                        if (tipo.compare(QLatin1String(s.tipo), Qt::CaseInsensitive) == 0) stadio = &s;
                    if (!stadio) return;
                    // The days in the one form the program writes, whatever
                    // form the state row stores them in.
                    liq_.Execute(scrivi, {QString::fromLatin1(stadio->lettera), r[0], DataTesto::PerColonna(DataTesto::Leggi(r[1])),
                                          DataTesto::PerColonna(DataTesto::Leggi(r[2])),
                                          QString::fromLatin1(stadio->prefisso) + Dao::TestoDi(r[4])});
                });
}

void GRID20::ImpostaStati() {
    struct Record {
        QVariant kodip, nome, keySort, dx1, dx2;
        std::array<QString, 6> flag, nota;
    };
    std::vector<Record> record;
    // A settlement's state rows carry its staff code and start: that is
    // how they are found, whatever else sorts between them.
    std::map<std::pair<qint64, qint64>, size_t> perInizio;

    // The columns read here only: the table has twenty-two.
    auto rs = liq_.OpenSnapshot(
        QStringLiteral("SELECT TREK, Kodip, Nome, KeySort, DX1, DX2, NotaA1 FROM ABC "
                       "ORDER BY Kodip, ISTANTE(DX1), ISTANTE(DX2), TREK, rowid"));
    if (rs->Eof()) return;
    record.reserve(static_cast<size_t>(rs->RecordCount()));
    for (; !rs->Eof(); rs->MoveNext()) {
        if (rs->Testo(QStringLiteral("TREK")) != QLatin1String("A")) continue;
        Record r;
        r.kodip = rs->Campo(QStringLiteral("Kodip"));
        r.nome = rs->Campo(QStringLiteral("Nome"));
        r.keySort = rs->Campo(QStringLiteral("KeySort"));
        r.dx1 = rs->Campo(QStringLiteral("DX1"));
        r.dx2 = rs->Campo(QStringLiteral("DX2"));
        const QDate inizio = DataTesto::Leggi(r.dx1);
        if (inizio.isValid()) perInizio.emplace(std::make_pair(Dao::InteroDi(r.kodip), inizio.toJulianDay()), record.size());
        record.push_back(std::move(r));
    }
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        const int i = IndiceLettera(rs->Testo(QStringLiteral("TREK")));
        if (i < 0) continue;
        const auto inizio = InizioPerStati(DataTesto::Leggi(rs->Campo(QStringLiteral("DX1"))),
                                           DataTesto::Leggi(rs->Campo(QStringLiteral("DX2"))), modo_);
        if (!inizio) continue;
        const auto trovato = perInizio.find({Dao::InteroDi(rs->Campo(QStringLiteral("Kodip"))), inizio->toJulianDay()});
        if (trovato == perInizio.end()) continue;   // a settlement no longer among the groups
        Record& r = record[trovato->second];
        r.flag[static_cast<size_t>(i)] = QStringLiteral("SI");
        r.nota[static_cast<size_t>(i)] = rs->Testo(QStringLiteral("NotaA1"));   // a later row of the letter wins
    }
    rs.reset();

    for (const Record& r : record) {
        QVariantList v{r.kodip, r.nome, r.keySort, r.dx1, r.dx2};
        for (const QString& n : r.nota) v << n;
        v << QString();   // A1
        for (const QString& f : r.flag) v << f;
        liq_.Execute(QStringLiteral("INSERT INTO ABC (TREK, Kodip, Nome, KeySort, DX1, DX2, NotaA2, NotaA3, NotaA4, NotaB2, "
                                    "NotaB3, NotaB4, A1, A2, A3, A4, B2, B3, B4) VALUES ('X', %1)")
                         .arg(Parametri(static_cast<int>(v.size())).mid(1).chopped(1)),
                     v);
    }
    liq_.Execute(QStringLiteral("DELETE FROM ABC WHERE TREK <> 'X'"));
}

// ---------------------------------------------------------------------------
// Choices, rows, title, print

void GRID20::LeggiOpzioni() {
    auto alpha = [&](const QString& chiave) {
        return Dao::TestoDi(user_.Scalare(QStringLiteral("SELECT Alpha FROM TGenerica WHERE StCode1 = ?"), {chiave}));
    };
    const QString a = alpha(QStringLiteral("LIQGRID20a"));
    if (a == QLatin1String("1")) vista_ = Stampati;
    else if (a == QLatin1String("2")) vista_ = Pronti;
    else if (a == QLatin1String("3")) vista_ = Inviati;
    else vista_ = DaSviluppare;
    ordine_ = alpha(QStringLiteral("LIQGRID20b")) == QLatin1String("7") ? Alfabetico : PerDateServizio;
}

void GRID20::SalvaOpzione(int indice) {
    QString chiave;
    if (indice >= 0 && indice <= 3) chiave = QStringLiteral("LIQGRID20a");
    else if (indice == 7 || indice == 8) chiave = QStringLiteral("LIQGRID20b");
    else return;

    // The choice is written whole, under its key's lock (two first choices
    // at once make one row): a row another computer wrote between the read
    // and the write is read and written again.
    Dao::RiprovaSeConflitto(
        [&] {
            Dao::InTransazione(user_, [&] {
                Libreria::BloccaChiave(user_, QStringLiteral("TGenerica"), chiave);
                auto rs = user_.OpenRecordset(QStringLiteral("SELECT * FROM TGenerica WHERE StCode1 = ?"), {chiave});
                if (rs->Eof()) {
                    rs->AddNew();
                    rs->SetCampo(QStringLiteral("StCode1"), chiave);
                    rs->SetCampo(QStringLiteral("StDesc"), QStringLiteral("(a) ") + chiave);
                    rs->SetCampo(QStringLiteral("Numero"), 0.0);
                    rs->SetCampo(QStringLiteral("Help"), QStringLiteral("x"));
                } else {
                    rs->Edit();
                }
                rs->SetCampo(QStringLiteral("Alpha"), QString::number(indice));
                rs->Update();
            });
        },
        [] {});
    if (indice <= 3) vista_ = static_cast<Vista>(indice);
    else ordine_ = static_cast<Ordine>(indice);
}

std::vector<GRID20::RigaElenco> GRID20::Elenco() const {
    const DatiVista d = Dati(vista_);
    // Ties (two staff members of one sort key, two settlements of one
    // start) in the order the rebuild wrote them.
    const QString ordine = ordine_ == Alfabetico ? QStringLiteral("ORDER BY KeySort, rowid")
                                                 : QStringLiteral("ORDER BY ISTANTE(DX1) DESC, KeySort, rowid");
    std::vector<RigaElenco> out;
    if (liq_.NomeCatalogo(QStringLiteral("ABC")).isEmpty()) return out;   // no list built yet
    // Only the columns the view shows, walked row by row: a school's whole
    // list held as a table of every column costs more than it shows.
    const QString sql = QStringLiteral("SELECT Nome, DX1, DX2, Nota%1, Nota%2, %1, %2 FROM ABC %3 %4")
                            .arg(QLatin1String(d.letteraA), QLatin1String(d.letteraB), QLatin1String(d.filtro), ordine);
    liq_.Scorri(sql, {}, [&out](const std::vector<QVariant>& riga) {
        RigaElenco r;
        r.Nominativo = Dao::TestoDi(riga[0]);
        r.Servizio = DataTesto::Italiana(DataTesto::Leggi(riga[1])) + QStringLiteral(" - ") + DataTesto::Italiana(DataTesto::Leggi(riga[2]));
        r.Annotazione = Dao::TestoDi(Libreria::PulisciData(riga[3])) + QStringLiteral(" - ") + Dao::TestoDi(Libreria::PulisciData(riga[4]));
        if (Dao::TestoDi(riga[5]) == QLatin1String("SI")) r.LIQ1 = QStringLiteral("LIQ/1");
        if (Dao::TestoDi(riga[6]) == QLatin1String("SI")) r.LIQ2 = QStringLiteral("LIQ/2");
        out.push_back(std::move(r));
    });
    return out;
}

QString GRID20::TitoloElenco(const QDate& oggi) const {
    const QString suffisso = ordine_ == Alfabetico ? QStringLiteral(" (in ordine alfabetico)") : QStringLiteral(" (ordinato per data di nomina)");
    return QString::fromUtf8(Dati(vista_).titolo) + suffisso + QStringLiteral(" al ") + DataTesto::Italiana(oggi);
}

QString GRID20::StampaElenco(std::vector<RigaElenco> righe, const QDate& oggi) const {
    PDFLIB::CreaTabellaPDFGRID();
    Dao::Database& lavoro = PDFLIB::ArchivioLavoro();
    Dao::InTransazione(lavoro, [&] {
        // Every row of the list, however many: the template's table pages
        // by itself. Cell texts are data, drawn as written.
        for (const RigaElenco& r : righe) {
            lavoro.Execute(QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC1, CC2, CC3, CC4, CC5) VALUES ('MODJ', 'D', ?, ?, ?, ?, ?)"),
                           {PDFLIB::TestoCella(r.Nominativo), PDFLIB::TestoCella(r.Servizio), PDFLIB::TestoCella(r.Annotazione),
                            PDFLIB::TestoCella(r.LIQ1), PDFLIB::TestoCella(r.LIQ2)});
        }
        lavoro.Execute(QStringLiteral("INSERT INTO PDFGRID (Nome, TREK, CC) VALUES ('GENERALE', 'TIPO', ?)"), {TitoloElenco(oggi)});
    });
    std::vector<RigaElenco>().swap(righe);
    return PDFLIB::GeneraPDF(QStringLiteral("ElencoLIQ"));
}
