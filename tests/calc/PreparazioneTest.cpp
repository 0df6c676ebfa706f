// The preparation driver on the work archive: month rows and their
// amounts, absence month rows, the month loop, reruns, and what a failure
// leaves behind. Cases are written straight into family 2 of the work
// archive, priced from the sample pay tables (level 7, band 0: 2005
// January 1310, February to December 1340).
#include "calc/Preparazione.h"

#include "calc/ModuloImporti.h"
#include "fixtures/ArchivioCampione.h"
#include "frame/ZEF.h"
#include "platform/Dao.h"
#include "staff/DataTesto.h"
#include "staff/EstrazioneLIQ.h"
#include "support/RadiceTemporanea.h"
#include "support/Registratore.h"

#include <gtest/gtest.h>

namespace {

using namespace ArchivioCampione;
using Filtro = TabellaLIQ::Filtro;
using Ordine = TabellaLIQ::Ordine;

// Test dates are written as dd/MM/yyyy text and parsed through DataTesto::Leggi.
QDate D(const char* t) { return DataTesto::Leggi(QString::fromLatin1(t)); }

class PreparazioneDriver : public ::testing::Test {
protected:
    Archivi a;
    Registratore messaggi;

    // A new table object is built over the same work archive on each call, so it holds no state
    // between steps.
    TabellaLIQ liq() { return TabellaLIQ(a.dbLIQ()); }

    // This writes a settlement header: family 2, kind "LIQ", with the settlement's dates.
    // Preparing a number without one fails, as ASettlementWithoutHeader shows.
    void Testata(int n, const char* dal, const char* al) {
        RigaLIQ r;
        r.FLIK = 2;
        r.TREK = "LIQ";
        r.NumVox = n;
        r.DX1 = D(dal);
        r.DX2 = D(al);
        liq().Aggiungi(r);
    }
    // The defaults (18 hours, qualification "D7", level "7") are priced by the sample tables. kd5
    // selects the seniority band and a non-zero kd6 replaces the table amount, as
    // MonthAmountsFromTheTablesOrTheServicesOwnAmount checks.
    void Servizio(int n, const char* dal, const char* al, double ore = 18, const char* qualifica = "D7",
                      const char* livello = "7", double kd5 = 0, double kd6 = 0) {
        RigaLIQ r;
        r.FLIK = 2;
        r.TREK = "Serv";
        r.NumVox = n;
        r.DX1 = D(dal);
        r.DX2 = D(al);
        r.Ore = ore;
        r.S2 = QString::fromLatin1(livello);
        r.S3 = QString::fromLatin1(qualifica);
        r.KD5 = kd5;
        r.KD6 = kd6;
        liq().Aggiungi(r);
    }
    // Absence rows carry no settlement number. A null end date leaves DX2 null, and preparation
    // reads that as a single day.
    void Assenza(const char* dal, const char* al, const char* codice) {
        RigaLIQ r;
        r.FLIK = 2;
        r.TREK = "Ass";
        r.DX1 = D(dal);
        if (al) r.DX2 = D(al);
        r.S1 = QString::fromLatin1(codice);
        liq().Aggiungi(r);
    }

    // The overload with explicit archives is used here. PreparazioneAmbiente covers the one that
    // uses the run's own archives.
    bool Prepara(int n) { return Preparazione::RilevazioneDati(a.userDB(), a.dbLIQ(), n); }

    std::vector<RigaLIQ> Righe(const QString& tipo) { return liq().Seleziona(Filtro().flik(3).trek(tipo), Ordine{"DX1"}); }

    static QString Periodo(const RigaLIQ& r) { return DataTesto::Italiana(r.DX1) + "-" + DataTesto::Italiana(r.DX2); }
    QStringList Periodi(const QString& tipo) {
        QStringList v;
        for (const RigaLIQ& r : Righe(tipo)) v << Periodo(r);
        return v;
    }

