// The DS 86/88 form: the calendar marks of each absence code, the blanking
// codes and the worked days, holidays and school-suspension days by level,
// the contract lines, the month totals and pay, the header's settings, the
// whole field map of two sample staff members against golden files (a
// group-6 teacher and an administrative one), the printout as PDF read
// back, with a picture of each page kept under <build>/screenshots, and the
// INPS main mask's print action in DS 86/88 mode.
//
// The work tables are written by hand: every case states the rows the
// INPS collection would have left, so each figure can be checked on a
// calendar of 2012 (1 January is a Sunday).
#include "inps/DSINPS_86_88.h"

#include "fixtures/ArchivioCampione.h"
#include "frame/SupportoStampa.h"
#include "inps/Mask17.h"
#include "inps/Mask17Stampa.h"
#include "inps/RaccoltaDatiProINPS.h"
#include "inps/SupportoMaschereINPS.h"
#include "masks/Customs.h"
#include "masks/Mask.h"
#include "masks/MaskView.h"
#include "platform/MaskLibrary.h"
#include "platform/ModuloBMD.h"
#include "support/ConfrontoImmagini.h"
#include "staff/DataTesto.h"
#include "staff/TabellaLIQ.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using namespace DSINPS_86_88;
using ArchivioCampione::kGalli;
using ArchivioCampione::kRossi;
using ArchivioCampione::kVerdi;

QDate D(const char* testo) { return DataTesto::Leggi(QString::fromLatin1(testo)); }

// A month's 31 marks: `segni` from day `primo` on, blanks elsewhere.
QString Mese(int primo, const char* segni) {
    QString t(31, QLatin1Char(' '));
    const QString s = QString::fromLatin1(segni);
    for (int i = 0; i < s.size(); ++i) t[primo - 1 + i] = s[i];
    return t;
}

// The field names of each template, in template order.
QStringList CampiDi(const char* modello) {
    QFile f(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(modello));
    QStringList nomi;
    if (!f.open(QIODevice::ReadOnly)) return nomi;
    for (const QJsonValue& p : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pagine")).toArray())
        for (const QJsonValue& c : p.toObject().value(QStringLiteral("campi")).toArray())
            nomi << c.toObject().value(QStringLiteral("nome")).toString();
    return nomi;
}

class DS8688 : public ::testing::Test {
protected:
    void SetUp() override {
        archivi = std::make_unique<ArchivioCampione::Archivi>(stampa.radice);
        for (const char* nome : {"DS8688a.bmd", "DS8688b.bmd"})
            QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/") + QString::fromLatin1(nome),
                        env().CartellaPEF + QString::fromLatin1(nome));
        DatiScuolaRecord& s = env().DatiScuola;
        s.Provincia = QStringLiteral("PISA");
        s.MatricolaInps = QStringLiteral("5012345678");
        modulo.ImpostaRigoroso(true);
        modulo.ImpostaUscita(Impaginazione::Uscita::PDF, env().CartellaTemp);
        RaccoltaDatiProINPS::CreaTabelleLavoro(lavoro());
    }

    Ambiente& env() { return stampa.env(); }
    Dao::Database& utente() { return *env().UserDB; }
    Dao::Database& lavoro() { return *env().DatabaseLIQ; }
    const std::vector<Sistema::Messaggio>& messaggi() const { return stampa.registratore.messaggi; }

    ContestoDS8688& Contesto(int kodip = kRossi, const QString& livello = QStringLiteral("7")) {
        contesto = std::make_unique<ContestoDS8688>(utente(), lavoro(), modulo, env().DatiScuola, env().CartellaPEF, kodip,
                                                     livello);
        return *contesto;
    }

    // Both templates loaded, as the printout has them when it fills page 2.
    ContestoDS8688& Caricato(int kodip = kRossi, const QString& livello = QStringLiteral("7")) {
        EXPECT_TRUE(modulo.CaricaModello(env().CartellaPEF + QStringLiteral("DS8688a.bmd")));
        EXPECT_TRUE(modulo.AggiungiModello(env().CartellaPEF + QStringLiteral("DS8688b.bmd")));
        return Contesto(kodip, livello);
    }

    // The calendar and its totals, as the printout runs them.
    ContestoDS8688& Calendario(int kodip = kRossi, const QString& livello = QStringLiteral("7")) {
        ContestoDS8688& c = Caricato(kodip, livello);
        CalendarioDS8688(c);
        TotaliGiorniDS8688(c);
        return c;
    }

    void Riga(const char* tipo, const char* dal, const char* al, const QVariant& nota = QVariant(), int aliq = 100) {
        lavoro().Execute(QStringLiteral("INSERT INTO ABC (TREK, Tipo, DX1, DX2, Aliq, Nota) VALUES ('1', ?, ?, ?, ?, ?)"),
                         {QString::fromLatin1(tipo), DataTesto::PerColonna(D(dal)), DataTesto::PerColonna(D(al)), aliq, nota});
    }
    void Servizio(const char* dal, const char* al, const char* tipo = "STIP") { Riga(tipo, dal, al); }
    void Assenza(const char* dal, const char* al, const char* codice, int aliq = 0, const char* tipo = "AS") {
        Riga(tipo, dal, al, QString::fromLatin1(codice), aliq);
    }
    void Mensile(int anno, int mese, double kd1, double kd2) {
        lavoro().Execute(QStringLiteral("INSERT INTO ABC3 (AA, MM, SS, GG, KD1, KD2) VALUES (?, ?, 0, 0, ?, ?)"),
                         {anno, mese, kd1, kd2});
    }
    // A calendar row as the calendar masks write it: day-first date texts.
    void RigaCalendario(int kodip, const char* dal, const char* al, const char* nota) {
        utente().Execute(QStringLiteral("INSERT INTO LIQ (Kodip, TREK, DX1, DX2, Nota) VALUES (?, 'SOS', ?, ?, ?)"),
                         {kodip, QString::fromLatin1(dal), QString::fromLatin1(al), QString::fromLatin1(nota)});
    }
    void Festivita(const char* dal, const char* al) { RigaCalendario(22012, dal, al, "festa"); }
    void Sospensione(const char* dal, const char* al) { RigaCalendario(29999, dal, al, "sospensione"); }
    void DatiAggiuntivi(int kodip, int kb1, int kb2, const char* s1, const char* s2, const char* s3) {
        RigaLIQ r;
        r.Kodip = kodip;
        r.TREK = QStringLiteral("DS8688");
        r.NumVox = 2012;
        r.KB1 = kb1;
        r.KB2 = kb2;
        r.S1 = QString::fromLatin1(s1);
        r.S2 = QString::fromLatin1(s2);
        r.S3 = QString::fromLatin1(s3);
        TabellaLIQ(utente()).Aggiungi(r);
    }
    void Impostazione(const char* chiave, const char* valore) {
        utente().Execute(QStringLiteral("INSERT INTO TGenerica (StCode1, Alpha) VALUES (?, ?)"),
                         {QString::fromLatin1(chiave), QString::fromLatin1(valore)});
    }

    QString Campo(const QString& nome) const { return modulo.LeggiCampo(nome); }

    // Every field of both templates that holds a text, in template order.
    std::vector<std::pair<QString, QString>> Scritti() const {
        std::vector<std::pair<QString, QString>> out;
        for (const char* m : {"DS8688a.bmd", "DS8688b.bmd"})
            for (const QString& nome : CampiDi(m))
                if (!Campo(nome).isEmpty()) out.emplace_back(nome, Campo(nome));
        return out;
    }

    AmbienteStampa stampa;
    std::unique_ptr<ArchivioCampione::Archivi> archivi;
    ModuloBMD modulo;
    std::unique_ptr<ContestoDS8688> contesto;
};

