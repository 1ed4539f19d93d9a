/*
 * Reads two sizes from the kernel. available() multiplies statvfs's free block count for
 * unprivileged users by the fragment size. used() walks the tree with lstat, adding up the sizes
 * of regular files and recursing into folders listed by FolderTree::names.
 */
#include "platform/DiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/FolderTree.h"

namespace brell::DiskSpace {

std::optional<uint64_t> available(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        return std::nullopt;
    }
    // Both factors are widened before multiplying: 1,000,000 free blocks of 4096 bytes gives
    // 4,096,000,000, which is past 32 bits.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

uint64_t used(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    if (S_ISREG(st.st_mode)) {
        return static_cast<uint64_t>(st.st_size);
    }
    // Links, devices and other non-regular entries add nothing, and lstat keeps a link to a folder
    // from being descended into.
    if (!S_ISDIR(st.st_mode)) {
        return 0;
    }
    uint64_t total = 0;
    // A folder that cannot be listed counts as empty.
    for (const auto& name : FolderTree::names(path).value_or(std::vector<std::string>{})) {
        total += used(path + "/" + name);
    }
    return total;
}

} // namespace brell::DiskSpace
