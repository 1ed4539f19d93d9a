// Reading BRELL's entry out of the assistants' files, classifying it, and repairing
// Claude Desktop's file with its backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BrellCore/integration/AssistantConfigPath.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

using AssistantConfigPath::jsonCommand;
using AssistantConfigPath::tomlCommand;

// The command is read only from a "[mcp_servers.brell]" table, and only up to the next header.
TEST(AssistantConfigPathTest, TomlCommandReadsOnlyOurTable) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> command;
    };
    // Rules shown by the cases. The header must be exact apart from surrounding whitespace. The
    // first "command" key wins. A key with no "=" is skipped. In double quotes, "\\" and "\"" are
    // unescaped and any other backslash is kept. Single quotes are literal. A bare value loses its
    // trailing "#" comment and is absent if nothing is left. An unclosed quote ends the search
    // with no result. An empty quoted value is an empty string, not absent.
    const Case cases[] = {
        {"double-quoted", "[mcp_servers.brell]\ncommand = \"/opt/brell/bin/brell\"\nargs = [\"--mcp\"]\n",
         "/opt/brell/bin/brell"},
        {"doubled backslashes become one", "[mcp_servers.brell]\ncommand = \"C:\\\\Tools\\\\BRELL\"\n",
         "C:\\Tools\\BRELL"},
        {"an escaped quote does not end the value", "[mcp_servers.brell]\ncommand = \"/a \\\"b\\\"/BRELL\"\n",
         "/a \"b\"/BRELL"},
        {"a lone backslash stays", "[mcp_servers.brell]\ncommand = \"/a\\b/BRELL\"\n", "/a\\b/BRELL"},
        {"single quotes are literal", "[mcp_servers.brell]\ncommand = '/x\\\\y/BRELL' # note\n", "/x\\\\y/BRELL"},
        {"bare value loses its comment", "[mcp_servers.brell]\ncommand = /usr/bin/brell # the app\n", "/usr/bin/brell"},
        {"bare value that is only a comment", "[mcp_servers.brell]\ncommand = # /usr/bin/brell\n", std::nullopt},
        {"indented, tabs and CRLF", "  [mcp_servers.brell]\r\n\tcommand\t=\t\"/b/BRELL\"\r\n", "/b/BRELL"},
        {"other table ignored", "[mcp_servers.other]\ncommand = \"/other\"\n", std::nullopt},
        {"other table before ours",
         "[mcp_servers.other]\ncommand = \"/other\"\n[mcp_servers.brell]\ncommand = "
         "\"/ours\"\n",
         "/ours"},
        {"a later header ends our table", "[mcp_servers.brell]\nargs = []\n[mcp_servers.x]\ncommand = \"/x\"\n",
         std::nullopt},
        {"header with inner spaces does not count", "[ mcp_servers.brell ]\ncommand = \"/x\"\n", std::nullopt},
        {"header with a comment does not count", "[mcp_servers.brell] # ours\ncommand = \"/x\"\n", std::nullopt},
        {"top level ignored", "command = \"/top\"\n", std::nullopt},
        {"commands is another key", "[mcp_servers.brell]\ncommands = \"/no\"\ncommand = \"/yes\"\n", "/yes"},
        {"no equals sign is skipped", "[mcp_servers.brell]\ncommand\ncommand = \"/yes\"\n", "/yes"},
        {"unclosed double quote stops at once", "[mcp_servers.brell]\ncommand = \"/no\ncommand = \"/yes\"\n",
         std::nullopt},
        {"unclosed single quote stops at once", "[mcp_servers.brell]\ncommand = '/no\ncommand = '/yes'\n",
         std::nullopt},
        {"first value wins", "[mcp_servers.brell]\ncommand = \"/first\"\ncommand = \"/second\"\n", "/first"},
        {"empty quoted value", "[mcp_servers.brell]\ncommand = \"\"\n", ""},
        {"empty text", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source literals escape twice, so "C:\\\\Tools" in the source is "C:\\Tools" in the
        // text and comes back as "C:\Tools".
        EXPECT_EQ(tomlCommand(c.text), c.command);
    }
}

