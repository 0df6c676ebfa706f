// Small archives for the alignment tests: a template and user archives of
// older versions, written from a few statements, and helpers to look at
// files and tables afterwards.
#pragma once

#include "platform/Dao.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace ArchiviProva {

inline const char* kSistema = R"(
    CREATE TABLE DBInfo (DBVersion SHORT, PRVersion DOUBLE, Versione TEXT(50), Note MEMO TEXT);
    CREATE TABLE DBAllinea (NomeTabella TEXT(64) COLLATE NOCASE, TipoLavoro SHORT, MergeKeys TEXT(255), Varnelo BOOLEAN);
)";

inline void Crea(const QString& percorso, const QString& script) {
    QDir().mkpath(QFileInfo(percorso).absolutePath());
    QFile::remove(percorso);
    auto db = Dao::Database::ApriSQLite(percorso, {.crea = true});
    db->EseguiScript(script);
    db->Close();
}

inline std::unique_ptr<Dao::Database> Apri(const QString& percorso) {
    return Dao::Database::ApriSQLite(percorso, {.soloLettura = true});
}

inline QByteArray Impronta(const QString& percorso) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every file below the folder with its size and modification time, so a
// test sees whether anything was created, deleted or written.
inline QStringList Elenco(const QString& cartella) {
    QStringList out;
    QDir d(cartella);
    for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (fi.isDir()) {
            for (const QString& s : Elenco(fi.filePath())) out << fi.fileName() + "/" + s;
        } else {
            out << QStringLiteral("%1 %2 %3")
                       .arg(fi.fileName())
                       .arg(fi.size())
                       .arg(fi.lastModified().toMSecsSinceEpoch());
        }
    }
    return out;
}

// The rows of a query as texts, NULL shown as "<NULL>", columns joined by "|".
inline QStringList Righe(Dao::Database& db, const QString& sql) {
    QStringList out;
    auto rs = db.OpenRecordset(sql);
    while (!rs->Eof()) {
        QStringList campi;
        for (int i = 0; i < rs->FieldCount(); ++i) {
            const QVariant v = rs->Campo(i);
            campi << (Dao::IsNull(v) ? QStringLiteral("<NULL>") : Dao::TestoDi(v));
        }
        out << campi.join('|');
        rs->MoveNext();
    }
    return out;
}

// Writes a file whole (a settings file, a fake journal, a damaged archive).
inline void ScriviFile(const QString& percorso, const QByteArray& dati) {
    QFile f(percorso);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dati);
}

inline QString LeggiTesto(const QString& percorso) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace ArchiviProva
