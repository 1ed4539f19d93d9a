// The brell application's search and ask commands, run as a user would, over a memory
// written directly as rows.
#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/db/Schema.h"
#include "BrellMemory/db/SearchIndex.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/PurgeResult.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

// A watched talk about pricing, an article on plans, and a muted video that would match
// best of all.
class SearchCommandsTest : public ::testing::Test {
protected:
    test::TempFolder tmp;
    // The database path is handed to every run as BRELL_MEMORY_DB, so the executable reads exactly
    // the rows SetUp writes here and nothing from the user's own memory.
    std::string db = tmp.file("Memory.sqlite");
    // 138 characters; the 120th falls inside "included".
    std::string articleText = "Our pricing has three tiers and a free plan for students, teachers and "
                              "anyone who asks nicely; support is always included with every plan.";

    // Source 1 is a watched video whose session saw 720000 to 760000 ms, source 2 an article with
    // no session, and source 3 is muted (muted = 1), so its chunk 30, which holds both query words
    // and nothing else, must never appear in search or ask. Cues are pairs of [character offset,
    // ms]: in chunk 10, offset 18 is where "today" begins, so a hit there maps to 724000 ms.
    void SetUp() override {
        MemoryStore store(db);
        // The rows below are dated 1970: mark today's retention purge done, so that brell
        // does not forget them before the test reads them.
        store.purgeExpired();
        // One exec call runs all the INSERT statements in sequence; the session and exposure rows
        // must follow source 1 and the chunks must follow their sources, since each refers to
        // those ids.
        store.db.exec(
            "INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen, muted) VALUES "
            "(1, 'youtube:abcdefghijk', 'video', 'https://www.youtube.com/watch?v=abcdefghijk', 'Pricing talk', "
            "'https://www.youtube.com', 1, 1, 0),"
            "(2, 'article:https://example.com/plans', 'article', 'https://example.com/plans', 'Plans explained', "
            "'https://example.com', 1, 1, 0),"
            "(3, 'youtube:zzzzzzzzzzz', 'video', 'https://www.youtube.com/watch?v=zzzzzzzzzzz', 'Muted talk', "
            "'https://www.youtube.com', 1, 1, 1);"
            "INSERT INTO session(id, source_id, active_wall_ms, played_wall_ms, started_at, last_seen) VALUES "
            "('s1', 1, 60000, 60000, 1, 2);"
            "INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES ('s1', 'range', 720000, 760000);"
            "INSERT INTO chunk(id, source_id, kind, text, heading, locator, start_ms, end_ms, cues, retrieved_at, "
            "content_hash) VALUES "
            "(10, 1, 'transcript', 'welcome everyone. today pricing tiers matter.\nthanks for coming.', NULL, "
            "'t=700', 700000, 760000, '[[0,700000],[18,724000],[47,750000]]', 1, 'a'),"
            "(11, 1, 'transcript', 'more on pricing later', NULL, 't=800', 800000, 810000, '[[0,800000]]', 1, 'b'),"
            "(20, 2, 'article', 'x', 'Plans', 'p1', NULL, NULL, NULL, 1, 'c'),"
            "(30, 3, 'transcript', 'pricing tiers', NULL, 't=0', 0, 5000, '[[0,0]]', 1, 'd');");
        // The article text is bound as a parameter rather than written into the SQL above, so the
        // fixture's string is stored exactly as the expectations later compare it.
        store.db.run("UPDATE chunk SET text = ? WHERE id = 20", {SQLiteDB::Value(articleText)});
    }

    // Each call starts the real executable with BRELL_MEMORY_DB, BRELL_BOARD and HOME all pointing
    // into the temporary folder.
    test::ProcessResult brell(std::vector<std::string> args) {
        return test::brell(std::move(args),
                           {{"BRELL_MEMORY_DB", db}, {"BRELL_BOARD", tmp.file("board.json")}, {"HOME", tmp.path()}});
    }

