// The insight engine's side of the store: the task context, the evidence pack, storing
// a candidate and the daily model budget.
#include "BrellMemory/db/MemoryStore.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/insights/CandidateDraft.h"
#include "BrellMemory/insights/Excerpt.h"
#include "BrellMemory/insights/Insight.h"
#include "BrellMemory/insights/Project.h"
#include "BrellMemory/insights/Scoring.h"
#include "BrellMemory/insights/TaskContext.h"
#include "BrellMemory/recall/QueryTerms.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/Timecode.h"
#include "util/DateFormat.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// Characters of a passage's opening words that decide its group.
constexpr std::size_t groupKeyCharacters = 160;
// Most passages one source gives a pack.
constexpr int64_t perSourceExcerpts = 3;

// A decimal count; nothing when the text is not one.
std::optional<int64_t> decimal(const std::optional<std::string>& text) {
    // Absent or empty text gives nothing. Otherwise from_chars must consume the whole text: "7"
    // gives 7 and "-3" gives -3, but "7 " or "12x" give nothing. A value too large for int64_t
    // fails with result_out_of_range and also gives nothing.
    if (!text || text->empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

// For a transcript, the label is the hit's cue time, else the chunk's start, else 0, formatted as
// a timecode. For an article, it is the heading, or "article text" when the heading is absent or
// empty. Every other kind is labelled "comment".
std::string whereLabel(const SearchHit& hit) {
    const ChunkRecord& chunk = hit.chunk;
    if (chunk.kind == "transcript") {
        return Timecode::format(hit.cueMs.value_or(chunk.startMs.value_or(0)));
    }
    if (chunk.kind == "article") {
        return chunk.heading && !chunk.heading->empty() ? *chunk.heading : "article text";
    }
    return "comment";
}

} // namespace

// Nothing when the project is missing, has no current task, or its current task is not active.
// Archived and muted projects still get a context here; deliver is where those are turned away.
std::optional<TaskContext> MemoryStore::taskContext(int64_t projectID) {
    auto p = project(projectID);
    if (!p || !p->task || !p->task->isActive()) {
        return std::nullopt;
    }
    return TaskContext{p->id, p->task->id, p->task->revision, p->name, p->task->title, p->task->objective, p->keywords};
}

// Walks the hits in the order searchChunks returns them, over transcript, comment and article
// chunks. It stops at evidenceMaxExcerpts passages, admits at most evidenceMaxSources distinct
// sources, and keeps at most perSourceExcerpts (3) passages from any one source.
std::vector<Excerpt> MemoryStore::evidencePack(const TaskContext& task) {
    std::vector<SearchHit> hits = searchChunks(task.queryText(), config.searchChunkLimit,
                                               std::vector<std::string>{"transcript", "comment", "article"});
    std::vector<int64_t> admitted;
    std::map<int64_t, int64_t> perSource;
    std::map<std::string, std::string> groups;
    std::vector<Excerpt> pack;
    for (const SearchHit& hit : hits) {
        if (static_cast<int64_t>(pack.size()) >= config.evidenceMaxExcerpts) {
            break;
        }
        int64_t source = hit.chunk.sourceID;
        // Only a source not seen before can hit the source cap, so later hits from sources already
        // admitted still get in. Example with evidenceMaxSources 2 and hits from A, B, C, A: C is
        // skipped and the second A is kept.
        if (std::find(admitted.begin(), admitted.end(), source) == admitted.end()) {
            if (static_cast<int64_t>(admitted.size()) >= config.evidenceMaxSources) {
                continue;
            }
            admitted.push_back(source);
        }
        // The source stays admitted even when its passages are all skipped here, so it keeps its
        // place under the source cap.
        if (perSource[source] >= perSourceExcerpts) {
            continue;
        }
        // The group key is the passage's words as QueryTerms splits them, joined by single spaces
        // and cut to 160 characters. Passages that open with the same words share a key even when
        // their punctuation or spacing differs.
        std::string key;
        for (const auto& word : QueryTerms::words(hit.excerpt)) {
            key += (key.empty() ? "" : " ") + word;
        }
        key = Text::prefixCharacters(key, groupKeyCharacters);
        // try_emplace keeps the first label given to a key. If the first passage with some opening
        // comes from source 4, its group is "s4"; a later passage with the same opening from
        // source 9 is also put in "s4".
        auto group = groups.try_emplace(key, "s" + std::to_string(source)).first->second;

        Excerpt e;
        e.chunkID = hit.chunk.id;
        e.sourceID = source;
        e.group = group;
        e.kind = hit.chunk.kind;
        e.sourceTitle = hit.chunk.sourceTitle;
        e.whereLabel = whereLabel(hit);
        e.exposure = exposure(hit.chunk, hit.cueMs);
        e.text = hit.excerpt;
        e.provenance = hit.chunk.provenance;
        pack.push_back(std::move(e));
        // Only passages that went into the pack count toward their source's limit.
        ++perSource[source];
    }
    return pack;
}

// chunkIDs is taken by value, so sorting it leaves the caller's order untouched. Because the ids
// are sorted, citing the same chunks in a different order gives the same fingerprint. Task 5,
// relationship "r" and ids {9, 3} hash "5|r|3,9".
std::string MemoryStore::fingerprint(int64_t taskID, std::string_view relationship, std::vector<int64_t> chunkIDs) {
    std::sort(chunkIDs.begin(), chunkIDs.end());
    std::string ids;
    for (int64_t id : chunkIDs) {
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    }
    return sha(std::to_string(taskID) + "|" + std::string(relationship) + "|" + ids);
}

// The draft is scored against the project's suppressed signatures, and the row is written in one
// transaction. Returns the new row id. Returns nothing when a row with the same project and
// fingerprint already exists and may not be replaced.
std::optional<int64_t> MemoryStore::saveCandidate(const CandidateDraft& draft, const TaskContext& task,
                                                  const std::vector<Excerpt>& pack, bool timingNow) {
    std::vector<std::string> suppressed = suppressedSignatures(task.projectID);
    ScoreBreakdown breakdown = Scoring::score(draft, task, pack, suppressed, timingNow, config);
    Scoring::Eligibility verdict = Scoring::eligible(breakdown, config);
    // A template draft is always stored as held, never eligible. It keeps the scorer's hold reason
    // if there is one and otherwise gets "low_value", so deliver, which selects only eligible
    // rows, never hands it out.
    if (draft.origin == "template") {
        verdict.eligible = false;
        verdict.holdReason = verdict.holdReason.value_or("low_value");
    }
    std::vector<int64_t> chunkIDs;
    std::vector<std::string> hashes;
    for (const auto& e : draft.evidence) {
        chunkIDs.push_back(e.chunkID);
        // A chunk that can no longer be loaded adds no content hash, but its id still counts
        // toward the fingerprint.
        if (auto c = chunk(e.chunkID)) {
            hashes.push_back(c->contentHash);
        }
    }
    std::string relationship = rawValue(draft.relationship);
    std::string fp = fingerprint(task.taskID, relationship, chunkIDs);
    std::sort(hashes.begin(), hashes.end());
    std::string joined;
    for (const auto& h : hashes) {
        joined += (joined.empty() ? "" : ",") + h;
    }
    // The sorted content hashes of the cited chunks change when any of those chunks' text changes.
    // The replace rule below uses this to decide whether a dismissed row may come back.
    std::string evidenceHash = sha(joined);
    std::string detail = JsonText::compact(breakdown.toJson()).value_or("{}");
    int64_t epoch = state().epoch;

    // Looking up the existing row, deleting it and inserting the new one happen in one
    // transaction, so no other writer can slip in between the check and the insert.
    return db.transaction([&]() -> std::optional<int64_t> {
        auto existing = db.one("SELECT id, status, evidence_hash FROM insight WHERE project_id = ? AND fingerprint = ?",
                               {Value(task.projectID), Value(fp)});
        if (existing) {
            std::string status = existing->text("status");
            // Rows with status new or withdrawn are always replaced. Rows with status dismissed or
            // not_relevant are replaced only when their evidence changed. Every other status
            // blocks the save, and nothing is returned.
            bool replaceable = status == "new" || status == "withdrawn" ||
                               ((status == "dismissed" || status == "not_relevant") &&
                                existing->text("evidence_hash") != evidenceHash);
            if (!replaceable) {
                return std::nullopt;
            }
            // The old row is deleted before the insert, so this path leaves one row per project
            // and fingerprint.
            db.run("DELETE FROM insight WHERE id = ?", {Value(existing->integer("id"))});
        }
        db.run("INSERT INTO insight(project_id, task_id, task_revision, fingerprint, action_signature, evidence_hash, "
               "relationship, title, why_now, next_step,\n    expected_outcome, uncertainty, origin, model, score, "
               "score_detail, eligible, hold_reason, status, consent_epoch, created_at)\n"
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'new', ?, ?)",
               {Value(task.projectID),
                Value(task.taskID),
                Value(task.revision),
                Value(fp),
                Value(Scoring::signature(draft.nextStep)),
                Value(evidenceHash),
                Value(relationship),
                Value(draft.title),
                Value(draft.whyNow),
                Value(draft.nextStep),
                Value(draft.expectedOutcome),
                Value(draft.uncertainty),
                Value(draft.origin),
                Value(draft.model),
                Value(breakdown.total),
                Value(detail),
                Value(verdict.eligible),
                Value(verdict.holdReason),
                Value(epoch),
                Value(now())});
        // The evidence rows are tied to the new id. Position i keeps the draft's order, which
        // insightFrom reads back with ORDER BY position.
        int64_t id = db.lastInsertID();
        for (std::size_t i = 0; i < draft.evidence.size(); ++i) {
            const CandidateEvidence& e = draft.evidence[i];
            db.run("INSERT INTO insight_evidence(insight_id, chunk_id, role, claim, verdict, position) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {Value(id), Value(e.chunkID), Value(e.role), Value(e.claim), Value(e.verdict),
                    Value(static_cast<int64_t>(i))});
        }
        return id;
    });
}

