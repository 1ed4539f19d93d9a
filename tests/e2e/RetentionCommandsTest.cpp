// The brell application's forgetting commands: retention, purge, clear, sources, and
// a backup put back.
#include <regex>

#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/visual/TinyJpeg.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// Every test works in its own test::AppHome: brell runs against that home, and the helpers below
// write to the same memory file directly.
class RetentionCommandsTest : public ::testing::Test {
protected:
    test::AppHome home;

    test::ProcessResult brell(std::vector<std::string> args, std::string input = "") {
        return home.brell(std::move(args), std::move(input));
    }
    // Fails the test on a nonzero exit but still returns standard output, so one failed command
    // does not stop the checks that follow.
    std::string ok(std::vector<std::string> args) {
        auto r = brell(std::move(args));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }
    // Writes straight into the memory, as the companion would have over time.
    void write(const std::string& sql, const SQLiteDB::Params& params = {}) {
        // The store exists only for this call, so the write is done before the next brell process
        // opens the same file.
        MemoryStore store(home.memoryPath());
        store.db.run(sql, params);
    }
    void addSource(int64_t id, double lastSeenDaysAgo) {
        // Both timestamps are set days back in seconds: 10 days gives now minus 864000. Every
        // source gets the same title, which is why the removal messages all name "Tides
        // explained".
        double at = static_cast<double>(std::time(nullptr)) - lastSeenDaysAgo * 86400;
        // The key includes the id, so each source added in one test has its own key.
        write("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
              "(?, ?, 'video', 'https://www.youtube.com/watch?v=abc', 'Tides explained', 'https://www.youtube.com', ?, "
              "?)",
              {Value(id), Value("youtube:v" + std::to_string(id)), Value(at), Value(at)});
    }
    int64_t count(const std::string& table) {
        MemoryStore store(home.memoryPath());
        // The table name is pasted into the SQL; only literal table names are passed.
        return store.db.one("SELECT count(*) AS n FROM " + table)->integer("n");
    }
};

TEST_F(RetentionCommandsTest, RetentionIsShownSetAndLimitedToThreeValuesOrForever) {
    // The default is 30 days, shown before anything is set.
    EXPECT_EQ(ok({"memory", "retention"}), "Memory keeps what it saw for 30 days.\n");
    addSource(1, 10);
    addSource(2, 1);
    // With 7 days, source 1 last seen 10 days ago goes and source 2 seen 1 day ago stays.
    EXPECT_EQ(ok({"memory", "retention", "7"}),
              "Memory now keeps what it saw for 7 days. Removed 1 source (\u201cTides explained\u201d).\n");
    EXPECT_EQ(ok({"memory", "retention"}), "Memory keeps what it saw for 7 days.\n");
    auto bad = brell({"memory", "retention", "14"});
    // A value outside 7, 30, 90 and forever exits with status 2 and leaves the setting at 7.
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_NE(bad.err.find("retention is 7, 30 or 90 days or forever, not 14"), std::string::npos) << bad.err;
    EXPECT_EQ(ok({"memory", "retention"}), "Memory keeps what it saw for 7 days.\n");

    // Under forever, even a source 400 days old survives both the switch and an explicit purge,
    // leaving sources 2 and 3.
    addSource(3, 400);
    EXPECT_EQ(ok({"memory", "retention", "forever"}),
              "Memory now keeps what it saw until you delete it. Nothing to remove: memory keeps what it saw until "
              "you delete it.\n");
    EXPECT_EQ(ok({"memory", "retention"}), "Memory keeps what it saw until you delete it.\n");
    Json status = Json::parse(ok({"memory", "status", "--json"}));
    // In JSON, forever is a null retentionDays plus keepsForever true, not a special number.
    EXPECT_TRUE(status["retentionDays"].is_null());
    EXPECT_EQ(status["keepsForever"], true);
    EXPECT_NE(ok({"memory", "status"}).find("  retention: forever\n"), std::string::npos);
    EXPECT_EQ(ok({"memory", "purge"}), "Nothing to remove: memory keeps what it saw until you delete it.\n");
    EXPECT_EQ(count("source"), 2);
}

