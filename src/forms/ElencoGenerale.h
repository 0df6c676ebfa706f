// The general list of service periods: for every staff member the service
// found in the salary archive's ordinary pay runs from 2000 on and the
// manual periods of the staff records, merged into continuous periods, each
// with the state of the settlement that begins with it (printed, ready to
// send, transmitted; form LIQ/1 and form LIQ/2). A second list on the same
// periods keeps only those that count for a settlement, latest end first,
// and leaves out the staff members with a CTR row.
//
// Both lists rebuild their rows at every run in this computer's own work
// archive, in one transaction: the work archive's LIQ table is emptied (the
// case of a staff member in hand goes too, and comes back with the next
// extraction) and refilled with scratch rows, and the second list's table
// ABC is made again there. The salary archive is only read. Printed through
// the report engine with "ElencoGenerale.pef".
#pragma once

#include "platform/Dao.h"

#include <QDate>
#include <QString>

#include <vector>

class MotorePEF;
class variabili;

namespace ElencoGenerale {

// A merged period of one staff member.
struct Periodo {
    int Kodip = 0;
    QString Nome, KeySort;
    QDate DX1, DX2;
};

// ---- The two lists ---------------------------------------------------------------
// The first forms take the run's archives. No period at all prints nothing.
void StampaElencoGenerale();
void StampaElencoGenerale(Dao::Database& userDB, Dao::Database& dbLIQ);
void StampaElencoLIQ();
void StampaElencoLIQ(Dao::Database& userDB, Dao::Database& dbLIQ);

// ---- The rows -----------------------------------------------------------------------
// Empties the work archive's LIQ and adds the manual periods ("ServManu")
// and the pay-run periods ("Serv"), each with the staff member's name
// (Nota) and sort key (S4). One transaction.
void RaccogliServizi(Dao::Database& userDB, Dao::Database& dbLIQ);
void AggiungiServiziManuali(Dao::Database& userDB, Dao::Database& dbLIQ);
void CaricaServiziSviluppo(Dao::Database& userDB, Dao::Database& dbLIQ);

// The scratch rows merged, in the order of sort key, staff code, start,
// end: a row starting at most one day after the period's end continues it
// and moves the end on when it ends later (a shorter concurrent contract
// inside the period leaves it whole, as the pension-fund rows merge); a
// later start, or another staff member, opens a new period.
std::vector<Periodo> PeriodiUniti(Dao::Database& dbLIQ);

// ---- States ---------------------------------------------------------------------------
// The state rows considered for a period are those of settlements of the
// staff member starting in the period's first month or the next.
//
// The general list's text of one form (modo2: the kinds with suffix 2):
// the last row in the order of the kind's name wins, so transmitted over
// printed over sent. "" when none.
QString TestoStatoGenerale(Dao::Database& userDB, int kodip, const QDate& inizio, bool modo2);
// The second list's texts: transmitted, else sent, else printed; "".
QString NotaStatoLIQ1(Dao::Database& userDB, int kodip, const QDate& inizio);
QString NotaStatoLIQ2(Dao::Database& userDB, int kodip, const QDate& inizio);

// The general list's state texts of one period, LIQ and LIQ/2
// (TestoStatoGenerale of each form).
struct StatoPeriodo {
    QString liq1, liq2;
};
// The state texts of every period, in its order, read in one read
// transaction: the pages are then drawn without holding the archive.
std::vector<StatoPeriodo> StatiPeriodi(Dao::Database& userDB, const std::vector<Periodo>& periodi);

// Prints the periods of the staff member at periodi[i] (stati[i] their
// state texts), the name on the first line, then the separator; leaves i on
// the next staff member's first period or at the end.
void StampaRigaServizio(const std::vector<StatoPeriodo>& stati, variabili& xs, MotorePEF& motore,
                        const std::vector<Periodo>& periodi, size_t& i);

// Prints the line of one period of the general list (slots 12 to 14,
// section "corpo"), and a second line with the LIQ/2 state when both forms
// have one. Clears slots 11 to 14 after the first line.
void StampaStatoLIQ(const StatoPeriodo& stato, variabili& xs, MotorePEF& motore, const Periodo& p);

// ---- The second list -------------------------------------------------------------
void PreparaTabellaABC(Dao::Database& userDB, Dao::Database& dbLIQ);
void StampaTabellaABC(Dao::Database& userDB, Dao::Database& dbLIQ);

// "SI" when the period, rounded to whole months, still has 15 days: a
// February start by the 16th counts from the 1st when the period reaches
// the month's end; a start with fewer than 15 days left in its month moves
// to the next month, an end with fewer than 15 days of its month back to
// the previous one. Periods shorter than 15 days are "NO".
QString PeriodoValido(const QDate& inizio, const QDate& fine);

// Drops a table of the work archive when it is there.
void EliminaTabellaLavoro(Dao::Database& dbLIQ, const QString& tabella);

}  // namespace ElencoGenerale
