/*
 * Tests how a memory file is created, upgraded and guarded as a store opens it. Helpers build
 * files at each old schema version with known rows and ids. Each test opens a store on such a file
 * and checks the result: every table's columns in order, the indexes, the full-text tables and
 * triggers, the stored version, the backup of the old file and the rows kept. Other tests cover an
 * upgrade killed part-way, two processes opening one old file, versions from the future or not
 * numeric, a full-text index that cannot be built, and how the default file path is chosen.
 */
#include "BrellMemory/db/Schema.h"

#include <csignal>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/db/SearchIndex.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemorySource.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

// The columns of every table of the current schema, in order.
const std::map<std::string, std::string> currentColumns = {
    {"meta", "key,value"},
    {"consent", "id,decided,enabled,paused,epoch,youtube,provider_consent,proactive,retention_days,snooze_until,"
                "updated_at,screen"},
    {"allowed_origin", "origin,index_text,muted,granted_at"},
    {"source", "id,key,kind,url,title,origin,first_seen,last_seen,muted,transcript_status,comments_status"},
    {"session", "id,source_id,active_wall_ms,started_at,last_seen,played_wall_ms"},
    {"exposure", "id,session_id,kind,start_ms,end_ms,locator,label"},
    {"chunk", "id,source_id,kind,text,heading,locator,start_ms,end_ms,cues,retrieved_at,content_hash,provenance,"
              "available"},
    {"project", "id,name,keywords,archived,muted,created_at"},
    {"project_task", "id,project_id,title,objective,status,context_source,revision,updated_at"},
    {"insight", "id,project_id,task_id,task_revision,fingerprint,action_signature,evidence_hash,relationship,title,"
                "why_now,next_step,expected_outcome,uncertainty,origin,model,score,score_detail,eligible,hold_reason,"
                "status,consent_epoch,created_at,last_shown"},
    {"insight_evidence", "insight_id,chunk_id,role,claim,verdict,position"},
    {"feedback", "id,insight_id,project_id,reason,action_signature,source_id,at"},
    {"delivery", "id,insight_id,project_id,context_revision,channel,at"},
    {"ingested_event", "event_id,expires_at"},
    {"screen_capture", "id,at,last_at,app_bundle,app_name,window_title,url,text,text_hash,summary,summary_hash,topic"},
    {"visual_session", "id,started_at,ended_at,app_bundle,app_name,window_title,url,note,text"},
    {"visual_frame", "id,session_id,at,file,starred"},
};

// Names only: each must exist as an index in sqlite_master, whatever table it sits on.
const char* const currentIndexes[] = {"session_source", "exposure_session", "chunk_source",  "task_project",
                                      "screen_at",      "screen_topic",     "screen_window", "visual_frame_session"};

// Compares an opened database with the current schema and fails the calling test on any table,
// index, trigger or meta value that differs.
void expectCurrentSchema(SQLiteDB& db) {
    for (const auto& [table, columns] : currentColumns) {
        // Each mismatch is reported under its table name.
        SCOPED_TRACE(table);
        std::string found;
        for (const auto& row : db.query("SELECT name FROM pragma_table_info(?)", {SQLiteDB::Value(table)})) {
            // Commas go only between names: for meta, found grows from "key" to "key,value".
            found += (found.empty() ? "" : ",") + row.text("name");
        }
        EXPECT_EQ(found, columns);
    }
    for (const char* index : currentIndexes) {
        EXPECT_TRUE(
            db.one("SELECT 1 AS x FROM sqlite_master WHERE type = 'index' AND name = ?", {SQLiteDB::Value(index)}))
            << index;
    }
    // The full-text tables and their insert, delete and update triggers are matched by name alone,
    // so any object type with the name passes.
    for (const char* name :
         {"chunk_fts", "screen_fts", "chunk_ai", "chunk_ad", "chunk_au", "screen_ai", "screen_ad", "screen_au"}) {
        EXPECT_TRUE(db.one("SELECT 1 AS x FROM sqlite_master WHERE name = ?", {SQLiteDB::Value(name)})) << name;
    }
    // The version is held as the text "7", and the fts5 flag as "1" once the full-text index was
    // built.
    EXPECT_EQ(db.one("SELECT value FROM meta WHERE key = 'schema_version'")->text("value"), "7");
    EXPECT_EQ(db.one("SELECT value FROM meta WHERE key = 'fts5'")->text("value"), "1");
    EXPECT_EQ(db.one("PRAGMA integrity_check")->text("integrity_check"), "ok");
}

