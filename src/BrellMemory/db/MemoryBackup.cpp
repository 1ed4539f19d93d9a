#include "BrellMemory/db/MemoryBackup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "BrellMemory/db/BackupCheck.h"
#include "BrellMemory/db/MemoryKey.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/db/MetaTable.h"
#include "BrellMemory/db/RestoreJournal.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/db/Schema.h"
#include "BrellMemory/db/SearchIndex.h"
#include "BrellMemory/visual/VisualPolicy.h"
#include "platform/BoundedInput.h"
#include "platform/DiskSpace.h"
#include "platform/Fd.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "util/Digest.h"
#include "util/ISODate.h"
#include "util/Json.h"
#include "util/SealedFile.h"
#include "util/Sha256Stream.h"

namespace brell::MemoryBackup {
namespace {

using Value = SQLiteDB::Value;

constexpr const char* formatName = "BRELL memory backup";
constexpr const char* databaseName = "Memory.sqlite";
// The sealed data key of an encrypted memory, carried by a backup of it.
constexpr const char* keyName = "Memory.key";
const std::set<std::string> sideNames = {"board.json", "assistant-access.json", "settings.json"};
// The largest files a backup may hold of each kind; a file over its limit is refused by its
// size, before a byte of it is read.
constexpr std::size_t maxManifestBytes = 64u << 20;
constexpr uint64_t maxPictureBytes = VisualPolicy::maxPictureBytes;
// A picture beside an encrypted memory is sealed, a few bytes longer than the JPEG.
constexpr uint64_t maxStoredPictureBytes = maxPictureBytes + SealedFile::overhead;
constexpr uint64_t maxSideFileBytes = 16u << 20;

enum class Kind { missing, file, folder, other };

// What is at `path` itself, a link being "other".
Kind kindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return Kind::missing;
    }
    return S_ISREG(st.st_mode) ? Kind::file : S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

// The bytes of the regular file at `path`, never read through a link, when it holds at
// most `limit` bytes (its size is looked at before a byte is read).
std::optional<std::string> readRegular(const std::string& path, std::size_t limit) {
    auto read = BoundedInput::wholeFile(path, limit, BoundedInput::Links::refuse);
    if (!read || read->more) {
        return std::nullopt;
    }
    return std::move(read->bytes);
}

// What copyRegular copied.
struct Copied {
    uint64_t size = 0;
    std::string sha256;
    std::string head; // its first bytes, for a signature
    bool tooLarge = false;
};

// Copies the regular file `from` (never through a link) to a new file `to` (0600, flushed
// to disk), reading at most `limit` bytes and hashing them on the way; nothing when `from`
// is no regular file. A file found larger than `limit` leaves `to` incomplete.
std::optional<Copied> copyRegular(const std::string& from, const std::string& to, uint64_t limit) {
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        throw FileError("failed to create " + to + ": " + std::strerror(errno));
    }
    Copied copied;
    Sha256Stream digest;
    auto more = BoundedInput::eachBlock(
        from, static_cast<std::size_t>(std::min<uint64_t>(limit, SIZE_MAX - 1)),
        [&](const char* data, std::size_t size) {
            if (copied.head.size() < 16) {
                copied.head.append(data, std::min<std::size_t>(size, 16 - copied.head.size()));
            }
            digest.add(std::string_view(data, size));
            copied.size += size;
            for (std::size_t done = 0; done < size;) {
                ssize_t n = ::write(out.get(), data + done, size - done);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    throw FileError("failed to write " + to + ": " + std::strerror(errno));
                }
                done += static_cast<std::size_t>(n);
            }
        },
        BoundedInput::Links::refuse);
    if (!more) {
        return std::nullopt;
    }
    if (::fsync(out.get()) != 0) {
        throw FileError("failed to write " + to + ": " + std::strerror(errno));
    }
    copied.tooLarge = *more;
    copied.sha256 = digest.hex();
    return copied;
}

