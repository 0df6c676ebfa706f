// The staff-record module. Shared services: the weekly contract hours of a
// qualification, and the composite note that keeps a manual service
// period's free note, qualification and level in one text.
#pragma once

#include "platform/Dao.h"
#include "staff/TabellaLIQ.h"

#include <QString>

#include <functional>
#include <stdexcept>

namespace GESAR {

// Weekly contract hours of a qualification, from XTabQual.Area: "1" 25,
// "2" 24, "7" 18, "I" 30, anything else 36 (also a code XTabQual lacks);
// 0 for a blank code.
int OreSettimanaliQualifica(const QString& qualifica);
int OreSettimanaliQualifica(Dao::Database& userDB, const QString& qualifica);

// note "@" qualification "$" level; an empty part is left out with its
// separator, every part is trimmed. When a part holds "@" or "$" itself,
// each of its "@" and "$" is written twice and each separator stands
// between blanks, so EstraiDaNota gives the parts back whatever they hold.
QString ComponiNota(const QString& nota, const QString& qualifica, const QString& livello);

// The part "NOTA", "QUAL" or "LIV" (any case) of a composite note; "" for
// any other tag or a part that is not there. A text ComponiNota wrote
// gives back the trimmed parts it was made of. Any other text (as older
// programs wrote it) is split at its first "@" and at the first "$" after
// it: a "$" before the "@" stays in the note; without "@", the first "$"
// starts the level.
QString EstraiDaNota(const QString& composta, const QString& parte);

}  // namespace GESAR

// ===========================================================================
// The staff-record mask: load and save, checks, confirmation, field
// services, the staff lookup and lists, the payroll-run exclusion and the
// work rows of a confirmed record. Every procedure works on the mask that
// raised its action, through the mask's public members; the archives are
// the run's (Ambiente::Corrente()).
// ===========================================================================

class Mask;

namespace GESAR {

// The staff member in hand, shared by the lookup, the new-record action and
// the record's load and save (and by the INPS staff mask, which uses the
// same lookup).
struct StatoCorrente {
    int KodipCorrente = 0;
    QString DescrizioneCorrente;
    // Set by the new-record action, cleared by a lookup: the next save makes
    // a new registry row and takes its code then.
    bool NuovaScheda = false;
};
StatoCorrente& Corrente();

// Sizes of the mask's repeated rows.
constexpr int NumeroNote = 5;
constexpr int RigheServizi = 60;   // grid M
constexpr int RigheAssenze = 30;   // grid A

// Cell name of a grid: "M07/3"; column 10 is "0".
QString Cella(QChar griglia, int riga, int colonna);

// ---- Load and save --------------------------------------------------------
void CaricaScheda(Mask& m);        // 393
void CaricaAnagrafe(Mask& m);
void CaricaNote(Mask& m);
void CaricaServiziManuali(Mask& m);
void CaricaAssenzeManuali(Mask& m);
void CaricaCessazione(Mask& m);
void CaricaEspero(Mask& m);
// 395: the checks, the save in one transaction, then the sound, the
// confirmation on the status bar and, when the qualification's INPDAP code
// is missing or unknown, a warning (the record stays saved). The save goes
// the road of RigheCaricate: refused, with the question whether to load
// the record again, when another window or computer changed the record
// since this mask loaded it; each grid line rewrites the stored row it was
// loaded from.
void RegistraScheda(Mask& m);
// With `soloNuova` the registry row must not exist yet: a code another
// computer took meanwhile fails with Dao::ErrVincolo, as the server's key
// does, instead of writing over that person's row.
void SalvaAnagrafe(Mask& m, bool soloNuova = false);
void SalvaNote(Mask& m);
void SalvaServiziManuali(Mask& m);
void SalvaAssenzeManuali(Mask& m);
void SalvaCessazione(Mask& m);

// A save refused because a text it would write is longer than its column
// keeps (TabellaLIQ::TestoCheNonEntra): raised inside the save's
// transaction before its first write, so nothing is written and the mask
// keeps what was typed. `messaggio` says it to the operator; a mask's save
// (RigheCaricate::Registra) shows it.
struct TestoNonEntra : std::runtime_error {
    explicit TestoNonEntra(QString m) : std::runtime_error("testo oltre la colonna"), messaggio(std::move(m)) {}
    QString messaggio;
};
// Raises TestoNonEntra for the first of the rows `scritte` of `righe` that
// `tabella` would not keep whole. `elenco` names the rows for the operator
// ("periodi di servizio"); `linee`, when given, the mask line of each row.
void ControllaTesti(const TabellaLIQ& tabella, const std::vector<RigaLIQ>& righe, const std::vector<size_t>& scritte,
                    const std::vector<int>& linee, const QString& elenco);
// Shows the refusal and leaves the save refused (ExitError).
void RifiutaTestoNonEntra(Mask& m, const TestoNonEntra& e);

// ---- Checks, confirmation, field services ---------------------------------
void ControlloCampo(Mask& m);      // 392
void ConfermaScheda(Mask& m);      // 394
void NuovaScheda(Mask& m);         // 396
void DisegnaPagina(Mask& m);       // 397
void VerificaCodFis(Mask& m);      // 398
void ImpostaCampi(Mask& m);        // 401
void ControlloScheda(Mask& m);
// Sets `errato` to false for a valid or blank tax code, true otherwise.
void ControlloCodiceFiscale(const QString& codice, bool& errato);
void DisegnaCorniceScheda(Mask& m);
void AdattaCampi(Mask& m);

// ---- Lookup, lists, exclusion -------------------------------------------
void CercaPersonale(Mask& m);      // 5
void ElencoRapido(Mask& m);        // 399
void RitornoDaElenco(Mask& m);     // 400
void CaricaDomandaEsclusione(Mask& m);   // 404
void RegistraEsclusione(Mask& m);        // 405
void ElencoPersonale(Mask& m);
void ElencoPersonaleLocale(Mask& m);
void CreaTabelleLocali();

// ---- Payroll-run grids ------------------------------------------------------
// 403 and 488: the runs of the staff member in field "Kodip", read-only
// (GRID120) or with their marks (GRID121). A field without a staff code
// (empty, not a 16-bit number) opens nothing: the refusal sound.
void ApriGriglia120(Mask& m);
void ApriGriglia121(Mask& m);

// ---- Work rows of a confirmed record ---------------------------------------
void PreparaRigheLavoro(Mask& m);
bool CodiceAssenzaValido(const QString& codice);

// ---- What other subsystems and the desktop put behind this module ----------
struct Servizi {
    // Opens mask `codice` as a child of `genitore`; false when nothing was
    // opened. By default the desktop's OpenChildMask over the mask's window.
    std::function<bool(Mask& genitore, int codice)> ApriMascheraFiglia;
    // The general list of every staff member's service periods, printed by
    // the confirmation at level 1.
    std::function<void()> StampaElencoGenerale;
    // The payroll-run grids of a staff member (403, GRID120, and 488,
    // GRID121): they read the INPS collection, on a floor above this one.
    std::function<void(int kodip)> ApriGRID120;
    std::function<void(int kodip)> ApriGRID121;
};
// Replaces the services; returns the previous ones so a caller can put them
// back. A service left empty tells the operator it is not available yet.
Servizi ImpostaServizi(Servizi s);

}  // namespace GESAR
