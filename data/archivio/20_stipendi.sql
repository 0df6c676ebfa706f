-- Template archive: the tables of the salary procedure that this program
-- reads (and, with its own staff registry, writes): staff registry,
-- qualifications, payroll runs and their items, absence codes, and the
-- program's own list of absence types.
--
-- Alignment: staff and payroll rows belong to the user and must never be
-- lost, so their tables are carried over whole (1). The list of absence
-- types is delivered with the program but the user may add codes (start-up
-- adds "ML100"), so it is merged on its code (2): the template's rows win,
-- the user's other rows stay.

CREATE TABLE Anagrafe (
    Codice             LONG NOT NULL PRIMARY KEY,
    StCode1            TEXT(10) COLLATE NOCASE,
    StDesc             TEXT(60) COLLATE NOCASE,
    KeySort            TEXT(60) COLLATE NOCASE,
    Cognome            TEXT(40),
    Nome               TEXT(40),
    Sesso              TEXT(1),
    DataNascita        DATETIME,
    CittaNascita       TEXT(40),
    ProvNascita        TEXT(2),
    CodiceFiscale      TEXT(16) COLLATE NOCASE,
    IndirizzoResidenza TEXT(60),
    CittaResidenza     TEXT(40),
    CapResidenza       TEXT(5),
    ProvinciaResidenza TEXT(2),
    Qualifica          TEXT(10) COLLATE NOCASE,
    Livello            TEXT(5) COLLATE NOCASE,
    Pagamento          TEXT(20) COLLATE NOCASE,
    NumeroConto        TEXT(40),
    StAA1              SHORT DEFAULT 0,
    StAnz1             SHORT DEFAULT 0,
    StAA2              SHORT DEFAULT 0,
    StAnz2             SHORT DEFAULT 0,
    Espero             TEXT(2),
    EsperoData         DATETIME,
    EsperoDX           DATETIME
);
CREATE INDEX IxAnagrafeKeySort ON Anagrafe (KeySort);

-- Area: level class ("1", "2", "3" to "5", "7", "I"); compared exactly by
-- the program, so it keeps the engine's binary comparison.
CREATE TABLE XTabQual (
    StCode1      TEXT(10) COLLATE NOCASE NOT NULL,
    StDesc       TEXT(60) COLLATE NOCASE,
    Area         TEXT(2),
    Gruppo       TEXT(2),
    CodiceInpdap TEXT(6)
);
CREATE UNIQUE INDEX IxXTabQualCodice ON XTabQual (StCode1);

-- Payroll runs: KodEla 77 are the salary runs; TipFlik 'C' monthly, 'CU'
-- with a competence month (Situaz '3' when paid).
CREATE TABLE REK2 (
    FLIK           LONG NOT NULL PRIMARY KEY,
    KodEla         SHORT DEFAULT 0,
    TipFlik        TEXT(2) COLLATE NOCASE,
    Situaz         TEXT(1),
    Anno           SHORT DEFAULT 0,
    Mese           SHORT DEFAULT 0,
    AnnoCompetenza SHORT DEFAULT 0,
    MeseCompetenza SHORT DEFAULT 0,
    Descrizione    TEXT(60)
);

-- Items of a run: 31-69 service lines (Voce/Segno first and last day as
-- dd/mm/yyyy texts, KD1 weekly hours, KD3 percentage of pay), 5-8 absences
-- (Nota = absence code), 510 pension-fund contribution withheld, 980/981
-- pay step and level, 990 qualification of a competence run.
CREATE TABLE Sviluppo (
    FLIK   LONG NOT NULL,
    Kodip  LONG NOT NULL,
    NumVox SHORT DEFAULT 0,
    Voce   TEXT(20),
    Segno  TEXT(20),
    KD1    DOUBLE DEFAULT 0,
    KD2    DOUBLE DEFAULT 0,
    KD3    DOUBLE DEFAULT 0,
    Nota   TEXT(60)
);
CREATE INDEX IxSviluppoRun ON Sviluppo (FLIK, Kodip, NumVox);
CREATE INDEX IxSviluppoKodip ON Sviluppo (Kodip);

-- Header of a competence run's items for one staff member: Qualifica is
-- the contract code of the run ("KT01" ... "KT08").
CREATE TABLE SviluppoCU (
    FLIK      LONG NOT NULL,
    Kodip     LONG NOT NULL,
    Qualifica TEXT(10)
);
CREATE INDEX IxSviluppoCURun ON SviluppoCU (FLIK, Kodip);

-- Absence codes of the payroll items, with the pension institute's code.
CREATE TABLE TabAste (
    StCode1       TEXT(10) COLLATE NOCASE NOT NULL,
    StDesc        TEXT(60),
    CodiceInpdap  TEXT(10),
    Previdenziali TEXT(2),
    Aliquota      DOUBLE DEFAULT 0
);
CREATE UNIQUE INDEX IxTabAsteCodice ON TabAste (StCode1);

-- Payment methods of the salary procedure: CCB "SI" credited to an
-- account, Delega "SI" paid by circular cheque.
CREATE TABLE TabPag (
    StCode1 TEXT(10) COLLATE NOCASE NOT NULL,
    StDesc  TEXT(60),
    CCB     TEXT(2),
    Delega  TEXT(2)
);
CREATE UNIQUE INDEX IxTabPagCodice ON TabPag (StCode1);

-- The program's own absence types; Aliq is the percentage of pay kept.
CREATE TABLE XTabAssenze (
    StCode1 TEXT(10) COLLATE NOCASE NOT NULL,
    StDesc  TEXT(60),
    Aliq    SHORT DEFAULT 0
);
CREATE UNIQUE INDEX IxXTabAssenzeCodice ON XTabAssenze (StCode1);

-- Unpaid absences first: the pension institute's standard codes "01".."13".
INSERT INTO XTabAssenze (StCode1, StDesc, Aliq) VALUES
    ('01', 'Malattia oltre il periodo retribuito', 0),
    ('02', 'Astensione facoltativa per maternita'' non retribuita', 0),
    ('03', 'Congedo parentale non retribuito', 0),
    ('04', 'Permesso non retribuito', 0),
    ('05', 'Aspettativa per motivi di famiglia', 0),
    ('06', 'Aspettativa per motivi di studio', 0),
    ('07', 'Aspettativa per cariche pubbliche elettive', 0),
    ('08', 'Aspettativa per dottorato di ricerca', 0),
    ('09', 'Assenza ingiustificata', 0),
    ('10', 'Sospensione disciplinare', 0),
    ('11', 'Sciopero', 0),
    ('12', 'Aspettativa per altri motivi', 0),
    ('13', 'Altre assenze non retribuite', 0),
    ('V',  'Assenza non valida ai fini previdenziali', 0),
    ('CM', 'Congedo matrimoniale', 100),
    ('D',  'Donazione di sangue', 100),
    ('F',  'Ferie', 100),
    ('I',  'Infortunio sul lavoro', 100),
    ('ML', 'Malattia retribuita al 90%', 90),
    ('ML50', 'Malattia retribuita al 50%', 50),
    ('MT', 'Astensione obbligatoria per maternita''', 100),
    ('P',  'Permesso retribuito', 100);

INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES
    ('Anagrafe',    1, NULL, 0),
    ('XTabQual',    1, NULL, 0),
    ('REK2',        1, NULL, 0),
    ('Sviluppo',    1, NULL, 0),
    ('SviluppoCU',  1, NULL, 0),
    ('TabAste',     1, NULL, 0),
    ('TabPag',      1, NULL, 0),
    ('XTabAssenze', 2, 'StCode1', 0);