    // Every row of the work archive, every column, in stored order.
    QStringList Archivio() {
        QStringList v;
        // Ordering by rowid gives write order. A rerun that wrote the same rows in another order
        // would compare unequal.
        auto rs = a.dbLIQ().OpenRecordset("SELECT * FROM LIQ ORDER BY rowid");
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList campi;
            for (int i = 0; i < rs->FieldCount(); ++i) {
                if (rs->NomeCampo(i).startsWith("liq__")) continue;
                const QVariant c = rs->Campo(i);
                campi << (Dao::IsNull(c) ? QStringLiteral("NULL") : c.toString());
            }
            v << campi.join('|');
        }
        return v;
    }
};

// ---------------------------------------------------------------------------
// Month rows

TEST_F(PreparazioneDriver, ServicesAreClippedToTheSettlementAndCutIntoMonths) {
    // Only the first three services belong to settlement 1. The 15/01–10/03 service is clipped to
    // 01/02 and split at month end. The service ending 01/02 keeps a single day, the one ending
    // 31/01 drops out, and settlement 2's service is ignored.
    Testata(1, "01/02/2005", "31/12/2005");
    Servizio(1, "15/01/2005", "10/03/2005");
    Servizio(1, "01/12/2004", "01/02/2005");   // touches the settlement on its first day
    Servizio(1, "01/12/2004", "31/01/2005");   // ends the day before
    Servizio(2, "01/02/2005", "28/02/2005");   // another settlement
    ASSERT_TRUE(Prepara(1));
    EXPECT_EQ(Periodi("Mese"), QStringList({"01/02/2005-01/02/2005", "01/02/2005-28/02/2005", "01/03/2005-10/03/2005"}));

    // The full February row is priced at 1340, the February 2005 base. KD2 is zero because there
    // is no IIS from 2003 on, and a "D7" service is marked "XX" in S4.
    const RigaLIQ m = Righe("Mese")[1];
    EXPECT_EQ(m.FLIK, 3);
    EXPECT_EQ(m.NumVox, 1);
    EXPECT_EQ(m.Ore, 18);
    EXPECT_EQ(m.S2, "7");
    EXPECT_EQ(m.S3, "D7");
    EXPECT_EQ(m.S4, "XX");
    EXPECT_EQ(m.Nota, "");
    EXPECT_EQ(m.KD1, 1340);
    EXPECT_EQ(m.KD2, 0);
    EXPECT_EQ(m.KD3, 0);
    EXPECT_FALSE(m.S1.has_value());
    EXPECT_EQ(m.KB1, 0);
    EXPECT_EQ(m.KB2, 0);
}

// The overlapping services are cut separately. February and March each get a 24-hour row and a
// 6-hour row, covering only the days of the short service.
TEST_F(PreparazioneDriver, ConcurrentServicesGiveAMonthRowEach) {
    Testata(1, "01/01/2010", "31/03/2010");
    Servizio(1, "01/01/2010", "31/03/2010", 24, "D2", "6E");
    Servizio(1, "15/02/2010", "15/03/2010", 6, "D2", "6E");
    ASSERT_TRUE(Prepara(1));
    EXPECT_EQ(Periodi("Mese"), QStringList({"01/01/2010-31/01/2010", "01/02/2010-28/02/2010", "15/02/2010-28/02/2010",
                                            "01/03/2010-31/03/2010", "01/03/2010-15/03/2010"}));
    // The 6-hour rows are exactly those starting on the 15th (15/02–28/02) or ending on it
    // (01/03–15/03). Every other row has 24 hours.
    for (const RigaLIQ& m : Righe("Mese")) EXPECT_EQ(m.Ore, m.DX1.day() == 1 && m.DX2.day() != 15 ? 24 : 6) << Periodo(m).toStdString();
}

