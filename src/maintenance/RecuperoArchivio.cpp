#include "maintenance/RecuperoArchivio.h"

#include "maintenance/PagineArchivio.h"
#include "platform/Dao.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace RecuperoArchivio {

const char* const kTabellaRitrovate = "RigheRitrovate";

namespace {

using Dao::Database;
using Dao::DaoError;
using PagineArchivio::Buco;
using PagineArchivio::Oggetto;
using PagineArchivio::Riga;

QString q(const QString& nome) { return Database::Identificatore(nome); }

bool sistema(const QString& nome) { return nome.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive); }

// Whether a value as SQLite stored it could sit in a column of that type
// of the archives' vocabulary, as this program writes them: numbers in
// numeric columns, texts in text and date columns, anything in a binary
// one. (SQLite's affinity alone would let a text sit in a numeric column;
// the program never writes one, and the test must tell tables apart.)
bool ammesso(Dao::TipoCampo tipo, const QVariant& v) {
    using Dao::TipoCampo;
    if (!v.isValid()) return true;
    const bool numero = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
    const bool testo = v.typeId() == QMetaType::QString;
    switch (tipo) {
    case TipoCampo::Boolean:
    case TipoCampo::Byte:
    case TipoCampo::Integer:
    case TipoCampo::Long:
    case TipoCampo::Currency:
    case TipoCampo::Single:
    case TipoCampo::Double: return numero;
    case TipoCampo::Date:
    case TipoCampo::Text:
    case TipoCampo::Memo: return testo || v.typeId() == QMetaType::QByteArray;
    case TipoCampo::Binary:
    case TipoCampo::LongBinary: return true;
    }
    return true;
}

struct Indice {
    std::vector<int> posizioni;              // the table's columns it holds, in order; empty: not usable
    std::map<qint64, QVariantList> voci;     // rowid -> those columns' values
    bool completo = false;                   // every page of its tree read
};

struct Tabella {
    QString nome;
    QStringList colonne;
    std::vector<Dao::TipoCampo> tipi;
    int alias = -1;                 // the column that is the rowid
    qint64 radice = 0;              // from the archive's catalogue; 0 when it has none
    bool daModello = false;         // made from the template: its catalogue rows are lost
    qint64 radiceModello = 0;
    std::vector<Buco> buchi;
    std::map<qint64, QVariantList> righe;
    qint64 celleIlleggibili = 0;    // cells of its leaves that did not parse
    qint64 fuoriPosto = 0;          // rows placed from pages no tree of it reaches
    std::vector<Indice> indici;
};

struct Ritrovata {
    qint64 chiave;
    QVariantList valori;
};

// Whether every row could be a row of `t`: no more values than columns,
// NULL in the rowid's column (SQLite keeps the key there), each value of
// its column's kind. `esatta`: every row has as many values as the table
// has columns.
bool adatta(const Tabella& t, const std::vector<Riga>& righe, bool& esatta) {
    esatta = true;
    for (const Riga& r : righe) {
        const qsizetype n = r.valori.size();
        if (n > t.colonne.size()) return false;
        if (n != t.colonne.size()) esatta = false;
        for (qsizetype i = 0; i < n; ++i) {
            const QVariant& v = r.valori[i];
            if (i == t.alias ? v.isValid() : !ammesso(t.tipi[static_cast<size_t>(i)], v)) return false;
        }
    }
    return true;
}

bool nelBuco(const Buco& b, qint64 da, qint64 a) { return (!b.dopo || da > *b.dopo) && (!b.fino || a <= *b.fino); }

QString testoChiavi(qint64 da, qint64 a) {
    return da == a ? QStringLiteral("chiave %1").arg(da) : QStringLiteral("chiavi da %1 a %2").arg(da).arg(a);
}

