// Salted password hashes of the program's logins (libsodium's Argon2id
// string, interactive limits), shared by the file-share and the server
// login. Each login keeps its own rules for the text it hashes (letter case)
// and for the rows older programs wrote; this unit only hashes and checks.
#pragma once

#include <QString>

namespace Password {

// The hash string of a password ("$argon2id$..."); raises std::runtime_error
// when libsodium cannot start or has no memory for it.
QString Hash(const QString& password);
// True when the stored text is a hash this unit writes.
bool EHash(const QString& memorizzata);
// True when the typed text matches the stored hash; false for anything
// that is not a hash.
bool Verifica(const QString& hash, const QString& digitata);

// The shortest password any login of the program accepts.
constexpr int kLunghezzaMinima = 8;
// True for a character the login windows let be typed in a password box:
// digits and capitals (small letters are typed as capitals there).
bool Digitabile(QChar c);
// The rules of a new password chosen for `utente`: at least kLunghezzaMinima
// characters, only characters the login lets be typed (a password pasted
// with small or accented letters could never be typed again), and not the
// user name. The Italian reason of a refusal, or "" when it may be kept.
QString Controlla(const QString& nuova, const QString& utente);

}  // namespace Password
