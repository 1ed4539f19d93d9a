// brell setup: the first-run checklist on a terminal. Where the command line is the
// application (Linux), SetupChecklist names what exists here and each step counts as
// done only when the facts say so. Where the desktop application exists, its guide is
// shown: the facts come from this machine (the memory's switches, the browsers and
// their manifests, when the companion last spoke, the AI found and the AI provider
// chosen) and the steps already looked at are kept in settings.json.
#include <algorithm>

#include <CLI/CLI.hpp>

#include "BrellCore/help/HelpShortcuts.h"
#include "BrellCore/help/SetupGuide.h"
#include "BrellCore/integration/HostManifest.h"
#include "BrellMemory/db/MemoryStore.h"
#include "brell/app/AIChoice.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "brell/setup/SetupChecklist.h"
#include "platform/BrowserFolders.h"
#include "platform/FileSystem.h"
#include "platform/FrontWindowReader.h"
#include "platform/ScreenWatchService.h"
#include "platform/SetupFacts.h"

namespace brell {
namespace {

// Where screen memory reads the window in front through the desktop's accessibility
// bus (brell screen watch), whether that bus can be reached is the screen step's fact.
#if defined(__linux__)
constexpr bool screenThroughBus = true;
#else
constexpr bool screenThroughBus = false;
#endif

// The settings key of the steps already seen.
const char* const seenKey = "onboardingSeen";

struct AIFacts {
    bool claudeCode = false;
    bool onDevice = false;
    bool aiReady = false;
};

// The AI found on this computer, by the same checks `brell ai status` makes: the claude
// program located, the on-device model available, and the provider chosen in
// settings.json ready to answer (a cloud provider needs its key in the environment).
// Test mode is not counted: a mock is no AI found.
AIFacts usableAIProviders(const AppSettings& settings) {
    const AIProvider chosen = AIChoice::saved(settings).provider;
    return {AIChoice::readiness(AIProvider::claudeCode).usable, AIChoice::readiness(AIProvider::apple).usable,
            chosen != AIProvider::off && AIChoice::readiness(chosen).usable};
}

// A manifest of ours that points at a host that is there: the browser can start it.
bool hostLinked() {
    for (const auto& entry : HostManifest::check("")) {
        bool ours = entry.status == HostManifest::Status::current || entry.status == HostManifest::Status::otherBuild;
        if (ours && entry.hostPath && FileSystem::exists(*entry.hostPath) && !FileSystem::isFolder(*entry.hostPath)) {
            return true;
        }
    }
    return false;
}

// A browser that can run the companion: one the platform finds installed, or one whose
// own folder is there (a Flatpak or Snap one included) and that can start a host.
bool browserInstalled() {
    if (!SetupFacts::installedBrowsers().empty()) {
        return true;
    }
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        if (browser.startsHost) {
            return true;
        }
    }
    return false;
}

SetupGuide gatherFacts(AppContext& context, const AppSettings& settings) {
    MemoryStore& store = context.memory();
    const MemoryState state = store.state();
    const auto accessibility = SetupFacts::accessibilityPermitted();
    auto screenRecording = SetupFacts::screenRecordingPermitted();
    if (screenThroughBus && !screenRecording) {
        screenRecording = FrontWindowReader::busReachable();
    }
    const AIFacts ai = usableAIProviders(settings);

    SetupGuide guide;
    OnboardingFacts& f = guide.facts;
    f.accessibility = accessibility.value_or(false);
    f.browserNeedsAsking = SetupFacts::browserNeedsAsking().value_or(false);
    f.chromeAppInstalled = browserInstalled();
    f.hostInstalled = hostLinked();
    f.extensionEverConnected = state.hostLastSeen.has_value();
    f.extensionConnected =
        OnboardingFacts::extensionTalking(state.hostLastSeen, store.now(), store.config.connectionLostAfter);
    f.memoryOn = state.enabled;
    f.memoryPaused = state.paused;
    f.screenOn = state.screen;
    f.screenPermitted = screenRecording.value_or(false);
    f.claudeCode = ai.claudeCode;
    f.onDevice = ai.onDevice;
    f.aiReady = ai.aiReady;
    guide.accessibilityUnknown = !accessibility;
    guide.screenPermissionUnknown = !screenRecording;
    return guide;
}

OnboardingFlow::Seen storedSeen(const AppSettings& settings) {
    std::optional<std::vector<std::string>> names;
    if (auto value = settings.value(seenKey); value && value->is_array()) {
        names.emplace();
        for (const auto& item : *value) {
            if (auto name = JsonText::string(item)) {
                names->push_back(*name);
            }
        }
    }
    return OnboardingFlow::decodeSeen(names);
}

// What the step asks of the user on this machine, and how to do it from here.
std::string nextAction(OnboardingStep step, const SetupGuide& guide) {
    const OnboardingFacts& f = guide.facts;
    switch (step) {
    case OnboardingStep::welcome:
        if (!f.memoryOn) {
            return "BRELL keeps what you save and, with your consent, what you watch and read, on this computer "
                   "only. Switch memory on with: brell memory on";
        }
        if (f.memoryPaused) {
            return "Memory is on but paused. Resume it with: brell memory resume";
        }
        return "Memory is on. Run brell setup again for the next step.";
    case OnboardingStep::capture:
        if (guide.accessibilityUnknown) {
            return "Saving a selection from any app needs the Accessibility permission, which this system can't "
                   "report. Save a quote from here with: brell board add-quote";
        }
        return "Let BRELL read your selection: System Settings \u2192 Privacy & Security \u2192 Accessibility.";
    case OnboardingStep::browser:
        if (f.browserNeedsAsking) {
            return "Let BRELL ask Chrome for the page address when macOS asks, so each quote keeps its source.";
        }
        return "The Chrome extension reports the address of the page you save from, so each quote keeps its "
               "source. Nothing to allow here.";
    case OnboardingStep::screen:
        if (!f.screenOn) {
            return "Screen memory keeps the text of the window in front (optional). Switch it on with: brell screen "
                   "on";
        }
        if (guide.screenPermissionUnknown) {
            return "Screen memory is on. Whether BRELL may read the screen can't be known on this system.";
        }
        if (screenThroughBus && !f.screenPermitted) {
            return "Screen memory is on, but the desktop's accessibility bus cannot be reached: turn on assistive "
                   "technologies (on GNOME: gsettings set org.gnome.desktop.interface toolkit-accessibility true), "
                   "then log out and in again.";
        }
        if (screenThroughBus) {
            return "Screen memory is on. Keep the text of the window in front with: brell screen watch (brell screen "
                   "watch --service starts it with every session)";
        }
        if (!f.screenPermitted) {
            return "Screen memory needs the Screen Recording permission: System Settings \u2192 Privacy & Security "
                   "\u2192 Screen Recording.";
        }
        return "Screen memory is on.";
    case OnboardingStep::chrome:
        switch (OnboardingFlow::chromeStage(f)) {
        case OnboardingFlow::ChromeStage::notInstalled:
            return "Chrome isn't installed. Install Google Chrome or Chromium for video and article memory, then run "
                   "brell setup again.";
        case OnboardingFlow::ChromeStage::needsLink:
            return "Link Chrome to BRELL with: brell install";
        case OnboardingFlow::ChromeStage::needsExtension:
            return "Add the BRELL companion extension to Chrome, then play a YouTube video; the extension connects "
                   "by itself.";
        case OnboardingFlow::ChromeStage::connected:
            return "Chrome is connected.";
        }
        return "";
    case OnboardingStep::finish:
        return "Setup is done. Find your way around with: brell help";
    }
    return "";
}

// Under the memory step: what memory on does not switch on by itself.
void printCaptureKinds(std::ostream& out, const MemoryState& state) {
    const std::string indent(18, ' ');
    out << indent << "YouTube: " << (state.youtube ? "on" : "off \u2014 turn on with: brell memory youtube on") << "\n";
    out << indent << "Articles: "
        << (state.origins.empty() ? "no site approved \u2014 approve one with: brell origins approve URL"
                                  : std::to_string(state.origins.size()) + " approved (brell origins list)")
        << "\n";
}

// The summary, with the screen line naming the accessibility bus where that is its fact.
std::vector<SetupGuide::SummaryLine> summaryLines(const SetupGuide& guide, const std::string& shortcut) {
    auto lines = guide.summary(shortcut);
    for (auto& line : lines) {
        if (screenThroughBus && line.step == OnboardingStep::screen && guide.facts.screenOn) {
            line.text = guide.facts.screenPermitted
                            ? "Screen memory is on; the accessibility bus is reachable."
                            : "Screen memory is on, but the desktop's accessibility bus cannot be reached.";
        }
    }
    return lines;
}

void printSummary(std::ostream& out, const SetupGuide& guide, const std::string& shortcut) {
    for (const auto& line : summaryLines(guide, shortcut)) {
        const char* mark = !line.on ? "?  " : *line.on ? "on " : "off";
        out << "  " << mark << "  " << line.text << "\n";
    }
}

const char* stateWord(SetupGuide::StepState state) {
    switch (state) {
    case SetupGuide::StepState::done:
        return "done      ";
    case SetupGuide::StepState::current:
        return "now       ";
    case SetupGuide::StepState::toDo:
        return "to do     ";
    case SetupGuide::StepState::unknown:
        return "can't tell";
    }
    return "";
}

const char* stateName(SetupGuide::StepState state) {
    switch (state) {
    case SetupGuide::StepState::done:
        return "done";
    case SetupGuide::StepState::current:
        return "current";
    case SetupGuide::StepState::toDo:
        return "toDo";
    case SetupGuide::StepState::unknown:
        return "unknown";
    }
    return "unknown";
}

// brell setup --json: the checklist as the terminal shows it. Reading it is not looking
// at a step, so nothing is remembered.
Json setupJson(AppContext& context, const SetupGuide& guide, const OnboardingFlow::Seen& seen,
               const std::string& shortcut) {
    const OnboardingStep step = guide.current(seen);
    Json steps = Json::array();
    for (const auto& [each, state] : guide.steps(seen)) {
        steps.push_back({{"number", OnboardingSteps::number(each)},
                         {"title", OnboardingSteps::title(each)},
                         {"optional", OnboardingSteps::isOptional(each)},
                         {"state", stateName(state)}});
    }
    Json summary = Json::array();
    for (const auto& line : summaryLines(guide, shortcut)) {
        summary.push_back({{"on", line.on ? Json(*line.on) : Json(nullptr)}, {"text", line.text}});
    }
    const MemoryState state = context.memory().state();
    return {{"step", OnboardingSteps::number(step)},
            {"steps", steps},
            {"next", nextAction(step, guide)},
            {"summary", summary},
            {"memory",
             {{"on", state.enabled},
              {"paused", state.paused},
              {"youtube", state.youtube},
              {"approvedOrigins", state.origins.size()},
              {"screen", state.screen}}}};
}

// ---- Where the command line is the application (Linux) ----

SetupChecklist linuxChecklist(AppContext& context, const AppSettings& settings) {
    MemoryStore& store = context.memory();
    const MemoryState state = store.state();
    SetupChecklist::Facts f;
    f.memoryOn = state.enabled;
    f.memoryPaused = state.paused;
    f.youtube = state.youtube;
    f.origins = state.origins.size();
    // The browsers this user has that can start the companion's host.
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        if (browser.startsHost && std::find(f.browsers.begin(), f.browsers.end(), browser.name) == f.browsers.end()) {
            f.browsers.push_back(browser.name);
        }
    }
    f.browsersLinked = hostLinked();
    f.companionSpoke = state.hostLastSeen.has_value();
    f.companionTalking =
        OnboardingFacts::extensionTalking(state.hostLastSeen, store.now(), store.config.connectionLostAfter);
    f.screenOn = state.screen;
    f.busReachable = FrontWindowReader::busReachable().value_or(false);
    const auto unit = FileSystem::read(ScreenWatchService::path());
    f.watchService = unit && ScreenWatchService::isOurs(*unit);
    const AIFacts ai = usableAIProviders(settings);
    f.aiReady = ai.aiReady;
    f.claudeFound = ai.claudeCode;
    return SetupChecklist(std::move(f));
}

