// Build-time tool: writes the side archive "Faq.mdb" from its schema, the
// list of comuni and the help texts of the masks.
// Usage: crea_faq <output archive> <schema.sql> <comuni.csv> <faq.csv>
//
// comuni.csv is UTF-8, ';'-separated, lines starting with "#" are comments,
// the first other line names the columns (Comune;Catastale;Sigla;Provincia).
// Every comune goes into Addizionali; a name with an accented vowel goes in
// a second time spelled with the vowel and an apostrophe ("Aglie'"), the way
// registries typed without accented capitals hold it. Each province goes
// into TabProv once.
//
// faq.csv is UTF-8, lines starting with "#" are comments, the first other
// line is "Topic;Text"; each further line is a topic, ";" and its text (the
// text runs to the end of the line and may hold ";" itself). A topic given
// twice stops the build.
//
// The archive is written under a temporary name and
// renamed at the end, so a failed build leaves no half-made file.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> dividi(const std::string& riga) {
    std::vector<std::string> campi;
    std::string campo;
    for (char c : riga) {
        if (c == ';') {
            campi.push_back(campo);
            campo.clear();
        } else {
            campo += c;
        }
    }
    campi.push_back(campo);
    return campi;
}

// The spelling without accented vowels: each of à è é ì ò ù (either case)
// becomes its plain vowel followed by an apostrophe. Other letters stay.
std::string SenzaAccenti(const std::string& nome) {
    static const std::map<std::string, std::string> vocali = {
        {"\xC3\xA0", "a'"}, {"\xC3\xA8", "e'"}, {"\xC3\xA9", "e'"}, {"\xC3\xAC", "i'"}, {"\xC3\xB2", "o'"},
        {"\xC3\xB9", "u'"}, {"\xC3\x80", "A'"}, {"\xC3\x88", "E'"}, {"\xC3\x89", "E'"}, {"\xC3\x8C", "I'"},
        {"\xC3\x92", "O'"}, {"\xC3\x99", "U'"},
    };
    std::string out;
    for (size_t i = 0; i < nome.size(); ++i) {
        if (i + 1 < nome.size()) {
            const auto it = vocali.find(nome.substr(i, 2));
            if (it != vocali.end()) {
                out += it->second;
                ++i;
                continue;
            }
        }
        out += nome[i];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <archive> <schema.sql> <comuni.csv> <faq.csv>\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp";
    std::remove(tmp.c_str());

    std::ifstream schemaFile(argv[2], std::ios::binary);
    std::ifstream csv(argv[3], std::ios::binary);
    std::ifstream faq(argv[4], std::ios::binary);
    if (!schemaFile || !csv || !faq) {
        std::fprintf(stderr, "cannot read the schema, the list of comuni or the help texts\n");
        return 1;
    }
    std::stringstream schema;
    schema << schemaFile.rdbuf();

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

    bool ok = esegui("PRAGMA page_size=4096; BEGIN;", "begin") && esegui(schema.str(), argv[2]);
    sqlite3_stmt* comune = nullptr;
    sqlite3_stmt* provincia = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT INTO Addizionali (Comune, ISTAT, Provincia) VALUES (?, ?, ?)", -1, &comune,
                            nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO TabProv (Sigla, provincia) VALUES (?, ?)", -1, &provincia,
                            nullptr) == SQLITE_OK;

    auto inserisci = [&](sqlite3_stmt* st, const std::vector<std::string>& valori) {
        sqlite3_reset(st);
        for (size_t i = 0; i < valori.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), valori[i].c_str(), static_cast<int>(valori[i].size()),
                              SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            return false;
        }
        return true;
    };

    std::string riga;
    bool testata = true;
    int numero = 0, comuni = 0;
    while (ok && std::getline(csv, riga)) {
        ++numero;
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        if (riga.empty() || riga[0] == '#') continue;
        const std::vector<std::string> c = dividi(riga);
        if (testata) {
            testata = false;
            if (c.size() != 4 || c[0] != "Comune" || c[1] != "Catastale" || c[2] != "Sigla" || c[3] != "Provincia") {
                std::fprintf(stderr, "%s:%d: unexpected columns\n", argv[3], numero);
                ok = false;
            }
            continue;
        }
        if (c.size() != 4 || c[0].empty() || c[1].size() != 4 || c[2].size() != 2) {
            std::fprintf(stderr, "%s:%d: malformed line\n", argv[3], numero);
            ok = false;
            break;
        }
        ok = inserisci(comune, {c[0], c[1], c[2]}) && inserisci(provincia, {c[2], c[3]});
        const std::string variante = SenzaAccenti(c[0]);
        if (ok && variante != c[0]) ok = inserisci(comune, {variante, c[1], c[2]});
        ++comuni;
    }
    if (ok && comuni == 0) {
        std::fprintf(stderr, "%s: no comuni\n", argv[3]);
        ok = false;
    }
    sqlite3_finalize(comune);
    sqlite3_finalize(provincia);

    sqlite3_stmt* aiuto = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO FAQ (Topic, Text) VALUES (?, ?)", -1, &aiuto, nullptr) == SQLITE_OK;
    testata = true;
    numero = 0;
    int testi = 0;
    while (ok && std::getline(faq, riga)) {
        ++numero;
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        if (riga.empty() || riga[0] == '#') continue;
        const size_t separatore = riga.find(';');
        if (testata) {
            testata = false;
            if (riga != "Topic;Text") {
                std::fprintf(stderr, "%s:%d: unexpected columns\n", argv[4], numero);
                ok = false;
            }
            continue;
        }
        if (separatore == std::string::npos || separatore == 0 || separatore + 1 >= riga.size()) {
            std::fprintf(stderr, "%s:%d: malformed line\n", argv[4], numero);
            ok = false;
            break;
        }
        ok = inserisci(aiuto, {riga.substr(0, separatore), riga.substr(separatore + 1)});
        if (!ok) std::fprintf(stderr, "%s:%d: topic given twice?\n", argv[4], numero);
        ++testi;
    }
    if (ok && testi == 0) {
        std::fprintf(stderr, "%s: no help texts\n", argv[4]);
        ok = false;
    }
    sqlite3_finalize(aiuto);
    ok = ok && esegui("COMMIT; VACUUM;", "commit");
    sqlite3_close(db);
    if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
