#include "staff/EstrazioneLIQ.h"

#include "frame/Ambiente.h"
#include "platform/TabelleCollegate.h"
#include "staff/ModuloAssenze.h"
#include "staff/DataTesto.h"
#include "staff/FamiglieLavoro.h"

#include <algorithm>

namespace EstrazioneLIQ {

struct Contesto::StoriaCedolini {
    // A run item as a selection gives it, with its run's competence month.
    struct Voce {
        int flik = 0;   // the run's key
        int numVox = 0;
        QVariant voce, segno;
        double kd1 = 0, kd2 = 0, kd3 = 0;
        QString nota;
        QVariant annoCompetenza, meseCompetenza;
    };
    // The run of an item, as the selections compare it.
    struct Run {
        QString tipFlik;
        QVariant situaz, anno, mese;
    };
    struct VoceLetta {
        Voce voce;
        bool numero = false;   // NumVox is a number (NULL is none)
        size_t run = 0;        // index into runs
    };
    // The items of the staff member's runs of the salary elaboration that
    // some selection reads, in the server's order of the items.
    std::vector<VoceLetta> voci;
    std::vector<Run> runs;
};

namespace {

const QString kServ = QStringLiteral("Serv");
const QString kAss = QStringLiteral("Ass");
const QString kTestata = QStringLiteral("LIQ");
constexpr int kFamiglia = FamigliaLiquidazioni;

// Columns shared by the monthly and the competence selections, in the
// order VoceCedolino takes them. Every selection ends on the item's row
// number, so items of one run with the same number come in the order they
// were written, as they come from the server (by its ID) and not in
// whatever order the engine's plan meets them.
const QString kColonneSelezione = QStringLiteral(
    "SELECT REK2.FLIK, Sviluppo.NumVox, Sviluppo.Voce, Sviluppo.Segno, Sviluppo.KD1, Sviluppo.KD2, Sviluppo.KD3, Sviluppo.Nota, "
    "REK2.AnnoCompetenza, REK2.MeseCompetenza FROM REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK ");
const QString kSelezioneServiziCU =
    kColonneSelezione + QStringLiteral("WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'CU' AND REK2.Situaz = '3' AND Sviluppo.Kodip = ? "
                                       "AND Sviluppo.NumVox IN (1, 2, 3, 25, 26, 27, 28) "
                                       "ORDER BY REK2.AnnoCompetenza, REK2.MeseCompetenza, Sviluppo.FLIK, Sviluppo.NumVox, Sviluppo.rowid");
// Runs marked excluded still give their absences.
const QString kSelezioneAssenzeCU =
    kColonneSelezione + QStringLiteral("WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'CU' AND REK2.Situaz = '3' AND Sviluppo.Kodip = ? "
                                       "AND Sviluppo.NumVox IN (5, 6, 7) "
                                       "ORDER BY REK2.AnnoCompetenza, REK2.MeseCompetenza, Sviluppo.FLIK, Sviluppo.NumVox, Sviluppo.rowid");

using VoceCedolino = Contesto::StoriaCedolini::Voce;

// A row whose columns from `da` on are in the order of kColonneSelezione.
VoceCedolino VoceDi(const std::vector<QVariant>& r, size_t da = 0) {
    VoceCedolino v;
    v.flik = static_cast<int>(Dao::InteroDi(r[da]));
    v.numVox = static_cast<int>(Dao::InteroDi(r[da + 1]));
    v.voce = r[da + 2];
    v.segno = r[da + 3];
    v.kd1 = Dao::NumeroDi(r[da + 4]);
    v.kd2 = Dao::NumeroDi(r[da + 5]);
    v.kd3 = Dao::NumeroDi(r[da + 6]);
    v.nota = Dao::TestoDi(r[da + 7]);
    v.annoCompetenza = r[da + 8];
    v.meseCompetenza = r[da + 9];
    return v;
}

// A kind as the archive compares a run mark's or a run's kind (ASCII
// without regard to case).
bool StessoTipo(const QString& testo, QLatin1String tipo) {
    return testo.size() == tipo.size() && testo.compare(tipo, Qt::CaseInsensitive) == 0;
}

using StoriaCedolini = Contesto::StoriaCedolini;

// A mark of the staff member's on a payroll run (a LIQ row of the user
// database), in row order: the first AREA row of a run counts, as
// AreaCedolino reads it.
void SegnoLetto(Contesto::SegniCedolini& s, const QVariant& flik, const QString& trek, const QString& nota) {
    if (Dao::IsNull(flik)) return;
    const int run = static_cast<int>(Dao::InteroDi(flik));
    if (StessoTipo(trek, QLatin1String("E"))) s.esclusi.insert(run);
    else if (StessoTipo(trek, QLatin1String("CCA"))) s.conCCA.insert(run);
    else if (StessoTipo(trek, QLatin1String("AREA"))) s.area.try_emplace(run, nota);
}

// Over a server, one statement brings the staff member's items that some
// selection reads, each joined with its run by the server (only those
// items and columns travel), and the staff member's run marks; the marks
// go to the context. Null when the salary archive's items are no linked
// table.
std::shared_ptr<const StoriaCedolini> LeggiStoria(Contesto& c) {
    auto storia = std::make_shared<StoriaCedolini>();
    Contesto::SegniCedolini segni;
    std::map<int, size_t> runPerFlik;
    using T = Dao::TipoCampo;
    const bool sulServer = TabelleCollegate::InterrogaSulServer(
        c.userDB, QStringLiteral("Sviluppo"),
        QStringLiteral("(SELECT 0 AS parte, s.id, s.flik, s.numvox, s.voce, s.segno, s.kd1, s.kd2, s.kd3, s.nota, r.annocompetenza, "
                       "r.mesecompetenza, r.flik AS run, r.tipflik, r.situaz, r.anno, r.mese FROM \"Sviluppo\" s "
                       "LEFT JOIN \"REK2\" r ON r.flik = s.flik AND r.kodela = 77 WHERE s.kodip = CAST(? AS bigint) "
                       "AND (s.numvox = 510 OR (r.flik IS NOT NULL AND (s.numvox IN (1, 2, 3, 25, 26, 27, 28) "
                       "OR (s.numvox >= 5 AND s.numvox <= 8) OR (s.numvox > 30 AND s.numvox < 70))))) "
                       "UNION ALL (SELECT 1, l.id, l.flik, NULL, l.trek, NULL, NULL, NULL, NULL, l.nota, NULL, NULL, NULL, NULL, NULL, "
                       "NULL, NULL FROM \"LIQ\" l WHERE l.kodip = CAST(? AS bigint) AND lower(l.trek) IN ('e', 'cca', 'area')) "
                       "ORDER BY 1, 2"),
        {c.kodip, c.kodip},
        {T::Integer, T::Long, T::Long, T::Integer, T::Text, T::Text, T::Double, T::Double, T::Double, T::Text, T::Integer, T::Integer,
         T::Long, T::Text, T::Text, T::Integer, T::Integer},
        [&](const std::vector<QVariant>& r) {
            if (Dao::InteroDi(r[0]) == 1) {
                SegnoLetto(segni, r[2], Dao::TestoDi(r[4]), Dao::TestoDi(r[9]));
                return;
            }
            const int flik = static_cast<int>(Dao::InteroDi(r[2]));
            const bool numero = !Dao::IsNull(r[3]);
            if (numero && Dao::InteroDi(r[3]) == 510) segni.conVoce510.insert(flik);
            if (Dao::IsNull(r[12])) return;   // an item 510 of a run of another elaboration
            const auto run = runPerFlik.try_emplace(flik, storia->runs.size());
            if (run.second) storia->runs.push_back({Dao::TestoDi(r[13]), r[14], r[15], r[16]});
            storia->voci.push_back({VoceDi(r, 2), numero, run.first->second});
        });
    if (!sulServer) return nullptr;
    c.segni = std::move(segni);
    return storia;
}

const StoriaCedolini* StoriaDi(Contesto& c) {
    if (!c.storiaLetta) {
        c.storia = LeggiStoria(c);
        c.storiaLetta = true;
    }
    return c.storia.get();
}

enum class Selezione { ServiziMensili, ServiziCU, AssenzeCU };

bool VoceServizioCU(int n) { return (n >= 1 && n <= 3) || (n >= 25 && n <= 28); }

// The items `sel` selects, each given to `f` in the statement's order: the
// statement itself on an archive of its own, the same pick from the
// history over a server (items of one run and number in the archive's
// order).
void ScorriSelezione(Contesto& c, Selezione sel, const std::function<void(const VoceCedolino&)>& f) {
    const StoriaCedolini* s = StoriaDi(c);
    if (!s) {
        const QString& sql = sel == Selezione::ServiziMensili ? QueryServiziCedolini()
                             : sel == Selezione::ServiziCU   ? kSelezioneServiziCU
                                                             : kSelezioneAssenzeCU;
        c.userDB.Scorri(sql, {c.kodip}, [&](const std::vector<QVariant>& r) { f(VoceDi(r)); });
        return;
    }
    const bool mensile = sel == Selezione::ServiziMensili;
    std::vector<const StoriaCedolini::VoceLetta*> scelte;
    for (const StoriaCedolini::VoceLetta& v : s->voci) {
        if (!v.numero) continue;
        const StoriaCedolini::Run& r = s->runs[v.run];
        const int n = v.voce.numVox;
        if (mensile) {
            // Years are four-digit in the salary archive: the runs from 1999 on.
            if (!StessoTipo(r.tipFlik, QLatin1String("C")) || Dao::IsNull(r.anno) || Dao::NumeroDi(r.anno) < 1999 || n <= 30 ||
                n >= 70)
                continue;
        } else {
            if (!StessoTipo(r.tipFlik, QLatin1String("CU")) || Dao::IsNull(r.situaz) || Dao::TestoDi(r.situaz) != QLatin1String("3"))
                continue;
            if (sel == Selezione::ServiziCU ? !VoceServizioCU(n) : (n < 5 || n > 7)) continue;
        }
        scelte.push_back(&v);
    }
    std::stable_sort(scelte.begin(), scelte.end(), [&](const StoriaCedolini::VoceLetta* a, const StoriaCedolini::VoceLetta* b) {
        const StoriaCedolini::Run& x = s->runs[a->run];
        const StoriaCedolini::Run& y = s->runs[b->run];
        int k = mensile ? Dao::ConfrontaComeColonna(x.anno, y.anno) : Dao::ConfrontaComeColonna(a->voce.annoCompetenza, b->voce.annoCompetenza);
        if (k == 0) k = mensile ? Dao::ConfrontaComeColonna(x.mese, y.mese) : Dao::ConfrontaComeColonna(a->voce.meseCompetenza, b->voce.meseCompetenza);
        if (k == 0) k = a->voce.flik < b->voce.flik ? -1 : (a->voce.flik > b->voce.flik ? 1 : 0);
        if (k == 0) k = a->voce.numVox < b->voce.numVox ? -1 : (a->voce.numVox > b->voce.numVox ? 1 : 0);
        return k < 0;
    });
    for (const StoriaCedolini::VoceLetta* v : scelte) f(v->voce);
}

// The absence items (5 to 8) of the staff member in run `flik`, by number.
void ScorriAssenzeDelRun(Contesto& c, int flik, const std::function<void(const VoceCedolino&)>& f) {
    const StoriaCedolini* s = StoriaDi(c);
    if (!s) {
        c.userDB.Scorri(QStringLiteral("SELECT FLIK, NumVox, Voce, Segno, KD1, KD2, KD3, Nota, NULL, NULL FROM Sviluppo "
                                       "WHERE Kodip = ? AND FLIK = ? AND NumVox >= 5 AND NumVox <= 8 ORDER BY NumVox, rowid"),
                        {c.kodip, flik}, [&](const std::vector<QVariant>& r) { f(VoceDi(r)); });
        return;
    }
    std::vector<const VoceCedolino*> scelte;
    for (const StoriaCedolini::VoceLetta& v : s->voci)
        if (v.numero && v.voce.flik == flik && v.voce.numVox >= 5 && v.voce.numVox <= 8) scelte.push_back(&v.voce);
    std::stable_sort(scelte.begin(), scelte.end(), [](const VoceCedolino* a, const VoceCedolino* b) { return a->numVox < b->numVox; });
    for (const VoceCedolino* v : scelte) f(*v);
}

// The staff member's run marks, read on first use: the same answers as
// CedolinoEscluso, CedolinoCCA, AreaCedolino and CedolinoConVoce510 give
// run by run (the first AREA row of a run by row order, as AreaCedolino).
const Contesto::SegniCedolini& SegniCedoliniDi(Contesto& c) {
    if (c.segni || StoriaDi(c)) return *c.segni;
    Contesto::SegniCedolini s;
    for (auto rs = c.userDB.OpenSnapshot(QStringLiteral("SELECT FLIK, TREK, Nota FROM LIQ WHERE Kodip = ? ORDER BY rowid"), {c.kodip});
         !rs->Eof(); rs->MoveNext())
        SegnoLetto(s, rs->Campo(QStringLiteral("FLIK")), rs->Testo(QStringLiteral("TREK")), rs->Testo(QStringLiteral("Nota")));
    for (auto rs = c.userDB.OpenSnapshot(QStringLiteral("SELECT DISTINCT FLIK FROM Sviluppo WHERE Kodip = ? AND NumVox = 510"), {c.kodip});
         !rs->Eof(); rs->MoveNext())
        if (!Dao::IsNull(rs->Campo(0))) s.conVoce510.insert(static_cast<int>(Dao::InteroDi(rs->Campo(0))));
    c.segni = std::move(s);
    return *c.segni;
}

bool EsclusoNellEstrazione(Contesto& c, int flik) { return SegniCedoliniDi(c).esclusi.count(flik) > 0; }

// Values every service row of a payroll run carries.
void ValoriCedolino(Contesto& c, int flik, int kb1, RigaLIQ& r) {
    const Contesto::SegniCedolini& s = SegniCedoliniDi(c);
    r.KB1 = kb1;
    r.S2 = c.livello;
    r.S3 = c.qualifica;
    r.CCA = s.conCCA.count(flik) ? QStringLiteral("SI") : QStringLiteral("NO");
    const auto area = s.area.find(flik);
    r.AreaSIDI = area == s.area.end() ? QString() : area->second;
}

// The first and last day of a competence month; null dates when the run
// names no real month.
bool MeseCompetenza(const VoceCedolino& v, QDate& inizio, QDate& fine) {
    const int anno = static_cast<int>(Dao::InteroDi(v.annoCompetenza));
    const int mese = static_cast<int>(Dao::InteroDi(v.meseCompetenza));
    inizio = QDate(anno, mese, 1);
    if (!inizio.isValid()) return false;
    fine = UltimoGiornoMese(inizio);
    return true;
}

Dao::Database& Archivio(const std::unique_ptr<Dao::Database>& db, const char* nome) {
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("%1 not open").arg(QLatin1String(nome)));
    return *db;
}

}  // namespace

