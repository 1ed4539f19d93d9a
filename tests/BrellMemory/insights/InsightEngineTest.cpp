// The insight engine with a scripted model (no network): outcomes, the pack digest,
// the daily budget, deadlines and late answers, a task changed while the model works.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BrellMemory/insights/CandidateDraft.h"
#include "BrellMemory/insights/DeliveryResult.h"
#include "BrellMemory/insights/Excerpt.h"
#include "BrellMemory/insights/FeedbackReason.h"
#include "BrellMemory/insights/Insight.h"
#include "BrellMemory/insights/InsightEngine.h"
#include "BrellMemory/insights/InsightMemory.h"
#include "BrellMemory/insights/InsightStatus.h"
#include "BrellMemory/insights/ProjectTask.h"
#include "BrellMemory/insights/TaskContext.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "platform/CancelToken.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;
using Prepared = InsightEngine::Prepared;

// A model that cites the first two passages it is given and finds every claim
// supported, optionally after a delay or with a failure; counts its calls.
class ScriptedModel : public InsightModel {
public:
    // The engine records this label as the insight's model name; the first test expects "Scripted"
    // there.
    std::string label() const override { return "Scripted"; }
    double timeout() const override { return 0; }

    // Every call is counted before anything else, so failed, cancelled and late calls all show up
    // in proposals; the beforeAnswer hook then runs mid-call, letting a test change the task while
    // the engine waits for an answer.
    std::optional<Json> propose(const Json& input, const CancelToken& cancel) const override {
        ++proposals;
        if (beforeAnswer) {
            beforeAnswer();
        }
        if (delay > 0) {
            // When waitFor returns true the call ends with an exception instead of an answer, so a
            // cancel-honouring model stops as soon as the engine gives up on it.
            if (honoursCancel && cancel.waitFor(std::chrono::duration<double>(delay))) {
                throw std::runtime_error("cancelled");
            }
            // Sleeping ignores the token entirely, so the call returns only after the full delay,
            // past the engine's deadline whenever delay exceeds modelTimeout.
            if (!honoursCancel) {
                std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            }
        }
        // The failure comes after any delay; the tests set fails only with a zero delay, so it is
        // raised at once.
        if (fails) {
            throw std::runtime_error("HTTP 500");
        }
        const Json& evidence = input["evidence"];
        // With fewer than two passages there is nothing to pair, so the model declines with a null
        // candidate rather than throwing.
        if (evidence.size() < 2) {
            return Json{{"candidate", nullptr}};
        }
        // The draft repeats the project and task ids from the input and cites the first two
        // passages in the order given, so its chunk ids always come from the pack the engine sent.
        Json candidate = {{"relationship", "diagnosis"},
                          {"projectId", input["task"]["projectId"]},
                          {"taskId", input["task"]["taskId"]},
                          {"title", "Check the burr alignment"},
                          {"whyNow", "Sour shots point at the grinder"},
                          {"nextStep", "Realign the burrs and pull one shot"},
                          {"expectedOutcome", "A sweeter shot"},
                          {"uncertainty", nullptr},
                          {"evidence", Json::array({{{"chunkId", evidence[0]["chunkId"]},
                                                     {"role", "cause"},
                                                     {"claim", "burrs drift out of line"}},
                                                    {{"chunkId", evidence[1]["chunkId"]},
                                                     {"role", "corroboration"},
                                                     {"claim", "alignment changes taste"}}})},
                          {"dedupeKey", "k"}};
        return Json{{"candidate", candidate}};
    }
    // Marks every claim supported by its index and says the action follows, so any draft that
    // reaches verification passes it; the fallback test relies on verifications staying zero when
    // no draft comes back.
    Json verify(const Json& input, const CancelToken&) const override {
        ++verifications;
        Json claims = Json::array();
        for (std::size_t i = 0; i < input["claims"].size(); ++i) {
            claims.push_back({{"index", i}, {"verdict", "supported"}});
        }
        return {{"claims", claims}, {"differences", nullptr}, {"actionFollows", true}};
    }

