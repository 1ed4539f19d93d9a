/*
 * Checks that IngestEnvelope::parse turns an ingest message into either a typed IngestEnvelope or
 * a Refusal. envelopeMessage builds one well-formed message for a given kind, with observedAt ten
 * seconds before the fixed clock. The first test reads that message back for every kind, and the
 * second spoils one field per case and compares the resulting refusal. Accepted envelopes hold
 * pointers into the parsed Json rather than copies, so the message must outlive the envelope.
 */
#include "BrellMemory/host/IngestEnvelope.h"

#include <functional>

#include <gtest/gtest.h>

#include "util/ISODate.h"

namespace brell {
namespace {

// Fixed clock passed to every parse as the current time; observedAt range checks are judged
// against it.
constexpr Date envelopeNow = 1'800'000'000.0;

Json envelopeMessage(const std::string& kind) {
    return {{"version", 1},
            {"type", "ingest"},
            {"eventId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
            {"captureEpoch", 3},
            {"observedAt", ISODate::format(envelopeNow - 10)},
            {"kind", kind},
            {"source", {{"id", "youtube:dQw4w9WgXcQ"}}},
            {"payload", {{"sessionId", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"}, {"activeWallMs", 1500}}}};
}

TEST(IngestEnvelopeTest, EachKindReadsIntoItsTypedValue) {
    struct Case {
        const char* kind;
        IngestEnvelope::Kind expected;
        bool hasSession;
    };
    const Case cases[] = {
        {"video.session_delta", IngestEnvelope::Kind::videoSession, true},
        {"article.session_delta", IngestEnvelope::Kind::articleSession, true},
        // A transcript reports no session: its payload's session fields are not read.
        {"video.transcript", IngestEnvelope::Kind::transcript, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Json message = envelopeMessage(c.kind);
        // The result is a variant holding either the envelope or a refusal.
        auto parsed = IngestEnvelope::parse(message, envelopeNow, MemoryConfig::defaults());
        ASSERT_TRUE(std::holds_alternative<IngestEnvelope>(parsed));
        const auto& envelope = std::get<IngestEnvelope>(parsed);
        // The upper-case id in the message comes back in lower case.
        EXPECT_EQ(envelope.eventId, "0f8fad5b-d9cb-469f-a165-70867728950e");
        EXPECT_EQ(envelope.captureEpoch, 3);
        EXPECT_DOUBLE_EQ(envelope.observedAt, envelopeNow - 10);
        EXPECT_EQ(envelope.kind, c.expected);
        EXPECT_EQ(IngestEnvelope::name(envelope.kind), c.kind);
        // The objects are the message's own, not copies.
        EXPECT_EQ(envelope.source, &message["source"]);
        // These are pointers into message, so the envelope is only usable while message is alive.
        EXPECT_EQ(envelope.payload, &message["payload"]);
        if (c.hasSession) {
            // Session ids are lower-cased like the event id, and activeWallMs is kept as an
            // integer.
            EXPECT_EQ(envelope.session, (IngestEnvelope::Session{"7c9e6679-7425-40de-944b-e07fc1f90ae7", 1500}));
        } else {
            EXPECT_FALSE(envelope.session);
        }
    }
}

// A refusal carries the event id once it has been read, so only the unreadable-id case has
// nullopt; the second field is the reason code.
TEST(IngestEnvelopeTest, RefusalsNameTheFaultAndTheEventWhenKnown) {
    MemoryConfig limits = MemoryConfig::defaults();
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(Json&)> spoil;
        std::optional<IngestEnvelope::Refusal> expected; // nothing: accepted
    };
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The padding alone is maxMessageBytes long, so the whole message is over the limit; session
    // deltas are refused for it while transcripts are not.
    const std::string tooLong(static_cast<std::size_t>(limits.maxMessageBytes), 'x');
    const Case cases[] = {
        {"event id a number", "video.session_delta", [](Json& m) { m["eventId"] = 7; },
         IngestEnvelope::Refusal{std::nullopt, "event_id"}},
        {"epoch a boolean", "video.session_delta", [](Json& m) { m["captureEpoch"] = true; },
         IngestEnvelope::Refusal{id, "epoch"}},
        {"observed a day ahead", "video.session_delta",
         [](Json& m) { m["observedAt"] = ISODate::format(envelopeNow + 86400); },
         IngestEnvelope::Refusal{id, "observed_at_range"}},
        {"kind a number", "video.session_delta", [](Json& m) { m["kind"] = 1; }, IngestEnvelope::Refusal{id, "kind"}},
        {"payload an array", "video.transcript", [](Json& m) { m["payload"] = Json::array(); },
         IngestEnvelope::Refusal{id, "shape"}},
        {"session delta too large", "article.session_delta", [&](Json& m) { m["source"]["padding"] = tooLong; },
         IngestEnvelope::Refusal{id, "message_too_large"}},
        // Captions are bounded by the frame and their own parser, not by the delta limit.
        {"transcript as large", "video.transcript", [&](Json& m) { m["source"]["padding"] = tooLong; }, std::nullopt},
        {"transcript without a session", "video.transcript", [](Json& m) { m["payload"].erase("sessionId"); },
         std::nullopt},
        {"delta without a session", "video.session_delta", [](Json& m) { m["payload"].erase("sessionId"); },
         IngestEnvelope::Refusal{id, "session_id"}},
        {"active wall fractional", "article.session_delta", [](Json& m) { m["payload"]["activeWallMs"] = 1.5; },
         IngestEnvelope::Refusal{id, "active_wall"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json message = envelopeMessage(c.kind);
        // Each case spoils its own fresh message, so cases do not affect one another.
        c.spoil(message);
        auto parsed = IngestEnvelope::parse(message, envelopeNow, limits);
        // An empty expectation means the spoiled message must still be accepted.
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<IngestEnvelope::Refusal>(parsed));
            EXPECT_EQ(std::get<IngestEnvelope::Refusal>(parsed), *c.expected);
        } else {
            EXPECT_TRUE(std::holds_alternative<IngestEnvelope>(parsed));
        }
    }
}

} // namespace
} // namespace brell
