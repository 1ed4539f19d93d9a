#pragma once
// MemoryBackup: a copy of the whole memory taken while other processes may be writing,
// and putting such a copy back without ever losing either.
//
// A backup is one folder, written under a hidden name beside its place and renamed
// into place only when complete: Memory.sqlite (SQLite's online backup, one moment,
// one file any SQLite tool opens), Visual/ with the pictures its rows name, the files
// kept beside the memory (the board, the assistant access, the settings) and
// manifest.json: format and schema version, time, capture epoch, and every file with
// its size and SHA-256. A backup replaces only a folder that is itself a backup.
//
// A restore copies the backup into a staging folder inside the data folder, checking
// every size against the manifest before a byte is read, the free space for the copy and
// a safety backup, every digest, every picture (a regular file with a JPEG signature),
// every side file (JSON its own reader accepts) and the database (BackupCheck) before
// anything changes, and refuses the live memory and anything else inside the data
// folder. Nothing is read whole into memory but the manifest and the side files, each
// within its limit. A backup is checked the same way before it takes its name, so it is
// never a copy restore would refuse. Under the write lock it then writes a safety backup of the
// memory it replaces (into "Backups" in the data folder), replaces the content in one
// transaction, raises the capture epoch to max(current, copy's) + 1 and swaps the
// pictures; RestoreJournal makes the whole of it finish or undo after a crash. What
// the user chose is kept as it is now: the consent switches, the approved origins, the
// screen exclusions, and of the side files what the caller marks as present choices.
// Today's single-file backups (a database file and the "-Visual" folder beside it) are
// read through the same checks.
//
// Free functions over a store the caller owns; one call at a time per store. Throw
// Refusal for a copy or a target that cannot be used, SQLiteDB::DBError and FileError
// for failures while working.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecretBytes.h"
#include "util/Error.h"

namespace brell {

class MemoryStore;

namespace MemoryBackup {

// A backup or restore that cannot be done, as one sentence for the user.
class Refusal : public Error {
public:
    explicit Refusal(const std::string& sentence) : Error(sentence) {}
};

// A file kept beside the memory that a backup carries.
struct SideFile {
    std::string name; // its name in the backup: "board.json"
    std::string path; // where it lives
    // On restore the present file stays as it is, and so does its absence: it holds a
    // choice of the user's on this computer, which a copy never makes for them.
    bool keepPresent = false;
    // On restore these members of the JSON object keep their present value (or absence).
    std::vector<std::string> presentKeys;
    // Why `bytes` are not such a file, as a clause ("is not a board brell can read"), or
    // nothing when they are. A backup holding a file that fails it is refused, and a backup
    // is not written from one.
    std::function<std::optional<std::string>(const std::string& bytes)> check;
    // It holds remembered text: sealed (SealedFile) while the memory is encrypted. A
    // sealed copy is checked on its content, and one restored is sealed or opened to
    // match the memory it joins.
    bool sealedWhenEncrypted = false;
};

struct Result {
    int64_t pictures = 0;           // pictures copied
    int64_t missingPictures = 0;    // frames whose picture was already gone
    std::vector<std::string> files; // side files copied (backup) or brought back (restore)
    std::vector<std::string> kept;  // restore: side files kept as they are
    std::string safetyBackup;       // restore: where the replaced memory was saved
    std::size_t prunedCopies = 0;   // restore: older safety copies removed after it
    int64_t epoch = 0;              // restore: the capture epoch now
};

inline constexpr const char* manifestName = "manifest.json";
inline constexpr int formatVersion = 1;

// Writes a backup folder at `folder`; replaces one only when it is a backup.
Result backup(MemoryStore& store, const std::string& folder, const std::vector<SideFile>& files = {});

// Asks the user for the passphrase of the encrypted backup `shown` (its path), when
// neither this process nor the environment has its key; nothing when no one can be asked.
using PassphraseAsker = std::function<std::optional<SecretBytes>(const std::string& shown)>;

// Replaces the memory's content, pictures and side files with the backup at `path`
// (a backup folder, or a single-file backup of earlier versions). An encrypted backup is
// opened with its own key (`ask` gives its passphrase when nothing else has it) and
// restored as the memory keeps itself: encrypted with the memory's key, or plain.
Result restore(MemoryStore& store, const std::string& path, const std::vector<SideFile>& files = {},
               const PassphraseAsker& ask = {});

// "Backups" in the data folder: where a restore saves the memory it replaces.
std::string safetyFolder(const MemoryStore& store);

// A copy of a replaced memory in the safety folder.
struct SafetyCopy {
    std::string path;
    std::string name; // "before-restore-20261213T101500Z"
    uint64_t bytes = 0;
};

// How many safety copies a restore keeps; older ones are removed after it.
inline constexpr std::size_t keptSafetyCopies = 3;

// The safety copies restores left, oldest first.
std::vector<SafetyCopy> safetyCopies(const MemoryStore& store);

// Removes all but the newest `keep` safety copies; returns those removed.
std::vector<SafetyCopy> pruneSafetyCopies(const MemoryStore& store, std::size_t keep);

} // namespace MemoryBackup
} // namespace brell
