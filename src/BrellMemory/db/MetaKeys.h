#pragma once
// MetaKeys: every key of the `meta` table, named once. The table holds the memory's
// small settings and marks as text (key TEXT PRIMARY KEY, value TEXT); a key is either
// one of the fixed names below or a prefix followed by a row id (or a day), so that the
// rows of one source, task or project can be found and removed together.
//
// Pure constants and functions; thread-safe, never throw (only std::bad_alloc).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brell {

struct MetaKeys {
    // ---- Fixed keys ----
    static constexpr std::string_view schemaVersion = "schema_version";   // Schema's version number
    static constexpr std::string_view fullTextSearch = "fts5";            // "1" with the chunk index, "0" without
    static constexpr std::string_view hostLastSeen = "host_last_seen";    // seconds since 1970 of the last message
    static constexpr std::string_view screenExcluded = "screen_excluded"; // the user's excluded apps, comma-separated
    static constexpr std::string_view lastPurge = "last_purge";           // when retention last ran
    static constexpr std::string_view restoreID = "restore_id";           // the last restore that committed

    // ---- Keys by row: the prefix, then the decimal id ----
    static constexpr std::string_view transcriptHashPrefix = "transcript_hash:"; // a source's transcript digest
    static constexpr std::string_view articleVersionPrefix = "article_version:"; // a source's article text digest
    static constexpr std::string_view titleByUserPrefix = "title_by_user:";      // "1": the user named the source
    static constexpr std::string_view keptPrefix = "kept:";                      // "1": the source is pinned
    static constexpr std::string_view lastDeliveryPrefix = "last_delivery:";     // a project's last suggestion time
    static constexpr std::string_view packPrefix = "pack:";                      // task id ":" revision: pack digest
    static constexpr std::string_view modelJobsPrefix = "model_jobs:";           // local day "yyyy-MM-dd": jobs used

    // The prefixes of the rows that belong to one source: they go with it, since SQLite
    // may give a later source the same id.
    static constexpr std::array<std::string_view, 4> sourcePrefixes = {transcriptHashPrefix, articleVersionPrefix,
                                                                       titleByUserPrefix, keptPrefix};

    static std::string transcriptHash(int64_t sourceID) { return keyed(transcriptHashPrefix, sourceID); }
    static std::string articleVersion(int64_t sourceID) { return keyed(articleVersionPrefix, sourceID); }
    static std::string titleByUser(int64_t sourceID) { return keyed(titleByUserPrefix, sourceID); }
    static std::string kept(int64_t sourceID) { return keyed(keptPrefix, sourceID); }
    static std::string lastDelivery(int64_t projectID) { return keyed(lastDeliveryPrefix, projectID); }
    // Every revision of one task's pack digests: "pack:" + task id + ":".
    static std::string packsOfTask(int64_t taskID) { return keyed(packPrefix, taskID) + ":"; }
    static std::string pack(int64_t taskID, int64_t revision) { return packsOfTask(taskID) + std::to_string(revision); }
    // `day` is the local date as "yyyy-MM-dd".
    static std::string modelJobs(std::string_view day) { return std::string(modelJobsPrefix) + std::string(day); }

    // An SQL expression for the key of `prefix` and the id column `idColumn` (e.g.
    // "'kept:' || s.id"), for queries that look a row's mark up in a join. `prefix` is
    // one of the constants above, which hold no quote.
    static std::string sqlKey(std::string_view prefix, std::string_view idColumn) {
        return "'" + std::string(prefix) + "' || " + std::string(idColumn);
    }

private:
    static std::string keyed(std::string_view prefix, int64_t id) { return std::string(prefix) + std::to_string(id); }
};

} // namespace brell
