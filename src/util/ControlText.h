#pragma once
// Control characters in remembered text: the terminal sequences they open, the line
// breaks that would split a one-line field, and the invisible characters that change
// what a reader sees. Every output that prints or hands over remembered text builds on
// these, so a stored text can neither drive a terminal nor forge a line of its own.
// Stateless; thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

namespace brell::ControlText {

// Byte length of the escape sequence or control string starting at `at` in `text`, or 0
// when none starts there. ESC opens one, and so do the 8-bit forms of CSI, DCS, SOS,
// OSC, PM and APC. A CSI ends at its final byte or where anything else breaks it. A
// control string (OSC, DCS, SOS, PM, APC) ends at BEL or ST; when no terminator comes
// before the end of its line, only its opener counts, so what follows stays text. ESC
// before anything a sequence cannot hold is that one byte.
std::size_t sequenceLength(std::string_view text, std::size_t at);

// Byte length of the line break at `at` (CR LF counts as one; LF, CR, VT, FF, NEL, LINE
// SEPARATOR and PARAGRAPH SEPARATOR), or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t at);

// `text` with every line break replaced by one space, for a field shown on one line.
std::string oneLine(std::string_view text);

// `text` for another program to show: ill-formed UTF-8 replaced by U+FFFD; escape
// sequences removed whole; every line break a line feed; every other C0 or C1 control
// character but tab, DEL, bidirectional embeddings, overrides, isolates and marks, and
// invisible characters (zero-width space, word joiner, byte-order mark, interlinear
// annotation marks, tag characters outside an emoji flag) removed. Joiners (ZWJ, ZWNJ)
// and variation selectors stay: they shape what is shown.
std::string withoutControls(std::string_view text);

} // namespace brell::ControlText
