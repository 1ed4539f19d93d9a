#pragma once
// RestoreJournal: how a restore switches a memory over so that a restart can always
// finish or undo it. Everything a restore brings is staged first in one hidden folder
// inside the data folder, stagingFolder(): the checked copy of the database, the
// pictures ("Visual"), the files kept beside the memory ("files/…"). When staging is
// complete the journal ("journal.json") names the restore and the files to move. The
// database content is then replaced in one write transaction that also records the
// restore's name in meta (restoreKey) and, still under the write lock, swaps the picture
// folders (Visual goes to "Visual-old" in the staging folder, the staged one takes its
// place). A committed transaction means the restore happened: finish() then moves the
// remaining files into place; an uncommitted one means it did not: finish() puts the
// old pictures back. Either way the staging folder is removed.
//
// A restore holds lock() on the data folder from start to end, so a process opening the
// memory meanwhile never mistakes a running restore for an interrupted one.
#include <string>
#include <vector>

#include "platform/Fd.h"

#include "BrellMemory/db/MetaKeys.h"

namespace brell {

class SQLiteDB;

namespace RestoreJournal {

// The meta key naming the last restore that committed.
inline constexpr std::string_view restoreKey = MetaKeys::restoreID;

// A staged file and the place it goes once the restore committed.
struct Move {
    std::string from;
    std::string to;
};

struct Journal {
    std::string id;
    std::vector<Move> files;
};

// The data folder: the folder holding the database file.
std::string dataFolder(const std::string& databasePath);
// "<data folder>/.brell-restore".
std::string stagingFolder(const std::string& databasePath);

// Writes the journal into the staging folder, whole and atomically.
void write(const std::string& databasePath, const Journal& journal);

// Locks the data folder for a restore (flock, released when the Fd closes or the
// process dies). With `wait` false an empty Fd when another process holds it.
Fd lock(const std::string& databasePath, bool wait);

// With the lock held: finishes a restore whose transaction committed, undoes one that
// did not, removes the staging folder and the hidden folders earlier versions left.
void finish(SQLiteDB& db);

// finish() when nobody holds the lock; nothing while a restore runs. Called whenever a
// store opens its file.
void finishInterrupted(SQLiteDB& db);

// Removes the hidden ".NAME.brell-partial-PID" folders in `folder` whose process is
// gone: the backups a killed process left half written.
void removeStalePartials(const std::string& folder);

// The hidden name a backup to `target` is written under before it is renamed into place.
std::string partialName(const std::string& target);

} // namespace RestoreJournal
} // namespace brell
