// The pages of the settlement form filled from settlements of the sample
// salary archive (and from month rows written for the case), compared with
// the values worked out by hand, field by field, on a strict form engine:
// every name the form writes must be on the shipped template.
#include "SupportoStampaLIQ.h"

namespace {

using namespace ArchivioCampione;

class StampaLIQTest : public StampaLIQFixture {
protected:
    // Page 1 of a settlement prepared beforehand, on a freshly loaded form.
    ValoriPagina Pagina1(int numero) {
        // Each call starts from a new loaded context, so the cases of a loop do not carry form
        // state from one call into the next.
        auto c = Caricato();
        StampaLIQ::StampaPagina1(c, numero);
        return Pagina(1);
    }
    // Page 2 (the pay tables) and the pension-fund total it hands back.
    ValoriPagina Pagina2(int numero, double* op = nullptr) {
        auto c = Caricato();
        // Only the month rows (TREK "Retr") reach page 2, and DX1 is passed as the second argument
        // of the selection. Service, absence and manual rows stay out.
        const auto retr = TabellaLIQ(lavoro()).Seleziona(TabellaLIQ::Filtro().trek("Retr"), {"DX1"});
        // -1 is never a real total. A caller that gets -1 back through op knows the print step
        // left the total untouched, which it could not tell apart from a plain zero.
        double totale = -1;
        StampaLIQ::StampaQuadroRetribuzioni(c, retr, numero, totale);
        // op is optional: most tests only read the page, and they pass nothing.
        if (op) *op = totale;
        return Pagina(2);
    }
    // Pages 3 to 6 with the given pension-fund total.
    ValoriPagina Pagine3a6(int numero, double op) {
        auto c = Caricato();
        StampaLIQ::StampaDecesso(c, numero);
        StampaLIQ::StampaPagamento(c, numero);
        // Page 6 receives the pension-fund total as an argument rather than printing page 2 first.
        // Tests can therefore feed any amount, such as 1234.5 or 0, straight to it.
        StampaLIQ::StampaPagina6(c, numero, op);
        ValoriPagina v;
        // Pages 3 to 6 are read back into one map, so the tests expect their field names not to
        // clash across these pages.
        for (int p = 3; p <= 6; ++p) v.merge(Pagina(p));
        return v;
    }
    ValoriPagina Pagina7(int numero) {
        auto c = Caricato();
        StampaLIQ::StampaCertificatoServizio(c, numero);
        return Pagina(7);
    }
    // The text a page raises when it refuses the form.
    template <class F>
    QString Rifiuto(F&& pagina) {
        // Returns the text of a ModuloNonCompilabile thrown by the callable. An empty string means
        // the page was filled, so a test that checks contains() on it fails. Exceptions of any
        // other type pass through.
        try {
            pagina();
        } catch (const StampaLIQ::ModuloNonCompilabile& e) {
            return e.Testo();
        }
        return QString();
    }
    // Adds a service row (TREK "Serv", FLIK 2) for the current person. It carries the given span,
    // the weekly hours in Ore and the qualification code in S3. Dates arrive as dd/MM/yyyy text
    // and are parsed before being stored in the column format.
    void Servizio(int numero, const char* dal, const char* al, double ore, const char* qualifica = "D7") {
        lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, S2, S3) VALUES (?, 2, 'Serv', ?, ?, ?, ?, '7', ?)",
                         {Persona(), numero, DataTesto::PerColonna(DataTesto::Leggi(QString::fromLatin1(dal))),
                          DataTesto::PerColonna(DataTesto::Leggi(QString::fromLatin1(al))), ore, QString::fromLatin1(qualifica)});
    }
    void Assenza(const QDate& dal, const QDate& al) {
        // Adds an absence row with code "01" in S1. A null QDate for the end is stored as given;
        // the last absence test relies on this.
        lavoro().Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, DX1, DX2, S1) VALUES (?, 2, 'Ass', ?, ?, '01')",
                         {Persona(), DataTesto::PerColonna(dal), DataTesto::PerColonna(al)});
    }
    // Builds an expected amount cell: the text right-aligned to width 9 plus one trailing space,
    // ten characters in all. For example, I("432,27") is three blanks, the amount and a blank, and
    // I("") is ten blanks, which is how an empty amount cell reads.
    static QString I(const char* importo) { return QString::fromLatin1(importo).rightJustified(9) + ' '; }
};

// ---- The template and the engine -------------------------------------------------

TEST_F(StampaLIQTest, TheTemplateHoldsSevenPagesWithEveryFieldAndTellsNamesApartByCase) {
    // Each test loads the shipped template from the PEF folder of the environment.
    ASSERT_TRUE(modulo.CaricaModello(env().CartellaPEF + "LIQ.bmd"));
    EXPECT_EQ(modulo.PagineCaricate(), 7);
    // campi holds one entry per page, so index 2 is page 3.
    ASSERT_EQ(campi.size(), 7u);
    EXPECT_TRUE(campi[2].isEmpty()) << "page 3 has no variable field";
    // The lines each variable part offers, and no more.
    for (const char* nome : {"g17a", "g17b", "q40", "q40q", "DAL33", "Q33", "Dic2d", "t12b", "tot2"})
        EXPECT_TRUE(modulo.ScriviCampo(nome, "x")) << nome;
    // One step past each limit is refused, as is a name the template never had. This is where the
    // limits of 17 absence lines, 40 middle years and 33 certificate lines that the later tests
    // rely on come from.
    for (const char* nome : {"g18a", "q41", "DAL34", "Q34", "inesistente"}) EXPECT_FALSE(modulo.ScriviCampo(nome, "x")) << nome;
    // "q1" (a middle year of page 2) and "Q1" (a certificate line of page
    // 7) are two fields; strictness also refuses a name in another case.
    ASSERT_TRUE(modulo.ScriviCampo("q1", "2003"));
    ASSERT_TRUE(modulo.ScriviCampo("Q1", "Docente"));
    EXPECT_EQ(modulo.LeggiCampo("q1"), "2003");
    EXPECT_EQ(modulo.LeggiCampo("Q1"), "Docente");
    // The template names this field "Gen1a", so the strict engine refuses the lower-case spelling.
    EXPECT_FALSE(modulo.ScriviCampo("gen1a", "x"));
    // With strictness off, a name in another case is matched to its single field instead of
    // creating a new one. Page 2 then still holds exactly one "Gen1a".
    modulo.ImpostaRigoroso(false);
    EXPECT_TRUE(modulo.ScriviCampo("gen1a", "  1.000,00 "));
    EXPECT_EQ(modulo.LeggiCampo("Gen1a"), "  1.000,00 ") << "a name in another case still reaches its only field";
    EXPECT_EQ(Pagina(2).count("Gen1a"), 1u);
}

// ---- Page 1 ----------------------------------------------------------------------------

