/*
 * Brings a restore to its end after the database side has committed, or undoes the picture swap
 * when it has not. A restore stages files under the data folder's .brell-restore, with
 * journal.json naming it by id and listing planned moves. finish compares that id with the meta
 * value under restoreKey, then moves the staged Visual folder and the listed files into place and
 * drops the staging folder. An exclusive flock on the data folder keeps finishers apart, and names
 * carrying a process id let leftovers of dead processes be removed.
 */
#include "BrellMemory/db/RestoreJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "BrellMemory/db/MetaTable.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "platform/BoundedInput.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "util/Json.h"

namespace brell::RestoreJournal {
namespace {

constexpr const char* partialMark = ".brell-partial-";

// The number after `prefix` in `name`, when all of the rest is digits.
std::optional<long> processAfter(const std::string& name, const std::string& prefix) {
    // At most nine digits, so stol cannot overflow; e.g. ".Visual.old-4211" gives 4211, while
    // ".Visual.old-" or ".Visual.old-42a" give nothing.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9) {
        return std::nullopt;
    }
    std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stol(digits);
}

bool processGone(long pid) {
    // Signal 0 only tests for the process. ESRCH means none exists, while EPERM means one runs
    // under another user and so counts as alive. kill with 0 or less addresses process groups,
    // hence pid > 0.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::optional<Journal> readJournal(const std::string& file) {
    // The journal names a few files: anything longer is no journal of ours.
    auto text = BoundedInput::wholeFile(file, 1u << 20, BoundedInput::Links::refuse);
    // A file cut at the limit (more set) is refused rather than parsed from its start.
    auto json = text && !text->more ? JsonText::parse(text->bytes) : std::nullopt;
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    Journal journal;
    journal.id = JsonText::string(JsonText::member(*json, "id")).value_or("");
    const Json& files = JsonText::member(*json, "files");
    if (journal.id.empty() || !files.is_array()) {
        return std::nullopt;
    }
    for (const auto& f : files) {
        auto from = JsonText::string(JsonText::member(f, "from"));
        auto to = JsonText::string(JsonText::member(f, "to"));
        // One bad entry discards the whole journal, so finish treats the restore as uncommitted.
        if (!from || !to) {
            return std::nullopt;
        }
        journal.files.push_back({*from, *to});
    }
    return journal;
}

bool committed(SQLiteDB& db, const std::string& id) {
    // No row gives nullopt, which never equals the id.
    return MetaTable::value(db, restoreKey) == id;
}

} // namespace

std::string dataFolder(const std::string& databasePath) {
    return FileSystem::parentFolder(databasePath);
}

std::string stagingFolder(const std::string& databasePath) {
    return dataFolder(databasePath) + "/.brell-restore";
}

void write(const std::string& databasePath, const Journal& journal) {
    Json files = Json::array();
    for (const auto& f : journal.files) {
        files.push_back({{"from", f.from}, {"to", f.to}});
    }
    Json json = {{"id", journal.id}, {"files", files}};
    FileSystem::writeAtomically(stagingFolder(databasePath) + "/journal.json", json.dump());
}

Fd lock(const std::string& databasePath, bool wait) {
    Fd folder(::open(dataFolder(databasePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return {};
    }
    int rc = 0;
    do {
        rc = ::flock(folder.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? std::move(folder) : Fd();
}

void finish(SQLiteDB& db) {
    const std::string data = dataFolder(db.path());
    const std::string staging = stagingFolder(db.path());
    const std::string visual = data + "/Visual";
    // What earlier versions of restore left when they were killed.
    for (const auto& name : FolderTree::names(data).value_or(std::vector<std::string>{})) {
        for (const char* prefix : {".Visual.restore-", ".Visual.old-"}) {
            auto pid = processAfter(name, prefix);
            if (pid && processGone(*pid)) {
                FolderTree::removeAll(data + "/" + name);
            }
        }
    }
    removeStalePartials(data + "/Backups");
    FolderTree::removeAll(data + "/.brell-encrypt"); // a change of encryption killed before its switch
    if (!FileSystem::exists(staging)) {
        return;
    }
    const std::string stagedVisual = staging + "/Visual";
    const std::string oldVisual = staging + "/Visual-old";
    auto journal = readJournal(staging + "/journal.json");
    // Clears the target first so the move has a free name; with no current Visual it does nothing.
    auto setAside = [&](const std::string& to) {
        if (FileSystem::exists(visual)) {
            FolderTree::removeAll(to);
            FileSystem::move(visual, to);
        }
    };
    // Only moves whose source still exists are made, so a rerun after a kill part-way skips what
    // is done.
    if (journal && committed(db, journal->id)) {
        if (FileSystem::exists(stagedVisual)) {
            // An existing Visual-old is never overwritten; the current pictures go to
            // Visual-unused instead.
            setAside(FileSystem::exists(oldVisual) ? staging + "/Visual-unused" : oldVisual);
            FileSystem::move(stagedVisual, visual);
        }
        for (const auto& move : journal->files) {
            if (FileSystem::exists(move.from)) {
                FileSystem::move(move.from, move.to);
            }
        }
    } else if (FileSystem::exists(oldVisual)) {
        // The pictures were swapped but the content was not: put the old ones back.
        setAside(staging + "/Visual-unused");
        FileSystem::move(oldVisual, visual);
    }
    // Dropping staging, journal included, comes last, so a kill before it lets the next finish
    // repeat the work.
    FolderTree::removeAll(staging);
}

void finishInterrupted(SQLiteDB& db) {
    Fd held = lock(db.path(), false);
    // A lock held elsewhere makes this call do nothing.
    if (held) {
        finish(db);
    }
}

void removeStalePartials(const std::string& folder) {
    for (const auto& name : FolderTree::names(folder).value_or(std::vector<std::string>{})) {
        auto mark = name.rfind(partialMark);
        // rfind takes the last mark, e.g. ".x.db.brell-partial-812" gives process 812.
        if (!name.starts_with(".") || mark == std::string::npos) {
            continue;
        }
        auto pid = processAfter(name.substr(mark), partialMark);
        if (pid && processGone(*pid)) {
            FolderTree::removeAll(folder + "/" + name);
        }
    }
}

std::string partialName(const std::string& target) {
    // e.g. "/d/x.db" in process 812 becomes "/d/.x.db.brell-partial-812", the shape
    // removeStalePartials looks for.
    return FileSystem::parentFolder(target) + "/." + FileSystem::fileName(target) + partialMark +
           std::to_string(::getpid());
}

} // namespace brell::RestoreJournal
