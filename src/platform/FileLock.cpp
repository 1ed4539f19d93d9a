/*
 * Takes the exclusive flock on the guarded path's ".lock" file, creating its folder and the file
 * first, and waits again whenever a signal interrupts the wait.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/FileSystem.h"
#include "util/Error.h"

namespace brell {

std::string FileLock::lockPathFor(const std::string& guardedPath) {
    return guardedPath + ".lock";
}

FileLock::FileLock(const std::string& guardedPath) {
    std::string lockPath = lockPathFor(guardedPath);
    FileSystem::makeFolders(FileSystem::parentFolder(lockPath));
    // With O_NOFOLLOW the open fails when the lock path is a symbolic link, so that case throws;
    // 0600 applies only when the file is first created.
    fd_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_) {
        throw FileError("failed to open lock file " + lockPath + ": " + std::strerror(errno));
    }
    // A signal may interrupt the wait; the lock is still wanted, so wait again.
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw FileError("failed to lock " + lockPath + ": " + std::strerror(errno));
        }
    }
}

} // namespace brell
