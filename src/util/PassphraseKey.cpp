/*
 * Wraps libsodium's Argon2id and libcrypto's random source, turning each of their failures into
 * KeyError.
 */
#include "util/PassphraseKey.h"

#include <openssl/rand.h>
#include <sodium.h>

namespace brell::PassphraseKey {

SecretBytes stretch(std::string_view passphrase, const Salt& salt, Cost cost) {
    static_assert(saltSize == crypto_pwhash_SALTBYTES);
    // sodium_init may run any number of times; only a negative result is a failure.
    if (sodium_init() < 0) {
        throw KeyError("the key derivation library could not start");
    }
    // Costs are bounded both ways: at least libsodium's minimums, at most 64 passes and 4 GiB (4 *
    // 1024 * 1024 KiB).
    if (cost.passes < crypto_pwhash_OPSLIMIT_MIN || cost.kibibytes < crypto_pwhash_MEMLIMIT_MIN / 1024 ||
        cost.passes > 64 || cost.kibibytes > 4u * 1024 * 1024) {
        throw KeyError("the key's stretching cost is out of range");
    }
    SecretBytes key(keySize);
    // Memory is converted to bytes in size_t, because 4 GiB in bytes does not fit a uint32.
    if (crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), salt.data(), cost.passes,
                      static_cast<std::size_t>(cost.kibibytes) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw KeyError("there is not enough memory to stretch the passphrase");
    }
    return key;
}

void randomBytes(unsigned char* out, std::size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) {
        throw KeyError("the system's random source failed");
    }
}

} // namespace brell::PassphraseKey