TEST_F(StampaLIQTest, PageOneOfTheSecondaryTeacher) {
    Prepara(kRossi, 1);
    // CodiceLIQ is 1 because the sample has no mode B. e1/e2 and e3/e4 both give the service span.
    // f1 and f2 split the ten months from September to June into months and whole years. The g
    // lines hold the two absences of October.
    EXPECT_EQ(Pagina1(1), (ValoriPagina{
                              {"CodiceLIQ", "1"},
                              {"a1", "Pisa"},
                              {"a2", Riempito("ROSSI MARIO", 30)},
                              {"a4", "VIA ROMA 1"},
                              {"a5", "00100 ROMA (RM)"},
                              {"b1", "Istituto Galileo Galilei"},
                              {"b2", "5012345"},
                              {"b3", "80001234567"},
                              {"b4", "Via Roma 1"},
                              {"b5", "PI"},
                              {"c1", "ROSSI"},
                              {"c2", "MARIO"},
                              {"c3", "12/03/1970"},
                              {"c4", "ROMA"},
                              {"c5", "RM"},
                              {"c6", "RSSMRA70C12H501C"},
                              {"c7", "Docente scuola secondaria (ex livello 7)"},
                              {"d1", "ROMA"},
                              {"d2", "RM"},
                              {"d3", "VIA ROMA 1"},
                              {"CAP", "00100"},
                              {"TP1", "X"},
                              {"e1", "01/09/2005"},
                              {"e2", "30/06/2006"},
                              {"X2b", "X"},
                              {"X3", "X"},
                              {"e3", "01/09/2005"},
                              {"e4", "30/06/2006"},
                              {"f1", "10"},
                              {"f2", "0"},
                              {"g1a", "10/10/2005"},
                              {"g1b", "12/10/2005"},
                              {"g2a", "25/10/2005"},
                              {"g2b", "25/10/2005"},
                          }));
}

TEST_F(StampaLIQTest, PageOneOfOtherStaffAndTheirAbsencesWithinTheServiceSpan) {
    // ATA staff: another area of the qualification, and the absence of May
    // falls after the end of the service.
    Prepara(kVerdi, 1);
    // ATA staff tick X2 instead of X2b, and their qualification text comes from the A.T.A. area.
    // f1 is 4 because the span from 08/01 to 15/04/2018 touches January to April.
    const ValoriPagina v = Pagina1(1);
    EXPECT_EQ(v.at("c7"), "Area della funzione A.T.A. supplente (ex livello 3)");
    EXPECT_EQ(v.count("X2"), 1u);
    EXPECT_EQ(v.count("X2b"), 0u);
    const ValoriPagina periodi{{"e1", "08/01/2018"}, {"e2", "15/04/2018"}, {"e3", "08/01/2018"}, {"e4", "15/04/2018"},
                               {"f1", "4"},          {"f2", "0"},          {"g1a", "05/03/2018"}, {"g1b", "06/03/2018"},
                               {"g2a", "25/03/2018"}, {"g2b", "31/03/2018"}};
    // "(unset)" keeps a missing field apart from one that is expected to be written empty.
    for (const auto& [nome, testo] : periodi) EXPECT_EQ(v.count(nome) ? v.at(nome) : "(unset)", testo) << nome.toStdString();
    // No third absence line: the May absence lies after the service ends on 15/04, so it is left
    // out.
    EXPECT_EQ(v.count("g3a"), 0u);
}

TEST_F(StampaLIQTest, PageOneCodeNameAddressCauseAndHours) {
    Prepara(kRossi, 1);
    // One page-1 case: record fields to override with Dato, the mode row to write, and the fields
    // that must then read as given.
    struct Caso {
        const char* descrizione;
        std::vector<std::pair<QString, QString>> dati;
        QString modo;   // null: no mode row
        ValoriPagina attesi;
    };
    const QString nomeLungo = "DELLA GHERARDESCA SANTACROCE MARIA ADDOLORATA";
    const QString nomeTriplo = "BARTOLOMEOVICH DELLA GHERARDESCA SANTACROCE DI SAN GIOVANNI ROTONDO MARIA";
    // Only mode B yields CodiceLIQ 2; mode A, mode C and a missing mode row all give 1. A name
    // over 30 characters wraps at a word boundary into a3, and anything beyond two lines is
    // dropped. In the third case the first line stops after 20 characters because adding the next
    // word would reach 32; the second line is 29 characters, and the next word would pass 30. A
    // blank postal code leaves only the town in a5.
    const std::vector<Caso> casi = {
        {"mode B", {}, "B", {{"CodiceLIQ", "2"}}},
        {"mode A", {}, "A", {{"CodiceLIQ", "1"}}},
        {"no mode row", {}, QString(), {{"CodiceLIQ", "1"}}},
        {"mode C reads as A", {}, "C", {{"CodiceLIQ", "1"}}},
        {"a name over 30 characters goes on", {{"Nome", nomeLungo}}, "A",
         {{"a2", Riempito("DELLA GHERARDESCA SANTACROCE", 30)}, {"a3", Riempito("MARIA ADDOLORATA", 30)}}},
        {"a third line is dropped", {{"Nome", nomeTriplo}}, "A",
         {{"a2", Riempito("BARTOLOMEOVICH DELLA", 30)}, {"a3", Riempito("GHERARDESCA SANTACROCE DI SAN", 30)}}},
        {"no postal code, no province", {{"CAP", "  "}, {"ProvRes", ""}}, "A", {{"a5", "ROMA"}, {"d2", ""}}},
        {"cause A", {{"CESS", "A"}}, "A", {{"TP1", "X"}}},
        {"cause B", {{"CESS", "B"}}, "A", {{"TP2", "X"}}},
        {"cause C", {{"CESS", "C"}}, "A", {{"TP3", "X"}}},
        {"cause D", {{"CESS", "D"}}, "A", {{"TP4", "X"}}},
        {"cause E", {{"CESS", "E"}}, "A", {{"TP5", "X"}}},
        {"cause F", {{"CESS", "F"}}, "A", {{"TP6", "X"}}},
        {"cause G ticks the first box", {{"CESS", "G"}, {"CESS1", "altro"}}, "A", {{"TP1", "X"}}},
        {"no level", {{"Livello", ""}}, "A", {{"c7", "Docente scuola secondaria"}}},
        {"birth date typed short", {{"DataNascita", "5/3/70"}}, "A", {{"c3", "05/03/1970"}}},
    };
    // Each case first reloads the person's record with Scheda and only then applies its own
    // overrides, so one case's changes do not reach the next.
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.descrizione);
        Scheda(kRossi);
        for (const auto& [k, v] : caso.dati) Dato(k, v);
        // Per the field comment, a null mode means no mode row, the case the third entry checks.
        Modo(caso.modo);
        const ValoriPagina v = Pagina1(1);
        for (const auto& [nome, testo] : caso.attesi)
            EXPECT_EQ(v.count(nome) ? v.at(nome) : QString(), testo) << nome.toStdString();
        // Exactly one cause box and one box of each pair.
        int caselle = 0;
        for (int i = 1; i <= 6; ++i) caselle += static_cast<int>(v.count(QStringLiteral("TP%1").arg(i)));
        EXPECT_EQ(caselle, 1);
        EXPECT_EQ(v.count("X2") + v.count("X2b"), 1u);
        EXPECT_EQ(v.count("X3") + v.count("X4"), 1u);
    }

    // A month with fewer weekly hours than the qualification's 18 ticks
    // the reduced-hours box.
    MesiRetr(1, {{"01/09/2005", "30/09/2005"}, {"01/10/2005", "31/10/2005", 1000, 0, 0, 0, 12, 12}});
    const ValoriPagina v = Pagina1(1);
    EXPECT_EQ(v.count("X4"), 1u);
    EXPECT_EQ(v.count("X3"), 0u);
}

