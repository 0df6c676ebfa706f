// Rows that are one per key, written for the first time by several
// computers at once over the server: a setting of the office (TGenerica),
// a setting of the server's PERS, and the printed state of a settlement.
// Each computer writes them at once, round after round, each round new
// keys; in the end every key has one row, not one per computer. Each also
// sends a settlement of its own to the collection every round: every
// submission takes a number of its own, the next free one.
#include "forms/InvioLIQ.h"
#include "forms/PreparaLIQ.h"
#include "frame/Servizio.h"
#include "inps/SupportoComputer.h"
#include "staff/EstrazioneLIQ.h"
#include "staff/FamiglieLavoro.h"
#include "staff/SupportoAnagrafe.h"
#include "support/ComputerFigli.h"
#include "support/ProvaLunga.h"

#include <cstdio>

namespace {

using namespace ArchivioCampione;

QString Chiave(int giro) { return QStringLiteral("PROVACHIAVE%1").arg(giro); }
QDate Inizio(int giro) { return QDate(2010, 1, 1).addDays(giro); }
// The staff member whose settlements computer `i` sends.
int Inviante(int i) { return 91000 + i; }

// One computer of the server: every round writes the round's keys.
class ChiaviFiglio : public AnagrafeFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("LIQ_FIGLIO_CHIAVI") != QLatin1String("1")) GTEST_SKIP() << "run only as a second process";
        attivo_ = true;
        senzaCampione = true;
        AnagrafeFixture::SetUp();
        computer_.Collega(env());
    }
    void TearDown() override {
        if (!attivo_) return;
        computer_.Scollega(env());
        AnagrafeFixture::TearDown();
    }
    bool attivo_ = false;
    ComputerFiglio computer_;
};

TEST_F(ChiaviFiglio, Scrive) {
    const int volte = qEnvironmentVariableIntValue("LIQ_FIGLIO_VOLTE");
    const QString io = qEnvironmentVariable("LIQ_FIGLIO_INDICE");
    // The settlements whose form each round prints, as the settlement
    // choice leaves their headers in the work archive.
    for (const int kodip : {kNeri, Inviante(io.toInt())}) {
        for (int giro = 0; giro < volte; ++giro) {
            RigaLIQ t;
            t.FLIK = FamiglieLavoro::CasoLiquidazioni;
            t.Kodip = kodip;
            t.TREK = QStringLiteral("LIQ");
            t.NumVox = giro + 1;
            t.DX1 = Inizio(giro);
            t.DX2 = Inizio(giro).addDays(30);
            TabellaLIQ(lavoro()).Aggiungi(t);
        }
    }
    // The settlement choice of the sending staff member's record.
    VistaProva vistaScheda, vistaScelta;
    Mask scheda(&vistaScheda);
    scheda.Data().Add(QStringLiteral("Kodip"), Inviante(io.toInt()));
    vistaScelta.genitore = &scheda;
    Mask scelta(&vistaScelta);
    ComputerFigli::PrimaDelVia();
    for (int giro = 0; giro < volte; ++giro) {
        Servizio::ScriviTGenerica(Chiave(giro), QStringLiteral("computer ") + io);
        PGLibreria::ScriviPers(Chiave(giro), QStringLiteral("computer ") + io);
        PreparaLIQ::SegnaModuloStampato(utente(), lavoro(), kNeri, giro + 1);
        InvioLIQ::RegistraInvio(scelta, giro + 1);
    }
    EXPECT_TRUE(messaggi().empty());
}

class ServerChiaviConcorrenti : public SulServer<AnagrafeFixture> {};

TEST_F(ServerChiaviConcorrenti, FirstWritesAtOnceMakeOneRowPerKey) {
    const int volte = Ripetizioni(4, 40);
    const int computer = 4;
    ComputerFigli::Esegui(computer, QStringLiteral("ChiaviFiglio.Scrive"), [&](int i, QProcessEnvironment& e) {
        e.insert(QStringLiteral("LIQ_FIGLIO_CHIAVI"), QStringLiteral("1"));
        e.insert(QStringLiteral("LIQ_FIGLIO_SERVER"), QStringLiteral("1"));
        e.insert(QStringLiteral("LIQ_FIGLIO_VOLTE"), QString::number(volte));
        e.insert(QStringLiteral("LIQ_FIGLIO_INDICE"), QString::number(i));
    });
    auto procedura = ServerProva::Connetti("PRGPAX");
    auto controllo = ServerProva::Connetti("Varnelo");
    const QString stampato = PreparaLIQ::CampoStampato(utente());
    for (int giro = 0; giro < volte; ++giro) {
        SCOPED_TRACE(giro);
        EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"TGenerica\" WHERE stcode1 = ?", {Chiave(giro)}).toInt(), 1);
        EXPECT_EQ(controllo->Scalare("SELECT count(*) FROM \"PERS\" WHERE \"Kod\" = ?", {Chiave(giro)}).toInt(), 1);
        EXPECT_EQ(procedura
                      ->Scalare("SELECT count(*) FROM \"LIQ\" WHERE kodip = ? AND trek = ? AND CAST(dx1 AS date) = CAST(? AS date)",
                                {kNeri, stampato, Inizio(giro).toString(Qt::ISODate)})
                      .toInt(),
                  1);
    }
    // Every submission reported done is in the collection once, under a
    // number of its own.
    EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"LIQinviati\" WHERE trek = 'LIQ'").toInt(), computer * volte);
    EXPECT_EQ(procedura->Scalare("SELECT count(DISTINCT numvox) FROM \"LIQinviati\" WHERE trek = 'LIQ'").toInt(), computer * volte);
    EXPECT_EQ(procedura->Scalare("SELECT count(DISTINCT (kodip, dx1)) FROM \"LIQinviati\" WHERE trek = 'LIQ'").toInt(),
              computer * volte);
    EXPECT_EQ(procedura->Scalare("SELECT max(numvox) FROM \"LIQinviati\"").toInt(), computer * volte);
    EXPECT_EQ(procedura->Scalare("SELECT count(*) FROM \"LIQ\" WHERE kodip >= ? AND trek = ?", {Inviante(0), PreparaLIQ::CampoInviato(utente())})
                  .toInt(),
              computer * volte);
}

}  // namespace
