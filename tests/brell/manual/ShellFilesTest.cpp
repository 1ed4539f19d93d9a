// The completion scripts and the manual page over a small command tree: what each
// shell is told, and that no name or help text can break out of its quoting.
#include <gtest/gtest.h>

#include "brell/manual/ManPage.h"
#include "brell/manual/ShellCompletion.h"
#include "brell/output/Highlight.h"

namespace brell {
namespace {

// Builds a small command tree with a root, a board group holding one real command and two names
// that are shell code, and an ai group whose only command offers a choice containing a space.
CommandNode tree() {
    CommandNode root{"brell", {}, "Top", "", {{{"--version"}, "", "Version"}}, {}, {}, {}, true};
    CommandNode board{"board", {"board"}, "The board", "Board", {}, {}, {}, {}, true};
    board.subcommands.push_back(CommandNode{"move",
                                            {"board", "move"},
                                            "Move a card",
                                            "",
                                            {{{"--json"}, "", "JSON"}, {{"--out", "-o"}, "FILE", "Write it there"}},
                                            {{"id", "The card", true, false}, {"lane", "The lane", true, false}},
                                            {},
                                            {},
                                            false});
    // Names no shell may read as code: left out of every script.
    board.subcommands.push_back(
        CommandNode{"x'; rm -rf ~; '", {"board", "x'; rm -rf ~; '"}, "Evil", "", {}, {}, {}, {}, false});
    // Command substitution is the second kind of name that must never reach a script.
    board.subcommands.push_back(CommandNode{"$(reboot)", {"board", "$(reboot)"}, "Evil", "", {}, {}, {}, {}, false});
    root.subcommands.push_back(board);
    CommandNode ai{"ai", {"ai"}, "AI", "AI", {}, {}, {}, {}, true};
    // The choice "bad word" holds a space, so it is expected to be left out of the completion
    // words.
    ai.subcommands.push_back(CommandNode{"use",
                                         {"ai", "use"},
                                         "Choose",
                                         "",
                                         {},
                                         {{"PROVIDER", "", true, false}},
                                         {"off", "openai", "bad word"},
                                         {},
                                         false});
    root.subcommands.push_back(ai);
    return root;
}

TEST(ShellCompletionTest, EachShellGetsTheTreeAndNothingUnsafe) {
    using ShellCompletion::Shell;
    // Every shell is checked against the same expected table entries and the same absent strings.
    for (Shell shell : {Shell::bash, Shell::zsh, Shell::fish}) {
        std::string script = ShellCompletion::script(tree(), shell);
        // One entry of the script's tables, as that shell writes it.
        auto entry = [shell](const std::string& key, const std::string& value) {
            // fish writes each table entry as a switch case followed by an echo, while bash and
            // zsh share the `'key') echo 'value'` form.
            return shell == Shell::fish ? "case '" + key + "'\n            echo '" + value + "'"
                                        : "'" + key + "') echo '" + value + "'";
        };
        // Keys name a command path, then an optional "|#n" for the nth positional or "|--option"
        // for an option's value; move's tree gives no choices, so the "cards" and lane words come
        // from ShellCompletion itself.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"board", "move"},
                 {"board move", "--json --out -o --help"},
                 {"board move|#0", "cards"},
                 {"board move|#1", "words:links notes evidence"},
                 {"board move|--out", "files"},
                 {"ai use|#0", "words:off openai"},
             }) {
            EXPECT_NE(script.find(entry(key, value)), std::string::npos) << key << " in\n" << script;
        }
        // Each unsafe name and the spaced choice must be absent in full, not merely quoted.
        EXPECT_EQ(script.find("rm -rf"), std::string::npos);
        EXPECT_EQ(script.find("reboot"), std::string::npos);
        EXPECT_EQ(script.find("bad word"), std::string::npos);
    }
    // A shell name the module does not know yields no shell rather than a fallback.
    EXPECT_EQ(ShellCompletion::shellNamed("tcsh"), std::nullopt);
}

TEST(ManPageTest, RoffControlsInTextAreGuarded) {
    CommandNode root = tree();
    // The help text starts lines with "." and "'", which roff reads as requests, and holds a
    // backslash, its escape character.
    root.subcommands[0].subcommands[0].help = ".so /etc/passwd\n'br\nback\\slash";
    std::string page = ManPage::page(root, "1.2.3", {{"Tips", {{"A tip", {".TH evil", "Plain"}}}}});
    EXPECT_NE(page.find(".TH BRELL 1 \"\" \"brell 1.2.3\""), std::string::npos);
    // Each line opening with a control character gets a "\&" prefix, and a literal backslash is
    // written as "\e".
    EXPECT_NE(page.find("\\&.so /etc/passwd\n\\&'br\nback\\eslash"), std::string::npos) << page;
    EXPECT_NE(page.find("\\&.TH evil"), std::string::npos);
    EXPECT_NE(page.find(".SS \"brell board move id lane [OPTIONS]\""), std::string::npos) << page;
    // Option names are bold with hyphens written as "\-", and the value name is italic.
    EXPECT_NE(page.find("\\fB\\-\\-out\\fR, \\fB\\-o\\fR \\fIFILE\\fR"), std::string::npos) << page;
    std::string reference = ManPage::reference(root.subcommands[0]);
    EXPECT_EQ(reference.find("Usage: brell board COMMAND\n"), 0u) << reference;
}

// Spans are byte offsets into the UTF-8 text.
TEST(HighlightTest, MatchedWordsAreMarkedAndNothingElseReachesTheTerminal) {
    struct Case {
        std::string text;
        std::vector<std::string> terms;
        std::vector<Highlight::Span> spans;
    } cases[] = {
        {"Storm surges and a storm.", {"storm"}, {{0, 5}, {19, 24}}},
        {"Pricing, priced, prices", {"pricing"}, {{0, 7}, {9, 15}, {17, 23}}},
        {"Schr\u00f6dinger said so", {"schrodinger"}, {{0, 12}}},
        {"no match here", {"tide"}, {}},
        {"anything", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Highlight::spans(c.text, c.terms), c.spans) << c.text;
    }
    // A stored escape sequence inside or beside a match never reaches the terminal whole.
    std::string hostile = "surge\x1b[2J here \x1b]0;title\x07 surge";
    std::string shown = Highlight::styled(hostile, Highlight::spans(hostile, {"surge"}));
    // Both stored escape sequences are removed, which leaves their surrounding spaces as two, and
    // each match is wrapped in bold red then reset.
    EXPECT_EQ(shown, "\x1b[1;31msurge\x1b[0m here  \x1b[1;31msurge\x1b[0m") << shown;
}

} // namespace
} // namespace brell