// An old file holding one row of each kind that existed at its version.
void buildOldFile(const std::string& path, int version) {
    // Writes a file at the given old version: the schema as Schema::buildVersion makes it, then
    // one row of each kind, giving only columns present since version 1.
    SQLiteDB db(path);
    // Schema::buildVersion lays down the tables that version had, including the consent row with
    // id 1 that the UPDATE below changes.
    Schema::buildVersion(db, version);
    db.exec(
        "INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) "
        "VALUES (7, 'k', 'video', 'https://www.youtube.com/watch?v=abcdefghijk', 'T', 'https://www.youtube.com', 1, 2);"
        "INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES ('s1', 7, 5000, 1, 2);"
        "INSERT INTO exposure(id, session_id, kind, start_ms, end_ms) VALUES (41, 's1', 'range', 0, 1000);"
        "INSERT INTO exposure(id, session_id, kind, locator, label) VALUES (42, 's1', 'anchor', 'p1', 'Intro');"
        "INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) "
        "VALUES (9, 7, 'metadata', 'an old remembered title', 'title', 1, 'h');"
        "UPDATE consent SET enabled = 1, epoch = 5 WHERE id = 1;");
    // screen_capture exists only from version 3, so older files get no screen row.
    if (version >= 3) {
        db.exec("INSERT INTO screen_capture(id, at, last_at, app_bundle, app_name, window_title, text, text_hash) "
                "VALUES (3, 1, 2, 'b', 'App', 'Window', 'screen words', 'h')");
    }
}

// Members start in declaration order, so tmp exists before path names a file inside it; each test
// gets its own folder.
class SchemaTest : public ::testing::Test {
protected:
    test::TempFolder tmp;
    std::string path = tmp.file("Memory.sqlite");
};

// A missing file is created at the current version with default consent: epoch 1, proactive on, 30
// days of retention, every other switch off and no snooze.
TEST_F(SchemaTest, NewFileGetsTheCurrentSchemaAndOneConsentRow) {
    MemoryStore store(path);
    expectCurrentSchema(store.db);
    auto rows = store.db.query("SELECT * FROM consent");
    ASSERT_EQ(rows.size(), 1u);
    const auto& c = rows[0];
    EXPECT_EQ(c.integer("id"), 1);
    EXPECT_EQ(c.integer("epoch"), 1);
    EXPECT_EQ(c.integer("proactive"), 1);
    EXPECT_EQ(c.integer("retention_days"), 30);
    for (const char* zero : {"decided", "enabled", "paused", "youtube", "provider_consent", "screen"}) {
        EXPECT_EQ(c.integer(zero), 0) << zero;
    }
    EXPECT_TRUE(c["snooze_until"].isNull());
    // A new file has nothing to back up.
    EXPECT_FALSE(FileSystem::exists(Schema::backupPath(path, 0)));
}

// Each version from 1 to one below current is upgraded in its own folder, so the backups of
// different versions never meet.
TEST_F(SchemaTest, EveryOldVersionMigratesKeepingRowsAndIds) {
    for (int version = 1; version < Schema::currentVersion; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        test::TempFolder folder;
        std::string file = folder.file("Memory.sqlite");
        buildOldFile(file, version);
        MemoryStore store(file);
        expectCurrentSchema(store.db);
        auto exposure = store.db.query("SELECT id, kind, locator FROM exposure ORDER BY id");
        ASSERT_EQ(exposure.size(), 2u);
        EXPECT_EQ(exposure[0].integer("id"), 41);
        EXPECT_EQ(exposure[1].integer("id"), 42);
        EXPECT_EQ(exposure[1].text("locator"), "p1");
        // played_wall_ms did not exist in old files; the old session is expected to read 0 there.
        EXPECT_EQ(store.db.one("SELECT played_wall_ms FROM session WHERE id = 's1'")->integer("played_wall_ms"), 0);
        // The epoch of 5 written by buildOldFile survives, so consent is carried over, not reset.
        EXPECT_EQ(store.db.one("SELECT epoch FROM consent")->integer("epoch"), 5);
        // The existing chunk is in the new full-text index.
        EXPECT_TRUE(store.db.one("SELECT rowid FROM chunk_fts WHERE chunk_fts MATCH 'remembered'"));
        // 'played' exposure is allowed now.
        store.db.run("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES ('s1', 'played', 0, 5)");
        // Only files from version 3 on had a screen row to keep.
        if (version >= 3) {
            EXPECT_EQ(store.db.one("SELECT text FROM screen_capture WHERE id = 3")->text("text"), "screen words");
        }
        // The backup is the old file, owner-only.
        std::string backup = Schema::backupPath(file, version);
        ASSERT_TRUE(FileSystem::exists(backup));
        // 0600 is read and write for the owner only.
        EXPECT_EQ(FileSystem::permissions(backup), 0600u);
        // The backup still opens at its old version with both exposures, so it is a copy made
        // before the upgrade.
        SQLiteDB old(backup);
        EXPECT_EQ(Schema::version(old), version);
        EXPECT_EQ(old.one("SELECT count(*) AS n FROM exposure")->integer("n"), 2);
    }
}

