#pragma once
// Charset: text handed in as a file in an encoding the user's tools chose (a subtitle
// saved as Windows-1252, a comment list in UTF-16), turned into UTF-8 without guessing
// characters. Detection is ICU's charset detector; conversion is ICU's converter, which
// here stops at the first byte the encoding cannot read instead of putting U+FFFD in its
// place. Stateless and thread-safe.
#include <optional>
#include <string>
#include <string_view>

namespace brell::Charset {

// What reading `bytes` as text gave.
struct Decoded {
    std::string text;     // UTF-8, without a byte order mark
    std::string encoding; // "UTF-8", or the encoding it was converted from ("windows-1252")
};

// `bytes` as UTF-8: as they are when they are well-formed UTF-8 (a leading byte order
// mark removed), else converted from the encoding ICU detects with confidence. Nothing
// when no encoding is detected or the bytes are not entirely text in it.
std::optional<Decoded> toUTF8(std::string_view bytes);

} // namespace brell::Charset
