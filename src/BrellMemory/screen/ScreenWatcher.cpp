#include "BrellMemory/screen/ScreenWatcher.h"

namespace brell {

ScreenWatcher::ScreenWatcher(MemoryStore& store, FrontWindowReader& reader) : store_(store), reader_(reader) {}

const std::set<std::string, std::less<>>& ScreenWatcher::neverRead() {
    static const std::set<std::string, std::less<>> ids = {
        // Password managers
        "org.keepassxc.KeePassXC", "keepassxc", "keepass2", "org.gnome.seahorse.Application", "seahorse",
        "org.gnome.World.Secrets", "gnome-passwordsafe", "org.kde.kwalletmanager5", "kwalletmanager5",
        "org.kde.kwalletmanager", "bitwarden", "1password", "enpass", "com.bitwarden.desktop",
        // Screen lockers
        "gnome-screensaver", "xscreensaver", "kscreenlocker_greet", "light-locker", "xsecurelock", "swaylock",
        "i3lock"};
    return ids;
}

bool ScreenWatcher::isPrivateBrowsing(std::string_view title) {
    for (std::string_view end : {"Private Browsing", "(Incognito)", "(Private)", "InPrivate"}) {
        if (title.ends_with(end)) {
            return true;
        }
    }
    return false;
}

VisibleText::Limits ScreenWatcher::limits() {
    VisibleText::Limits limits;
    limits.maxBytes = ScreenCapture::maxTextCharacters * 4;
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
    auto mayRead = [&excluded](const std::string& appID, const std::string& title) {
        return !excluded.contains(appID) && !neverRead().contains(appID) && !isPrivateBrowsing(title);
    };
    auto window = reader_.read(mayRead, limits());
    if (!window) {
        return {Outcome::noWindow, 0, ""};
    }
    Step step;
    step.label = window->title.empty() ? window->appName : window->appName + " \u2014 " + window->title;
    if (neverRead().contains(window->appID) || isPrivateBrowsing(window->title)) {
        step.outcome = Outcome::excluded;
        return step;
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
    step.outcome = excluded.contains(window->appID) ? Outcome::excluded
                   : result.kind == Kind::inserted  ? Outcome::inserted
                   : result.kind == Kind::extended  ? Outcome::extended
                                                    : Outcome::skipped;
    last_ = Last{std::move(key), state.epoch, now, step};
    return step;
}

} // namespace brell
