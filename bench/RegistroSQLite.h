// What a measured path did to an archive file, recorded by SQLite itself on
// the program's own connections during one untimed run, so that a floor can
// do exactly that work again with bare SQLite: every read statement it ran
// (its text with the values it was given, and the rows it stepped) and
// every row it inserted (table and all values, in order).
//
// Installa() must run before the program opens the connections to be
// watched (it hooks every connection opened after it); the hooks cost
// nothing while no recording is active, and are off while a path is timed.
#pragma once

#include "platform/DaoSQLiteValori.h"

#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cstring>
#include <strings.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// The pre-update hook of the system's SQLite (built with it): declared here
// because sqlite3.h declares it only when the includer asks for it.
extern "C" {
void* sqlite3_preupdate_hook(sqlite3*, void (*)(void*, sqlite3*, int, const char*, const char*, sqlite3_int64, sqlite3_int64), void*);
int sqlite3_preupdate_count(sqlite3*);
int sqlite3_preupdate_new(sqlite3*, int, sqlite3_value**);
}

namespace RegistroSQLite {

struct Lettura {
    std::string sql;   // with its values written in
    qint64 righe = 0;
};

struct Inserimento {
    std::string tabella;
    std::vector<sqlite3_value*> valori;
};

struct Registrazione {
    std::vector<Lettura> letture;
    std::vector<Inserimento> inserimenti;

    Registrazione() = default;
    Registrazione(const Registrazione&) = delete;
    Registrazione& operator=(const Registrazione&) = delete;
    ~Registrazione() { Svuota(); }
    void Svuota() {
        for (auto& i : inserimenti)
            for (sqlite3_value* v : i.valori) sqlite3_value_free(v);
        inserimenti.clear();
        letture.clear();
    }
};

namespace dettaglio {

struct Stato {
    std::set<sqlite3*> aperte;
    // The files being recorded, and where each goes.
    std::map<std::string, Registrazione*> file;
    bool attiva = false;
    std::unordered_map<sqlite3_stmt*, std::pair<Registrazione*, size_t>> inCorso;
};

inline Stato& stato() {
    static Stato s;
    return s;
}

inline Registrazione* DelFile(sqlite3* db) {
    const char* f = sqlite3_db_filename(db, "main");
    if (!f || !*f || !stato().attiva) return nullptr;
    const auto i = stato().file.find(QFileInfo(QString::fromUtf8(f)).canonicalFilePath().toStdString());
    return i == stato().file.end() ? nullptr : i->second;
}

inline bool Lettura(const char* sql) {
    while (*sql && std::isspace(static_cast<unsigned char>(*sql))) ++sql;
    return strncasecmp(sql, "SELECT", 6) == 0 || strncasecmp(sql, "WITH", 4) == 0;
}

inline int Traccia(unsigned tipo, void*, void* p, void* x) {
    Stato& s = stato();
    if (tipo == SQLITE_TRACE_CLOSE) {
        s.aperte.erase(static_cast<sqlite3*>(p));
        return 0;
    }
    if (!s.attiva) return 0;
    auto* st = static_cast<sqlite3_stmt*>(p);
    if (tipo == SQLITE_TRACE_STMT) {
        const char* testo = static_cast<const char*>(x);
        s.inCorso.erase(st);
        if (!testo || std::strncmp(testo, "--", 2) == 0 || !sqlite3_stmt_readonly(st) || !Lettura(sqlite3_sql(st))) return 0;
        Registrazione* r = DelFile(sqlite3_db_handle(st));
        if (!r) return 0;
        char* espanso = sqlite3_expanded_sql(st);
        r->letture.push_back({espanso ? espanso : testo, 0});
        sqlite3_free(espanso);
        s.inCorso[st] = {r, r->letture.size() - 1};
    } else if (tipo == SQLITE_TRACE_ROW) {
        const auto i = s.inCorso.find(st);
        if (i != s.inCorso.end()) ++i->second.first->letture[i->second.second].righe;
    }
    return 0;
}

inline void PrimaDellaModifica(void*, sqlite3* db, int op, const char* schema, const char* tabella, sqlite3_int64, sqlite3_int64) {
    if (op != SQLITE_INSERT || std::strcmp(schema, "main") != 0) return;
    Registrazione* registrazione = DelFile(db);
    if (!registrazione) return;
    Inserimento r{tabella, {}};
    const int n = sqlite3_preupdate_count(db);
    for (int i = 0; i < n; ++i) {
        sqlite3_value* v = nullptr;
        sqlite3_preupdate_new(db, i, &v);
        r.valori.push_back(sqlite3_value_dup(v));
    }
    registrazione->inserimenti.push_back(std::move(r));
}

inline int AllApertura(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
    stato().aperte.insert(db);
    sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, Traccia, nullptr);
    return SQLITE_OK;
}

}  // namespace dettaglio

