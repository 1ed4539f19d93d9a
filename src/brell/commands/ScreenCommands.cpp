// brell screen …: screen memory from the command line. On this platform the brell tool
// is the application that hands window readings in: `watch` reads the window in front
// through the desktop's accessibility bus, `record` takes one reading's text on
// standard input. The other commands switch screen memory, list, search and delete
// what it kept.
#include <iostream>
#include <iterator>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/QueryTerms.h"
#include "BrellMemory/screen/ScreenWatcher.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "platform/BoundedInput.h"
#include "platform/BrowserFolders.h"
#include "platform/CancelToken.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/FrontWindowReader.h"
#include "platform/InterruptWatch.h"
#include "platform/ScreenWatchService.h"
#include "util/ISODate.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

constexpr int64_t maxLimit = 10000;
// How much of a capture's text a listing shows, in characters.
constexpr std::size_t previewCharacters = 160;
// How many readings in a row may find the accessibility bus gone before the watcher
// ends, and the pause between them.
constexpr int lostReadings = 3;
constexpr std::chrono::milliseconds lostPause{500};

void print(AppContext& context, const Json& json) {
    TextOutput::printJson(context.out, json);
}

Json optionalText(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string preview(const std::string& text) {
    std::string line = TextOutput::oneLine(text);
    std::string cut = Text::prefixCharacters(line, previewCharacters);
    return cut.size() < line.size() ? cut + "\u2026" : cut;
}

Json captureJson(const ScreenCapture& c) {
    return {{"id", c.id},
            {"at", ISODate::format(c.at)},
            {"lastAt", ISODate::format(c.lastAt)},
            {"bundleID", c.bundleID},
            {"appName", c.appName},
            {"windowTitle", c.windowTitle},
            {"label", c.label()},
            {"url", optionalText(c.url)},
            {"text", c.text},
            {"summary", optionalText(c.summary)},
            {"group", optionalText(c.group)},
            {"messaging", ScreenPolicy::isMessaging(c.bundleID, c.windowTitle)}};
}

void printCaptures(AppContext& context, const std::vector<ScreenCapture>& captures, bool json) {
    if (json) {
        Json all = Json::array();
        for (const auto& c : captures) {
            all.push_back(captureJson(c));
        }
        print(context, all);
        return;
    }
    auto& out = context.out;
    for (const auto& c : captures) {
        out << "#" << c.id << "  " << TextOutput::oneLine(c.label()) << "\n";
        out << "    last seen " << ShownDate::format(c.lastAt) << ", first " << ShownDate::format(c.at) << "\n";
        if (c.url) {
            out << "    " << TextOutput::oneLine(*c.url) << "\n";
        }
        if (c.group) {
            out << "    group: " << TextOutput::oneLine(*c.group) << "\n";
        }
        if (c.summary) {
            out << "    summary: " << TextOutput::oneLine(*c.summary) << "\n";
        }
        out << "    " << preview(c.text) << "\n";
    }
}

void registerSwitch(CLI::App& screen, AppContext& context) {
    auto* sub = screen.add_subcommand("on", "Switch screen memory on");
    sub->callback([&context] {
        MemoryStore& store = context.memory();
        store.setScreen(true);
        if (!store.state().capturing()) {
            context.out << "Screen memory is on, but memory is off or paused, so nothing is kept until: "
                           "brell memory on\n";
            return;
        }
        context.out << "Screen memory is on.\n";
    });
    screen.add_subcommand("off", "Switch screen memory off (what was kept stays)")->callback([&context] {
        context.memory().setScreen(false);
        context.out << "Screen memory is off.\n";
    });
}

// Where screen memory stands: its switch, memory's, what it kept and whether the
// watcher starts with the session.
void registerStatus(CLI::App& screen, AppContext& context) {
    auto json = std::make_shared<bool>(false);
    auto* sub = screen.add_subcommand("status", "Show whether screen memory is on and what it kept (the default)");
    sub->add_flag("--json", *json, "Print the status as JSON");
    sub->callback([&context, json] {
        MemoryStore& store = context.memory();
        const MemoryState state = store.state();
        const auto latest = store.screenCaptures(std::nullopt, 1);
        const int64_t kept = store.screenCaptureCount();
        const auto unit = FileSystem::read(ScreenWatchService::path());
        const bool service = unit && ScreenWatchService::isOurs(*unit);
        if (*json) {
            print(context,
                  Json{{"screen", state.screen},
                       {"capturing", state.screen && state.capturing()},
                       {"kept", kept},
                       {"lastKeptAt", latest.empty() ? Json(nullptr) : Json(ISODate::format(latest[0].lastAt))},
                       {"watchService", service}});
            return;
        }
        auto& out = context.out;
        out << "Screen memory is " << (state.screen ? "on" : "off");
        if (state.screen && !state.capturing()) {
            out << ", but memory is " << (state.enabled ? "paused" : "off")
                << ", so nothing is kept until: brell memory " << (state.enabled ? "resume" : "on");
        }
        out << ".\n";
        out << "Kept: " << kept << (kept == 1 ? " window" : " windows");
        if (!latest.empty()) {
            out << ", the last seen " << ShownDate::format(latest[0].lastAt);
        }
        out << ".\n";
        out << (service ? "The watcher starts with your session (" + std::string(ScreenWatchService::unitName) + ").\n"
                        : "The watcher is not started with your session; to read the window in front: "
                          "brell screen watch (or brell screen watch --service to start it with the session)\n");
        if (!state.screen) {
            out << "Switch it on with: brell screen on\n";
        }
    });
}

void registerRecord(CLI::App& screen, AppContext& context) {
    struct Options {
        std::string appID;
        std::string appName;
        std::string title;
        std::optional<std::string> url;
        bool json = false;
    };
    auto opts = std::make_shared<Options>();
    auto* sub = screen.add_subcommand("record", "Hand in one reading of the front window; its text on standard input");
    sub->add_option("--app-id", opts->appID, "The application's bundle identifier")->required();
    sub->add_option("--app-name", opts->appName, "The application's name as shown to the user")->required();
    sub->add_option("--title", opts->title, "The window title (may be empty)")->required();
    sub->add_option("--url", opts->url, "The page address, for a browser window");
    sub->add_flag("--json", opts->json, "Print the result as JSON");
    sub->callback([&context, opts] {
        // Read no more than can be kept: one byte past the limit tells the store the
        // reading went on, and the rest is left unread.
        auto read = BoundedInput::fromStream(std::cin, ScreenCapture::maxTextBytes + 1, true);
        if (std::cin.bad()) {
            throw CommandError("could not read the window text from standard input.");
        }
        auto result = context.memory().recordScreen(opts->appID, opts->appName, opts->title, opts->url, read.bytes);
        if (opts->json) {
            static const char* const names[] = {"inserted", "extended", "skipped"};
            Json j = {{"result", names[static_cast<int>(result.kind)]}};
            j["id"] = result.kind == MemoryStore::RecordResult::Kind::skipped ? Json(nullptr) : Json(result.id);
            print(context, j);
            return;
        }
        context.out << result.description() << "\n";
    });
}

// What one reading of the watcher did, as a line; nothing for a reading that changed
// nothing worth a line unless every reading is to be shown.
std::optional<std::string> watchLine(const ScreenWatcher::Step& step, bool everyReading) {
    using O = ScreenWatcher::Outcome;
    const std::string label = TextOutput::oneLine(step.label);
    switch (step.outcome) {
    case O::memoryOff:
        return "Memory is off, so no window is read until: brell memory on";
    case O::paused:
        return "Memory is paused, so no window is read until: brell memory resume";
    case O::screenOff:
        return "Screen memory is off, so no window is read until: brell screen on";
    case O::noWindow:
        return "No window is in front.";
    case O::excluded:
        return "Not read: " + label + " (an excluded application)";
    case O::loading:
        return "Waiting for " + label + " to finish loading.";
    case O::unchanged:
        if (!everyReading) {
            return std::nullopt;
        }
        return "unchanged " + std::to_string(step.id) + ": " + label;
    case O::inserted:
        return "inserted " + std::to_string(step.id) + ": " + label;
    case O::extended:
        return "extended " + std::to_string(step.id) + ": " + label;
    case O::skipped:
        return "skipped: " + label;
    }
    return std::nullopt;
}

// The variables the service passes on, so it watches the memory this command uses.
std::map<std::string, std::string> serviceEnvironment() {
    std::map<std::string, std::string> env;
    if (auto db = Environment::nonEmptyValue("BRELL_MEMORY_DB")) {
        env["BRELL_MEMORY_DB"] = *db;
    }
    return env;
}

void runService(AppContext& context, bool remove) {
    using Outcome = ScreenWatchService::Outcome;
    const std::string file = ScreenWatchService::path();
    const std::string unit = ScreenWatchService::unitName;
    Outcome outcome = Outcome::absent;
    try {
        if (remove) {
            outcome = ScreenWatchService::remove();
        } else {
            std::string self = BrowserFolders::currentExecutable();
            if (self.empty()) {
                throw CommandError("could not tell where brell runs from; run it by its full path.");
            }
            outcome = ScreenWatchService::install(self, serviceEnvironment());
        }
    } catch (const FileError& e) {
        throw CommandError(std::string(e.what()) + "; check that " + file + " is writable.");
    }
    switch (outcome) {
    case Outcome::written:
        context.out << "Wrote " << file << "\nStart it now and with every session: systemctl --user enable --now "
                    << unit << "\n";
        return;
    case Outcome::removed:
        context.out << "Removed " << file << "\nStop a watcher still running with: systemctl --user stop " << unit
                    << "\n";
        return;
    case Outcome::absent:
        context.out << "No screen watch service is installed.\n";
        return;
    case Outcome::notOurs:
        throw CommandError(file + " is not BRELL's; it was left alone.");
    case Outcome::unusableProgram:
        throw CommandError("systemd cannot start a program whose path holds a double quote, a backslash or a control "
                           "character; move brell to a folder without them and run this again.");
    }
}

void registerWatch(CLI::App& screen, AppContext& context) {
    struct Options {
        double every = 5;
        bool once = false;
        bool verbose = false;
        bool service = false;
        bool remove = false;
    };
    auto opts = std::make_shared<Options>();
    auto* sub = screen.add_subcommand(
        "watch", "Keep the text of the window in front, read through the desktop's accessibility bus");
    sub->add_option("--every", opts->every, "Seconds between readings (default 5)")->check(CLI::Range(0.1, 3600.0));
    auto* once = sub->add_flag("--once", opts->once, "Read the window in front one time, record it and stop");
    sub->add_flag("--verbose", opts->verbose, "Print a line for every reading, also when nothing changed");
    auto* service = sub->add_flag("--service", opts->service,
                                  "Write a systemd user unit that starts the watcher with your session");
    sub->add_flag("--remove", opts->remove, "With --service: remove that unit")->needs(service);
    service->excludes(once);
    sub->callback([&context, opts] {
        if (opts->service) {
            runService(context, opts->remove);
            return;
        }
        MemoryStore& store = context.memory();
        std::unique_ptr<FrontWindowReader> reader;
        try {
            reader = FrontWindowReader::forThisSystem();
        } catch (const FrontWindowReader::Unavailable& e) {
            throw CommandError(e.what());
        }
        CancelToken stop;
        ScreenWatcher watcher(store, *reader, &stop);
        if (opts->once) {
            ScreenWatcher::Step s;
            try {
                s = watcher.step();
            } catch (const FrontWindowReader::Unavailable& e) {
                throw CommandError(e.what());
            }
            if (s.outcome == ScreenWatcher::Outcome::noWindow) {
                throw CommandError("no window is in front, or none that the accessibility bus can read.");
            }
            context.out << *watchLine(s, true) << "\n";
            return;
        }
        InterruptWatch interrupt(stop);
        std::optional<std::string> previous;
        int lost = 0; // readings in a row that found the bus gone
        while (!stop.cancelled()) {
            ScreenWatcher::Step s;
            try {
                s = watcher.step();
                lost = 0;
            } catch (const FrontWindowReader::Unavailable& e) {
                // A bus that went away for good ends the watcher with its sentence, so
                // the service that started it starts it again with the session's next
                // bus; one that only stumbled answers the next reading.
                if (++lost >= lostReadings) {
                    throw CommandError(e.what());
                }
                stop.waitFor(lostPause);
                continue;
            } catch (const SQLiteDB::DBError& e) {
                // The memory busy past its timeout, or the disk full: this reading is
                // lost, the next one tries again.
                std::string line = std::string("brell: could not keep this reading: ") + e.what();
                if (line != previous) {
                    context.err << line << std::endl;
                    previous = line;
                }
                stop.waitFor(std::chrono::duration<double>(opts->every));
                continue;
            }
            if (stop.cancelled()) {
                break; // the reading was cut short
            }
            auto line = watchLine(s, opts->verbose);
            // A state that lasts (off, paused, no window) is said once, when it begins.
            if (line && (opts->verbose || line != previous)) {
                context.out << *line << std::endl;
            }
            if (line) {
                previous = line;
            }
            stop.waitFor(std::chrono::duration<double>(opts->every));
        }
        context.out << "Stopped watching the screen.\n";
    });
}

void registerList(CLI::App& screen, AppContext& context) {
    struct Options {
        std::string since;
        int64_t limit = 20;
        bool messaging = false;
        bool json = false;
    };
    auto opts = std::make_shared<Options>();
    auto* sub = screen.add_subcommand("list", "List the kept windows, newest first");
    sub->add_option("--since", opts->since, "Only windows last seen at or after this ISO 8601 date-time");
    sub->add_option("--limit", opts->limit, "Most windows to list (default 20)")
        ->check(CLI::Range(int64_t{1}, maxLimit));
    sub->add_flag("--messaging", opts->messaging, "Only mail and chat windows");
    sub->add_flag("--json", opts->json, "Print the windows as JSON");
    sub->callback([&context, opts] {
        std::optional<Date> since;
        if (!opts->since.empty()) {
            since = ISODate::parse(opts->since);
            if (!since) {
                throw CommandError("\u201c" + opts->since +
                                   "\u201d is not an ISO 8601 date-time; write it like 2026-05-01T09:00:00Z.");
            }
        }
        auto captures = context.memory().screenCaptures(since, opts->limit, opts->messaging);
        if (captures.empty() && !opts->json) {
            context.out << (opts->messaging ? "No mail or chat windows in screen memory.\n"
                                            : "Screen memory holds no windows.\n");
            return;
        }
        printCaptures(context, captures, opts->json);
    });
}

void registerSearch(CLI::App& screen, AppContext& context) {
    struct Options {
        std::vector<std::string> words;
        int64_t limit = 10;
        bool json = false;
    };
    auto opts = std::make_shared<Options>();
    auto* sub = screen.add_subcommand("search", "Search the kept window text and titles for words");
    sub->add_option("WORDS", opts->words, "The words to look for")->required();
    sub->add_option("--limit", opts->limit, "Most windows to show (default 10)")
        ->check(CLI::Range(int64_t{1}, maxLimit));
    sub->add_flag("--json", opts->json, "Print the windows as JSON");
    sub->callback([&context, opts] {
        std::string query = Text::join(opts->words, " ");
        if (QueryTerms::terms(query).expanded.empty()) {
            throw CommandError("\u201c" + query +
                               "\u201d has nothing to search for: use at least one word of two or more letters "
                               "that is not a common word like \u201cthe\u201d or \u201chow\u201d.");
        }
        auto captures = context.memory().searchScreen(query, opts->limit);
        if (captures.empty() && !opts->json) {
            context.out << "No window in screen memory matches \u201c" << query << "\u201d.\n";
            return;
        }
        printCaptures(context, captures, opts->json);
    });
}

void registerGroups(CLI::App& screen, AppContext& context) {
    struct Options {
        int64_t limit = 50;
        bool json = false;
    };
    auto opts = std::make_shared<Options>();
    auto* sub = screen.add_subcommand("groups", "List the topic groups of screen memory, most recent first");
    sub->add_option("--limit", opts->limit, "Most groups to list (default 50)")
        ->check(CLI::Range(int64_t{1}, maxLimit));
    sub->add_flag("--json", opts->json, "Print the groups as JSON");
    sub->callback([&context, opts] {
        auto groups = context.memory().screenGroups(opts->limit);
        if (opts->json) {
            Json all = Json::array();
            for (const auto& g : groups) {
                all.push_back({{"name", g.name}, {"count", g.count}, {"lastAt", ISODate::format(g.lastAt)}});
            }
            print(context, all);
            return;
        }
        if (groups.empty()) {
            context.out << "No topic groups yet.\n";
        }
        for (const auto& g : groups) {
            context.out << TextOutput::oneLine(g.name) << " (" << g.count << "), last seen "
                        << ShownDate::format(g.lastAt) << "\n";
        }
    });
}

void registerExclude(CLI::App& screen, AppContext& context) {
    struct Options {
        std::vector<std::string> ids;
        bool clear = false;
        bool json = false;
    };
    auto opts = std::make_shared<Options>();
    auto* sub = screen.add_subcommand(
        "exclude", "Set the apps whose windows are never kept (replaces your list); without IDs, show the list");
    sub->add_option("ID", opts->ids, "Bundle identifiers, such as com.example.vault");
    auto* clear = sub->add_flag("--clear", opts->clear, "Empty your list (the built-in exclusions stay)");
    clear->excludes(sub->get_option("ID"));
    sub->add_flag("--json", opts->json, "Print the excluded apps as JSON");
    sub->callback([&context, opts] {
        MemoryStore& store = context.memory();
        if (opts->clear || !opts->ids.empty()) {
            store.setExtraExcludedApps(opts->ids);
        }
        const auto& always = ScreenPolicy::alwaysExcluded();
        std::vector<std::string> extra;
        for (const auto& id : store.excludedApps()) {
            if (!always.contains(id)) {
                extra.push_back(id);
            }
        }
        if (opts->json) {
            print(context,
                  {{"always", Json(std::vector<std::string>(always.begin(), always.end()))}, {"extra", Json(extra)}});
            return;
        }
        if (extra.empty()) {
            context.out << "No apps of yours are excluded; " << always.size()
                        << " password managers, the lock screen and BRELL itself always are.\n";
            return;
        }
        context.out << "Never kept, besides the " << always.size() << " built-in exclusions:\n";
        for (const auto& id : extra) {
            context.out << "  " << id << "\n";
        }
    });
}

void registerDelete(CLI::App& screen, AppContext& context) {
    auto id = std::make_shared<int64_t>(0);
    auto* sub = screen.add_subcommand("delete", "Delete one kept window");
    sub->add_option("ID", *id, "The window's id, as brell screen list shows it")->required();
    sub->callback([&context, id] {
        MemoryStore& store = context.memory();
        if (!store.screenCapture(*id)) {
            throw CommandError("screen memory holds no window " + std::to_string(*id) +
                               "; list them with: brell screen list");
        }
        store.deleteScreenCapture(*id);
        context.out << "Deleted window " << *id << " from screen memory.\n";
    });
}

} // namespace