    // Seconds to wait or sleep before answering; zero answers at once.
    double delay = 0;
    // Chooses between waiting on the cancel token and sleeping through it, as propose shows.
    bool honoursCancel = true;
    bool fails = false;
    // Runs inside propose after the call is counted and before any delay, so whatever it changes
    // is already in place when the model answers.
    std::function<void()> beforeAnswer;
    // Mutable because propose and verify are const; atomic so the test thread can read counts
    // incremented wherever the engine makes the call.
    mutable std::atomic<int> proposals = 0;
    mutable std::atomic<int> verifications = 0;
};

// A 0.2 s model deadline lets the slow cases (0.6 s and 5 s) overrun it quickly, keeping the
// fallback test well under its 2 s bound.
MemoryConfig fastConfig() {
    MemoryConfig config;
    config.modelTimeout = 0.2;
    return config;
}

// A memory about espresso: a talk watched only at its start and an article never read,
// so that both a model and the template have something to cite.
class InsightEngineTest : public ::testing::Test, protected test::InsightMemory {
protected:
    // The base memory's store is destroyed and rebuilt in place over an in-memory database with
    // fastConfig and a clock callback reading the fixture's clock, so assigning clock in a test
    // moves the store's time; destroying it first matters, since placement new over a live object
    // would skip its destructor.
    InsightEngineTest() {
        store.~MemoryStore();
        new (&store) MemoryStore(":memory:", fastConfig(), [this] { return clock; });
        store.setEnabled(true);
        int64_t talk = addSource("video", "Grinder talk");
        int64_t guide = addSource("article", "Espresso guide");
        // The talk passage starts at 60 s, outside the 0 to 10 s range recorded as watched below.
        addChunk(talk, {.text = "sour espresso shots come from burr misalignment in the grinder",
                        .startMs = 60000,
                        .cues = "[[0,60000]]"});
        addChunk(guide,
                 {.kind = "article", .text = "grinder burr alignment changes espresso taste", .heading = "Burrs"});
        // Session s ties the talk to one exposure range of 0 to 10000 ms; session a opens the
        // guide with no exposure rows at all.
        store.db.run(
            "INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES ('s', ?, 1, 1, 1)",
            {Value(talk)});
        store.db.exec("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES ('s', 'range', 0, 10000)");
        store.db.run(
            "INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES ('a', ?, 1, 1, 1)",
            {Value(guide)});
        // addProject yields the project and its task; setTask then gives the task the words
        // grinder and burr, which both passages contain.
        std::tie(project, task) = addProject("Espresso", "Fix sour espresso");
        store.setTask(project, "Fix sour espresso", "grinder burr");
        model = std::make_shared<ScriptedModel>();
    }

    // Each call builds a fresh engine over the shared store and model; allowed is captured by
    // value, so the permission it reports is fixed for that engine.
    InsightEngine engine(bool allowed = true) {
        return InsightEngine(store, model, [allowed] { return allowed; });
    }
    // where is pasted into the SQL as written; the default "1" is always true and counts every
    // insight row.
    int64_t count(const std::string& where = "1") {
        return store.db.one("SELECT count(*) AS n FROM insight WHERE " + where)->integer("n");
    }

    int64_t project = 0;
    int64_t task = 0;
    std::shared_ptr<ScriptedModel> model;
};

TEST_F(InsightEngineTest, TheModelsDraftIsStoredEligibleAndAnUnchangedPackIsCached) {
    auto e = engine();
    EXPECT_EQ(e.prepare(project, false), Prepared::generated(1));
    auto stored = store.insights(project, {InsightStatus::new_});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].origin, "model");
    EXPECT_EQ(stored[0].model, "Scripted");
    EXPECT_TRUE(stored[0].eligible) << stored[0].holdReason.value_or("");
    ASSERT_TRUE(stored[0].scores);
    EXPECT_DOUBLE_EQ(stored[0].scores->total, stored[0].score);
    EXPECT_EQ(stored[0].evidence.size(), 2u);
    EXPECT_EQ(stored[0].evidence[0].verdict, "supported");
    // One model job of the day's ten was spent on this generation.
    EXPECT_EQ(store.modelJobsLeft(), 9);

    // An unforced call over the same passages finds its pack digest stored and returns cached
    // without calling the model or spending a job.
    EXPECT_EQ(e.prepare(project, false), Prepared::cached());
    EXPECT_EQ(model->proposals, 1);
    EXPECT_EQ(store.modelJobsLeft(), 9);
    EXPECT_EQ(e.prepare(project, true), Prepared::generated(1)); // the same fingerprint, still new: replaced
    EXPECT_EQ(model->proposals, 2);
    // Forcing replaced the new insight of the same fingerprint instead of adding one, so the table
    // still holds a single row.
    EXPECT_EQ(count(), 1);
}

