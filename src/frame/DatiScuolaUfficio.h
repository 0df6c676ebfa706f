// The school's data (what function 3 keeps and every document prints) as
// the office's one copy once several computers work on one archive: the
// shared archive's rows in the file-share mode, the server's PERS in the
// server mode.
//
// An office that worked alone keeps them in its computer's own settings
// file, and a share set up by an earlier version holds none: every computer
// would print the school's boxes blank with nothing saying why. At start,
// this unit notices it and offers to carry this computer's values over, so
// the office is asked, not left to find out on a printed form.
#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace DatiScuolaUfficio {

// At start, after the school's data were read, in the file-share and
// server modes: when the office's copy holds none of the school's settings
// and this computer's settings file holds some, asks whether to carry them
// over (Enter: yes). Yes writes this computer's values into every key the
// office's copy leaves blank, in one transaction, and reads the school's
// data again; a failure is told and nothing is written. No is remembered
// in this computer's settings file, so the question is not asked again on
// this computer for that copy. A read-only run cannot write: it only tells
// that the computer that writes can carry them over. Nothing happens
// stand-alone, or when the office's copy already has the school.
void ProponiCopiaAllAvvio();

// The key of section "Rete" of the computer's own settings file that
// remembers a "No", holding where the office's copy was.
inline constexpr const char* kChiaveRifiuto = "DatiScuolaNonCopiati";

// Writes settings (key, value) into the server's PERS in one transaction:
// the server layer installs it; without it the server mode cannot carry
// the values over and says so.
using ScritturaPers = std::function<void(const std::vector<std::pair<QString, QString>>& voci)>;
void ImpostaScritturaPers(ScritturaPers scrittura);

}  // namespace DatiScuolaUfficio