// ---------------------------------------------------------------------------
// Absence codes and the calendar marks

TEST(DS8688Codici, MarkCodeAndBlankingOfEachAbsenceCode) {
    const std::map<QString, std::pair<QString, bool>> casi = {
        {"01", {"ML", true}},    {"0", {"ML", false}},    {"02", {"MT", true}},    {"03", {"MT", true}},
        {"04", {"P", true}},     {"06", {"V", true}},     {"09", {"V", true}},     {"10", {"V", true}},
        {"12", {"V", true}},     {"13", {"V", true}},     {"11", {"S", false}},    {"ML30%", {"ML", false}},
        {"ML50%", {"ML", false}}, {"ML60%", {"ML", false}}, {"ML80%", {"ML", false}}, {"ML100", {"ML", false}},
        {"CM", {"CM", false}},   {"F", {"F", false}},     {"05", {"05", false}},   {"1", {"1", false}},
        {"ml30%", {"ml30%", false}}, {"01 ", {"01 ", false}}, {"", {"", false}},
    };
    for (const auto& [codice, atteso] : casi) {
        EXPECT_EQ(CodiceAssenzaDS8688(codice), atteso.first) << codice.toStdString();
        EXPECT_EQ(AssenzaAzzeraGiorno(codice), atteso.second) << codice.toStdString();
    }
}

// Service Monday 9 to Sunday 15 January, one absence on Wednesday 11 (or on
// the Sunday): the marks of the three rows and the month's totals.
TEST_F(DS8688, CalendarMarksOfEachAbsenceCode) {
    struct Caso {
        const char* codice;   // nullptr: no absence
        int giorno;
        const char* principale;   // days 9 to 15
        const char* prima;        // nullptr: rows "a" and "b" not written
        const char* seconda;
        int tg, gg;
    };
    const Caso casi[] = {
        {nullptr, 11, "xxxxxx.", nullptr, nullptr, 6, 1},
        {"0", 11, "xx xxx.", "  m    ", "  L    ", 5, 2},
        {"ML50%", 11, "xx xxx.", "  m    ", "  L    ", 5, 2},
        {"ML", 11, "xx xxx.", "  m    ", "  L    ", 5, 2},
        {"MT", 11, "xx xxx.", "  m    ", "  T    ", 5, 2},
        {"CM", 11, "xx xxx.", "  c    ", "  m    ", 5, 2},
        {"11", 11, "xxSxxx.", nullptr, nullptr, 5, 2},
        {"P", 11, "xxPxxx.", nullptr, nullptr, 5, 2},
        {"D", 11, "xxDxxx.", nullptr, nullptr, 5, 2},
        {"F", 11, "xxFxxx.", nullptr, nullptr, 5, 2},
        {"V", 11, "xxVxxx.", nullptr, nullptr, 5, 2},
        {"I", 11, "xxIxxx.", nullptr, nullptr, 5, 2},
        {"01", 11, "xx xxx.", nullptr, nullptr, 5, 1},   // blanking: counted nowhere
        {"04", 11, "xx xxx.", nullptr, nullptr, 5, 1},   // "P" by its mark, but blanking wins
        {"13", 11, "xx xxx.", nullptr, nullptr, 5, 1},
        {"ZZ", 11, "xxxxxx.", nullptr, nullptr, 6, 1},   // unknown: the service marks stay
        {"ml", 11, "xxxxxx.", nullptr, nullptr, 6, 1},   // codes are compared exactly
        {"0", 15, "xxxxxx.", nullptr, nullptr, 6, 1},    // no mark on a Sunday
        {"S", 15, "xxxxxx.", nullptr, nullptr, 6, 1},
        {"02", 15, "xxxxxx ", nullptr, nullptr, 6, 0},   // but a blanking code empties it
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.codice ? k.codice : "none");
        lavoro().Execute(QStringLiteral("DELETE FROM ABC"));
        Servizio("09/01/2012", "15/01/2012");
        if (k.codice) {
            const QByteArray g = QByteArray::number(k.giorno) + "/01/2012";
            Assenza(g.constData(), g.constData(), k.codice);
        }
        Calendario();
        EXPECT_EQ(Campo("01"), Mese(9, k.principale));
        EXPECT_EQ(Campo("01a"), k.prima ? Mese(9, k.prima) : QString());
        EXPECT_EQ(Campo("01b"), k.seconda ? Mese(9, k.seconda) : QString());
        EXPECT_EQ(Campo("TG1"), QStringLiteral(" %1").arg(k.tg));
        EXPECT_EQ(Campo("GG1"), k.gg ? QStringLiteral(" %1").arg(k.gg) : QString());
        EXPECT_EQ(Campo("02"), QString(31, QLatin1Char(' '))) << "a month without service is all blank";
        EXPECT_EQ(Campo("TG"), QStringLiteral(" %1").arg(k.tg));
        EXPECT_EQ(Campo("ENome"), "ROSSI MARIO");
    }
}

