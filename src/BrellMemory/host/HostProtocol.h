#pragma once
// HostProtocol turns one message from the companion extension into one reply: a state
// reply, an acknowledgement of a captured event, a seen reply or an error. It checks
// size, syntax and protocol version, notes that the companion is alive, and for
// "ingest" reads the envelope once (IngestEnvelope), enforces consent, the capture
// epoch and once-only delivery, and hands the payload to the video, article or
// transcript handler, which reads it into its typed value for the store to keep. It
// never throws: every problem becomes a reply.
//
// Borrows `store` for its whole life; holds no state between messages (everything is
// read afresh from the database). Used from one thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrellMemory/host/AckStatus.h"
#include "BrellMemory/host/IngestRefusal.h"
#include "BrellMemory/host/SeenAnswer.h"
#include "BrellMemory/store/MemoryState.h"
#include "util/Date.h"
#include "util/Error.h"
#include "util/Json.h"
#include "util/Regex.h"

namespace brell {

class MemoryStore;
struct ArticleDelta;
struct IngestEnvelope;
struct VideoDelta;
enum class CaptureOutcome;

class HostProtocol {
public:
    static constexpr int version = 1;
    static constexpr std::string_view hostName = "dev.brell.memory";

    using AckStatus = brell::AckStatus;
    static std::string rawValue(AckStatus status);

    // Raised by the ingestion handlers to end an event with a specific answer.
    class AckError : public Error {
    public:
        AckError(AckStatus status, std::string reason);
        AckStatus status() const { return status_; }
        const std::string& reason() const { return reason_; }

    private:
        AckStatus status_;
        std::string reason_;
    };

    HostProtocol(MemoryStore& store, std::string boardURL);

    MemoryStore& store() const { return store_; }
    const std::string& boardURL() const { return boardURL_; }

    // The single entry point: one message body in, one reply out.
    Json handle(std::string_view data);

    Json stateMessage(const std::optional<std::string>& requestId);
    Json approveOrigin(const Json& message, const std::optional<std::string>& requestId);
    // The popup's pause and resume: the state reply, with `error` "memory_off" when memory
    // is off (nothing changes) or "invalid_request" when `paused` is not a boolean.
    Json setPaused(const Json& message, const std::optional<std::string>& requestId);
    // The popup's "forget what was kept from this site": the site's approval goes and its
    // article sources are muted, never deleted (MemoryStore::forgetSite). The state reply
    // with `forgotten`, the number of sources muted, or with `error` "origin_not_allowed"
    // for an unusable origin.
    Json forgetSite(const Json& message, const std::optional<std::string>& requestId);
    Json ingest(const Json& message);
    Json seen(const Json& message, const std::optional<std::string>& requestId);
    // What memory knows of earlier visits to `url`, counting visits that started before
    // `since` when given; `seen` answers with its JSON form.
    SeenAnswer seenAnswer(const std::optional<std::string>& url, std::optional<Date> since);
    static Json seenReply(const SeenAnswer& answer, const std::optional<std::string>& requestId);
    Json ack(const std::optional<std::string>& eventId, AckStatus status,
             const std::optional<std::string>& reason = std::nullopt);

    // A message's fields as every parser reads them (MessageFields::string, ::uuid).
    static std::optional<std::string> string(const Json& value, std::size_t max);
    static std::optional<std::string> uuid(const Json& value);

    // ---- Ingestion handlers: each reads its event into a typed value (VideoDelta,
    // ArticleDelta, CapturedTranscript), then has the store keep that value in one
    // transaction together with its event id, and returns the status to answer. Throw
    // AckError for a specific answer; any other error is answered "retry" / "store_busy".
    AckStatus ingestVideo(const std::string& eventId, const Json& source, const Json& payload,
                          const std::string& sessionId, int64_t activeWallMs, const MemoryState& state);
    AckStatus ingestArticle(const std::string& eventId, const Json& source, const Json& payload,
                            const std::string& sessionId, int64_t activeWallMs, const MemoryState& state);
    AckStatus ingestTranscript(const std::string& eventId, const Json& source, const Json& payload,
                               const MemoryState& state);

    // The video id of an https watch page on the three main YouTube hosts.
    static std::optional<std::string> youtubeID(std::string_view fromURL);
    // The cleaned https address an article is remembered under (no sensitive paths).
    static std::optional<std::string> canonicalArticleURL(std::string_view url);

    // MessageFields::cleanTitle and ::locatorPattern.
    static std::optional<std::string> cleanTitle(const Json& value);
    static const Regex& locatorPattern();

private:
    static Json error(std::string_view status, std::string_view reason);
    // The state reply with `error` set to `why`; an error reply as it is when the state
    // cannot be read.
    Json stateWithError(const std::optional<std::string>& requestId, std::string_view why);
    // Raises the refusal as the AckError that ends the event, or returns its status when
    // it carries no reason.
    static AckStatus refuse(const IngestRefusal& refusal);
    // The status the store's outcome is answered with; raises the AckError of an outcome
    // answered with a reason ("below_threshold", "session_source_mismatch",
    // "source_missing").
    static AckStatus answer(CaptureOutcome outcome);
    AckStatus storeVideo(const std::string& eventId, const VideoDelta& delta, const std::string& sessionId,
                         int64_t activeWallMs, const MemoryState& state);
    AckStatus storeArticle(const std::string& eventId, const ArticleDelta& delta, const std::string& sessionId,
                           int64_t activeWallMs, const MemoryState& state);
    // Consent, the capture epoch and duplicates checked for a well-formed envelope, then
    // the event handed to its kind's handler.
    Json dispatch(const IngestEnvelope& event);

    MemoryStore& store_;
    std::string boardURL_;
};

} // namespace brell
