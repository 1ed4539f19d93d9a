// The screen watcher's systemd unit: what systemd would read out of its command line
// and environment lines, whatever the program's path and the values hold.
#include <gtest/gtest.h>

#include "platform/ScreenWatchService.h"

namespace brell {
namespace {

TEST(ScreenWatchServiceTest, PathsAndValuesAreQuotedAsSystemdReadsThem) {
    struct Case {
        const char* name;
        std::string program;
        std::string execLine;
    };
    const Case cases[] = {
        {"a plain path", "/usr/bin/brell", "ExecStart=\"/usr/bin/brell\" screen watch\n"},
        {"spaces", "/home/a b/bin/brell", "ExecStart=\"/home/a b/bin/brell\" screen watch\n"},
        {"a specifier", "/opt/100%/brell", "ExecStart=\"/opt/100%%/brell\" screen watch\n"},
        {"a variable", "/opt/$HOME/brell", "ExecStart=\"/opt/$$HOME/brell\" screen watch\n"},
        {"quotes and backslashes", "/opt/\"x\\y\"/brell", "ExecStart=\"/opt/\\\"x\\\\y\\\"/brell\" screen watch\n"},
        {"a line break stays on its line", "/opt/a\nExecStartPre=/bin/rm/brell",
         "ExecStart=\"/opt/a\\nExecStartPre=/bin/rm/brell\" screen watch\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string unit = ScreenWatchService::unitText(c.program, {{"BRELL_MEMORY_DB", "/m/100% \"x\".sqlite"}});
        EXPECT_NE(unit.find("\n" + c.execLine), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nEnvironment=\"BRELL_MEMORY_DB=/m/100%% \\\"x\\\".sqlite\"\n"), std::string::npos);
        EXPECT_EQ(unit.find("\nExecStartPre"), std::string::npos);
        EXPECT_TRUE(ScreenWatchService::isOurs(unit));
    }
    EXPECT_FALSE(ScreenWatchService::isOurs("[Service]\nExecStart=/usr/bin/true\n"));
}

} // namespace
} // namespace brell
