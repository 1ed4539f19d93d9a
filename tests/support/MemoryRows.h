#pragma once
// MemoryRows: writes sources and their passages into a memory as plain rows, the way
// captures and imports leave them, for the tests of search and recall. Sources are
// numbered in the order they are added (keys and links carry the number); a passage's
// locator and content hash are unique, so no two passages collide.
#include <cstdint>
#include <optional>
#include <string>

#include "BrellMemory/db/MemoryStore.h"

namespace brell::test {

class MemoryRows {
public:
    explicit MemoryRows(MemoryStore& store) : store_(store) {}

    // A video (linked on YouTube) or an article (on example.com, or at `url`).
    int64_t source(const std::string& kind, const std::string& title, bool muted = false, const std::string& url = "") {
        ++next_;
        std::string link = !url.empty()      ? url
                           : kind == "video" ? "https://www.youtube.com/watch?v=vid" + std::to_string(next_)
                                             : "https://example.com/page" + std::to_string(next_);
        std::string origin = link.substr(0, link.find('/', link.find("://") + 3));
        store_.db.run("INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen, muted) "
                      "VALUES (?, ?, ?, ?, ?, 1, 1, ?)",
                      {Value(kind + ":" + std::to_string(next_)), Value(kind), Value(link), Value(title), Value(origin),
                       Value(muted)});
        return store_.db.lastInsertID();
    }

    struct Chunk {
        std::string kind = "transcript";
        std::string text = {};
        std::optional<std::string> heading = {};
        std::optional<int64_t> startMs = {};
        std::optional<std::string> cues = {};
        bool available = true;
    };

    int64_t chunk(int64_t sourceID, const Chunk& c) {
        ++next_;
        store_.db.run("INSERT INTO chunk(source_id, kind, text, heading, locator, start_ms, cues, retrieved_at, "
                      "content_hash, available) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
                      {Value(sourceID), Value(c.kind), Value(c.text), Value(c.heading),
                       Value("l" + std::to_string(next_)), Value(c.startMs), Value(c.cues),
                       Value("h" + std::to_string(next_)), Value(c.available)});
        return store_.db.lastInsertID();
    }

    // An article at `url` holding one passage under `heading`; returns the passage's id.
    int64_t article(const std::string& url, const std::string& title, const std::string& heading,
                    const std::string& text) {
        return chunk(source("article", title, false, url), {.kind = "article", .text = text, .heading = heading});
    }

private:
    using Value = SQLiteDB::Value;

    MemoryStore& store_;
    int next_ = 0;
};

} // namespace brell::test