// Follows the path mcpServers, then brell, then command.
TEST(AssistantConfigPathTest, JsonCommandFollowsOnePath) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string> command;
    };
    // Any step of the wrong JSON type, a top-level array, or text that is not JSON yields no
    // command rather than an error.
    const Case cases[] = {
        {"ours", R"({"mcpServers":{"brell":{"command":"/a/BRELL","args":["--mcp"]}}})", "/a/BRELL"},
        {"other servers beside", R"({"x":1,"mcpServers":{"o":{},"brell":{"command":"/a"}}})", "/a"},
        {"command not text", R"({"mcpServers":{"brell":{"command":["/a"]}}})", std::nullopt},
        {"brell not an object", R"({"mcpServers":{"brell":"/a"}})", std::nullopt},
        {"servers not an object", R"({"mcpServers":[]})", std::nullopt},
        {"list at the top", R"([{"mcpServers":{"brell":{"command":"/a"}}}])", std::nullopt},
        {"not JSON", "{mcpServers", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonCommand(c.json), c.command);
    }
}

TEST(AssistantConfigPathTest, StatusAndRecognition) {
    // In this stub, only "/elsewhere/BRELL" exists on disk.
    auto exists = [](const std::string& p) { return p == "/elsewhere/BRELL"; };
    const std::string current = "/Applications/BRELL.app/Contents/MacOS/BRELL";
    // A missing command and an empty one are treated alike.
    EXPECT_EQ(AssistantConfigPath::status(std::nullopt, current, exists), ConnectionPath::notFound());
    EXPECT_EQ(AssistantConfigPath::status("", current, exists), ConnectionPath::notFound());
    // Paths are compared after normalisation: the doubled slash and the "./" vanish, so this
    // matches the current path.
    EXPECT_EQ(AssistantConfigPath::status("/Applications//BRELL.app/./Contents/MacOS/BRELL", current, exists),
              ConnectionPath::current());
    // The second argument of stale records whether the old path still exists: false for "/gone",
    // true for "/elsewhere", according to the stub.
    EXPECT_EQ(AssistantConfigPath::status("/gone/BRELL", current, exists), ConnectionPath::stale("/gone/BRELL", false));
    EXPECT_EQ(AssistantConfigPath::status("/elsewhere/BRELL", current, exists),
              ConnectionPath::stale("/elsewhere/BRELL", true));
    EXPECT_TRUE(ConnectionPath::stale("/x", false).isStale());
    EXPECT_FALSE(ConnectionPath::current().isStale());

    // In the cases shown, a path counts as BRELL when its last component is exactly "BRELL";
    // "BRELL.sh" and "node" do not.
    EXPECT_TRUE(AssistantConfigPath::looksLikeBRELLBinary("/Applications/BRELL.app/Contents/MacOS/BRELL"));
    EXPECT_TRUE(AssistantConfigPath::looksLikeBRELLBinary("/opt/BRELL"));
    EXPECT_FALSE(AssistantConfigPath::looksLikeBRELLBinary("/usr/bin/node"));
    EXPECT_FALSE(AssistantConfigPath::looksLikeBRELLBinary("/opt/BRELL.sh"));
}

// Each test gets a fresh temporary folder. The config and its backup sit side by side in a
// "Claude" subfolder.
class ClaudeDesktopRepairTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::string config = folder.file("Claude/claude_desktop_config.json");
    std::string backup = folder.file("Claude/claude_desktop_config.before-brell.json");
    const std::string current = "/Applications/BRELL.app/Contents/MacOS/BRELL";

    void write(const std::string& text) { FileSystem::writeAtomically(config, text); }
    std::string read() { return FileSystem::read(config).value_or("<none>"); }
};