// ---------------------------------------------------------------------------

void EstraiServizi(int kodip, const QString& livello, const QString& qualifica) {
    Ambiente& env = Ambiente::Corrente();
    QDate decorrenza = DataTesto::Leggi(env.DataDecorrenzaLIQ);
    if (!decorrenza.isValid()) decorrenza = QDate(2000, 5, 30);
    EstraiServizi(Archivio(env.UserDB, "User DataBase"), Archivio(env.DatabaseLIQ, "LIQ.mdb"), kodip, livello, qualifica,
                  decorrenza);
}

void EstraiServizi(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, const QString& livello,
                   const QString& qualifica, const QDate& decorrenza) {
    Contesto c{userDB, dbLIQ, kodip, livello, qualifica, decorrenza, {}, {}, {}, {}, false};
    // Over a server the staff member's run marks and the items the
    // selections read, joined with their runs, come in one statement
    // (StoriaCedolini); the look-ups of absence codes are kept.
    TabelleCollegate::LettureCondivise lettureCondivise;
    Dao::InTransazione(dbLIQ, [&] {
        FamiglieLavoro::Svuota(dbLIQ, FamiglieLavoro::Lavoro::Estrazione);
        EstraiServiziCedolini(c);
        EstraiServiziCU(c);
        EstraiAssenzeCU(c);
        CopiaServiziManuali(c);
        CopiaAssenzeManuali(c);
        TagliaServiziPrecedenti(dbLIQ, decorrenza);
        RaggruppaLiquidazioni(dbLIQ);
        // Every row says whose it is: the settlement choice and its buttons
        // act on the staff member's own rows, whatever else the work
        // archive holds.
        dbLIQ.Execute(QStringLiteral("UPDATE LIQ SET Kodip = ? WHERE FLIK = ?"), {kodip, kFamiglia});
    });
}