TEST_F(RetentionCommandsTest, PurgeSaysWhatItRemovedAndOnlyCommandsThatWriteRunItDaily) {
    addSource(1, 40);
    // An event id with expires_at 1 is long past, so the purge removes it along with the
    // 40-day-old source.
    write("INSERT INTO ingested_event(event_id, expires_at) VALUES ('e', 1)");
    EXPECT_EQ(ok({"memory", "purge"}), "Removed 1 source (\u201cTides explained\u201d) and 1 expired event id.\n");
    EXPECT_EQ(ok({"memory", "purge"}), "Nothing to remove: memory holds nothing older than 30 days.\n");

    // A day later, commands that only read never forget anything.
    write("UPDATE meta SET value = '1000' WHERE key = 'last_purge'");
    addSource(2, 40);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"sources", "list"},
                                                                               {"sources"},
                                                                               {"search", "tides"},
                                                                               {"moments", "tides"},
                                                                               {"ask", "tides"},
                                                                               {"brief", "tides"},
                                                                               {"memory", "status"},
                                                                               {"doctor"}}) {
        SCOPED_TRACE(args[0]);
        auto r = brell(args);
        EXPECT_EQ(r.err.find("purge"), std::string::npos) << r.err;
        // Source 2 is 40 days old and still there after every read-only command: the count stays
        // 1.
        EXPECT_EQ(count("source"), 1);
    }
    // One that writes purges first and says what went, on standard error.
    auto on = brell({"memory", "on"});
    EXPECT_EQ(on.exitStatus, 0) << on.err;
    // The purge report goes to standard error, so the command's own output is unchanged.
    EXPECT_EQ(on.err, "brell: memory keeps what it saw for 30 days; the daily purge: Removed 1 source "
                      "(\u201cTides explained\u201d).\n");
    EXPECT_EQ(count("source"), 0);
    std::string doctor = ok({"doctor"});
    // Doctor shows the time of the last purge as day, short month name, four-digit year and
    // hours:minutes.
    EXPECT_TRUE(std::regex_search(doctor, std::regex("  last purge \\d{1,2} [A-Z][a-z]{2} 20\\d\\d, \\d\\d:\\d\\d,")))
        << doctor;
    EXPECT_NE(doctor.find(", keeping 30 days\n"), std::string::npos) << doctor;
    // Within the day it does not; a purge that removes nothing says nothing.
    addSource(3, 40);
    // The daily purge already ran, so source 3, though 40 days old, stays and nothing is printed.
    auto again = brell({"memory", "on"});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(count("source"), 1);
}

// A source is kept when it is pinned with sources keep or its transcript was imported; only source
// 2 is neither, so the first purge removes only it.
TEST_F(RetentionCommandsTest, KeptSourcesOutliveTheRetention) {
    addSource(1, 40);
    addSource(2, 40);
    addSource(3, 40);
    write("UPDATE source SET transcript_status = 'imported' WHERE id = 3");
    EXPECT_EQ(ok({"sources", "keep", "1"}), "Source 1 is kept until you delete it, whatever the retention.\n");
    Json listed = Json::parse(ok({"sources", "--json"}));
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& s : listed) {
        SCOPED_TRACE(s.dump());
        EXPECT_EQ(s["kept"], s["id"] != 2);
        // kept covers both reasons, pinned only the explicit one: source 3 is kept but not pinned.
        EXPECT_EQ(s["pinned"], s["id"] == 1);
    }
    EXPECT_NE(ok({"sources"}).find("#1  [video] Tides explained  (kept)\n"), std::string::npos);
    EXPECT_EQ(ok({"memory", "purge"}), "Removed 1 source (\u201cTides explained\u201d).\n");
    EXPECT_EQ(count("source"), 2);

    // Unpinning source 3 leaves it kept by its imported transcript; unpinning source 1 makes it
    // subject to retention, so the next purge removes it and leaves source 3.
    EXPECT_EQ(ok({"sources", "keep", "3", "--off"}),
              "Source 3 is no longer pinned; it stays kept because you imported its transcript (brell sources "
              "delete 3 forgets it).\n");
    EXPECT_EQ(ok({"sources", "keep", "--off", "1"}),
              "Source 1 is no longer pinned; memory forgets it 30 days after it was last seen.\n");
    EXPECT_EQ(ok({"memory", "purge"}), "Removed 1 source (\u201cTides explained\u201d).\n");
    EXPECT_EQ(count("source"), 1);
    // An unknown id exits with status 1, not the status 2 used for a bad retention value.
    auto missing = brell({"sources", "keep", "9"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.err, "brell: there is no source 9; list them with: brell sources\n");
}

