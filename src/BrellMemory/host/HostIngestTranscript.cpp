// Captions the companion read from a video page, read into their typed value and
// handed to the store (MemoryStore::storeCapturedTranscript).
#include "BrellMemory/host/HostProtocol.h"

#include "BrellMemory/db/MemoryStore.h"

namespace brell {

HostProtocol::AckStatus HostProtocol::ingestTranscript(const std::string& eventId, const Json& source,
                                                       const Json& payload) {
    auto parsed = CapturedTranscript::parse(source, payload, store_.config.maxTranscriptChars);
    if (const auto* refusal = std::get_if<IngestRefusal>(&parsed)) {
        return refuse(*refusal);
    }
    return storeTranscript(eventId, std::get<CapturedTranscript>(parsed));
}

HostProtocol::AckStatus HostProtocol::storeTranscript(const std::string& eventId,
                                                      const CapturedTranscript& transcript) {
    MemoryState checked = transcriptChecked_ ? *transcriptChecked_ : store_.state();
    return answer(store_.storeCapturedTranscript(eventId, transcript, checked));
}

} // namespace brell
