#pragma once
// What the command line needs to know of the terminal it prints to: whether standard
// output is one, whether it may be coloured, how many lines it shows, and the pager that
// shows a long answer a screen at a time. Reads the process's descriptors and
// environment; thread-safe except show(), which must run once at a time.
#include <cstddef>
#include <string>

namespace brell::Terminal {

// Whether standard output is a terminal.
bool outputIsTerminal();

// Whether matches may be coloured: standard output is a terminal, NO_COLOR is unset or
// empty, and TERM is not "dumb".
bool colorAllowed();

// The terminal's height in lines, 0 when unknown.
std::size_t rows();

// Shows `text` through the user's pager: $PAGER run by the shell (git's rule: "less"
// when unset, with LESS=FRX when LESS is unset so that colours pass and a short text
// ends at once; an empty PAGER or "cat" means none). Returns false when no pager could
// be started, and the caller prints the text itself. Waits for the pager to end; a pager
// quit before it read everything is not a failure.
bool show(const std::string& text);

} // namespace brell::Terminal