TEST_F(StampaLIQTest, PaySpanInMonthsAndYears) {
    Prepara(kRossi, 1);
    // One pay span: its start and end as typed, and the expected months (f1) and whole years (f2).
    struct Caso {
        const char* dal;
        const char* al;
        const char* mesi;
        const char* anni;
    };
    // f1 counts the calendar months touched, modulo 12, and f2 the whole years. For example,
    // 01/09/2010 to 30/09/2011 touches 13 months, giving 1 month and 1 year, while 01/01/2001 to
    // 31/12/2004 touches 48, giving 0 and 4.
    const Caso casi[] = {
        {"01/09/2010", "31/08/2011", "12", "0"},   // 12 months
        {"01/09/2010", "30/09/2011", "1", "1"},    // 13
        {"01/09/2010", "31/08/2012", "0", "2"},    // 24
        {"05/09/2010", "20/09/2010", "1", "0"},    // within one month
        {"01/01/2001", "31/12/2004", "0", "4"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.al);
        // Only the first start and the last end count.
        MesiRetr(1, {{caso.dal, caso.dal}, {caso.al, caso.al}});
        const ValoriPagina v = Pagina1(1);
        EXPECT_EQ(v.at("e3"), caso.dal);
        EXPECT_EQ(v.at("e4"), caso.al);
        EXPECT_EQ(v.at("f1"), caso.mesi);
        EXPECT_EQ(v.at("f2"), caso.anni);
    }
    // A two-year settlement of the sample.
    Prepara(kCosta, 1);
    const ValoriPagina v = Pagina1(1);
    EXPECT_EQ(v.at("f1"), "0");
    EXPECT_EQ(v.at("f2"), "2");
}

TEST_F(StampaLIQTest, AbsencesOnePerLineUpTo17AndTwoToALineBeyond) {
    Prepara(kRossi, 1);   // service from 01/09/2005 to 30/06/2006
    // The sample absences are removed so that only the rows below are counted.
    lavoro().Execute("DELETE FROM LIQ WHERE TREK = 'Ass'");
    const QDate inizio(2005, 9, 1), fine(2006, 6, 30);
    // The day before the span, its first and last day, and the day after.
    Assenza(inizio.addDays(-1), inizio);
    Assenza(inizio, inizio.addDays(1));
    Assenza(fine, fine);
    // Lies wholly after the span's end, so it is left out as well.
    Assenza(fine.addDays(1), fine.addDays(3));
    // 4 edge rows plus 13 single days in October make 17 rows, of which 15 fall within the span.
    for (int i = 0; i < 13; ++i) Assenza(QDate(2005, 10, 3 + i), QDate(2005, 10, 3 + i));   // 17 rows in all
    ValoriPagina v = Pagina1(1);
    ValoriPagina assenze;
    // Only the absence fields (names starting with g) are kept, two per line: a for the start and
    // b for the end.
    for (const auto& [n, t] : v)
        if (n.startsWith('g')) assenze[n] = t;
    ASSERT_EQ(assenze.size(), 30u) << "15 absences within the span, one per line";
    EXPECT_EQ(assenze.at("g1a"), "01/09/2005");
    EXPECT_EQ(assenze.at("g1b"), "02/09/2005");
    EXPECT_EQ(assenze.at("g2a"), "03/10/2005");
    EXPECT_EQ(assenze.at("g14b"), "15/10/2005");
    EXPECT_EQ(assenze.at("g15a"), "30/06/2006");
    EXPECT_EQ(assenze.at("g15b"), "30/06/2006");

    // An 18th row switches to the compact layout, even though it lies
    // outside the span and only 15 absences are listed.
    Assenza(QDate(2004, 1, 1), QDate(2004, 1, 1));
    v = Pagina1(1);
    assenze.clear();
    for (const auto& [n, t] : v)
        if (n.startsWith('g')) assenze[n] = t;
    EXPECT_EQ(assenze, (ValoriPagina{
                           {"g1a", "01/09/2005"}, {"g1b", "02/09/2005"}, {"g2a", "03/10/2005"}, {"g2b", "03/10/2005"},
                           {"g3a", "04/10/2005"}, {"g3b", "04/10/2005"}, {"g4a", "05/10/2005"}, {"g4b", "05/10/2005"},
                           {"g5a", "06/10/05-06/10/05"}, {"g5b", "07/10/05-07/10/05"},
                           {"g6a", "08/10/05-08/10/05"}, {"g6b", "09/10/05-09/10/05"},
                           {"g7a", "10/10/05-10/10/05"}, {"g7b", "11/10/05-11/10/05"},
                           {"g8a", "12/10/05-12/10/05"}, {"g8b", "13/10/05-13/10/05"},
                           {"g9a", "14/10/05-14/10/05"}, {"g9b", "15/10/05-15/10/05"},
                           {"g10a", "30/06/06-30/06/06"},
                       }));

    // The compact layout holds 30 absences; a 31st refuses the form.
    for (int i = 0; i < 15; ++i) Assenza(QDate(2006, 2, 1 + i), QDate(2006, 2, 1 + i));
    v = Pagina1(1);
    EXPECT_EQ(v.at("g17a"), "15/02/06-15/02/06");
    EXPECT_EQ(v.at("g17b"), "30/06/06-30/06/06");
    // A 31st absence with no end date is enough: the page refuses and reports the count.
    Assenza(QDate(2006, 3, 1), QDate());
    const QString rifiuto = Rifiuto([&] { Pagina1(1); });
    EXPECT_TRUE(rifiuto.contains("sono 31")) << rifiuto.toStdString();
}

TEST_F(StampaLIQTest, DescriptionAndGroupOfTheQualification) {
    // The codes and the description each should yield. Those not in the qualification table's
    // groups or areas fall back to "Docente supplente".
    const std::pair<const char*, const char*> casi[] = {
        {"D7", "Docente scuola secondaria"},
        {"D2", "Docente scuola primaria"},
        {"DI", "Insegnante tecnico-pratico"},             // group 2
        {"A3", "Area della funzione A.T.A. supplente"},
        {"A4", "Area della funzione A.T.A. supplente"},
        {"A5", "Area della funzione A.T.A. supplente"},
        {"S6", "Docente supplente"},                      // group 6, area 7
        {"XN", "Docente supplente"},                      // neither group nor area
    };
    for (const auto& [codice, testo] : casi) EXPECT_EQ(StampaLIQ::DescrizioneQualifica(utente(), codice), testo) << codice;
    // Group 3 takes its text from the area: area 1 yields the materna wording and area 2 the
    // elementare one.
    utente().Execute("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('M1', 'Materna', '1', '3'), ('E2', 'Elementare', '2', '3')");
    EXPECT_EQ(StampaLIQ::DescrizioneQualifica(utente(), "M1"), "Insegnante supplente di scuola materna");
    EXPECT_EQ(StampaLIQ::DescrizioneQualifica(utente(), "E2"), "Insegnante supplente di scuola elementare");
    // Only the teaching group counts as a teacher here. S6, despite its teacher-like description,
    // and the A.T.A. code A3 do not.
    EXPECT_TRUE(StampaLIQ::QualificaDocente(utente(), "DI"));
    EXPECT_FALSE(StampaLIQ::QualificaDocente(utente(), "S6"));
    EXPECT_FALSE(StampaLIQ::QualificaDocente(utente(), "A3"));
    // A code missing from the table refuses the form instead of printing a blank description.
    EXPECT_THROW(StampaLIQ::DescrizioneQualifica(utente(), "ZZ"), StampaLIQ::ModuloNonCompilabile);
}

