/*
 * Holds the pieces shared by the whole command table: registerCommands adds every command group
 * and then gives each subcommand its help group; lookup tables, keyed by a command's words, tell
 * other code a group's default subcommand, which answers page, and which commands purge first;
 * spellingKey normalises names for CLI::IsMember; withCommandHere adds a command-line hint to
 * sentences written for the desktop application. The groups are assigned only after every register
 * function has run, because the loop reads the subcommands already registered.
 */
#include "brell/Commands.h"

#include <map>
#include <set>
#include <string_view>

#include <CLI/CLI.hpp>

namespace brell {

// Each "-" or "_" is removed and a following a–z letter is upper-cased: "claude-code" becomes
// "claudeCode" and "gemini_cli" becomes "geminiCli". A run of separators counts as one, a trailing
// one vanishes, and "a-1" becomes "a1". Only ASCII letters change.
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

// The phrases are tested in a fixed order and the first one found decides, so a sentence naming
// both "Settings → AI" and "AI connections" gets only the API-key hint.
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
    // Tested before the reconnect phrase, so a sentence with both gets only "brell memory pause".
    if (has("Pause in Sources & Privacy")) {
        return sentence + " Here: brell memory pause";
    }
    if (has("reconnect in Sources & Privacy") || has("connect this assistant")) {
        return sentence + " Here: brell connect";
    }
    if (has("AI connections")) {
        // "Visual" is tested before "screen", so a sentence naming both gets the visuals command;
        // with none of these words the plain "brell share on" is used.
        const char* command = has("Visual") || has("visual") ? "brell share visuals on"
                              : has("screen")                ? "brell share screen on"
                              : has("Also share Memory")     ? "brell share memory on"
                              : has("brells")                ? "brell share brells on"
                                                             : "brell share on";
        return sentence + " Here: " + command;
    }
    return sentence;
}

const char* defaultSubcommand(const std::string& group) {
    // Where each group stands, shown when no subcommand is named.
    // clang-format off
    static const std::map<std::string, const char*> defaults = {
        {"memory", "status"},
        {"origins", "list"},
        {"board", "list"},
        {"share", "status"},
        {"ai", "status"},
        {"screen", "status"},
        {"visual", "list"},
        {"shortcut", "list"},
    };
    // clang-format on
    auto found = defaults.find(group);
    // Groups absent from the map give nullptr, and then show their help.
    return found == defaults.end() ? nullptr : found->second;
}

// Keys are whole command words joined by single spaces; "sources" and "sources list" page, while
// "sources delete" does not.
bool pagesLongOutput(const std::string& command) {
    // The answers that list, where a long one is read a screen at a time.
    // clang-format off
    static const std::set<std::string> listing = {
        "search",
        "moments",
        "board list",
        "board search",
        "sources",
        "sources list",
        "screen list",
        "screen search",
        "share log",
        "help",
        "brells",
        "brells list",
        "visual list",
        "insights list",
        "origins list",
        "catch-up",
    };
    // clang-format on
    return listing.count(command) > 0;
}

// Exact match only: "memory purge" and "memory clear" are absent, so they never run the due purge
// first.
bool purgesWhenDue(const std::string& command) {
    // The commands that add to the memory or change it. Everything else only reads, or
    // forgets on its own terms (memory purge, retention, clear).
    // clang-format off
    static const std::set<std::string> writing = {
        "import transcript",
        "import comments",
        "memory on",
        "memory resume",
        "screen record",
        "screen watch",
        "visual start",
        "visual add",
        "sources delete",
        "sources mute",
    };
    // clang-format on
    return writing.count(command) > 0;
}

// The order of these calls matters: registerSummaryCommands follows registerScreenCommands, and
// registerRetentionCommands and registerEncryptionCommands follow registerMemoryCommands.
void registerCommands(CLI::App& app, AppContext& context) {
    registerMemoryCommands(app, context);
    registerBoardCommands(app, context);
    registerImportCommands(app, context);
    registerSeenCommand(app, context);
    registerScreenCommands(app, context);
    registerSummaryCommands(app, context);
    registerInstallCommands(app, context);
    registerSearchCommands(app, context);
    registerMomentsCommands(app, context);
    registerBriefCommands(app, context);
    registerShareCommands(app, context);
    registerRepairCommands(app, context);
    registerVisualCommands(app, context);
    registerSourcesCommands(app, context);
    registerRetentionCommands(app, context);
    registerEncryptionCommands(app, context);
    registerBrellsCommands(app, context);
    registerTaskCommands(app, context);
    registerInsightsCommands(app, context);
    registerShortcutCommands(app, context);
    registerHelpCommand(app, context);
    registerSetupCommand(app, context);
    registerAICommands(app, context);
    registerConnectCommands(app, context);
    registerWebCommand(app, context);
    registerCompletionCommand(app, context);

    // `brell --help` lists the commands by what they work on.
    // One command a line, so that adding a command never touches its neighbours.
    // clang-format off
    static const std::map<std::string, std::string> groups = {
        {"memory", "Memory"},
        {"origins", "Memory"},
        {"unlock", "Memory"},
        {"lock", "Memory"},
        {"import", "Memory"},
        {"screen", "Memory"},
        {"seen", "Recall"},
        {"search", "Recall"},
        {"ask", "Recall"},
        {"moments", "Recall"},
        {"board", "Board"},
        {"share", "Assistants"},
        {"connect", "Assistants"},
        {"install", "Setup"},
        {"uninstall", "Setup"},
        {"doctor", "Setup"},
        {"repair", "Setup"},
        {"visual", "Memory"},
        {"sources", "Memory"},
        {"brells", "Brells"},
        {"task", "Brells"},
        {"insights", "Brells"},
        {"setup", "Setup"},
        {"shortcut", "Setup"},
        {"help", "Help"},
        {"brief", "Recall"},
        {"ai", "AI"},
        {"explain", "AI"},
        {"catch-up", "AI"},
        {"web", "Recall"},
        {"completion", "Help"},
    };
    // clang-format on
    for (auto* sub : app.get_subcommands({})) {
        // A subcommand missing from this map, for one newly added, lands in "Other".
        auto group = groups.find(sub->get_name());
        sub->group(group == groups.end() ? "Other" : group->second);
    }
}

} // namespace brell
