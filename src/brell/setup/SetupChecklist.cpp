/*
 * Builds the first-run checklist from facts handed in. The constructor turns them into six steps
 * in a fixed order. Each step has a done flag computed from the facts and a next sentence naming a
 * command. It then appends a finish step that is never done. current picks the step to show, and
 * summary condenses the same facts into five status lines. Nothing is read after construction, so
 * the checklist shows the facts as they were handed in.
 */
#include "brell/setup/SetupChecklist.h"

#include <utility>

namespace brell {
namespace {

// Joins names with commas and a final " and ". {"Firefox"} gives "Firefox";
// {"Brave","Edge","Firefox"} gives "Brave, Edge and Firefox" (separator "" at 0, ", " at 1, " and
// " at the last). An empty list gives "".
std::string namesListed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

SetupChecklist::Step memoryStep(const SetupChecklist::Facts& f) {
    // Done only when memory is on and not paused; paused memory keeps this step open even though
    // it is on.
    SetupChecklist::Step step{"memory", "Switch memory on", false, f.memoryOn && !f.memoryPaused, ""};
    step.next = !f.memoryOn      ? "BRELL keeps what you save and, with your consent, what you watch and read, on this "
                                   "computer only. Switch memory on with: brell memory on"
                : f.memoryPaused ? "Memory is on but paused. Resume it with: brell memory resume"
                                 : "Memory is on.";
    return step;
}

SetupChecklist::Step keepStep(const SetupChecklist::Facts& f) {
    // YouTube alone, or at least one approved origin alone, is enough for this step to be done.
    SetupChecklist::Step step{"keep", "Choose what memory keeps", false, f.youtube || f.origins > 0, ""};
    step.next = step.done ? "Memory keeps what you chose; change it with brell memory youtube on|off and brell "
                            "origins approve|revoke URL."
                          : "Remember the YouTube videos you play with: brell memory youtube on; and the articles "
                            "of a site you read with: brell origins approve URL";
    return step;
}

SetupChecklist::Step linkStep(const SetupChecklist::Facts& f) {
    // Done comes from browsersLinked alone; the list of browsers only chooses the advice while the
    // step is open.
    SetupChecklist::Step step{"link", "Link your browsers", false, f.browsersLinked, ""};
    if (step.done) {
        step.next = "Your browsers can start brell-memory-host; brell install --check shows each one.";
    } else if (f.browsers.empty()) {
        step.next = "No browser that runs the companion was found (Chromium, Google Chrome, Brave, Edge, Vivaldi "
                    "or Firefox). Install one, then link it with: brell install";
    } else {
        step.next = "Link " + namesListed(f.browsers) + " to BRELL with: brell install";
    }
    return step;
}

SetupChecklist::Step extensionStep(const SetupChecklist::Facts& f) {
    // Done once the companion has ever spoken, so a closed browser does not reopen the step. The
    // sentence still tells talking now apart from talked before.
    SetupChecklist::Step step{"extension", "Load the companion in your browser", false, f.companionSpoke, ""};
    step.next = f.companionTalking ? "The companion is connected."
                : f.companionSpoke ? "The companion was connected; open your browser to resume."
                                   : "Load BRELL Memory in your browser, then open any page; it connects by itself. "
                                     "Chromium and Chrome: chrome://extensions, Developer mode, Load unpacked, and "
                                     "the folder brell doctor names. Firefox: about:debugging, This Firefox, Load "
                                     "Temporary Add-on.";
    return step;
}

SetupChecklist::Step screenStep(const SetupChecklist::Facts& f) {
    // Optional. Done only when screen memory is on, the accessibility bus is reachable and the
    // watcher's service is written.
    SetupChecklist::Step step{"screen", "Keep the window in front", true,
                              f.screenOn && f.busReachable && f.watchService, ""};
    // The advice follows the first unmet condition in the order a person must act, so only one
    // action is named at a time.
    if (!f.screenOn) {
        step.next = "Screen memory keeps the text of the window in front (optional). Switch it on with: brell screen "
                    "on";
    } else if (!f.busReachable) {
        step.next = "Screen memory is on, but the desktop's accessibility bus cannot be reached: turn on assistive "
                    "technologies (on GNOME: gsettings set org.gnome.desktop.interface toolkit-accessibility true), "
                    "then log out and in again.";
    } else if (!f.watchService) {
        step.next = "Screen memory is on. Start the watcher with every session: brell screen watch --service (or "
                    "run brell screen watch now)";
    } else {
        step.next = "The watcher starts with your session.";
    }
    return step;
}

SetupChecklist::Step aiStep(const SetupChecklist::Facts& f) {
    // Optional. A found claude program only changes the advice; the step is done only when the
    // chosen provider can answer.
    SetupChecklist::Step step{"ai", "Choose an AI provider", true, f.aiReady, ""};
    step.next = f.aiReady       ? "Your AI provider is ready; brell ai status shows it."
                : f.claudeFound ? "Explain and answer with your Claude subscription: brell ai use claudeCode"
                                : "Put your key in the environment (export ANTHROPIC_API_KEY=\u2026 in ~/.profile), "
                                  "then: brell ai use anthropic (or OPENAI_API_KEY and openai). Search works "
                                  "without it.";
    return step;
}

} // namespace

// The parameter is moved into facts_ before the steps are built, so every step reads the member,
// not the moved-from parameter.
SetupChecklist::SetupChecklist(Facts facts) : facts_(std::move(facts)) {
    steps_ = {memoryStep(facts_),    keepStep(facts_),   linkStep(facts_),
              extensionStep(facts_), screenStep(facts_), aiStep(facts_)};
    // The finish step must stay last: current never tests it and returns its index when nothing
    // else is open.
    Step finish{"finish", "Done", false, false, "Setup is done. Find your way around with: brell help"};
    steps_.push_back(finish);
}

std::size_t SetupChecklist::current() const {
    // Two passes over every step but the last: required steps first, then optional ones. Suppose
    // memory is done, keep is open and screen is open. Then current is keep's index 1. Once every
    // required step is done, screen's index 4 comes next.
    for (bool optional : {false, true}) {
        for (std::size_t i = 0; i + 1 < steps_.size(); ++i) {
            if (steps_[i].optional == optional && !steps_[i].done) {
                return i;
            }
        }
    }
    // Every other step is done, so the result is the finish step's index: 6 with the seven steps
    // built here.
    return steps_.size() - 1;
}

std::vector<SetupChecklist::SummaryLine> SetupChecklist::summary() const {
    const Facts& f = facts_;
    std::vector<SummaryLine> lines;
    // Every line sets on to a bool here; on is never left empty.
    lines.push_back({f.memoryOn && !f.memoryPaused, !f.memoryOn      ? "Memory is off."
                                                    : f.memoryPaused ? "Memory is on but paused."
                                                                     : "Memory is on."});
    std::string keeps = f.youtube && f.origins > 0 ? "Keeps YouTube videos and articles from approved sites."
                        : f.youtube                ? "Keeps YouTube videos; no site approved for articles."
                        : f.origins > 0            ? "Keeps articles from approved sites; YouTube is off."
                                                   : "Keeps no videos or articles yet.";
    lines.push_back({f.youtube || f.origins > 0, keeps});
    // The most advanced companion state wins. Linked browsers are mentioned only when the
    // companion has never spoken.
    std::string companion = f.companionTalking   ? "The companion is connected."
                            : f.companionSpoke   ? "The companion was connected. Open your browser to resume."
                            : f.browsersLinked   ? "Browsers are linked; the companion extension isn't loaded yet."
                            : f.browsers.empty() ? "No browser for the companion was found."
                                                 : "Your browsers aren't linked yet.";
    // On only while the companion talks now, unlike the extension step, which is done once it has
    // spoken.
    lines.push_back({f.companionTalking, companion});
    std::string screen = !f.screenOn      ? "Screen memory is off (optional)."
                         : f.busReachable ? "Screen memory is on; the accessibility bus is reachable."
                                          : "Screen memory is on, but the desktop's accessibility bus cannot be "
                                            "reached.";
    lines.push_back({f.screenOn && f.busReachable, screen});
    // A found claude program is named first even when another provider is ready, and it alone
    // makes the line on.
    std::string ai = f.claudeFound ? "AI: Claude Code, found on this computer."
                     : f.aiReady   ? "AI is set up."
                                   : "No AI found. Search still works without it.";
    lines.push_back({f.aiReady || f.claudeFound, ai});
    return lines;
}

} // namespace brell
