// The INPS main mask's manual-period masks as children of a parent that
// passes the staff code: mask 26 (service periods, kind "M") and mask 23
// (absence periods, kind "A"), their load, save, answer to the parent, the
// hours fallback, the refusals and the rows beyond the grid.
#include "inps/Mask026.h"
#include "calc/GRID20.h"
#include "calc/Preparazione.h"
#include "staff/ModuloAssenze.h"

#include "inps/SupportoPeriodi.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using ArchivioCampione::kBianchi;
using ArchivioCampione::kNeri;
using ArchivioCampione::kRossi;
using ArchivioCampione::kVerdi;
using Mask026::CampoServizio;
using ModuloAssenze::CampoAssenza;

class PeriodiINPS : public FinestrePeriodi {
protected:
    void StradaServizioTardivo();
};

TEST_F(PeriodiINPS, ServiceMaskLoadsTheStaffMembersPeriodsByFirstDay) {
    // Stored out of date order on purpose.
    utente().Execute("UPDATE LIQ SET DX1 = '1995-09-01', DX2 = '1996-06-30', KB1 = 2 WHERE Kodip = ? AND TREK = 'M' AND NumVox = 4",
                     {kNeri});
    Mask& m = Figlia(26, kNeri);
    EXPECT_EQ(Testo(m, "KODIP"), QString::number(kNeri));
    EXPECT_FALSE(m.StrText("KODIP")->Visible());
    EXPECT_EQ(Testo(m, CampoServizio(1, 1)), "01/09/1995");
    EXPECT_EQ(Testo(m, CampoServizio(1, 5)), "NO");   // KB1 2 is not 1
    EXPECT_EQ(Testo(m, CampoServizio(2, 1)), "01/09/1996");
    EXPECT_EQ(Testo(m, CampoServizio(2, 2)), "30/06/1997");
    EXPECT_EQ(Mask::ParseNumberText(Testo(m, CampoServizio(2, 3))), 18);
    EXPECT_EQ(Testo(m, CampoServizio(2, 4)), "Liceo Galilei");
    EXPECT_EQ(Testo(m, CampoServizio(2, 5)), "SI");
    EXPECT_EQ(Testo(m, CampoServizio(2, 6)), "D7");
    EXPECT_EQ(Testo(m, CampoServizio(2, 7)), "7");
    EXPECT_EQ(Testo(m, CampoServizio(5, 1)), "");
    EXPECT_TRUE(messaggi().empty());
}

TEST_F(PeriodiINPS, ServiceSaveKeepsTheFilledRowsInMaskOrderAndAnswersTheParent) {
    Mask& m = Figlia(26, kRossi);
    SvuotaServizi(m);
    Servizio(m, 1, "01/09/2012", "30/06/2013", 18, "Supplenza", "SI", "D7", "7");
    Servizio(m, 3, "01/09/2011", "30/06/2012", 9, "Spezzone", "NO");
    Servizio(m, 7, "01/02/2013", "", 12, "", "");
    m.SetStrFast(CampoServizio(5, 2), "30/06/2013");   // no first day: dropped with its other fields
    suoni.clear();
    Customs::EseguiCustom(m, 473);
    EXPECT_FALSE(m.ExitError);
    EXPECT_EQ(Risposta("Mask26"), "SI");
    EXPECT_FALSE(figlieViste.back()->scaricata);   // stays open
    EXPECT_TRUE(suoni.isEmpty());

    const auto r = Righe(kRossi, "M");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].NumVox, 1);
    EXPECT_EQ(DataTesto::Italiana(r[0].DX1), "01/09/2012");
    EXPECT_EQ(r[0].KB1, 1);
    EXPECT_EQ(TestoOVuoto(r[0].Nota), "Supplenza@D7$7");
    EXPECT_EQ(r[1].NumVox, 2);
    EXPECT_EQ(r[1].Ore, 9);
    EXPECT_EQ(r[1].KB1, 0);
    EXPECT_EQ(TestoOVuoto(r[1].Nota), "Spezzone");
    EXPECT_EQ(r[2].NumVox, 3);
    EXPECT_FALSE(r[2].DX2.isValid());
    EXPECT_EQ(r[2].KB1, 0);   // an empty "/5" is not "SI"
    // The staff member's own rows, as the staff record writes them.
    for (const RigaLIQ& x : r) EXPECT_EQ(x.FLIK, 0);
    // Saved, and the periods the INPS forms leave out are told.
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_TRUE(messaggi()[0].testo.contains("righe 3, 7 non hanno SI nella colonna \"INPS?\"")) << messaggi()[0].testo.toStdString();
    stampa.registratore.messaggi.clear();

    // Reopened: rows 1..3 by first day.
    Mask& n = Figlia(26, kRossi);
    EXPECT_EQ(Testo(n, CampoServizio(1, 1)), "01/09/2011");
    EXPECT_EQ(Testo(n, CampoServizio(2, 1)), "01/09/2012");
    EXPECT_EQ(Testo(n, CampoServizio(3, 1)), "01/02/2013");
    EXPECT_EQ(Testo(n, CampoServizio(4, 1)), "");

    // All rows emptied: every "M" row goes, and the parent still hears it.
    genitore->Data().Clear();
    SvuotaServizi(n);
    Customs::EseguiCustom(n, 473);
    EXPECT_TRUE(Righe(kRossi, "M").empty());
    EXPECT_EQ(Risposta("Mask26"), "SI");
}

