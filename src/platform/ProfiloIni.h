// Profile files ("Varnelo.ini", "Temp.ini", the registry file) read and
// written the way the program has always used them: sections and keys
// found without regard to case, whole values, blanks around keys and values
// ignored, a value between quotes read without them, a missing file read as
// empty. Writing one value rewrites that one line and leaves every other
// byte of the file as it was. Text is UTF-8 on disk; a line that is not
// valid UTF-8 (a file written by an older program) is read as Windows-1252.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ProfiloIni {

// The value, or nothing when the file, the section or the key is missing.
std::optional<QString> Leggi(const QString& file, const QString& sezione, const QString& chiave);

// The value, or the default when it is missing.
QString LeggiValore(const QString& file, const QString& sezione, const QString& chiave,
                    const QString& predefinito = QString());

// Writes key=value into the section, creating the section (at the end) and
// the file as needed; the folder must exist. False when the file cannot be
// written, or when the key or value cannot be kept in a profile line (a
// key with "=", a line break in either, an empty key).
bool Scrivi(const QString& file, const QString& sezione, const QString& chiave, const QString& valore);

// Several keys as Scrivi writes each, in one rewrite of the file: all of
// them or, when one cannot be kept or the file cannot be written, none.
struct Voce {
    QString sezione, chiave, valore;
};
bool ScriviTutte(const QString& file, const std::vector<Voce>& voci);

// Adds an empty section when the file has none of that name.
bool CreaSezione(const QString& file, const QString& sezione);

bool EsisteSezione(const QString& file, const QString& sezione);

// Sections in file order, and the keys of one section.
QStringList Sezioni(const QString& file);
QStringList Chiavi(const QString& file, const QString& sezione);

}  // namespace ProfiloIni