TEST_F(ClaudeDesktopRepairTest, RepairsOurEntryKeepsTheRestAndBacksUp) {
    const std::string before = R"({"theme":"dark","mcpServers":{"other":{"command":"/usr/bin/node","args":["s.js"]},)"
                               R"("brell":{"command":"/Volumes/BRELL/BRELL.app/Contents/MacOS/BRELL","args":["--mcp"],)"
                               R"("env":{"A":"1"}}},"zeta":[1,2]})";
    write(before);
    // Planning reports the same result a repair would, but leaves both the file and the backup
    // untouched.
    EXPECT_EQ(AssistantConfigPath::planClaudeDesktop(config, current),
              ManifestRepair::repaired("/Volumes/BRELL/BRELL.app/Contents/MacOS/BRELL"));
    EXPECT_EQ(read(), before) << "a plan writes nothing";
    EXPECT_FALSE(FileSystem::exists(backup));

    EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current),
              ManifestRepair::repaired("/Volumes/BRELL/BRELL.app/Contents/MacOS/BRELL"));
    // The backup holds the exact bytes from before the repair.
    EXPECT_EQ(FileSystem::read(backup), before);
    std::string after = read();
    // The new path must be written with plain slashes, not the "\/" escape JSON allows.
    EXPECT_NE(after.find("\"/Applications/BRELL.app/Contents/MacOS/BRELL\""), std::string::npos) << "no \\/ escapes";
    Json expected = Json::parse(before);
    expected["mcpServers"]["brell"]["command"] = current;
    // Compared as parsed JSON: only the command changed, while args, env, the other server and
    // "zeta" survive.
    EXPECT_EQ(Json::parse(after), expected);
    // The output is rewritten with sorted keys, so "mcpServers" comes before "theme" and "theme"
    // before "zeta".
    EXPECT_LT(after.find("\"mcpServers\""), after.find("\"theme\"")) << "keys sorted";
    EXPECT_LT(after.find("\"theme\""), after.find("\"zeta\""));

    // Repaired once, the next run finds it current and touches nothing.
    EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current), ManifestRepair::current());
    EXPECT_EQ(read(), after);
    EXPECT_EQ(FileSystem::read(backup), before);

    // The backup is overwritten by the next repair.
    write(R"({"mcpServers":{"brell":{"command":"/old/BRELL","args":["--mcp"]}}})");
    // A later repair reports the new stale path it replaced.
    EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current), ManifestRepair::repaired("/old/BRELL"));
    // The backup now holds the second file, replacing the first.
    EXPECT_EQ(FileSystem::read(backup), R"({"mcpServers":{"brell":{"command":"/old/BRELL","args":["--mcp"]}}})");
}

// None of these cases may change the file or create a backup.
TEST_F(ClaudeDesktopRepairTest, LeavesWhatIsNotOurs) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        ManifestRepair result;
    };
    // Unreadable JSON, a wrong type, or no brell entry counts as missing. A path equal after
    // normalisation counts as current. An entry that does not look like ours is foreign: another
    // program name, or args other than exactly one "--mcp".
    const Case cases[] = {
        {"absent", std::nullopt, ManifestRepair::missing()},
        {"not JSON", std::string("{"), ManifestRepair::missing()},
        {"a list at the top", std::string(R"([{"mcpServers":{"brell":{"command":"/x/BRELL","args":["--mcp"]}}}])"),
         ManifestRepair::missing()},
        {"no servers", std::string(R"({"theme":"dark"})"), ManifestRepair::missing()},
        {"no brell entry", std::string(R"({"mcpServers":{"x":{"command":"/x/BRELL"}}})"), ManifestRepair::missing()},
        {"command not text", std::string(R"({"mcpServers":{"brell":{"command":7}}})"), ManifestRepair::missing()},
        {"already current but for a doubled slash and a dot",
         std::string(R"({"mcpServers":{"brell":{"command":"/Applications//BRELL.app/./Contents/MacOS/BRELL",)"
                     R"("args":["--mcp"]}}})"),
         ManifestRepair::current()},
        {"another program", std::string(R"({"mcpServers":{"brell":{"command":"/usr/bin/node","args":["--mcp"]}}})"),
         ManifestRepair::foreign()},
        {"ours without args", std::string(R"({"mcpServers":{"brell":{"command":"/old/BRELL"}}})"),
         ManifestRepair::foreign()},
        {"ours with an extra argument",
         std::string(R"({"mcpServers":{"brell":{"command":"/old/BRELL","args":["--mcp","-v"]}}})"),
         ManifestRepair::foreign()},
        {"ours with args of another type",
         std::string(R"({"mcpServers":{"brell":{"command":"/old/BRELL","args":"--mcp"}}})"), ManifestRepair::foreign()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so the absent case really finds no file and no case sees the
        // one before it.
        FileSystem::remove(config);
        if (c.text) {
            write(*c.text);
        }
        EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current), c.result);
        // read returns an empty optional for a missing file, so the absent case must stay absent
        // and every other case must keep its bytes.
        EXPECT_EQ(FileSystem::read(config), c.text) << "left byte for byte";
        // A backup is made only when something is actually rewritten.
        EXPECT_FALSE(FileSystem::exists(backup));
    }
}