// A week of absence "02" inside service: every day empty in every row, the
// Sunday too, counted in neither total; the worked days lose those days only
// when the absence is unpaid.
TEST_F(DS8688, BlankingWeekAndWorkedDays) {
    for (int aliq : {0, 100}) {
        SCOPED_TRACE(aliq);
        lavoro().Execute(QStringLiteral("DELETE FROM ABC"));
        Servizio("02/01/2012", "31/01/2012");
        Assenza("09/01/2012", "15/01/2012", "02", aliq, "AM");
        Calendario();
        EXPECT_EQ(Campo("01"), Mese(2, "xxxxxx.       xxxxxx.xxxxxx.xx"));
        EXPECT_EQ(Campo("01a"), "");
        EXPECT_EQ(Campo("TG1"), " 20");
        EXPECT_EQ(Campo("GG1"), " 3");
        // 26 weekdays from 2 to 31 January.
        EXPECT_EQ(ContaGiorniLavorati(lavoro()), aliq == 0 ? 20 : 26);
    }
}

TEST_F(DS8688, WorkedDaysKeepPaidAbsencesHolidaysAndStayInTheYear) {
    EXPECT_EQ(ContaGiorniLavorati(lavoro()), 0) << "no service";
    Assenza("09/01/2012", "10/01/2012", "01");
    EXPECT_EQ(ContaGiorniLavorati(lavoro()), 0) << "an absence without service";
    // 24 to 31 December 2012 and on into 2013: only the 2012 weekdays
    // count (24-29 and 31), and no day of January 2012 is touched.
    Servizio("24/12/2012", "15/01/2013");
    Festivita("25/12/2012", "26/12/2012");
    Assenza("27/12/2012", "27/12/2012", "S", 100);
    EXPECT_EQ(ContaGiorniLavorati(lavoro()), 7);
    Servizio("01/01/2011", "31/01/2011");   // another year
    EXPECT_EQ(ContaGiorniLavorati(lavoro()), 7);
}

// Holidays and school-suspension days, by level: December 2012 in service
// from Saturday 1st, absence "02" on 17-18, suspension 20-22, holidays on
// the 8th, 18th, 25th-26th and 15 August (no service then).
TEST_F(DS8688, HolidaysAndSuspensionsByLevel) {
    Servizio("01/12/2012", "31/12/2012");
    Assenza("17/12/2012", "18/12/2012", "02");
    Assenza("27/12/2012", "27/12/2012", "0");
    Sospensione("20/12/2012", "22/12/2012");
    Sospensione("20/12/2011", "22/12/2011");   // another year: ignored
    for (const auto& [dal, al] : {std::pair{"08/12/2012", "08/12/2012"}, {"18/12/2012", "18/12/2012"},
                                  {"25/12/2012", "26/12/2012"}, {"15/08/2012", "15/08/2012"}})
        Festivita(dal, al);
    struct Caso {
        const char* livello;
        const char* dicembre;
        int tg, gg;
    };
    // Days 1..31:      1234567890123456789012345678901
    const Caso casi[] = {
        {"7", "x.xxxxx..xxxxxx.  x....x.. xx.x", 17, 12},
        {"3", "x.xxxxx..xxxxxx.  xxxx.x.. xx.x", 20, 9},
        {"4", "x.xxxxx..xxxxxx.  xxxx.x.. xx.x", 20, 9},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.livello);
        Calendario(kRossi, QString::fromLatin1(k.livello));
        EXPECT_EQ(Campo("12"), QString::fromLatin1(k.dicembre));
        // The m over L of the 27th: no holiday or suspension falls on it.
        EXPECT_EQ(Campo("12a"), Mese(27, "m"));
        EXPECT_EQ(Campo("12b"), Mese(27, "L"));
        EXPECT_EQ(Campo("08"), QString(31, QLatin1Char(' '))) << "a holiday without service stays blank";
        EXPECT_EQ(Campo("TG12"), QStringLiteral(" %1").arg(k.tg));
        EXPECT_EQ(Campo("GG12"), QStringLiteral(" %1").arg(k.gg));
        EXPECT_EQ(Campo("GG"), QStringLiteral(" %1").arg(k.gg));
    }
}

// The national holidays as the holiday mask creates them.
TEST_F(DS8688, HolidaysCreatedByTheHolidayMask) {
    CreaFestivita(utente());
    Servizio("02/04/2012", "30/04/2012");
    Servizio("24/12/2012", "31/12/2012");
    Calendario();
    EXPECT_EQ(Campo("04"), Mese(2, "xxxxxx..xxxxx.xxxxxx.xx.xxx.x"));   // Easter Monday the 9th, the 25th
    EXPECT_EQ(Campo("12"), Mese(24, "x..xxx.x"));
    EXPECT_EQ(KodipFestivita, 22012);
}

TEST_F(DS8688, SuspensionOverTwoLetterMarkAndRowsRunningIntoNextYear) {
    Servizio("01/10/2012", "31/10/2012", "MANU");
    Assenza("02/10/2012", "03/10/2012", "MT", 100, "AM");
    Sospensione("03/10/2012", "03/10/2012");
    // A service row of 2011 running into 2012, and one of 2012 running
    // into 2013, give their 2012 days only.
    Servizio("20/12/2011", "10/01/2012");
    Servizio("30/12/2012", "05/01/2013");
    Calendario();
    EXPECT_EQ(Campo("10"), Mese(1, "x .xxx.xxxxxx.xxxxxx.xxxxxx.xxx"));
    EXPECT_EQ(Campo("10a"), Mese(1, " m"));
    EXPECT_EQ(Campo("10b"), Mese(1, " T"));
    EXPECT_EQ(Campo("01"), Mese(1, ".xxxxxx.xx"));
    EXPECT_EQ(Campo("12"), Mese(30, ".x"));
    EXPECT_EQ(Campo("TG10"), " 25");
    EXPECT_EQ(Campo("GG10"), " 6");
}

// ---------------------------------------------------------------------------
// Contract lines

