// The command line as a Linux terminal user meets it: groups that say where they stand,
// suggestions for mistyped options, one shape for every --json answer, completion
// scripts each shell accepts and completes with, the manual page, colour and the pager
// only where a person reads them.
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// The demo transcript every import in these tests reads, found from the test-data folder the build
// passes in as BRELL_TEST_DATA.
const std::string lecture = std::string(BRELL_TEST_DATA) + "/../../demo/lecture.vtt";

// gtest builds a fresh fixture for each TEST_F, so each test starts with its own home. Every brell
// run and scratch file below goes through that home.
class CommandLineFaceTest : public ::testing::Test {
protected:
    test::AppHome home;

    // A non-zero exit is recorded as a non-fatal failure naming the command and its stderr. Stdout
    // is still returned, so the caller's own checks also run and report.
    std::string ok(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
        auto r = home.brell(args, "", extra);
        EXPECT_EQ(r.exitStatus, 0) << "brell " << Text::join(args, " ") << ": " << r.err;
        return r.out;
    }

    // Later tests depend on these exact values: searches for "storm" and "surge" match this
    // transcript, and `seen` asks about this same video address.
    void importLecture() {
        ok({"import", "transcript", lecture, "--video", "https://www.youtube.com/watch?v=floodDemo01", "--title",
            "Storm surges"});
    }

    // Runs `command` (a shell line) under a pseudo-terminal of `rows` lines, as a person
    // at a terminal would, and returns what the terminal received.
    std::string onTerminal(const std::string& command, const std::map<std::string, std::string>& extra = {},
                           int rows = 40) {
        // Runs the command through the util-linux `script` program so brell's stdout is a real
        // terminal rather than a pipe.
        test::ProcessOptions options;
        // -q drops script's banner, -e hands back the command's own exit status, and -c runs the
        // shell line. The typescript goes to /dev/null, so only the copy on stdout is kept. stty
        // sets the height that paging decisions read, and the width is wide enough that lines do
        // not wrap.
        options.args = {"-qec", "stty rows " + std::to_string(rows) + " cols 200; " + command, "/dev/null"};
        options.setEnv = home.env(extra);
        // The built brell comes first on PATH, so the bare word "brell" in the command resolves to
        // the binary under test.
        options.setEnv["PATH"] = FileSystem::parentFolder(test::binary("brell")) + ":/usr/bin:/bin";
        auto r = test::run("/usr/bin/script", options);
        // With a pipeline such as "brell … | cat", this is the last command's status, not brell's.
        EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        return r.out;
    }
};

// Running a group word with no subcommand runs that group's default subcommand and prints its
// state.
TEST_F(CommandLineFaceTest, AGroupAloneSaysWhereItStands) {
    struct Case {
        std::string group;
        std::string says;
    } cases[] = {
        {"memory", "Memory: "},
        {"board", "board"},
        {"share", "AI assistants"},
        {"ai", "AI provider: "},
        {"screen", "Screen memory is off."},
        {"origins", "No approved origins"},
        {"visual", ""},
        {"shortcut", ""},
        {"sources", ""},
        {"brells", ""},
        {"import", "Usage:"},
        {"task", "Usage:"},
        {"insights", "Usage:"},
    };
    // An empty `says` always matches at position 0. For visual, shortcut, sources and brells, only
    // a clean exit and silent stderr are checked.
    for (const auto& c : cases) {
        auto r = home.brell({c.group});
        EXPECT_EQ(r.exitStatus, 0) << c.group << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.group;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.group << " said:\n" << r.out;
    }
    // Options of the default subcommand pass on to it.
    EXPECT_NO_THROW((void)Json::parse(ok({"memory", "--json"})));
    EXPECT_NO_THROW((void)Json::parse(ok({"screen", "--json"})));
    // A word that names no subcommand is still refused with the nearest one.
    auto typo = home.brell({"memory", "statsu"});
    // Exit status 2 marks a usage error, apart from the 1 that other failures use.
    EXPECT_EQ(typo.exitStatus, 2);
    EXPECT_NE(typo.err.find("did you mean status?"), std::string::npos) << typo.err;
    // Help asked of a group is still its help.
    EXPECT_NE(ok({"memory", "--help"}).find("Subcommands:"), std::string::npos);
}