TabellaLIQ::Filtro FiltroTestata(int kodip, int numero) { return FamiglieLavoro::Liquidazioni(kodip, kTestata).numVox(numero); }

int PersonaDelCaso(Dao::Database& dbLIQ) {
    const auto riga = TabellaLIQ(dbLIQ).Prima(TabellaLIQ::Filtro().flik(kFamiglia));
    return riga ? riga->Kodip : 0;
}

// ---------------------------------------------------------------------------
// Payroll runs

QString QueryServiziCedolini() {
    // Years are four-digit in the salary archive: the runs from 1999 on.
    return kColonneSelezione +
           QStringLiteral(
               "WHERE REK2.KodEla = 77 AND REK2.TipFlik = 'C' AND REK2.Anno >= 1999 AND Sviluppo.Kodip = ? "
               "AND Sviluppo.NumVox > 30 AND Sviluppo.NumVox < 70 "
               "ORDER BY REK2.Anno, REK2.Mese, Sviluppo.FLIK, Sviluppo.NumVox, Sviluppo.rowid");
}

void EstraiServiziCedolini(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        ScorriSelezione(c, Selezione::ServiziMensili, [&](const VoceCedolino& v) {
            if (EsclusoNellEstrazione(c, v.flik)) return;
            if (Dao::IsNull(v.voce)) return;
            const QString testoVoce = Dao::TestoDi(v.voce);

            if (!testoVoce.isEmpty()) {
                // A line whose start is no date cannot be placed; one whose end
                // is missing or unreadable is taken to the end of its month.
                const QDate inizio = DataTesto::Leggi(testoVoce);
                if (!inizio.isValid()) return;
                QDate fine = DataTesto::Leggi(v.segno);
                if (!fine.isValid()) fine = UltimoGiornoMese(inizio);

                RigaLIQ r;
                r.FLIK = kFamiglia;
                r.TREK = kServ;
                r.DX1 = inizio;
                r.DX2 = fine;
                r.Ore = v.kd1;
                ValoriCedolino(c, v.flik, SegniCedoliniDi(c).conVoce510.count(v.flik) ? 1 : 0, r);
                AggiungiServizioCedolino(c, v.flik, r);
            } else if (v.kd2 > 0 && v.kd3 == 0) {
                // An absence-only item brings the run's absences; a run with
                // several such items still gives them once.
                if (c.runConAssenze.insert(v.flik).second) EstraiAssenzeCedolino(c, v.flik);
            }
        });
    });
}

