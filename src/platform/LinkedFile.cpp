#include "platform/LinkedFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "util/Error.h"

namespace brell::LinkedFile {
namespace {

constexpr int maxLinks = 40;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error = errno) {
    throw FileError("failed to " + what + " " + path + ": " + std::strerror(error));
}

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

// A hidden name beside `file` that no other writer (process or thread) picks.
std::string temporaryName(const std::string& file) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return FileSystem::parentFolder(file) + "/." + FileSystem::fileName(file) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + ".tmp";
}

} // namespace

std::string target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops <= maxLinks; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) {
            fail("read the link", current);
        }
        link.resize(static_cast<std::size_t>(n));
        current = link.starts_with("/") ? link : FileSystem::parentFolder(current) + "/" + link;
    }
    fail("follow the links of", path, ELOOP);
}

void writeAtomically(const std::string& path, std::string_view bytes) {
    const std::string file = target(path);
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    FileSystem::makeFolders(FileSystem::parentFolder(file));
    std::string temporary;
    Fd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        temporary = temporaryName(file);
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) {
            break;
        }
    }
    if (!fd) {
        fail("create", temporary);
    }
    try {
        writeAll(fd.get(), bytes, temporary);
        if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
            fail("flush", temporary);
        }
        fd.reset();
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            fail("write", file);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    Fd dir(::open(FileSystem::parentFolder(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        (void)::fsync(dir.get());
    }
}

} // namespace brell::LinkedFile
