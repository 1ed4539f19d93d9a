// The companion's captures: video and article session deltas and captured transcripts,
// each stored in one transaction together with its event id.
#include "BrellMemory/db/MemoryStore.h"

#include <algorithm>

#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/host/ArticleDelta.h"
#include "BrellMemory/host/CapturedTranscript.h"
#include "BrellMemory/host/VideoDelta.h"
#include "BrellMemory/store/CaptureOutcome.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/Intervals.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/Transcript.h"
#include "BrellMemory/store/TranscriptRows.h"
#include "util/Text.h"

namespace brell {
namespace {
namespace companionCapture {

using Value = SQLiteDB::Value;

// Every video source is stored with this origin, whatever address its delta came from; it is one
// of the two origins approveOrigin refuses as the video site's own.
constexpr const char* youtubeOrigin = "https://www.youtube.com";
// Article blocks under one heading are joined up to this many characters a chunk.
constexpr std::size_t articleChunkCharacters = 1200;

// Ends a capture's transaction early with its outcome; what it wrote is rolled back.
class Abandoned : public Error {
public:
    // The message is fixed; callers read `outcome`, which inTransaction returns in place of the
    // body's result.
    explicit Abandoned(CaptureOutcome outcome) : Error("capture not stored"), outcome(outcome) {}
    CaptureOutcome outcome;
};

// Runs `body` in one BEGIN IMMEDIATE transaction; an Abandoned capture rolls back and
// gives its outcome.
template <class Body> CaptureOutcome inTransaction(SQLiteDB& db, Body&& body) {
    // The body's own returns (stored, off, duplicate and the like) pass straight through; only
    // Abandoned is turned into a value, so any other error still reaches the caller.
    try {
        return db.transaction(std::forward<Body>(body));
    } catch (const Abandoned& abandoned) {
        return abandoned.outcome;
    }
}

// Consent, epoch and duplicates read again inside the storing transaction, which holds
// the write lock: a change committed after the first checks is honoured. Nothing when
// the event may still be stored.
std::optional<CaptureOutcome> recheck(MemoryStore& store, const std::string& eventId, const MemoryState& checked,
                                      bool needsYouTube) {
    // state() reads the consent row and origins again, now under the write lock, rather than
    // trusting `checked`, which was read before the transaction began.
    MemoryState now = store.state();
    if (!now.capturing() || (needsYouTube && !now.youtube)) {
        return CaptureOutcome::off;
    }
    // Consent changes such as pausing, switching YouTube, approving or revoking an origin, or
    // deleting a source all bump the epoch. So a capture checked before any of them is refused
    // here, even if memory is back on.
    if (now.epoch != checked.epoch) {
        return CaptureOutcome::staleEpoch;
    }
    // A replayed event id is refused before anything is written; an id is recorded only at the end
    // of a stored capture, by recordEvent.
    if (store.eventStored(eventId)) {
        return CaptureOutcome::duplicate;
    }
    return std::nullopt;
}

void recordEvent(MemoryStore& store, const std::string& eventId) {
    // The id is remembered until eventDedupeTTL after now. purgeExpired deletes it once expires_at
    // has passed, and after that the same id would be stored again.
    store.db.run("INSERT INTO ingested_event(event_id, expires_at) VALUES (?, ?)",
                 {Value(eventId), Value(store.now() + store.config.eventDedupeTTL)});
}

bool sessionKnown(MemoryStore& store, const std::string& sessionId) {
    // Tells the first delta of a session from later ones: the minimum-time thresholds apply only
    // while the session has no row.
    return store.db.one("SELECT id FROM session WHERE id = ?", {Value(sessionId)}).has_value();
}

// Upserts the source row and returns its id.
int64_t upsertSource(MemoryStore& store, const std::string& key, const std::string& kind, const std::string& url,
                     const std::string& title, const std::string& origin) {
    // On a repeated key, the kind, origin and first_seen of the first insert stay; the url and
    // last_seen follow the latest capture.
    Date now = store.now();
    // A title the user gave the source (brell sources rename) stays: the page's own
    // title replaces only the one reported before.
    store.db.run(
        "INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(key) DO UPDATE SET title = CASE WHEN EXISTS (SELECT 1 FROM meta WHERE meta.key = " +
            MetaKeys::sqlKey(MetaKeys::titleByUserPrefix, "source.id") +
            ") THEN source.title ELSE excluded.title END, last_seen = excluded.last_seen, url = excluded.url",
        {Value(key), Value(kind), Value(url), Value(title), Value(origin), Value(now), Value(now)});
    // The id is read back by key because the upsert may have updated an existing row rather than
    // inserted one. A missing row abandons the whole capture, rolling back what was written.
    auto row = store.db.one("SELECT id FROM source WHERE key = ?", {Value(key)});
    if (!row) {
        throw Abandoned(CaptureOutcome::sourceMissing);
    }
    return row->integer("id");
}

void upsertSession(MemoryStore& store, const std::string& sessionId, int64_t sourceID, int64_t wall) {
    Date now = store.now();
    // active_wall_ms only grows: a delta reporting 40000 ms after one that reported 55000 ms
    // leaves 55000. A known session keeps its first source_id and started_at.
    store.db.run("INSERT INTO session(id, source_id, active_wall_ms, started_at, last_seen) VALUES (?, ?, ?, ?, ?)\n"
                 "ON CONFLICT(id) DO UPDATE SET active_wall_ms = max(active_wall_ms, excluded.active_wall_ms), "
                 "last_seen = excluded.last_seen",
                 {Value(sessionId), Value(sourceID), Value(wall), Value(now), Value(now)});
    auto row = store.db.one("SELECT source_id FROM session WHERE id = ?", {Value(sessionId)});
    // A session id already stored for another source is refused, and the source upsert made just
    // before is rolled back with it.
    if (!row || row->integer("source_id") != sourceID) {
        throw Abandoned(CaptureOutcome::sessionOfAnotherSource);
    }
}

// The source's title chunk holds the title its row holds (the user's, once renamed).
void ensureTitleChunk(MemoryStore& store, int64_t sourceID) {
    auto row = store.db.one("SELECT title FROM source WHERE id = ?", {Value(sourceID)});
    if (!row) {
        throw Abandoned(CaptureOutcome::sourceMissing);
    }
    const std::string title = row->text("title");
    // The title's hash decides whether the stored title chunk is current; an unchanged title
    // writes nothing.
    std::string hash = MemoryStore::sha(title);
    if (store.db.one("SELECT 1 AS x FROM chunk WHERE source_id = ? AND kind = 'metadata' AND content_hash = ?",
                     {Value(sourceID), Value(hash)})) {
        return;
    }
    // Any older title chunk goes first, so the new one is the source's only metadata chunk.
    store.db.run("DELETE FROM chunk WHERE source_id = ? AND kind = 'metadata'", {Value(sourceID)});
    store.db.run("INSERT INTO chunk(source_id, kind, text, locator, retrieved_at, content_hash, provenance) "
                 "VALUES (?, 'metadata', ?, 'title', ?, ?, 'captured')",
                 {Value(sourceID), Value(title), Value(store.now()), Value(hash)});
}

// Replaces the source's article chunks unless the blocks are the ones last stored:
// consecutive blocks under one heading are joined while they fit one chunk.
void storeArticleChunks(MemoryStore& store, int64_t sourceID, const std::vector<ArticleDelta::Block>& blocks) {
    std::string digestInput;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Locator and text are joined with one control character and blocks with another, so
        // moving text between a locator and its text, or between blocks, gives a different digest.
        digestInput += (i == 0 ? "" : "\u0002") + blocks[i].locator + "\u0001" + blocks[i].text;
    }
    std::string digest = MemoryStore::sha(digestInput);
    std::string key = MetaKeys::articleVersion(sourceID);
    // A page reported again with the same blocks in the same order keeps its chunks and their ids;
    // any difference rebuilds all of the source's article chunks.
    if (store.meta(key) == digest) {
        return;
    }
    store.db.run("DELETE FROM chunk WHERE source_id = ? AND kind = 'article'", {Value(sourceID)});
    std::optional<ArticleDelta::Block> pending;
    std::size_t pendingCharacters = 0;
    auto storePending = [&] {
        if (!pending) {
            return;
        }
        // OR IGNORE skips a row the table refuses rather than abandoning the capture. The hash is
        // of the joined text.
        store.db.run("INSERT OR IGNORE INTO chunk(source_id, kind, text, heading, locator, retrieved_at, "
                     "content_hash, provenance)\nVALUES (?, 'article', ?, ?, ?, ?, ?, 'captured')",
                     {Value(sourceID), Value(pending->text), Value(pending->heading), Value(pending->locator),
                      Value(store.now()), Value(MemoryStore::sha(pending->text))});
    };
    for (const auto& block : blocks) {
        std::size_t characters = Text::characterCount(block.text);
        // Blocks are joined only when they are consecutive and under the same heading. Blocks of
        // 600 and 500 characters join into one of 1101, counting the line break. A third block of
        // 200 would make 1301, so the 1101 is stored and the 200 starts a new chunk.
        if (pending && pending->heading == block.heading && pendingCharacters + characters <= articleChunkCharacters) {
            // The line break joining them is one more character of the pending text.
            pending->text += "\n" + block.text;
            pendingCharacters += 1 + characters;
        } else {
            storePending();
            pending = block;
            pendingCharacters = characters;
        }
    }
    // The last pending group is still unstored when the loop ends.
    storePending();
    // The digest is written in the same transaction as the chunks, so a rolled-back capture leaves
    // neither behind.
    store.setMeta(key, digest);
}

// Adds the ranges of `kind` to those the session holds, merged.
void mergeExposure(MemoryStore& store, const std::string& sessionId, const char* kind,
                   const std::vector<Range>& added) {
    // The session's stored ranges of this kind are read, deleted and written back merged with the
    // new ones, so the table holds the merged set rather than every delta's ranges.
    std::vector<Range> all = added;
    for (const auto& row : store.db.query("SELECT start_ms, end_ms FROM exposure WHERE session_id = ? AND kind = ?",
                                          {Value(sessionId), Value(kind)})) {
        all.push_back({row.integer("start_ms"), row.integer("end_ms")});
    }
    store.db.run("DELETE FROM exposure WHERE session_id = ? AND kind = ?", {Value(sessionId), Value(kind)});
    for (const auto& r : Intervals::merge(std::move(all), store.config.rangeMergeGapMs)) {
        store.db.run("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES (?, ?, ?, ?)",
                     {Value(sessionId), Value(kind), Value(r.start), Value(r.end)});
    }
}

} // namespace companionCapture
} // namespace