bool AggiungiServizioCedolino(Contesto& c, int flik, RigaLIQ& riga) {
    const Contesto::ChiaveContratto chiave{riga.DX1.toJulianDay(), riga.DX2.toJulianDay(), riga.Ore};
    const auto letto = c.contratti.find(chiave);
    if (letto != c.contratti.end() && letto->second.flik != flik) {
        if (riga.KB1 == 1)
            for (RigaLIQ& scritta : letto->second.righe)
                if (scritta.KB1 != 1) {
                    scritta.KB1 = 1;
                    TabellaLIQ(c.dbLIQ).Modifica(scritta);
                }
        return false;
    }
    TabellaLIQ(c.dbLIQ).Aggiungi(riga);
    c.contratti.try_emplace(chiave, Contesto::ContrattoLetto{flik, {}}).first->second.righe.push_back(riga);
    return true;
}

void EstraiAssenzeCedolino(Contesto& c, int flik) {
    Dao::InTransazione(c.dbLIQ, [&] {
        TabellaLIQ out(c.dbLIQ);
        ScorriAssenzeDelRun(c, flik, [&](const VoceCedolino& v) {
            if (!ModuloAssenze::CodiceINPSStandard(v.nota)) return;
            const QDate inizio = DataTesto::Leggi(v.voce);
            if (!inizio.isValid()) return;
            QDate fine = DataTesto::Leggi(v.segno);
            if (!fine.isValid()) fine = inizio;   // a single day

            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAss;
            r.DX1 = inizio;
            r.DX2 = fine;
            r.S1 = ModuloAssenze::CodiceINPSAssenza(c.userDB, v.nota);
            out.Aggiungi(r);
        });
    });
}

