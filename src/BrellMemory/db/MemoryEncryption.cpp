/*
 * Turns encryption of the memory on and off and changes its passphrase, each under the data
 * folder's lock taken by lockFolder. encrypt() and decrypt() first get sole use of the database
 * through takeAlone. They then copy it into the staging folder and rekey the copy there. Finally
 * they hand the still-open exclusive connection to switchIn, which flushes the copy, renames it
 * over the database, flushes the folder and zeros the old file. changePassphrase() never touches
 * the database, only its key file.
 */
#include "BrellMemory/db/MemoryEncryption.h"

#include <fcntl.h>
#include <unistd.h>

#include "BrellMemory/db/MemoryKey.h"
#include "BrellMemory/db/RestoreJournal.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"

namespace brell::MemoryEncryption {
namespace {

const char* const othersOpen =
    "Another BRELL program has the memory open; close `brell web`, the screen watcher, assistants using BRELL and "
    "the browsers with the companion, then try again.";

// Callers keep the returned Fd alive for the whole change; an empty one means the lock is held
// elsewhere, which becomes a refusal rather than a wait.
Fd lockFolder(const std::string& databasePath) {
    Fd held = RestoreJournal::lock(databasePath, false);
    if (!held) {
        throw Refused("A restore or another change of the memory's encryption is running; try again when it is done.");
    }
    return held;
}

// This process's only connection to the database: rollback journal and the exclusive
// lock, which fail while any other connection is open.
SQLiteDB takeAlone(const std::string& databasePath) {
    SQLiteDB db(databasePath);
    try {
        db.exec("PRAGMA journal_mode = DELETE");
        auto mode = db.one("PRAGMA journal_mode");
        if (!mode || mode->text("journal_mode") != "delete") {
            throw Refused(othersOpen);
        }
        // In exclusive locking mode the lock taken by BEGIN EXCLUSIVE is not released at COMMIT,
        // so this empty transaction keeps every other connection out until this one closes; a busy
        // database raises DBError, turned into the same refusal.
        db.exec("PRAGMA locking_mode = EXCLUSIVE");
        db.exec("BEGIN EXCLUSIVE");
        db.exec("COMMIT"); // the exclusive lock stays until the connection closes
    } catch (const SQLiteDB::DBError&) {
        throw Refused(othersOpen);
    }
    return db;
}

void syncFolder(const std::string& folder) {
    // Best effort: a folder that cannot be opened is not flushed and nothing is reported.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        (void)::fsync(dir.get());
    }
}

void syncFile(const std::string& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The staged copy must be on disk before it is renamed over the database, so a failed flush
    // stops the switch while the old file is still whole.
    if (!file || ::fsync(file.get()) != 0) {
        throw FileError("could not flush " + path);
    }
}

// Overwrites the file `old` (an open descriptor of the database replaced) with zeros.
void zero(const Fd& old) {
    // Writes 64 KiB blocks up to the size found at the end; a short write advances by what was
    // written, so a 100000-byte file takes 65536 then 34464 bytes.
    off_t size = ::lseek(old.get(), 0, SEEK_END);
    std::string zeros(1u << 16, '\0');
    for (off_t at = 0; at < size;) {
        auto n = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(zeros.size())));
        ssize_t written = ::pwrite(old.get(), zeros.data(), n, at);
        if (written <= 0) {
            return; // best effort: the file is unlinked whatever happens
        }
        at += written;
    }
    (void)::fsync(old.get());
}

// Switches the staged copy in for the database, `db` being this process's exclusive
// connection to the old file.
void switchIn(SQLiteDB db, const std::string& staged, const std::string& databasePath) {
    // The old file is opened before the rename so the descriptor still reaches its content after
    // the name points to the staged copy.
    syncFile(staged);
    Fd old(::open(databasePath.c_str(), O_RDWR | O_CLOEXEC));
    FileSystem::move(staged, databasePath);
    syncFolder(FileSystem::parentFolder(databasePath));
    // When the old file could not be opened, nothing is zeroed and the switch still counts as
    // done.
    if (old) {
        zero(old);
    }
    { SQLiteDB closing = std::move(db); } // closes before `old`: closing it first would drop SQLite's locks
}

} // namespace

std::string stagingFolder(const std::string& databasePath) {
    return RestoreJournal::dataFolder(databasePath) + "/.brell-encrypt";
}

void encrypt(const std::string& databasePath, std::string_view passphrase) {
    Fd held = lockFolder(databasePath);
    if (MemoryKey::databaseIsEncrypted(databasePath)) {
        throw Refused("The memory is already encrypted; `brell memory passphrase` changes its passphrase.");
    }
    const std::string staging = stagingFolder(databasePath);
    // Clears a staging copy left by a run that was killed before finishing.
    FolderTree::removeAll(staging);
    auto [sealed, dataKey] = MemoryKey::create(passphrase);
    SQLiteDB db = takeAlone(databasePath);
    FileSystem::makeFolders(staging, 0700);
    const std::string staged = staging + "/Memory.sqlite";
    db.copyTo(staged);
    // Rekeying from no key to the new data key encrypts the staged copy while the live plain
    // database stays untouched.
    SQLiteDB::rekeyFile(staged, nullptr, &dataKey);
    // The key file is in place and the key remembered before the switch, so the encrypted file
    // never takes the database's name without its key.
    FileSystem::writeAtomically(MemoryKey::fileFor(databasePath), MemoryKey::format(sealed));
    MemoryKey::remember(sealed.id, std::move(dataKey));
    switchIn(std::move(db), staged, databasePath);
    FolderTree::removeAll(staging);
}

void decrypt(const std::string& databasePath, const std::function<void()>& beforeSwitch) {
    Fd held = lockFolder(databasePath);
    if (!MemoryKey::databaseIsEncrypted(databasePath)) {
        throw Refused("The memory is not encrypted.");
    }
    const std::string staging = stagingFolder(databasePath);
    FolderTree::removeAll(staging);
    SQLiteDB db = takeAlone(databasePath);
    FileSystem::makeFolders(staging, 0700);
    const std::string staged = staging + "/Memory.sqlite";
    db.copyTo(staged);
    // forDatabase throws Locked or WrongPassphrase here when the key is not at hand, before
    // anything changes.
    SQLiteDB::rekeyFile(staged, &MemoryKey::forDatabase(databasePath), nullptr);
    if (beforeSwitch) {
        beforeSwitch();
    }
    switchIn(std::move(db), staged, databasePath);
    (void)FileSystem::remove(MemoryKey::fileFor(databasePath));
    syncFolder(FileSystem::parentFolder(databasePath));
    FolderTree::removeAll(staging);
}

// The data key itself and its id stay the same, so the database and the key held in this process
// need no change.
void changePassphrase(const std::string& databasePath, std::string_view currentPassphrase, const std::string& source,
                      std::string_view newPassphrase) {
    Fd held = lockFolder(databasePath);
    if (!MemoryKey::databaseIsEncrypted(databasePath)) {
        throw Refused("The memory is not encrypted; `brell memory encrypt` encrypts it with a passphrase.");
    }
    MemoryKey::Sealed sealed = MemoryKey::readFor(databasePath);
    SecretBytes dataKey = MemoryKey::open(sealed, currentPassphrase, source);
    MemoryKey::Sealed fresh = MemoryKey::reseal(sealed, dataKey, newPassphrase);
    FileSystem::writeAtomically(MemoryKey::fileFor(databasePath), MemoryKey::format(fresh));
    MemoryKey::remember(fresh.id, std::move(dataKey));
}

} // namespace brell::MemoryEncryption
