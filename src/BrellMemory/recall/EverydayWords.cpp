/*
 * Decides whether a lower-cased word is too common to show that a passage is on topic. A fixed
 * table of frequent English words is checked first, and QueryTerms' stop words second.
 */
#include "BrellMemory/recall/EverydayWords.h"

#include <string_view>
#include <unordered_set>

#include "BrellMemory/recall/QueryTerms.h"

namespace brell::EverydayWords {
namespace {

// The most frequent words of everyday English beyond the stop words: function words,
// auxiliaries and the commonest verbs, nouns and adjectives, which any long text holds.
const std::unordered_set<std::string_view>& table() {
    // The set is built on the first call; a function-local static is initialized once even with
    // concurrent callers. A word listed twice, such as "way", "now" or "said", is stored once.
    // Lookups are exact, so "Okay" or "OK" in capitals would not match; callers must lower-case
    // first.
    static const std::unordered_set<std::string_view> words = {
        "all",       "am",      "another",   "around",  "away",     "back",       "because",  "being",   "best",
        "better",    "between", "both",      "came",    "come",     "comes",      "day",      "days",    "down",
        "each",      "either",  "else",      "enough",  "even",     "ever",       "every",    "few",     "first",
        "found",     "give",    "given",     "go",      "goes",     "going",      "gone",     "good",    "great",
        "had",       "has",     "have",      "having",  "her",      "hers",       "him",      "his",     "however",
        "into",      "kind",    "know",      "known",   "last",     "later",      "least",    "less",    "let",
        "lot",       "lots",    "made",      "make",    "makes",    "making",     "many",     "may",     "might",
        "mine",      "more",    "most",      "much",    "must",     "need",       "never",    "new",     "next",
        "nor",       "now",     "off",       "often",   "old",      "once",       "only",     "other",   "others",
        "ours",      "out",     "own",       "part",    "parts",    "per",        "put",      "quite",   "rather",
        "right",     "said",    "same",      "say",     "says",     "see",        "seen",     "set",     "shall",
        "since",     "still",   "such",      "sure",    "take",     "takes",      "than",     "their",   "theirs",
        "thereby",   "though",  "through",   "thus",    "time",     "times",      "too",      "took",    "toward",
        "towards",   "two",     "up",        "upon",    "us",       "use",        "used",     "uses",    "using",
        "via",       "want",    "way",       "ways",    "well",     "went",       "whatever", "whether", "while",
        "whose",     "within",  "without",   "yet",     "yours",    "three",      "four",     "five",    "look",
        "looks",     "thing",   "okay",      "ok",      "yeah",     "um",         "uh",       "gonna",   "actually",
        "basically", "maybe",   "something", "someone", "anything", "everything", "nothing",  "people",  "way",
        "today",     "now",     "then",      "there",   "here",     "said",       "tell",     "think",   "thought",
        "year",      "years",   "little",
    };
    return words;
}

} // namespace

bool contains(std::string_view word) {
    // The table is checked before the stop-word list, and either one is enough to make a word
    // everyday.
    return table().contains(word) || QueryTerms::isStopWord(word);
}

} // namespace brell::EverydayWords