// True when an index of that name exists on any table.
bool hasIndex(SQLiteDB& db, const char* name) {
    return db.one("SELECT 1 AS x FROM sqlite_master WHERE type = 'index' AND name = ?", {SQLiteDB::Value(name)})
        .has_value();
}

// A file written at the current version before the window index existed gets it when a
// store opens it, and stays at its version: no upgrade, no backup, every row kept.
TEST_F(SchemaTest, ACurrentFileGainsTheWindowIndexWhenOpened) {
    // buildVersion at the current version makes the schema without screen_window, as an earlier
    // build of this version wrote it.
    buildOldFile(path, Schema::currentVersion);
    {
        // Closed at the end of the block, before the store opens the same file.
        SQLiteDB db(path);
        ASSERT_FALSE(hasIndex(db, "screen_window"));
    }
    // Opening adds the index without bumping the version or writing a backup, and rows set by
    // buildOldFile stay.
    MemoryStore store(path);
    EXPECT_TRUE(hasIndex(store.db, "screen_window"));
    EXPECT_EQ(store.meta("schema_version"), std::to_string(Schema::currentVersion));
    EXPECT_FALSE(FileSystem::exists(Schema::backupPath(path, Schema::currentVersion)));
    EXPECT_EQ(store.db.one("SELECT epoch FROM consent")->integer("epoch"), 5);
    EXPECT_EQ(store.db.one("SELECT text FROM screen_capture WHERE id = 3")->text("text"), "screen words");
    // The newest record of a window is found in the index, not by walking screen_at.
    std::string plan;
    // EXPLAIN QUERY PLAN returns one row per step, with its text in the detail column.
    for (const auto& row :
         store.db.query("EXPLAIN QUERY PLAN SELECT id, text, text_hash FROM screen_capture WHERE app_bundle = ? AND "
                        "window_title = ? ORDER BY last_at DESC LIMIT 1",
                        {SQLiteDB::Value("b"), SQLiteDB::Value("Window")})) {
        plan += row.text("detail") + "\n";
    }
    // The plan must read the new index; a missing TEMP B-TREE means ORDER BY last_at DESC needs no
    // separate sort.
    EXPECT_NE(plan.find("USING INDEX screen_window"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

// A file of the previous version, with its indexes as that version made them: a run of
// Chinese, Japanese or Thai was one token there. `chunks` passages, every tenth one Chinese.
void buildIndexedVersion6(const std::string& path, int chunks) {
    // Starts from a plain version 6 file, then adds the full-text table, its three triggers and
    // the fts5 flag by hand.
    buildOldFile(path, 6);
    SQLiteDB db(path);
    db.exec("CREATE VIRTUAL TABLE chunk_fts USING fts5(text, heading, content='chunk', content_rowid='id', "
            "tokenize='porter unicode61');"
            "CREATE TRIGGER chunk_ai AFTER INSERT ON chunk BEGIN INSERT INTO chunk_fts(rowid, text, heading) "
            "VALUES (new.id, new.text, new.heading); END;"
            "CREATE TRIGGER chunk_ad AFTER DELETE ON chunk BEGIN INSERT INTO chunk_fts(chunk_fts, rowid, text, "
            "heading) VALUES ('delete', old.id, old.text, old.heading); END;"
            "CREATE TRIGGER chunk_au AFTER UPDATE OF text, heading ON chunk BEGIN INSERT INTO chunk_fts(chunk_fts, "
            "rowid, text, heading) VALUES ('delete', old.id, old.text, old.heading); INSERT INTO chunk_fts(rowid, "
            "text, heading) VALUES (new.id, new.text, new.heading); END;"
            "INSERT INTO chunk_fts(chunk_fts) VALUES ('rebuild');"
            "INSERT INTO meta(key, value) VALUES ('fts5', '1');");
    // One transaction for all inserts; each insert fires chunk_ai, so the old tokenizer indexes
    // every passage.
    db.transaction([&] {
        for (int i = 0; i < chunks; ++i) {
            // With chunks = 200, i = 0, 10, …, 190 give 20 Chinese passages and the other 180 are
            // English.
            std::string text = i % 10 == 0 ? "长江三峡大坝是世界上最大的水电站。第" + std::to_string(i) + "段"
                                           : "passage " + std::to_string(i) + " about tides and harbours";
            db.run(
                "INSERT INTO chunk(source_id, kind, text, locator, retrieved_at, content_hash) VALUES (7, 'article', "
                "?, ?, 1, ?)",
                {SQLiteDB::Value(text), SQLiteDB::Value("p" + std::to_string(i)), SQLiteDB::Value(text)});
        }
        // No screen full-text table exists in this file, so this Japanese title and Thai text get
        // indexed only by the upgrade.
        db.run("INSERT INTO screen_capture(at, last_at, app_bundle, app_name, window_title, text, text_hash) VALUES "
               "(1, 2, 'b', 'App', '東京の地図', 'ภาษาไทยเขียนติดกัน', 'h2')");
    });
}

// Expects the query to name its single count column n.
int64_t count(SQLiteDB& db, const std::string& sql) {
    return db.one(sql)->integer("n");
}

// The indexes are made again with words of every script, in the upgrade's one
// transaction: every row indexed, FTS5's own check content, a word inside a sentence found.
TEST_F(SchemaTest, AnUpgradeIndexesWordsOfEveryScript) {
    buildIndexedVersion6(path, 200);
    {
        SQLiteDB old(path);
        // The old tokenizer kept the whole Chinese sentence as one token, so a word inside it
        // matches nothing.
        ASSERT_EQ(count(old, "SELECT count(*) AS n FROM chunk_fts WHERE chunk_fts MATCH '三峡'"), 0);
    }
    MemoryStore store(path);
    EXPECT_EQ(store.meta("schema_version"), std::to_string(Schema::currentVersion));
    // After the upgrade every Chinese passage matches the inner word: 20 of 200; the English word
    // matches the other 180.
    EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM chunk_fts WHERE chunk_fts MATCH '三峡'"), 20);
    EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM chunk_fts WHERE chunk_fts MATCH 'tides'"), 180);
    // Thai written without spaces and the Japanese window title both yield words found inside
    // them.
    EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM screen_fts WHERE screen_fts MATCH 'เขียน'"), 1);
    EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM screen_fts WHERE screen_fts MATCH '地図'"), 1);
    EXPECT_EQ(SearchIndex::check(store.db, true), SearchIndex::Health::sound);
    EXPECT_EQ(store.db.one("PRAGMA integrity_check")->text("integrity_check"), "ok");
    ASSERT_EQ(store.searchChunks("水电站").size(), 20u);
    // Written after the upgrade: indexed by the same words.
    store.db.exec("DELETE FROM chunk WHERE id IN (SELECT id FROM chunk WHERE text LIKE '长江%' LIMIT 5)");
    EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM chunk_fts WHERE chunk_fts MATCH '三峡'"), 15);
    EXPECT_EQ(SearchIndex::check(store.db, true), SearchIndex::Health::sound);
}

// Killed at any moment of the upgrade, a file is the old version whole or the new one
// with its indexes filled; the next opening finishes the work.
TEST_F(SchemaTest, AnUpgradeKilledAnywhereLeavesAnOldOrANewFile) {
    // A fixed seed makes the kill times the same on every run.
    std::mt19937 random(52);
    int oldFiles = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempFolder folder;
        std::string file = folder.file("Memory.sqlite");
        // 3000 passages make the upgrade take long enough for kills to land inside it.
        buildIndexedVersion6(file, 3000);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child only opens the store; errors are swallowed, and _exit skips the test
        // framework's exit handlers, which the child shares with the parent.
        if (pid == 0) {
            try {
                MemoryStore store(file);
            } catch (...) {
            }
            _exit(0);
        }
        // The kill lands between 0 and 400 ms after the fork.
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 400000)(random)));
        // SIGKILL cannot be caught, so the child stops wherever it is.
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child ensures it is gone before the file is read.
        waitpid(pid, &status, 0);
        {
            SQLiteDB db(file); // opened without migrating: what the kill left
            int64_t version = Schema::version(db);
            // No state between the two versions may appear.
            ASSERT_TRUE(version == 6 || version == Schema::currentVersion) << version;
            oldFiles += version == 6 ? 1 : 0;
            if (version == Schema::currentVersion) {
                EXPECT_EQ(SearchIndex::check(db, true), SearchIndex::Health::sound);
            }
        }
        // Whatever the kill left, this open must finish the work: 300 of 3000 passages are
        // Chinese, and with the old chunk 9 there are 3001 chunks.
        MemoryStore store(file);
        EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM chunk_fts WHERE chunk_fts MATCH '三峡'"), 300);
        EXPECT_EQ(count(store.db, "SELECT count(*) AS n FROM chunk"), 3001);
        EXPECT_EQ(SearchIndex::check(store.db, true), SearchIndex::Health::sound);
    }
    // Printed, not asserted, since how many kills land before the commit depends on timing.
    std::printf("%d of 6 kills left the previous version\n", oldFiles);
}

