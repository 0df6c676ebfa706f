// The pension-fund (O.P.) sheet of one staff member: every month of pay on
// which the O.P. withholding rests, grouped by service group, from the
// month rows (family 4) that the withholding rebuild has just left in the
// own work archive. Each group gets its period line, one line per month with
// the pay and the two O.P. shares due on it (2.5% of 80% of the base pay, 2%
// of 60% of the IIS, each rounded to the cent), a mark on the months the
// payroll already withheld, and the balance still owed for the group.
//
// Printed through the report engine with "SkedaOP.pef"; the sheet reads the
// archives and writes nothing. The staff member's data are the values the
// staff record handed to the settlement choice ("Nome", "Sesso", ...). The
// header routine is shared with the pension-fund report.
#pragma once

#include "platform/Dao.h"
#include "staff/TabellaLIQ.h"

#include <QString>

#include <functional>

class Mask;
class MotorePEF;
class variabili;

namespace ProspettoOP {

// What one printout works with: the two archives, the staff record's
// values by name ("" for a name it does not hold) and the person's code,
// whose settlement headers the printout reads.
struct Contesto {
    Dao::Database& userDB;
    Dao::Database& dbLIQ;
    std::function<QString(const QString&)> dato;
    int kodip = 0;
};

// The run's archives and the values of the mask's parent (the staff record
// behind the settlement choice), whose "Kodip" is the person.
Contesto ContestoDellaScelta(Mask& scelta);

// The whole sheet. The first form works for the run's current mask; a run
// without one prints nothing. A template that cannot be opened stops the
// printout after its message.
void StampaProspettoOP();
void StampaProspettoOP(Contesto& c);

// Slots 10 to 14 of the print values: name, birth, address, tax code and
// the qualification's description (with the former level when there is
// one).
void IntestazioneDipendenteOP(Contesto& c, variabili& xs);

// The period line of a group: "L.I.Q. -> Settembre 2000 - Giugno 2001"
// from its settlement header, or "Rapporto di lavoro senza diritto al
// L.I.Q." for a group without one.
void StampaPeriodoOP(Contesto& c, variabili& xs, MotorePEF& motore, int numero);

// One month line; the shares of a month not withheld are added to the
// balance, which is rounded to the cent after each month.
void StampaMeseOP(const RigaLIQ& riga, variabili& xs, MotorePEF& motore, double& saldo);

// The two shares of a month: O.P. on the base pay and on the IIS.
double QuotaStipendio(double KD1);
double QuotaIIS(double KD2);

// "Stipendio Marzo 2001" for a whole calendar month, "Stipendio 1/Mar/2001 -
// 15/Mar/2001" for a part of one; "Tredicesima mensilita'" for a
// thirteenth-month row. The hours follow " (24 ore)" when they differ from
// the contract's or the contract's are 18.
QString TestoMeseOP(const RigaLIQ& riga);

}  // namespace ProspettoOP
