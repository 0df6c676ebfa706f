#include "calc/FabbisognoOP.h"

#include "frame/Ambiente.h"
#include "frame/MSS.h"
#include "lookup/GenHelpSel.h"
#include "platform/DaoDiretto.h"
#include "platform/Sistema.h"
#include "platform/TabelleCollegate.h"
#include "masks/Mask.h"
#include "staff/DataTesto.h"
#include "staff/FamiglieLavoro.h"
#include "staff/TabellaLIQ.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace FabbisognoOP {

namespace {

// The rows of all staff have a family of their own: the settlement choice
// of a person may be open on family 2 while the clerk runs this.
constexpr int kFamiglia = FamiglieLavoro::ServiziTuttiOP;
constexpr int kFamigliaPrimi = FamiglieLavoro::ServiziTuttiPrimi;
constexpr int kFamigliaInizio = FamiglieLavoro::ServiziTuttiInizio;

// The longest the salary archive's read lock is held at a time. In the
// file-share mode another computer's commit waits for it (five seconds at
// most before it fails), and the rebuild of a large school reads for
// seconds: the runs are read in slices of about this length.
constexpr qint64 kFettaLetturaMs = 100;

// A (staff code, run) pair as one key.
qint64 chiaveCoppia(int kodip, int flik) { return (static_cast<qint64>(kodip) << 32) | static_cast<quint32>(flik); }

// A service-range item (31 to 69) of a run, as the rebuild reads it.
struct VoceServizio {
    int kodip = 0;
    QString voce, segno;
    double KD1 = 0, KD2 = 0, KD3 = 0;
    // The line withheld in a run that repeats it, as the server tells it
    // (the archive's walk tells it by the run's items 510 instead).
    bool con510 = false;
};

// An absence item (5 to 8) of a run.
struct VoceAssenza {
    int kodip = 0;
    QString voce, segno, nota;
};

// What the rebuild reads of one ordinary run.
struct VociRun {
    int flik = 0;
    int anno = 0;
    std::vector<VoceServizio> servizi;              // by staff code, item
    std::unordered_set<int> con510;                 // staff codes with item 510
    std::vector<std::pair<int, double>> primi980;   // staff code, KD3 of its first item 980
    std::vector<VoceAssenza> assenze;               // by staff code, item
};

// The ordinary monthly runs of the salary procedure from 1999 (years are
// four-digit there, so "from 99" is from 1999), walked in run order (year,
// month, key) with the items the rebuild reads, by the run's key. On the
// salary archive one statement per run reads every kind, as the index
// (FLIK, Kodip, NumVox) finds a run's items together; the read lock is held
// by slices of runs (kFettaLetturaMs): each run is read whole under one
// lock, and between slices another computer may commit. A run committed
// meanwhile is read whole or not at all.
//
// Over the server one statement reads the items of two years of runs (see
// leggiDalServer): a rebuild costs a few statements whatever the staff.
class LetturaVociOP {
public:
    // `finoAl`: the last year read (0: every year). `conAltre`: items 510
    // and 980 and the absences too, not only the service items.
    LetturaVociOP(Dao::Database& userDB, int finoAl, bool conAltre) : db_(userDB), conAltre_(conAltre) {
        QString sql = QStringLiteral("SELECT FLIK, Anno FROM REK2 WHERE KodEla = 77 AND TipFlik = 'C' AND Anno >= 1999");
        QVariantList parametri;
        if (finoAl > 0) {
            sql += QStringLiteral(" AND Anno <= ?");
            parametri << finoAl;
        }
        Dao::InLettura(db_, [&] {
            db_.Scorri(sql + QStringLiteral(" ORDER BY Anno, Mese, FLIK"), parametri, [&](const std::vector<QVariant>& r) {
                runs_.emplace_back(static_cast<int>(Dao::InteroDi(r[0])), static_cast<int>(Dao::InteroDi(r[1])));
            });
        });
    }

    bool Vuota() const { return runs_.empty(); }

    // Calls `run` with each run's items, in run order.
    void Scorri(const std::function<void(VociRun&)>& run) {
        size_t i = 0;
        while (i < runs_.size()) {
            std::vector<VociRun> fetta;
            const size_t fine = std::min(runs_.size(), i + kRunPerLetturaServer);
            if (leggiDalServer(i, fine, fetta)) {
                for (VociRun& v : fetta) run(v);
                i = fine;
                continue;
            }
            Dao::InLettura(db_, [&] {
                QElapsedTimer tempo;
                tempo.start();
                do {
                    VociRun v;
                    v.flik = runs_[i].first;
                    v.anno = runs_[i].second;
                    leggi(v);
                    run(v);
                    ++i;
                } while (i < runs_.size() && tempo.elapsed() < kFettaLetturaMs);
            });
        }
    }

private:
    // Two years of monthly runs: at a school's size some tens of thousands
    // of items on the server, and a few thousand that travel.
    static constexpr size_t kRunPerLetturaServer = 24;

