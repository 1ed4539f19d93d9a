#pragma once
// MemoryEncryption: turning encryption of the memory on and off, and changing its
// passphrase, so that a kill at any point leaves one whole memory.
//
// encrypt() and decrypt() work as a restore does: under the data folder's lock
// (RestoreJournal::lock) the database is taken for this process alone (rollback-journal
// mode and an exclusive lock, which succeed only while no other program has it open), a
// copy is made in a hidden staging folder beside it and encrypted or decrypted there,
// the key file is written (encrypt) before the copy is renamed over the database in one
// step. Until the rename the plain memory is whole; after it the new one is, with its key
// file already in place. The old file is overwritten with zeros before its last link
// goes, so a program that was waiting to open it finds no database rather than writing
// into a file nobody reads. The staging folder a kill leaves is removed by the next run
// and by RestoreJournal::finish().
//
// changePassphrase() re-seals the data key (MemoryKey) and writes the key file whole:
// the database is not rewritten.
#include <functional>
#include <string>
#include <string_view>

#include "platform/SecretBytes.h"
#include "util/Error.h"

namespace brell::MemoryEncryption {

// A refusal: one sentence naming what to do.
class Refused : public Error {
public:
    explicit Refused(const std::string& what) : Error(what) {}
};

// "<data folder>/.brell-encrypt".
std::string stagingFolder(const std::string& databasePath);

// Encrypts the plain memory at `databasePath` with a new data key sealed under
// `passphrase`, and keeps the key in this process. Throws Refused (already encrypted,
// another program has the memory open, a restore runs), or the error of the step that
// failed, with the plain memory unchanged.
void encrypt(const std::string& databasePath, std::string_view passphrase);

// Decrypts the encrypted memory at `databasePath` (its key must be at hand:
// MemoryKey::forDatabase) and removes its key file. `beforeSwitch` runs once the memory is
// this process's alone and its plain copy is made, just before the switch: the caller
// opens the sealed files beside it there. Throws as encrypt().
void decrypt(const std::string& databasePath, const std::function<void()>& beforeSwitch);

// Seals the data key of the encrypted memory at `databasePath` under `newPassphrase`,
// after `currentPassphrase` (from `source`) opened it. Throws MemoryKey::WrongPassphrase
// and Refused.
void changePassphrase(const std::string& databasePath, std::string_view currentPassphrase, const std::string& source,
                      std::string_view newPassphrase);

} // namespace brell::MemoryEncryption
