// brell memory backup and restore end to end: one folder with everything the user
// would miss, restore keeping the user's present choices and refusing the live memory,
// and a crash loop that kills restore and backup with SIGKILL while a companion host
// stores events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "BrellMemory/db/MemoryBackup.h"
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

// Every file in the data folder with its digest, SQLite's shared memory and log and the
// lock files aside: what a refused restore must leave byte for byte.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& f : FolderTree::regularFiles(folder).value_or(Strings{})) {
        if (f.ends_with("-shm") || f.ends_with("-wal") || f.ends_with(".lock")) {
            continue;
        }
        out[f] = Digest::sha256Hex(*FileSystem::read(folder + f));
    }
    return out;
}

uint64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Copies the backup folder `from` to `to`, file by file.
void copyFolder(const std::string& from, const std::string& to) {
    for (const auto& f : FolderTree::regularFiles(from).value_or(Strings{})) {
        FileSystem::writeAtomically(to + f, *FileSystem::read(from + f));
    }
}

// Rewrites the manifest of `folder` to list its files as they are now; the files in
// `unread` (sparse giants) are listed with their size and a digest never checked.
void reseal(const std::string& folder, const std::set<std::string>& unread = {}) {
    Json manifest = *JsonText::parse(*FileSystem::read(folder + "/manifest.json"));
    Json files = Json::array();
    for (const auto& f : FolderTree::regularFiles(folder).value_or(Strings{})) {
        std::string path = f.substr(1);
        if (path == "manifest.json") {
            continue;
        }
        if (unread.contains(path)) {
            files.push_back({{"path", path}, {"size", sizeOf(folder + f)}, {"sha256", std::string(64, '0')}});
            continue;
        }
        std::string bytes = *FileSystem::read(folder + f);
        files.push_back({{"path", path}, {"size", bytes.size()}, {"sha256", Digest::sha256Hex(bytes)}});
    }
    manifest["files"] = files;
    FileSystem::writeAtomically(folder + "/manifest.json", manifest.dump(2));
}

// Runs `sql` on the database of the backup folder `folder`, leaving it one file.
void changeDatabase(const std::string& folder, const std::string& sql) {
    {
        SQLiteDB copy(folder + "/Memory.sqlite");
        copy.exec(sql);
        copy.exec("PRAGMA journal_mode = DELETE");
    }
    reseal(folder);
}

void makeSparse(const std::string& path, uint64_t size) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// A video watched through the companion, as rows of the copy: `played` is its played
// range, `wall` its viewing time.
std::string watchedRows(const std::string& played, const std::string& wall) {
    return "INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen) VALUES ('youtube:hostile0001', "
           "'video', 'https://www.youtube.com/watch?v=hostile0001', 'Hostile', 'https://www.youtube.com', 1.7e9, "
           "1.7e9); INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES ('s1', "
           "last_insert_rowid(), " +
           wall + ", 1.7e9, 1.7e9); INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES ('s1', 'played', " +
           played + ");";
}

