// The settlement state kinds by mode, the label of a settlement's row, the
// reduced-hours check of a prepared settlement and the monthly amount of a
// period's own pay; with them the mode readers they rest on.
#include "forms/PreparaLIQ.h"

#include "fixtures/ArchivioCampione.h"
#include "frame/Servizio.h"
#include "support/RadiceTemporanea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace ArchivioCampione;

// Leaves exactly one TGenerica row for the key, since the old one is deleted first; a null alpha
// stores a row without a value.
void Imposta(Dao::Database& db, const char* chiave, const QVariant& alpha) {
    db.Execute("DELETE FROM TGenerica WHERE StCode1 = ?", {QString::fromLatin1(chiave)});
    db.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha, Numero, Help) VALUES (?, '(a) modo', ?, 0, 'x')",
               {QString::fromLatin1(chiave), alpha});
}

// Each pass rewrites the mode on the same open database, so a value remembered from an earlier
// call would fail the next case. Only "A" and what reads as "A" give kinds without a suffix; every
// other mode adds "2".
TEST(PreparaLIQ, StateKindsFollowTheModeReadAtEveryCall) {
    Archivi a;
    auto& u = a.userDB();
    struct Caso { const char* nome; QVariant alpha; bool riga; const char* modo; const char* suffisso; };
    const Caso casi[] = {
        {"no row", QVariant(), false, "A", ""},
        {"mode A", QStringLiteral("A"), true, "A", ""},
        {"mode C reads as A", QStringLiteral("C"), true, "A", ""},
        {"a row without a value", QVariant(), true, "A", ""},
        {"mode B", QStringLiteral("B"), true, "B", "2"},
        {"a small a is another mode", QStringLiteral("a"), true, "a", "2"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // Clearing first makes the "no row" case truly rowless after a pass that wrote one.
        u.Execute("DELETE FROM TGenerica WHERE StCode1 = 'ModoLIQ'");
        if (c.riga) Imposta(u, "ModoLIQ", c.alpha);
        EXPECT_EQ(Servizio::LeggiModoLIQ(u), c.modo);
        const QString s = QString::fromLatin1(c.suffisso);
        EXPECT_EQ(PreparaLIQ::CampoStampato(u), "Stampato" + s);
        EXPECT_EQ(PreparaLIQ::CampoInviato(u), "Inviato" + s);
        EXPECT_EQ(PreparaLIQ::CampoTrasmesso(u), "Trasmesso" + s);
    }
}

// Only the exact upper-case "SI" turns the option on; no row, "NO" and "si" all leave it off.
TEST(PreparaLIQ, PaymentOption) {
    Archivi a;
    auto& u = a.userDB();
    EXPECT_FALSE(Servizio::LeggiModoPag(u));
    Imposta(u, "ModoPag", QStringLiteral("SI"));
    EXPECT_TRUE(Servizio::LeggiModoPag(u));
    Imposta(u, "ModoPag", QStringLiteral("NO"));
    EXPECT_FALSE(Servizio::LeggiModoPag(u));
    Imposta(u, "ModoPag", QStringLiteral("si"));
    EXPECT_FALSE(Servizio::LeggiModoPag(u));
}

// With no database passed, both readers take the user database of the run's environment, the one
// Archivi set up on the temporary root.
TEST(PreparaLIQ, KindsFromTheRunsUserDatabase) {
    RadiceTemporanea radice;
    Archivi a(radice);
    Imposta(a.userDB(), "ModoLIQ", QStringLiteral("B"));
    EXPECT_EQ(PreparaLIQ::CampoInviato(), "Inviato2");
    EXPECT_EQ(Servizio::LeggiModoLIQ(), "B");
}

TEST(PreparaLIQ, LabelOfTheSettlementsRow) {
    std::map<QString, QVariant> campi{{"T1", 2}, {"T2", QString("5")}, {"T7", 9}, {"T8", 9}, {"T9", QString("")},
                                      {"T15", 14}};
    // Names not in the map answer a null QVariant. The text "5" in T2 still matches the value 5,
    // and 9, held by both T7 and T8, gives T7.
    const auto campo = [&](const QString& nome) { return campi.count(nome) ? campi[nome] : QVariant(); };
    EXPECT_EQ(PreparaLIQ::EtichettaVoce(9, campo), "ET7");
    EXPECT_EQ(PreparaLIQ::EtichettaVoce(5, campo), "ET2");
    EXPECT_EQ(PreparaLIQ::EtichettaVoce(14, campo), "ET15");
    EXPECT_EQ(PreparaLIQ::EtichettaVoce(3, campo), "ET1");   // held by no field
}

TEST(PreparaLIQ, ReducedHoursCheckOnTheMonthSummaries) {
    Archivi a;
    // Each summary is a LIQ row with FLIK 3 and TREK 'Retr' carrying its hours.
    auto summary = [&](double ore) {
        a.dbLIQ().Execute("INSERT INTO LIQ (FLIK, TREK, NumVox, Ore) VALUES (3, 'Retr', 1, ?)", {ore});
    };
    // A3 has 36 weekly hours, D7 18.
    EXPECT_FALSE(PreparaLIQ::ControlloOreRidotte(a.userDB(), a.dbLIQ(), "A3"));   // no summary
    summary(36);
    summary(36);
    // Two 36-hour summaries equal A3's hours, so A3 is not reduced. An 18-hour summary makes A3
    // reduced, while none of 36, 36 and 18 falls below D7's 18.
    EXPECT_FALSE(PreparaLIQ::ControlloOreRidotte(a.userDB(), a.dbLIQ(), "A3"));
    summary(18);
    EXPECT_TRUE(PreparaLIQ::ControlloOreRidotte(a.userDB(), a.dbLIQ(), "A3"));
    EXPECT_FALSE(PreparaLIQ::ControlloOreRidotte(a.userDB(), a.dbLIQ(), "D7"));
    // A month summary of mixed hours carries 0 hours: it counts as reduced.
    summary(0);
    EXPECT_TRUE(PreparaLIQ::ControlloOreRidotte(a.userDB(), a.dbLIQ(), "D7"));
}

TEST(PreparaLIQ, MonthlyAmountOfAPeriodsOwnPay) {
    struct Caso { const char* data; double importo; double atteso; };
    // From 2002 an amount up to 5000 counts as monthly, and one above is divided by 12 (5000.01
    // gives 416.6675). On 31/12/2001 10,000,000 still stands as it is. A date that does not parse
    // leaves the amount unchanged.
    const Caso casi[] = {
        {"15/03/2006", 0, 0},
        {"15/03/2006", 5000, 5000},
        {"15/03/2006", 5000.01, 5000.01 / 12},
        {"15/03/2006", 24000.004, 2000},               // brought to the cent first
        {"31/12/2001", 5000.01, 5000.01},              // lire years: a monthly figure
        {"31/12/2001", 10000000, 10000000},
        {"31/12/2001", 24000000, 2000000},
        {"01/01/2002", 24000, 2000},
        {"non e' una data", 24000, 24000},
        {"", 0, 0},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.data) + " " + std::to_string(c.importo));
        EXPECT_DOUBLE_EQ(PreparaLIQ::ImportoMensile(QString::fromLatin1(c.data), c.importo), c.atteso);
    }
    // The date overload follows the same rule: 6000 in 2006 gives 500 a month, and an invalid date
    // leaves 6000.
    EXPECT_DOUBLE_EQ(PreparaLIQ::ImportoMensile(QDate(2006, 1, 1), 6000), 500);
    EXPECT_DOUBLE_EQ(PreparaLIQ::ImportoMensile(QDate(), 6000), 6000);
}

}  // namespace
