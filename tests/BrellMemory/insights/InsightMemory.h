/*
 * A test mixin that owns an in-memory MemoryStore whose clock is read from the `clock` field, so a
 * test moves time just by changing that field. Sources, chunks and insights are written straight
 * into their tables with SQL, while projects and tasks go through the store's own createProject
 * and setTask. The helpers share the single `next` counter, so generated keys, locators,
 * fingerprints and hashes never repeat within a test. An insight needs its project to have a
 * current task, so addProject must run before addInsight for that project. state turns an insight
 * row back into a short string that tests compare.
 */
#pragma once
// A memory with sources, passages, projects and insights written as the companion and
// the insight engine leave them, on a clock the test moves, and readers of the
// insights' states.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/insights/Insight.h"
#include "BrellMemory/insights/ProjectTask.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/MemorySource.h"

namespace brell::test {

struct InsightMemory {
    using Value = SQLiteDB::Value;

    Date clock = 1'800'000'000.0; // 2027-01-15, around midday in most time zones
    // The lambda captures this, so the store reads clock on every call rather than keeping a copy.
    // A copy of the fixture would still be wired to the original object's clock.
    MemoryStore store{":memory:", MemoryConfig::defaults(), [this] { return clock; }};
    int next = 0;

    // A video ("youtube:" key) or an article of https://example.com.
    int64_t addSource(const std::string& kind, const std::string& title) {
        ++next;
        std::string n = std::to_string(next);
        bool video = kind == "video";
        // Pads the counter to eight digits after "vid". For example, next = 12 gives
        // "vid00000012", and the same id is used in both the key and the watch URL.
        std::string id = "vid" + std::string(8 - n.size(), '0') + n; // 11 characters
        // Both first_seen and last_seen take the current clock. A video gets a "youtube:" key, and
        // an article gets an "article:" key whose path ends in p<n>.
        store.db.run("INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {Value(video ? "youtube:" + id : "article:https://example.com/p" + n), Value(kind),
                      Value(video ? "https://www.youtube.com/watch?v=" + id : "https://example.com/p" + n),
                      Value(title), Value(video ? "https://www.youtube.com" : "https://example.com"), Value(clock),
                      Value(clock)});
        return store.db.lastInsertID();
    }

    // The defaults describe a captured, available transcript passage with no heading, start time
    // or cues.
    struct Chunk {
        std::string kind = "transcript";
        std::string text = "passage words";
        std::optional<std::string> heading = {};
        std::optional<int64_t> startMs = {};
        std::optional<std::string> cues = {};
        std::string provenance = "captured";
        bool available = true;
    };
    int64_t addChunk(int64_t sourceID, const Chunk& c) {
        ++next;
        // The locator "l<next>" and a content hash over the text plus the counter keep two chunks
        // with equal text distinct. end_ms is 30 s past startMs when one is given, for example
        // 60000 gives 90000, and null otherwise.
        store.db.run("INSERT INTO chunk(source_id, kind, text, heading, locator, start_ms, end_ms, cues, "
                     "retrieved_at, content_hash, provenance, available) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {Value(sourceID), Value(c.kind), Value(c.text), Value(c.heading),
                      Value("l" + std::to_string(next)), Value(c.startMs),
                      Value(c.startMs ? std::optional<int64_t>(*c.startMs + 30000) : std::nullopt), Value(c.cues),
                      Value(clock), Value(MemoryStore::sha(c.text + std::to_string(next))), Value(c.provenance),
                      Value(c.available)});
        return store.db.lastInsertID();
    }

    // A project with an active task; returns (project, task).
    std::pair<int64_t, int64_t> addProject(const std::string& name, const std::string& task = "Fix sour shots") {
        // The task is set with an empty objective. If setTask gives nothing, the failure is
        // recorded and the task id comes back as 0.
        int64_t project = store.createProject(name, "");
        auto t = store.setTask(project, task, "");
        EXPECT_TRUE(t);
        return {project, t ? t->id : 0};
    }

    // The defaults make an eligible "new" insight scored 0.9 whose action signature is "compar
    // grind".
    struct Row {
        std::string status = "new";
        std::vector<int64_t> chunks = {};
        double score = 0.9;
        bool eligible = true;
        std::string nextStep = "compare the grind";
        std::string signature = "compar grind";
        std::optional<std::string> holdReason = {};
        std::optional<int64_t> revision = {}; // the task's revision by default
        std::vector<std::string> claims = {};
    };
    // An insight row of the project's current task, citing `chunks` in order.
    int64_t addInsight(int64_t project, const Row& r) {
        // The row is tied to the project's current task and, unless revision is given, to that
        // task's revision.
        auto task = store.currentTask(project);
        EXPECT_TRUE(task);
        ++next;
        // Several columns are fixed for every row: relationship 'diagnosis', title 'Title',
        // why_now 'Why', origin 'model'. created_at is clock + next, so insights added at one
        // clock reading still get increasing creation times, e.g. C+5 then C+6.
        store.db.run("INSERT INTO insight(project_id, task_id, task_revision, fingerprint, action_signature, "
                     "evidence_hash, relationship, title, why_now, next_step, origin, score, score_detail, eligible, "
                     "hold_reason, status, consent_epoch, created_at) VALUES (?, ?, ?, ?, ?, 'e', 'diagnosis', "
                     "'Title', 'Why', ?, 'model', ?, '{}', ?, ?, ?, 1, ?)",
                     {Value(project), Value(task->id), Value(r.revision.value_or(task->revision)),
                      Value("f" + std::to_string(next)), Value(r.signature), Value(r.nextStep), Value(r.score),
                      Value(r.eligible), Value(r.holdReason), Value(r.status), Value(clock + next)});
        int64_t id = store.db.lastInsertID();
        // Each evidence row keeps its index as position and has role 'symptom'. Chunks beyond the
        // end of claims get a null claim.
        for (std::size_t i = 0; i < r.chunks.size(); ++i) {
            std::optional<std::string> claim;
            if (i < r.claims.size()) {
                claim = r.claims[i];
            }
            store.db.run("INSERT INTO insight_evidence(insight_id, chunk_id, role, claim, position) "
                         "VALUES (?, ?, 'symptom', ?, ?)",
                         {Value(id), Value(r.chunks[i]), Value(claim), Value(static_cast<int64_t>(i))});
        }
        return id;
    }

    // "status" or "status/hold reason", with eligible checked against withdrawal.
    std::string state(int64_t insightID) {
        // A missing row reads as "gone". A withdrawn row adds its hold reason, or "-" if it has
        // none, and "/eligible" when eligible is nonzero, for example "withdrawn/-/eligible".
        // Every other status comes back bare.
        auto row = store.db.one("SELECT status, eligible, hold_reason FROM insight WHERE id = ?", {Value(insightID)});
        if (!row) {
            return "gone";
        }
        std::string s = row->text("status");
        if (s == "withdrawn") {
            s += "/" + row->optText("hold_reason").value_or("-");
            if (row->integer("eligible") != 0) {
                s += "/eligible";
            }
        }
        return s;
    }
};

} // namespace brell::test
