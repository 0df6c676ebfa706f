// The documents that go with a settlement. Here: the one-line text that
// names the period a settlement is due for, as the service certificate of
// the settlement form and the pension-fund report print it.
#pragma once

#include "platform/Dao.h"

#include <QString>

namespace DocumentazioneAllegata {

// "L.I.Q. maturato: " and the month and year of the settlement header's
// start ("Settembre 2000"), then " - " and those of its end when they
// differ; "Rapporto di lavoro senza diritto al L.I.Q." when the work
// archive has no header of that number (a service group too short to give
// a right to the settlement). The first form reads the run's work archive.
QString TestoLIQMaturato(int numero);
QString TestoLIQMaturato(Dao::Database& dbLIQ, int numero);

}  // namespace DocumentazioneAllegata
