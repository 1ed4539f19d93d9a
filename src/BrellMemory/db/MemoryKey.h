#pragma once
// MemoryKey: the key of an encrypted memory and where this process keeps it.
//
// A random 32-byte data key encrypts the database's pages and every file beside it that
// holds remembered text. It is stored only sealed, in "Memory.key" beside the database:
// sealed (AES-256-GCM) under a key stretched from the user's passphrase with Argon2id
// and the file's own salt. Changing the passphrase re-seals the data key alone — one
// small file written whole — so nothing else is rewritten and no crash can leave the
// memory and its key out of step. A backup folder carries its own copy of the file.
//
// The file: "BRELLKEY", a version byte (1), the key's id (16 random bytes, naming the
// key in a keyring and a backup's manifest), the salt (16), the stretching cost (passes
// and KiB, 4 bytes each, big-endian), then the sealed data key (nonce, 32 bytes, tag);
// everything before the sealed key is authenticated with it.
//
// An unlocked data key stays in this process for its life (in locked memory, never
// swapped; wiped by forgetAll()) in a table by key id; forDatabase() fills it on first use from the places a key may
// come from without asking anyone: the sources added with addSource() (the desktop's
// keyring), then BRELL_PASSPHRASE_FILE or BRELL_PASSPHRASE_COMMAND. Thread-safe.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretBytes.h"
#include "util/Error.h"
#include "util/PassphraseKey.h"

namespace brell {

class MemoryKey {
public:
    // The key of an encrypted memory cannot be had: every refusal below, and a passphrase
    // that could not be read (its sentence). What a program catches once to say that the
    // memory stays closed.
    class Unavailable : public Error {
    public:
        explicit Unavailable(const std::string& what) : Error(what) {}
    };
    // The memory is encrypted and no key for it is at hand: one sentence naming
    // `brell unlock`.
    class Locked : public Unavailable {
    public:
        Locked();
    };
    // A passphrase that does not open the key; says where the passphrase came from.
    class WrongPassphrase : public Unavailable {
    public:
        explicit WrongPassphrase(const std::string& source);
    };
    // Memory.key is missing, damaged, or does not open the database beside it.
    class Damaged : public Unavailable {
    public:
        explicit Damaged(const std::string& what) : Unavailable(what) {}
    };

    static constexpr std::size_t idSize = 16;
    using Id = std::array<unsigned char, idSize>;

    // What Memory.key holds.
    struct Sealed {
        Id id{};
        PassphraseKey::Salt salt{};
        PassphraseKey::Cost cost;
        std::string sealedKey; // nonce, sealed data key, tag
    };

    // "<folder of the database>/Memory.key".
    static std::string fileFor(const std::string& databasePath);
    // Whether the database file at `path` is encrypted: it exists, can be read, is not
    // empty, and does not begin with SQLite's own header. Never throws (only bad_alloc).
    static bool databaseIsEncrypted(const std::string& path);

    // The file's bytes, and back; nothing for bytes that are not a key file of a version
    // this build reads.
    static std::string format(const Sealed& sealed);
    static std::optional<Sealed> parse(std::string_view bytes);
    // The key file beside `databasePath`; throws Damaged when it is missing or unreadable.
    static Sealed readFor(const std::string& databasePath);
    // For a database that could not be opened: throws Damaged (naming the key file) when
    // it looks encrypted and has no key file beside it, which SQLite would only call "not
    // a database"; returns otherwise.
    static void blameMissingKeyFile(const std::string& databasePath);

    // A new random data key, sealed under `passphrase`.
    static std::pair<Sealed, SecretBytes> create(std::string_view passphrase,
                                                 PassphraseKey::Cost cost = PassphraseKey::Cost());
    // The data key sealed in `sealed`; throws WrongPassphrase (naming `source`).
    static SecretBytes open(const Sealed& sealed, std::string_view passphrase, const std::string& source);
    // `sealed`'s data key sealed afresh (new salt) under `passphrase`.
    static Sealed reseal(const Sealed& sealed, const SecretBytes& dataKey, std::string_view passphrase);

    static std::string idText(const Id& id); // 32 lower-case hexadecimal digits

    // ---- The keys this process holds ----

    // A place a data key may come from without asking anyone, by key id text.
    using Source = std::function<std::optional<SecretBytes>(const std::string& idText)>;
    static void addSource(Source source);

    // The data key of the encrypted database at `databasePath`. Throws Locked when no
    // source has it, WrongPassphrase when the passphrase given does not open it,
    // Damaged for a missing key file, Unavailable (with PassphraseInput's sentence) for a
    // passphrase that could not be read.
    static const SecretBytes& forDatabase(const std::string& databasePath);
    // Keeps `dataKey` as the key named `id` for the rest of the process.
    static const SecretBytes& remember(const Id& id, SecretBytes dataKey);
    // The kept key named `id`, if any.
    static const SecretBytes* held(const Id& id);
    // Wipes every key this process holds.
    static void forgetAll();
};

} // namespace brell
