// The staff member's payroll history as the INPS collection's pay-run
// selections read it: the run items some selection takes, each with its
// run's kind, year and month, read once per collection. Over a server the
// server joins the items with the runs (one statement, only the items and
// columns read); in the archive itself the join runs there. Each selection
// then picks from them in memory, in the order its statement would give.
// Internal to the collection (RaccoltaDatiProINPS).
#pragma once

#include "inps/RaccoltaDatiProINPS.h"
#include "platform/TabelleCollegate.h"

#include <QVariant>

#include <cstddef>
#include <functional>
#include <vector>

namespace RaccoltaDatiProINPS {

// The kind of run a selection takes: monthly ('C'), or paid competence
// ('CU', state '3'), by year and month of competence.
enum class TipoRun { Mensile, Competenza };

// The columns of the pay-run selections, in their order.
enum ColonnaVoceINPS : size_t { kVoceFlik, kVoceNumVox, kVoceVoce, kVoceSegno, kVoceKD1, kVoceKD3, kVoceNota };

struct StoriaRun {
    struct Voce {
        std::vector<QVariant> colonne;   // as ColonnaVoceINPS orders them
        int numVox = 0;
        bool numero = false;             // NumVox is a number (NULL is none)
        size_t run = 0;                  // index into runs
    };
    struct Run {
        bool mensile = false, competenza = false;   // TipFlik 'C', or 'CU' with Situaz '3'
        QVariant anno, mese, annoCompetenza, meseCompetenza;
    };
    std::vector<Voce> voci;
    std::vector<Run> runs;
};

// The items of `tipo` runs whose number `voce` takes, from 2011 on in the
// mode "DS22", each given to `f` in the statement's order.
void ScorriSelezione(Contesto& c, TipoRun tipo, const std::function<bool(int)>& voce,
                     const std::function<void(const std::vector<QVariant>&)>& f);

// The staff member's history, read at its first use.
const StoriaRun& Storia(Contesto& c);

// Over a server, the history's one read declared to the step's `letture`:
// it travels with the step's other declared reads. Costs nothing on an
// archive of its own.
void AnticipaStoria(Contesto& c, TabelleCollegate::LettureCondivise& letture);

// True when the collection's user database holds linked tables (asked
// once per collection).
bool Collegato(Contesto& c);

}  // namespace RaccoltaDatiProINPS