// True while the id's ingested_event row exists, that is until purgeExpired removes it after its
// expiry.
bool MemoryStore::eventStored(std::string_view eventId) {
    return db.one("SELECT 1 AS x FROM ingested_event WHERE event_id = ?", {SQLiteDB::Value(eventId)}).has_value();
}

CaptureOutcome MemoryStore::storeVideoDelta(const std::string& eventId, const VideoDelta& delta,
                                            const std::string& sessionId, int64_t activeWallMs,
                                            const MemoryState& checked) {
    // Order matters: the refusals come before any write and recordEvent comes last, so an event id
    // is stored only with a capture that was stored.
    return companionCapture::inTransaction(db, [&]() -> CaptureOutcome {
        if (auto refusal = companionCapture::recheck(*this, eventId, checked, true)) {
            return *refusal;
        }
        // A new session needs videoMinWallMs of active or played time, whichever is larger. With a
        // minimum of 5000, active 3000 and played 6000 pass. Once the session has a row, later
        // deltas are stored whatever their time.
        if (!companionCapture::sessionKnown(*this, sessionId) &&
            std::max(activeWallMs, delta.playedWallMs) < config.videoMinWallMs) {
            return CaptureOutcome::belowThreshold;
        }
        int64_t sourceID = companionCapture::upsertSource(*this, delta.key, "video", delta.watchURL, delta.title,
                                                          companionCapture::youtubeOrigin);
        companionCapture::upsertSession(*this, sessionId, sourceID, activeWallMs);
        // Played time, like active time, never goes down.
        db.run("UPDATE session SET played_wall_ms = max(played_wall_ms, ?) WHERE id = ?",
               {companionCapture::Value(delta.playedWallMs), companionCapture::Value(sessionId)});
        // Ranges always merge; played ranges merge only when the delta carries them.
        companionCapture::mergeExposure(*this, sessionId, "range", delta.ranges);
        if (delta.played) {
            companionCapture::mergeExposure(*this, sessionId, "played", *delta.played);
        }
        // The title chunk is checked after the upsert. So a changed page title, when the user has
        // not renamed the source, reaches the chunk in the same capture.
        companionCapture::ensureTitleChunk(*this, sourceID);
        companionCapture::recordEvent(*this, eventId);
        return CaptureOutcome::stored;
    });
}

