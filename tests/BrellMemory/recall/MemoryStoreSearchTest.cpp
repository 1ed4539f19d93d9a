/*
 * These tests check chunk search in MemoryStore, both with the full-text index and with the
 * pattern matching used when the meta row 'fts5' is not '1', is missing or cannot be read. They
 * cover how searchChunks orders, limits and filters hits, and the static helpers excerpt, bestCue,
 * reason and openURL that shape each hit. They also cover ask, which picks matches across sources
 * and grades their strength. The fixture starts from an empty in-memory store and writes rows
 * through test::MemoryRows. Tests that loop over both search paths call useFullText before each
 * pass, because the meta row decides the path on every query.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/AskResult.h"
#include "BrellMemory/recall/QueryTerms.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemorySource.h"
#include "addresses/TextFragment.h"
#include "support/MemoryRows.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// An empty memory with helpers that write sources and chunks as SQL rows.
class MemoryStoreSearchTest : public ::testing::Test {
protected:
    MemoryStore store{":memory:"};
    // Members are built in the order they are declared, so the store exists before the row writer
    // is built from it.
    test::MemoryRows rows{store};

    using Chunk = test::MemoryRows::Chunk;

    int64_t addSource(const std::string& kind, const std::string& title, bool muted = false) {
        return rows.source(kind, title, muted);
    }
    int64_t addChunk(int64_t sourceID, const Chunk& c) { return rows.chunk(sourceID, c); }

    // This only updates an existing meta row. Once a case has deleted the row or dropped the
    // table, calling it changes nothing or fails.
    void useFullText(bool on) { store.db.run("UPDATE meta SET value = ? WHERE key = 'fts5'", {Value(on ? "1" : "0")}); }

    // Returns the hit ids in the order searchChunks gives them. Tests that only care which chunks
    // match sort the ids first.
    std::vector<int64_t> ids(std::string_view query, std::optional<int64_t> limit = std::nullopt,
                             std::optional<std::vector<std::string>> kinds = std::nullopt) {
        std::vector<int64_t> out;
        for (const auto& hit : store.searchChunks(query, limit, kinds)) {
            out.push_back(hit.id());
        }
        return out;
    }

    // Builds a chunk in memory only, for the static helpers; startMs defaults to 1000 so the cases
    // that fall back to the start time have one.
    static ChunkRecord transcript(std::string text, std::vector<std::vector<int64_t>> cues,
                                  std::optional<int64_t> startMs = 1000) {
        ChunkRecord chunk;
        chunk.kind = "transcript";
        chunk.text = std::move(text);
        chunk.cues = std::move(cues);
        chunk.startMs = startMs;
        return chunk;
    }
};

TEST_F(MemoryStoreSearchTest, MoreOfTheUsersTermsComeBeforeABetterRank) {
    int64_t video = addSource("video", "Talk");
    // The same two terms, spread over a long text, rank worse than in the short chunk. The ten
    // filler chunks below match neither term and never appear.
    int64_t both = addChunk(video, {.text = "pricing tiers explained at length with many other words in between them"});
    int64_t repeated = addChunk(video, {.text = "pricing pricing pricing"});
    int64_t bothShort = addChunk(video, {.text = "pricing tiers"});
    for (int i = 0; i < 10; ++i) {
        addChunk(video, {.text = "unrelated words number " + std::to_string(i)});
    }

    auto hits = store.searchChunks("pricing tiers");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].id(), bothShort);
    EXPECT_EQ(hits[1].id(), both);
    EXPECT_EQ(hits[2].id(), repeated);
    // A lower rank value is better: the short chunk with both terms ranks best.
    EXPECT_LT(hits[0].rank, hits[1].rank);
    EXPECT_LT(hits[2].rank, hits[1].rank); // a better rank, yet last: one of the two terms only

    // Without the index every rank is 0 and equal counts keep the database order.
    useFullText(false);
    hits = store.searchChunks("pricing tiers");
    ASSERT_EQ(hits.size(), 3u);
    std::vector<int64_t> order;
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.rank, 0);
        order.push_back(hit.id());
    }
    // The insertion order is both, repeated, bothShort. Both and bothShort hold two terms each and
    // keep that order, while repeated holds one term and goes last.
    EXPECT_EQ(order, (std::vector<int64_t>{both, bothShort, repeated}));
}

TEST_F(MemoryStoreSearchTest, PatternSearchFindsSubstringsWhenTheIndexIsNotInUse) {
    int64_t video = addSource("video", "Talk");
    int64_t upper = addChunk(video, {.text = "The LOGIN form"});
    int64_t inside = addChunk(video, {.text = "a day of debugging"});
    // The query's term "login" appears in this chunk's heading only, and "bug" sits inside the
    // word "debugging".
    int64_t heading = addChunk(video, {.text = "nothing here", .heading = "login"});
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<int64_t> expected;
    } cases[] = {
        {"index", [&] { useFullText(true); }, {upper, heading}},
        {"meta value 0", [&] { useFullText(false); }, {upper, inside}},
        {"meta value missing", [&] { store.db.run("DELETE FROM meta WHERE key = 'fts5'"); }, {upper, inside}},
        {"meta unreadable", [&] { store.db.exec("DROP TABLE meta"); }, {upper, inside}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // With the index, the heading chunk matches and "debugging" does not; with patterns, the
        // substring "bug" finds "debugging" and the heading is not matched.
        auto found = ids("How did I fix the login bug");
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(MemoryStoreSearchTest, MutedSourcesAndUnavailableChunksAreNeverFound) {
    int64_t shown = addSource("video", "Shown");
    int64_t muted = addSource("video", "Muted", true);
    int64_t visible = addChunk(shown, {.text = "tides and moons"});
    // A chunk marked unavailable holds "tides" too, yet is never found.
    addChunk(shown, {.text = "tides", .available = false});
    for (int i = 0; i < 5; ++i) {
        addChunk(muted, {.text = "tides"});
    }
    for (bool fullText : {true, false}) {
        SCOPED_TRACE(fullText ? "index" : "patterns");
        useFullText(fullText);
        // Five muted chunks hold "tides" against one visible chunk, yet limit 1 still returns the
        // visible one on both search paths.
        EXPECT_EQ(ids("tides", 1), std::vector<int64_t>{visible});
        EXPECT_EQ(ids("tides"), std::vector<int64_t>{visible});
    }
}

TEST_F(MemoryStoreSearchTest, LimitsAndKinds) {
    int64_t video = addSource("video", "Tides");
    int64_t title = addChunk(video, {.kind = "metadata", .text = "tides"});
    std::vector<int64_t> transcripts;
    for (int i = 0; i < 4; ++i) {
        transcripts.push_back(addChunk(video, {.text = "tides of the sea number " + std::to_string(i)}));
    }
    EXPECT_EQ(ids("tides", 2).size(), 2u);
    EXPECT_EQ(ids("tides").size(), 5u);
    EXPECT_EQ(ids("tides", std::nullopt, std::vector<std::string>{"metadata"}), std::vector<int64_t>{title});
    // The kinds filter runs on the 2 × limit rows read: with limit 1 the two best rows
    // are the title and one transcript.
    EXPECT_EQ(ids("tides", 1, std::vector<std::string>{"transcript"}).size(), 1u);
    // A zero or negative limit returns no hits rather than every hit.
    EXPECT_TRUE(ids("tides", 0).empty());
    EXPECT_TRUE(ids("tides", -3).empty());
    // A query of stop words only, or an empty one, leaves no term to search for and returns
    // nothing.
    EXPECT_TRUE(ids("the of and").empty());
    EXPECT_TRUE(ids("").empty());
}

// Words of scripts with vowel signs, and decomposed accents, are found whole, with the
// index and without it.
TEST_F(MemoryStoreSearchTest, WordsWithCombiningMarksAreFound) {
    int64_t source = addSource("article", "Languages");
    int64_t hindi = addChunk(source, {.kind = "article",
                                      .text = "हिंदी भाषा "
                                              "सीखना"});
    int64_t french = addChunk(source, {.kind = "article", .text = "un café noir"});
    for (bool fullText : {true, false}) {
        SCOPED_TRACE(fullText ? "with the index" : "without the index");
        useFullText(fullText);
        EXPECT_EQ(ids("हिंदी"), (std::vector<int64_t>{hindi}));
        // The upper-case query finds the lower-case word, so case is folded beyond ASCII on both
        // paths.
        EXPECT_EQ(ids("CAFÉ"), (std::vector<int64_t>{french}));
    }
}

TEST_F(MemoryStoreSearchTest, UsersWordsNeverReachTheMatchSyntax) {
    int64_t video = addSource("video", "Talk");
    int64_t hit = addChunk(video, {.text = "near the heading column"});
    // Each query holds text such as a column filter, an unbalanced quote, NEAR, a trailing OR, a
    // caret or bare operators. Each must still find the one chunk through its plain words and
    // never turn into a syntax error or an empty result.
    for (const char* query : {"heading:column", "\"near", "NEAR(heading column)", "column* OR", "^near heading",
                              "AND OR NOT column", "text : heading"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(ids(query), std::vector<int64_t>{hit});
    }
}

// "a phrase" needs its words in order, word* any word so begun, -word keeps a passage
// out; with the index and without it.
TEST_F(MemoryStoreSearchTest, QueryLanguage) {
    int64_t video = addSource("video", "Lecture");
    int64_t phrase = addChunk(video, {.text = "attention has a quadratic cost in the sequence length"});
    int64_t apart = addChunk(video, {.text = "the cost of a quadratic form is another matter"});
    int64_t memory = addChunk(video, {.text = "memory use is quadratic and so is the cost of attention heads"});
    int64_t other = addChunk(video, {.text = "attentive readers notice the prior"});
    for (bool fullText : {true, false}) {
        SCOPED_TRACE(fullText ? "with the index" : "without the index");
        useFullText(fullText);
        auto sorted = [](std::vector<int64_t> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        // All three chunks hold both words, though only one holds them side by side; "other" holds
        // neither.
        EXPECT_EQ(sorted(ids("quadratic cost")), sorted({phrase, apart, memory}));
        // Quoted, the words must be adjacent and in order, so only "quadratic cost in" matches.
        EXPECT_EQ(ids("\"quadratic cost\""), (std::vector<int64_t>{phrase}));
        // "-memory" drops the one chunk that also says memory.
        EXPECT_EQ(sorted(ids("quadratic -memory")), sorted({phrase, apart}));
        // The prefix matches both "attention" and "attentive".
        EXPECT_EQ(sorted(ids("attent*")), sorted({phrase, memory, other}));
        // "the cost of" occurs in apart and in memory, and both also say quadratic, so the
        // exclusion leaves nothing.
        EXPECT_EQ(ids("\"the cost of\" -quadratic"), std::vector<int64_t>{});
        EXPECT_TRUE(ids("-quadratic").empty()); // nothing to look for
    }
    // What matched names the prefix as typed; the cue opens where it is said.
    auto hits = store.searchChunks("attent*", std::nullopt, std::nullopt);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].matched, (std::vector<std::string>{"attent*"}));
}

// A long passage whose words come late starts its excerpt at the sentence holding them,
// never in the middle of one.
TEST_F(MemoryStoreSearchTest, ExcerptsShowTheSentenceThatMatched) {
    ChunkRecord article;
    article.kind = "article";
    article.text = "Tides rise twice a day. The moon pulls the sea. Hermit crabs carry shells. "
                   "A quadratic cost grows fast. The end.";
    // "quadratic" lies beyond the first 40 characters, so the excerpt starts at its sentence
    // behind a leading ellipsis. "A quadratic cost grows fast. The end." is 37 characters and fits
    // whole.
    EXPECT_EQ(MemoryStore::excerpt(article, std::nullopt, {"quadratic"}, 40),
              "\u2026A quadratic cost grows fast. The end.");
    EXPECT_EQ(MemoryStore::excerpt(article, std::nullopt, {"quadratic"}, 200), article.text); // all of it fits
    // "moon" lies within the first 40 characters, so the excerpt keeps the start, like the no-term
    // case below. "Tides rise twice a day. The moon pulls" is 38 characters; adding " the" would
    // pass 40, so it is cut there with an ellipsis.
    EXPECT_EQ(MemoryStore::excerpt(article, std::nullopt, {"moon"}, 40),
              "Tides rise twice a day. The moon pulls\u2026");
    EXPECT_EQ(MemoryStore::excerpt(article, std::nullopt, {}, 40), "Tides rise twice a day. The moon pulls\u2026");
}

TEST_F(MemoryStoreSearchTest, HitsCarryTheirCueAndExcerpt) {
    int64_t video = addSource("video", "Talk");
    addChunk(video, {.text = "first words here. then pricing tiers. and the end.",
                     .startMs = 1000,
                     .cues = "[[0,1000],[18,5000],[38,9000]]"});
    auto hits = store.searchChunks("pricing");
    ASSERT_EQ(hits.size(), 1u);
    // Offset 18 starts "then pricing tiers.", the span that holds the term, so the hit points at
    // that cue's 5000 ms.
    EXPECT_EQ(hits[0].cueMs, 5000);
    EXPECT_EQ(hits[0].excerpt, "first words here. then pricing tiers. and the end."); // one cue of lead-in
    EXPECT_EQ(hits[0].matched, std::vector<std::string>{"pricing"});

    // Synonyms count as matched, in the heading too.
    addChunk(video, {.kind = "article", .text = "what it will cost", .heading = "Price list"});
    hits = store.searchChunks("pricing", std::nullopt, std::vector<std::string>{"article"});
    ASSERT_EQ(hits.size(), 1u);
    // Neither synonym is a query word: "price" comes from the heading and "cost" from the text,
    // and the article hit carries no cue.
    EXPECT_EQ(hits[0].matched, (std::vector<std::string>{"price", "cost"}));
    EXPECT_EQ(hits[0].cueMs, std::nullopt);
}

TEST_F(MemoryStoreSearchTest, HitsCarryTheStoredChunk) {
    int64_t video = addSource("video", "Talk");
    // The compact cue form is read on a fast path; every form must read as a chunk lookup
    // reads it.
    const char* cueTexts[] = {"[[0,1000],[6,-5000]]",
                              "[]",
                              "[[]]",
                              "[[1,2,3],[4]]",
                              "[ [0, 1000] ]",
                              "[[0,1.0]]",
                              "[[01,2]]",
                              "[[0,99999999999999999999]]",
                              "[[0,1000]",
                              "[[0,1000]]x",
                              "{\"a\":1}",
                              "[[-0,7]]",
                              "[[0,-]]",
                              ""};
    for (const char* cues : cueTexts) {
        SCOPED_TRACE(cues);
        // The chunk table is emptied on each pass so the search finds only this pass's chunk.
        store.db.exec("DELETE FROM chunk");
        int64_t id = addChunk(video, {.text = "pricing words", .heading = "Intro", .startMs = 1000, .cues = cues});
        auto hits = store.searchChunks("pricing");
        ASSERT_EQ(hits.size(), 1u);
        // Whatever the cue text, well formed or not, the chunk carried by the hit must equal the
        // one read back by id.
        EXPECT_EQ(hits[0].chunk, *store.chunk(id));
    }
}

TEST_F(MemoryStoreSearchTest, BestCuePointsInsideTranscriptsOnly) {
    // Offsets count user-perceived characters: "Ça" is two, "👍🏽" one, "é" (e and an accent) one.
    std::string first = "\u00c7a va tr\u00e8s bien \U0001F44D\U0001F3FD cafe\u0301 "; // 23 characters, 34 bytes
    // first and second are 23 characters each, so the cue offsets 0, 23 and 46 fall at the start
    // of first, second and third.
    std::string second = "then the pricing tiers ";                                   // 23 characters
    std::string third = "pricing tiers and pricing again";
    std::vector<std::vector<int64_t>> three = {{0, 1000}, {23, 5000}, {46, 9000}};
    struct Case {
        const char* name;
        ChunkRecord chunk;
        std::vector<std::string> terms;
        std::optional<int64_t> expected;
    } cases[] = {
        {"the matching cue after non-ASCII text", transcript(first + second + third, three), {"tiers"}, 5000},
        {"a later cue needs strictly more terms",
         transcript(first + second + third, three),
         {"pricing", "tiers"},
         5000},
        {"a later cue with more terms wins", transcript(first + second + third, three), {"tiers", "again"}, 9000},
        {"no cue matches", transcript(first + second + third, three), {"absent"}, 1000},
        {"no cues", transcript(first + second, {}), {"pricing"}, 1000},
        {"no cues and no start", transcript(first + second, {}, std::nullopt), {"pricing"}, std::nullopt},
        {"cues past the end or reversed are skipped",
         transcript(second, {{0, 1000}, {500, 5000}, {3, 7000}}),
         {"tiers"},
         7000},
    };
    // This chunk differs from a transcript case only in its kind.
    ChunkRecord article = transcript(second, {{0, 1000}});
    article.kind = "article";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MemoryStore::bestCue(c.chunk, c.terms), c.expected);
    }
    EXPECT_EQ(MemoryStore::bestCue(article, {"tiers"}), 1000);
}

TEST_F(MemoryStoreSearchTest, ExcerptsCutAtASpaceInUserPerceivedCharacters) {
    ChunkRecord note;
    note.kind = "note";
    // Thirteen characters: "ä" and "é" are each a letter and a combining accent.
    std::string accented = "na\u0308ive cafe\u0301 ok";
    std::string cues = "one two. three four. five six.";
    struct Case {
        const char* name;
        std::string kind;
        std::string text;
        std::vector<std::vector<int64_t>> cues;
        std::optional<int64_t> cueMs;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"cut at the last space", "note", "alpha beta gamma", {}, std::nullopt, 10, "alpha\u2026"},
        {"exactly the limit", "note", "alpha beta", {}, std::nullopt, 10, "alpha beta"},
        {"no space to cut at", "note", "alphabetagamma", {}, std::nullopt, 5, "alpha\u2026"},
        {"accents are not characters of their own",
         "note",
         accented,
         {},
         std::nullopt,
         12,
         "na\u0308ive cafe\u0301\u2026"},
        {"accented text within the limit", "note", accented, {}, std::nullopt, 13, accented},
        {"one cue of lead-in", "transcript", cues, {{0, 0}, {9, 4000}, {21, 8000}}, 8000, 100, "three four. five six."},
        {"the first cue has no lead-in", "transcript", cues, {{0, 0}, {9, 4000}, {21, 8000}}, 0, 100, cues},
        {"a position that is no cue start", "transcript", cues, {{0, 0}, {9, 4000}, {21, 8000}}, 5000, 100, cues},
        {"an offset past the end", "transcript", cues, {{0, 0}, {90, 4000}, {21, 8000}}, 8000, 100, cues},
        {"lead-in then cut", "transcript", cues, {{0, 0}, {9, 4000}, {21, 8000}}, 8000, 12, "three four.\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkRecord chunk = transcript(c.text, c.cues);
        chunk.kind = c.kind;
        EXPECT_EQ(MemoryStore::excerpt(chunk, c.cueMs, {}, c.limit), c.expected);
    }
}

TEST_F(MemoryStoreSearchTest, ReasonsNameTheTermsAndThePlace) {
    // Every hit made here starts at 61000 ms, so a hit without a cue reads 01:01.
    auto hitOf = [](std::string kind, std::string text, std::optional<std::string> heading,
                    std::optional<int64_t> cueMs, std::vector<std::string> matched) {
        SearchHit hit;
        hit.chunk.kind = std::move(kind);
        hit.chunk.text = std::move(text);
        hit.chunk.heading = std::move(heading);
        hit.chunk.startMs = 61000;
        hit.cueMs = cueMs;
        hit.matched = std::move(matched);
        return hit;
    };
    std::vector<std::string> original = {"pricing", "tiers"};
    struct Case {
        const char* name;
        SearchHit hit;
        std::vector<std::string> original;
        std::string expected;
    } cases[] = {
        {"transcript at its cue", hitOf("transcript", "our pricing tiers", std::nullopt, 724000, {}), original,
         "Matched \u201cpricing\u201d, \u201ctiers\u201d in the transcript at 12:04"},
        {"transcript without a cue", hitOf("transcript", "pricing", std::nullopt, std::nullopt, {}), original,
         "Matched \u201cpricing\u201d in the transcript at 01:01"},
        {"a term in the heading", hitOf("article", "nothing", "Tiers", std::nullopt, {}), original,
         "Matched \u201ctiers\u201d in the section \u201cTiers\u201d"},
        {"article text", hitOf("article", "pricing", std::nullopt, std::nullopt, {}), original,
         "Matched \u201cpricing\u201d in the article text"},
        {"comment", hitOf("comment", "pricing", std::nullopt, std::nullopt, {}), original,
         "Matched \u201cpricing\u201d in a comment"},
        {"only synonyms found",
         hitOf("metadata", "cost", std::nullopt, std::nullopt, {"cost"}),
         {"price"},
         "Matched \u201ccost\u201d in the title"},
        {"nothing to quote", hitOf("note", "other", std::nullopt, std::nullopt, {}), original,
         "Related wording in the title"},
        {"at most four quotes",
         hitOf("metadata", "a1 a2 a3 a4 a5", std::nullopt, std::nullopt, {}),
         {"a1", "a2", "a3", "a4", "a5"},
         "Matched \u201ca1\u201d, \u201ca2\u201d, \u201ca3\u201d, \u201ca4\u201d in the title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MemoryStore::reason(c.hit, c.original), c.expected);
    }
}

TEST_F(MemoryStoreSearchTest, AskTakesOneMatchPerSourceAndAtMostThree) {
    std::vector<int64_t> sources;
    for (int i = 0; i < 5; ++i) {
        int64_t id = addSource("video", "Talk " + std::to_string(i));
        sources.push_back(id);
        // Three equally good chunks per source: the order alone would fill the answer
        // with the first source.
        for (int k = 0; k < 3; ++k) {
            // Each source gets chunks at 61, 122 and 183 s; all match both terms equally.
            addChunk(id, {.text = "pricing tiers " + std::to_string(k), .startMs = 61000 * (k + 1)});
        }
    }
    AskResult result = store.ask("pricing tiers");
    // Fifteen chunks match, yet the answer holds three.
    ASSERT_EQ(result.matches.size(), 3u);
    std::set<int64_t> seen;
    for (const auto& match : result.matches) {
        EXPECT_TRUE(seen.insert(match.id()).second);
        EXPECT_EQ(match.exposure, ExposureLabel::uncertain); // no sessions
        // The link is the source URL with #t= and the cue in whole seconds, for example 61000 ms
        // giving 61s.
        EXPECT_EQ(match.openURL, match.hit.chunk.sourceURL + "#t=" + std::to_string(*match.hit.cueMs / 1000) + "s");
        EXPECT_EQ(match.reason.rfind("Matched \u201cpricing\u201d, \u201ctiers\u201d in the transcript at ", 0), 0u);
    }
    EXPECT_EQ(result.strength, AskResult::Strength::strong);
    EXPECT_EQ(result.headline(), "");
}

TEST_F(MemoryStoreSearchTest, AskStrength) {
    int64_t video = addSource("video", "Talk");
    addChunk(video, {.text = "a talk about pricing"});
    addChunk(video, {.kind = "metadata", .text = "Talk", .heading = "tiers"});
    struct Case {
        const char* name;
        std::string query;
        AskResult::Strength strength;
        std::string headline;
    } cases[] = {
        {"one term, found", "pricing", AskResult::Strength::strong, ""},
        {"two terms, one found", "pricing elephants", AskResult::Strength::weak, "I found a few possible matches."},
        {"a synonym only", "price", AskResult::Strength::weak, "I found a few possible matches."},
        {"nothing found", "elephants", AskResult::Strength::none, "I don't have enough evidence in your memory yet."},
        {"stop words only", "what was that", AskResult::Strength::none,
         "I don't have enough evidence in your memory yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AskResult result = store.ask(c.query);
        EXPECT_EQ(result.strength, c.strength);
        EXPECT_EQ(result.headline(), c.headline);
        EXPECT_EQ(result.matches.empty(), c.strength == AskResult::Strength::none);
    }
}

TEST_F(MemoryStoreSearchTest, ArticleLinksJumpToWholeWords) {
    int64_t page = addSource("article", "Essay");
    // The 120th character falls inside "archipelago".
    std::string text = std::string(110, 'x') + " the archipelago holds many islands and tides of its own";
    addChunk(page, {.kind = "article", .text = text, .heading = "Tides"});
    AskResult result = store.ask("archipelago");
    ASSERT_EQ(result.matches.size(), 1u);
    EXPECT_EQ(result.matches[0].exposure, ExposureLabel::uncertain);
    // "archipelago" is in the text, yet the reason names the section, since the chunk has a
    // heading.
    EXPECT_EQ(result.matches[0].reason, "Matched \u201carchipelago\u201d in the section \u201cTides\u201d");
    EXPECT_EQ(result.matches[0].openURL,
              *TextFragment::url(result.matches[0].hit.chunk.sourceURL, std::string(110, 'x') + " the"));
    // openURL on the hit alone gives the same link that ask put in the match.
    EXPECT_EQ(MemoryStore::openURL(result.matches[0].hit), result.matches[0].openURL);
}

} // namespace
} // namespace brell