    // Returns standard output even when a check fails, so the caller's comparison still reports
    // what was printed.
    std::string ok(std::vector<std::string> args) {
        auto r = brell(std::move(args));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    // The article link jumps to the first 120 characters cut back to a whole word.
    const std::string articleLink =
        "https://example.com/plans#:~:text=Our%20pricing%20has%20three,nicely%3B%20support%20is%20always";
};

// Order is chunk 10, the article, then chunk 11. The place 12:04 is 724000 ms = 724 s = 12 min 4
// s, which is also the #t=724s in the link; chunk 11's 800000 ms gives 13:20 and #t=800s. The
// newline inside chunk 10 is shown as a space in the excerpt.
TEST_F(SearchCommandsTest, SearchShowsTitlePlaceExcerptAndLink) {
    EXPECT_EQ(ok({"search", "pricing", "tiers"}),
              "1. Pricing talk (Transcript 12:04)\n"
              "   welcome everyone. today pricing tiers matter. thanks for coming.\n"
              "   https://www.youtube.com/watch?v=abcdefghijk#t=724s\n"
              "2. Plans explained (Article, section \u201cPlans\u201d)\n"
              "   " +
                  articleText +
                  "\n"
                  "   " +
                  articleLink +
                  "\n"
                  "3. Pricing talk (Transcript 13:20)\n"
                  "   more on pricing later\n"
                  "   https://www.youtube.com/watch?v=abcdefghijk#t=800s\n");
    // Nothing found is exit status 1, as grep does, with the nearest words memory holds.
    auto none = brell({"search", "elephants"});
    // Exit status 1 with empty standard output separates "no match" from usage errors, which exit
    // with 2 in UsageAndErrors.
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "brell: nothing in your memory matches \u201celephants\u201d; try fewer or other words.\n");
}

// A word that matches nothing is offered the nearest words the memory holds, on the
// terminal and in JSON; the suggestion itself then finds the passage.
TEST_F(SearchCommandsTest, DidYouMean) {
    // typed is the misspelled query, sentence the expected tail of the error message, and
    // suggestions the words JSON must offer.
    struct Case {
        const char* typed;
        const char* sentence;
        std::vector<std::string> suggestions;
    };
    // Each of the first three swaps two letters of a word held in chunk 10's text; "zebras" is
    // near no stored word, so it falls back to the generic advice with no suggestions.
    const Case cases[] = {
        {"pricnig", "did you mean \u201cpricing\u201d?", {"pricing"}},
        {"teirs", "did you mean \u201ctiers\u201d?", {"tiers"}},
        {"thnaks", "did you mean \u201cthanks\u201d?", {"thanks"}},
        {"zebras", "try fewer or other words.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto r = brell({"search", c.typed});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, std::string("brell: nothing in your memory matches \u201c") + c.typed + "\u201d; " +
                             c.sentence + "\n");
        // JSON output keeps the same exit status 1 and reports an empty hits array instead of
        // printing the error sentence.
        auto json = brell({"search", c.typed, "--json"});
        EXPECT_EQ(json.exitStatus, 1);
        Json answer = Json::parse(json.out);
        EXPECT_EQ(answer["hits"], Json::array());
        std::vector<std::string> offered;
        // Every didYouMean entry must name the typed word; offered keeps the last entry's
        // suggestions, and stays empty when no entry is given, as expected for "zebras".
        for (const auto& s : answer["didYouMean"]) {
            EXPECT_EQ(s["word"], c.typed);
            offered = s["suggestions"].get<std::vector<std::string>>();
        }
        EXPECT_EQ(offered, c.suggestions);
        // Closes the loop: each suggested word, searched on its own, must find something.
        for (const auto& word : c.suggestions) {
            EXPECT_EQ(brell({"search", word}).exitStatus, 0);
        }
    }
}

