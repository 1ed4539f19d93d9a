#include "BrellMemory/db/MemoryBackup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "BrellMemory/db/BackupCheck.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/RestoreJournal.h"
#include "BrellMemory/db/Schema.h"
#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "util/Digest.h"
#include "util/ISODate.h"
#include "util/Json.h"

namespace brell::MemoryBackup {
namespace {

using Value = SQLiteDB::Value;

constexpr const char* formatName = "BRELL memory backup";
constexpr const char* databaseName = "Memory.sqlite";
const std::set<std::string> sideNames = {"board.json", "assistant-access.json", "settings.json"};

enum class Kind { missing, file, folder, other };

// What is at `path` itself, a link being "other".
Kind kindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return Kind::missing;
    }
    return S_ISREG(st.st_mode) ? Kind::file : S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

// The bytes of the regular file at `path`, never read through a link.
std::optional<std::string> readRegular(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool isJpeg(const std::string& bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

bool inside(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

[[noreturn]] void refuse(const std::string& shown, const std::string& reason) {
    throw Refusal(shown + " " + reason + "; nothing was changed.");
}

void requireFile(const MemoryStore& store) {
    if (store.visualDirectory().empty()) {
        throw Refusal("a memory held in RAM has no file to back up or restore.");
    }
}

// "Visual/<session>/<picture>" split in its two names, when it is such a path.
std::optional<std::pair<std::string, std::string>> picturePath(const std::string& path) {
    if (!path.starts_with("Visual/")) {
        return std::nullopt;
    }
    std::string rest = path.substr(7);
    auto slash = rest.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    std::string session = rest.substr(0, slash);
    std::string file = rest.substr(slash + 1);
    if (!BackupCheck::isSessionName(session) || !BackupCheck::isPictureName(file)) {
        return std::nullopt;
    }
    return std::pair{session, file};
}

std::vector<std::pair<std::string, std::string>> frameFiles(const std::string& database) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : SQLiteDB::queryFile(database, "SELECT session_id, file FROM visual_frame")) {
        out.emplace_back(std::to_string(row.integer("session_id")), row.text("file"));
    }
    return out;
}

// The manifest of the backup folder at `folder`, when it is one.
std::optional<Json> readManifest(const std::string& folder) {
    auto text = readRegular(folder + "/" + manifestName);
    auto json = text ? JsonText::parse(*text) : std::nullopt;
    if (!json || !json->is_object() || JsonText::string(JsonText::member(*json, "format")) != formatName) {
        return std::nullopt;
    }
    return json;
}

// Copies the pictures named by the frame rows of the database at `database` from the
// session folders under `from` into the folder `to` (0700, pictures 0600).
Result copyPictures(const std::string& database, const std::string& from, const std::string& to) {
    Result result;
    FileSystem::makeFolders(to, 0700);
    for (const auto& [session, file] : frameFiles(database)) {
        if (!BackupCheck::isSessionName(session) || !BackupCheck::isPictureName(file)) {
            ++result.missingPictures;
            continue;
        }
        auto bytes = readRegular(from + "/" + session + "/" + file);
        if (!bytes) {
            ++result.missingPictures;
            continue;
        }
        FileSystem::makeFolders(to + "/" + session, 0700);
        FileSystem::writeAtomically(to + "/" + session + "/" + file, *bytes);
        ++result.pictures;
    }
    return result;
}

// Every file below `folder` as a path relative to it; throws Refusal on anything that
// is neither a regular file nor a folder.
void listFiles(const std::string& folder, const std::string& relative, const std::string& shown,
               std::vector<std::string>& out) {
    for (const auto& name : FolderTree::names(folder + relative).value_or(std::vector<std::string>{})) {
        std::string path = relative.empty() ? name : relative.substr(1) + "/" + name;
        switch (kindOf(folder + "/" + path)) {
        case Kind::file:
            out.push_back(path);
            break;
        case Kind::folder:
            listFiles(folder, "/" + path, shown, out);
            break;
        default:
            refuse(shown, "holds \"" + BackupCheck::shownName(path) + "\", which is not a plain file");
        }
    }
}

// Copies the backup folder `folder` into `staging`, checking the manifest, every digest
// and every picture on the bytes it copies.
void stageFolder(const std::string& folder, const std::string& shown, const std::string& staging) {
    auto manifest = readManifest(folder);
    if (!manifest) {
        refuse(shown, "is not a BRELL memory backup (it has no manifest.json of one)");
    }
    auto version = JsonText::integer(JsonText::member(*manifest, "formatVersion"));
    if (!version || *version < 1) {
        refuse(shown, "has a manifest.json without a format version");
    }
    if (*version > formatVersion) {
        refuse(shown, "was written by a newer brell (backup format " + std::to_string(*version) +
                          "); update brell to restore it");
    }
    const Json& files = JsonText::member(*manifest, "files");
    if (!files.is_array()) {
        refuse(shown, "has a manifest.json without its list of files");
    }
    // A link anywhere in the folder is refused before anything is read through it.
    std::vector<std::string> found;
    listFiles(folder, "", shown, found);
    std::set<std::string> listed;
    for (const auto& entry : files) {
        auto path = JsonText::string(JsonText::member(entry, "path")).value_or("");
        auto size = JsonText::integer(JsonText::member(entry, "size"));
        auto digest = JsonText::string(JsonText::member(entry, "sha256"));
        auto picture = picturePath(path);
        if (!size || !digest || (path != databaseName && !sideNames.contains(path) && !picture) ||
            !listed.insert(path).second) {
            refuse(shown,
                   "lists \"" + BackupCheck::shownName(path) + "\" in its manifest, which is no part of a backup");
        }
        auto bytes = readRegular(folder + "/" + path);
        if (!bytes) {
            refuse(shown, "lacks " + path + ", which its manifest lists");
        }
        if (static_cast<int64_t>(bytes->size()) != *size || Digest::sha256Hex(*bytes) != *digest) {
            refuse(shown, "is damaged: " + path + " does not match its manifest");
        }
        if (picture && !isJpeg(*bytes)) {
            refuse(shown, "holds " + path + ", which is not a JPEG picture");
        }
        if (sideNames.contains(path) && (!JsonText::parse(*bytes) || !JsonText::parse(*bytes)->is_object())) {
            refuse(shown, "is damaged: " + path + " is not a JSON object");
        }
        std::string to = path == databaseName ? staging + "/" + databaseName
                         : picture            ? staging + "/Visual/" + picture->first + "/" + picture->second
                                              : staging + "/files/" + path;
        FileSystem::makeFolders(FileSystem::parentFolder(to), 0700);
        FileSystem::writeAtomically(to, *bytes);
    }
    if (!listed.contains(databaseName)) {
        refuse(shown, "holds no Memory.sqlite");
    }
    for (const auto& path : found) {
        if (path != manifestName && !listed.contains(path)) {
            refuse(shown, "holds " + BackupCheck::shownName(path) + ", which its manifest does not list");
        }
    }
}

// A single-file backup of earlier versions: the database file and "<file>-Visual".
void stageFile(const std::string& file, const std::string& shown, const std::string& staging) {
    auto bytes = readRegular(file);
    if (!bytes) {
        refuse(shown, "cannot be read");
    }
    FileSystem::writeAtomically(staging + "/" + databaseName, *bytes);
    BackupCheck::checkDatabase(staging + "/" + databaseName, shown);
    std::string pictures = file + "-Visual";
    Kind kind = kindOf(pictures);
    auto frames = frameFiles(staging + "/" + databaseName);
    if (kind == Kind::missing) {
        // A bare copy of a database is no backup of its pictures: restoring it would
        // leave every picture behind.
        if (!frames.empty()) {
            refuse(shown, "has no picture folder " + pictures + " for its " + std::to_string(frames.size()) +
                              (frames.size() == 1 ? " picture" : " pictures"));
        }
        return;
    }
    if (kind != Kind::folder) {
        refuse(shown, "has a picture folder " + pictures + " that is not a plain folder");
    }
    for (const auto& [session, name] : frames) {
        std::string folder = pictures + "/" + session;
        std::string path = folder + "/" + name;
        Kind folderKind = kindOf(folder);
        Kind fileKind = kindOf(path);
        if ((folderKind != Kind::folder && folderKind != Kind::missing) ||
            (fileKind != Kind::file && fileKind != Kind::missing)) {
            refuse(shown,
                   "holds a picture " + BackupCheck::shownName(session + "/" + name) + " that is not a plain file");
        }
        auto picture = fileKind == Kind::file ? readRegular(path) : std::nullopt;
        if (!picture) {
            continue;
        }
        if (!isJpeg(*picture)) {
            refuse(shown, "holds a picture " + session + "/" + name + " that is not a JPEG picture");
        }
        FileSystem::makeFolders(staging + "/Visual/" + session, 0700);
        FileSystem::writeAtomically(staging + "/Visual/" + session + "/" + name, *picture);
    }
}

// Keeps in the staged pictures exactly those the staged rows name; counts the rest.
void settlePictures(const std::string& staging, Result& result) {
    std::set<std::string> named;
    for (const auto& [session, file] : frameFiles(staging + "/" + databaseName)) {
        std::string path = session + "/" + file;
        named.insert(path);
        if (FileSystem::exists(staging + "/Visual/" + path)) {
            ++result.pictures;
        } else {
            ++result.missingPictures;
        }
    }
    std::vector<std::string> found;
    listFiles(staging + "/Visual", "", staging, found);
    for (const auto& path : found) {
        if (!named.contains(path)) {
            (void)FileSystem::remove(staging + "/Visual/" + path);
        }
    }
}

// The staged side files that go into place, the others kept as they are.
std::vector<RestoreJournal::Move> settleFiles(const std::string& staging, const std::vector<SideFile>& files,
                                              Result& result) {
    std::vector<RestoreJournal::Move> moves;
    for (const auto& file : files) {
        std::string staged = staging + "/files/" + file.name;
        if (!FileSystem::exists(staged)) {
            continue;
        }
        if (file.keepPresent && FileSystem::exists(file.path)) {
            result.kept.push_back(file.name);
            continue;
        }
        if (!file.presentKeys.empty()) {
            Json copy = *JsonText::parse(*FileSystem::read(staged));
            auto present = FileSystem::read(file.path);
            auto now = present ? JsonText::parse(*present) : std::nullopt;
            for (const auto& key : file.presentKeys) {
                if (now && now->is_object() && now->contains(key)) {
                    copy[key] = (*now)[key];
                } else {
                    copy.erase(key);
                }
            }
            FileSystem::writeAtomically(staged, copy.dump(2) + "\n");
        }
        FileSystem::makeFolders(FileSystem::parentFolder(file.path), 0700);
        moves.push_back({staged, file.path});
        result.files.push_back(file.name);
    }
    return moves;
}

std::string newID() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", random());
        id += part;
    }
    return id;
}