TEST_F(RetentionCommandsTest, SourcesAreListedMutedAndDeleted) {
    ok({"memory", "on"});
    addSource(1, 1);
    Json listed = Json::parse(ok({"sources", "--json"}));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["title"], "Tides explained");
    EXPECT_EQ(listed[0]["muted"], false);
    EXPECT_EQ(ok({"sources", "mute", "1"}), "Source 1 is muted; suggestions citing it were withdrawn.\n");
    EXPECT_EQ(Json::parse(ok({"sources", "list", "--json"}))[0]["muted"], true);
    EXPECT_NE(ok({"sources"}).find("#1  [video] Tides explained  (muted)\n"), std::string::npos);
    EXPECT_EQ(ok({"sources", "unmute", "1"}), "Source 1 is no longer muted.\n");
    // Deleting a source raises the memory's epoch by exactly one; muting and unmuting are not
    // checked against it.
    int64_t epoch = Json::parse(ok({"memory", "status", "--json"}))["epoch"];
    EXPECT_EQ(ok({"sources", "delete", "1"}), "Deleted source 1 with its sessions, passages and transcript.\n");
    EXPECT_EQ(Json::parse(ok({"memory", "status", "--json"}))["epoch"], epoch + 1);
    EXPECT_EQ(ok({"sources"}), "Memory keeps no videos or articles.\n");
    // After the delete, each action on the same id fails the same way.
    for (const char* action : {"mute", "unmute", "delete"}) {
        SCOPED_TRACE(action);
        auto r = brell({"sources", action, "1"});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "brell: there is no source 1; list them with: brell sources\n");
    }
}

TEST_F(RetentionCommandsTest, ClearingNeedsConfirmation) {
    addSource(1, 1);
    // The test's standard input is not a terminal, so clear without --yes refuses and the source
    // stays.
    auto refused = brell({"memory", "clear"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, "brell: brell memory clear forgets everything memory keeps; confirm with --yes when not "
                           "on a terminal.\n");
    EXPECT_EQ(count("source"), 1);
    // Clear removes what memory keeps but reports leaving switches, approved sites, brells and
    // board as they were.
    EXPECT_EQ(ok({"memory", "clear", "--yes"}),
              "Memory is cleared. Your switches, approved sites, brells and board are unchanged.\n");
    EXPECT_EQ(count("source"), 0);
}

TEST_F(RetentionCommandsTest, ABackupIsPutBackWithItsPictures) {
    addSource(1, 1);
    std::string session = ok({"visual", "start", "--app-id", "org.blender", "--app-name", "Blender"});
    // The printed session id ends with a newline, dropped here so the id can be used in paths.
    session.pop_back();
    FileSystem::writeAtomically(home.file("shot.jpg"), test::tinyJpeg(5));
    ok({"visual", "add", session, home.file("shot.jpg")});
    test::TempFolder backups; // outside the memory's folder
    // A backup folder outside the app home, so clearing the memory cannot touch it.
    std::string copy = backups.file("2026");
    EXPECT_EQ(ok({"memory", "backup", copy}), "Backed up the memory to " + copy + ", with 1 picture.\n");
    // The database copy in the backup is written with mode 0600.
    EXPECT_EQ(FileSystem::permissions(copy + "/Memory.sqlite"), 0600u);
    // Pictures are stored as Visual/<session>/000001.jpg, both in the backup and in the memory's
    // own folder.
    EXPECT_EQ(FileSystem::read(copy + "/Visual/" + session + "/000001.jpg"), test::tinyJpeg(5));

    ok({"memory", "clear", "--yes"});
    // Clear also removes the session's pictures, so the restore must bring them back from the
    // backup.
    EXPECT_FALSE(FileSystem::exists(home.file("Visual/" + session)));
    std::string restored = ok({"memory", "restore", copy, "--yes"});
    // Only the first line of the restore output is checked.
    EXPECT_EQ(restored.substr(0, restored.find('\n')), "Restored the memory from " + copy + ", with 1 picture.");
    EXPECT_EQ(count("source"), 1);
    EXPECT_EQ(FileSystem::read(home.file("Visual/" + session + "/000001.jpg")), test::tinyJpeg(5));
    EXPECT_NE(ok({"visual", "list"}).find("#" + session + "  Blender\n"), std::string::npos);

    // A 4096-byte text file is not a database, so restore refuses it and the restored source is
    // still the only one.
    FileSystem::writeAtomically(backups.file("notes.txt"), std::string(4096, 'n'));
    auto refused = brell({"memory", "restore", backups.file("notes.txt"), "--yes"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, "brell: " + backups.file("notes.txt") +
                               " is not a BRELL memory backup (file is not a database); nothing was changed.\n");
    EXPECT_EQ(count("source"), 1);
}

} // namespace
} // namespace brell
