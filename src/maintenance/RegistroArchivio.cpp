#include "maintenance/RegistroArchivio.h"

#include "platform/Dao.h"
#include "platform/DaoSQLite.h"
#include "platform/Sistema.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace RegistroArchivio {
namespace {

const QByteArray kFirmaGiornale = QByteArray::fromHex("d9d505f920a163d7");
const QByteArray kFirmaArchivio("SQLite format 3", 16);

quint32 u32(const QByteArray& b, qsizetype da) {
    return da >= 0 && da + 4 <= b.size() ? qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + da) : 0;
}

bool potenzaDiDue(quint32 n, quint32 minimo) { return n >= minimo && n <= 65536 && (n & (n - 1)) == 0; }

// The page size an archive's header (its first 100 bytes) says; 0 when it
// is no archive's header.
quint32 paginaArchivio(const QByteArray& testa) {
    if (!testa.startsWith(kFirmaArchivio) || testa.size() < 100) return 0;
    const quint32 p = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(testa.constData()) + 16);
    return p == 1 ? 65536 : p;
}

// The first `n` bytes of a file; fewer when it is shorter or unreadable.
QByteArray inizio(const QString& file, qint64 n) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// A copy of `da` that this process may write and let SQLite play back.
bool copiaScrivibile(const QString& da, const QString& a) { return Sistema::CopiaInFileNuovo(da, a, {.modo = 0600}); }

// What of an archive reads: its catalogue, and each table whole (every
// page of it, every value on them, overflow pages included). Indexes are
// not read: an index is made again from its table's rows, which the
// repair does.
struct LetturaArchivio {
    bool apre = false;                        // the catalogue reads
    QString perche;                           // why it does not
    std::map<QString, QString> illeggibili;   // a table that does not read whole, and why
    bool versione = false;                    // DBInfo holds a version row
};

// One table read row by row, through the engine's own cursor: what a
// damaged page costs shows as an error of the step that reaches it.
QString leggiTabellaIntera(sqlite3* c, const QString& tabella) {
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = (QStringLiteral("SELECT * FROM ") + Dao::Database::Identificatore(tabella)).toUtf8();
    int rc = sqlite3_prepare_v2(c, sql.constData(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const int tipo = sqlite3_column_type(st, i);
                if (tipo == SQLITE_TEXT || tipo == SQLITE_BLOB) sqlite3_column_blob(st, i);
            }
        }
    }
    const QString perche = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(c));
    sqlite3_finalize(st);
    return perche;
}