TEST_F(InsightEngineTest, WithoutAModelOrPermissionATemplateIsHeld) {
    struct Case {
        const char* name;
        bool withModel;
        bool allowed;
    } cases[] = {{"no model", false, true}, {"not allowed", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing insights and stored pack keys makes each case start as if no pack had ever been
        // settled.
        store.db.exec("DELETE FROM insight; DELETE FROM meta WHERE key LIKE 'pack:%'");
        // The no-model case passes no model at all, while the not-allowed case passes the model
        // with a permission callback returning false.
        InsightEngine e(store, c.withModel ? model : nullptr, [&] { return c.allowed; });
        EXPECT_EQ(e.prepare(project, false), Prepared::localOnly("local_only"));
        auto held = store.insights(project, {InsightStatus::new_});
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].origin, "template");
        EXPECT_FALSE(held[0].eligible);
        EXPECT_TRUE(held[0].holdReason);
        // Neither case reaches the model, not even the one that was given it.
        EXPECT_EQ(model->proposals, 0);
        // Nothing changed and still no model: nothing to do.
        EXPECT_EQ(e.prepare(project, false), Prepared::cached());
    }
    // Once a model may be asked, the same pack goes to it.
    EXPECT_EQ(engine().prepare(project, false), Prepared::generated(1));
    // The local-only outcome did not settle the pack for a model, so an allowed engine asks it at
    // once without forcing.
    EXPECT_EQ(model->proposals, 1);
}

TEST_F(InsightEngineTest, TheBudgetRunsOutOnTheEleventhJobOfADayAndIsFreshTheNextDay) {
    auto e = engine();
    // Forcing skips the cached pack, so each of the ten calls spends one job.
    for (int job = 1; job <= 10; ++job) {
        SCOPED_TRACE(job);
        EXPECT_EQ(e.prepare(project, true), Prepared::generated(1));
    }
    EXPECT_EQ(store.modelJobsLeft(), 0);
    // The day's counter is kept in meta as a decimal string under modelBudgetKey.
    EXPECT_EQ(store.meta(store.modelBudgetKey()), "10");
    store.db.exec("DELETE FROM meta WHERE key LIKE 'pack:%'"); // as if the passages had just changed
    // With no job left the engine holds a template and reports budget_exhausted without an
    // eleventh proposal.
    EXPECT_EQ(e.prepare(project, false), Prepared::localOnly("budget_exhausted"));
    EXPECT_EQ(model->proposals, 10);
    EXPECT_EQ(count("origin = 'template' AND eligible = 0"), 1);
    // The exhausted day left the pack open: the next day the model is asked again.
    EXPECT_FALSE(store.meta(InsightEngine::packKey(task, 2)));
    // 86400 s is one day; modelJobsLeft reads 10 afterwards, so the new day starts with nothing
    // used.
    clock += 86400;
    EXPECT_EQ(store.modelJobsLeft(), 10);
    EXPECT_EQ(e.prepare(project, false), Prepared::generated(1));
    EXPECT_EQ(model->proposals, 11);
    // An unreadable count counts as none used.
    store.db.run("UPDATE meta SET value = 'x' WHERE key = ?", {Value(store.modelBudgetKey())});
    EXPECT_EQ(store.modelJobsLeft(), 10);
    // Consuming from an unreadable count writes 1, that is zero used plus this job.
    store.consumeModelJob();
    EXPECT_EQ(store.meta(store.modelBudgetKey()), "1");
}

