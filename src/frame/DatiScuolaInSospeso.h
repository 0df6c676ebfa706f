// Function 3's save while its outcome is not known yet.
//
// The save writes two things: the school's settings and the school-data
// mask's rows of the archive. On a share both are rows of the office's
// archive, written in one transaction. Alone and over the server they are
// in two stores that cannot commit together: this computer's settings file
// beside the archive, or the server's PERS in its control database beside
// the procedure's database (a default server has no two-phase commit). The
// save then commits one after the other, and a program that ends between
// the two commits (a power cut, a server away for longer than the wait)
// leaves one part saved and the other not, with nobody told.
//
// So the save notes itself here before it writes anything: where it wrote,
// and a digest of each part as it was and as the save makes it. Once the
// clerk has been told the outcome, the note goes. A note found at the next
// start is a save whose outcome nobody heard: that start reads both stores,
// compares them with the digests and says which part was saved.
//
// What it promises: the note is one small file of this computer's suite
// root, its owner's only (in a suite root that the office's group shares,
// the group's, so another clerk's start reads it), written whole or not at
// all (a temporary file renamed over it, Sistema::FileIntero), never
// written or read through a link; it holds digests, not the school's
// values.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

namespace DatiScuolaInSospeso {

// One part of the save: a digest of it as the store held it when the mask
// showed it, and as the save makes it.
struct Parte {
    QString prima, dopo;
};

struct Registrazione {
    QDateTime quando;
    QString dove;   // where the settings are kept (Libreria::DoveDatiScuola)
    Parte impostazioni, righe;
};

// The digest of a part's values by key (a null value: no row); the same
// values give the same digest whatever the keys' case and order.
QString Impronta(const QHash<QString, QVariant>& voci);

// What a store holds now against a part: what the save wrote, what it
// found (the save did not reach it), or neither (another computer saved
// since). A part the save left as it was counts as saved.
enum class Stato { Salvata, NonSalvata, Cambiata };
Stato Confronta(const Parte& parte, const QString& ora);

// Keeps the note for the next start; false when it cannot be written.
bool Conserva(const Registrazione& r);
// The note kept, if any (a file that cannot be read as one is none).
std::optional<Registrazione> Leggi();
void Dimentica();
QString File();

}  // namespace DatiScuolaInSospeso
