/*
 * Finds other English spellings of a word by rewriting its endings or inner letter pairs, keeping
 * only candidates the word lists hold. A WordList keeps a list file's text as one string with
 * every word between two newlines, and finds a word by searching for that word wrapped in
 * newlines. installed reads both system lists once, through a function-local static; of and parted
 * take the Lists as a parameter, so they work on any pair of lists.
 */
#include "BrellMemory/recall/SpellingVariants.h"

#include <algorithm>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/WordListFiles.h"

namespace brell::SpellingVariants {
namespace {

// British ending, American ending.
constexpr std::pair<std::string_view, std::string_view> endings[] = {
    {"isation", "ization"}, {"isations", "izations"}, {"ise", "ize"},     {"ised", "ized"}, {"ises", "izes"},
    {"ising", "izing"},     {"iser", "izer"},         {"isers", "izers"}, {"yse", "yze"},   {"ysed", "yzed"},
    {"yses", "yzes"},       {"ysing", "yzing"},       {"tre", "ter"},     {"tres", "ters"}, {"ogue", "og"},
    {"ogues", "ogs"},       {"ence", "ense"},         {"ences", "enses"}, {"lled", "led"},  {"lling", "ling"},
    {"ller", "ler"},        {"llers", "lers"},
};

// British letters, American letters, anywhere in the word.
constexpr std::pair<std::string_view, std::string_view> inside[] = {{"our", "or"}, {"ae", "e"}, {"oe", "e"}};

// A missing path or an unreadable file gives an empty list, which holds no word and so yields no
// variants.
WordList read(const std::optional<std::string>& path) {
    if (!path) {
        return {};
    }
    auto text = FileSystem::read(*path);
    return text ? WordList::ofText(std::move(*text)) : WordList();
}

// True when exactly one list holds the word, meaning the spelling belongs to one side.
bool inOnlyOne(const Lists& lists, const std::string& word) {
    return lists.british.contains(word) != lists.american.contains(word);
}

bool held(const Lists& lists, const std::string& word) {
    return lists.british.contains(word) || lists.american.contains(word);
}

} // namespace

// The default "\n" already starts lines_, so each appended word ends up between two newlines.
WordList::WordList(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        lines_.append(word).push_back('\n');
    }
}

WordList WordList::ofText(std::string text) {
    WordList list;
    // The leading newline lets the first word match; a trailing one is added if the file lacks it.
    list.lines_ = "\n" + std::move(text);
    if (list.lines_.back() != '\n') {
        list.lines_.push_back('\n');
    }
    return list;
}

bool WordList::contains(std::string_view word) const {
    // A word with a newline would span two lines and could match two neighbouring words, so such
    // input is refused; the capital test looks only at an ASCII first byte.
    if (word.empty() || (word[0] >= 'A' && word[0] <= 'Z') || word.find_first_of("\n\r'") != std::string_view::npos) {
        return false;
    }
    std::string line = "\n" + std::string(word) + "\n";
    // memmem scans the whole text on each call; any hit means the word is a complete line.
    return ::memmem(lines_.data(), lines_.size(), line.data(), line.size()) != nullptr;
}

const Lists& installed() {
    // The lambda runs only once, since a function-local static is initialized once even under
    // concurrent first calls.
    static const Lists lists = [] { return Lists{read(WordListFiles::british()), read(WordListFiles::american())}; }();
    return lists;
}

std::vector<std::string> of(const Lists& lists, std::string_view word) {
    std::vector<std::string> out;
    std::string typed(word);
    auto offer = [&](std::string candidate) {
        // A candidate is kept when it differs from the typed word, some list holds it, the typed
        // word or the candidate is in only one list, and it has not been offered yet.
        if (candidate != typed && held(lists, candidate) && (inOnlyOne(lists, typed) || inOnlyOne(lists, candidate)) &&
            std::find(out.begin(), out.end(), candidate) == out.end()) {
            out.push_back(std::move(candidate));
        }
    };
    for (const auto& [british, american] : endings) {
        // Each pair is tried both ways, so an American spelling also yields the British one.
        for (auto [from, to] : {std::pair{british, american}, std::pair{american, british}}) {
            // At least two letters must come before the ending: "wise" (4) is not longer than
            // "ise" plus one (4), so it is left alone.
            if (word.size() > from.size() + 1 && word.ends_with(from)) {
                offer(std::string(word.substr(0, word.size() - from.size())) + std::string(to));
            }
        }
    }
    for (const auto& [british, american] : inside) {
        for (auto [from, to] : {std::pair{british, american}, std::pair{american, british}}) {
            // Each occurrence gives its own candidate with only that one replaced: "color" finds
            // "or" at index 3 and offers "colour".
            for (std::size_t at = word.find(from); at != std::string_view::npos; at = word.find(from, at + 1)) {
                std::string candidate(word);
                candidate.replace(at, from.size(), to);
                offer(std::move(candidate));
            }
        }
    }
    return out;
}

std::string parted(const Lists& lists, std::string_view word) {
    constexpr std::size_t shortest = 3;
    std::string whole(word);
    // Words under six characters or already in a list are never split.
    if (word.size() < 2 * shortest || held(lists, whole)) {
        return "";
    }
    // Cuts run from 3 to size minus 3, and the first cut whose halves are both held wins; for
    // "multihead" (9 letters) cuts 3 to 6 are tried.
    for (std::size_t cut = shortest; cut + shortest <= word.size(); ++cut) {
        std::string first(word.substr(0, cut));
        std::string second(word.substr(cut));
        if (held(lists, first) && held(lists, second)) {
            return first + " " + second;
        }
    }
    return "";
}

} // namespace brell::SpellingVariants
