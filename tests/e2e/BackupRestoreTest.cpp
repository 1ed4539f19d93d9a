// brell memory backup and restore end to end: one folder with everything the user
// would miss, restore keeping the user's present choices and refusing the live memory,
// and a crash loop that kills restore and backup with SIGKILL while a companion host
// stores events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <thread>

#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/visual/TinyJpeg.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "support/Subprocess.h"
#include "support/TestSupport.h"
#include "util/Digest.h"
#include "util/ISODate.h"
#include "util/Json.h"

namespace brell {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

using test::companionOrigin;

class BackupRestoreTest : public ::testing::Test {
protected:
    test::TempFolder home;
    test::TempFolder outside; // where the backups go
    std::string data = home.file("data/BRELL");
    std::string db = data + "/Memory.sqlite";

    std::map<std::string, std::string> env() const {
        return {
            {"HOME", home.path()},   {"XDG_DATA_HOME", home.file("data")},  {"XDG_CONFIG_HOME", home.file("config")},
            {"BRELL_MEMORY_DB", db}, {"BRELL_BOARD", data + "/board.json"}, {"TZ", "UTC"}};
    }
    test::ProcessResult brell(const Strings& args) { return test::brell(args, env()); }
    std::string ok(const Strings& args) {
        auto r = brell(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }
    std::string addPicture(uint8_t variant) {
        std::string session = ok({"visual", "start", "--app-id", "org.blender", "--app-name", "Blender"});
        session.pop_back();
        FileSystem::writeAtomically(home.file("shot.jpg"), test::tinyJpeg(variant));
        ok({"visual", "add", session, home.file("shot.jpg")});
        return session;
    }
    std::set<std::string> column(const std::string& sql) {
        std::set<std::string> out;
        for (const auto& row : SQLiteDB::queryFile(db, sql)) {
            out.insert(row.text("v"));
        }
        return out;
    }
    int64_t epoch() { return SQLiteDB::queryFile(db, "SELECT epoch FROM consent")[0].integer("epoch"); }
    // "session/file" of every picture row, and of every picture on disk.
    std::set<std::string> pictureRows() { return column("SELECT session_id || '/' || file AS v FROM visual_frame"); }
    std::set<std::string> pictureFiles() {
        auto files = FolderTree::regularFiles(data + "/Visual").value_or(Strings{});
        std::set<std::string> out;
        for (const auto& f : files) {
            out.insert(f.substr(1));
        }
        return out;
    }
    // Hidden entries in `folder`: what an interrupted backup or restore would leave.
    static Strings hidden(const std::string& folder) {
        Strings out;
        for (const auto& name : FolderTree::names(folder).value_or(Strings{})) {
            if (name.starts_with(".")) {
                out.push_back(name);
            }
        }
        return out;
    }
};

TEST_F(BackupRestoreTest, ABackupCarriesTheBoardAndSettingsAndARestoreKeepsThePresentChoices) {
    ok({"memory", "on"});
    ok({"origins", "approve", "https://then.example.com"});
    addPicture(3);
    ok({"board", "add-quote", "--text", "the quote I saved by hand", "--url", "https://then.example.com/"});
    const std::string savedBoard = *FileSystem::read(data + "/board.json");
    FileSystem::writeAtomically(data + "/settings.json", R"({"aiProvider":"ollama","lastLane":"Evidence"})");
    std::string backup = outside.file("Holiday");
    FileSystem::makeFolders(outside.file("Holiday-Visual")); // the user's own, never touched
    EXPECT_EQ(ok({"memory", "backup", backup}),
              "Backed up the memory to " + backup + ", with 1 picture, board.json and settings.json.\n");
    EXPECT_TRUE(FileSystem::exists(backup + "/manifest.json"));
    EXPECT_TRUE(FileSystem::isFolder(outside.file("Holiday-Visual")));

    // Later: the board emptied, memory switched off, another site approved, another AI.
    FileSystem::writeAtomically(data + "/board.json", R"({"version":1,"cards":[]})");
    FileSystem::writeAtomically(data + "/settings.json", R"({"aiProvider":"openai","lastLane":"Ideas"})");
    ok({"memory", "off"});
    ok({"origins", "approve", "https://now.example.com"});
    ok({"memory", "clear", "--yes"});
    int64_t before = epoch();

    auto unconfirmed = brell({"memory", "restore", backup});
    EXPECT_EQ(unconfirmed.exitStatus, 1);
    EXPECT_EQ(unconfirmed.err, "brell: brell memory restore replaces everything memory keeps with the backup; confirm "
                               "with --yes when not on a terminal.\n");
    std::string out = ok({"memory", "restore", backup, "--yes"});
    auto safety = FolderTree::names(data + "/Backups").value_or(Strings{});
    ASSERT_EQ(safety.size(), 1u);
    EXPECT_EQ(out, "Restored the memory from " + backup +
                       ", with 1 picture, board.json and settings.json.\nKept as they are now: your memory switches, "
                       "approved sites, screen exclusions and AI choice.\nThe memory it replaced is saved in " +
                       data + "/Backups/" + safety[0] +
                       "; brell keeps the last 3 such copies (list them with: brell memory backups).\n");
    EXPECT_EQ(FileSystem::read(data + "/board.json"), savedBoard);
    Json settings = *JsonText::parse(*FileSystem::read(data + "/settings.json"));
    EXPECT_EQ(settings["lastLane"], "Evidence");
    EXPECT_EQ(settings["aiProvider"], "openai");
    Json status = *JsonText::parse(ok({"memory", "status", "--json"}));
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["origins"].size(), 2u);
    EXPECT_EQ(status["epoch"], before + 1);
    EXPECT_EQ(pictureRows(), pictureFiles());
    EXPECT_EQ(pictureRows().size(), 1u);
    EXPECT_TRUE(hidden(data).empty());

