#pragma once
// An exclusive lock shared by every BRELL process on one computer, taken around a
// read-change-write of a file several processes rewrite (the board, the sharing
// switches, the settings): while one process holds it, another that asks for it waits,
// so no change is ever computed from a copy someone else has since replaced.
//
// It is an flock(2) on a small lock file beside the guarded file (`board.json.lock`
// beside `board.json`), created 0600 and never removed: removing a lock file while
// another process waits on it would let two writers in at once. The lock belongs to the
// open file description, so it also keeps apart two threads of one process that each
// hold their own FileLock (as `brell web` runs commands on several threads); it is not
// reentrant — a thread that asks twice for the same lock waits on itself forever. The
// descriptor is close-on-exec: a child process never inherits the lock. The kernel
// releases the lock when its holder exits, however it exits, so a killed writer never
// leaves the file locked.
//
// Readers do not take it: writers still replace the guarded file atomically, and a
// reader sees the old file or the new one.
//
// Move-only; the lock is held from construction until the owner goes away. Thread-safe
// in the sense above (each thread its own object). Construction throws FileError naming
// the lock file when it cannot be created or locked.
#include <string>

#include "platform/Fd.h"

namespace brell {

class FileLock {
public:
    // Blocks until this object holds the lock on the lock file of `guardedPath` (see
    // lockPathFor). The folder is created (0700) when missing.
    explicit FileLock(const std::string& guardedPath);
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases the lock (closing the descriptor releases it).
    ~FileLock() = default;

    // The lock file that guards `guardedPath`: the same path with ".lock" added.
    static std::string lockPathFor(const std::string& guardedPath);

private:
    Fd fd_;
};

} // namespace brell
