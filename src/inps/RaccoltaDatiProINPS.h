// The INPS data of one staff member: every service and absence period the
// INPS forms need, gathered into the work table ABC of this computer's own
// work archive, and the monthly figures derived from them (days, weeks, pay
// and reference pay) in the work table ABC3. The payroll-run grids of the
// staff record read ABC after the pay-run collection alone; the INPS masks
// and forms read both tables after the full collection.
//
// ABC holds one row per period: pay-run service ("STIP") and absences
// ("AS") with the run's key in FLIK, manual service ("MANU") and manual
// absences ("AM") without one. TREK is "1" on pay-run rows; manual rows are
// written as "2" and replaced by their month pieces "3", so after a full
// collection every manual row lies inside one calendar month. Pay-run rows
// keep the dates their items carry, which may cross month ends: the monthly
// computation counts such a row in every month it touches, each time only
// for that month's days.
//
// ABC3 describes each month by several rows (reference pay in KD2, days
// and pay in GG and KD1, weeks in SS, the others 0); readers add a month's
// rows together (MesiRaccolti does).
//
// A collection runs in one transaction on the work archive: on success the
// two tables describe this staff member alone; on any failure (a database
// error, a pay-table row the amounts need and the tables lack) the error
// passes to the caller and both tables stay as they were. The user
// database is only read, inside one read transaction.
//
// Rules worth knowing before reading the code:
//  - A service line that a later pay run repeats (same start, end and
//    weekly hours as an item already read from an earlier run) gives no
//    second row in the full collection; the items of one run always count.
//    The pay-run collection for the grids keeps every run's lines, so that
//    every run shows and can be marked.
//  - A run's level comes from its items 981/980 (monthly runs) or 990 and
//    its SviluppoCU row (competence runs); when those rows are missing the
//    level is empty and the run's months are not computed.
//  - A month with no service day left in its day table writes no rows.
#pragma once

#include "calc/FabbisognoOP.h"
#include "platform/Dao.h"

#include <QDate>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Dao {
class Istruzione;
}

namespace RaccoltaDatiProINPS {

// ---- Entry points ---------------------------------------------------------

// Full collection for the INPS forms: pay runs from 2011 on, exclusions,
// manual periods and absences, the split of manual rows into months, then
// the monthly figures. The first form uses the run's archives.
void RaccoltaDatiDS22(int kodip);
void RaccoltaDatiDS22(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip);

// Pay-run collection only (ABC with TREK "1" rows, an empty ABC3). The mode
// "DS22" (exact, case-sensitive) keeps the runs from 2011 on; any other
// value, the grids pass "LIQ", keeps every year. Excluded runs are kept:
// the grids show them.
void RaccoltaDati(int kodip, const QString& modo);
void RaccoltaDati(Dao::Database& userDB, Dao::Database& dbLavoro, int kodip, const QString& modo);

// ---- Rows ------------------------------------------------------------------

// One row of ABC. Empty columns are NULL in the table: FLIK on manual
// rows, Ore/Livello/OreBase/Qual on absence rows, Nota on service rows.
struct RigaABC {
    QString TREK;
    std::optional<int> FLIK;
    QString Tipo;   // "STIP", "AS", "MANU", "AM"
    QDate DX1, DX2;
    std::optional<int> Ore;
    int Aliq = 0;
    std::optional<QString> Livello;
    std::optional<int> OreBase;
    std::optional<QString> Qual;
    std::optional<QString> Nota;

