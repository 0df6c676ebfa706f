-- Template archive: the generic row store LIQ (persistent rows per staff
-- member in the user database, the case in hand in the own work archive,
-- which is made from this same template), the collection table of the
-- settlements sent, and the work archive's mask table GenServ.
--
-- LIQ has no key column: rows are found by their values and edited through
-- the engine's row id. A column a writer does not set keeps its default:
-- numbers 0, texts and dates NULL; readers rely on both.

CREATE TABLE LIQ (
    Kodip    SHORT DEFAULT 0,
    FLIK     SHORT DEFAULT 0,
    TREK     TEXT(20) COLLATE NOCASE,
    NumVox   SHORT DEFAULT 0,
    DX1      DATETIME,
    DX2      DATETIME,
    Ore      DOUBLE DEFAULT 0,
    KD1      DOUBLE DEFAULT 0,
    KD2      DOUBLE DEFAULT 0,
    KD3      DOUBLE DEFAULT 0,
    KD4      DOUBLE DEFAULT 0,
    KD5      DOUBLE DEFAULT 0,
    KD6      DOUBLE DEFAULT 0,
    KB1      SHORT DEFAULT 0,
    KB2      SHORT DEFAULT 0,
    S1       TEXT(50),
    S2       TEXT(50),
    S3       TEXT(50),
    S4       TEXT(50),
    Nota     TEXT(255),
    CCA      TEXT(2),
    AreaSIDI TEXT(10)
);
CREATE INDEX IxLIQKodipTrek ON LIQ (Kodip, TREK);
CREATE INDEX IxLIQTrekNumVox ON LIQ (TREK, NumVox);
CREATE INDEX IxLIQFlik ON LIQ (FLIK);

-- Copies of the work rows of a settlement sent (header "LIQ" and periods
-- "Invio"); the same columns, copied by name.
CREATE TABLE LIQinviati (
    Kodip    SHORT DEFAULT 0,
    FLIK     SHORT DEFAULT 0,
    TREK     TEXT(20) COLLATE NOCASE,
    NumVox   SHORT DEFAULT 0,
    DX1      DATETIME,
    DX2      DATETIME,
    Ore      DOUBLE DEFAULT 0,
    KD1      DOUBLE DEFAULT 0,
    KD2      DOUBLE DEFAULT 0,
    KD3      DOUBLE DEFAULT 0,
    KD4      DOUBLE DEFAULT 0,
    KD5      DOUBLE DEFAULT 0,
    KD6      DOUBLE DEFAULT 0,
    KB1      SHORT DEFAULT 0,
    KB2      SHORT DEFAULT 0,
    S1       TEXT(50),
    S2       TEXT(50),
    S3       TEXT(50),
    S4       TEXT(50),
    Nota     TEXT(255),
    CCA      TEXT(2),
    AreaSIDI TEXT(10)
);
CREATE INDEX IxLIQinviatiNumVox ON LIQinviati (NumVox, TREK);
-- The transmission file reads the collection's rows of one kind (headers,
-- periods) by staff member and submission: over a server this index
-- (case-blind on the kind, as the linked tables compare it) answers the
-- kind and gives the rows in that order.
CREATE INDEX IxLIQinviatiTrek ON LIQinviati (TREK, Kodip, NumVox, DX1);

-- Bound to the payroll-run exclusion mask in the work archive: its one row
-- carries the question (E1, E2), the run key (E3) and the staff code (E4).
CREATE TABLE GenServ (
    E1       TEXT(255),
    E2       TEXT(255),
    E3       LONG DEFAULT 0,
    E4       LONG DEFAULT 0,
    Risposta TEXT(2)
);
INSERT INTO GenServ (E1, E2, E3, E4, Risposta) VALUES (NULL, NULL, 0, 0, 'NO');

-- LIQ and LIQinviati hold the user's rows: carried over whole. GenServ is
-- this computer's own and starts again from the template.
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES
    ('LIQ',        1, NULL, 0),
    ('LIQinviati', 1, NULL, 0),
    ('GenServ',    0, NULL, 1);
