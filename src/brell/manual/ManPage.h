#pragma once
// The manual page brell(1), and the same reference as plain text for
// `brell help COMMAND`: both are drawn from the command tree and the help entries,
// so `man brell` and the command line never say different things.
#include <string>
#include <utility>
#include <vector>

#include "brell/manual/CommandNode.h"

namespace brell::ManPage {

// A help entry as the command line shows it: its title and its paragraphs (the body,
// then the "Here:" line naming the command that does it).
struct Topic {
    std::string title;
    std::vector<std::string> paragraphs;
};
using TopicSection = std::pair<std::string, std::vector<Topic>>;

// The whole page in roff (man(7) macros): name, synopsis, every command with its
// options, the tips by section, files, environment and exit status.
std::string page(const CommandNode& root, const std::string& version, const std::vector<TopicSection>& topics);

// One command's usage, description, options and subcommands, as plain text.
std::string reference(const CommandNode& node);

// "brell board move ID LANE [OPTIONS]"
std::string usage(const CommandNode& node);

} // namespace brell::ManPage
