// An office's user archive for the damage and crash tests: the shipped
// template filled with 300 staff, 10,000 settlement rows (LIQ: three levels
// of pages), 500 sent rows (LIQinviati: the same columns as LIQ), 2,000
// payroll items, settings, and seven pay tables of one layout; and what
// SQLite's own page table (dbstat) says of its pages, so that a test knows
// exactly which rows lie on the pages it damages.
#pragma once

#include "platform/Dao.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ArchivioUfficio {

inline const QStringList kTabellePaga{"ParCCNL_Lire", "ParCCNL_2003", "ParCCNL_2005", "ParCCNL_2007",
                                      "ParCCNL_2008", "ParCCNL_2009", "ParCCNL"};

// Fills an archive made from the template (in a few commits, as an office
// writes it).
inline void Popola(Dao::Database& db) {
    const QString riempitivo(170, QLatin1Char('n'));
    Dao::InTransazione(db, [&] {
        for (int i = 1; i <= 300; ++i)
            db.Execute("INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort, Cognome, Nome, Sesso, DataNascita, "
                       "CodiceFiscale, Livello, StAA1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {i, QString::number(i), QStringLiteral("COGNOME%1 NOME%1").arg(i), QStringLiteral("COGNOME%1").arg(i, 4, 10, QChar('0')),
                        QStringLiteral("Cognome%1").arg(i), QStringLiteral("Nome%1").arg(i), i % 2 ? "M" : "F",
                        QStringLiteral("19%1-0%2-1%3").arg(50 + i % 40).arg(1 + i % 9).arg(i % 10), QStringLiteral("CF%1").arg(i, 14, 10, QChar('0')),
                        QString::number(3 + i % 5), i % 30});
        for (const QString& t : kTabellePaga)
            for (int i = 0; i < 50; ++i)
                db.Execute(QStringLiteral("INSERT INTO %1 (Livello, Anni, Importo1, Importo2, Importo3, Importo4) VALUES (?, ?, ?, ?, ?, ?)").arg(t),
                           {QString::number(3 + i % 5) + (i >= 25 ? "B" : ""), i % 36, 1000.5 + i, 10 * i, 20 * i, 1050.25 + i});
        for (int i = 1; i <= 50; ++i)
            db.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero) VALUES (?, ?, ?, ?)",
                       {QStringLiteral("Chiave%1").arg(i), QStringLiteral("Impostazione %1 (a)").arg(i), QStringLiteral("valore %1").arg(i), i});
        // What the first start of the program has already done: its
        // one-off fixes leave the rows alone from then on.
        db.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('VrnLIQ1', 'Stati inviati azzerati (a)', 'FATTO')");
        db.Execute("INSERT INTO XTabAssenze (StCode1, StDesc, Aliq) VALUES ('ML100', 'Assenza per malattia retribuita al 100%', 100)");
        db.Execute("INSERT INTO TabProv (StCode1, StDesc) VALUES ('BT', 'Barletta-Andria-Trani')");
    });
    Dao::InTransazione(db, [&] {
        for (int i = 1; i <= 10000; ++i)
            db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, Ore, KD1, S1, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {1 + i % 300, i % 7, i % 3 ? "Servizio" : "Assenza", i, QStringLiteral("20%1-01-01").arg(10 + i % 10, 2, 10, QChar('0')),
                        i % 36 + 0.5, i * 1.25, QStringLiteral("riga %1").arg(i), QStringLiteral("nota %1 ").arg(i) + riempitivo});
    });
    Dao::InTransazione(db, [&] {
        for (int i = 1; i <= 500; ++i)
            db.Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, Ore, KD1, S1, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {1 + i % 300, 1, "Inviato", i, "2020-06-30", 18.0, i * 2.5, QStringLiteral("inviata %1").arg(i), riempitivo});
        for (int i = 1; i <= 2000; ++i)
            db.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, Nota) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {100 + i / 300, 1 + i % 300, i % 20, QStringLiteral("V%1").arg(i % 50), "+", i * 3.5, QStringLiteral("voce %1").arg(i)});
    });
}

// The bytes of the template filled by Popola, made once per process (at
// rest, with the rollback journal), owner-only.
inline const QByteArray& Dati() {
    static const QByteArray dati = [] {
        QTemporaryDir d;
        const QString a = d.filePath("ArkPaxo.mdb");
        QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), a);
        QFile(a).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            auto db = Dao::Database::ApriSQLite(a);
            Popola(*db);
            db->Close();
        }
        QFile f(a);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return dati;
}

