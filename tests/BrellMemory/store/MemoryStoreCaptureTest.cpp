#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/ArticleDelta.h"
#include "BrellMemory/host/CapturedTranscript.h"
#include "BrellMemory/host/VideoDelta.h"
#include "BrellMemory/store/CaptureOutcome.h"
#include "BrellMemory/store/Intervals.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/MemoryState.h"

namespace brell {
namespace {

const std::string firstSession = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string otherSession = "16fd2706-8baf-433b-82eb-8c7fada847da";
const std::string anEvent = "00000000-0000-4000-8000-000000000001";
const std::string laterEvent = "00000000-0000-4000-8000-000000000002";

VideoDelta watchedVideo(const std::string& id = "dQw4w9WgXcQ") {
    VideoDelta delta;
    delta.key = "youtube:" + id;
    delta.videoID = id;
    delta.watchURL = "https://www.youtube.com/watch?v=" + id;
    delta.title = "Tides";
    delta.ranges = {{0, 30000}};
    return delta;
}

// The store's capture operations called as the host calls them, with the state the
// event was checked against; what each outcome leaves behind is read from the tables.
class MemoryStoreCaptureTest : public ::testing::Test {
protected:
    MemoryStore store{":memory:", MemoryConfig::defaults(), [] { return 1'800'000'000.0; }};

    void SetUp() override { store.decide(true, true); }

    int64_t rows(const std::string& table) { return store.db.one("SELECT count(*) AS n FROM " + table)->integer("n"); }
    int64_t written() {
        return rows("source") + rows("session") + rows("exposure") + rows("chunk") + rows("ingested_event");
    }
};

TEST_F(MemoryStoreCaptureTest, EachOutcomeButStoredLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(MemoryStore&)> before; // what changed after the event was checked
        int64_t activeWallMs;
        std::string sessionId;
        CaptureOutcome expected;
    };
    const Case cases[] = {
        {"stored", [](MemoryStore&) {}, 30000, firstSession, CaptureOutcome::stored},
        {"paused since", [](MemoryStore& s) { s.setPaused(true); }, 30000, firstSession, CaptureOutcome::off},
        {"YouTube off since", [](MemoryStore& s) { s.setYouTube(false); }, 30000, firstSession, CaptureOutcome::off},
        {"epoch risen since",
         [](MemoryStore& s) {
             s.setPaused(true);
             s.setPaused(false);
         },
         30000, firstSession, CaptureOutcome::staleEpoch},
        {"too short a first report", [](MemoryStore&) {}, 100, firstSession, CaptureOutcome::belowThreshold},
        // The other video's rows are written before the session is found to be another
        // page's: the rollback takes them back.
        {"session of another video",
         [](MemoryStore& s) {
             ASSERT_EQ(s.storeVideoDelta(laterEvent, watchedVideo("aaaaaaaaaaa"), otherSession, 30000, s.state()),
                       CaptureOutcome::stored);
         },
         30000, otherSession, CaptureOutcome::sessionOfAnotherSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore fresh{":memory:", MemoryConfig::defaults(), [] { return 1'800'000'000.0; }};
        fresh.decide(true, true);
        MemoryState checked = fresh.state();
        c.before(fresh);
        auto count = [&](const std::string& table) {
            return fresh.db.one("SELECT count(*) AS n FROM " + table)->integer("n");
        };
        int64_t sources = count("source");
        int64_t events = count("ingested_event");
        int64_t exposures = count("exposure");
        EXPECT_EQ(fresh.storeVideoDelta(anEvent, watchedVideo(), c.sessionId, c.activeWallMs, checked), c.expected);
        bool stored = c.expected == CaptureOutcome::stored;
        EXPECT_EQ(count("source") - sources, stored ? 1 : 0);
        EXPECT_EQ(count("ingested_event") - events, stored ? 1 : 0);
        EXPECT_EQ(count("exposure") - exposures, stored ? 1 : 0);
        EXPECT_EQ(fresh.eventStored(anEvent), stored);
    }
}

TEST_F(MemoryStoreCaptureTest, AnEventIsStoredOnceWhicheverKindRepeatsIt) {
    MemoryState checked = store.state();
    ASSERT_EQ(store.storeVideoDelta(anEvent, watchedVideo(), firstSession, 30000, checked), CaptureOutcome::stored);
    int64_t before = written();
    VideoDelta more = watchedVideo();
    more.ranges = {{40000, 50000}};
    EXPECT_EQ(store.storeVideoDelta(anEvent, more, firstSession, 60000, checked), CaptureOutcome::duplicate);
    CapturedTranscript captions;
    captions.key = "youtube:dQw4w9WgXcQ";
    captions.videoID = "dQw4w9WgXcQ";
    captions.watchURL = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    captions.title = "Tides";
    captions.cues = {{0, 5000, "the tide comes in"}};
    EXPECT_EQ(store.storeCapturedTranscript(anEvent, captions, checked), CaptureOutcome::duplicate);
    EXPECT_EQ(written(), before);
    EXPECT_EQ(store.observedRanges(store.source(std::string_view("youtube:dQw4w9WgXcQ"))->id, "range"),
              (std::vector<Range>{{0, 30000}}));
}

TEST_F(MemoryStoreCaptureTest, AnArticleReadUnderAnotherApprovalIsStaleUnderTheSameEpoch) {
    // The approval is read again under the write lock, apart from the epoch: an article
    // read as from an origin that keeps no text is not stored while it keeps text (or
    // the other way round), nor for an origin no longer approved.
    ASSERT_TRUE(store.approveOrigin("https://news.example.com", true));
    ArticleDelta delta;
    delta.key = "article:https://news.example.com/tides";
    delta.canonical = "https://news.example.com/tides";
    delta.origin = "https://news.example.com";
    delta.indexText = false;
    delta.title = "Tides";
    EXPECT_EQ(store.storeArticleDelta(anEvent, delta, firstSession, 30000, store.state()), CaptureOutcome::staleEpoch);
    delta.origin = "https://other.example.com";
    delta.indexText = true;
    EXPECT_EQ(store.storeArticleDelta(anEvent, delta, firstSession, 30000, store.state()), CaptureOutcome::staleEpoch);
    EXPECT_EQ(written(), 0);
    delta.origin = "https://news.example.com";
    delta.blocks = std::vector<ArticleDelta::Block>{{"p:1", "The tide comes in twice a day.", std::nullopt}};
    EXPECT_EQ(store.storeArticleDelta(anEvent, delta, firstSession, 30000, store.state()), CaptureOutcome::stored);
    EXPECT_EQ(rows("chunk"), 2); // the title and the one block
}

} // namespace
} // namespace brell
