// brell screen watch on a real desktop: a virtual X display, a session bus with the
// accessibility registry and a GTK window (tests/e2e/desktop), read by the real brell
// through the accessibility bus and kept in a real memory.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

using namespace std::chrono_literals;

const std::string sessionScript = std::string(BRELL_TEST_DATA) + "/../e2e/desktop/desktop-session";
const std::string tides = "High water at Brest is at 06:42 and low water follows six hours later.";
const std::string tidesMore = tides + " Brest";
const std::string moon = "The moon pulls the sea twice a day; spring tides follow the full and new moon.";
const std::string neap = "Neap tides come at the quarter moons, when the sun and the moon pull apart.";
const std::string secret = "hunter2-do-not-keep";

// One throwaway desktop with the test window in front; the window shows what show()
// last asked for.
class Desktop {
public:
    explicit Desktop(const test::TempFolder& tmp) : control_(tmp.file("window")) {
        show("Tide tables", tides, true);
        test::ProcessOptions options;
        options.args = {control_};
        process_ = std::make_unique<test::Subprocess>(sessionScript, options);
        std::string out;
        while (out.find("\nready\n") == std::string::npos && process_->readSome(out, 60s)) {
        }
        if (out.find("\nready\n") == std::string::npos) {
            process_->closeInput();
            auto r = process_->wait(30s);
            ADD_FAILURE() << "the test desktop did not start (exit status " << r.exitStatus << "): " << r.err;
            return;
        }
        for (const auto& line : {std::string("DISPLAY"), std::string("DBUS_SESSION_BUS_ADDRESS")}) {
            auto at = out.find(line + "=");
            auto end = out.find('\n', at);
            env_[line] = out.substr(at + line.size() + 1, end - at - line.size() - 1);
        }
        ready_ = true;
    }
    ~Desktop() {
        process_->closeInput();
        process_->wait(30s);
    }

    bool ready() const { return ready_; }
    // The variables that reach this desktop, with no other way to a bus left open.
    std::map<std::string, std::string> env() const {
        auto out = env_;
        out["XDG_RUNTIME_DIR"] = FileSystem::parentFolder(control_);
        return out;
    }

    // Sets the window's title and text and waits (a bounded number of tenths of a
    // second) until the window shows them.
    void show(const std::string& title, const std::string& text, bool password = false) {
        ++version_;
        FileSystem::writeAtomically(control_, "title=" + title + "\ntext=" + text +
                                                  "\npassword=" + (password ? "1" : "0") + "\nsecret=" + secret +
                                                  "\nversion=" + std::to_string(version_) + "\n");
        if (!process_) {
            return;
        }
        for (int i = 0; i < 300; ++i) {
            if (FileSystem::read(control_ + ".shown").value_or("") == std::to_string(version_)) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the test window did not show version " << version_;
    }

private:
    std::string control_;
    std::unique_ptr<test::Subprocess> process_;
    std::map<std::string, std::string> env_;
    int version_ = 0;
    bool ready_ = false;
};

class ScreenWatchTest : public ::testing::Test {
protected:
    test::AppHome home;
    test::TempFolder tmp;
    Desktop desktop{tmp};

    void SetUp() override { ASSERT_TRUE(desktop.ready()); }