QString testoBuco(const Buco& b) {
    if (b.dopo && b.fino) return b.fino == *b.dopo + 1 ? QStringLiteral("chiave %1").arg(*b.fino) : testoChiavi(*b.dopo + 1, *b.fino);
    if (b.fino) return QStringLiteral("chiavi fino a %1").arg(*b.fino);
    if (b.dopo) return QStringLiteral("chiavi da %1 in poi").arg(*b.dopo + 1);
    return QStringLiteral("tutte le chiavi");
}

std::vector<Oggetto> oggettiModello(const QString& modello) {
    std::vector<Oggetto> out;
    if (modello.isEmpty() || !QFile::exists(modello)) return out;
    try {
        auto db = Database::ApriSQLite(modello, {.soloLettura = true});
        const auto r = db->Interroga(
            QStringLiteral("SELECT type, name, tbl_name, sql, rootpage FROM sqlite_master ORDER BY rowid"), {}, false);
        for (const auto& riga : r.righe)
            out.push_back(Oggetto{riga[0].toString(), riga[1].toString(), riga[2].toString(), riga[3].toString(),
                                  riga[4].toLongLong()});
    } catch (const DaoError&) {
    }
    return out;
}

bool prova(Database& db, const QString& sql) {
    if (sql.trimmed().isEmpty()) return false;
    try {
        db.Execute(sql);
        return true;
    } catch (const DaoError&) {
        return false;
    }
}

Tabella descrivi(Database& db, const QString& nome) {
    Tabella t;
    t.nome = db.NomeCatalogo(nome);
    int chiavi = 0, intera = -1;
    const auto colonne = db.Colonne(t.nome);
    for (int i = 0; i < static_cast<int>(colonne.size()); ++i) {
        const Dao::InfoColonna& c = colonne[static_cast<size_t>(i)];
        t.colonne << c.nome;
        t.tipi.push_back(c.tipo);
        if (!c.chiavePrimaria) continue;
        ++chiavi;
        if (c.tipoDichiarato.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) intera = i;
    }
    if (chiavi == 1) t.alias = intera;
    return t;
}

// The rows of a group of pages no tree reaches.
std::vector<Riga> righeGruppo(const PagineArchivio::Archivio& file, const PagineArchivio::GruppoOrfano& g) {
    std::vector<Riga> righe;
    for (const quint32 f : g.foglie) {
        auto r = file.Righe(f);
        std::move(r.begin(), r.end(), std::back_inserter(righe));
    }
    return righe;
}

// How many of the rows an index of the table holds with the same values.
qint64 riscontri(const Tabella& t, const std::vector<Riga>& righe) {
    qint64 n = 0;
    for (const Riga& r : righe) {
        for (const Indice& ix : t.indici) {
            const auto it = ix.voci.find(r.chiave);
            if (ix.posizioni.empty() || it == ix.voci.end()) continue;
            bool uguali = true;
            for (size_t k = 0; k < ix.posizioni.size() && uguali; ++k) {
                const int p = ix.posizioni[k];
                const QVariant v = p < r.valori.size() ? r.valori[p] : QVariant();
                const QVariant& w = it->second[static_cast<qsizetype>(k)];
                uguali = v.isValid() == w.isValid() && (!v.isValid() || (v.typeId() == w.typeId() && v == w));
            }
            if (uguali) {
                ++n;
                break;
            }
        }
    }
    return n;
}

struct Adatte {
    std::vector<Tabella*> tutte, esatte;
};

Adatte adatte(std::vector<Tabella>& tabelle, const std::vector<Riga>& righe) {
    Adatte a;
    for (Tabella& t : tabelle) {
        bool esatta = false;
        if (!adatta(t, righe, esatta)) continue;
        a.tutte.push_back(&t);
        if (esatta) a.esatte.push_back(&t);
    }
    return a;
}

Tabella* unica(const std::vector<Tabella*>& v) { return v.size() == 1 ? v.front() : nullptr; }

