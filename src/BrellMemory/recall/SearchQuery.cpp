/*
 * Parses a typed search into terms, phrases and excluded words. parse first asks usesLanguage
 * whether any operator appears; if none does, the text goes straight through QueryTerms::terms.
 * Otherwise split breaks it into Pieces, the plain words are joined again and read by
 * QueryTerms::terms, and prefixes are inserted after the user's own terms. Both paths then run
 * breakUnspacedTerms and then addSpellings, so spellings are sought for the broken terms. admits
 * compares stems of a passage's words against the excluded words and the phrases; plain and
 * searchable only inspect the parsed fields.
 */
#include "BrellMemory/recall/SearchQuery.h"

#include <algorithm>

#include "BrellMemory/recall/SpellingVariants.h"
#include "BrellMemory/recall/WordScan.h"
#include "util/Text.h"

namespace brell {
namespace {

// Only ASCII whitespace separates tokens; any other space character stays inside a token.
bool isQuerySpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A prefix shorter than this would match nearly every passage.
constexpr std::size_t minPrefixCharacters = 2;

// The pieces of a query: quoted phrases and the space-separated tokens between them.
struct Pieces {
    std::vector<std::string> plain;                // words searched as QueryTerms reads them
    std::vector<std::string> prefixes;             // lower-cased, without "*"
    std::vector<std::vector<std::string>> phrases; // two or more words each
    std::vector<std::string> excluded;
};

void addToken(std::string_view token, Pieces& pieces) {
    // "-login" excludes login and "-wi-fi" excludes both wi and fi; a lone "-" falls through to
    // the plain words, where it yields nothing.
    if (token.size() > 1 && token.front() == '-') {
        for (auto& word : QueryTerms::words(token.substr(1))) {
            pieces.excluded.push_back(std::move(word));
        }
        return;
    }
    // "attent*" gives the prefix attent; "wi-fi*" gives plain wi and prefix fi; "a*" gives plain
    // "a", which terms later drops for length; "**" strips to nothing and adds nothing.
    if (token.size() > 1 && token.back() == '*') {
        while (!token.empty() && token.back() == '*') {
            token.remove_suffix(1);
        }
        auto words = QueryTerms::words(token);
        // Only the token's last word can be a prefix, and only with at least two characters;
        // earlier words stay plain.
        if (!words.empty() && Text::characterCount(words.back()) >= minPrefixCharacters) {
            pieces.prefixes.push_back(words.back());
            words.pop_back();
        }
        for (auto& word : words) {
            pieces.plain.push_back(std::move(word));
        }
        return;
    }
    for (auto& word : QueryTerms::words(token)) {
        pieces.plain.push_back(std::move(word));
    }
}

Pieces split(std::string_view text) {
    Pieces pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        // A phrase's words also go to the plain words, so they count as terms; a quote with one
        // word in it is only a plain word, and an unclosed quote runs to the end of the text.
        if (text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            std::string_view inside =
                text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            auto words = QueryTerms::words(inside);
            if (words.size() >= 2) {
                pieces.phrases.push_back(words);
            }
            for (auto& word : words) {
                pieces.plain.push_back(std::move(word));
            }
            i = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (isQuerySpace(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // A token also ends at a quote, so abc"def ghi" gives the token abc and then the phrase
        // def ghi.
        while (end < text.size() && !isQuerySpace(text[end]) && text[end] != '"') {
            ++end;
        }
        addToken(text.substr(i, end - i), pieces);
        i = end;
    }
    return pieces;
}

// Whether any operator of the language appears: a quote, a token starting with "-" or
// ending with "*".
bool usesLanguage(std::string_view text) {
    // Any quote, even an unmatched one, switches on the language.
    if (text.find('"') != std::string_view::npos) {
        return true;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool starts = i == 0 || isQuerySpace(text[i - 1]);
        bool ends = i + 1 == text.size() || isQuerySpace(text[i + 1]);
        // A "-" counts only at the start of a token with something after it, a "*" only at its end
        // with something before it: "wi-fi", "a - b" and "a *" use no operator.
        if ((text[i] == '-' && starts && !ends) || (text[i] == '*' && ends && !starts)) {
            return true;
        }
    }
    return false;
}

// `needle`'s stems found one after another in `stems`.
bool holdsInOrder(const std::vector<std::string>& stems, const std::vector<std::string>& needle) {
    // An empty needle is always found; one longer than the stems never is.
    if (needle.empty() || needle.size() > stems.size()) {
        return needle.empty();
    }
    // std::search needs the stems to be adjacent and in order, not merely present.
    return std::search(stems.begin(), stems.end(), needle.begin(), needle.end()) != stems.end();
}

// Adds to the expanded terms, after the synonyms, the other spellings of the user's own
// terms, the joined form of each hyphenated word ("multi-head" also finds "multihead")
// and the parted form of a compound ("multihead" also finds "multi head").
void addSpellings(QueryTerms::Terms& terms, std::string_view text) {
    const auto& lists = SpellingVariants::installed();
    std::vector<std::string> more;
    for (const auto& term : terms.original) {
        // Prefix terms carry their "*" and are given no variants.
        if (term.ends_with('*')) {
            continue;
        }
        for (auto& variant : SpellingVariants::of(lists, term)) {
            more.push_back(std::move(variant));
        }
        std::string parted = SpellingVariants::parted(lists, term);
        if (!parted.empty()) {
            more.push_back(std::move(parted));
        }
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isQuerySpace(text[i])) {
            ++i;
        }
        std::size_t end = i;
        while (end < text.size() && !isQuerySpace(text[end])) {
            ++end;
        }
        std::string_view token = text.substr(i, end - i);
        // The find runs first, so front() is never called on the empty token left by trailing
        // spaces; "multi-head" yields multi and head, joined to "multihead", while "-wi-fi" is
        // skipped as an exclusion.
        if (token.find('-', 1) != std::string_view::npos && token.front() != '-') {
            auto pieces = QueryTerms::words(token);
            if (pieces.size() >= 2) {
                more.push_back(Text::join(pieces, ""));
            }
        }
        i = end;
    }
    // Candidates are taken in order, variants and parted forms of each original term first and
    // then the joined forms, skipping duplicates until expanded holds 20.
    for (auto& word : more) {
        if (terms.expanded.size() >= QueryTerms::maxExpandedTerms) {
            break;
        }
        if (std::find(terms.expanded.begin(), terms.expanded.end(), word) == terms.expanded.end()) {
            terms.expanded.push_back(std::move(word));
        }
    }
}

// Terms in a script without spaces are whole runs of it ("三峡大坝很大"): each becomes
// the words ICU's word breaker finds in it, which passages hold as they are written.
void breakUnspacedTerms(QueryTerms::Terms& terms) {
    // Each list is de-duplicated and capped on its own, so a long unspaced run can be cut
    // part-way.
    auto broken = [](const std::vector<std::string>& list, std::size_t most) {
        std::vector<std::string> out;
        for (const auto& term : list) {
            std::vector<std::string> pieces =
                WordScan::hasUnspacedScript(term) ? WordScan::brokenWords(term) : std::vector<std::string>{term};
            for (auto& piece : pieces) {
                if (out.size() < most && std::find(out.begin(), out.end(), piece) == out.end()) {
                    out.push_back(std::move(piece));
                }
            }
        }
        return out;
    };
    // expanded is broken from its own entries rather than rebuilt from the new original, so each
    // list keeps its own cap.
    terms.original = broken(terms.original, QueryTerms::maxOriginalTerms);
    terms.expanded = broken(terms.expanded, QueryTerms::maxExpandedTerms);
}

} // namespace

SearchQuery SearchQuery::parse(std::string_view text) {
    SearchQuery query;
    if (!usesLanguage(text)) {
        query.terms = QueryTerms::terms(text);
        breakUnspacedTerms(query.terms);
        addSpellings(query.terms, text);
        return query;
    }
    Pieces pieces = split(text);
    query.phrases = std::move(pieces.phrases);
    query.excluded = std::move(pieces.excluded);
    // Reading the joined words again drops short words, stop words and repeats here too and adds
    // synonyms; a phrase keeps such words, as its words are stored apart.
    query.terms = QueryTerms::terms(Text::join(pieces.plain, " "));
    // Prefixes join the user's own terms, before the synonyms.
    for (const auto& prefix : pieces.prefixes) {
        std::string term = prefix + "*";
        // A prefix is dropped when the original terms are full or the same prefix is already
        // there.
        if (query.terms.original.size() == QueryTerms::maxOriginalTerms ||
            std::find(query.terms.original.begin(), query.terms.original.end(), term) != query.terms.original.end()) {
            continue;
        }
        // Inserting at the end of the original part keeps expanded as the originals followed by
        // synonyms; with 3 originals and 20 expanded the insert makes 21, and the pop removes the
        // last synonym.
        query.terms.expanded.insert(
            query.terms.expanded.begin() + static_cast<std::ptrdiff_t>(query.terms.original.size()), term);
        query.terms.original.push_back(term);
        if (query.terms.expanded.size() > QueryTerms::maxExpandedTerms) {
            query.terms.expanded.pop_back();
        }
    }
    breakUnspacedTerms(query.terms);
    addSpellings(query.terms, text);
    // An excluded word is never also searched for.
    for (auto* list : {&query.terms.original, &query.terms.expanded}) {
        // Removal compares exact strings in both lists, so "login -login" leaves no login term,
        // but a stem match is not enough here.
        std::erase_if(*list, [&](const std::string& term) {
            return std::find(query.excluded.begin(), query.excluded.end(), term) != query.excluded.end();
        });
    }
    return query;
}

// Any term ending in "*" is a prefix, which makes the query not plain.
bool SearchQuery::plain() const {
    return phrases.empty() && excluded.empty() &&
           std::none_of(terms.expanded.begin(), terms.expanded.end(),
                        [](const std::string& term) { return term.ends_with('*'); });
}

bool SearchQuery::admits(std::string_view text) const {
    // Without phrases or exclusions every passage is admitted without reading its words.
    if (phrases.empty() && excluded.empty()) {
        return true;
    }
    std::vector<std::string> stems;
    for (const auto& word : QueryTerms::words(text)) {
        // Passage words, excluded words and phrase words are all stemmed, then have their accents
        // removed, so "-priced" keeps out a passage holding "pricing": both stem to pric.
        stems.push_back(WordScan::withoutAccents(QueryTerms::stem(word)));
    }
    for (const auto& word : excluded) {
        // One excluded stem anywhere rejects the passage before any phrase is checked.
        if (std::find(stems.begin(), stems.end(), WordScan::withoutAccents(QueryTerms::stem(word))) != stems.end()) {
            return false;
        }
    }
    for (const auto& phrase : phrases) {
        std::vector<std::string> needle;
        for (const auto& word : phrase) {
            needle.push_back(WordScan::withoutAccents(QueryTerms::stem(word)));
        }
        // Every phrase must be found; the first missing one rejects the passage.
        if (!holdsInOrder(stems, needle)) {
            return false;
        }
    }
    return true;
}

} // namespace brell
