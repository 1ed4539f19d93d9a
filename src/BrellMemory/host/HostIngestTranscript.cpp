// Captions the companion read from a video page, read into their typed value and
// handed to the store (MemoryStore::storeCapturedTranscript).
#include "BrellMemory/host/HostProtocol.h"

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/CapturedTranscript.h"
#include "BrellMemory/store/MemoryState.h"

namespace brell {

HostProtocol::AckStatus HostProtocol::ingestTranscript(const std::string& eventId, const Json& source,
                                                       const Json& payload, const MemoryState& state) {
    auto parsed = CapturedTranscript::parse(source, payload, store_.config.maxTranscriptChars);
    if (const auto* refusal = std::get_if<IngestRefusal>(&parsed)) {
        return refuse(*refusal);
    }
    return answer(store_.storeCapturedTranscript(eventId, std::get<CapturedTranscript>(parsed), state));
}

} // namespace brell