// Opens the archive for writing, as the program does (so SQLite plays
// the logs beside it), and reads it all.
LetturaArchivio leggiArchivio(const QString& file) {
    LetturaArchivio l;
    try {
        auto db = Dao::Database::ApriSQLite(file, {.attesaMs = 0});
        const auto tabelle = db->Interroga(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0 AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
            {}, false);
        l.apre = true;
        sqlite3* c = Dao::ConnessioneSQLite(*db);
        // The file is anyone's: what its catalogue says is read, never run.
        sqlite3_db_config(c, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        bool conVersione = false;
        for (const auto& t : tabelle.righe) {
            const QString nome = t[0].toString();
            if (const QString perche = leggiTabellaIntera(c, nome); !perche.isEmpty()) l.illeggibili[nome] = perche;
            else if (nome.compare(QLatin1String("DBInfo"), Qt::CaseInsensitive) == 0) conVersione = true;
        }
        if (conVersione) {
            try {
                l.versione = !Dao::IsNull(db->Scalare(QStringLiteral("SELECT DBVersion FROM DBInfo LIMIT 1")));
            } catch (const Dao::DaoError&) {
            }
        }
        db->Close();
    } catch (const Dao::DaoError& e) {
        // The engine's words, without the statement that met them.
        if (!l.apre) l.perche = e.Description().section(QStringLiteral(" ["), 0, 0);
    }
    return l;
}

// The checksum of the write-ahead log: pairs of 32-bit words, in the byte
// order the log's magic number names, summed into the running pair.
void somma(const uchar* p, qsizetype n, bool grande, quint32& s0, quint32& s1) {
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        const quint32 x0 = grande ? qFromBigEndian<quint32>(p + i) : qFromLittleEndian<quint32>(p + i);
        const quint32 x1 = grande ? qFromBigEndian<quint32>(p + i + 4) : qFromLittleEndian<quint32>(p + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

// The frames of a write-ahead log up to the last one that ends a
// transaction; nothing when it is no log.
std::optional<quint32> leggiWal(QIODevice& f) {
    if (!f.seek(0)) return std::nullopt;
    const QByteArray testa = f.read(32);
    if (testa.size() < 32) return std::nullopt;
    const quint32 magico = u32(testa, 0);
    if (magico != 0x377f0682u && magico != 0x377f0683u) return std::nullopt;
    const bool grande = magico & 1;
    quint32 s0 = 0, s1 = 0;
    somma(reinterpret_cast<const uchar*>(testa.constData()), 24, grande, s0, s1);
    if (u32(testa, 4) != 3007000u || s0 != u32(testa, 24) || s1 != u32(testa, 28)) return std::nullopt;
    const quint32 pagina = u32(testa, 8);
    if (!potenzaDiDue(pagina, 512)) return std::nullopt;
    const qint64 passo = 24 + qint64(pagina);
    quint32 n = 0, fotogrammi = 0;
    for (;;) {
        const QByteArray fotogramma = f.read(passo);
        if (fotogramma.size() < passo) break;
        if (u32(fotogramma, 8) != u32(testa, 16) || u32(fotogramma, 12) != u32(testa, 20)) break;
        const auto* p = reinterpret_cast<const uchar*>(fotogramma.constData());
        somma(p, 8, grande, s0, s1);
        somma(p + 24, pagina, grande, s0, s1);
        if (s0 != u32(fotogramma, 16) || s1 != u32(fotogramma, 20)) break;
        ++n;
        if (u32(fotogramma, 4) != 0) fotogrammi = n;
    }
    return fotogrammi;
}

// SQLite's checksum of one page image of a rollback journal.
quint32 sommaGiornale(quint32 sale, const QByteArray& pagina) {
    for (qsizetype i = pagina.size() - 200; i > 0; i -= 200) sale += static_cast<uchar>(pagina[i]);
    return sale;
}

// One page image of a rollback journal: its page number, the page and the
// checksum that follows it; nothing past the end of the file.
struct Voce {
    quint32 numero = 0;
    QByteArray pagina;
    quint32 somma = 0;
};
std::optional<Voce> leggiVoce(QIODevice& g, qint64 da, quint32 pagina) {
    if (da + 8 + qint64(pagina) > g.size() || !g.seek(da)) return std::nullopt;
    const QByteArray b = g.read(8 + qint64(pagina));
    if (b.size() < 8 + qint64(pagina)) return std::nullopt;
    return Voce{u32(b, 0), b.mid(4, pagina), u32(b, 4 + pagina)};
}

// The records from `da` on whose checksums hold with `sale`, up to the
// first that does not; `primaPagina` receives the first image of page 1
// among them.
quint32 contaVoci(QIODevice& g, qint64 da, quint32 pagina, quint32 sale, QByteArray* primaPagina = nullptr) {
    quint32 n = 0;
    for (;; da += 8 + qint64(pagina), ++n) {
        const auto v = leggiVoce(g, da, pagina);
        if (!v || v->numero == 0 || v->somma != sommaGiornale(sale, v->pagina)) return n;
        if (v->numero == 1 && primaPagina && primaPagina->isEmpty()) *primaPagina = v->pagina;
    }
}

// Where the next stretch's header would be: the first sector boundary
// after `voci` records that start at `settore`.
qint64 fineVoci(quint32 settore, quint32 voci, quint32 pagina) {
    const qint64 fine = settore + qint64(voci) * (8 + qint64(pagina));
    return (fine + settore - 1) / settore * settore;
}

bool intestazioneA(QIODevice& g, qint64 da) { return g.seek(da) && g.read(8) == kFirmaGiornale; }

// The records SQLite plays from the stretches after the first (each with
// its own header and salt), starting at `da`; `primaPagina` as contaVoci.
quint32 vociSeguenti(QIODevice& g, qint64 da, quint32 settore, quint32 pagina, QByteArray* primaPagina) {
    quint32 totale = 0;
    while (intestazioneA(g, da)) {
        const QByteArray testa = g.read(8);
        const quint32 contate = u32(testa, 0);
        const quint32 buone = std::min(contaVoci(g, da + settore, pagina, u32(testa, 4), primaPagina), contate);
        totale += buone;
        if (buone == 0 || buone < contate) break;
        da += fineVoci(settore, buone, pagina);
    }
    return totale;
}

}  // namespace

bool GiornaleConPagine(const QByteArray& testa, qint64 dimensione) {
    const qint64 settore = u32(testa, 20), pagina = u32(testa, 24);
    return testa.startsWith(kFirmaGiornale) && settore >= 32 && pagina >= 512 && dimensione >= settore + pagina + 8;
}

bool IntestazioneCoerente(QIODevice& giornale) {
    if (!giornale.seek(0)) return false;
    const QByteArray testa = giornale.read(28);
    if (testa.size() < 28) return true;
    if (testa.left(12) == QByteArray(12, '\0')) return true;   // never written: SQLite leaves it alone
    const quint32 voci = u32(testa, 8), sale = u32(testa, 12), originali = u32(testa, 16);
    const quint32 settore = u32(testa, 20), pagina = u32(testa, 24);
    if (!testa.startsWith(kFirmaGiornale) || !potenzaDiDue(settore, 32) || !potenzaDiDue(pagina, 512)) return false;
    // No records counted (none synced yet), or a journal with no stretches
    // (one without syncs): nothing the header could misstate.
    if (voci == 0 || voci == 0xFFFFFFFFu) return true;
    QByteArray primaPagina;
    const quint32 buone = contaVoci(giornale, settore, pagina, sale, &primaPagina);
    // The records a sync counted all check with the header's salt.
    if (buone == 0) return false;
    if (!primaPagina.isEmpty() && u32(primaPagina, 92) == u32(primaPagina, 24) && u32(primaPagina, 28) > 0 &&
        u32(primaPagina, 28) != originali)
        return false;
    // SQLite plays the counted records, then the next stretch from the
    // header on the next sector after them: a count that skips records of
    // this stretch, or overruns them into the next one, misstates it.
    const qint64 dopoContate = fineVoci(settore, voci, pagina), dopoBuone = fineVoci(settore, buone, pagina);
    if (voci <= buone) return intestazioneA(giornale, dopoContate) || !intestazioneA(giornale, dopoBuone);
    return !intestazioneA(giornale, dopoBuone);
}

bool GiornaleDaConservare(QIODevice& giornale) {
    if (giornale.size() <= 28 || !giornale.seek(0)) return false;
    for (;;) {
        const QByteArray blocco = giornale.read(1 << 16);
        if (blocco.isEmpty()) return false;
        for (const char c : blocco)
            if (c != 0) return true;
    }
}

quint32 FotogrammiDaApplicare(QIODevice& wal) {
    return leggiWal(wal).value_or(0);
}

QString ProvaSuCopia(const QString& archivio, const QString& registro, const QString& suffisso, const QString& risultato) {
    QTemporaryDir prova;
    const QString applicato = prova.filePath(QStringLiteral("a.mdb")), senza = prova.filePath(QStringLiteral("b.mdb"));
    if (!prova.isValid() || !copiaScrivibile(archivio, applicato) || !copiaScrivibile(registro, applicato + suffisso) ||
        !copiaScrivibile(archivio, senza))
        return QStringLiteral("la prova su una copia non si può fare");
    const LetturaArchivio dopo = leggiArchivio(applicato);
    // What came out is judged against the archive without the log only
    // where it is not whole: a log never answers for damage it did not
    // bring (the archive's own log holds its last commits whatever else
    // broke, and the repair comes after it).
    QString perche;
    if (!dopo.apre || !dopo.illeggibili.empty() || !dopo.versione) {
        const LetturaArchivio prima = leggiArchivio(senza);
        if (!dopo.apre) {
            if (prima.apre) perche = QStringLiteral("provato su una copia, l'archivio non si apre più (SQLite: %1)").arg(dopo.perche);
        } else if (prima.apre) {
            for (const auto& [tabella, errore] : dopo.illeggibili) {
                if (prima.illeggibili.count(tabella)) continue;
                perche = QStringLiteral("provato su una copia, la tabella %1 dell'archivio non si legge più (SQLite: %2)").arg(tabella, errore);
                break;
            }
            if (perche.isEmpty() && prima.versione && !dopo.versione)
                perche = QStringLiteral("provato su una copia, l'archivio perde la sua versione (tabella DBInfo): non è più un "
                                        "archivio del programma");
        }
    }
    if (perche.isEmpty() && !risultato.isEmpty()) {
        QFile::remove(risultato);
        if (!copiaScrivibile(applicato, risultato)) return QStringLiteral("la prova su una copia non si può fare");
    }
    return perche;
}

QString RicomponiGiornale(const QString& archivio, const QString& giornale, const QString& ricomposto, quint32* pagine,
                          const QString& risultato) {
    QFile::remove(ricomposto);
    const QByteArray attuale = inizio(archivio, 100);
    QFile g(giornale);
    if (!g.open(QIODevice::ReadOnly)) return QStringLiteral("il giornale non si può leggere");
    const QByteArray testa = g.read(28);
    if (testa.size() < 28) return QStringLiteral("il giornale è troppo corto");

    // Page size, sector size and salt: those of the header when the first
    // records' checksums hold with them, otherwise those under which the
    // first two records check with each other. The archive's own page
    // size first.
    std::vector<quint32> misurePagina, misureSettore;
    if (const quint32 p = paginaArchivio(attuale); p != 0) misurePagina.push_back(p);
    if (const quint32 p = u32(testa, 24); potenzaDiDue(p, 512) && p != paginaArchivio(attuale)) misurePagina.push_back(p);
    if (const quint32 s = u32(testa, 20); potenzaDiDue(s, 32)) misureSettore.push_back(s);
    for (quint32 s = 512; s <= 65536; s *= 2)
        if (s != u32(testa, 20)) misureSettore.push_back(s);
    quint32 pagina = 0, settore = 0, sale = 0;
    for (const quint32 p : misurePagina) {
        for (const quint32 s : misureSettore) {
            const auto prima = leggiVoce(g, s, p);
            if (!prima || prima->numero == 0) continue;
            const quint32 base = prima->somma - sommaGiornale(0, prima->pagina);
            if (base == u32(testa, 12)) {
                pagina = p, settore = s, sale = base;
                break;
            }
            const auto seconda = leggiVoce(g, qint64(s) + 8 + p, p);
            if (seconda && seconda->numero != 0 && seconda->somma == sommaGiornale(base, seconda->pagina)) {
                pagina = p, settore = s, sale = base;
                break;
            }
        }
        if (pagina != 0) break;
    }
    if (pagina == 0) return QStringLiteral("nessuna delle pagine che contiene si riconosce");

    // Every record whose checksum holds, up to the first that does not,
    // then the stretches after it; the first page, when one of them
    // carries it (a change that never grew the archive may not), says the
    // archive's size before the change.
    QByteArray primaPagina;
    const quint32 voci = contaVoci(g, settore, pagina, sale, &primaPagina);
    const quint32 seguenti = vociSeguenti(g, fineVoci(settore, voci, pagina), settore, pagina, &primaPagina);
    quint32 originali = u32(testa, 16);
    if (primaPagina.startsWith(kFirmaArchivio) && u32(primaPagina, 92) == u32(primaPagina, 24) && u32(primaPagina, 28) > 0)
        originali = u32(primaPagina, 28);
    if (originali == 0) return QStringLiteral("non dice quante pagine aveva l'archivio");

    // The journal again, its header made whole, the rest as it was.
    {
        QFile out(ricomposto);
        // The archive's pages: its owner's only.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return QStringLiteral("il giornale ricomposto non si può scrivere");
        QByteArray intestazione = kFirmaGiornale + QByteArray(20, '\0');
        auto metti = [&](qsizetype da, quint32 v) { qToBigEndian<quint32>(v, reinterpret_cast<uchar*>(intestazione.data()) + da); };
        metti(8, voci);
        metti(12, sale);
        metti(16, originali);
        metti(20, settore);
        metti(24, pagina);
        intestazione.append(QByteArray(settore - intestazione.size(), '\0'));
        bool scritto = out.write(intestazione) == intestazione.size() && g.seek(settore);
        while (scritto && !g.atEnd()) {
            const QByteArray blocco = g.read(1 << 20);
            scritto = !blocco.isEmpty() && out.write(blocco) == blocco.size();
        }
        if (!scritto || !out.flush()) {
            out.close();
            QFile::remove(ricomposto);
            return QStringLiteral("il giornale ricomposto non si può scrivere");
        }
    }

    // Played back by SQLite on a copy, it is judged as any journal.
    const QString motivo = ProvaSuCopia(archivio, ricomposto, QStringLiteral("-journal"), risultato);
    if (!motivo.isEmpty()) {
        QFile::remove(ricomposto);
        return motivo;
    }
    if (pagine) *pagine = voci + seguenti;
    return QString();
}

}  // namespace RegistroArchivio
