// A list is written in one transaction of the work archive: another
// connection sees none of its rows until the list is shown, printed or
// replaced, a list dropped by an error is rolled back whole, and a list
// that is simply dropped is kept.
#include "lookup/GenHelpSel.h"

#include "frame/SupportoStampa.h"
#include "platform/MotorePEF.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class GenHelpSelTransazione : public ::testing::Test {
protected:
    Dao::Database& lavoro() const { return *s.env().DatabaseLIQ; }
    // What another connection to the work archive sees.
    QStringList VisteDaFuori() const {
        auto altra = Dao::Database::ApriSQLite(lavoro().Nome(), {.soloLettura = true});
        QStringList v;
        auto rs = altra->OpenSnapshot(QStringLiteral("SELECT \"Desc\" FROM GenHelp ORDER BY KONT"));
        for (; !rs->Eof(); rs->MoveNext()) v << rs->Testo(QStringLiteral("Desc"));
        return v;
    }
    static void Lista(DatiGenHelp& dati, std::unique_ptr<Dao::Recordset>& righe, const QString& titolo, int n) {
        dati.Title = titolo;
        dati.Head = QStringLiteral("H");
        GenHelpSel::IniziaGenHelp(righe, dati, GenHelpSel::IdElenco);
        for (int i = 1; i <= n; ++i) {
            dati.Desc = titolo + QString::number(i);
            GenHelpSel::AggiungiRigaGenHelp(righe, dati);
        }
    }

    AmbienteStampa s;
};

TEST_F(GenHelpSelTransazione, TheRowsReachTheArchiveWhenTheListIsShownPrintedOrReplaced) {
    const QStringList listaA{"A", "H", "A1", "A2"};
    {
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        Lista(dati, righe, QStringLiteral("A"), 2);
        EXPECT_EQ(lavoro().LivelloTransazione(), 1);
        EXPECT_TRUE(VisteDaFuori().isEmpty());
        GenHelpSel::MostraGenHelp(dati);
        EXPECT_EQ(lavoro().LivelloTransazione(), 0);
        EXPECT_EQ(VisteDaFuori(), listaA);
    }
    {
        // Printed while still being written.
        s.motore();
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        Lista(dati, righe, QStringLiteral("B"), 1);
        EXPECT_EQ(VisteDaFuori(), listaA);
        GenHelpSel::StampaGenHelp(GenHelpSel::IdElenco);
        EXPECT_EQ(lavoro().LivelloTransazione(), 0);
        EXPECT_EQ(VisteDaFuori(), (QStringList{"B", "H", "B1"}));
    }
    // A list replaced by the next one is kept up to then; dropping a list
    // keeps it too.
    {
        DatiGenHelp primo, secondo;
        std::unique_ptr<Dao::Recordset> r1, r2;
        Lista(primo, r1, QStringLiteral("C"), 1);
        Lista(secondo, r2, QStringLiteral("D"), 1);
        EXPECT_EQ(lavoro().LivelloTransazione(), 1);
        EXPECT_EQ(VisteDaFuori(), (QStringList{"C", "H", "C1"}));
    }
    EXPECT_EQ(lavoro().LivelloTransazione(), 0);
    EXPECT_EQ(VisteDaFuori(), (QStringList{"D", "H", "D1"}));
}

TEST_F(GenHelpSelTransazione, AListDroppedByAnErrorIsRolledBackWhole) {
    {
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        Lista(dati, righe, QStringLiteral("A"), 1);
        GenHelpSel::MostraGenHelp(dati);
    }
    try {
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        Lista(dati, righe, QStringLiteral("B"), 3);
        throw std::runtime_error("the feature failed half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lavoro().LivelloTransazione(), 0);
    EXPECT_EQ(VisteDaFuori(), (QStringList{"A", "H", "A1"}));

    // Begun inside a caller's transaction, the list is its savepoint: the
    // caller's rollback takes it away with everything else.
    lavoro().BeginTrans();
    {
        DatiGenHelp dati;
        std::unique_ptr<Dao::Recordset> righe;
        Lista(dati, righe, QStringLiteral("C"), 1);
        GenHelpSel::MostraGenHelp(dati);
        EXPECT_EQ(lavoro().LivelloTransazione(), 1);
    }
    lavoro().Rollback();
    EXPECT_EQ(VisteDaFuori(), (QStringList{"A", "H", "A1"}));
}

}  // namespace
