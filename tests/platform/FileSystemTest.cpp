// The temporary files a killed writer leaves beside a file: removed by name, and only
// those of that file.
#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

TEST(FileSystemTest, RemoveTemporariesTakesOnlyTheLeftoversOfThatFile) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {".board.json.4242-0-a1b2c3.tmp", true},
        {".board.json.7-12-zzzzzz.tmp", true},
        {"board.json", false},
        {"board.json.lock", false},
        {".board.json.old.7-0-abcdef.tmp", false}, // board.json.old's, not board.json's
        {".board.json.7-0-ABCDEF.tmp", false},
        {".board.json.7-0-abcde.tmp", false},
        {".board.json.x-0-abcdef.tmp", false},
        {".board.json.7-0-abcdef", false},
        {".settings.json.7-0-abcdef.tmp", false},
        {"board.json.7-0-abcdef.tmp", false},
    };
    test::TempFolder temp;
    for (const auto& c : cases) {
        FileSystem::writeAtomically(temp.file(c.name), c.name);
    }
    EXPECT_EQ(FileSystem::removeTemporaries(temp.file("board.json")), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileSystem::exists(temp.file(c.name)), !c.removed);
    }
    EXPECT_EQ(FileSystem::removeTemporaries(temp.file("board.json")), 0u);
    EXPECT_EQ(FileSystem::removeTemporaries(temp.file("missing-folder/board.json")), 0u);
}

} // namespace
} // namespace brell
