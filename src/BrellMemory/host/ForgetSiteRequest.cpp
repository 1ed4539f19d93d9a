/*
 * Reads a forget-site request. It takes the "origin" string, up to 300 characters, and reduces it
 * to its canonical origin. If either step gives nothing, the whole request is nothing.
 */
#include "BrellMemory/host/ForgetSiteRequest.h"

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/MessageFields.h"

namespace brell {

std::optional<ForgetSiteRequest> ForgetSiteRequest::read(const Json& message) {
    auto text = MessageFields::string(JsonText::member(message, "origin"), 300);
    if (!text) {
        return std::nullopt;
    }
    auto origin = MemoryStore::canonicalOrigin(*text);
    if (!origin) {
        return std::nullopt;
    }
    return ForgetSiteRequest{std::move(*origin)};
}

} // namespace brell
