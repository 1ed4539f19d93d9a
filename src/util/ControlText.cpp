#include "util/ControlText.h"

#include <unicode/utf8.h>

#include "util/Text.h"

namespace brell::ControlText {
namespace {

constexpr unsigned char esc = 0x1B;

unsigned char byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// Where a CSI whose parameters start at `i` ends: parameter bytes (0-9:;<=>?) and
// intermediate bytes (space to /), then one final byte in @ to ~.
std::size_t csiEnd(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x40 && c <= 0x7E) {
            return i + 1;
        }
        if (c < 0x20 || c > 0x3F) {
            return i;
        }
        ++i;
    }
    return i;
}

// The length of a control string whose opener of `opener` bytes starts at `at`.
std::size_t controlStringLength(std::string_view text, std::size_t at, std::size_t opener) {
    for (std::size_t i = at + opener; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x07) {
            return i + 1 - at;
        }
        if (c == esc) {
            // ESC \ is the terminator; any other ESC cancels the string and starts anew.
            return byteAt(text, i + 1) == '\\' ? i + 2 - at : i - at;
        }
        if (c == 0xC2 && byteAt(text, i + 1) == 0x9C) {
            return i + 2 - at;
        }
        if (lineBreakLength(text, i) > 0) {
            break;
        }
    }
    return opener;
}

bool isStringOpener(unsigned char c) {
    return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

// The code point of the sequence at `i` and its length (ICU's decoder; the text is
// well-formed here, and anything else would come back as U+FFFD).
char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
    UChar32 c = 0;
    int32_t at = static_cast<int32_t>(i);
    U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
    length = static_cast<std::size_t>(at) - i;
    return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

// Characters that change how the text around them reads without showing themselves.
bool isHidden(char32_t cp) {
    return cp == 0x061C || cp == 0x180E || cp == 0x200B || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

bool isTag(char32_t cp) {
    return cp >= 0xE0000 && cp <= 0xE007F;
}

} // namespace

std::size_t sequenceLength(std::string_view text, std::size_t at) {
    auto c = byteAt(text, at);
    if (at >= text.size()) {
        return 0;
    }
    if (c == esc) {
        auto kind = byteAt(text, at + 1);
        if (at + 1 >= text.size()) {
            return 1;
        }
        if (kind == '[') {
            return csiEnd(text, at + 2) - at;
        }
        if (isStringOpener(kind)) {
            return controlStringLength(text, at, 2);
        }
        if (kind >= 0x20 && kind <= 0x2F) {
            // Intermediate bytes, then a final byte: a character-set choice and the like.
            std::size_t i = at + 1;
            while (i < text.size() && byteAt(text, i) >= 0x20 && byteAt(text, i) <= 0x2F) {
                ++i;
            }
            return (i < text.size() && byteAt(text, i) >= 0x30 && byteAt(text, i) <= 0x7E ? i + 1 : i) - at;
        }
        if (kind >= 0x30 && kind <= 0x7E) {
            return 2;
        }
        return 1; // whatever follows is read on its own, whole
    }
    if (c == 0xC2) {
        auto kind = byteAt(text, at + 1);
        if (kind == 0x9B) {
            return csiEnd(text, at + 2) - at;
        }
        if (kind == 0x90 || kind == 0x98 || kind == 0x9D || kind == 0x9E || kind == 0x9F) {
            return controlStringLength(text, at, 2);
        }
    }
    return 0;
}

std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    auto c = byteAt(text, at);
    if (at >= text.size()) {
        return 0;
    }
    if (c == '\r') {
        return byteAt(text, at + 1) == '\n' ? 2 : 1;
    }
    if (c == '\n' || c == '\v' || c == '\f') {
        return 1;
    }
    if (c == 0xC2 && byteAt(text, at + 1) == 0x85) {
        return 2; // NEXT LINE
    }
    if (c == 0xE2 && byteAt(text, at + 1) == 0x80 && (byteAt(text, at + 2) == 0xA8 || byteAt(text, at + 2) == 0xA9)) {
        return 3; // LINE SEPARATOR, PARAGRAPH SEPARATOR
    }
    return 0;
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t n = lineBreakLength(text, i)) {
            out += ' ';
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string withoutControls(std::string_view text) {
    const std::string valid = Text::isValidUTF8(text) ? std::string(text) : Text::sanitizeUTF8(text);
    const std::string_view s = valid;
    std::string out;
    out.reserve(s.size());
    bool inFlag = false; // after U+1F3F4, tag characters spell a subdivision flag
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::size_t n = lineBreakLength(s, i)) {
            out += '\n';
            i += n;
            inFlag = false;
            continue;
        }
        if (std::size_t n = sequenceLength(s, i)) {
            i += n;
            continue;
        }
        std::size_t length = 1;
        char32_t cp = decode(s, i, length);
        bool keep = cp == '\t' || (cp >= 0x20 && cp < 0x7F) || (cp > 0x9F && !isHidden(cp) && !isTag(cp)) ||
                    (isTag(cp) && inFlag);
        if (keep) {
            out.append(s.substr(i, length));
        }
        inFlag = cp == 0x1F3F4 || (inFlag && isTag(cp) && cp != 0xE007F);
        i += length;
    }
    return out;
}

} // namespace brell::ControlText