// One set of periods: a period typed in mask 26 is a row of the staff
// record's grid, one typed in the staff record shows in mask 26; the INPS
// flag set in mask 26 survives the staff record's save, and a save of
// either mask that changes nothing writes nothing different.
TEST_F(PeriodiINPS, BothMasksKeepOneSetOfPeriodsAndEachOthersValues) {
    const auto istantanea = [&] {
        QStringList v;
        utente().Scorri("SELECT rowid, * FROM LIQ WHERE Kodip = ? AND TREK = 'M' ORDER BY rowid", {kNeri},
                        [&](const std::vector<QVariant>& r) {
                            QStringList c;
                            for (const QVariant& x : r) c << (Dao::IsNull(x) ? QStringLiteral("NULL") : x.toString());
                            v << c.join('|');
                        });
        return v;
    };
    Mask& m = Figlia(26, kNeri);
    ASSERT_EQ(Testo(m, CampoServizio(2, 1)), "01/09/1997");
    m.SetStrFast(CampoServizio(2, 5), "NO");   // left out of the INPS forms
    Servizio(m, 5, "01/09/2010", "30/06/2011", 18, "Supplenza", "SI", "D7", "7");
    Customs::EseguiCustom(m, 473);
    ASSERT_EQ(messaggi().size(), 1u);   // the period without "SI" is told
    stampa.registratore.messaggi.clear();
    ASSERT_EQ(Righe(kNeri, "M").size(), 5u);

    auto scheda = Scheda(kNeri, vista);
    EXPECT_EQ(Testo(*scheda, Cella('M', 2, 1)), "01/09/1997");
    EXPECT_EQ(Testo(*scheda, Cella('M', 5, 1)), "01/09/2010");
    EXPECT_EQ(Testo(*scheda, Cella('M', 5, 2)), "30/06/2011");
    EXPECT_EQ(Testo(*scheda, Cella('M', 5, 4)), "Supplenza");
    EXPECT_EQ(Testo(*scheda, Cella('M', 5, 6)), "D7");
    EXPECT_EQ(Testo(*scheda, Cella('M', 6, 1)), "");
    // Saved as loaded: not a value changes, the INPS flag included.
    Tasto(*scheda, kF9);   // the first save composes the registry's description
    ASSERT_EQ(scheda->Level(), 1);
    const QStringList prima = istantanea();
    scheda = Scheda(kNeri, vista);
    Tasto(*scheda, kF9);
    ASSERT_EQ(scheda->Level(), 1);
    EXPECT_EQ(istantanea(), prima);

    // A period typed in the staff record and another's note edited there.
    scheda = Scheda(kNeri, vista);
    scheda->SetStrFast(Cella('M', 6, 1), "01/09/2011");
    scheda->SetStrFast(Cella('M', 6, 2), "30/06/2012");
    scheda->SetStrFast(Cella('M', 6, 3), 18);
    scheda->SetStrFast(Cella('M', 2, 4), "Liceo Galilei sede");
    Tasto(*scheda, kF9);
    ASSERT_EQ(scheda->Level(), 1);
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    std::map<QString, int> inps;
    for (const RigaLIQ& r : Righe(kNeri, "M")) inps[DataTesto::Italiana(r.DX1)] = r.KB1;
    EXPECT_EQ(inps, (std::map<QString, int>{{"01/09/1996", 1},
                                            {"01/09/1997", 0},   // kept through the staff record's save
                                            {"01/09/1998", 1},
                                            {"01/09/1999", 1},
                                            {"01/09/2010", 1},
                                            {"01/09/2011", 1}}));   // new to the record: counted

    Mask& n = Figlia(26, kNeri);
    EXPECT_EQ(Testo(n, CampoServizio(2, 4)), "Liceo Galilei sede");
    EXPECT_EQ(Testo(n, CampoServizio(2, 5)), "NO");
    EXPECT_EQ(Testo(n, CampoServizio(6, 1)), "01/09/2011");
    EXPECT_EQ(Testo(n, CampoServizio(6, 5)), "SI");
    // Mask 26 saved as loaded: the staff record's seniority, pay and
    // contract kind stay on their periods, every row where it was.
    const QStringList dopo = istantanea();
    Customs::EseguiCustom(n, 473);
    EXPECT_EQ(istantanea(), dopo);
}