    // The safety backup is a backup like any other.
    ok({"memory", "restore", data + "/Backups/" + safety[0], "--yes"});
    EXPECT_EQ(FileSystem::read(data + "/board.json"), R"({"version":1,"cards":[]})");
    EXPECT_TRUE(pictureRows().empty());
    EXPECT_TRUE(pictureFiles().empty());

    auto help = ok({"help", "backup"});
    EXPECT_NE(help.find("How do I back up and restore everything?"), std::string::npos) << help;
}

TEST_F(BackupRestoreTest, TheLiveMemoryIsRefusedAndKeepsItsPictures) {
    addPicture(4);
    auto before = pictureFiles();
    ASSERT_EQ(before.size(), 1u);
    for (const std::string& path : {db, data + "/Visual", data}) {
        SCOPED_TRACE(path);
        auto r = brell({"memory", "restore", path, "--yes"});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "brell: " + path + " is part of the live memory in " + data +
                             "; restore a backup kept outside that folder. Nothing was changed.\n");
        EXPECT_EQ(pictureFiles(), before);
        EXPECT_EQ(pictureRows(), before);
    }
    // A bare copy of the database is no backup of its pictures: refused, the pictures stay.
    std::string copy = outside.file("copy.sqlite");
    ok({"memory", "backup", outside.file("full")});
    FileSystem::writeAtomically(copy, *FileSystem::read(outside.file("full/Memory.sqlite")));
    auto r = brell({"memory", "restore", copy, "--yes"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "brell: " + copy + " has no picture folder " + copy +
                         "-Visual for its 1 picture; nothing was changed.\n");
    EXPECT_EQ(pictureFiles(), before);
    EXPECT_EQ(pictureRows(), before);
}

// The video id of event `n` of a round.
std::string videoID(unsigned round, unsigned n) {
    char video[12];
    std::snprintf(video, sizeof video, "r%02un%06u", round % 100, n % 1000000);
    return video;
}

// A small video event of the companion, captured under `epoch`.
std::string videoEvent(unsigned round, unsigned n, int64_t epoch) {
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", 0xbac0000u + round, n);
    std::string video = videoID(round, n);
    Json message = {{"version", 1},
                    {"type", "ingest"},
                    {"eventId", id},
                    {"captureEpoch", epoch},
                    {"observedAt", ISODate::format(static_cast<double>(std::time(nullptr)))},
                    {"kind", "video.session_delta"},
                    {"source",
                     {{"id", "youtube:" + video},
                      {"url", "https://www.youtube.com/watch?v=" + video},
                      {"title", "Crash " + video}}},
                    {"payload",
                     {{"sessionId", std::string(id).replace(0, 4, "5e55")},
                      {"activeWallMs", 60000},
                      {"playedWallMs", 70000},
                      {"rangesMs", {{0, 1000}}},
                      {"playedRangesMs", {{0, 1500}}}}}};
    return test::frame(message.dump());
}

// Whether the backup folder at `folder` is whole: every file its manifest lists, with
// its digest, and nothing else.
bool whole(const std::string& folder) {
    auto text = FileSystem::read(folder + "/manifest.json");
    auto manifest = text ? JsonText::parse(*text) : std::nullopt;
    if (!manifest) {
        return false;
    }
    std::set<std::string> listed = {"/manifest.json"};
    for (const auto& f : (*manifest)["files"]) {
        std::string path = f["path"];
        auto bytes = FileSystem::read(folder + "/" + path);
        if (!bytes || Digest::sha256Hex(*bytes) != f["sha256"]) {
            return false;
        }
        listed.insert("/" + path);
    }
    auto files = FolderTree::regularFiles(folder).value_or(Strings{});
    return std::set<std::string>(files.begin(), files.end()) == listed;
}

// SIGKILL at random moments of `brell memory restore` (four rounds in five) and of
// `brell memory backup` (the fifth) while a companion host stores events captured under
// the epoch the round began with. After the next command:
//  - the epoch never went down, and rose exactly when the restore took effect;
//  - no staging folder and nothing hidden is left in the data folder, in Backups or
//    beside a backup;
//  - the memory is sound and is the old one (what it held, plus only this round's
//    events) or the restored one (exactly the backup's sources: no event captured under
//    an epoch from before the restore was stored after it);
//  - every picture row has its file and every file its row;
//  - a backup folder that exists is whole.
TEST_F(BackupRestoreTest, KillingRestoreAndBackupAtRandomLosesNothing) {
    ::signal(SIGPIPE, SIG_IGN);
    constexpr int rounds = 50;
    const auto timeLimit = std::chrono::seconds(480); // within ctest's 600 s per test
    ok({"memory", "on"});
    ok({"memory", "youtube", "on"});
    addPicture(5);
    addPicture(6);
    FileSystem::writeAtomically(data + "/board.json", R"({"version":1,"cards":[]})");
    std::string backup = outside.file("Backup");
    std::string other = outside.file("Other"); // what the killed backups write
    ok({"memory", "backup", backup});
    const std::set<std::string> backupSources = column("SELECT key AS v FROM source");
    const std::set<std::string> backupPictures = pictureRows();
    ASSERT_EQ(backupPictures.size(), 2u);
    addPicture(7); // the memory moves on from the backup

    // How long a whole restore takes here, to spread the kills over it.
    auto started = SteadyClock::now();
    ok({"memory", "restore", backup, "--yes"});
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);