// The month rows span 10/03 to 20/05. "05" starts before that span and is cut to 10/03, and "V" is
// cut to 20/05. The January absence falls outside entirely, and "01" is split at the end of March.
TEST_F(PreparazioneDriver, AbsencesAreCutIntoMonthsWithinTheSpanOfTheMonthRows) {
    Testata(1, "01/03/2005", "31/05/2005");
    Servizio(1, "10/03/2005", "20/05/2005");
    Assenza("20/03/2005", "05/04/2005", "01");
    Assenza("01/03/2005", "12/03/2005", "05");   // starts before the first month row
    Assenza("18/05/2005", "30/05/2005", "V");    // ends after the last
    Assenza("02/04/2005", nullptr, "09");       // no end: one day
    Assenza("01/01/2005", "31/01/2005", "01");   // outside
    ASSERT_TRUE(Prepara(1));
    QStringList v;
    // No order is requested, so the list follows write order. The two pieces of an absence that
    // crosses a month end come out next to each other.
    for (const RigaLIQ& r : liq().Seleziona(Filtro().flik(3).trek("Assenza"))) v << Periodo(r) + " " + r.S1.value_or("NULL");
    EXPECT_EQ(v, QStringList({"20/03/2005-31/03/2005 01", "01/04/2005-05/04/2005 01", "10/03/2005-12/03/2005 05",
                              "18/05/2005-20/05/2005 V", "02/04/2005-02/04/2005 09"}));
    // Unlike month rows, which carry Nota "", absence rows are written with the settlement number
    // and leave S4 and Nota null.
    const RigaLIQ r = liq().Prima(Filtro().flik(3).trek("Assenza")).value();
    EXPECT_EQ(r.NumVox, 1);
    EXPECT_FALSE(r.S4.has_value());
    EXPECT_FALSE(r.Nota.has_value());
}

TEST_F(PreparazioneDriver, TheSpanOfTheMonthsEndsWithTheLatestService) {
    // In the last month a short concurrent service starts after the yearly
    // one and ends before it: an absence after its end is still an absence.
    Testata(1, "01/03/2005", "31/05/2005");
    Servizio(1, "01/03/2005", "31/05/2005");
    Servizio(1, "10/05/2005", "15/05/2005", 6);
    Assenza("20/05/2005", "25/05/2005", "01");
    // The yearly service runs to 31/05, so the span reaches the end of May even though the later
    // short service ends on the 15th. The absence from the 20th is still kept.
    ASSERT_TRUE(Prepara(1));
    EXPECT_EQ(Periodi("Assenza"), QStringList({"20/05/2005-25/05/2005"}));
    // Righe orders by start date, so the last "Retr" row is May's summary.
    const RigaLIQ maggio = Righe("Retr").back();
    EXPECT_EQ(maggio.KD6, 6);
    EXPECT_EQ(maggio.S1, "01");
}

TEST_F(PreparazioneDriver, MonthAmountsFromTheTablesOrTheServicesOwnAmount) {
    struct Caso {
        const char* nome;
        double kd5, kd6;
        double kd1;
    };
    // March 2005: ParCCNL_2005 Importo4/12 of level 7 = 1290 + band index + 50.
    const Caso casi[] = {
        {"own amount to the cent", 0, 1234.567, 1234.57},
        {"2 years: band 0", 2, 0, 1340},
        {"3 years: band 3", 3, 0, 1341},
        {"35.5 years: band 35", 35.5, 0, 1346},
        {"34.9 years: band 28", 34.9, 0, 1345},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // The archive is emptied for each case, so the single month row read at index 0 belongs to
        // that case.
        a.dbLIQ().Execute("DELETE FROM LIQ");
        Testata(1, "01/03/2005", "31/03/2005");
        Servizio(1, "01/03/2005", "31/03/2005", 18, "D7", "7", c.kd5, c.kd6);
        ASSERT_TRUE(Prepara(1));
        const RigaLIQ m = Righe("Mese").at(0);
        // An own amount is kept to the cent, so 1234.567 gives 1234.57. KD5 and KD6 pass to the
        // month row unchanged.
        EXPECT_DOUBLE_EQ(m.KD1, c.kd1);
        EXPECT_EQ(m.KD5, c.kd5);
        EXPECT_EQ(m.KD6, c.kd6);
    }
}

