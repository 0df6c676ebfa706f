// The file-share network mode: one working archive in the shared folder of
// one computer of the office (the archive computer), a small registry
// ("SQLserver.mdb") on the server computer that names the archive computer
// of each archive and keeps a copy of the users, one writer at a time, and
// the rows by which the computers see who is connected.
//
// Shares are folders that every computer mounts: the original's
// "\\COMPUTER\Varnelo" is the folder named for that computer in section
// "Mounts" of "Varnelo.ini" (one line per computer name); a computer with
// no line there does not answer. SQLite over a network file system is only
// as safe as that file system's byte-range locking (see the README).
//
// Writer rule: every program that has the shared archive open holds a
// shared lock on its presence file (platform/BloccoPresenza); the start-up
// clean-up needs the exclusive lock, which the system grants only while
// nobody else has the archive open. The writer row ('BLOK' in XBlok) is
// tested and taken in one BEGIN IMMEDIATE transaction, so two computers that
// start together never both become the writer.
//
// The run's state (the mode, the computers, the failed step's texts, the
// local paths) is kept in Ambiente. Errors of the start-up steps never stop
// the program: they are kept for the login dialog and the menu notice, and
// the run goes on with the local archive; only a version mismatch between
// this computer and the share ends it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class BloccoPresenza;
namespace Dao {
class Database;
}

namespace SQLserver {

// ---- The value scrambler -------------------------------------------------

// The reversible text transformation of the suite's users and registry
// values: each character becomes three digits, its Windows-1252 code plus
// an offset from a fixed table (documented in the source). Not a secret:
// passwords are never stored with it (see LOGIN). "" gives "".
QString Codifica(const QString& testo);
// The inverse; a text no Codifica produced gives "àèìòùaeiou,kj".
QString Decodifica(const QString& testo);
// The text Decodifica gives for a text it cannot read.
extern const char* const kDecodificaErrata;
// What a read-only run on a share is told when something tries to write.
extern const char* const kSoloLetturaRete;

// ---- Paths ---------------------------------------------------------------

// The archive's name: the user archive's file name without its extension
// ("ArkPaxo"); keys the archive's registry row.
QString NomeArchivio();
// The folder that stands for "\\computer\Varnelo": key `computer` of
// section "Mounts" of the settings file; "" when not configured.
QString CartellaComputer(const QString& computer);
// The user archive on the share of a computer: its folder followed by the
// archive's path below the suite root; "" when the computer has no folder.
QString PercorsoRete(const QString& computer);
// The registry of a server computer: <its folder>/SQLserver/SQLserver.mdb.
QString PercorsoRegistro(const QString& computer);

// ---- Start-up ------------------------------------------------------------

// The start-up test of the mode: the computer's registry opens and its
// "Server" row names that same computer (letter case ignored).
bool ConfermaServerCondiviso(const QString& computer);
// Why that test fails, in words that name the folder or the registry it
// could not use (a share not mounted, a registry missing, damaged or naming
// another computer); "" when it holds.
QString PercheServerCondiviso(const QString& computer);

// The file-share start-up steps: finds the archive computer through the
// registry, switches the run onto the share, cleans stale rows when nobody
// else has the archive open (else the run is read-only), and checks that
// this computer's program and the share's agree on the version (a mismatch
// shows a message and ends the program).
void AvviaRete();
// After the login: takes the writer row when nobody holds it and the user
// may write, shows the connection state on the menu page, and registers
// this computer's connection.
void RegistraSessione();
// End of work: the writer row goes when it names this computer; this
// computer's and user's connection row goes. Errors are swallowed.
void RilasciaBlocco();
void RimuoviUtenteCollegato();

// The full name of a user (the current one when empty): "Operatore della
// Varnelo" for the suite's operator; the working archive's user row
// otherwise; "" when unknown.
QString DescrizioneUtente(const QString& utente = QString());
// Copies the archive's users (name, full name, password) into the registry
// of the server chosen at start-up; only in the file-share mode with a
// login and an answering server.
void AllineaUtentiServer();

// ---- Setting up the archive computer -----------------------------------

// Makes this computer (its suite root is the shared folder) the archive
// computer and the server computer of the office: the archive from the
// template when there is none, the registry "SQLserver/SQLserver.mdb" with
// its "Server" and archive rows naming this computer, this computer's own
// "Varnelo.ini" lines, group-writable files, and a test of the share's
// locks. `montaggio` is the folder where the other computers mount this
// one's share ("" when not known yet). Writes what it did and what each
// other computer must put in its own "Varnelo.ini" into `uscita`; a second
// run changes nothing and says so. 0 when the computer is ready, 1 when a
// step failed (nothing of a failed registry or settings step is kept).
// A `montaggio` that ControllaMontaggio refuses stops it before anything
// is touched.
int InizializzaCondivisione(const QString& montaggio, QStringList& uscita);

// What is wrong with `montaggio` as the folder the other computers mount
// the share at, in Italian; "" when it can be used. It goes as it stands
// into the lines every other computer copies into its settings, so it must
// be one absolute path of printable characters; a path that exists here
// must be a folder. One that does not exist here is accepted: it names a
// folder of the other computers.
QString ControllaMontaggio(const QString& montaggio);

// ---- Steps (public for the tests) ----------------------------------------

void LeggiServerRete();
void ImpostaModoRete();
void RiapriArchivioRete();
void PulisciSessioniRete();
// Deletes every row of XBlok but the 'LOGIN' ones (the last user of each
// computer) and the 'ERRLOGIN' ones (wrong passwords); errors end it quietly.
void PulisciSessioni(Dao::Database& db);
void ControllaVersioneRete();
void RegistraUtenteCollegato();
// Takes the writer row when none exists; true when this computer holds it
// afterwards. On a share the row goes with the writer's lock of the
// presence file: a run that gets the lock replaces a row left by a writer
// that is gone, a run that does not get it never holds the row.
bool PrendiBlocco();
// Another run holds the writer row (on a share: a row exists and this run
// does not hold the writer's lock).
bool BloccoAltroComputer();
// This run holds the writer's lock of the share.
bool Scrittore();

// The connection text of the menu page after RegistraSessione, and the
// notice and caption of a server that did not answer ("" when none).
struct Notizie {
    QString LabelServer;
    QString Kopia1;
    QString TitoloMenu;
};
const Notizie& NotizieMenu();
// Puts those texts on the run's menu page (the menu's TitoloRete service).
void MostraNotizieMenu(const QString& ignorato = QString());

// The presence lock of the run's shared archive (null outside the mode).
BloccoPresenza* Presenza();
// Forgets the run's state (tests; a new run).
void Azzera();

// The line of a connected user in the network windows.
QString RigaUtenteCollegato(const QString& utente, const QString& computer, const QVariant& data, const QVariant& ora);
// The connected users of the working archive: the writer's lines and the
// others', in connection order.
struct UtentiCollegati {
    QStringList Scrittore;
    QStringList Altri;
};
UtentiCollegati ElencaCollegati(Dao::Database& db);

}  // namespace SQLserver