// A file holding only meta at version 7 and an unknown table is expected to get neither a consent
// table nor an fts5 flag on open.
TEST_F(SchemaTest, NewerFileIsLeftUntouched) {
    {
        SQLiteDB db(path);
        db.exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT INTO meta VALUES ('schema_version', '7');"
                "CREATE TABLE future(x)");
    }
    MemoryStore store(path);
    EXPECT_EQ(store.meta("schema_version"), "7");
    EXPECT_FALSE(store.meta("fts5"));
    EXPECT_FALSE(store.db.one("SELECT 1 AS x FROM sqlite_master WHERE name = 'consent'"));
}

// A version too large for 32 bits, or for 64, is still a version from the future: the
// file is opened as it is, never migrated again from version 0.
TEST_F(SchemaTest, NewerFileIsLeftUntouchedHoweverLargeItsVersion) {
    // 2147483648 is one past the largest 32-bit signed value, 9223372036854775807 is the largest
    // 64-bit one, and the others overflow one width or both.
    for (const char* version : {"2147483648", "99999999999", "9223372036854775807", "99999999999999999999999"}) {
        SCOPED_TRACE(version);
        test::TempFolder folder;
        std::string file = folder.file("Memory.sqlite");
        buildOldFile(file, 6);
        {
            SQLiteDB db(file);
            db.run("UPDATE meta SET value = ? WHERE key = 'schema_version'", {SQLiteDB::Value(version)});
            // Each of these must read as at least 6, never as 0 or a negative number.
            EXPECT_GE(Schema::version(db), 6);
        }
        MemoryStore store(file);
        EXPECT_EQ(store.meta("schema_version"), version);
        // No backup under version 0 shows the file was not taken for a fresh one.
        EXPECT_FALSE(FileSystem::exists(Schema::backupPath(file, 0)));
        EXPECT_EQ(store.db.one("SELECT count(*) AS n FROM exposure")->integer("n"), 2);
        // Unlike a current file, a future file does not gain the window index.
        EXPECT_FALSE(hasIndex(store.db, "screen_window"));
    }
}

