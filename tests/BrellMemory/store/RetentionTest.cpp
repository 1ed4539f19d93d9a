/*
 * Exercises how MemoryStore forgets material: scheduled purges under a retention period, pinning,
 * muting, forgetting a site, renaming, deleting a source and clearing memory, plus rollback when a
 * statement fails partway. The RetentionTest fixture seeds a project and task so insights can be
 * inserted, writes rows straight into the store's tables through helpers built on
 * test::VisualMemory's store and clock, runs one store operation, then reads the tables back.
 * Source ids are tied to chunk ids by a factor of ten, so an insight can cite a source's chunk
 * from the source id alone. Several tests compare the consent epoch read before and after an
 * operation.
 */
#include <gtest/gtest.h>

#include "BrellMemory/insights/Insight.h"
#include "BrellMemory/insights/Project.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/screen/ScreenRecordResult.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/PurgeResult.h"
#include "BrellMemory/visual/VisualFixture.h"
#include "BrellMemory/visual/VisualSession.h"
#include "platform/FileSystem.h"

namespace brell {

// Lets gtest print a PurgeResult in failure messages as its counts in field order, so a failed
// EXPECT_EQ on a whole result shows which count differed.
static void PrintTo(const MemoryStore::PurgeResult& r, std::ostream* os) {
    *os << "{sources " << r.sources << ", sessions " << r.sessions << ", events " << r.events << ", screen "
        << r.screenCaptures << ", visual " << r.visualSessions << ", insights " << r.insights << ", orphans "
        << r.orphans << "}";
}

namespace {

using Value = SQLiteDB::Value;
using Strings = std::vector<std::string>;
// Seconds in a day; Date values here are seconds, so ago(6.99) is clock minus 603936.
constexpr double day = 86400;

// Memory with sources, sessions, chunks and insights written as the companion and the
// insight engine leave them, on a clock the test sets.
class RetentionTest : public ::testing::Test, protected test::VisualMemory {
protected:
    // Every insight added later references project 1 and task 1, so both rows must exist before
    // any test calls addInsight.
    RetentionTest() {
        store.db.exec("INSERT INTO project(id, name, created_at) VALUES (1, 'Tides', 1);"
                      "INSERT INTO project_task(id, project_id, title, updated_at) VALUES (1, 1, 'Read', 1);");
    }

    Date ago(double days) const { return clock - days * day; }

