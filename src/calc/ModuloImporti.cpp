/*
 * Prices one month's pay amounts from the pay-agreement tables of the user database. A month's
 * year and month pick the first matching rule in kRegole, which names the table to read and the
 * columns to add. The level is rewritten before the row is looked up by level and seniority band.
 * The result is then rounded the way the rule says. Overloads without a database argument take the
 * current environment's user database. The two Anticipa functions declare beforehand the rows that
 * these later lookups will ask for, using the same table, level and band keys.
 */
#include "calc/ModuloImporti.h"

#include "frame/Ambiente.h"
#include "frame/Libreria.h"
#include "staff/DSINPS_86_88Gruppi.h"

#include <algorithm>
#include <array>
#include <set>
#include <limits>

namespace ModuloImporti {

namespace {

using A = Arrotondamento;
using T = TabellaCCNL;

// Which table and which columns price each month. Read top to bottom; the
// first rule whose years and months hold the month applies.
//                          years          months  table       I1     I2     I3     I4     IVC    rounding
constexpr std::array<RegolaMese, 26> kRegole{{
    {0,    1999, 1, 12, T::Lire,     true,  false, false, false, false, A::LireInEuro},
    {2000, 2000, 1,  6, T::Lire,     true,  false, false, false, false, A::LireInEuro},
    {2000, 2000, 7, 12, T::Lire,     true,  true,  false, false, false, A::LireInEuro},
    {2001, 2001, 1, 12, T::Lire,     false, false, false, true,  false, A::LireInEuro},
    {2002, 2002, 1, 12, T::P2003,    true,  true,  false, false, false, A::Centesimo},
    {2003, 2003, 1, 12, T::P2003,    false, false, false, true,  false, A::Nessuno},
    {2004, 2004, 1, 12, T::P2005,    true,  true,  false, false, false, A::Centesimo},
    {2005, 2005, 1,  1, T::P2005,    true,  true,  false, false, false, A::Centesimo},
    {2005, 2005, 2, 12, T::P2005,    false, false, false, true,  false, A::Nessuno},
    {2006, 2006, 1, 12, T::P2007,    true,  true,  false, false, false, A::Nessuno},
    {2007, 2007, 1,  1, T::P2007,    true,  false, true,  false, false, A::Centesimo},
    {2007, 2007, 2, 12, T::P2007,    false, false, false, true,  false, A::Nessuno},
    {2008, 2008, 1,  3, T::P2008,    false, false, false, true,  false, A::Nessuno},
    {2008, 2008, 4,  6, T::P2009,    true,  true,  false, false, false, A::Nessuno},
    {2008, 2008, 7, 12, T::P2009,    true,  false, true,  false, false, A::Nessuno},
    {2009, 2009, 1, 12, T::P2009,    false, false, false, true,  false, A::Nessuno},
    {2010, 2010, 1,  3, T::Corrente, true,  false, false, false, false, A::Nessuno},
    {2010, 2010, 4,  6, T::Corrente, true,  true,  false, false, false, A::Nessuno},
    {2010, 2010, 7, 12, T::Corrente, true,  false, true,  false, false, A::Nessuno},
    {2011, 2015, 1, 12, T::Corrente, false, false, false, true,  false, A::Nessuno},
    {2016, 2016, 1, 12, T::P2016,    true,  true,  false, false, true,  A::Nessuno},
    {2017, 2017, 1, 12, T::P2016,    true,  false, true,  false, true,  A::Nessuno},
    {2018, 2018, 1,  2, T::P2016,    true,  false, true,  false, true,  A::Nessuno},
    {2018, 2018, 3,  3, T::P2018,    true,  false, false, false, true,  A::Nessuno},
    {2018, 2018, 4, 12, T::P2018,    false, false, false, true,  false, A::Nessuno},
    {2019, std::numeric_limits<int>::max(), 1, 12, T::P2018, false, false, false, true, false, A::Nessuno},
}};

// Fails with ErrFileNonTrovato when the environment has no user database open, so every
// convenience overload fails the same way before any read.
Dao::Database& ArchivioUtente() {
    auto& db = Ambiente::Corrente().UserDB;
    if (!db) throw Dao::DaoError(Dao::ErrFileNonTrovato, QStringLiteral("User DataBase not open"));
    return *db;
}

// An invalid QDate reports year 0 and month 0, and month 0 matches no rule, so without this test
// it would be priced silently by the last rule.
void VerificaData(const QDate& data) {
    if (!data.isValid()) throw Dao::DaoError(Dao::ErrTipo, QStringLiteral("Data non valida per i parametri contrattuali."));
}

// A column of the row in hand; a table without it is reported by name.
double Colonna(const Dao::Recordset& rs, const QString& tabella, const QString& colonna) {
    // A negative index means the row has no such column. It is tested before reading so that the
    // error names both the table and the column.
    if (rs.IndiceCampo(colonna) < 0)
        throw ParametroMancante(Dao::ErrElementoNonTrovato,
                                QStringLiteral("Tabella %1: manca la colonna %2.").arg(tabella, colonna));
    return rs.Numero(colonna);
}

// The level of a month's base pay as the tables know it ("3S" is "3", "5"
// is "5B"), then as table `t` spells it ("6M" as "6E", the lire table's
// "5B" as "5").
QString LivelloRetribuzione(const QString& livello) {
    if (livello == QLatin1String("3S")) return QStringLiteral("3");
    if (livello == QLatin1String("5")) return QStringLiteral("5B");
    return livello;
}
// Applied after LivelloRetribuzione, so a "5" first becomes "5B" and then, for the lire table
// only, "5" again.
QString LivelloTabella(TabellaCCNL t, const QString& livello) {
    if (livello == QLatin1String("6M")) return QStringLiteral("6E");
    if (t == T::Lire && livello == QLatin1String("5B")) return QStringLiteral("5");
    return livello;
}

// From March 2018 the KD3 amount is the agreement's own.
bool CIADellAccordo(int anno, int mese) { return anno > 2018 || (anno == 2018 && mese >= 3); }

// The table name comes only from NomeTabella, so only the fixed names enter the statement text,
// while level and years go as parameters. `anni` is matched as it stands, so callers pass a band.
// Only the first matching row is used, and no match raises ParametroMancante naming the table,
// level and band.
std::unique_ptr<Dao::Recordset> RigaLivello(Dao::Database& db, TabellaCCNL t, const QString& livello, int anni) {
    const QString nome = NomeTabella(t);
    auto rs = db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE Livello = ? AND Anni = ?").arg(nome),
                               {livello, anni});
    if (rs->Eof())
        throw ParametroMancante(
            Dao::ErrNessunRecordCorrente,
            QStringLiteral("Tabella %1: manca la riga del livello \"%2\" con anzianita' %3.").arg(nome, livello).arg(anni));
    return rs;
}

}  // namespace