// A version that is not a number makes opening throw, and the file must be left as it was.
TEST_F(SchemaTest, NonNumericVersionFailsToOpenAndLeavesTheFileAsItWas) {
    buildOldFile(path, 2);
    {
        SQLiteDB db(path);
        db.exec("UPDATE meta SET value = 'two' WHERE key = 'schema_version'");
    }
    EXPECT_THROW(MemoryStore{path}, SQLiteDB::DBError);
    SQLiteDB db(path);
    EXPECT_EQ(db.one("SELECT value FROM meta WHERE key = 'schema_version'")->text("value"), "two");
    // screen_capture came with version 3, so its absence shows no upgrade step ran.
    EXPECT_FALSE(db.one("SELECT 1 AS x FROM sqlite_master WHERE name = 'screen_capture'"));
    EXPECT_EQ(db.one("SELECT count(*) AS n FROM exposure")->integer("n"), 2);
}

TEST_F(SchemaTest, FullTextFailureIsRecordedAndTheStoreStillOpens) {
    buildOldFile(path, 5);
    {
        // An object already holding one of the index's trigger names makes its creation fail.
        SQLiteDB db(path);
        // The trigger sits on project, but its name is the one the full-text setup needs for
        // chunk.
        db.exec("CREATE TRIGGER chunk_ai AFTER INSERT ON project BEGIN SELECT 1; END");
    }
    MemoryStore store(path);
    // The upgrade still completes; fts5 = "0" records that the index could not be built.
    EXPECT_EQ(store.meta("schema_version"), "7");
    EXPECT_EQ(store.meta("fts5"), "0");
    EXPECT_FALSE(store.db.one("SELECT 1 AS x FROM sqlite_master WHERE name = 'chunk_fts'"));
    // Neither the table nor another trigger is left behind, so full-text creation is all or
    // nothing.
    EXPECT_FALSE(store.db.one("SELECT 1 AS x FROM sqlite_master WHERE name = 'chunk_ad'"));
    // Chunks can still be written.
    store.db.run("INSERT INTO chunk(source_id, kind, text, locator, retrieved_at, content_hash) "
                 "VALUES (7, 'note', 'x', 'n', 1, 'h2')");
}