    // Adds a video source keyed youtube:v<id> and one transcript chunk whose id is id*10 and whose
    // retrieved_at is firstSeen; source 3 gets chunk 30, which addInsight can then cite from the
    // source id alone.
    void addSource(int64_t id, Date firstSeen, Date lastSeen) {
        store.db.run("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
                     "(?, ?, 'video', 'https://www.youtube.com/watch?v=x', 'Tides', 'https://www.youtube.com', ?, ?)",
                     {Value(id), Value("youtube:v" + std::to_string(id)), Value(firstSeen), Value(lastSeen)});
        store.db.run("INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) VALUES "
                     "(?, ?, 'transcript', 'two tides a day', 't=0', ?, 'h')",
                     {Value(id * 10), Value(id), Value(firstSeen)});
    }
    // Adds a session whose start and last_seen are both lastSeen, with one 0–1000 ms exposure
    // range, so tests can count the exposure rows removed along with it.
    void addSession(const std::string& id, int64_t source, Date lastSeen) {
        store.db.run("INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES (?, ?, 0, ?, ?)",
                     {Value(id), Value(source), Value(lastSeen), Value(lastSeen)});
        store.db.run("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES (?, 'range', 0, 1000)",
                     {Value(id)});
    }
    // An insight citing the chunk of `source` (when given); returns its id.
    int64_t addInsight(const std::string& status, Date createdAt, std::optional<int64_t> source = std::nullopt) {
        // Each call bumps the insights counter, so the fingerprints run 'f1', 'f2', and so on;
        // task_revision and consent_epoch are fixed at 1.
        store.db.run("INSERT INTO insight(project_id, task_id, task_revision, fingerprint, action_signature, "
                     "evidence_hash, relationship, title, why_now, next_step, origin, score, score_detail, eligible, "
                     "status, consent_epoch, created_at) VALUES (1, 1, 1, ?, 'a', 'h', 'r', 't', 'w', 'n', "
                     "'template', 0.9, '{}', 1, ?, 1, ?)",
                     {Value("f" + std::to_string(++insights)), Value(status), Value(createdAt)});
        int64_t id = store.db.lastInsertID();
        // Without a source the insight cites no chunk, which lets one purge compare citing and
        // non-citing insights.
        if (source) {
            store.db.run("INSERT INTO insight_evidence(insight_id, chunk_id, role) VALUES (?, ?, 'support')",
                         {Value(id), Value(*source * 10)});
        }
        return id;
    }
    // "status/eligible/hold reason", or "gone".
    std::string insight(int64_t id) {
        auto row = store.db.one("SELECT status, eligible, hold_reason FROM insight WHERE id = ?", {Value(id)});
        if (!row) {
            return "gone";
        }
        // A NULL hold_reason prints as '-', so a withdrawn insight reads 'withdrawn/0/stale' and
        // an untouched one 'new/1/-'.
        return row->text("status") + "/" + std::to_string(row->integer("eligible")) + "/" +
               row->optText("hold_reason").value_or("-");
    }
    // Collects the id column of whatever query is passed, in that query's own order; the SQL must
    // select a column named id.
    std::vector<int64_t> ids(const std::string& sql) {
        std::vector<int64_t> out;
        for (const auto& row : store.db.query(sql)) {
            out.push_back(row.integer("id"));
        }
        return out;
    }
    // Session ids are text, so they are listed here rather than through ids(), sorted by id.
    Strings sessions() {
        Strings out;
        for (const auto& row : store.db.query("SELECT id FROM session ORDER BY id")) {
            out.push_back(row.text("id"));
        }
        return out;
    }
    // Read fresh from the store on each call, so a value taken before an operation and one taken
    // after show whether that operation raised it.
    int64_t epoch() { return store.state().epoch; }

