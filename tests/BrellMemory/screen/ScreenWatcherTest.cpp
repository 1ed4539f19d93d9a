// The watcher between the window reader and screen memory: what it reads, when it
// reads nothing, and what it hands to the store.
#include <gtest/gtest.h>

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
        if (!mayRead(out.appID, out.title)) {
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
        reader.window = FrontWindow{app, "Editor", title, std::nullopt, text};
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
    };
    const Case cases[] = {
        {"excluded by the user", "org.example.Diary", "Vault", {"org.example.Diary"}},
        {"a password manager of this platform", "org.keepassxc.KeePassXC", "Vault", {}},
        {"a screen locker of this platform", "gnome-screensaver", "Locked", {}},
        {"a password manager the policy names", "com.1password.1password", "Vault", {}},
        {"a private Firefox window", "firefox", "Bank \u2014 Mozilla Firefox Private Browsing", {}},
        {"an incognito Chromium window", "chromium", "Bank - Chromium (Incognito)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watch w;
        w.store.setExtraExcludedApps(c.userExcluded);
        w.show(c.app, c.title, tides);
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

TEST(ScreenWatcherTest, NoWindowIsNotAFailure) {
    Watch w;
    w.reader.window.reset();
    EXPECT_EQ(w.step().outcome, Outcome::noWindow);
    EXPECT_EQ(w.rows(), 0);
}

} // namespace
} // namespace brell
