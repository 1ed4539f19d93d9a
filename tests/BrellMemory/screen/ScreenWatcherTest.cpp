// The watcher between the window reader and screen memory: what it reads, when it
// reads nothing, and what it hands to the store.
#include <gtest/gtest.h>

#include "BrellMemory/screen/ScreenCapture.h"
#include "BrellMemory/screen/ScreenPolicy.h"
#include "BrellMemory/screen/ScreenWatcher.h"

namespace brell {
namespace {

using Outcome = ScreenWatcher::Outcome;
using Value = SQLiteDB::Value;

const std::string tides = "High water at Brest is at 06:42 and low water follows six hours later.";
const std::string moon = "The moon pulls the sea twice a day; spring tides follow the full and new moon.";

// A reader that shows one window the test sets, and remembers what it was asked.
class FakeReader : public FrontWindowReader {
public:
    std::optional<FrontWindow> window;
    int reads = 0;
    int textReads = 0; // readings that read the window's text

    std::optional<FrontWindow> read(const MayRead& mayRead, const VisibleText::Limits& limits) override {
        ++reads;
        if (!window) {
            return std::nullopt;
        }
        EXPECT_GE(limits.maxBytes, ScreenCapture::maxTextCharacters);
        FrontWindow out = *window;
        FrontWindow asked = out;
        asked.text.clear();
        asked.address.reset();
        if (!mayRead(asked)) {
            out.text.clear();
            out.address.reset();
        } else {
            ++textReads;
        }
        return out;
    }
};

struct Watch {
    Date clock = 1'800'000'000.0;
    MemoryStore store{":memory:", MemoryConfig::defaults(), [this] { return clock; }};
    FakeReader reader;
    ScreenWatcher watcher{store, reader};

