// The readable printout of a transmission file, made from the file itself
// so it shows exactly what was written: for each staff member (record 2) a
// block of labelled fields, then one line per period (record 3). The school
// record and the trailer print nothing. Template "PrintFile.pef": the page
// heading shows XS(11), section "corpo" one line from XS(21), "Interlinea"
// the space under a block's title and between blocks, "TREK3" the column
// titles over a block's periods.
#pragma once

#include <QString>

namespace PrintFileASCII {

// Prints the whole file (its full path). A template that cannot be opened
// has been reported and nothing is printed.
void StampaFileASCII(const QString& percorso);

// One staff member's block from its record 2.
void StampaPercipiente(const QString& record);

// One period line from its record 3.
void StampaRigoImporti(const QString& record);

// XS(21) = label + ": " + value, then section "corpo".
void StampaCampo(const QString& etichetta, const QString& valore);

// The text of a period line (what StampaRigoImporti prints).
QString RigoImporti(const QString& record);

}  // namespace PrintFileASCII
