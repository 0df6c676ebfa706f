-- Template archive: the pay-agreement tables read by the pay parameters.
-- One row per level and seniority band (Anni 0, 3, 9, 15, 21, 28, 35).
-- Importo1 and Importo4 are annual amounts, Importo2 and Importo3 monthly;
-- ParCCNL_Lire is in lire, the others in euro. ParCCNL_2016 and
-- ParCCNL_2018 add IVC (annual) and PEREQ; ParCCNL_2018 adds cia (annual,
-- behind the KD3 amount from March 2018), with rows keyed by the first
-- character of a level beside the whole-level rows.
--
-- The amounts are reference data of the national agreements. The template
-- ships the layout; the rows the user holds are merged on level and band,
-- so rows delivered by a later template replace the user's copies of the
-- same rows and nothing the user holds is lost.

CREATE TABLE ParCCNL_Lire (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_LireLivelloAnni ON ParCCNL_Lire (Livello, Anni);

CREATE TABLE ParCCNL_2003 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2003LivelloAnni ON ParCCNL_2003 (Livello, Anni);

CREATE TABLE ParCCNL_2005 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2005LivelloAnni ON ParCCNL_2005 (Livello, Anni);

CREATE TABLE ParCCNL_2007 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2007LivelloAnni ON ParCCNL_2007 (Livello, Anni);

CREATE TABLE ParCCNL_2008 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2008LivelloAnni ON ParCCNL_2008 (Livello, Anni);

CREATE TABLE ParCCNL_2009 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2009LivelloAnni ON ParCCNL_2009 (Livello, Anni);

CREATE TABLE ParCCNL (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNLLivelloAnni ON ParCCNL (Livello, Anni);

CREATE TABLE ParCCNL_2016 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0,
    IVC      CURRENCY DEFAULT 0,
    PEREQ    CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2016LivelloAnni ON ParCCNL_2016 (Livello, Anni);

CREATE TABLE ParCCNL_2018 (
    Livello  TEXT(5) COLLATE NOCASE NOT NULL,
    Anni     SHORT NOT NULL DEFAULT 0,
    Importo1 CURRENCY DEFAULT 0,
    Importo2 CURRENCY DEFAULT 0,
    Importo3 CURRENCY DEFAULT 0,
    Importo4 CURRENCY DEFAULT 0,
    IVC      CURRENCY DEFAULT 0,
    PEREQ    CURRENCY DEFAULT 0,
    cia      CURRENCY DEFAULT 0
);
CREATE UNIQUE INDEX IxParCCNL_2018LivelloAnni ON ParCCNL_2018 (Livello, Anni);

-- The cost-of-living allowance paid up to 2002: one row, one monthly
-- amount per first character of a level code.
CREATE TABLE ParIIS (
    IIS1 CURRENCY DEFAULT 0,
    IIS2 CURRENCY DEFAULT 0,
    IIS3 CURRENCY DEFAULT 0,
    IIS4 CURRENCY DEFAULT 0,
    IIS5 CURRENCY DEFAULT 0,
    IIS6 CURRENCY DEFAULT 0,
    IIS7 CURRENCY DEFAULT 0,
    IIS8 CURRENCY DEFAULT 0,
    IIS9 CURRENCY DEFAULT 0
);

INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES
    ('ParCCNL_Lire', 2, 'Livello Anni', 0),
    ('ParCCNL_2003', 2, 'Livello Anni', 0),
    ('ParCCNL_2005', 2, 'Livello Anni', 0),
    ('ParCCNL_2007', 2, 'Livello Anni', 0),
    ('ParCCNL_2008', 2, 'Livello Anni', 0),
    ('ParCCNL_2009', 2, 'Livello Anni', 0),
    ('ParCCNL', 2, 'Livello Anni', 0),
    ('ParCCNL_2016', 2, 'Livello Anni', 0),
    ('ParCCNL_2018', 2, 'Livello Anni', 0),
    ('ParIIS', 1, NULL, 0);
