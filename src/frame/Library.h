// Routines of the program's base library: the function-key table the masks
// use, SQL text quoting, the per-computer registry store with its key stack,
// and in-place text splicing.
#pragma once

#include "platform/Sistema.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class Desktop;
class QLockFile;
class VRFinestra;

namespace Library {

// One function key of the masks. The index in FunctionKeys is the kind the
// mask project's levels and key bars refer to, so the order is part of the
// project format and must not change.
struct FunctionKey {
    QString Label;     // shown on the mask's key button
    int Code = 0;      // what the mask engine works with; 27 is the exit key
    int KeyCode = 0;   // Windows virtual-key code the pressed key is matched by
};

constexpr int NumeroFunctionKeys = 10;

// The table every mask reads. It holds the standard keys from the start;
// LoadFunctionKeys fills it again (the start-up calls it once).
extern std::array<FunctionKey, NumeroFunctionKeys> FunctionKeys;

void LoadFunctionKeys();

// ---- SQL text -----------------------------------------------------------

// Doubles every single quote of the text; the caller's variable is replaced
// by the doubled text. With wrap non-zero the result is put between single
// quotes ("''" for an empty text); with 0 it comes back bare, for LIKE
// patterns the caller quotes itself.
QString QuoteSQL(QString& testo, int wrap);

// ---- Registry -----------------------------------------------------------
//
// Per-computer values under "Software\<path>" in the registry store
// (platform/Registro). Failures raise the program's numbered errors with
// the source "Varnelo Library":
//   42000 "WriteRegistryValue : Impossible aprire la Chiave"
//   42001 "WriteRegistryValue : Impossible registrare il valore"
//   42002 "ReadRegistryValue : Impossible aprire la Chiave"
// (thrown as Dao::DaoError, which carries number, description and source).

constexpr int MaxKeyLevels = 15;

// The keys opened by one call, "Software" first, the deepest last. A key
// is named by its full path, which is how the store finds it.
struct KeyStack {
    QString Path;                              // "Software\LocalPC" so far
    int Count = 0;
    std::array<QString, MaxKeyLevels> Handles;
};

// Every "\" becomes a blank (the blanks then separate the key names); any
// character other than A-Z, a-z, 0-9 and "\" makes the whole result "".
QString NormalizzaChiave(const QString& percorso);

void ResetKeyStack(KeyStack& stack);
void CloseKeyStack(KeyStack& stack);

// Opens the path below the keys already open, creating missing keys (a key
// read but never written stays behind, empty). False when the path has no
// valid name and nothing is open yet, when it would go deeper than 15 keys,
// or when the store cannot be written.
bool OpenKeyPath(KeyStack& stack, const QString& percorso);

bool SetKeyValue(KeyStack& stack, const QString& nome, const QString& testo);

// The value of the deepest open key; "" when no key is open or there is no
// such value.
QString QueryKeyValue(KeyStack& stack, const QString& nome);

void WriteRegistryValue(const QString& percorso, const QString& nome, const QString& testo);
QString ReadRegistryValue(const QString& percorso, const QString& nome);

// ---- Texts --------------------------------------------------------------

// Replaces `quanti` characters of the text from the 1-based position on by
// the insert (the caller's variable changes) and returns the position just
// after the insert, or 0 when nothing follows it.
int StrSplice(int posizione, int quanti, QString& testo, const QString& inserto);

// ---- Start-up ----------------------------------------------------------

// What the features built on the frame bind at start-up. The frame calls
// these hooks at the right moments of the road and knows nothing else of
// the features; the program's wiring (src/app) fills them.
struct Collegamenti {
    // Binds the numbered mask actions of every feature; run before any mask
    // opens.
    std::function<void()> RegistraAzioni;
    // Installs the feature windows the frame opens on request (lookups,
    // lists, the menu's buttons); run after the frame's own window services.
    std::function<void()> InstallaFinestre;
    // Installs the services of the start-up road that the network modes
    // provide (mode tests, logins, session rows); run by the program before
    // the road, not by the tests of the road, which install their own.
    std::function<void()> InstallaServizi;
    // The start-up road proper (paths, operating mode, archives with their
    // alignment and recovery, login) before the main window opens, and its
    // last step once the menu page stands (Avvio.AvviaProcedura and
    // Avvio.ImpostaAmbiente). The road calls the archive care of the
    // maintenance floor, so it lives there and the frame reaches it here.
    std::function<void()> AvviaProcedura;
    std::function<void()> ImpostaAmbiente;
};
// Installs the hooks for the next start-ups; returns the previous ones.
Collegamenti ImpostaCollegamenti(Collegamenti c);

// The program: makes the application object, refuses a second running
// copy, runs the start-up road with the features the wiring binds and then
// the window events until the main window has closed. The executable is
// nothing but a call of this.
int Main(int argc, char** argv, Collegamenti collegamenti);

// The lock that keeps one running copy per suite root and computer: a lock
// file "LIQ-<computer>.lck" in the root (the folder given, in tests), so a
// second copy on the same root is refused whoever starts it, while other
// computers sharing the root keep their own. A lock whose process has died
// on this computer is taken over. Null when another copy holds it, or when
// the lock cannot be made at all: then `nonScrivibile` (when given) gets the
// folder.
std::unique_ptr<QLockFile> IstanzaUnica(const QString& cartella = QString(), const QString& computer = QString(),
                                        QString* nonScrivibile = nullptr);
// The same, and when another copy holds the lock: "Esiste gia' una
// applicazione di questo tipo in esecuzione!!!Si prega di utilizzare quella
// gia' esistente, grazie." (title "ATTENZIONE !!") and the end at once; a
// root, or a program folder ("PrgLIQ" in it), this user cannot write is
// said as such, and the program ends.
std::unique_ptr<QLockFile> ControllaIstanzaUnica(const QString& cartella = QString(),
                                                 const QString& computer = QString());

// The start-up road once the application object exists and this copy holds
// the lock: paths and report engine, the operating mode (archives, mask
// project, user database), the main window with the menu page as its first
// window, and the post-open work. The caller owns the main window.
std::unique_ptr<Desktop> Avvia();

// Italian for Qt's own dialogs (print, preview, file and folder choosers);
// false when the translations are not installed
// (the dialogs then stay in English). Installs once per process.
bool InstallaTraduzioni();
// Takes them away again (Qt's dialogs back in English); tests use it.
void RimuoviTraduzioni();

// The Qt forms of the platform services: the standard message box, the
// program's own message box, the wait notice, the alignment's progress
// window and the outside progress indicator; and every window's title drawn
// whole (TitoliFinestre). Start-up installs them; tests keep their own.
void InstallaServiziFinestre();
// The standard message box InstallaServiziFinestre installs. It is at
// least as wide as its title needs on the window manager's title bar, so a
// title ("Copia di salvataggio", "ATTENZIONE: RIPRISTINO DBASE") is never
// shortened there.
Sistema::Risposta BoxStandard(const Sistema::Messaggio& m);

// Opens the mask project RootPath + path through the mask library, loads
// its error messages, opens the user database and builds the function-key
// table. A project that does not open shows "OpenProject Error :" and the
// code, and ends the program.
void InitProject(const QString& percorso);

// Opens the user database named by the project (RootPath +
// ProjInfo.UserDBFile) into Ambiente::UserDB. Raises -100 "User DataBase
// already open!!!" when it is open, -99 "User DataBase not found!!!" when
// the file is missing (source "Sub MainModule::OpenUserDB()").
void OpenUserDB();

// Closes the user database when it is open and forgets it.
void CloseUserDB();

// ---- Windows of the run --------------------------------------------------

// A new mask window as a child of the main window, opened with the code
// functionId * 1000 + maskCode. False, with nothing opened, for a mask code
// of 0 or less, a code that does not fit (above 32767, or a mask number
// above 999), no main window, or a mask that does not load.
bool OpenMaskWindow(int maskCode, int functionId);

// A new mask window as the child of `genitore`, opened with `codice` as the
// caller built it. The parent actually used is handed back in `genitore`.
bool OpenChildMask(VRFinestra*& genitore, int codice);

// The end of the run: every child window closes, then the main window.
void ExitDesktop();
// The end of the run's work on what the office shares (over the server:
// its login and lock rows, MenuBase's EsciDaBlok service), whatever ends
// the program: the main window closing (its close button, Alt+F4, the
// desktop closing it, ExitDesktop after the menu's end of work, a restore
// or an update), the desktop session's end or a signal that ends the
// program (Main), or the program ended from within (Main's ending
// handler). Safe to call again; never raises.
void FineLavoro();
// The end of a run that lost its archive's folder or its server: the
// windows closed as far as they can be (closing them may reach what was
// lost again: the end comes anyway), then the program ends with code 1.
[[noreturn]] void TerminaDopoGuasto();

// True when the desktop control's State is 2 (a window comes back to the
// front after its child closed).
bool TestStatoDesktop();

}  // namespace Library

// ---- Drawing on a mask ------------------------------------------------------

class Mask;

namespace Library {

// A three-dimensional frame, all four sides, on the drawing area of the
// current mask (Ambiente::CurrentMask) or of the given one; pixels of the
// mask area. Edge 10 is the sunken edge of the standard frames, 6 the
// etched one. No current mask: error 91.
void DrawBox(int sinistra, int alto, int destra, int basso, int bordo);
void DrawBox(Mask& maschera, int sinistra, int alto, int destra, int basso, int bordo);

}  // namespace Library
