// What the two halves of ScambioArchivio share: the swap and recovery
// (ScambioArchivio.cpp) and the files SQLite leaves beside an archive
// (ScambioArchivioRegistri.cpp). Nothing outside the unit includes it.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace ScambioArchivio::Interno {

bool esisteFile(const QString& p);
QByteArray nome(const QString& p);
bool rinominaSopra(const QString& da, const QString& a);
// Flushes the entries of the folder that holds `file`.
bool cartellaSincronizzata(const QString& file);
// What lies at a name, looked at without following a link: its st_mode, 0
// when nothing is there.
mode_t tipoA(const QString& f);
bool presente(const QString& f);
// The size of a plain file, read through no link; 0 for anything else.
qint64 dimensioneFileSemplice(const QString& f);

}  // namespace ScambioArchivio::Interno