TEST_F(InsightEngineTest, AFailingSlowOrLateModelFallsBackToTheTemplate) {
    struct Case {
        const char* name;
        double delay;
        bool honoursCancel;
        bool fails;
    } cases[] = {{"fails", 0, true, true},
                 {"past the deadline, cancelled", 5, true, false},
                 {"past the deadline, answering late anyway", 0.6, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.db.exec("DELETE FROM insight; DELETE FROM meta WHERE key LIKE 'pack:%'");
        // All three settings are assigned in every case, so nothing carries over from the previous
        // one.
        model->delay = c.delay;
        model->honoursCancel = c.honoursCancel;
        model->fails = c.fails;
        auto started = std::chrono::steady_clock::now();
        {
            auto e = engine();
            EXPECT_EQ(e.prepare(project, false), Prepared::localOnly("provider_unavailable"));
            // The cancelled case's model would wait 5 s; the bound shows the engine returned long
            // before that.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)); // not the model's 5 s
            auto stored = store.insights(project, {InsightStatus::new_});
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0].origin, "template");
        } // the engine waits for the late call to return
        // The late answer landed nowhere.
        EXPECT_EQ(count("origin = 'model'"), 0);
        // The template is the only insight, so the late draft neither replaced it nor joined it.
        EXPECT_EQ(count(), 1);
    }
    // Across all three cases no draft ever came back, so verification never ran.
    EXPECT_EQ(model->verifications, 0);
}

// A provider that failed on a pack is asked about it again once an hour, not by every
// preparation meanwhile, each of which would spend a job of the day's budget.
TEST_F(InsightEngineTest, AFailedProviderIsAskedAgainAboutThePackOnlyAfterAnHour) {
    model->fails = true;
    auto e = engine();
    const Date failedAt = clock;
    // The failed call still spends a job and leaves a template behind.
    EXPECT_EQ(e.prepare(project, false), Prepared::localOnly("provider_unavailable"));
    EXPECT_EQ(model->proposals, 1);
    EXPECT_EQ(store.modelJobsLeft(), 9);
    EXPECT_EQ(count("origin = 'template'"), 1);

    // While waiting, prepare reports provider_unavailable with retryAfter set to the failure time
    // plus providerRetryInterval.
    Prepared waiting = Prepared::localOnly("provider_unavailable");
    waiting.retryAfter = failedAt + InsightEngine::providerRetryInterval;
    struct Step {
        const char* name;
        Date at;
        bool force;
        bool asked;
    } steps[] = {
        {"a minute later", failedAt + 60, false, false},
        {"a second before the hour is up", failedAt + 3599, false, false},
        {"forced", failedAt + 3599, true, true},
        {"the hour is up", failedAt + 3599 + 3600, false, true},
        // A failure dated after now (the clock went back) holds nothing back.
        {"the clock set back", failedAt, false, true},
    };
    // Starts at 1 for the failed call above; each step that reaches the model adds one and spends
    // a job, ending at 4 asked and 6 jobs left.
    int asked = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        clock = step.at;
        // The steps take providerRetryInterval as 3600 s: at failedAt+3599 the model is skipped
        // unless forced, and the forced failure restarts the wait, so the next ask comes at
        // exactly failedAt+7199, its retryAfter, showing the wait ends at equality.
        Prepared outcome = e.prepare(project, step.force);
        asked += step.asked ? 1 : 0;
        EXPECT_EQ(model->proposals, asked);
        EXPECT_EQ(store.modelJobsLeft(), 10 - asked);
        if (!step.asked) {
            EXPECT_EQ(outcome, waiting);
        } else {
            EXPECT_EQ(outcome, Prepared::localOnly("provider_unavailable"));
            // Each new failure restarts the wait from the current clock.
            waiting.retryAfter = clock + InsightEngine::providerRetryInterval;
        }
    }
    // Once the provider answers, the pack is settled as usual.
    model->fails = false;
    // The last failure was dated failedAt, so failedAt+3600 is exactly its retryAfter and the
    // model is asked.
    clock += 3600;
    EXPECT_EQ(e.prepare(project, false), Prepared::generated(1));
    // A successful generation settles the pack, so the following unforced call is cached.
    EXPECT_EQ(e.prepare(project, false), Prepared::cached());
}

