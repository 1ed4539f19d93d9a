// brell screen watch on a real desktop: a virtual X display, a session bus with the
// accessibility registry and a GTK window (tests/e2e/desktop), read by the real brell
// through the accessibility bus and kept in a real memory.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

using namespace std::chrono_literals;

const std::string sessionScript = std::string(BRELL_TEST_DATA) + "/../e2e/desktop/desktop-session";
const std::string windowScript = std::string(BRELL_TEST_DATA) + "/../e2e/desktop/test-window.py";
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
            env_[line] = value(out, line);
        }
        busPID_ = std::atoi(value(out, "ACCESSIBILITY_BUS_PID").c_str());
        windowPID_ = std::atoi(value(out, "WINDOW_PID").c_str());
        ready_ = true;
    }
    ~Desktop() {
        process_->closeInput();
        process_->wait(30s);
    }

    bool ready() const { return ready_; }
    // The process of the desktop's accessibility bus.
    pid_t accessibilityBus() const { return busPID_; }
    // The process of the test window.
    pid_t window() const { return windowPID_; }
    // The variables that reach this desktop, with no other way to a bus left open.
    std::map<std::string, std::string> env() const {
        auto out = env_;
        out["XDG_RUNTIME_DIR"] = FileSystem::parentFolder(control_);
        return out;
    }

    // Sets the window's title and text (and `more` control lines) and waits (a bounded
    // number of tenths of a second) until the window shows them.
    void show(const std::string& title, const std::string& text, bool password = false, const std::string& more = "") {
        ++version_;
        FileSystem::writeAtomically(control_, "title=" + title + "\ntext=" + text +
                                                  "\npassword=" + (password ? "1" : "0") + "\nsecret=" + secret + "\n" +
                                                  more + "version=" + std::to_string(version_) + "\n");
        if (!process_) {
            return;
        }
        for (int i = 0; i < 900; ++i) { // a window of 20,000 rows takes a while
            if (FileSystem::read(control_ + ".shown").value_or("") == std::to_string(version_)) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the test window did not show version " << version_;
    }

private:
    static std::string value(const std::string& out, const std::string& name) {
        auto at = out.find(name + "=");
        if (at == std::string::npos) {
            return "";
        }
        auto end = out.find('\n', at);
        return out.substr(at + name.size() + 1, end - at - name.size() - 1);
    }

    std::string control_;
    std::unique_ptr<test::Subprocess> process_;
    std::map<std::string, std::string> env_;
    pid_t busPID_ = 0;
    pid_t windowPID_ = 0;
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
    // A real Chromium on the test desktop showing `url`, with its accessibility on.
    std::unique_ptr<test::Subprocess> chromium(const std::string& url) {
        test::ProcessOptions options;
        options.args = {"--no-sandbox",
                        "--force-renderer-accessibility",
                        "--user-data-dir=" + tmp.file("chromium"),
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-gpu",
                        "--window-size=900,600",
                        url};
        options.setEnv = desktop.env();
        options.setEnv["ACCESSIBILITY_ENABLED"] = "1";
        return std::make_unique<test::Subprocess>("/usr/bin/chromium", options);
    }
    // Reads the window in front (a bounded number of times) until screen memory holds a
    // record of `title` whose text satisfies `done`; that record, or null.
    Json awaitRecord(const std::string& title, const std::function<bool(const std::string&)>& done) {
        for (int i = 0; i < 150; ++i) {
            brell({"screen", "watch", "--once"});
            for (const auto& capture : captures()) {
                if (capture["windowTitle"].get<std::string>().starts_with(title) && done(capture["text"])) {
                    return capture;
                }
            }
            std::this_thread::sleep_for(200ms);
        }
        ADD_FAILURE() << "no record of \"" << title << "\" as expected: " << captures().dump(2);
        return nullptr;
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

// The window in front after `shown` appeared: `brell screen watch --once` is asked
// (a bounded number of times) until its line names `title`; that line.
std::string awaitFront(const std::function<test::ProcessResult()>& once, const std::string& title) {
    std::string last;
    for (int i = 0; i < 100; ++i) {
        auto r = once();
        last = r.out + r.err;
        if (r.exitStatus == 0 && r.out.find(title) != std::string::npos) {
            return r.out;
        }
        std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "no window titled \"" << title << "\" came to the front; the last reading said: " << last;
    return last;
}

// Screen lockers and password managers are never read, by any name their process
// shows: the executable's whole name (longer than the 15 characters the kernel keeps
// as a process name), the script an interpreter runs, the name the application gives
// the accessibility bus, and the desktop file it was launched from, but only when that
// launch was its own: a desktop file inherited from a terminal names the terminal.
TEST_F(ScreenWatchTest, LockersAndPasswordManagersAreNeverReadByAnyName) {
    switchOn();
    const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
    const std::string launched = "/usr/share/applications/";
    struct Case {
        const char* name;
        std::string executable; // a copy of the interpreter by this name runs the window
        std::string script;     // the window's script by this name
        std::string shownName;  // the name the application gives the bus
        std::string desktopFile;
        bool ownLaunch = false; // the desktop file names this process, not a parent
        bool read = false;
    };
    const Case cases[] = {
        {"a locker by its executable", "kscreenlocker_greet", "", "", ""},
        {"a locker of XFCE by its executable", "xfce4-screensaver-dialog", "", "", ""},
        {"a password manager by its script", "", "gnome-passwordsafe", "", ""},
        {"a locker by the name it shows", "", "", "kscreenlocker_greet", ""},
        {"a password manager by the name it shows", "", "", "KeePassXC", ""},
        {"a password manager started from a terminal", "keepassxc", "", "", launched + "xterm.desktop"},
        {"a password manager by its own desktop file", "", "", "", launched + "org.keepassxc.KeePassXC.desktop", true},
        {"a window that inherited a password manager's desktop file", "", "", "",
         launched + "org.keepassxc.KeePassXC.desktop", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = "Vault " + std::to_string(++n);
        const std::string control = tmp.file("window" + std::to_string(n));
        FileSystem::writeAtomically(control, "title=" + title + "\ntext=" + tides + "\nversion=1\n");
        std::string interpreter = python;
        if (!c.executable.empty()) {
            interpreter = tmp.file("bin" + std::to_string(n) + "/" + c.executable);
            std::filesystem::create_directories(FileSystem::parentFolder(interpreter));
            std::filesystem::copy_file(python, interpreter);
            std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
        }
        std::string script = windowScript;
        if (!c.script.empty()) {
            script = tmp.file("scripts" + std::to_string(n) + "/" + c.script);
            std::filesystem::create_directories(FileSystem::parentFolder(script));
            std::filesystem::copy_file(windowScript, script);
        }
        test::ProcessOptions options;
        options.args = {
            "-c", std::string(c.ownLaunch ? "export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; " : "") + "exec \"$0\" \"$@\"",
            interpreter, script, control};
        options.setEnv = desktop.env();
        options.setEnv["NO_AT_BRIDGE"] = "0";
        options.setEnv["GTK_A11Y"] = "atspi";
        options.unsetEnv = {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID", "TEST_WINDOW_NAME"};
        if (!c.shownName.empty()) {
            options.setEnv["TEST_WINDOW_NAME"] = c.shownName;
        }
        if (!c.desktopFile.empty()) {
            options.setEnv["GIO_LAUNCHED_DESKTOP_FILE"] = c.desktopFile;
            if (!c.ownLaunch) {
                options.setEnv["GIO_LAUNCHED_DESKTOP_FILE_PID"] = "1"; // its launcher's, say
            }
        }
        test::Subprocess window("/bin/sh", options);
        std::string out;
        while (out.find("ready\n") == std::string::npos && window.readSome(out, 30s)) {
        }
        ASSERT_NE(out.find("ready\n"), std::string::npos) << "the window did not start";
        std::string line = awaitFront([&] { return brell({"screen", "watch", "--once"}); }, title);
        if (c.read) {
            EXPECT_TRUE(line.starts_with("inserted ")) << line;
            Json all = captures();
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all[0]["windowTitle"], title);
            EXPECT_NE(all[0]["bundleID"], "org.keepassxc.KeePassXC"); // the inherited id is not its own
        } else {
            EXPECT_TRUE(line.starts_with("Not read: ")) << line;
            EXPECT_TRUE(line.ends_with(title + " (an excluded application)\n")) << line;
            for (const auto& capture : captures()) {
                EXPECT_NE(capture["windowTitle"], title);
            }
        }
        window.kill(SIGTERM);
        window.wait(30s);
    }
}

// A real Chromium showing a page: the record is the page's text alone (not the
// browser's buttons, address bar or warnings), each paragraph on its line, the link
// inside a paragraph in its place and the paragraph once; the address is kept cleaned
// of its secrets.
TEST_F(ScreenWatchTest, AChromiumPageIsReadAsItShowsAndItsAddressCleaned) {
    switchOn();
    const std::string page = tmp.file("harbour.html");
    FileSystem::writeAtomically(page, "<!doctype html><title>Harbour page</title>"
                                      "<p>Read <b>bold</b> then <a href=\"#x\">the link</a> end.</p>"
                                      "<p>Second paragraph of the harbour page.</p>");
    auto browser = chromium("file://" + page + "?access_token=tok123&password=hunter2&part=2#access_token=frag");
    const std::string expected = "Read bold then the link end.\nSecond paragraph of the harbour page.";
    Json kept = awaitRecord("Harbour page", [&](const std::string& text) { return text == expected; });
    ASSERT_FALSE(kept.is_null()) << captures().dump(2);
    EXPECT_EQ(kept["url"], "file://" + page + "?part=2");
    for (const auto& capture : captures()) {
        std::string all = capture.dump();
        EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
        EXPECT_EQ(all.find("tok123"), std::string::npos) << all;
        EXPECT_EQ(all.find("unsupported command-line flag"), std::string::npos) << all;
    }
    browser->kill(SIGTERM);
    browser->wait(30s);
}

// An editor scrolled to the end of a long text keeps what it shows: the last line.
TEST_F(ScreenWatchTest, ATextViewScrolledToItsEndKeepsItsLastLine) {
    switchOn();
    desktop.show("Harbour log", "", false, "lines=10000\n");
    EXPECT_EQ(once(), "inserted 1: test-window.py \u2014 Harbour log\n");
    Json all = captures();
    ASSERT_EQ(all.size(), 1u);
    std::string text = all[0]["text"];
    EXPECT_NE(text.find("Line 9999 of the harbour log: anchor."), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("Line 0 of the harbour log"), std::string::npos) << text.substr(0, 200);
}

// A page of 20,000 list items costs a reading what shows of it: the items in sight are
// kept and no others, and the calls a monitor of the accessibility bus sees during one
// reading stay far below one per item (the library asks most applications directly,
// past the bus, so the walk's own bound of calls is what the items read show).
TEST_F(ScreenWatchTest, ALongPageCostsABoundedNumberOfBusCalls) {
    switchOn();
    const std::string page = tmp.file("list.html");
    std::string items;
    for (int i = 0; i < 20000; ++i) {
        items += "<li id=i" + std::to_string(i) + ">Item " + std::to_string(i) + " of the harbour list</li>";
    }
    FileSystem::writeAtomically(page, "<!doctype html><title>Long list</title><ul>" + items + "</ul>");
    auto browser = chromium("file://" + page + "#i10000");
    ASSERT_FALSE(awaitRecord("Long list", [](const std::string& text) {
                     return text.find("Item 10000 of the harbour list") != std::string::npos;
                 }).is_null());

    test::ProcessOptions ask;
    ask.args = {"--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                "org.a11y.Bus.GetAddress"};
    ask.setEnv = desktop.env();
    auto address = test::run("/usr/bin/dbus-send", ask);
    ASSERT_EQ(address.exitStatus, 0) << address.err;
    test::ProcessOptions monitorOptions;
    monitorOptions.args = {"--address", Text::trim(address.out), "type='method_call'"};
    monitorOptions.setEnv = desktop.env();
    test::Subprocess monitor("/usr/bin/dbus-monitor", monitorOptions);
    std::string seen;
    while (seen.find("NameAcquired") == std::string::npos && seen.find("NameLost") == std::string::npos &&
           monitor.readSome(seen, 30s)) {
    }
    ASSERT_TRUE(seen.find("NameAcquired") != std::string::npos || seen.find("NameLost") != std::string::npos) << seen;
    seen.clear();
    auto reading = brell({"screen", "watch", "--once"});
    ASSERT_EQ(reading.exitStatus, 0) << reading.err;
    while (monitor.readSome(seen, 1s)) {
    }
    std::size_t calls = 0;
    for (const auto& line : Text::split(seen, '\n')) {
        calls += line.starts_with("method call ") ? 1 : 0;
    }
    EXPECT_GT(calls, 0u);
    EXPECT_LT(calls, 2500u);
    std::string text = captures()[0]["text"];
    // The items in sight, one a line (a list item's bullet is its own text).
    EXPECT_NE(text.find("Item 10000 of the harbour list\n"), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("Item 10010 of the harbour list\n"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("Item 0 of"), std::string::npos);
    EXPECT_EQ(text.find("Item 19999 of"), std::string::npos);
    // Only what shows was read: a window's worth of items, none far from those in sight.
    std::size_t kept = 0;
    for (const auto& line : Text::split(text, '\n')) {
        auto at = line.find("Item ");
        if (at != std::string::npos) {
            ++kept;
            int number = std::atoi(line.c_str() + at + 5);
            EXPECT_GE(number, 10000) << line;
            EXPECT_LT(number, 10100) << line;
        }
    }
    EXPECT_GE(kept, 10u);
    EXPECT_LE(kept, 100u);
    browser->kill(SIGTERM);
    browser->wait(30s);
}

// A window whose application stops answering (stopped, as a hung program is) costs the
// watcher a timed-out call now and then, not every reading: it goes on reading and
// Ctrl-C still ends it cleanly, with nothing the accessibility library left behind.
TEST_F(ScreenWatchTest, AnApplicationThatStopsAnsweringDoesNotStopTheWatcher) {
    switchOn();
    ASSERT_GT(desktop.window(), 0);
    test::Subprocess watch(test::binary("brell"), options({"screen", "watch", "--every", "0.2", "--verbose"}));
    std::string out;
    while (out.find("inserted 1:") == std::string::npos && watch.readSome(out, 30s)) {
    }
    ASSERT_NE(out.find("inserted 1:"), std::string::npos) << out;
    ASSERT_EQ(::kill(desktop.window(), SIGSTOP), 0);
    auto lines = [&] {
        std::size_t n = 0;
        for (char c : out) {
            n += c == '\n' ? 1 : 0;
        }
        return n;
    };
    const std::size_t before = lines();
    for (int reads = 0; reads < 300 && lines() < before + 10; ++reads) {
        if (!watch.readSome(out, 30s)) {
            break;
        }
    }
    EXPECT_GE(lines(), before + 10) << out; // ten more readings, each said
    watch.kill(SIGINT);
    auto end = watch.wait(30s);
    ::kill(desktop.window(), SIGCONT);
    EXPECT_EQ(end.exitStatus, 0) << end.err;
    EXPECT_NE((out + end.out).find("Stopped watching the screen.\n"), std::string::npos);
}

// The accessibility bus gone for good: the watcher says so and ends with status 1, so
// the service that started it starts it again with the session's next bus.
TEST_F(ScreenWatchTest, AWatcherWhoseBusWentAwayEndsWithItsSentence) {
    switchOn();
    ASSERT_GT(desktop.accessibilityBus(), 0);
    test::Subprocess watch(test::binary("brell"), options({"screen", "watch", "--every", "0.2"}));
    std::string out;
    while (out.find("inserted 1:") == std::string::npos && watch.readSome(out, 30s)) {
    }
    ASSERT_NE(out.find("inserted 1:"), std::string::npos) << out;
    ASSERT_EQ(::kill(desktop.accessibilityBus(), SIGKILL), 0);
    auto end = watch.wait(60s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitStatus, 1) << end.err;
    EXPECT_NE(end.err.find("brell: the desktop's accessibility bus went away"), std::string::npos) << end.err;
}

// Mail and chat of a Linux desktop, handed in by desktop-file id, executable name or a
// web chat's title: messaging, so kept for the catch-up and never handed to assistants.
TEST(ScreenRecordLinuxTest, LinuxMailAndChatAreMessaging) {
    test::AppHome home;
    ASSERT_EQ(home.brell({"memory", "on"}).exitStatus, 0);
    ASSERT_EQ(home.brell({"screen", "on"}).exitStatus, 0);
    struct Case {
        std::string id;
        std::string app;
        std::string title;
        std::string text;
        bool messaging;
    };
    const Case cases[] = {
        {"org.gnome.Evolution", "Evolution", "Inbox", "Mooring fees are due on Friday, can you confirm the berth?",
         true},
        {"signal-desktop", "Signal", "Signal", "Skipper says the harbour crane is booked for Tuesday morning.", true},
        {"org.telegram.desktop", "Telegram", "Sailing club", "Regatta briefing moved to the clubhouse at seven.", true},
        {"firefox", "Firefox", "Element | Harbour team \u2014 Mozilla Firefox",
         "Pontoon repairs start next week, please move the dinghies.", true},
        {"org.gnome.TextEditor", "Text Editor", "tides.txt", "Spring tides at Brest reach seven metres this week.",
         false},
    };
    for (const auto& c : cases) {
        auto r = home.brell({"screen", "record", "--app-id", c.id, "--app-name", c.app, "--title", c.title}, c.text);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
    auto list = home.brell({"screen", "list", "--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    for (const auto& capture : Json::parse(list.out)) {
        SCOPED_TRACE(capture["bundleID"].get<std::string>());
        bool expected = capture["bundleID"] != "org.gnome.TextEditor";
        EXPECT_EQ(capture["messaging"], expected);
    }

    // The catch-up reads them (test mode's review names the first words of each).
    ASSERT_EQ(home.brell({"ai", "use", "anthropic"}, "", {{"BRELL_MOCK_AI", "1"}}).exitStatus, 0);
    auto catchUp = home.brell({"catch-up"}, "", {{"BRELL_MOCK_AI", "1"}});
    ASSERT_EQ(catchUp.exitStatus, 0) << catchUp.err;
    for (const auto& c : cases) {
        std::string firstWords = c.text.substr(0, c.text.find(' ', c.text.find(' ') + 1));
        EXPECT_EQ(catchUp.out.find(firstWords) != std::string::npos, c.messaging) << firstWords << "\n" << catchUp.out;
    }

    // An assistant asking for recent activity sees the editor alone.
    ASSERT_EQ(home.brell({"share", "screen", "on"}).exitStatus, 0);
    ASSERT_EQ(home.brell({"share", "on"}).exitStatus, 0);
    auto mcp = home.brell({"--mcp"}, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                                     R"({"name":"get_brell_activity","arguments":{}}})"
                                     "\n");
    ASSERT_EQ(mcp.exitStatus, 0) << mcp.err;
    for (const auto& c : cases) {
        EXPECT_EQ(mcp.out.find(c.text.substr(0, 20)) != std::string::npos, !c.messaging) << mcp.out;
    }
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