// The rows are December 2002 and January 2003 from the first service, then two January 2006 rows.
// The fixed KD3 amount of 64.5 goes to the "XX" row, and the group-6 "S6" service gets 0 and "SB".
TEST_F(PreparazioneDriver, IISAndKD3OfTheMonthRows) {
    Testata(1, "01/12/2002", "31/01/2006");
    Servizio(1, "01/12/2002", "31/01/2003", 18, "D7", "7");
    Servizio(1, "01/01/2006", "31/01/2006", 36, "A4", "4");
    Servizio(1, "01/01/2006", "31/01/2006", 18, "S6", "4");   // group 6: no fixed amount
    ASSERT_TRUE(Prepara(1));
    const auto m = Righe("Mese");
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].KD2, 540);   // IIS7 in 2002
    EXPECT_EQ(m[1].KD2, 0);     // none from 2003
    EXPECT_EQ(m[2].KD3, 64.5);
    EXPECT_EQ(m[2].S4, "XX");
    EXPECT_EQ(m[3].KD3, 0);
    EXPECT_EQ(m[3].S4, "SB");
}

// Six D7 months plus one group-6 January give 7 rows. Each KD4 is one twelfth of a monthly base.
TEST_F(PreparazioneDriver, ThirteenthShareFromTheYearsLatestMonthOrFromItsOwn) {
    Testata(1, "01/01/2005", "30/06/2005");
    Servizio(1, "01/01/2005", "30/06/2005");                    // January 1310, then 1340
    Servizio(1, "01/01/2005", "31/01/2005", 18, "S6", "7");    // group 6
    ASSERT_TRUE(Prepara(1));
    const auto m = Righe("Mese");
    ASSERT_EQ(m.size(), 7u);
    for (const RigaLIQ& r : m) {
        SCOPED_TRACE(Periodo(r).toStdString() + " " + r.S4.value_or("").toStdString());
        // "XX" rows take June's 1340; the group-6 January its own 1310.
        EXPECT_DOUBLE_EQ(r.KD4, r.S4 == "SB" ? 1310.0 / 12 : 1340.0 / 12);
    }
}

// ---------------------------------------------------------------------------
// Month loop

TEST_F(PreparazioneDriver, AMonthWithoutServiceDoesNotEndTheMonthLoop) {
    // March has no service. April and May must still get their periods and summaries, so there are
    // four of each.
    Testata(1, "01/01/2005", "31/05/2005");
    Servizio(1, "01/01/2005", "28/02/2005");
    Servizio(1, "01/04/2005", "31/05/2005");
    ASSERT_TRUE(Prepara(1));
    EXPECT_EQ(Periodi("Retr"), QStringList({"01/01/2005-31/01/2005", "01/02/2005-28/02/2005", "01/04/2005-30/04/2005",
                                            "01/05/2005-31/05/2005"}));
    EXPECT_EQ(Periodi("Invio").size(), 4);
    // Nothing of the per-day stage stays behind.
    EXPECT_EQ(liq().Conta(Filtro().trek("PX08").trek("PX08b")), 0);
}

TEST_F(PreparazioneDriver, ARerunGivesTheSameRowsAndAnotherSettlementReplacesThem) {
    Testata(1, "01/09/2005", "30/06/2006");
    Testata(2, "01/09/2006", "31/08/2007");
    Servizio(1, "01/09/2005", "30/06/2006");
    Servizio(1, "01/09/2005", "30/06/2006", 12, "D2", "6E");
    Servizio(2, "01/09/2006", "31/08/2007");
    Assenza("10/10/2005", "12/10/2005", "05");
    // Rows of the case's earlier work (its calculation, its O.P. rows) go;
    // the settlement list's header, another window's row, stays.
    a.dbLIQ().Execute("INSERT INTO LIQ (FLIK, TREK, NumVox) VALUES (4, 'STIPE', 1), (9999, 'LIQ', 1), (3, 'Retr', 5)");

    ASSERT_TRUE(Prepara(1));
    const QStringList prima = Archivio();
    ASSERT_TRUE(Prepara(1));
    // Two runs must leave the archive identical, including row order. Preparation therefore
    // removes its own earlier rows before writing again.
    EXPECT_EQ(Archivio(), prima);
    // Every row of family 3 or above belongs to settlement 1 after the run. The family-9999 row
    // also has NumVox 1, so it counts on both sides.
    EXPECT_EQ(liq().Conta(Filtro().flikDa(3).numVox(1)), liq().Conta(Filtro().flikDa(3)));
    EXPECT_EQ(liq().Conta(Filtro().flik(4)), 0);
    EXPECT_EQ(liq().Conta(Filtro().flik(9999)), 1);

    ASSERT_TRUE(Prepara(2));
    EXPECT_GT(liq().Conta(Filtro().flik(3)), 0);
    EXPECT_EQ(liq().Conta(Filtro().flik(3).numVox(2)), liq().Conta(Filtro().flik(3)));
    EXPECT_EQ(liq().Conta(Filtro().flik(9999)), 1);
    // Family 2 holds two headers, three services and one absence, which makes 6 rows.
    EXPECT_EQ(liq().Conta(Filtro().flik(2)), 6);   // the case itself is not touched
}

