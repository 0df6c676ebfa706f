// The users of the file-share network mode, kept in the working archive's
// XTabUX: the administrator's additions and revocations, a user's own change
// of password, and the count of wrong passwords that slows guessing down.
//
// What it promises:
// - names, full names, jobs and rights keep the suite's scrambled form, so
//   older programs of the suite still read the rows; a password is only
//   ever written as a salted hash, checked against Password::Controlla;
// - a user the administrator adds gets an initial password and the mark
//   "CAMBIOPW" in Stato: his first login makes him choose his own;
// - every change runs in one transaction of the archive, so a failure leaves
//   the users as they were; the registry's copy of the users is refreshed
//   afterwards, as after the suite's own password module;
// - the office never loses its last administrator: revoking him, or taking
//   his administration right away, is refused (an archive without users
//   would let the next computer that starts make a new administrator);
// - wrong passwords are counted per user in XBlok (rows 'ERRLOGIN', kept by
//   the session clean-ups and carried over whole by the alignment), so the
//   growing pause before the next try survives a restart of the program;
//   it is timed by the shared archive's clock, not by each computer's, and
//   is never longer than its own maximum from now.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace Dao {
class Database;
}

namespace UtentiCondivisi {

// The mark of Stato for a password the user must change at his next login.
extern const char* const kCambioPassword;

// A user as the users window shows him. Rights in the window's order:
// A00, A0, B0, B1, B2.
struct Utente {
    QString NomeCompleto;
    QString Mansione;
    std::array<bool, 5> Diritti{};
};

// The user of that name (case-blind), if XTabUX holds him.
std::optional<Utente> Leggi(Dao::Database& db, const QString& nome);
// Every user: name and full name, in the order they were added.
std::vector<std::pair<QString, QString>> Elenco(Dao::Database& db);
// Adds the user (with his initial password, which he must change) or, when
// he exists, rewrites his full name, job and rights; the password of an
// existing user is left alone. Raises std::runtime_error with the Italian
// reason when the password breaks the rules or the last administrator would
// lose his right.
void Registra(Dao::Database& db, const QString& nome, const Utente& u, const QString& passwordIniziale);
// Removes the user; false when there is no such user. Raises
// std::runtime_error for the last administrator.
bool Revoca(Dao::Database& db, const QString& nome);

// Whether the user's password is marked to be changed at his next login.
bool CambioRichiesto(Dao::Database& db, const QString& nome);
// Writes the new password's hash and clears the mark. The Italian reason
// when the new password is refused (the rules, or equal to the old one),
// "" when it was written.
QString CambiaPassword(Dao::Database& db, const QString& nome, const QString& vecchia, const QString& nuova);
// The check of a typed password against the stored one (a hash, or the
// scrambled text of older programs); a good scrambled one is rewritten as a
// hash on the spot.
bool VerificaERinnova(Dao::Database& db, const QString& nome, const QString& digitata);

// Wrong passwords of a user since his last good login.
struct Errori {
    int numero = 0;
    QDateTime ultimo;
};
Errori LeggiErrori(Dao::Database& db, const QString& nome);
// The wait before the next try after n wrong ones, in milliseconds (1, 2,
// 4 ... up to 30 seconds).
int PausaDopoErrori(int errori);
// The time of the shared archive: the time its file system stamps on the
// file "<archive>.ora" beside it, one clock for every computer of the
// office; this computer's clock only when that file cannot be written.
QDateTime OraArchivio(Dao::Database& db);
// What is left of that wait at `adesso` (the archive's time), never more
// than the pause itself, and 0 when none; and the refusal that says it.
qint64 AttesaResidua(const Errori& e, const QDateTime& adesso);
// The wait the user's wrong tries ask for now, by the archive's clock (and
// the tries, into `errori`). A try stamped later than the archive's now (by
// a computer whose clock ran ahead) counts from now, and its stamp is set
// to now so the pause runs out like any other.
qint64 AttesaUtente(Dao::Database& db, const QString& nome, Errori* errori = nullptr);
QString MessaggioAttesa(qint64 ms);
// Counts one more wrong password at the archive's time and gives the new
// count.
int RegistraErrore(Dao::Database& db, const QString& nome);
void AzzeraErrori(Dao::Database& db, const QString& nome);

// The registry's copy of the users is refreshed; a failure there is logged
// and does not undo the change in the archive.
void AllineaRegistro();

}  // namespace UtentiCondivisi
