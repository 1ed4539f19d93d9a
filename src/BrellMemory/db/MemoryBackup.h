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
// every digest, every picture (a regular file with a JPEG signature) and the database
// (BackupCheck) before anything changes, and refuses the live memory and anything else
// inside the data folder. Under the write lock it then writes a safety backup of the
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
#include <string>
#include <vector>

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
    // On restore the present file stays when there is one: it holds a choice of the user's.
    bool keepPresent = false;
    // On restore these members of the JSON object keep their present value (or absence).
    std::vector<std::string> presentKeys;
};

struct Result {
    int64_t pictures = 0;           // pictures copied
    int64_t missingPictures = 0;    // frames whose picture was already gone
    std::vector<std::string> files; // side files copied (backup) or brought back (restore)
    std::vector<std::string> kept;  // restore: side files kept as they are
    std::string safetyBackup;       // restore: where the replaced memory was saved
    int64_t epoch = 0;              // restore: the capture epoch now
};

inline constexpr const char* manifestName = "manifest.json";
inline constexpr int formatVersion = 1;

// Writes a backup folder at `folder`; replaces one only when it is a backup.
Result backup(MemoryStore& store, const std::string& folder, const std::vector<SideFile>& files = {});

// Replaces the memory's content, pictures and side files with the backup at `path`
// (a backup folder, or a single-file backup of earlier versions).
Result restore(MemoryStore& store, const std::string& path, const std::vector<SideFile>& files = {});

// "Backups" in the data folder: where a restore saves the memory it replaces.
std::string safetyFolder(const MemoryStore& store);

} // namespace MemoryBackup
} // namespace brell