    static void servizio(VociRun& v, int kodip, const QVariant& voce, const QVariant& segno, const QVariant& kd1, const QVariant& kd2,
                         const QVariant& kd3) {
        v.servizi.push_back(
            {kodip, Dao::TestoDi(voce), Dao::TestoDi(segno), Dao::NumeroDi(kd1), Dao::NumeroDi(kd2), Dao::NumeroDi(kd3), false});
    }
    static void voce980(VociRun& v, int kodip, double kd3) {
        if (v.primi980.empty() || v.primi980.back().first != kodip) v.primi980.emplace_back(kodip, kd3);
    }

    void leggi(VociRun& v) {
        // One walk of the run's index entries for every kind.
        db_.Scorri(conAltre_ ? QStringLiteral("SELECT Kodip, NumVox, Voce, Segno, KD1, KD2, KD3, Nota FROM Sviluppo WHERE FLIK = ? "
                                              "AND ((NumVox > 30 AND NumVox < 70) OR (NumVox >= 5 AND NumVox <= 8) "
                                              "OR NumVox = 510 OR NumVox = 980) ORDER BY Kodip, NumVox")
                             : QStringLiteral("SELECT Kodip, NumVox, Voce, Segno, KD1, KD2, KD3 FROM Sviluppo WHERE FLIK = ? "
                                              "AND NumVox > 30 AND NumVox < 70 ORDER BY Kodip, NumVox"),
                   {v.flik}, [&](const std::vector<QVariant>& r) {
                       const int kodip = static_cast<int>(Dao::InteroDi(r[0]));
                       const qint64 numVox = Dao::InteroDi(r[1]);
                       if (numVox > 30 && numVox < 70) servizio(v, kodip, r[2], r[3], r[4], r[5], r[6]);
                       else if (numVox == 510) v.con510.insert(kodip);
                       else if (numVox == 980) voce980(v, kodip, Dao::NumeroDi(r[6]));
                       else v.assenze.push_back({kodip, Dao::TestoDi(r[2]), Dao::TestoDi(r[3]), Dao::TestoDi(r[7])});
                   });
    }

    // The items of runs [da, a) in one statement of the server's, each run's
    // by staff code and item as the archive's walk gives them; false, and
    // nothing read, when the items are no linked table. Only the service
    // lines travel (the early years' walk), or with the other kinds only
    // what the rebuild can use of them (kRicostruzioneDalServer).
    bool leggiDalServer(size_t da, size_t a, std::vector<VociRun>& fetta) {
        if (!collegato_) return false;
        QStringList chiavi;
        for (size_t i = da; i < a; ++i) {
            chiavi << QString::number(runs_[i].first);
            fetta.push_back({runs_[i].first, runs_[i].second, {}, {}, {}, {}});
        }
        // The runs' keys in run order: the server numbers them from 1.
        const QString runs = QLatin1Char('{') + chiavi.join(QLatin1Char(',')) + QLatin1Char('}');
        using T = Dao::TipoCampo;
        collegato_ = TabelleCollegate::InterrogaSulServer(
            db_, QStringLiteral("Sviluppo"), conAltre_ ? kRicostruzioneDalServer : kServiziDalServer, {runs},
            {T::Long, T::Long, T::Integer, T::Long, T::Text, T::Text, T::Double, T::Double, T::Double, T::Text, T::Boolean},
            [&](const std::vector<QVariant>& r) {
                const qint64 ordine = Dao::InteroDi(r[0]);
                if (ordine < 1 || ordine > static_cast<qint64>(fetta.size())) return;
                VociRun& v = fetta[static_cast<size_t>(ordine - 1)];
                const int kodip = static_cast<int>(Dao::InteroDi(r[1]));
                const qint64 numVox = Dao::InteroDi(r[2]);
                if (numVox > 30 && numVox < 70) {
                    servizio(v, kodip, r[4], r[5], r[6], r[7], r[8]);
                    v.servizi.back().con510 = Dao::InteroDi(r[10]) != 0;
                } else if (numVox == 980) {
                    voce980(v, kodip, Dao::NumeroDi(r[8]));
                } else {
                    v.assenze.push_back({kodip, Dao::TestoDi(r[4]), Dao::TestoDi(r[5]), Dao::TestoDi(r[9])});
                }
            });
        if (!collegato_) fetta.clear();
        return collegato_;
    }

