// FrontWindowReader where this build has no accessibility bus to read from.
#include "platform/FrontWindowReader.h"

namespace brell {

std::unique_ptr<FrontWindowReader> FrontWindowReader::forThisSystem() {
    throw Unavailable("this build of BRELL cannot read the window in front on this system; hand readings in with: "
                      "brell screen record");
}

std::optional<bool> FrontWindowReader::busReachable() {
    return std::nullopt;
}

} // namespace brell