TEST_F(CommandLineFaceTest, AMistypedOptionGetsTheNearestOne) {
    // Only the first case pins the whole message, curly quotes and final newline included; the
    // others match a fragment. "--jsno=1" shows that a value after '=' is not part of the name
    // being matched. "--frobnicate" is near no option, so it gets a pointer to --help instead of a
    // suggestion.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"search", "storm", "--jsn"},
         "brell: \u201c--jsn\u201d is not an option of brell search; did you mean --json?\n"},
        {{"board", "list", "--lan", "notes"}, "did you mean --lane?"},
        {{"memory", "status", "--jsno=1"}, "did you mean --json?"},
        {{"search", "storm", "--frobnicate"}, "see them with: brell search --help"},
    };
    for (const auto& c : cases) {
        auto r = home.brell(c.args);
        EXPECT_EQ(r.exitStatus, 2) << Text::join(c.args, " ");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << Text::join(c.args, " ") << ": " << r.err;
    }
}

TEST_F(CommandLineFaceTest, EveryJsonAnswerHasOneShape) {
    importLecture();
    ok({"memory", "on"});
    // The keyword list has spaces around its commas and a trailing comma, to test how it is split.
    ok({"brells", "add", "Floods", "--keywords", "surge, tide ,"});
    Json status = Json::parse(ok({"memory", "status", "--json"}));
    // The status JSON carries its schema version at the top; doctor nests the same field under
    // "memory".
    EXPECT_TRUE(status["schemaVersion"].is_number_integer()) << status.dump();
    Json doctor = Json::parse(ok({"doctor", "--json"}));
    EXPECT_TRUE(doctor["memory"]["schemaVersion"].is_number_integer()) << doctor.dump();
    Json brells = Json::parse(ok({"brells", "list", "--json"}));
    // "surge, tide ," is split on commas, each piece is trimmed, and the empty last piece is
    // dropped, leaving exactly two keywords.
    EXPECT_EQ(brells[0]["keywords"], Json::array({"surge", "tide"}));

    // No task has been set, so there is nothing to suggest from. The answer says why in "reason"
    // and points to `brell task set` in its message.
    Json next = Json::parse(ok({"insights", "next", "Floods", "--json"}));
    EXPECT_TRUE(next["suggestion"].is_null());
    EXPECT_EQ(next["reason"], "no_context");
    EXPECT_NE(next["message"].get<std::string>().find("brell task set"), std::string::npos);

    Json brief = Json::parse(ok({"brief", "storm", "surge", "--json"}));
    // ASSERT rather than EXPECT: with an empty array, the loop below would pass without checking
    // anything.
    ASSERT_TRUE(brief["passages"].is_array() && !brief["passages"].empty()) << brief.dump();
    for (const auto& passage : brief["passages"]) {
        EXPECT_TRUE(passage.contains("exposure") && passage.contains("exposureLabel")) << passage.dump();
        EXPECT_TRUE(passage["cueMs"].is_number_integer()) << passage.dump();
    }
    // The two query words come back together as the phrase in the Markdown rendering.
    EXPECT_NE(brief["markdown"].get<std::string>().find("storm surge"), std::string::npos);

    // Every switch, shown or set, answers in JSON under the name the status JSON uses.
    struct Switch {
        std::vector<std::string> args;
        std::string key;
        Json value;
    } switches[] = {
        {{"memory", "youtube", "--json"}, "youtube", false},
        {{"memory", "youtube", "on", "--json"}, "youtube", true},
        {{"memory", "retention", "--json"}, "retentionDays", 30},
        {{"memory", "retention", "90", "--json"}, "retentionDays", 90},
        {{"insights", "proactive", "off", "--json"}, "proactive", false},
        {{"insights", "allow-ai", "--json"}, "providerConsent", false},
        {{"share", "memory", "on", "--json"}, "setting", "shareMemory"},
        {{"share", "screen", "--json"}, "setting", "shareScreen"},
        {{"share", "lane", "notes", "--json"}, "lane", "notes"},
    };
    for (const auto& c : switches) {
        Json answer = Json::parse(ok(c.args));
        EXPECT_EQ(answer[c.key], c.value) << Text::join(c.args, " ") << ": " << answer.dump();
        // Share answers carry both booleans, "on" and "sharing", beside their setting or lane.
        if (c.args[0] == "share") {
            EXPECT_TRUE(answer["on"].is_boolean() && answer["sharing"].is_boolean()) << answer.dump();
        }
    }
    // Reading the shareMemory switch with no value returns the state the "share memory on" case
    // above set, so this line relies on the table having run.
    EXPECT_TRUE(Json::parse(ok({"share", "memory", "--json"}))["on"].get<bool>());
    // Setting retention also reports what the new limit removed, with the count of removed sources
    // as an integer.
    EXPECT_TRUE(Json::parse(ok({"memory", "retention", "90", "--json"}))["removed"]["sources"].is_number_integer());

    // connect answers per assistant; --print keeps to the entries and installs nothing.
    Json assistants = Json::parse(ok({"connect", "--json"}));
    // One entry per assistant, four in all. Each has an entry and a status string, and a "skill"
    // key even when its value is null.
    ASSERT_TRUE(assistants.is_array() && assistants.size() == 4) << assistants.dump();
    for (const auto& each : assistants) {
        EXPECT_TRUE(each["entry"].is_string() && each["status"].is_string() && each.contains("skill")) << each.dump();
    }
    Json printed = Json::parse(ok({"connect", "codex", "--print", "--json"}));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0]["id"], "codex");
    // --print only shows the entry, so it reports no install status.
    EXPECT_FALSE(printed[0].contains("status"));

    // The connector names the version brell --version names.
    std::string version = ok({"--version"});
    // The MCP initialize request is written to stdin as a single newline-terminated JSON-RPC line.
    auto init = test::brell({"--mcp"}, home.env(),
                            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                            R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
                            "\n");
    // The reply to the first request is the first line of output.
    Json reply = Json::parse(init.out.substr(0, init.out.find('\n')));
    std::string served = reply["result"]["serverInfo"]["version"];
    // The trailing space keeps a shorter version from matching inside a longer one. For example, a
    // served "1.2" would otherwise be found inside "Version 1.2.3".
    EXPECT_NE(version.find("Version " + served + " "), std::string::npos) << version << " vs " << served;
}

