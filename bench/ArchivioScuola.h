// A school-sized salary archive, generated: the size every server road is
// measured at. `personale` staff members (teachers, level "7",
// qualification "D7") and `anni` school years of monthly payroll runs
// ending in August 2021, every run carrying for every staff member the pay
// step and level items (981, 980) and the school year's 18-hour contract
// line (31), repeated in every monthly run as a real payroll repeats the
// contract it pays; a 12-hour substitution in January for every third
// staff member; and for everyone notes and manual periods in LIQ.
// At 300 staff and 20 years: 240 runs, 216,000 run items plus 2,000
// substitution lines, 6,000 LIQ rows, as a real school has; at 1,000 staff
// 720,000 run items.
//
// The rows are written in one transaction on a fresh copy of the template;
// the same call on two archives gives the same rows, so the server mode and
// the stand-alone mode can be measured on equal archives.
#pragma once

#include "frame/Ambiente.h"
#include "platform/Dao.h"

#include <QDir>
#include <QFile>

#include <QDate>
#include <QHash>
#include <QStringList>
#include <QString>

#include <algorithm>

namespace ArchivioScuola {

struct Dimensioni {
    int personale = 300;
    int anni = 20;
};

// The first code of the generated staff (codes are consecutive) and the
// first run number (FLIK) of the generated runs (consecutive by month).
constexpr int kPrimoCodice = 1;
constexpr int kPrimoFlik = 1001;

inline QString GiornoScuola(int g, int m, int a) { return QDate(a, m, g).toString(QStringLiteral("dd/MM/yyyy")); }

inline void TabelleDiRiferimento(Dao::Database& u) {
    u.Execute("INSERT INTO XTabQual (StCode1, StDesc, Area, Gruppo) VALUES ('D7', 'Docente', '7', '1')");
    u.Execute("INSERT INTO TabAste (StCode1, StDesc, CodiceInpdap, Previdenziali, Aliquota) VALUES ('01', 'Assenza', '01', 'NO', 0)");
    const char* tabelle[] = {"ParCCNL_2003", "ParCCNL_2005", "ParCCNL_2007", "ParCCNL_2008", "ParCCNL_2009",
                             "ParCCNL",      "ParCCNL_2016", "ParCCNL_2018"};
    u.Execute("INSERT INTO ParCCNL_Lire (Livello, Anni, Importo1, Importo2, Importo3, Importo4) VALUES ('7', 0, ?, 50000, 0, ?)",
              {12 * 2090000.0, 12 * 2190000.0});
    for (int t = 0; t < 8; ++t) {
        const double mese = 1190.0 + 100 * t;
        u.Execute(QStringLiteral("INSERT INTO %1 (Livello, Anni, Importo1, Importo2, Importo3, Importo4) VALUES ('7', 0, ?, ?, ?, ?)")
                      .arg(QString::fromLatin1(tabelle[t])),
                  {12 * mese, 10.0 * (t + 1), 20.0 * (t + 1), 12 * (mese + 50)});
    }
    u.Execute("INSERT INTO ParIIS (IIS1, IIS2, IIS3, IIS4, IIS5, IIS6, IIS7, IIS8, IIS9) VALUES (420, 440, 460, 480, 500, 520, 540, 560, 580)");
    u.Execute("UPDATE ParCCNL_2016 SET IVC = 420, PEREQ = 1");
    u.Execute("UPDATE ParCCNL_2018 SET IVC = 480, PEREQ = 1, cia = 2280");
}

// Writes the archive; returns the number of run items (Sviluppo rows).
inline qint64 Genera(Dao::Database& u, const Dimensioni& d) {
    qint64 voci = 0;
    Dao::InTransazione(u, [&] {
        TabelleDiRiferimento(u);
        for (int k = 0; k < d.personale; ++k) {
            const int codice = kPrimoCodice + k;
            u.Execute("INSERT INTO Anagrafe (Codice, StCode1, StDesc, KeySort, Cognome, Nome, Sesso, DataNascita, Qualifica, Livello, "
                      "Pagamento) VALUES (?, ?, ?, ?, ?, ?, 'F', '1970-05-04', 'D7', '7', 'Contanti')",
                      {codice, QString::number(codice), QStringLiteral("DOCENTE %1").arg(codice),
                       QStringLiteral("DOCENTE%1").arg(codice, 4, 10, QLatin1Char('0')), QStringLiteral("Docente"),
                       QStringLiteral("N%1").arg(codice)});
            for (int n = 1; n <= 5; ++n)
                u.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, Nota) VALUES (?, 0, 'N', ?, ?)",
                          {codice, n, QStringLiteral("nota %1 di %2").arg(n).arg(codice)});
            for (int n = 1; n <= 15; ++n)
                u.Execute("INSERT INTO LIQ (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, S1) VALUES (?, 0, 'M', ?, ?, ?, 18, 'D7')",
                          {codice, n, QDate(1980 + n, 9, 1).toString(Qt::ISODate), QDate(1981 + n, 6, 30).toString(Qt::ISODate)});
        }
        int flik = kPrimoFlik;
        const int inizio = 2021 - d.anni;
        for (int a = inizio; a < 2021; ++a) {
            for (int i = 0; i < 12; ++i, ++flik) {
                const int mese = (8 + i) % 12 + 1, anno = mese >= 9 ? a : a + 1;
                u.Execute("INSERT INTO REK2 (FLIK, KodEla, TipFlik, Situaz, Anno, Mese, AnnoCompetenza, MeseCompetenza, Descrizione) "
                          "VALUES (?, 77, 'C', '3', ?, ?, ?, ?, 'Run')",
                          {flik, anno, mese, anno, mese});
                for (int k = 0; k < d.personale; ++k) {
                    const int codice = kPrimoCodice + k;
                    auto voce = [&](int numVox, const QVariant& v, const QVariant& s, double kd1, double kd3, const QVariant& nota) {
                        u.Execute("INSERT INTO Sviluppo (FLIK, Kodip, NumVox, Voce, Segno, KD1, KD3, Nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                  {flik, codice, numVox, v, s, kd1, kd3, nota});
                        ++voci;
                    };
                    voce(981, QStringLiteral("7"), QString(), 0, 0, QString());
                    voce(980, QString(), QString(), 0, 0, QStringLiteral("D7"));
                    voce(31, GiornoScuola(1, 9, a), GiornoScuola(31, 8, a + 1), 18, 100, QString());
                    if (mese == 1 && codice % 3 == 0) voce(32, GiornoScuola(15, 1, anno), GiornoScuola(15, 2, anno), 12, 100, QString());
                }
            }
        }
    });
    return voci;
}