// A settlement with no service in its dates ends successfully and writes nothing. That includes
// the absence, since there are no month rows to clip it to.
TEST_F(PreparazioneDriver, ASettlementWithoutServiceInItsDatesWritesNothing) {
    Testata(1, "01/01/2005", "31/05/2005");
    Servizio(1, "01/01/2006", "31/01/2006");
    Assenza("10/01/2005", "12/01/2005", "05");
    ASSERT_TRUE(Prepara(1));
    EXPECT_EQ(liq().Conta(Filtro().flikDa(3)), 0);
    EXPECT_TRUE(messaggi.messaggi.empty());
}

// ---------------------------------------------------------------------------
// Failures: a message, and the work archive as it was

class PreparazioneFallita : public PreparazioneDriver {
protected:
    // A successful run comes first, so the snapshot holds real family-3 rows. The service is then
    // removed, and each case adds its own faulty one.
    void SetUp() override {
        Testata(1, "01/01/2005", "31/03/2005");
        Servizio(1, "01/01/2005", "31/03/2005");
        ASSERT_TRUE(Prepara(1));
        prima = SenzaServizi();
        a.dbLIQ().Execute("DELETE FROM LIQ WHERE TREK = 'Serv'");
    }
    // Every row but the services, which each case replaces.
    QStringList SenzaServizi() {
        QStringList v;
        for (const QString& r : Archivio())
            if (r.section('|', 2, 2) != "Serv") v << r;
        return v;
    }
    // A failure must return false and show exactly one "ERRORE" message containing each word. It
    // must leave every non-service row as the snapshot had it, with no transaction left open.
    void Fallisce(const QStringList& parole) {
        EXPECT_FALSE(Prepara(1));
        ASSERT_EQ(messaggi.messaggi.size(), 1u);
        const Sistema::Messaggio& m = messaggi.messaggi.front();
        EXPECT_EQ(m.titolo, "ERRORE");
        for (const QString& p : parole) EXPECT_TRUE(m.testo.contains(p)) << m.testo.toStdString();
        EXPECT_EQ(SenzaServizi(), prima);
        EXPECT_EQ(a.dbLIQ().LivelloTransazione(), 0);
    }
    QStringList prima;
};

TEST_F(PreparazioneFallita, AMissingPayTableRow) {
    Servizio(1, "01/01/2005", "31/03/2005", 18, "D7", "9");
    // Level "9" has no row in ParCCNL_2005. The message names the table and the quoted level.
    Fallisce({"ParCCNL_2005", "\"9\""});
}

