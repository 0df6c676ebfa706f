// The salvage's reading of a damaged archive's catalogue text.
//
// The text comes from the damaged file, and anyone who can write the
// archive (every clerk in the file-share mode) can write it. It is parsed,
// never run as it stands: only a plain table (named columns with their
// types and constraints, no AS SELECT, no CHECK, no generated column, no
// DEFAULT that is an expression) or a plain index (named columns, no
// expression, no WHERE) is accepted; such a text makes nothing but storage
// and costs nothing per row beyond the row itself. Anything else is
// refused with the reason, and the salvage takes the program's template or
// leaves the object out.
#pragma once

#include <QString>

namespace CatalogoRecupero {

struct Definizione {
    enum class Tipo { Rifiutata, Tabella, Indice };
    Tipo tipo = Tipo::Rifiutata;
    QString nome;      // the name the text gives, unquoted
    QString tabella;   // an index's table, unquoted
    QString sql;       // the text to run (the one read, or with another name)
    QString motivo;    // why it was refused
};

// Parses one catalogue text.
Definizione Leggi(const QString& sql);

// The same accepted table or index under another name: the text with its
// name replaced by `nome`, quoted.
QString ConNome(const QString& sql, const QString& nome);

}  // namespace CatalogoRecupero
