/*
 * Walks the plain CommandNode tree: it spells out a command's full name, finds a node by its words
 * and lists every node with parents before their children.
 */
#include "brell/manual/CommandNode.h"

namespace brell {

std::string CommandNode::fullName() const {
    std::string out = "brell";
    for (const auto& word : path) {
        out += " " + word;
    }
    return out;
}

// Descends one level per word. An empty list returns this node, and a word with no matching
// subcommand returns nullptr.
const CommandNode* CommandNode::find(const std::vector<std::string>& words) const {
    const CommandNode* node = this;
    for (const auto& word : words) {
        const CommandNode* next = nullptr;
        // The loop does not stop at a match, so among subcommands that share a name the last one
        // is taken.
        for (const auto& sub : node->subcommands) {
            if (sub.name == word) {
                next = &sub;
            }
        }
        if (!next) {
            return nullptr;
        }
        node = next;
    }
    return node;
}

std::vector<const CommandNode*> CommandNode::all() const {
    std::vector<const CommandNode*> out{this};
    for (const auto& sub : subcommands) {
        auto below = sub.all();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

} // namespace brell
