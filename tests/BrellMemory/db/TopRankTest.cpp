#include <gtest/gtest.h>

#include <random>

#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/db/TopRank.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// A full-text table of 3,000 rows with two columns, words drawn with a skew (a few in
// most rows, many rare), lengths from 1 to 160 words and repeats within a row, so that
// scores spread, many tie, and the best rows are short rows, long rows with many
// matches, and rows matching in the second column.
class TopRankTest : public ::testing::Test {
protected:
    SQLiteDB db{":memory:"};

    void SetUp() override {
        ASSERT_TRUE(db.hasTopRank());
        db.exec("CREATE VIRTUAL TABLE t USING fts5(body, heading, tokenize='porter unicode61')");
        std::mt19937 random(7);
        auto word = [&random] {
            // Word i is drawn about 1/(i+1) as often as the first.
            std::uniform_real_distribution<double> u(0, std::log(400.0));
            return "w" + std::to_string(static_cast<int>(std::exp(u(random))) - 1);
        };
        db.exec("BEGIN");
        for (int row = 0; row < 3000; ++row) {
            std::string body;
            int length = 1 + static_cast<int>(random() % 160);
            for (int i = 0; i < length; ++i) {
                body += word() + " ";
            }
            std::string heading = row % 5 == 0 ? word() + " " + word() : "";
            db.run("INSERT INTO t(body, heading) VALUES (?, ?)", Value(body), Value(heading));
        }
        db.exec("COMMIT");
    }

    std::vector<SQLiteDB::Row> best(const std::string& ranking, const std::string& match, int64_t count) {
        return db.query("SELECT rowid AS id, " + ranking +
                            " AS score FROM t WHERE t MATCH ?1 ORDER BY score, rowid LIMIT ?2",
                        Value(match), Value(count));
    }
};

TEST_F(TopRankTest, GivesBm25sBestRowsWithBm25sScores) {
    const char* matches[] = {
        "w0",                             // in most rows
        "w1 OR w2",                       // two common words
        "w0 OR w3 OR w10 OR w40 OR w399", // common to rare
        "w150",                           // rare
        "w5 OR w5",                       // one word twice
        "\"w2 w3\" OR w7",                // a phrase of two words
        "w900",                           // in no row
    };
    for (const char* match : matches) {
        for (int64_t count : {1, 2, 7, 60, 500, 5000}) {
            SCOPED_TRACE(std::string(match) + ", best " + std::to_string(count));
            auto expected = best("bm25(t)", match, count);
            auto actual = best("top_bm25(t, ?2)", match, count);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i) {
                ASSERT_EQ(actual[i].integer("id"), expected[i].integer("id")) << "row " << i;
                ASSERT_EQ(actual[i].real("score"), expected[i].real("score")) << "row " << i;
            }
        }
    }
}

TEST_F(TopRankTest, RanksEveryRowWithoutACountAndCountsARowOnceWhenNamedTwice) {
    // Without a count (or with none above 0) every row gets bm25's score.
    for (const char* ranking : {"top_bm25(t)", "top_bm25(t, 0)", "top_bm25(t, -3)"}) {
        SCOPED_TRACE(ranking);
        auto all =
            db.query(std::string("SELECT count(*) AS n FROM t WHERE t MATCH 'w1' AND ") + ranking + " <> bm25(t)");
        EXPECT_EQ(all.at(0).integer("n"), 0);
    }
    // Named in the result and again in ORDER BY, the function runs twice per row; the
    // best rows are still bm25's.
    auto twice = db.query("SELECT rowid AS id, top_bm25(t, 10) AS score FROM t WHERE t MATCH 'w0' "
                          "ORDER BY top_bm25(t, 10) * 1.0, rowid LIMIT 10");
    auto expected = best("bm25(t)", "w0", 10);
    ASSERT_EQ(twice.size(), expected.size());
    for (std::size_t i = 0; i < twice.size(); ++i) {
        EXPECT_EQ(twice[i].integer("id"), expected[i].integer("id")) << "row " << i;
        EXPECT_EQ(twice[i].real("score"), expected[i].real("score")) << "row " << i;
    }
}