    // Columns of both: the run's place in the slice, staff code, item,
    // the item's id, Voce, Segno, KD1-KD3, Nota, and for a service line
    // whether a run of it withholds the O.P. (item 510).
    static inline const QString kServiziDalServer = QStringLiteral(
        "SELECT r.ord, s.kodip, s.numvox, s.id, s.voce, s.segno, s.kd1, s.kd2, s.kd3, s.nota, false "
        "FROM \"Sviluppo\" s JOIN unnest(CAST(? AS integer[])) WITH ORDINALITY AS r(flik, ord) ON r.flik = s.flik "
        "WHERE s.numvox > 30 AND s.numvox < 70 ORDER BY 1, 2, 3, 4");
    // The rebuild writes one row for a contract line however many runs
    // repeat it, and marks it withheld when any of them has item 510: of
    // the lines of a staff member's runs that are not excluded, equal to
    // the letter (a missing end or hours as an empty one, as the rebuild
    // reads them), the server sends only those of the first run that has
    // them, with the mark of all those runs (the rebuild still treats lines
    // equal only in their dates as one, and a line repeated in a later
    // slice as repeated). The items that bring a run's absences come all,
    // and the absences of a staff member only where such an item of theirs
    // is; of the items 980 each staff member's first in these runs (the
    // rebuild keeps the first of all runs).
    static inline const QString kRicostruzioneDalServer = QStringLiteral(
        "WITH r AS (SELECT x.flik, x.ord FROM unnest(CAST(? AS integer[])) WITH ORDINALITY AS x(flik, ord)), "
        "v AS (SELECT s.id, s.flik, r.ord, s.kodip, s.numvox, s.voce, s.segno, s.kd1, s.kd2, s.kd3 "
        "FROM \"Sviluppo\" s JOIN r ON r.flik = s.flik WHERE s.numvox > 30 AND s.numvox < 70 AND NOT EXISTS "
        "(SELECT 1 FROM \"LIQ\" e WHERE e.kodip = s.kodip AND e.flik = s.flik AND lower(e.trek) = 'e')), "
        "t AS (SELECT DISTINCT w.flik, w.kodip FROM \"Sviluppo\" w JOIN r ON r.flik = w.flik WHERE w.numvox = 510), "
        "d AS (SELECT v.*, EXISTS (SELECT 1 FROM t WHERE t.flik = v.flik AND t.kodip = v.kodip) AS con510 FROM v "
        "WHERE coalesce(v.voce, '') <> ''), "
        "g AS (SELECT kodip, voce, coalesce(segno, '') AS segno, coalesce(kd1, 0) AS kd1, min(ord) AS primo, bool_or(con510) AS con510 "
        "FROM d GROUP BY 1, 2, 3, 4), "
        "a AS (SELECT v.flik, v.kodip FROM v WHERE coalesce(v.voce, '') = '' AND coalesce(v.kd2, 0) > 0 AND coalesce(v.kd3, 0) = 0) "
        "SELECT d.ord, d.kodip, d.numvox, d.id, d.voce, d.segno, d.kd1, d.kd2, d.kd3, NULL, g.con510 FROM d JOIN g "
        "ON (g.kodip, g.voce, g.segno, g.kd1, g.primo) = (d.kodip, d.voce, coalesce(d.segno, ''), coalesce(d.kd1, 0), d.ord) "
        "UNION ALL SELECT v.ord, v.kodip, v.numvox, v.id, v.voce, v.segno, v.kd1, v.kd2, v.kd3, NULL, false FROM v "
        "WHERE coalesce(v.voce, '') = '' AND coalesce(v.kd2, 0) > 0 AND coalesce(v.kd3, 0) = 0 "
        "UNION ALL SELECT r.ord, s.kodip, s.numvox, s.id, s.voce, s.segno, NULL, NULL, NULL, s.nota, false "
        "FROM \"Sviluppo\" s JOIN r ON r.flik = s.flik WHERE s.numvox >= 5 AND s.numvox <= 8 "
        "AND EXISTS (SELECT 1 FROM a WHERE a.flik = s.flik AND a.kodip = s.kodip) "
        "UNION ALL SELECT r.ord, m.kodip, 980, f.id, NULL, NULL, NULL, NULL, f.kd3, NULL, false "
        "FROM (SELECT s.kodip, min(s.flik) AS flik FROM \"Sviluppo\" s JOIN r ON r.flik = s.flik WHERE s.numvox = 980 "
        "GROUP BY s.kodip) m JOIN r ON r.flik = m.flik CROSS JOIN LATERAL (SELECT s.id, s.kd3 FROM \"Sviluppo\" s "
        "WHERE s.flik = m.flik AND s.kodip = m.kodip AND s.numvox = 980 ORDER BY s.id LIMIT 1) f "
        "ORDER BY 1, 2, 3, 4");