// The size and SHA-256 of the regular file at `path`, read block by block.
std::pair<uint64_t, std::string> measure(const std::string& path) {
    Sha256Stream digest;
    uint64_t size = 0;
    auto more = BoundedInput::eachBlock(
        path, SIZE_MAX - 1,
        [&](const char* data, std::size_t n) {
            digest.add(std::string_view(data, n));
            size += n;
        },
        BoundedInput::Links::refuse);
    if (!more) {
        throw FileError("failed to read " + path);
    }
    return {size, digest.hex()};
}

// The size of the regular file at `path` itself (a link is none), before a byte is read.
std::optional<uint64_t> regularSize(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(st.st_size);
}

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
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
    auto text = readRegular(folder + "/" + manifestName, maxManifestBytes);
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
        auto bytes = readRegular(from + "/" + session + "/" + file, maxStoredPictureBytes);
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

// Why the side file `bytes` may not go into place, or nothing: it must be a JSON object
// and pass its own reader.
std::optional<std::string> sideFileFault(const std::string& name, const std::string& stored,
                                         const std::vector<SideFile>& files) {
    std::string bytes;
    try {
        bytes = SealedFile::content(stored, name);
    } catch (const SealedFile::Unreadable& e) {
        std::string why = e.what();
        return name + " cannot be opened (" + why.substr(0, why.find(';')) + ")";
    }
    auto json = JsonText::parse(bytes);
    if (!json || !json->is_object()) {
        return name + " is not a JSON object";
    }
    for (const auto& file : files) {
        if (file.name == name && file.check) {
            if (auto fault = file.check(bytes)) {
                return name + " " + *fault;
            }
        }
    }
    return std::nullopt;
}

// One file a manifest lists, checked against the folder before anything is read.
struct Listed {
    std::string path;
    uint64_t size = 0;
    std::string digest;
    std::optional<std::pair<std::string, std::string>> picture;
};

// Refuses a copy that would not fit beside the memory: the staged copy and the safety
// backup of the memory it replaces are both written before the old content goes.
void requireRoom(const std::string& shown, const std::string& data, uint64_t copy, uint64_t live) {
    auto room = DiskSpace::available(data);
    if (room && copy + live > *room) {
        refuse(shown, "needs " + megabytes(copy + live) + " of free space (the copy and a safety backup of the " +
                          "present memory), but " + data + " has " + megabytes(*room) +
                          " free; free some space and try again");
    }
}

// Copies the backup folder `folder` into `staging`, checking the manifest, every size
// before reading, every digest on the bytes it copies, every picture and side file.
void stageFolder(const std::string& folder, const std::string& shown, const std::string& staging,
                 const std::vector<SideFile>& sideFiles, const std::string& data, uint64_t live) {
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
    std::set<std::string> names;
    std::vector<Listed> entries;
    uint64_t total = 0;
    for (const auto& entry : files) {
        auto path = JsonText::string(JsonText::member(entry, "path")).value_or("");
        auto size = JsonText::integer(JsonText::member(entry, "size"));
        auto digest = JsonText::string(JsonText::member(entry, "sha256"));
        auto picture = picturePath(path);
        if (!size || *size < 0 || !digest ||
            (path != databaseName && path != keyName && !sideNames.contains(path) && !picture) ||
            !names.insert(path).second) {
            refuse(shown,
                   "lists \"" + BackupCheck::shownName(path) + "\" in its manifest, which is no part of a backup");
        }
        auto bytes = static_cast<uint64_t>(*size);
        auto onDisk = regularSize(folder + "/" + path);
        if (!onDisk) {
            refuse(shown, "lacks " + path + ", which its manifest lists");
        }
        if (*onDisk != bytes) {
            refuse(shown, "is damaged: " + path + " does not match its manifest");
        }
        if (picture && bytes > maxStoredPictureBytes) {
            refuse(shown, "holds a picture " + path + " larger than " + megabytes(maxPictureBytes) +
                              ", more than brell ever keeps");
        }
        if ((sideNames.contains(path) || path == keyName) && bytes > maxSideFileBytes) {
            refuse(shown,
                   "holds a " + path + " larger than " + megabytes(maxSideFileBytes) + ", more than brell ever writes");
        }
        total += bytes;
        entries.push_back({path, bytes, *digest, picture});
    }
    if (!names.contains(databaseName)) {
        refuse(shown, "holds no Memory.sqlite");
    }
    for (const auto& path : found) {
        if (path != manifestName && !names.contains(path)) {
            refuse(shown, "holds " + BackupCheck::shownName(path) + ", which its manifest does not list");
        }
    }
    requireRoom(shown, data, total, live);
    for (const auto& entry : entries) {
        std::string to = entry.path == databaseName || entry.path == keyName ? staging + "/" + entry.path
                         : entry.picture ? staging + "/Visual/" + entry.picture->first + "/" + entry.picture->second
                                         : staging + "/files/" + entry.path;
        FileSystem::makeFolders(FileSystem::parentFolder(to), 0700);
        auto copied = copyRegular(folder + "/" + entry.path, to, entry.size);
        if (!copied) {
            refuse(shown, "lacks " + entry.path + ", which its manifest lists");
        }
        if (copied->tooLarge || copied->size != entry.size || copied->sha256 != entry.digest) {
            refuse(shown, "is damaged: " + entry.path + " does not match its manifest");
        }
        if (entry.picture && !isJpeg(copied->head) && !SealedFile::isSealed(copied->head)) {
            refuse(shown, "holds " + entry.path + ", which is not a JPEG picture");
        }
        if (sideNames.contains(entry.path)) {
            if (auto fault = sideFileFault(entry.path, *readRegular(to, maxSideFileBytes), sideFiles)) {
                refuse(shown, "is damaged: " + *fault);
            }
        }
    }
}

