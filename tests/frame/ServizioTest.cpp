// The settings rows of TGenerica: a row keeps its kind, and a text written
// into a numeric row is read as a number or refused.
#include "frame/Servizio.h"

#include "frame/Ambiente.h"
#include "support/RadiceTemporanea.h"

#include <gtest/gtest.h>

namespace {

TEST(ServizioTest, ScriviTGenericaKeepsTheKindAndNumbersStayNumbers) {
    RadiceTemporanea r;
    r.env().UserDB = Dao::Database::ApriSQLite(r.env().ArchivioVuoto);
    Dao::Database& db = *r.env().UserDB;
    db.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES ('Soglia', 'Soglia', NULL, 7, 'x')");
    const auto numero = [&](const char* chiave) { return db.Scalare("SELECT Numero FROM TGenerica WHERE StCode1=?", {chiave}); };

    struct Caso {
        QVariant scritto;
        QVariant atteso;   // null QVariant: NULL
    };
    const Caso casi[] = {
        {12, 12.0},        {QString("12,5"), 12.5},      {QString(" 1.234,5 "), 1234.5},
        {QString("12.5"), 12.5}, {QString("-3"), -3.0}, {QString(""), QVariant()},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.scritto.toString().toStdString());
        Servizio::ScriviTGenerica("Soglia", c.scritto);
        const QVariant v = numero("Soglia");
        if (!c.atteso.isValid()) {
            EXPECT_TRUE(Dao::IsNull(v));
        } else {
            EXPECT_EQ(v.typeId(), QMetaType::Double) << "stored as a number, never as text";
            EXPECT_DOUBLE_EQ(v.toDouble(), c.atteso.toDouble());
        }
    }
    // A text that is no number is refused, and the row keeps its value.
    Servizio::ScriviTGenerica("Soglia", 5);
    for (const char* sbagliato : {"dodici", "12abc", "1,2,3"}) {
        try {
            Servizio::ScriviTGenerica("Soglia", QString::fromLatin1(sbagliato));
            ADD_FAILURE() << sbagliato << " must be refused";
        } catch (const Dao::DaoError& e) {
            EXPECT_EQ(e.Number(), 13) << sbagliato;
        }
        EXPECT_DOUBLE_EQ(numero("Soglia").toDouble(), 5.0) << sbagliato;
    }
    // A new numeric row reads its text the same way; text rows take any text.
    Servizio::ScriviTGenerica("Nuova", QString("2,25"), "Numero");
    EXPECT_DOUBLE_EQ(numero("Nuova").toDouble(), 2.25);
    EXPECT_THROW(Servizio::ScriviTGenerica("Altra", QString("due"), "numero"), Dao::DaoError);
    EXPECT_TRUE(db.OpenRecordset("SELECT * FROM TGenerica WHERE StCode1='Altra'")->Eof());
    Servizio::ScriviTGenerica("Testo", QString("dodici"));
    Servizio::ScriviTGenerica("Testo", 12);
    EXPECT_EQ(Dao::TestoDi(db.Scalare("SELECT Alpha FROM TGenerica WHERE StCode1='Testo'")), "12");
}

}  // namespace