// A job is counted under the write lock before the model is asked, and only while one
// is left: the count never passes the budget.
TEST_F(InsightEngineTest, AJobIsReservedOnlyWhileOneIsLeft) {
    // Nine of the day's jobs are recorded as used before anything runs.
    store.db.run("INSERT OR REPLACE INTO meta(key, value) VALUES (?, '9')", {Value(store.modelBudgetKey())});
    EXPECT_TRUE(store.reserveModelJob());
    // At ten the reservation is refused and the count stays at 10 rather than reaching 11.
    EXPECT_FALSE(store.reserveModelJob());
    EXPECT_EQ(store.meta(store.modelBudgetKey()), "10");
    // prepare meets the same full count, returns budget_exhausted before asking the model, and
    // leaves the count at 10.
    EXPECT_EQ(engine().prepare(project, false), Prepared::localOnly("budget_exhausted"));
    EXPECT_EQ(model->proposals, 0);
    EXPECT_EQ(store.meta(store.modelBudgetKey()), "10");
}

// The cooldown belongs to the project: a task edit withdraws the shown suggestion and
// the next preparation supersedes it (same fingerprint), its delivery rows going with
// it, yet the next card still waits for the cooldown.
TEST_F(InsightEngineTest, TheCooldownOutlivesTheSuggestionThatStartedIt) {
    ASSERT_EQ(engine().prepare(project, false), Prepared::generated(1));
    // The second argument names the context being served; the card shown here starts the project's
    // cooldown at shownAt.
    auto first = store.deliver(project, 1);
    ASSERT_EQ(first.kind, MemoryStore::DeliveryResult::Kind::card);
    const Date shownAt = clock;
    clock += 60;
    // Only the description changes; the title stays the same.
    store.setTask(project, "Fix sour espresso", "grinder burr alignment"); // withdraws it
    ASSERT_EQ(engine().prepare(project, false), Prepared::generated(1));
    ASSERT_EQ(count(), 1); // the withdrawn one was superseded
    EXPECT_EQ(store.db.one("SELECT count(*) AS n FROM delivery")->integer("n"), 0);
    // The last-delivery time outlives both the superseded insight and its delivery rows.
    EXPECT_EQ(store.lastDelivery(project), shownAt);
    // Sixty seconds after the card, another context is still held back.
    EXPECT_EQ(store.deliver(project, 2), MemoryStore::DeliveryResult::none("cooldown"));
    // The cooldown ends at exactly shownAt plus projectCooldown: a card is delivered at that
    // instant.
    clock = shownAt + store.config.projectCooldown;
    EXPECT_EQ(store.deliver(project, 2).kind, MemoryStore::DeliveryResult::Kind::card);
    // Deleting the project forgets it: a project given its id later starts afresh.
    EXPECT_TRUE(store.deleteProject(project));
    EXPECT_FALSE(store.meta(MemoryStore::lastDeliveryKey(project)));
}

TEST_F(InsightEngineTest, ATaskEditedWhileTheModelThinksStoresNothing) {
    // The hook runs during propose, so the task the engine read no longer matches when the answer
    // arrives, and prepare returns noContext.
    model->beforeAnswer = [this] { store.setTask(project, "Fix bitter espresso", "grinder burr"); };
    EXPECT_EQ(engine().prepare(project, false), Prepared::noContext());
    EXPECT_EQ(count(), 0);
    // Nor is the pack settled, so a later preparation will consider it again.
    EXPECT_FALSE(store.meta(InsightEngine::packKey(task, 2)));

    // Finished and replaced by a new task at the same revision number: also not the task
    // the model worked for.
    model->beforeAnswer = [this] {
        // currentTask is read when the hook runs, so it completes whichever task the engine
        // started with.
        store.completeTask(store.currentTask(project)->id);
        store.setTask(project, "Fix bitter espresso", "grinder burr");
    };
    // This first replacement makes the task under preparation a fresh one too, so the hook's
    // replacement differs from it by identity alone.
    store.completeTask(store.currentTask(project)->id);
    store.setTask(project, "Fix sour espresso", "grinder burr");
    EXPECT_EQ(engine().prepare(project, false), Prepared::noContext());
    EXPECT_EQ(count(), 0);
}

