// The per-computer registry store: one profile file,
// $XDG_CONFIG_HOME/varnelo/registry.ini (default ~/.config/varnelo/), one
// section per key named by its full path ("Software\LocalPC"), values as
// name=text lines. Keys and value names are found without regard to case,
// as in the registry they stand for. Every value is a text.
#pragma once

#include <QString>

#include <optional>

namespace Registro {

QString PercorsoFile();

// Creates the key when missing (an empty section stays behind, as an opened
// registry key does). False when the store cannot be written.
bool CreaChiave(const QString& chiave);

bool EsisteChiave(const QString& chiave);

// False when the store cannot be written or the name or text cannot be
// kept in it (a line break, "=" in the name).
bool ScriviValore(const QString& chiave, const QString& nome, const QString& valore);

// The text, or nothing when the key or the value is missing.
std::optional<QString> LeggiValore(const QString& chiave, const QString& nome);

}  // namespace Registro
