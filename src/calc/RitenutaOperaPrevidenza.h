// The pension-fund (O.P.) withholding of the case in hand: the monthly pay
// of each service period piece by calendar month ("STIPE") and the
// thirteenth-month pay of each calendar year ("TREDC"), as family 4 of the
// work archive, and the contribution that was not withheld on that pay.
// The pension-fund sheet, report and the settlement form print from these
// rows, so they are rebuilt right before printing.
#pragma once

#include "platform/Dao.h"
#include "staff/TabellaLIQ.h"

#include <QDate>
#include <QVariant>

#include <vector>

namespace RitenutaOperaPrevidenza {

// Replaces every family-4 row with the rows of the person's settlement
// `numero` (0: of every settlement of his, in order of number), made from
// his service periods and absences of the case in hand (family 2), and
// returns the O.P. contribution
// not withheld, in euro to the cent: 2% of 80% of the base pay and 2% of
// 60% of the IIS of every row whose period had nothing withheld (KB1 0).
// One transaction on the work archive: a failure (a pay-table row the
// lookups cannot find, ...) leaves the archive as it was and passes on.
// The first form takes the archives from the run's environment; the forms
// without the staff code work for the person of the case in hand
// (EstrazioneLIQ::PersonaDelCaso).
double CalcolaRitenutaOP(int kodip, int numero);
double CalcolaRitenutaOP(Dao::Database& userDB, Dao::Database& dbLIQ, int numero);
double CalcolaRitenutaOP(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero);

// A service period as the withholding reads it. `Ore` keeps NULL apart
// from 0: a period without hours is not part time, and its rows carry no
// hours either.
struct Periodo {
    QDate DX1, DX2;
    QVariant Ore;
    QString livello;      // S2
    QString qualifica;    // S3
    double anni = 0;      // KD5
    double importo = 0;   // KD6, the period's own pay
    int KB1 = 0;
    int numero = 0;       // NumVox
};

// A family-4 row as written: its columns, NULL hours included.
struct RigaOP {
    QString TREK;         // "STIPE" or "TREDC"
    int NumVox = 0;
    QDate DX1, DX2;
    QVariant Ore;
    double KD1 = 0;       // base pay
    double KD2 = 0;       // IIS
    int KB1 = 0;          // 1: the contribution was withheld
    int KB2 = 0;          // the qualification's weekly contract hours
};

// The rows of every service period of the person's settlement, in order of
// start.
std::vector<RigaOP> ElaboraServizio(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero);

// The "STIPE" rows of one period, one per calendar-month piece, and a
// "TREDC" row after the last piece of each calendar year it touches.
// `assenze` are every absence of the person.
std::vector<RigaOP> ElaboraPeriodo(Dao::Database& userDB, const Periodo& periodo, const std::vector<RigaLIQ>& assenze);

// The absence days inside the range that reduce the days served: codes
// whose number is below 30 (a code not starting with digits is 0), but
// not "11". An absence without an end is one day long.
int GiorniAssenza(const std::vector<RigaLIQ>& assenze, const QDate& primo, const QDate& ultimo);

}  // namespace RitenutaOperaPrevidenza
