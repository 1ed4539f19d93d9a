#pragma once
// SpellingVariants: the other spellings of an English word, so that spelling does not
// depend on where one learned English — normalisation and normalization, colour and
// color, centre and center, catalogue and catalog, travelled and traveled, defence and
// defense — and the joined or parted forms of a compound (multi-head, multihead).
//
// A variant is made by a known rule (-ise/-ize, -yse/-yze, -our/-or, -re/-er, -ogue/-og,
// -ence/-ense, doubled l, ae/oe and e) and kept only when the word lists hold it and one
// of the two spellings is in only one of the lists: "tour" never becomes "tor".
// The lists are the system's (WordListFiles), read once per process on first use.
//
// Pure over the lists; safe from any thread. Throws only std::bad_alloc.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace brell::SpellingVariants {

// One list as its file holds it, a word a line, searched where it lies: a search reads
// a megabyte, where a set of its hundred thousand words would cost every brell command
// that searches a tenth of a second to build. Proper names (a capital first letter) and
// possessives (an apostrophe) are never found: they say nothing of spelling.
class WordList {
public:
    WordList() = default;
    WordList(std::initializer_list<std::string_view> words);
    // The text of a list file, one word a line.
    static WordList ofText(std::string text);

    bool contains(std::string_view word) const;
    bool empty() const { return lines_.size() <= 1; }

private:
    std::string lines_ = "\n"; // every word between two line ends
};

struct Lists {
    WordList british;
    WordList american;
};

// The system's lists (empty when it has none).
const Lists& installed();

// The other spellings of a lower-cased word that the lists hold, in rule order.
std::vector<std::string> of(const Lists& lists, std::string_view word);

// The compound written as two words, "multi head", when the word is not a word of the
// lists but splits into two of at least three letters each that are; else "".
std::string parted(const Lists& lists, std::string_view word);

} // namespace brell::SpellingVariants
