#pragma once
// The shape of the command line as data: each command with its words, help text,
// options and subcommands. Read once from the parser's own tree (CommandTree), so that
// the shell completions, the manual page and `brell help COMMAND` describe exactly the
// commands the parser accepts. A plain value; the parser is not kept.
#include <string>
#include <vector>

namespace brell {

struct CommandNode {
    struct Option {
        std::vector<std::string> names; // "--json", "-o"; long names first
        std::string valueName;          // "FOLDER" for an option that takes a value, "" for a flag
        std::string help;
    };
    struct Argument {
        std::string name; // "ID", "WORDS"
        std::string help;
        bool required = false;
        bool repeats = false; // takes every remaining word
    };

    std::string name;                 // "add-quote"; "brell" at the top
    std::vector<std::string> path;    // {"board", "add-quote"}; empty at the top
    std::string help;                 // one line
    std::string group;                // the top-level commands' heading in --help
    std::vector<Option> options;      // --help excluded
    std::vector<Argument> arguments;  // in order
    std::vector<std::string> choices; // the words the first argument accepts, when they are few
    std::vector<CommandNode> subcommands;
    bool subcommandRequired = false;

    // "brell board add-quote"
    std::string fullName() const;
    // The node at `words` below this one, or nullptr.
    const CommandNode* find(const std::vector<std::string>& words) const;
    // This node and every node below it, parents first.
    std::vector<const CommandNode*> all() const;
};

} // namespace brell
