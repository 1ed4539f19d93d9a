#pragma once
// CardQuery: the words a board search is given, in the query language of the memory
// search: "a phrase" in double quotes must occur as written (spaces inside collapsed to
// one), -word keeps out every card holding it, and word* is the word itself (cards match
// by what their fields contain, which a prefix already does). Every other word must
// occur too, in any order. A card matches as Card::matches says of each piece.
//
// A plain value; parse is a pure function. Throws only std::bad_alloc.
#include <string>
#include <string_view>
#include <vector>

#include "BrellCore/board/Card.h"

namespace brell {

struct CardQuery {
    struct Piece {
        std::string text;      // a word or a phrase, as typed
        bool excluded = false; // the card must not hold it

        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;

    static CardQuery parse(std::string_view text);

    // Every piece that must occur does, and no excluded piece does. A query of no
    // pieces matches every card.
    bool matches(const Card& card) const;
    // The pieces that must occur.
    std::size_t required() const;

    bool operator==(const CardQuery&) const = default;
};

} // namespace brell