void EstraiServiziCU(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        ScorriSelezione(c, Selezione::ServiziCU, [&](const VoceCedolino& v) {
            if (EsclusoNellEstrazione(c, v.flik)) return;
            if (Dao::IsNull(v.voce) || Dao::TestoDi(v.voce).isEmpty()) return;

            // The competence month, narrowed to the item's own dates.
            QDate inizio, fine;
            if (!MeseCompetenza(v, inizio, fine)) return;
            const QDate da = DataTesto::Leggi(v.voce);
            const QDate a = DataTesto::Leggi(v.segno);
            if (da.isValid() && DataTesto::Giorni(inizio, da) > 0) inizio = da;
            if (a.isValid() && DataTesto::Giorni(fine, a) < 0) fine = a;
            // Dates that leave nothing of the month are not service of it.
            if (DataTesto::Giorni(inizio, fine) < 0) return;

            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kServ;
            r.DX1 = inizio;
            r.DX2 = fine;
            r.Ore = v.kd1;
            ValoriCedolino(c, v.flik, 1, r);
            AggiungiServizioCedolino(c, v.flik, r);
        });
    });
}

void EstraiAssenzeCU(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        TabellaLIQ out(c.dbLIQ);
        ScorriSelezione(c, Selezione::AssenzeCU, [&](const VoceCedolino& v) {
            if (!ModuloAssenze::CodiceINPSStandard(v.nota)) return;

            QDate inizio, fine;
            if (!MeseCompetenza(v, inizio, fine)) return;
            const QDate a = DataTesto::Leggi(v.voce);
            if (!a.isValid()) return;   // an absence without a start cannot be placed
            QDate b = DataTesto::Leggi(v.segno);
            if (!b.isValid()) b = a;
            if (DataTesto::Giorni(inizio, a) > 0) inizio = a;
            if (DataTesto::Giorni(fine, b) < 0) fine = b;
            if (DataTesto::Giorni(inizio, fine) < 0) return;

            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAss;
            r.DX1 = inizio;
            r.DX2 = fine;
            r.S1 = ModuloAssenze::CodiceINPSAssenza(c.userDB, v.nota);
            out.Aggiungi(r);
        });
    });
}

