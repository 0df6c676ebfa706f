// The settlement list's rebuild in bulk must give the list headers the
// step-by-step road gives (each staff member's items and manual periods
// written as work rows, cut and grouped on the table): the sample archive
// plus generated careers with repeated contracts, unreadable and missing
// dates, periods across the reference date and gaps, runs marked excluded,
// under a cooperation contract or with an area, in both modes.
#include "calc/GRID20.h"
#include "staff/FamiglieLavoro.h"

#include "fixtures/ArchivioCampione.h"
#include "staff/DataTesto.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

class GRID20Ricostruzione : public ::testing::Test {
protected:
    static constexpr int kMesi = 156;
    RadiceTemporanea radice;
    Registratore registro;
    ArchivioCampione::Archivi a{radice};

    // Careers for staff 801 to 830 on monthly runs of 1998-2010, with a
    // fixed seed so a failure is repeatable.
    void Carriere() {
        std::mt19937 caso(20261212);
        auto tra = [&](int da, int a) { return std::uniform_int_distribution<int>(da, a)(caso); };
        Dao::Database& u = a.userDB();
        Dao::InTransazione(u, [&] {
            for (int m = 0; m < kMesi; ++m)
                u.Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                          "VALUES (?, 77, 'C', '3', ?, ?, ?, ?, 'prova')",
                          {7000 + m, 1998 + m / 12, m % 12 + 1, 1998 + m / 12, m % 12 + 1});
            for (int k = 801; k <= 830; ++k) {
                const int contratti = tra(0, 6);
                for (int c = 0; c < contratti; ++c) {
                    const QDate inizio = QDate(1998, 1, 1).addDays(tra(0, 4600));
                    const QDate fine = inizio.addDays(tra(-3, 400));
                    const double ore = tra(0, 3) == 0 ? 12 : 18;
                    QVariant voce = inizio.toString("dd/MM/yyyy");
                    QVariant segno = fine.toString("dd/MM/yyyy");
                    switch (tra(0, 9)) {
                        case 0: segno = QVariant(); break;                  // end missing: the month's end
                        case 1: segno = QStringLiteral("31/02/2003"); break;   // unreadable end
                        case 2: voce = QString(); break;                       // empty item
                        case 3: voce = QStringLiteral("abc"); break;           // no date
                        default: break;
                    }
                    // The contract repeated by the runs it pays.
                    const int primo = std::clamp((inizio.year() - 1998) * 12 + inizio.month() - 1, 0, kMesi - 1);
                    for (int r = primo; r < std::min(kMesi, primo + tra(1, 4)); ++r)
                        u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1) VALUES (?, ?, ?, ?, ?, ?)",
                                  {7000 + r, k, tra(31, 69), voce, segno, ore});
                }
                // Marks on some of the staff member's runs: excluded, under
                // a cooperation contract, with an area.
                for (const char* segno : {"E", "CCA", "AREA"}) {
                    if (tra(0, 2) != 0) continue;
                    u.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (?, ?, ?, 0, ?)",
                              {k, 7000 + tra(0, kMesi - 1), QString::fromLatin1(segno), QStringLiteral("AD0%1").arg(tra(1, 2))});
                }
                const int manuali = tra(0, 3);
                for (int p = 0; p < manuali; ++p) {
                    const QDate inizio = QDate(1996, 9, 1).addDays(tra(0, 4000));
                    QVariant dx1 = DataTesto::PerColonna(inizio);
                    QVariant dx2 = DataTesto::PerColonna(inizio.addDays(tra(10, 600)));
                    // The forms the salary procedure and older archives
                    // stored a day in.
                    const char* forme[] = {"", "", " 00:00:00", "T00:00:00"};
                    if (dx1.isValid()) dx1 = dx1.toString() + QLatin1String(forme[tra(0, 3)]);
                    if (tra(0, 7) == 0) dx1 = QVariant();
                    if (tra(0, 7) == 0) dx2 = QVariant();
                    u.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore) VALUES (?, 0, 'M', ?, ?, ?, ?)",
                              {k, tra(1, 3), dx1, dx2, tra(6, 18)});
                }
            }
        });
    }

    V Testate() {
        V v;
        auto rs = a.dbLIQ().OpenSnapshot("SELECT Kodip, NumVox, DX1, DX2 FROM LIQ WHERE FLIK = 9999 ORDER BY rowid");
        for (; !rs->Eof(); rs->MoveNext())
            v.push_back(QStringLiteral("%1 N%2 %3 %4").arg(rs->Testo("Kodip"), rs->Testo("NumVox"), rs->Testo("DX1"), rs->Testo("DX2"))
                            .toStdString());
        return v;
    }

    // The road of the steps, staff member by staff member.
    V PerPassi(const QDate& decorrenza) {
        GRID20 g(a.userDB(), a.dbLIQ(), decorrenza);
        Dao::InTransazione(a.dbLIQ(), [&] { g.CopiaArchivioPaxoria(); });
        std::vector<int> codici;
        auto rs = a.dbLIQ().OpenSnapshot("SELECT DISTINCT Kodip FROM ABC3 ORDER BY Kodip");
        for (; !rs->Eof(); rs->MoveNext()) codici.push_back(static_cast<int>(Dao::InteroDi(rs->Campo(0))));
        a.dbLIQ().BeginTrans();
        for (const int k : codici) {
            g.PreparaServiziManuali(k);
            g.CreaServiziDaVoci(k);
            g.AggiungiServiziManuali();
            g.TagliaServiziPrecedenti();
            g.RaggruppaServizi(k);
        }
        a.dbLIQ().CommitTrans();
        return Testate();
    }

    V InBlocco(const QDate& decorrenza, int& riferiti) {
        GRID20 g(a.userDB(), a.dbLIQ(), decorrenza);
        const auto righeAltrui = [&] {
            return Dao::InteroDi(a.dbLIQ().Scalare("SELECT COUNT(*) FROM LIQ WHERE FLIK NOT IN (?, ?)",
                                                   {FamiglieLavoro::ElencoLIQ, FamiglieLavoro::ElencoLIQPassi}));
        };
        const qint64 altrui = righeAltrui();
        Dao::InTransazione(a.dbLIQ(), [&] { g.CopiaArchivioPaxoria(); });
        const int attesi = static_cast<int>(Dao::InteroDi(a.dbLIQ().Scalare("SELECT COUNT(DISTINCT Kodip) FROM ABC3")));
        riferiti = 0;
        int ultimo = 0;
        g.RicostruisciDipendente([&](int fatti, int totale) {
            EXPECT_EQ(totale, attesi);
            EXPECT_EQ(fatti, ultimo + 1);
            ultimo = fatti;
            ++riferiti;
        });
        EXPECT_EQ(riferiti, attesi);
        // No row but the list's own headers is written or taken away.
        EXPECT_EQ(righeAltrui(), altrui);
        return Testate();
    }
};

TEST_F(GRID20Ricostruzione, TheBulkRebuildGivesTheHeadersOfTheSteps) {
    Carriere();
    const struct {
        const char* modo;
        QDate decorrenza;
    } casi[] = {{"A", QDate(2000, 5, 30)}, {"B", QDate(2003, 1, 1)}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.modo);
        a.userDB().Execute("DELETE FROM TGenerica WHERE StCode1 = 'ModoLIQ'");
        a.userDB().Execute("INSERT INTO TGenerica (StCode1, Alpha) VALUES ('ModoLIQ', ?)", {QString::fromLatin1(c.modo)});
        const V passi = PerPassi(c.decorrenza);
        int riferiti = 0;
        const V blocco = InBlocco(c.decorrenza, riferiti);
        EXPECT_GT(passi.size(), 25u);
        EXPECT_EQ(blocco, passi);
    }
}

}  // namespace