TEST_F(InsightEngineTest, NoTaskOrNoPassagesAreOutcomesToo) {
    // Until setTask is called, this project has no current task, hence noContext.
    int64_t empty = store.createProject("Tea", "");
    EXPECT_EQ(engine().prepare(empty, false), Prepared::noContext());
    store.setTask(empty, "Steep oolong", "");
    // Steep oolong shares no words with the stored passages, so there is nothing to send.
    EXPECT_EQ(engine().prepare(empty, false), Prepared::noEvidence());
    // An id with no project gets the same outcome as a project without a task.
    EXPECT_EQ(engine().prepare(999, false), Prepared::noContext());
    // None of these three preparations reached the model.
    EXPECT_EQ(model->proposals, 0);
}

TEST_F(InsightEngineTest, DeliveryShowsOneSuggestionPerContextAndCoolsDown) {
    // Before any preparation there is no candidate, reported as no_evidence.
    EXPECT_EQ(store.deliver(project, 1), MemoryStore::DeliveryResult::none("no_evidence"));
    ASSERT_EQ(engine().prepare(project, false), Prepared::generated(1));
    auto first = store.deliver(project, 1);
    ASSERT_EQ(first.kind, MemoryStore::DeliveryResult::Kind::card);
    EXPECT_EQ(first.insight->status, InsightStatus::shown);
    // lastShown is set to the delivery time.
    EXPECT_EQ(first.insight->lastShown, clock);
    EXPECT_EQ(store.deliver(project, 1), first); // the same context, the same card
    clock += 60;
    // Sixty seconds later a different context meets the project's cooldown.
    EXPECT_EQ(store.deliver(project, 2), MemoryStore::DeliveryResult::none("cooldown"));
    clock += 1800;
    // By 1860 s after the card the cooldown is over, but the only insight was already shown in
    // context 1, so context 2 gets none.
    EXPECT_EQ(store.deliver(project, 2), MemoryStore::DeliveryResult::none("no_evidence"));

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* reason;
    } cases[] = {
        {"memory off", [&] { store.setEnabled(false); }, "off"},
        {"suggestions off", [&] { store.setProactive(false); }, "off"},
        {"snoozed", [&] { store.snooze(clock + 60); }, "snoozed"},
        {"muted", [&] { store.setProjectMuted(project, true); }, "no_context"},
        {"archived", [&] { store.setProjectArchived(project, true); }, "no_context"},
        {"task done", [&] { store.completeTask(store.currentTask(project)->id); }, "no_context"},
    };
    // The reset after each case restores every toggle but does not reopen a completed task, which
    // is why task done comes last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // The cooldown has already passed here, so the reason reported comes from the change just
        // made.
        EXPECT_EQ(store.deliver(project, 3), MemoryStore::DeliveryResult::none(c.reason));
        store.setEnabled(true);
        store.setProactive(true);
        store.snooze(std::nullopt);
        store.setProjectMuted(project, false);
        store.setProjectArchived(project, false);
    }
}

