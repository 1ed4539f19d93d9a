#pragma once
// WordListFiles: where the system keeps its spelling word lists — one word a line — in
// British and in American English. On Debian they come with the wbritish and wamerican
// packages; where a list is missing, nothing is found and spelling variants are simply
// not offered. Stateless; throws nothing.
#include <optional>
#include <string>

namespace brell::WordListFiles {

// The British English list, or nothing when this system has none.
std::optional<std::string> british();
// The American English list, or nothing when this system has none.
std::optional<std::string> american();

} // namespace brell::WordListFiles
