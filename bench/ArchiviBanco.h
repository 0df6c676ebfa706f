// What several benchmarks share: the template archive built next to them,
// copies of it, and the rows a measured step wrote, kept so that a floor
// can write exactly the same rows with bare SQLite.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace ArchiviBanco {

// The template archive built next to the benchmark programs
// (LIQ_TEMPLATE_ARCHIVE names another).
inline QString ArchivioModello() {
    if (const char* e = std::getenv("LIQ_TEMPLATE_ARCHIVE")) return QString::fromLocal8Bit(e);
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath() + QStringLiteral("/PrgLIQ/ArkVuoto.mdb");
}

// A fresh copy of the template in `dir`; its path.
inline QString Copia(const QTemporaryDir& dir, const QString& nome) {
    const QString p = dir.filePath(nome);
    QFile::remove(p);
    if (!QFile::copy(ArchivioModello(), p)) throw std::runtime_error("template archive not found: set LIQ_TEMPLATE_ARCHIVE");
    QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return p;
}

// Rows of table LIQ as stored, every column.
struct Righe {
    std::vector<std::string> colonne;
    std::vector<std::vector<sqlite3_value*>> valori;

    Righe() = default;
    Righe(const Righe&) = delete;
    Righe& operator=(const Righe&) = delete;
    ~Righe() {
        for (auto& r : valori)
            for (sqlite3_value* v : r) sqlite3_value_free(v);
    }

    // The statement that inserts one of them again, every column bound.
    std::string Inserimento() const {
        std::string sql = "INSERT INTO LIQ (", segni;
        for (size_t i = 0; i < colonne.size(); ++i) {
            sql += (i ? ", \"" : "\"") + colonne[i] + "\"";
            segni += i ? ", ?" : "?";
        }
        return sql + ") VALUES (" + segni + ")";
    }
};

// The rows of LIQ in the archive at `percorso` that `dove` selects, in
// rowid order.
inline void Leggi(const QString& percorso, const char* dove, Righe& righe) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(percorso.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("sqlite3_open");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT * FROM LIQ WHERE ") + dove + " ORDER BY rowid").c_str(), -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) righe.colonne.emplace_back(sqlite3_column_name(st, i));
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<sqlite3_value*> r;
        for (int i = 0; i < n; ++i) r.push_back(sqlite3_value_dup(sqlite3_column_value(st, i)));
        righe.valori.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace ArchiviBanco
