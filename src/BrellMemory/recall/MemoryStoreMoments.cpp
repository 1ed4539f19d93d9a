// Gathering moment candidates, their links, and the model-free passages for assistants.
#include "BrellMemory/db/MemoryStore.h"

#include <map>
#include <set>

#include "BrellMemory/recall/MomentFinder.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/records/ContextPassage.h"
#include "BrellMemory/screen/ScreenCapture.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/Timecode.h"
#include "addresses/TextFragment.h"
#include "addresses/URLSafety.h"

namespace brell {

// Fills the pool in order: recall hits, then screen captures, then, only if still short,
// transcript and article chunks of the most recently seen unmuted sources.
std::vector<ChunkRecord> MemoryStore::momentCandidates(std::string_view question, std::size_t limit,
                                                       int64_t recentSources) {
    std::vector<ChunkRecord> out;
    // Keyed by prompt id: screen captures and memory chunks have separate id spaces.
    std::set<std::string> taken;
    // Deduplicated by prompt id, so a chunk met twice keeps its first, better-ranked place.
    auto take = [&](const ChunkRecord& chunk) {
        if (taken.insert(MomentFinder::promptID(chunk)).second) {
            out.push_back(chunk);
        }
    };
    for (const auto& hit : recallHits(question, 30, std::vector<std::string>{"transcript", "article", "comment"})) {
        take(hit.chunk);
    }
    std::vector<ScreenCapture> screen = searchScreen(question, 12);
    // Recent captures are appended after the searched ones unless already listed by id. The cap of
    // 16 therefore cuts recent captures before searched ones.
    for (const auto& recent : screenCaptures(now() - 86400, 10, false)) {
        bool listed =
            std::any_of(screen.begin(), screen.end(), [&](const ScreenCapture& c) { return c.id == recent.id; });
        if (!listed) {
            screen.push_back(recent);
        }
    }
    for (std::size_t i = 0; i < screen.size() && i < 16; ++i) {
        take(screenChunk(screen[i]));
    }
    if (out.size() < limit) {
        for (const auto& row : db.query("SELECT id FROM source WHERE muted = 0 ORDER BY last_seen DESC LIMIT ?",
                                        {SQLiteDB::Value(recentSources)})) {
            for (const auto& chunk : chunks(row.integer("id"))) {
                if (out.size() >= limit) {
                    break;
                }
                if (chunk.kind == "transcript" || chunk.kind == "article") {
                    take(chunk);
                }
            }
            if (out.size() >= limit) {
                break;
            }
        }
    }
    // Recall and screen hits alone can already exceed `limit`, since the per-chunk checks guard
    // only the top-up.
    if (out.size() > limit) {
        out.resize(limit);
    }
    return out;
}

// The link depends on the chunk kind. A saved chunk gets a text-fragment link to its text (or the
// bare URL), or nothing off the web. A screen chunk gets its web URL or "app:" plus its key
// without "screen:". Transcripts and comments get whole seconds appended, so 95500 ms gives t=95s.
// Any other kind uses openURL.
std::string MemoryStore::momentURL(const ChunkRecord& chunk, std::optional<int64_t> ms) {
    if (chunk.kind == "saved") {
        if (!URLSafety::isWeb(chunk.sourceURL)) {
            return "";
        }
        return TextFragment::url(chunk.sourceURL, chunk.text).value_or(chunk.sourceURL);
    }
    if (chunk.kind == "screen") {
        if (URLSafety::isWeb(chunk.sourceURL)) {
            return chunk.sourceURL;
        }
        std::string key = chunk.sourceKey.rfind("screen:", 0) == 0 ? chunk.sourceKey.substr(7) : chunk.sourceKey;
        return "app:" + key;
    }
    if (chunk.kind == "transcript" || chunk.kind == "comment") {
        std::string s = std::to_string((ms ? *ms : chunk.startMs.value_or(0)) / 1000);
        return chunk.sourceURL + "&t=" + s + "s#brell-at=" + s;
    }
    return openURL(chunk, std::nullopt, std::nullopt);
}

ContextPassage MemoryStore::contextPassage(const SearchHit& hit, std::size_t excerptChars) {
    const ChunkRecord& chunk = hit.chunk;
    bool transcript = chunk.kind == "transcript";
    ContextPassage passage;
    passage.kind =
        std::string(transcript ? "Video transcript" : "Article") + (chunk.isFixture() ? " (demo fixture)" : "");
    passage.title = chunk.sourceTitle;
    if (transcript) {
        // Transcripts are located by timecode, from the hit's cue or else the chunk start; other
        // kinds by their quoted heading, if any.
        passage.location = Timecode::format(hit.cueMs ? *hit.cueMs : chunk.startMs.value_or(0));
    } else if (chunk.heading) {
        passage.location = "\u201C" + *chunk.heading + "\u201D";
    }
    passage.text = chunk.passage(hit.cueMs, excerptChars);
    try {
        if (auto label = exposure(chunk, hit.cueMs)) {
            passage.status = display(*label, chunk.sourceKind);
        }
    } catch (const std::exception&) {
        // The passage stands without saying whether the user met it.
    }
    passage.link = momentURL(chunk, hit.cueMs);
    return passage;
}

std::vector<ContextPassage> MemoryStore::momentPassages(std::string_view query, std::size_t limit) {
    std::vector<ContextPassage> out;
    for (const auto& hit : momentHits(query, limit)) {
        out.push_back(contextPassage(hit, 360));
    }
    return out;
}

// Allows at most three hits per source, and asks for 6×limit hits (at least 12) to fill `limit`
// despite that cap.
std::vector<SearchHit> MemoryStore::momentHits(std::string_view query, std::size_t limit) {
    auto hits = recallHits(query, static_cast<int64_t>(std::max<std::size_t>(12, 6 * limit)),
                           std::vector<std::string>{"transcript", "article"});
    std::vector<SearchHit> out;
    std::map<int64_t, int> perSource;
    std::set<std::string> seen;
    for (const auto& hit : hits) {
        if (out.size() >= limit) {
            break;
        }
        const ChunkRecord& chunk = hit.chunk;
        if (perSource[chunk.sourceID] >= 3) {
            continue;
        }
        // A hit without a cue uses −1 in the key. A duplicate is skipped before the source counter
        // rises, so it does not use up that source's places.
        std::string key =
            std::to_string(chunk.sourceID) + "|" + std::to_string(hit.cueMs.value_or(-1)) + "|" + chunk.locator;
        if (!seen.insert(key).second) {
            continue;
        }
        ++perSource[chunk.sourceID];
        out.push_back(hit);
    }
    return out;
}

} // namespace brell