TEST_F(CommandLineFaceTest, SeenSpeaksInTimesAndLocalDates) {
    importLecture();
    auto r = home.brell({"seen", "https://www.youtube.com/watch?v=floodDemo01"});
    // A "Z" at the end of a line would be a UTC timestamp printed as stored, instead of a local
    // date.
    EXPECT_EQ(r.out.find("Z\n"), std::string::npos) << r.out;
    // " s," would be a bare count of seconds, instead of a time of day.
    EXPECT_EQ(r.out.find(" s,"), std::string::npos) << r.out;
}

TEST_F(CommandLineFaceTest, CompletionScriptsParseAndComplete) {
    importLecture();
    // Adds exactly one card; the card-completion check at the end counts on there being one.
    ok({"board", "add-quote", "--text", "Storm surges ride on spring tides.", "--url", "https://rivers.example/a"});
    const std::string bin = FileSystem::parentFolder(test::binary("brell"));
    struct Shell {
        std::string name;
        std::string program;
        std::vector<std::string> check;
    } shells[] = {
        {"bash", "/bin/bash", {"-n"}},
        {"zsh", "/usr/bin/zsh", {"-n"}},
        {"fish", "/usr/bin/fish", {"--no-execute"}},
    };
    for (const auto& shell : shells) {
        if (!FileSystem::exists(shell.program)) {
            continue; // that shell is not installed here
        }
        // The bash file written here is reused by the Tab cases below.
        const std::string script = home.file("completion." + shell.name);
        FileSystem::writeAtomically(script, ok({"completion", shell.name}));
        test::ProcessOptions options;
        options.args = shell.check;
        options.args.push_back(script);
        auto r = test::run(shell.program, options);
        EXPECT_EQ(r.exitStatus, 0) << shell.name << ": " << r.err;
    }

    // Bash completes as a person presses Tab: the words so far, then what it offers.
    struct Case {
        std::string line; // the words typed, the last one being completed
        std::vector<std::string> offered;
        std::vector<std::string> notOffered;
    } cases[] = {
        {"brell boa", {"board"}, {"memory"}},
        {"brell board mo", {"move"}, {"board"}},
        {"brell search --js", {"--json"}, {}},
        {"brell ai use ", {"off", "claudeCode", "anthropic", "openai"}, {"status"}},
        {"brell board move ", {}, {"list"}},
        {"brell completion ", {"bash", "zsh", "fish"}, {}},
        {"brell memory retention ", {"7", "30", "90", "forever"}, {}},
        {"brell board add-quote --text ", {}, {"--url"}},
    };
    // This is the bash file the loop above wrote, so these cases also need /bin/bash.
    const std::string script = home.file("completion.bash");
    for (const auto& c : cases) {
        test::ProcessOptions options;
        // Splits LINE into COMP_WORDS as bash would. A trailing space appends an empty word, so
        // the next word is the one completed: "brell ai use " gives (brell ai use '') with
        // COMP_CWORD=3. Then _brell runs and COMPREPLY is printed one entry per line.
        options.args = {"-c", "source " + script +
                                  "; read -ra COMP_WORDS <<<\"$LINE\"; "
                                  "[[ $LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                  "_brell; printf '%s\\n' \"${COMPREPLY[@]}\""};
        // The built brell is on PATH so that completions listed by brell itself, such as card ids,
        // come from the binary under test.
        options.setEnv = home.env({{"LINE", c.line}, {"PATH", bin + ":/usr/bin:/bin"}});
        auto r = test::run("/bin/bash", options);
        ASSERT_EQ(r.exitStatus, 0) << c.line << ": " << r.err;
        auto offered = Text::split(r.out, '\n');
        for (const auto& word : c.offered) {
            EXPECT_NE(std::find(offered.begin(), offered.end(), word), offered.end())
                << "\"" << c.line << "\" did not offer " << word << ":\n"
                << r.out;
        }
        for (const auto& word : c.notOffered) {
            EXPECT_EQ(std::find(offered.begin(), offered.end(), word), offered.end())
                << "\"" << c.line << "\" offered " << word;
        }
    }
    // A card's id is offered where a card is named.
    std::string listed = ok({"completion", "--list", "cards"});
    // One line, for the one quote card added at the start of this test.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
    test::ProcessOptions options;
    options.args = {"-c", "source " + script +
                              "; COMP_WORDS=(brell board show ''); COMP_CWORD=3; _brell; "
                              "printf '%s\\n' \"${COMPREPLY[@]}\""};
    options.setEnv = home.env({{"PATH", bin + ":/usr/bin:/bin"}});
    // The completion offered for a card name must be exactly what `completion --list cards`
    // prints.
    EXPECT_EQ(test::run("/bin/bash", options).out, listed);
}

