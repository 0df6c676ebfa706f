#include "platform/TabelleCollegate.h"

#include "platform/TabelleCollegateInterno.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace TabelleCollegate {

using namespace interno;

namespace {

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

// An equality of column `nome` of `u` with `valore` as a read pushes it;
// none when `u` has no such column or the value cannot be compared there
// (a day is not taken).
std::optional<Condizione> condizioneSu(const Tabella* u, const QString& nome, const QVariant& valore) {
    const int col = posizioneColonna(u, nome);
    if (col < 0 || valore.isNull()) return std::nullopt;
    const Colonna& colonna = u->colonne[static_cast<size_t>(col)];
    const QVariant testo = testoPerServer(valore);
    if (!colonna.testo) {
        if (colonna.tipo == Dao::TipoCampo::Date || eBinario(colonna.tipo)) return std::nullopt;
        bool ok = false;
        testo.toString().toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    return Condizione{col, QStringLiteral("="), testo};
}

// A declared read's condition on table `u`, as a pushed one; none when the
// declaration is not of `u` or its value cannot be compared there (a
// declaration by a day is not taken), or is a read the server computes or
// one by another read's values.
std::optional<Condizione> condizioneDichiarata(const Tabella* u, const LettureInComune::Dichiarata& d) {
    if (d.fatta || d.colonna.isEmpty() || !d.origine.isEmpty() || u->nome.compare(d.tabella, Qt::CaseInsensitive) != 0) return std::nullopt;
    return condizioneSu(u, d.colonna, d.valore);
}

// A value inside an array literal of the server: quoted, its quotes and
// backslashes escaped.
QString elementoArray(const QString& v) {
    QString e = v;
    e.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + e + QLatin1Char('"');
}

// The comparison that picks the rows of column `col` of `t` equal to any of
// `valori` (texts as condizioneServer binds them), with its one parameter:
// the values as an array, so the statement's text is one whatever their
// number. A NOCASE text column is compared through lower(), as a single
// value is. One value is compared as a single pushed one is: the server
// prices an array parameter as ten values, so its plan kept for the text
// looks dearer than a plan made for the one value and it would plan the
// statement afresh at every run (half a millisecond for a staff member's
// step on a school's archive); for an equality it keeps its plan.
QString condizioneValori(const Tabella* t, int col, const std::vector<QVariant>& valori, QVariant& parametro) {
    if (valori.size() == 1) {
        parametro = valori.front();
        return condizioneServer(t, Condizione{col, QStringLiteral("="), valori.front()});
    }
    QStringList elementi;
    bool frazione = false;
    for (const QVariant& v : valori) {
        const QString testo = v.toString();
        elementi << elementoArray(testo);
        frazione = frazione || std::any_of(testo.cbegin(), testo.cend(), [](QChar ch) {
                       return ch == QLatin1Char('.') || ch == QLatin1Char('e') || ch == QLatin1Char('E');
                   });
    }
    parametro = QLatin1Char('{') + elementi.join(QLatin1Char(',')) + QLatin1Char('}');
    const Colonna& c = t->colonne[static_cast<size_t>(col)];
    if (c.testo) {
        if (c.nocase) return QStringLiteral("lower(%1) = ANY(CAST(lower(CAST(? AS text)) AS text[]))").arg(c.server);
        return QStringLiteral("%1 = ANY(CAST(? AS varchar[]))").arg(c.server);
    }
    // A fraction compared with a whole-number column keeps its fraction.
    const bool intero = c.tipoConfronto == QLatin1String("bigint");
    return QStringLiteral("%1 = ANY(CAST(? AS %2[]))").arg(c.server, intero && frazione ? QStringLiteral("numeric") : c.tipoConfronto);
}

// The fields of a row as the server writes a composite value
// ("(1,,\"a b\",\"x\"\"y\")"): a field with nothing in it is NULL; a
// quoted one is a text, in which a doubled quote stands for one and a
// backslash for the character after it, as outside quotes. Empty when the
// text is no composite value.
std::vector<QVariant> campiComposti(const QString& testo) {
    std::vector<QVariant> campi;
    const qsizetype n = testo.size();
    if (n < 2 || testo.front() != QLatin1Char('(') || testo.back() != QLatin1Char(')')) return campi;
    campi.reserve(32);
    const QChar* d = testo.constData();
    const qsizetype fine = n - 1;   // the closing bracket
    for (qsizetype i = 1;; ) {
        // One field, up to the next comma outside quotes. Most hold neither
        // quotes nor backslashes and are taken whole.
        qsizetype j = i;
        while (j < fine && d[j] != QLatin1Char(',') && d[j] != QLatin1Char('"') && d[j] != QLatin1Char('\\')) ++j;
        if (j == fine || d[j] == QLatin1Char(',')) {
            campi.push_back(j == i ? QVariant() : QVariant(testo.mid(i, j - i)));
        } else {
            QString campo = testo.mid(i, j - i);
            bool virgolette = false;
            for (; j < fine; ++j) {
                const QChar ch = d[j];
                if (virgolette && ch == QLatin1Char('"')) {
                    if (j + 1 < fine && d[j + 1] == QLatin1Char('"')) campo += d[++j];
                    else virgolette = false;
                } else if (!virgolette && ch == QLatin1Char(',')) {
                    break;
                } else if (ch == QLatin1Char('"')) {
                    virgolette = true;
                } else if (ch == QLatin1Char('\\') && j + 1 < fine) {
                    campo += d[++j];
                } else {
                    campo += ch;
                }
            }
            campi.push_back(QVariant(campo));
        }
        if (j >= fine) break;
        i = j + 1;
    }
    return campi;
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
        for (const LettureInComune::CondizioneTenuta& c : l->condizioni) {
            if (!serve) break;
            serve = std::any_of(spinte.begin(), spinte.end(), [&c](const Condizione& d) {
                return d.col == c.col && d.op == c.op && std::find(c.valori.begin(), c.valori.end(), d.valore) != c.valori.end();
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
    for (const LettureInComune::Dichiarata& d : comune.dichiarate) {
        // Sent or still to send.
        if (d.colonna.isEmpty() || !d.origine.isEmpty() || t->nome.compare(d.tabella, Qt::CaseInsensitive) != 0) continue;
        const auto c = condizioneSu(t, d.colonna, d.valore);
        if (c && std::any_of(condizioni.begin(), condizioni.end(), [&c](const Condizione& s) {
                return s.col == c->col && s.op == c->op && s.valore == c->valore;
            }))
            return true;
    }
    return false;
}

Tabella* tabellaAperta(sqlite3* db, const QString& nome, bool apri) {
    const auto cerca = [&]() -> Tabella* {
        for (Tabella* t : tabelleCollegateAperte())
            if (t->db == db && t->nome.compare(nome, Qt::CaseInsensitive) == 0) return t;
        return nullptr;
    };
    if (Tabella* t = cerca()) return t;
    if (!apri || !db) return nullptr;
    // The engine opens a linked table at the first statement that names it:
    // one is prepared (never run) for that, once per step and table.
    LettureInComune& comune = lettureInComune();
    if (comune.livello > 0 && !comune.aperturaTentata.insert({db, nome.toLower()}).second) return nullptr;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = (QStringLiteral("SELECT 1 FROM ") + Dao::Database::Identificatore(nome) + QStringLiteral(" WHERE 0")).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &st, nullptr);
    sqlite3_finalize(st);
    return cerca();
}

void segnaScrittura(Tabella* t) {
    ++t->generazione;
    ++lettureInComune().scritture;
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
    inviaDichiarate(t);
    return true;
}

void inviaDichiarate(Tabella* t) {
    LettureInComune& comune = lettureInComune();
    // The declared reads of one column of one table travel as one part; a
    // server-computed read is a part of its own.
    struct ParteDichiarata {
        Tabella* tabella = nullptr;
        int col = -1;                       // -1: a server-computed read
        std::vector<QVariant> valori;       // the column's values, each once
        std::vector<size_t> dichiarazioni;  // into comune.dichiarate
        // A read by the values of column `colonnaOrigine` of the rows of
        // part `origine` (-1: none).
        int origine = -1;
        int colonnaOrigine = -1;
    };
    std::vector<ParteDichiarata> parti;
    std::vector<size_t> perValoriDi;
    for (size_t i = 0; i < comune.dichiarate.size(); ++i) {
        LettureInComune::Dichiarata& d = comune.dichiarate[i];
        if (d.fatta) continue;
        Tabella* u = tabellaAperta(t->db, d.tabella, true);
        if (!u || u->connessione != t->connessione) continue;
        if (d.colonna.isEmpty()) {
            parti.push_back({u, -1, {}, {i}});
            continue;
        }
        if (!d.origine.isEmpty()) {
            perValoriDi.push_back(i);
            continue;
        }
        const auto c = condizioneDichiarata(u, d);
        if (!c) continue;
        auto p = std::find_if(parti.begin(), parti.end(),
                              [&](const ParteDichiarata& x) { return x.tabella == u && x.col == c->col && x.origine < 0; });
        if (p == parti.end()) p = parti.insert(parti.end(), ParteDichiarata{u, c->col, {}, {}});
        if (std::find(p->valori.begin(), p->valori.end(), c->valore) == p->valori.end()) p->valori.push_back(c->valore);
        p->dichiarazioni.push_back(i);
    }
    // A read by another read's values goes with that read's part, in the
    // same statement.
    for (size_t i : perValoriDi) {
        const LettureInComune::Dichiarata& d = comune.dichiarate[i];
        Tabella* u = tabellaAperta(t->db, d.tabella, true);
        Tabella* o = tabellaAperta(t->db, d.origine, true);
        if (!o || o->connessione != t->connessione) continue;
        const int col = posizioneColonna(u, d.colonna);
        const int colonnaOrigine = posizioneColonna(o, d.colonnaOrigine);
        const auto chiave = condizioneSu(o, d.chiaveOrigine, d.valore);
        if (col < 0 || colonnaOrigine < 0 || !chiave) continue;
        const auto origine = std::find_if(parti.begin(), parti.end(), [&](const ParteDichiarata& x) {
            return x.tabella == o && x.col == chiave->col && x.origine < 0 &&
                   std::find(x.valori.begin(), x.valori.end(), chiave->valore) != x.valori.end();
        });
        if (origine == parti.end()) continue;
        const int numeroOrigine = static_cast<int>(origine - parti.begin());
        auto p = std::find_if(parti.begin(), parti.end(), [&](const ParteDichiarata& x) {
            return x.tabella == u && x.col == col && x.origine == numeroOrigine && x.colonnaOrigine == colonnaOrigine;
        });
        if (p == parti.end()) p = parti.insert(parti.end(), ParteDichiarata{u, col, {}, {}, numeroOrigine, colonnaOrigine});
        p->dichiarazioni.push_back(i);
    }
    if (parti.empty()) return;
    // One row shape for every part: the branch's number, the row's id and
    // the row's values as one composite value (one value to fetch per row
    // however wide the table, and no part padded to another's width). Each
    // value inside is the text of its column's type, the very text a read
    // of its table alone gets from the driver, and is read back by its own
    // type.
    QStringList testiRami;
    QVariantList parametri;
    for (size_t p = 0; p < parti.size(); ++p) {
        const ParteDichiarata& parte = parti[p];
        if (parte.col < 0) {
            const LettureInComune::Dichiarata& d = comune.dichiarate[parte.dichiarazioni.front()];
            testiRami << QStringLiteral("SELECT %1, NULL, CAST(ROW(q.*) AS text) FROM (%2) AS q").arg(p).arg(d.sql);
            parametri << d.parametri;
            continue;
        }
        const std::vector<Colonna>& colonne = parte.tabella->colonne;
        QVariant valori;
        QString dove;
        if (parte.origine < 0) {
            dove = condizioneValori(parte.tabella, parte.col, parte.valori, valori);
        } else {
            const ParteDichiarata& origine = parti[static_cast<size_t>(parte.origine)];
            const QString scelte = condizioneValori(origine.tabella, origine.col, origine.valori, valori);
            const Colonna& c = colonne[static_cast<size_t>(parte.col)];
            const QString daOrigine = origine.tabella->colonne[static_cast<size_t>(parte.colonnaOrigine)].server;
            const QString interna = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(QStringLiteral("%1"), origine.tabella->nomeServer, scelte);
            if (c.testo && c.nocase)
                dove = QStringLiteral("lower(%1) IN (%2)").arg(c.server, interna.arg(QStringLiteral("lower(CAST(%1 AS text))").arg(daOrigine)));
            else if (c.testo)
                dove = QStringLiteral("%1 IN (%2)").arg(c.server, interna.arg(QStringLiteral("CAST(%1 AS varchar)").arg(daOrigine)));
            else
                dove = QStringLiteral("%1 IN (%2)").arg(c.server, interna.arg(daOrigine));
        }
        QStringList campi;
        for (const Colonna& c : colonne) campi << c.server;
        testiRami << QStringLiteral("SELECT %1, id, CAST(ROW(%2) AS text) FROM %3 WHERE %4")
                         .arg(QString::number(p), campi.join(QStringLiteral(", ")), parte.tabella->nomeServer, dove);
        parametri << valori;
    }
    // Marked sent before the statement: a failure leaves each read to be
    // asked on its own, as if nothing had been declared.
    for (const ParteDichiarata& p : parti)
        for (size_t i : p.dichiarazioni) comune.dichiarate[i].fatta = true;
    const Odbc::Risultato r = interrogaServer(connessioneDi(t), testiRami.join(QStringLiteral(" UNION ALL ")), parametri);
    std::vector<std::shared_ptr<std::vector<RigaServer>>> dati(parti.size());
    std::vector<std::shared_ptr<std::vector<std::vector<QVariant>>>> calcolati(parti.size());
    for (size_t p = 0; p < parti.size(); ++p) {
        if (parti[p].col >= 0) dati[p] = std::make_shared<std::vector<RigaServer>>();
        else calcolati[p] = std::make_shared<std::vector<std::vector<QVariant>>>();
    }
    for (const auto& letta : r.righe) {
        const size_t p = static_cast<size_t>(letta.front().toLongLong());
        if (p >= parti.size() || letta.size() != 3) continue;
        std::vector<QVariant> campi = campiComposti(letta[2].toString());
        if (parti[p].col < 0) {
            calcolati[p]->push_back(std::move(campi));
            continue;
        }
        const std::vector<Colonna>& colonne = parti[p].tabella->colonne;
        if (campi.size() != colonne.size()) continue;
        RigaServer& riga = dati[p]->emplace_back(colonne.size() + 1);
        for (size_t k = 0; k < colonne.size(); ++k) riga[k] = valoreLocale(campi[k], colonne[k].tipo);
        riga.back() = valoreLocale(letta[1], Dao::TipoCampo::Long);
    }
    for (size_t p = 0; p < parti.size(); ++p) {
        if (parti[p].col < 0) {
            LettureInComune::Dichiarata& d = comune.dichiarate[parti[p].dichiarazioni.front()];
            d.righe = std::move(calcolati[p]);
            d.scrittureAllInvio = comune.scritture;
            continue;
        }
        // A read by another part's values is within the values its rows
        // hold, as they are stored.
        if (parti[p].origine >= 0) {
            for (const RigaServer& r : *dati[static_cast<size_t>(parti[p].origine)]) {
                const QVariant& v = r[static_cast<size_t>(parti[p].colonnaOrigine)];
                const QVariant testo = testoPerServer(v);
                if (!testo.isNull() && std::find(parti[p].valori.begin(), parti[p].valori.end(), testo) == parti[p].valori.end())
                    parti[p].valori.push_back(testo);
            }
        }
        // One kept read for the part, within which a read of the column by
        // any of its values falls: the rows of the other values come along,
        // and SQLite's check drops them.
        Tabella* u = parti[p].tabella;
        std::vector<LettureInComune::Tenuta>& tenute = comune.tenute[u];
        if (tenute.size() >= kLettureTenute) tenute.erase(tenute.begin());
        tenute.push_back({{{parti[p].col, QStringLiteral("="), parti[p].valori}}, std::vector<bool>(u->colonne.size(), true), {},
                          u->generazione, dati[p]});
    }
}

}  // namespace interno

}  // namespace TabelleCollegate
