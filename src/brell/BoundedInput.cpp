/*
 * Reads at most `limit` bytes from a stream or a file into a Read, in 64 KiB blocks. Both readers
 * pass each block to keep(), which can drop leading ASCII white space, appends what still fits,
 * and sets `more` and stops the reading once the input runs past the limit. fromFile answers
 * nothing for a missing file, retries interrupted reads and throws FileError for any other
 * failure; it never skips leading space.
 */
#include "brell/BoundedInput.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Fd.h"
#include "util/Error.h"

namespace brell::BoundedInput {
namespace {

constexpr std::size_t blockSize = 64 * 1024;

bool isASCIISpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Appends `data` to `read` while it stays within `limit`; false once the input went past.
bool keep(Read& read, const char* data, std::size_t size, std::size_t limit, bool& leading) {
    std::size_t from = 0;
    // `leading` carries across blocks: a block that is all white space leaves it true, so skipping
    // goes on in the next block.
    if (leading) {
        while (from < size && isASCIISpace(data[from])) {
            ++from;
        }
        leading = from == size;
    }
    // bytes never exceed limit, so this cannot wrap. With limit 10, 8 bytes kept and 5 new ones,
    // take is 2 and `more` is set.
    std::size_t room = limit - read.bytes.size();
    std::size_t take = std::min(room, size - from);
    read.bytes.append(data + from, take);
    if (size - from > take) {
        read.more = true;
        return false;
    }
    return true;
}

} // namespace

Read fromStream(std::istream& in, std::size_t limit, bool skipLeadingSpace) {
    Read read;
    bool leading = skipLeadingSpace;
    std::array<char, blockSize> block;
    while (in) {
        // A short final read sets the stream's fail state, but gcount still reports those bytes,
        // so the last partial block is kept before the loop ends.
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        if (!keep(read, block.data(), got, limit, leading)) {
            break;
        }
    }
    return read;
}

std::optional<Read> fromFile(const std::string& path, std::size_t limit) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw FileError("failed to open " + path + ": " + std::strerror(errno));
    }
    Read read;
    bool leading = false;
    std::array<char, blockSize> block;
    while (true) {
        ssize_t got = ::read(fd.get(), block.data(), block.size());
        if (got < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) {
                continue;
            }
            throw FileError("failed to read " + path + ": " + std::strerror(errno));
        }
        // got 0 is end of file.
        if (got == 0 || !keep(read, block.data(), static_cast<std::size_t>(got), limit, leading)) {
            break;
        }
    }
    return read;
}

} // namespace brell::BoundedInput
