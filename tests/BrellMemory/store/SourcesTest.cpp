/*
 * Checks how MemoryStore reads sources and chunks: session totals and ordering per source,
 * exposure labels derived from watched and played ranges or article anchors, links built for each
 * chunk kind, and chunk listing with availability. Each test starts from an in-memory store seeded
 * by SetUp with a video (source 1, two sessions, transcript chunk 10 spanning 10–30 s with two
 * cues, title chunk 11), an article (source 2, chunk 12 at locator p2) and a muted video (source
 * 3). The ranges helper swaps in the exposure rows a case needs on session s1 before each query.
 */
#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/Intervals.h"
#include "BrellMemory/store/MemorySource.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// A video with one session and a transcript chunk [10 s, 30 s]; ranges are set per case.
class SourcesTest : public ::testing::Test {
protected:
    // ':memory:' gives each test its own empty SQLite database.
    MemoryStore store{":memory:"};

    void SetUp() override {
        store.db.exec(
            "INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
            "(1, 'youtube:abcdefghijk', 'video', 'https://www.youtube.com/watch?v=abcdefghijk', 'Talk', "
            "'https://www.youtube.com', 1, 5),"
            "(2, 'article:https://example.com/a', 'article', 'https://example.com/a', 'Essay', 'https://example.com', "
            "1, 9),"
            "(3, 'youtube:zzzzzzzzzzz', 'video', 'https://www.youtube.com/watch?v=zzzzzzzzzzz', 'Muted', "
            "'https://www.youtube.com', 1, 7);"
            "UPDATE source SET muted = 1 WHERE id = 3;"
            "INSERT INTO session(id, source_id, active_wall_ms, played_wall_ms, started_at, last_seen) VALUES "
            "('s1', 1, 30000, 20000, 1, 5), ('s2', 1, 5000, 0, 2, 5);"
            "INSERT INTO chunk(id, source_id, kind, text, locator, start_ms, end_ms, cues, retrieved_at, content_hash) "
            "VALUES (10, 1, 'transcript', 'first words later words', 't=10', 10000, 30000, '[[0,10000],[12,20000]]', "
            "1, 'h1'),"
            "(11, 1, 'metadata', 'Talk', 'title', NULL, NULL, NULL, 1, 'h2'),"
            "(12, 2, 'article', 'A section about tides.', 'p2', NULL, NULL, NULL, 1, 'h3');");
    }

    // Replaces every exposure row of the given kind, attaching the new ones to session s1; an
    // empty list just clears that kind.
    void ranges(const char* kind, std::vector<Range> rs) {
        store.db.run("DELETE FROM exposure WHERE kind = ?", {Value(kind)});
        for (auto r : rs) {
            store.db.run("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES ('s1', ?, ?, ?)",
                         {Value(kind), Value(r.start), Value(r.end)});
        }
    }
};

// Totals add over the source's sessions: active 30000 + 5000 = 35000 ms, played 20000 + 0 ms,
// across 2 sessions.
TEST_F(SourcesTest, SourcesCarryTheirSessionTotals) {
    auto video = store.source(int64_t{1});
    ASSERT_TRUE(video);
    EXPECT_EQ(video->activeWallMs, 35000);
    EXPECT_EQ(video->playedWallMs, 20000);
    EXPECT_EQ(video->sessionCount, 2);
    EXPECT_EQ(video->videoID(), "abcdefghijk");
    EXPECT_EQ(store.source(std::string_view("article:https://example.com/a"))->sessionCount, 0);
    EXPECT_FALSE(store.source(std::string_view("article:none")));
    // With the flag true all three sources are listed by last_seen descending (2 at 9, 3 at 7, 1
    // at 5); with it false and kind video only source 1 comes back, muted source 3 being left out.
    auto all = store.sources(std::nullopt, true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, 2); // most recently seen first
    EXPECT_EQ(all[1].id, 3);
    EXPECT_EQ(store.sources(std::string("video"), false).size(), 1u);
}

TEST_F(SourcesTest, TranscriptExposureDecisions) {
    // Chunk 10 spans 10000–30000 ms, so each share below is of 20 s unless a cue narrows the span.
    auto chunk = *store.chunk(10);
    struct Case {
        const char* name;
        std::vector<Range> watched;
        std::vector<Range> played;
        std::optional<int64_t> cue;
        ExposureLabel expected;
    } cases[] = {
        {"12 of 20 s watched", {{0, 12000}, {20000, 40000}}, {}, std::nullopt, ExposureLabel::playedWhileVisible},
        {"little watched, all played", {{25000, 28000}}, {{0, 60000}}, std::nullopt, ExposureLabel::playedInBackground},
        {"little watched, nothing played", {{25000, 28000}}, {}, std::nullopt, ExposureLabel::uncertain},
        {"nothing observed", {}, {}, std::nullopt, ExposureLabel::outsideObservedPlayback},
        {"cue span up to the next cue", {{10000, 16000}}, {}, int64_t{10000}, ExposureLabel::playedWhileVisible},
        {"last cue runs to the chunk end", {{20000, 24000}}, {}, int64_t{20000}, ExposureLabel::uncertain},
    };
    // Worked spans: watched 0–12000 and 20000–40000 overlap the chunk for 2 + 10 = 12 of 20 s;
    // 25000–28000 is only 3 s, which counts as played only when playback covered the chunk; the
    // cue at 10000 runs to the next cue at 20000, 6 of 10 s watched; the last cue at 20000 runs to
    // 30000, only 4 of 10 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ranges("range", c.watched);
        ranges("played", c.played);
        EXPECT_EQ(store.exposure(chunk, c.cue), c.expected);
    }
    // Beyond the last cue without an end: a one-second span from the cue.
    chunk.endMs.reset();
    ranges("range", {{40000, 40600}});
    EXPECT_EQ(store.exposure(chunk, 40000), ExposureLabel::playedWhileVisible);
    // With no sessions left the label falls back to uncertain, and the metadata chunk gets no
    // label at all.
    store.db.exec("DELETE FROM session");
    EXPECT_EQ(store.exposure(chunk, std::nullopt), ExposureLabel::uncertain);
    EXPECT_FALSE(store.exposure(*store.chunk(11), std::nullopt));
}