// What stays as the user has it now: the switches (consent), the approved origins and
// these meta rows; the rest of meta belongs to the content.
constexpr const char* presentMeta = "(key IN ('schema_version', 'fts5', 'host_last_seen', 'screen_excluded', "
                                    "'last_purge', 'restore_id') OR key LIKE 'model\\_jobs:%' ESCAPE '\\')";

// `tables` ordered so that every table comes after the tables its foreign keys name.
std::vector<std::string> parentsFirst(SQLiteDB& db, const std::vector<std::string>& tables) {
    std::vector<std::string> ordered;
    std::function<void(const std::string&, int)> place = [&](const std::string& table, int depth) {
        if (std::find(ordered.begin(), ordered.end(), table) != ordered.end() ||
            std::find(tables.begin(), tables.end(), table) == tables.end() || depth > 64) {
            return;
        }
        for (const auto& row :
             db.query("SELECT \"table\" AS parent FROM pragma_foreign_key_list(?, 'main')", {Value(table)})) {
            std::string parent = row.text("parent");
            if (parent != table) {
                place(parent, depth + 1);
            }
        }
        if (std::find(ordered.begin(), ordered.end(), table) == ordered.end()) {
            ordered.push_back(table);
        }
    };
    for (const auto& t : tables) {
        place(t, 0);
    }
    return ordered;
}

