#pragma once
// The first-run checklist where the command line is the application (Linux): each step
// is what exists here — memory switched on, what it keeps, the browsers linked, the
// companion loaded, the window watcher, an AI provider — and counts as done only when
// the facts say it is done, never because it was shown. Pure: the facts are gathered by
// `brell setup` and handed in.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brell {

struct SetupChecklist {
    struct Facts {
        bool memoryOn = false;
        bool memoryPaused = false;
        bool youtube = false;
        std::size_t origins = 0;
        std::vector<std::string> browsers; // installed browsers that run the companion, by name
        bool browsersLinked = false;       // a host manifest of ours that points at a host that is there
        bool companionSpoke = false;       // the companion has spoken to the host at least once
        bool companionTalking = false;     // ... recently
        bool screenOn = false;
        bool busReachable = false;
        bool watchService = false; // the systemd unit that starts the watcher is written
        bool aiReady = false;      // the chosen provider can answer now
        bool claudeFound = false;  // the claude program is there to be chosen
    };

    struct Step {
        std::string id; // "memory", "keep", "link", "extension", "screen", "ai", "finish"
        std::string title;
        bool optional = false;
        bool done = false;
        std::string next; // what to do, naming the command; for a done step, what holds
    };

    struct SummaryLine {
        std::optional<bool> on;
        std::string text;
    };

    explicit SetupChecklist(Facts facts);

    const std::vector<Step>& steps() const { return steps_; }
    // The first required step not done; else the first optional one not done; else the
    // last ("Done").
    std::size_t current() const;
    std::vector<SummaryLine> summary() const;

private:
    Facts facts_;
    std::vector<Step> steps_;
};

} // namespace brell
