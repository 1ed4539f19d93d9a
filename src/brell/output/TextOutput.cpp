#include "brell/output/TextOutput.h"

#include <ostream>

#include "util/ControlText.h"
#include "util/Text.h"

namespace brell::TextOutput {

namespace {

// JSON text in which every control character is escaped: the serialiser escapes C0
// controls itself; DEL, the C1 controls (U+0080 to U+009F) and the line and paragraph
// separators, which it writes raw, are escaped here, so the printable-text filter has
// nothing to change in it. Outside strings JSON text is ASCII, so every such byte is in
// a string.
std::string escapedControls(std::string text) {
    std::string out;
    out.reserve(text.size());
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        if (c == 0xE2 && ControlText::lineBreakLength(text, i) == 3) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        if (c == 0x7F) {
            code = c;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            code = static_cast<unsigned char>(text[++i]);
        } else {
            out += text[i];
            continue;
        }
        out += "\\u00";
        out += hex[code >> 4];
        out += hex[code & 0xF];
    }
    return out;
}

} // namespace

std::string printable(std::string_view text, bool keepLineFeeds) {
    const std::string clean = Text::sanitizeUTF8(text);
    const std::string_view s = clean;
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::size_t sequence = ControlText::sequenceLength(s, i)) {
            i += sequence;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            out += ' '; // any other C1 control
            i += 2;
            continue;
        }
        if (c == 0xE2 && ControlText::lineBreakLength(s, i) == 3) {
            out += ' '; // LINE and PARAGRAPH SEPARATOR: only a line feed ends a printed line
            i += 3;
            continue;
        }
        if (c == '\n' && keepLineFeeds) {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else {
            out += s[i];
        }
        ++i;
    }
    return out;
}

void printJson(std::ostream& out, const Json& value, int indent) {
    out << escapedControls(value.dump(indent, ' ', false, Json::error_handler_t::replace)) << "\n";
}

void printJson(std::ostream& out, const OrderedJson& value, int indent) {
    out << escapedControls(value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace)) << "\n";
}

std::string oneLine(std::string_view text) {
    std::string out;
    bool space = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        std::size_t lineBreak = ControlText::lineBreakLength(text, i);
        if (c == ' ' || c == '\t' || lineBreak > 0) {
            space = !out.empty();
            i += lineBreak > 0 ? lineBreak : 1;
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace brell::TextOutput