// Replaces the content of the memory with that of the attached database "restored", in
// the caller's transaction.
int64_t replaceContent(MemoryStore& store, const std::string& id) {
    SQLiteDB& db = store.db;
    std::vector<std::string> virtuals;
    std::vector<std::string> tables;
    auto rows = db.query("SELECT name, sql FROM main.sqlite_master WHERE type = 'table' ORDER BY name");
    for (const auto& row : rows) {
        if (row.optText("sql").value_or("").starts_with("CREATE VIRTUAL")) {
            virtuals.push_back(row.text("name"));
        }
    }
    for (const auto& row : rows) {
        std::string name = row.text("name");
        bool shadow = std::any_of(virtuals.begin(), virtuals.end(),
                                  [&](const std::string& v) { return name == v || name.starts_with(v + "_"); });
        if (!shadow && !name.starts_with("sqlite_") && name != "consent" && name != "allowed_origin" &&
            name != "meta") {
            tables.push_back(name);
        }
    }
    // Children are emptied before their parents and filled after them, so no row is ever
    // without its parent: SQLite's count of deferred violations can miss a parent that
    // arrives after its children and refuse the commit of a sound copy.
    tables = parentsFirst(db, tables);
    db.exec("PRAGMA defer_foreign_keys = ON");
    for (auto t = tables.rbegin(); t != tables.rend(); ++t) {
        db.exec("DELETE FROM main.\"" + *t + "\"");
    }
    for (const auto& t : tables) {
        db.exec("INSERT INTO main.\"" + t + "\" SELECT * FROM restored.\"" + t + "\"");
    }
    db.exec("DELETE FROM main.sqlite_sequence");
    db.exec("INSERT INTO main.sqlite_sequence(name, seq) SELECT name, seq FROM restored.sqlite_sequence");
    db.exec(std::string("DELETE FROM main.meta WHERE NOT ") + presentMeta);
    db.exec(
        std::string("INSERT OR REPLACE INTO main.meta(key, value) SELECT key, value FROM restored.meta WHERE NOT ") +
        presentMeta);
    for (const auto& v : virtuals) {
        db.exec("INSERT INTO main.\"" + v + "\"(\"" + v + "\") VALUES ('rebuild')");
    }
    // Under the write lock: no event captured under an earlier epoch is stored after this.
    int64_t epoch = std::max(db.one("SELECT epoch FROM main.consent WHERE id = 1")->integer("epoch"),
                             db.one("SELECT epoch FROM restored.consent WHERE id = 1")->integer("epoch")) +
                    1;
    db.run("UPDATE main.consent SET epoch = ?, updated_at = ? WHERE id = 1", {Value(epoch), Value(store.now())});
    db.run("INSERT OR REPLACE INTO main.meta(key, value) VALUES (?, ?)",
           {Value(RestoreJournal::restoreKey), Value(id)});
    return epoch;
}