    Dao::Database& db_;
    const bool conAltre_;
    bool collegato_ = true;   // until the server says the items are no linked table
    std::vector<std::pair<int, int>> runs_;   // key, year
};

// Every (staff code, run) pair the user excluded: read once, as every item
// of the batch asks.
std::unordered_set<qint64> esclusioni(Dao::Database& userDB) {
    std::unordered_set<qint64> out;
    Dao::InLettura(userDB, [&] {
        userDB.Scorri(QStringLiteral("SELECT Kodip, FLIK FROM LIQ WHERE TREK = 'E'"), {}, [&](const std::vector<QVariant>& r) {
            out.insert(chiaveCoppia(static_cast<int>(Dao::InteroDi(r[0])), static_cast<int>(Dao::InteroDi(r[1]))));
        });
    });
    return out;
}

// The family-124 start of every staff member that has one.
std::map<int, QDate> inizi124(Dao::Database& dbLIQ) {
    std::map<int, QDate> out;
    for (const RigaLIQ& r : TabellaLIQ(dbLIQ).Seleziona(TabellaLIQ::Filtro().flik(kFamigliaInizio)))
        out.emplace(r.Kodip, r.DX1);
    return out;
}

bool superato(const std::map<int, QDate>& inizi, int kodip, const QDate& inizio) {
    if (DataTesto::Giorni(DataTaglio, inizio) > 0) return false;
    const auto it = inizi.find(kodip);
    if (it == inizi.end()) return true;
    return DataTesto::Giorni(it->second, inizio) < 0;
}

// Every run repeats its contract lines' date texts: each distinct text is
// read as a date once.
class DateLette {
public:
    QDate operator()(const QString& testo) {
        const auto trovata = date_.find(testo);
        if (trovata != date_.end()) return trovata->second;
        if (date_.size() > 100000) date_.clear();
        return date_.emplace(testo, DataTesto::Leggi(testo)).first->second;
    }

private:
    std::unordered_map<QString, QDate> date_;
};

// A dated early service item (a family-123 row): staff code, start, end.
struct Primo {
    int kodip = 0;
    QDate DX1, DX2;
};

// The family-123 rows of a run: its dated service items not excluded.
void primiDelRun(const VociRun& v, const std::unordered_set<qint64>& esclusi, DateLette& date, std::vector<Primo>& primi) {
    for (const VoceServizio& s : v.servizi) {
        if (s.voce.isEmpty() || esclusi.count(chiaveCoppia(s.kodip, v.flik))) continue;
        // A start that is no date cannot be placed in a period.
        const QDate inizio = date(s.voce);
        if (!inizio.isValid()) continue;
        primi.push_back({s.kodip, inizio, date(s.segno)});
    }
}

// The merge of the family-123 rows: the start of each staff member's
// continuous period running on the cut date (the family-124 rows). The
// rows are taken by staff code and start, those of one start in the order
// the runs gave them.
std::map<int, QDate> iniziDaPrimi(std::vector<Primo> primi) {
    std::stable_sort(primi.begin(), primi.end(), [](const Primo& a, const Primo& b) {
        return a.kodip != b.kodip ? a.kodip < b.kodip : a.DX1 < b.DX1;
    });
    std::map<int, QDate> inizi;
    // The running period of one staff member; a line without an end lasts
    // its first day.
    bool aperto = false;
    int kodip = 0;
    QDate inizio, fine;
    const auto chiudi = [&] {
        if (aperto && DataTesto::Giorni(inizio, DataTaglio) >= 0 && DataTesto::Giorni(DataTaglio, fine) >= 0) inizi.emplace(kodip, inizio);
    };
    for (const Primo& r : primi) {
        const QDate al = r.DX2.isValid() ? r.DX2 : r.DX1;
        if (!aperto || r.kodip != kodip) {
            chiudi();
            aperto = true;
            kodip = r.kodip;
            inizio = r.DX1;
            fine = al;
            continue;
        }
        if (DataTesto::Giorni(DataTaglio, r.DX1) > 0) continue;
        const qint64 salto = DataTesto::Giorni(fine, r.DX1);
        if (salto == 1) {
            fine = al;
        } else if (salto > 1) {
            inizio = r.DX1;
            fine = al;
        } else if (DataTesto::Giorni(fine, al) > 0) {
            fine = al;
        }
    }
    chiudi();
    return inizi;
}

// The INPDAP code of each absence code, read once per rebuild: the code
// table does not change during it.
using CodiciAssenzaOP = std::map<QString, QString>;

// A row of all staff, kept until the whole batch is read: a later
// run may still mark a service row withheld, and the position code is the
// first item 980 of all runs.
struct RigaOP {
    bool assenza = false;
    int kodip = 0;
    QDate DX1, DX2;
    double ore = 0;
    int KB1 = 0;
    QString S1;   // an absence's INPDAP code
};

// The absence rows of one run of a staff member, from the run's absence
// items (by item number).
void assenze(Dao::Database& userDB, const std::vector<VoceAssenza>& voci, int kodip, CodiciAssenzaOP& codici, DateLette& date,
             std::vector<RigaOP>& righe) {
    for (const VoceAssenza& a : voci) {
        if (a.kodip != kodip) continue;
        RigaOP r;
        r.assenza = true;
        r.kodip = kodip;
        r.DX1 = date(a.voce);
        r.DX2 = date(a.segno);
        if (!r.DX2.isValid()) r.DX2 = r.DX1;
        auto codice = codici.find(a.nota);
        if (codice == codici.end()) codice = codici.emplace(a.nota, CodiceAssenzaOP(userDB, a.nota)).first;
        r.S1 = codice->second;
        righe.push_back(std::move(r));
    }
}

// Writes `righe`, in their order, to the work archive, in the family of all staff.
// `primi980` gives the service rows' position code (CodicePosizioneOP).
void scriviRigheOP(Dao::Database& dbLIQ, const std::vector<RigaOP>& righe, const std::map<int, double>& primi980) {
    std::unordered_map<int, QString> posizioni;
    std::unordered_map<qint64, QString> giorni;
    auto data = [&giorni](const QDate& d) -> const QString& {
        auto it = giorni.find(d.toJulianDay());
        if (it == giorni.end()) it = giorni.emplace(d.toJulianDay(), DataTesto::PerColonna(d).toString()).first;
        return it->second;
    };
    // Each kind holds only the columns it is given (the staff code in KD4,
    // no group number, no pay figures): every other column is left empty,
    // not 0, so no reader takes them for a staff code 0 or hours and
    // amounts of 0. The table's defaults would put 0 there.
    auto st = Dao::Prepara(dbLIQ, QStringLiteral("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KD1, KD2, KD3, KD4, KD5, KD6, "
                                                 "KB1, KB2, S1, S2) VALUES (NULL, %1, ?, NULL, ?, ?, ?, NULL, NULL, NULL, ?, NULL, NULL, "
                                                 "?, NULL, ?, ?)").arg(kFamiglia));
    for (const RigaOP& r : righe) {
        st->LegaTesto(1, r.assenza ? QStringLiteral("Ass") : QStringLiteral("Serv"));
        if (r.DX1.isValid()) st->LegaTesto(2, data(r.DX1));
        if (r.DX2.isValid()) st->LegaTesto(3, data(r.DX2));
        st->LegaNumero(5, r.kodip);
        if (r.assenza) {
            st->LegaTesto(7, r.S1);
        } else {
            st->LegaNumero(4, r.ore);
            st->LegaIntero(6, r.KB1);
            auto p = posizioni.find(r.kodip);
            if (p == posizioni.end()) p = posizioni.emplace(r.kodip, CodicePosizioneOP(primi980, r.kodip)).first;
            st->LegaTesto(8, p->second);
        }
        st->Esegui();
    }
}

// The service and absence rows of all staff, run by run: EstraiServiziTutti
// on items already read.
class ServiziTutti {
public:
    ServiziTutti(Dao::Database& userDB, std::unordered_set<qint64> esclusi) : userDB_(userDB), esclusi_(std::move(esclusi)) {}