TEST_F(InsightEngineTest, CandidatesThatNoLongerHoldAreWithdrawnAtDelivery) {
    // The fixture added the talk and then the guide, so they are taken as source ids 1 and 2.
    int64_t talk = 1;
    int64_t guide = 2;
    int64_t talkChunk = store.db.one("SELECT id FROM chunk WHERE source_id = 1")->integer("id");
    int64_t guideChunk = store.db.one("SELECT id FROM chunk WHERE source_id = 2")->integer("id");
    // The comment belongs to the talk; second is another timed passage of that same talk.
    int64_t comment = addChunk(talk, {.kind = "comment", .text = "my burrs were off too"});
    int64_t second = addChunk(talk, {.text = "another part of the talk", .startMs = 0});
    struct Case {
        const char* name;
        Row row;
        std::function<void()> change;
        const char* state;
    } cases[] = {
        {"one source", {.chunks = {talkChunk, second}}, [] {}, "withdrawn/stale"},
        {"comments and one article", {.chunks = {comment, guideChunk}}, [] {}, "shown"},
        {"only comments",
         {.chunks = {comment, addChunk(guide, {.kind = "comment", .text = "agreed"})}},
         [] {},
         "withdrawn/stale"},
        {"a passage made unavailable",
         {.chunks = {talkChunk, guideChunk}},
         [&] { store.db.run("UPDATE chunk SET available = 0 WHERE id = ?", {Value(guideChunk)}); },
         "withdrawn/stale"},
        {"a muted source",
         {.chunks = {talkChunk, guideChunk}},
         [&] { store.db.run("UPDATE source SET muted = 1 WHERE id = ?", {Value(guide)}); },
         "withdrawn/stale"},
        {"a step the user dealt with",
         {.chunks = {talkChunk, guideChunk}, .signature = "align burr grinder"},
         [&] {
             // The recorded step words align burr are all among the insight's align burr grinder,
             // and with these values that is enough to withdraw it as a duplicate.
             store.db.run("INSERT INTO feedback(project_id, reason, action_signature, at) VALUES (?, 'known', "
                          "'align burr', 1)",
                          {Value(project)});
         },
         "withdrawn/duplicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean: no insights, deliveries or feedback, every passage available, no
        // source muted and no last delivery, so a cooldown cannot hide the outcome.
        store.db.exec("DELETE FROM insight; DELETE FROM delivery; DELETE FROM feedback; UPDATE chunk SET available = 1;"
                      "UPDATE source SET muted = 0; DELETE FROM meta WHERE key LIKE 'last_delivery:%'");
        // The insight row is inserted directly with the chosen chunks, without going through
        // prepare.
        int64_t id = addInsight(project, c.row);
        c.change();
        auto result = store.deliver(project, 7);
        EXPECT_EQ(state(id), c.state);
        // A card is delivered exactly when the insight survives as shown.
        EXPECT_EQ(result.kind == MemoryStore::DeliveryResult::Kind::card, std::string(c.state) == "shown");
        if (result.kind == MemoryStore::DeliveryResult::Kind::none) {
            // Every withdrawn case, the duplicate one included, reports stale as the reason.
            EXPECT_EQ(result.reason, "stale");
        }
    }
}

TEST_F(InsightEngineTest, AFreshCandidateSupersedesOnlyWhatMaySafelyGo) {
    // taskContext is dereferenced, so the fixture's task must exist.
    auto pack = store.evidencePack(*store.taskContext(project));
    ASSERT_GE(pack.size(), 2u);
    auto ctx = *store.taskContext(project);
    CandidateDraft draft;
    draft.relationship = Relationship::diagnosis;
    draft.title = "Check the burrs";
    draft.whyNow = "Sour shots";
    draft.nextStep = "Realign the burrs";
    draft.origin = "model";
    draft.evidence = {{pack[0].chunkID, "cause", "burrs", "supported"},
                      {pack[1].chunkID, "context", "taste", "supported"}};
    std::vector<int64_t> ids = {pack[0].chunkID, pack[1].chunkID};
    // The fingerprint hashes the task id, the relationship and the chunk ids sorted ascending, so
    // citing order does not matter: for task 3 with chunks 8 and 5, both orders hash
    // 3|diagnosis|5,8.
    EXPECT_EQ(MemoryStore::fingerprint(ctx.taskID, "diagnosis", {ids[1], ids[0]}),
              MemoryStore::sha(std::to_string(ctx.taskID) + "|diagnosis|" + std::to_string(std::min(ids[0], ids[1])) +
                               "," + std::to_string(std::max(ids[0], ids[1]))));
    struct Case {
        const char* status;
        bool evidenceChanged;
        bool replaced;
    } cases[] = {{"new", false, true},         {"withdrawn", false, true},  {"shown", false, false},
                 {"saved", false, false},      {"dismissed", false, false}, {"dismissed", true, true},
                 {"not_relevant", true, true}, {"known", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.evidenceChanged ? ", evidence changed" : ""));
        store.db.exec("DELETE FROM insight");
        // Each case stores the draft once, then sets the status under test directly in SQL.
        auto first = store.saveCandidate(draft, ctx, pack, true);
        ASSERT_TRUE(first);
        store.db.run("UPDATE insight SET status = ? WHERE id = ?", {Value(c.status), Value(*first)});
        if (c.evidenceChanged) {
            // A different evidence_hash stands for the same fingerprint with changed evidence.
            store.db.run("UPDATE insight SET evidence_hash = 'older' WHERE id = ?", {Value(*first)});
        }
        // Saving the same draft again returns an id only when it replaced the earlier row.
        auto again = store.saveCandidate(draft, ctx, pack, true);
        EXPECT_EQ(again.has_value(), c.replaced);
        EXPECT_EQ(count(), 1);
        // A replaced row starts over as new and a kept one keeps its status: new and withdrawn
        // always go, shown and saved stay, dismissed and not_relevant go only once evidence
        // changed, and known stays even then.
        EXPECT_EQ(state(again.value_or(*first)), c.replaced ? "new" : c.status);
    }
}

