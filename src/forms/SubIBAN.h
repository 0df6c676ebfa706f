// Whether a staff member's bank account text is well formed: an IBAN of
// the Italian length checked by its ISO 13616 check digits, or an Italian
// domestic account (BBAN) led by its check letter CIN. Shows nothing, reads
// no table, keeps no state: every fault is a false answer for the caller to
// report.
#pragma once

#include <QString>

namespace SubIBAN {

// Texts whose first two characters are capital letters A-Z are taken as an
// IBAN, every other text (the empty one too) as a BBAN.
bool ControllaCoordinateBancarie(const QString& conto);

// An IBAN of 27 characters, written whole or with "." anywhere between its
// characters, whose remainder modulo 97 (first four characters moved to the
// end, letters as 10-35) is 1.
bool ControllaIBAN(const QString& conto);

// An Italian BBAN: 23 characters (CIN, ABI, CAB, account), or 26 with a
// separator of any kind after the CIN, the ABI and the CAB. ABI and CAB are
// digits, the account digits or letters; the CIN is the letter the Italian
// rule gives. Letters may be written in lower case.
bool ControllaCIN(const QString& conto);

// True when the text is not blank and holds only 0-9 and A-Z.
bool SoloAlfanumerici(const QString& testo);

}  // namespace SubIBAN