    bool Servizio() const;   // "STIP" or "MANU"
    bool Assenza() const;    // "AS" or "AM"
    // The last day, as the INPS forms count it: a row without an end
    // lasts its first day.
    QDate Fine() const { return DX2.isValid() ? DX2 : DX1; }
};

// The rows of ABC in table order; none when the table does not exist.
std::vector<RigaABC> LeggiABC(Dao::Database& dbLavoro);

// One row of ABC3.
struct RigaABC3 {
    int AA = 0, MM = 0, SS = 0, GG = 0;
    double KD1 = 0, KD2 = 0;
    bool operator==(const RigaABC3&) const = default;
};
std::vector<RigaABC3> LeggiABC3(Dao::Database& dbLavoro);

// A month's figures with its rows added together, months in calendar order.
std::vector<RigaABC3> MesiRaccolti(Dao::Database& dbLavoro);

// ---- What one collection works with ---------------------------------------

// The staff member's payroll history as the pay-run selections read it.
struct StoriaRun;

struct Contesto {
    Dao::Database& userDB;
    Dao::Database& dbLavoro;
    int kodip = 0;
    QString modo;
    // Full collection: repeated lines of later runs give no row, and the
    // runs the staff member excludes are never counted as read.
    bool completa = false;
    FabbisognoOP::RigheRipetute lineeLette;
    std::vector<int> esclusi;
    // What the steps keep between rows: the run items' date texts already
    // read, and the statement the ABC rows are written with.
    std::unordered_map<QString, QDate> dateLette;
    std::shared_ptr<Dao::Istruzione> inserisciABC;
    // The staff member's run items with their runs, read at the first
    // selection; each later selection picks from them in memory.
    std::shared_ptr<const StoriaRun> storia;
    // The user database holds linked tables (asked once).
    std::optional<bool> collegato;