TEST_F(CommandLineFaceTest, TheManualPageIsCleanAndSaysWhatHelpSays) {
    const std::string page = home.file("brell.1");
    FileSystem::writeAtomically(page, ok({"help", "--man"}));
    test::ProcessOptions options;
    // -ww turns on every groff warning and -z throws away the formatted output, so the run only
    // parses and checks the page.
    options.args = {"-Tutf8", "-man", "-ww", "-z", page};
    auto groff = test::run("/usr/bin/groff", options);
    EXPECT_EQ(groff.exitStatus, 0);
    // Any warning at all fails the test, not only a non-zero exit.
    EXPECT_EQ(groff.err, "") << "groff warned about the manual page";
    std::string text = ok({"help", "--man"});
    for (const std::string& command : {"brell board add-quote", "brell memory restore", "brell completion"}) {
        // In roff, a literal hyphen is written "\-", so "brell board add-quote" must appear as .SS
        // "brell board add\-quote".
        EXPECT_NE(text.find(".SS \"" +
                            [&] {
                                std::string roff;
                                for (char c : command) {
                                    roff += c == '-' ? std::string("\\-") : std::string(1, c);
                                }
                                return roff;
                            }()),
                  std::string::npos)
            << command;
    }
    // brell help COMMAND gives that command's reference, its options named as the page names them.
    std::string help = ok({"help", "board", "add-quote"});
    // Position 0: the reference opens with its usage line, with nothing before it.
    EXPECT_EQ(help.find("Usage: brell board add-quote"), 0u) << help;
    EXPECT_NE(help.find("--text"), std::string::npos);
    EXPECT_NE(text.find("\\-\\-text"), std::string::npos);
}

