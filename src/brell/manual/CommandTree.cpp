/*
 * Converts a CLI11 App and its subcommands, recursively, into a CommandNode tree. nodeOf copies
 * each App's description, group and whether a subcommand is required. It turns positionals into
 * arguments and the remaining options into options. It then recurses into each visible named
 * subcommand, with the path one word longer. The same choices map is passed down unchanged and is
 * read only for a command's first argument.
 */
#include "brell/manual/CommandTree.h"

#include <cctype>

#include <CLI/CLI.hpp>

namespace brell::CommandTree {
namespace {

// CLI11 hides an option from help when its group is empty, so such an option is left out here too.
bool hidden(const CLI::Option& option) {
    return option.get_group().empty();
}

CommandNode::Option optionOf(const CLI::Option& option) {
    CommandNode::Option out;
    for (const auto& name : option.get_lnames()) {
        out.names.push_back("--" + name);
    }
    for (const auto& name : option.get_snames()) {
        out.names.push_back("-" + name);
    }
    // A non-zero maximum type size means the option takes a value, while a flag keeps valueName
    // empty. For example the long name "dry-run" gives "DRY_RUN", and an option with only short
    // names gives "VALUE".
    if (option.get_type_size_max() > 0) {
        // The value's name, as the usage line shows it: --out FILE, --model MODEL.
        std::string name = option.get_lnames().empty() ? "VALUE" : option.get_lnames().front();
        for (char& c : name) {
            c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        out.valueName = name;
    }
    out.help = option.get_description();
    return out;
}

CommandNode nodeOf(const CLI::App& app, std::vector<std::string> path,
                   const std::map<std::string, std::vector<std::string>>& choices) {
    CommandNode node;
    node.name = path.empty() ? "brell" : path.back();
    node.path = path;
    node.help = app.get_description();
    node.group = app.get_group();
    node.subcommandRequired = app.get_require_subcommand_min() > 0;
    // For "brell ai use", key is " ai use" and prefix is "ai use ", so the lookup below asks for
    // "ai use PROVIDER". At the top, key and prefix are both empty.
    const std::string key = node.fullName().substr(std::string("brell").size());
    const std::string prefix = key.empty() ? "" : key.substr(1) + " ";
    for (const CLI::Option* option : app.get_options([](const CLI::Option*) { return true; })) {
        if (hidden(*option) || option->get_name() == "--help") {
            continue;
        }
        if (option->get_positional()) {
            CommandNode::Argument argument{option->get_name(true), option->get_description(), option->get_required(),
                                           option->get_expected_max() > 1 || option->get_items_expected_max() > 1};
            // Choices attach only while no argument has been recorded yet, that is, only to the
            // command's first positional.
            if (auto found = choices.find(prefix + argument.name); found != choices.end() && node.arguments.empty()) {
                node.choices = found->second;
            }
            node.arguments.push_back(std::move(argument));
            continue;
        }
        CommandNode::Option out = optionOf(*option);
        if (out.names.empty() || out.names.front() == "--help") {
            continue;
        }
        node.options.push_back(std::move(out));
    }
    // The filter skips unnamed subcommands, and a subcommand with an empty group is treated as
    // hidden, along with everything below it.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* each) { return !each->get_name().empty(); })) {
        if (sub->get_group().empty()) {
            continue; // hidden
        }
        auto below = path;
        below.push_back(sub->get_name());
        node.subcommands.push_back(nodeOf(*sub, below, choices));
    }
    return node;
}

} // namespace

CommandNode of(const CLI::App& app, const std::map<std::string, std::vector<std::string>>& choices) {
    return nodeOf(app, {}, choices);
}

} // namespace brell::CommandTree