// An article chunk is judged by anchors: uncertain without a session or without anchors, not
// observed when anchors exist but none has the chunk's locator p2, and in view once one does.
TEST_F(SourcesTest, ArticleExposureDependsOnAnchors) {
    auto chunk = *store.chunk(12);
    EXPECT_EQ(store.exposure(chunk, std::nullopt), ExposureLabel::uncertain); // no session
    store.db.exec(
        "INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES ('a1', 2, 40000, 1, 2)");
    EXPECT_EQ(store.exposure(chunk, std::nullopt), ExposureLabel::uncertain); // no anchors
    store.db.exec("INSERT INTO exposure(session_id, kind, locator, label) VALUES ('a1', 'anchor', 'p1', 'Intro')");
    EXPECT_EQ(store.exposure(chunk, std::nullopt), ExposureLabel::articleSectionNotObserved);
    store.db.exec("INSERT INTO exposure(session_id, kind, locator, label) VALUES ('a1', 'anchor', 'p2', NULL)");
    EXPECT_EQ(store.exposure(chunk, std::nullopt), ExposureLabel::articleSectionInView);
    // Both anchors are returned, including the one with a NULL label.
    auto anchors = store.observedAnchors(2);
    EXPECT_EQ(anchors.size(), 2u);
}

// A transcript link gives the time in whole seconds, 61999 ms becoming t=61s and no time giving
// the chunk start, 10000 ms, as t=10s; the title chunk falls back to the source URL.
TEST_F(SourcesTest, OpenURLForEveryKind) {
    auto transcript = *store.chunk(10);
    EXPECT_EQ(MemoryStore::openURL(transcript, 61999, std::nullopt),
              "https://www.youtube.com/watch?v=abcdefghijk#t=61s");
    EXPECT_EQ(MemoryStore::openURL(transcript, std::nullopt, std::nullopt),
              "https://www.youtube.com/watch?v=abcdefghijk#t=10s");
    // Reuses the transcript record with kind, provenance and locator changed, so only those fields
    // decide the comment link; an api comment passes its locator after 'c:' as lc, an imported one
    // gets the plain source URL.
    ChunkRecord comment = transcript;
    comment.kind = "comment";
    comment.provenance = "api";
    comment.locator = "c:Ugx123";
    EXPECT_EQ(MemoryStore::openURL(comment, std::nullopt, std::nullopt),
              "https://www.youtube.com/watch?v=abcdefghijk&lc=Ugx123");
    comment.provenance = "imported";
    EXPECT_EQ(MemoryStore::openURL(comment, std::nullopt, std::nullopt), transcript.sourceURL);
    auto article = *store.chunk(12);
    std::string link = MemoryStore::openURL(article, std::nullopt, std::nullopt);
    // Only the text-fragment prefix is checked; the fragment text itself comes from the store.
    EXPECT_EQ(link.rfind("https://example.com/a#:~:text=", 0), 0u) << link;
    EXPECT_EQ(MemoryStore::openURL(*store.chunk(11), std::nullopt, std::nullopt), transcript.sourceURL);
}

TEST_F(SourcesTest, ChunkListsAndAvailability) {
    // Chunk 20 is marked unavailable and chunk 21 has no start time.
    store.db.exec("INSERT INTO chunk(id, source_id, kind, text, locator, start_ms, retrieved_at, content_hash) VALUES "
                  "(20, 1, 'transcript', 'early', 't=0', 0, 1, 'h4'), (21, 1, 'comment', 'c', 'c:1', NULL, 1, 'h5');"
                  "UPDATE chunk SET available = 0 WHERE id = 20");
    std::vector<int64_t> ids;
    for (const auto& c : store.chunks(1)) {
        ids.push_back(c.id);
    }
    EXPECT_EQ(ids, (std::vector<int64_t>{21, 11, 20, 10})); // by kind, then start
    EXPECT_EQ(store.chunks(1, std::string("transcript")).size(), 2u);
    EXPECT_FALSE(store.chunk(20)); // unavailable chunks are not looked up by id
    auto c = *store.chunk(10);
    EXPECT_EQ(c.sourceTitle, "Talk");
    // The cues JSON of chunk 10 holds two pairs, read back as two cues.
    EXPECT_EQ(c.cues.size(), 2u);
    EXPECT_EQ(c.startMs, 10000);
}

} // namespace
} // namespace brell