// What the transmission file of the whole school needs on top of Genera:
// the school's address rows, the payment kind, the qualification's INPDAP
// code, every staff member's tax code and residence (in `comuni`, taken in
// turn), and a collected settlement per staff member with its four yearly
// period rows. Same call, same rows.
inline void InviiScuola(Dao::Database& u, const Dimensioni& d, const QStringList& comuni) {
    Dao::InTransazione(u, [&] {
        u.Execute("INSERT INTO TGenerica (StCode1, StDesc, Alpha) VALUES ('ViaScuo35', '(a)', 'Via delle Scuole 1'), "
                  "('Catasto', '(a)', 'H501'), ('Email', '(a)', 'segreteria@scuola.it')");
        u.Execute("INSERT INTO TabPag (StCode1, StDesc, CCB, Delega) VALUES ('Contanti', 'Contanti', 'NO', 'NO')");
        u.Execute("UPDATE XTabQual SET CodiceInpdap = '016132' WHERE StCode1 = 'D7'");
        for (int k = 0; k < d.personale; ++k) {
            const int codice = kPrimoCodice + k;
            u.Execute("UPDATE Anagrafe SET CodiceFiscale = ?, IndirizzoResidenza = 'Via Roma 1', CittaResidenza = ?, "
                      "CapResidenza = '00100' WHERE Codice = ?",
                      {QStringLiteral("CF%1").arg(codice, 14, 10, QLatin1Char('0')), comuni.value(k % std::max<qsizetype>(1, comuni.size())),
                       codice});
            u.Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Nota, CCA, AreaSIDI) "
                      "VALUES (?, 2, 'LIQ', ?, '2005-09-01', '2009-08-31', 'A', 'SI', '')",
                      {codice, codice});
            for (int a = 2005; a < 2009; ++a)
                u.Execute("INSERT INTO LIQinviati (Kodip, FLIK, TREK, NumVox, DX1, DX2, Ore, KB1, S2, S3, KD1, KD2, KD3, KD4) "
                          "VALUES (?, 3, 'Invio', ?, ?, ?, 18, 18, 'A', 'N', 1234.56, 100, 10, 5)",
                          {codice, codice, QStringLiteral("%1-09-01").arg(a), QStringLiteral("%1-08-31").arg(a + 1)});
        }
    });
}

