#include "maintenance/RegistroArchivio.h"

#include "platform/Dao.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <optional>

namespace RegistroArchivio {
namespace {

const QByteArray kFirmaGiornale = QByteArray::fromHex("d9d505f920a163d7");
const QByteArray kFirmaArchivio("SQLite format 3", 16);

quint32 u32(const QByteArray& b, qsizetype da) {
    return da >= 0 && da + 4 <= b.size() ? qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + da) : 0;
}

bool potenzaDiDue(quint32 n, quint32 minimo) { return n >= minimo && n <= 65536 && (n & (n - 1)) == 0; }

quint32 paginaArchivio(const QByteArray& archivio) {
    if (!archivio.startsWith(kFirmaArchivio) || archivio.size() < 100) return 0;
    const quint32 p = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(archivio.constData()) + 16);
    return p == 1 ? 65536 : p;
}

bool scriviIntero(const QString& file, const QByteArray& dati) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(dati) == dati.size() && f.flush();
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
QString provaSuCopia(const QByteArray& archivio, const QByteArray& registro, const QString& suffisso) {
    QTemporaryDir prova;
    if (!prova.isValid()) return QString();
    const QString applicato = prova.filePath(QStringLiteral("a.mdb")), senza = prova.filePath(QStringLiteral("b.mdb"));
    if (!scriviIntero(applicato, archivio) || !scriviIntero(applicato + suffisso, registro) || !scriviIntero(senza, archivio))
        return QString();
    const auto dopo = righeArchivio(applicato, true);
    if (!dopo) return QStringLiteral("applicato a una copia, l'archivio risulta danneggiato");
    const auto prima = righeArchivio(senza, false);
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
    quint32 pagina = 0;
    quint32 fotogrammi = 0;   // up to the last that ends a transaction
    QByteArray primaPagina;   // the last committed image of page 1, if any
};

std::optional<Wal> leggiWal(const QByteArray& wal) {
    if (wal.size() < 32) return std::nullopt;
    const quint32 magico = u32(wal, 0);
    if (magico != 0x377f0682u && magico != 0x377f0683u) return std::nullopt;
    const bool grande = magico & 1;
    const auto* p = reinterpret_cast<const uchar*>(wal.constData());
    quint32 s0 = 0, s1 = 0;
    somma(p, 24, grande, s0, s1);
    if (u32(wal, 4) != 3007000u || s0 != u32(wal, 24) || s1 != u32(wal, 28)) return std::nullopt;
    Wal w;
    w.pagina = u32(wal, 8);
    if (!potenzaDiDue(w.pagina, 512)) return std::nullopt;
    const qsizetype passo = 24 + qsizetype(w.pagina);
    QByteArray ultimaPrima;
    quint32 n = 0;
    for (qsizetype da = 32; da + passo <= wal.size(); da += passo) {
        if (u32(wal, da + 8) != u32(wal, 16) || u32(wal, da + 12) != u32(wal, 20)) break;
        somma(p + da, 8, grande, s0, s1);
        somma(p + da + 24, w.pagina, grande, s0, s1);
        if (s0 != u32(wal, da + 16) || s1 != u32(wal, da + 20)) break;
        ++n;
        if (u32(wal, da) == 1) ultimaPrima = wal.mid(da + 24, w.pagina);
        if (u32(wal, da + 4) != 0) {
            w.fotogrammi = n;
            w.primaPagina = ultimaPrima;
        }
    }
    return w;
}

}  // namespace

bool GiornaleConPagine(const QByteArray& testa, qint64 dimensione) {
    const qint64 settore = u32(testa, 20), pagina = u32(testa, 24);
    return testa.startsWith(kFirmaGiornale) && settore >= 32 && pagina >= 512 && dimensione >= settore + pagina + 8;
}

bool GiornaleDaConservare(const QByteArray& giornale) {
    if (giornale.size() <= 28) return false;
    for (const char c : giornale)
        if (c != 0) return true;
    return false;
}

quint32 FotogrammiDaApplicare(const QByteArray& wal) {
    const auto w = leggiWal(wal);
    return w ? w->fotogrammi : 0;
}

