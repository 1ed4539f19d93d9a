#include "brell/Commands.h"

#include <map>
#include <string_view>

#include <CLI/CLI.hpp>

namespace brell {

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

std::string withCommandHere(const std::string& sentence) {
    const auto has = [&sentence](std::string_view words) { return sentence.find(words) != std::string::npos; };
    if (has("Settings \u2192 AI")) {
        return sentence + " Here: export ANTHROPIC_API_KEY=\u2026 (or OPENAI_API_KEY=\u2026) before brell runs, or "
                          "choose another provider with: brell ai use PROVIDER";
    }
    if (has("Pause in Sources & Privacy")) {
        return sentence + " Here: brell memory pause";
    }
    if (has("reconnect in Sources & Privacy") || has("connect this assistant")) {
        return sentence + " Here: brell connect";
    }
    if (has("AI connections")) {
        const char* command = has("Visual") || has("visual") ? "brell share visuals on"
                              : has("screen")                ? "brell share screen on"
                              : has("Also share Memory")     ? "brell share memory on"
                              : has("brells")                ? "brell share brells on"
                                                             : "brell share on";
        return sentence + " Here: " + command;
    }
    return sentence;
}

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
    registerBrellsCommands(app, context);
    registerTaskCommands(app, context);
    registerInsightsCommands(app, context);
    registerShortcutCommands(app, context);
    registerHelpCommand(app, context);
    registerSetupCommand(app, context);
    registerAICommands(app, context);
    registerConnectCommands(app, context);
    registerWebCommand(app, context);

    // `brell --help` lists the commands by what they work on.
    // One command a line, so that adding a command never touches its neighbours.
    // clang-format off
    static const std::map<std::string, std::string> groups = {
        {"memory", "Memory"},
        {"origins", "Memory"},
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
    };
    // clang-format on
    for (auto* sub : app.get_subcommands({})) {
        auto group = groups.find(sub->get_name());
        sub->group(group == groups.end() ? "Other" : group->second);
    }
}

} // namespace brell