// Each enumerator has its case; the return after the switch only serves a value outside the
// enumeration, which gets the current table's name.
QString NomeTabella(TabellaCCNL t) {
    switch (t) {
        case T::Lire: return QStringLiteral("ParCCNL_Lire");
        case T::P2003: return QStringLiteral("ParCCNL_2003");
        case T::P2005: return QStringLiteral("ParCCNL_2005");
        case T::P2007: return QStringLiteral("ParCCNL_2007");
        case T::P2008: return QStringLiteral("ParCCNL_2008");
        case T::P2009: return QStringLiteral("ParCCNL_2009");
        case T::Corrente: return QStringLiteral("ParCCNL");
        case T::P2016: return QStringLiteral("ParCCNL_2016");
        case T::P2018: return QStringLiteral("ParCCNL_2018");
    }
    return QStringLiteral("ParCCNL");
}

// For example, 14 years gives band 9, 20 gives 15 and 40 gives 35. Negative years give 0.
int FasciaAnzianita(int anni) {
    if (anni >= 35) return 35;
    if (anni >= 28) return 28;
    if (anni >= 21) return 21;
    if (anni >= 15) return 15;
    if (anni >= 9) return 9;
    if (anni >= 3) return 3;
    return 0;
}

// First match wins, so order matters. For 2008-05, the rule for months 1–3 of 2008 fails on the
// month, and the next rule (months 4–6) gives P2009 with Importo1 and Importo2. Any year from 2019
// on falls in the last rule, whose upper year is INT_MAX. The fallback after the loop is only
// reached for a negative year or a month outside 1–12.
const RegolaMese& RegolaDelMese(int anno, int mese) {
    for (const RegolaMese& r : kRegole)
        if (anno >= r.annoDa && anno <= r.annoA && mese >= r.meseDa && mese <= r.meseA) return r;
    return kRegole.back();
}

// ---------------------------------------------------------------------------

double RetribuzioneTabellare(const QDate& data, const QString& livello, int anni) {
    return RetribuzioneTabellare(ArchivioUtente(), data, livello, anni);
}

