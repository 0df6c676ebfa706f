// The print road of the settlement form, and the small services of the form
// and the send road: the reduced-hours check of a prepared settlement and
// the label of a settlement's row on the choice mask. The road fills and
// prints the form, so it lives with the forms.
#pragma once

#include "calc/PreparaLIQImporti.h"
#include "platform/Dao.h"
#include "staff/PreparaLIQStati.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <functional>

class Mask;

namespace PreparaLIQ {

// The kind names of the state rows (CampoStampato, CampoInviato,
// CampoTrasmesso) are in staff/PreparaLIQStati.h, the monthly amount rule
// (ImportoMensile) in calc/PreparaLIQImporti.h: the settlement choice and
// the pension-fund calculation, below this road, use them too.

// The label of the settlement's row on the choice mask: "ET" and i for the
// first of the fields T1 to T15 that holds the settlement number, "ET1"
// when none does. `campo` reads a field of the mask by name (the mask's
// StrFast).
QString EtichettaVoce(int numero, const std::function<QVariant(const QString&)>& campo);

// True when a month summary of the settlement just prepared ("Retr" rows of
// the work archive's family 3, in stored order) has fewer weekly hours than the
// qualification's contract hours; false otherwise, also when there is no
// summary at all.
bool ControlloOreRidotte(const QString& qualifica);
bool ControlloOreRidotte(Dao::Database& userDB, Dao::Database& dbLIQ, const QString& qualifica);

// ---- The print road of the form action (413) -------------------------------
//
// Every routine below works for the settlement-choice mask: the staff
// member's values come from its parent's Data ("Kodip", "Qualifica", ...),
// its labels ET1..ET15 show the settlements' states.

// Prepares settlement `numero`, fills and prints its form (LIQ/1 or LIQ/2),
// then records the printed state and shows it on the settlement's row.
// A preparation or a form that fails stops the road (the operator has been
// told): nothing is printed, no state is recorded and the label stays.
// True when the form was printed. `pronta`, when given, tells whether the
// settlement is ready for its attached documents: prepared, and its form
// printed or only looked at in the preview (closing the preview without
// printing is the operator's choice, not a failure). The first form works
// for the current mask.
bool PreparaEStampaModulo(int numero, bool* pronta = nullptr);
bool PreparaEStampaModulo(Mask& scelta, int numero, bool* pronta = nullptr);

// The whole preparation of the person's settlement in the work archive;
// false (the operator has been told) when it failed. The weekly hours the
// send road hands over are not used.
bool PreparaDati(int kodip, int numero, double oreSettimanali = 0);

// The printed-state row of the settlement in the user database: found by
// the staff code, the start of the settlement (its header's DX1) and the
// printed kind of the mode in force, added when missing (with the header's
// DX1 and DX2); its S1 becomes today's date and its Nota the mode letter.
// One row whatever the number of prints. A settlement without header
// raises a DaoError (nothing is written).
void SegnaModuloStampato(Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero);

// The label of the settlement's row after a print: "Modulo LIQ stampato il "
// (mode "A") or "Modulo LIQ2 stampato il " and today's date, unless the
// settlement is already sent or transmitted, whose label stays.
void AggiornaEtichettaStampa(Mask& scelta, Dao::Database& userDB, Dao::Database& dbLIQ, int kodip, int numero);

}  // namespace PreparaLIQ
