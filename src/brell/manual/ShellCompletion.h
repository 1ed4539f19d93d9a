#pragma once
// Completion scripts for bash, zsh and fish, generated from the command tree: each
// shell completes the subcommands, the options of the command typed so far, and the
// values it can know — the words an argument accepts, files and folders, and the ids
// of the board's cards and of the brells, which the script asks of
// `brell completion --list cards|brells` when the user presses Tab.
//
// Names that are not plain words (letters, digits, '-' and '_') are left out, so
// nothing in the tree can break out of the script's quoting.
#include <optional>
#include <string>
#include <string_view>

#include "brell/manual/CommandNode.h"

namespace brell::ShellCompletion {

enum class Shell { bash, zsh, fish };

std::optional<Shell> shellNamed(std::string_view name);

std::string script(const CommandNode& root, Shell shell);

} // namespace brell::ShellCompletion
