// "Did you mean": the words the memory holds that are nearest to a word that matched
// nothing, found in the full-text index's own vocabulary.
#include "BrellMemory/db/MemoryStore.h"

#include <algorithm>
#include <map>

#include <unicode/unistr.h>

#include "BrellMemory/recall/ChunkSearch.h"
#include "BrellMemory/recall/SearchQuery.h"
#include "BrellMemory/recall/WordScan.h"
#include "BrellMemory/recall/WordSuggestion.h"
#include "util/EditDistance.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// Edits a suggestion may be away from the word typed.
constexpr std::size_t maxEdits = 2;
// Index terms looked at more closely, the most frequent first.
constexpr std::size_t candidatesRead = 12;

std::u32string codePoints(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::u32string out;
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 c = unicode.char32At(i);
        out += static_cast<char32_t>(c);
        i += U16_LENGTH(c);
    }
    return out;
}

std::size_t distance(const std::u32string& a, const std::u32string& b) {
    return EditDistance::between(std::u32string_view(a), std::u32string_view(b));
}

// Whether an index term may stand for a word near the one typed. The index keeps stems
// ("attention" as "attent", "jeffreys" as "jeffrei"), so the letters a stem lacks are
// not held against a stem of four letters or more (up to three), and a long word may
// begin with the stem of the word meant ("reparameterisation", "reparamet");
// the word the term stands for is checked after.
bool near(const std::u32string& word, const std::u32string& term) {
    if (term.size() < 2) {
        return false;
    }
    bool longer = term.size() >= 4 && word.size() > term.size();
    std::size_t lacking = longer ? std::min<std::size_t>(3, word.size() - term.size()) : 0;
    return distance(word, term) <= maxEdits + lacking || (longer && distance(word.substr(0, term.size()), term) <= 1);
}

struct Candidate {
    std::string term;
    int64_t passages = 0;
};

} // namespace

std::vector<MemoryStore::Suggestion> MemoryStore::didYouMean(std::string_view query, std::size_t most) {
    std::vector<Suggestion> out;
    if (most == 0 || !hasFullTextSearch()) {
        return out;
    }
    SearchQuery parsed = SearchQuery::parse(query);
    std::vector<std::string> missing;
    for (const auto& term : parsed.terms.original) {
        if (!term.ends_with('*') && ChunkSearch::ranked(db, ChunkSearch::matchExpression({term}), 1).empty()) {
            missing.push_back(term);
        }
    }
    if (missing.empty()) {
        return out;
    }
    // The index's vocabulary, for this connection only: nothing is added to the file.
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.chunk_vocab USING fts5vocab(main, chunk_fts, row)");
    for (const auto& word : missing) {
        // The index keeps Latin and Greek words without accents.
        std::u32string typed = codePoints(WordScan::withoutAccents(word));
        std::vector<Candidate> candidates;
        auto shortest = static_cast<int64_t>(typed.size() > 6 ? 4 : 2);
        for (const auto& row : db.query("SELECT term, doc FROM temp.chunk_vocab WHERE length(term) BETWEEN ? AND ?",
                                        {Value(shortest), Value(static_cast<int64_t>(typed.size() + maxEdits))})) {
            std::string term = row.text("term");
            if (term != word && near(typed, codePoints(term))) {
                candidates.push_back({term, row.integer("doc")});
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.passages > b.passages; });
        if (candidates.size() > candidatesRead) {
            candidates.resize(candidatesRead);
        }
        // Each term back to a word as a passage writes it: the nearest word of one passage
        // that holds the term, among those that begin as the term does.
        Suggestion suggestion{word, {}};
        for (const auto& candidate : candidates) {
            auto rows = ChunkSearch::ranked(db, ChunkSearch::matchExpression({candidate.term}), 1);
            if (rows.empty()) {
                continue; // only in muted or unavailable passages
            }
            std::u32string stem = codePoints(candidate.term);
            std::u32string lead = stem.substr(0, stem.size() > 1 ? stem.size() - 1 : stem.size());
            std::optional<std::string> best;
            std::size_t bestDistance = maxEdits + 1;
            for (const auto& held :
                 QueryTerms::words(rows.front().text("text") + " " + rows.front().optText("heading").value_or(""))) {
                std::u32string points = codePoints(held);
                if (points.compare(0, lead.size(), lead) != 0) {
                    continue;
                }
                std::size_t d = distance(typed, points);
                if (d < bestDistance) {
                    best = held;
                    bestDistance = d;
                }
            }
            if (best && *best != word &&
                std::find(suggestion.suggestions.begin(), suggestion.suggestions.end(), *best) ==
                    suggestion.suggestions.end()) {
                suggestion.suggestions.push_back(*best);
                if (suggestion.suggestions.size() == most) {
                    break;
                }
            }
        }
        if (!suggestion.suggestions.empty()) {
            out.push_back(std::move(suggestion));
        }
    }
    return out;
}

} // namespace brell
