-- "Faq.mdb": the side archive of help texts and reference lists that the
-- program folder carries in PEF. Built at build time from this schema and
-- comuni.csv (ISTAT list, see LICENZE.txt) by tools/CreaFaq.cpp.
--
-- The help-text table (FAQ) belongs to the help windows and is added by
-- them in a script of their own.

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
