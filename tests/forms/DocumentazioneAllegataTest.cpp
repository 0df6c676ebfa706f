// The settled-period text of the settlement documents, from the header row
// of the work archive.
#include "forms/DocumentazioneAllegata.h"

#include "fixtures/ArchivioCampione.h"

#include <gtest/gtest.h>

namespace {

TEST(DocumentazioneAllegata, TheSettledPeriodFromTheHeader) {
    ArchivioCampione::Archivi a;
    Dao::Database& db = a.dbLIQ();
    struct Caso {
        int numero;
        const char* dal;
        const char* al;
        const char* testo;
    };
    const Caso casi[] = {
        {1, "2000-09-01", "2001-06-30", "L.I.Q. maturato: Settembre 2000 - Giugno 2001"},
        {2, "2001-03-01", "2001-03-31", "L.I.Q. maturato: Marzo 2001"},
        {3, "2001-03-01", "2002-03-31", "L.I.Q. maturato: Marzo 2001 - Marzo 2002"},   // same month, another year
        {4, "2001-12-01", "2002-01-31", "L.I.Q. maturato: Dicembre 2001 - Gennaio 2002"},
    };
    for (const Caso& c : casi)
        db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2) VALUES (1, 2, 'LIQ', ?, ?, ?)",
                   {c.numero, QString::fromLatin1(c.dal), QString::fromLatin1(c.al)});
    // Rows of other kinds with the same number do not count, nor another
    // person's header or a header of the settlement list.
    db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2) VALUES (1, 2, 'Serv', 9, '1999-01-01', '1999-12-31')");
    db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2) VALUES (2, 2, 'LIQ', 9, '1999-01-01', '1999-12-31')");
    db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2) VALUES (1, 9999, 'LIQ', 9, '1999-01-01', '1999-12-31')");
    for (const Caso& c : casi) EXPECT_EQ(DocumentazioneAllegata::TestoLIQMaturato(db, 1, c.numero), c.testo) << c.numero;
    EXPECT_EQ(DocumentazioneAllegata::TestoLIQMaturato(db, 1, 9), "Rapporto di lavoro senza diritto al L.I.Q.");
    EXPECT_EQ(DocumentazioneAllegata::TestoLIQMaturato(db, 1, 0), "Rapporto di lavoro senza diritto al L.I.Q.");
}

}  // namespace