    // Counter behind the per-insight fingerprints; gtest builds a new fixture for each test, so it
    // starts at 0 every time.
    int insights = 0;
};

// With a 7-day retention a source is judged by last_seen, not first_seen; the expected result
// counts 1 source, 1 session (s2-old, since s1 goes with its source), 1 event, 1 screen capture, 1
// visual session, 2 insights, 0 orphans and the removed source's title.
TEST_F(RetentionTest, PurgeRemovesWhatIsOlderThanTheRetention) {
    ASSERT_TRUE(store.setRetention(7));
    addSource(1, ago(20), ago(8)); // not seen for 8 days: goes whole
    addSession("s1", 1, ago(8));
    addSource(2, ago(365), ago(1)); // first seen a year ago, seen yesterday: stays
    addSession("s2-old", 2, ago(8));
    addSession("s2-new", 2, ago(1));
    addSource(3, ago(6.99), ago(6.99)); // just inside the period
    // One event id expired a second ago and one is valid for another hour; only the first is
    // purged.
    store.db.run("INSERT INTO ingested_event(event_id, expires_at) VALUES ('expired', ?), ('live', ?)",
                 {Value(clock - 1), Value(clock + 3600)});
    // Both captures began 30 days ago, so last_at decides: the one last seen 8 days ago goes and
    // the one seen 2 days ago stays.
    store.db.run(
        "INSERT INTO screen_capture(at, last_at, app_bundle, app_name, window_title, text, text_hash) VALUES "
        "(?, ?, 'a', 'A', 'old', 'old window text here', 'h'), (?, ?, 'a', 'A', 'new', 'new window text', 'h')",
        {Value(ago(30)), Value(ago(8)), Value(ago(30)), Value(ago(2))});
    // The first visual session is ended 8 days ago and so expires; the second is never ended and
    // stays, with its folder on disk.
    int64_t oldVisual = session(1);
    store.db.run("UPDATE visual_session SET ended_at = ? WHERE id = ?", {Value(ago(8)), Value(oldVisual)});
    int64_t newVisual = session(1);
    // Saved and useful insights 20 days old survive, open and dismissed ones older than 7 days go,
    // and a recent one citing live source 2 stays.
    int64_t savedCitingGone = addInsight("saved", ago(20), 1);
    int64_t usefulOld = addInsight("useful", ago(20));
    int64_t newOld = addInsight("new", ago(8));
    int64_t newRecent = addInsight("new", ago(1), 2);
    int64_t dismissedOld = addInsight("dismissed", ago(9));
    int64_t epochBefore = epoch();

    auto result = store.purgeExpired();
    EXPECT_EQ(result, (MemoryStore::PurgeResult{1, 1, 1, 1, 1, 2, 0, {"Tides"}}));
    EXPECT_EQ(ids("SELECT id FROM source ORDER BY id"), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(ids("SELECT id FROM chunk ORDER BY id"),
              (std::vector<int64_t>{20, 30})); // old chunks of a live source stay
    EXPECT_EQ(sessions(), (Strings{"s2-new"}));
    EXPECT_EQ(count("exposure"), 1);
    EXPECT_EQ(store.db.query("SELECT event_id FROM ingested_event").size(), 1u);
    EXPECT_EQ(count("screen_capture"), 1);
    EXPECT_FALSE(store.visualSession(oldVisual));
    EXPECT_TRUE(store.visualSession(newVisual));
    EXPECT_EQ(folders(), (Strings{std::to_string(newVisual)}));
    EXPECT_EQ(insight(savedCitingGone), "saved/1/-"); // kept by the user; its evidence went with the chunk
    // The one remaining evidence row is newRecent's citation of chunk 20.
    EXPECT_EQ(count("insight_evidence"), 1);
    EXPECT_EQ(insight(usefulOld), "useful/1/-");
    EXPECT_EQ(insight(newOld), "gone");
    EXPECT_EQ(insight(newRecent), "new/1/-");
    EXPECT_EQ(insight(dismissedOld), "gone");
    EXPECT_EQ(epoch(), epochBefore); // forgetting on schedule is no change of what may be captured
    // The purge stamps lastPurge with the current clock.
    EXPECT_EQ(store.lastPurge(), clock);

    EXPECT_EQ(store.purgeExpired(), MemoryStore::PurgeResult{}); // nothing left to remove
}

// What the user brought in on purpose or pinned stays, whatever the retention, with the
// sessions that say what of it they watched; everything else goes on schedule.
TEST_F(RetentionTest, ImportedAndPinnedSourcesAreKeptWithTheirSessions) {
    // Every source below was last seen 100 days ago, far past 7 days, so only keptFromRetention
    // decides whether it survives.
    ASSERT_TRUE(store.setRetention(7));
    struct Case {
        int64_t id;
        const char* transcriptStatus;
        const char* commentsStatus;
        bool pinned;
        bool kept;
    };
    // Kept: an imported or fixture transcript, fetched comments, or a pin, even on a source whose
    // transcript is unavailable; a captured transcript or no material at all does not keep a
    // source.
    const Case cases[] = {
        {1, "none", "none", false, false},     {2, "imported", "none", false, true},
        {3, "fixture", "none", false, true},   {4, "none", "fetched", false, true},
        {5, "captured", "none", false, false}, {6, "unavailable", "none", true, true},
        {7, "none", "none", true, true},
    };
    for (const auto& c : cases) {
        addSource(c.id, ago(200), ago(100));
        addSession("s" + std::to_string(c.id), c.id, ago(100));
        store.db.run("UPDATE source SET transcript_status = ?, comments_status = ? WHERE id = ?",
                     {Value(c.transcriptStatus), Value(c.commentsStatus), Value(c.id)});
        if (c.pinned) {
            ASSERT_TRUE(store.setSourcePinned(c.id, true));
        }
        // keptFromRetention is checked for each case before any purge, with the id streamed into
        // the failure message.
        EXPECT_EQ(store.source(c.id)->keptFromRetention(), c.kept) << c.id;
    }
    // Pinned and unpinned again: retention may forget it.
    addSource(8, ago(200), ago(100));
    // Source 8 has no session; after pinning and unpinning, its pinned flag is false and it is one
    // of the three sources purged.
    ASSERT_TRUE(store.setSourcePinned(8, true));
    ASSERT_TRUE(store.setSourcePinned(8, false));
    EXPECT_FALSE(store.source(8)->pinned);
    // Pinning an unknown id fails and writes no kept:99 meta row.
    EXPECT_FALSE(store.setSourcePinned(99, true));
    EXPECT_FALSE(store.meta("kept:99"));

    auto result = store.purgeExpired();
    // Sources 1, 5 and 8 go; addSource titles every source Tides, hence three identical titles.
    EXPECT_EQ(result.sources, 3);
    EXPECT_EQ(result.sessions, 0); // those of the sources removed went with them; the kept keep theirs
    EXPECT_EQ(result.sourceTitles, (Strings{"Tides", "Tides", "Tides"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(store.source(c.id).has_value(), c.kept);
        EXPECT_EQ(count("session WHERE source_id = " + std::to_string(c.id)), c.kept ? 1 : 0);
    }
    EXPECT_FALSE(store.source(8));

    // The pin goes with its source: a later source given the same id is not kept.
    EXPECT_TRUE(store.deleteSource(7));
    EXPECT_FALSE(store.meta("kept:7"));
    // Clearing drops the kept:6 row of the surviving pinned source 6 as well.
    store.clearMemory();
    EXPECT_FALSE(store.meta("kept:6"));
}

// keepForever stops every age-based removal; only ingested event ids past expires_at are still
// cleared, as the single event counted in the result shows.
TEST_F(RetentionTest, ForeverKeepsEverythingButExpiredEventIDs) {
    ASSERT_TRUE(store.setRetention(MemoryState::keepForever));
    EXPECT_TRUE(store.state().keepsForever());
    addSource(1, ago(3000), ago(3000)); // eight years unseen
    addSession("s1", 1, ago(3000));
    int64_t oldInsight = addInsight("new", ago(3000), 1);
    store.db.run("INSERT INTO screen_capture(at, last_at, app_bundle, app_name, window_title, text, text_hash) VALUES "
                 "(?, ?, 'a', 'A', 'old', 'old window text here', 'h')",
                 {Value(ago(3000)), Value(ago(3000))});
    store.db.run("INSERT INTO ingested_event(event_id, expires_at) VALUES ('expired', ?)", {Value(clock - 1)});

    auto result = store.purgeExpired();
    EXPECT_EQ(result, (MemoryStore::PurgeResult{0, 0, 1, 0, 0, 0, 0, {}}));
    EXPECT_TRUE(store.source(1));
    EXPECT_EQ(count("session") + count("screen_capture"), 2);
    EXPECT_EQ(insight(oldInsight), "new/1/-");
    // Back to a limit: what is older goes at once.
    EXPECT_EQ(store.setRetention(90)->sources, 1);
}

// setRetention purges at once, so each case's source is checked right after the call; ids start at
// 101 and each case adds its own source, so earlier cases do not affect the check.
TEST_F(RetentionTest, RetentionCutOffs) {
    struct Case {
        int64_t days;
        double lastSeenDaysAgo;
        bool kept;
    };
    // The sources sit 0.1 or 1 day either side of each accepted period: seen 7.1 days ago goes
    // under 7 days, seen 6.9 days ago stays.
    const Case cases[] = {{7, 6.9, true},  {7, 7.1, false}, {30, 29, true},
                          {30, 31, false}, {90, 89, true},  {90, 91, false}};
    int64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days, seen " + std::to_string(c.lastSeenDaysAgo) + " days ago");
        addSource(++id, ago(400), ago(c.lastSeenDaysAgo));
        ASSERT_TRUE(store.setRetention(c.days));
        EXPECT_EQ(store.source(id).has_value(), c.kept);
        EXPECT_EQ(store.state().retentionDays, c.days);
    }
}

// Periods of 14, 0, -7, 365 and 31 days are refused; the default of 30 stays and nothing is
// written.
TEST_F(RetentionTest, AnyOtherRetentionChangesNothing) {
    addSource(1, ago(60), ago(60));
    Date updated = store.db.one("SELECT updated_at FROM consent")->real("updated_at");
    for (int64_t days : {14, 0, -7, 365, 31}) {
        SCOPED_TRACE(days);
        // Advancing the clock before each call means any write to consent would change updated_at
        // and fail the comparison below.
        clock += 1;
        EXPECT_FALSE(store.setRetention(days));
        EXPECT_EQ(store.state().retentionDays, 30);
        EXPECT_TRUE(store.source(1)); // no purge either
        EXPECT_EQ(store.db.one("SELECT updated_at FROM consent")->real("updated_at"), updated);
    }
    // No refused call ran a purge, so lastPurge is still unset.
    EXPECT_FALSE(store.lastPurge());
}

TEST_F(RetentionTest, AnExpiredEventIDIsForgottenSoItsResendIsAcceptedAgain) {
    // Accepted 3 days ago with the default 2-day replay window.
    Date acceptedAt = ago(3);
    // expires_at is the acceptance time plus the configured TTL, so with a 2-day TTL it falls a
    // day before clock and the purge removes the row.
    store.db.run("INSERT INTO ingested_event(event_id, expires_at) VALUES ('e-1', ?)",
                 {Value(acceptedAt + store.config.eventDedupeTTL)});
    store.purgeExpired();
    EXPECT_EQ(count("ingested_event"), 0);
    // The resend's record goes in as a new one.
    store.db.run("INSERT INTO ingested_event(event_id, expires_at) VALUES ('e-1', ?)", {Value(clock + 1)});
}

// Muting is reversible for the source but not for its insights: only non-saved insights citing
// that source's chunk become withdrawn, ineligible and held as stale, and unmuting leaves them so.
TEST_F(RetentionTest, MutingWithdrawsAndUnmutingDoesNotRestore) {
    addSource(1, ago(1), ago(1));
    addSource(2, ago(1), ago(1));
    int64_t citing = addInsight("new", ago(1), 1);
    int64_t saved = addInsight("saved", ago(1), 1);
    int64_t other = addInsight("new", ago(1), 2);
    int64_t epochBefore = epoch();

    EXPECT_TRUE(store.setSourceMuted(1, true));
    EXPECT_TRUE(store.source(1)->muted);
    EXPECT_EQ(insight(citing), "withdrawn/0/stale");
    EXPECT_EQ(insight(saved), "saved/1/-"); // what the user kept stays theirs
    EXPECT_EQ(insight(other), "new/1/-");
    EXPECT_EQ(count("chunk"), 2); // muting keeps every row

    EXPECT_TRUE(store.setSourceMuted(1, false));
    EXPECT_FALSE(store.source(1)->muted);
    EXPECT_EQ(insight(citing), "withdrawn/0/stale");
    // Neither muting nor unmuting raises the epoch, and muting an unknown id is refused.
    EXPECT_EQ(epoch(), epochBefore);
    EXPECT_FALSE(store.setSourceMuted(99, true));
}

// Forgetting a site mutes its articles, withdraws their open insights, drops the origin's approval
// and raises the epoch once, yet keeps every source and chunk row.
TEST_F(RetentionTest, ForgettingASiteMutesItsArticlesAndStopsApprovingItButDeletesNothing) {
    store.setEnabled(true);
    store.approveOrigin("https://news.example.com", true);
    store.approveOrigin("https://other.example.com", true);
    // Inserts an article source with its own origin and mute flag, plus one article chunk with id
    // id*10 so addInsight can cite it by source id.
    auto article = [&](int64_t id, const std::string& origin, int muted) {
        store.db.run("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen, muted) VALUES "
                     "(?, ?, 'article', ?, 'Story', ?, 1, 1, ?)",
                     {Value(id), Value("article:" + origin + "/" + std::to_string(id)),
                      Value(origin + "/" + std::to_string(id)), Value(origin), Value(muted)});
        store.db.run("INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) VALUES "
                     "(?, ?, 'article', 'salt marsh', '#a', 1, 'h')",
                     {Value(id * 10), Value(id)});
    };
    article(1, "https://news.example.com", 0);
    article(2, "https://news.example.com", 0);
    article(3, "https://news.example.com", 1); // already muted by the user: not counted again
    article(4, "https://other.example.com", 0);
    article(5, "https://news.example.com:8443", 0); // another origin
    addSource(6, ago(1), ago(1));                   // a video
    int64_t citing = addInsight("new", ago(1), 1);
    int64_t saved = addInsight("saved", ago(1), 2);
    int64_t other = addInsight("new", ago(1), 4);
    int64_t epochBefore = epoch();

    EXPECT_EQ(store.forgetSite(" https://NEWS.example.com/some/page?x=1 "), 2);
    EXPECT_EQ(ids("SELECT id FROM source WHERE muted = 1 ORDER BY id"), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(count("source"), 6); // nothing deleted
    EXPECT_EQ(count("chunk"), 6);
    EXPECT_EQ(insight(citing), "withdrawn/0/stale");
    EXPECT_EQ(insight(saved), "saved/1/-");
    EXPECT_EQ(insight(other), "new/1/-");
    // Only the forgotten origin's approval is removed; other.example.com stays approved.
    ASSERT_EQ(store.state().origins.size(), 1u);
    EXPECT_EQ(store.state().origins[0].origin, "https://other.example.com");
    EXPECT_EQ(epoch(), epochBefore + 1);

    EXPECT_EQ(store.forgetSite("https://news.example.com"), 0); // again: nothing more to forget
    // Plain http, localhost, a non-address and the empty string are each refused, and a refused
    // call leaves the epoch unchanged.
    for (const char* unusable : {"http://news.example.com", "https://localhost", "not an address", ""}) {
        SCOPED_TRACE(unusable);
        int64_t before = epoch();
        EXPECT_FALSE(store.forgetSite(unusable));
        EXPECT_EQ(epoch(), before);
    }
    // Source 4 from another site, source 5 on another port and the video 6 all remain unmuted.
    EXPECT_EQ(ids("SELECT id FROM source WHERE muted = 0 ORDER BY id"), (std::vector<int64_t>{4, 5, 6}));
}

// Renaming rewrites the source title, the text and content hash of its metadata chunk with locator
// 'title', and the search index, without raising the epoch.
TEST_F(RetentionTest, RenamingChangesTheTitleAndItsTitleChunkTogether) {
    addSource(1, ago(1), ago(1));
    addSource(2, ago(1), ago(1));
    // A title chunk holding the old title, hashed the way the store hashes content, so the
    // recomputed hash can be seen after the rename.
    store.db.run("INSERT INTO chunk(source_id, kind, text, locator, retrieved_at, content_hash) VALUES "
                 "(1, 'metadata', 'YouTube video', 'title', ?, ?)",
                 {Value(ago(1)), Value(MemoryStore::sha("YouTube video"))});
    int64_t epochBefore = epoch();

    EXPECT_TRUE(store.renameSource(1, "Spring tides explained"));
    EXPECT_EQ(store.source(1)->title, "Spring tides explained");
    EXPECT_EQ(store.source(2)->title, "Tides"); // only the one named
    auto title = store.db.one("SELECT text, content_hash FROM chunk WHERE source_id = 1 AND kind = 'metadata'");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text("text"), "Spring tides explained");
    EXPECT_EQ(title->text("content_hash"), MemoryStore::sha("Spring tides explained"));
    // The index follows the title: the new words find it, the old ones no longer do.
    auto found = store.searchChunks("explained", std::nullopt, std::vector<std::string>{"metadata"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].chunk.sourceID, 1);
    EXPECT_TRUE(store.searchChunks("youtube", std::nullopt, std::vector<std::string>{"metadata"}).empty());
    EXPECT_EQ(epoch(), epochBefore);

    EXPECT_TRUE(store.renameSource(2, "Neap tides")); // a source without a title chunk
    // Renaming a source that has no title chunk creates none; the only metadata chunk is still
    // source 1's.
    EXPECT_EQ(count("chunk WHERE kind = 'metadata'"), 1);
    // An unknown id is refused and leaves no title_by_user mark.
    EXPECT_FALSE(store.renameSource(99, "x"));
    EXPECT_FALSE(store.meta("title_by_user:99"));

    // The title is marked as the user's, and the mark goes with the source: a later
    // source given the same id takes the page's title again.
    EXPECT_TRUE(store.meta("title_by_user:1"));
    EXPECT_TRUE(store.deleteSource(1));
    EXPECT_FALSE(store.meta("title_by_user:1"));
    EXPECT_TRUE(store.meta("title_by_user:2"));
    store.clearMemory();
    EXPECT_FALSE(store.meta("title_by_user:2"));
}

// Deleting a source removes its chunks, sessions, exposure and per-source meta such as
// transcript_hash:1, withdraws insights citing it, and raises the epoch.
TEST_F(RetentionTest, DeletingASourceRaisesTheEpoch) {
    addSource(1, ago(1), ago(1));
    addSession("s1", 1, ago(1));
    int64_t citing = addInsight("new", ago(1), 1);
    store.db.exec("INSERT INTO meta VALUES ('transcript_hash:1', 'd');");
    int64_t epochBefore = epoch();
    EXPECT_TRUE(store.deleteSource(1));
    EXPECT_FALSE(store.source(1));
    EXPECT_EQ(count("chunk") + count("session") + count("exposure"), 0);
    EXPECT_EQ(insight(citing), "withdrawn/0/stale");
    EXPECT_FALSE(store.meta("transcript_hash:1"));
    EXPECT_EQ(epoch(), epochBefore + 1);
    // Deleting an id that no longer exists returns false, yet the epoch still rises, to
    // epochBefore + 2.
    EXPECT_FALSE(store.deleteSource(1));
    EXPECT_EQ(epoch(), epochBefore + 2);
}

// Clearing removes sources, chunks, sessions, screen captures, visual sessions and frames with
// their files, withdraws open insights and raises the epoch once; saved insights, projects, the
// enabled setting and approved origins stay.
TEST_F(RetentionTest, ClearingForgetsMaterialAndKeepsTheUsersChoices) {
    store.setEnabled(true);
    store.approveOrigin("https://example.com", true);
    addSource(1, ago(1), ago(1));
    addSession("s1", 1, ago(1));
    int64_t open = addInsight("new", ago(1), 1);
    int64_t saved = addInsight("saved", ago(1), 1);
    // Keys ending in ':<id>' belong to one item and are cleared; 'transcript_hashes' has no such
    // suffix and is expected to survive.
    store.db.exec("INSERT INTO meta VALUES ('transcript_hash:1', 'd'), ('article_version:12', 'v'), "
                  "('transcript_hashes', 'not a digest key');");
    store.recordScreen("com.apple.Safari", "Safari", "Tides", std::nullopt, "The moon pulls the sea twice a day.");
    // Adds a visual session, so clearing has pictures and folders on disk to remove.
    session(2);
    int64_t epochBefore = epoch();

    store.clearMemory();
    EXPECT_EQ(count("source") + count("chunk") + count("session") + count("screen_capture"), 0);
    EXPECT_EQ(count("visual_session") + count("visual_frame"), 0);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(insight(open), "withdrawn/0/stale");
    EXPECT_EQ(insight(saved), "saved/1/-");
    EXPECT_EQ(count("project") + count("project_task"), 2);
    EXPECT_FALSE(store.meta("transcript_hash:1"));
    EXPECT_FALSE(store.meta("article_version:12"));
    EXPECT_TRUE(store.meta("transcript_hashes"));
    MemoryState s = store.state();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.origins.size(), 1u);
    EXPECT_EQ(s.epoch, epochBefore + 1);
}

// Even with nothing to delete, clearing raises the epoch by one.
TEST_F(RetentionTest, ClearingAnEmptyMemoryStillRaisesTheEpoch) {
    int64_t epochBefore = epoch();
    store.clearMemory();
    EXPECT_EQ(epoch(), epochBefore + 1);
}

// Each operation is all or nothing: a failing statement late in its transaction leaves
// every row and every picture as it was.
TEST(RetentionFailureTest, AFailureInsideEachOperationChangesNothing) {
    // Each case names the SQL event and table that failOn makes throw, and the store operation to
    // run while that failure is armed.
    struct Case {
        const char* name;
        const char* event;
        const char* table;
        std::function<void(MemoryStore&)> act;
    };
    const Case cases[] = {
        {"purge, failing at its last step", "INSERT", "meta", [](MemoryStore& s) { s.purgeExpired(); }},
        {"purge, failing at the insights", "DELETE", "insight", [](MemoryStore& s) { s.purgeExpired(); }},
        {"deleting a source, failing at the epoch", "UPDATE", "consent", [](MemoryStore& s) { s.deleteSource(1); }},
        {"muting, failing at the withdrawal", "UPDATE", "insight", [](MemoryStore& s) { s.setSourceMuted(1, true); }},
        {"clearing, failing at the epoch", "UPDATE", "consent", [](MemoryStore& s) { s.clearMemory(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so one case's partial work cannot leak into the next.
        test::VisualMemory m;
        // Seeds one source last seen at time 1 with chunk 10, insight 5 citing it, and below an
        // ended visual session, so purge, delete, mute and clear each have rows and files to
        // change before the injected failure.
        m.store.db.exec(
            "INSERT INTO project(id, name, created_at) VALUES (1, 'P', 1);"
            "INSERT INTO project_task(id, project_id, title, updated_at) VALUES (1, 1, 'T', 1);"
            "INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
            "(1, 'youtube:a', 'video', 'u', 'T', 'o', 1, 1);"
            "INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) VALUES "
            "(10, 1, 'transcript', 'x', 't=0', 1, 'h');"
            "INSERT INTO insight(id, project_id, task_id, task_revision, fingerprint, action_signature, evidence_hash,"
            " relationship, title, why_now, next_step, origin, score, score_detail, eligible, consent_epoch, "
            "created_at)"
            " VALUES (5, 1, 1, 1, 'f', 'a', 'e', 'r', 't', 'w', 'n', 'model', 1, '{}', 1, 1, 1);"
            "INSERT INTO insight_evidence(insight_id, chunk_id, role) VALUES (5, 10, 'support');");
        int64_t visual = m.session(2);
        m.store.db.run("UPDATE visual_session SET ended_at = 1 WHERE id = ?", {Value(visual)});
        auto files = m.files();
        // Captures in one row the counts of sources, chunks and frames, the insight statuses, the
        // epoch and the single source's mute flag; equal snapshots before and after mean the
        // transaction rolled back.
        auto snapshot = [&] {
            return m.store.db
                .query("SELECT (SELECT count(*) FROM source) AS sources, (SELECT count(*) FROM chunk) "
                       "AS chunks, (SELECT group_concat(status) FROM insight) AS insights, "
                       "(SELECT count(*) FROM visual_frame) AS frames, (SELECT epoch FROM consent) AS "
                       "epoch, (SELECT muted FROM source) AS muted")[0]
                .values;
        };
        auto before = snapshot();
        m.failOn(c.event, c.table);
        // The DBError must escape the operation; rollback is then checked through the snapshot and
        // the visual files.
        EXPECT_THROW(c.act(m.store), SQLiteDB::DBError);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(m.files(), files);
        // A failed purge records no purge time.
        EXPECT_FALSE(m.store.lastPurge());
    }
}

} // namespace
} // namespace brell
