#include "platform/TabelleCollegate.h"

#include "platform/TabelleCollegateInterno.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace TabelleCollegate {

using namespace interno;

namespace {

// The narrowest row the declared reads travel in.
constexpr size_t kColonneMinimeLettureDichiarate = 8;

// A value of a kept row as an ORDER BY term of the server compares it: a
// number, or a day as its ISO text; none when it is neither (the read then
// goes to the server, which orders it itself).
struct ChiaveOrdineTenuta {
    bool nulla = false;
    bool giorno = false;
    double numero = 0;
    QString testo;
};

std::optional<ChiaveOrdineTenuta> chiaveOrdineTenuta(const Tabella* t, const RigaServer& r, int col) {
    const QVariant& v = col < 0 ? r.back() : r[static_cast<size_t>(col)];
    ChiaveOrdineTenuta k;
    if (v.isNull()) {
        k.nulla = true;
        return k;
    }
    if (col >= 0 && t->colonne[static_cast<size_t>(col)].tipo == Dao::TipoCampo::Date) {
        // ISO texts order as their days do; anything else (a time zone, an
        // era) is left to the server.
        static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}:\\d{2}(\\.\\d+)?)?$"));
        if (v.typeId() != QMetaType::QString || !iso.match(v.toString()).hasMatch()) return std::nullopt;
        k.giorno = true;
        k.testo = v.toString();
        return k;
    }
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Double) return std::nullopt;
    k.numero = v.toDouble();
    if (std::isnan(k.numero)) return std::nullopt;
    return k;
}

// Ascending with NULLs first, as the server is asked to order.
int confrontaChiaviTenute(const ChiaveOrdineTenuta& a, const ChiaveOrdineTenuta& b) {
    if (a.nulla || b.nulla) return a.nulla == b.nulla ? 0 : (a.nulla ? -1 : 1);
    if (a.giorno) return a.testo.compare(b.testo);
    return a.numero < b.numero ? -1 : (a.numero > b.numero ? 1 : 0);
}

// Kept rows in the order of `termini` (ascending NULLs first, descending
// NULLs last, as the server is asked), or none when a value cannot be
// compared here.
std::shared_ptr<std::vector<RigaServer>> righeTenuteOrdinate(const Tabella* t, const std::vector<RigaServer>& dati,
                                                             const std::vector<TermineOrdineSpinto>& termini) {
    std::vector<std::vector<ChiaveOrdineTenuta>> chiavi(dati.size());
    for (size_t i = 0; i < dati.size(); ++i) {
        for (const TermineOrdineSpinto& o : termini) {
            auto k = chiaveOrdineTenuta(t, dati[i], o.col);
            if (!k) return nullptr;
            chiavi[i].push_back(std::move(*k));
        }
    }
    std::vector<size_t> posti(dati.size());
    for (size_t i = 0; i < posti.size(); ++i) posti[i] = i;
    std::stable_sort(posti.begin(), posti.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < termini.size(); ++k) {
            const int c = confrontaChiaviTenute(chiavi[a][k], chiavi[b][k]);
            if (c != 0) return termini[k].desc ? c > 0 : c < 0;
        }
        return false;
    });
    auto ordinate = std::make_shared<std::vector<RigaServer>>();
    ordinate->reserve(dati.size());
    for (size_t i : posti) ordinate->push_back(dati[i]);
    return ordinate;
}

// The row of `dati` whose id is the value of a row-id equality among
// `spinte`, as rows of their own; none when there is no such equality or
// no such row.
std::shared_ptr<std::vector<RigaServer>> rigaPerId(const std::vector<RigaServer>& dati, const std::vector<Condizione>& spinte) {
    const auto id = std::find_if(spinte.begin(), spinte.end(), [](const Condizione& c) { return c.col < 0 && c.op == QLatin1String("="); });
    if (id == spinte.end()) return nullptr;
    bool ok = false;
    const qint64 cercato = id->valore.toString().toLongLong(&ok);
    if (!ok) return nullptr;
    for (const RigaServer& r : dati)
        if (r.back().toLongLong() == cercato) return std::make_shared<std::vector<RigaServer>>(1, r);
    return nullptr;
}

