#pragma once
// The number of edits (insertions, deletions, substitutions and swaps of two neighbours)
// that turn one sequence into another: "serach" is one swap away from "search". Over
// bytes for the command line's ASCII names, over code points for words of any script.
// Quadratic in the lengths: for words, not texts. Pure; throws only std::bad_alloc.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace brell::EditDistance {

template <typename Char> std::size_t between(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace brell::EditDistance