TEST_F(ClaudeDesktopRepairTest, AnExecutableOfTheRunningCopysNameIsOurs) {
    // The command-line build's executable is "brell": a moved one is repaired, an entry
    // naming another program is still left alone.
    write(R"({"mcpServers":{"brell":{"command":"/old/prefix/bin/brell","args":["--mcp"]}}})");
    // The running copy here ends in "brell", and the old command has the same name, so it counts
    // as ours and is repaired.
    EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, "/new/prefix/bin/brell"),
              ManifestRepair::repaired("/old/prefix/bin/brell"));
    EXPECT_EQ(jsonCommand(read()), "/new/prefix/bin/brell");
    write(R"({"mcpServers":{"brell":{"command":"/old/prefix/bin/python3","args":["--mcp"]}}})");
    // A different name, "python3", stays foreign even in a folder that looks like ours.
    EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, "/new/prefix/bin/brell"), ManifestRepair::foreign());
}

TEST_F(ClaudeDesktopRepairTest, EveryNumberKeepsItsText) {
    // Only layout and key order change: a number is written back as the user wrote it.
    const char* numbers[] = {
        "123456789012345678901234567890", "-98765432109876543210987654321", "1.50", "1e3", "2.0E-7", "0.1",
        "18446744073709551615",           "-9223372036854775808",           "-0.0", "7",
    };
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        // Each number appears both as an object value and as an array element.
        write(std::string(R"({"limits":{"n":)") + number + R"(,"list":[)" + number +
              R"(]},"mcpServers":{"brell":{"command":"/old/BRELL","args":["--mcp"]}}})");
        ASSERT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current), ManifestRepair::repaired("/old/BRELL"));
        std::string after = read();
        // The output is indented by two spaces per level. Members of "limits" sit at depth two, so
        // the elements of "list" sit at depth three: six spaces.
        EXPECT_NE(after.find(std::string("\"n\": ") + number + "\n"), std::string::npos) << after;
        EXPECT_NE(after.find(std::string("\"list\": [\n      ") + number + "\n"), std::string::npos) << after;
        // After rewriting the numbers, the command is still the new one.
        EXPECT_EQ(jsonCommand(after), current);
    }
}

TEST_F(ClaudeDesktopRepairTest, RepairsThroughALinkKeepingItAndTheFilesMode) {
    // The configuration lives in a dotfiles repository and the usual place holds a link.
    std::string dotfile = folder.file("dotfiles/claude_desktop_config.json");
    // The real file lives outside the usual place, with an explicit mode, so that the rewrite can
    // be checked against it.
    FileSystem::writeAtomically(dotfile, R"({"mcpServers":{"brell":{"command":"/old/BRELL","args":["--mcp"]}}})");
    FileSystem::setPermissions(dotfile, 0644);
    FileSystem::makeFolders(FileSystem::parentFolder(config));
    // The usual config path becomes a symbolic link to the dotfile.
    ASSERT_EQ(::symlink(dotfile.c_str(), config.c_str()), 0);
    ASSERT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current), ManifestRepair::repaired("/old/BRELL"));
    struct stat st {};
    // lstat examines the link itself rather than its target, so this checks that the link was not
    // replaced by a regular file.
    ASSERT_EQ(::lstat(config.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
    EXPECT_EQ(jsonCommand(*FileSystem::read(dotfile)), current) << "the dotfile holds the new entry";
    // The rewritten target keeps its 0644 mode.
    EXPECT_EQ(FileSystem::permissions(dotfile), 0644u);
    // Read through the link, the repaired entry is now current.
    EXPECT_EQ(AssistantConfigPath::repairClaudeDesktop(config, current), ManifestRepair::current());
}

TEST_F(ClaudeDesktopRepairTest, AWriteFailureIsReported) {
    // A file whose name leaves no room for the temporary sibling an atomic write needs:
    // readable, but it cannot be replaced (even by root).
    std::string longName = folder.file(std::string(240, 'c') + ".json");
    const std::string text = R"({"mcpServers":{"brell":{"command":"/old/BRELL","args":["--mcp"]}}})";
    // Written under a short name first, because writing straight to the long name would itself hit
    // the same limit.
    FileSystem::writeAtomically(folder.file("short.json"), text);
    FileSystem::move(folder.file("short.json"), longName);
    auto r = AssistantConfigPath::repairClaudeDesktop(longName, current);
    // debugText prints the whole result if the kind differs.
    ASSERT_EQ(r.kind, ManifestRepair::Kind::failed) << debugText(r);
    // The message starts with the failed step and ends with the system's error text.
    EXPECT_TRUE(r.text.starts_with("failed to create ")) << r.text;
    EXPECT_TRUE(r.text.ends_with(": File name too long")) << r.text;
    // A failed repair leaves the original bytes in place.
    EXPECT_EQ(FileSystem::read(longName), text);
}

} // namespace
} // namespace brell
