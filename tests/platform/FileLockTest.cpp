// The lock every writer of a shared file takes: one holder at a time, between threads and
// between processes, released when the holder goes away or is killed.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Fd.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Error.h"

namespace brell {
namespace {

// Whether someone holds the lock of `guarded`, asked from a descriptor of our own
// without waiting.
bool isHeld(const std::string& guarded) {
    Fd fd(::open(FileLock::lockPathFor(guarded).c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(fd) << "the lock file exists";
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return false;
    }
    EXPECT_EQ(errno, EWOULDBLOCK);
    return true;
}

TEST(FileLockTest, IsHeldFromConstructionUntilTheLastOwnerGoesAway) {
    test::TempFolder temp;
    std::string guarded = temp.file("fresh/folder/board.json");
    EXPECT_EQ(FileLock::lockPathFor(guarded), temp.file("fresh/folder/board.json.lock"));
    {
        FileLock lock(guarded);
        EXPECT_TRUE(isHeld(guarded));
        EXPECT_EQ(FileSystem::permissions(FileLock::lockPathFor(guarded)), 0600u);
        EXPECT_EQ(FileSystem::permissions(temp.file("fresh/folder")), 0700u);
        EXPECT_FALSE(FileSystem::exists(guarded)) << "the guarded file is not created";

        FileLock moved(std::move(lock));
        EXPECT_TRUE(isHeld(guarded)) << "moving keeps the lock";
        { FileLock dropped = std::move(moved); }
        EXPECT_FALSE(isHeld(guarded)) << "the last owner going away releases it";
    }
    EXPECT_TRUE(FileSystem::exists(FileLock::lockPathFor(guarded))) << "the lock file stays";
    FileLock again(guarded);
    EXPECT_TRUE(isHeld(guarded));
}

TEST(FileLockTest, ThreadsThatChangeAFileUnderItLoseNoChange) {
    test::TempFolder temp;
    std::string counter = temp.file("counter");
    FileSystem::writeAtomically(counter, "0");
    constexpr int threads = 6;
    constexpr int rounds = 60;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                FileLock lock(counter);
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                int value = std::stoi(*FileSystem::read(counter));
                std::this_thread::yield();
                FileSystem::writeAtomically(counter, std::to_string(value + 1));
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(FileSystem::read(counter), std::to_string(threads * rounds));
}

TEST(FileLockTest, AnotherProcessWaitsUntilTheHolderIsKilled) {
    test::TempFolder temp;
    std::string guarded = temp.file("settings.json");
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock lock(guarded);
        (void)::write(ready[1], "x", 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child took the lock";
    ::close(ready[0]);
    EXPECT_TRUE(isHeld(guarded));

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        FileLock lock(guarded);
        acquired = true;
    });
    // The waiter cannot get in while the child holds the lock, however long it tries.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(acquired);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    waiter.join();
    EXPECT_TRUE(acquired) << "a killed holder leaves the file unlocked";
}

TEST(FileLockTest, ALockFileThatCannotBeMadeThrowsNamingIt) {
    test::TempFolder temp;
    FileSystem::writeAtomically(temp.file("plain"), "a file, not a folder");
    struct Case {
        const char* name;
        std::string guarded;
        std::string named; // what the message names
    };
    const Case cases[] = {
        {"its folder is a file", temp.file("plain/board.json"), temp.file("plain")},
        {"the lock file is a link", temp.file("linked.json"), temp.file("linked.json.lock")},
    };
    ASSERT_EQ(::symlink(temp.file("elsewhere").c_str(), FileLock::lockPathFor(temp.file("linked.json")).c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileLock lock(c.guarded);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(FileSystem::exists(temp.file("elsewhere"))) << "a link is never followed";
}

} // namespace
} // namespace brell
