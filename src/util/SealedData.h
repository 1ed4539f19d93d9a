#pragma once
// SealedData: bytes encrypted and authenticated with AES-256-GCM (libcrypto) under a
// 32-byte key. A sealed value is a fresh random 12-byte nonce, the ciphertext and the
// 16-byte tag; `context` (a file's header, a record's name) is authenticated with it but
// not stored, so a sealed value moved to another place no longer opens. Stateless;
// thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretBytes.h"

namespace brell::SealedData {

inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = nonceSize + tagSize;

// `plain` sealed under `key` (32 bytes). Throws PassphraseKey::KeyError when the key is
// not 32 bytes or the cipher fails.
std::string seal(const SecretBytes& key, std::string_view plain, std::string_view context);

// The bytes sealed in `sealed`, or nothing when they were not sealed under `key` with
// `context`, or were changed since.
std::optional<SecretBytes> open(const SecretBytes& key, std::string_view sealed, std::string_view context);

} // namespace brell::SealedData
