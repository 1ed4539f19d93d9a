#pragma once
// PassphraseKey: a passphrase stretched into a 32-byte key with Argon2id (libsodium), a
// memory-hard function, so that guessing passphrases against a stolen file costs each
// guess its memory and time. Pure apart from the work it costs; thread-safe.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/SecretBytes.h"
#include "util/Error.h"

namespace brell::PassphraseKey {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t saltSize = 16;
using Salt = std::array<unsigned char, saltSize>;

// The work of one stretching: passes over the memory and the memory itself.
struct Cost {
    std::uint32_t passes = 3;
    std::uint32_t kibibytes = 64 * 1024; // 64 MiB: about a quarter of a second here
};

class KeyError : public Error {
public:
    explicit KeyError(const std::string& what) : Error(what) {}
};

// The key of `passphrase` with `salt` at `cost`. Throws KeyError when the library cannot
// start or the memory cannot be had.
SecretBytes stretch(std::string_view passphrase, const Salt& salt, Cost cost);

// Bytes from the system's random source (libcrypto). Throws KeyError when it fails.
void randomBytes(unsigned char* out, std::size_t size);

} // namespace brell::PassphraseKey
