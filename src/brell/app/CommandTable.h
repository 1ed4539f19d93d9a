#pragma once
// The commands of the brell application as one table, the only place a command is
// named: each row is one file under commands/ with the words it adds after `brell`, the
// group `brell --help` lists each word under, the subcommand a group runs when named
// alone, and whether `brell web` may run it. Registration, help grouping and the web
// server all read it. Rows register in their order; a row that adds subcommands to a
// word of an earlier row ("memory retention" to "memory") names that word in `extends`.
//
// Adding a command: write its file under commands/, declare its registration in
// commands/Commands.h, and add its row here.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brell {

class AppContext;

class CommandTable {
public:
    using Registration = void (*)(CLI::App&, AppContext&);

    // One word after `brell`.
    struct Word {
        const char* word;                        // "memory"
        const char* group;                       // "Memory": its heading in `brell --help`
        const char* defaultSubcommand = nullptr; // "status": run when the word is given alone
        bool onPage = false;                     // whether `brell web` may run it
    };

    struct Row {
        Registration registration;
        std::vector<Word> adds;
        std::vector<const char*> extends;
    };

    static const std::vector<Row>& rows();

    // The word's entry, or nullptr when no row adds it.
    static const Word* find(const std::string& word);

    // Registers every row in order and files each word under its group.
    static void registerAll(CLI::App& app, AppContext& context);

    // Registers only what `word` needs: the rows that add or extend it, and the rows
    // adding what those extend, in table order. False when no row adds the word.
    static bool registerWord(CLI::App& app, AppContext& context, const std::string& word);

    // Whether the command (its words, "board list") prints a list that goes through the
    // pager when it is longer than the terminal.
    static bool pagesLongOutput(const std::string& command);

    // Whether the command (its words, "import transcript") adds to or changes the
    // memory, so that it runs the daily retention purge first; commands that only read
    // never forget.
    static bool purgesWhenDue(const std::string& command);
};

} // namespace brell
