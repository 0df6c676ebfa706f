// The shared routines every subsystem calls: files and folders, numbers and
// amounts, SQL literals, settings and school data, sounds, stand-alone
// modules. A module of free functions: state lives in Ambiente.
#pragma once

#include <QString>
#include <QVariant>

namespace Libreria {

// ---- Files and folders --------------------------------------------------

// The path of an existing file or folder, found whatever the letter case of
// each part (the suite spells some names in more than one case); the path
// unchanged when nothing matches. Backslashes are read as "/".
QString RisolviPercorso(const QString& percorso);

// True when the file can be opened for reading; any failure gives false.
bool EsisteFile(const QString& percorso);

// Creates the folder; an existing folder or a missing parent is no error
// and nothing is reported.
void CreaCartella(const QString& percorso);

// Deletes the file, or the files the name pattern (* and ?) matches in its
// folder. Missing files and files that cannot be deleted are ignored.
void CancellaFile(const QString& percorso);

// The path up to and including its last separator ("/" or "\"); "" when
// there is none.
QString CartellaDelPercorso(const QString& percorso);

// ---- Amounts ------------------------------------------------------------

// Rounds to the cent, halves upwards: floor(x * 100 + 0.5) / 100.
double Arrotonda2(double x);

// Old lire amount to euro, at 1936.27 lire to the euro, rounded to the cent.
double LireInEuro(double lire);

// ---- Archives -----------------------------------------------------------

// The version text of the template archive: Versione of its DBInfo row with
// the highest PRVersion.
QString LeggiVersioneProgramma();

// Alpha of the TGenerica row (user database) whose StCode1 is the key; ""
// when there is no such row.
QString LeggiTGenerica(const QString& chiave);

}  // namespace Libreria
