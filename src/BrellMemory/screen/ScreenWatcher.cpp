#include "BrellMemory/screen/ScreenWatcher.h"
#include "BrellMemory/screen/ScreenCapture.h"
#include "BrellMemory/screen/ScreenPolicy.h"
#include "BrellMemory/screen/ScreenRecordResult.h"
#include "BrellMemory/store/MemoryState.h"

namespace brell {

ScreenWatcher::ScreenWatcher(MemoryStore& store, FrontWindowReader& reader, const CancelToken* stop)
    : store_(store), reader_(reader), stop_(stop) {}

bool ScreenWatcher::neverRead(const FrontWindow& window, const ScreenPolicy::BundleSet& excluded) {
    if (excluded.contains(window.appID) || ScreenPolicy::isNeverRead(window.appID) ||
        ScreenPolicy::isNeverRead(window.appName)) {
        return true;
    }
    for (const auto& name : window.names) {
        if (ScreenPolicy::isNeverRead(name)) {
            return true;
        }
    }
    return false;
}

bool ScreenWatcher::isPrivateBrowsing(std::string_view title) {
    for (std::string_view end : {"Private Browsing", "(Incognito)", "(Private)", "InPrivate"}) {
        if (title.ends_with(end)) {
            return true;
        }
    }
    return false;
}

VisibleText::Limits ScreenWatcher::limits(const CancelToken* stop) {
    VisibleText::Limits limits;
    limits.maxBytes = ScreenCapture::maxTextCharacters * 4;
    limits.cancel = stop;
    return limits;
}

ScreenWatcher::Step ScreenWatcher::step() {
    const MemoryState state = store_.state();
    if (!state.enabled || state.paused || !state.screen) {
        last_.reset();
        return {!state.enabled ? Outcome::memoryOff : state.paused ? Outcome::paused : Outcome::screenOff, 0, ""};
    }
    if (last_ && last_->epoch != state.epoch) {
        last_.reset();
    }
    const ScreenPolicy::BundleSet excluded = store_.excludedApps();
    auto mayRead = [&excluded](const FrontWindow& window) {
        return !neverRead(window, excluded) && !isPrivateBrowsing(window.title);
    };
    auto window = reader_.read(mayRead, limits(stop_));
    if (!window) {
        return {Outcome::noWindow, 0, ""};
    }
    Step step;
    step.label = window->title.empty() ? window->appName : window->appName + " \u2014 " + window->title;
    if (neverRead(*window, excluded) || isPrivateBrowsing(window->title)) {
        step.outcome = Outcome::excluded;
        return step;
    }
    if (stop_ != nullptr && stop_->cancelled()) {
        step.outcome = Outcome::unchanged; // cut short: what was read is not the window
        return step;
    }
    if (window->busy) {
        step.outcome = Outcome::loading;
        return step;
    }
    if (!ScreenPolicy::isMessaging(window->appID, "")) {
        // Kept under the name that tells it is mail or chat.
        for (const auto& name : window->names) {
            if (ScreenPolicy::isDesktopMessaging(name)) {
                window->appID = name;
                break;
            }
        }
        if (!ScreenPolicy::isMessaging(window->appID, "") && ScreenPolicy::isDesktopMessaging(window->appName)) {
            window->appID = window->appName;
        }
    }

    std::string key = window->appID + '\n' + window->title + '\n' + window->address.value_or("") + '\n' +
                      MemoryStore::sha(window->text);
    const Date now = store_.now();
    if (last_ && last_->key == key && now - last_->handedIn < refreshAfter && now >= last_->handedIn) {
        Step same = last_->step;
        same.outcome = Outcome::unchanged;
        return same;
    }

    auto result = store_.recordScreen(window->appID, window->appName, window->title, window->address, window->text);
    using Kind = MemoryStore::RecordResult::Kind;
    step.id = result.id;
    step.outcome = excluded.contains(window->appID) || ScreenPolicy::isNeverRead(window->appID) ? Outcome::excluded
                   : result.kind == Kind::inserted                                              ? Outcome::inserted
                   : result.kind == Kind::extended                                              ? Outcome::extended
                                                                                                : Outcome::skipped;
    last_ = Last{std::move(key), state.epoch, now, step};
    return step;
}

} // namespace brell
