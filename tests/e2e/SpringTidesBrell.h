#pragma once
// A fixture for end-to-end tests of suggestions: a lecture imported by the user and
// played only for its first seconds, and an article read whole, so that a brell about
// spring tides has one passage not yet seen and one to compare.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemorySource.h"
#include "support/TestSupport.h"

namespace brell::test {

// Fills the memory of `home` and adds brell 1, "Coastal flooding", with its task.
// Returns the id of the lecture's transcript chunk.
inline int64_t addSpringTidesBrell(AppHome& home) {
    auto ok = [&](std::vector<std::string> args) {
        auto r = home.brell(std::move(args));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
    };
    ok({"memory", "on"});
    ok({"import", "transcript", std::string(BRELL_TEST_DATA) + "/../../demo/lecture.vtt", "--video",
        "https://www.youtube.com/watch?v=floodDemo01", "--title", "Storm surges"});
    int64_t lecture = 0;
    {
        MemoryStore store(home.memoryPath());
        store.db.exec(
            "INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) "
            "SELECT 'lecture', id, 21000, strftime('%s','now'), strftime('%s','now') FROM source;"
            "INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES ('lecture', 'range', 0, 5000),"
            "('lecture', 'played', 0, 5000);"
            "INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES (50, "
            "'article:https://oceans.example.org/range', 'article', 'https://oceans.example.org/range', "
            "'Tidal range', 'https://oceans.example.org', strftime('%s','now'), strftime('%s','now'));"
            "INSERT INTO chunk(id, source_id, kind, text, heading, locator, retrieved_at, content_hash) VALUES "
            "(500, 50, 'article', 'Spring tides bring the largest range; a storm surge on top of one floods "
            "most.', 'Spring tides', 'p1', 1, 'h500');");
        lecture = store.db.one("SELECT id FROM chunk WHERE kind = 'transcript'")->integer("id");
    }
    ok({"brells", "add", "Coastal flooding", "--keywords", "storm surge, spring tide"});
    ok({"task", "set", "1", "Explain spring tides", "--objective", "Why storm surges are worst at spring tides"});
    return lecture;
}

} // namespace brell::test