CaptureOutcome MemoryStore::storeArticleDelta(const std::string& eventId, const ArticleDelta& delta,
                                              const std::string& sessionId, int64_t activeWallMs,
                                              const MemoryState& checked) {
    return companionCapture::inTransaction(db, [&]() -> CaptureOutcome {
        if (auto refusal = companionCapture::recheck(*this, eventId, checked, false)) {
            return *refusal;
        }
        // The origin's approval may have changed under the write lock too.
        auto fresh = state();
        // The origin must still be approved, unmuted and carry the same text-indexing choice the
        // delta was captured under. A change to any of these refuses the capture as a stale epoch.
        bool stillApproved = std::any_of(fresh.origins.begin(), fresh.origins.end(), [&](const AllowedOrigin& o) {
            return o.origin == delta.origin && !o.muted && o.indexText == delta.indexText;
        });
        if (!stillApproved) {
            return CaptureOutcome::staleEpoch;
        }
        // Articles need articleMinWallMs of active time for a new session; there is no played time
        // to weigh.
        if (!companionCapture::sessionKnown(*this, sessionId) && activeWallMs < config.articleMinWallMs) {
            return CaptureOutcome::belowThreshold;
        }
        int64_t sourceID =
            companionCapture::upsertSource(*this, delta.key, "article", delta.canonical, delta.title, delta.origin);
        companionCapture::upsertSession(*this, sessionId, sourceID, activeWallMs);
        // Anchors are stored once per locator for the session: those already stored and those
        // earlier in this delta are both skipped.
        std::vector<std::string> stored;
        for (const auto& row : db.query("SELECT locator FROM exposure WHERE session_id = ? AND kind = 'anchor'",
                                        {companionCapture::Value(sessionId)})) {
            stored.push_back(row.text("locator"));
        }
        for (const auto& anchor : delta.anchors) {
            if (std::find(stored.begin(), stored.end(), anchor.locator) == stored.end()) {
                db.run("INSERT INTO exposure(session_id, kind, locator, label) VALUES (?, 'anchor', ?, ?)",
                       {companionCapture::Value(sessionId), companionCapture::Value(anchor.locator),
                        companionCapture::Value(anchor.label)});
                stored.push_back(anchor.locator);
            }
        }
        companionCapture::ensureTitleChunk(*this, sourceID);
        // An empty list says nothing about the page's text: keep what is stored.
        if (delta.blocks && !delta.blocks->empty()) {
            companionCapture::storeArticleChunks(*this, sourceID, *delta.blocks);
        }
        companionCapture::recordEvent(*this, eventId);
        return CaptureOutcome::stored;
    });
}