TEST_F(DS8688, ContractLinesMergeTouchingAndOverlappingRows) {
    struct Caso {
        const char* nome;
        std::vector<std::pair<const char*, const char*>> righe;
        std::vector<std::pair<const char*, const char*>> linee;   // start and end of lines a, b, ...
    };
    const Caso casi[] = {
        {"touching", {{"01/01/2012", "15/01/2012"}, {"16/01/2012", "31/01/2012"}}, {{"01/01/2012", "31/01/2012"}}},
        {"one day apart",
         {{"01/01/2012", "15/01/2012"}, {"17/01/2012", "31/01/2012"}},
         {{"01/01/2012", "15/01/2012"}, {"17/01/2012", "31/01/2012"}}},
        {"inside", {{"01/02/2012", "28/02/2012"}, {"05/02/2012", "10/02/2012"}}, {{"01/02/2012", "28/02/2012"}}},
        {"overlapping", {{"10/03/2012", "31/03/2012"}, {"01/03/2012", "20/03/2012"}}, {{"01/03/2012", "31/03/2012"}}},
        {"after an inner row",
         {{"01/02/2012", "28/02/2012"}, {"05/02/2012", "10/02/2012"}, {"20/02/2012", "15/03/2012"}},
         {{"01/02/2012", "15/03/2012"}}},
        {"five, the last to 31/12",
         {{"01/01/2012", "31/01/2012"},
          {"01/03/2012", "31/03/2012"},
          {"01/05/2012", "31/05/2012"},
          {"01/07/2012", "31/07/2012"},
          {"01/09/2012", "31/12/2012"}},
         {{"01/01/2012", "31/01/2012"},
          {"01/03/2012", "31/03/2012"},
          {"01/05/2012", "31/05/2012"},
          {"01/07/2012", "31/07/2012"},
          {"01/09/2012", "31/12/2012"}}},
        {"six: one line",
         {{"01/01/2012", "31/01/2012"},
          {"01/03/2012", "31/03/2012"},
          {"01/05/2012", "31/05/2012"},
          {"01/07/2012", "31/07/2012"},
          {"01/09/2012", "30/09/2012"},
          {"01/11/2012", "30/11/2012"}},
         {{"01/01/2012", "30/11/2012"}}},
        // Short rows inside a whole-year contract are one period, not six:
        // the line runs to the contract's end.
        {"six inside a year",
         {{"01/01/2012", "31/12/2012"},
          {"10/01/2012", "12/01/2012"},
          {"10/02/2012", "12/02/2012"},
          {"10/03/2012", "12/03/2012"},
          {"10/04/2012", "12/04/2012"},
          {"10/05/2012", "12/05/2012"},
          {"10/06/2012", "12/06/2012"}},
         {{"01/01/2012", "31/12/2012"}}},
        {"into the next year", {{"01/09/2012", "30/06/2013"}}, {{"01/09/2012", "31/12/2012"}}},
        {"begun the year before", {{"01/09/2011", "30/06/2012"}}, {{"01/01/2012", "30/06/2012"}}},
        {"none of 2012", {{"01/09/2010", "30/06/2011"}}, {}},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        lavoro().Execute(QStringLiteral("DELETE FROM ABC"));
        for (const auto& [dal, al] : k.righe) Servizio(dal, al);
        ContestoDS8688& c = Caricato();
        QualificaDS8688(c);
        RapportoDS8688(c);
        for (int i = 0; i < 5; ++i) {
            const QString l(QLatin1Char(static_cast<char>('a' + i)));
            if (i >= static_cast<int>(k.linee.size())) {
                for (int d = 1; d <= 6; ++d) EXPECT_EQ(Campo(QStringLiteral("D%1").arg(d) + l), "") << l.toStdString();
                continue;
            }
            const auto& [dal, al] = k.linee[static_cast<size_t>(i)];
            EXPECT_EQ(Campo("D1" + l), dal);
            EXPECT_EQ(Campo("D2" + l), al);
            EXPECT_EQ(Campo("D3" + l), "SI");
            EXPECT_EQ(Campo("D4" + l), "insegnante");
            EXPECT_EQ(Campo("D5" + l), "a tempo determinato");
            EXPECT_EQ(Campo("D6" + l), QString::fromLatin1(al).startsWith("31/12/") ? "rapporto di lavoro in corso al 31/12"
                                                                                      : "cessazione contratto");
        }
    }
}

// ---------------------------------------------------------------------------
// Pay per month

TEST_F(DS8688, PayOfTheMonthsWithDays) {
    // January: 2-24 worked (20 days, 3 Sundays); the month's rows as the
    // collection writes them, reference pay apart from the pay.
    Servizio("02/01/2012", "24/01/2012");
    Mensile(2012, 1, 0, 1500);
    Mensile(2012, 1, 1234.5, 0);
    Mensile(2012, 1, 999, 3000);   // only the first row of each counts
    Mensile(2011, 1, 50, 50);      // another year
    // February: amounts but no day on the form.
    Mensile(2012, 2, 800, 1500);
    // March: only Sunday the 4th in service: no day worked, one not.
    Servizio("04/03/2012", "04/03/2012");
    Mensile(2012, 3, 120.25, 1500);
    // April: days but no amounts.
    Servizio("02/04/2012", "03/04/2012");
    ContestoDS8688& c = Calendario();
    RetribuzioniDS8688(c);
    EXPECT_EQ(Campo("TG1"), " 20");
    EXPECT_EQ(Campo("GG1"), " 3");
    EXPECT_EQ(Campo("RA1"), "1.000,00");
    EXPECT_EQ(Campo("RB1"), "1.234,50");
    EXPECT_EQ(Campo("RA2"), "");
    EXPECT_EQ(Campo("RB2"), "");
    EXPECT_EQ(Campo("TG3"), "");
    EXPECT_EQ(Campo("GG3"), " 1");
    EXPECT_EQ(Campo("RA3"), "") << "zero days worked print nothing";
    EXPECT_EQ(Campo("RB3"), "120,25");
    EXPECT_EQ(Campo("TG4"), " 2");
    EXPECT_EQ(Campo("RA4"), "");
    EXPECT_EQ(Campo("RB4"), "");
    EXPECT_EQ(Campo("RA"), "1.000,00");
    EXPECT_EQ(Campo("RB"), "1.354,75");
    EXPECT_EQ(Campo("TG"), " 22");
    EXPECT_EQ(Campo("GG"), " 4");
}

TEST_F(DS8688, PayTotalAddsTheUnroundedValues) {
    // 1000 / 30 * 1 = 33,333... three times: 100,00 in all, not 99,99.
    for (const char* g : {"02/01/2012", "01/02/2012", "01/03/2012"}) Servizio(g, g);
    for (int m : {1, 2, 3}) Mensile(2012, m, 0, 1000);
    ContestoDS8688& c = Calendario();
    RetribuzioniDS8688(c);
    EXPECT_EQ(Campo("RA1"), "33,33");
    EXPECT_EQ(Campo("RA"), "100,00");
    EXPECT_EQ(Campo("RB"), "");
}

// ---------------------------------------------------------------------------
// Header, qualification, extra data