    test::ProcessResult brell(std::vector<std::string> args) {
        return test::run(test::binary("brell"), options(std::move(args)));
    }
    // Runs brell on the test desktop, and on no other bus.
    test::ProcessOptions options(std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = home.env(desktop.env());
        options.unsetEnv = {"AT_SPI_BUS_ADDRESS"};
        options.timeout = 60s;
        return options;
    }
    std::string once() {
        auto r = brell({"screen", "watch", "--once"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }
    void switchOn() {
        ASSERT_EQ(brell({"memory", "on"}).exitStatus, 0);
        ASSERT_EQ(brell({"screen", "on"}).out, "Screen memory is on.\n");
    }
    Json captures() {
        auto r = brell({"screen", "list", "--json"});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return Json::parse(r.out);
    }
};

TEST_F(ScreenWatchTest, OnceRecordsTheWindowInFrontButNeverItsPasswordField) {
    EXPECT_EQ(once(), "Memory is off, so no window is read until: brell memory on\n");
    switchOn();
    EXPECT_EQ(once(), "inserted 1: test-window.py \u2014 Tide tables\n");
    Json all = captures();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["bundleID"], "org.brell.TestWindow"); // the desktop file it was launched from
    EXPECT_EQ(all[0]["appName"], "test-window.py");
    EXPECT_EQ(all[0]["windowTitle"], "Tide tables");
    EXPECT_EQ(all[0]["text"], tides); // the password field's text is not there, not even as dots
    EXPECT_EQ(all[0]["url"], nullptr);
    auto found = brell({"screen", "search", "hunter2", "--json"});
    EXPECT_EQ(Json::parse(found.out), Json::array());
}

TEST_F(ScreenWatchTest, ChangedTextFoldsIntoItsRecordOrStartsANewOne) {
    switchOn();
    struct Case {
        const char* name;
        std::string title;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"the first reading", "Tide tables", tides, "inserted 1"},
        {"the same words", "Tide tables", tides, "extended 1"},
        {"one more word: similar", "Tide tables", tidesMore, "extended 1"},
        {"other words: a new record", "Tide tables", moon, "inserted 2"},
        {"another title: another window", "Moon", moon, "inserted 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.show(c.title, c.text);
        EXPECT_EQ(once(), c.expected + ": test-window.py \u2014 " + c.title + "\n");
    }
    Json all = captures();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2]["text"], tidesMore);
    EXPECT_EQ(all[1]["text"], moon);
}

TEST_F(ScreenWatchTest, AnExcludedApplicationIsNeverRecorded) {
    switchOn();
    ASSERT_EQ(brell({"screen", "exclude", "org.brell.TestWindow"}).exitStatus, 0);
    EXPECT_EQ(once(), "Not read: test-window.py \u2014 Tide tables (an excluded application)\n");
    EXPECT_TRUE(captures().empty());
    ASSERT_EQ(brell({"screen", "exclude", "--clear"}).exitStatus, 0);
    EXPECT_EQ(once(), "inserted 1: test-window.py \u2014 Tide tables\n");
}

TEST_F(ScreenWatchTest, WithoutTheAccessibilityBusItSaysHowToTurnItOn) {
    switchOn();
    test::ProcessOptions noBus = options({"screen", "watch", "--once"});
    noBus.setEnv = home.env({{"XDG_RUNTIME_DIR", tmp.path()}});
    noBus.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY"};
    auto r = test::run(test::binary("brell"), noBus);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brell: the desktop's accessibility bus cannot be reached, so the window in front cannot be "
                     "read; turn on assistive technologies (on GNOME: gsettings set org.gnome.desktop.interface "
                     "toolkit-accessibility true), then log out and in again and run brell screen watch from that "
                     "session.\n");
    EXPECT_TRUE(captures().empty());

    // brell doctor and brell setup say the same as a fact; inside the desktop it is there.
    noBus.args = {"doctor", "--json"};
    auto doctor = test::run(test::binary("brell"), noBus);
    ASSERT_EQ(doctor.exitStatus, 0) << doctor.err;
    EXPECT_EQ(Json::parse(doctor.out)["screenWatch"]["accessibilityBus"], false);
    noBus.args = {"setup", "--summary"};
    EXPECT_NE(test::run(test::binary("brell"), noBus)
                  .out.find("off  Screen memory is on, but the desktop's accessibility bus cannot be reached.\n"),
              std::string::npos);
    auto inside = brell({"doctor", "--json"});
    EXPECT_EQ(Json::parse(inside.out)["screenWatch"]["accessibilityBus"], true);
    EXPECT_NE(brell({"setup", "--summary"}).out.find("on   Screen memory is on; the accessibility bus is reachable.\n"),
              std::string::npos);
}