// The key of the staged copy when it is encrypted (with its Memory.key beside it), else
// nullptr: this process's key of that id, or the one the passphrase from the keyring or
// the environment opens, or else the passphrase `ask` gets for it (typed on a terminal).
// Refuses a copy whose key cannot be had. The key stays held for the rest of the restore.
const SecretBytes* backupKey(const std::string& staging, const std::string& shown, const PassphraseAsker& ask) {
    const std::string staged = staging + "/" + databaseName;
    if (!MemoryKey::databaseIsEncrypted(staged) || !FileSystem::exists(staging + "/" + keyName)) {
        return nullptr;
    }
    std::string refusal;
    try {
        return &MemoryKey::forDatabase(staged);
    } catch (const MemoryKey::Damaged&) {
        refuse(shown, "is encrypted but its Memory.key is missing or damaged");
    } catch (const MemoryKey::WrongPassphrase&) {
        refusal = "is encrypted with another passphrase; give the one it was made with on the terminal, or in "
                  "BRELL_PASSPHRASE_FILE or BRELL_PASSPHRASE_COMMAND";
    } catch (const MemoryKey::Locked&) {
        refusal = "is encrypted; give the passphrase it was made with on the terminal, or in BRELL_PASSPHRASE_FILE "
                  "or BRELL_PASSPHRASE_COMMAND";
    }
    std::optional<SecretBytes> typed = ask ? ask(shown) : std::nullopt;
    if (!typed) {
        refuse(shown, refusal);
    }
    MemoryKey::Sealed sealed = MemoryKey::readFor(staged);
    try {
        return &MemoryKey::remember(sealed.id, MemoryKey::open(sealed, typed->view(), "the terminal"));
    } catch (const MemoryKey::WrongPassphrase&) {
        refuse(shown, "is encrypted with another passphrase than the one typed; run the restore again with the one "
                      "it was made with");
    }
}

// The staged pictures as the memory they join keeps them: each opened (with the key of the
// copy, held since backupKey()) and checked to be a JPEG, then sealed with the memory's key
// while it is encrypted, plain otherwise.
void matchPictures(const std::string& staging, const std::string& shown) {
    std::vector<std::string> found;
    listFiles(staging + "/Visual", "", staging, found);
    for (const auto& path : found) {
        const std::string file = staging + "/Visual/" + path;
        auto bytes = readRegular(file, maxStoredPictureBytes);
        if (!bytes) {
            continue;
        }
        std::string jpeg;
        try {
            jpeg = SealedFile::content(*bytes, file);
        } catch (const SealedFile::Unreadable&) {
            refuse(shown, "holds a picture " + BackupCheck::shownName(path) + " that does not open with its key");
        }
        if (!isJpeg(jpeg)) {
            refuse(shown, "holds " + BackupCheck::shownName(path) + ", which is not a JPEG picture");
        }
        std::string wanted = SealedFile::forWriting(file, jpeg);
        if (wanted != *bytes) {
            FileSystem::writeAtomically(file, wanted);
        }
    }
}

