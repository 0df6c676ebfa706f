-- Template archive: the DS22 monthly data typed by the office (the DS22
-- monthly data mask). One value per row: a row sets Kodip, Anno, Mese and
-- exactly one of GG, ss, Retr, the other two stay NULL. A staff member's
-- rows of the years the mask shows are deleted and written again by each
-- save of the mask; rows of other years are left as they are. No key
-- column: rows are found by staff code.

CREATE TABLE DS22 (
    Kodip LONG,
    Anno  SHORT,
    Mese  SHORT,
    GG    LONG,
    ss    LONG,
    Retr  DOUBLE
);
CREATE INDEX IxDS22Kodip ON DS22 (Kodip);

-- The typed values are the user's: carried over whole.
INSERT INTO DBAllinea (NomeTabella, TipoLavoro, MergeKeys, Varnelo) VALUES ('DS22', 1, NULL, 0);
