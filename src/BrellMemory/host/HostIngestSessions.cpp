// Video and article session deltas: each read into its typed value, then handed to the
// store, which keeps it in one transaction with the event's id.
#include "BrellMemory/host/HostProtocol.h"

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/host/ArticleDelta.h"
#include "BrellMemory/host/MessageFields.h"
#include "BrellMemory/host/VideoDelta.h"
#include "BrellMemory/store/CaptureOutcome.h"
#include "BrellMemory/store/MemoryState.h"
#include "addresses/PageIdentity.h"

namespace brell {
namespace {

using AckStatus = HostProtocol::AckStatus;
using AckError = HostProtocol::AckError;

} // namespace

// Forwarders to PageIdentity, so HostSeen and other callers reach these helpers through
// HostProtocol.
std::optional<std::string> HostProtocol::youtubeID(std::string_view fromURL) {
    return PageIdentity::youtubeIDFromURL(fromURL);
}

std::optional<std::string> HostProtocol::canonicalArticleURL(std::string_view url) {
    return PageIdentity::canonicalArticleURL(url);
}

// Forwarders to MessageFields, so the same title cleaning and locator pattern are used everywhere.
const Regex& HostProtocol::locatorPattern() {
    return MessageFields::locatorPattern();
}

std::optional<std::string> HostProtocol::cleanTitle(const Json& value) {
    return MessageFields::cleanTitle(value);
}

// Maps the store's outcome to an answer. stored, off, staleEpoch and duplicate return a plain
// status. belowThreshold and sessionOfAnotherSource throw AckError with invalid and a reason, and
// dispatch turns that into the ack.
HostProtocol::AckStatus HostProtocol::answer(CaptureOutcome outcome) {
    switch (outcome) {
    case CaptureOutcome::stored:
        return AckStatus::accepted;
    case CaptureOutcome::off:
        return AckStatus::disabled;
    case CaptureOutcome::staleEpoch:
        return AckStatus::stale_epoch;
    case CaptureOutcome::duplicate:
        return AckStatus::duplicate;
    case CaptureOutcome::belowThreshold:
        throw AckError(AckStatus::invalid, "below_threshold");
    case CaptureOutcome::sessionOfAnotherSource:
        throw AckError(AckStatus::invalid, "session_source_mismatch");
    case CaptureOutcome::sourceMissing:
        // sourceMissing breaks out to the throw below. So does any value outside the listed
        // enumerators. Both are answered retry with "source_missing".
        break;
    }
    throw AckError(AckStatus::retry, "source_missing");
}

// A refusal with a reason ends the event through dispatch's AckError handler. A refusal without a
// reason is answered with its bare status.
HostProtocol::AckStatus HostProtocol::refuse(const IngestRefusal& refusal) {
    if (refusal.reason) {
        throw AckError(refusal.status, *refusal.reason);
    }
    return refusal.status;
}

HostProtocol::AckStatus HostProtocol::ingestVideo(const std::string& eventId, const Json& source, const Json& payload,
                                                  const std::string& sessionId, int64_t activeWallMs,
                                                  const MemoryState& state) {
    // Dispatch checks YouTube only for transcripts. It has already passed the epoch and duplicate
    // checks, so a video delta with YouTube off is answered disabled here, not stale or duplicate.
    if (!state.youtube) {
        return AckStatus::disabled;
    }
    auto parsed = VideoDelta::parse(source, payload);
    // On success the variant holds a VideoDelta, so the std::get below cannot throw.
    if (const auto* refusal = std::get_if<IngestRefusal>(&parsed)) {
        return refuse(*refusal);
    }
    return storeVideo(eventId, std::get<VideoDelta>(parsed), sessionId, activeWallMs, state);
}

HostProtocol::AckStatus HostProtocol::storeVideo(const std::string& eventId, const VideoDelta& delta,
                                                 const std::string& sessionId, int64_t activeWallMs,
                                                 const MemoryState& state) {
    return answer(store_.storeVideoDelta(eventId, delta, sessionId, activeWallMs, state));
}

HostProtocol::AckStatus HostProtocol::ingestArticle(const std::string& eventId, const Json& source, const Json& payload,
                                                    const std::string& sessionId, int64_t activeWallMs,
                                                    const MemoryState& state) {
    // There is no on/off check here. The parser gets the approved origins and the configuration,
    // and its refusal, if any, decides the answer.
    auto parsed = ArticleDelta::parse(source, payload, state.origins, store_.config);
    if (const auto* refusal = std::get_if<IngestRefusal>(&parsed)) {
        return refuse(*refusal);
    }
    return storeArticle(eventId, std::get<ArticleDelta>(parsed), sessionId, activeWallMs, state);
}

HostProtocol::AckStatus HostProtocol::storeArticle(const std::string& eventId, const ArticleDelta& delta,
                                                   const std::string& sessionId, int64_t activeWallMs,
                                                   const MemoryState& state) {
    return answer(store_.storeArticleDelta(eventId, delta, sessionId, activeWallMs, state));
}

} // namespace brell
