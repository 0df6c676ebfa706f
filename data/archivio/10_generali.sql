-- General tables of the user archive shared with the rest of the suite:
-- the key/value settings, the provinces, the scratch rows of the list
-- window, and the sibling-archive values the old-archive switch reads.

-- Key/value settings. StDesc containing "(a)" marks a text setting (value
-- in Alpha), any other a numeric one (value in Numero). StCode1 is not
-- unique: the school rows of a sibling archive all carry '998' and are told
-- apart by StDesc.
CREATE TABLE TGenerica (
    StCode1 TEXT(50) COLLATE NOCASE,
    StDesc  TEXT(255) COLLATE NOCASE,
    Alpha   TEXT(255),
    Numero  DOUBLE,
    Help    TEXT(50)
);
CREATE INDEX TGenerica_StCode1 ON TGenerica (StCode1);

-- Provinces: code and name. Filled at start-up from the FAQ archive with
-- the provinces that are missing.
CREATE TABLE TabProv (
    StCode1 TEXT(10) COLLATE NOCASE,
    StDesc  TEXT(100)
);
CREATE INDEX TabProv_StCode1 ON TabProv (StCode1);

-- Lines of the list window, read by position: Desc (visible text) first,
-- Ret_val (value handed back) second; always read in KONT order. "Desc" is
-- a keyword of SQL: statements that name the column quote it.
CREATE TABLE GenHelp (
    "Desc"    TEXT(255),
    Ret_val   TEXT(255),
    ID        SHORT,
    Id_Gruppo BYTE,
    DescColor LONG,
    Font      TEXT(50),
    KONT      INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Values a sibling procedure of the suite keeps in its own archive (school
-- data under Anno 998).
CREATE TABLE TBase (
    Descrizione TEXT(255) COLLATE NOCASE,
    Anno        SHORT,
    Stringa     TEXT(255)
);

-- Alignment of an archive with a newer template:
-- TGenerica: the office's own settings, kept whole (replace). A merge on
--   StCode1 would let any row a later template ships overwrite the office's
--   value of that key, and would drop every '998' row of a sibling archive.
-- TabProv: merge on StCode1: a province list shipped by the template wins
--   for its codes, provinces the office added stay.
-- GenHelp: scratch rows, never carried over; kept local in the server mode.
-- TBase: the rows of the archive are kept whole.
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('TGenerica', 1, '', 0);
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('TabProv', 2, 'StCode1', 0);
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('GenHelp', 0, '', 1);
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('TBase', 1, '', 0);