void printChecklistSummary(std::ostream& out, const SetupChecklist& checklist) {
    for (const auto& line : checklist.summary()) {
        const char* mark = !line.on ? "?  " : *line.on ? "on " : "off";
        out << "  " << mark << "  " << line.text << "\n";
    }
}

Json checklistJson(AppContext& context, const SetupChecklist& checklist) {
    const auto& steps = checklist.steps();
    const std::size_t current = checklist.current();
    Json list = Json::array();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        list.push_back({{"number", i + 1},
                        {"id", steps[i].id},
                        {"title", steps[i].title},
                        {"optional", steps[i].optional},
                        {"state", i == current    ? "current"
                                  : steps[i].done ? "done"
                                                  : "toDo"}});
    }
    Json summary = Json::array();
    for (const auto& line : checklist.summary()) {
        summary.push_back({{"on", line.on ? Json(*line.on) : Json(nullptr)}, {"text", line.text}});
    }
    const MemoryState state = context.memory().state();
    return {{"step", current + 1},
            {"steps", list},
            {"next", steps[current].next},
            {"summary", summary},
            {"memory",
             {{"on", state.enabled},
              {"paused", state.paused},
              {"youtube", state.youtube},
              {"approvedOrigins", state.origins.size()},
              {"screen", state.screen}}}};
}