// ---- Page 2 ----------------------------------------------------------------------------------

TEST_F(StampaLIQTest, PayTablesOfTwoYearsWithoutMiddleLines) {
    // Without item 510 nothing was withheld on the settlement's one
    // contract (runs 101 and 102 repeat it).
    utente().Execute("DELETE FROM Sviluppo WHERE NumVox = 510 AND Kodip = ?", {kRossi});
    // The settlement is prepared only after item 510 is removed, so that the withholding it would
    // carry is absent from this settlement.
    Prepara(kRossi, 1);
    double op = 0;
    const ValoriPagina v = Pagina2(1, &op);
    // op is the pension-fund amount not withheld. The same figure, with a decimal comma, appears
    // in the Nota text below.
    EXPECT_DOUBLE_EQ(op, 296.87);
    // September to December 2005, then January to June 2006 (the month
    // rows of tests/calc/golden/rossi.txt); the thirteenth-month share and
    // the enlarged total only in each year's last month: 2005 111.67 x 3 +
    // 97.26 = 432.27, 2006 118.33 x 6 = 709.98.
    const ValoriPagina attesi{
        {"2anno", "2005"},       {"2annob", "2006"},
        {"Set1a", I("1.340,00")}, {"Set1b", I("")}, {"Set1c", I("")}, {"Set1", I("1.340,00")},
        {"Set1m", " 18"},        {"Set1n", "18"}, {"Set1p", "30"},   {"t9a", "(2)"},
        {"Ott1a", I("1.167,09")}, {"Ott1", I("1.167,09")}, {"Ott1s", "4"}, {"Ott1q", "05"}, {"Ott1p", "31"},
        {"Dic1a", I("1.340,00")}, {"Dic1d", I("432,27")}, {"Dic1", I("1.772,27")},
        {"tot1a", I("5.187,09")}, {"tot1b", I("")}, {"tot1c", I("")}, {"tot1d", I("432,27")}, {"tot1", I("5.619,36")},
        {"Gen2a", I("1.420,00")}, {"Gen2c", I("164,00")}, {"Gen2", I("1.584,00")}, {"t1b", "(2)"},
        {"Giu2d", I("709,98")},  {"Giu2", I("2.293,98")}, {"t6b", "(2)"},
        {"tot2a", I("8.520,00")}, {"tot2c", I("984,00")}, {"tot2d", I("709,98")}, {"tot2", I("10.213,98")},
        {"Nota", "Il totale della trattenuta O.P. non operata sugli emolumenti ammonta ad Euro 296,87"},
        {"NotaBis", "Aggiornato ai C.C.N.L. 4/8/2011 e 13/3/2013, e I.V.C. messaggio MEF del 26/3/2010"},
    };
    // "(unset)" tells a missing field from one written as blanks, such as Set1b.
    for (const auto& [nome, testo] : attesi) EXPECT_EQ(v.count(nome) ? v.at(nome) : "(unset)", testo) << nome.toStdString();
    // Months outside the service (August 2005, July 2006) get no cells. The thirteenth-month cell
    // appears only in each year's last month, so Oct and Nov have no d cell. September has no
    // absences, so no s or q cell. No year lies between 2005 and 2006, so q1 is never written.
    for (const char* assente : {"Nov1d", "Ago1a", "Lug2a", "Ott1d", "Set1s", "Set1q", "t7b", "t8a", "q1"})
        EXPECT_EQ(v.count(assente), 0u) << assente;
    // Ten month rows of 10 fields or more, the two tables' totals, notes.
    EXPECT_EQ(Pagina(2, {"t"}).size(), 10u + 10u);
}

TEST_F(StampaLIQTest, PayTablesWithMiddleYears) {
    // Two years: 2017 and 2019 in tables, 2018 on one line.
    Prepara(kCosta, 1);
    // A span of three or more years puts its first and last years in the two tables and every year
    // between on a q line of its own.
    ValoriPagina v = Pagina2(1);
    EXPECT_EQ(v.at("2anno"), "2017");
    EXPECT_EQ(v.at("2annob"), "2019");
    // A q line holds the year, four amount cells, their total in x, the class in n and the paid
    // days in p. 2018 is paid all year, so p is 365.
    EXPECT_EQ(Pagina(2, {"q"}), (ValoriPagina{{"q1", "2018"},
                                              {"q1a", I("22.960,00")},
                                              {"q1b", I("")},
                                              {"q1c", I("1.814,96")},
                                              {"q1d", I("1.910,04")},
                                              {"q1x", I("26.685,00")},
                                              {"q1n", "36"},
                                              {"q1p", "365"}}));

    // A career from 1998 to 2001 with an absence in each middle year.
    Prepara(kNeri, 1);
    v = Pagina2(1);
    // Here the middle years have absences, so s (days) and q (code) are added. The leap year 2000
    // gives 366 paid days.
    EXPECT_EQ(Pagina(2, {"q"}), (ValoriPagina{{"q1", "1999"},
                                              {"q1a", I("12.629,87")},
                                              {"q1b", I("6.288,38")},
                                              {"q1c", I("")},
                                              {"q1d", I("1.576,52")},
                                              {"q1x", I("20.494,77")},
                                              {"q1n", "18"},
                                              {"q1p", "365"},
                                              {"q1s", "11"},
                                              {"q1q", "02"},
                                              {"q2", "2000"},
                                              {"q2a", I("13.025,05")},
                                              {"q2b", I("6.444,00")},
                                              {"q2c", I("")},
                                              {"q2d", I("1.636,06")},
                                              {"q2x", I("21.105,11")},
                                              {"q2n", "18"},
                                              {"q2p", "366"},
                                              {"q2s", "1"},
                                              {"q2q", "09"}}));
}

