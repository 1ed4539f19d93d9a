/*
 * Resolves a chain of symbolic links by hand with lstat and readlink. It then hands the final path
 * to FileSystem::writeAtomically with the mode that file already has, so the rename replaces the
 * file at the end of the chain and leaves the link alone.
 */
#include "platform/LinkedFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "util/Error.h"

namespace brell::LinkedFile {
namespace {

constexpr int maxLinks = 40;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error = errno) {
    throw FileError("failed to " + what + " " + path + ": " + std::strerror(error));
}

} // namespace

std::string target(const std::string& path) {
    std::string current = path;
    // The count allows 40 hops; a path still a link after them ends in ELOOP.
    for (int hops = 0; hops <= maxLinks; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        // st_size is the length of the link text, and one spare byte is added; a zero size falls
        // back to 4096 bytes. readlink writes no terminating zero, so its result is the length.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) {
            fail("read the link", current);
        }
        link.resize(static_cast<std::size_t>(n));
        // A relative target is joined to the link's own folder: /home/u/.bashrc pointing at
        // dots/bashrc becomes /home/u/dots/bashrc.
        current = link.starts_with("/") ? link : FileSystem::parentFolder(current) + "/" + link;
    }
    fail("follow the links of", path, ELOOP);
}

void writeAtomically(const std::string& path, std::string_view bytes) {
    const std::string file = target(path);
    unsigned mode = 0600;
    struct stat st {};
    // A file that does not exist yet keeps the 0600 default.
    if (::stat(file.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    FileSystem::writeAtomically(file, bytes, mode);
}

} // namespace brell::LinkedFile
