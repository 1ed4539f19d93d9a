#pragma once
// One "ingest" message's envelope as the host dispatches it: the event id, the capture
// epoch it was captured under, when, which kind of event, its `source` and `payload`
// objects and, for the session deltas, the session it reports. parse() reads it from
// the whole message, or says why the event is answered "invalid" (with the event id
// when it could read one); it touches nothing else, so dispatching never meets a
// malformed envelope. The payload's own fields are the kind's parser's (VideoDelta,
// ArticleDelta, CapturedTranscript).
//
// Borrows `source` and `payload` from the message parsed: the message must outlive the
// envelope. parse() is pure and thread-safe and throws only std::bad_alloc.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "BrellMemory/db/MemoryConfig.h"
#include "util/Date.h"
#include "util/Json.h"

namespace brell {

struct IngestEnvelope {
    enum class Kind { videoSession, articleSession, transcript }; // "video.session_delta", …

    // The session a delta reports: its id (a lower-cased UUID) and the active time the
    // companion counted, 0 to 86,400,000 ms.
    struct Session {
        std::string id;
        int64_t activeWallMs = 0;
        bool operator==(const Session&) const = default;
    };

    // Why the envelope is refused: always answered "invalid" with `reason`; `eventId` is
    // nothing when the event id itself is the fault.
    struct Refusal {
        std::optional<std::string> eventId;
        std::string reason;
        bool operator==(const Refusal&) const = default;
    };

    std::string eventId; // lower-cased UUID
    int64_t captureEpoch = 0;
    Date observedAt = 0;
    Kind kind = Kind::videoSession;
    const Json* source = nullptr;   // an object of the message
    const Json* payload = nullptr;  // an object of the message
    std::optional<Session> session; // the session deltas' only

    // Refusals, in the order they are checked: "event_id", "epoch", "observed_at",
    // "observed_at_range" (not within maxEventAge before `now` and 300 s after it),
    // "kind", "shape" (source or payload not an object), "message_too_large" (a session
    // delta over maxMessageBytes written compactly; a transcript's size is checked with
    // the frame), then for session deltas "session_id" and "active_wall".
    static std::variant<IngestEnvelope, Refusal> parse(const Json& message, Date now, const MemoryConfig& limits);

    // "video.session_delta", "article.session_delta" or "video.transcript".
    static std::string name(Kind kind);
};

} // namespace brell
