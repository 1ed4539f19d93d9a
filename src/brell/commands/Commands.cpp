/*
 * Two text helpers the commands share: one folds a user's spelling of a name into a comparison
 * key, and the other appends the brell command for a place in the desktop application that a
 * sentence names.
 */
#include "brell/commands/Commands.h"

#include <string_view>

#include <CLI/CLI.hpp>

namespace brell {

// Each '-' or '_' is dropped and sets joined, so the next character is raised if it is a lowercase
// ASCII letter: "claude_code" gives "claudeCode", "a--b" gives "aB", and a trailing separator just
// vanishes.
std::string spellingKey(std::string name) {
    std::string key;
    bool joined = false;
    for (char c : name) {
        if (c == '-' || c == '_') {
            joined = true;
            continue;
        }
        key += joined && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        joined = false;
    }
    return key;
}

// The tests run in order and the first phrase found decides, so a sentence naming several places
// gets only that branch's command; only the Copy Folder Path branch may add a second one.
std::string withCommandHere(const std::string& sentence) {
    const auto has = [&sentence](std::string_view words) { return sentence.find(words) != std::string::npos; };
    if (has("Settings \u2192 AI")) {
        return sentence + " Here: export ANTHROPIC_API_KEY=\u2026 (or OPENAI_API_KEY=\u2026) before brell runs, or "
                          "choose another provider with: brell ai use PROVIDER";
    }
    if (has("Copy Folder Path")) {
        // Repair's notice may name a place to reconnect too: both commands follow.
        std::string here = sentence + " Here: brell doctor names the extension's folder, to load with Load unpacked "
                                      "in chrome://extensions (Developer mode on)";
        return has("reconnect in Sources & Privacy") ? here + "; brell connect" : here;
    }
    if (has("Pause in Sources & Privacy")) {
        return sentence + " Here: brell memory pause";
    }
    if (has("reconnect in Sources & Privacy") || has("connect this assistant")) {
        return sentence + " Here: brell connect";
    }
    if (has("AI connections")) {
        // The more specific words are tried first (visuals, then screen, Memory, brells), and a
        // sentence with none of them gets plain brell share on.
        const char* command = has("Visual") || has("visual") ? "brell share visuals on"
                              : has("screen")                ? "brell share screen on"
                              : has("Also share Memory")     ? "brell share memory on"
                              : has("brells")                ? "brell share brells on"
                                                             : "brell share on";
        return sentence + " Here: " + command;
    }
    return sentence;
}

} // namespace brell