    std::mt19937 random(20261213);
    int round = 0;
    int restoredRounds = 0;
    int oldRounds = 0;
    int backupRounds = 0;
    int killed = 0; // rounds whose command was killed before it ended by itself
    auto begin = SteadyClock::now();
    for (; round < rounds && SteadyClock::now() - begin < timeLimit; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t epochBefore = epoch();
        const auto sourcesBefore = column("SELECT key AS v FROM source");
        const bool killBackup = round % 5 == 4;

        test::ProcessOptions hostOptions;
        hostOptions.args = {companionOrigin};
        hostOptions.setEnv = env();
        std::atomic<bool> stop{false};
        std::set<std::string> sent;
        std::mutex sentLock;
        std::thread feeder([&] {
            test::Subprocess host(test::binary("brell-memory-host"), hostOptions);
            for (int n = 0; !stop && n < 100000; ++n) {
                std::string event = videoEvent(static_cast<unsigned>(round), static_cast<unsigned>(n), epochBefore);
                {
                    std::lock_guard<std::mutex> lock(sentLock);
                    sent.insert("youtube:" + videoID(static_cast<unsigned>(round), static_cast<unsigned>(n)));
                }
                if (!host.write(event, std::chrono::seconds(20), true)) {
                    break;
                }
            }
            host.kill(SIGKILL);
            host.wait();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));

        test::ProcessOptions options;
        options.setEnv = env();
        options.args = killBackup ? Strings{"memory", "backup", other} : Strings{"memory", "restore", backup, "--yes"};
        {
            // Killed from a quarter of a whole run to twice one: the host competes for the
            // write lock meanwhile. A run that ends first tells how long one takes now.
            auto delay = took / 4 + std::chrono::milliseconds(random() % (took.count() * 7 / 4 + 20));
            auto launched = SteadyClock::now();
            test::Subprocess command(test::binary("brell"), options);
            if (command.wait(delay).timedOut) {
                ++killed;
            } else if (!killBackup) {
                took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - launched);
            }
        }
        stop = true;
        feeder.join();

        // The next command finishes or undoes whatever was left.
        ok({"memory", "status"});
        if (killBackup) {
            ++backupRounds;
            EXPECT_TRUE(!FileSystem::exists(other) || whole(other));
            ok({"memory", "backup", other});
            EXPECT_TRUE(whole(other));
            EXPECT_EQ(hidden(outside.path()), Strings{});
        }
        const int64_t epochAfter = epoch();
        EXPECT_GE(epochAfter, epochBefore);
        EXPECT_EQ(hidden(data), Strings{});
        EXPECT_EQ(hidden(data + "/Backups"), Strings{});
        EXPECT_EQ(SQLiteDB::queryFile(db, "PRAGMA integrity_check")[0].text("integrity_check"), "ok");
        EXPECT_EQ(pictureRows(), pictureFiles());
        const auto sourcesAfter = column("SELECT key AS v FROM source");
        if (epochAfter > epochBefore) {
            ++restoredRounds;
            EXPECT_FALSE(killBackup);
            EXPECT_EQ(sourcesAfter, backupSources);
            EXPECT_EQ(pictureRows(), backupPictures);
        } else {
            ++oldRounds;
            for (const auto& key : sourcesBefore) {
                EXPECT_TRUE(sourcesAfter.contains(key)) << key << " was lost";
            }
            std::lock_guard<std::mutex> lock(sentLock);
            for (const auto& key : sourcesAfter) {
                EXPECT_TRUE(sourcesBefore.contains(key) || sent.contains(key)) << key << " came from nowhere";
            }
        }
    }
    std::printf("[ crash loop ] %d rounds (%d killed mid-way): %d restored, %d left as they were, %d of them "
                "backups\n",
                round, killed, restoredRounds, oldRounds, backupRounds);
    EXPECT_EQ(round, rounds) << "the loop ran out of time";
    EXPECT_GT(restoredRounds, 0);
    EXPECT_GT(oldRounds, 0);
}

} // namespace
} // namespace brell
