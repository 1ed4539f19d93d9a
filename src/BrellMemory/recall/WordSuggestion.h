#pragma once
// What a query's word might have meant (MemoryStore::didYouMean): the term as the query
// gave it and words of remembered passages within two edits of it. A plain value.
#include <string>
#include <vector>

namespace brell {

struct WordSuggestion {
    std::string word;                     // the term as the query gave it
    std::vector<std::string> suggestions; // words of remembered passages
    bool operator==(const WordSuggestion&) const = default;
};

} // namespace brell
