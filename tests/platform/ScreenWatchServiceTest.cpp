// The screen watcher's systemd unit: what systemd would read out of its command line
// and environment lines, whatever the program's path and the values hold.
#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/ScreenWatchService.h"
#include "support/TestSupport.h"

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
        {"a dollar sign, which a program's path keeps as it is", "/opt/$HOME/brell",
         "ExecStart=\"/opt/$HOME/brell\" screen watch\n"},
        {"quotes and backslashes", "/opt/\"x\\y\"/brell", "ExecStart=\"/opt/\\\"x\\\\y\\\"/brell\" screen watch\n"},
        {"a line break stays on its line", "/opt/a\nExecStartPre=/bin/rm/brell",
         "ExecStart=\"/opt/a\\nExecStartPre=/bin/rm/brell\" screen watch\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string unit =
            ScreenWatchService::unitText(c.program, {{"BRELL_MEMORY_DB", "/m/100% \"x\" $HOME $$.sqlite"}});
        EXPECT_NE(unit.find("\n" + c.execLine), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nEnvironment=\"BRELL_MEMORY_DB=/m/100%% \\\"x\\\" $HOME $$.sqlite\"\n"),
                  std::string::npos)
            << "a dollar sign means nothing in an assignment: it is not doubled";
        EXPECT_EQ(unit.find("\nExecStartPre"), std::string::npos);
        EXPECT_TRUE(ScreenWatchService::isOurs(unit));
    }
    EXPECT_FALSE(ScreenWatchService::isOurs("[Service]\nExecStart=/usr/bin/true\n"));
    for (const char* program : {"/usr/bin/brell", "/home/a b/100%/$x/brell"}) {
        EXPECT_TRUE(ScreenWatchService::canStart(program)) << program;
    }
    for (const char* program : {"/opt/\"x\"/brell", "/opt/x\\y/brell", "/opt/a\nb/brell", "/opt/a\tb/brell"}) {
        EXPECT_FALSE(ScreenWatchService::canStart(program)) << program;
    }
}

// systemd's own reading of the unit, where systemd-analyze is installed: `verify` finds
// nothing wrong with a unit for a program in a folder named with a space, a percent
// sign and a dollar sign (it checks that the program it reads is there to run), and an
// assignment made deliberately invalid (its name prefixed with the %y specifier, the
// unit's own path) is shown back as systemd read it: the value exactly as given.
TEST(ScreenWatchServiceTest, SystemdReadsTheProgramAndTheValuesAsGiven) {
    const std::string analyze = "/usr/bin/systemd-analyze";
    if (!FileSystem::exists(analyze)) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    test::TempFolder temp;
    const std::string program = temp.file("bin 100% $HOME/brell");
    FileSystem::writeAtomically(program, "#!/bin/sh\n");
    FileSystem::setPermissions(program, 0700);
    const std::string value = "/m/a b/100% \"q\" back\\slash $HOME $$ ${X}.sqlite";
    const std::string unitFile = temp.file(ScreenWatchService::unitName);
    const std::string unit = ScreenWatchService::unitText(program, {{"BRELL_MEMORY_DB", value}});

    auto verify = [&](const std::string& text) {
        FileSystem::writeAtomically(unitFile, text);
        test::ProcessOptions options;
        options.args = {"verify", "--man=no", unitFile};
        options.setEnv = {{"SYSTEMD_LOG_COLOR", "0"}};
        return test::run(analyze, options);
    };
    test::ProcessResult clean = verify(unit);
    EXPECT_EQ(clean.err.find(unitFile), std::string::npos) << clean.err;
    EXPECT_EQ(clean.err.find("not executable"), std::string::npos) << clean.err;

    std::string marked = unit;
    marked.replace(marked.find("Environment=\""), 13, "Environment=\"%y");
    test::ProcessResult shown = verify(marked);
    const std::string said =
        "Invalid environment assignment, ignoring: " + unitFile + "BRELL_MEMORY_DB=" + value + "\n";
    EXPECT_NE(shown.err.find(said), std::string::npos) << shown.err;
}

} // namespace
} // namespace brell