// A period removed and another typed in the same save: the new one is a
// new row with the table's defaults, never the removed one's row with its
// seniority, pay or INPS flag; in either mask.
TEST_F(PeriodiINPS, APeriodTypedAnewStartsCleanInEitherMask) {
    Mask& m = Figlia(26, kNeri);
    Servizio(m, 2, "", "");   // 1997-1998 goes (seniority 6, pay 24,000,000)
    Servizio(m, 5, "01/09/2010", "30/06/2011", 18, "Supplenza", "SI");
    Customs::EseguiCustom(m, 473);
    auto nuova = [&](const char* dal) {
        for (const RigaLIQ& r : Righe(kNeri, "M"))
            if (DataTesto::Italiana(r.DX1) == QLatin1String(dal)) return r;
        ADD_FAILURE() << dal << " not saved";
        return RigaLIQ{};
    };
    ASSERT_EQ(Righe(kNeri, "M").size(), 4u);
    RigaLIQ r = nuova("01/09/2010");
    EXPECT_EQ(r.KD5, 0);
    EXPECT_EQ(r.KD6, 0);
    EXPECT_FALSE(r.CCA.has_value());
    EXPECT_FALSE(r.AreaSIDI.has_value());
    EXPECT_EQ(r.KB1, 1);
    EXPECT_EQ(nuova("01/09/1998").KD5, 7) << "the others keep their own";

    // The staff record: a period the INPS forms leave out is removed and
    // another typed into an empty line; the new one is counted, with
    // nothing of the removed row.
    utente().Execute("UPDATE LIQ SET KB1 = 0, KD1 = 3 WHERE Kodip = ? AND TREK = 'M' AND DX1 = '1998-09-01'", {kNeri});
    auto scheda = Scheda(kNeri, vista);
    ASSERT_EQ(Testo(*scheda, Cella('M', 2, 1)), "01/09/1998");
    SvuotaLineaScheda(*scheda, 2);
    scheda->SetStrFast(Cella('M', 5, 1), "01/09/2012");
    scheda->SetStrFast(Cella('M', 5, 2), "30/06/2013");
    scheda->SetStrFast(Cella('M', 5, 3), 18);
    Tasto(*scheda, kF9);
    ASSERT_EQ(scheda->Level(), 1);
    ASSERT_EQ(Righe(kNeri, "M").size(), 4u);
    r = nuova("01/09/2012");
    EXPECT_EQ(r.KB1, 1);
    EXPECT_EQ(r.KD1, 0);
    EXPECT_EQ(r.KD5, 0);
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ WHERE Kodip = ? AND TREK = 'M' AND DX1 = '1998-09-01'", {kNeri}).toInt(), 0);
}