    const std::unordered_set<qint64>& Esclusi() const { return esclusi_; }

    // An item 980 of run `flik`: the staff member's first so far when no
    // run with a lower key gave one.
    void Voce980(int kodip, int flik, double kd3) {
        const auto [it, nuovo] = primi980_.emplace(kodip, std::make_pair(flik, kd3));
        if (!nuovo && flik < it->second.first) it->second = {flik, kd3};
    }

    void Run(const VociRun& v, const std::map<int, QDate>& inizi) {
        for (const auto& [kodip, kd3] : v.primi980) Voce980(kodip, v.flik, kd3);
        conAssenze_.clear();
        for (const VoceServizio& s : v.servizi) {
            if (esclusi_.count(chiaveCoppia(s.kodip, v.flik))) continue;
            if (!s.voce.isEmpty()) {
                // A start that is no date cannot be placed.
                const QDate inizio = date_(s.voce);
                if (!inizio.isValid() || superato(inizi, s.kodip, inizio)) continue;
                const QDate fine = date_(s.segno);
                const int kb1 = (s.con510 || v.con510.count(s.kodip)) ? 1 : 0;
                const auto chiave = std::make_tuple(s.kodip, inizio.toJulianDay(), fine.isValid() ? fine.toJulianDay() : 0,
                                                    static_cast<qint64>(std::llround(s.KD1 * 100)));
                if (!ripetute_.Nuova(s.kodip, inizio, fine, s.KD1, v.flik)) {
                    // The repeated line is the earlier row's; a withholding
                    // in its run still counts for that row.
                    if (kb1 == 1)
                        for (const size_t i : scritte_.at(chiave)) righe_[i].KB1 = 1;
                    continue;
                }
                RigaOP r;
                r.kodip = s.kodip;
                r.DX1 = inizio;
                r.DX2 = fine;
                r.ore = s.KD1;
                r.KB1 = kb1;
                scritte_[chiave].push_back(righe_.size());
                righe_.push_back(std::move(r));
            } else if (s.KD2 > 0 && s.KD3 == 0) {
                // A run gives its absences once, however many absence-only
                // items it holds for the staff member.
                if (conAssenze_.insert(s.kodip).second) assenze(userDB_, v.assenze, s.kodip, codici_, date_, righe_);
            }
        }
    }

