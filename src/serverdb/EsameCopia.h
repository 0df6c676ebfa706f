// A server backup set looked at before a restore asks anything: what it
// may hold (the procedure database as the schema builder makes it from the
// template), and what it does hold, read through once as data.
//
// The restore (CopiaServer) refuses a set this reading refuses, and asks
// the operator about any other one naming what is read here: the set's
// structure version, the school it is of, and the rows the program's own
// archive would not take (two staff with one code, a staff member with no
// code). Such rows do not refuse the set: the office's own server may hold
// them (its keys were built plain over rows that broke them), and the
// office is the one to choose, knowing, whether to put them back.
#pragma once

#include "serverdb/LetturaDump.h"

#include <QString>
#include <QStringList>

namespace EsameCopia {

// The server's own table of the structure version, which every set holds.
inline constexpr const char* kDBInfo = "DBInfo";

// Each server table of the template with the columns the builder gives it
// (its "id" and "lastupdate" in front, the template's columns under their
// lower-case names) and the values they take; and the server's DBInfo.
// Raises Dao::DaoError when the template cannot be read.
LetturaDump::Struttura StrutturaProcedura();

// What the question before a restore tells of the set.
struct Descrizione {
    int versione = 0;
    // The school as the set names it (its name, address, comune and
    // codes, those it has); empty when the set holds none of them.
    QString scuola;
    // One line for each key or required value of the template that rows
    // of the set break: the table, the column, how many rows and a few of
    // the values. Empty when every row fits.
    QStringList righeFuoriRegola;
};

// Reads the set through once: what it holds, the version its DBInfo rows
// give (which must be the template's), the school it is of, the rows that
// break the template's keys or required values, and what is passed over.
// A set must be whole: every table of the structure with its rows and
// every column of those (the version is the template's, so none was added
// after the set). Each block and row is also handed to `carico` as it is
// read and checked (the restore loads the rows so, into a scratch
// database, while it reads them), so a refusal can come after rows went
// there: the caller undoes what it did with them. Nothing else is touched.
// Raises LetturaDump::Rifiuto (and Dao::DaoError when the template cannot
// be read); an exception of `carico` goes on to the caller.
LetturaDump::Resoconto LeggiSet(const QString& dump, const LetturaDump::Struttura& struttura, Descrizione& descrizione,
                                const LetturaDump::Ricevente& carico = {});

}  // namespace EsameCopia