QString GiornaleEstraneo(const QByteArray& archivio, const QByteArray& giornale) {
    const bool intestazione = archivio.startsWith(kFirmaArchivio);
    const quint32 pagina = u32(giornale, 24), settore = u32(giornale, 20);
    if (!potenzaDiDue(pagina, 512) || !potenzaDiDue(settore, 32)) return QStringLiteral("la sua intestazione non è valida");
    if (intestazione) {
        const quint32 propria = paginaArchivio(archivio);
        if (propria != pagina)
            return QStringLiteral("le sue pagine sono di %1 byte, quelle dell'archivio di %2").arg(pagina).arg(propria);
    }
    const qsizetype voce = 4 + qsizetype(pagina) + 4;
    quint32 voci = u32(giornale, 8);
    if (voci == 0xFFFFFFFFu || voci == 0) voci = static_cast<quint32>((giornale.size() - settore) / voce);
    for (quint32 i = 0; i < voci && intestazione; ++i) {
        const qsizetype da = settore + i * voce;
        if (da + voce > giornale.size()) break;
        if (u32(giornale, da) != 1) continue;
        const QByteArray prima = giornale.mid(da + 4, pagina);
        if (!prima.startsWith(kFirmaArchivio)) return QStringLiteral("la copia della prima pagina che contiene non è di un archivio");
        const quint32 contatore = u32(prima, 24), attuale = u32(archivio, 24);
        if (attuale != contatore && attuale != contatore + 1)
            return QStringLiteral("la copia della prima pagina che contiene è di un altro archivio (contatore %1, archivio %2)")
                .arg(contatore)
                .arg(attuale);
        break;
    }
    return provaSuCopia(archivio, giornale, QStringLiteral("-journal"));
}

QString WalEstraneo(const QByteArray& archivio, const QByteArray& wal, const QByteArray& shm) {
    const auto w = leggiWal(wal);
    if (!w || w->fotogrammi == 0) return QString();   // nothing SQLite would play back
    const quint32 propria = paginaArchivio(archivio);
    if (propria == 0) return QStringLiteral("l'archivio accanto non ha un'intestazione valida");
    // Bytes 18 and 19 of the header say 2 while an archive works with a
    // write-ahead log; this program's archives keep the rollback journal.
    if (static_cast<uchar>(archivio[18]) != 2 || static_cast<uchar>(archivio[19]) != 2)
        return QStringLiteral("l'archivio non lavora con un registro di questo tipo, quindi il registro è di un altro archivio");
    if (propria != w->pagina)
        return QStringLiteral("le sue pagine sono di %1 byte, quelle dell'archivio di %2").arg(w->pagina).arg(propria);
    // The shared index keeps the salt of the log it indexes (offset 32 of
    // its header, in its first 48 bytes, which it writes twice).
    if (shm.size() >= 96 && shm.left(48) == shm.mid(48, 48) && shm[12] == 1 && shm.mid(32, 8) != wal.mid(16, 8))
        return QStringLiteral("il suo sale non è quello dell'indice condiviso accanto all'archivio");
    if (!w->primaPagina.isEmpty()) {
        if (!w->primaPagina.startsWith(kFirmaArchivio)) return QStringLiteral("la prima pagina che contiene non è di un archivio");
        if (paginaArchivio(w->primaPagina) != propria)
            return QStringLiteral("la prima pagina che contiene è di un archivio con pagine di %1 byte").arg(paginaArchivio(w->primaPagina));
        // A checkpoint copies the log's pages into the archive: the first
        // page in the log is never older than the archive's own.
        const quint32 delRegistro = u32(w->primaPagina, 24), attuale = u32(archivio, 24);
        if (delRegistro < attuale)
            return QStringLiteral("la prima pagina che contiene è più vecchia di quella dell'archivio (contatore %1, archivio %2)")
                .arg(delRegistro)
                .arg(attuale);
    }
    return provaSuCopia(archivio, wal, QStringLiteral("-wal"));
}

}  // namespace RegistroArchivio
