/*
 * Reads the popup's pause flag, accepting only a JSON boolean `paused`.
 */
#include "BrellMemory/host/PauseRequest.h"

namespace brell {

std::optional<PauseRequest> PauseRequest::read(const Json& message) {
    const Json& paused = JsonText::member(message, "paused");
    if (!paused.is_boolean()) {
        return std::nullopt;
    }
    return PauseRequest{paused.get<bool>()};
}

} // namespace brell
