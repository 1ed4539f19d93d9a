#pragma once
// The popup's pause or resume, read from a companion message: whether memory is to be
// paused. A plain value; `read` is pure and gives nothing unless `paused` is a JSON
// boolean (a number or a text such as "false" is refused, never guessed at).
#include <optional>

#include "util/Json.h"

namespace brell {

struct PauseRequest {
    bool paused = false;

    static std::optional<PauseRequest> read(const Json& message);

    bool operator==(const PauseRequest&) const = default;
};

} // namespace brell
