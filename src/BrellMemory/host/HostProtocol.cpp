/*
 * Routes one message from the companion to its reply. The order is frame size, JSON syntax,
 * protocol version, a liveness touch on the store, and then the "type" handler. State-style
 * requests (hello, get_state, approve/revoke origin, pause, forget site) all answer with a fresh
 * state reply, adding an `error` or `forgotten` field where it applies. "ingest" goes through
 * IngestEnvelope::parse and then dispatch, which checks consent, the epoch and duplicates before
 * the kind's handler. Every handler returns JSON; exceptions are caught here or in the handler and
 * become error or ack replies.
 */
#include "BrellMemory/host/HostProtocol.h"

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/ForgetSiteRequest.h"
#include "BrellMemory/host/IngestEnvelope.h"
#include "BrellMemory/host/MessageFields.h"
#include "BrellMemory/host/PauseRequest.h"
#include "BrellMemory/store/MemoryState.h"

namespace brell {
// The wire spelling of each status. A value outside the enumerators is sent as "retry".
std::string HostProtocol::rawValue(AckStatus status) {
    switch (status) {
    case AckStatus::accepted:
        return "accepted";
    case AckStatus::duplicate:
        return "duplicate";
    case AckStatus::stale_epoch:
        return "stale_epoch";
    case AckStatus::disabled:
        return "disabled";
    case AckStatus::invalid:
        return "invalid";
    case AckStatus::retry:
        return "retry";
    }
    return "retry";
}

// The error text reads, for example, "event answered invalid: below_threshold". The status and the
// bare reason are kept separately for the ack.
HostProtocol::AckError::AckError(AckStatus status, std::string reason)
    : Error("event answered " + HostProtocol::rawValue(status) + ": " + reason), status_(status),
      reason_(std::move(reason)) {}

HostProtocol::HostProtocol(MemoryStore& store, std::string boardURL) : store_(store), boardURL_(std::move(boardURL)) {}

std::optional<std::string> HostProtocol::string(const Json& value, std::size_t max) {
    return MessageFields::string(value, max);
}

std::optional<std::string> HostProtocol::uuid(const Json& value) {
    return MessageFields::uuid(value);
}

Json HostProtocol::error(std::string_view status, std::string_view reason) {
    return Json{{"type", "error"}, {"status", status}, {"reason", reason}};
}

Json HostProtocol::handle(std::string_view data) {
    try {
        // The frame limit is maxTranscriptMessageBytes, the largest message kind.
        // IngestEnvelope::parse later holds session deltas to the smaller maxMessageBytes.
        if (static_cast<int64_t>(data.size()) > store_.config.maxTranscriptMessageBytes) {
            return error("invalid", "message_too_large");
        }
        auto parsed = JsonText::parse(data);
        if (!parsed || !parsed->is_object()) {
            return error("invalid", "bad_json");
        }
        const Json& message = *parsed;
        // A missing or non-integer version does not match, and neither does an empty object. Both
        // get unsupported_version, with the host's own version attached.
        auto version = JsonText::integer(JsonText::member(message, "version"));
        if (message.empty() || version != HostProtocol::version) {
            Json reply = error("invalid", "unsupported_version");
            reply["version"] = HostProtocol::version;
            return reply;
        }
        // Only messages that pass the size, syntax and version checks mark the host as touched.
        store_.touchHost();
        // A requestId that string() rejects, for example one over 64 characters, gives nothing,
        // and the reply then carries no requestId.
        auto requestId = string(JsonText::member(message, "requestId"), 64);
        // A missing or non-string type becomes "", which falls through to unknown_type.
        auto type = JsonText::string(JsonText::member(message, "type")).value_or("");
        if (type == "hello" || type == "get_state") {
            return stateMessage(requestId);
        }
        if (type == "approve_origin") {
            return approveOrigin(message, requestId);
        }
        if (type == "revoke_origin") {
            // An unusable origin and a store failure are both ignored. The reply is always the
            // current state, so the companion sees whether the revoke took effect.
            if (auto origin = string(JsonText::member(message, "origin"), 300)) {
                try {
                    // The companion can never delete what was stored.
                    store_.revokeOrigin(*origin, false);
                } catch (const std::exception&) {
                }
            }
            return stateMessage(requestId);
        }
        if (type == "set_paused") {
            return setPaused(message, requestId);
        }
        if (type == "forget_site") {
            return forgetSite(message, requestId);
        }
        if (type == "ingest") {
            return ingest(message);
        }
        if (type == "seen") {
            return seen(message, requestId);
        }
        return error("invalid", "unknown_type");
    } catch (const std::exception&) {
        // Only resource exhaustion reaches here; the companion may send the message again.
        return error("retry", "store_unavailable");
    }
}

// A store failure gives an error reply instead of a state reply. Callers that add fields check the
// reply's type first.
Json HostProtocol::stateMessage(const std::optional<std::string>& requestId) {
    MemoryState state;
    try {
        state = store_.state();
    } catch (const std::exception&) {
        return error("retry", "store_unavailable");
    }
    Json origins = Json::array();
    for (const auto& origin : state.origins) {
        // Muted origins are left out, so the companion treats them as not approved.
        if (!origin.muted) {
            origins.push_back({{"origin", origin.origin}, {"indexText", origin.indexText}});
        }
    }
    Json reply = {{"type", "state"},
                  {"version", HostProtocol::version},
                  {"enabled", state.enabled},
                  {"paused", state.paused},
                  {"captureEpoch", state.epoch},
                  {"youtube", state.youtube},
                  {"origins", origins},
                  {"minVideoWallMs", store_.config.videoMinWallMs},
                  {"minArticleWallMs", store_.config.articleMinWallMs}};
    if (requestId) {
        reply["requestId"] = *requestId;
    }
    return reply;
}

Json HostProtocol::approveOrigin(const Json& message, const std::optional<std::string>& requestId) {
    bool enabled = false;
    // If the state cannot be read, memory counts as off and the reply says memory_off.
    try {
        enabled = store_.state().enabled;
    } catch (const std::exception&) {
    }
    if (!enabled) {
        Json reply = stateMessage(requestId);
        reply["error"] = "memory_off";
        return reply;
    }
    auto origin = string(JsonText::member(message, "origin"), 300);
    std::optional<std::string> approved;
    if (origin) {
        // indexText defaults to true when it is missing or not a boolean.
        bool indexText = JsonText::boolean(JsonText::member(message, "indexText")).value_or(true);
        try {
            // If the store rejects the origin (gives nothing) or throws, approved stays empty and
            // the reply carries origin_not_allowed.
            approved = store_.approveOrigin(*origin, indexText);
        } catch (const std::exception&) {
        }
    }
    Json reply = stateMessage(requestId);
    if (!approved) {
        reply["error"] = "origin_not_allowed";
    }
    return reply;
}

Json HostProtocol::setPaused(const Json& message, const std::optional<std::string>& requestId) {
    auto request = PauseRequest::read(message);
    if (!request) {
        return stateWithError(requestId, "invalid_request");
    }
    bool on = false;
    try {
        // The return value reports whether memory is on. When it is off, the reply says
        // memory_off; per the header, nothing changes then.
        on = store_.pauseWhileOn(request->paused);
    } catch (const std::exception&) {
        return error("retry", "store_unavailable");
    }
    return on ? stateMessage(requestId) : stateWithError(requestId, "memory_off");
}

Json HostProtocol::forgetSite(const Json& message, const std::optional<std::string>& requestId) {
    auto request = ForgetSiteRequest::read(message);
    if (!request) {
        return stateWithError(requestId, "origin_not_allowed");
    }
    int64_t forgotten = 0;
    try {
        // If the store gives nothing, the count is 0.
        forgotten = store_.forgetSite(request->origin).value_or(0);
    } catch (const std::exception&) {
        return error("retry", "store_unavailable");
    }
    Json reply = stateMessage(requestId);
    // `forgotten` is added only to a real state reply, not to the retry error that stateMessage
    // may return.
    if (reply.value("type", "") == "state") {
        reply["forgotten"] = forgotten;
    }
    return reply;
}

Json HostProtocol::stateWithError(const std::optional<std::string>& requestId, std::string_view why) {
    Json reply = stateMessage(requestId);
    if (reply.value("type", "") == "state") {
        reply["error"] = why;
    }
    return reply;
}

Json HostProtocol::ack(const std::optional<std::string>& eventId, AckStatus status,
                       const std::optional<std::string>& reason) {
    // If the state cannot be read, the ack still goes out, with captureEpoch 0.
    int64_t epoch = 0;
    try {
        epoch = store_.state().epoch;
    } catch (const std::exception&) {
    }
    Json reply = {{"type", "ack"}, {"status", rawValue(status)}, {"captureEpoch", epoch}};
    if (eventId) {
        reply["eventId"] = *eventId;
    }
    if (reason) {
        reply["reason"] = *reason;
    }
    return reply;
}

Json HostProtocol::ingest(const Json& message) {
    auto parsed = IngestEnvelope::parse(message, store_.now(), store_.config);
    if (const auto* refusal = std::get_if<IngestEnvelope::Refusal>(&parsed)) {
        // The refusal's event id may be empty when the id itself was the fault; the ack then has
        // no eventId.
        return ack(refusal->eventId, AckStatus::invalid, refusal->reason);
    }
    return dispatch(std::get<IngestEnvelope>(parsed));
}

Json HostProtocol::dispatch(const IngestEnvelope& event) {
    const std::string& eventId = event.eventId;
    try {
        // A transcript needs YouTube on before anything else; a video delta is refused
        // for it by its handler, after the epoch and duplicate checks.
        bool transcript = event.kind == IngestEnvelope::Kind::transcript;
        // The order is consent, then epoch, then duplicate, then handler. Example: the store is at
        // epoch 7 and the event says 6, so the answer is stale_epoch before the duplicate check
        // runs.
        MemoryState state = store_.state();
        if (!state.capturing() || (transcript && !state.youtube)) {
            return ack(eventId, AckStatus::disabled);
        }
        if (state.epoch != event.captureEpoch) {
            return ack(eventId, AckStatus::stale_epoch);
        }
        if (store_.eventStored(eventId)) {
            return ack(eventId, AckStatus::duplicate);
        }
        switch (event.kind) {
        case IngestEnvelope::Kind::transcript:
            // The envelope's source and payload are always set; parse sets session for both
            // session kinds, so these dereferences hold for the kinds they are used with.
            return ack(eventId, ingestTranscript(eventId, *event.source, *event.payload, state));
        case IngestEnvelope::Kind::videoSession:
            return ack(eventId, ingestVideo(eventId, *event.source, *event.payload, event.session->id,
                                            event.session->activeWallMs, state));
        case IngestEnvelope::Kind::articleSession:
            return ack(eventId, ingestArticle(eventId, *event.source, *event.payload, event.session->id,
                                              event.session->activeWallMs, state));
        }
        // This is reached only for a kind outside the enumerators.
        return ack(eventId, AckStatus::invalid, "kind");
    } catch (const AckError& e) {
        return ack(eventId, e.status(), e.reason());
    } catch (const std::exception&) {
        return ack(eventId, AckStatus::retry, "store_busy");
    }
}

} // namespace brell
