// The settings rows of TGenerica that every settlement feature consults:
// the settlement mode and the payment option.
#pragma once

#include "platform/Dao.h"

#include <QString>
#include <QVariant>

class Mask;

namespace Servizio {

// The settlement mode letter: the Alpha of the "ModoLIQ" row. "A" (form
// LIQ/1) when there is no row, or the row holds "C" or nothing; otherwise
// the letter stored ("B": the balancing form LIQ/2). The first form reads
// the run's user database.
QString LeggiModoLIQ();
QString LeggiModoLIQ(Dao::Database& userDB);

// The kind name of a settlement state row in the mode in force, read afresh
// at every call: `base` ("Stampato", "Inviato", "Trasmesso") in mode "A",
// `base` and "2" in any other mode.
QString NomeStato(Dao::Database& userDB, const QString& base);

// The Alpha of a TGenerica row of the run's user database; "" when there
// is no row or no value.
QString LeggiAlphaTGenerica(const QString& chiave);

// The payment option: true when the "ModoPag" row exists and holds "SI".
bool LeggiModoPag();
bool LeggiModoPag(Dao::Database& userDB);

// Writes a TGenerica row of the key. A new row is a text row (StDesc
// "(a) " and the key, the value in Alpha) unless the kind is "numero" in
// any letter case (StDesc the key, the value in Numero); Help "x". An
// existing row keeps its kind: the value goes into Alpha when its StDesc
// holds "(a)", else into Numero, whatever kind was asked. A text bound for
// Numero is read as a number ("12,5", "1.234,5", "12.5"; empty: NULL); one
// that is no number raises error 13 and nothing is written.
void ScriviTGenerica(const QString& chiave, const QVariant& valore, const QString& tipo = QString());

// ---- Custom actions of the operating-mode and school-data masks ----------

// 420: the mode mask shows the settlement mode and the payment option.
void IniziaModoOperativo(Mask& m);
// 421: saves them; an answer other than A, B or C is refused.
void SalvaModoOperativo(Mask& m);
// 432: the school-data mask shows the school settings and the school rows
// of TGenerica.
void CaricaDatiScuola(Mask& m);
// 433: checks the whole mask and saves both: the school's settings (this
// computer's settings file alone, the server's PERS, the office's archive
// on a share) and the mask's rows of TGenerica. On a share one transaction
// keeps both or neither. Alone and over the server they are two stores
// that commit one after the other (the settings first, inside the rows'
// transaction): a save refused before the rows' commit keeps nothing (a
// settings file already written alone is put back), and a save whose
// commit got no answer, or a connection lost on the way, has both stores
// read again and the clerk told which part is saved, in the office's
// words. Until the clerk is told, a note (DatiScuolaInSospeso) keeps the
// question for the next start. Only a save that went through makes the
// typing the run's school data and closes the mask.
void RegistraDatiScuola(Mask& m);
// At the start, once the archive is open: a save of function 3 whose
// outcome nobody heard (the program ended before) is looked for in both
// stores and told once, what is saved and what is not.
void ControllaDatiScuolaInSospeso();

// Binds the four actions above to their numbers. Start-up calls it once;
// calling it again is harmless.
void RegistraAzioni();

}  // namespace Servizio