    // Writes the rows, in the order they were found, to the family of all staff.
    void Scrivi(Dao::Database& dbLIQ) const {
        std::map<int, double> primi;
        for (const auto& [kodip, primo] : primi980_) primi.emplace(kodip, primo.second);
        scriviRigheOP(dbLIQ, righe_, primi);
    }

private:
    Dao::Database& userDB_;
    const std::unordered_set<qint64> esclusi_;
    std::map<int, std::pair<int, double>> primi980_;   // staff code -> lowest run key, its KD3
    RigheRipetute ripetute_;
    std::map<std::tuple<int, qint64, qint64, qint64>, std::vector<size_t>> scritte_;   // line -> its rows
    std::unordered_set<int> conAssenze_;   // in the run in hand
    CodiciAssenzaOP codici_;
    DateLette date_;
    std::vector<RigaOP> righe_;
};

Dao::Database& archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

}  // namespace

// ---------------------------------------------------------------------------

bool RigheRipetute::Nuova(int kodip, const QDate& inizio, const QDate& fine, double ore, int run, int* primoRun) {
    // Hours to the hundredth: the payroll writes them with two decimals.
    const auto chiave = std::make_tuple(kodip, inizio.isValid() ? inizio.toJulianDay() : 0, fine.isValid() ? fine.toJulianDay() : 0,
                                        static_cast<qint64>(std::llround(ore * 100)));
    const auto [it, nuova] = viste_.emplace(chiave, run);
    if (primoRun) *primoRun = it->second;
    return nuova || it->second == run;
}

namespace {

// The rebuild, and its outcome on the status line: the clerk sees that it
// ran and what it left.
void ricostruisciEDillo() {
    RicostruisciServiziTutti();
    Dao::Database& dbLIQ = archivio(Ambiente::Corrente().DatabaseLIQ, "LIQ.mdb");
    auto rs = dbLIQ.OpenRecordset(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT KD4) FROM LIQ WHERE FLIK = ? AND KD4 > 0"),
                                  {kFamiglia});
    const qint64 righe = Dao::InteroDi(rs->Campo(0)), persone = Dao::InteroDi(rs->Campo(1));
    MSS::Conferma(righe == 0 ? QStringLiteral("Servizi O.P. di tutto il personale ricostruiti: nessun servizio nelle "
                                              "elaborazioni mensili dal 1999.")
                             : QStringLiteral("Servizi O.P. di tutto il personale ricostruiti: %1 righe di %2 dipendenti.")
                                   .arg(righe)
                                   .arg(persone));
}

}  // namespace

void RicostruisciServiziTutti(Mask&) { ricostruisciEDillo(); }

void ChiudiFabbisognoOP(Mask& m) {
    if (Mask::ValueText(m.StrFast(QStringLiteral("SINO"))).trimmed() == QLatin1String("SI")) ricostruisciEDillo();
    else MSS::Conferma(QStringLiteral("Servizi O.P. di tutto il personale non ricostruiti: la risposta e' NO."));
    m.Unload();
}

void ElencoServiziTutti(Mask&) {
    Ambiente& env = Ambiente::Corrente();
    ElencoServiziTutti(archivio(env.UserDB, "User DataBase"), archivio(env.DatabaseLIQ, "LIQ.mdb"));
}