// An archive's own writer killed inside a transaction, after SQLite had
// written part of it into the file: the archive as the kill left it and
// its hot journal.
struct Interrotta {
    QByteArray archivio, giornale;
};

// The archive `dati` written as ArkPaxo.mdb in a folder of its own, a
// child process that opens it with a small page cache (so a change spills
// to disk before its commit), does `lavoro` and is killed there; then the
// files the kill left, by suffix ("" the archive, "-journal", ...).
inline std::map<QString, QByteArray> UccisoDentro(const QByteArray& dati, const std::function<void(Dao::Database&)>& lavoro,
                                                  const QStringList& suffissi) {
    std::map<QString, QByteArray> lasciati;
    QTemporaryDir d;
    const QString a = d.filePath("ArkPaxo.mdb");
    {
        QFile f(a);
        if (!f.open(QIODevice::WriteOnly) || f.write(dati) != dati.size()) return lasciati;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto db = Dao::Database::ApriSQLite(a);
        lavoro(*db);
        ::kill(::getpid(), SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    for (const QString& suffisso : suffissi) {
        QFile f(a + suffisso);
        if (f.open(QIODevice::ReadOnly)) lasciati[suffisso] = f.readAll();
    }
    return lasciati;
}

inline Interrotta Interrompi(const QByteArray& dati, const std::function<void(Dao::Database&)>& transazione) {
    auto lasciati = UccisoDentro(
        dati,
        [&](Dao::Database& db) {
            db.Execute("PRAGMA cache_size = 20");
            db.BeginTrans();
            transazione(db);
        },
        {"", "-journal"});
    return {lasciati[""], lasciati["-journal"]};
}

// The archive `dati` after a change committed by `lavoro` (in one
// transaction), at rest.
inline QByteArray Cambiato(const QByteArray& dati, const std::function<void(Dao::Database&)>& lavoro) {
    QTemporaryDir d;
    const QString a = d.filePath("ArkPaxo.mdb");
    {
        QFile f(a);
        if (!f.open(QIODevice::WriteOnly) || f.write(dati) != dati.size()) return {};
    }
    {
        auto db = Dao::Database::ApriSQLite(a);
        Dao::InTransazione(*db, [&] { lavoro(*db); });
        db->Close();
    }
    QFile f(a);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The archive's own writer stopped at its commit's last step, as a power
// cut there leaves it: the change `transazione` all written into the file,
// its hot journal not yet removed (a second name of the journal keeps it
// past the commit's removal). SQLite rolls that journal back: the change
// was never committed.
inline Interrotta AlPuntoDiConferma(const QByteArray& dati, const std::function<void(Dao::Database&)>& transazione) {
    QTemporaryDir d;
    const QString a = d.filePath("ArkPaxo.mdb"), tenuto = d.filePath("tenuto");
    {
        QFile f(a);
        if (!f.open(QIODevice::WriteOnly) || f.write(dati) != dati.size()) return {};
    }
    {
        auto db = Dao::Database::ApriSQLite(a);
        db->BeginTrans();
        transazione(*db);
        if (::link(QFile::encodeName(a + "-journal").constData(), QFile::encodeName(tenuto).constData()) != 0) return {};
        db->CommitTrans();
        db->Close();
    }
    QFile fa(a), fg(tenuto);
    if (!fa.open(QIODevice::ReadOnly) || !fg.open(QIODevice::ReadOnly)) return {};
    return {fa.readAll(), fg.readAll()};
}

// Where a rollback journal keeps its image of page 1 (after its page
// number): -1 when it has none.
inline qint64 PaginaUnoNelGiornale(const QByteArray& giornale) {
    static const QByteArray firma = QByteArray::fromHex("00000001") + QByteArray("SQLite format 3", 16);
    const qint64 i = giornale.indexOf(firma);
    return i < 0 ? -1 : i + 4;
}

// Another archive made from the template, whose program was killed after
// committing `righe` settings rows ("Estranea1", ...) in its write-ahead
// log: the log it left.
inline QByteArray WalDiUnAltroArchivio(int righe) {
    QTemporaryDir d;
    const QString altro = d.filePath("Altro.mdb");
    QFile::copy(QStringLiteral(LIQ_TEMPLATE_ARCHIVE), altro);
    QFile(altro).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto db = Dao::Database::ApriSQLite(altro, {.registroWal = true});
        Dao::InTransazione(*db, [&] {
            for (int i = 1; i <= righe; ++i)
                db->Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero) VALUES (?, ?, ?, ?)",
                            {QStringLiteral("Estranea%1").arg(i), QStringLiteral("Altro archivio %1").arg(i), "altro", i});
        });
        ::kill(::getpid(), SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
    QFile w(altro + "-wal");
    return w.open(QIODevice::ReadOnly) ? w.readAll() : QByteArray();
}

// An archive switched to a write-ahead log by another tool, whose writer
// committed `righe` settings rows ("Impegnata1", ...) that stay in the log,
// then was killed in a delete of every settlement, the delete spilled into
// the log uncommitted: the archive, its log and its shared index as the
// kill left them.
struct InWal {
    QByteArray archivio, wal, shm;
};

inline InWal InterrompiInWal(const QByteArray& dati, int righe) {
    auto lasciati = UccisoDentro(
        dati,
        [&](Dao::Database& db) {
            db.Scalare("PRAGMA journal_mode = WAL");
            db.Execute("PRAGMA cache_size = 20");
            Dao::InTransazione(db, [&] {
                for (int i = 1; i <= righe; ++i)
                    db.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero) VALUES (?, ?, ?, ?)",
                               {QStringLiteral("Impegnata%1").arg(i), QStringLiteral("Riga salvata %1").arg(i), "salvata", i});
            });
            db.BeginTrans();
            db.Execute("DELETE FROM LIQ");
        },
        {"", "-wal", "-shm"});
    return {lasciati[""], lasciati["-wal"], lasciati["-shm"]};
}