// The checklist on a terminal. Nothing is remembered: each run reads the facts afresh.
void runLinuxSetup(AppContext& context, bool summaryOnly, bool json) {
    AppSettings settings = AppSettings::load(AppSettings::defaultPath());
    const SetupChecklist checklist = linuxChecklist(context, settings);
    auto& out = context.out;
    if (summaryOnly) {
        printChecklistSummary(out, checklist);
        return;
    }
    if (json) {
        TextOutput::printJson(out, checklistJson(context, checklist));
        return;
    }
    const auto& steps = checklist.steps();
    const std::size_t current = checklist.current();
    out << "BRELL setup, step " << current + 1 << " of " << steps.size() << ": " << steps[current].title << "\n\n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char* word = i == current ? "now       " : steps[i].done ? "done      " : "to do     ";
        out << "  " << word << "  " << i + 1 << ". " << steps[i].title << (steps[i].optional ? " (optional)" : "")
            << "\n";
        if (steps[i].id == "keep") {
            printCaptureKinds(out, context.memory().state());
        }
    }
    out << "\n" << steps[current].next << "\n\nSummary:\n";
    printChecklistSummary(out, checklist);
}

void runSetup(AppContext& context, bool summaryOnly, bool json) {
    if (!SetupFacts::desktopApplicationExists()) {
        runLinuxSetup(context, summaryOnly, json);
        return;
    }
    AppSettings settings = AppSettings::load(AppSettings::defaultPath());
    const SetupGuide guide = gatherFacts(context, settings);
    const std::string shortcut = HelpShortcuts::of(ShortcutSetting::resolveAll([&settings](const std::string& key) {
                                     return settings.string(key);
                                 })).fileSelection;
    auto& out = context.out;
    if (summaryOnly) {
        printSummary(out, guide, shortcut);
        return;
    }

    OnboardingFlow::Seen seen = storedSeen(settings);
    if (json) {
        TextOutput::printJson(out, setupJson(context, guide, seen, shortcut));
        return;
    }
    const OnboardingStep step = guide.current(seen);
    out << "BRELL setup, step " << OnboardingSteps::number(step) << " of " << OnboardingSteps::allCases().size() << ": "
        << OnboardingSteps::title(step) << "\n\n";
    for (const auto& [each, state] : guide.steps(seen)) {
        out << "  " << stateWord(state) << "  " << OnboardingSteps::number(each) << ". " << OnboardingSteps::title(each)
            << (OnboardingSteps::isOptional(each) ? " (optional)" : "") << "\n";
        if (each == OnboardingStep::welcome) {
            printCaptureKinds(out, context.memory().state());
        }
    }
    out << "\n" << nextAction(step, guide) << "\n\nSummary:\n";
    printSummary(out, guide, shortcut);

    // The user has now looked at this step; the next run moves on where the step allows.
    if (!seen.contains(step)) {
        try {
            // Added to the steps the file holds now: another brell may have added its own.
            AppSettings::update(settings.path(), [step](AppSettings& current) {
                OnboardingFlow::Seen now = storedSeen(current);
                now.insert(step);
                current.set(seenKey, OnboardingFlow::encodeSeen(now));
            });
        } catch (const FileError& e) {
            throw CommandError(std::string("could not remember the setup steps you have seen (") + e.what() +
                               "); check that " + settings.path() + " is writable.");
        }
    }
}

} // namespace

void registerSetupCommand(CLI::App& app, AppContext& context) {
    auto summaryOnly = std::make_shared<bool>(false);
    auto json = std::make_shared<bool>(false);
    auto* setup = app.add_subcommand("setup", "The first-run checklist: what works, and the next thing to set up");
    auto* summaryFlag = setup->add_flag("--summary", *summaryOnly, "Print only the five summary lines");
    setup->add_flag("--json", *json, "Print the checklist, the next step and the summary as JSON")
        ->excludes(summaryFlag);
    setup->callback([&context, summaryOnly, json] { runSetup(context, *summaryOnly, *json); });
}

} // namespace brell