TEST_F(StampaLIQTest, PayTableOfOneYearAndTheNotesByMode) {
    // Settlement number 3 of this person is used, so every helper below must be given 3 as well.
    Prepara(kGalli, 3);   // one short substitution in December 2011
    double op = 0;
    ValoriPagina v = Pagina2(3, &op);
    EXPECT_EQ(v.at("2anno"), "2011");
    EXPECT_EQ(v.count("2annob"), 0u);
    // With a single year only the first table is written. The filter shows that no middle line, no
    // January or November cell and no second table exists. The December row has 15 paid days.
    EXPECT_EQ(Pagina(2, {"q", "Gen", "Nov", "Dic", "t"}),
              (ValoriPagina{{"Dic1a", I("1.740,00")}, {"Dic1b", I("")}, {"Dic1c", I("")}, {"Dic1d", I("145,00")},
                            {"Dic1", I("1.885,00")}, {"Dic1m", " 18"}, {"Dic1n", "18"}, {"Dic1p", "15"}, {"t12a", "(2)"},
                            {"tot1a", I("1.740,00")}, {"tot1b", I("")}, {"tot1c", I("")}, {"tot1d", I("145,00")},
                            {"tot1", I("1.885,00")}}));
    ASSERT_GT(op, 0);
    EXPECT_TRUE(v.count("Nota"));

    // Mode B never writes the pension-fund note; its second note names
    // the form.
    Modo("B");
    v = Pagina2(3);
    EXPECT_EQ(v.count("Nota"), 0u);
    EXPECT_EQ(v.at("NotaBis"), "LIQ/2 con C.C.N.L. 4/8/2011 e 13/3/2013, e I.V.C. messaggio MEF del 26/3/2010");

    // Mode A with nothing left to withhold: no note either.
    Modo("A");
    // Setting KB1 on every service row is what makes this settlement owe nothing more to the
    // pension fund, so op comes back as exactly 0.
    lavoro().Execute("UPDATE LIQ SET KB1 = 1 WHERE TREK = 'Serv'");
    v = Pagina2(3, &op);
    EXPECT_EQ(op, 0);
    EXPECT_EQ(v.count("Nota"), 0u);
}

TEST_F(StampaLIQTest, PayTableCellsOfHoursClassesAndAbsences) {
    Prepara(kRossi, 1);
    // Per the comments on the rows, the fields after the dates are four amounts, the weekly hours,
    // the class, then the absence days and their code.
    MesiRetr(1, {
                    {"01/01/2006", "31/01/2006", 0, 100, 0, 50, 18, 18},           // no base pay: blank cell
                    {"01/02/2006", "28/02/2006", 1000, 0, 0, 50, 0, 0},            // no hours, no class
                    {"01/03/2006", "31/03/2006", 1000, 0, 0, 50, 25, 24},          // 25 hours in class 24
                    {"01/04/2006", "30/04/2006", 1000, 0, 0, 50, 24.5, 24},
                    {"01/05/2006", "31/05/2006", 1000, 0, 0, 50, 18.75, 18, 2, QVariant()},      // no code: "13"
                    {"01/06/2006", "15/06/2006", 1000, 0, 0, 50, 18, 18, 3, QString("  ")},      // blank code too
                });
    // The four 50 amounts, six months of base pay and the extra 100 and 300 add up to the 5.400,00
    // total expected below.
    const ValoriPagina v = Pagina2(1);
    // A zero base pay leaves its cell blank rather than printing 0,00. Zero hours and class print
    // as "**". A half hour replaces the leading blank with ½. 18.75 prints as "18+". A missing or
    // blank absence code prints as "13". The half-month of June has 15 paid days.
    const ValoriPagina attesi{
        {"Gen1a", I("")},   {"Gen1b", I("100,00")}, {"Gen1", I("100,00")}, {"Gen1m", " 18"}, {"Gen1n", "18"},
        {"Feb1m", " **"},   {"Feb1n", "**"},
        {"Mar1m", " 25"},   {"Mar1n", "25"},
        {"Apr1m", "24\u00BD"}, {"Apr1n", "24"},
        {"Mag1m", "18+"},   {"Mag1s", "2"}, {"Mag1q", "13"},
        {"Giu1p", "15"},    {"Giu1s", "3"}, {"Giu1q", "13"}, {"Giu1d", I("300,00")}, {"Giu1", I("1.300,00")},
        {"tot1", I("5.400,00")},
    };
    for (const auto& [nome, testo] : attesi) EXPECT_EQ(v.count(nome) ? v.at(nome) : "(unset)", testo) << nome.toStdString();
    // Months without absences get no s or q cells. All rows fall in one year, so there is no
    // second table.
    for (const char* assente : {"Gen1s", "Gen1q", "Apr1s", "Gen1d", "2annob"}) EXPECT_EQ(v.count(assente), 0u) << assente;
}

TEST_F(StampaLIQTest, MiddleYearsWithAGapMixedAbsenceCodesAndTheLineLimit) {
    Prepara(kRossi, 1);
    // 2000 and 2005 make the two tables. 2001 to 2004 are middle years, and 2003 appears even
    // though it has no month.
    MesiRetr(1, {
                    {"01/12/2000", "31/12/2000"},
                    {"01/03/2001", "31/03/2001", 1000, 0, 0, 0, 18, 18, 2, QString("05")},
                    {"01/04/2001", "30/04/2001", 1000, 0, 0, 0, 18, 18, 1, QString("05")},
                    {"01/05/2002", "31/05/2002", 1000, 0, 0, 0, 18, 18, 1, QString("05")},
                    {"01/06/2002", "30/06/2002", 1000, 0, 0, 0, 18, 18, 2, QString("01")},
                    {"01/01/2004", "31/01/2004", 500, 0, 0, 0, 18, 9},
                    {"01/01/2005", "31/01/2005"},
                });
    Pagina2(1);
    // The middle line of a year sums its months: for 2001, 2 + 1 absence days give s 3, and 31 +
    // 30 days give p 61. The mixed codes 05 and 01 of 2002 print as "..". The class of the 2004
    // row, 9, goes into n.
    EXPECT_EQ(Pagina(2, {"q"}), (ValoriPagina{
                                    {"q1", "2001"}, {"q1a", I("2.000,00")}, {"q1b", I("")}, {"q1c", I("")}, {"q1d", I("")},
                                    {"q1x", I("2.000,00")}, {"q1n", "18"}, {"q1p", "61"}, {"q1s", "3"}, {"q1q", "05"},
                                    {"q2", "2002"}, {"q2a", I("2.000,00")}, {"q2b", I("")}, {"q2c", I("")}, {"q2d", I("")},
                                    {"q2x", I("2.000,00")}, {"q2n", "18"}, {"q2p", "61"}, {"q2s", "3"}, {"q2q", ".."},
                                    {"q3", "2003"},   // no month in 2003: the year alone
                                    {"q4", "2004"}, {"q4a", I("500,00")}, {"q4b", I("")}, {"q4c", I("")}, {"q4d", I("")},
                                    {"q4x", I("500,00")}, {"q4n", "9"}, {"q4p", "31"},
                                }));

    // Forty middle years fit; forty-one refuse the form.
    std::vector<Mese> mesi;
    std::vector<std::string> date;
    // Reserving room for all 43 dates means push_back never moves the strings. The c_str()
    // pointers handed to the month rows earlier therefore stay valid.
    date.reserve(50);
    // 1970 to 2011 is 42 years: the first and last go into the tables, leaving 40 middle years,
    // 1971 to 2010, which ends exactly on q40.
    for (int anno = 1970; anno <= 2011; ++anno) date.push_back("01/01/" + std::to_string(anno));
    for (const std::string& d : date) mesi.push_back({d.c_str(), d.c_str()});
    MesiRetr(1, mesi);
    const ValoriPagina v = Pagina2(1);
    EXPECT_EQ(v.at("q40"), "2010");
    EXPECT_EQ(v.at("2annob"), "2011");
    // Adding 2012 makes 2011 a middle year too, 41 in all, one more than the template offers.
    date.push_back("01/01/2012");
    mesi.push_back({date.back().c_str(), date.back().c_str()});
    MesiRetr(1, mesi);
    const QString rifiuto = Rifiuto([&] { Pagina2(1); });
    EXPECT_TRUE(rifiuto.contains("41 anni intermedi")) << rifiuto.toStdString();
}