// `quanti` comuni of the municipal-tax table of `faq` (the program's
// Faq.mdb), spread over it, for InviiScuola.
inline QStringList ComuniScuola(const QString& faq, int quanti) {
    QStringList comuni;
    auto db = Dao::Database::ApriSQLite(faq, {.soloLettura = true});
    auto rs = db->OpenSnapshot(QStringLiteral("SELECT Comune FROM Addizionali ORDER BY rowid"));
    const int passo = std::max(1, rs->RecordCount() / std::max(quanti, 1));
    for (int i = 0; i < rs->RecordCount() && comuni.size() < quanti; i += passo) {
        rs->SetAbsolutePosition(i);
        comuni << rs->Testo(QStringLiteral("Comune"));
    }
    return comuni;
}

// The staff record's values the LIQ/1 form asks of a generated staff
// member, by lower-case name ("" for the rest).
inline QHash<QString, QString> DatiScheda(Dao::Database& u, int kodip) {
    auto rs = u.OpenRecordset(QStringLiteral("SELECT Cognome, Nome, Qualifica, Livello, Pagamento FROM Anagrafe WHERE Codice = ?"), {kodip});
    const QString cognome = rs->Testo(QStringLiteral("Cognome")), nome = rs->Testo(QStringLiteral("Nome"));
    return {{QStringLiteral("kodip"), QString::number(kodip)},
            {QStringLiteral("cognome"), cognome},
            {QStringLiteral("nomex"), nome},
            {QStringLiteral("nome"), cognome + QLatin1Char(' ') + nome},
            {QStringLiteral("qualifica"), rs->Testo(QStringLiteral("Qualifica"))},
            {QStringLiteral("livello"), rs->Testo(QStringLiteral("Livello"))},
            {QStringLiteral("pagamento"), rs->Testo(QStringLiteral("Pagamento"))}};
}

// A run's folders and school data for the LIQ/1 form and the transmission
// file: the form template and the municipal-tax table copied from `pef`
// (the program's print-template folder), the school's codes.
inline void AmbientePerStampe(Ambiente& a, const QString& pef) {
    for (const QString& c : {a.CartellaPEF, a.CartellaTemp, a.CartellaProgramma}) QDir().mkpath(c);
    for (const char* f : {"LIQ.bmd", "Faq.mdb"}) QFile::copy(pef + QLatin1String(f), a.CartellaPEF + QLatin1String(f));
    DatiScuolaRecord& s = a.DatiScuola;
    s.Meccanografico = QStringLiteral("RMIC81200X");
    s.CodiceFiscale = QStringLiteral("97012345678");
    s.CodiceCAP = QStringLiteral("00185");
    s.Provincia = QStringLiteral("Roma");
    s.SiglaProvincia = QStringLiteral("RM");
    s.CodiceINPDAP = QStringLiteral("5012345");
    // Every school box the form prints: an empty one is told.
    s.NomeScuola = QStringLiteral("Istituto comprensivo di prova");
    s.IndirizzoScuola = QStringLiteral("Via Roma 1");
    s.CittaScuola = QStringLiteral("Roma");
    s.TelefonoCompleto = QStringLiteral("06/123456");
    s.QualificaSegretario = QStringLiteral("DSGA");
    s.NomeSegretario = QStringLiteral("Marco Verdi");
}

}  // namespace ArchivioScuola