TEST_F(DS8688, HeaderSettingsAndEmployerByGroup) {
    struct Caso {
        const char* nome;
        std::vector<std::pair<const char*, const char*>> impostazioni;
        const char* csc;
        const char* ca;
    };
    const Caso casi[] = {
        {"none", {}, "30101", ""},
        {"blank code", {{"InpsCSC", "   "}}, "30101", ""},
        {"first key only", {{"InpsCSC", "70708"}, {"InpsCA", "3A"}}, "70708", "3A"},
        {"all three", {{"InpsCA3", "5C"}, {"InpsCA", "3A"}, {"InpsCA2", "4B"}}, "30101", "3A4B5C"},
        {"second only", {{"InpsCA2", "4B"}}, "30101", "4B"},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.nome);
        utente().Execute(QStringLiteral("DELETE FROM TGenerica WHERE StCode1 LIKE 'Inps%'"));
        for (const auto& [chiave, valore] : k.impostazioni) Impostazione(chiave, valore);
        ContestoDS8688& c = Caricato();
        IntestazioneDS8688(c);
        EXPECT_EQ(Campo("CSC"), k.csc);
        EXPECT_EQ(Campo("CA"), k.ca);
    }
    // Group 6 writes the school's own data; others the Treasury office's.
    for (int kodip : {kGalli, kRossi}) {
        ContestoDS8688& c = Caricato(kodip);
        IntestazioneDS8688(c);
        const bool g6 = kodip == kGalli;
        EXPECT_EQ(Campo("NomeScuola"), g6 ? "Istituto Galileo Galilei" : "MINISTERO DEL TESORO C.E.S.S.I.I.");
        EXPECT_EQ(Campo("CodFis"), g6 ? "80001234567" : "91009730598");
        EXPECT_EQ(Campo("Matricola"), g6 ? "5012345678" : "7039219919");
        EXPECT_EQ(Campo("Sede"), g6 ? "PISA" : "ROMA");
        EXPECT_EQ(Campo("Provincia"), "PISA");
    }
}

TEST_F(DS8688, GroupTestOfTheStaffMember) {
    EXPECT_TRUE(QualificaGruppo6Dipendente(utente(), kGalli));
    EXPECT_FALSE(QualificaGruppo6Dipendente(utente(), kRossi));
    EXPECT_FALSE(QualificaGruppo6Dipendente(utente(), 999)) << "no registry row";
    utente().Execute(QStringLiteral("UPDATE Anagrafe SET Qualifica = 'QZ9' WHERE Codice = ?"), {kGalli});
    EXPECT_FALSE(QualificaGruppo6Dipendente(utente(), kGalli)) << "no qualification row";
}

TEST_F(DS8688, ExtraDataRow) {
    DatiAggiuntivi(kRossi, 0, 0, "", "", "");
    DatiAggiuntivi(kRossi + 1, 1, 2013, "01/02/2013", "28/02/2013", "nota");
    // A row of another year is not the form's.
    RigaLIQ altro;
    altro.Kodip = kGalli;
    altro.TREK = QStringLiteral("DS8688");
    altro.NumVox = 2011;
    altro.KB1 = 1;
    TabellaLIQ(utente()).Aggiungi(altro);
    const std::map<int, std::map<QString, QString>> attesi = {
        {kRossi, {{"F2", "X"}}},
        {kRossi + 1, {{"F1", "X"}, {"F3", "01/02/2013"}, {"F4", "28/02/2013"}, {"F5", " 2013"}, {"F6", "nota"}}},
        {kGalli, {}},
    };
    for (const auto& [kodip, campi] : attesi) {
        SCOPED_TRACE(kodip);
        ContestoDS8688& c = Caricato(kodip);
        DatiAggiuntiviDS8688(c);
        for (const char* f : {"F1", "F2", "F3", "F4", "F5", "F6"})
            EXPECT_EQ(Campo(f), campi.count(f) ? campi.at(f) : QString()) << f;
    }
}

// ---------------------------------------------------------------------------
// The whole form

// One year of a sample staff member: two contracts with a gap, absences of
// several codes, holidays, a suspension, the months' pay and the extra data.
class DS8688Campione : public DS8688 {
protected:
    void Anno(int kodip) {
        Servizio("12/03/2012", "30/06/2012");
        Servizio("01/04/2012", "15/04/2012", "MANU");   // inside the first
        Servizio("17/09/2012", "31/12/2012");
        Assenza("14/03/2012", "16/03/2012", "0", 100);
        Assenza("02/05/2012", "02/05/2012", "11", 0);
        Assenza("21/05/2012", "25/05/2012", "02", 0);
        Assenza("08/10/2012", "09/10/2012", "F", 100, "AM");
        Assenza("12/11/2012", "13/11/2012", "ZZ", 100);
        Festivita("09/04/2012", "09/04/2012");
        Festivita("25/04/2012", "25/04/2012");
        Festivita("01/05/2012", "01/05/2012");
        Festivita("01/11/2012", "01/11/2012");
        Festivita("08/12/2012", "08/12/2012");
        Festivita("25/12/2012", "26/12/2012");
        Sospensione("05/04/2012", "10/04/2012");
        Sospensione("22/12/2012", "31/12/2012");
        for (int m = 3; m <= 12; ++m) {
            Mensile(2012, m, 0, 1650);
            Mensile(2012, m, m == 7 || m == 8 ? 0 : 1600 + m, 0);
        }
        Impostazione("InpsCA", "7B");
        DatiAggiuntivi(kodip, 1, 2013, "01/01/2013", "31/03/2013", "prosegue");
    }

    // The field map, one "name|value|" line per written field.
    QString Mappa() const {
        QString t;
        for (const auto& [nome, valore] : Scritti()) t += nome + QLatin1Char('|') + valore + QStringLiteral("|\n");
        return t;
    }

    void ConfrontaGolden(const char* nome) {
        const QString percorso = QStringLiteral(LIQ_SOURCE_DIR "/tests/inps/golden/") + QString::fromLatin1(nome);
        QFile f(percorso);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << percorso.toStdString();
        const QStringList attese = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList ottenute = Mappa().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < std::max(attese.size(), ottenute.size()); ++i)
            EXPECT_EQ((i < ottenute.size() ? ottenute[i] : QString()).toStdString(),
                      (i < attese.size() ? attese[i] : QString()).toStdString())
                << "line " << i + 1;
    }
};

TEST_F(DS8688Campione, FieldMapOfAGroupSixTeacher) {
    Anno(kGalli);
    ContestoDS8688& c = Contesto(kGalli, QStringLiteral("7"));
    ASSERT_TRUE(StampaDS8688(c));
    EXPECT_TRUE(messaggi().empty());
    ConfrontaGolden("ds8688_galli.txt");
}

