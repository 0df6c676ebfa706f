-- Template archive "ArkVuoto.mdb": system tables.
--
-- Declared types stand for the column types of the original archives and
-- are read back by the alignment and the local copies:
--   BOOLEAN BYTE SHORT LONG CURRENCY SINGLE DOUBLE DATETIME TEXT(n)
--   MEMO TEXT (a memo; spelled with TEXT so SQLite keeps its values as text)
--   BINARY, and COUNTER written as INTEGER PRIMARY KEY AUTOINCREMENT.
-- Key and lookup text columns are COLLATE NOCASE: the archives compare
-- text without regard to case.
-- Dates are ISO texts 'YYYY-MM-DD'.
--
-- Scripts run in name order; each later issue adds its tables in a file of
-- its own (10_..., 20_...). Raise the DBVersion of the newest DBInfo row
-- whenever a table or column changes, so archives are aligned at start-up.

CREATE TABLE DBInfo (
    DBVersion SHORT,
    PRVersion DOUBLE,
    Versione  TEXT(50),
    Note      MEMO TEXT
);

INSERT INTO DBInfo (DBVersion, PRVersion, Versione, Note)
VALUES (3, 1.0, '1.0.0', 'Prima versione per Linux; lavoro in rete su una cartella condivisa o su un server; raccolta dei dati INPS dai cedolini; dati mensili del modello DS22');

-- What the alignment does with the user's rows of each table:
-- 0 keep the template's rows, 1 replace with the user's, 2 merge on MergeKeys.
CREATE TABLE DBAllinea (
    NomeTabella TEXT(64) COLLATE NOCASE,
    TipoLavoro  SHORT,
    MergeKeys   TEXT(255),
    Varnelo     BOOLEAN
);
