#pragma once
// Matches shown in colour on a terminal, as grep and ripgrep show them. `spans` finds
// the words of a text that a search term matched (the same stem rule the search uses,
// case and accents ignored); `styled` makes every piece of the text printable
// (TextOutput::printable, each piece on its own, so no sequence can span a match's
// edge) and puts the terminal's bold red around the matches. Pure.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brell::Highlight {

struct Span {
    std::size_t begin = 0; // byte offsets into the text
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spans(std::string_view text, const std::vector<std::string>& terms);

std::string styled(std::string_view text, const std::vector<Span>& spans);

} // namespace brell::Highlight