TEST_F(DS8688Campione, FieldMapOfAnAdministrativeStaffMember) {
    Anno(kVerdi);
    ContestoDS8688& c = Contesto(kVerdi, QStringLiteral("3"));
    ASSERT_TRUE(StampaDS8688(c));
    EXPECT_TRUE(messaggi().empty());
    ConfrontaGolden("ds8688_verdi.txt");
}

TEST_F(DS8688Campione, PdfReadBackAndPicturesOfBothPages) {
    Anno(kGalli);
    ContestoDS8688& c = Contesto(kGalli, QStringLiteral("7"));
    ASSERT_TRUE(StampaDS8688(c));
    const QString pdf = modulo.UltimoPdf();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    QStringList pagine = AmbienteStampa::testoPdf(pdf).split(QLatin1Char('\f'));
    if (!pagine.isEmpty() && pagine.last().trimmed().isEmpty()) pagine.removeLast();
    ASSERT_EQ(pagine.size(), 2);
    for (const char* t : {"DS 86/88", "2012", "Istituto Galileo Galilei", "5012345678", "GALLI", "PAOLO", "30/05/1985",
                          "NAPOLI", "12/03/2012", "30/06/2012", "17/09/2012", "rapporto di lavoro in corso al 31/12",
                          "cessazione contratto", "insegnante", "Scuola Statale", "7B"})
        EXPECT_TRUE(pagine[0].contains(QString::fromUtf8(t))) << t;
    for (const char* t : {"GALLI PAOLO", "Dicembre", "1.612,00", "prosegue", "01/01/2013", "2013"})
        EXPECT_TRUE(pagine[1].contains(QString::fromUtf8(t))) << t;

    const QString cartella = QStringLiteral(LIQ_BINARY_DIR "/screenshots");
    QDir().mkpath(cartella);
    for (int pagina : {1, 2}) {
        const QString base = cartella + QStringLiteral("/DS8688_pagina%1").arg(pagina);
        QFile::remove(base + ".png");
        QProcess p;
        p.start("pdftoppm", {"-png", "-r", "110", "-singlefile", "-f", QString::number(pagina), "-l", QString::number(pagina), pdf,
                             base});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_GT(QFileInfo(base + ".png").size(), 10000) << base.toStdString();
    }
}

// The printer road: the calendar page is a landscape page. Printed (here to
// a PDF printer, as from the preview's print button) each page takes its own
// paper, so the days, pay columns and totals on its right third are there;
// in the preview, which keeps one paper for the document, the landscape
// page is drawn turned on the portrait sheet, whole.
TEST_F(DS8688Campione, ThePrinterRoadPrintsTheCalendarPageWhole) {
    Anno(kGalli);
    modulo.ImpostaUscita(Impaginazione::Uscita::Stampante, env().CartellaTemp);
    QDir().mkpath(env().CartellaTemp);
    const QString pdf = env().CartellaTemp + QStringLiteral("/stampante.pdf");
    QImage anteprima;
    struct RipristinaConsegna {
        Impaginazione::Consegna c;
        ~RipristinaConsegna() { Impaginazione::ImpostaConsegna(c); }
    } ripristina{Impaginazione::ImpostaConsegna({[&](int, const Impaginazione::Documento& documento) {
                                                     QPrinter stampante(QPrinter::HighResolution);
                                                     stampante.setOutputFormat(QPrinter::PdfFormat);
                                                     stampante.setOutputFileName(pdf);
                                                     EXPECT_TRUE(Impaginazione::StampaDocumento(stampante, documento));
                                                     // The preview's paper: one portrait sheet for all pages.
                                                     QPrinter foglio(QPrinter::HighResolution);
                                                     foglio.setOutputFormat(QPrinter::PdfFormat);
                                                     foglio.setOutputFileName(pdf + QStringLiteral(".foglio.pdf"));
                                                     foglio.setFullPage(true);
                                                     foglio.setPageLayout(documento.Formato(0));
                                                     QPainter painter(&foglio);
                                                     documento(foglio, painter, 1);
                                                     return true;
                                                 },
                                                 nullptr})};
    ContestoDS8688& c = Contesto(kGalli, QStringLiteral("7"));
    ASSERT_TRUE(StampaDS8688(c));
    ASSERT_TRUE(QFileInfo::exists(pdf));

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), pdf});
    ASSERT_TRUE(info.waitForFinished(120000));
    const QString misure = QString::fromUtf8(info.readAllStandardOutput()).simplified();
    EXPECT_TRUE(misure.contains(QStringLiteral("Page 1 size: 595 x 842"))) << misure.toStdString();
    EXPECT_TRUE(misure.contains(QStringLiteral("Page 2 size: 842 x 595"))) << misure.toStdString();

    QStringList pagine = AmbienteStampa::testoPdf(pdf).split(QLatin1Char('\f'));
    ASSERT_GE(pagine.size(), 2);
    for (const char* t : {"GALLI PAOLO", "Dicembre", "1.612,00", "prosegue", "01/01/2013"})
        EXPECT_TRUE(pagine[1].contains(QString::fromUtf8(t))) << t;

    // Both pictures: the printed landscape page and the turned one of the
    // preview's sheet.
    for (const auto& [file, nome] : {std::pair{pdf, "DS8688_stampante_pagina2"}, std::pair{pdf + ".foglio.pdf", "DS8688_anteprima_pagina2"}}) {
        const QString base = QStringLiteral(LIQ_BINARY_DIR "/screenshots/") + QString::fromLatin1(nome);
        QDir().mkpath(QFileInfo(base).absolutePath());
        QProcess p;
        const QString pagina = file == pdf ? QStringLiteral("2") : QStringLiteral("1");
        p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-singlefile"),
                                             QStringLiteral("-f"), pagina, QStringLiteral("-l"), pagina, file, base});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QImage immagine(base + QStringLiteral(".png"));
        ASSERT_FALSE(immagine.isNull()) << nome;
        EXPECT_TRUE(ConfrontoImmagini::Confronta(immagine, QStringLiteral("inps/immagini/%1.png").arg(QString::fromLatin1(nome))));
    }
}

