// What the mask engine needs of the run it works in: the open archives, the
// read-only state, the folders its sounds, pictures and help videos come
// from, the school values behind the custom variables, the function-key
// table and the bookkeeping of the window in use.
//
// The engine sits below the frame that owns the run, so it asks through
// this small interface instead of reaching up; the frame installs its own
// form (which reads the current run afresh at every call) as soon as it is
// linked in, so every program and test sees the run it made current. With
// nothing installed the engine works on an empty run: no archives, nothing
// read-only, no folders.
#pragma once

#include <QString>

class Mask;
class VRFinestra;

namespace Dao {
class Database;
}

class ContestoMaschere {
public:
    virtual ~ContestoMaschere() = default;

    // The open user database and own work archive; null when not open.
    virtual Dao::Database* ArchivioUtente() const = 0;
    virtual Dao::Database* ArchivioLavoro() const = 0;

    // True when the run may not write: the keys that save stay off.
    virtual bool SoloLettura() const = 0;
    // That, and why, in words for the operator (the user's rights, another
    // computer writing on the office's share).
    virtual QString MotivoSoloLettura() const = 0;
    // An answer to the operator's action that asks for nothing (a save
    // done, a key refused): the status line shows it until the next action.
    virtual void Rispondi(const QString& testo, bool rifiuto) = 0;
    // How many such answers the run has given: a step that gave none yet
    // gets the engine's own.
    virtual int NumeroRisposte() const = 0;
    // True when amounts are in euro (the lire/euro key converts from lire).
    virtual bool FlagEuro() const = 0;

    // The menu's background picture ("" for none), the common folder (sounds)
    // and the program folder (help videos); folders end with "/".
    virtual QString SfondoMenu() const = 0;
    virtual QString CartellaComune() const = 0;
    virtual QString CartellaProgramma() const = 0;

    // The school value that custom variable `codice` stands for, as the run
    // holds it saved; null for a code that stands for none.
    virtual const QString* DatoScuola(int codice) const = 0;

    // A mask window came to the front, or closed: the run keeps the window
    // in use and its mask (a closing window is forgotten only when it is
    // the one in use).
    virtual void FinestraAttivata(VRFinestra* finestra, Mask* maschera) = 0;
    virtual void FinestraChiusa(VRFinestra* finestra, Mask* maschera) = 0;
    // True while the program is closing its project (every window going).
    virtual bool ChiusuraProgetto() const = 0;

    // One function key of the masks; the index is the kind the mask
    // project's levels and key bars refer to.
    struct TastoFunzione {
        QString Label;     // shown on the mask's key button
        int Code = 0;      // what the mask engine works with; 27 is the exit key
        int KeyCode = 0;   // virtual-key code the pressed key is matched by
    };
    static constexpr int NumeroTasti = 10;
    // The key of kind `tipo` (0 to NumeroTasti - 1).
    virtual TastoFunzione Tasto(int tipo) const = 0;

    // The path of an existing file found whatever the letter case of its
    // parts; the path unchanged when nothing matches.
    virtual QString RisolviPercorso(const QString& percorso) const = 0;
    // The program's rounding to the cent (halves upwards).
    virtual double Arrotonda2(double x) const = 0;

    // The context in force, and its replacement (returns the previous one;
    // null puts back the empty run).
    static ContestoMaschere& Corrente();
    static ContestoMaschere* Imposta(ContestoMaschere* contesto);
};