bool ElencoServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ) {
    auto rs = dbLIQ.OpenRecordset(QStringLiteral("SELECT KD4, TREK, DX1, DX2, Ore, KB1, S1, S2 FROM LIQ WHERE FLIK = ? AND KD4 > 0 "
                                                 "ORDER BY KD4, ISTANTE(DX1), TREK DESC, rowid"),
                                  {kFamiglia});
    if (rs->Eof()) {
        Sistema::MsgBox(QStringLiteral("Nessun servizio O.P. di tutto il personale da elencare:\n"
                                       "premere prima \"Ricostruisci\"."),
                        Sistema::Pulsanti::OK, QStringLiteral("ATTENZIONE"), Sistema::Icona::Attenzione);
        return false;
    }
    std::map<qint64, QString> nomi;
    for (auto a = userDB.OpenRecordset(QStringLiteral("SELECT Codice, StDesc FROM Anagrafe")); !a->Eof(); a->MoveNext())
        nomi[Dao::InteroDi(a->Campo(0))] = a->Testo(QStringLiteral("StDesc")).trimmed();

    DatiGenHelp dati;
    dati.Title = QStringLiteral("Servizi O.P. di tutto il personale");
    dati.Head = QStringLiteral(" Codice  Dipendente / periodo");
    std::unique_ptr<Dao::Recordset> righe;
    GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco, QVariant(QString(QLatin1String(""))));
    qint64 ultimo = 0;
    int gruppo = 0;
    const auto data = [&rs](const char* colonna) { return DataTesto::Italiana(DataTesto::Leggi(rs->Campo(QLatin1String(colonna)))); };
    for (; !rs->Eof(); rs->MoveNext()) {
        const qint64 kodip = Dao::InteroDi(rs->Campo(QStringLiteral("KD4")));
        if (kodip != ultimo) {
            ultimo = kodip;
            dati.NumeroGruppo = ++gruppo;
            dati.Ret_val = kodip;
            const auto nome = nomi.find(kodip);
            dati.Desc = QStringLiteral(" %1  %2").arg(kodip, 6).arg(nome != nomi.end() ? nome->second : QStringLiteral("(non in anagrafe)"));
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
        const bool servizio = rs->Testo(QStringLiteral("TREK")).compare(QLatin1String("Serv"), Qt::CaseInsensitive) == 0;
        QString riga = (servizio ? QStringLiteral("         servizio dal ") : QStringLiteral("         assenza  dal ")) + data("DX1") +
                       QStringLiteral(" al ") + data("DX2");
        if (servizio) {
            riga += QStringLiteral("  ore %1").arg(QString::number(rs->Numero(QStringLiteral("Ore")), 'g', 15));
            const QString posizione = rs->Testo(QStringLiteral("S2"));
            if (!posizione.isEmpty()) riga += QStringLiteral("  pos. ") + posizione;
            if (Dao::InteroDi(rs->Campo(QStringLiteral("KB1"))) == 1) riga += QStringLiteral("  O.P. gia' trattenuta");
        } else {
            const QString codice = rs->Testo(QStringLiteral("S1"));
            if (!codice.isEmpty()) riga += QStringLiteral("  codice INPDAP ") + codice;
        }
        dati.Desc = riga;
        GenHelpSel::AggiungiRigaGenHelp(righe, dati);
    }
    GenHelpSel::MostraGenHelp(dati);
    return true;
}

void RicostruisciServiziTutti() {
    Ambiente& env = Ambiente::Corrente();
    RicostruisciServiziTutti(archivio(env.UserDB, "User DataBase"), archivio(env.DatabaseLIQ, "LIQ.mdb"));
}

void RicostruisciServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ lavoro(dbLIQ);
        FamiglieLavoro::Svuota(dbLIQ, FamiglieLavoro::Lavoro::ServiziTuttiOP);
        // The early runs (1999 and 2000) come first in run order: they are
        // kept until the merge of their service gives each staff member's
        // start, then every run goes through the rows of all staff. The
        // scratch families stay in memory; the rows are written once the
        // salary archive's read is over.
        LetturaVociOP lettura(userDB, 0, true);
        ServiziTutti tutti(userDB, esclusioni(userDB));
        DateLette date;
        std::vector<VociRun> primiRun;
        std::vector<Primo> primi;
        std::optional<std::map<int, QDate>> inizi;
        auto fissaInizi = [&] {
            inizi = iniziDaPrimi(std::move(primi));
            for (const VociRun& v : primiRun) tutti.Run(v, *inizi);
            primiRun.clear();
        };
        lettura.Scorri([&](VociRun& v) {
            if (!inizi && v.anno <= DataTaglio.year()) {
                primiDelRun(v, tutti.Esclusi(), date, primi);
                primiRun.push_back(std::move(v));
                return;
            }
            if (!inizi) fissaInizi();
            tutti.Run(v, *inizi);
        });
        if (!inizi) fissaInizi();
        tutti.Scrivi(dbLIQ);
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaPrimi));
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaInizio));
    });
}