TEST_F(SearchCommandsTest, SearchAsJsonWithLimitAndKinds) {
    // Repeated --kind options accumulate; article plus metadata leaves out every transcript chunk,
    // so only chunk 20 can match.
    Json hits = Json::parse(ok({"search", "pricing", "--json", "--kind", "article", "--kind", "metadata"}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["chunkID"], 20);
    EXPECT_EQ(hits[0]["sourceTitle"], "Plans explained");
    EXPECT_EQ(hits[0]["heading"], "Plans");
    // The article chunk was stored with no cues, so it has no cue time.
    EXPECT_EQ(hits[0]["cueMs"], nullptr);
    EXPECT_EQ(hits[0]["matched"], Json::array({"pricing"}));
    EXPECT_EQ(hits[0]["excerpt"], articleText);
    EXPECT_EQ(hits[0]["openURL"], articleLink);
    // Only the sign of the rank is checked, since its exact value depends on the index's scoring.
    EXPECT_LT(hits[0]["rank"].get<double>(), 0);

    // Options may come before the words; --limit 1 keeps only the best hit, chunk 10, whose cue
    // 724000 ms reads as 12:04.
    hits = Json::parse(ok({"search", "--limit", "1", "--json", "pricing", "tiers"}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["chunkID"], 10);
    EXPECT_EQ(hits[0]["cueMs"], 724000);
    EXPECT_EQ(hits[0]["place"], "Transcript 12:04");
}

// The common words of the question are dropped and the trailing "?" does not stop "tiers" from
// matching. Source 1 shows one match, not two chunks; its cue at 724000 ms lies inside the watched
// range 720000 to 760000, hence "Watched at this moment", while the article has no session, hence
// "Reading status unavailable".
TEST_F(SearchCommandsTest, AskShowsOneMatchPerSource) {
    EXPECT_EQ(ok({"ask", "Where", "did", "they", "explain", "pricing", "tiers?"}),
              "1. Pricing talk\n"
              "   Matched \u201cpricing\u201d, \u201ctiers\u201d in the transcript at 12:04\n"
              "   Watched at this moment\n"
              "   https://www.youtube.com/watch?v=abcdefghijk#t=724s\n"
              "2. Plans explained\n"
              "   Matched \u201cpricing\u201d, \u201ctiers\u201d in the section \u201cPlans\u201d\n"
              "   Reading status unavailable\n"
              "   " +
                  articleLink + "\n");
    // A question of only common words is answered with exit status 0 and a sentence, not the
    // search command's exit 1.
    EXPECT_EQ(ok({"ask", "what was that?"}), "I don't have enough evidence in your memory yet.\n");

    // Only "pricing" matches, so strength is weak; chunk 11's 800000 ms lies after the exposure
    // ending at 760000, so it is outside observed playback.
    Json answer = Json::parse(ok({"ask", "--json", "pricing elephants"}));
    EXPECT_EQ(answer["strength"], "weak");
    EXPECT_EQ(answer["headline"], "I found a few possible matches.");
    ASSERT_EQ(answer["matches"].size(), 2u);
    EXPECT_EQ(answer["matches"][0]["sourceID"], 1);
    EXPECT_EQ(answer["matches"][0]["chunkID"], 11); // the shorter chunk ranks first
    EXPECT_EQ(answer["matches"][0]["exposure"], "Outside observed playback");
    EXPECT_EQ(answer["matches"][0]["exposureLabel"], "Outside watched intervals");
    EXPECT_EQ(answer["matches"][1]["sourceID"], 2);
    EXPECT_EQ(answer["matches"][1]["reason"], "Matched \u201cpricing\u201d in the section \u201cPlans\u201d");
}

// Usage mistakes exit with 2 and a query with no searchable word exits with 1, as a failed search
// does.
TEST_F(SearchCommandsTest, UsageAndErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::string err; // the whole of standard error, when given
    } cases[] = {
        {"search without words", {"search"}, 2, ""},
        {"ask without a question", {"ask"}, 2, ""},
        {"limit below one", {"search", "--limit", "0", "pricing"}, 2, ""},
        {"unknown kind", {"search", "--kind", "video", "pricing"}, 2, ""},
        {"nothing to search for",
         {"search", "the", "of", "a"},
         1,
         "brell: \u201cthe of a\u201d has nothing to search for: use at least one word of two or more letters that "
         "is not a common word like \u201cthe\u201d or \u201chow\u201d.\n"},
    };
    // No case may print to standard output; standard error is compared only where a case gives the
    // full text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, c.exit) << r.err;
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

} // namespace
} // namespace brell

