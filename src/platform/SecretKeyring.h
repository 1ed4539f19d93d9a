#pragma once
// SecretKeyring: the desktop's keyring (the Secret Service: GNOME Keyring, KWallet), where
// the memory's data key is kept between `brell unlock` and `brell lock`, so that programs
// started without a terminal — the host the browser starts, the connector an assistant
// starts, the watcher systemd starts — open the memory. The key is kept in the keyring's
// session collection: in the keyring daemon's memory only, never written to disk, and
// gone when the session ends. Items are found by the key's id.
//
// Implemented on Linux over libsecret (platform/desktop/SecretServiceKeyring.cpp, linked
// only by the programs); elsewhere no keyring is available. Every call returns at once
// when there is no session bus, and never asks the user anything.
#include <optional>
#include <string>

#include "platform/SecretBytes.h"

namespace brell::SecretKeyring {

// The key kept under `keyId`; nothing when there is none or no keyring is reachable.
std::optional<SecretBytes> lookup(const std::string& keyId);

// Keeps `key` under `keyId` with `label`; false when no keyring is reachable.
bool store(const std::string& keyId, const SecretBytes& key, const std::string& label);

// Removes the key kept under `keyId`; false when none was kept or no keyring is reachable.
bool forget(const std::string& keyId);

} // namespace brell::SecretKeyring