CaptureOutcome MemoryStore::storeCapturedTranscript(const std::string& eventId, const CapturedTranscript& transcript,
                                                    const MemoryState& checked) {
    // The digest covers each cue's start time and text, one cue per line, so a shifted cue or an
    // edited line changes it. It is computed before the transaction, which only reads it.
    const std::vector<Cue>& cues = transcript.cues;
    std::string digestInput;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        digestInput += (i == 0 ? "" : "\n") + std::to_string(cues[i].startMs) + "|" + cues[i].text;
    }
    const std::string digest = sha(digestInput);

    return companionCapture::inTransaction(db, [&]() -> CaptureOutcome {
        if (auto refusal = companionCapture::recheck(*this, eventId, checked, true)) {
            return *refusal;
        }
        int64_t sourceID = companionCapture::upsertSource(*this, transcript.key, "video", transcript.watchURL,
                                                          transcript.title, companionCapture::youtubeOrigin);
        companionCapture::ensureTitleChunk(*this, sourceID);
        // A transcript the user imported is never replaced by a captured one, yet the capture is
        // still recorded as stored.
        auto status = db.one("SELECT transcript_status FROM source WHERE id = ?", {companionCapture::Value(sourceID)});
        bool imported = status && status->text("transcript_status") == "imported";
        std::string hashKey = TranscriptRows::hashKey(sourceID);
        // An unchanged cue list, with the same digest under the source's transcript hash key,
        // writes no chunks.
        if (!imported && meta(hashKey) != digest) {
            auto chunks = Transcript::chunks(cues, config.transcriptChunkMinMs, config.transcriptChunkMaxMs,
                                             Transcript::maxChunkChars);
            // Each chunk's heading is the chapter at its start time.
            auto heading = [&](const Transcript::Chunk& chunk) { return transcript.chapterAt(chunk.startMs); };
            // The chunks are written as 'captured', then the status and digest follow in the same
            // transaction.
            TranscriptRows::replace(*this, sourceID, chunks, "captured", heading);
            db.run("UPDATE source SET transcript_status = 'captured' WHERE id = ?",
                   {companionCapture::Value(sourceID)});
            setMeta(hashKey, digest);
        }
        companionCapture::recordEvent(*this, eventId);
        return CaptureOutcome::stored;
    });
}

} // namespace brell
