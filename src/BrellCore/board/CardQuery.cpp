/*
 * Turns search text into pieces, each a word or a quoted phrase marked required or excluded, and
 * tests a card against all of them through Card::matches. parse is a single left-to-right scan;
 * matches and required only read the pieces it left.
 */
#include "BrellCore/board/CardQuery.h"

#include <algorithm>

namespace brell {
namespace {

bool isQuerySpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The words of a phrase with one space between each two.
std::string collapsed(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (isQuerySpace(c)) {
            // Set only once a word has been written, so leading spaces vanish, and trailing ones
            // vanish because a space is written only before the next character: "  a \t b " gives
            // "a b".
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

} // namespace

CardQuery CardQuery::parse(std::string_view text) {
    CardQuery query;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isQuerySpace(text[i])) {
            ++i;
            continue;
        }
        bool excluded = false;
        // A '-' excludes only when a character follows it directly: "-x" excludes x, while a lone
        // "-" or "- x" makes "-" an ordinary required word.
        if (text[i] == '-' && i + 1 < text.size() && !isQuerySpace(text[i + 1])) {
            excluded = true;
            ++i;
        }
        std::string piece;
        if (text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            piece =
                collapsed(text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
            // An unclosed quote runs to the end of the text, so '"a b' is the phrase "a b".
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            std::size_t end = i;
            while (end < text.size() && !isQuerySpace(text[end]) && text[end] != '"') {
                ++end;
            }
            std::string_view word = text.substr(i, end - i);
            // Trailing stars go but one character stays: "net**" gives "net", and "*" stays "*".
            while (word.size() > 1 && word.back() == '*') {
                word.remove_suffix(1);
            }
            piece = std::string(word);
            i = end;
        }
        if (!piece.empty()) {
            query.pieces.push_back(Piece{std::move(piece), excluded});
        }
    }
    return query;
}

bool CardQuery::matches(const Card& card) const {
    // A required piece needs a match and an excluded one needs none; all_of over no pieces is
    // true.
    return std::all_of(pieces.begin(), pieces.end(),
                       [&card](const Piece& piece) { return card.matches(piece.text) != piece.excluded; });
}

std::size_t CardQuery::required() const {
    return static_cast<std::size_t>(
        std::count_if(pieces.begin(), pieces.end(), [](const Piece& piece) { return !piece.excluded; }));
}

} // namespace brell
