// The INPS collection's monthly figures (RaccoltaDatiProINPS): the amounts
// the months are priced with, the day table of a month and its cases, the
// weeks, and the passes that write ABC3 from the rows of ABC.
#include "inps/RaccoltaDatiProINPS.h"

#include "calc/ModuloImporti.h"
#include "frame/Libreria.h"
#include "inps/StoriaRunINPS.h"
#include "platform/DaoDiretto.h"
#include "platform/TabelleCollegate.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

namespace RaccoltaDatiProINPS {

// ---------------------------------------------------------------------------
// Amounts

Importi ImportiDaArchivio(Dao::Database& userDB) {
    struct Cache {
        std::map<std::pair<const ModuloImporti::RegolaMese*, QString>, double> tabellari;
        std::map<std::tuple<int, QString, QString>, double> fissi;
        std::map<QString, bool> gruppo6;
    };
    auto cache = std::make_shared<Cache>();
    Dao::Database* db = &userDB;
    Importi i;
    i.Tabellare = [cache, db](const QDate& giorno, const QString& livello) {
        if (!giorno.isValid()) return ModuloImporti::RetribuzioneTabellare(*db, giorno, livello, 0);
        // The amount depends on the month only through the rule in force
        // (the pay table, its columns and rounding): one read per rule and
        // level, not per month of the career.
        int anno = 0, mese = 0;
        giorno.getDate(&anno, &mese, nullptr);
        const auto chiave = std::make_pair(&ModuloImporti::RegolaDelMese(anno, mese), livello);
        const auto it = cache->tabellari.find(chiave);
        if (it != cache->tabellari.end()) return it->second;
        const double v = ModuloImporti::RetribuzioneTabellare(*db, giorno, livello, 0);
        cache->tabellari.emplace(chiave, v);
        return v;
    };
    i.Fisso = [cache, db](int anno, const QString& qualifica, const QString& livello) {
        const auto chiave = std::make_tuple(anno, qualifica, livello);
        const auto it = cache->fissi.find(chiave);
        if (it != cache->fissi.end()) return it->second;
        bool gruppo6 = false;
        if (anno >= 2006 && livello != QLatin1String("5")) {
            const auto g = cache->gruppo6.find(qualifica);
            if (g != cache->gruppo6.end()) {
                gruppo6 = g->second;
            } else {
                // The contract codes of competence runs are no qualification
                // of XTabQual: outside group 6, like an empty code.
                auto rs = db->OpenRecordset(QStringLiteral("SELECT Gruppo FROM XTabQual WHERE StCode1 = ?"), {qualifica});
                gruppo6 = !rs->Eof() && rs->Testo(QStringLiteral("Gruppo")) == QLatin1String("6");
                cache->gruppo6.emplace(qualifica, gruppo6);
            }
        }
        const double v = ModuloImporti::ImportoFissoGruppo(anno, gruppo6, livello, 0);
        cache->fissi.emplace(chiave, v);
        return v;
    };
    return i;
}

// ---------------------------------------------------------------------------
// One month

namespace {

struct GruppoGiorni {
    int Ore = 0;
    int Aliq = 0;
    QString Livello;
    int OreBase = 0;
    QString Qual;
    int Giorni = 0;
};

int LunghezzaMese(int mese, int anno) { return QDate(anno, mese, 1).daysInMonth(); }

// Pay of `n` days (or of the whole month when `n` is negative) with a
// day's data, added to the running total.
void AggiungiPaga(double& totale, int mese, int anno, const GiornoINPS& d, int n, const Importi& importi) {
    const QDate primo(anno, mese, 1);
    const double tabellare = importi.Tabellare(primo, d.Livello);
    const double fisso = importi.Fisso(anno, d.Qual, d.Livello);
    // Full-time hours 0 cannot come with a level; priced as nothing rather
    // than divided by.
    if (d.OreBase <= 0) return;
    double base = d.Ore * tabellare / d.OreBase;
    double extra = d.Ore * fisso / d.OreBase;
    if (n >= 0) {
        base = base * n / 30;
        extra = extra * n / 30;
    }
    base = Libreria::Arrotonda2(base * d.Aliq / 100);
    extra = Libreria::Arrotonda2(extra * d.Aliq / 100);
    const double tredicesima = Libreria::Arrotonda2(base / 12);
    totale = Libreria::Arrotonda2(totale + base + extra + tredicesima);
}

// Groups the service days of days 1 to `ultimo`: a day joins the first
// group that `uguale` matches, or opens the next free one; a day finding
// no room is left out.
std::vector<GruppoGiorni> Raggruppa(const TabellaGiorni& g, int ultimo, size_t capacita,
                                    const std::function<bool(const GruppoGiorni&, const GiornoINPS&)>& uguale) {
    std::vector<GruppoGiorni> gruppi;
    for (int i = 1; i <= ultimo; ++i) {
        const GiornoINPS& d = g[static_cast<size_t>(i)];
        if (d.Livello.isEmpty()) continue;
        auto it = std::find_if(gruppi.begin(), gruppi.end(), [&](const GruppoGiorni& gr) { return uguale(gr, d); });
        if (it != gruppi.end()) {
            ++it->Giorni;
        } else if (gruppi.size() < capacita) {
            gruppi.push_back({d.Ore, d.Aliq, d.Livello, d.OreBase, d.Qual, 1});
        }
    }
    return gruppi;
}

// A fully served month of other than 30 days counts as 30: the largest
// group (the first of them) gives or takes the difference.
void Adegua30(std::vector<GruppoGiorni>& gruppi, const TabellaGiorni& g, int L) {
    if (L == 30 || gruppi.empty()) return;
    for (int i = 1; i <= L; ++i)
        if (g[static_cast<size_t>(i)].Livello.isEmpty()) return;
    auto piu = gruppi.begin();
    for (auto it = gruppi.begin(); it != gruppi.end(); ++it)
        if (it->Giorni > piu->Giorni) piu = it;
    piu->Giorni += 30 - L;
}

RigaABC3 PagaGruppi(int mese, int anno, const std::vector<GruppoGiorni>& gruppi, const Importi& importi) {
    RigaABC3 r;
    r.AA = anno;
    r.MM = mese;
    double totale = 0;
    for (const GruppoGiorni& gr : gruppi) {
        AggiungiPaga(totale, mese, anno, {gr.Ore, gr.Aliq, gr.Livello, gr.OreBase, gr.Qual}, gr.Giorni, importi);
        if (gr.Aliq > 0) r.GG += gr.Giorni;
    }
    r.KD1 = totale;
    return r;
}

const GiornoINPS* PrimoServizio(const TabellaGiorni& g) {
    for (int i = 1; i <= 31; ++i)
        if (!g[static_cast<size_t>(i)].Livello.isEmpty()) return &g[static_cast<size_t>(i)];
    return nullptr;
}

// GiorniNelMese's test with the month's bounds made once.
bool RigaToccaMeseINPS(const RigaABC& r, const QDate& primo, const QDate& ultimo) {
    return r.DX1.isValid() && r.DX2.isValid() && std::max(r.DX1, primo) <= std::min(r.DX2, ultimo);
}

// Service rows in the order of their first day in the month; the stable
// sort keeps table order among equals.
void OrdinaServizioMeseINPS(std::vector<const RigaABC*>& servizio, const QDate& primo) {
    std::stable_sort(servizio.begin(), servizio.end(), [&primo](const RigaABC* x, const RigaABC* y) {
        return std::max(x->DX1, primo) < std::max(y->DX1, primo);
    });
}

}  // namespace

bool GiorniNelMese(const RigaABC& r, int mese, int anno, QDate& da, QDate& a) {
    if (!r.DX1.isValid() || !r.DX2.isValid()) return false;
    const QDate primo(anno, mese, 1);
    const QDate ultimo(anno, mese, primo.daysInMonth());
    da = std::max(r.DX1, primo);
    a = std::min(r.DX2, ultimo);
    return da <= a;
}

RigheMese RigheDelMese(int mese, int anno, const std::vector<RigaABC>& righe) {
    RigheMese out;
    const QDate primo(anno, mese, 1);
    const QDate ultimo(anno, mese, primo.daysInMonth());
    for (const RigaABC& r : righe) {
        if (!RigaToccaMeseINPS(r, primo, ultimo)) continue;
        if (r.Servizio()) out.servizio.push_back(&r);
        else if (r.Assenza()) out.assenze.push_back(&r);
    }
    OrdinaServizioMeseINPS(out.servizio, primo);
    return out;
}

IndiceMesi::IndiceMesi(const std::vector<RigaABC>& righe) {
    // A row with both dates, the end not before the start, touches exactly
    // the months from its start's to its end's.
    auto mesiDellaRiga = [](const RigaABC& r, std::pair<int, int>& da, std::pair<int, int>& a) {
        if (!r.DX1.isValid() || !r.DX2.isValid() || r.DX1 > r.DX2) return false;
        da = {r.DX1.year(), r.DX1.month()};
        a = {r.DX2.year(), r.DX2.month()};
        return true;
    };
    std::pair<int, int> da, a;
    for (const RigaABC& r : righe) {
        if (!r.Servizio() || !mesiDellaRiga(r, da, a)) continue;
        for (std::pair<int, int> m = da;;) {
            mesi_[m].servizio.push_back(&r);
            if (m == a) break;
            if (++m.second > 12) {
                m.second = 1;
                ++m.first;
            }
        }
    }
    // Absences only go to months that have service, however long they run.
    for (const RigaABC& r : righe) {
        if (!r.Assenza() || !mesiDellaRiga(r, da, a)) continue;
        for (auto it = mesi_.lower_bound(da); it != mesi_.end() && it->first <= a; ++it) it->second.assenze.push_back(&r);
    }
    for (auto& [mese, righeMese] : mesi_) OrdinaServizioMeseINPS(righeMese.servizio, QDate(mese.first, mese.second, 1));
}

const RigheMese& IndiceMesi::Mese(int mese, int anno) const {
    const auto it = mesi_.find({anno, mese});
    return it == mesi_.end() ? vuoto_ : it->second;
}

void GiorniServizio(int mese, int anno, TabellaGiorni& g, const std::vector<RigaABC>& righe) {
    GiorniServizio(mese, anno, g, RigheDelMese(mese, anno, righe).servizio);
}

void GiorniAssenza(int mese, int anno, TabellaGiorni& g, const std::vector<RigaABC>& righe) {
    GiorniAssenza(mese, anno, g, RigheDelMese(mese, anno, righe).assenze);
}

void GiorniServizio(int mese, int anno, TabellaGiorni& g, const std::vector<const RigaABC*>& servizio) {
    static const QString nessuno;
    QDate da, a;
    for (const RigaABC* r : servizio) {
        if (!GiorniNelMese(*r, mese, anno, da, a)) continue;
        const QString& livello = r->Livello ? *r->Livello : nessuno;
        const int oreBase = r->OreBase.value_or(0);
        const QString& qual = r->Qual ? *r->Qual : nessuno;
        const int ore = r->Ore.value_or(0);
        const int ultimo = a.day();
        for (int giorno = da.day(); giorno <= ultimo; ++giorno) {
            GiornoINPS& s = g[static_cast<size_t>(giorno)];
            // The same texts day after day: shared, not copied again.
            if (!s.Livello.isSharedWith(livello)) s.Livello = livello;
            s.OreBase = oreBase;
            if (!s.Qual.isSharedWith(qual)) s.Qual = qual;
            s.Ore += ore;
            if (s.Ore > s.OreBase) s.Ore = s.OreBase;
            s.Aliq = 100;
        }
    }
}

void GiorniAssenza(int mese, int anno, TabellaGiorni& g, const std::vector<const RigaABC*>& assenze) {
    QDate da, a;
    for (const RigaABC* r : assenze) {
        if (!GiorniNelMese(*r, mese, anno, da, a)) continue;
        const int ultimo = a.day();
        for (int giorno = da.day(); giorno <= ultimo; ++giorno) {
            GiornoINPS& s = g[static_cast<size_t>(giorno)];
            if (s.Aliq == 100) s.Aliq = r->Aliq;
        }
    }
}

RigaABC3 RetribuzioneRiferimento(int mese, int anno, const TabellaGiorni& g, const Importi& importi) {
    const auto gruppi = Raggruppa(g, 31, 50, [](const GruppoGiorni& gr, const GiornoINPS& d) { return gr.Ore == d.Ore; });
    RigaABC3 r;
    r.AA = anno;
    r.MM = mese;
    const GiornoINPS* primo = PrimoServizio(g);
    if (!primo || gruppi.empty()) return r;
    double ore = 0, giorni = 0;
    for (const GruppoGiorni& gr : gruppi) {
        ore += static_cast<double>(gr.Giorni) * gr.Ore;
        giorni += gr.Giorni;
    }
    // Halves go to the even number: 13.5 is 14, 14.5 is 14 too.
    const double media = std::nearbyint(ore / giorni);
    const double tabellare = importi.Tabellare(QDate(anno, mese, 1), primo->Livello);
    const double fisso = importi.Fisso(anno, primo->Qual, primo->Livello);
    if (primo->OreBase <= 0) return r;
    const double extra = Libreria::Arrotonda2(fisso * media / primo->OreBase);
    const double base = Libreria::Arrotonda2(tabellare * media / primo->OreBase);
    const double tredicesima = Libreria::Arrotonda2(base / 12);
    r.KD2 = Libreria::Arrotonda2(extra + base + tredicesima);
    return r;
}

std::optional<RigaABC3> MeseIntero(int mese, int anno, const TabellaGiorni& g, const Importi& importi) {
    const GiornoINPS& d1 = g[1];
    if (d1.Livello.isEmpty()) return std::nullopt;
    const int L = LunghezzaMese(mese, anno);
    for (int i = 1; i <= L; ++i) {
        const GiornoINPS& d = g[static_cast<size_t>(i)];
        if (d.Ore != d1.Ore || d.Aliq != d1.Aliq || d.Livello != d1.Livello) return std::nullopt;
    }
    RigaABC3 r;
    r.AA = anno;
    r.MM = mese;
    // Days at 0 % bring neither pay nor days, in this case as in the
    // grouped ones: a month entirely unpaid declares none.
    r.GG = d1.Aliq > 0 ? 30 : 0;
    AggiungiPaga(r.KD1, mese, anno, d1, -1, importi);
    return r;
}

std::optional<RigaABC3> MeseUniforme(int mese, int anno, const TabellaGiorni& g, const Importi& importi) {
    const GiornoINPS* primo = PrimoServizio(g);
    if (!primo) return std::nullopt;
    int n = 0;
    for (int i = 1; i <= 31; ++i) {
        const GiornoINPS& d = g[static_cast<size_t>(i)];
        if (d.Livello.isEmpty()) continue;
        if (d.Ore != primo->Ore || d.Aliq != primo->Aliq || d.Livello != primo->Livello) return std::nullopt;
        ++n;
    }
    RigaABC3 r;
    r.AA = anno;
    r.MM = mese;
    r.GG = primo->Aliq > 0 ? n : 0;
    AggiungiPaga(r.KD1, mese, anno, *primo, n, importi);
    return r;
}

std::optional<RigaABC3> MeseStessoOrario(int mese, int anno, const TabellaGiorni& g, const Importi& importi) {
    const GiornoINPS* primo = PrimoServizio(g);
    if (!primo) return std::nullopt;
    for (int i = 1; i <= 31; ++i) {
        const GiornoINPS& d = g[static_cast<size_t>(i)];
        if (!d.Livello.isEmpty() && (d.Ore != primo->Ore || d.Livello != primo->Livello)) return std::nullopt;
    }
    const int L = LunghezzaMese(mese, anno);
    auto gruppi = Raggruppa(g, L, 10, [](const GruppoGiorni& gr, const GiornoINPS& d) { return gr.Aliq == d.Aliq; });
    Adegua30(gruppi, g, L);
    return PagaGruppi(mese, anno, gruppi, importi);
}

RigaABC3 MeseGruppi(int mese, int anno, const TabellaGiorni& g, const Importi& importi) {
    const int L = LunghezzaMese(mese, anno);
    auto gruppi = Raggruppa(g, L, 50, [](const GruppoGiorni& gr, const GiornoINPS& d) {
        return gr.Livello == d.Livello && gr.Ore == d.Ore && gr.Aliq == d.Aliq;
    });
    Adegua30(gruppi, g, L);
    return PagaGruppi(mese, anno, gruppi, importi);
}

std::vector<RigaABC3> CalcolaMese(int mese, int anno, const std::vector<RigaABC>& righe, const Importi& importi) {
    return CalcolaMese(mese, anno, RigheDelMese(mese, anno, righe), importi);
}

namespace {

// The month's rows computed in a day table that may hold another month's
// days. It ends as a fresh table would, but a day keeps the texts it
// already shares with its row: a row running on for months is not copied
// into every day again.
std::vector<RigaABC3> CalcolaMeseInTabellaINPS(int mese, int anno, const RigheMese& righe, const Importi& importi,
                                               TabellaGiorni& g) {
    for (GiornoINPS& s : g) {
        s.Ore = 0;
        s.Aliq = 0;
        s.OreBase = 0;
    }
    GiorniServizio(mese, anno, g, righe.servizio);
    // Every served day has 100 now; the others go back to no service.
    for (GiornoINPS& s : g) {
        if (s.Aliq == 100) continue;
        if (!s.Livello.isNull()) s.Livello.clear();
        if (!s.Qual.isNull()) s.Qual.clear();
    }
    GiorniAssenza(mese, anno, g, righe.assenze);
    // A month whose rows leave no service day has nothing to declare.
    if (!PrimoServizio(g)) return {};
    std::vector<RigaABC3> out;
    out.push_back(RetribuzioneRiferimento(mese, anno, g, importi));
    if (auto r = MeseIntero(mese, anno, g, importi)) out.push_back(*r);
    else if (auto u = MeseUniforme(mese, anno, g, importi)) out.push_back(*u);
    else if (auto s = MeseStessoOrario(mese, anno, g, importi)) out.push_back(*s);
    else out.push_back(MeseGruppi(mese, anno, g, importi));
    return out;
}

}  // namespace

std::vector<RigaABC3> CalcolaMese(int mese, int anno, const RigheMese& righe, const Importi& importi) {
    TabellaGiorni g{};
    return CalcolaMeseInTabellaINPS(mese, anno, righe, importi, g);
}

// ---------------------------------------------------------------------------
// Weeks

int NumeroSettimana(const QDate& data) {
    // Days from 1 January to the year's first Monday: Julian day 0 is a
    // Monday.
    const qint64 primoGennaio = QDate(data.year(), 1, 1).toJulianDay();
    const qint64 primoLunedi = (7 - primoGennaio % 7) % 7;
    const qint64 giorni = data.toJulianDay() - primoGennaio - primoLunedi;
    // Int() of the division: the days before the first Monday are week 0.
    const qint64 settimana = (giorni >= 0 ? giorni / 7 : -((-giorni + 6) / 7)) + 1;
    return static_cast<int>(settimana);
}

RigaABC3 SettimaneMese(int mese, int anno, const std::vector<RigaABC>& righe) {
    const QDate precedente = QDate(anno, mese, 1).addMonths(-1);
    return SettimaneMese(mese, anno, RigheDelMese(mese, anno, righe).servizio,
                         RigheDelMese(precedente.month(), precedente.year(), righe).servizio);
}

RigaABC3 SettimaneMese(int mese, int anno, const std::vector<const RigaABC*>& servizio,
                       const std::vector<const RigaABC*>& servizioPrecedente) {
    std::array<bool, 54> flag{};
    QDate da, a;
    for (const RigaABC* r : servizio) {
        if (!GiorniNelMese(*r, mese, anno, da, a)) continue;
        // The days of one month lie in one year: their weeks run on without
        // a gap from the first day's to the last day's.
        const int ultima = NumeroSettimana(a);
        for (int s = NumeroSettimana(da); s <= ultima; ++s) flag[static_cast<size_t>(s)] = true;
    }
    // The week in which the previous month's service ends was counted with
    // that month. Its end is the latest end of its rows: the row that
    // starts last need not be the one that ends last.
    const QDate precedente = QDate(anno, mese, 1).addMonths(-1);
    QDate fine;
    for (const RigaABC* r : servizioPrecedente) {
        if (!GiorniNelMese(*r, precedente.month(), precedente.year(), da, a)) continue;
        if (!fine.isValid() || a > fine) fine = a;
    }
    if (fine.isValid())
        for (QDate d = fine.addDays(1); d.dayOfWeek() != Qt::Monday; d = d.addDays(1))
            flag[static_cast<size_t>(NumeroSettimana(d))] = false;
    RigaABC3 r;
    r.AA = anno;
    r.MM = mese;
    r.SS = static_cast<int>(std::count(flag.begin(), flag.end(), true));
    return r;
}

// ---------------------------------------------------------------------------
// The passes

namespace {

// Every month a row touches, from its start's month on.
template <typename F>
void PerOgniMese(const RigaABC& r, F&& f) {
    if (!r.DX1.isValid() || !r.DX2.isValid()) return;
    for (QDate m(r.DX1.year(), r.DX1.month(), 1); m <= r.DX2; m = m.addMonths(1)) f(m.month(), m.year());
}

}  // namespace

std::vector<RigaABC3> CalcolaMesiPerLivello(const std::vector<RigaABC>& righe, const Importi& importi) {
    std::set<QString> livelli;
    for (const RigaABC& r : righe)
        if (r.Servizio() && r.Livello && !r.Livello->isEmpty()) livelli.insert(*r.Livello);
    const IndiceMesi indice(righe);
    TabellaGiorni giorni{};
    std::vector<RigaABC3> out;
    std::set<std::pair<int, int>> fatti;
    for (const QString& livello : livelli) {
        std::vector<const RigaABC*> diLivello;
        for (const RigaABC& r : righe)
            if (r.Servizio() && r.Livello == livello) diLivello.push_back(&r);
        std::stable_sort(diLivello.begin(), diLivello.end(), [](const RigaABC* x, const RigaABC* y) { return x->DX1 < y->DX1; });
        for (const RigaABC* r : diLivello) {
            PerOgniMese(*r, [&](int mese, int anno) {
                if (!fatti.insert({anno, mese}).second) return;
                for (const RigaABC3& m : CalcolaMeseInTabellaINPS(mese, anno, indice.Mese(mese, anno), importi, giorni))
                    out.push_back(m);
            });
        }
    }
    return out;
}

std::vector<RigaABC3> CalcolaSettimane(const std::vector<RigaABC>& righe) {
    std::set<std::pair<int, int>> mesi;
    for (const RigaABC& r : righe)
        if (r.Servizio()) PerOgniMese(r, [&](int mese, int anno) { mesi.insert({anno, mese}); });
    const IndiceMesi indice(righe);
    std::vector<RigaABC3> out;
    out.reserve(mesi.size());
    for (const auto& [anno, mese] : mesi) {
        const QDate precedente = QDate(anno, mese, 1).addMonths(-1);
        out.push_back(SettimaneMese(mese, anno, indice.Mese(mese, anno).servizio,
                                    indice.Mese(precedente.month(), precedente.year()).servizio));
    }
    return out;
}

namespace {

// Over a server, the pay-table rows of every month a service row with a
// level touches, by that level, and the qualifications of the service
// rows (their group sets the fixed amount), declared to the step: they
// come in one statement at the first amount read.
void AnticipaImporti(const std::vector<RigaABC>& righe, TabelleCollegate::LettureCondivise& letture) {
    std::set<std::tuple<int, int, QString>> visti;
    std::vector<std::pair<QDate, QString>> mesi;
    for (const RigaABC& r : righe) {
        if (!r.Servizio()) continue;
        if (r.Qual) letture.Anticipa(QStringLiteral("XTabQual"), QStringLiteral("StCode1"), *r.Qual);
        if (!r.Livello || r.Livello->isEmpty()) continue;
        PerOgniMese(r, [&](int mese, int anno) {
            if (visti.emplace(anno, mese, *r.Livello).second) mesi.emplace_back(QDate(anno, mese, 1), *r.Livello);
        });
    }
    ModuloImporti::AnticipaRighe(letture, mesi);
}

void CalcolaMesiDa(Dao::Database& userDB, Dao::Database& dbLavoro, bool collegato) {
    const std::vector<RigaABC> righe = LeggiABC(dbLavoro);
    TabelleCollegate::LettureCondivise letture;
    if (collegato) AnticipaImporti(righe, letture);
    const Importi importi = ImportiDaArchivio(userDB);
    Dao::InTransazione(dbLavoro, [&] {
        const auto st = Dao::Prepara(dbLavoro, QStringLiteral("INSERT INTO ABC3 (AA, MM, SS, GG, KD1, KD2) VALUES (?, ?, ?, ?, ?, ?)"));
        auto aggiungi = [&st](const RigaABC3& r) {
            st->LegaIntero(1, r.AA);
            st->LegaIntero(2, r.MM);
            st->LegaIntero(3, r.SS);
            st->LegaIntero(4, r.GG);
            st->LegaNumero(5, r.KD1);
            st->LegaNumero(6, r.KD2);
            st->Esegui();
        };
        for (const RigaABC3& r : CalcolaMesiPerLivello(righe, importi)) aggiungi(r);
        for (const RigaABC3& r : CalcolaSettimane(righe)) aggiungi(r);
    });
}

}  // namespace

void CalcolaMesi(Dao::Database& userDB, Dao::Database& dbLavoro) {
    CalcolaMesiDa(userDB, dbLavoro, TabelleCollegate::HaTabelleCollegate(userDB));
}

void CalcolaMesi(Contesto& c) { CalcolaMesiDa(c.userDB, c.dbLavoro, Collegato(c)); }

}  // namespace RaccoltaDatiProINPS
