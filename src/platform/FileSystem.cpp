/*
 * Wraps POSIX file calls in helpers that retry on EINTR and turn every other failure into a
 * FileError through fail(). writeAtomically opens a fresh temporary file exclusively beside the
 * target, under a name from temporaryName. It writes the bytes, sets the mode, fsyncs and renames
 * the file over the target, then fsyncs the folder. removeTemporaries later recognises those same
 * names through temporaryPrefix, temporarySuffix and isUniquePart, and deletes them. The only
 * shared state is temporaryName's process-wide atomic counter; writeAtomically and append create
 * missing folders before opening.
 */
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Fd.h"
#include "util/Error.h"

namespace brell::FileSystem {
namespace {

// The default argument captures errno at the call, before building the message can change it.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error = errno) {
    throw FileError("failed to " + what + " " + path + ": " + std::strerror(error));
}

// Loops because write may accept only part of the bytes: each pass drops what was written and
// sends the rest, and an interrupted write is retried with nothing dropped.
void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The temporary files of `name` are "." + name + "." + <unique part> + ".tmp".
std::string temporaryPrefix(const std::string& name) {
    return "." + name + ".";
}
constexpr std::string_view temporarySuffix = ".tmp";

// Whether `part` is what temporaryName puts between the prefix and the suffix:
// digits, "-", digits, "-", six letters or digits (so that the temporary files of
// another name that merely starts the same, "board.json.old" say, never match).
bool isUniquePart(std::string_view part) {
    auto digits = [&part] {
        std::size_t n = 0;
        while (n < part.size() && part[n] >= '0' && part[n] <= '9') {
            ++n;
        }
        part.remove_prefix(n);
        return n > 0;
    };
    auto dash = [&part] {
        bool is = !part.empty() && part.front() == '-';
        part.remove_prefix(is ? 1 : 0);
        return is;
    };
    // The lambdas consume `part` by reference in order. For "1234-0-ab12cd", digits takes "1234",
    // dash takes "-", digits takes "0" and dash takes "-", leaving six characters. "1234-ab12cd"
    // fails at the second digits call.
    if (!digits() || !dash() || !digits() || !dash() || part.size() != 6) {
        return false;
    }
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Unique among processes (the pid) and within one (the counter), with random letters so
// a file left behind by a killed writer of an earlier process is not reused by chance.
std::string temporaryName(const std::string& folder, const std::string& name) {
    // The counter is static and atomic so two writers in one process never draw the same number.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    static constexpr char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // For pid 812 and counter 3 this starts "812-3-", and six characters follow, the shape
    // isUniquePart accepts.
    std::string s = std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    for (int i = 0; i < 6; ++i) {
        s += chars[random() % 36];
    }
    return folder + "/" + temporaryPrefix(name) + s + std::string(temporarySuffix);
}

} // namespace

void makeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return;
    }
    // Creates each prefix that ends before a '/', then the whole path. "/a/b" tries "/a" and then
    // "/a/b", and "a/b" tries "a" and then "a/b"; searching from at + 1 skips a leading '/'. An
    // entry that already exists (EEXIST) is passed over.
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (part.empty()) {
            continue;
        }
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            fail("create folder", part);
        }
    }
    // EEXIST also comes back when a file stands in the way, so the final path is checked and
    // reported as ENOTDIR.
    if (!isFolder(path)) {
        fail("create folder", path, ENOTDIR);
    }
}

std::string parentFolder(const std::string& path) {
    auto at = path.find_last_of('/');
    if (at == std::string::npos) {
        return ".";
    }
    // Examples: "a" gives ".", "/a" gives "/", "/a/b" gives "/a"; a trailing slash is not
    // stripped, so "a/" gives "a".
    if (at == 0) {
        return "/";
    }
    return path.substr(0, at);
}

std::string fileName(const std::string& path) {
    auto at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

void writeAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    std::string folder = parentFolder(path);
    makeFolders(folder);
    std::string temporary;
    Fd fd;
    // Up to eight names are tried. Only EEXIST, a name already taken, moves on to another; any
    // other open error stops at once and is reported with the last name.
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        temporary = temporaryName(folder, fileName(path));
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) {
            break;
        }
    }
    if (!fd) {
        fail("create", temporary);
    }
    // Any failure from here unlinks the temporary file before rethrowing, so a failed write leaves
    // no stray file.
    try {
        writeAll(fd.get(), bytes, temporary);
        // The mode is set through the descriptor after the bytes are in, so the file is 0600 while
        // it is being filled. fsync puts the bytes on disk before the rename makes them visible.
        if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(fd.get()) != 0) {
            fail("flush", temporary);
        }
        // Closing before the rename means no descriptor to the temporary file outlives the write.
        fd.reset();
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            fail("write", path);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Flushing the folder makes the rename itself durable; failing to open or flush it is ignored,
    // since the new file is already in place.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        (void)::fsync(dir.get());
    }
}

std::size_t removeTemporaries(const std::string& path) {
    const std::string folder = parentFolder(path);
    const std::string prefix = temporaryPrefix(fileName(path));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return 0;
    }
    // Names are collected first and unlinked only after listing ends, so nothing is removed while
    // readdir walks the same folder.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        // The length check leaves at least one character between prefix and suffix. For
        // "board.json" the prefix is ".board.json.", and ".board.json.old.5-1-abc123.tmp" is
        // rejected because its middle "old.5-1-abc123" does not start with digits.
        if (name.size() > prefix.size() + temporarySuffix.size() && name.starts_with(prefix) &&
            name.ends_with(temporarySuffix) &&
            isUniquePart(name.substr(prefix.size(), name.size() - prefix.size() - temporarySuffix.size()))) {
            found.emplace_back(name);
        }
    }
    std::size_t removed = 0;
    for (const std::string& name : found) {
        // Failed unlinks are only left out of the count.
        removed += ::unlink((folder + "/" + name).c_str()) == 0 ? 1 : 0;
    }
    return removed;
}

std::optional<std::string> read(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // Only a missing file gives nothing; a permission error throws here, and a folder at the
        // path throws at the first read.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("read", path);
    }
    std::string out;
    // Reads in 64 KiB chunks until read returns 0 at end of file, retrying interrupted reads.
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", path);
        }
        if (n == 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void append(const std::string& path, std::string_view bytes) {
    makeFolders(parentFolder(path));
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd) {
        fail("open", path);
    }
    // The first write is retried only on EINTR; any remainder after a short write is finished by
    // writeAll.
    ssize_t n = 0;
    do {
        n = ::write(fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail("append to", path);
    }
    if (static_cast<std::size_t>(n) != bytes.size()) {
        writeAll(fd.get(), bytes.substr(static_cast<std::size_t>(n)), path);
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<unsigned> permissions(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // 07777 keeps the rwx bits together with setuid, setgid and sticky, and drops the file-type
    // bits: a regular 0600 file gives 0600.
    return static_cast<unsigned>(st.st_mode & 07777);
}

void setPermissions(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        fail("set permissions of", path);
    }
}

void move(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("move", from + " to " + to);
    }
}

bool remove(const std::string& path) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    // Any other unlink error, such as EACCES, throws.
    fail("remove", path);
}

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    // Every realpath failure gives nothing, not only a missing path.
    if (::realpath(path.c_str(), buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

} // namespace brell::FileSystem
