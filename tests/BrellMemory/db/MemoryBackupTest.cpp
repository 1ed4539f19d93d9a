/*
 * Tests how MemoryBackup copies a live memory store into one folder with a manifest of sizes and
 * SHA-256 digests. The copy holds the SQLite database, the visual pictures and chosen side files.
 * The tests also check how restore brings such a folder, or an earlier single-file backup, back.
 * The fixture builds on test::VisualMemory, which provides the store, the tmp folder and the
 * picture helpers. Each test writes content, backs up, changes the live state and restores.
 * Restores must keep the user's present choices and raise the epoch. Refused copies and failed
 * restores must leave the live files byte for byte unchanged. A restore killed half-way is
 * finished or undone by the next MemoryStore opening, using RestoreJournal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

#include "BrellMemory/db/MemoryBackup.h"
#include "BrellMemory/db/RestoreJournal.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/db/Schema.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/visual/VisualFixture.h"
#include "BrellMemory/visual/VisualFrame.h"
#include "BrellMemory/visual/VisualSession.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "util/Digest.h"
#include "util/Json.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;
using Strings = std::vector<std::string>;

// Every file below `folder` with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    // Maps each path to its bytes; comparing two snapshots shows any byte changed, added or
    // removed below the folder.
    std::map<std::string, std::string> out;
    // Paths come back starting with "/" relative to the folder, hence folder + path. A failed
    // listing gives an empty map and an unreadable file an empty string.
    for (const auto& path : FolderTree::regularFiles(folder).value_or(Strings{})) {
        if (!path.ends_with("-shm")) { // SQLite's shared memory changes with every reader
            out[path] = FileSystem::read(folder + path).value_or("");
        }
    }
    return out;
}

// Each test gets a live store in tmp plus a separate temporary folder for backups.
class MemoryBackupTest : public ::testing::Test, protected test::VisualMemory {
protected:
    // Kept apart from tmp, because backing up into the live memory's folder is refused, as a later
    // test checks.
    test::TempFolder elsewhere;
    // The backup target; it does not exist until the first backup creates it.
    std::string folder = elsewhere.file("Holiday");

    // Inserts a source row directly with SQL, bypassing the store's own methods. The key is built
    // from the id, so each added source gets its own key.
    void addSource(int64_t id) {
        store.db.run("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
                     "(?, ?, 'video', 'u', 'Tides', 'o', 1, 1)",
                     {Value(id), Value("youtube:v" + std::to_string(id))});
    }
    // Ids in ascending order, so results compare directly against expected lists.
    std::vector<int64_t> sources() {
        std::vector<int64_t> out;
        for (const auto& row : store.db.query("SELECT id FROM source ORDER BY id")) {
            out.push_back(row.integer("id"));
        }
        return out;
    }
    // Each entry pairs a name in the backup with its live path. A true flag marks a file whose
    // present copy a restore keeps; assistant-access.json ends up in result.kept, unchanged. The
    // list names JSON keys whose present values a restore keeps while the rest of the file comes
    // from the backup. After the restore, settings.json holds the present aiProvider, no aiModel
    // because the present file had none, and the backed-up theme.
    std::vector<MemoryBackup::SideFile> sideFiles() {
        return {{"board.json", tmp.file("board.json"), false, {}},
                {"assistant-access.json", tmp.file("assistant-access.json"), true, {}},
                {"settings.json", tmp.file("settings.json"), false, {"aiProvider", "aiModel"}}};
    }
    // Rewrites the manifest of the backup at `at` so that it matches the files as they are.
    static void reseal(const std::string& at) {
        // Keeps every other manifest field and replaces only the file list. Spoiled copies are
        // resealed this way so their digests match, and the check under test, not the digest
        // check, refuses them.
        Json manifest = *JsonText::parse(*FileSystem::read(at + "/manifest.json"));
        Json list = Json::array();
        for (const auto& path : FolderTree::regularFiles(at).value_or(Strings{})) {
            if (path != "/manifest.json") {
                std::string bytes = *FileSystem::read(at + path);
                // path.substr(1) drops the leading "/" that regularFiles returns, giving the
                // relative path the manifest holds.
                list.push_back(
                    {{"path", path.substr(1)}, {"size", bytes.size()}, {"sha256", Digest::sha256Hex(bytes)}});
            }
        }
        manifest["files"] = list;
        FileSystem::writeAtomically(at + "/manifest.json", manifest.dump());
    }
    // Runs `sql` on the backup's database, leaving it one file again, and reseals.
    static void changeDatabase(const std::string& at, const std::string& sql) {
        {
            // The inner scope closes this connection before the side files are removed below.
            SQLiteDB db(at + "/Memory.sqlite");
            db.exec(sql);
            // Leaving WAL mode folds the write-ahead log into the main file. Removing the -wal and
            // -shm files afterwards therefore loses no change, and the manifest lists
            // Memory.sqlite alone.
            db.exec("PRAGMA journal_mode = DELETE");
        }
        (void)FileSystem::remove(at + "/Memory.sqlite-wal");
        (void)FileSystem::remove(at + "/Memory.sqlite-shm");
        // The database bytes changed, so the manifest digest must be rewritten for the copy to
        // pass the digest check.
        reseal(at);
    }
};

// A full round trip. Back up, change sources, pictures and the board, then restore and check the
// earlier state is back. Finally restore the before-restore backup the restore wrote and check the
// changed state returns.
TEST_F(MemoryBackupTest, OneFolderHoldsTheMemoryPicturesSideFilesAndAManifest) {
    addSource(1);
    // session(2) adds a visual session with two pictures, which the backup counts in
    // result.pictures.
    int64_t kept = session(2);
    FileSystem::writeAtomically(tmp.file("board.json"), R"({"cards":["a quote I saved by hand"]})");
    FileSystem::writeAtomically(tmp.file("settings.json"), R"({"aiProvider":"ollama","lastTab":"board"})");
    auto result = MemoryBackup::backup(store, folder, sideFiles());
    EXPECT_EQ(result.pictures, 2);
    EXPECT_EQ(result.files, (Strings{"board.json", "settings.json"}));
    // The backup folder is readable by its owner only, and so is the database inside it.
    EXPECT_EQ(test::mode(folder), 0700u);
    EXPECT_EQ(test::mode(folder + "/Memory.sqlite"), 0600u);
    // The copied database is in DELETE journal mode, so it is a single file with no -wal beside
    // it.
    EXPECT_EQ(SQLiteDB::queryFile(folder + "/Memory.sqlite", "PRAGMA journal_mode")[0].text("journal_mode"), "delete");
    Json manifest = *JsonText::parse(*FileSystem::read(folder + "/manifest.json"));
    EXPECT_EQ(manifest["format"], "BRELL memory backup");
    EXPECT_EQ(manifest["schemaVersion"], Schema::currentVersion);
    // The manifest records the store's capture epoch at the time of the backup.
    EXPECT_EQ(manifest["captureEpoch"], store.state().epoch);
    Strings listed;
    for (const auto& f : manifest["files"]) {
        // Every file the manifest lists must exist with exactly the recorded size and SHA-256.
        std::string bytes = *FileSystem::read(folder + "/" + f["path"].get<std::string>());
        EXPECT_EQ(f["size"], bytes.size());
        EXPECT_EQ(f["sha256"], Digest::sha256Hex(bytes));
        listed.push_back(f["path"]);
    }
    // Pictures are listed under Visual/<session id>/<frame file>.
    std::string picture = std::to_string(kept) + "/" + store.visualFrames(kept)[0].file;
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Visual/" + picture), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "board.json"), listed.end());
    // Nothing hidden is left beside it.
    EXPECT_EQ(*FolderTree::names(elsewhere.path()), (Strings{"Holiday"}));

    // Life goes on: a source deleted, another added, the pictures and the board changed.
    Strings before = files();
    store.deleteSource(1);
    addSource(2);
    store.clearVisualMemory();
    int64_t later = session(1);
    FileSystem::writeAtomically(tmp.file("board.json"), R"({"cards":[]})");
    // Read after the changes, so the restored epoch must be exactly one above the present epoch.
    int64_t epoch = store.state().epoch;

    auto restored = MemoryBackup::restore(store, folder, sideFiles());
    EXPECT_EQ(restored.pictures, 2);
    EXPECT_EQ(restored.missingPictures, 0);
    // Source 2, added after the backup, is gone and the deleted source 1 is back.
    EXPECT_EQ(sources(), (std::vector<int64_t>{1}));
    EXPECT_TRUE(store.visualSession(kept));
    EXPECT_FALSE(store.visualSession(later));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(test::mode(visual()), 0700u);
    EXPECT_EQ(restored.epoch, epoch + 1);
    EXPECT_EQ(store.state().epoch, epoch + 1);
    // The board side file is brought back to the backed-up content.
    EXPECT_EQ(FileSystem::read(tmp.file("board.json")), R"({"cards":["a quote I saved by hand"]})");
    // The safety backup holds what was replaced, and is itself a backup that restores.
    EXPECT_EQ(restored.safetyBackup.rfind(tmp.file("Backups/before-restore-"), 0), 0u) << restored.safetyBackup;
    // That backup holds the board as it was just before the restore.
    EXPECT_EQ(FileSystem::read(restored.safetyBackup + "/board.json"), R"({"cards":[]})");
    // No restore working folder is left in the live folder.
    EXPECT_FALSE(FileSystem::exists(tmp.file(".brell-restore")));
    // Restoring the before-restore backup returns the state after the changes: source 2 and the
    // later session.
    MemoryBackup::restore(store, restored.safetyBackup, sideFiles());
    EXPECT_EQ(sources(), (std::vector<int64_t>{2}));
    EXPECT_TRUE(store.visualSession(later));
    EXPECT_EQ(files(), rows());
    // Another connection, as the companion host holds, sees the restored content.
    MemoryStore other(tmp.file("Memory.sqlite"));
    EXPECT_EQ(other.source(2)->title, "Tides");
    EXPECT_FALSE(other.source(1));
}

// Enabled, screen, allowed origins and retention after a restore come from the present state, not
// the copy. The new epoch is one above the larger of the copy's and the present epoch: the copy
// holds 40 and the present 12, so it becomes 41.
TEST_F(MemoryBackupTest, TheUsersPresentChoicesStay) {
    addSource(1);
    FileSystem::writeAtomically(tmp.file("settings.json"), R"({"aiProvider":"ollama","aiModel":"m1","theme":"old"})");
    FileSystem::writeAtomically(tmp.file("assistant-access.json"), R"({"enabled":true})");
    store.setEnabled(true);
    store.setScreen(false);
    ASSERT_TRUE(store.approveOrigin("https://old.example.com", true));
    // The copy's epoch is set to 40 before the backup, above the 12 set later.
    store.db.run("UPDATE consent SET epoch = 40");
    MemoryBackup::backup(store, folder, sideFiles());

    // The user changes their mind after the backup.
    store.setEnabled(false);
    store.setScreen(true);
    store.revokeOrigin("https://old.example.com", false);
    ASSERT_TRUE(store.approveOrigin("https://new.example.com", true));
    store.db.run("UPDATE consent SET epoch = 12");
    FileSystem::writeAtomically(tmp.file("settings.json"), R"({"aiProvider":"openai","theme":"new"})");
    FileSystem::writeAtomically(tmp.file("assistant-access.json"), R"({"enabled":false})");
    MemoryState before = store.state();

    auto result = MemoryBackup::restore(store, folder, sideFiles());
    MemoryState after = store.state();
    EXPECT_EQ(sources(), (std::vector<int64_t>{1}));
    EXPECT_EQ(after.enabled, false);
    EXPECT_EQ(after.screen, true);
    ASSERT_EQ(after.origins.size(), 1u);
    EXPECT_EQ(after.origins[0].origin, "https://new.example.com");
    EXPECT_EQ(after.retentionDays, before.retentionDays);
    EXPECT_EQ(after.epoch, 41); // above the copy's epoch as much as the present one
    // Only the side file flagged to keep its present copy is reported as kept.
    EXPECT_EQ(result.kept, (Strings{"assistant-access.json"}));
    EXPECT_EQ(FileSystem::read(tmp.file("assistant-access.json")), R"({"enabled":false})");
    Json settings = *JsonText::parse(*FileSystem::read(tmp.file("settings.json")));
    EXPECT_EQ(settings["theme"], "old");         // brought back
    EXPECT_EQ(settings["aiProvider"], "openai"); // the present AI choice
    EXPECT_FALSE(settings.contains("aiModel"));
}

// What another process commits while the restore waits for the write lock is what the
// restore keeps and raises the epoch above.
TEST_F(MemoryBackupTest, TheEpochAndChoicesAreReadUnderTheWriteLock) {
    // The copy holds epoch 7. The other connection then takes the write lock and, before
    // committing, sets epoch 100 and adds an origin. The restore must read that committed state
    // after getting the lock, giving epoch 101 and the new origin.
    store.db.run("UPDATE consent SET epoch = 7");
    MemoryBackup::backup(store, folder);
    MemoryStore other(tmp.file("Memory.sqlite"));
    // BEGIN IMMEDIATE takes the write lock at once, so the restore thread blocks on it.
    other.db.exec("BEGIN IMMEDIATE");
    other.db.run("UPDATE consent SET epoch = 100");
    other.db.run("INSERT INTO allowed_origin(origin, granted_at) VALUES ('https://meanwhile.example.com', 1)");
    std::thread restoring([&] { MemoryBackup::restore(store, folder); });
    // The pause lets the restore thread start and wait on the lock before the commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.db.exec("COMMIT");
    restoring.join();
    EXPECT_EQ(store.state().epoch, 101);
    ASSERT_EQ(store.state().origins.size(), 1u);
    EXPECT_EQ(store.state().origins[0].origin, "https://meanwhile.example.com");
}

// Each case spoils a fresh copy of one good backup in a different way. The restore must throw
// Refusal with a one-line sentence that starts with the copy's path, names the problem and says
// nothing was changed. The live files must then be byte-identical to before.
TEST_F(MemoryBackupTest, HostileCopiesAreRefusedAndTheMemoryStaysByteIdentical) {
    addSource(1);
    session(1);
    std::string base = elsewhere.file("base");
    MemoryBackup::backup(store, base, sideFiles());
    // The first picture path under Visual, starting with "/", which is why it is joined as
    // "/Visual" + jpeg.
    std::string jpeg = *FolderTree::regularFiles(base + "/Visual").value_or(Strings{}).begin();
    std::string secret = elsewhere.file("secret.txt");
    // The file starts with the same three bytes as a JPEG, so only the link check can refuse the
    // case that points at it.
    FileSystem::writeAtomically(secret, "\xFF\xD8\xFF not a picture but any file");

    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        // find on an empty part always succeeds, so the truncated-database case is checked by the
        // shared expectations alone.
        std::string refusal; // a part of the sentence
    };
    const Case cases[] = {
        {"a forged file with only the checked rows",
         [](const std::string& at) {
             // Replaces the whole database with a new one that holds only meta and consent rows
             // with plausible values.
             FileSystem::remove(at + "/Memory.sqlite");
             changeDatabase(at, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                "INSERT INTO meta VALUES ('schema_version', '7');"
                                "CREATE TABLE consent(id INTEGER PRIMARY KEY, epoch INTEGER, retention_days INTEGER);"
                                "INSERT INTO consent VALUES (1, 1, 30);");
         },
         "has a database"},
        {"an extra trigger that keeps deleted text",
         [](const std::string& at) {
             changeDatabase(at, "CREATE TABLE kept(text TEXT); CREATE TRIGGER keep AFTER DELETE ON chunk BEGIN "
                                "INSERT INTO kept VALUES (old.text); END;");
         },
         "has a database with an extra"},
        {"a retention of 0 days",
         [](const std::string& at) { changeDatabase(at, "UPDATE consent SET retention_days = 0"); },
         "holds a retention other than 7, 30 or 90 days"},
        {"a negative epoch", [](const std::string& at) { changeDatabase(at, "UPDATE consent SET epoch = -1"); },
         "holds a capture epoch below 0"},
        {"a date after the year 9999",
         [](const std::string& at) { changeDatabase(at, "UPDATE source SET last_seen = 1e13"); },
         "holds a date outside the years 0000 to 9999 in source.last_seen"},
        {"a picture that is a link to any file",
         [&](const std::string& at) {
             FileSystem::remove(at + "/Visual" + jpeg);
             // The picture becomes a symbolic link to the outside file.
             ASSERT_EQ(::symlink(secret.c_str(), (at + "/Visual" + jpeg).c_str()), 0);
             Json manifest = *JsonText::parse(*FileSystem::read(at + "/manifest.json"));
             // The manifest gets the linked file's size and digest, so the digest check passes and
             // only the plain-file check refuses it.
             for (auto& f : manifest["files"]) {
                 if (f["path"] == "Visual" + jpeg) {
                     std::string bytes = *FileSystem::read(secret);
                     f["size"] = bytes.size();
                     f["sha256"] = Digest::sha256Hex(bytes);
                 }
             }
             FileSystem::writeAtomically(at + "/manifest.json", manifest.dump());
         },
         "which is not a plain file"},
        {"a picture that is no JPEG",
         [&](const std::string& at) {
             // A GIF header in place of the JPEG, resealed so only the picture-type check refuses
             // it.
             FileSystem::writeAtomically(at + "/Visual" + jpeg, "GIF89a");
             reseal(at);
         },
         "which is not a JPEG picture"},
        {"a picture name that leaves the folder",
         [](const std::string& at) { changeDatabase(at, "UPDATE visual_frame SET file = '../../secret.txt'"); },
         "that is not one of its own"},
        {"a truncated database",
         [](const std::string& at) {
             std::string bytes = *FileSystem::read(at + "/Memory.sqlite");
             // Keeps only the first half of the database bytes; resealing makes the manifest match
             // this cut file.
             FileSystem::writeAtomically(at + "/Memory.sqlite", bytes.substr(0, bytes.size() / 2));
             reseal(at);
         },
         ""},
        {"a digest mismatch",
         [&](const std::string& at) {
             std::string bytes = *FileSystem::read(at + "/Visual" + jpeg);
             // Flips one bit of the picture's last byte without resealing, so only the digest
             // check fails.
             bytes.back() ^= 1;
             FileSystem::writeAtomically(at + "/Visual" + jpeg, bytes);
         },
         "does not match its manifest"},
        {"a file the manifest does not list",
         [](const std::string& at) { FileSystem::writeAtomically(at + "/extra.sqlite", "x"); },
         "which its manifest does not list"},
        {"no manifest", [](const std::string& at) { FileSystem::remove(at + "/manifest.json"); },
         "is not a BRELL memory backup"},
        {"a newer schema",
         [](const std::string& at) { changeDatabase(at, "UPDATE meta SET value = '8' WHERE key = 'schema_version'"); },
         "holds a memory of schema version 8, but this brell restores version 7 only (update brell to restore it)"},
        {"no schema version",
         [](const std::string& at) { changeDatabase(at, "UPDATE meta SET value = '0' WHERE key = 'schema_version'"); },
         "is not a BRELL memory backup"},
        {"rows whose parents are missing",
         [](const std::string& at) {
             // Turning foreign keys off lets a session row with a source id that does not exist be
             // inserted.
             changeDatabase(at, "PRAGMA foreign_keys = OFF; INSERT INTO session(id, source_id, active_wall_ms, "
                                "started_at, last_seen) VALUES ('s', 99, 1, 1, 1);");
         },
         "holds rows whose parent rows are missing"},
    };
    // These live changes come after the base backup was made, so any restore that went through
    // would show in the snapshot or the source list.
    addSource(2);
    FileSystem::writeAtomically(tmp.file("board.json"), R"({"cards":["now"]})");
    auto live = snapshot(tmp.path());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = elsewhere.file("hostile" + std::to_string(n++));
        // Every case spoils its own copy, so one case's change never leaks into the next.
        FolderTree::copy(base, copy);
        c.spoil(copy);
        try {
            MemoryBackup::restore(store, copy, sideFiles());
            ADD_FAILURE() << "restored";
        } catch (const MemoryBackup::Refusal& e) {
            std::string sentence = e.what();
            // The sentence must begin with the copy's path followed by a space.
            EXPECT_EQ(sentence.rfind(copy + " ", 0), 0u) << sentence;
            EXPECT_NE(sentence.find(c.refusal), std::string::npos) << sentence;
            EXPECT_NE(sentence.find("nothing was changed."), std::string::npos) << sentence;
            EXPECT_EQ(std::count(sentence.begin(), sentence.end(), '\n'), 0);
        }
        // Each refusal must leave every live file's bytes unchanged, the -shm file aside.
        EXPECT_EQ(snapshot(tmp.path()), live);
    }
    EXPECT_EQ(sources(), (std::vector<int64_t>{1, 2}));
}

// Restoring from the live database, its folder, its Visual folder or its WAL file is refused and
// changes nothing. Backing up into the live folder is refused, and so is backing up a store with
// no file.
TEST_F(MemoryBackupTest, TheLiveMemoryIsNeverRestoredNorItsOwnBackup) {
    session(1);
    auto live = snapshot(tmp.path());
    for (const std::string& path : {tmp.file("Memory.sqlite"), tmp.path(), visual(), tmp.file("Memory.sqlite-wal")}) {
        SCOPED_TRACE(path);
        try {
            MemoryBackup::restore(store, path);
            ADD_FAILURE() << "restored";
        } catch (const MemoryBackup::Refusal& e) {
            EXPECT_NE(std::string(e.what()).find("is part of the live memory in " + tmp.path()), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(snapshot(tmp.path()), live);
    EXPECT_EQ(files(), rows());
    EXPECT_THROW(MemoryBackup::backup(store, tmp.file("copy")), MemoryBackup::Refusal);
    // An in-memory database has no file to copy, so its backup is refused.
    MemoryStore ram(":memory:");
    EXPECT_THROW(MemoryBackup::backup(ram, folder), MemoryBackup::Refusal);
}

// Backing up onto an earlier backup replaces it, and files beside it stay untouched. A leftover
// partial folder from a killed backup is gone afterwards. A target that exists but is not a backup
// is refused with nothing written.
TEST_F(MemoryBackupTest, ABackupReplacesOnlyABackupAndLeavesNothingHidden) {
    // An unrelated folder and file the user keeps beside.
    FileSystem::makeFolders(elsewhere.file("Holiday-Visual"));
    FileSystem::writeAtomically(elsewhere.file("Holiday-Visual/photo.jpg"), "mine");
    FileSystem::writeAtomically(elsewhere.file("notes"), "mine");
    // What a backup killed earlier left.
    FileSystem::makeFolders(elsewhere.file(".Holiday.brell-partial-999999999"));
    addSource(1);
    MemoryBackup::backup(store, folder);
    addSource(2);
    MemoryBackup::backup(store, folder); // replaces the earlier backup
    EXPECT_EQ(SQLiteDB::queryFile(folder + "/Memory.sqlite", "SELECT count(*) AS n FROM source")[0].integer("n"), 2);
    EXPECT_EQ(FileSystem::read(elsewhere.file("Holiday-Visual/photo.jpg")), "mine");
    Strings beside = *FolderTree::names(elsewhere.path());
    std::sort(beside.begin(), beside.end());
    // The leftover partial folder is no longer beside the backup, while the user's folder and file
    // remain.
    EXPECT_EQ(beside, (Strings{"Holiday", "Holiday-Visual", "notes"}));
    try {
        MemoryBackup::backup(store, elsewhere.file("notes"));
        ADD_FAILURE();
    } catch (const MemoryBackup::Refusal& e) {
        EXPECT_EQ(std::string(e.what()),
                  elsewhere.file("notes") +
                      " exists and is not a BRELL backup; give a new name (nothing was written).");
    }
    // An existing folder that is not a backup is refused as well.
    EXPECT_THROW(MemoryBackup::backup(store, elsewhere.file("Holiday-Visual")), MemoryBackup::Refusal);
    EXPECT_EQ(FileSystem::read(elsewhere.file("notes")), "mine");
}

// Five backups run while another connection keeps committing two sources per transaction. Each
// copy must pass SQLite's integrity check and hold an even count, so no transaction was
// half-copied.
TEST_F(MemoryBackupTest, ACopyTakenWhileAnotherProcessWritesIsOneMoment) {
    // Another connection, as the companion host holds, adds sources two at a time in
    // one transaction each: a consistent copy always holds an even number of them.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        MemoryStore host(tmp.file("Memory.sqlite"));
        // Each transaction inserts ids id and id + 1, then the next loop starts two higher.
        for (int64_t id = 1; !stop; id += 2) {
            host.db.transaction([&] {
                for (int64_t i : {id, id + 1}) {
                    host.db.run("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) "
                                "VALUES (?, ?, 'video', 'u', 'Tides', 'o', 1, 1)",
                                {Value(i), Value("youtube:w" + std::to_string(i))});
                }
            });
            written += 2;
        }
    });
    // Waits until at least 50 sources are committed, so each copy is taken while writes go on and
    // must hold at least 50.
    while (written < 50) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        MemoryBackup::backup(store, folder);
        std::string file = folder + "/Memory.sqlite";
        EXPECT_EQ(SQLiteDB::queryFile(file, "PRAGMA integrity_check")[0].text("integrity_check"), "ok");
        int64_t copied = SQLiteDB::queryFile(file, "SELECT count(*) AS n FROM source")[0].integer("n");
        EXPECT_GE(copied, 50);
        // An odd count would mean the copy caught one of a transaction's two inserts without the
        // other.
        EXPECT_EQ(copied % 2, 0);
    }
    stop = true;
    writer.join();
}

// A picture deleted from disk before the backup is counted as missing, not copied. The restore
// reports the same counts, one picture and one missing.
TEST_F(MemoryBackupTest, APictureGoneBeforeTheCopyIsCountedMissing) {
    int64_t id = session(2);
    FileSystem::remove(store.visualURL(store.visualFrames(id)[0]));
    auto result = MemoryBackup::backup(store, folder);
    EXPECT_EQ(result.pictures, 1);
    EXPECT_EQ(result.missingPictures, 1);
    auto restored = MemoryBackup::restore(store, folder);
    EXPECT_EQ(restored.pictures, 1);
    EXPECT_EQ(restored.missingPictures, 1);
}

// The single-file backups earlier versions wrote: the database and "<file>-Visual".
TEST_F(MemoryBackupTest, EarlierSingleFileBackupsAreReadThroughTheSameChecks) {
    addSource(1);
    int64_t id = session(1);
    std::string file = elsewhere.file("2026.sqlite");
    // The older format: the database written as one file, with its pictures in a folder named
    // after it plus "-Visual".
    store.db.backupTo(file);
    FolderTree::copy(visual(), file + "-Visual");
    Strings before = files();
    store.deleteSource(1);
    store.clearVisualMemory();
    auto result = MemoryBackup::restore(store, file);
    EXPECT_EQ(result.pictures, 1);
    EXPECT_EQ(sources(), (std::vector<int64_t>{1}));
    // The pictures on disk match those before the deletion.
    EXPECT_EQ(files(), before);

    // A link in its picture folder is refused, whatever it points at.
    std::string picture = file + "-Visual/" + std::to_string(id) + "/" + store.visualFrames(id)[0].file;
    FileSystem::remove(picture);
    std::string secret = elsewhere.file("secret");
    FileSystem::writeAtomically(secret, "\xFF\xD8\xFF");
    // The picture in the older format's folder becomes a link to an outside file that starts like
    // a JPEG.
    ASSERT_EQ(::symlink(secret.c_str(), picture.c_str()), 0);
    auto live = snapshot(tmp.path());
    EXPECT_THROW(MemoryBackup::restore(store, file), MemoryBackup::Refusal);
    EXPECT_EQ(snapshot(tmp.path()), live);
    // And so is a copy with an extra trigger.
    {
        SQLiteDB copy(file);
        // DELETE journal mode leaves the copy as one file again after the trigger is added.
        copy.exec("CREATE TRIGGER keep AFTER DELETE ON chunk BEGIN SELECT 1; END; PRAGMA journal_mode = DELETE;");
    }
    EXPECT_THROW(MemoryBackup::restore(store, file), MemoryBackup::Refusal);
    EXPECT_EQ(snapshot(tmp.path()), live);
}

// A backup made before an upgrade: its memory is brought to this version as it is
// restored, and what it held is found again; the backup itself is left as it was.
TEST_F(MemoryBackupTest, ABackupOfAnEarlierVersionIsUpgradedAsItIsRestored) {
    std::string file = elsewhere.file("before-the-upgrade.sqlite");
    {
        SQLiteDB old(file);
        Schema::buildVersion(old, Schema::currentVersion - 1);
        old.exec("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES (7, 'k', "
                 "'video', 'https://www.youtube.com/watch?v=abcdefghijk', 'T', 'https://www.youtube.com', 1, 2);"
                 "INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) "
                 "VALUES (9, 7, 'metadata', 'an old remembered title', 'title', 1, 'h');"
                 "PRAGMA journal_mode = DELETE;");
    }
    // The file's bytes before the restore, compared afterwards to show the upgrade did not write
    // to the backup.
    const std::string bytes = *FileSystem::read(file);
    addSource(1);
    MemoryBackup::restore(store, file);
    EXPECT_EQ(sources(), (std::vector<int64_t>{7}));
    EXPECT_EQ(Schema::version(store.db), Schema::currentVersion);
    EXPECT_EQ(store.searchChunks("remembered", 5).size(), 1u);
    EXPECT_EQ(FileSystem::read(file), bytes);
    EXPECT_EQ(*FolderTree::names(elsewhere.path()), (Strings{"before-the-upgrade.sqlite"}));
}

// failOn makes the INSERT into visual_frame fail inside the restore's transaction. The database
// error comes out as DBError, not Refusal. Sources, pictures, frame rows and epoch stay as they
// were, and the staging folder is removed.
TEST_F(MemoryBackupTest, ARestoreFailingInsideItsTransactionChangesNothing) {
    addSource(1);
    session(1);
    MemoryBackup::backup(store, folder);
    addSource(2);
    session(2);
    Strings pictures = files();
    int64_t epoch = store.state().epoch;
    failOn("INSERT", "visual_frame");
    EXPECT_THROW(MemoryBackup::restore(store, folder), SQLiteDB::DBError);
    EXPECT_EQ(sources(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(files(), pictures);
    EXPECT_EQ(rows(), pictures);
    EXPECT_EQ(store.state().epoch, epoch);
    EXPECT_FALSE(FileSystem::exists(RestoreJournal::stagingFolder(store.db.path())));
}

// Each state a restore killed half-way can leave, and what the next opening makes of it.
TEST_F(MemoryBackupTest, TheNextOpeningFinishesOrUndoesAHalfDoneRestore) {
    // The staging folder holds the new side files under files/, the new pictures under Visual and
    // the set-aside old pictures under Visual-old.
    std::string staging = RestoreJournal::stagingFolder(store.db.path());
    std::string oldPictures = test::tinyJpeg(1);
    std::string newPictures = test::tinyJpeg(2);
    struct Case {
        const char* name;
        // journal: whether a journal naming restore "r1" is written. committed: whether meta holds
        // restore_id "r1", which means the database content was replaced.
        bool journal;
        bool committed;
        const char* visualHolds; // "old", "new" or "" (missing)
        bool stagedVisual;       // the new pictures still staged
        bool oldVisual;          // the old pictures set aside
        const char* expected;    // what Visual holds afterwards
        bool boardMoved;
    };
    // Before the commit marker, the next opening undoes the restore: old pictures are put back and
    // the board stays "old". Once meta holds the journal's restore id, it finishes the restore:
    // new pictures stay and the staged board is moved in. In both cases the staging folder is
    // removed.
    const Case cases[] = {
        {"killed while staging", false, false, "old", true, false, "old", false},
        {"journal written", true, false, "old", true, false, "old", false},
        {"old pictures set aside", true, false, "", true, true, "old", false},
        {"pictures swapped, content not", true, false, "new", false, true, "old", false},
        {"content committed, pictures swapped", true, true, "new", false, true, "new", true},
        {"content committed, files partly moved", true, true, "new", false, false, "new", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderTree::removeAll(visual());
        FolderTree::removeAll(staging);
        FileSystem::writeAtomically(tmp.file("board.json"), "old");
        // Clears the commit marker left by an earlier case, so only cases marked committed hold
        // it.
        store.db.run("DELETE FROM meta WHERE key = 'restore_id'");
        auto put = [&](const std::string& at, const std::string& bytes) {
            FileSystem::makeFolders(at + "/1", 0700);
            FileSystem::writeAtomically(at + "/1/000001.jpg", bytes);
        };
        FileSystem::makeFolders(staging + "/files", 0700);
        FileSystem::writeAtomically(staging + "/files/board.json", "new");
        if (std::string(c.visualHolds) == "old") {
            put(visual(), oldPictures);
        } else if (std::string(c.visualHolds) == "new") {
            put(visual(), newPictures);
        }
        if (c.stagedVisual) {
            put(staging + "/Visual", newPictures);
        }
        if (c.oldVisual) {
            put(staging + "/Visual-old", oldPictures);
        }
        if (c.journal) {
            // The journal names restore "r1" and the one file move from staging to the live board.
            RestoreJournal::write(store.db.path(), {"r1", {{staging + "/files/board.json", tmp.file("board.json")}}});
        }
        if (c.committed) {
            store.db.run("INSERT OR REPLACE INTO meta(key, value) VALUES ('restore_id', 'r1')");
        }
        // Opening a new store on the same database runs the recovery under test.
        MemoryStore next(tmp.file("Memory.sqlite"));
        EXPECT_FALSE(FileSystem::exists(staging));
        EXPECT_EQ(FileSystem::read(visual() + "/1/000001.jpg"),
                  std::string(c.expected) == "old" ? oldPictures : newPictures);
        EXPECT_EQ(FileSystem::read(tmp.file("board.json")), c.boardMoved ? "new" : "old");
    }
    // Nothing is touched while a restore holds the lock.
    FileSystem::makeFolders(staging, 0700);
    {
        // While this lock is held, opening the store leaves the staging folder alone.
        Fd held = RestoreJournal::lock(store.db.path(), true);
        MemoryStore during(tmp.file("Memory.sqlite"));
        EXPECT_TRUE(FileSystem::exists(staging));
    }
    // Once the lock is released, the next opening clears the staging folder.
    MemoryStore after(tmp.file("Memory.sqlite"));
    EXPECT_FALSE(FileSystem::exists(staging));
}

} // namespace
} // namespace brell