// A new folder name in the safety folder for the memory a restore replaces.
std::string safetyPath(MemoryStore& store) {
    std::string stamp = ISODate::format(store.now(), false);
    stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
    std::string base = safetyFolder(store) + "/before-restore-" + stamp;
    std::string path = base;
    for (int n = 2; kindOf(path) != Kind::missing; ++n) {
        path = base + "-" + std::to_string(n);
    }
    return path;
}

} // namespace

std::string safetyFolder(const MemoryStore& store) {
    return RestoreJournal::dataFolder(store.db.path()) + "/Backups";
}

Result backup(MemoryStore& store, const std::string& folder, const std::vector<SideFile>& files) {
    requireFile(store);
    std::string name = FileSystem::fileName(folder);
    if (folder.empty() || name.empty() || name == "." || name == "..") {
        throw Refusal("give the path of the backup folder to write.");
    }
    Kind kind = kindOf(folder);
    if (kind != Kind::missing && (kind != Kind::folder || !readManifest(folder))) {
        throw Refusal(folder + " exists and is not a BRELL backup; give a new name (nothing was written).");
    }
    std::string parent = FileSystem::parentFolder(folder);
    auto realParent = FileSystem::realPath(parent);
    if (!realParent || !FileSystem::isFolder(*realParent)) {
        throw Refusal("there is no folder " + parent + " to hold the backup.");
    }
    std::string data = RestoreJournal::dataFolder(store.db.path());
    std::string realData = FileSystem::realPath(data).value_or(data);
    std::string target = *realParent + "/" + name;
    if (inside(target, realData) && !inside(target, realData + "/Backups")) {
        throw Refusal("a backup cannot go inside the memory's own folder " + data + "; give a path outside it.");
    }
    RestoreJournal::removeStalePartials(parent);
    std::string temp = RestoreJournal::partialName(folder);
    FolderTree::removeAll(temp);
    FileSystem::makeFolders(temp, 0700);
    try {
        std::string database = temp + "/" + databaseName;
        store.db.backupTo(database);
        // The pictures the copy's rows name; a picture deleted since is left out.
        Result result = copyPictures(database, store.visualDirectory(), temp + "/Visual");
        for (const auto& file : files) {
            if (auto bytes = FileSystem::read(file.path)) {
                FileSystem::writeAtomically(temp + "/" + file.name, *bytes);
                result.files.push_back(file.name);
            }
        }
        std::vector<std::string> written;
        listFiles(temp, "", temp, written);
        std::sort(written.begin(), written.end());
        Json list = Json::array();
        for (const auto& path : written) {
            std::string bytes = *readRegular(temp + "/" + path);
            list.push_back({{"path", path}, {"size", bytes.size()}, {"sha256", Digest::sha256Hex(bytes)}});
        }
        auto consent = SQLiteDB::queryFile(database, "SELECT epoch FROM consent WHERE id = 1");
        Json manifest = {{"format", formatName},
                         {"formatVersion", formatVersion},
                         {"schemaVersion", Schema::currentVersion},
                         {"createdAt", ISODate::format(store.now())},
                         {"captureEpoch", consent.empty() ? 0 : consent.front().integer("epoch")},
                         {"files", list}};
        FileSystem::writeAtomically(temp + "/" + manifestName, manifest.dump(2) + "\n");
        if (kind == Kind::missing) {
            FileSystem::move(temp, folder);
        } else {
            // The earlier backup leaves in one step; what is left under the hidden name
            // is removed now, or by the next backup beside it.
            FolderTree::exchange(temp, folder);
            FolderTree::removeAll(temp);
        }
        return result;
    } catch (...) {
        try {
            FolderTree::removeAll(temp);
        } catch (...) {
            // The original failure is the one to report.
        }
        throw;
    }
}

