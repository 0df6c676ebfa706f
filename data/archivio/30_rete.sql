-- Template archive: the tables of the file-share network mode.
--
-- XTabUX: the users of the archive. Name, full name, job and rights are
-- kept scrambled (the suite's value scrambler); the password is a salted
-- hash ("$argon2id$..."), or, in rows written by older programs of the
-- suite, the scrambled text. XBlok: the writer row ('BLOK'), one row per
-- connected computer and user ('UTE') and the last user of each computer
-- ('LOGIN'). Both belong to the user and are carried over whole (1).

CREATE TABLE XTabUX (
    StCode1   TEXT(255) COLLATE NOCASE,
    StDesc    TEXT(255),
    Comune    TEXT(255),
    Indirizzo TEXT(255),
    CAP       TEXT(255),
    Stato     TEXT(50)
);
CREATE INDEX IxXTabUXStCode1 ON XTabUX (StCode1);

CREATE TABLE XBlok (
    TREK     TEXT(10) COLLATE NOCASE,
    computer TEXT(64),
    Utente   TEXT(64),
    XDate    DATETIME,
    XTime    DATETIME,
    Prog     LONG
);

INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('XTabUX', 1, '', 0);
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('XBlok', 1, '', 0);