TEST_F(StampaLIQTest, HoursAsText) {
    // Hours print in three characters. Whole numbers are right-aligned, and values of 1000 or more
    // keep only their last three digits. A quarter prints as ¼, a half as ½ and three quarters as
    // "+", and zero prints as " **".
    const std::pair<double, const char*> casi[] = {
        {0, " **"}, {18, " 18"}, {36, " 36"}, {6, "  6"}, {24.5, "24\u00BD"}, {18.25, "18\u00BC"}, {18.75, "18+"},
        {7.5, " 7\u00BD"}, {100, "100"}, {1000, "000"}, {0.5, " 0\u00BD"},
    };
    for (const auto& [ore, testo] : casi) EXPECT_EQ(StampaLIQ::OreComeTesto(ore), QString::fromUtf8(testo)) << ore;
}

// ---- Pages 3 to 6 -------------------------------------------------------------------------------------

TEST_F(StampaLIQTest, DeathPagesAndPageSixByCause) {
    Prepara(kRossi, 1);
    // What page 6 holds for the sample person: the personal details, the default options and the
    // 1234.5 total written as 1.234,50.
    const ValoriPagina pagina6{{"CF6", "RSSMRA70C12H501C"}, {"Cognome6", "ROSSI"}, {"Nome6", "MARIO"},
                               {"NatoIl6", "12/03/1970"},    {"NatoA6", "ROMA"},     {"Pr6", "RM"},
                               {"XP6a", "X"},                {"XP6b", "X"},          {"H1", "X"},
                               {"OP", "1.234,50"}};
    struct Caso {
        const char* causa;
        ValoriPagina attesi;
    };
    // Cause F ticks DECES1 and cause G ticks DECES2 with the CESS1 text. Every other cause,
    // including an empty one, fills page 6 instead.
    const std::vector<Caso> casi = {
        {"F", {{"DECES1", "X"}}},
        {"G", {{"DECES2", "X"}, {"DECES3", "Deceduto dopo la cessazione"}}},
        {"", pagina6}, {"A", pagina6}, {"B", pagina6}, {"E", pagina6},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.causa);
        Scheda(kRossi);
        Dato("CESS", caso.causa);
        Dato("CESS1", "Deceduto dopo la cessazione");
        EXPECT_EQ(Pagine3a6(1, 1234.5), caso.attesi);
        // Page 6 is selected only when it is filled.
        EXPECT_EQ(modulo.PaginaCorrente(), caso.attesi.count("CF6") ? 6 : 5);
    }
}

TEST_F(StampaLIQTest, PaymentPage) {
    Prepara(kRossi, 1);
    // CCB marks payment to an account and Delega payment by cheque; the third code asks for both.
    utente().Execute("INSERT INTO TabPag (StCode1, StDesc, CCB, Delega) VALUES "
                     "('BANCA', 'Bonifico', 'SI', 'NO'), ('CIRC', 'Assegno', 'NO', 'SI'), ('ENTRAMBI', 'Misto', 'SI', 'SI')");
    // An account counts as postal when 07601 is the bank code at positions 6 to 10. Dots are
    // ignored for the test but the account is printed as typed.
    const QString postale = "IT55K" "07601" "11101000000123456";        // bank code 07601 at positions 6-10
    const QString postaleConPunti = "IT.55.K.07601.11101.000000123456";   // the same IBAN typed with dots
    const QString venti = "IT12A" "07601" "0000000000";                  // exactly 20: never postal
    const QString altrove = "IT12A123" "07601" "000000012345";           // 07601, but not as the bank code
    const QString bancario = "IT60X0542811101000000123456";
    const ValoriPagina assegno{{"AC1", "xxxxxxx"},
                               {"AC2", "l'emissione di un assegno circolare non trasferibile intestato al beneficiario."}};
    struct Caso {
        const char* descrizione;
        QString pagamento, conto;
        bool modoPag;
        ValoriPagina attesi;
    };
    ValoriPagina entrambi = assegno;
    entrambi.insert({{"xPag5", "X"}, {"ContoPag5", bancario}});
    const std::vector<Caso> casi = {
        {"bank account", "BANCA", bancario, false, {{"xPag5", "X"}, {"ContoPag5", bancario}}},
        {"postal account", "BANCA", postale, false, {{"xPag5b", "X"}, {"ContoPag5b", postale}}},
        {"postal account typed with dots", "BANCA", postaleConPunti, false, {{"xPag5b", "X"}, {"ContoPag5b", postaleConPunti}}},
        {"20 characters are not postal", "BANCA", venti, false, {{"xPag5", "X"}, {"ContoPag5", venti}}},
        {"07601 outside the bank code", "BANCA", altrove, false, {{"xPag5", "X"}, {"ContoPag5", altrove}}},
        {"cheque", "CIRC", bancario, false, assegno},
        {"account and cheque", "entrambi", bancario, false, entrambi},
        {"unknown code: nothing", "NESSUNO", bancario, false, {}},
        {"the school pays by cheque", "BANCA", bancario, true, assegno},
        {"the school pays by cheque, unknown code", "NESSUNO", "", true, assegno},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.descrizione);
        // The ModoPag row is removed before each case and written back only where the case asks
        // for it.
        utente().Execute("DELETE FROM TGenerica WHERE StCode1 = 'ModoPag'");
        if (caso.modoPag) utente().Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('ModoPag', '(a) ModoPag', 'SI')");
        Scheda(kRossi);
        Dato("Pagamento", caso.pagamento);
        Dato("NumeroConto", caso.conto);
        // Cause F writes DECES1 on page 5. It is erased before comparing, so only the payment
        // fields are checked.
        Dato("CESS", "F");   // leaves page 6 out
        ValoriPagina v = Pagine3a6(1, 0);
        v.erase("DECES1");
        EXPECT_EQ(v, caso.attesi);
    }
}

