// What memory knows of earlier visits to a page.
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/Intervals.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/SeenBefore.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// Adds up end minus start over the ranges, so an empty list gives 0 and {0,1500},{3000,4000} gives
// 2500.
int64_t totalMs(const std::vector<Range>& ranges) {
    int64_t total = 0;
    for (const auto& r : ranges) {
        total += r.end - r.start;
    }
    return total;
}

} // namespace

// Gives nothing when memory is off, the address yields no key, the source is unknown or muted, or
// no session matches. With excludingSince, only sessions that started before it count. Without it,
// only sessions whose last_seen is at least liveSessionWindow before now count, which leaves out a
// session seen within that window.
std::optional<SeenBefore> MemoryStore::seenBefore(std::string_view url, std::optional<Date> excludingSince) {
    if (!state().enabled) {
        return std::nullopt;
    }
    auto key = sourceKey(url);
    if (!key) {
        return std::nullopt;
    }
    auto found = source(std::string_view(*key));
    if (!found || found->muted) {
        return std::nullopt;
    }
    Date clock = now();
    std::string condition = excludingSince ? "s.started_at < ?" : "s.last_seen <= ?";
    // Clamping to now keeps a future excludingSince from admitting sessions that start later than
    // the present moment.
    Value bound = excludingSince ? Value(std::min(*excludingSince, clock)) : Value(clock - liveSessionWindow);

    auto totals = db.one("SELECT count(*) AS n, coalesce(sum(s.active_wall_ms), 0) AS wall, max(s.last_seen) AS last\n"
                         "FROM session s WHERE s.source_id = ? AND " +
                             condition,
                         {Value(found->id), bound});
    // A count of zero means no session passed the condition, and max(last_seen) would then be
    // null.
    if (!totals || totals->integer("n") == 0) {
        return std::nullopt;
    }
    SeenBefore seen;
    seen.sourceID = found->id;
    seen.kind = found->kind;
    seen.title = found->title;
    seen.firstSeen = found->firstSeen;
    seen.lastSeen = totals->real("last");

    if (found->isVideo()) {
        auto ranges = [&](const char* kind) {
            std::vector<Range> out;
            for (const auto& row : db.query("SELECT e.start_ms, e.end_ms FROM exposure e JOIN session s ON s.id = "
                                            "e.session_id\nWHERE s.source_id = ? AND e.kind = ? AND " +
                                                condition + " ORDER BY e.start_ms",
                                            {Value(found->id), Value(kind), bound})) {
                out.push_back({row.integer("start_ms"), row.integer("end_ms")});
            }
            // Both range kinds go through the same merge, with rangeMergeGapMs as the gap that
            // still joins neighbours.
            return Intervals::merge(std::move(out), config.rangeMergeGapMs);
        };
        seen.watched = ranges("range");
        // Keeps only played time that falls outside the watched ranges, and drops slivers shorter
        // than the merge gap. For example, played {0,10000} minus watched {0,9000} leaves
        // {9000,10000}, and with a gap of 2000 that 1000 ms piece is dropped.
        for (const auto& piece : Intervals::subtract(ranges("played"), seen.watched)) {
            if (piece.end - piece.start >= config.rangeMergeGapMs) {
                seen.played.push_back(piece);
            }
        }
        // A video whose matching sessions recorded no ranges of either kind counts as not seen
        // before.
        if (seen.watched.empty() && seen.played.empty()) {
            return std::nullopt;
        }
        // Integer division truncates, so 2500 ms reports as 2 seconds.
        seen.watchedSeconds = totalMs(seen.watched) / 1000;
        seen.playedSeconds = totalMs(seen.played) / 1000;
    } else {
        // Pages other than videos report their summed active wall time and the number of distinct
        // anchor locators seen under the same session condition.
        seen.readSeconds = totals->integer("wall") / 1000;
        auto sections = db.one("SELECT count(DISTINCT e.locator) AS n FROM exposure e JOIN session s ON s.id = "
                               "e.session_id\nWHERE s.source_id = ? AND e.kind = 'anchor' AND " +
                                   condition,
                               {Value(found->id), bound});
        seen.sectionsRead = sections ? sections->integer("n") : 0;
    }
    return seen;
}

} // namespace brell