TEST_F(PreparazioneFallita, AFailureInTheMonthLoopAfterRowsWereWritten) {
    // The archive refuses the third month's summary: the months before it
    // were written already, and go as well.
    a.dbLIQ().Execute("CREATE TRIGGER Pieno BEFORE INSERT ON LIQ WHEN NEW.TREK = 'Retr' AND NEW.DX1 >= '2005-03-01' "
                      "BEGIN SELECT RAISE(ABORT, 'archivio pieno'); END");
    Servizio(1, "01/01/2005", "31/03/2005");
    // The archive's refusal in the office's words; its own text in the log.
    QStringList registro;
    // A log sink is installed to capture the archive's own error text. The previous sink is
    // restored straight after the failing run.
    const Dao::RegistroGuasti vecchio = Dao::ImpostaRegistroGuasti([&](const QString& t) { registro << t; });
    Fallisce({"i dati sono in contrasto con quelli gia' presenti"});
    Dao::ImpostaRegistroGuasti(vecchio);
    ASSERT_EQ(messaggi.messaggi.size(), 1u);
    EXPECT_FALSE(messaggi.messaggi.front().testo.contains("archivio pieno")) << messaggi.messaggi.front().testo.toStdString();
    EXPECT_TRUE(registro.join("\n").contains("archivio pieno")) << registro.join("\n").toStdString();
}

TEST_F(PreparazioneFallita, AQualificationMissingFromTheQualificationTable) {
    Servizio(1, "01/01/2005", "31/03/2005", 18, "ZZ", "7");
    Fallisce({"ZZ", "XTabQual"});
}

TEST_F(PreparazioneFallita, AServiceWithoutQualification) {
    Servizio(1, "01/01/2005", "31/03/2005", 18, "", "7");
    // An empty qualification is reported with the service's start date, so the user can find the
    // row.
    Fallisce({"qualifica", "01/01/2005"});
}

TEST_F(PreparazioneFallita, ASettlementWithoutHeader) {
    Servizio(3, "01/01/2005", "31/03/2005");
    // Settlement 3 has a service but no header. The message mentions the missing header and
    // nothing is written.
    EXPECT_FALSE(Preparazione::RilevazioneDati(a.userDB(), a.dbLIQ(), 3));
    ASSERT_EQ(messaggi.messaggi.size(), 1u);
    EXPECT_TRUE(messaggi.messaggi.front().testo.contains("testata")) << messaggi.messaggi.front().testo.toStdString();
    EXPECT_EQ(SenzaServizi(), prima);
}

// ---------------------------------------------------------------------------
// The run's archives and the wait notice

TEST(PreparazioneAmbiente, RunsOnTheRunsArchivesBehindTheWaitNotice) {
    // RadiceTemporanea supplies a temporary root. Archivi built on it are the run's archives,
    // which the overloads without archive arguments use.
    RadiceTemporanea radice;
    Archivi a(radice);
    Registratore messaggi;
    QStringList avvisi;
    // The notice's start and stop are captured as text. The previous handler is restored at the
    // end.
    const ZEF::Gestore vecchio = ZEF::ImpostaGestore(
        {[&](const QString& t, const QString& m) { avvisi << "start " + t + " " + m; }, [&] { avvisi << "stop"; }});

    ScriviRigheLavoro(a.dbLIQ(), kGalli);
    EstrazioneLIQ::EstraiServizi(kGalli, Livello(kGalli), Qualifica(kGalli));
    // Preparing settlement 3 of Galli gives a single month summary. The notice opens with its
    // title and text and closes once.
    EXPECT_TRUE(Preparazione::RilevazioneDati(kGalli, 3));
    EXPECT_EQ(TabellaLIQ(a.dbLIQ()).Conta(Filtro().flik(3).trek("Retr")), 1);
    EXPECT_EQ(avvisi, QStringList({"start ATTENDERE è in corso la fase di rilevazione dei dati!", "stop"}));

    // A failure closes the notice before its message.
    avvisi.clear();
    EXPECT_FALSE(Preparazione::RilevazioneDati(kGalli, 1));   // no header: settlement 1 was too short
    // Even on failure the notice gets exactly one start and one stop, and only one message is
    // shown.
    EXPECT_EQ(avvisi.size(), 2);
    EXPECT_EQ(avvisi.back(), "stop");
    EXPECT_EQ(messaggi.messaggi.size(), 1u);
    ZEF::ImpostaGestore(vecchio);
}

}  // namespace