void EstraiServizi123e124(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ lavoro(dbLIQ);
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaPrimi));
        LetturaVociOP lettura(userDB, DataTaglio.year(), false);
        if (lettura.Vuota()) return;
        const std::unordered_set<qint64> esclusi = esclusioni(userDB);
        DateLette date;
        std::vector<Primo> primi;
        lettura.Scorri([&](VociRun& v) { primiDelRun(v, esclusi, date, primi); });
        for (const Primo& p : primi) {
            RigaLIQ r;
            r.Kodip = p.kodip;
            r.FLIK = kFamigliaPrimi;
            r.DX1 = p.DX1;
            r.DX2 = p.DX2;
            lavoro.Aggiungi(r);
        }
        if (primi.empty()) return;
        lavoro.EliminaDove(TabellaLIQ::Filtro().flik(kFamigliaInizio));
        for (const auto& [kodip, inizio] : iniziDaPrimi(std::move(primi))) {
            RigaLIQ r;
            r.Kodip = kodip;
            r.FLIK = kFamigliaInizio;
            r.DX1 = inizio;
            lavoro.Aggiungi(r);
        }
    });
}

void EstraiServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        LetturaVociOP lettura(userDB, 0, true);
        if (lettura.Vuota()) return;
        ServiziTutti tutti(userDB, esclusioni(userDB));
        const std::map<int, QDate> inizi = inizi124(dbLIQ);
        lettura.Scorri([&](VociRun& v) { tutti.Run(v, inizi); });
        tutti.Scrivi(dbLIQ);
    });
}

bool CedolinoEsclusoTutti(Dao::Database& userDB, int kodip, int flik) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Kodip FROM LIQ WHERE TREK = 'E' AND Kodip = ? AND FLIK = ?"), {kodip, flik});
    return !rs->Eof();
}

bool SuperatoDaFlik124(Dao::Database& dbLIQ, int kodip, const QDate& inizio) {
    std::map<int, QDate> inizi;
    if (const auto r = TabellaLIQ(dbLIQ).Prima(TabellaLIQ::Filtro().flik(kFamigliaInizio).kodip(kodip))) inizi.emplace(kodip, r->DX1);
    return superato(inizi, kodip, inizio);
}

QString CodicePosizioneOP(const std::map<int, double>& primi980, int kodip) {
    const auto it = primi980.find(kodip);
    if (it == primi980.end()) return QStringLiteral("7");
    struct Importo {
        double euro;
        double lire;
        const char* codice;
    };
    static const Importo kImporti[] = {{517.26, 1001560, "3"}, {523.34, 1013326, "4"}, {531.72, 1029547, "5"},
                                       {532.01, 1030111, "6"}, {538.30, 1042299, "7"}};
    for (const Importo& i : kImporti)
        if (it->second == i.euro || it->second == i.lire) return QString::fromLatin1(i.codice);
    return QString();
}

int OPGiaTrattenuta(Dao::Database& userDB, int kodip, int flik) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT Kodip FROM Sviluppo WHERE NumVox = 510 AND Kodip = ? AND FLIK = ?"), {kodip, flik});
    return rs->Eof() ? 0 : 1;
}

QString CodiceAssenzaOP(Dao::Database& userDB, const QString& codice) {
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT CodiceInpdap FROM TabAste WHERE StCode1 = ?"), {codice});
    if (rs->Eof()) return QString();
    const QString inpdap = rs->Testo(QStringLiteral("CodiceInpdap"));
    return inpdap == QLatin1String("0") ? QStringLiteral("13") : inpdap;
}

void CaricaAssenzeOP(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int flik) {
    Dao::InTransazione(dbLIQ, [&] {
        std::vector<VoceAssenza> voci;
        std::vector<RigaOP> righe;
        CodiciAssenzaOP codici;
        DateLette date;
        Dao::InLettura(userDB, [&] {
            userDB.Scorri(QStringLiteral("SELECT Voce, Segno, Nota FROM Sviluppo WHERE Kodip = ? AND FLIK = ? AND NumVox >= 5 "
                                         "AND NumVox <= 8 ORDER BY NumVox"),
                          {kodip, flik}, [&](const std::vector<QVariant>& r) {
                              voci.push_back({kodip, Dao::TestoDi(r[0]), Dao::TestoDi(r[1]), Dao::TestoDi(r[2])});
                          });
            assenze(userDB, voci, kodip, codici, date, righe);
        });
        scriviRigheOP(dbLIQ, righe, {});
    });
}

}  // namespace FabbisognoOP