// The print action of the INPS main mask in DS 86/88 mode: the staff
// member and level come from the mask in use, the months from a real
// collection (a pay run of March 2012), the form goes out through the
// run's engine; somebody without service in 2012 is asked about first.
TEST_F(DS8688, ThePrintActionOfTheMaskPrintsTheCollectedYear) {
    const QByteArray progetto = R"({"Format": "LIQ.prj", "Version": 1, "UserDBFile": "/Paxoria/ArkPaxo.mdb", "ErrorMsgs": [],
        "Masks": [{"Number": 29, "Name": "INPS", "Columns": 70, "Rows": 10,
                   "Pages": [{"Title": "DS 86/88", "TabCaption": "1"}],
                   "Levels": [{"Keys": [{"Key": "Esc", "Caption": "Uscita", "LabelWidth": 855}]}],
                   "Fields": [{"Name": "KODIP", "Row": 1, "Column": 2, "Length": 6, "Move": [1, 1]},
                              {"Name": "Livello", "Row": 1, "Column": 12, "Length": 4, "Move": [1, 2]}]}]})";
    QString errore;
    auto p = MaskLibrary::MaskProject::FromJson(progetto, &errore);
    ASSERT_TRUE(p) << errore.toStdString();
    MaskLibrary::SetCurrentProject(std::move(p));
    // The project, the action, the mode and the mask in use go back as they
    // were, whatever happens below (after the mask has gone).
    struct Ripristino {
        Ambiente& a;
        Customs::Procedura prima = Customs::ProceduraDi(443);
        QString modo = Mask17::TipoModelloINPS;
        ~Ripristino() {
            a.CurrentMask = nullptr;
            if (prima) Customs::RegistraProcedura(443, prima);
            else Customs::RimuoviProcedura(443);
            Mask17::TipoModelloINPS = modo;
            MaskLibrary::SetCurrentProject(nullptr);
        }
    } ripristino{env()};
    class Vista : public MaskView {};
    Vista vista;
    Mask m(&vista);
    ASSERT_TRUE(m.VRDataExchange_PostLoad(10029));
    m.SetStrFast(QStringLiteral("KODIP"), kGalli);
    m.SetStrFast(QStringLiteral("Livello"), QStringLiteral("7"));
    env().CurrentMask = &m;
    EXPECT_TRUE(QualificaGruppo6());

    CedolinoMarzo2012(utente(), kGalli);
    RaccoltaDatiProINPS::RaccoltaDatiDS22(utente(), lavoro(), kGalli);
    Mask17::RegistraStampaModelloINPS();
    Mask17::TipoModelloINPS = QStringLiteral("DS8688");
    stampa.motore(QStringLiteral("PDF"));
    Customs::EseguiCustom(m, 443);

    EXPECT_TRUE(messaggi().empty()) << (messaggi().empty() ? "" : messaggi()[0].testo.toStdString());
    ASSERT_EQ(stampa.pdf.size(), 1);
    const QStringList pagine = stampa.pagineUltimoPdf();
    ASSERT_EQ(pagine.size(), 2);
    EXPECT_TRUE(pagine[0].contains("GALLI"));
    EXPECT_TRUE(pagine[0].contains("01/03/2012"));
    EXPECT_TRUE(pagine[0].contains("31/03/2012"));
    EXPECT_TRUE(pagine[1].contains("GALLI PAOLO"));
    ASSERT_TRUE(env().ModuloStampa);
    const ModuloBMD& usato = *env().ModuloStampa;
    EXPECT_EQ(usato.LeggiCampo("03"), "xxx.xxxxxx.xxxxxx.xxxxxx.xxxxxx");
    EXPECT_EQ(usato.LeggiCampo("TG3"), " 27");
    EXPECT_EQ(usato.LeggiCampo("GG3"), " 4");
    EXPECT_EQ(usato.LeggiCampo("GR"), "27");
    EXPECT_FALSE(usato.LeggiCampo("RB3").isEmpty());
    EXPECT_EQ(usato.LeggiCampo("RB"), usato.LeggiCampo("RB3"));

    // Verdi has no service in 2012: the clerk is asked first, Enter prints
    // nothing, "Si" prints the form all the same.
    m.SetStrFast(QStringLiteral("KODIP"), kVerdi);
    stampa.registratore.RispondiPredefinita();
    Customs::EseguiCustom(m, 443);
    ASSERT_EQ(messaggi().size(), 1u);
    EXPECT_EQ(messaggi()[0].predefinita, Sistema::Risposta::No);
    EXPECT_TRUE(messaggi()[0].testo.startsWith("Per VERDI LUCA non risulta alcun periodo di servizio nell'anno del modulo "
                                               "DS 86/88 (2012).")) << messaggi()[0].testo.toStdString();
    EXPECT_EQ(stampa.pdf.size(), 1);
    EXPECT_EQ(env().UltimoRifiuto, "Modulo DS 86/88 non stampato.");
    stampa.registratore.RispondiPredefinita(false);
    stampa.registratore.Rispondi(Sistema::Risposta::Si);
    Customs::EseguiCustom(m, 443);
    EXPECT_EQ(stampa.pdf.size(), 2);
}

// A school-year contract from 01/09/2011 to 30/06/2012, as ten monthly pay
// runs repeat it, collected for real: its months of 2012 are the form's
// (one contract line from 01/01/2012, the days worked, the calendar from
// January to June, the month figures), nothing of 2011 and nothing after
// June.
TEST_F(DS8688, AContractBegunBefore2012GivesItsMonthsOf2012) {
    const QString run = QStringLiteral("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, "
                                       "Descrizione) VALUES (?, 77, 'C', '3', ?, ?, ?, ?, 'Cedolino')");
    const QString voce = QStringLiteral("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < 10; ++i) {
        const int anno = i < 4 ? 2011 : 2012, mese = i < 4 ? 9 + i : i - 3, flik = 801 + i;
        utente().Execute(run, {flik, anno, mese, anno, mese});
        utente().Execute(voce, {flik, kGalli, 981, QStringLiteral("2"), QString(), 0, 0, QVariant()});
        utente().Execute(voce, {flik, kGalli, 980, QString(), QString(), 0, 0, QStringLiteral("D2")});
        utente().Execute(voce, {flik, kGalli, 31, QStringLiteral("01/09/2011"), QStringLiteral("30/06/2012"), 24, 100, QVariant()});
    }
    RaccoltaDatiProINPS::RaccoltaDatiDS22(utente(), lavoro(), kGalli);
    ContestoDS8688& c = Contesto(kGalli);
    ASSERT_TRUE(StampaDS8688(c));
    EXPECT_TRUE(messaggi().empty()) << messaggi()[0].testo.toStdString();
    EXPECT_EQ(Campo("D1a"), "01/01/2012");
    EXPECT_EQ(Campo("D2a"), "30/06/2012");
    EXPECT_EQ(Campo("D6a"), "cessazione contratto");
    EXPECT_EQ(Campo("D1b"), "");
    // 182 days of January to June, 26 of them Sundays.
    EXPECT_EQ(Campo("GR"), "156");
    EXPECT_EQ(Campo("01"), ".xxxxxx.xxxxxx.xxxxxx.xxxxxx.xx");
    EXPECT_EQ(Campo("06"), "xx.xxxxxx.xxxxxx.xxxxxx.xxxxxx ");
    EXPECT_EQ(Campo("07").trimmed(), "");
    EXPECT_EQ(Campo("TG1"), " 26");
    EXPECT_EQ(Campo("TG7"), "");
    for (const char* mese : {"RB1", "RA1", "RB6"}) EXPECT_FALSE(Campo(QString::fromLatin1(mese)).isEmpty()) << mese;
    EXPECT_EQ(Campo("RB7"), "");
    EXPECT_TRUE(Campo("ENome").startsWith("GALLI"));
}

