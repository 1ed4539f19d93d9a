#pragma once
// What one retention purge removed (MemoryStore::purgeExpired). A plain value.
#include <cstdint>
#include <string>
#include <vector>

namespace brell {

struct PurgeResult {
    int64_t sources = 0;                   // sources not seen within the retention period
    int64_t sessions = 0;                  // old viewing sessions of sources seen since
    int64_t events = 0;                    // expired event ids (their resend is accepted again)
    int64_t screenCaptures = 0;            // screen windows not seen within the period
    int64_t visualSessions = 0;            // Visual sessions that ended before the cut-off
    int64_t insights = 0;                  // old suggestions the user did not keep
    int64_t orphans = 0;                   // picture folders and files no row refers to
    std::vector<std::string> sourceTitles; // the titles of the sources removed, in id order

    bool removedAnything() const;
    bool operator==(const PurgeResult&) const = default;
};

} // namespace brell
