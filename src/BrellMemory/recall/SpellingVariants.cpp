#include "BrellMemory/recall/SpellingVariants.h"

#include <algorithm>
#include <sstream>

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

void readInto(const std::optional<std::string>& path, std::unordered_set<std::string>& words) {
    if (!path) {
        return;
    }
    auto text = FileSystem::read(*path);
    if (!text) {
        return;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // Proper names and possessives say nothing of spelling.
        if (!line.empty() && line.find('\'') == std::string::npos && !(line[0] >= 'A' && line[0] <= 'Z')) {
            words.insert(line);
        }
    }
}

bool inOnlyOne(const Lists& lists, const std::string& word) {
    return lists.british.contains(word) != lists.american.contains(word);
}

bool held(const Lists& lists, const std::string& word) {
    return lists.british.contains(word) || lists.american.contains(word);
}

} // namespace

const Lists& installed() {
    static const Lists lists = [] {
        Lists read;
        readInto(WordListFiles::british(), read.british);
        readInto(WordListFiles::american(), read.american);
        return read;
    }();
    return lists;
}

std::vector<std::string> of(const Lists& lists, std::string_view word) {
    std::vector<std::string> out;
    std::string typed(word);
    auto offer = [&](std::string candidate) {
        if (candidate != typed && held(lists, candidate) && (inOnlyOne(lists, typed) || inOnlyOne(lists, candidate)) &&
            std::find(out.begin(), out.end(), candidate) == out.end()) {
            out.push_back(std::move(candidate));
        }
    };
    for (const auto& [british, american] : endings) {
        for (auto [from, to] : {std::pair{british, american}, std::pair{american, british}}) {
            if (word.size() > from.size() + 1 && word.ends_with(from)) {
                offer(std::string(word.substr(0, word.size() - from.size())) + std::string(to));
            }
        }
    }
    for (const auto& [british, american] : inside) {
        for (auto [from, to] : {std::pair{british, american}, std::pair{american, british}}) {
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
    if (word.size() < 2 * shortest || held(lists, whole)) {
        return "";
    }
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
