#pragma once
// What MemoryStore::recordScreen did with one reading of the front window: a new
// record, an existing one refreshed, or nothing stored. A plain value.
#include <cstdint>
#include <string>

namespace brell {

struct ScreenRecordResult {
    enum class Kind { inserted, extended, skipped };
    Kind kind = Kind::skipped;
    int64_t id = 0; // the record's row id; 0 when skipped

    static ScreenRecordResult inserted(int64_t id) { return {Kind::inserted, id}; }
    static ScreenRecordResult extended(int64_t id) { return {Kind::extended, id}; }
    static ScreenRecordResult skipped() { return {}; }
    // "inserted 12", "extended 12" or "skipped".
    std::string description() const;

    bool operator==(const ScreenRecordResult&) const = default;
};

} // namespace brell