void registerScreenCommands(CLI::App& app, AppContext& context) {
    auto* screen = app.add_subcommand("screen", "Screen memory: the text of the windows you had in front");
    screen->require_subcommand(1);
    registerStatus(*screen, context);
    registerSwitch(*screen, context);
    registerRecord(*screen, context);
    registerWatch(*screen, context);
    registerList(*screen, context);
    registerSearch(*screen, context);
    registerGroups(*screen, context);
    registerExclude(*screen, context);
    registerDelete(*screen, context);
    auto yes = std::make_shared<bool>(false);
    auto* clear = screen->add_subcommand("clear", "Delete everything screen memory kept");
    clear->add_flag("--yes", *yes, "Do not ask for confirmation (for scripts)");
    clear->callback([&context, yes] {
        if (!*yes) {
            if (isatty(STDIN_FILENO) != 1 || context.input == nullptr) {
                throw CommandError("brell screen clear deletes everything screen memory kept; confirm with --yes when "
                                   "not on a terminal.");
            }
            context.err << "Delete the text of every window screen memory kept? Type yes to confirm: ";
            context.err.flush();
            std::string answer;
            std::getline(*context.input, answer);
            if (answer != "yes") {
                throw CommandError("nothing was deleted; type yes to confirm clearing screen memory.");
            }
        }
        context.memory().clearScreenMemory();
        context.out << "Screen memory is empty.\n";
    });
}

} // namespace brell