// Brings the staged copy to the live memory's encryption: decrypted with the backup's
// own key (see backupKey) and encrypted with the memory's, or left plain when the memory
// is plain. The staged key file then is the memory's, or none.
void matchEncryption(const std::string& staging, const std::string& database, const std::string& shown,
                     const PassphraseAsker& ask) {
    const std::string staged = staging + "/" + databaseName;
    const SecretBytes* from = backupKey(staging, shown, ask);
    const SecretBytes* to = MemoryKey::databaseIsEncrypted(database) ? &MemoryKey::forDatabase(database) : nullptr;
    const bool same = from == nullptr ? to == nullptr : to != nullptr && from->view() == to->view();
    if (!same) {
        SQLiteDB::rekeyFile(staged, from, to);
    }
    (void)FileSystem::remove(staging + "/" + keyName);
    if (to != nullptr) {
        auto key = BoundedInput::wholeFile(MemoryKey::fileFor(database), 4096);
        if (!key || key->more) {
            throw MemoryKey::Damaged("The key file " + MemoryKey::fileFor(database) +
                                     " cannot be read; put it back from a backup of this memory.");
        }
        FileSystem::writeAtomically(staging + "/" + keyName, key->bytes);
    }
}

// A backup made by an earlier version holds an earlier schema: its staged copy is
// brought to this version as the memory itself is on opening, so that a backup made
// before an upgrade still restores. A file this build cannot read, or of a newer
// version, is left as it is for the check to refuse.
void upgradeEarlier(const std::string& staged) {
    int64_t found = 0;
    try {
        SQLiteDB db(staged);
        found = Schema::version(db);
        if (found < 1 || found >= Schema::currentVersion) {
            return;
        }
        Schema::migrate(db);
    } catch (const SQLiteDB::DBError&) {
        return;
    }
    // The copy the upgrade kept of the staged file is no part of the restore.
    (void)::unlink(Schema::backupPath(staged, found).c_str());
}

