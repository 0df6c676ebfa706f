// The monthly amounts the national pay agreements fix for a month: base
// pay by level and seniority band, the cost-of-living allowance IIS (paid
// up to 2002), the fixed amounts paid from 2006 and the amount the month
// rows keep in KD3. Everything is read from the pay-agreement tables of the
// user database; nothing is written or kept between calls.
//
// A row, column or qualification the amounts need and the tables lack is
// an error: ParametroMancante names the table, level and band (or the
// column, or the qualification) so the preparation can stop with a message
// the office can act on.
#pragma once

#include "platform/Dao.h"
#include "platform/TabelleCollegate.h"

#include <QDate>
#include <QString>

#include <utility>
#include <vector>

namespace ModuloImporti {

// The pay-agreement tables. Statements name a table only through this list.
enum class TabellaCCNL { Lire, P2003, P2005, P2007, P2008, P2009, Corrente, P2016, P2018 };
QString NomeTabella(TabellaCCNL t);

// A lookup that found no row or column. DAO's "no current record" (3021)
// or "item not found" (3265), so callers that stop on data-access errors
// stop on it too.
class ParametroMancante : public Dao::DaoError {
public:
    using Dao::DaoError::DaoError;
};

// The seniority band a number of years falls in: 35, 28, 21, 15, 9, 3 or 0.
// A band maps to itself.
int FasciaAnzianita(int anni);

// One row of a pay-agreement table, as a month takes it: the annual
// amounts already divided by 12. IVC and PEREQ are 0 but in ParCCNL_2016
// and ParCCNL_2018.
struct RigaParCCNL {
    double Importo1 = 0;   // Importo1 / 12
    double Importo2 = 0;
    double Importo3 = 0;
    double Importo4 = 0;   // Importo4 / 12
    double IVC = 0;        // IVC / 12
    double PEREQ = 0;
};

// How one month's base pay is made: the table read and the columns added.
enum class Arrotondamento { Nessuno, Centesimo, LireInEuro };
struct RegolaMese {
    int annoDa, annoA;   // years, inclusive
    int meseDa, meseA;   // months, inclusive
    TabellaCCNL tabella;
    bool importo1, importo2, importo3, importo4, ivc;
    Arrotondamento arrotondamento;
};
// The rule of a month; any year after the last listed uses the last rule.
const RegolaMese& RegolaDelMese(int anno, int mese);

// Monthly base pay for the month of the date. The level is read as the
// tables know it: "3S" as "3", "6M" as "6E", "5" and "5B" as "5" in the
// lire table and as "5B" in the others. The amounts of the lire years are
// converted to euro; the callers round to the cent where they store.
double RetribuzioneTabellare(const QDate& data, const QString& livello, int anni);
double RetribuzioneTabellare(Dao::Database& userDB, const QDate& data, const QString& livello, int anni);

// The row of a table for a level (rewritten as above for "6M" and the lire
// "5B") and the band of the years given.
RigaParCCNL LeggiParCCNL(Dao::Database& userDB, TabellaCCNL tabella, const QString& livello, int anni);

// Declares to `letture` the pay-table rows that price the months given
// (day in the month, level): each month's rule's table by its level as
// RetribuzioneTabellare reads it and, from March 2018, the table of the
// KD3 amount. Over a server they then come in the step's one declared
// read, not one statement per table.
void AnticipaRighe(TabelleCollegate::LettureCondivise& letture, const std::vector<std::pair<QDate, QString>>& mesi);
// Declares to `letture` the rows of seniority band `anni` (every level) of
// the tables that price the months from `da` to `a`: for a step that knows
// the months it will price before it knows their levels.
void AnticipaTabelle(TabelleCollegate::LettureCondivise& letture, const QDate& da, const QDate& a, int anni);

// Monthly IIS for the month of the date; 0 from 2003 without reading
// anything.
double ImportoIIS(const QDate& data, const QString& livello);
double ImportoIIS(Dao::Database& userDB, const QDate& data, const QString& livello);

// The KD3 amount of a month row.
double ImportoCIA(const QDate& data, const QString& qualifica, const QString& livello, int fascia);
double ImportoCIA(Dao::Database& userDB, const QDate& data, const QString& qualifica, const QString& livello,
                  int fascia);

// The fixed monthly amount of a year, paid from 2006 outside group 6.
double ImportoFisso(int anno, const QString& qualifica, const QString& livello, int anni);
double ImportoFisso(Dao::Database& userDB, int anno, const QString& qualifica, const QString& livello, int anni);
// The same rule once the qualification's group is known (readers that
// handle a qualification XTabQual lacks in their own way).
double ImportoFissoGruppo(int anno, bool gruppo6, const QString& livello, int anni);

}  // namespace ModuloImporti