TEST_F(SchemaTest, TwoProcessesOpeningAnOldFileMigrateItOnce) {
    buildOldFile(path, 2);
    {
        SQLiteDB db(path);
        // Each insert of the schema_version row appends a row to migrations, so the count shows
        // how often a migration wrote the version.
        db.exec("CREATE TABLE migrations(at REAL);"
                "CREATE TRIGGER count_migrations AFTER INSERT ON meta WHEN new.key = 'schema_version' "
                "BEGIN INSERT INTO migrations VALUES (julianday('now')); END");
    }
    // Both children block on a read of this pipe until every write end is closed; the read then
    // returns end of file in both at once.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child closes its own copy of the write end; while it stayed open, end of file
            // would never come.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1); // released together when the parent closes the gate
            try {
                MemoryStore store(path);
                // Exit codes: 0 when the store opened at version 7, 2 for another version, 3 when
                // opening threw.
                _exit(store.meta("schema_version") == "7" ? 0 : 2);
            } catch (...) {
                _exit(3);
            }
        }
        children.push_back(pid);
    }
    // Closing the parent's ends is what releases both children.
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SQLiteDB db(path);
    // Exactly one migration is expected, though both children opened the old file.
    EXPECT_EQ(db.one("SELECT count(*) AS n FROM migrations")->integer("n"), 1);
    EXPECT_EQ(Schema::version(db), Schema::currentVersion);
}

TEST(MemoryStoreTest, MetaAndSha) {
    // An in-memory database; no file or backup is involved.
    MemoryStore store(":memory:");
    EXPECT_FALSE(store.meta("absent"));
    store.db.exec("INSERT INTO meta VALUES ('number', 12)");
    // The number 12 is expected back as the text "12".
    EXPECT_EQ(store.meta("number"), "12"); // TEXT affinity stores the number as text
    // meta is rebuilt with untyped columns, so 1.5 is stored as a REAL; the store is expected to
    // return it as an empty string.
    store.db.exec("CREATE TABLE loose(key, value); DROP TABLE meta; "
                  "CREATE TABLE meta(key PRIMARY KEY, value); INSERT INTO meta VALUES ('real', 1.5)");
    EXPECT_EQ(store.meta("real"), "");
    // Digests are expected as 64 lowercase hex characters, for empty input and for non-ASCII text.
    EXPECT_EQ(MemoryStore::sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(MemoryStore::sha("élan"), "640b44d5a7819f78e1665e17c79a316b6e187376639b170af5081dd3a6b03990");
}

TEST(MemoryStoreTest, DefaultPathHonoursTheEnvironment) {
    // A leading ~ in BRELL_MEMORY_DB is expected to expand to HOME.
    setenv("BRELL_MEMORY_DB", "~/x/Memory.sqlite", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(MemoryStore::defaultPath(), "/home/someone/x/Memory.sqlite");
    // An empty BRELL_MEMORY_DB counts as unset, so XDG_DATA_HOME is used next, with
    // BRELL/Memory.sqlite appended.
    setenv("BRELL_MEMORY_DB", "", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(MemoryStore::defaultPath(), "/data/BRELL/Memory.sqlite");
    // A relative XDG_DATA_HOME is passed over in favour of HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(MemoryStore::defaultPath(), "/home/someone/.local/share/BRELL/Memory.sqlite");
    // Removed so the values set here do not reach later tests.
    unsetenv("BRELL_MEMORY_DB");
    unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace brell
