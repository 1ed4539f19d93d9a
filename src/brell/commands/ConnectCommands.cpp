// brell connect [ASSISTANT] [--print]: how to register the assistant connector
// (`brell --mcp`) with Claude Code, Codex, Gemini CLI and Claude Desktop: whether each
// one's entry already points at this copy, the assistant's own command that connects or
// reconnects it, the file it reads and the entry it takes, with this copy's absolute
// path. Without --print it also installs the skill file into the skills folder of each
// assistant that has one. It never writes an assistant's configuration file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "BrellCore/connector/AssistantConnection.h"
#include "BrellCore/connector/AssistantGuide.h"
#include "BrellCore/integration/AssistantConfigPath.h"
#include "BrellCore/integration/AssistantConnections.h"
#include "BrellCore/integration/RelocationPaths.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "platform/AssistantFolders.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "util/Error.h"
#include "util/Json.h"

namespace brell {
namespace {

struct ConnectOptions {
    std::string assistant; // empty: every assistant
    bool print = false;
    bool json = false;
};

std::vector<std::string> assistantIDs() {
    std::vector<std::string> ids;
    for (const auto& each : AssistantConnection::all("", "")) {
        ids.push_back(each.id);
    }
    return ids;
}

std::string indented(const std::string& text, const std::string& indent) {
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        out += indent + line + "\n";
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    return out;
}

// What installing the skill did, in one sentence, and the refusal when the folder
// holds someone else's skill (or could not be written).
struct SkillResult {
    std::optional<std::string> said; // nothing for an assistant without a skills folder
    std::optional<std::string> failure;
};

SkillResult installSkill(const AssistantConnection& assistant, bool named) {
    if (!assistant.skillsFolder) {
        return {};
    }
    if (!named && !FileSystem::isFolder(assistant.assistantFolder)) {
        return {"not installed, as " + assistant.assistantFolder + " does not exist; run brell connect " +
                    assistant.id + " once " + assistant.name + " is set up.",
                std::nullopt};
    }
    try {
        return {"installed at " + AssistantGuide::installSkill(*assistant.skillsFolder), std::nullopt};
    } catch (const AssistantGuide::SkillError& e) {
        return {std::string(e.what()), std::string(e.what())};
    } catch (const Error& e) {
        return {std::string("could not be installed: ") + e.what(),
                std::string("The skill file could not be installed: ") + e.what()};
    }
}

bool isFileThere(const std::string& path) {
    return FileSystem::exists(path);
}

// The hand-connected assistant behind a command-line id; nothing for Claude Desktop.
std::optional<RelocationRepair::ManualConnection> manualConnection(const std::string& id) {
    using RelocationRepair::ManualConnection;
    if (id == "claude-code") {
        return ManualConnection::claudeCode;
    }
    if (id == "codex") {
        return ManualConnection::codex;
    }
    if (id == "gemini-cli") {
        return ManualConnection::gemini;
    }
    return std::nullopt;
}

// Claude Desktop has no command of its own to connect a server: brell repair repoints
// an entry that is ours, anything else is replaced by hand.
std::string claudeDesktopState(const RelocationPaths& paths) {
    std::optional<std::string> command;
    try {
        if (auto bytes = FileSystem::read(paths.claudeDesktopConfig)) {
            command = AssistantConfigPath::jsonCommand(*bytes);
        }
    } catch (const Error&) {
    }
    ConnectionPath status = AssistantConfigPath::status(command, paths.appBinary, isFileThere);
    switch (status.kind) {
    case ConnectionPath::Kind::current:
        return "connected to this copy of BRELL.";
    case ConnectionPath::Kind::notFound:
        return "not connected. Add the entry below, then reopen Claude Desktop.";
    case ConnectionPath::Kind::stale:
        break;
    }
    ManifestRepair plan = AssistantConfigPath::planClaudeDesktop(paths.claudeDesktopConfig, paths.appBinary);
    if (plan.kind != ManifestRepair::Kind::repaired) {
        return "uses " + status.oldPath +
               ", which brell repair leaves alone. To use this copy, replace that entry with the one below, then "
               "reopen Claude Desktop.";
    }
    if (status.exists) {
        return "uses another copy of BRELL (" + status.oldPath + "). To use this one: brell repair";
    }
    return "uses a copy of BRELL that's gone (" + status.oldPath + "). Reconnect with: brell repair";
}

// One assistant as connect shows it.
struct Shown {
    const AssistantConnection* assistant = nullptr;
    std::string entry;      // the configuration entry for this copy
    std::string configFile; // where the assistant reads it
    std::string state;      // whether it is connected, and to what (not with --print)
    SkillResult skill;
};

OrderedJson shownJson(const Shown& shown, bool print) {
    OrderedJson out = OrderedJson::object();
    out["id"] = shown.assistant->id;
    out["name"] = shown.assistant->name;
    out["configFile"] = shown.configFile;
    out["format"] = shown.assistant->format == AssistantConnection::Format::json ? "json" : "toml";
    out["entry"] = shown.entry;
    if (!print) {
        out["status"] = shown.state;
        out["skill"] = shown.skill.said ? OrderedJson(*shown.skill.said) : OrderedJson(nullptr);
    }
    return out;
}

void printShown(AppContext& context, const std::vector<Shown>& shown, bool print) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const AssistantConnection& assistant = *shown[i].assistant;
        if (print) {
            if (shown.size() > 1) {
                context.out << (i > 0 ? "\n" : "") << "# " << assistant.name << ": " << assistant.configFile << "\n";
            }
            context.out << shown[i].entry;
            continue;
        }
        context.out << (i > 0 ? "\n" : "") << assistant.name << "\n"
                    << "  Status: " << TextOutput::printable(shown[i].state) << "\n"
                    << "  Add this to " << TextOutput::printable(shown[i].configFile)
                    << (assistant.format == AssistantConnection::Format::json ? " (merge it into the object there)"
                                                                              : "")
                    << ":\n"
                    << indented(shown[i].entry, "    ");
        if (shown[i].skill.said) {
            context.out << "  Skill: " << TextOutput::printable(*shown[i].skill.said) << "\n";
        }
    }
    if (!print) {
        context.out << "\nThen restart the assistant. It reads only what you share: brell share status.\n";
    }
}

