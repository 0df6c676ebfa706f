// Who owns which rows of the work archive's LIQ table. The table holds, at
// once, the rows of several windows and functions: the case in hand (the
// staff record's manual periods, the settlement choice's settlements and
// their service rows, the preparation of a form, the pension-fund rows of
// the person) and the lists of the whole school (the settlement list, the
// general list, the pension-fund rows of all staff). Any of those may be
// on screen while the clerk starts another function from the menu.
//
// The rule, kept here and nowhere else: a road that rewrites the work
// archive empties only the families it owns, through Svuota, never the
// table or a range of families. So no function empties rows that another
// open window shows or acts on. A new road gets a family of its own here.
//
// (The INPS collections write tables of their own, ABC and its kin, and no
// LIQ row; the settlement choice reads none of those tables.)
#pragma once

#include <vector>

namespace Dao {
class Database;
}

namespace FamiglieLavoro {

// ---- The case in hand: the staff record and its settlement choice ----------
constexpr int CasoManuali = 1;        // the record's grids as transient rows ('SS', 'ServManu')
constexpr int CasoLiquidazioni = 2;   // the extraction: settlements ('LIQ'), their 'Serv' and 'Ass' rows
constexpr int CasoCalcolo = 3;        // the preparation of a settlement's form
constexpr int CasoOP = 4;             // the pension-fund withholding rows of the person

// ---- The lists of the whole school --------------------------------------------
constexpr int ServiziTuttiPrimi = 123;   // pension-fund rebuild of all staff: the early runs (scratch)
constexpr int ServiziTuttiInizio = 124;  // the same: each person's start on the cut date (scratch)
constexpr int ServiziTuttiOP = 9997;     // the pension-fund service rows of all staff (function 14)
constexpr int ElencoGeneraleServizi = 9998;  // the general list of service periods
constexpr int ElencoLIQ = 9999;          // the settlement list's group headers

// The roads that rewrite the work archive's LIQ, each with its families.
enum class Lavoro {
    SchedaPersonale,   // the record's confirmation: the whole case starts again
    Estrazione,        // the settlement choice's load
    Preparazione,      // a form's preparation: its own rows and the person's O.P. rows
    RitenutaOP,        // the person's O.P. rows
    ServiziTuttiOP,    // function 14; its scratch families are emptied by it too
    ElencoGenerale,
    ElencoLIQ,
};

// The families the road owns.
std::vector<int> FamiglieDi(Lavoro lavoro);

// Deletes every row of the road's families from the work archive's LIQ and
// no other; the number of rows deleted. Inside the caller's transaction
// when there is one.
int Svuota(Dao::Database& dbLIQ, Lavoro lavoro);

}  // namespace FamiglieLavoro
