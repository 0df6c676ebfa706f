// Who owns which rows of the work archive's LIQ table. The table holds, at
// once, the rows of several windows and functions: the case in hand (the
// staff record's manual periods, the settlement choice's settlements and
// their service rows, the preparation of a form, the pension-fund rows of
// the person) and the lists of the whole school (the settlement list, the
// general list, the pension-fund rows of all staff). Any of those may be
// on screen while the clerk starts another function from the menu.
//
// The rule, kept here and nowhere else, has two sides:
//  - A road that rewrites the work archive empties only the families it
//    owns, through Svuota, never the table or a range of families. So no
//    function empties rows that another open window shows or acts on.
//  - A road that reads the work archive reads only the families listed for
//    it below, never a kind (TREK) alone: the same kinds live in several
//    families ("Serv", "ServManu", "Ass", "LIQ"), and rows another function
//    left (an earlier general list, function 14, list rebuild, or an older
//    version's rows in family 0 or 2) stay in the archive until that
//    function runs again. A reader of a settlement also reads only the
//    person's rows (family 2 carries the staff code) and the settlement's
//    number. So a document is the same whatever ran before it.
// A new road gets a family of its own here and a line in the list below.
//
// Readers and writers, by family ("r" reads, "w" writes, "e" empties):
//   1  CasoManuali         GESAR::PreparaRigheLavoro (e w r 'SS', w
//                          'ServManu', 'AssManu'); EstrazioneLIQ::
//                          CopiaServiziManuali, CopiaAssenzeManuali (r)
//   2  CasoLiquidazioni    EstrazioneLIQ::EstraiServizi (e w r: 'Serv',
//                          'Ass', 'LIQ', every row with the staff code);
//                          SceltaLIQ (r, the person's); Preparazione,
//                          RitenutaOperaPrevidenza, StampaLIQ, PreparaLIQ,
//                          InvioLIQ, ProspettoOP, DocumentazioneAllegata (r,
//                          the person's header, services of the settlement,
//                          absences)
//   3  CasoCalcolo         Preparazione::RilevazioneDati (e w: 'Mese',
//                          'Assenza', 'Invio', 'Retr' of one settlement);
//                          StampaLIQ, PreparaLIQ::ControlloOreRidotte ('Retr'),
//                          InvioLIQ::CopiaInLIQinviati ('Invio') (r)
//   4  CasoOP              RitenutaOperaPrevidenza::CalcolaRitenutaOP (e w
//                          r); ProspettoOP, DocumentazioneAllegata (r)
//   123, 124, 9997         FabbisognoOP (function 14: e w r, 123 and 124
//                          emptied again at its end); its list (r 9997)
//   9996 ElencoLIQPassi    GRID20's steps one staff member at a time (e w r
//                          'ServManu', 'Serv'): the rule the bulk rebuild is
//                          checked against
//   9998                   ElencoGenerale (e w r 'ServManu', 'Serv')
//   9999 ElencoLIQ         GRID20::RicostruisciServizi (e w 'LIQ' headers;
//                          r in the list's own tables ABX and ABC)
//   0    QuadroEDS22       Mask17Stampa (e w r 'QuadroE', within one print)
//
// (The INPS collections write tables of their own, ABC and its kin, and no
// LIQ row; the settlement choice reads none of those tables. Every reader
// of ABC and ABC3 builds them in the same step: the settlement list and the
// general list their own layouts, each INPS form, grid and list its
// collection.)
#pragma once

#include "staff/TabellaLIQ.h"

#include <vector>

namespace FamiglieLavoro {

// ---- The case in hand: the staff record and its settlement choice ----------
constexpr int CasoManuali = 1;        // the record's grids as transient rows ('SS', 'ServManu', 'AssManu')
constexpr int CasoLiquidazioni = 2;   // the extraction: settlements ('LIQ'), their 'Serv' and 'Ass' rows
constexpr int CasoCalcolo = 3;        // the preparation of a settlement's form
constexpr int CasoOP = 4;             // the pension-fund withholding rows of the person

// ---- The lists of the whole school --------------------------------------------
constexpr int ServiziTuttiPrimi = 123;   // pension-fund rebuild of all staff: the early runs (scratch)
constexpr int ServiziTuttiInizio = 124;  // the same: each person's start on the cut date (scratch)
constexpr int ElencoLIQPassi = 9996;     // the settlement list's steps, one staff member at a time
constexpr int ServiziTuttiOP = 9997;     // the pension-fund service rows of all staff (function 14)
constexpr int ElencoGeneraleServizi = 9998;  // the general list of service periods
constexpr int ElencoLIQ = 9999;          // the settlement list's group headers

// ---- A form's own rows -------------------------------------------------------
constexpr int QuadroEDS22 = 0;           // table E of the DS22 form, made and read by its print

// The roads that rewrite the work archive's LIQ, each with its families.
enum class Lavoro {
    SchedaPersonale,   // the record's confirmation: the whole case starts again
    Estrazione,        // the settlement choice's load
    Preparazione,      // a form's preparation: its own rows and the person's O.P. rows
    RitenutaOP,        // the person's O.P. rows
    ServiziTuttiOP,    // function 14; its scratch families are emptied by it too
    ElencoGenerale,
    ElencoLIQ,         // the list's headers and its steps' rows
};

// The families the road owns.
std::vector<int> FamiglieDi(Lavoro lavoro);

// Deletes every row of the road's families from the work archive's LIQ and
// no other; the number of rows deleted. Inside the caller's transaction
// when there is one.
int Svuota(Dao::Database& dbLIQ, Lavoro lavoro);

// ---- What the readers read ------------------------------------------------------

// The rows of kind `tipo` of one family.
TabellaLIQ::Filtro Righe(int famiglia, const QString& tipo);
// The rows of kind `tipo` of the person's settlements: family 2, his code.
TabellaLIQ::Filtro Liquidazioni(int kodip, const QString& tipo);

}  // namespace FamiglieLavoro