// One counter key per calendar day as DateFormat formats now(). A new day reads a fresh key, so
// the count starts from zero.
std::string MemoryStore::modelBudgetKey() {
    return MetaKeys::modelJobs(DateFormat::format(now(), "yyyy-MM-dd"));
}

// A missing or unparseable counter, or any exception while reading it, counts as 0 used, so the
// full budget is reported. The result never drops below zero: a budget of 5 with 7 used gives 0.
int64_t MemoryStore::modelJobsLeft() noexcept {
    int64_t used = 0;
    try {
        used = decimal(meta(modelBudgetKey())).value_or(0);
    } catch (...) {
        used = 0;
    }
    return std::max<int64_t>(0, config.modelDailyBudget - used);
}

// This increments even when the budget is already spent; only reserveModelJob checks the budget.
void MemoryStore::consumeModelJob() {
    // Read and written under the write lock, so two processes never count one job.
    db.transaction([&] {
        std::string key = modelBudgetKey();
        int64_t used = decimal(meta(key)).value_or(0);
        setMeta(key, std::to_string(used + 1));
    });
}

// The check and the increment share one transaction. With a budget of 3, a stored "3" returns
// false and writes nothing; a stored "2" becomes "3" and returns true. An unparseable counter
// counts as 0 and is overwritten with "1".
bool MemoryStore::reserveModelJob() {
    return db.transaction([&] {
        std::string key = modelBudgetKey();
        int64_t used = decimal(meta(key)).value_or(0);
        if (used >= config.modelDailyBudget) {
            return false;
        }
        setMeta(key, std::to_string(used + 1));
        return true;
    });
}

} // namespace brell
