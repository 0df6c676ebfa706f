#include "staff/TabellaLIQ.h"

#include "fixtures/ArchivioCampione.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>

namespace {

using Filtro = TabellaLIQ::Filtro;
using Ordine = TabellaLIQ::Ordine;

class TabellaLIQTest : public ::testing::Test {
protected:
    ArchivioCampione::Archivi archivi;
    Dao::Database& db = archivi.dbLIQ();
    TabellaLIQ t{db};

    RigaLIQ Riga(const QString& tipo, int numVox, const QDate& dx1) {
        RigaLIQ r;
        r.FLIK = 1;
        r.TREK = tipo;
        r.NumVox = numVox;
        r.DX1 = dx1;
        return r;
    }
};

TEST_F(TabellaLIQTest, UnsetColumnsKeepTheTableDefaultsAndNullStaysApartFromEmpty) {
    RigaLIQ r = Riga("M", 1, QDate(2005, 9, 1));
    r.Nota = QString("");   // an empty text, not NULL
    t.Aggiungi(r);
    EXPECT_TRUE(r.Salvata());

    EXPECT_EQ(db.Scalare("SELECT COUNT(*) FROM LIQ WHERE Nota = '' AND S1 IS NULL AND DX2 IS NULL AND KD6 = 0").toInt(), 1);
    EXPECT_EQ(db.Scalare("SELECT DX1 FROM LIQ").toString(), "2005-09-01");

    const auto letta = t.Prima(Filtro().trek("M"));
    ASSERT_TRUE(letta);
    ASSERT_TRUE(letta->Nota.has_value());
    EXPECT_TRUE(letta->Nota->isEmpty());
    EXPECT_FALSE(letta->S1.has_value());
    EXPECT_FALSE(letta->DX2.isValid());
    EXPECT_EQ(letta->rowid, r.rowid);
}

TEST_F(TabellaLIQTest, SelectsByKindFamilyAndNumberInTheOrderAsked) {
    RigaLIQ z = Riga("Serv", 2, QDate(2006, 9, 1));
    RigaLIQ a = Riga("Serv", 1, QDate(2007, 9, 1));
    RigaLIQ b = Riga("Serv", 1, QDate(2005, 9, 1));
    RigaLIQ c = Riga("Ass", 0, QDate(2005, 10, 1));
    RigaLIQ d = Riga("Serv", 1, QDate(2004, 9, 1));
    d.FLIK = 3;
    for (RigaLIQ* r : {&z, &a, &b, &c, &d}) t.Aggiungi(*r);

    auto per = [&](const Filtro& f, const Ordine& o) {
        QStringList v;
        for (const RigaLIQ& r : t.Seleziona(f, o)) v << r.DX1.toString("yyyy");
        return v.join(",");
    };
    EXPECT_EQ(per(Filtro().flik(1).trek("Serv"), Ordine{"DX1"}), "2005,2006,2007");
    EXPECT_EQ(per(Filtro().flik(1).trek("Serv"), Ordine::Per("DX1", true)), "2007,2006,2005");
    EXPECT_EQ(per(Filtro().trek("Serv").numVox(1), Ordine{"DX1"}), "2004,2005,2007");
    EXPECT_EQ(per(Filtro().flik(1).trek("Serv").trek("Ass"), Ordine{"DX1"}), "2005,2005,2006,2007");
    EXPECT_EQ(per(Filtro().flikDa(3), Ordine{}), "2004");
    EXPECT_EQ(per(Filtro().trek("serv").flik(1).numVox(1), Ordine::Per("NumVox").poi("DX1", true)), "2007,2005");
    EXPECT_EQ(t.Conta(Filtro().flik(1)), 4);
    EXPECT_FALSE(t.Esiste(Filtro().trek("LIQ")));
}

TEST_F(TabellaLIQTest, AnOrderOnAColumnOutsideTheTableIsRefused) {
    EXPECT_THROW(t.Seleziona(Filtro(), Ordine{"DX1; DROP TABLE LIQ"}), std::invalid_argument);
    EXPECT_TRUE(db.EsisteTabella("LIQ"));
}

TEST_F(TabellaLIQTest, EditsInPlaceByRowIdAndKeepsWhatTheWriterDidNotChange) {
    RigaLIQ primo = Riga("Stampato", 0, QDate(2005, 9, 1));
    primo.DX2 = QDate(2006, 6, 30);
    primo.KD5 = 7;
    primo.CCA = QString("SI");
    t.Aggiungi(primo);
    RigaLIQ altro = Riga("Stampato", 0, QDate(2005, 9, 1));   // same values: only the row id tells them apart
    t.Aggiungi(altro);

    auto trovata = t.Seleziona(Filtro().trek("Stampato"), Ordine{}).front();
    trovata.S1 = QString("12/05/2010");
    trovata.Nota = QString("A");
    t.Modifica(trovata);

    auto righe = t.Seleziona(Filtro().trek("Stampato"));
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0].S1.value_or("?"), "12/05/2010");
    EXPECT_EQ(righe[0].KD5, 7);
    EXPECT_EQ(righe[0].CCA.value_or("?"), "SI");
    EXPECT_EQ(righe[0].DX2, QDate(2006, 6, 30));
    EXPECT_FALSE(righe[1].S1.has_value());

    t.Elimina(righe[0]);
    EXPECT_EQ(t.Conta(Filtro().trek("Stampato")), 1);
    EXPECT_THROW(t.Modifica(righe[0]), Dao::DaoError);   // a row gone meanwhile is not silently skipped
}