// A table of backups that would break the memory. Each is refused with one sentence, the
// live folder byte for byte as it was, and nothing left behind; the giants are refused by
// their size, without being read. The last row, the same copy with sound values, is
// restored.
TEST_F(BackupRestoreTest, AHostileBackupIsRefusedAndTheLiveFolderStaysByteIdentical) {
    ok({"memory", "on"});
    addPicture(8);
    ok({"board", "add-quote", "--text", "kept on the live board", "--url", "https://now.example.com/"});
    ok({"share", "on"});
    std::string good = outside.file("Good");
    ok({"memory", "backup", good});
    addPicture(9);
    ok({"memory", "status"});
    FileSystem::remove(data + "/assistant-access.json"); // this computer never saved a sharing choice
    const auto live = filesIn(data);
    const uint64_t free = [&] {
        struct statvfs fs {};
        ::statvfs(data.c_str(), &fs);
        return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }();
    const std::string picture = [&] {
        for (const auto& f : FolderTree::regularFiles(good).value_or(Strings{})) {
            if (f.starts_with("/Visual/")) {
                return f.substr(1);
            }
        }
        return std::string();
    }();
    ASSERT_FALSE(picture.empty());

    struct Case {
        std::string name;
        std::function<void(const std::string&)> spoil;
        std::string says; // a part of the sentence
    };
    const uint64_t giant = 4ull << 30;
    const std::vector<Case> cases = {
        {"id counter emptied", [](const std::string& f) { changeDatabase(f, "DELETE FROM sqlite_sequence"); },
         "holds an id counter (sqlite_sequence) behind the largest id of visual_"},
        {"id counter at the 64-bit limit",
         [](const std::string& f) { changeDatabase(f, "UPDATE sqlite_sequence SET seq = 9223372036854775807"); },
         "holds an id counter near the 64-bit limit for visual_"},
        {"played range at the 64-bit limits",
         [](const std::string& f) { changeDatabase(f, watchedRows("0, 9223372036854775807", "1000")); },
         "holds a played range outside what the companion reports (0 to 24 hours)"},
        {"played range below zero",
         [](const std::string& f) { changeDatabase(f, watchedRows("-9223372036854775808, 10", "1000")); },
         "holds a played range outside what the companion reports (0 to 24 hours)"},
        {"viewing time past a day",
         [](const std::string& f) { changeDatabase(f, watchedRows("0, 1000", "9223372036854775807")); },
         "holds a viewing time outside 0 to 24 hours"},
        {"board that is no board",
         [](const std::string& f) {
             FileSystem::writeAtomically(f + "/board.json", R"({"version":1,"cards":5})");
             reseal(f);
         },
         "is damaged: board.json is not a board brell can read"},
        {"board that is no JSON",
         [](const std::string& f) {
             FileSystem::writeAtomically(f + "/board.json", "{\"version\":1,\"cards\":[");
             reseal(f);
         },
         "is damaged: board.json is not a JSON object"},
        {"sharing switches of the wrong types",
         [](const std::string& f) {
             FileSystem::writeAtomically(f + "/assistant-access.json", R"({"enabled":"yes","lanes":7})");
             reseal(f);
         },
         "is damaged: assistant-access.json does not hold sharing switches brell can read"},
        {"settings with an AI choice that is no text",
         [](const std::string& f) {
             FileSystem::writeAtomically(f + "/settings.json", R"({"aiProvider":5})");
             reseal(f);
         },
         "is damaged: settings.json holds an aiProvider that is not text"},
        {"a 4 GiB sparse picture",
         [&](const std::string& f) {
             makeSparse(f + "/" + picture, giant);
             reseal(f, {picture});
         },
         "holds a picture " + picture + " larger than 16 MB, more than brell ever keeps"},
        {"a 4 GiB sparse board",
         [&](const std::string& f) {
             makeSparse(f + "/board.json", giant);
             reseal(f, {"board.json"});
         },
         "holds a board.json larger than 16 MB, more than brell ever writes"},
        {"a database longer than its manifest says",
         [](const std::string& f) { makeSparse(f + "/Memory.sqlite", sizeOf(f + "/Memory.sqlite") + 1); },
         "is damaged: Memory.sqlite does not match its manifest"},
        {"a copy larger than the free space",
         [&](const std::string& f) {
             makeSparse(f + "/Memory.sqlite", free + (1ull << 30));
             reseal(f, {"Memory.sqlite"});
         },
         "of free space (the copy and a safety backup of the present memory), but " + data + " has "},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = outside.file("Hostile" + std::to_string(++round));
        copyFolder(good, copy);
        c.spoil(copy);
        test::ProcessOptions options;
        options.args = {"memory", "restore", copy, "--yes"};
        options.setEnv = env();
        auto r = test::run(test::binary("brell"), options);
        EXPECT_EQ(r.exitStatus, 1) << r.out;
        EXPECT_TRUE(r.err.starts_with("brell: " + copy + " ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("; nothing was changed.\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(r.peakMemoryKB, 400 * 1024) << "the copy was read, not measured";
        EXPECT_EQ(filesIn(data), live);
        EXPECT_EQ(hidden(data), Strings{});
        FolderTree::removeAll(copy);
    }
    std::printf("[ hostile backups ] %d cases refused, the live folder unchanged after each\n", round);

    // The sound copy, with a video watched within the day, is restored; the sharing choice
    // this computer never saved stays unsaved, though the copy had sharing on.
    std::string sound = outside.file("Sound");
    copyFolder(good, sound);
    changeDatabase(sound, watchedRows("0, 1000", "1000"));
    auto r = brell({"memory", "restore", sound, "--yes"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(FileSystem::exists(data + "/assistant-access.json"));
    auto seen = brell({"seen", "https://www.youtube.com/watch?v=hostile0001", "--json"});
    EXPECT_EQ(seen.exitStatus, 0) << seen.err;
}

// A video event of a busy companion: a video id of eleven characters, as the host takes.
std::string busyEvent(unsigned n, int64_t epoch) {
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", 0xb5500000u, n);
    char video[12];
    std::snprintf(video, sizeof video, "busy%07u", n % 10000000);
    Json message = {{"version", 1},
                    {"type", "ingest"},
                    {"eventId", id},
                    {"captureEpoch", epoch},
                    {"observedAt", ISODate::format(static_cast<double>(std::time(nullptr)))},
                    {"kind", "video.session_delta"},
                    {"source",
                     {{"id", std::string("youtube:") + video},
                      {"url", std::string("https://www.youtube.com/watch?v=") + video},
                      {"title", std::string("Busy ") + video}}},
                    {"payload",
                     {{"sessionId", std::string(id).replace(0, 4, "5e55")},
                      {"activeWallMs", 60000},
                      {"playedWallMs", 70000},
                      {"rangesMs", {{0, 1000}}},
                      {"playedRangesMs", {{0, 1500}}}}}};
    return test::frame(message.dump());
}

// Restores one after another while the companion host stores events and two brell
// processes change the board and the approved sites: the copy is staged and checked
// before the memory is locked, so every writer waits for the short switch and none
// fails. Events captured before a restore are answered "stale_epoch", as they must be;
// the host never answers "retry" and no command fails.
TEST_F(BackupRestoreTest, WritersBesideARestoreWaitAndNoneFails) {
    ::signal(SIGPIPE, SIG_IGN);
    constexpr int restores = 5;
    ok({"memory", "on"});
    ok({"memory", "youtube", "on"});
    addPicture(10);
    ok({"board", "add-quote", "--text", "saved before the backup", "--url", "https://then.example.com/"});
    std::string good = outside.file("Good");
    ok({"memory", "backup", good});

    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, stale{0}, hostFailures{0}, quotes{0}, approvals{0}, commandFailures{0};
    std::mutex failuresLock;
    Strings failures;
    auto failed = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(failuresLock);
        failures.push_back(what);
    };
    std::thread host([&] {
        test::ProcessOptions options;
        options.args = {companionOrigin};
        options.setEnv = env();
        test::Subprocess process(test::binary("brell-memory-host"), options);
        int64_t captureEpoch = epoch();
        for (unsigned n = 0; !stop; ++n) {
            if (!process.write(busyEvent(n, captureEpoch), std::chrono::seconds(60))) {
                failed("the host stopped reading");
                ++hostFailures;
                return;
            }
            auto body = process.readFrame(std::chrono::seconds(60));
            auto reply = body ? JsonText::parse(*body) : std::nullopt;
            if (!reply) {
                failed("the host did not answer");
                ++hostFailures;
                return;
            }
            std::string status = JsonText::string(JsonText::member(*reply, "status")).value_or("");
            if (status == "accepted") {
                ++accepted;
            } else if (status == "stale_epoch") {
                ++stale;
                captureEpoch = JsonText::integer(JsonText::member(*reply, "captureEpoch")).value_or(captureEpoch);
            } else {
                failed("the host answered " + reply->dump());
                ++hostFailures;
            }
        }
        process.closeInput();
        process.wait(std::chrono::seconds(30));
    });
    auto writer = [&](const std::function<Strings(int)>& command, std::atomic<int>& done) {
        return std::thread([&, command] {
            for (int n = 0; !stop; ++n) {
                auto r = brell(command(n));
                if (r.exitStatus == 0) {
                    ++done;
                } else {
                    ++commandFailures;
                    failed(r.err);
                }
            }
        });
    };
    std::thread board = writer(
        [](int n) {
            return Strings{"board",  "add-quote",
                           "--text", "quote " + std::to_string(n),
                           "--url",  "https://busy.example.com/" + std::to_string(n)};
        },
        quotes);
    std::thread sites = writer(
        [](int n) {
            return Strings{"origins", "approve", "https://site" + std::to_string(n) + ".example.com"};
        },
        approvals);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int restored = 0;
    for (int k = 0; k < restores; ++k) {
        auto r = brell({"memory", "restore", good, "--yes"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        restored += r.exitStatus == 0 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    host.join();
    board.join();
    sites.join();
    std::printf("[ busy restore ] %d restores beside the host (%d events accepted, %d stale after a restore), %d "
                "quotes saved and %d sites approved: %d writer failures\n",
                restored, accepted.load(), stale.load(), quotes.load(), approvals.load(),
                hostFailures.load() + commandFailures.load());
    EXPECT_EQ(restored, restores);
    EXPECT_EQ(hostFailures.load() + commandFailures.load(), 0) << (failures.empty() ? "" : failures.front());
    EXPECT_GT(accepted.load(), 0);
    EXPECT_GT(quotes.load(), 0);
    EXPECT_GT(approvals.load(), 0);
    EXPECT_EQ(FolderTree::names(data + "/Backups").value_or(Strings{}).size(), 3u) << "only the last 3 are kept";
    EXPECT_EQ(hidden(data), Strings{});
}

// Forgetting reaches the safety copies: restores keep the last three, brell doctor counts
// them, every way of forgetting says that they may still hold the text and how to remove
// them, and brell memory backups lists and prunes them. A backup is never written from a
// memory whose files a restore would refuse.
TEST_F(BackupRestoreTest, SafetyCopiesArePrunedListedAndNamedWhenForgetting) {
    ok({"memory", "on"});
    std::string good = outside.file("Good");
    ok({"memory", "backup", good});
    const std::string note = "safety cop";
    EXPECT_EQ(ok({"memory", "purge"}).find(note), std::string::npos) << "no copies yet, nothing to say";
    for (int k = 0; k < 5; ++k) {
        ok({"memory", "restore", good, "--yes"});
    }
    std::string listing = ok({"memory", "backups"});
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 4) << listing; // three copies and a sentence
    EXPECT_NE(listing.find("brell keeps the last 3. Remove them with: brell memory backups --prune"), std::string::npos)
        << listing;
    Json doctor = *JsonText::parse(ok({"doctor", "--json"}));
    EXPECT_EQ(doctor["memory"]["safetyCopies"]["copies"].size(), 3u);
    EXPECT_EQ(doctor["memory"]["safetyCopies"]["kept"], 3);
    EXPECT_NE(ok({"doctor"}).find("3 safety copies of replaced memories in " + data + "/Backups"), std::string::npos);

    const std::string says = "The 3 safety copies in " + data +
                             "/Backups that restores kept may still hold it: list them with brell memory backups, "
                             "remove them with brell memory backups --prune.\n";
    for (const Strings& forget : {Strings{"memory", "purge"}, Strings{"memory", "clear", "--yes"}}) {
        SCOPED_TRACE(forget[1]);
        std::string out = ok(forget);
        EXPECT_TRUE(out.ends_with(says)) << out;
    }
    std::string video = "https://www.youtube.com/watch?v=abcdefghijk";
    FileSystem::writeAtomically(outside.file("talk.vtt"), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nTides.\n");
    ok({"import", "transcript", outside.file("talk.vtt"), "--video", video});
    std::string deleted = ok({"sources", "delete", "1"});
    EXPECT_TRUE(deleted.ends_with(says)) << deleted;

    EXPECT_EQ(ok({"memory", "backups", "--prune"}), "Removed 3 safety copies from " + data + "/Backups.\n");
    EXPECT_EQ(ok({"memory", "backups"}), "No safety copies in " + data + "/Backups.\n");
    EXPECT_EQ(ok({"memory", "clear", "--yes"}).find(note), std::string::npos);

    // A board brell cannot read would make a backup restore refuses: none is written.
    FileSystem::writeAtomically(data + "/board.json", "{\"cards\": 5}");
    auto r = brell({"memory", "backup", outside.file("Unreadable")});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "brell: board.json is not a board brell can read, so a backup of it could not be restored: "
                     "repair or move aside " +
                         data + "/board.json and back up again; no backup was written.\n");
    EXPECT_FALSE(FileSystem::exists(outside.file("Unreadable")));
    EXPECT_EQ(hidden(outside.path()), Strings{});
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
