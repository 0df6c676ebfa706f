// A save whose connection to the server was lost on its way.
//
// Over the server a save commits on a connection that may go at any moment,
// also after its commit reached the server and before the answer came back:
// the program cannot tell from the failure alone whether the save is there.
// The one save road (staff/RigheCaricate) then finds out instead of
// guessing: it connects again, looks at the rows it saved and tells the
// clerk "saved" or "not saved", or that it cannot know and what to look at.
// This unit is what the road needs for that from the server layer, which
// sits on a floor the road does not see (the layer installs the services
// at start-up), and what the road keeps for the next start when the server
// cannot be reached again at once.
//
// What it promises:
// - without the services (stand-alone, file-share, tests that install
//   none) nothing is lost on the way: Attivo is false, Prepara does
//   nothing (true) and Riprendi says no connection was lost;
// - Riprendi takes the loss over from the program's own handler of lost
//   connections (which then says nothing of it) and, once connected again,
//   the session the save went on is over on the server: nothing of the lost
//   transaction can commit after the road has looked;
// - the save kept for the next start is one small file of this computer's
//   program folder, readable only by its owner, written whole or not at all.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace RegistrazioneInterrotta {

enum class Ripresa {
    NessunaPerdita,   // the failure was no lost connection: nothing was done
    Riconnesso,       // lost, and connected again
    NonRiconnesso,    // lost, and the server cannot be reached now
};

struct Servizi {
    // True when the run's user archive is the server's.
    std::function<bool()> Attivo;
    // Before a save's transaction: what the layer must know beforehand to
    // end the save's server session after a loss (the server waited for,
    // as Riprendi does, when it is gone); false when the clerk chose to
    // close rather than wait for it.
    std::function<bool()> Prepara;
    // After a save's transaction failed (see Riprendi below).
    std::function<Ripresa()> Riprendi;
};
// Replaces the services; returns the previous ones.
Servizi ImpostaServizi(Servizi s);

bool Attivo();
// False when the clerk chose to close rather than wait for the server:
// nothing of the save has gone.
bool Prepara();
// When a server connection was lost since the last action's start: takes
// the loss over, connects again (trying for a while, then asking the clerk
// whether to wait again or to close) and returns whether it did:
// NonRiconnesso only when the clerk chose to close, and the road then ends
// the program; NessunaPerdita when no connection was lost.
Ripresa Riprendi();

// A save the clerk asked for, on its way (the road holds one from before
// its first statement to its end): while it lives, a wait for the server
// says that the save is still to be made, and what it saves, rather than
// leave the clerk to guess whether it was made before the server went.
class InCorso {
public:
    explicit InCorso(QString cosa);
    ~InCorso();
    InCorso(const InCorso&) = delete;
    InCorso& operator=(const InCorso&) = delete;
    // What the save on its way saves, in the clerk's words; nothing when no
    // save is on its way.
    static std::optional<QString> Cosa();

private:
    std::optional<QString> prima_;
};

// A save whose outcome could not be known when the program had to end.
struct InSospeso {
    QString cosa;           // what it saved, in the clerk's words
    QDateTime quando;
    int kodip = 0;          // the rows it saved: the staff member's rows of
    QStringList trek;       // these kinds of LIQ and of these other tables
    std::vector<std::pair<QString, QString>> altre;   // (table, code column)
    QString prima, dopo;    // digests of those rows before and after the save
};
// Keeps it for the next start; false when the file cannot be written.
bool Conserva(const InSospeso& s);
// The one kept, if any (a file that cannot be read is none).
std::optional<InSospeso> Leggi();
void Dimentica();
QString File();

}  // namespace RegistrazioneInterrotta
