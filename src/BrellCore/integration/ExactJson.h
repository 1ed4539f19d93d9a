#pragma once
// A JSON document read from another program's file and written back with only its layout
// and key order changed: every number keeps the text it was written with, so an integer
// beyond 64 bits or a "1.50" comes back as it was rather than as a rounded float. The
// value is an ordinary Json to read and change, except that each number that is not a
// 64-bit integer stands in it as a placeholder text until dump() puts the number back.
// A plain value; throws nothing from parse, Json's exceptions from dump.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/Json.h"

namespace brell {

struct ExactJson {
    Json value;
    std::string marker;               // the placeholders' prefix, unique per document
    std::vector<std::string> numbers; // the written text of each placeholder's number

    // Nothing when `text` is not JSON or nests deeper than JsonText::maxDepth.
    static std::optional<ExactJson> parse(std::string_view text);

    // Pretty-printed (two spaces), keys sorted, "/" not escaped, numbers as written, with
    // a final line break. Throws Json's type_error for a string of ill-formed UTF-8.
    std::string dump() const;
};

} // namespace brell
