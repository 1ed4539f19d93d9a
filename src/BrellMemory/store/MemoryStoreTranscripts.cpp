// Importing transcript files and comment lists into memory.
#include "BrellMemory/db/MemoryStore.h"

#include <algorithm>

#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/Transcript.h"
#include "BrellMemory/store/TranscriptError.h"
#include "BrellMemory/store/TranscriptRows.h"
#include "addresses/PageIdentity.h"
#include "util/Text.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

constexpr std::size_t maxCommentChars = 2000;
constexpr const char* youtubeOrigin = "https://www.youtube.com";

// Gives an imported video the title chunk a captured one has, so that its title finds
// it; a source that has one (the companion's, or the user's rename) keeps it. Inside the
// caller's transaction.
void addTitleChunk(MemoryStore& store, int64_t sourceID, std::string_view provenance) {
    auto row = store.db.one("SELECT title FROM source s WHERE id = ? AND kind = 'video' AND NOT EXISTS "
                            "(SELECT 1 FROM chunk c WHERE c.source_id = s.id AND c.kind = 'metadata')",
                            {Value(sourceID)});
    if (!row || Text::isBlank(row->text("title"))) {
        return;
    }
    std::string title = row->text("title");
    store.db.run(
        "INSERT OR IGNORE INTO chunk(source_id, kind, text, locator, retrieved_at, content_hash, provenance) "
        "VALUES (?, 'metadata', ?, 'title', ?, ?, ?)",
        {Value(sourceID), Value(title), Value(store.now()), Value(MemoryStore::sha(title)), Value(provenance)});
}

} // namespace

int64_t MemoryStore::importTranscript(int64_t sourceID, std::string_view fileText, std::string_view provenance,
                                      const ImportProgress& progress) {
    auto video = source(sourceID);
    if (!video || video->kind != "video") {
        throw TranscriptError::empty();
    }
    TranscriptRows::requireKnownProvenance(provenance);
    std::vector<Cue> cues = Transcript::parse(fileText);
    std::string digest = sha(fileText);
    std::string key = TranscriptRows::hashKey(sourceID);
    auto built =
        Transcript::chunks(cues, config.transcriptChunkMinMs, config.transcriptChunkMaxMs, Transcript::maxChunkChars);
    // The digest outlives the chunks when a source is deleted, and a later source may
    // get the same id; only a digest whose chunks are still there, as this reader makes
    // them, means "already done". A file an earlier reader stored otherwise (rolling
    // captions stored two or three times over) is stored again.
    if (meta(key) == digest) {
        std::vector<std::string> stored;
        for (const auto& row : db.query("SELECT text FROM chunk WHERE source_id = ? AND kind = 'transcript' AND "
                                        "available = 1 ORDER BY start_ms, id",
                                        {Value(sourceID)})) {
            stored.push_back(row.text("text"));
        }
        bool same =
            !stored.empty() && stored.size() == built.size() &&
            std::equal(stored.begin(), stored.end(), built.begin(),
                       [](const std::string& text, const Transcript::Chunk& chunk) { return text == chunk.text; });
        if (same) {
            // A video imported before imports gave it its title passage gets it now.
            db.transaction([&] { addTitleChunk(*this, sourceID, provenance); });
            return 0;
        }
    }
    db.transaction([&] {
        TranscriptRows::replace(*this, sourceID, built, provenance, nullptr, progress);
        addTitleChunk(*this, sourceID, provenance);
        db.run("UPDATE source SET transcript_status = ? WHERE id = ?",
               {Value(provenance == "fixture" ? "fixture" : "imported"), Value(sourceID)});
        setMeta(key, digest);
    });
    return static_cast<int64_t>(built.size());
}

void MemoryStore::importComments(int64_t sourceID, const std::vector<std::pair<std::string, std::string>>& comments,
                                 std::string_view provenance, const ImportProgress& progress) {
    TranscriptRows::requireKnownProvenance(provenance);
    db.transaction([&] {
        for (std::size_t k = 0; k < comments.size(); ++k) {
            const auto& [id, text] = comments[k];
            std::string cut = Text::prefixCharacters(Text::removeControls(text), maxCommentChars);
            db.run(
                "INSERT OR IGNORE INTO chunk(source_id, kind, text, locator, retrieved_at, content_hash, provenance)\n"
                "VALUES (?, 'comment', ?, ?, ?, ?, ?)",
                {Value(sourceID), Value(cut), Value("c:" + id), Value(now()), Value(sha(cut)), Value(provenance)});
            if (progress) {
                progress(k + 1, comments.size());
            }
        }
        db.run("UPDATE source SET comments_status = ? WHERE id = ?",
               {Value(provenance == "fixture" ? "fixture" : "fetched"), Value(sourceID)});
        addTitleChunk(*this, sourceID, provenance);
    });
}

void MemoryStore::markTranscriptUnavailable(int64_t sourceID) {
    db.run("UPDATE source SET transcript_status = 'unavailable' WHERE id = ? AND transcript_status = 'none'",
           {Value(sourceID)});
}

int64_t MemoryStore::ensureVideoSource(std::string_view videoID, std::string_view title) {
    std::string key = "youtube:" + std::string(videoID);
    Date at = now();
    return db.transaction([&] {
        // DO NOTHING keeps an existing row exactly as the companion left it.
        bool created =
            db.run("INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen) VALUES (?, 'video', ?, ?, "
                   "?, ?, ?)\n"
                   "ON CONFLICT(key) DO NOTHING",
                   {Value(key), Value(PageIdentity::watchAddress(videoID)), Value(title), Value(youtubeOrigin),
                    Value(at), Value(at)}) > 0;
        auto row = db.one("SELECT id FROM source WHERE key = ?", {Value(key)});
        if (!row) {
            throw SQLiteDB::DBError(0, "the video source " + key + " is missing after it was written");
        }
        int64_t id = row->integer("id");
        if (created) {
            addTitleChunk(*this, id, "imported");
        }
        return id;
    });
}

} // namespace brell