TEST_F(TabellaLIQTest, ResizeDeletesSurplusFromTheFirstAndAddsUnsavedRowsAtTheEnd) {
    for (int i = 1; i <= 4; ++i) {
        RigaLIQ r = Riga("N", i, QDate());
        r.Kodip = 9;
        r.Nota = QString("nota %1").arg(i);
        t.Aggiungi(r);
    }
    const Filtro note = Filtro().kodip(9).trek("N");
    auto due = t.Ridimensiona(note, Ordine{"NumVox"}, 2);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].Nota.value_or(""), "nota 3");
    EXPECT_EQ(due[1].Nota.value_or(""), "nota 4");
    EXPECT_EQ(t.Conta(note), 2);

    auto cinque = t.Ridimensiona(note, Ordine{"NumVox"}, 5);
    ASSERT_EQ(cinque.size(), 5u);
    EXPECT_TRUE(cinque[1].Salvata());
    EXPECT_FALSE(cinque[2].Salvata());
    EXPECT_EQ(cinque[4].Kodip, 9);
    EXPECT_EQ(cinque[4].TREK, "N");
    EXPECT_EQ(t.Conta(note), 2);   // nothing is stored until the rows are written

    Dao::InTransazione(db, [&] {
        for (int i = 0; i < 5; ++i) {
            cinque[i].NumVox = i + 1;
            cinque[i].Nota = QString("riscritta %1").arg(i + 1);
            t.Salva(cinque[i]);
        }
    });
    EXPECT_EQ(t.Conta(note), 5);
    EXPECT_EQ(t.Prima(Filtro(note).numVox(5))->Nota.value_or(""), "riscritta 5");

    EXPECT_TRUE(t.Ridimensiona(note, Ordine{}, 0).empty());
    EXPECT_EQ(t.Conta(note), 0);
}

// Every form older programs and imports stored a day in reads as that day
// in a filter, as ISTANTE and the row order read it: with or without a
// time ("T" or blank), day/month/year, one-digit month and day. The days
// around it do not.
TEST_F(TabellaLIQTest, ADayFindsItsRowsInEveryStoredForm) {
    const struct {
        const char* dx1;
        bool delGiorno;
    } righe[] = {
        {"2014-09-01", true},           {"2014-09-01 00:00:00", true}, {"2014-09-01T17:15:00", true},
        {"01/09/2014", true},           {"1/9/2014", true},            {"2014-9-1", true},
        {"01/09/14", true},             {"2014-08-31T23:59:59", false}, {"31/08/2014", false},
        {"02/09/2014", false},          {"2014-09-02", false},         {"2014-09-10", false},
        {"10/09/2014", false},          {"non e' un giorno", false},
    };
    int attese = 0;
    for (const auto& r : righe) {
        db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, Nota) VALUES (9, 0, 'Stampato', ?, ?)",
                   {QString::fromLatin1(r.dx1), QString::fromLatin1(r.dx1)});
        attese += r.delGiorno ? 1 : 0;
    }
    const Filtro giorno = Filtro().kodip(9).trek("Stampato").dx1(QDate(2014, 9, 1));
    QStringList trovate;
    for (const RigaLIQ& r : t.Seleziona(giorno)) trovate << TestoOVuoto(r.Nota);
    QStringList previste;
    for (const auto& r : righe)
        if (r.delGiorno) previste << QString::fromLatin1(r.dx1);
    EXPECT_EQ(trovate, previste);
    EXPECT_EQ(t.Conta(giorno), attese);
    EXPECT_TRUE(t.Esiste(Filtro().kodip(9).dx1(QDate(2014, 8, 31))));
    EXPECT_EQ(t.EliminaDove(giorno), attese);
    EXPECT_EQ(t.Conta(Filtro().kodip(9)), static_cast<int>(std::size(righe)) - attese);
}

