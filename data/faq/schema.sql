-- "Faq.mdb": the side archive of help texts and reference lists that the
-- program folder carries in PEF. Built at build time from this schema,
-- comuni.csv (ISTAT list, see LICENZE.txt) and faq.csv (the help texts of
-- the masks) by tools/CreaFaq.cpp.

-- Comuni with their four-character land-registry code (called COP in the
-- transmission file's messages). Names compare without regard to case, as
-- the suite's archives always have; readers that must fold accented
-- capitals too compare UCASE() of both sides.
CREATE TABLE Addizionali (
    Comune    TEXT(60) COLLATE NOCASE,
    ISTAT     TEXT(4),
    Provincia TEXT(2)
);
CREATE INDEX IxAddizionaliComune ON Addizionali (Comune);

-- Provinces: plate code and name; start-up copies the missing ones into
-- the user archive's TabProv.
CREATE TABLE TabProv (
    Sigla     TEXT(2) COLLATE NOCASE,
    provincia TEXT(60)
);
CREATE UNIQUE INDEX IxTabProvSigla ON TabProv (Sigla);

-- Help texts of the masks, shown by F1 and F2. Topic: the mask's number and
-- a field name ("32_Cognome"), the number alone (first page, no field
-- active) or the number and "_Pag" and the page ("32_Pag2"); compared
-- without regard to case, as the archives always have. Text: one paragraph,
-- shown wrapped at 100 characters, ten lines at most.
CREATE TABLE FAQ (
    Topic TEXT(50) COLLATE NOCASE NOT NULL,
    Text  MEMO TEXT
);
CREATE UNIQUE INDEX IxFAQTopic ON FAQ (Topic);
