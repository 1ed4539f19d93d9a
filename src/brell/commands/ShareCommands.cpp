// brell share …: what AI assistants may read, and what they read. The switches live in
// assistant-access.json beside the board (AssistantAccess), which the application
// writes and the connector only reads; the connector's reads are in
// assistant-access-log.jsonl (AccessLog), which this command shows and may clear.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "BrellCore/board/CardStore.h"
#include "BrellCore/connector/AccessLog.h"
#include "BrellCore/connector/AssistantAccess.h"
#include "BrellCore/connector/AssistantFormat.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "platform/FileSystem.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// How many reads share log shows when --limit isn't given.
constexpr std::size_t defaultLogLimit = 20;

// The settings file as a command finds it.
struct Settings {
    std::string path;
    AssistantAccess access = AssistantAccess::defaultValue();
    // readSettings sets saved when the file loads and unreadable when it exists but doesn't load;
    // otherwise the state stays missing and access keeps the defaults.
    enum class State { saved, missing, unreadable } state = State::missing;
};

// tryLoad is tried first; only when it fails does the file's existence decide between unreadable
// and missing, and in both cases access stays AssistantAccess::defaultValue().
Settings readSettings(const AppContext& context) {
    Settings settings;
    settings.path = AssistantAccess::fileURL(context.boardPath());
    if (auto access = AssistantAccess::tryLoad(settings.path)) {
        settings.access = *access;
        settings.state = Settings::State::saved;
    } else if (FileSystem::exists(settings.path)) {
        settings.state = Settings::State::unreadable;
    }
    return settings;
}

std::string stateName(Settings::State state) {
    switch (state) {
    case Settings::State::saved:
        return "saved";
    case Settings::State::missing:
        return "missing";
    case Settings::State::unreadable:
        return "unreadable";
    }
    // Reached only for a value outside the three enumerators.
    return "missing";
}

// Changes the settings as the file holds them now, under its lock: another brell
// changing another switch at the same moment keeps its change. A file that can't be
// read is replaced by the defaults with the change applied, as every reader already
// treats it as the defaults.
void changeSettings(AppContext& context, const std::function<void(AssistantAccess&)>& change) {
    const std::string path = AssistantAccess::fileURL(context.boardPath());
    try {
        // saved is false when the file couldn't be loaded; the warning is printed only if the file
        // exists, so the first save, when there is no file yet, is silent.
        AssistantAccess::update(path, [&](AssistantAccess& access, bool saved) {
            if (!saved && FileSystem::exists(path)) {
                context.err << "brell: the sharing settings at " << path
                            << " couldn't be read, so the change starts from the defaults (nothing shared).\n";
            }
            change(access);
        });
    } catch (const Error& e) {
        // Any Error from the locked update, including one thrown while writing, becomes a
        // CommandError carrying its message.
        throw CommandError(std::string("The sharing settings could not be saved: ") + e.what());
    }
}

std::string onOff(bool value) {
    return value ? "on" : "off";
}

// The titles follow Lane::allLanes, not the stored order, so a lane listed twice is named once; an
// empty result prints "none".
std::string laneTitles(const std::vector<Lane>& lanes) {
    std::string out;
    for (Lane lane : Lane::allLanes()) {
        if (std::find(lanes.begin(), lanes.end(), lane) != lanes.end()) {
            out += (out.empty() ? "" : ", ") + lane.title();
        }
    }
    return out.empty() ? "none" : out;
}

// How many of the board's cards the settings let assistants read; nothing when the
// board can't be read.
struct CardCount {
    std::size_t shared = 0;
    std::size_t total = 0;
};

// Reads every card and asks the settings about each; any Error while reading gives nullopt, and
// its message is copied into failure only when a pointer is passed.
std::optional<CardCount> countCards(const AppContext& context, const AssistantAccess& access,
                                    std::string* failure = nullptr) {
    try {
        CardCount count;
        for (const Card& card : CardStore::readCards(context.boardPath())) {
            ++count.total;
            count.shared += access.allows(card) ? 1 : 0;
        }
        return count;
    } catch (const Error& e) {
        if (failure) {
            *failure = e.what();
        }
        return std::nullopt;
    }
}