// ---------------------------------------------------------------------------
// Periods entered by hand

void CopiaServiziManuali(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        TabellaLIQ t(c.dbLIQ);
        // The periods the staff record's confirmation prepared: the general
        // list keeps rows of the same kind for every staff member.
        for (const RigaLIQ& m : t.Seleziona(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("ServManu")))) {
            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kServ;
            r.DX1 = m.DX1;
            r.DX2 = m.DX2;
            r.Ore = m.Ore;
            r.KB1 = m.KB1;
            r.KB2 = m.KB2;
            r.KD5 = m.KD5;
            r.KD6 = m.KD6;
            r.Nota = m.Nota;
            r.S2 = m.S2;
            r.S3 = m.S3;
            r.CCA = m.CCA;
            r.AreaSIDI = m.AreaSIDI;
            t.Aggiungi(r);
        }
    });
}

void CopiaAssenzeManuali(Contesto& c) {
    Dao::InTransazione(c.dbLIQ, [&] {
        TabellaLIQ t(c.dbLIQ);
        for (const RigaLIQ& m : t.Seleziona(FamiglieLavoro::Righe(FamiglieLavoro::CasoManuali, QStringLiteral("AssManu")))) {
            RigaLIQ r;
            r.FLIK = kFamiglia;
            r.TREK = kAss;
            r.DX1 = m.DX1;
            r.DX2 = m.DX2;   // an empty end stays empty
            r.S1 = m.S1;
            t.Aggiungi(r);
        }
    });
}

