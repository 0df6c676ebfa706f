// What the two files of the shared-folder mode (SQLserver.cpp, the start-up
// and the work; SQLserverCondivisione.cpp, the archive computer's set-up)
// share. Nothing outside the unit includes it.
#pragma once

#include "platform/Dao.h"

#include <QString>

#include <memory>

namespace SQLserver::interno {

// An archive that exists, opened after what lies beside it was settled.
std::unique_ptr<Dao::Database> apriEsistente(const QString& percorso, bool soloLettura, bool modello = false);

}  // namespace SQLserver::interno
