// Build-time tool: writes the template archive from its schema scripts.
// Usage: crea_archivio <output archive> <script.sql>...
// The archive is written under a temporary name and renamed at the end, so
// a failed build never leaves a half-made template behind.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <archive> <script.sql>...\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp";
    std::remove(tmp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", tmp.c_str());
        return 1;
    }
    auto esegui = [&](const std::string& sql, const char* dove) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", dove, msg ? msg : "error");
            sqlite3_free(msg);
            return false;
        }
        return true;
    };
    bool ok = esegui("PRAGMA page_size=4096; BEGIN;", "begin");
    for (int i = 2; ok && i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            ok = false;
            break;
        }
        std::stringstream ss;
        ss << f.rdbuf();
        ok = esegui(ss.str(), argv[i]);
    }
    ok = ok && esegui("COMMIT; VACUUM;", "commit");
    sqlite3_close(db);
    if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