// Where a group of pages that no tree reaches belongs; nullptr: nowhere
// for certain. `radiciDelModello`: the archive's tables sit at the
// template's root pages (it was made from the template).
Tabella* attribuisci(std::vector<Tabella>& tabelle, const PagineArchivio::GruppoOrfano& g, const std::vector<Riga>& righe,
                     bool radiciDelModello) {
    qint64 da = righe.front().chiave, a = da;
    for (const Riga& r : righe) {
        da = std::min(da, r.chiave);
        a = std::max(a, r.chiave);
    }
    const Adatte candidate = adatte(tabelle, righe);
    // The keys a table lost, when they are the group's.
    std::vector<Tabella*> perBuco;
    for (Tabella* t : candidate.tutte)
        if (std::any_of(t->buchi.begin(), t->buchi.end(), [&](const Buco& b) { return nelBuco(b, da, a); })) perBuco.push_back(t);
    if (Tabella* t = unica(perBuco)) return t;
    // Without the catalogue, the template's root of a table.
    if (radiciDelModello) {
        std::vector<Tabella*> perRadice;
        for (Tabella* t : candidate.tutte)
            if (t->daModello && t->radiceModello == g.cima) perRadice.push_back(t);
        if (Tabella* t = unica(perRadice)) return t;
    }
    // An index that holds their keys with their values.
    Tabella* migliore = nullptr;
    qint64 massimo = 0;
    bool pari = false;
    for (Tabella* t : candidate.tutte) {
        const qint64 n = riscontri(*t, righe);
        if (n > massimo) {
            massimo = n;
            migliore = t;
            pari = false;
        } else if (n == massimo && n > 0) {
            pari = true;
        }
    }
    if (migliore && !pari) return migliore;
    // The one table whose columns they fit.
    if (Tabella* t = unica(candidate.esatte)) return t;
    return unica(candidate.tutte);
}

}  // namespace