    Watch() {
        store.setEnabled(true);
        store.setScreen(true);
        show("org.gnome.TextEditor", "Tides", tides);
    }
    void show(const std::string& app, const std::string& title, const std::string& text) {
        reader.window = FrontWindow{app, "Editor", {}, title, std::nullopt, text};
    }
    ScreenWatcher::Step step(double after = 5) {
        clock += after;
        return watcher.step();
    }
    int64_t rows() { return store.db.one("SELECT COUNT(*) AS n FROM screen_capture")->integer("n"); }
    Date lastAt(int64_t id) {
        return store.db.one("SELECT last_at FROM screen_capture WHERE id = ?", {Value(id)})->real("last_at");
    }
};

TEST(ScreenWatcherTest, NothingIsReadWhileMemoryOrScreenMemoryIsOff) {
    struct Case {
        const char* name;
        std::function<void(MemoryStore&)> change;
        Outcome outcome;
    };
    const Case cases[] = {
        {"screen memory off", [](MemoryStore& s) { s.setScreen(false); }, Outcome::screenOff},
        {"memory paused", [](MemoryStore& s) { s.setPaused(true); }, Outcome::paused},
        {"memory off", [](MemoryStore& s) { s.setEnabled(false); }, Outcome::memoryOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watch w;
        EXPECT_EQ(w.step().outcome, Outcome::inserted);
        c.change(w.store);
        w.show("org.gnome.TextEditor", "Tides", moon);
        const int reads = w.reader.reads;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.step().outcome, c.outcome);
        }
        EXPECT_EQ(w.reader.reads, reads); // the window was not even looked at
        EXPECT_EQ(w.rows(), 1);
    }
}

TEST(ScreenWatcherTest, AnUnchangedWindowIsHandedInOnlyToRefreshIt) {
    Watch w;
    auto first = w.step();
    ASSERT_EQ(first.outcome, Outcome::inserted);
    EXPECT_EQ(first.label, "Editor \u2014 Tides");
    const Date seen = w.lastAt(first.id);

    EXPECT_EQ(w.step(10).outcome, Outcome::unchanged);
    EXPECT_EQ(w.step(10).outcome, Outcome::unchanged);
    EXPECT_EQ(w.lastAt(first.id), seen); // no write

    auto refreshed = w.step(ScreenWatcher::refreshAfter); // 80 s after the hand-in
    EXPECT_EQ(refreshed.outcome, Outcome::extended);
    EXPECT_EQ(refreshed.id, first.id);
    EXPECT_EQ(w.lastAt(first.id), w.clock);

    // A clock set back does not keep a window unchanged for ever.
    w.clock -= 3600;
    EXPECT_EQ(w.watcher.step().outcome, Outcome::extended);
}

TEST(ScreenWatcherTest, ChangedTextFoldsOrStartsARecord) {
    Watch w;
    const int64_t id = w.step().id;
    w.show("org.gnome.TextEditor", "Other tides", tides);
    EXPECT_EQ(w.step().outcome, Outcome::inserted) << "another title is another window";
    w.show("org.gnome.TextEditor", "Tides", tides);
    EXPECT_EQ(w.step().id, id);
    w.show("org.gnome.TextEditor", "Tides", tides + " Brest");
    auto folded = w.step();
    EXPECT_EQ(folded.outcome, Outcome::extended);
    EXPECT_EQ(folded.id, id);
    w.show("org.gnome.TextEditor", "Tides", moon);
    auto fresh = w.step();
    EXPECT_EQ(fresh.outcome, Outcome::inserted);
    EXPECT_NE(fresh.id, id);
    EXPECT_EQ(w.rows(), 3);
}

TEST(ScreenWatcherTest, ARaisedEpochForgetsTheLastWindow) {
    Watch w;
    ASSERT_EQ(w.step().outcome, Outcome::inserted);
    ASSERT_EQ(w.step().outcome, Outcome::unchanged);
    w.store.clearScreenMemory();
    EXPECT_EQ(w.step().outcome, Outcome::unchanged); // the same epoch: nothing to tell
    ASSERT_TRUE(w.store.approveOrigin("https://example.org", true));
    EXPECT_EQ(w.step().outcome, Outcome::inserted);
    EXPECT_EQ(w.rows(), 1);
}

TEST(ScreenWatcherTest, ExcludedApplicationsAreNotReadPastTheirTitle) {
    struct Case {
        const char* name;
        std::string app;
        std::string title;
        std::vector<std::string> userExcluded;
        std::string appName = "Editor";
        std::vector<std::string> names = {};
    };
    const Case cases[] = {
        {"excluded by the user", "org.example.Diary", "Vault", {"org.example.Diary"}},
        {"a password manager of this platform", "org.keepassxc.KeePassXC", "Vault", {}},
        {"a screen locker of this platform", "gnome-screensaver", "Locked", {}},
        {"a password manager the policy names", "com.1password.1password", "Vault", {}},
        {"a private Firefox window", "firefox", "Bank \u2014 Mozilla Firefox Private Browsing", {}},
        {"an incognito Chromium window", "chromium", "Bank - Chromium (Incognito)", {}},
        {"a locker by the name it shows", "python3", "Locked", {}, "kscreenlocker_greet"},
        {"a password manager by its executable", "xterm", "Vault", {}, "Editor", {"keepassxc"}},
        {"a password manager by its script", "python3", "Vault", {}, "Editor", {"python3.11", "gnome-passwordsafe"}},
        {"the user's exclusion by id only", "org.example.Diary", "Vault", {"org.example.Diary"}, "Diary", {"diary"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watch w;
        w.store.setExtraExcludedApps(c.userExcluded);
        w.reader.window = FrontWindow{c.app, c.appName, c.names, c.title, std::nullopt, tides};
        auto step = w.step();
        EXPECT_EQ(step.outcome, Outcome::excluded);
        EXPECT_EQ(w.reader.textReads, 0);
        EXPECT_EQ(w.rows(), 0);
    }
    Watch ordinary; // the same browser's ordinary window is read
    ordinary.show("firefox", "Tides \u2014 Mozilla Firefox", tides);
    EXPECT_EQ(ordinary.step().outcome, Outcome::inserted);
    EXPECT_EQ(ordinary.reader.textReads, 1);
}

// A mail or chat application known by another of its names is kept under the name that
// tells it is messaging, so the catch-up finds it and assistants never see it.
TEST(ScreenWatcherTest, MailAndChatAreKeptUnderTheirMessagingName) {
    struct Case {
        const char* name;
        std::string app;
        std::string appName;
        std::vector<std::string> names;
        std::string kept;
    };
    const Case cases[] = {
        {"by desktop id", "org.gnome.Evolution", "evolution", {"evolution"}, "org.gnome.Evolution"},
        {"by executable under a generic id", "electron", "Electron", {"electron", "signal-desktop"}, "signal-desktop"},
        {"by the name it shows", "electron", "Element", {"electron"}, "Element"},
        {"no messaging name", "org.gnome.TextEditor", "Text Editor", {"gnome-text-editor"}, "org.gnome.TextEditor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watch w;
        w.reader.window = FrontWindow{c.app, c.appName, c.names, "Harbour notes", std::nullopt, tides};
        auto step = w.step();
        ASSERT_EQ(step.outcome, Outcome::inserted);
        auto kept = w.store.screenCapture(step.id);
        EXPECT_EQ(kept->bundleID, c.kept);
        EXPECT_EQ(ScreenPolicy::isMessaging(kept->bundleID, kept->windowTitle), c.kept != "org.gnome.TextEditor");
    }
}

// A page still loading is not kept: the reading after it settles is.
TEST(ScreenWatcherTest, APageStillLoadingWaitsUntilItSettles) {
    Watch w;
    w.reader.window->busy = true;
    EXPECT_EQ(w.step().outcome, Outcome::loading);
    EXPECT_EQ(w.rows(), 0);
    w.reader.window->busy = false;
    EXPECT_EQ(w.step().outcome, Outcome::inserted);
}

TEST(ScreenWatcherTest, NoWindowIsNotAFailure) {
    Watch w;
    w.reader.window.reset();
    EXPECT_EQ(w.step().outcome, Outcome::noWindow);
    EXPECT_EQ(w.rows(), 0);
}

} // namespace
} // namespace brell