std::string cardCountSentence(const CardCount& count) {
    // "card" is plural unless the total is exactly 1, e.g. "Assistants can read 0 of 3 cards on
    // the board."
    return "Assistants can read " + std::to_string(count.shared) + " of " + std::to_string(count.total) + " card" +
           (count.total == 1 ? "" : "s") + " on the board.";
}

void printStatus(AppContext& context, bool json) {
    Settings settings = readSettings(context);
    const AssistantAccess& access = settings.access;
    std::string failure;
    auto count = countCards(context, access, &failure);
    if (json) {
        OrderedJson out = OrderedJson::object();
        out["file"] = settings.path;
        out["state"] = stateName(settings.state);
        // The switches are re-parsed from access.encoded(), so the JSON shows them as
        // AssistantAccess encodes them, defaults included when the file is missing or unreadable.
        out["settings"] = OrderedJson::parse(access.encoded());
        if (count) {
            out["cards"] = OrderedJson{{"shared", count->shared}, {"total", count->total}};
        } else {
            // A board that can't be read gives null rather than zero counts.
            out["cards"] = nullptr;
        }
        TextOutput::printJson(context.out, out);
        return;
    }
    context.out << AssistantAccess::enabledName << ": " << onOff(access.enabled) << "\n"
                << "Shared lanes: " << laneTitles(access.lanes) << "\n"
                << AssistantAccess::shareMemoryName << ": " << onOff(access.shareMemory) << "\n"
                << AssistantAccess::shareVisualsName << ": " << onOff(access.shareVisuals) << "\n"
                << AssistantAccess::shareBrellsName << ": " << onOff(access.shareBrells) << "\n"
                << AssistantAccess::shareScreenName << ": " << onOff(access.shareScreen) << "\n";
    if (count) {
        context.out << cardCountSentence(*count) << "\n";
    } else {
        // failure is filled in by countCards whenever count is empty, and is passed through
        // printable before it reaches the terminal.
        context.out << "The board can't be read, so assistants can read none of it: " << TextOutput::printable(failure)
                    << "\n";
    }
    context.out << "Settings file: " << settings.path;
    // Both notes say the defaults apply; only the unreadable one adds that nothing is shared.
    if (settings.state == Settings::State::missing) {
        context.out << " (not saved yet, so the defaults apply)";
    } else if (settings.state == Settings::State::unreadable) {
        context.out << " (can't be read, so the defaults apply and nothing is shared)";
    }
    context.out << "\n";
}

// The reminder added to a change that has no effect while the master switch is off.
std::string whileOff(const AssistantAccess& access) {
    // Empty while the master switch is on; callers append it only when the switch they report is
    // on.
    return access.enabled ? "" : " Sharing itself is off; turn it on with brell share on.";
}

void printLog(AppContext& context, std::size_t limit, bool json) {
    auto entries = AccessLog::recent(AccessLog::fileURL(context.boardPath()), limit);
    if (json) {
        OrderedJson array = OrderedJson::array();
        // Both forms walk the entries from the last one returned to the first.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            array.push_back(it->json());
        }
        TextOutput::printJson(context.out, array);
        return;
    }
    if (entries.empty()) {
        // With --limit 0 nothing at all is printed, so a zero limit isn't reported as no reads.
        context.out << (limit == 0 ? "" : "No assistant has read anything from BRELL yet.\n");
        return;
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        context.out << AssistantFormat::stamp(it->at) << "  " << TextOutput::printable(it->tool) << "  "
                    << TextOutput::printable(it->detail) << "  (" << it->itemCount
                    << (it->itemCount == 1 ? " item" : " items") << ")\n";
    }
}

// One row per on/off switch: field is a pointer to the bool member, so a single callback body
// serves every row.
struct SwitchCommand {
    const char* command;
    const char* help;
    std::string_view name;
    const char* key; // its name in assistant-access.json
    bool AssistantAccess::*field;
};

// One switch as --json prints it: which one, whether it is on, and the master switch
// without which it has no effect.
OrderedJson switchJson(const AssistantAccess& access, const char* kind, const std::string& name, bool on) {
    OrderedJson out = OrderedJson::object();
    out[kind] = name;
    out["on"] = on;
    out["sharing"] = access.enabled;
    return out;
}