// Without service in 2012 the form still prints: no contract line, no
// calendar, no month figure; the worked days and the day total are 0.
TEST_F(DS8688, WithoutServiceTheFormStillPrints) {
    Servizio("01/09/2010", "30/06/2011");
    Assenza("02/05/2012", "02/05/2012", "11");
    Mensile(2012, 5, 1000, 1500);
    Festivita("01/05/2012", "01/05/2012");
    ContestoDS8688& c = Contesto(kRossi);
    ASSERT_TRUE(StampaDS8688(c));
    EXPECT_EQ(Campo("GR"), "0");
    EXPECT_EQ(Campo("TG"), " 0");
    EXPECT_EQ(Campo("C3"), "X") << "a teacher";
    std::map<QString, QString> resto;
    for (const auto& [nome, valore] : Scritti())
        if (nome.size() <= 4 && (nome[0].isDigit() || nome.startsWith('D') || nome.startsWith("TG") || nome.startsWith("GG") ||
                                 nome.startsWith('R') || nome == "ENome"))
            resto[nome] = valore;
    EXPECT_EQ(resto, (std::map<QString, QString>{{"TG", " 0"}}));
    ASSERT_EQ(stampa.pdf.size(), 1);
}

TEST_F(DS8688, FailuresStopThePrintoutWithAMessage) {
    Servizio("02/01/2012", "31/01/2012");
    {
        ContestoDS8688& c = Contesto(999);   // not in the registry
        EXPECT_FALSE(StampaDS8688(c));
        ASSERT_EQ(messaggi().size(), 1u);
        EXPECT_TRUE(messaggi().back().testo.contains("999"));
    }
    QFile::remove(env().CartellaPEF + QStringLiteral("DS8688b.bmd"));
    {
        ContestoDS8688& c = Contesto(kRossi);
        EXPECT_FALSE(StampaDS8688(c));
        ASSERT_EQ(messaggi().size(), 2u);
        EXPECT_EQ(messaggi().back().titolo, "ERRORE");
        EXPECT_TRUE(messaggi().back().testo.contains("DS8688b.bmd"));
    }
    // A template without a field the form writes (the strict engine).
    QFile::copy(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/DS8688b.bmd"), env().CartellaPEF + QStringLiteral("DS8688b.bmd"));
    QFile a(env().CartellaPEF + QStringLiteral("DS8688a.bmd"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    QByteArray testo = a.readAll();
    a.close();
    testo.replace("\"nome\": \"D6a\"", "\"nome\": \"D6z\"");
    stampa.modello(QStringLiteral("DS8688a.bmd"), testo);
    {
        ContestoDS8688& c = Contesto(kRossi);
        EXPECT_FALSE(StampaDS8688(c));
        ASSERT_EQ(messaggi().size(), 3u);
        EXPECT_TRUE(messaggi().back().testo.contains("D6a"));
    }
    EXPECT_TRUE(stampa.pdf.isEmpty()) << "nothing printed";

    // The entry of the INPS mask with no mask current.
    Ambiente::Corrente().CurrentMask = nullptr;
    StampaDS8688();
    ASSERT_EQ(messaggi().size(), 4u);
    EXPECT_EQ(messaggi().back().titolo, "ERRORE");
    EXPECT_TRUE(stampa.pdf.isEmpty());
}

// Every name the form can write is a field of one of the two templates,
// once; page 1 is portrait and page 2 landscape.
TEST(DS8688Modelli, TemplatesHoldEveryFieldOnce) {
    QStringList attesi = {"Anno", "Provincia", "NomeScuola", "CodFis", "Matricola", "Sede", "CSC", "CA", "Att1", "ATT2",
                          "Cognome", "Nome", "CF", "SX", "DataNascita", "ComuneN", "PRN", "Indirizzo", "ComuneR", "PRR",
                          "C1", "C2", "C3", "C4", "GR", "ENome", "TG", "GG", "RA", "RB"};
    for (QChar l : QStringLiteral("abcde"))
        for (int d = 1; d <= 6; ++d) attesi << QStringLiteral("D%1").arg(d) + l;
    for (int m = 1; m <= 12; ++m) {
        const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
        attesi << mm << mm + "a" << mm + "b";
        for (const char* k : {"TG", "GG", "RA", "RB"}) attesi << QString::fromLatin1(k) + QString::number(m);
    }
    for (int f = 1; f <= 6; ++f) attesi << QStringLiteral("F%1").arg(f);
    const QStringList a = CampiDi("DS8688a.bmd"), b = CampiDi("DS8688b.bmd");
    QStringList tutti = a + b;
    EXPECT_EQ(tutti.size(), QSet<QString>(tutti.begin(), tutti.end()).size()) << "a name twice";
    std::sort(tutti.begin(), tutti.end());
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(tutti, attesi);
    for (const QString& n : b) EXPECT_FALSE(a.contains(n)) << n.toStdString();

    ModuloBMD m;
    ASSERT_TRUE(m.CaricaModello(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/DS8688a.bmd")));
    ASSERT_TRUE(m.AggiungiModello(QStringLiteral(LIQ_SOURCE_DIR "/data/PEF/DS8688b.bmd")));
    const auto pagine = m.Impagina();
    ASSERT_EQ(pagine.size(), 2u);
    EXPECT_LT(pagine[0].larghezza, pagine[0].altezza);
    EXPECT_GT(pagine[1].larghezza, pagine[1].altezza);
}

}  // namespace
