// brell shortcut, brell help and brell setup as a new user runs them, against a
// temporary home folder.
#include <functional>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// Runs the brell and brell-memory-host binaries as child processes against a fresh temporary home
// and checks their exit status, stdout and stderr for the shortcut, help and setup commands. The
// fixture builds the environment: SetUp makes an empty bin folder and a do-nothing login shell,
// env() points HOME, PATH, SHELL and every BRELL_* file into the home, and brell() clears
// variables that would leak in from the developer's session. Tests change state only by running
// commands, writing settings.json or dropping fake executables into the home, then read the effect
// through a later run, so the order of calls inside a test matters. The companion origin is the
// argument the memory host is started with.
const std::string companion = "chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/";

// Each test gets its own TempFolder, so nothing carries between tests; members initialise in
// declaration order, so home exists before bin is derived from it.
class HelpCommandsTest : public ::testing::Test {
protected:
    test::TempFolder home;
    // PATH names only this folder, so which browsers are "installed" is up to the test.
    std::string bin = home.file("bin");

    // bin must exist before the first run because PATH names it; the shell must be executable
    // (0700) to serve as SHELL, and a test may overwrite it with one that does run commands.
    void SetUp() override {
        FileSystem::makeFolders(bin);
        // A login shell that knows no programs, so where `claude` is found is up to the test too.
        FileSystem::writeAtomically(home.file("shell"), "#!/bin/sh\nexit 0\n");
        FileSystem::setPermissions(home.file("shell"), 0700);
    }

    // Redirects the memory database, board and settings into home, so no run reads or writes the
    // real user's files; every brell and memory-host run starts from this map.
    std::map<std::string, std::string> env() const {
        return {{"HOME", home.path()},
                {"PATH", bin},
                {"SHELL", home.file("shell")},
                {"BRELL_MEMORY_DB", home.file("Memory.sqlite")},
                {"BRELL_BOARD", home.file("board.json")},
                {"BRELL_SETTINGS", home.file("settings.json")},
                {"XDG_RUNTIME_DIR", home.path()}}; // no session bus, so no accessibility bus
    }

    // Entries in extra override the base environment, and each such key is also dropped from
    // unsetEnv, so for example ANTHROPIC_API_KEY passed in extra reaches the process instead of
    // being cleared.
    test::ProcessResult brell(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = env();
        // Cleared so that config paths, API keys, the mock AI switch and bus addresses from the
        // developer's own shell cannot change which settings, AI or accessibility bus brell finds.
        options.unsetEnv = {"XDG_CONFIG_HOME",          "XDG_DATA_HOME",     "BRELL_MOCK_AI",
                            "ANTHROPIC_API_KEY",        "OPENAI_API_KEY",    "BRELL_NO_ON_DEVICE",
                            "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};
        for (const auto& [key, value] : extra) {
            options.setEnv[key] = value;
            // std::erase removes every occurrence, so a variable given in extra is never also
            // listed for removal.
            std::erase(options.unsetEnv, key);
        }
        return test::run(test::binary("brell"), options);
    }

    // PATH names only bin, so this do-nothing executable is what the tests use to make Chrome
    // appear installed; setup then names Google Chrome as the browser to link.
    void installChrome() {
        FileSystem::writeAtomically(bin + "/google-chrome", "#!/bin/sh\nexit 0\n");
        FileSystem::setPermissions(bin + "/google-chrome", 0700);
    }

    // Sends one framed hello with the companion origin and the same environment, so the host
    // records into the same home; afterwards the setup summary reports the companion as connected.
    // An ASSERT here only returns from this helper, not from the calling test.
    void companionSaysHello() {
        test::ProcessOptions options;
        options.args = {companion};
        options.input = test::frame(R"({"version":1,"type":"hello","requestId":"r1"})");
        options.setEnv = env();
        auto r = test::run(test::binary("brell-memory-host"), options);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }

    // Falls back to "{}" when settings.json does not exist, so checks on a fresh home read an
    // empty object instead of failing to parse.
    Json settings() const { return Json::parse(FileSystem::read(home.file("settings.json")).value_or("{}")); }
};

// Acceptable shortcuts, with or without a warning, exit 0 and print on stdout; rejected ones exit
// 1 and print on stderr after "brell: ". Glyphs, dashes, words and plus signs are all accepted and
// printed back in ⌃⌥⇧⌘ order, so ⌘⇧S comes out as ⇧⌘S. Without --for the action checked is Save
// Selection.
TEST_F(HelpCommandsTest, ShortcutCheckGivesTheVerdictAndItsSentence) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;
        std::string err;
    } cases[] = {
        {{"shortcut", "check", "\u2303\u2325\u2318S"},
         0,
         "\u2303\u2325\u2318S (Control Option Command S) is acceptable for Save Selection.\n",
         ""},
        {{"shortcut", "check", "Ctrl-Option-Space", "--for", "visualMode"},
         1,
         "",
         "brell: \u2303\u2325Space is rejected for Visual Mode: macOS uses \u2303\u2325Space to switch input "
         "sources.\n"},
        {{"shortcut", "check", "control option command space", "--for", "visualMode"},
         0,
         "\u2303\u2325\u2318Space (Control Option Command Space) is acceptable for Visual Mode.\n",
         ""},
        {{"shortcut", "check", "cmd+shift+x"},
         0,
         "\u21E7\u2318X (Shift Command X) is acceptable for Save Selection, with a warning.\nMany apps use "
         "\u21E7\u2318 "
         "shortcuts. If \u21E7\u2318X stops working somewhere, pick a \u2303\u2325\u2318 one.\n",
         ""},
        {{"shortcut", "check", "\u2318Space"},
         1,
         "",
         "brell: \u2318Space is rejected for Save Selection: macOS uses \u2318Space for Spotlight.\n"},
        {{"shortcut", "check", "\u2318\u21E7S"},
         0,
         "\u21E7\u2318S (Shift Command S) is acceptable for Save Selection, with a warning.\nMany apps use "
         "\u21E7\u2318 "
         "shortcuts. If \u21E7\u2318S stops working somewhere, pick a \u2303\u2325\u2318 one.\n",
         ""},
        // The other action's current shortcut (its default here).
        {{"shortcut", "check", "ctrl+opt+cmd+v"},
         1,
         "",
         "brell: \u2303\u2325\u2318V is rejected for Save Selection: \u2303\u2325\u2318V is already the Visual Mode "
         "shortcut.\n"},
        {{"shortcut", "check", "cmd+shift"},
         1,
         "",
         "brell: \u2318Key 56 is rejected for Save Selection: BRELL can't use that key. Try a letter, number or "
         "F-key.\n"},
    };
    for (const auto& c : cases) {
        // Every case has at least three arguments, so the shortcut text labels each failure.
        SCOPED_TRACE(c.args[2]);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, c.exit);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// Exit 2 marks a usage error: an unknown key name, an unknown --for action or a missing shortcut.