namespace brell {
namespace {

// Chinese, Japanese and Thai write no spaces between words: a word inside a sentence is
// found by search, moments and ask through the real executable — in a memory this brell
// wrote, and in one an earlier version indexed with a run of such a script as one token.
TEST(WordsOfEveryScriptTest, AWordInsideASentenceIsFoundInNewAndUpgradedMemories) {
    // The same four words are then checked in two memories, each against search, moments and ask.
    test::TempFolder tmp;
    // Three cues start at 1 s, 5 s and 10 s; the second holds the first looked-up word and the
    // third the other three, which gives the expected cue times of 5000 and 10000 ms.
    std::string vtt = tmp.file("dam.vtt");
    FileSystem::writeAtomically(vtt, "WEBVTT\n\n"
                                     "00:00:01.000 --> 00:00:04.000\n"
                                     "长江三峡大坝是世界上最大的水电站。\n\n"
                                     "00:00:05.000 --> 00:00:09.000\n"
                                     "三峡船闸让船只通过大坝。\n\n"
                                     "00:00:10.000 --> 00:00:14.000\n"
                                     "東京タワーは赤と白に塗られている。ภาษาไทยเขียนติดกันโดยไม่เว้นวรรค\n");
    std::string upgraded = tmp.file("old/Memory.sqlite");
    {
        // A memory as the previous version left it: its index read "三峡船闸让船只通过大坝"
        // as one word.
        FileSystem::makeFolders(FileSystem::parentFolder(upgraded), 0700);
        // Builds the schema at version 6, then adds a unicode61 FTS5 index fed by an insert
        // trigger and marks it in meta, so later inserts are indexed as the older layout indexed
        // them.
        SQLiteDB old(upgraded);
        Schema::buildVersion(old, 6);
        old.exec("CREATE VIRTUAL TABLE chunk_fts USING fts5(text, heading, content='chunk', content_rowid='id', "
                 "tokenize='porter unicode61');"
                 "CREATE TRIGGER chunk_ai AFTER INSERT ON chunk BEGIN INSERT INTO chunk_fts(rowid, text, heading) "
                 "VALUES (new.id, new.text, new.heading); END;"
                 "INSERT INTO meta(key, value) VALUES ('fts5', '1');");
    }
    std::string fresh = tmp.file("fresh/Memory.sqlite");
    // The fresh memory starts empty and is filled by the import command; the upgraded one is
    // filled by direct inserts into the old layout.
    for (const std::string& db : {fresh, upgraded}) {
        SCOPED_TRACE(db);
        auto brell = [&](std::vector<std::string> args) {
            return test::brell(
                std::move(args),
                {{"BRELL_MEMORY_DB", db}, {"BRELL_BOARD", tmp.file("board.json")}, {"HOME", tmp.path()}});
        };
        // The trigger indexes this chunk at insert time with the old tokenizer, before any brell
        // command has run on this file.
        if (db == upgraded) {
            // Imported by the previous version's schema and index, then upgraded by search.
            SQLiteDB old(db);
            old.run("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES (1, "
                    "'youtube:abcdefghijk', 'video', 'https://www.youtube.com/watch?v=abcdefghijk', '三峡', "
                    "'https://www.youtube.com', 1, 1)");
            old.run("INSERT INTO chunk(source_id, kind, text, locator, start_ms, end_ms, cues, retrieved_at, "
                    "content_hash, provenance) VALUES (1, 'transcript', ?, 't=5', 5000, 14000, "
                    "'[[0,5000],[12,10000]]', 1, 'h', 'imported')",
                    {SQLiteDB::Value("三峡船闸让船只通过大坝。 東京タワーは赤と白に塗られている。"
                                     "ภาษาไทยเขียนติดกันโดยไม่เว้นวรรค")});
            // The old index must fail to find the word inside the run, so the lookups below can
            // only succeed once brell has rebuilt the index.
            ASSERT_FALSE(old.one("SELECT rowid FROM chunk_fts WHERE chunk_fts MATCH '船闸'"));
        } else {
            auto imported =
                brell({"import", "transcript", vtt, "--video", "https://youtu.be/abcdefghijk", "--title", "三峡"});
            ASSERT_EQ(imported.exitStatus, 0) << imported.err;
        }
        struct Case {
            const char* word;
            int64_t cueMs;
        };
        // 5000 ms is the start of the cue holding the first word; the other three words come from
        // the part cued at 10000 ms.
        for (const Case& c :
             {Case{"船闸", 5000}, Case{"塗られている", 10000}, Case{"เว้นวรรค", 10000}, Case{"タワー", 10000}}) {
            SCOPED_TRACE(c.word);
            auto search = brell({"search", c.word, "--json"});
            ASSERT_EQ(search.exitStatus, 0) << search.err;
            Json hits = Json::parse(search.out);
            ASSERT_FALSE(hits.empty());
            EXPECT_EQ(hits[0]["cueMs"], c.cueMs);
            EXPECT_NE(hits[0]["excerpt"].get<std::string>().find(c.word), std::string::npos) << hits[0].dump();
            EXPECT_FALSE(hits[0]["matched"].empty()) << hits[0].dump();
            auto moments = brell({"moments", c.word, "--json"});
            ASSERT_EQ(moments.exitStatus, 0) << moments.err;
            Json found = Json::parse(moments.out);
            ASSERT_FALSE(found.empty()) << moments.out;
            // The place is the cue time as minutes and seconds: 5000 ms reads 00:05 and 10000 ms
            // reads 00:10.
            EXPECT_EQ(found[0]["place"], c.cueMs == 5000 ? "Transcript 00:05" : "Transcript 00:10") << moments.out;
            auto ask = brell({"ask", "--json", c.word});
            ASSERT_EQ(ask.exitStatus, 0) << ask.err;
            // All words come from the one source, so ask reports exactly one match.
            EXPECT_EQ(Json::parse(ask.out)["matches"].size(), 1u) << ask.out;
        }
        // After the commands above, both memories must be at the current schema version with an
        // index that checks as sound.
        MemoryStore store(db);
        EXPECT_EQ(Schema::version(store.db), Schema::currentVersion);
        EXPECT_EQ(SearchIndex::check(store.db, true), SearchIndex::Health::sound);
    }
}

} // namespace
} // namespace brell