void connect(AppContext& context, const ConnectOptions& options) {
    InstallLayout::Copy copy = InstallLayout::current();
    if (copy.appBinary.empty()) {
        throw CommandError("Could not tell where brell runs from; run it by its full path.");
    }
    const std::string& executable = copy.appBinary;
    RelocationPaths paths = RelocationPaths::forThisComputer(copy);
    std::vector<AssistantConnections::Link> links = AssistantConnections::check(paths, isFileThere);
    std::vector<AssistantConnection> chosen;
    for (auto& each : AssistantConnection::all(Environment::homeFolder(), Environment::configurationFolder(),
                                               AssistantFolders::codexFolder())) {
        if (options.assistant.empty() || each.id == options.assistant) {
            chosen.push_back(std::move(each));
        }
    }
    std::vector<Shown> shown;
    std::optional<std::string> failure;
    for (const AssistantConnection& assistant : chosen) {
        auto entry = assistant.entry(executable);
        if (!entry) {
            throw CommandError("The path " + executable + " cannot be written into " + assistant.name +
                               "'s configuration; move brell to a folder without quotes in its name.");
        }
        Shown each{&assistant, *entry, assistant.configFile, "", {}};
        if (!options.print) {
            if (auto manual = manualConnection(assistant.id)) {
                for (const auto& link : links) {
                    if (link.connection == *manual) {
                        // Where the assistant itself reads its servers (Codex honours CODEX_HOME).
                        each.configFile = link.configFile;
                        each.state = AssistantConnections::state(link, executable);
                    }
                }
            } else {
                each.state = claudeDesktopState(paths);
            }
            each.skill = installSkill(assistant, !options.assistant.empty());
            if (each.skill.failure) {
                failure = each.skill.failure;
            }
        }
        shown.push_back(std::move(each));
    }
    if (options.json) {
        OrderedJson all = OrderedJson::array();
        for (const Shown& each : shown) {
            all.push_back(shownJson(each, options.print));
        }
        TextOutput::printJson(context.out, all);
    } else {
        printShown(context, shown, options.print);
    }
    if (failure) {
        throw CommandError(*failure);
    }
}

} // namespace

void registerConnectCommands(CLI::App& app, AppContext& context) {
    auto options = std::make_shared<ConnectOptions>();
    auto* command =
        app.add_subcommand("connect", "Show how to register the assistant connector (brell --mcp) with an AI "
                                      "assistant, and install its skill file");
    command
        ->add_option("assistant", options->assistant,
                     "claude-code (or claudeCode), codex, gemini-cli or claude-desktop (default: all)")
        ->transform(CLI::IsMember(assistantIDs(), spellingKey));
    command->add_flag("--print", options->print, "Print only the configuration entry, and install nothing");
    command->add_flag("--json", options->json, "Print each assistant's entry, file, status and skill as JSON");
    command->callback([&context, options] { connect(context, *options); });
}

} // namespace brell
