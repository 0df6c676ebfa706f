/*
 * Hashes passwords into libsodium's Argon2id string at interactive limits, checks typed passwords
 * against such strings, and judges new passwords by length, typeable characters and user name.
 * libsodium is started lazily by pronto(), which every hash and check asks first.
 */
#include "network/Password.h"

#include <sodium.h>

#include <stdexcept>

namespace Password {

namespace {

bool pronto() {
    // sodium_init gives 0 or 1 on success and -1 on failure; the static keeps that first answer
    // for the whole run.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

QString Hash(const QString& password) {
    if (!pronto()) throw std::runtime_error("libsodium non disponibile");
    const QByteArray p = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, p.constData(), static_cast<unsigned long long>(p.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("memoria insufficiente per la password");
    // The hash string is plain ASCII, so Latin-1 keeps it intact and Verifica's toLatin1 gives
    // back the same bytes.
    return QString::fromLatin1(hash);
}

bool EHash(const QString& memorizzata) { return memorizzata.startsWith(QLatin1String("$argon2")); }

bool Verifica(const QString& hash, const QString& digitata) {
    // Text that is not a hash is refused before libsodium is called.
    if (!EHash(hash) || !pronto()) return false;
    const QByteArray h = hash.toLatin1();
    const QByteArray p = digitata.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), p.constData(), static_cast<unsigned long long>(p.size())) == 0;
}

bool Digitabile(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z');
}

QString Controlla(const QString& nuova, const QString& utente) {
    if (nuova.size() < kLunghezzaMinima)
        return QStringLiteral("La password deve avere almeno %1 caratteri.").arg(kLunghezzaMinima);
    for (const QChar c : nuova)
        if (!Digitabile(c))
            return QStringLiteral("La password puo' contenere solo lettere maiuscole (A-Z) e cifre (0-9), senza spazi ne' "
                                  "lettere accentate: sono i soli caratteri che la finestra di accesso lascia digitare.");
    // Checked after the character rule, so user " ROSSI123 " refuses "ROSSI123".
    if (nuova.compare(utente.trimmed(), Qt::CaseInsensitive) == 0)
        return QStringLiteral("La password non puo' essere uguale al nome utente.");
    return QString();
}

}  // namespace Password