TEST(EvidencePackTest, TakesAtMostSixSourcesThreeEachAndGroupsRepeatedWords) {
    test::InsightMemory m;
    std::vector<int64_t> sources;
    // Sources alternate video and article, so sources 0, 2, 4 and 6 are videos.
    for (int i = 0; i < 8; ++i) {
        sources.push_back(m.addSource(i % 2 == 0 ? "video" : "article", "Source " + std::to_string(i)));
    }
    // Source 0 holds five passages; sources 1 and 2 say the same words, in the shortest
    // passages (found first); 3 to 7 one each.
    for (int k = 0; k < 5; ++k) {
        // Source 0's five passages differ only by number and start a minute apart.
        m.addChunk(sources[0], {.text = "kettle descaling step " + std::to_string(k), .startMs = k * 60000});
    }
    m.addChunk(sources[1], {.kind = "article", .text = "kettle descaling", .heading = "Acid"});
    // This comment differs from source 1's text only in case and punctuation.
    m.addChunk(sources[2], {.kind = "comment", .text = "Kettle, descaling!"});
    for (int i = 3; i < 8; ++i) {
        m.addChunk(sources[static_cast<std::size_t>(i)], {.kind = i % 2 == 0 ? "transcript" : "article",
                                                          .text = "kettle descaling note " + std::to_string(i)});
    }
    int64_t project = m.store.createProject("Kitchen", "");
    m.store.setTask(project, "Kettle descaling", "");
    // The pack is built for the task's words kettle and descaling, which every passage contains.
    auto pack = m.store.evidencePack(*m.store.taskContext(project));
    std::map<int64_t, int> perSource;
    std::map<int64_t, std::string> groupOf;
    for (const auto& e : pack) {
        ++perSource[e.sourceID];
        groupOf[e.sourceID] = e.group;
        if (e.kind == "comment") {
            EXPECT_EQ(e.whereLabel, "comment");
        } else if (e.kind == "article") {
            EXPECT_TRUE(e.whereLabel == "Acid" || e.whereLabel == "article text") << e.whereLabel;
        } else {
            EXPECT_EQ(e.whereLabel.size(), 5u) << e.whereLabel; // a timecode
        }
    }
    // Six sources at three passages each allow at most 12.
    EXPECT_LE(pack.size(), 12u);
    // Eight sources hold matching passages, yet only six make it in.
    EXPECT_EQ(perSource.size(), 6u);
    // Source 0 offers five passages but is cut to three.
    EXPECT_EQ(perSource[sources[0]], 3);
    // The same words: the group of whichever of the two was found first.
    EXPECT_EQ(groupOf[sources[2]], groupOf[sources[1]]);
    // Group labels are s followed by a source id.
    EXPECT_TRUE(groupOf[sources[1]] == "s" + std::to_string(sources[1]) ||
                groupOf[sources[1]] == "s" + std::to_string(sources[2]));
    EXPECT_EQ(groupOf[sources[0]], "s" + std::to_string(sources[0]));
    std::string signature = InsightEngine::packSignature(pack);
    // Entries are joined by |, one per passage, so there is one separator fewer than entries.
    EXPECT_EQ(std::count(signature.begin(), signature.end(), '|'), static_cast<long>(pack.size()) - 1);
    // Each entry begins with its chunk id and a colon, and the first one is pack[0]'s.
    EXPECT_TRUE(signature.starts_with(std::to_string(pack[0].chunkID) + ":")) << signature;
}

} // namespace
} // namespace brell
