#include "maintenance/RegistroArchivio.h"

#include "platform/Dao.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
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
bool copiaScrivibile(const QString& da, const QString& a) {
    return QFile::copy(da, a) && QFile(a).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Rows of every table of an archive; nothing when it does not pass the
// integrity check.
std::optional<qint64> righeArchivio(const QString& file, bool scrivibile) {
    try {
        auto db = Dao::Database::ApriSQLite(file, {.soloLettura = !scrivibile});
        if (Dao::TestoDi(db->Scalare(QStringLiteral("PRAGMA integrity_check"))).compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        qint64 n = 0;
        const auto tabelle = db->Interroga(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0 AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
            {}, false);
        for (const auto& t : tabelle.righe)
            n += Dao::InteroDi(db->Scalare(QStringLiteral("SELECT COUNT(*) FROM ") + Dao::Database::Identificatore(t[0].toString())));
        db->Close();
        return n;
    } catch (const Dao::DaoError&) {
        return std::nullopt;
    }
}

// Played back on a copy (the log under the name SQLite looks for), the
// archive must come out whole and keep most of the rows it has without it.
// An archive already damaged without the log says nothing of the log: its
// own log holds its last commits whatever else broke, and is judged by its
// bytes alone (the repair comes after it). A copy that cannot be made
// proves nothing: that is a reason too.
QString provaSuCopia(const QString& archivio, const QString& registro, const QString& suffisso) {
    QTemporaryDir prova;
    const QString applicato = prova.filePath(QStringLiteral("a.mdb")), senza = prova.filePath(QStringLiteral("b.mdb"));
    if (!prova.isValid() || !copiaScrivibile(archivio, applicato) || !copiaScrivibile(registro, applicato + suffisso) ||
        !copiaScrivibile(archivio, senza))
        return QStringLiteral("la prova su una copia non si può fare");
    const auto dopo = righeArchivio(applicato, true);
    const auto prima = righeArchivio(senza, false);
    if (!dopo) return prima ? QStringLiteral("applicato a una copia, l'archivio risulta danneggiato") : QString();
    if (prima && *dopo * 2 < *prima)
        return QStringLiteral("applicato a una copia, l'archivio scende da %1 a %2 righe").arg(*prima).arg(*dopo);
    return QString();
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

struct Wal {
    QByteArray testa;         // the log's 32-byte header
    quint32 pagina = 0;
    quint32 fotogrammi = 0;   // up to the last that ends a transaction
    QByteArray primaPagina;   // the last committed image of page 1, if any
};

std::optional<Wal> leggiWal(QIODevice& f) {
    if (!f.seek(0)) return std::nullopt;
    Wal w;
    w.testa = f.read(32);
    const QByteArray& testa = w.testa;
    if (testa.size() < 32) return std::nullopt;
    const quint32 magico = u32(testa, 0);
    if (magico != 0x377f0682u && magico != 0x377f0683u) return std::nullopt;
    const bool grande = magico & 1;
    quint32 s0 = 0, s1 = 0;
    somma(reinterpret_cast<const uchar*>(testa.constData()), 24, grande, s0, s1);
    if (u32(testa, 4) != 3007000u || s0 != u32(testa, 24) || s1 != u32(testa, 28)) return std::nullopt;
    w.pagina = u32(testa, 8);
    if (!potenzaDiDue(w.pagina, 512)) return std::nullopt;
    const qint64 passo = 24 + qint64(w.pagina);
    QByteArray ultimaPrima;
    quint32 n = 0;
    for (;;) {
        const QByteArray fotogramma = f.read(passo);
        if (fotogramma.size() < passo) break;
        if (u32(fotogramma, 8) != u32(testa, 16) || u32(fotogramma, 12) != u32(testa, 20)) break;
        const auto* p = reinterpret_cast<const uchar*>(fotogramma.constData());
        somma(p, 8, grande, s0, s1);
        somma(p + 24, w.pagina, grande, s0, s1);
        if (s0 != u32(fotogramma, 16) || s1 != u32(fotogramma, 20)) break;
        ++n;
        if (u32(fotogramma, 0) == 1) ultimaPrima = fotogramma.mid(24);
        if (u32(fotogramma, 4) != 0) {
            w.fotogrammi = n;
            w.primaPagina = ultimaPrima;
        }
    }
    return w;
}

// Whether the copy of the first page a log carries is of this archive (its
// header `attuale`): "" when it is, why not otherwise. A rollback journal
// keeps the page as it was before the change, so the archive's change
// counter is the copy's or one more.
QString primaPaginaDelGiornale(const QByteArray& prima, const QByteArray& attuale) {
    if (!prima.startsWith(kFirmaArchivio)) return QStringLiteral("la copia della prima pagina che contiene non è di un archivio");
    const quint32 contatore = u32(prima, 24), corrente = u32(attuale, 24);
    if (corrente != contatore && corrente != contatore + 1)
        return QStringLiteral("la copia della prima pagina che contiene è di un altro archivio (contatore %1, archivio %2)")
            .arg(contatore)
            .arg(corrente);
    return QString();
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
    const auto w = leggiWal(wal);
    return w ? w->fotogrammi : 0;
}

QString GiornaleEstraneo(const QString& archivio, const QString& giornale) {
    const QByteArray attuale = inizio(archivio, 100);
    QFile g(giornale);
    if (!g.open(QIODevice::ReadOnly)) return QStringLiteral("non si può leggere");
    const QByteArray testa = g.read(28);
    const bool intestazione = attuale.startsWith(kFirmaArchivio);
    const quint32 pagina = u32(testa, 24), settore = u32(testa, 20);
    if (!potenzaDiDue(pagina, 512) || !potenzaDiDue(settore, 32)) return QStringLiteral("la sua intestazione non è valida");
    if (intestazione) {
        const quint32 propria = paginaArchivio(attuale);
        if (propria != pagina)
            return QStringLiteral("le sue pagine sono di %1 byte, quelle dell'archivio di %2").arg(pagina).arg(propria);
    }
    const qint64 voce = 4 + qint64(pagina) + 4;
    quint32 voci = u32(testa, 8);
    if (voci == 0xFFFFFFFFu || voci == 0) voci = static_cast<quint32>(qMax<qint64>(0, (g.size() - settore) / voce));
    for (quint32 i = 0; i < voci && intestazione; ++i) {
        const auto v = leggiVoce(g, settore + qint64(i) * voce, pagina);
        if (!v) break;
        if (v->numero != 1) continue;
        const QString motivo = primaPaginaDelGiornale(v->pagina, attuale);
        if (!motivo.isEmpty()) return motivo;
        break;
    }
    g.close();
    return provaSuCopia(archivio, giornale, QStringLiteral("-journal"));
}

QString WalEstraneo(const QString& archivio, const QString& wal, const QByteArray& shm) {
    QFile f(wal);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const auto w = leggiWal(f);
    f.close();
    if (!w || w->fotogrammi == 0) return QString();   // nothing SQLite would play back
    const QByteArray attuale = inizio(archivio, 100);
    const quint32 propria = paginaArchivio(attuale);
    if (propria == 0) return QStringLiteral("l'archivio accanto non ha un'intestazione valida");
    // Bytes 18 and 19 of the header say 2 while an archive works with a
    // write-ahead log.
    if (static_cast<uchar>(attuale[18]) != 2 || static_cast<uchar>(attuale[19]) != 2)
        return QStringLiteral("l'archivio non lavora con un registro di questo tipo, quindi il registro è di un altro archivio");
    if (propria != w->pagina)
        return QStringLiteral("le sue pagine sono di %1 byte, quelle dell'archivio di %2").arg(w->pagina).arg(propria);
    // The shared index keeps the salt of the log it indexes (offset 32 of
    // its header, in its first 48 bytes, which it writes twice).
    if (shm.size() >= 96 && shm.left(48) == shm.mid(48, 48) && shm[12] == 1 && shm.mid(32, 8) != w->testa.mid(16, 8))
        return QStringLiteral("il suo sale non è quello dell'indice condiviso accanto all'archivio");
    if (!w->primaPagina.isEmpty()) {
        if (!w->primaPagina.startsWith(kFirmaArchivio)) return QStringLiteral("la prima pagina che contiene non è di un archivio");
        if (paginaArchivio(w->primaPagina) != propria)
            return QStringLiteral("la prima pagina che contiene è di un archivio con pagine di %1 byte").arg(paginaArchivio(w->primaPagina));
        // A checkpoint copies the log's pages into the archive: the first
        // page in the log is never older than the archive's own.
        const quint32 delRegistro = u32(w->primaPagina, 24), corrente = u32(attuale, 24);
        if (delRegistro < corrente)
            return QStringLiteral("la prima pagina che contiene è più vecchia di quella dell'archivio (contatore %1, archivio %2)")
                .arg(delRegistro)
                .arg(corrente);
    }
    return provaSuCopia(archivio, wal, QStringLiteral("-wal"));
}

QString RicomponiGiornale(const QString& archivio, const QString& giornale, const QString& ricomposto, quint32* pagine) {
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
    // carries it (a change that never grew the archive may not), says
    // whose archive it is and its size before the change.
    QByteArray primaPagina;
    const quint32 voci = contaVoci(g, settore, pagina, sale, &primaPagina);
    const quint32 seguenti = vociSeguenti(g, fineVoci(settore, voci, pagina), settore, pagina, &primaPagina);
    quint32 originali = u32(testa, 16);
    if (!primaPagina.isEmpty()) {
        if (attuale.startsWith(kFirmaArchivio)) {
            const QString motivo = primaPaginaDelGiornale(primaPagina, attuale);
            if (!motivo.isEmpty()) return motivo;
        }
        if (u32(primaPagina, 92) == u32(primaPagina, 24) && u32(primaPagina, 28) > 0) originali = u32(primaPagina, 28);
    }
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

    // Played back by SQLite on a copy, the archive must come out whole, as
    // for any journal.
    const QString motivo = provaSuCopia(archivio, ricomposto, QStringLiteral("-journal"));
    if (!motivo.isEmpty()) {
        QFile::remove(ricomposto);
        return motivo;
    }
    if (pagine) *pagine = voci + seguenti;
    return QString();
}

}  // namespace RegistroArchivio