    Contesto(Dao::Database& u, Dao::Database& l, int k, QString m) : userDB(u), dbLavoro(l), kodip(k), modo(std::move(m)) {}
};

// The steps, in the order the entry points run them. Each appends to ABC
// (or rewrites it) in the work archive.
void CreaTabelleLavoro(Dao::Database& dbLavoro);
void RaccoltaCedolini(Contesto& c);
void RaccoltaAssenzeCedolini(Contesto& c);
void RaccoltaCedoliniCU(Contesto& c);
void RaccoltaAssenzeCedoliniCU(Contesto& c);
void EscludiCedolini(Contesto& c);
void RaccoltaPeriodiManuali(Contesto& c);
void RaccoltaAssenze(Contesto& c);
void DividiPeriodiManuali(Dao::Database& dbLavoro);

// Level code of a monthly run's item 980 (the 981 level, else the
// qualification's area), as the INPS tables know it, with its full-time
// hours: "1" "6M" 25, "2" "6E" 24, "I" "6" 18, "7" 18 ("6" when KD3 is
// 532.01), anything else 36.
void LivelloCedolino(const QString& livello, double kd3, QString& codice, int& oreBase);
// Level code and full-time hours of a competence run's contract code.
void LivelloCU(const QString& codiceKT, QString& codice, int& oreBase);
// Level code and full-time hours of a manual period's level and area.
void LivelloManuale(const QString& livello, const QString& area, QString& codice, int& oreBase);

// ---- The monthly figures ---------------------------------------------------

// The pay-table amounts the months are priced with (seniority 0).
struct Importi {
    // Monthly base pay of the month of the date for a level.
    std::function<double(const QDate& primoGiorno, const QString& livello)> Tabellare;
    // Fixed monthly amount of a year for a qualification and level.
    std::function<double(int anno, const QString& qualifica, const QString& livello)> Fisso;
};
// The amounts of the user database's pay-agreement tables, each distinct
// question asked once. A qualification XTabQual does not hold (a contract
// code of a competence run, an empty one) counts as outside group 6.
Importi ImportiDaArchivio(Dao::Database& userDB);

// One day of a month's day table; an empty Livello is a day without
// service.
struct GiornoINPS {
    int Ore = 0;
    int Aliq = 0;
    QString Livello;
    int OreBase = 0;
    QString Qual;
};
// Slots 1 to 31 are the days of the month (0 and 32 unused).
using TabellaGiorni = std::array<GiornoINPS, 33>;

// Days of the month of a row: its dates cut to the month, or nothing when
// it does not touch the month.
bool GiorniNelMese(const RigaABC& r, int mese, int anno, QDate& da, QDate& a);

// The rows touching one month, as the day tables take them: service rows
// in the order of their first day in the month (table order among equals),
// absence rows in table order. Rows without both dates touch no month.
struct RigheMese {
    std::vector<const RigaABC*> servizio;
    std::vector<const RigaABC*> assenze;
};
// Every row tested against the month.
RigheMese RigheDelMese(int mese, int anno, const std::vector<RigaABC>& righe);

// The rows of every month with service, found once for a whole career:
// each row is placed in the months it spans instead of every month testing
// every row. A month no service row touches has no rows here, not even its
// absences: with no service day they change nothing.
class IndiceMesi {
public:
    explicit IndiceMesi(const std::vector<RigaABC>& righe);
    const RigheMese& Mese(int mese, int anno) const;

private:
    std::map<std::pair<int, int>, RigheMese> mesi_;   // (year, month)
    RigheMese vuoto_;
};

// The day table of a month from the rows (service first, in start order,
// hours added up to the full-time hours; then absences lowering the
// percentage of full-pay days).
void GiorniServizio(int mese, int anno, TabellaGiorni& giorni, const std::vector<RigaABC>& righe);
void GiorniAssenza(int mese, int anno, TabellaGiorni& giorni, const std::vector<RigaABC>& righe);
// The same, from the month's rows already found.
void GiorniServizio(int mese, int anno, TabellaGiorni& giorni, const std::vector<const RigaABC*>& servizio);
void GiorniAssenza(int mese, int anno, TabellaGiorni& giorni, const std::vector<const RigaABC*>& assenze);

// The month's rows: reference pay then days and pay; none for a month
// without a service day.
std::vector<RigaABC3> CalcolaMese(int mese, int anno, const std::vector<RigaABC>& righe, const Importi& importi);
std::vector<RigaABC3> CalcolaMese(int mese, int anno, const RigheMese& righe, const Importi& importi);

// The rows of the month cases, for a day table already built.
RigaABC3 RetribuzioneRiferimento(int mese, int anno, const TabellaGiorni& giorni, const Importi& importi);
std::optional<RigaABC3> MeseIntero(int mese, int anno, const TabellaGiorni& giorni, const Importi& importi);
std::optional<RigaABC3> MeseUniforme(int mese, int anno, const TabellaGiorni& giorni, const Importi& importi);
std::optional<RigaABC3> MeseStessoOrario(int mese, int anno, const TabellaGiorni& giorni, const Importi& importi);
RigaABC3 MeseGruppi(int mese, int anno, const TabellaGiorni& giorni, const Importi& importi);

// Week number of a date in its year: weeks run Monday to Sunday from the
// year's first Monday (1); the days before it are week 0.
int NumeroSettimana(const QDate& data);
// The weeks row of a month.
RigaABC3 SettimaneMese(int mese, int anno, const std::vector<RigaABC>& righe);
// The same from the service rows of the month and of the month before.
RigaABC3 SettimaneMese(int mese, int anno, const std::vector<const RigaABC*>& servizio,
                       const std::vector<const RigaABC*>& servizioPrecedente);

// Every month with a service row that has a level, once, in the order of
// the levels and then of the rows; then the weeks of every month with a
// service row. The rows to append to ABC3, in order.
std::vector<RigaABC3> CalcolaMesiPerLivello(const std::vector<RigaABC>& righe, const Importi& importi);
std::vector<RigaABC3> CalcolaSettimane(const std::vector<RigaABC>& righe);

// Both passes on the work archive: ABC read, ABC3 appended. Over a server
// the pay-table rows and qualifications that price the months are read in
// one statement.
void CalcolaMesi(Dao::Database& userDB, Dao::Database& dbLavoro);
// The same for a collection's archives.
void CalcolaMesi(Contesto& c);

}  // namespace RaccoltaDatiProINPS