// A row rewritten after a correction sends only the columns that changed:
// a Latin-1 text an older program wrote, a day stored with its time or as
// day/month/year keep their bytes when another column of the row changes,
// and take this program's form only when they change themselves.
TEST_F(TabellaLIQTest, ARewriteKeepsTheStoredBytesOfTheColumnsItDoesNotChange) {
    db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, Nota, S1) "
               "VALUES (9, 0, 'M', 1, '2017-09-01T08:00:00', '30/06/2018', 18, CAST(? AS TEXT), '')",
               {QByteArray("L\xf9\xf9$nota@D7$7")});
    const auto grezzi = [&] {
        auto rs = db.OpenRecordset("SELECT hex(Nota) AS N, DX1, DX2, Ore, S1 FROM LIQ WHERE Kodip = 9");
        return QStringList{rs->Testo("N"), rs->Testo("DX1"), rs->Testo("DX2"), QString::number(rs->Numero("Ore")), rs->Testo("S1")}
            .join(' ')
            .toStdString();
    };
    const std::string prima = grezzi();
    EXPECT_EQ(prima, "4CF9F9246E6F74614044372437 2017-09-01T08:00:00 30/06/2018 18 ");
    RigaLIQ r = *t.Prima(Filtro().kodip(9));
    EXPECT_EQ(TestoOVuoto(r.Nota), QString::fromUtf8("Lùù$nota@D7$7"));
    EXPECT_EQ(r.DX2, QDate(2018, 6, 30));

    r.Ore = 12;
    t.Modifica(r);
    EXPECT_EQ(grezzi(), "4CF9F9246E6F74614044372437 2017-09-01T08:00:00 30/06/2018 12 ");
    // Written as read: nothing changes, and the row is still there to write.
    t.Modifica(r);
    EXPECT_EQ(grezzi(), "4CF9F9246E6F74614044372437 2017-09-01T08:00:00 30/06/2018 12 ");

    // The values that change take this program's form; an empty text stays
    // apart from NULL.
    r.DX2 = QDate(2018, 8, 31);
    r.Nota = QStringLiteral("Lùù");
    r.S1.reset();
    t.Modifica(r);
    auto rs = db.OpenRecordset("SELECT Nota, DX1, DX2, S1 IS NULL AS S1Nullo FROM LIQ WHERE Kodip = 9");
    EXPECT_EQ(rs->Testo("Nota"), QString::fromUtf8("Lùù"));
    EXPECT_EQ(rs->Testo("DX1"), "2017-09-01T08:00:00");
    EXPECT_EQ(rs->Testo("DX2"), "2018-08-31");
    EXPECT_EQ(rs->Testo("S1Nullo"), "1");

    // A row not read here (a copy without its reading) is written whole.
    RigaLIQ intera = r;
    intera.salvata = {};
    t.Modifica(intera);
    EXPECT_EQ(db.Scalare("SELECT DX1 FROM LIQ WHERE Kodip = 9").toString(), "2017-09-01");
}

// The texts a write would send, measured as the server measures them
// (characters, a character beyond 16 bits is one) against the column's
// declared length; a stored value no one changed never counts.
TEST_F(TabellaLIQTest, ATextLongerThanItsColumnIsFoundBeforeTheWrite) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Caso {
        const char* cosa;
        std::function<void(RigaLIQ&)> imposta;
        const char* colonna;
        qsizetype lunghezza;
    };
    const Caso casi[] = {
        {"a note of 255", [](RigaLIQ& r) { r.Nota = QString(255, 'n'); }, nullptr, 0},
        {"a note of 256", [](RigaLIQ& r) { r.Nota = QString(256, 'n'); }, "Nota", 256},
        {"254 letters and an emoji", [&](RigaLIQ& r) { r.Nota = QString(254, 'n') + emoji; }, nullptr, 0},
        {"a text of 51", [](RigaLIQ& r) { r.S3 = QString(51, 'q'); }, "S3", 51},
        {"a contract flag of 3", [](RigaLIQ& r) { r.CCA = QStringLiteral("SIX"); }, "CCA", 3},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        RigaLIQ r = Riga("M", 1, QDate(2014, 9, 1));
        c.imposta(r);
        const auto oltre = t.TestoCheNonEntra(r);
        ASSERT_EQ(oltre.has_value(), c.colonna != nullptr);
        if (!oltre) continue;
        EXPECT_EQ(oltre->colonna, QString::fromLatin1(c.colonna));
        EXPECT_EQ(oltre->lunghezza, c.lunghezza);
        EXPECT_EQ(oltre->ammessi, c.colonna == QLatin1String("Nota") ? 255 : c.colonna == QLatin1String("S3") ? 50 : 2);
    }

    // A stored note longer than its column (an archive of its own keeps
    // one): a write that leaves it as it is goes; one that changes it is
    // measured.
    db.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, Nota) VALUES (8, 0, 'M', ?)", {QString(300, 'v')});
    RigaLIQ letta = *t.Prima(Filtro().kodip(8));
    letta.Ore = 18;
    EXPECT_FALSE(t.TestoCheNonEntra(letta));
    letta.Nota = QString(299, 'v');
    ASSERT_TRUE(t.TestoCheNonEntra(letta));
    EXPECT_EQ(t.TestoCheNonEntra(letta)->lunghezza, 299);
}

TEST_F(TabellaLIQTest, WorksOnTheCollectionTableToo) {
    TabellaLIQ inviati(archivi.userDB(), TabellaLIQ::Tabella::LIQinviati);
    RigaLIQ r = Riga("LIQ", 1, QDate(2018, 1, 1));
    r.Kodip = 3;
    inviati.Aggiungi(r);
    EXPECT_EQ(archivi.userDB().Scalare("SELECT COUNT(*) FROM LIQinviati WHERE TREK = 'LIQ'").toInt(), 1);
    EXPECT_EQ(archivi.userDB().Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'LIQ'").toInt(), 0);
}

}  // namespace