inline void Installa() {
    static const bool fatto = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(dettaglio::AllApertura));
        return true;
    }();
    (void)fatto;
}

// While one lives, what the program does to each file named goes into its
// recording.
class Registra {
public:
    Registra(std::initializer_list<std::pair<QString, Registrazione*>> file) {
        dettaglio::Stato& s = dettaglio::stato();
        s.file.clear();
        for (const auto& [percorso, r] : file) s.file[QFileInfo(percorso).canonicalFilePath().toStdString()] = r;
        s.attiva = true;
        s.inCorso.clear();
        for (sqlite3* db : s.aperte) {
            sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE | SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, dettaglio::Traccia, nullptr);
            sqlite3_preupdate_hook(db, dettaglio::PrimaDellaModifica, nullptr);
        }
    }
    ~Registra() {
        dettaglio::Stato& s = dettaglio::stato();
        for (sqlite3* db : s.aperte) {
            sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, dettaglio::Traccia, nullptr);
            sqlite3_preupdate_hook(db, nullptr, nullptr);
        }
        s.attiva = false;
        s.file.clear();
        s.inCorso.clear();
    }
    Registra(const Registra&) = delete;
    Registra& operator=(const Registra&) = delete;
};

// The recorded reads run again on `db` (bare SQLite, each distinct
// statement prepared once), each stepped as far as the path stepped it,
// every column of every row fetched. `db` must know the program's own SQL
// functions (the ordered reads' ISTANTE): ConFunzioniDelProgramma, once,
// when the floor opens it.
// Makes the program's own SQL functions known to a bare connection, as the
// program's connections know them, so its recorded reads run on it.
inline void ConFunzioniDelProgramma(sqlite3* db) { Dao::RegistraFunzioniSQLite(db); }

inline void RileggiTutto(sqlite3* db, const std::vector<Lettura>& letture) {
    std::unordered_map<std::string, sqlite3_stmt*> preparate;
    qint64 byte = 0;
    for (const Lettura& l : letture) {
        sqlite3_stmt*& st = preparate[l.sql];
        if (!st && sqlite3_prepare_v2(db, l.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        const int colonne = sqlite3_column_count(st);
        for (qint64 r = 0; r < l.righe && sqlite3_step(st) == SQLITE_ROW; ++r)
            for (int c = 0; c < colonne; ++c) {
                sqlite3_column_value(st, c);
                byte += sqlite3_column_bytes(st, c);
            }
        sqlite3_reset(st);
    }
    for (auto& [sql, st] : preparate) sqlite3_finalize(st);
    if (byte < 0) throw std::runtime_error("unreachable");
}

// The recorded rows inserted again on `db`, in their order, with one
// prepared statement per table, every column bound (a table's columns in
// the order of its declaration, as the hook gives them).
inline void RiscriviTutto(sqlite3* db, const std::vector<Inserimento>& righe) {
    std::unordered_map<std::string, sqlite3_stmt*> preparate;
    for (const Inserimento& r : righe) {
        sqlite3_stmt*& st = preparate[r.tabella];
        if (!st) {
            std::string sql = "INSERT INTO \"" + r.tabella + "\" VALUES (";
            for (size_t i = 0; i < r.valori.size(); ++i) sql += i ? ", ?" : "?";
            sql += ")";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        }
        for (size_t i = 0; i < r.valori.size(); ++i) sqlite3_bind_value(st, static_cast<int>(i) + 1, r.valori[i]);
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    for (auto& [t, st] : preparate) sqlite3_finalize(st);
}

}  // namespace RegistroSQLite