Esito Recupera(const QString& origine, const QString& destinazione, const QString& modello) {
    Esito esito;
    // A sound archive is simply compacted.
    try {
        auto src = Database::ApriSQLite(origine, {.soloLettura = true});
        if (Dao::TestoDi(src->Scalare(QStringLiteral("PRAGMA integrity_check"))).compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0) {
            src->Execute(QStringLiteral("VACUUM INTO ?"), {destinazione});
            esito.integro = true;
            return esito;
        }
    } catch (const DaoError&) {
        QFile::remove(destinazione);
    }

    const auto file = PagineArchivio::Archivio::Leggi(origine);
    if (!file) throw DaoError(Dao::ErrGenerico, QStringLiteral("il file %1 non contiene pagine leggibili").arg(origine));
    bool completo = false;
    const std::vector<Oggetto> catalogo = file->Catalogo(&completo);
    const std::vector<Oggetto> oggettiDelModello = oggettiModello(modello);

    // What each index holds, learned on a schema of its own: the new file
    // gets its indexes only once the rows are in.
    auto schema = Database::ApriSQLite(QStringLiteral(":memory:"), {.crea = true});

    auto dst = Database::ApriSQLite(destinazione, {.crea = true});
    std::vector<Tabella> tabelle;
    std::vector<Ritrovata> ritrovate;
    std::set<quint32> raggiunte;
    std::vector<std::pair<QString, qint64>> sequenze;

    Dao::InTransazione(*dst, [&] {
        const auto catalogoPagine = file->Percorri(1);
        raggiunte.insert(catalogoPagine.foglie.begin(), catalogoPagine.foglie.end());
        raggiunte.insert(catalogoPagine.interne.begin(), catalogoPagine.interne.end());
        auto delModello = [&](const QString& nome, const QString& tipo) -> const Oggetto* {
            for (const Oggetto& m : oggettiDelModello)
                if (m.tipo == tipo && m.nome.compare(nome, Qt::CaseInsensitive) == 0) return &m;
            return nullptr;
        };
        auto esiste = [&](const QString& nome) {
            return std::any_of(tabelle.begin(), tabelle.end(), [&](const Tabella& t) { return t.nome.compare(nome, Qt::CaseInsensitive) == 0; });
        };

        // The tables: the archive's own structure first, the template's
        // where the archive's catalogue row is unreadable or lost.
        for (const Oggetto& o : catalogo) {
            if (o.tipo != QLatin1String("table")) continue;
            if (o.nome.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) == 0) {
                const auto a = file->Percorri(static_cast<quint32>(o.radice));
                raggiunte.insert(a.foglie.begin(), a.foglie.end());
                raggiunte.insert(a.interne.begin(), a.interne.end());
                for (const quint32 f : a.foglie)
                    for (const Riga& r : file->Righe(f))
                        if (r.valori.size() == 2) sequenze.emplace_back(r.valori[0].toString(), r.valori[1].toLongLong());
                continue;
            }
            if (sistema(o.nome) || esiste(o.nome)) continue;
            const Oggetto* m = delModello(o.nome, QStringLiteral("table"));
            const bool fatta = (!o.sql.contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive) && prova(*dst, o.sql)) ||
                               (m && prova(*dst, m->sql));
            if (!fatta) {
                esito.perdite << QStringLiteral("%1: struttura illeggibile, nessuna riga recuperata").arg(o.nome);
                continue;
            }
            if (!prova(*schema, o.sql) && m) prova(*schema, m->sql);
            Tabella t = descrivi(*dst, o.nome);
            t.radice = o.radice;
            tabelle.push_back(std::move(t));
        }
        if (!completo) {
            for (const Oggetto& m : oggettiDelModello) {
                if (m.tipo != QLatin1String("table") || sistema(m.nome) || esiste(m.nome) || !prova(*dst, m.sql)) continue;
                prova(*schema, m.sql);
                Tabella t = descrivi(*dst, m.nome);
                t.daModello = true;
                t.radiceModello = m.radice;
                tabelle.push_back(std::move(t));
            }
        }

        // Each table's tree from its root.
        for (Tabella& t : tabelle) {
            if (t.radice <= 0) continue;
            const auto a = file->Percorri(static_cast<quint32>(t.radice));
            raggiunte.insert(a.foglie.begin(), a.foglie.end());
            raggiunte.insert(a.interne.begin(), a.interne.end());
            t.buchi = a.buchi;
            for (const quint32 f : a.foglie) {
                int celle = 0;
                const auto righe = file->Righe(f, &celle);
                t.celleIlleggibili += celle - static_cast<int>(righe.size());
                for (const Riga& r : righe) t.righe.emplace(r.chiave, r.valori);
            }
        }
        // Its indexes, for the keys they still know.
        for (const Oggetto& o : catalogo) {
            if (o.tipo != QLatin1String("index") || o.radice <= 0) continue;
            auto t = std::find_if(tabelle.begin(), tabelle.end(),
                                  [&](const Tabella& x) { return x.radice > 0 && x.nome.compare(o.tabella, Qt::CaseInsensitive) == 0; });
            if (t == tabelle.end()) continue;
            Indice ix;
            if (!o.sql.isEmpty()) prova(*schema, o.sql);
            try {
                const auto info = schema->Interroga(QStringLiteral("SELECT cid FROM pragma_index_info(?) ORDER BY seqno"), {o.nome}, false);
                for (const auto& r : info.righe) ix.posizioni.push_back(r[0].toInt());
                if (std::any_of(ix.posizioni.begin(), ix.posizioni.end(), [](int p) { return p < 0; })) ix.posizioni.clear();
            } catch (const DaoError&) {
            }
            std::vector<Buco> buchi;
            for (QVariantList& v : file->VociIndice(static_cast<quint32>(o.radice), &buchi)) {
                if (v.isEmpty() || v.back().typeId() != QMetaType::LongLong) continue;
                const qint64 chiave = v.takeLast().toLongLong();
                if (!ix.posizioni.empty() && v.size() != static_cast<qsizetype>(ix.posizioni.size())) continue;
                ix.voci.emplace(chiave, std::move(v));
            }
            ix.completo = buchi.empty();
            t->indici.push_back(std::move(ix));
        }

        // The pages no tree reaches, with their rows (catalogue pages left
        // out).
        std::vector<std::pair<PagineArchivio::GruppoOrfano, std::vector<Riga>>> gruppi;
        for (auto& g : file->Orfane(raggiunte)) {
            std::vector<Riga> righe = righeGruppo(*file, g);
            if (righe.empty() || std::all_of(righe.begin(), righe.end(), PagineArchivio::RigaDelCatalogo)) continue;
            gruppi.emplace_back(std::move(g), std::move(righe));
        }
        // The template's root pages tell tables of one layout apart only in
        // an archive made from the template: every tree that only one of
        // its tables fits must sit at that table's root.
        bool radiciDelModello = !completo;
        int conferme = 0;
        for (const auto& [g, righe] : gruppi) {
            Tabella* t = unica(adatte(tabelle, righe).esatte);
            if (!t || !t->daModello) continue;
            if (t->radiceModello == g.cima) ++conferme;
            else radiciDelModello = false;
        }
        radiciDelModello = radiciDelModello && conferme > 0;
        for (const auto& [g, righe] : gruppi) {
            Tabella* t = attribuisci(tabelle, g, righe, radiciDelModello);
            for (const Riga& r : righe) {
                if (t && t->righe.emplace(r.chiave, r.valori).second) ++t->fuoriPosto;
                else ritrovate.push_back(Ritrovata{r.chiave, r.valori});
            }
        }

        // The rows, each table's in key order.
        bool inTabella = false;
        for (Tabella& t : tabelle) {
            qint64& tornate = esito.righe[t.nome];
            for (const auto& [chiave, valori] : t.righe) {
                const qsizetype n = std::min<qsizetype>(valori.size(), t.colonne.size());
                QStringList nomi;
                QVariantList parametri;
                if (t.alias < 0) {
                    nomi << QStringLiteral("rowid");
                    parametri << chiave;
                }
                for (qsizetype i = 0; i < n; ++i) {
                    nomi << q(t.colonne[i]);
                    parametri << (i == t.alias ? QVariant(chiave) : valori[i]);
                }
                if (t.alias >= n) {
                    nomi << q(t.colonne[t.alias]);
                    parametri << chiave;
                }
                QStringList segnaposti;
                for (qsizetype i = 0; i < nomi.size(); ++i) segnaposti << QStringLiteral("?");
                bool scritta = valori.size() <= t.colonne.size();
                if (scritta) {
                    try {
                        dst->Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(q(t.nome), nomi.join(QLatin1Char(',')), segnaposti.join(QLatin1Char(','))),
                                     parametri);
                    } catch (const DaoError&) {
                        scritta = false;
                    }
                }
                if (scritta) {
                    ++tornate;
                    inTabella = true;
                } else {
                    ritrovate.push_back(Ritrovata{chiave, valori});
                }
            }
            if (t.fuoriPosto > 0)
                esito.attribuzioni << QStringLiteral("%1: %2 righe ritrovate su pagine staccate dal loro albero%3")
                                          .arg(t.nome)
                                          .arg(t.fuoriPosto)
                                          .arg(t.daModello ? QStringLiteral(", attribuite secondo il modello") : QString());
        }
        if (!inTabella)
            throw DaoError(Dao::ErrGenerico, QStringLiteral("nessuna riga dell'archivio %1 si può attribuire a una tabella").arg(origine));

        for (const auto& [nome, valore] : sequenze) {
            if (!esiste(nome)) continue;
            try {
                if (dst->Execute(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"), {valore, nome, valore}) == 0 &&
                    Dao::IsNull(dst->Scalare(QStringLiteral("SELECT 1 FROM sqlite_sequence WHERE name = ?"), {nome})))
                    dst->Execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {nome, valore});
            } catch (const DaoError&) {
            }
        }

        if (!ritrovate.empty()) {
            // A table of that name from an earlier repair keeps its rows.
            esito.tabellaRitrovate = QString::fromLatin1(kTabellaRitrovate);
            for (int n = 2; esiste(esito.tabellaRitrovate); ++n)
                esito.tabellaRitrovate = QString::fromLatin1(kTabellaRitrovate) + QString::number(n);
            qsizetype campi = 0;
            for (const Ritrovata& r : ritrovate) campi = std::max(campi, r.valori.size());
            QStringList colonne{QStringLiteral("Chiave LONG"), QStringLiteral("Campi LONG")};
            QStringList segnaposti{QStringLiteral("?"), QStringLiteral("?")};
            for (qsizetype i = 1; i <= campi; ++i) {
                colonne << QStringLiteral("C%1").arg(i);
                segnaposti << QStringLiteral("?");
            }
            dst->Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(q(esito.tabellaRitrovate), colonne.join(QStringLiteral(", "))));
            const QString inserisci =
                QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(q(esito.tabellaRitrovate), segnaposti.join(QLatin1Char(',')));
            for (const Ritrovata& r : ritrovate) {
                QVariantList v{r.chiave, static_cast<qint64>(r.valori.size())};
                v << r.valori;
                while (v.size() < campi + 2) v << QVariant();
                dst->Execute(inserisci, v);
            }
            esito.ritrovate = static_cast<qint64>(ritrovate.size());
        }

        // Indexes, views and triggers: the archive's, and the template's
        // for the tables made from it. One the rows break is left out.
        for (const Oggetto& o : catalogo)
            if (o.tipo != QLatin1String("table") && !sistema(o.nome)) prova(*dst, o.sql);
        for (const Tabella& t : tabelle) {
            if (!t.daModello) continue;
            for (const Oggetto& m : oggettiDelModello)
                if (m.tipo != QLatin1String("table") && !sistema(m.nome) && m.tabella.compare(t.nome, Qt::CaseInsensitive) == 0)
                    prova(*dst, m.sql);
        }
    });

    // What each table lost: an intact index tells which keys; without one,
    // the ranges of keys its tree lost.
    for (const Tabella& t : tabelle) {
        if (t.radice <= 0 || (t.buchi.empty() && t.celleIlleggibili == 0)) continue;
        const qint64 tornate = esito.righe[t.nome];
        const Indice* intero = nullptr;
        for (const Indice& ix : t.indici)
            if (ix.completo) intero = &ix;
        if (intero) {
            std::vector<qint64> perse;
            for (const auto& [chiave, valori] : intero->voci)
                if (!t.righe.count(chiave)) perse.push_back(chiave);
            if (perse.empty()) continue;
            QStringList tratti;
            for (size_t i = 0; i < perse.size();) {
                size_t j = i;
                while (j + 1 < perse.size() && perse[j + 1] == perse[j] + 1) ++j;
                tratti << testoChiavi(perse[i], perse[j]);
                i = j + 1;
            }
            if (tratti.size() > 5) tratti = QStringList{tratti.mid(0, 5).join(QStringLiteral(", ")) + QStringLiteral(", ...")};
            esito.perdite << QStringLiteral("%1: %2 righe recuperate, %3 righe perse (%4)")
                                 .arg(t.nome)
                                 .arg(tornate)
                                 .arg(perse.size())
                                 .arg(tratti.join(QStringLiteral(", ")));
            continue;
        }
        QStringList tratti;
        for (const Buco& b : t.buchi) tratti << testoBuco(b);
        if (t.buchi.empty()) tratti << QStringLiteral("righe illeggibili sulle pagine del suo albero");
        const QString quante = t.buchi.empty() ? QStringLiteral("%1 righe perse").arg(t.celleIlleggibili)
                                               : QStringLiteral("numero di righe perse non determinabile");
        esito.perdite << QStringLiteral("%1: %2 righe recuperate, %3 (%4)").arg(t.nome).arg(tornate).arg(quante, tratti.join(QStringLiteral("; ")));
    }

    const QString verifica = Dao::TestoDi(dst->Scalare(QStringLiteral("PRAGMA integrity_check")));
    if (verifica.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) throw DaoError(Dao::ErrGenerico, verifica);
    dst->Close();
    return esito;
}

}  // namespace RecuperoArchivio