// A staff member whose last service was typed only in mask 26: the staff
// record's confirmation makes a settlement of it, the settlement's months
// reach its end, and the settlement list has it. Stand-alone and over the
// server.
void PeriodiINPS::StradaServizioTardivo() {
    Mask& m = Figlia(26, kNeri);
    Servizio(m, 5, "01/09/2010", "30/06/2011", 18, "Supplenza", "SI", "D7", "7");
    Customs::EseguiCustom(m, 473);
    ASSERT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();

    auto scheda = Scheda(kNeri, vista);
    EXPECT_EQ(Testo(*scheda, Cella('M', 5, 1)), "01/09/2010");
    Tasto(*scheda, kF10);
    Mask& scelta = AnagrafeFixture::Figlia();
    Esegui(scelta);
    EXPECT_EQ(Testo(scelta, "Nota1"), "Settembre 1998 - Agosto 2001");
    EXPECT_EQ(Testo(scelta, "Nota2"), "Settembre 2010 - Giugno 2011");
    const int numero = scelta.StrFast("T2").toInt();
    ASSERT_GT(numero, 0);
    ASSERT_TRUE(Preparazione::RilevazioneDati(utente(), lavoro(), numero));
    QStringList mesi;
    for (const RigaLIQ& r : TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().trek("Mese").numVox(numero), {"DX1"}))
        mesi << r.DX1.toString("MM/yyyy");
    ASSERT_FALSE(mesi.isEmpty());
    EXPECT_EQ(mesi.front(), "09/2010");
    EXPECT_EQ(mesi.back(), "06/2011");

    GRID20 lista;
    lista.RicostruisciServizi();
    QStringList gruppi;
    for (const RigaLIQ& t : TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().flik(9999).kodip(kNeri), {"NumVox"}))
        gruppi << DataTesto::Italiana(t.DX1) + "-" + DataTesto::Italiana(t.DX2);
    EXPECT_TRUE(gruppi.contains("01/09/2010-30/06/2011")) << gruppi.join(", ").toStdString();
}

TEST_F(PeriodiINPS, ALateServiceTypedOnlyInMask26MakesItsSettlement) { StradaServizioTardivo(); }

TEST_F(PeriodiINPS, ServiceHoursFallBackOnTheQualificationThenOnTheRegistryLevel) {
    utente().Execute("UPDATE Anagrafe SET Livello = '6' WHERE Codice = ?", {kVerdi});
    struct Caso {
        int kodip;   // registry level: Rossi "7", Bianchi "6E", Verdi "6" (set above), Neri "7"
        QVariant ore;
        const char* qualifica;
        double attese;
    };
    const Caso casi[] = {
        {kRossi, 0, "", 18},       {kVerdi, 0, "", 18},      {kBianchi, 0, "", 36},   // "6E" does not end in 6
        {kRossi, 0, "ZZ", 36},     // a qualification XTabQual lacks: 36 whatever the level
        {kBianchi, 0, "S6", 18},   // the qualification's area 7
        {kBianchi, 0, "D1", 25},   {kRossi, 24, "D1", 24},    // typed hours stand
        {kRossi, "abc", "", 18},   // no number reads 0
    };
    for (const Caso& c : casi) {
        Mask& m = Figlia(26, c.kodip);
        SvuotaServizi(m);
        Servizio(m, 1, "01/09/2012", "30/06/2013", c.ore, "", "SI", c.qualifica);
        Customs::EseguiCustom(m, 473);
        const auto r = Righe(c.kodip, "M");
        ASSERT_EQ(r.size(), 1u) << c.kodip << c.qualifica;
        EXPECT_EQ(r[0].Ore, c.attese) << c.kodip << " " << c.qualifica << " " << c.ore.toString().toStdString();
    }
}

TEST_F(PeriodiINPS, AReusedServiceRowKeepsItsOwnExtraColumns) {
    // Neri's rows carry the staff record's seniority (KD5) and amount (KD6),
    // which this mask does not show: they stay with their own period when
    // a period among them is removed and the others are edited.
    std::map<QString, std::pair<double, double>> prima;
    for (const RigaLIQ& r : Righe(kNeri, "M")) prima[DataTesto::Italiana(r.DX1)] = {r.KD5, r.KD6};
    ASSERT_EQ(prima.size(), 4u);

    Mask& m = Figlia(26, kNeri);
    Servizio(m, 2, "", "");   // the second period goes
    m.SetStrFast(CampoServizio(3, 3), 12);
    Customs::EseguiCustom(m, 473);

    const auto r = Righe(kNeri, "M");
    ASSERT_EQ(r.size(), 3u);
    for (const RigaLIQ& x : r) {
        const QString dal = DataTesto::Italiana(x.DX1);
        ASSERT_TRUE(prima.count(dal)) << dal.toStdString();
        EXPECT_EQ(x.KD5, prima[dal].first) << dal.toStdString();
        EXPECT_EQ(x.KD6, prima[dal].second) << dal.toStdString();
        EXPECT_EQ(TestoOVuoto(x.CCA), "NO");
    }
    EXPECT_EQ(DataTesto::Italiana(r[0].DX1), "01/09/1996");
    EXPECT_EQ(DataTesto::Italiana(r[1].DX1), "01/09/1998");
    EXPECT_EQ(r[1].Ore, 12);
}

