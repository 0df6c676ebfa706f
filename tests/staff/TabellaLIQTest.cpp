#include "staff/TabellaLIQ.h"

#include "fixtures/ArchivioCampione.h"

#include <gtest/gtest.h>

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

    const auto righe = t.Seleziona(Filtro().trek("Stampato"));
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

TEST_F(TabellaLIQTest, WorksOnTheCollectionTableToo) {
    TabellaLIQ inviati(archivi.userDB(), TabellaLIQ::Tabella::LIQinviati);
    RigaLIQ r = Riga("LIQ", 1, QDate(2018, 1, 1));
    r.Kodip = 3;
    inviati.Aggiungi(r);
    EXPECT_EQ(archivi.userDB().Scalare("SELECT COUNT(*) FROM LIQinviati WHERE TREK = 'LIQ'").toInt(), 1);
    EXPECT_EQ(archivi.userDB().Scalare("SELECT COUNT(*) FROM LIQ WHERE TREK = 'LIQ'").toInt(), 0);
}

}  // namespace
