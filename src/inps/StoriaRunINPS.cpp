/*
 * Reads a staff member's pay-run items once per collection context and serves them, filtered and
 * sorted in memory, to each pay-run selection. LeggiStoria fills a StoriaRun by one of three
 * paths: a join in the archive itself, one statement run on the server over linked tables, or two
 * separate scans joined here by FLIK. Storia caches the result in the context, and Collegato
 * caches whether tables are linked, so each is asked once. ScorriSelezione then keeps the items of
 * one run kind, applies the DS22 year floor, and sorts them by year, month, FLIK and descending
 * NumVox before handing each to the callback.
 */
#include "inps/StoriaRunINPS.h"

#include "platform/Dao.h"
#include "platform/TabelleCollegate.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

namespace RaccoltaDatiProINPS {

namespace {

// The items some selection takes: a payslip carries many more.
const QString kVociStoria = QStringLiteral(
    "(Sviluppo.NumVox IN (980, 981, 990, 1, 2, 3, 25, 26, 27, 28) OR (Sviluppo.NumVox >= 5 AND Sviluppo.NumVox <= 8) OR "
    "(Sviluppo.NumVox >= 31 AND Sviluppo.NumVox <= 69))");

// Builds a Run from raw columns: mensile is kind 'C' in any case; competenza needs kind 'CU' in
// any case and a non-null state whose text is exactly "3".
StoriaRun::Run RunLetto(const QVariant& tipFlik, const QVariant& situaz, const QVariant& anno, const QVariant& mese,
                        const QVariant& annoCompetenza, const QVariant& meseCompetenza) {
    StoriaRun::Run run;
    // Kinds compared as the archive compares them: the kind without
    // regard to case, the state as written.
    const QString tipo = Dao::TestoDi(tipFlik);
    run.mensile = tipo.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0;
    // Example: TipFlik "cu" with Situaz "3" gives competenza true; Situaz NULL gives false, since
    // the null test comes before the text comparison.
    run.competenza =
        tipo.compare(QLatin1String("CU"), Qt::CaseInsensitive) == 0 && !Dao::IsNull(situaz) && Dao::TestoDi(situaz) == QLatin1String("3");
    run.anno = anno;
    run.mese = mese;
    run.annoCompetenza = annoCompetenza;
    run.meseCompetenza = meseCompetenza;
    return run;
}

// Over a server the server joins them: one statement, the items some
// selection takes of the runs the mode counts, only the columns read, in
// the types the template declares them.
QString StoriaSulServer(const Contesto& c) {
    // The DS22 floor goes on r.anno for monthly runs and on r.annocompetenza for competence runs,
    // filling %1 and %2 respectively.
    const bool dal2011 = c.modo == QLatin1String("DS22");
    // lower() on tipflik matches RunLetto's case-insensitive kind test, and the NumVox list
    // matches kVociStoria, so the server path reads the same items as the archive paths.
    return QStringLiteral("SELECT r.flik, s.numvox, s.voce, s.segno, s.kd1, s.kd3, s.nota, r.tipflik, r.situaz, r.anno, r.mese, "
                          "r.annocompetenza, r.mesecompetenza FROM \"REK2\" r JOIN \"Sviluppo\" s ON r.flik = s.flik "
                          "WHERE r.kodela = 77 AND s.kodip = CAST(? AS bigint) AND (s.numvox IN (980, 981, 990, 1, 2, 3, 25, 26, 27, 28) "
                          "OR (s.numvox >= 5 AND s.numvox <= 8) OR (s.numvox >= 31 AND s.numvox <= 69)) "
                          "AND ((lower(r.tipflik) = 'c'%1) OR (lower(r.tipflik) = 'cu' AND r.situaz = '3'%2))")
        .arg(dal2011 ? QStringLiteral(" AND r.anno >= 2011") : QString(), dal2011 ? QStringLiteral(" AND r.annocompetenza >= 2011") : QString());
}

// One type per column of StoriaSulServer's SELECT, thirteen in its order; a column added or moved
// there needs the same change here.
const std::vector<Dao::TipoCampo>& TipiStoriaSulServer() {
    using T = Dao::TipoCampo;
    static const std::vector<T> tipi{T::Long,    T::Integer, T::Text,    T::Text,    T::Double,  T::Double, T::Text,
                                     T::Text,    T::Text,    T::Integer, T::Integer, T::Integer, T::Integer};
    return tipi;
}

std::shared_ptr<const StoriaRun> LeggiStoria(Contesto& c) {
    auto storia = std::make_shared<StoriaRun>();
    // Copies the first seven columns (kVoceFlik through kVoceNota), so every row passed in must
    // begin with them in ColonnaVoceINPS order; numero keeps a NULL NumVox apart from a real 0.
    auto aggiungi = [&](const std::vector<QVariant>& voce, size_t run) {
        StoriaRun::Voce v;
        v.colonne.assign(voce.begin(), voce.begin() + kVoceNota + 1);
        v.numero = !Dao::IsNull(voce[kVoceNumVox]);
        v.numVox = static_cast<int>(Dao::InteroDi(voce[kVoceNumVox]));
        v.run = run;
        storia->voci.push_back(std::move(v));
    };
    if (!Collegato(c)) {
        // In the archive itself the join finds the items through the
        // run's index, the runs of the years the mode counts only.
        const bool dal2011 = c.modo == QLatin1String("DS22");
        c.userDB.Scorri(
            QStringLiteral("SELECT REK2.FLIK, Sviluppo.NumVox, Sviluppo.Voce, Sviluppo.Segno, Sviluppo.KD1, Sviluppo.KD3, Sviluppo.Nota, "
                           "REK2.TipFlik, REK2.Situaz, REK2.Anno, REK2.Mese, REK2.AnnoCompetenza, REK2.MeseCompetenza "
                           "FROM REK2 INNER JOIN Sviluppo ON REK2.FLIK = Sviluppo.FLIK "
                           "WHERE REK2.KodEla = 77 AND Sviluppo.Kodip = ? AND %1 AND ((REK2.TipFlik = 'C'%2) OR "
                           "(REK2.TipFlik = 'CU' AND REK2.Situaz = '3'%3))")
                .arg(kVociStoria, dal2011 ? QStringLiteral(" AND REK2.Anno >= 2011") : QString(),
                     dal2011 ? QStringLiteral(" AND REK2.AnnoCompetenza >= 2011") : QString()),
            {c.kodip}, [&](const std::vector<QVariant>& r) {
                // Each joined row is one item, so a run is appended per row: a run with five items
                // appears five times, each Voce pointing at its own copy.
                storia->runs.push_back(RunLetto(r[7], r[8], r[9], r[10], r[11], r[12]));
                aggiungi(r, storia->runs.size() - 1);
            });
        return storia;
    }
    // When this returns false the server did not take the statement, and the history is read below
    // by scanning the two tables separately.
    const bool sulServer = TabelleCollegate::InterrogaSulServer(
        c.userDB, QStringLiteral("Sviluppo"), StoriaSulServer(c), {c.kodip}, TipiStoriaSulServer(), [&](const std::vector<QVariant>& r) {
            storia->runs.push_back(RunLetto(r[7], r[8], r[9], r[10], r[11], r[12]));
            aggiungi(r, storia->runs.size() - 1);
        });
    if (sulServer) return storia;
    // Items kept in the archive beside linked tables: each table walked
    // once on its own, joined here by run.
    std::unordered_multimap<qint64, size_t> perFlik;
    c.userDB.Scorri(QStringLiteral("SELECT FLIK, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza FROM REK2 WHERE KodEla = 77"),
                    {}, [&](const std::vector<QVariant>& r) {
                        // Rows without FLIK cannot be joined, and runs of neither kind are dropped
                        // here because this statement filters neither kind nor year;
                        // ScorriSelezione applies the DS22 floor later.
                        if (Dao::IsNull(r[0])) return;
                        StoriaRun::Run run = RunLetto(r[1], r[2], r[3], r[4], r[5], r[6]);
                        if (!run.mensile && !run.competenza) return;
                        perFlik.emplace(Dao::InteroDi(r[0]), storia->runs.size());
                        storia->runs.push_back(std::move(run));
                    });
    c.userDB.Scorri(QStringLiteral("SELECT FLIK, NumVox, Voce, Segno, KD1, KD3, Nota FROM Sviluppo WHERE Kodip = ? AND ") + kVociStoria,
                    {c.kodip}, [&](const std::vector<QVariant>& r) {
                        if (Dao::IsNull(r[0])) return;
                        // An item whose FLIK matches no kept run is skipped; one matching two runs
                        // is added once for each.
                        const auto [da, a] = perFlik.equal_range(Dao::InteroDi(r[0]));
                        for (auto it = da; it != a; ++it) aggiungi(r, it->second);
                    });
    return storia;
}

}  // namespace

bool Collegato(Contesto& c) {
    // The optional is filled on the first call only; later calls reuse the stored answer.
    if (!c.collegato) c.collegato = TabelleCollegate::HaTabelleCollegate(c.userDB);
    return *c.collegato;
}

const StoriaRun& Storia(Contesto& c) {
    // The first call reads the history; later calls return the same object, and the reference
    // stays valid while c.storia holds it.
    if (!c.storia) c.storia = LeggiStoria(c);
    return *c.storia;
}

void AnticipaStoria(Contesto& c, TabelleCollegate::LettureCondivise& letture) {
    // Declares exactly the statement and parameters LeggiStoria will send, so the shared reads can
    // fetch it together with the step's others.
    if (Collegato(c))
        letture.AnticipaSulServer(QStringLiteral("Sviluppo"), StoriaSulServer(c), {c.kodip});
}

// The items of `tipo` runs whose number `voce` takes, from 2011 on in the
// mode "DS22", each given to `f` in the statement's order.
void ScorriSelezione(Contesto& c, TipoRun tipo, const std::function<bool(int)>& voce,
                     const std::function<void(const std::vector<QVariant>&)>& f) {
    const StoriaRun& s = Storia(c);
    const bool mensile = tipo == TipoRun::Mensile;
    const bool dal2011 = c.modo == QLatin1String("DS22");
    std::vector<const StoriaRun::Voce*> scelte;
    for (const StoriaRun::Voce& v : s.voci) {
        const StoriaRun::Run& r = s.runs[v.run];
        // Skips items of the other run kind, items with a NULL NumVox, and numbers the caller's
        // predicate refuses.
        if (!(mensile ? r.mensile : r.competenza) || !v.numero || !voce(v.numVox)) continue;
        const QVariant& anno = mensile ? r.anno : r.annoCompetenza;
        // Example under DS22: a competence run with annoCompetenza 2010 or NULL is dropped, one
        // with 2011 is kept; other modes keep every year.
        if (dal2011 && (Dao::IsNull(anno) || Dao::NumeroDi(anno) < 2011)) continue;
        scelte.push_back(&v);
    }
    // Order: year, month, FLIK ascending, then NumVox descending, e.g. items 40 and 3 of the same
    // run come 40 first; stable_sort keeps the read order among full ties.
    std::stable_sort(scelte.begin(), scelte.end(), [&](const StoriaRun::Voce* a, const StoriaRun::Voce* b) {
        const StoriaRun::Run& x = s.runs[a->run];
        const StoriaRun::Run& y = s.runs[b->run];
        int k = Dao::ConfrontaComeColonna(mensile ? x.anno : x.annoCompetenza, mensile ? y.anno : y.annoCompetenza);
        if (k == 0) k = Dao::ConfrontaComeColonna(mensile ? x.mese : x.meseCompetenza, mensile ? y.mese : y.meseCompetenza);
        if (k == 0) k = Dao::ConfrontaComeColonna(a->colonne[0], b->colonne[0]);
        if (k == 0) k = b->numVox < a->numVox ? -1 : (b->numVox > a->numVox ? 1 : 0);
        return k < 0;
    });
    for (const StoriaRun::Voce* v : scelte) f(v->colonne);
}

}  // namespace RaccoltaDatiProINPS
