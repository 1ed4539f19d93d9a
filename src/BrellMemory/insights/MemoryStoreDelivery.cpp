// Handing out one suggestion at a time, and checking that it still holds.
#include "BrellMemory/db/MemoryStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/insights/DeliveryResult.h"
#include "BrellMemory/insights/Insight.h"
#include "BrellMemory/insights/InsightStatus.h"
#include "BrellMemory/insights/Project.h"
#include "BrellMemory/insights/Scoring.h"
#include "BrellMemory/store/MemoryState.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// A next step this close to one the user dealt with is a repeat.
constexpr double nearCopy = 0.6;

std::optional<Date> parseDate(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string MemoryStore::lastDeliveryKey(int64_t projectID) {
    return MetaKeys::lastDelivery(projectID);
}

std::optional<Date> MemoryStore::lastDelivery(int64_t projectID) {
    auto row = db.one("SELECT max(at) AS at FROM delivery WHERE project_id = ?", {Value(projectID)});
    std::optional<Date> last = row ? row->optReal("at") : std::nullopt;
    if (auto kept = parseDate(meta(lastDeliveryKey(projectID)))) {
        last = std::max(last.value_or(*kept), *kept);
    }
    return last;
}

bool MemoryStore::revalidate(const Insight& insight, int64_t storedCount) {
    if (static_cast<int64_t>(insight.evidence.size()) != storedCount || storedCount < 2) {
        return false;
    }
    std::set<int64_t> muted;
    try {
        for (const auto& row : db.query("SELECT id FROM source WHERE muted = 1")) {
            muted.insert(row.integer("id"));
        }
    } catch (const std::exception&) {
        muted.clear();
    }
    std::set<int64_t> sources;
    bool commentsOnly = true;
    for (const auto& e : insight.evidence) {
        if (muted.count(e.chunk.sourceID) > 0) {
            return false;
        }
        sources.insert(e.chunk.sourceID);
        commentsOnly = commentsOnly && e.chunk.kind == "comment";
    }
    return sources.size() >= 2 && !commentsOnly;
}

MemoryStore::DeliveryResult MemoryStore::deliver(int64_t projectID, int64_t contextRevision) {
    // The whole decision is one transaction under the write lock: another process
    // delivering for the same project waits, then finds this delivery (the same card
    // for the same context, the cooldown for another) instead of skipping a card it
    // saw as 'new' and handing out the next.
    return db.transaction([&]() -> DeliveryResult {
        MemoryState s = state();
        Date at = now();
        if (!s.enabled || !s.proactive) {
            return DeliveryResult::none("off");
        }
        if (s.snoozeUntil && *s.snoozeUntil > at) {
            return DeliveryResult::none("snoozed");
        }
        auto p = project(projectID);
        if (!p || p->archived || p->muted || !p->task || !p->task->isActive()) {
            return DeliveryResult::none("no_context");
        }

        // The same context gets the same card again.
        for (const auto& row : db.query("SELECT insight_id FROM delivery WHERE project_id = ? AND "
                                        "context_revision = ? ORDER BY at DESC, id DESC",
                                        {Value(projectID), Value(contextRevision)})) {
            auto shown = insight(row.integer("insight_id"));
            if (shown && shown->status == InsightStatus::shown) {
                return DeliveryResult::card(std::move(*shown));
            }
        }
        if (auto lastAt = lastDelivery(projectID)) {
            // A delivery dated after now means the clock was set back: it cools nothing.
            if (at >= *lastAt && at - *lastAt < config.projectCooldown) {
                return DeliveryResult::none("cooldown");
            }
        }

        auto candidates = db.query("SELECT * FROM insight WHERE project_id = ? AND task_id = ? AND task_revision = ? "
                                   "AND eligible = 1 AND status = 'new'\n"
                                   "ORDER BY score DESC, length(next_step) ASC, fingerprint ASC",
                                   {Value(projectID), Value(p->task->id), Value(p->task->revision)});
        if (candidates.empty()) {
            return DeliveryResult::none("no_evidence");
        }
        std::vector<std::string> suppressed = suppressedSignatures(projectID);
        for (const auto& row : candidates) {
            Insight candidate = insightFrom(row);
            int64_t stored =
                db.one("SELECT count(*) AS n FROM insight_evidence WHERE insight_id = ?", {Value(candidate.id)})
                    ->integer("n");
            if (!revalidate(candidate, stored)) {
                withdrawInsights("id = ?", {Value(candidate.id)}, Withdrawable::open, "stale");
                continue;
            }
            bool repeat = std::any_of(suppressed.begin(), suppressed.end(), [&](const std::string& s) {
                return Scoring::overlap(candidate.actionSignature, s) >= nearCopy;
            });
            if (repeat) {
                withdrawInsights("id = ?", {Value(candidate.id)}, Withdrawable::open, "duplicate");
                continue;
            }
            if (db.run("INSERT OR IGNORE INTO delivery(insight_id, project_id, context_revision, channel, at) "
                       "VALUES (?, ?, ?, 'in_app', ?)",
                       {Value(candidate.id), Value(projectID), Value(contextRevision), Value(at)}) == 0) {
                continue; // already delivered for this context revision
            }
            db.run("UPDATE insight SET status = 'shown', last_shown = ? WHERE id = ?",
                   {Value(at), Value(candidate.id)});
            // The cooldown belongs to the project: kept apart from the delivery rows, which
            // go with their insight when a fresh candidate supersedes it.
            setMeta(lastDeliveryKey(projectID), dateText(at));
            if (auto shown = insight(candidate.id)) {
                return DeliveryResult::card(std::move(*shown));
            }
        }
        return DeliveryResult::none("stale");
    });
}

} // namespace brell