TEST_F(StampaLIQTest, OptionsAndPensionFundOnPageSix) {
    Prepara(kRossi, 1);
    struct Caso {
        const char *g1, *g2, *h2;
        double op;
        ValoriPagina attesi;
    };
    // G1 set ticks XP6c and otherwise XP6a; G2 empty adds XP6b. H2 set ticks H2 and writes the
    // fund with the dates H3 and H4, otherwise H1 is ticked. OP is written only when the total is
    // not zero, with 12.3 printed as "12,30".
    const std::vector<Caso> casi = {
        {"X", "X", "", 0, {{"XP6c", "X"}, {"H1", "X"}}},
        {"", "", "", 0, {{"XP6a", "X"}, {"XP6b", "X"}, {"H1", "X"}}},
        {"X", "", "", 12.3, {{"XP6c", "X"}, {"XP6b", "X"}, {"H1", "X"}, {"OP", "12,30"}}},
        {"", "X", "X", 0,
         {{"XP6a", "X"}, {"H2", "X"}, {"HH", "Fondo Espero"}, {"H3", "01/03/2004"}, {"H4", "01/01/2005"}}},
    };
    for (const Caso& caso : casi) {
        Scheda(kRossi);
        Dato("G1", caso.g1);
        Dato("G2", caso.g2);
        Dato("H2", caso.h2);
        Dato("H3", "01/03/2004");
        Dato("H4", "01/01/2005");
        Pagine3a6(1, caso.op);
        // The filter keeps only the option, fund and total fields of page 6.
        EXPECT_EQ(Pagina(6, {"XP", "H", "OP"}), caso.attesi) << caso.g1 << "/" << caso.g2 << "/" << caso.h2;
    }
}

// ---- Page 7 -----------------------------------------------------------------------------------------------

TEST_F(StampaLIQTest, ServiceCertificateOfASettlement) {
    Prepara(kBianchi, 1);
    // The certificate joins the school's address and town, and names the span of the paid months
    // in Tipo. PROF1/PROF2 break the sentence at a word within 94 characters. Each service row
    // becomes one DAL/AL/OR/Q line.
    EXPECT_EQ(Pagina7(1), (ValoriPagina{
                              {"NomeScuola", "Istituto Galileo Galilei"},
                              {"Indirizzo", "Via Roma 1 - Pisa"},
                              {"CodiceFiscale", "80001234567"},
                              {"Telefono", "050/123456"},
                              {"Tipo", "L.I.Q. maturato: Settembre 2009 - Agosto 2010"},
                              {"NNota1", "Visti gli atti di ufficio"},
                              {"NNota2", "CHE"},
                              {"PROF1", Riempito("la sig.ra BIANCHI ANNA nata a MILANO il 25/07/1975 (C.F. BNCNNA75L65F205P), "
                                                 "residente in VIA",
                                                 94)},
                              {"PROF2", Riempito("ROMA 2 MILANO", 94)},
                              {"NNota3", "Ha prestato il seguente servizio"},
                              {"DAL1", "01/09/2009"}, {"AL1", "31/08/2010"}, {"OR1", " 24"},
                              {"Q1", "Docente scuola primaria ex livello 6E"},
                              {"DAL2", "15/01/2010"}, {"AL2", "15/03/2010"}, {"OR2", "  6"},
                              {"Q2", "Docente scuola primaria ex livello 6E"},
                              {"QQ2", "DSGA"},
                              {"QQ3", "Marco Verdi"},
                          }));
}

TEST_F(StampaLIQTest, TheCertificateSentence) {
    Prepara(kRossi, 1);
    struct Caso {
        const char *sesso, *livello, *codFis;
        const char* inizio;
    };
    // The title follows sex and level. A woman of level 7 or 6 is "prof.ssa", while any other
    // level, such as 5B, gives "sig.ra". Men follow the same rule, and "6E" is not level 6. An
    // empty sex reads as male. A blank or empty tax code drops the whole "(C.F. ...)" part.
    const Caso casi[] = {
        {"F", "7", "X", "la prof.ssa ROSSI MARIO nata a ROMA il 12/03/1970 (C.F. X), residente in VIA ROMA 1 ROMA"},
        {"F", "6", "X", "la prof.ssa ROSSI MARIO nata a "},
        {"F", "5B", "X", "la sig.ra ROSSI MARIO nata a "},
        {"M", "6", "X", "il prof. ROSSI MARIO nato a "},
        {"M", "5", "X", "il sig. ROSSI MARIO nato a "},
        {"", "6E", "X", "il sig. ROSSI MARIO nato a "},
        {"M", "7", "   ", "il prof. ROSSI MARIO nato a ROMA il 12/03/1970, residente in VIA ROMA 1 ROMA"},
        {"M", "7", "", "il prof. ROSSI MARIO nato a ROMA il 12/03/1970, residente in VIA ROMA 1 ROMA"},
    };
    for (const Caso& caso : casi) {
        Scheda(kRossi);
        Dato("Sesso", caso.sesso);
        Dato("Livello", caso.livello);
        Dato("CodFis", caso.codFis);
        const ValoriPagina v = Pagina7(1);
        EXPECT_TRUE(v.at("PROF1").startsWith(caso.inizio)) << v.at("PROF1").toStdString();
    }

    // Beyond three lines of 94 characters the sentence is cut.
    Scheda(kRossi);
    QString indirizzo;
    // Thirty words of about nine characters make the address longer than three 94-character lines
    // can hold.
    for (int i = 0; i < 30; ++i) indirizzo += QStringLiteral("PIAZZA%1 ").arg(i);
    Dato("IndRes", indirizzo.trimmed());
    const ValoriPagina v = Pagina7(1);
    // Lines wrap at word boundaries: PROF1 stops after the first address word. The third line ends
    // with PIAZZA21 and the rest of the sentence is lost.
    EXPECT_EQ(v.at("PROF1"), Riempito("il prof. ROSSI MARIO nato a ROMA il 12/03/1970 (C.F. RSSMRA70C12H501C), residente in PIAZZA0", 94));
    EXPECT_EQ(v.at("PROF3"), Riempito("PIAZZA12 PIAZZA13 PIAZZA14 PIAZZA15 PIAZZA16 PIAZZA17 PIAZZA18 PIAZZA19 PIAZZA20 PIAZZA21", 94));
}