// A single-file backup of earlier versions: the database file and "<file>-Visual".
void stageFile(const std::string& file, const std::string& shown, const std::string& staging, const std::string& data,
               uint64_t live) {
    std::string pictures = file + "-Visual";
    auto size = regularSize(file);
    if (!size) {
        refuse(shown, "cannot be read");
    }
    requireRoom(shown, data, *size + DiskSpace::used(pictures), live);
    auto copied = copyRegular(file, staging + "/" + databaseName, *size);
    if (!copied) {
        refuse(shown, "cannot be read");
    }
    if (copied->tooLarge || copied->size != *size) {
        refuse(shown, "changed while it was read");
    }
    upgradeEarlier(staging + "/" + databaseName);
    BackupCheck::checkDatabase(staging + "/" + databaseName, shown);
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
        if (fileKind != Kind::file) {
            continue;
        }
        auto picture = readRegular(path, maxPictureBytes);
        if (!picture) {
            refuse(shown, "holds a picture " + session + "/" + name + " larger than " + megabytes(maxPictureBytes) +
                              ", more than brell ever keeps");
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
        if (file.keepPresent) {
            // A choice this computer never saved stays unsaved: a copy never switches on
            // what the user did not switch on here.
            if (FileSystem::exists(file.path)) {
                result.kept.push_back(file.name);
            }
            continue;
        }
        if (!file.presentKeys.empty()) {
            Json copy = *JsonText::parse(*readRegular(staged, maxSideFileBytes));
            auto present = BoundedInput::wholeFile(file.path, maxSideFileBytes);
            auto now = present && !present->more ? JsonText::parse(present->bytes) : std::nullopt;
            for (const auto& key : file.presentKeys) {
                if (now && now->is_object() && now->contains(key)) {
                    copy[key] = (*now)[key];
                } else {
                    copy.erase(key);
                }
            }
            FileSystem::writeAtomically(staged, copy.dump(2) + "\n");
        }
        if (file.sealedWhenEncrypted) {
            // Sealed with this memory's key while it is encrypted, plain while it is not.
            std::string plain = SealedFile::content(*readRegular(staged, maxSideFileBytes), file.name);
            FileSystem::writeAtomically(staged, SealedFile::forWriting(file.path, plain));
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
const MetaTable::Selection presentMeta = {{MetaKeys::schemaVersion, MetaKeys::fullTextSearch, MetaKeys::hostLastSeen,
                                           MetaKeys::screenExcluded, MetaKeys::lastPurge, MetaKeys::restoreID},
                                          {MetaKeys::modelJobsPrefix}};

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
    MetaTable::replaceExcept(db, "restored", presentMeta);
    for (const auto& v : virtuals) {
        db.exec("INSERT INTO main.\"" + v + "\"(\"" + v + "\") VALUES ('rebuild')");
    }
    // Under the write lock: no event captured under an earlier epoch is stored after this.
    int64_t epoch = std::max(db.one("SELECT epoch FROM main.consent WHERE id = 1")->integer("epoch"),
                             db.one("SELECT epoch FROM restored.consent WHERE id = 1")->integer("epoch")) +
                    1;
    db.run("UPDATE main.consent SET epoch = ?, updated_at = ? WHERE id = 1", {Value(epoch), Value(store.now())});
    MetaTable::set(db, RestoreJournal::restoreKey, id);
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

namespace {

// A backup folder at `folder`. With `verify`, the copy is held to what restore accepts:
// an index that is not sound is rebuilt in the memory first, and a database or side file
// restore would refuse stops the backup before it takes the folder's name.
Result writeBackup(MemoryStore& store, const std::string& folder, const std::vector<SideFile>& files, bool verify) {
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
        if (verify) {
            SearchIndex::Health index = SearchIndex::check(store.db, true);
            if (index != SearchIndex::Health::sound && index != SearchIndex::Health::unavailable) {
                SearchIndex::rebuild(store.db);
            }
        }
        store.db.backupTo(database);
        // The copy of an encrypted memory is encrypted with its key: the sealed key goes
        // with it, so the backup opens with the passphrase of the moment it was made.
        const bool encrypted = MemoryKey::databaseIsEncrypted(database);
        if (encrypted) {
            auto key = BoundedInput::wholeFile(MemoryKey::fileFor(store.db.path()), 4096);
            if (!key || key->more) {
                throw Refusal("the memory is encrypted but its key file cannot be read; no backup was written.");
            }
            FileSystem::writeAtomically(temp + "/" + keyName, key->bytes);
        }
        if (verify) {
            try {
                BackupCheck::checkDatabase(database, "the memory at " + store.db.path());
            } catch (const Refusal& e) {
                std::string why = e.what();
                throw Refusal(why.substr(0, why.find("; nothing was changed")) +
                              "; no backup was written. Run brell doctor.");
            }
        }
        // The pictures the copy's rows name; a picture deleted since is left out.
        Result result = copyPictures(database, store.visualDirectory(), temp + "/Visual");
        for (const auto& file : files) {
            auto read = BoundedInput::wholeFile(file.path, maxSideFileBytes);
            if (!read) {
                continue;
            }
            auto fault = read->more
                             ? std::optional<std::string>(file.name + " is larger than " + megabytes(maxSideFileBytes))
                             : sideFileFault(file.name, read->bytes, files);
            if (verify && fault) {
                throw Refusal(*fault + ", so a backup of it could not be restored: repair or move aside " + file.path +
                              " and back up again; no backup was written.");
            }
            if (fault) {
                continue;
            }
            FileSystem::writeAtomically(temp + "/" + file.name, read->bytes);
            result.files.push_back(file.name);
        }
        std::vector<std::string> written;
        listFiles(temp, "", temp, written);
        std::sort(written.begin(), written.end());
        Json list = Json::array();
        for (const auto& path : written) {
            auto [size, digest] = measure(temp + "/" + path);
            list.push_back({{"path", path}, {"size", size}, {"sha256", digest}});
        }
        auto consent = SQLiteDB::queryFile(database, "SELECT epoch FROM consent WHERE id = 1");
        Json manifest = {{"format", formatName},
                         {"formatVersion", formatVersion},
                         {"schemaVersion", Schema::currentVersion},
                         {"createdAt", ISODate::format(store.now())},
                         {"captureEpoch", consent.empty() ? 0 : consent.front().integer("epoch")},
                         {"encrypted", encrypted},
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

} // namespace

std::vector<SafetyCopy> safetyCopies(const MemoryStore& store) {
    const std::string folder = safetyFolder(store);
    auto names = FolderTree::names(folder).value_or(std::vector<std::string>{});
    // Named by the time of the restore, a second restore in one second gaining "-2", "-3".
    auto order = [](const std::string& name) {
        auto dash = name.find('-', std::string_view("before-restore-").size());
        std::string stamp = name.substr(0, dash);
        long n = dash == std::string::npos ? 1 : std::atol(name.c_str() + dash + 1);
        return std::pair{stamp, n};
    };
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    std::vector<SafetyCopy> copies;
    for (const auto& name : names) {
        std::string path = folder + "/" + name;
        if (name.starts_with("before-restore-") && kindOf(path) == Kind::folder && readManifest(path)) {
            copies.push_back({path, name, DiskSpace::used(path)});
        }
    }
    return copies;
}

std::vector<SafetyCopy> pruneSafetyCopies(const MemoryStore& store, std::size_t keep) {
    auto copies = safetyCopies(store);
    std::vector<SafetyCopy> removed;
    for (std::size_t i = 0; i + keep < copies.size(); ++i) {
        FolderTree::removeAll(copies[i].path);
        removed.push_back(copies[i]);
    }
    return removed;
}

Result backup(MemoryStore& store, const std::string& folder, const std::vector<SideFile>& files) {
    return writeBackup(store, folder, files, true);
}

Result restore(MemoryStore& store, const std::string& path, const std::vector<SideFile>& files,
               const PassphraseAsker& ask) {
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
        // Everything is copied and checked before the memory is locked for writing, so
        // other writers wait only for the switch itself.
        const uint64_t live = DiskSpace::used(database) + DiskSpace::used(database + "-wal") + DiskSpace::used(visual);
        if (kind == Kind::folder) {
            stageFolder(*real, path, staging, files, data, live);
            (void)backupKey(staging, path, ask);
            upgradeEarlier(staging + "/" + databaseName);
            BackupCheck::checkDatabase(staging + "/" + databaseName, path);
            matchEncryption(staging, database, path, ask);
            matchPictures(staging, path);
        } else {
            stageFile(*real, path, staging, data, live);
            matchPictures(staging, path);
        }
        settlePictures(staging, result);
        // The side files that go into place are locked from the reading of their present
        // choices to the switch: their other writers wait for it instead of writing a
        // file about to be replaced (or replacing the merged one).
        std::vector<FileLock> sideLocks;
        for (const auto& file : files) {
            if (!file.keepPresent) {
                sideLocks.emplace_back(file.path);
            }
        }
        std::string id = newID();
        RestoreJournal::write(database, {id, settleFiles(staging, files, result)});
        FileSystem::makeFolders(visual, 0700);
        FileSystem::makeFolders(safetyFolder(store), 0700);
        store.db.run("ATTACH DATABASE ? AS restored", {Value(staging + "/" + databaseName)});
        try {
            store.db.transaction([&] {
                // Under the write lock, so the safety backup holds everything replaced.
                result.safetyBackup = safetyPath(store);
                writeBackup(store, result.safetyBackup, files, false);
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
        // Forgetting must be able to reach every copy: only the newest few are kept.
        try {
            result.prunedCopies = pruneSafetyCopies(store, keptSafetyCopies).size();
        } catch (const Error&) {
            // The restore is done; the next one prunes again.
        }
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
