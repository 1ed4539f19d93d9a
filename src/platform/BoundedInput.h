#pragma once
// Reading what a command is handed (standard input, a file) without holding more than
// the command can keep: the limit is applied while reading, so an endless or huge
// input (/dev/zero, a 300 MB pipe) costs the limit in memory, never the input's size.
// Stateless; reads only from the stream or file it is given. Throws FileError when a
// file cannot be opened or read (a missing file is a result, not an error).
#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>

namespace brell::BoundedInput {

// The first bytes of an input, and whether more followed them.
struct Read {
    std::string bytes;
    bool more = false; // the input went on past `bytes`
};

// At most `limit` bytes of `in`. With `skipLeadingSpace`, ASCII white space at the
// start is read past (without being kept or counted), so a reading padded with blank
// lines keeps its text. Stops at the first byte past the limit; the rest stays unread.
Read fromStream(std::istream& in, std::size_t limit, bool skipLeadingSpace = false);

// At most `limit` bytes of the file at `path`, or nothing when there is no such file.
std::optional<Read> fromFile(const std::string& path, std::size_t limit);

// How a file that must be taken whole is opened.
enum class Links { follow, refuse };

// Hands the bytes of the file at `path` to `sink` in blocks, at most `limit` bytes in
// all, measuring first: a regular file whose size is over `limit` is not read at all (a
// sparse file of 4 GiB costs nothing), and any other input (a pipe, /dev/zero) is read
// to the first byte past the limit. Returns whether the input went past the limit, or
// nothing when there is no such file (or, with Links::refuse, when `path` is a link or
// names no regular file).
std::optional<bool> eachBlock(const std::string& path, std::size_t limit,
                              const std::function<void(const char* data, std::size_t size)>& sink,
                              Links links = Links::follow);

// The whole file at `path` when it holds at most `limit` bytes (measured as eachBlock
// does); `more` set and no bytes kept when it holds more.
std::optional<Read> wholeFile(const std::string& path, std::size_t limit, Links links = Links::follow);

} // namespace brell::BoundedInput
