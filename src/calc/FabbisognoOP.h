// The pension-fund (O.P.) requirement of the whole school: the service rows
// of every staff member at once, rebuilt in a family of their own of the
// own work archive (FamiglieLavoro::ServiziTuttiOP) straight from the salary archive's ordinary pay runs from 1999 on.
// One "Serv" row per service item of a run, flagged (KB1) when the run
// already withheld the O.P. (item 510), with the staff member's position
// code from item 980 in S2 and the staff code in KD4; one "Ass" row per
// absence of a run whose absence-only item asks for them.
//
// Service that started on or before the cut date 30/05/2000 counts only
// from the start of the continuous period that was running on that date:
// the early runs (1999 and 2000) are merged per staff member into the
// scratch families 123 and 124 first, and family 124 keeps that start.
//
// The rows replace only the earlier rebuild's: the rows of the case in hand
// (family 2, the settlement choice's, which may be open on screen) stay as
// they are. The same rows of the single staff member come from the
// extraction, in that family. The whole rebuild is one transaction on the work archive, so a
// failure leaves the archive as it was; the scratch families exist only
// inside it. The salary archive is only read.
//
// A service line that later monthly runs repeat (same start, end and
// weekly hours as a line of an earlier run of the same staff member) gives
// no second row; the repeating run's item 510 still marks the kept row as
// withheld. Lines of one run always count.
#pragma once

#include "platform/Dao.h"

#include <QDate>
#include <QString>

#include <map>
#include <set>
#include <tuple>
#include <utility>

class Mask;

namespace FabbisognoOP {

// The cut date of the early service.
inline const QDate DataTaglio{2000, 5, 30};

// ---- Custom actions ------------------------------------------------------------
// 424: the whole rebuild, on the run's archives; the status line says how
// many rows of how many staff it left.
void RicostruisciServiziTutti(Mask& m);
// 423: the rebuild when field "SINO" reads "SI"; the mask closes either way,
// and the status line says whether the rows were rebuilt.
void ChiudiFabbisognoOP(Mask& m);
// 429: the rows of all staff the last rebuild left, in a list window.
void ElencoServiziTutti(Mask& m);

// The list of the rows of all staff (those with a staff code in KD4), staff member by staff member in code order, each staff
// member's rows by date: a name line, then one line per service ("Serv",
// with hours, position code and the withheld mark) or absence ("Ass",
// with its INPDAP code). False, and no list, when there are none: the
// operator is told to run the rebuild first.
bool ElencoServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ);

// ---- The rebuild -----------------------------------------------------------------
// The whole batch in one transaction of the work archive; a failure leaves
// it as it was and passes on. The first form takes the run's archives.
void RicostruisciServiziTutti();
void RicostruisciServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ);

// The family-123 rows (dated service items of the runs of 1999 and 2000,
// runs excluded for the staff member left out) and, from their merge, one
// family-124 row per staff member whose continuous period was running on
// the cut date, with its start in DX1.
void EstraiServizi123e124(Dao::Database& userDB, Dao::Database& dbLIQ);

// The "Serv" and "Ass" rows of all staff, added to their family. Needs the
// family-124 rows of EstraiServizi123e124.
void EstraiServiziTutti(Dao::Database& userDB, Dao::Database& dbLIQ);

// The user archive holds an exclusion row (kind 'E') for the staff member
// and run.
bool CedolinoEsclusoTutti(Dao::Database& userDB, int kodip, int flik);

// True when a service item starting on `inizio` falls outside the period
// taken: it starts on or before the cut date and the staff member has no
// family-124 row, or it starts before that row's start. A start after the
// cut date is always taken.
bool SuperatoDaFlik124(Dao::Database& dbLIQ, int kodip, const QDate& inizio);

// The position code of a staff member from the KD3 of the first item 980
// (in run order) of the staff member: "3" to "7" for the five known base
// pays, in euro or in lire; "7" when the staff member has no item 980; ""
// for any other amount. `primi980` maps a staff code to that KD3.
QString CodicePosizioneOP(const std::map<int, double>& primi980, int kodip);

// 1 when the run holds item 510 (the O.P. withheld) for the staff member,
// else 0.
int OPGiaTrattenuta(Dao::Database& userDB, int kodip, int flik);

// The INPDAP code of an absence code: TabAste's CodiceInpdap, "0" read as
// "13"; "" when the code has no row or the row no code.
QString CodiceAssenzaOP(Dao::Database& userDB, const QString& codice);

// Adds the "Ass" rows of the run's absence items (5 to 8) of the staff
// member to the rows of all staff.
void CaricaAssenzeOP(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int flik);

// ---- The rule for repeated service lines ------------------------------------------
//
// Shared by the readers of pay-run service items that write one row per
// line: Nuova says whether a line is new, remembering it; a line of a later
// run equal (start, end, weekly hours) to one already seen of the same staff
// member is not.
class RigheRipetute {
public:
    // True for a line to write. `primoRun` receives the run that first gave
    // an equal line (the line's own run when it is new).
    bool Nuova(int kodip, const QDate& inizio, const QDate& fine, double ore, int run, int* primoRun = nullptr);

private:
    std::map<std::tuple<int, qint64, qint64, qint64>, int> viste_;
};

}  // namespace FabbisognoOP