// The watcher running: it records each new text, stops reading at the first reading
// after screen memory is switched off, and Ctrl-C ends it cleanly. Every wait is for a
// line the watcher prints at a reading, bounded in count and time.
TEST_F(ScreenWatchTest, TheLoopFollowsTheWindowAndTheSwitch) {
    switchOn();
    test::Subprocess watch(test::binary("brell"), options({"screen", "watch", "--every", "0.2", "--verbose"}));
    std::string out;
    // Reads the watcher's output until `line` has been printed `times` times.
    auto awaitLine = [&](const std::string& line, int times) {
        for (int reads = 0; reads < 600; ++reads) {
            int count = 0;
            for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
                ++count;
            }
            if (count >= times) {
                return true;
            }
            if (!watch.readSome(out, 30s)) {
                break;
            }
        }
        ADD_FAILURE() << "the watcher never printed \"" << line << "\" " << times << " times; it printed:\n" << out;
        return false;
    };

    ASSERT_TRUE(awaitLine("inserted 1: test-window.py \u2014 Tide tables\n", 1));
    ASSERT_TRUE(awaitLine("unchanged 1:", 1));
    desktop.show("Tide tables", moon);
    ASSERT_TRUE(awaitLine("inserted 2: test-window.py \u2014 Tide tables\n", 1));
    desktop.show("Moon charts", moon); // a new title is seen by the running watcher too
    ASSERT_TRUE(awaitLine("inserted 3: test-window.py \u2014 Moon charts\n", 1));

    ASSERT_EQ(brell({"screen", "off"}).exitStatus, 0);
    ASSERT_TRUE(awaitLine("Screen memory is off, so no window is read until: brell screen on\n", 1));
    desktop.show("Neap tides", neap);
    ASSERT_TRUE(awaitLine("Screen memory is off, so no window is read until: brell screen on\n", 3));

    ASSERT_EQ(brell({"screen", "on"}).exitStatus, 0);
    ASSERT_TRUE(awaitLine("inserted 4: test-window.py \u2014 Neap tides\n", 1));

    watch.kill(SIGINT);
    auto end = watch.wait(30s);
    EXPECT_EQ(end.exitStatus, 0) << end.err;
    EXPECT_NE((out + end.out).find("Stopped watching the screen.\n"), std::string::npos);
    Json all = captures();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["text"], neap); // kept only once screen memory was on again
    EXPECT_EQ(all[1]["windowTitle"], "Moon charts");
    EXPECT_EQ(all[2]["text"], moon);
}

// The systemd user unit that starts the watcher with the session: written and removed
// by brell screen watch --service, removed by brell uninstall, and a file of that name
// that is not ours is never touched.
TEST(ScreenWatchServiceTest, TheUnitIsWrittenAndRemovedOnlyWhenItIsOurs) {
    test::AppHome home;
    const std::string unit = home.file("config/systemd/user/brell-screen-watch.service");
    auto service = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"screen", "watch", "--service"};
        args.insert(args.end(), more.begin(), more.end());
        return home.brell(args);
    };

    auto wrote = service({});
    ASSERT_EQ(wrote.exitStatus, 0) << wrote.err;
    EXPECT_EQ(wrote.out, "Wrote " + unit +
                             "\nStart it now and with every session: systemctl --user enable --now "
                             "brell-screen-watch.service\n");
    std::string text = FileSystem::read(unit).value_or("");
    EXPECT_NE(text.find("\nExecStart=\"" + test::binary("brell") + "\" screen watch\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEnvironment=\"BRELL_MEMORY_DB=" + home.memoryPath() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWantedBy=graphical-session.target\n"), std::string::npos) << text;
    EXPECT_EQ(FileSystem::permissions(unit), 0600u);

    auto removed = service({"--remove"});
    ASSERT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_FALSE(FileSystem::exists(unit));
    EXPECT_EQ(service({"--remove"}).out, "No screen watch service is installed.\n");

    ASSERT_EQ(service({}).exitStatus, 0);
    auto uninstall = home.brell({"uninstall"});
    ASSERT_EQ(uninstall.exitStatus, 0) << uninstall.err;
    EXPECT_NE(uninstall.out.find("Removed the screen watch service " + unit), std::string::npos) << uninstall.out;
    EXPECT_FALSE(FileSystem::exists(unit));

    // Someone else's unit of that name stays as it is, whatever is asked.
    FileSystem::writeAtomically(unit, "[Service]\nExecStart=/usr/bin/true\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"screen", "watch", "--service"}, {"screen", "watch", "--service", "--remove"}, {"uninstall"}}) {
        SCOPED_TRACE(args.back());
        auto r = home.brell(args);
        EXPECT_EQ(FileSystem::read(unit), "[Service]\nExecStart=/usr/bin/true\n");
        if (args.front() == "screen") {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(r.err, "brell: " + unit + " is not BRELL's; it was left alone.\n");
        }
    }
    EXPECT_EQ(home.brell({"screen", "watch", "--remove"}).exitStatus, 2); // --remove needs --service
}

} // namespace
} // namespace brell
