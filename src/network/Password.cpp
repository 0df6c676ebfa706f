#include "network/Password.h"

#include <sodium.h>

#include <stdexcept>

namespace Password {

namespace {

bool pronto() {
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
    return QString::fromLatin1(hash);
}

bool EHash(const QString& memorizzata) { return memorizzata.startsWith(QLatin1String("$argon2")); }

bool Verifica(const QString& hash, const QString& digitata) {
    if (!EHash(hash) || !pronto()) return false;
    const QByteArray h = hash.toLatin1();
    const QByteArray p = digitata.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), p.constData(), static_cast<unsigned long long>(p.size())) == 0;
}

}  // namespace Password