// ---------------------------------------------------------------------------
// Cut, rounding and grouping

void TagliaServiziPrecedenti(Dao::Database& dbLIQ, const QDate& decorrenza, int famiglia) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ t(dbLIQ);
        const auto righe = t.Seleziona(FamiglieLavoro::Righe(famiglia, kServ), TabellaLIQ::Ordine::Per(QStringLiteral("DX2"), true));
        if (righe.empty()) return;

        // Walking back from the service that ends last, "prima" is the earliest
        // start seen so far: a long period that starts before a gap bridges it.
        QDate prima = righe.front().DX1;
        bool taglia = false;
        for (const RigaLIQ& r : righe) {
            if (!taglia && r.DX2.isValid() && prima.isValid() && DataTesto::Giorni(r.DX2, decorrenza) > 0 &&
                DataTesto::Giorni(r.DX2, prima) > 1)
                taglia = true;
            if (r.DX1.isValid() && (!prima.isValid() || DataTesto::Giorni(r.DX1, prima) > 0)) prima = r.DX1;
            if (taglia) t.Elimina(r);
        }
    });
}

void ArrotondaPeriodo(QDate& inizio, QDate& fine, bool& qualifica) {
    qualifica = false;
    if (!inizio.isValid() || !fine.isValid()) return;

    // A February served to its end counts from day 16 as well.
    if (inizio.month() == 2 && DataTesto::Giorni(UltimoGiornoMese(inizio), fine) >= 0 && inizio.day() <= 16)
        inizio = QDate(inizio.year(), 2, 1);

    if (DataTesto::Giorni(inizio, fine) + 1 < 15) return;

    if (DataTesto::Giorni(inizio, UltimoGiornoMese(inizio)) + 1 >= 15) inizio = PrimoGiornoMese(inizio);
    else inizio = PrimoGiornoMese(inizio, QStringLiteral("SUCC"));

    if (DataTesto::Giorni(PrimoGiornoMese(fine), fine) + 1 >= 15) fine = UltimoGiornoMese(fine);
    else fine = UltimoGiornoMese(fine, QStringLiteral("PREC"));

    qualifica = DataTesto::Giorni(inizio, fine) + 1 >= 15;
}

void NumeraGruppiServizio(Dao::Database& dbLIQ, const RegoleGruppi& regole) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ t(dbLIQ);
        auto righe = t.Seleziona(FamiglieLavoro::Righe(regole.famiglia, kServ), TabellaLIQ::Ordine{QStringLiteral("DX1")});

        // Rows without dates cannot be placed in time and take no number.
        std::erase_if(righe, [](const RigaLIQ& r) { return !r.DX1.isValid() || !r.DX2.isValid(); });
        if (righe.empty()) return;

        int numero = 1;
        RigaLIQ& prima = righe.front();
        QDate inizio = prima.DX1, fine = prima.DX2;
        prima.NumVox = numero;
        t.Modifica(prima);
        if (regole.visita) regole.visita(prima);

        for (size_t i = 1; i < righe.size(); ++i) {
            RigaLIQ& r = righe[i];
            const bool separa = regole.separa && regole.separa(r);
            const qint64 distacco = DataTesto::Giorni(fine, r.DX1);
            if (!separa && distacco == 1) {
                fine = r.DX2;
            } else if (!separa && distacco <= 0) {
                if (DataTesto::Giorni(fine, r.DX2) > 0) fine = r.DX2;
            } else {
                regole.chiudi(numero, inizio, fine);
                ++numero;
                inizio = r.DX1;
                fine = r.DX2;
            }
            r.NumVox = numero;
            t.Modifica(r);
            if (regole.visita) regole.visita(r);
        }
        regole.chiudi(numero, inizio, fine);
    });
}

