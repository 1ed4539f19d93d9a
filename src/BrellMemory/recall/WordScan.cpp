#include "BrellMemory/recall/WordScan.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "BrellMemory/recall/QueryTerms.h"
#include "util/Regex.h"
#include "util/Text.h"

namespace brell::WordScan {

std::string_view stemOfLowered(std::string_view word) {
    std::size_t length = Text::characterCount(word); // no ICU for plain ASCII
    for (std::string_view suffix : QueryTerms::stemSuffixes) {
        if (length >= suffix.size() + 4 && word.ends_with(suffix)) {
            return word.substr(0, word.size() - suffix.size());
        }
    }
    return word;
}

std::string withoutAccents(std::string lowered) {
    // Accents on Latin and Greek letters do not tell words apart, as they do not for the
    // full-text index: "Schrödinger" is the word "schrodinger" typed without them. Other
    // scripts keep their marks (a Devanagari vowel sign is no accent).
    static const Regex foldable("[\\p{Script=Latin}\\p{Script=Greek}\\p{Script=Common}\\p{M}\\p{N}]+");
    static const Regex accented("[\\p{M}\\u00C0-\\u024F\\u1E00-\\u1EFF\\u0370-\\u03FF\\u1F00-\\u1FFF]");
    // Accented Latin and Greek letters and combining marks all start with a lead byte
    // C3–CF or E1 B8–BF in UTF-8; a word without one (most of them, all of CJK) is done.
    bool mayHaveAccent = false;
    for (std::size_t i = 0; i < lowered.size() && !mayHaveAccent; ++i) {
        auto b = static_cast<unsigned char>(lowered[i]);
        mayHaveAccent = (b >= 0xC3 && b <= 0xCF) ||
                        (b == 0xE1 && i + 1 < lowered.size() && static_cast<unsigned char>(lowered[i + 1]) >= 0xB8);
    }
    if (mayHaveAccent && accented.find(lowered) && foldable.matches(lowered)) {
        return Text::fold(lowered);
    }
    return lowered;
}

bool hasUnspacedScript(std::string_view text) {
    static const Regex unspaced(
        "[\\p{Script=Han}\\p{Script=Hiragana}\\p{Script=Katakana}\\p{Script=Thai}\\p{Script=Lao}"
        "\\p{Script=Khmer}\\p{Script=Myanmar}]");
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && unspaced.find(text);
}

std::vector<std::string> brokenWords(std::string_view text) {
    std::vector<std::string> out;
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!iterator) {
        out.emplace_back(text);
        return out;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    iterator->setText(unicode);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (iterator->getRuleStatus() == UBRK_WORD_NONE) {
            continue;
        }
        std::string word;
        unicode.tempSubStringBetween(start, end).toUTF8String(word);
        out.push_back(std::move(word));
    }
    iterator->setText(icu::UnicodeString());
    return out;
}

std::vector<std::string> unicodeWords(std::string_view run) {
    // Combining marks (vowel signs, accents) belong to the letter they sit on, as they do
    // for the full-text index's tokenizer: splitting at them would cut "हिंदी" into
    // single consonants and a decomposed "café" into "cafe" and nothing.
    static const Regex separators("[^\\p{L}\\p{M}\\p{N}]+");
    std::vector<std::string> pieces = separators.split(Text::lower(run));
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

} // namespace brell::WordScan
