// Reading what a command is handed within a limit: a file measured by its size before it
// is read, an endless device read one byte past the limit, links and pipes refused where
// only a plain file will do.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/BoundedInput.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

using BoundedInput::Links;

class BoundedInputTest : public ::testing::Test {
protected:
    test::TempFolder temp;

    // Every byte eachBlock hands over, and whether it said the input went past `limit`.
    std::pair<std::string, std::optional<bool>> blocks(const std::string& path, std::size_t limit, Links links) {
        std::string seen;
        auto more = BoundedInput::eachBlock(
            path, limit, [&](const char* data, std::size_t size) { seen.append(data, size); }, links);
        return {seen, more};
    }
};

TEST_F(BoundedInputTest, AFileIsTakenWholeUpToItsLimitAndMeasuredBeyond) {
    std::string file = temp.file("ten.txt");
    FileSystem::writeAtomically(file, "0123456789");
    struct Case {
        std::size_t limit;
        std::string bytes;
        bool more;
    };
    for (const auto& c :
         {Case{10, "0123456789", false}, Case{64, "0123456789", false}, Case{9, "", true}, Case{0, "", true}}) {
        SCOPED_TRACE(c.limit);
        auto read = BoundedInput::wholeFile(file, c.limit, Links::refuse);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->bytes, c.bytes);
        EXPECT_EQ(read->more, c.more);
        // Over the limit, the size alone answers: not a byte is handed over.
        EXPECT_EQ(blocks(file, c.limit, Links::refuse).first, c.bytes);
    }
    EXPECT_FALSE(BoundedInput::wholeFile(temp.file("missing"), 10));
}

TEST_F(BoundedInputTest, AnEndlessDeviceIsReadOneBytePastTheLimit) {
    auto [seen, more] = blocks("/dev/zero", 100000, Links::follow);
    ASSERT_TRUE(more);
    EXPECT_TRUE(*more);
    EXPECT_EQ(seen.size(), 100000u) << "no more than the limit is handed over";
    auto read = BoundedInput::wholeFile("/dev/zero", 1000);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->more);
    EXPECT_EQ(read->bytes, "");
}

TEST_F(BoundedInputTest, WhereOnlyAPlainFileWillDoLinksPipesAndDevicesAreNone) {
    std::string file = temp.file("plain.txt");
    FileSystem::writeAtomically(file, "plain");
    std::string link = temp.file("link.txt");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    std::string fifo = temp.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(BoundedInput::wholeFile(link, 100, Links::refuse));
    EXPECT_FALSE(BoundedInput::wholeFile(fifo, 100, Links::refuse)) << "opened without waiting for a writer";
    EXPECT_FALSE(BoundedInput::wholeFile("/dev/zero", 100, Links::refuse));
    auto followed = BoundedInput::wholeFile(link, 100, Links::follow);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->bytes, "plain");
}

} // namespace
} // namespace brell
