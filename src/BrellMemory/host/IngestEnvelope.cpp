/*
 * Checks an "ingest" message's envelope field by field in a fixed order and stops at the first
 * failure. The result is either a filled IngestEnvelope or a Refusal naming the field. The event
 * id is read first, so every later refusal can carry it. The source and payload stay pointers into
 * the caller's message. Only session deltas get the compact size check and the session id and
 * active time checks.
 */
#include "BrellMemory/host/IngestEnvelope.h"

#include <array>
#include <utility>

#include "BrellMemory/host/MessageFields.h"
#include "util/ISODate.h"

namespace brell {
namespace {

// envelopeKind searches only this list, so a Kind missing from it can never be parsed.
constexpr std::array envelopeKinds = {IngestEnvelope::Kind::videoSession, IngestEnvelope::Kind::articleSession,
                                      IngestEnvelope::Kind::transcript};

// The longest active time a session may report: a day.
constexpr int64_t maxActiveWallMs = 86'400'000;

std::optional<IngestEnvelope::Kind> envelopeKind(const std::optional<std::string>& text) {
    for (auto kind : envelopeKinds) {
        // A missing kind gives nothing, which matches no name and ends in the "kind" refusal.
        if (text == IngestEnvelope::name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace

std::string IngestEnvelope::name(Kind kind) {
    switch (kind) {
    case Kind::videoSession:
        return "video.session_delta";
    case Kind::articleSession:
        return "article.session_delta";
    case Kind::transcript:
        return "video.transcript";
    }
    // Reached only for a value outside the enumerators.
    return "video.session_delta";
}

std::variant<IngestEnvelope, IngestEnvelope::Refusal> IngestEnvelope::parse(const Json& message, Date now,
                                                                            const MemoryConfig& limits) {
    IngestEnvelope envelope;
    auto eventId = MessageFields::uuid(JsonText::member(message, "eventId"));
    if (!eventId) {
        return Refusal{std::nullopt, "event_id"};
    }
    envelope.eventId = *eventId;
    auto refuse = [&](const char* reason) { return Refusal{envelope.eventId, reason}; };
    const Json& epoch = JsonText::member(message, "captureEpoch");
    auto captureEpoch = JsonText::integer(epoch);
    // A boolean is refused even where integer() would give it a value.
    if (!captureEpoch || epoch.is_boolean()) {
        return refuse("epoch");
    }
    envelope.captureEpoch = *captureEpoch;
    auto observedText = JsonText::string(JsonText::member(message, "observedAt"));
    auto observedAt = observedText ? ISODate::parse(*observedText) : std::nullopt;
    if (!observedAt) {
        return refuse("observed_at");
    }
    // Both bounds are strict. Example: with now 1000 and maxEventAge 600, observedAt must be above
    // 400 and below 1300.
    if (!(*observedAt > now - limits.maxEventAge && *observedAt < now + 300)) {
        return refuse("observed_at_range");
    }
    envelope.observedAt = *observedAt;
    auto kind = envelopeKind(JsonText::string(JsonText::member(message, "kind")));
    if (!kind) {
        return refuse("kind");
    }
    envelope.kind = *kind;
    const Json& source = JsonText::member(message, "source");
    const Json& payload = JsonText::member(message, "payload");
    if (!source.is_object() || !payload.is_object()) {
        return refuse("shape");
    }
    // These point into `message`, so the envelope is valid only while that message lives.
    envelope.source = &source;
    envelope.payload = &payload;
    // A transcript skips the rest. Its size was already limited by handle's frame check.
    if (envelope.kind == Kind::transcript) {
        return envelope;
    }
    auto serialised = JsonText::compact(message);
    // If compacting gives nothing, the size check is skipped rather than refusing the event.
    if (serialised && static_cast<int64_t>(serialised->size()) > limits.maxMessageBytes) {
        return refuse("message_too_large");
    }
    auto sessionId = MessageFields::uuid(JsonText::member(payload, "sessionId"));
    if (!sessionId) {
        return refuse("session_id");
    }
    auto activeWallMs = JsonText::integer(JsonText::member(payload, "activeWallMs"));
    // The accepted range is 0 to 86,400,000 inclusive, so exactly one day passes.
    if (!activeWallMs || *activeWallMs < 0 || *activeWallMs > maxActiveWallMs) {
        return refuse("active_wall");
    }
    envelope.session = Session{*sessionId, *activeWallMs};
    return envelope;
}

} // namespace brell
