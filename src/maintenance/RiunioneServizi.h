// The archive's one-step change that puts the manual service periods back
// into one set of rows.
//
// For a while the INPS periods mask saved the periods first typed there as
// a family of their own (LIQ rows of kind "M" with FLIK 26), which the
// staff record did not show and no settlement used. The staff member's
// manual periods are one set of rows, family 0, whichever mask typed them:
// at every start, in every mode, the rows of that family become family 0
// again. A row that is an exact copy of a family-0 period of the same staff
// member (same first and last day, hours and note: the clerk typed it again
// in the staff record) is deleted instead, so no period counts twice.
//
// A row with the days of another family-0 period but other hours or
// another note stays: which of the two is right only the office can tell.
// Such staff members are named, once, in a message at the start that
// converts (and in the log), so the clerk removes the wrong period.
//
// The change runs in one transaction: a failure leaves every row as it
// was, and the next start tries again. Each period moved or dropped, and
// each pair of periods with the same days, is written to "Upgrade.log" in
// the root folder before the commit (a start killed after the commit has
// them in the log; one killed before it leaves the rows to the next start,
// which writes only the lines the killed one had not: each line is in the
// log once), and a last line after it says the change is done. A start that finds no such row writes nothing; a run that may not
// write the archive (read-only) leaves it to the next one that may.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QStringList>

namespace RiunioneServizi {

// The family the INPS periods mask gave the periods first typed there.
inline constexpr int FamigliaDismessa = 26;

struct Esito {
    int riportati = 0;    // made family 0
    int scartati = 0;     // deleted as copies of a family-0 period
    QStringList righe;    // the lines written to the log
    // One line per group of family-0 periods of one staff member with the
    // same days that a period made family 0 joined: who, the days, the hours.
    QStringList doppi;
    // The log's last line, after the commit.
    QString fatto;
};

// The key of the TGenerica rows that hold what a change still owes the
// office (its last line in the log, the message that names `doppi`).
inline constexpr const char* ChiaveDaDire = "RiunioneServiziDaDire";

// Changes the archive `userDB` as described above and logs to `registro`
// (a path; empty: no log). Database errors pass on, with nothing changed.
// What the change owes the office (its last line, when it logs, and the
// message naming `doppi`) is kept in the same transaction for
// DiQuelCheResta; the last line is written here too.
Esito Riunisci(Dao::Database& userDB, const QString& registro);

// The message that names `doppi` to the office.
QString MessaggioDoppi(const QStringList& doppi);

// What a change still owes the office, written with it in its
// transaction: its last line, unless `registro` has it already, and the
// message that names its `doppi`; then the rows that kept them go. So a
// start cut short after the change's commit leaves both to the next
// start, once.
void DiQuelCheResta(Dao::Database& userDB, const QString& registro);

// The start's call: the run's user archive, the root's "Upgrade.log"; the
// periods with the same days are told in a message (DiQuelCheResta,
// which also gives what an earlier start cut short owed). A read-only run does
// nothing; a failure is logged and the start goes on (the rows stay where
// they are, every reader sees them all the same).
void AllaPartenza();

}  // namespace RiunioneServizi
