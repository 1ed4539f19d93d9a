/*
 * Finds the byte spans of words that match search terms and wraps them in terminal colour codes.
 * spans folds and stems each term, and each word of the text, the same way before comparing them.
 * styled expects the spans in ascending, non-overlapping order, which is the order spans produces.
 */
#include "brell/output/Highlight.h"

#include <optional>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "BrellMemory/recall/QueryTerms.h"
#include "brell/output/TextOutput.h"
#include "util/Text.h"

namespace brell::Highlight {
namespace {

constexpr const char* matchOn = "\x1b[1;31m";
constexpr const char* matchOff = "\x1b[0m";

} // namespace

std::vector<Span> spans(std::string_view text, const std::vector<std::string>& terms) {
    std::set<std::string> stems;
    for (const auto& term : terms) {
        stems.insert(QueryTerms::stem(Text::fold(term)));
    }
    std::vector<Span> out;
    if (stems.empty()) {
        return out;
    }
    // ICU's UTF-8 macros take int32_t offsets, so the text's length is narrowed to that type.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    std::optional<int32_t> wordStart;
    auto endWord = [&](int32_t end) {
        if (wordStart) {
            std::string_view word = text.substr(*wordStart, end - *wordStart);
            if (stems.count(QueryTerms::stem(Text::fold(word))) > 0) {
                out.push_back({static_cast<std::size_t>(*wordStart), static_cast<std::size_t>(end)});
            }
            wordStart.reset();
        }
    };
    while (i < length) {
        int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // A word runs over letters, digits and combining marks, so a letter followed by a
        // combining accent stays in one word. A malformed byte gives a negative c and ends the
        // word, as punctuation does.
        if (c >= 0 && (u_isalnum(c) || u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK)) {
            if (!wordStart) {
                wordStart = start;
            }
        } else {
            endWord(start);
        }
    }
    // The last word has no separator after it, so it is closed at the end of the text.
    endWord(length);
    return out;
}

std::string styled(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    std::size_t at = 0;
    for (const auto& span : spans) {
        // A span that starts before the previous span's end, runs past the text or is empty is
        // skipped. For "Red cars" and {0,3}, the result is the colour code, "Red", the reset, then
        // " cars".
        if (span.begin < at || span.end > text.size() || span.begin >= span.end) {
            continue;
        }
        out += TextOutput::printable(text.substr(at, span.begin - at));
        out += matchOn + TextOutput::printable(text.substr(span.begin, span.end - span.begin)) + matchOff;
        at = span.end;
    }
    return out + TextOutput::printable(text.substr(at));
}

} // namespace brell::Highlight