TEST_F(CommandLineFaceTest, MatchesAreColouredOnlyOnATerminalThatAllowsIt) {
    importLecture();
    // Bold red, the colour that matches are highlighted in.
    const std::string red = "\x1b[1;31m";
    // --no-pager keeps the output on the terminal, where it can be captured.
    std::string shown = onTerminal("brell search surge --no-pager");
    EXPECT_NE(shown.find(red + "surge"), std::string::npos) << shown;
    EXPECT_EQ(onTerminal("brell search surge --no-pager", {{"NO_COLOR", "1"}}).find(red), std::string::npos);
    // Piped into cat, brell's stdout is no longer the terminal, so no colour is written even
    // though script provides one.
    EXPECT_EQ(onTerminal("brell search surge --no-pager | cat").find(red), std::string::npos);
    // ok() runs without a terminal, so no escape sequence of any kind may appear.
    EXPECT_EQ(ok({"search", "surge"}).find('\x1b'), std::string::npos);
}

TEST_F(CommandLineFaceTest, ALongListGoesThroughThePagerOnlyWhenItDoesNotFit) {
    importLecture();
    const std::string pager = home.file("pager");
    const std::string paged = home.file("paged.txt");
    FileSystem::writeAtomically(pager, "#!/bin/sh\ncat > '" + paged + "'\n");
    FileSystem::setPermissions(pager, 0700);
    // Two rows: the search's answer does not fit.
    std::string shown = onTerminal("brell search storm", {{"PAGER", pager}}, 2);
    ASSERT_TRUE(FileSystem::exists(paged)) << shown;
    EXPECT_NE(FileSystem::read(paged)->find("Storm surges"), std::string::npos);
    // Removed so that the absence check at the end covers only the four runs that follow.
    FileSystem::remove(paged);
    // --no-pager is accepted before the subcommand as well as after it.
    onTerminal("brell --no-pager search storm", {{"PAGER", pager}}, 2);
    onTerminal("brell search storm --no-pager", {{"PAGER", pager}}, 2);
    onTerminal("brell search storm", {{"PAGER", pager}}, 200);     // it fits
    onTerminal("brell search storm | cat", {{"PAGER", pager}}, 2); // not a terminal
    // Neither flag, a screen tall enough for the output, nor a pipe may start the pager.
    EXPECT_FALSE(FileSystem::exists(paged));
}

} // namespace
} // namespace brell