Result restore(MemoryStore& store, const std::string& path, const std::vector<SideFile>& files) {
    requireFile(store);
    const std::string database = store.db.path();
    const std::string data = RestoreJournal::dataFolder(database);
    auto real = FileSystem::realPath(path);
    Kind kind = real ? kindOf(*real) : Kind::missing;
    if (kind != Kind::file && kind != Kind::folder) {
        throw Refusal("there is no backup at " + path + "; give the folder brell memory backup wrote.");
    }
    std::string realData = FileSystem::realPath(data).value_or(data);
    if (inside(*real, realData) && !inside(*real, realData + "/Backups")) {
        throw Refusal(path + " is part of the live memory in " + data +
                      "; restore a backup kept outside that folder. Nothing was changed.");
    }
    Fd lock = RestoreJournal::lock(database, true);
    RestoreJournal::finish(store.db);
    const std::string staging = RestoreJournal::stagingFolder(database);
    const std::string visual = store.visualDirectory();
    Result result;
    try {
        FileSystem::makeFolders(staging, 0700);
        FileSystem::makeFolders(staging + "/Visual", 0700);
        if (kind == Kind::folder) {
            stageFolder(*real, path, staging);
            BackupCheck::checkDatabase(staging + "/" + databaseName, path);
        } else {
            stageFile(*real, path, staging);
        }
        settlePictures(staging, result);
        std::string id = newID();
        RestoreJournal::write(database, {id, settleFiles(staging, files, result)});
        FileSystem::makeFolders(visual, 0700);
        FileSystem::makeFolders(safetyFolder(store), 0700);
        store.db.run("ATTACH DATABASE ? AS restored", {Value(staging + "/" + databaseName)});
        try {
            store.db.transaction([&] {
                // Under the write lock, so the safety backup holds everything replaced.
                result.safetyBackup = safetyPath(store);
                backup(store, result.safetyBackup, files);
                result.epoch = replaceContent(store, id);
                FileSystem::move(visual, staging + "/Visual-old");
                FileSystem::move(staging + "/Visual", visual);
            });
        } catch (...) {
            try {
                store.db.exec("DETACH DATABASE restored");
            } catch (...) {
                // The original failure is the one to report.
            }
            throw;
        }
        store.db.exec("DETACH DATABASE restored");
        RestoreJournal::finish(store.db);
        return result;
    } catch (...) {
        try {
            RestoreJournal::finish(store.db);
        } catch (...) {
            // The original failure is the one to report.
        }
        throw;
    }
}

} // namespace brell::MemoryBackup