// Sums the columns the rule flags from the row of the level and band, then rounds as the rule
// says. For 2001-05 only Importo4/12 of ParCCNL_Lire is taken and converted from lire to euro. For
// 2002 months, Importo1/12 plus Importo2 are rounded to the cent. From 2003 on, several rules
// leave the sum unrounded.
double RetribuzioneTabellare(Dao::Database& userDB, const QDate& data, const QString& livello, int anni) {
    VerificaData(data);
    const RegolaMese& regola = RegolaDelMese(data.year(), data.month());
    // The level is rewritten twice: here into the tables' form, and then inside LeggiParCCNL into
    // the chosen table's spelling.
    const RigaParCCNL riga = LeggiParCCNL(userDB, regola.tabella, LivelloRetribuzione(livello), anni);
    double importo = 0;
    if (regola.importo1) importo += riga.Importo1;
    if (regola.importo2) importo += riga.Importo2;
    if (regola.importo3) importo += riga.Importo3;
    if (regola.importo4) importo += riga.Importo4;
    if (regola.ivc) importo += riga.IVC;
    switch (regola.arrotondamento) {
        case A::LireInEuro: return Libreria::LireInEuro(importo);
        case A::Centesimo: return Libreria::Arrotonda2(importo);
        case A::Nessuno: break;
    }
    return importo;
}

// Importo1 and Importo4 are yearly figures and so are divided by 12 (24000 gives 2000). Importo2
// and Importo3 are taken as stored. IVC and PEREQ are read only from the 2016 and 2018 tables, so
// older tables without those columns raise no error and leave them at 0.
RigaParCCNL LeggiParCCNL(Dao::Database& userDB, TabellaCCNL tabella, const QString& livello, int anni) {
    const QString nome = NomeTabella(tabella);
    // The band is computed here, so callers may pass a raw count of years.
    auto rs = RigaLivello(userDB, tabella, LivelloTabella(tabella, livello), FasciaAnzianita(anni));
    RigaParCCNL r;
    r.Importo1 = Colonna(*rs, nome, QStringLiteral("Importo1")) / 12;
    r.Importo2 = Colonna(*rs, nome, QStringLiteral("Importo2"));
    r.Importo3 = Colonna(*rs, nome, QStringLiteral("Importo3"));
    r.Importo4 = Colonna(*rs, nome, QStringLiteral("Importo4")) / 12;
    if (tabella == T::P2016 || tabella == T::P2018) {
        r.IVC = Colonna(*rs, nome, QStringLiteral("IVC")) / 12;
        r.PEREQ = Colonna(*rs, nome, QStringLiteral("PEREQ"));
    }
    return r;
}

// ---------------------------------------------------------------------------

double ImportoIIS(const QDate& data, const QString& livello) {
    // The year is tested before the database is fetched, so from 2003 the result is 0 even when no
    // user database is open.
    VerificaData(data);
    if (data.year() >= 2003) return 0;
    return ImportoIIS(ArchivioUtente(), data, livello);
}

double ImportoIIS(Dao::Database& userDB, const QDate& data, const QString& livello) {
    VerificaData(data);
    if (data.year() >= 2003) return 0;
    // Only the first row of ParIIS is read. The column is "IIS" plus the level's first character,
    // so level "5B" reads IIS5, and an empty level asks for a column named just IIS.
    auto rs = userDB.OpenRecordset(QStringLiteral("SELECT * FROM ParIIS"));
    if (rs->Eof())
        throw ParametroMancante(Dao::ErrNessunRecordCorrente, QStringLiteral("Tabella ParIIS: la tabella e' vuota."));
    return Colonna(*rs, QStringLiteral("ParIIS"), QStringLiteral("IIS") + livello.left(1));
}

double ImportoFisso(int anno, const QString& qualifica, const QString& livello, int anni) {
    // Answers 0 for level "5" or before 2006 without touching the database.
    if (livello == QLatin1String("5") || anno < 2006) return 0;
    return ImportoFisso(ArchivioUtente(), anno, qualifica, livello, anni);
}

double ImportoFisso(Dao::Database& userDB, int anno, const QString& qualifica, const QString& livello, int anni) {
    if (livello == QLatin1String("5")) return 0;
    // The year is tested first: the qualification's group only matters
    // from 2006.
    if (anno < 2006) return 0;
    // The qualification's group is read only after the cheap tests have passed.
    return ImportoFissoGruppo(anno, DSINPS_86_88::QualificaGruppo6(userDB, qualifica), livello, anni);
}