// Every table's rows by value, in key order (the catalogue and
// sqlite_sequence left out): per table its row count and a digest of every
// value with its type, so two archives compare row for row, value for
// value, and a difference still reads as counts.
inline std::map<QString, QString> Contenuto(Dao::Database& db) {
    std::map<QString, QString> out;
    for (const QString& t : db.NomiTabelle()) {
        if (t.startsWith("sqlite_")) continue;
        const auto r = db.Interroga("SELECT * FROM " + Dao::Database::Identificatore(t) + " ORDER BY rowid", {}, false);
        QByteArray valori;
        QDataStream flusso(&valori, QIODevice::WriteOnly);
        for (const auto& riga : r.righe)
            for (const QVariant& v : riga) flusso << v;
        out[t] = QStringLiteral("%1 righe %2")
                     .arg(r.righe.size())
                     .arg(QString::fromLatin1(QCryptographicHash::hash(valori, QCryptographicHash::Sha256).toHex().left(16)));
    }
    return out;
}

// The last committed state of an archive with the logs beside it, as
// SQLite itself reads it (a whole journal rolled back, a log's commits
// played), on a copy.
inline std::map<QString, QString> ContenutoSalvato(const QByteArray& archivio, const QByteArray& giornale = {}, const QByteArray& wal = {}) {
    QTemporaryDir d;
    const QString a = d.filePath("ArkPaxo.mdb");
    const std::pair<QString, QByteArray> file[] = {{a, archivio}, {a + "-journal", giornale}, {a + "-wal", wal}};
    for (const auto& [nome, dati] : file) {
        if (dati.isEmpty()) continue;
        QFile f(nome);
        if (!f.open(QIODevice::WriteOnly) || f.write(dati) != dati.size()) return {};
    }
    auto db = Dao::Database::ApriSQLite(a);
    auto out = Contenuto(*db);
    db->Close();
    return out;
}

// One b-tree page as SQLite's page table tells it.
struct Pagina {
    QString nome;   // the table or index
    int numero = 0;
    QString tipo;   // "leaf", "internal", "overflow"
    int celle = 0;
};

inline std::vector<Pagina> Pagine(Dao::Database& db) {
    std::vector<Pagina> out;
    const auto r = db.Interroga("SELECT name, pageno, pagetype, ncell FROM dbstat ORDER BY pageno", {}, false);
    for (const auto& riga : r.righe) out.push_back(Pagina{riga[0].toString(), riga[1].toInt(), riga[2].toString(), riga[3].toInt()});
    return out;
}

// The rows of every table (the catalogue and sqlite_sequence left out).
inline std::map<QString, qint64> Righe(Dao::Database& db) {
    std::map<QString, qint64> out;
    for (const QString& t : db.NomiTabelle())
        if (!t.startsWith("sqlite_")) out[t] = Dao::InteroDi(db.Scalare("SELECT COUNT(*) FROM " + Dao::Database::Identificatore(t)));
    return out;
}

inline qint64 Totale(const std::map<QString, qint64>& righe) {
    qint64 n = 0;
    for (const auto& [t, r] : righe) n += r;
    return n;
}

// Writes `dati` over the file from byte `da`.
inline void Sovrascrivi(const QString& file, qint64 da, const QByteArray& dati) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(da));
    ASSERT_EQ(f.write(dati), dati.size());
}

}  // namespace ArchivioUfficio
