// Forgetting: the retention purge, deleting and muting one source, clearing all memory.
#include "BrellMemory/db/MemoryStore.h"

#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/PurgeResult.h"

#include <charconv>

namespace brell {
namespace {

using Value = SQLiteDB::Value;

constexpr double secondsPerDay = 86400;

// The sources retention leaves alone, as a condition on `s`, a source row: what
// MemorySource::keptFromRetention says of a read source.
const std::string keptSource =
    "(s.transcript_status IN ('imported', 'fixture') OR s.comments_status IN ('fetched', 'fixture') OR "
    "EXISTS (SELECT 1 FROM meta m WHERE m.key = " +
    MetaKeys::sqlKey(MetaKeys::keptPrefix, "s.id") + "))";

} // namespace

void MemoryStore::withdrawInsightsCiting(int64_t sourceID, std::optional<std::string_view> chunkKind) {
    // Suggestions the user kept stay theirs: only the others are withdrawn.
    if (chunkKind) {
        withdrawInsights("id IN (SELECT e.insight_id FROM insight_evidence e JOIN chunk c ON c.id = e.chunk_id "
                         "WHERE c.source_id = ? AND c.kind = ?)",
                         {Value(sourceID), Value(*chunkKind)}, Withdrawable::unkept, "stale");
        return;
    }
    withdrawInsights("id IN (SELECT e.insight_id FROM insight_evidence e JOIN chunk c ON c.id = e.chunk_id "
                     "WHERE c.source_id = ?)",
                     {Value(sourceID)}, Withdrawable::unkept, "stale");
}

MemoryStore::PurgeResult MemoryStore::purgeExpired() {
    MemoryState s = state();
    Date cutoff = now() - static_cast<double>(s.retentionDays) * secondsPerDay;
    PurgeResult result;
    std::vector<int64_t> visual;
    db.transaction([&] {
        for (const auto& row :
             db.query(std::string("SELECT s.id, s.title FROM source s WHERE s.last_seen < ? AND NOT ") + keptSource +
                          " ORDER BY s.id",
                      {Value(cutoff)})) {
            deleteSourceRows(row.integer("id"));
            ++result.sources;
            result.sourceTitles.push_back(row.text("title"));
        }
        // Old sessions of sources seen again since; their exposure goes with them. A kept
        // source keeps them: they say what of it the user watched.
        result.sessions = db.run(
            std::string("DELETE FROM session WHERE last_seen < ? AND source_id NOT IN (SELECT s.id FROM source s "
                        "WHERE ") +
                keptSource + ")",
            {Value(cutoff)});
        // Replay protection that has run out: the clock is read again.
        result.events = db.run("DELETE FROM ingested_event WHERE expires_at < ?", {Value(now())});
        result.screenCaptures = db.run("DELETE FROM screen_capture WHERE last_at < ?", {Value(cutoff)});
        visual = purgeVisualRows(cutoff);
        result.visualSessions = static_cast<int64_t>(visual.size());
        result.insights =
            db.run("DELETE FROM insight WHERE created_at < ? AND status NOT IN ('saved','useful')", {Value(cutoff)});
        setMeta(MetaKeys::lastPurge, dateText(now()));
    });
    // Pictures go only once their rows are gone for good.
    removeVisualFolders(visual);
    result.orphans = sweepVisualOrphans();
    return result;
}

std::optional<MemoryStore::PurgeResult> MemoryStore::setRetention(int64_t days) {
    if (!isRetention(days)) {
        return std::nullopt;
    }
    db.run("UPDATE consent SET retention_days = ?, updated_at = ? WHERE id = 1", {Value(days), Value(now())});
    return purgeExpired();
}

bool MemoryStore::isRetention(int64_t days) {
    return days == 7 || days == 30 || days == 90 || days == MemoryState::keepForever;
}

bool PurgeResult::removedAnything() const {
    return sources + sessions + events + screenCaptures + visualSessions + insights + orphans > 0;
}

bool MemoryStore::setSourcePinned(int64_t id, bool pinned) {
    return db.transaction([&] {
        if (!db.one("SELECT 1 AS x FROM source WHERE id = ?", {Value(id)})) {
            return false;
        }
        if (pinned) {
            setMeta(MetaKeys::kept(id), "1");
        } else {
            eraseMeta(MetaKeys::kept(id));
        }
        return true;
    });
}

bool MemoryStore::deleteSource(int64_t id) {
    return db.transaction([&] {
        bool existed = db.one("SELECT 1 AS x FROM source WHERE id = ?", {Value(id)}).has_value();
        deleteSourceRows(id);
        bumpEpoch();
        return existed;
    });
}

bool MemoryStore::setSourceMuted(int64_t id, bool muted) {
    return db.transaction([&] {
        bool exists = db.run("UPDATE source SET muted = ? WHERE id = ?", {Value(muted ? 1 : 0), Value(id)}) > 0;
        if (muted) {
            withdrawInsightsCiting(id);
        }
        return exists;
    });
}

std::optional<int64_t> MemoryStore::forgetSite(std::string_view origin) {
    auto canonical = canonicalOrigin(origin);
    if (!canonical) {
        return std::nullopt;
    }
    return db.transaction([&] {
        db.run("DELETE FROM allowed_origin WHERE origin = ?", {Value(*canonical)});
        int64_t muted = 0;
        for (const auto& row : db.query("SELECT id FROM source WHERE origin = ? AND kind = 'article' AND muted = 0",
                                        {Value(*canonical)})) {
            int64_t id = row.integer("id");
            db.run("UPDATE source SET muted = 1 WHERE id = ?", {Value(id)});
            withdrawInsightsCiting(id);
            ++muted;
        }
        bumpEpoch();
        return muted;
    });
}

bool MemoryStore::renameSource(int64_t id, const std::string& title) {
    return db.transaction([&] {
        if (db.run("UPDATE source SET title = ? WHERE id = ?", {Value(title), Value(id)}) == 0) {
            return false;
        }
        db.run("UPDATE chunk SET text = ?, content_hash = ? WHERE source_id = ? AND kind = 'metadata'",
               {Value(title), Value(sha(title)), Value(id)});
        setMeta(MetaKeys::titleByUser(id), "1");
        return true;
    });
}

void MemoryStore::clearMemory() {
    db.transaction([&] {
        withdrawInsights("1", {}, Withdrawable::unkept, "stale");
        db.run("DELETE FROM source");
        // Source ids may be given again once the table is empty; digests of the text of
        // the sources gone would make a new source's first text look already stored.
        for (auto prefix : MetaKeys::sourcePrefixes) {
            eraseMetaWithPrefix(prefix);
        }
        db.run("DELETE FROM screen_capture");
        db.run("DELETE FROM visual_frame");
        db.run("DELETE FROM visual_session");
        bumpEpoch();
    });
    // Every session folder now lacks its row.
    sweepVisualOrphans();
}

std::optional<Date> MemoryStore::lastPurge() {
    auto text = meta(MetaKeys::lastPurge);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace brell