// The lane list is rebuilt from Lane::allLanes: the chosen lane takes the new value and every
// other lane keeps what the file holds, so the saved list has no duplicates and a fixed order.
AssistantAccess changeLane(AppContext& context, Lane chosen, bool shared) {
    AssistantAccess after = AssistantAccess::defaultValue();
    changeSettings(context, [&](AssistantAccess& access) {
        std::vector<Lane> lanes;
        for (Lane each : Lane::allLanes()) {
            if (each == chosen ? shared : access.shares(each)) {
                lanes.push_back(each);
            }
        }
        access.lanes = lanes;
        // after is copied inside the locked update, so it shows the settings as written, including
        // changes another brell made to other switches.
        after = access;
    });
    return after;
}

// The raw names the lane argument's IsMember check accepts.
std::vector<std::string> laneNames() {
    std::vector<std::string> names;
    for (Lane lane : Lane::allLanes()) {
        names.push_back(lane.rawValue());
    }
    return names;
}

struct LogOptions {
    std::size_t limit = defaultLogLimit;
    bool json = false;
};

} // namespace

void registerShareCommands(CLI::App& app, AppContext& context) {
    auto* share = app.add_subcommand("share", "Choose what AI assistants may read (assistant-access.json) and see what "
                                              "they read");
    // share does nothing by itself; a subcommand must be given.
    share->require_subcommand(1);
    const auto states = CLI::IsMember(std::vector<std::string>{"on", "off"});

    auto* status = share->add_subcommand("status", "Show the sharing switches and how much of the board they share");
    auto statusJSON = std::make_shared<bool>(false);
    status->add_flag("--json", *statusJSON, "Print the settings file, its state and the card counts as JSON");
    status->callback([&context, statusJSON] { printStatus(context, *statusJSON); });

    auto* on = share->add_subcommand("on", "Let AI assistants read what is shared");
    on->callback([&context] {
        AssistantAccess after = AssistantAccess::defaultValue();
        // The lanes printed come from the settings as written, not from a second read of the file.
        changeSettings(context, [&after](AssistantAccess& access) {
            access.enabled = true;
            after = access;
        });
        context.out << "AI assistants can now read what you share from BRELL (lanes: " << laneTitles(after.lanes)
                    << ").";
        // No failure pointer is passed, so a board that can't be read just leaves the count
        // sentence out.
        if (auto count = countCards(context, after)) {
            context.out << " " << cardCountSentence(*count);
        }
        context.out << "\n";
    });

    auto* off = share->add_subcommand("off", "Stop AI assistants reading anything");
    off->callback([&context] {
        changeSettings(context, [](AssistantAccess& access) { access.enabled = false; });
        context.out << "AI assistants can no longer read anything from BRELL.\n";
    });

    auto* lane = share->add_subcommand("lane", "Share a board lane with AI assistants, or stop sharing it");
    auto laneName = std::make_shared<std::string>();
    auto laneState = std::make_shared<std::string>();
    lane->add_option("lane", *laneName, "links, notes or evidence")->required()->check(CLI::IsMember(laneNames()));
    lane->add_option("state", *laneState, "on or off (without it: show the switch)")->check(states);
    auto laneJson = std::make_shared<bool>(false);
    lane->add_flag("--json", *laneJson, "Print the lane's switch as JSON");
    lane->callback([&context, laneName, laneState, laneJson] {
        // The IsMember check has already rejected unknown names, so the fallback is not expected
        // to be used.
        Lane chosen = Lane::fromRaw(*laneName).value_or(Lane::evidence); // checked by the option
        // With --json a given state is applied first and the file is then read again, so the
        // printed switch is what the file holds after the change.
        if (*laneJson) {
            if (!laneState->empty()) {
                changeLane(context, chosen, *laneState == "on");
            }
            const AssistantAccess access = readSettings(context).access;
            TextOutput::printJson(context.out, switchJson(access, "lane", chosen.rawValue(), access.shares(chosen)));
            return;
        }
        // Without a state the lane is only shown; the reminder about the master switch is added
        // only when the lane is shared.
        if (laneState->empty()) {
            const AssistantAccess access = readSettings(context).access;
            context.out << "The " << chosen.title() << " lane is " << (access.shares(chosen) ? "" : "not ")
                        << "shared with AI assistants." << (access.shares(chosen) ? whileOff(access) : "") << "\n";
            return;
        }
        bool shared = *laneState == "on";
        AssistantAccess after = changeLane(context, chosen, shared);
        context.out << "The " << chosen.title() << " lane is " << (shared ? "now" : "no longer")
                    << " shared with AI assistants." << (shared ? whileOff(after) : "") << "\n";
    });

    // static keeps the rows alive after registration returns, which the callbacks need because
    // they capture each row by reference.
    static const SwitchCommand switches[] = {
        {"memory", "Share passages of videos watched and articles read", AssistantAccess::shareMemoryName,
         "shareMemory", &AssistantAccess::shareMemory},
        {"visuals", "Share Visual-mode sessions", AssistantAccess::shareVisualsName, "shareVisuals",
         &AssistantAccess::shareVisuals},
        {"brells", "Share your brells and their current tasks", AssistantAccess::shareBrellsName, "shareBrells",
         &AssistantAccess::shareBrells},
        {"screen", "Share text read off the windows you had in front", AssistantAccess::shareScreenName, "shareScreen",
         &AssistantAccess::shareScreen},
    };
    for (const SwitchCommand& entry : switches) {
        auto* sub = share->add_subcommand(entry.command, std::string(entry.help) + " (\"" + std::string(entry.name) +
                                                             "\"): on or off");
        auto state = std::make_shared<std::string>();
        sub->add_option("state", *state, "on or off (without it: show the switch)")->check(states);
        auto json = std::make_shared<bool>(false);
        sub->add_flag("--json", *json, "Print the switch as JSON, under its name in assistant-access.json");
        sub->callback([&context, &entry, state, json] {
            if (*json) {
                if (!state->empty()) {
                    // access.*entry.field assigns to the member this row points at, e.g.
                    // shareScreen for the screen row.
                    changeSettings(context, [&](AssistantAccess& access) { access.*entry.field = *state == "on"; });
                }
                const AssistantAccess access = readSettings(context).access;
                TextOutput::printJson(context.out, switchJson(access, "setting", entry.key, access.*entry.field));
                return;
            }
            if (state->empty()) {
                const AssistantAccess access = readSettings(context).access;
                bool value = access.*entry.field;
                context.out << "\u201C" << entry.name << "\u201D is " << onOff(value) << "."
                            << (value ? whileOff(access) : "") << "\n";
                return;
            }
            bool value = *state == "on";
            AssistantAccess after = AssistantAccess::defaultValue();
            changeSettings(context, [&](AssistantAccess& access) {
                access.*entry.field = value;
                after = access;
            });
            context.out << "\u201C" << entry.name << "\u201D is now " << onOff(value) << "."
                        << (value ? whileOff(after) : "") << "\n";
        });
    }

    auto* log = share->add_subcommand("log", "Show what AI assistants read, newest first");
    auto logOptions = std::make_shared<LogOptions>();
    // Only digits pass, so a negative or signed value is rejected before it reaches the size_t
    // option; 0 passes and shows nothing.
    log->add_option("--limit", logOptions->limit, "How many reads to show (default 20)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
                return digits ? std::string() : std::string("must be a whole number, 0 or more");
            },
            "N"));
    log->add_flag("--json", logOptions->json, "Print the reads as JSON, as the log file holds them");
    log->callback([&context, logOptions] { printLog(context, logOptions->limit, logOptions->json); });

    auto* clearLog = share->add_subcommand("clear-log", "Delete the record of what AI assistants read");
    clearLog->callback([&context] {
        std::string path = AccessLog::fileURL(context.boardPath());
        // Success is judged by the file being gone afterwards: if it still exists, the command
        // fails with a CommandError naming the path.
        AccessLog::clear(path);
        if (FileSystem::exists(path)) {
            throw CommandError("The access log at " + path + " could not be deleted.");
        }
        context.out << "The record of what AI assistants read was cleared.\n";
    });
}

} // namespace brell
