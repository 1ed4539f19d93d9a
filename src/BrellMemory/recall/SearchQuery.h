#pragma once
// SearchQuery: what a typed search asks for, in the query language people already know
// from web search: "a phrase" in double quotes matches its words in that order, word*
// matches any word that begins so, and -word keeps out every passage holding the word.
// Without any of these the query is QueryTerms::terms of the text, searched as before:
// any term may match, more matched terms rank first.
//
// Spelling does not depend on where one learned English: the expanded terms also hold,
// after the synonyms, the other spellings of the user's terms (SpellingVariants:
// normalisation and normalization), the joined form of a hyphenated word (multi-head,
// multihead) and the parted form of a compound ("multi head", searched as a phrase).
//
// The words of a phrase also count as terms for ranking and for the cue a moment opens
// at; a prefix is a term written with its final "*" ("attent*"), which TermMatcher
// matches against the start of a word. An excluded word never becomes a term.
//
// A plain value; parse is a pure function. Throws only std::bad_alloc (or a failure of
// ICU itself).
#include <string>
#include <string_view>
#include <vector>

#include "BrellMemory/recall/QueryTerms.h"

namespace brell {

struct SearchQuery {
    QueryTerms::Terms terms;                       // searched and ranked, prefixes with their "*"
    std::vector<std::vector<std::string>> phrases; // the words of each quoted phrase of two or more words
    std::vector<std::string> excluded;             // words no hit may hold

    // The query a text asks for. A quote left open runs to the end of the text; a "-" or
    // "*" alone is no operator; a prefix needs at least two characters before its "*".
    static SearchQuery parse(std::string_view text);

    // Whether nothing of the query language is used.
    bool plain() const;
    // Whether there is anything a hit must hold: a term or a phrase.
    bool searchable() const { return !terms.expanded.empty() || !phrases.empty(); }
    // Whether `text` holds every phrase, its words in order, and none of the excluded
    // words (words compared as QueryTerms matches them, by stem).
    bool admits(std::string_view text) const;

    bool operator==(const SearchQuery&) const = default;
};

} // namespace brell
