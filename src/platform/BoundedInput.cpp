/*
 * Reads input while applying a byte limit as it goes, so memory use is bounded by the limit and
 * not by the input. fromStream and fromFile read 64 KiB blocks and pass each one to keep, which
 * appends what still fits and sets `more` when a block overflows. eachBlock checks a regular
 * file's size with fstat before reading anything. For other inputs it asks read() for at most one
 * byte past the limit, and handing each block to the caller's sink. wholeFile collects eachBlock's
 * blocks and drops them when the file went past the limit.
 */
#include "platform/BoundedInput.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
    // When every byte of a block is white space, `leading` stays true, so skipping goes on into
    // the next block. Nothing is appended in that case.
    std::size_t from = 0;
    if (leading) {
        while (from < size && isASCIISpace(data[from])) {
            ++from;
        }
        leading = from == size;
    }
    // This cannot underflow, because bytes never grows past `limit`. Example: limit 10 with 8 kept
    // and a 5-byte block gives room 2 and take 2; 5 > 2 sets `more` and stops the reading.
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
            if (errno == EINTR) {
                continue;
            }
            throw FileError("failed to read " + path + ": " + std::strerror(errno));
        }
        // `leading` is false here, so a file's leading white space is kept and counted.
        if (got == 0 || !keep(read, block.data(), static_cast<std::size_t>(got), limit, leading)) {
            break;
        }
    }
    return read;
}

std::optional<bool> eachBlock(const std::string& path, std::size_t limit,
                              const std::function<void(const char* data, std::size_t size)>& sink, Links links) {
    // With `refuse`, O_NOFOLLOW makes open fail with ELOOP on a symbolic link. O_NONBLOCK keeps
    // the open of a FIFO from waiting for a writer before the regular-file check turns it away.
    int flags = O_RDONLY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW | O_NONBLOCK : 0);
    Fd fd(::open(path.c_str(), flags));
    if (!fd) {
        if (errno == ENOENT || (links == Links::refuse && errno == ELOOP)) {
            return std::nullopt;
        }
        throw FileError("failed to open " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throw FileError("failed to read " + path + ": " + std::strerror(errno));
    }
    if (links == Links::refuse && !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // A regular file that grows after fstat is still caught by the capped read loop below.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
        return true; // its size says enough: not a byte is read
    }
    std::array<char, blockSize> block;
    std::size_t total = 0;
    while (true) {
        // Never more than one byte past the limit.
        std::size_t want = std::min(block.size(), limit - total + 1);
        ssize_t got = ::read(fd.get(), block.data(), want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError("failed to read " + path + ": " + std::strerror(errno));
        }
        if (got == 0) {
            return false;
        }
        auto size = static_cast<std::size_t>(got);
        if (total + size > limit) {
            sink(block.data(), limit - total); // up to the limit; the byte past it says enough
            return true;
        }
        total += size;
        sink(block.data(), size);
    }
}

std::optional<Read> wholeFile(const std::string& path, std::size_t limit, Links links) {
    Read read;
    auto more = eachBlock(
        path, limit, [&](const char* data, std::size_t size) { read.bytes.append(data, size); }, links);
    if (!more) {
        return std::nullopt;
    }
    if (*more) {
        // Part of the file may already be appended when it turns out to be too long, so that part
        // is dropped to keep only whole files.
        read.bytes.clear();
        read.more = true;
    }
    return read;
}

} // namespace brell::BoundedInput
