#include "brell/app/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "brell/app/AppContext.h"

namespace brell {
namespace {

// The names of a parser's subcommands, at every depth, as "memory retention".
std::set<std::string> commandPaths(const CLI::App& app, const std::string& prefix = "") {
    std::set<std::string> paths;
    for (const CLI::App* sub : app.get_subcommands({})) {
        std::string path = prefix.empty() ? sub->get_name() : prefix + " " + sub->get_name();
        paths.insert(path);
        auto below = commandPaths(*sub, path);
        paths.insert(below.begin(), below.end());
    }
    return paths;
}

std::set<std::string> topWords(const CLI::App& app) {
    std::set<std::string> words;
    for (const CLI::App* sub : app.get_subcommands({})) {
        words.insert(sub->get_name());
    }
    return words;
}

// A parser with a context of its own, as the program and the web server make them.
struct Parser {
    std::ostringstream out;
    AppContext context{out, out, out};
    CLI::App app{"BRELL", "brell"};
};

TEST(CommandTableTest, EveryCommandHasARowAndEveryRowACommand) {
    Parser parser;
    CommandTable::registerAll(parser.app, parser.context);
    std::set<std::string> inTable;
    for (const auto& row : CommandTable::rows()) {
        for (const auto& word : row.adds) {
            EXPECT_TRUE(inTable.insert(word.word).second) << word.word << " has two rows";
        }
    }
    EXPECT_EQ(topWords(parser.app), inTable);
    for (const CLI::App* sub : parser.app.get_subcommands({})) {
        const auto* entry = CommandTable::find(sub->get_name());
        ASSERT_NE(entry, nullptr) << sub->get_name();
        EXPECT_EQ(sub->get_group(), entry->group) << sub->get_name();
        EXPECT_NE(sub->get_group(), "Other") << sub->get_name();
        if (entry->defaultSubcommand != nullptr) {
            EXPECT_NO_THROW(sub->get_subcommand(entry->defaultSubcommand))
                << sub->get_name() << " runs " << entry->defaultSubcommand << " when named alone";
        }
    }
}

// Each row adds exactly the words it declares, once the rows it extends are there.
TEST(CommandTableTest, EachRowAddsTheWordsItNames) {
    for (const auto& row : CommandTable::rows()) {
        Parser parser;
        // The rows adding what this one extends, alone.
        for (const auto& earlier : CommandTable::rows()) {
            bool adds = false;
            for (const auto& word : earlier.adds) {
                for (const char* extended : row.extends) {
                    adds = adds || std::string(word.word) == extended;
                }
            }
            if (adds) {
                earlier.registration(parser.app, parser.context);
            }
        }
        std::set<std::string> before = topWords(parser.app);
        row.registration(parser.app, parser.context);
        std::set<std::string> added;
        for (const auto& word : topWords(parser.app)) {
            if (before.count(word) == 0) {
                added.insert(word);
            }
        }
        std::set<std::string> declared;
        for (const auto& word : row.adds) {
            declared.insert(word.word);
        }
        EXPECT_EQ(added, declared);
    }
}

// The web server registers only the word a request runs: every word so registered knows
// each of its subcommands exactly as the whole program does.
TEST(CommandTableTest, OneWordRegisteredAloneIsTheWholeCommand) {
    Parser whole;
    CommandTable::registerAll(whole.app, whole.context);
    const std::set<std::string> all = commandPaths(whole.app);
    for (const auto& word : topWords(whole.app)) {
        Parser alone;
        ASSERT_TRUE(CommandTable::registerWord(alone.app, alone.context, word));
        const CLI::App* mine = alone.app.get_subcommand(word);
        std::set<std::string> expected;
        for (const auto& path : all) {
            if (path.rfind(word + " ", 0) == 0) {
                expected.insert(path);
            }
        }
        EXPECT_EQ(commandPaths(*mine, word), expected) << word;
    }
    Parser none;
    EXPECT_FALSE(CommandTable::registerWord(none.app, none.context, "no-such-command"));
    EXPECT_TRUE(none.app.get_subcommands({}).empty());
}

} // namespace
} // namespace brell