TEST_F(PeriodiINPS, WithoutAStaffMemberBothMasksRefuseAndWriteNothing) {
    const int prima = utente().Scalare("SELECT COUNT(*) FROM LIQ").toInt();
    for (const int numero : {26, 23}) {
        for (const std::optional<int> kodip : {std::optional<int>{}, std::optional<int>{0}}) {
            stampa.registratore.messaggi.clear();
            Mask& m = Figlia(numero, kodip);
            ASSERT_EQ(messaggi().size(), 1u) << numero;
            EXPECT_EQ(messaggi()[0].testo, QString::fromUtf8(Mask026::kNessunDipendente));
            if (numero == 26) Servizio(m, 1, "01/09/2012", "30/06/2013");
            else Assenza(m, 1, "01/10/2012", "02/10/2012", "F");
            Customs::EseguiCustom(m, numero == 26 ? 473 : 464);
            EXPECT_TRUE(m.ExitError) << numero;
            EXPECT_EQ(messaggi().size(), 2u) << numero;
            EXPECT_EQ(Risposta(numero == 26 ? "Mask26" : "Mask23"), "") << numero;
            EXPECT_FALSE(figlieViste.back()->scaricata);
        }
    }
    EXPECT_EQ(utente().Scalare("SELECT COUNT(*) FROM LIQ").toInt(), prima);
}

