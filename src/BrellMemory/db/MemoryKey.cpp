/*
 * Keeps the memory's data key: the key file format, sealing and opening the key with a passphrase,
 * and a process-wide table of opened keys. A key file is a header followed by the data key, sealed
 * under a key stretched from the passphrase. The header holds a magic, version, id, salt and
 * stretching cost, and the same header bytes are given to both seal and open. forDatabase() looks
 * for a database's key in the table, then in the registered sources, then in the passphrase from
 * the environment, and remembers what it opens. When the file loads, SealedFile is given a key
 * finder built on that lookup.
 */
#include "BrellMemory/db/MemoryKey.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/MemorySource.h"
#include "platform/BoundedInput.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/PassphraseInput.h"
#include "util/SealedData.h"
#include "util/SealedFile.h"

namespace brell {
namespace {

constexpr std::string_view magic = "BRELLKEY";
constexpr unsigned char version = 1;
// The header is the magic, one version byte, the id, the salt and two four-byte cost numbers; a
// key file must be exactly this plus the sealed key, with nothing else.
constexpr std::size_t headerSize = magic.size() + 1 + MemoryKey::idSize + PassphraseKey::saltSize + 8;
constexpr std::size_t sealedSize = SealedData::overhead + PassphraseKey::keySize;
// The first 16 bytes of every plain SQLite file, trailing NUL included, which is why the length is
// given explicitly.
constexpr std::string_view sqliteHeader{"SQLite format 3\0", 16};

// Big-endian: 0x00010000 is written as the bytes 00 01 00 00, and number() reads them back the
// same way.
void putNumber(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

std::uint32_t number(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    return value;
}

std::string header(const MemoryKey::Sealed& sealed) {
    std::string out(magic);
    out.push_back(static_cast<char>(version));
    out.append(reinterpret_cast<const char*>(sealed.id.data()), sealed.id.size());
    out.append(reinterpret_cast<const char*>(sealed.salt.data()), sealed.salt.size());
    putNumber(out, sealed.cost.passes);
    putNumber(out, sealed.cost.kibibytes);
    return out;
}

// The mutex guards both held keys and sources; keys are looked up by their id.
struct Keys {
    std::mutex mutex;
    std::map<MemoryKey::Id, SecretBytes> held;
    std::vector<MemoryKey::Source> sources;
};

Keys& keys() {
    static Keys* table = new Keys(); // never destroyed: a key may be used while the process ends
    return *table;
}

// Files beside the memory are sealed with the key of this process's memory.
const bool sealsFiles = [] {
    // The key named by a sealed file is used when held; otherwise the default memory's key is used
    // when that memory is encrypted, and a plain memory means no key at all.
    SealedFile::setKeyFinder([](const std::optional<MemoryKey::Id>& id) -> std::optional<SealedFile::Key> {
        if (id) {
            if (const SecretBytes* held = MemoryKey::held(*id)) {
                return SealedFile::Key{*id, held};
            }
        }
        const std::string database = MemoryStore::defaultPath();
        if (!MemoryKey::databaseIsEncrypted(database)) {
            return std::nullopt;
        }
        try {
            MemoryKey::Sealed sealed = MemoryKey::readFor(database);
            return SealedFile::Key{sealed.id, &MemoryKey::forDatabase(database)};
        } catch (const std::exception& e) {
            // A missing or damaged key file surfaces as an unreadable sealed file.
            throw SealedFile::Unreadable(e.what());
        }
    });
    return true;
}();

} // namespace

MemoryKey::Locked::Locked()
    : Unavailable("The memory is encrypted and locked; run `brell unlock`, or set BRELL_PASSPHRASE_FILE or "
                  "BRELL_PASSPHRASE_COMMAND.") {}

MemoryKey::WrongPassphrase::WrongPassphrase(const std::string& source)
    : Unavailable("The passphrase from " + source +
                  " does not open this memory; check it and run `brell unlock` again.") {}

std::string MemoryKey::fileFor(const std::string& databasePath) {
    return FileSystem::parentFolder(databasePath) + "/Memory.key";
}

bool MemoryKey::databaseIsEncrypted(const std::string& path) {
    std::optional<BoundedInput::Read> read;
    try {
        read = BoundedInput::fromFile(path, sqliteHeader.size());
    } catch (const FileError&) {
        return false; // unreadable: opening it says why
    }
    // An empty or unreadable file counts as plain; a file is encrypted only when its first bytes
    // differ from the SQLite header prefix of equal length, so a 5-byte file "SQLit" counts as
    // plain.
    return read && !read->bytes.empty() && read->bytes != sqliteHeader.substr(0, read->bytes.size());
}

std::string MemoryKey::format(const Sealed& sealed) {
    return header(sealed) + sealed.sealedKey;
}

std::optional<MemoryKey::Sealed> MemoryKey::parse(std::string_view bytes) {
    // A wrong length, magic or version gives nothing, which readFor reports as a damaged key file.
    if (bytes.size() != headerSize + sealedSize || !bytes.starts_with(magic) ||
        static_cast<unsigned char>(bytes[magic.size()]) != version) {
        return std::nullopt;
    }
    Sealed sealed;
    std::size_t at = magic.size() + 1;
    std::memcpy(sealed.id.data(), bytes.data() + at, idSize);
    at += idSize;
    std::memcpy(sealed.salt.data(), bytes.data() + at, PassphraseKey::saltSize);
    at += PassphraseKey::saltSize;
    sealed.cost.passes = number(bytes.substr(at, 4));
    sealed.cost.kibibytes = number(bytes.substr(at + 4, 4));
    sealed.sealedKey = std::string(bytes.substr(headerSize));
    return sealed;
}

MemoryKey::Sealed MemoryKey::readFor(const std::string& databasePath) {
    const std::string path = fileFor(databasePath);
    std::optional<BoundedInput::Read> read;
    try {
        // A key file longer than 4096 bytes sets `more` and is called damaged without being
        // parsed.
        read = BoundedInput::wholeFile(path, 4096);
    } catch (const FileError&) {
        read.reset();
    }
    if (!read) {
        throw Damaged("The memory is encrypted but its key file " + path +
                      " is missing; put it back from a backup of this memory.");
    }
    auto sealed = read->more ? std::nullopt : parse(read->bytes);
    if (!sealed) {
        throw Damaged("The key file " + path + " is damaged; put it back from a backup of this memory.");
    }
    return *sealed;
}

void MemoryKey::blameMissingKeyFile(const std::string& databasePath) {
    // Throws only when the database is encrypted and its key file is absent; in every other case
    // it returns quietly.
    if (databaseIsEncrypted(databasePath) && !FileSystem::exists(fileFor(databasePath))) {
        (void)readFor(databasePath); // names the missing key file
    }
}

std::pair<MemoryKey::Sealed, SecretBytes> MemoryKey::create(std::string_view passphrase, PassphraseKey::Cost cost) {
    Sealed sealed;
    sealed.cost = cost;
    // The salt is chosen by reseal, so only the id and the data key are drawn here.
    PassphraseKey::randomBytes(sealed.id.data(), sealed.id.size());
    SecretBytes dataKey(PassphraseKey::keySize);
    PassphraseKey::randomBytes(dataKey.data(), dataKey.size());
    Sealed done = reseal(sealed, dataKey, passphrase);
    return {std::move(done), std::move(dataKey)};
}

SecretBytes MemoryKey::open(const Sealed& sealed, std::string_view passphrase, const std::string& source) {
    SecretBytes wrapping = PassphraseKey::stretch(passphrase, sealed.salt, sealed.cost);
    auto dataKey = SealedData::open(wrapping, sealed.sealedKey, header(sealed));
    // A wrong passphrase, a changed header and a key of the wrong size all fail the same way.
    if (!dataKey || dataKey->size() != PassphraseKey::keySize) {
        throw WrongPassphrase(source);
    }
    return std::move(*dataKey);
}

MemoryKey::Sealed MemoryKey::reseal(const Sealed& sealed, const SecretBytes& dataKey, std::string_view passphrase) {
    Sealed fresh = sealed;
    // A fresh salt on every reseal means sealing the same key under the same passphrase twice
    // gives different files; the id and cost stay.
    PassphraseKey::randomBytes(fresh.salt.data(), fresh.salt.size());
    SecretBytes wrapping = PassphraseKey::stretch(passphrase, fresh.salt, fresh.cost);
    fresh.sealedKey = SealedData::seal(wrapping, dataKey.view(), header(fresh));
    return fresh;
}

std::string MemoryKey::idText(const Id& id) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : id) {
        // Two lower-case hex digits per byte: the byte 0xa3 becomes "a3".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

void MemoryKey::addSource(Source source) {
    std::lock_guard lock(keys().mutex);
    keys().sources.push_back(std::move(source));
}

const SecretBytes& MemoryKey::remember(const Id& id, SecretBytes dataKey) {
    std::lock_guard lock(keys().mutex);
    // Replaces any key held for the id; the reference stays valid because std::map never moves its
    // nodes, until forgetAll clears them.
    auto& slot = keys().held[id];
    slot = std::move(dataKey);
    return slot;
}

const SecretBytes* MemoryKey::held(const Id& id) {
    std::lock_guard lock(keys().mutex);
    auto it = keys().held.find(id);
    return it == keys().held.end() ? nullptr : &it->second;
}

void MemoryKey::forgetAll() {
    std::lock_guard lock(keys().mutex);
    keys().held.clear();
}

const SecretBytes& MemoryKey::forDatabase(const std::string& databasePath) {
    Sealed sealed = readFor(databasePath);
    if (const SecretBytes* key = held(sealed.id)) {
        return *key;
    }
    std::vector<Source> sources;
    {
        // Sources are copied and called outside the lock, since remember() takes the same mutex,
        // which is not recursive.
        std::lock_guard lock(keys().mutex);
        sources = keys().sources;
    }
    for (const auto& source : sources) {
        // A source answering with a key of the wrong size is passed over for the next.
        if (auto key = source(idText(sealed.id)); key && key->size() == PassphraseKey::keySize) {
            return remember(sealed.id, std::move(*key));
        }
    }
    std::optional<SecretBytes> passphrase;
    try {
        passphrase = PassphraseInput::fromEnvironment();
    } catch (const PassphraseInput::Failure& e) {
        throw Unavailable(e.what());
    }
    if (passphrase) {
        // Names the passphrase's source in WrongPassphrase: the file variable when it is set,
        // otherwise the command.
        const char* source =
            Environment::nonEmptyValue("BRELL_PASSPHRASE_FILE") ? "BRELL_PASSPHRASE_FILE" : "BRELL_PASSPHRASE_COMMAND";
        return remember(sealed.id, open(sealed, passphrase->view(), source));
    }
    throw Locked();
}

} // namespace brell