// The tests run in this order. Levels 6 and 7 with 15 or more years get 202, or 257.5 from 28
// years. Otherwise a level starting with 3 gets 58.5 and one starting with 4 gets 64.5. Anything
// else, including 6 or 7 under 15 years, gets 164. For example, "7" with 10 years gives 164.
double ImportoFissoGruppo(int anno, bool gruppo6, const QString& livello, int anni) {
    if (livello == QLatin1String("5")) return 0;
    if (anno < 2006 || gruppo6) return 0;
    if ((livello.startsWith(QLatin1Char('6')) || livello.startsWith(QLatin1Char('7'))) && anni >= 15)
        return anni >= 28 ? 257.5 : 202;
    if (livello.startsWith(QLatin1Char('3'))) return 58.5;
    if (livello.startsWith(QLatin1Char('4'))) return 64.5;
    return 164;
}

double ImportoCIA(const QDate& data, const QString& qualifica, const QString& livello, int fascia) {
    return ImportoCIA(ArchivioUtente(), data, qualifica, livello, fascia);
}

// Starts from the fixed amount. From March 2018 that is replaced by the 2018 table's cia column
// divided by 12. For level "5B" from 2006, the last step replaces either value with 1750/12
// rounded, which is 145.83. From March 2018 through December 2019 it adds 78/12 and rounds again,
// giving 152.33.
double ImportoCIA(Dao::Database& userDB, const QDate& data, const QString& qualifica, const QString& livello,
                  int fascia) {
    VerificaData(data);
    const int anno = data.year();
    const int mese = data.month();
    double importo = ImportoFisso(userDB, anno, qualifica, livello, fascia);

    if (CIADellAccordo(anno, mese)) {
        // Its rows are keyed by the first character of the level.
        auto rs = RigaLivello(userDB, T::P2018, livello.left(1), fascia);
        importo = Colonna(*rs, NomeTabella(T::P2018), QStringLiteral("cia")) / 12;
    }

    if (livello == QLatin1String("5B") && anno >= 2006) {
        importo = Libreria::Arrotonda2(1750.0 / 12);
        const bool aumento = (anno == 2018 && mese >= 3) || anno == 2019;
        if (aumento) importo = Libreria::Arrotonda2(importo + 78.0 / 12);
    }
    return importo;
}

// A set of (table, level) pairs declares each row once, however many months share it. Invalid
// dates are skipped. Levels are rewritten in the same order as RetribuzioneTabellare and
// LeggiParCCNL, so each declared key equals the Livello the later query asks for. From March 2018
// the row keyed by the level's first character is also declared, as ImportoCIA reads it.
void AnticipaRighe(TabelleCollegate::LettureCondivise& letture, const std::vector<std::pair<QDate, QString>>& mesi) {
    std::set<std::pair<TabellaCCNL, QString>> righe;
    for (const auto& [data, livello] : mesi) {
        if (!data.isValid()) continue;
        const TabellaCCNL t = RegolaDelMese(data.year(), data.month()).tabella;
        righe.emplace(t, LivelloTabella(t, LivelloRetribuzione(livello)));
        if (CIADellAccordo(data.year(), data.month())) righe.emplace(T::P2018, livello.left(1));
    }
    for (const auto& [t, livello] : righe) letture.Anticipa(NomeTabella(t), QStringLiteral("Livello"), livello);
}

// Months are numbered as year*12+month-1, so January 2000 is 24000. For a span from March 2000
// (24002) to February 2001 (24013), the 2000 rules' windows 24000–24005 and 24006–24011 and the
// 2001 window 24012–24023 all overlap, so only the lire table is declared. An invalid or reversed
// span declares nothing.
void AnticipaTabelle(TabelleCollegate::LettureCondivise& letture, const QDate& da, const QDate& a, int anni) {
    if (!da.isValid() || !a.isValid() || a < da) return;
    const int primo = da.year() * 12 + da.month() - 1, ultimo = a.year() * 12 + a.month() - 1;
    // The rules (one for each month, in the years and months they name)
    // by their spans, not month by month: a career spans hundreds.
    std::set<TabellaCCNL> tabelle;
    for (const RegolaMese& r : kRegole) {
        // Only the years shared by the rule and the span are visited, and the first overlapping
        // year is enough to take the rule's table.
        for (int anno = std::max(r.annoDa, primo / 12); anno <= std::min(r.annoA, ultimo / 12); ++anno) {
            if (std::max(anno * 12 + r.meseDa - 1, primo) <= std::min(anno * 12 + r.meseA - 1, ultimo)) {
                tabelle.insert(r.tabella);
                break;
            }
        }
    }
    for (const TabellaCCNL t : tabelle) letture.Anticipa(NomeTabella(t), QStringLiteral("Anni"), FasciaAnzianita(anni));
}

}  // namespace ModuloImporti
