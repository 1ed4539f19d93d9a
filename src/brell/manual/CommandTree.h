#pragma once
// Reads the parser's tree of commands into a CommandNode: names, help texts, options
// and arguments, with the hidden ones left out. `choices` adds the few words an
// argument or option accepts where the parser cannot say them itself (a transform
// names them only in its error), keyed by the command's words and the argument's or
// option's name: {"ai use PROVIDER", {"off", "claudeCode", …}}.
#include <map>
#include <string>
#include <vector>

#include "brell/manual/CommandNode.h"

namespace CLI {
class App;
}

namespace brell::CommandTree {

CommandNode of(const CLI::App& app, const std::map<std::string, std::vector<std::string>>& choices = {});

} // namespace brell::CommandTree