// With --json the verdict goes to stdout as an object, and a rejected verdict still exits 1.
TEST_F(HelpCommandsTest, ShortcutCheckUsageErrorsAndJson) {
    auto r = brell({"shortcut", "check", "cmd+blah"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // Searched rather than matched whole, so only this sentence of the error is fixed.
    EXPECT_NE(r.err.find("\u201c"
                         "blah\u201d is not a key BRELL knows; write it like \u2303\u2325\u2318S, cmd+shift+s or "
                         "ctrl-option-space."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(brell({"shortcut", "check", "cmd+k", "--for", "saving"}).exitStatus, 2);
    EXPECT_EQ(brell({"shortcut", "check"}).exitStatus, 2);

    r = brell({"shortcut", "check", "\u2325\u2318i", "--json"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out), Json::parse(R"({"action":"fileSelection","shortcut":"⌥⌘I","spoken":"Option Command I",
        "storage":"34:2304","verdict":"warning",
        "message":"⌥⌘I opens developer tools in Chrome and Safari, and inspectors in many apps. BRELL would take it over."})"));
    r = brell({"shortcut", "check", "cmd+q", "--json"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(Json::parse(r.out)["verdict"], "rejected");
    EXPECT_EQ(Json::parse(r.out)["message"], "Every app uses \u2318Q (Quit, Close, Hide, Minimize).");
}

// The legacy hotKey value is turned into a shortcut.fileSelection entry on the first run, and
// unrelated keys such as "other" survive the rewrite.
TEST_F(HelpCommandsTest, ShortcutsComeFromTheSettingsAndTheLegacyPresetIsCarriedOverOnce) {
    FileSystem::writeAtomically(home.file("settings.json"),
                                R"({"hotKey":"optionSpace","shortcut.visualMode":"none","other":1})");
    auto r = brell({"shortcut", "list"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Columns are padded to the longest action name, so the spacing is part of the expected text.
    EXPECT_NE(r.out.find("Save Selection  \u2325Space  Saves the selected text"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Visual Mode     off"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Edit menu:\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Ask BRELL\u2026                \u2318K\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Help menu:\n  Keyboard Shortcuts        \u2318/\n"), std::string::npos) << r.out;
    Json s = settings();
    EXPECT_EQ(s["shortcut.fileSelection"], "49:2048");
    EXPECT_EQ(s["other"], 1);

    // With visual mode off, its old default is free for saving.
    r = brell({"shortcut", "check", "\u2303\u2325\u2318V"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // And saving's shortcut is taken for visual mode.
    r = brell({"shortcut", "check", "opt+space", "--for", "visualMode"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "brell: \u2325Space is rejected for Visual Mode: \u2325Space is already the Save Selection "
                     "shortcut.\n");

    // global lists Save Selection first and Visual Mode second; a switched-off shortcut has a null
    // shortcut and storage "none", and commands holds the 26 menu entries.
    Json list = Json::parse(brell({"shortcut", "list", "--json"}).out);
    EXPECT_EQ(list["global"][0]["shortcut"], "\u2325Space");
    EXPECT_EQ(list["global"][1]["shortcut"], nullptr);
    EXPECT_EQ(list["global"][1]["storage"], "none");
    EXPECT_EQ(list["commands"].size(), 26u);
}

// help with no words prints every entry; search words match regardless of case, a search with no
// match still exits 0, and --markdown and --json are compared with stored fixtures.
TEST_F(HelpCommandsTest, HelpListsSearchesAndExports) {
    auto all = brell({"help"});
    ASSERT_EQ(all.exitStatus, 0) << all.err;
    for (const char* expected :
         {"BRELL: Tips & FAQ\n", "\nWhen to use BRELL \u2014 Situations where BRELL saves you time, and what to do.\n",
          "\nTips \u2014 Small things worth knowing.\n", "  There's a purple dot in the menu bar.\n",
          "    \u2192 Open Sources & Privacy\n"}) {
        EXPECT_NE(all.out.find(expected), std::string::npos) << expected;
    }
    // Characters, not bytes, are counted, because the arrows, dashes and quotes are multibyte in
    // UTF-8.
    for (const auto& line : Text::split(all.out, '\n')) {
        EXPECT_LE(Text::characterCount(line), 80u) << line;
    }

    auto found = brell({"help", "purple", "DOT"});
    ASSERT_EQ(found.exitStatus, 0);
    // rfind at position 0 checks that the output starts with the matching entry, and its section
    // follows in parentheses.
    EXPECT_EQ(found.out.rfind("  There's a purple dot in the menu bar.\n    macOS shows it", 0), 0u) << found.out;
    EXPECT_NE(found.out.find("    (Troubleshooting)\n"), std::string::npos);

    auto none = brell({"help", "zebra"});
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_EQ(none.out, "No help entry matches \u201czebra\u201d. Try fewer words, or run brell help to see every "
                        "entry.\n");

    EXPECT_EQ(brell({"help", "--markdown"}).out, test::fixture("help/help-default.md"));
    // The JSON output carries one trailing newline that the fixture does not.
    EXPECT_EQ(brell({"help", "--json"}).out, test::fixture("help/help-default.json") + "\n");
    // The two output formats cannot be combined, and --json cannot be used with search words; both
    // are usage errors.
    EXPECT_EQ(brell({"help", "--markdown", "--json"}).exitStatus, 2);
    EXPECT_EQ(brell({"help", "--json", "pause"}).exitStatus, 2);

    // CLI11's own usage stays on --help.
    auto usage = brell({"help", "--help"});
    EXPECT_EQ(usage.exitStatus, 0);
    EXPECT_NE(usage.out.find("--markdown"), std::string::npos);
    EXPECT_EQ(usage.out.find("Tips & FAQ\n\n"), std::string::npos);

    // The user's own shortcut is the one the answers name.
    FileSystem::writeAtomically(home.file("settings.json"), R"({"shortcut.fileSelection":"1:2304"})");
    // The answer is expected to name the shortcut stored in settings and never the default ⌃⌥⌘S.
    auto pause = brell({"help", "pause", "memory"});
    EXPECT_NE(pause.out.find("stays. \u2325\u2318S still"), std::string::npos) << pause.out;
    EXPECT_EQ(pause.out.find("\u2303\u2325\u2318S"), std::string::npos) << pause.out;
}

// The summary always prints five lines in this order: memory, what is kept, browser and companion,
// screen memory, AI, each prefixed by an on or off column padded to the same width.
TEST_F(HelpCommandsTest, SetupSummaryOnAFreshHomeThenAfterMemoryOnAndInstall) {
    auto r = brell({"setup", "--summary"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "  off  Memory is off.\n"
                     "  off  Keeps no videos or articles yet.\n"
                     "  off  No browser for the companion was found.\n"
                     "  off  Screen memory is off (optional).\n"
                     "  off  No AI found. Search still works without it.\n");
    EXPECT_FALSE(FileSystem::exists(home.file("settings.json"))); // --summary remembers nothing

    // Each ASSERT stops the test here, since every later summary depends on the state these
    // commands write.
    ASSERT_EQ(brell({"memory", "on"}).exitStatus, 0);
    ASSERT_EQ(brell({"memory", "youtube", "on"}).exitStatus, 0);
    installChrome(); // Chrome first: brell install links the browsers that are there
    ASSERT_EQ(brell({"install"}).exitStatus, 0);
    r = brell({"setup", "--summary"});
    EXPECT_EQ(r.out, "  on   Memory is on.\n"
                     "  on   Keeps YouTube videos; no site approved for articles.\n"
                     "  off  Browsers are linked; the companion extension isn't loaded yet.\n"
                     "  off  Screen memory is off (optional).\n"
                     "  off  No AI found. Search still works without it.\n");

    // After the hello, memory is paused and screen memory switched on, so the next summary shows
    // three lines changing state and one changing wording.
    companionSaysHello();
    ASSERT_EQ(brell({"memory", "pause"}).exitStatus, 0);
    ASSERT_EQ(brell({"screen", "on"}).exitStatus, 0);
    // Replacing settings.json with only aiProvider leaves the memory and screen states intact, as
    // the expected summary shows.
    FileSystem::writeAtomically(home.file("settings.json"), R"({"aiProvider":"anthropic"})");
    // The key is passed through extra, so it survives the unsetEnv list.
    r = brell({"setup", "--summary"}, {{"ANTHROPIC_API_KEY", "sk-ant"}});
    EXPECT_EQ(r.out, "  off  Memory is on but paused.\n"
                     "  on   Keeps YouTube videos; no site approved for articles.\n"
                     "  on   The companion is connected.\n"
                     "  off  Screen memory is on, but the desktop's accessibility bus cannot be reached.\n"
                     "  on   AI is set up.\n");
}

// Each case rewrites settings.json and removes both fake claude files first, so no case depends on
// the one before. A runnable claude in either place wins even when a cloud provider with its key
// is chosen; an empty key, the other provider's key, aiProvider "off", the mock switch and the
// on-device choice all count as no AI.
TEST_F(HelpCommandsTest, SetupFindsTheAIThisComputerHas) {
    const std::string noAI = "  off  No AI found. Search still works without it.\n";
    const std::string claudeFound = "  on   AI: Claude Code, found on this computer.\n";
    const std::string setUp = "  on   AI is set up.\n";
    enum class Claude { none, onPath, inHome, inHomeNotExecutable };
    struct Case {
        const char* name;
        const char* settings;
        std::map<std::string, std::string> env;
        Claude claude;
        std::string line;
    } cases[] = {
        {"nothing chosen, nothing found", "{}", {}, Claude::none, noAI},
        {"a cloud provider chosen without its key", R"({"aiProvider":"openai"})", {}, Claude::none, noAI},
        {"an empty key", R"({"aiProvider":"openai"})", {{"OPENAI_API_KEY", ""}}, Claude::none, noAI},
        {"the other provider's key", R"({"aiProvider":"openai"})", {{"ANTHROPIC_API_KEY", "k"}}, Claude::none, noAI},
        {"a cloud provider with its key", R"({"aiProvider":"openai"})", {{"OPENAI_API_KEY", "k"}}, Claude::none, setUp},
        {"a key but AI off", R"({"aiProvider":"off"})", {{"OPENAI_API_KEY", "k"}}, Claude::none, noAI},
        {"a mock is no AI", R"({"aiProvider":"anthropic"})", {{"BRELL_MOCK_AI", "1"}}, Claude::none, noAI},
        {"no on-device model here", R"({"aiProvider":"apple"})", {}, Claude::none, noAI},
        {"claudeCode chosen but not installed", R"({"aiProvider":"claudeCode"})", {}, Claude::none, noAI},
        {"claude on the login shell's PATH", "{}", {}, Claude::onPath, claudeFound},
        {"claude where its installer puts it", "{}", {}, Claude::inHome, claudeFound},
        {"claude found and chosen", R"({"aiProvider":"claudeCode"})", {}, Claude::inHome, claudeFound},
        {"claude found, a key chosen too",
         R"({"aiProvider":"openai"})",
         {{"OPENAI_API_KEY", "k"}},
         Claude::inHome,
         claudeFound},
        {"a claude that cannot be run", R"({"aiProvider":"claudeCode"})", {}, Claude::inHomeNotExecutable, noAI},
    };
    // This login shell runs its command with the PATH it was given, which names only `bin`.
    FileSystem::writeAtomically(home.file("shell"), "#!/bin/sh\nexec /bin/sh -c \"$2\"\n");
    // The shell must stay executable, because the claude-on-PATH case is found only by running it.
    FileSystem::setPermissions(home.file("shell"), 0700);
    const std::string onPath = bin + "/claude";
    const std::string inHome = home.file(".local/bin/claude");
    FileSystem::makeFolders(home.file(".local/bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both locations are cleared in every case, so an earlier case's file never makes claude
        // look found.
        FileSystem::remove(onPath);
        FileSystem::remove(inHome);
        if (c.claude != Claude::none) {
            const std::string& path = c.claude == Claude::onPath ? onPath : inHome;
            FileSystem::writeAtomically(path, "#!/bin/sh\nexit 0\n");
            // 0600 leaves the file present but not executable, which the last case expects to
            // count as no AI.
            FileSystem::setPermissions(path, c.claude == Claude::inHomeNotExecutable ? 0600 : 0700);
        }
        FileSystem::writeAtomically(home.file("settings.json"), c.settings);
        auto r = brell({"setup", "--summary"}, c.env);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // The AI line is the last summary line, so only the end of the output is compared.
        EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    }
}

// On Linux each step is checked, not counted: running setup again never moves it on,
// doing the step does; and no step speaks of the desktop application's gestures.
TEST_F(HelpCommandsTest, SetupAdvancesOnlyWhenAStepIsDone) {
    // doIt changes state, then setup must begin with heading and contain next. The last two steps
    // share a heading: switching screen memory on does not pass step 5 while the accessibility bus
    // cannot be reached, and only the hint changes.
    struct Step {
        std::function<void()> doIt;
        const char* heading;
        const char* next;
    } steps[] = {
        {[] {}, "BRELL setup, step 1 of 7: Switch memory on\n", "Switch memory on with: brell memory on\n"},
        {[&] {
             // An ASSERT inside the lambda only leaves the lambda; the failure is recorded and the
             // loop goes on.
             ASSERT_EQ(brell({"memory", "on"}).exitStatus, 0);
         },
         "BRELL setup, step 2 of 7: Choose what memory keeps\n",
         "brell memory youtube on; and the articles of a site you read with: brell origins approve URL\n"},
        {[&] {
             ASSERT_EQ(brell({"origins", "approve", "https://rivers.example"}).exitStatus, 0);
         },
         "BRELL setup, step 3 of 7: Link your browsers\n", "Link Google Chrome to BRELL with: brell install\n"},
        {[&] { ASSERT_EQ(brell({"install"}).exitStatus, 0); },
         "BRELL setup, step 4 of 7: Load the companion in your browser\n", "chrome://extensions"},
        {[&] { companionSaysHello(); }, "BRELL setup, step 5 of 7: Keep the window in front\n",
         "Switch it on with: brell screen on\n"},
        {[&] {
             ASSERT_EQ(brell({"screen", "on"}).exitStatus, 0);
         },
         "BRELL setup, step 5 of 7: Keep the window in front\n", "accessibility bus cannot be reached"},
    };
    // Chrome is present before the first step, so step 3 names Google Chrome as the browser to
    // link.
    installChrome();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.heading);
        step.doIt();
        for (int run = 0; run < 2; ++run) { // looking twice moves nothing on
            auto r = brell({"setup"});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            // rfind at position 0 checks that the heading is the very start of the output.
            EXPECT_EQ(r.out.rfind(step.heading, 0), 0u) << r.out;
            EXPECT_NE(r.out.find(step.next), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\nSummary:\n"), std::string::npos);
            // None of these glyphs or desktop-only words may appear in any Linux setup output.
            for (const char* desktop : {"\u2318", "\u2325", "\u2303", "System Settings", "Accessibility permission",
                                        "Screen Recording", "Mac", "Add BRELL to Chrome", "macOS"}) {
                EXPECT_EQ(r.out.find(desktop), std::string::npos) << desktop << " in:\n" << r.out;
            }
            // The next hint from --json must appear as a whole line of the plain output, so both
            // formats give the same advice.
            Json j = Json::parse(brell({"setup", "--json"}).out);
            EXPECT_NE(r.out.find("\n" + j["next"].get<std::string>() + "\n"), std::string::npos) << j.dump();
        }
    }
    // Twelve plain setup runs and twelve --json runs have passed by here, and none of them may
    // have written a counter to settings.
    EXPECT_FALSE(settings().contains("onboardingSeen")) << "nothing is counted";
}

} // namespace
} // namespace brell
