// The salvage reads a damaged archive's catalogue text as text: a plain
// table or index is accepted (with the name its text gives), anything that
// would compute per row, query, or reach outside the file is refused.
#include "maintenance/CatalogoRecupero.h"

#include <gtest/gtest.h>

namespace {

using Tipo = CatalogoRecupero::Definizione::Tipo;

TEST(CatalogoRecuperoTest, OnlyPlainTablesAndIndexesAreAccepted) {
    struct Caso {
        const char* sql;
        Tipo tipo;
        const char* nome;
    };
    const Caso casi[] = {
        // What the program's template and its alignment write.
        {"CREATE TABLE DBAllinea (\n NomeTabella TEXT(64) COLLATE NOCASE,\n TipoLavoro SHORT, -- comment\n Varnelo BOOLEAN)", Tipo::Tabella,
         "DBAllinea"},
        {"CREATE TABLE \"Strana \"\"x\"\"\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, N DECIMAL(10, 2) NOT NULL DEFAULT -1, "
         "T TEXT DEFAULT 'a''b', UNIQUE (ID, N))",
         Tipo::Tabella, "Strana \"x\""},
        {"CREATE TABLE [Anagrafe] (Codice LONG, X BINARY DEFAULT x'00ff')", Tipo::Tabella, "Anagrafe"},
        {"CREATE UNIQUE INDEX IxA ON Anagrafe (Codice, [Cognome] COLLATE NOCASE DESC)", Tipo::Indice, "IxA"},
        {"CREATE INDEX IF NOT EXISTS \"Ix B\" ON \"Tab\" (a ASC);", Tipo::Indice, "Ix B"},
        // Queries, computed values and expressions.
        {"CREATE TABLE Bomba AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", Tipo::Rifiutata, ""},
        {"CREATE TABLE B AS SELECT * FROM Anagrafe", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X INTEGER CHECK (length(zeroblob(200000000)) > 0))", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X INTEGER, Y BLOB GENERATED ALWAYS AS (zeroblob(200000000)) STORED)", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X INTEGER, Y BLOB AS (zeroblob(200000000)))", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X BLOB DEFAULT (zeroblob(200000000)))", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X TEXT(zeroblob(5)))", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X INTEGER) WITHOUT ROWID", Tipo::Rifiutata, ""},
        {"CREATE TABLE altro.B (X INTEGER)", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X INTEGER); DROP TABLE Anagrafe", Tipo::Rifiutata, ""},
        {"CREATE TEMP TABLE B (X INTEGER)", Tipo::Rifiutata, ""},
        {"CREATE VIRTUAL TABLE B USING fts5(x)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxBomba ON Anagrafe (zeroblob(200000000))", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (Codice) WHERE length(zeroblob(9)) > 0", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (Codice || Nome)", Tipo::Rifiutata, ""},
        // Names side by side are an expression too: only a collation and
        // an order may follow a column.
        {"CREATE INDEX IxB ON Anagrafe (a LIKE b)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (a GLOB b, c)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (a IS NOT b)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (a COLLATE)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (a ASC DESC)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (a, , b)", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe ()", Tipo::Rifiutata, ""},
        {"CREATE INDEX IxB ON Anagrafe (\"a b\" COLLATE \"NOCASE\" ASC, [c] DESC)", Tipo::Indice, "IxB"},
        {"CREATE VIEW V AS SELECT 1", Tipo::Rifiutata, ""},
        {"CREATE TRIGGER Tr AFTER INSERT ON Anagrafe BEGIN DELETE FROM LIQ; END", Tipo::Rifiutata, ""},
        {"ATTACH DATABASE '/tmp/x' AS altro", Tipo::Rifiutata, ""},
        {"CREATE TABLE B (X TEXT 'unterminated)", Tipo::Rifiutata, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.sql);
        const auto d = CatalogoRecupero::Leggi(QString::fromUtf8(c.sql));
        EXPECT_EQ(d.tipo, c.tipo) << d.motivo.toStdString();
        EXPECT_EQ(d.nome, QString::fromUtf8(c.nome));
        if (c.tipo == Tipo::Rifiutata) {
            EXPECT_FALSE(d.motivo.isEmpty());
            EXPECT_TRUE(d.sql.isEmpty());
        }
    }
    EXPECT_EQ(CatalogoRecupero::Leggi("CREATE INDEX IxA ON [Ana grafe] (Codice)").tabella, "Ana grafe");
    // A catalogue row whose text names another table: the same definition
    // under the row's name.
    EXPECT_EQ(CatalogoRecupero::ConNome("CREATE TABLE Anagrafx (Codice LONG)", "Anagrafe"), "CREATE TABLE \"Anagrafe\" (Codice LONG)");
    EXPECT_EQ(CatalogoRecupero::ConNome("CREATE UNIQUE INDEX IF NOT EXISTS [x] ON T (a)", "I\"x"),
              "CREATE UNIQUE INDEX IF NOT EXISTS \"I\"\"x\" ON T (a)");
}

}  // namespace
