// Recall's own search: the hits of a query that rest on a word that says what the
// passage is about, not on everyday words alone.
#include "BrellMemory/db/MemoryStore.h"

#include <algorithm>

#include "BrellMemory/recall/EverydayWords.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/recall/SearchQuery.h"
#include "BrellMemory/recall/TermMatcher.h"
#include "BrellMemory/recall/WordScan.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// A word held by more than this share of the memory's passages is everyday here…
constexpr int64_t commonShareDivisor = 5;
// …once the memory holds this many passages; below that, shares say little.
constexpr int64_t fewestPassagesForShares = 50;

} // namespace

std::vector<std::string> MemoryStore::distinctiveTerms(const std::vector<std::string>& original) {
    std::vector<std::string> out;
    for (const auto& term : original) {
        if (!EverydayWords::contains(term)) {
            out.push_back(term);
        }
    }
    if (out.empty() || !hasFullTextSearch()) {
        return out;
    }
    int64_t passages = db.one("SELECT count(*) AS n FROM chunk WHERE available = 1")->integer("n");
    if (passages < fewestPassagesForShares) {
        return out;
    }
    // The index keeps stems: the longest index term a word begins with is its stem there.
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.chunk_vocab USING fts5vocab(main, chunk_fts, row)");
    std::erase_if(out, [&](const std::string& term) {
        if (term.ends_with('*')) {
            return false;
        }
        std::string word = WordScan::withoutAccents(term);
        // The word and the words it begins with, down to four letters shorter: the
        // longest of them the index holds is the word's stem there.
        SQLiteDB::Params prefixes;
        std::string marks;
        for (std::size_t n = word.size(); n >= 2 && n + 4 >= word.size(); --n) {
            prefixes.emplace_back(word.substr(0, n));
            marks += marks.empty() ? "?" : ", ?";
        }
        // The stemmer spells a final y as i ("energy" is "energi").
        if (word.size() > 2 && word.back() == 'y') {
            prefixes.emplace_back(word.substr(0, word.size() - 1) + "i");
            marks += ", ?";
        }
        int64_t doc = 0;
        std::size_t longest = 0;
        for (const auto& row :
             db.query("SELECT term, doc FROM temp.chunk_vocab WHERE term IN (" + marks + ")", prefixes)) {
            std::string held = row.text("term");
            if (held.size() > longest) {
                longest = held.size();
                doc = row.integer("doc");
            }
        }
        return doc * commonShareDivisor > passages;
    });
    return out;
}

std::vector<SearchHit> MemoryStore::recallHits(std::string_view query, int64_t limit,
                                               const std::vector<std::string>& kinds) {
    std::vector<SearchHit> hits = searchChunks(query, limit, kinds);
    SearchQuery parsed = SearchQuery::parse(query);
    if (hits.empty() || !parsed.phrases.empty()) {
        return hits; // a phrase is never everyday
    }
    const std::vector<std::string>& original = parsed.terms.original;
    std::vector<std::string> distinctive = distinctiveTerms(original);
    // Every word everyday: a passage must hold them all.
    TermMatcher matcher(distinctive.empty() ? original : distinctive);
    std::size_t needed = distinctive.empty() ? original.size() : 1;
    std::erase_if(hits, [&](const SearchHit& hit) {
        return matcher.count(hit.chunk.text + " " + hit.chunk.heading.value_or("")) < needed;
    });
    return hits;
}

} // namespace brell