void RaggruppaLiquidazioni(Dao::Database& dbLIQ) {
    Dao::InTransazione(dbLIQ, [&] {
        TabellaLIQ t(dbLIQ);

        // What the header keeps of the rows read so far.
        struct Tenuto {
            QString nota;
            std::optional<QString> livello, qualifica;
            double importo = 0;
            QString cca, area;
        } h;

        RegoleGruppi regole;
        // A NULL CCA or area on the row is no change; '' against "NO" is.
        regole.separa = [&](const RigaLIQ& r) { return (r.CCA && *r.CCA != h.cca) || (r.AreaSIDI && *r.AreaSIDI != h.area); };
        regole.visita = [&](const RigaLIQ& r) {
            h.cca = TestoOVuoto(r.CCA);
            h.area = TestoOVuoto(r.AreaSIDI);
            h.livello = r.S2;
            h.qualifica = r.S3;
            h.importo = r.KD6;
            if (r.Nota) h.nota = *r.Nota;
        };
        regole.chiudi = [&](int numero, QDate inizio, QDate fine) {
            bool valida = false;
            ArrotondaPeriodo(inizio, fine, valida);
            if (!valida) return;   // the number is spent all the same
            RigaLIQ testata;
            testata.FLIK = kFamiglia;
            testata.TREK = kTestata;
            testata.NumVox = numero;
            testata.DX1 = inizio;
            testata.DX2 = fine;
            testata.KD6 = h.importo;
            testata.Nota = h.nota;
            testata.S2 = h.livello;
            testata.S3 = h.qualifica;
            testata.CCA = h.cca;
            testata.AreaSIDI = h.area;
            t.Aggiungi(testata);
        };
        NumeraGruppiServizio(dbLIQ, regole);
    });
}

// ---------------------------------------------------------------------------
// Month boundaries

QDate PrimoGiornoMese(const QDate& data, const QString& direzione) {
    if (!data.isValid()) return {};
    const QDate primo(data.year(), data.month(), 1);
    if (direzione.compare(QLatin1String("SUCC"), Qt::CaseInsensitive) == 0) return primo.addMonths(1);
    if (direzione.compare(QLatin1String("PREC"), Qt::CaseInsensitive) == 0) return primo.addMonths(-1);
    return primo;
}

QDate UltimoGiornoMese(const QDate& data, const QString& direzione) {
    if (!data.isValid()) return {};
    const QDate primo(data.year(), data.month(), 1);
    if (direzione.compare(QLatin1String("PREC"), Qt::CaseInsensitive) == 0) return primo.addDays(-1);
    const QDate ultimo = primo.addMonths(1).addDays(-1);
    if (direzione.compare(QLatin1String("SUCC"), Qt::CaseInsensitive) == 0) return ultimo.addMonths(1);
    return ultimo;
}

// ---------------------------------------------------------------------------
// Marks on payroll runs

bool CedolinoEscluso(Dao::Database& userDB, int kodip, int flik) {
    return TabellaLIQ(userDB).Esiste(TabellaLIQ::Filtro().trek(QStringLiteral("E")).kodip(kodip).flik(flik));
}

QString CedolinoCCA(Dao::Database& userDB, int kodip, int flik) {
    const bool si = TabellaLIQ(userDB).Esiste(TabellaLIQ::Filtro().trek(QStringLiteral("CCA")).kodip(kodip).flik(flik));
    return si ? QStringLiteral("SI") : QStringLiteral("NO");
}

QString AreaCedolino(Dao::Database& userDB, int kodip, int flik) {
    const auto r = TabellaLIQ(userDB).Prima(TabellaLIQ::Filtro().trek(QStringLiteral("AREA")).kodip(kodip).flik(flik));
    return r ? TestoOVuoto(r->Nota) : QString();
}

int CedolinoConVoce510(Dao::Database& userDB, int kodip, int flik) {
    const QVariant n = userDB.Scalare(
        QStringLiteral("SELECT COUNT(*) FROM Sviluppo WHERE NumVox = 510 AND Kodip = ? AND FLIK = ?"), {kodip, flik});
    return Dao::InteroDi(n) > 0 ? 1 : 0;
}

}  // namespace EstrazioneLIQ
