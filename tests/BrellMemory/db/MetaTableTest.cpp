#include "BrellMemory/db/MetaTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/db/SQLiteDB.h"

namespace brell {
namespace {

class MetaTableTest : public ::testing::Test {
protected:
    SQLiteDB db{":memory:"};

    void SetUp() override { db.exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)"); }

    std::vector<std::string> keys(const std::string& table = "meta") {
        std::vector<std::string> out;
        for (const auto& row : db.query("SELECT key || '=' || value AS kv FROM " + table + " ORDER BY key")) {
            out.push_back(row.text("kv"));
        }
        return out;
    }
};

TEST_F(MetaTableTest, SetReadsBackAndReplaces) {
    EXPECT_EQ(MetaTable::value(db, "a"), std::nullopt);
    MetaTable::set(db, "a", "1");
    MetaTable::set(db, "a", "2");
    MetaTable::set(db, "b", "");
    EXPECT_EQ(MetaTable::value(db, "a"), "2");
    EXPECT_EQ(MetaTable::value(db, "b"), ""); // a row with an empty value is not a missing row
    EXPECT_EQ(keys(), (std::vector<std::string>{"a=2", "b="}));
    MetaTable::erase(db, "a");
    MetaTable::erase(db, "missing");
    EXPECT_EQ(keys(), std::vector<std::string>{"b="});
}

TEST_F(MetaTableTest, AValueStoredAsANumberReadsAsText) {
    // The column's text affinity turns a number into its text; a blob is not text.
    db.exec("INSERT INTO meta VALUES ('n', 6), ('blob', x'00')");
    EXPECT_EQ(MetaTable::value(db, "n"), "6");
    EXPECT_EQ(MetaTable::value(db, "blob"), "");
}

TEST_F(MetaTableTest, ErasingByPrefixComparesBytesNotPatterns) {
    // The per-row prefixes hold '_' and ':', which a LIKE pattern would read as wildcards
    // or compare without case; only keys that start with the very bytes go.
    for (const char* key : {"transcript_hash:1", "transcript_hash:22", "transcriptXhash:1", "TRANSCRIPT_HASH:1",
                            "transcript_hash", "kept:1", "kept:10", "keptx:1", "pack:1:3", "pack:10:3", "pack:1:4"}) {
        MetaTable::set(db, key, "v");
    }
    MetaTable::eraseWithPrefix(db, MetaKeys::transcriptHashPrefix);
    MetaTable::eraseWithPrefix(db, MetaKeys::packsOfTask(1));
    MetaTable::eraseWithPrefix(db, MetaKeys::kept(1)); // "kept:1" is also the prefix of "kept:10"
    EXPECT_EQ(keys(), (std::vector<std::string>{"TRANSCRIPT_HASH:1=v", "keptx:1=v", "pack:10:3=v",
                                                "transcriptXhash:1=v", "transcript_hash=v"}));
}

TEST_F(MetaTableTest, ReplaceExceptKeepsTheSelectedRowsOfMainOnBothSides) {
    db.exec("ATTACH DATABASE ':memory:' AS other");
    db.exec("CREATE TABLE other.meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    db.exec("INSERT INTO main.meta VALUES ('schema_version', '6'), ('kept:1', 'main'), ('model_jobs:2026-12-14', '3'),"
            " ('only_main', 'x')");
    db.exec("INSERT INTO other.meta VALUES ('schema_version', '5'), ('kept:1', 'other'), ('kept:2', 'other'),"
            " ('model_jobs:2026-12-13', '9'), ('model_jobsX', 'other')");
    MetaTable::replaceExcept(db, "other",
                             {{MetaKeys::schemaVersion, MetaKeys::restoreID}, {MetaKeys::modelJobsPrefix}});
    EXPECT_EQ(keys("main.meta"), (std::vector<std::string>{"kept:1=other", "kept:2=other", "model_jobs:2026-12-14=3",
                                                           "model_jobsX=other", "schema_version=6"}));
}

TEST(MetaKeysTest, KeysAreTheOnesStoredFilesHold) {
    // Files written by earlier builds hold these keys: a renamed key would lose a pin, a
    // user's title, a digest or the schema version.
    struct Case {
        std::string key;
        const char* expected;
    };
    const Case cases[] = {
        {std::string(MetaKeys::schemaVersion), "schema_version"},
        {std::string(MetaKeys::fullTextSearch), "fts5"},
        {std::string(MetaKeys::hostLastSeen), "host_last_seen"},
        {std::string(MetaKeys::screenExcluded), "screen_excluded"},
        {std::string(MetaKeys::lastPurge), "last_purge"},
        {std::string(MetaKeys::restoreID), "restore_id"},
        {MetaKeys::transcriptHash(42), "transcript_hash:42"},
        {MetaKeys::articleVersion(7), "article_version:7"},
        {MetaKeys::titleByUser(3), "title_by_user:3"},
        {MetaKeys::kept(9), "kept:9"},
        {MetaKeys::lastDelivery(5), "last_delivery:5"},
        {MetaKeys::pack(4, 2), "pack:4:2"},
        {MetaKeys::packsOfTask(4), "pack:4:"},
        {MetaKeys::modelJobs("2026-12-14"), "model_jobs:2026-12-14"},
        {MetaKeys::sqlKey(MetaKeys::keptPrefix, "s.id"), "'kept:' || s.id"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key, c.expected);
    }
}

} // namespace
} // namespace brell