TEST_F(StampaLIQTest, CertificateLinesMergeBeyond33Rows) {
    Prepara(kVerdi, 1);   // four monthly rows, 08/01 to 15/04/2018, 36 hours
    // The four monthly rows of the sample stay on four lines, so the fourth starts on 01/04/2018.
    ValoriPagina v = Pagina7(1);
    EXPECT_EQ(v.at("DAL4"), "01/04/2018");
    lavoro().Execute("DELETE FROM LIQ WHERE TREK = 'Serv'");
    // 33 rows: one line each.
    QDate d(2001, 1, 1);
    // 33 one-month rows fit the 33 certificate lines exactly, so no merging takes place.
    for (int i = 0; i < 33; ++i, d = d.addMonths(1))
        Servizio(1, d.toString("dd/MM/yyyy").toLatin1(), d.addMonths(1).addDays(-1).toString("dd/MM/yyyy").toLatin1(), 18, "A3");
    v = Pagina7(1);
    EXPECT_EQ(v.at("DAL33"), "01/09/2003");
    // The description of A3 on the certificate comes from its level, not from the page-1 area
    // text.
    EXPECT_EQ(v.at("Q33"), "Collaboratore scolastico ex livello 7");

    // A 34th row merges the rows that follow day by day with equal hours:
    // the 33 months and then 01/10/2003-31/10/2003 make one line; a row of
    // other hours, one that leaves a gap, and one that overlaps start new
    // lines.
    Servizio(1, "01/10/2003", "31/10/2003", 18, "A3");
    Servizio(1, "01/11/2003", "30/11/2003", 9, "A3");
    Servizio(1, "01/12/2003", "31/12/2003", 9, "A3");
    Servizio(1, "05/01/2004", "31/01/2004", 9, "A3");
    Servizio(1, "20/01/2004", "10/02/2004", 9, "A3");
    v = Pagina7(1);
    EXPECT_EQ(Pagina(7, {"DAL", "AL", "OR"}), (ValoriPagina{
                                                   {"DAL1", "01/01/2001"}, {"AL1", "31/10/2003"}, {"OR1", " 18"},
                                                   {"DAL2", "01/11/2003"}, {"AL2", "31/12/2003"}, {"OR2", "  9"},
                                                   {"DAL3", "05/01/2004"}, {"AL3", "31/01/2004"}, {"OR3", "  9"},
                                                   {"DAL4", "20/01/2004"}, {"AL4", "10/02/2004"}, {"OR4", "  9"},
                                               }));

    // More merged lines than the certificate holds refuse the form.
    lavoro().Execute("DELETE FROM LIQ WHERE TREK = 'Serv'");
    d = QDate(2001, 1, 1);
    // 34 rows of 11 days each leave gaps between them, so none can merge and the certificate would
    // need 34 lines.
    for (int i = 0; i < 34; ++i, d = d.addMonths(1))
        Servizio(1, d.toString("dd/MM/yyyy").toLatin1(), d.addDays(10).toString("dd/MM/yyyy").toLatin1(), 18, "A3");
    const QString rifiuto = Rifiuto([&] { Pagina7(1); });
    EXPECT_TRUE(rifiuto.contains("34 righe")) << rifiuto.toStdString();

    // A qualification missing from the table refuses it too.
    lavoro().Execute("DELETE FROM LIQ WHERE TREK = 'Serv' AND DX1 > '2001-06-01'");
    lavoro().Execute("UPDATE LIQ SET S3 = 'ZZ' WHERE TREK = 'Serv'");
    EXPECT_TRUE(Rifiuto([&] { Pagina7(1); }).contains("\"ZZ\""));
}

TEST_F(StampaLIQTest, ThePlaceOfAManualPeriod) {
    Prepara(kNeri, 1);   // manual periods at the Liceo Galilei and the Liceo Volta, then payroll runs
    const ValoriPagina v = Pagina7(1);
    // A manual period adds " - c/o " with the place recorded for it, while a payroll period adds
    // nothing.
    EXPECT_EQ(v.at("Q1"), "Docente scuola secondaria ex livello 7 - c/o Liceo Volta");
    EXPECT_EQ(v.at("DAL1"), "01/09/1998");
    EXPECT_EQ(v.at("Q3"), "Docente scuola secondaria ex livello 7");

    // NotaPeriodo is called directly with a row built by hand, matched on the person and on both
    // dates of a manual (TREK "M") row.
    auto c = Contesto();
    RigaLIQ r;
    r.DX1 = QDate(1996, 9, 1);
    r.DX2 = QDate(1997, 6, 30);
    struct Caso {
        const char* nota;
        const char* testo;
    };
    // The place is the text before "@" or "$". An empty text before "@" gives no place at all,
    // while a single letter is still a place.
    const Caso casi[] = {
        {"Liceo Galilei@D7$7", " - c/o Liceo Galilei"},
        {"@D7$7", ""},                  // no place recorded
        {"X@D7$7", " - c/o X"},         // one letter is a place too
        {"Liceo Fermi", " - c/o Liceo Fermi"},
        {"Liceo Fermi$7", " - c/o Liceo Fermi"},   // the level is not part of the place
        {"", ""},
    };
    for (const Caso& caso : casi) {
        utente().Execute("UPDATE LIQ SET Nota = ? WHERE Kodip = ? AND TREK = 'M' AND DX1 = '1996-09-01'", {caso.nota, kNeri});
        EXPECT_EQ(StampaLIQ::NotaPeriodo(c, r), caso.testo) << caso.nota;
    }
    // Both dates must match; another staff member's periods do not count.
    r.DX2 = QDate(1997, 6, 29);
    EXPECT_EQ(StampaLIQ::NotaPeriodo(c, r), "");
    r.DX2 = QDate(1997, 6, 30);
    // The same dates under another person's code find nothing either.
    c.kodip = kRossi;
    EXPECT_EQ(StampaLIQ::NotaPeriodo(c, r), "");
}

// ---- The whole form ------------------------------------------------------------------------------------

TEST_F(StampaLIQTest, AFormThatCannotBeFilledPrintsNothing) {
    Prepara(kRossi, 1);
    struct Caso {
        const char* descrizione;
        std::function<void()> prepara;
        const char* messaggio;
    };
    // Each case breaks one thing the form needs, and names the text the single message must
    // contain.
    const std::vector<Caso> casi = {
        {"missing template", [&] { QFile::remove(env().CartellaPEF + "LIQ.bmd"); }, "non si può aprire"},
        {"no month rows", [&] { lavoro().Execute("DELETE FROM LIQ WHERE TREK = 'Retr'"); }, "mesi retribuiti"},
        {"no service rows", [&] { lavoro().Execute("DELETE FROM LIQ WHERE TREK = 'Serv'"); }, "periodi di servizio"},
        {"unknown qualification", [&] { Dato("Qualifica", "ZZ"); }, "\"ZZ\""},
        {"a field the template lacks",
         [&] {
             QFile f(env().CartellaPEF + "LIQ.bmd");
             f.open(QIODevice::ReadOnly);
             QByteArray t = f.readAll();
             f.close();
             // Renaming QQ3 in the template means the strict engine refuses the write to QQ3 when
             // the certificate is printed.
             t.replace("\"nome\": \"QQ3\"", "\"nome\": \"QQ9\"");
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(t);
         },
         "\"QQ3\""},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.descrizione);
        // The template is copied back from the source folder before each case, because earlier
        // cases delete it or edit it.
        Prepara(kRossi, 1);
        QFile::remove(env().CartellaPEF + "LIQ.bmd");
        QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/LIQ.bmd"), env().CartellaPEF + "LIQ.bmd");
        // Messages are cleared so that the single message checked below belongs to this case.
        stampa.registratore.messaggi.clear();
        caso.prepara();
        auto c = Contesto();
        // A refused form makes StampaModuloLIQ return false and leaves both the PDF and the
        // previews empty. Nothing is printed even when the failing page comes after pages that
        // were already filled.
        EXPECT_FALSE(StampaLIQ::StampaModuloLIQ(c, 1));
        ASSERT_EQ(messaggi().size(), 1u);
        EXPECT_TRUE(messaggi()[0].testo.contains(caso.messaggio)) << messaggi()[0].testo.toStdString();
        EXPECT_TRUE(messaggi()[0].testo.contains("Il modulo non viene stampato"));
        EXPECT_TRUE(stampa.pdf.isEmpty());
        EXPECT_TRUE(stampa.anteprime.isEmpty());
    }
}

}  // namespace
