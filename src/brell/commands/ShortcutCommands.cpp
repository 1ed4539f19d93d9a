// brell shortcut check …, brell shortcut list: judging a global shortcut before the
// user picks it, and the shortcuts BRELL already has.
#include <CLI/CLI.hpp>

#include "BrellCore/shortcuts/AppCommand.h"
#include "BrellCore/shortcuts/GlobalShortcutAction.h"
#include "BrellCore/shortcuts/ShortcutRules.h"
#include "BrellCore/shortcuts/ShortcutSetting.h"
#include "BrellCore/shortcuts/ShortcutText.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// Each action's shortcut as the settings hold it. An earlier version's preset is
// carried over into the new key once, as the settings' lifecycle asks; when the file
// cannot be written the carry-over is simply tried again next time.
std::map<GlobalShortcutAction, ShortcutSetting::Resolved> currentShortcuts(AppSettings& settings) {
    // Each entry the loop below adds is keyed by action, so the map holds one value per action
    // that resolveAll returns.
    std::map<GlobalShortcutAction, ShortcutSetting::Resolved> current;
    bool changed = false;
    // Keys are read from the settings loaded by the caller. Each resolution carries the value to
    // use and a migrated flag for an earlier preset that has not been written to the new key yet.
    auto all = ShortcutSetting::resolveAll([&settings](const std::string& key) { return settings.string(key); });
    for (const auto& [action, resolution] : all) {
        if (resolution.migrated) {
            // Setting the value in memory as well as in the file means later reads of these
            // settings see the new key, even if the file write below fails.
            settings.set(GlobalShortcutActions::defaultsKey(action), ShortcutSetting::storageValue(resolution.value));
            changed = true;
        }
        current.emplace(action, resolution.value);
    }
    // The file is only touched when at least one action was migrated, so an ordinary run never
    // writes the settings.
    if (changed) {
        try {
            // Carried over into the file as it is now, where another brell may have done it already.
            AppSettings::update(settings.path(), [](AppSettings& now) {
                // Resolving again against the freshly loaded `now` decides what to write. Only
                // actions still flagged as migrated there get their key set; every other key stays
                // as the file holds it.
                auto again = ShortcutSetting::resolveAll([&now](const std::string& key) { return now.string(key); });
                for (const auto& [action, resolution] : again) {
                    if (resolution.migrated) {
                        now.set(GlobalShortcutActions::defaultsKey(action),
                                ShortcutSetting::storageValue(resolution.value));
                    }
                }
            });
        } catch (const FileError&) {
        }
    }
    // The result comes from the first resolution, built before any write. A caught FileError
    // therefore leaves the returned shortcuts unchanged.
    return current;
}

// Padding is counted in characters by Text::characterCount, not in bytes, so titles with
// multi-byte characters still line up. Text already at or over the width gets no padding and is
// not cut. For example, a 11-character title at width 16 gains 5 spaces.
std::string padded(const std::string& text, std::size_t width) {
    std::size_t n = Text::characterCount(text);
    return text + std::string(n < width ? width - n : 0, ' ');
}

struct CheckOptions {
    std::string shortcut;
    // Used when --for is not given. The --for check in registerShortcutCommands admits only
    // "fileSelection" and "visualMode", the values runCheck hands to fromRaw and dereferences.
    std::string action = "fileSelection";
    bool json = false;
};

void runCheck(AppContext& context, const CheckOptions& options) {
    auto parsed = ShortcutText::parse(options.shortcut);
    // A parse failure becomes a CLI11 validation error on SHORTCUT, with the refusal folded onto
    // one line. It is reported like a bad argument, before any settings are loaded.
    if (!parsed.shortcut) {
        throw CLI::ValidationError("SHORTCUT", TextOutput::oneLine(parsed.refusal));
    }
    const KeyShortcut candidate = *parsed.shortcut;
    const GlobalShortcutAction action = *GlobalShortcutActions::fromRaw(options.action);

    AppSettings settings = AppSettings::load(AppSettings::defaultPath());
    // Holds every action's current shortcut that is switched on; actions whose shortcut is off are
    // left out, so they take no part in the check.
    std::map<GlobalShortcutAction, KeyShortcut> others;
    for (const auto& [other, resolved] : currentShortcuts(settings)) {
        if (resolved.shortcut()) {
            others.emplace(other, *resolved.shortcut());
        }
    }
    // The system's own hot-key table belongs to the desktop session of macOS and is
    // not read here; the reserved table covers the system's fixed shortcuts.
    const ShortcutVerdict verdict = ShortcutRules::check(candidate, action, others, {}, AppCommands::allCases());

    const std::string shown = candidate.display();
    const std::string title = GlobalShortcutActions::title(action);
    // Any kind other than ok or warning is reported as "rejected" in the JSON.
    const char* word = verdict.kind() == ShortcutVerdict::Kind::ok        ? "ok"
                       : verdict.kind() == ShortcutVerdict::Kind::warning ? "warning"
                                                                          : "rejected";
    // The JSON is printed before the switch, so a rejected verdict still prints its JSON and then
    // ends through the CommandError below.
    if (options.json) {
        TextOutput::printJson(context.out,
                              Json{{"shortcut", shown},
                                   {"spoken", candidate.spoken()},
                                   {"storage", candidate.storageString()},
                                   {"action", options.action},
                                   {"verdict", word},
                                   {"message", verdict.message() ? Json(*verdict.message()) : Json(nullptr)}});
    }
    switch (verdict.kind()) {
    case ShortcutVerdict::Kind::ok:
        if (!options.json) {
            context.out << shown << " (" << candidate.spoken() << ") is acceptable for " << title << ".\n";
        }
        return;
    case ShortcutVerdict::Kind::warning:
        if (!options.json) {
            context.out << shown << " (" << candidate.spoken() << ") is acceptable for " << title
                        << ", with a warning.\n"
                        << *verdict.message() << "\n";
        }
        return;
    case ShortcutVerdict::Kind::rejected:
        // The rejected case throws instead of printing, which is how the command reports failure,
        // in text mode and JSON mode alike.
        throw CommandError(shown + " is rejected for " + title + ": " + *verdict.message());
    }
}