// A declared read's condition on table `u`, as a pushed one; none when the
// declaration is not of `u` or its value cannot be compared there (a
// declaration by a day is not taken).
std::optional<Condizione> condizioneDichiarata(const Tabella* u, const LettureInComune::Dichiarata& d) {
    if (d.fatta || u->nome.compare(d.tabella, Qt::CaseInsensitive) != 0 || d.valore.isNull()) return std::nullopt;
    const int col = posizioneColonna(u, d.colonna);
    if (col < 0) return std::nullopt;
    const Colonna& colonna = u->colonne[static_cast<size_t>(col)];
    const QVariant testo = testoPerServer(d.valore);
    if (!colonna.testo) {
        if (colonna.tipo == Dao::TipoCampo::Date || eBinario(colonna.tipo)) return std::nullopt;
        bool ok = false;
        testo.toString().toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    return Condizione{col, QStringLiteral("="), testo};
}

}  // namespace

namespace interno {

std::shared_ptr<std::vector<RigaServer>> righeDalPasso(const Tabella* t, const std::vector<Condizione>& spinte, const QStringList& ordine,
                                                       const std::vector<TermineOrdineSpinto>& termini, const std::vector<bool>& leggere,
                                                       std::vector<bool>& lette) {
    LettureInComune& comune = lettureInComune();
    if (comune.livello == 0) return nullptr;
    auto it = comune.tenute.find(t);
    if (it == comune.tenute.end()) return nullptr;
    for (auto l = it->second.rbegin(); l != it->second.rend(); ++l) {
        if (l->generazione != t->generazione) continue;
        const bool stessoOrdine = ordine.isEmpty() || l->ordine == ordine;
        bool serve = true;
        for (size_t k = 0; k < leggere.size() && serve; ++k) serve = !leggere[k] || l->lette[k];
        if (!serve) continue;
        if (auto riga = rigaPerId(*l->dati, spinte)) {
            lette = l->lette;
            return riga;
        }
        if (!stessoOrdine)
            for (const TermineOrdineSpinto& o : termini) serve = serve && (o.col < 0 || l->lette[static_cast<size_t>(o.col)]);
        for (const Condizione& c : l->condizioni) {
            if (!serve) break;
            serve = std::any_of(spinte.begin(), spinte.end(), [&c](const Condizione& d) {
                return d.col == c.col && d.op == c.op && d.valore == c.valore;
            });
        }
        if (!serve) continue;
        std::shared_ptr<std::vector<RigaServer>> dati = stessoOrdine ? l->dati : righeTenuteOrdinate(t, *l->dati, termini);
        if (!dati) continue;
        lette = l->lette;
        return dati;
    }
    return nullptr;
}

bool dichiarataNelPasso(const Tabella* t, const std::vector<Condizione>& condizioni) {
    LettureInComune& comune = lettureInComune();
    if (comune.livello == 0) return false;
    for (LettureInComune::Dichiarata d : comune.dichiarate) {
        d.fatta = false;
        const auto c = condizioneDichiarata(t, d);
        if (c && std::any_of(condizioni.begin(), condizioni.end(), [&c](const Condizione& s) {
                return s.col == c->col && s.op == c->op && s.valore == c->valore;
            }))
            return true;
    }
    return false;
}

bool leggiDichiarate(Tabella* t, const std::vector<Condizione>& spinte) {
    LettureInComune& comune = lettureInComune();
    if (comune.livello == 0) return false;
    bool tocca = false;
    for (const LettureInComune::Dichiarata& d : comune.dichiarate) {
        const auto c = condizioneDichiarata(t, d);
        if (c && std::any_of(spinte.begin(), spinte.end(), [&c](const Condizione& s) {
                return s.col == c->col && s.op == c->op && s.valore == c->valore;
            }))
            tocca = true;
    }
    if (!tocca) return false;
    struct ParteDichiarata {
        Tabella* tabella;
        Condizione condizione;
    };
    std::vector<ParteDichiarata> parti;
    for (LettureInComune::Dichiarata& d : comune.dichiarate) {
        for (Tabella* u : tabelleCollegateAperte()) {
            if (u->db != t->db || u->connessione != t->connessione) continue;
            const auto c = condizioneDichiarata(u, d);
            if (!c) continue;
            d.fatta = true;
            parti.push_back({u, *c});
            break;
        }
    }
    // One row shape for every part, as narrow as the narrowest part (each
    // value fetched costs the driver alike, a NULL too): the branch's
    // number, a slice of the part's columns (the last one padded with
    // NULLs), the row's id. A wider part is read by one branch per slice and
    // its rows put together again by id; one statement sees one state of
    // the server, so the slices agree. Each column goes as its text, the
    // very text a read of its table alone gets from the driver, and is read
    // back by its own type.
    size_t larghezza = std::numeric_limits<size_t>::max();
    for (const ParteDichiarata& p : parti) larghezza = std::min(larghezza, p.tabella->colonne.size());
    larghezza = std::max<size_t>(larghezza, kColonneMinimeLettureDichiarate);
    struct RamoDichiarato {
        size_t parte;
        size_t primaColonna;
    };
    std::vector<RamoDichiarato> rami;
    QStringList testiRami;
    QVariantList parametri;
    for (size_t p = 0; p < parti.size(); ++p) {
        const std::vector<Colonna>& colonne = parti[p].tabella->colonne;
        for (size_t prima = 0; prima == 0 || prima < colonne.size(); prima += larghezza) {
            QStringList campi{QString::number(rami.size())};
            for (size_t k = prima; k < prima + larghezza; ++k)
                campi << (k < colonne.size() ? QStringLiteral("CAST(%1 AS text)").arg(colonne[k].server) : QStringLiteral("CAST(NULL AS text)"));
            campi << QStringLiteral("id");
            testiRami << QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                             .arg(campi.join(QStringLiteral(", ")), parti[p].tabella->nomeServer,
                                  condizioneServer(parti[p].tabella, parti[p].condizione));
            parametri << parti[p].condizione.valore;
            rami.push_back({p, prima});
        }
    }
    const Odbc::Risultato r = interrogaServer(connessioneDi(t), testiRami.join(QStringLiteral(" UNION ALL ")), parametri);
    std::vector<std::shared_ptr<std::vector<RigaServer>>> dati(parti.size());
    for (auto& d : dati) d = std::make_shared<std::vector<RigaServer>>();
    std::vector<std::unordered_map<qint64, size_t>> perId(parti.size());
    for (const auto& letta : r.righe) {
        const size_t b = static_cast<size_t>(letta.front().toLongLong());
        if (b >= rami.size() || letta.size() != larghezza + 2) continue;
        const size_t p = rami[b].parte;
        const std::vector<Colonna>& colonne = parti[p].tabella->colonne;
        const QVariant id = valoreLocale(letta.back(), Dao::TipoCampo::Long);
        const auto [posto, nuova] = perId[p].try_emplace(id.toLongLong(), dati[p]->size());
        if (nuova) {
            dati[p]->emplace_back(colonne.size() + 1);
            dati[p]->back().back() = id;
        }
        RigaServer& riga = (*dati[p])[posto->second];
        for (size_t k = rami[b].primaColonna; k < colonne.size() && k < rami[b].primaColonna + larghezza; ++k)
            riga[k] = valoreLocale(letta[1 + k - rami[b].primaColonna], colonne[k].tipo);
    }
    for (size_t p = 0; p < parti.size(); ++p) {
        Tabella* u = parti[p].tabella;
        std::vector<LettureInComune::Tenuta>& tenute = comune.tenute[u];
        if (tenute.size() >= kLettureTenute) tenute.erase(tenute.begin());
        tenute.push_back({{parti[p].condizione}, std::vector<bool>(u->colonne.size(), true), {}, u->generazione, std::move(dati[p])});
    }
    return true;
}

}  // namespace interno

}  // namespace TabelleCollegate