// Compares top_bm25 keeping its phrase counts under `name` with bm25, row by row.
void expectBm25sRows(SQLiteDB& db, const std::string& match, int64_t count, const std::string& name) {
    SCOPED_TRACE(match + ", best " + std::to_string(count));
    auto rows = [&](const std::string& ranking) {
        return db.query("SELECT rowid AS id, " + ranking +
                            " AS score FROM t WHERE t MATCH ?1 ORDER BY score, rowid "
                            "LIMIT ?2",
                        Value(match), Value(count));
    };
    auto expected = rows("bm25(t)");
    auto actual = rows("top_bm25(t, ?2, '" + name + "')");
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].integer("id"), expected[i].integer("id")) << "row " << i;
        ASSERT_EQ(actual[i].real("score"), expected[i].real("score")) << "row " << i;
    }
}

TEST_F(TopRankTest, KeptPhraseCountsServeLaterQueriesExactly) {
    // Each word and phrase is counted in one query and read back in the next ones,
    // alone or beside other phrases, in either order, negated; the first words are in
    // more than half the rows (bm25 floors their weight), the last ones in fewer.
    const char* matches[] = {"w0",          "w1 OR w0",  "w0 OR w1",          "\"w2 w3\" OR w2", "w2 OR \"w2 w3\"",
                             "w3 NOT w0",   "w0 OR w0",  "(w1 OR w4) AND w0", "w900 OR w4",      "w40",
                             "w150 OR w40", "w1 OR w399"};
    // Counted by their matches, then single words from the index's vocabulary.
    db.exec("CREATE VIRTUAL TABLE temp.t_vocab USING fts5vocab(main, t, row)");
    for (const char* name : {"no vocabulary", "t_vocab"}) {
        for (int round = 0; round < 2; ++round) {
            for (const char* match : matches) {
                expectBm25sRows(db, match, 7, name);
            }
        }
    }
}

TEST(TopRankCountsTest, KeptCountsFollowEveryChangeOfTheIndex) {
    test::TempFolder tmp;
    std::string path = tmp.file("index.sqlite");
    SQLiteDB db(path);
    SQLiteDB other(path);
    ASSERT_TRUE(db.hasTopRank());
    db.exec("CREATE VIRTUAL TABLE t USING fts5(body, tokenize='porter unicode61')");
    db.exec("BEGIN");
    for (int row = 0; row < 200; ++row) {
        // "alpha" in every third row, "beta" in every fifth, rows of 3 to 12 words.
        std::string body = row % 3 == 0 ? "alpha" : "gamma";
        body += row % 5 == 0 ? " beta" : " delta";
        for (int i = 0; i < row % 10; ++i) {
            body += " filler";
        }
        db.run("INSERT INTO t(body) VALUES (?)", Value(body));
    }
    db.exec("COMMIT");
    db.exec("CREATE VIRTUAL TABLE temp.t_vocab USING fts5vocab(main, t, row)");
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const char* match : {"alpha", "beta", "alpha OR beta", "\"alpha delta\" OR beta"}) {
            for (int64_t count : {1, 3, 50}) {
                expectBm25sRows(db, match, count, "t_vocab");
                expectBm25sRows(db, match, count, "t");
            }
        }
    };
    check("counted");
    check("kept");
    // Each change moves a count enough to change scores and the best rows.
    db.run("INSERT INTO t(body) VALUES ('alpha alpha'), ('alpha beta'), ('alpha')");
    check("after this connection inserted rows");
    db.exec("DELETE FROM t WHERE rowid IN (SELECT rowid FROM t WHERE t MATCH 'beta' LIMIT 10)");
    check("after this connection deleted rows");
    other.run("INSERT INTO t(body) VALUES ('beta'), ('beta beta'), ('beta alpha')");
    check("after another connection inserted rows");
    other.exec("DELETE FROM t WHERE rowid IN (SELECT rowid FROM t WHERE t MATCH 'alpha' LIMIT 30)");
    check("after another connection deleted rows");
    db.exec("BEGIN");
    db.run("INSERT INTO t(body) VALUES ('alpha'), ('alpha'), ('alpha'), ('alpha')");
    check("inside a transaction that inserted rows");
    db.exec("ROLLBACK");
    check("after the transaction was rolled back");
    db.exec("BEGIN");
    check("counted inside a transaction");
    db.run("UPDATE t SET body = 'beta gamma' WHERE rowid IN (SELECT rowid FROM t WHERE t MATCH 'alpha' LIMIT 20)");
    check("after an update inside it");
    db.exec("ROLLBACK");
    check("after that one was rolled back");
}

} // namespace
} // namespace brell
