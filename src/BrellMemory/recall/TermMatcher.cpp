#include "BrellMemory/recall/TermMatcher.h"

#include <algorithm>

#include "BrellMemory/recall/QueryTerms.h"
#include "BrellMemory/recall/WordScan.h"

namespace brell {

TermMatcher::TermMatcher(std::vector<std::string> terms) : terms_(std::move(terms)) {
    stems_.reserve(terms_.size());
    for (const auto& term : terms_) {
        // A prefix term ("attent*") matches the start of any word.
        bool prefix = term.size() > 1 && term.back() == '*';
        prefixes_.push_back(prefix);
        unspaced_.push_back(WordScan::hasUnspacedScript(term));
        if (prefix) {
            auto words = QueryTerms::words(term);
            stems_.push_back(words.empty() ? std::string() : WordScan::withoutAccents(words.front()));
        } else {
            stems_.push_back(WordScan::withoutAccents(QueryTerms::stem(term)));
        }
        if (!stems_.back().empty()) {
            firstBytes_.set(static_cast<unsigned char>(stems_.back()[0]));
        }
    }
}

std::vector<bool> TermMatcher::found(std::string_view text) const {
    std::vector<bool> hits(stems_.size(), false);
    std::size_t missing = stems_.size();
    if (missing == 0) {
        return hits;
    }
    // A word of a script without spaces is found where the text holds it: the text's
    // runs of that script are whole sentences, not words.
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        if (unspaced_[i] && text.find(terms_[i]) != std::string_view::npos) {
            hits[i] = true;
            --missing;
        }
    }
    WordScan::forEachWord(text, [&](std::string_view word) {
        if (missing == 0 || word.empty()) {
            return;
        }
        // Plain ASCII words are compared as they are; others without their accents.
        bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii && !firstBytes_.test(static_cast<unsigned char>(word[0]))) {
            return;
        }
        std::string folded;
        std::string_view stem = WordScan::stemOfLowered(word);
        if (!ascii) {
            folded = WordScan::withoutAccents(std::string(word));
            word = folded;
            stem = WordScan::stemOfLowered(word);
        }
        for (std::size_t i = 0; i < stems_.size(); ++i) {
            if (!hits[i] && (prefixes_[i] ? word.starts_with(stems_[i]) : stems_[i] == stem)) {
                hits[i] = true;
                --missing;
            }
        }
    });
    return hits;
}

std::vector<std::string> TermMatcher::matched(std::string_view text) const {
    std::vector<bool> hits = found(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        if (hits[i]) {
            out.push_back(terms_[i]);
        }
    }
    return out;
}

std::size_t TermMatcher::count(std::string_view text) const {
    std::vector<bool> hits = found(text);
    return static_cast<std::size_t>(std::count(hits.begin(), hits.end(), true));
}

} // namespace brell