TEST_F(PeriodiINPS, AbsenceMaskLoadsChecksAndReplacesTheRows) {
    utente().Execute("INSERT INTO XTabAssenze (StCode1, StDesc, Aliq) VALUES ('0', 'Codice zero', 0)");
    Mask& m = Figlia(23, kNeri);
    EXPECT_EQ(Testo(m, CampoAssenza(1, 1)), "10/01/1999");
    EXPECT_EQ(Testo(m, CampoAssenza(1, 2)), "20/01/1999");
    EXPECT_EQ(Testo(m, CampoAssenza(1, 3)), "02");
    EXPECT_EQ(Testo(m, CampoAssenza(1, 4)), "Congedo");
    EXPECT_EQ(Testo(m, CampoAssenza(2, 1)), "03/02/2000");

    // A faulty row: the message of the check, nothing deleted, the mask open.
    Assenza(m, 3, "28/12/2012", "03/01/2013", "F");
    Customs::EseguiCustom(m, 464);
    EXPECT_TRUE(m.ExitError);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].testo, QString::fromUtf8(ModuloAssenze::kAnniDiversi));
    EXPECT_EQ(Righe(kNeri, "A").size(), 2u);
    EXPECT_FALSE(figlieViste.back()->scaricata);
    EXPECT_EQ(Risposta("Mask23"), "");

    // Mended: one day standing for the other, code "0" stored as "V".
    Assenza(m, 1, "", "", "", "");
    Assenza(m, 2, "05/03/2012", "", "F", "mattina");
    Assenza(m, 3, "", "07/03/2012", "0");
    Assenza(m, 5, "01/02/2012", "02/02/2012", "01");
    suoni.clear();
    Customs::EseguiCustom(m, 464);
    EXPECT_FALSE(m.ExitError);
    EXPECT_EQ(Risposta("Mask23"), "SI");
    EXPECT_EQ(suoni, QStringList{"Registra.wav"});
    EXPECT_TRUE(figlieViste.back()->scaricata);

    // Stored in mask order.
    const auto r = TabellaLIQ(utente()).Seleziona(TabellaLIQ::Filtro().kodip(kNeri).trek("A"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(DataTesto::Italiana(r[0].DX1) + "-" + DataTesto::Italiana(r[0].DX2), "05/03/2012-05/03/2012");
    EXPECT_EQ(TestoOVuoto(r[0].S1), "F");
    EXPECT_EQ(TestoOVuoto(r[0].Nota), "mattina");
    EXPECT_EQ(DataTesto::Italiana(r[1].DX1) + "-" + DataTesto::Italiana(r[1].DX2), "07/03/2012-07/03/2012");
    EXPECT_EQ(TestoOVuoto(r[1].S1), "V");
    EXPECT_EQ(DataTesto::Italiana(r[2].DX1), "01/02/2012");
    EXPECT_EQ(TestoOVuoto(r[2].S1), "01");
}

TEST_F(PeriodiINPS, RowsBeyondEitherGridAreNeverLostByASave) {
    Dao::InTransazione(utente(), [&] {
        for (int i = 0; i < Mask026::RigheServizi + 1; ++i)
            utente().Execute("INSERT INTO LIQ (Kodip, TREK, NumVox, DX1, DX2, Ore) VALUES (?, 'M', ?, ?, ?, 18)",
                             {kVerdi, i + 1, QDate(1990, 1, 1).addDays(i * 3).toString(Qt::ISODate),
                              QDate(1990, 1, 1).addDays(i * 3 + 1).toString(Qt::ISODate)});
        for (int i = 0; i < Mask026::RigheAssenze + 1; ++i)
            utente().Execute("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, S1) VALUES (?, 'A', ?, ?, 'F')",
                             {kVerdi, QDate(2012, 1, 2).addDays(i).toString(Qt::ISODate), QDate(2012, 1, 2).addDays(i).toString(Qt::ISODate)});
    });

    for (const int numero : {26, 23}) {
        stampa.registratore.messaggi.clear();
        Mask& m = Figlia(numero, kVerdi);
        ASSERT_EQ(messaggi().size(), 1u) << numero;   // told at the load
        EXPECT_EQ(messaggi()[0].titolo, "ATTENZIONE");
        Customs::EseguiCustom(m, numero == 26 ? 473 : 464);
        EXPECT_TRUE(m.ExitError) << numero;
        EXPECT_EQ(messaggi().size(), 2u) << numero;
        EXPECT_FALSE(figlieViste.back()->scaricata);
    }
    EXPECT_EQ(Righe(kVerdi, "M").size(), size_t(Mask026::RigheServizi + 1));
    EXPECT_EQ(Righe(kVerdi, "A").size(), size_t(Mask026::RigheAssenze + 1));
    EXPECT_EQ(Risposta("Mask26"), "");
}

TEST_F(PeriodiINPS, FramesOfBothMasks) {
    Mask& m26 = Figlia(26, kNeri);
    Customs::EseguiCustom(m26, 475);
    ASSERT_GE(m26.MaskBoxDrawing().size(), 2u);
    const auto& a = m26.MaskBoxDrawing()[m26.MaskBoxDrawing().size() - 2];
    const auto& b = m26.MaskBoxDrawing().back();
    EXPECT_EQ(std::vector<int>({a.Left, a.Top, a.Right, a.Bottom, a.Edge}), std::vector<int>({5, 5, 680, 30, 10}));
    EXPECT_EQ(std::vector<int>({b.Left, b.Top, b.Right, b.Bottom, b.Edge}), std::vector<int>({5, 31, 680, 425, 10}));

    Mask& m23 = Figlia(23, kNeri);
    Customs::EseguiCustom(m23, 478);
    const auto& c = m23.MaskBoxDrawing()[m23.MaskBoxDrawing().size() - 2];
    const auto& d = m23.MaskBoxDrawing().back();
    EXPECT_EQ(std::vector<int>({c.Left, c.Top, c.Right, c.Bottom}), std::vector<int>({5, 5, 680, 35}));
    EXPECT_EQ(std::vector<int>({d.Left, d.Top, d.Right, d.Bottom}), std::vector<int>({5, 36, 680, 425}));
}

// The same over the server: the sample there through the program's
// set-up, the user database the linked one.
class ServerPeriodiINPS : public PeriodiINPS {
protected:
    void SetUp() override {
        RICHIEDE_SERVER();
        pronto_ = true;
        sulServer = true;
        PeriodiINPS::SetUp();
    }
    void TearDown() override {
        if (pronto_) PeriodiINPS::TearDown();
    }
    bool pronto_ = false;
};

TEST_F(ServerPeriodiINPS, ALateServiceTypedOnlyInMask26MakesItsSettlement) { StradaServizioTardivo(); }

}  // namespace
