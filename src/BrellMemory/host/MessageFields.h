#pragma once
// MessageFields: how the companion's messages read their fields. Every parser of a
// message (the envelope, VideoDelta, ArticleDelta, CapturedTranscript and the popup's
// requests) reads strings, ids, titles and section locators through these, so one
// field is judged alike wherever it appears.
//
// Pure functions; thread-safe; throw only std::bad_alloc.
#include <cstddef>
#include <optional>
#include <string>

#include "util/Json.h"
#include "util/Regex.h"

namespace brell {

struct MessageFields {
    // A JSON string, trimmed, non-empty, at most `max` user-perceived characters, no NUL.
    static std::optional<std::string> string(const Json& value, std::size_t max);
    // A JSON string in the 8-4-4-4-12 hexadecimal UUID form, lower-cased.
    static std::optional<std::string> uuid(const Json& value);
    // A page title with its white space collapsed, at most 300 characters.
    static std::optional<std::string> cleanTitle(const Json& value);
    // "^[A-Za-z0-9:._#=/-]{1,200}$": the form of every section locator.
    static const Regex& locatorPattern();
};

} // namespace brell