void runList(AppContext& context, bool json) {
    AppSettings settings = AppSettings::load(AppSettings::defaultPath());
    auto current = currentShortcuts(settings);
    if (json) {
        Json global = Json::array();
        for (auto action : GlobalShortcutActions::allCases()) {
            // at() needs every action in GlobalShortcutActions::allCases to be present in
            // currentShortcuts' map.
            const auto& shortcut = current.at(action).shortcut();
            global.push_back({{"action", GlobalShortcutActions::rawValue(action)},
                              {"title", GlobalShortcutActions::title(action)},
                              {"detail", GlobalShortcutActions::detail(action)},
                              {"shortcut", shortcut ? Json(shortcut->display()) : Json(nullptr)},
                              {"storage", ShortcutSetting::storageValue(current.at(action))}});
        }
        Json commands = Json::array();
        for (auto command : AppCommands::allCases()) {
            commands.push_back({{"command", AppCommands::rawValue(command)},
                                {"title", AppCommands::title(command)},
                                {"menu", AppCommands::menu(command)},
                                {"shortcut", AppCommands::shortcut(command).display()}});
        }
        TextOutput::printJson(context.out, Json{{"global", global}, {"commands", commands}});
        return;
    }
    auto& out = context.out;
    out << "Global shortcuts (they work in every app):\n";
    for (auto action : GlobalShortcutActions::allCases()) {
        const auto& shortcut = current.at(action).shortcut();
        // The title is padded to 16 characters and the shortcut to 8. "off" stands in the column
        // when the action has no shortcut.
        out << "  " << padded(GlobalShortcutActions::title(action), 16)
            << padded(shortcut ? shortcut->display() : "off", 8) << GlobalShortcutActions::detail(action) << "\n";
    }
    // Starts empty, so the first command always opens a heading. Each later heading appears only
    // when the menu name changes, so the order of AppCommands::allCases decides the grouping.
    std::string menu;
    for (auto command : AppCommands::allCases()) {
        if (AppCommands::menu(command) != menu) {
            menu = AppCommands::menu(command);
            out << "\n" << menu << " menu:\n";
        }
        out << "  " << padded(AppCommands::title(command), 26) << AppCommands::shortcut(command).display() << "\n";
    }
}

} // namespace

void registerShortcutCommands(CLI::App& app, AppContext& context) {
    auto* shortcut =
        app.add_subcommand("shortcut", "Check a global shortcut before you pick it; list BRELL's shortcuts");
    // Exactly one of check or list must follow "shortcut".
    shortcut->require_subcommand(1);

    // The option values live in a shared_ptr that the callback copies, because the callback runs
    // after this function has returned. context is captured by reference and must outlive the app.
    auto checkOptions = std::make_shared<CheckOptions>();
    auto* check = shortcut->add_subcommand(
        "check", "Say whether a shortcut can be used, and why not (exit 0 acceptable, 1 rejected)");
    check->add_option("SHORTCUT", checkOptions->shortcut, "Like \u2303\u2325\u2318S, cmd+shift+s or Ctrl-Option-Space")
        ->required();
    check->add_option("--for", checkOptions->action, "The action it is for: fileSelection (default) or visualMode")
        ->check(CLI::IsMember({"fileSelection", "visualMode"}));
    check->add_flag("--json", checkOptions->json, "Print the verdict as JSON");
    check->callback([&context, checkOptions] { runCheck(context, *checkOptions); });

    auto listJson = std::make_shared<bool>(false);
    auto* list = shortcut->add_subcommand("list", "List the global shortcuts and the menu commands' shortcuts");
    list->add_flag("--json", *listJson, "Print them as JSON");
    list->callback([&context, listJson] { runList(context, *listJson); });
}

} // namespace brell
