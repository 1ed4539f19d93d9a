/*
 * Checks single JSON fields of incoming messages: each reader returns an empty optional for
 * anything of the wrong kind or shape, otherwise a normalized string. The readers share no state,
 * and locatorPattern compiles its pattern once, on first use.
 */
#include "BrellMemory/host/MessageFields.h"

#include "util/Text.h"

namespace brell {
namespace {

// ASCII only, so any byte of a multibyte character fails.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<std::string> MessageFields::string(const Json& value, std::size_t max) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string text = Text::trim(value.get_ref<const std::string&>());
    // The limit applies to the trimmed text, so surrounding blanks never count against max.
    if (text.empty() || text.find('\0') != std::string::npos || Text::characterCount(text) > max) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> MessageFields::uuid(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // Compared in bytes; a non-ASCII byte then fails the hex test.
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHexDigit(text[i])) {
            return std::nullopt;
        }
        // Only A-F are lowered, so "ABCDEF01-..." becomes "abcdef01-...".
        out += static_cast<char>(text[i] >= 'A' && text[i] <= 'F' ? text[i] - 'A' + 'a' : text[i]);
    }
    return out;
}

std::optional<std::string> MessageFields::cleanTitle(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string joined;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) {
            joined += (joined.empty() ? "" : " ") + piece;
            piece.clear();
        }
    };
    // Split at runs of Unicode white space, code point by code point.
    const std::string& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        // Continuation bytes (10xxxxxx) stay with their lead byte: U+3000, stored as E3 80 80, is
        // tested as one code point.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        std::string_view codePoint(text.data() + i, next - i);
        if (Text::isBlank(codePoint)) {
            flush();
        } else {
            piece.append(codePoint);
        }
        i = next;
    }
    flush();
    // A title of only blanks gives nothing, leaving the caller's fallback.
    if (joined.empty()) {
        return std::nullopt;
    }
    // Cut after collapsing, so removed runs of blanks never count toward 300.
    return Text::prefixCharacters(joined, 300);
}

const Regex& MessageFields::locatorPattern() {
    static const Regex pattern("^[A-Za-z0-9:._#=/-]{1,200}$");
    return pattern;
}

} // namespace brell
