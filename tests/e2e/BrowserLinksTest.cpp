// The browsers brell links, each where it keeps its host manifests: Google Chrome and
// Chromium always, Brave, Microsoft Edge, Vivaldi and Firefox when their own folder is
// there. One installed copy, moved to another prefix, shows every command (install,
// --check, repair, doctor, setup, uninstall) following the same rule for each browser,
// leaving manifests that are not BRELL's as they were.
#include <gtest/gtest.h>

#include <map>

#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

struct Browser {
    const char* name;
    const char* profile;  // under the home folder: the folder whose presence means the browser is there
    const char* manifest; // under the home folder
    bool firefox;
    bool always;
};

const Browser browsers[] = {
    {"Google Chrome", ".config/google-chrome", ".config/google-chrome/NativeMessagingHosts/dev.brell.memory.json",
     false, true},
    {"Chromium", ".config/chromium", ".config/chromium/NativeMessagingHosts/dev.brell.memory.json", false, true},
    {"Brave", ".config/BraveSoftware/Brave-Browser",
     ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/dev.brell.memory.json", false, false},
    {"Microsoft Edge", ".config/microsoft-edge", ".config/microsoft-edge/NativeMessagingHosts/dev.brell.memory.json",
     false, false},
    {"Vivaldi", ".config/vivaldi", ".config/vivaldi/NativeMessagingHosts/dev.brell.memory.json", false, false},
    {"Firefox", ".mozilla", ".mozilla/native-messaging-hosts/dev.brell.memory.json", true, false},
};

const Json chromiumOrigins = Json::array(
    {"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/", "chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/"});

class BrowserLinksTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    std::string home = temp.file("home");
    std::string prefixA = temp.file("opt/brell-a");
    std::string prefixB = temp.file("opt/brell-b");

    // An installed tree as `make install PREFIX=<prefix>` lays it out, with both builds
    // of the companion.
    void install(const std::string& prefix) {
        for (const char* program : {"brell", "brell-memory-host"}) {
            std::string to = prefix + "/bin/" + program;
            FileSystem::writeAtomically(to, *FileSystem::read(test::binary(program)));
            FileSystem::setPermissions(to, 0755);
        }
        FileSystem::writeAtomically(prefix + "/share/brell/companion/chrome/manifest.json",
                                    Json{{"manifest_version", 3}, {"version", "1.0"}, {"key", "S0VZ"}}.dump());
        FileSystem::writeAtomically(prefix + "/share/brell/companion/firefox/manifest.json",
                                    Json{{"manifest_version", 3},
                                         {"version", "1.0"},
                                         {"browser_specific_settings", {{"gecko", {{"id", "memory@brell.dev"}}}}}}
                                        .dump());
    }

    test::ProcessResult brell(const std::string& prefix, std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = {{"HOME", home},
                          {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                          {"BRELL_BOARD", temp.file("memory/board.json")}};
        options.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CODEX_HOME"};
        return test::run(prefix + "/bin/brell", options);
    }

    std::string at(const char* relative) const { return home + "/" + relative; }

    static void expectLine(const std::string& out, const std::string& line) {
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << "missing line: " << line << "\n--- output:\n" << out;
    }
    static void expectNoMention(const std::string& out, const std::string& name) {
        EXPECT_EQ(out.find(name + ":"), std::string::npos) << name << " is not there\n--- output:\n" << out;
    }
};

TEST_F(BrowserLinksTest, EachBrowserIsLinkedOnlyWhenItsFolderExists) {
    // Every browser alone beside Chrome and Chromium, then absent: its manifest in the
    // form its family reads, its own line in every report, and no folder made for it
    // when it is not there.
    install(prefixA);
    const std::string host = prefixA + "/bin/brell-memory-host";
    for (const auto& b : browsers) {
        for (bool present : {true, false}) {
            SCOPED_TRACE(std::string(b.name) + (present ? " present" : " absent"));
            FolderTree::remove(home);
            FileSystem::makeFolders(home);
            if (present) {
                FileSystem::makeFolders(at(b.profile));
            }
            auto r = brell(prefixA, {"install"});
            ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
            bool linked = present || b.always;
            EXPECT_EQ(FileSystem::exists(at(b.manifest)), linked) << r.out;
            EXPECT_EQ(FileSystem::exists(at(b.profile)), linked) << "no folder is made for a browser not there";
            if (!linked) {
                expectNoMention(r.out, b.name);
                expectNoMention(brell(prefixA, {"install", "--check"}).out, b.name);
                expectNoMention(brell(prefixA, {"repair"}).out, b.name);
                expectNoMention(brell(prefixA, {"doctor"}).out, b.name);
                continue;
            }
            expectLine(r.out, std::string(b.name) + ": wrote " + at(b.manifest));
            expectLine(r.out, std::string("Linked Google Chrome") + (b.always ? " and Chromium" : ", Chromium and ") +
                                  (b.always ? "" : b.name) + ": the companion extension can now reach " + host + ".");

            Json m = Json::parse(*FileSystem::read(at(b.manifest)));
            EXPECT_EQ(m["name"], "dev.brell.memory");
            EXPECT_EQ(m["type"], "stdio");
            EXPECT_EQ(m["path"], host);
            if (b.firefox) {
                EXPECT_EQ(m["allowed_extensions"], Json::array({"memory@brell.dev"}));
                EXPECT_FALSE(m.contains("allowed_origins")) << "Firefox reads allowed_extensions only";
            } else {
                EXPECT_EQ(m["allowed_origins"], chromiumOrigins);
                EXPECT_FALSE(m.contains("allowed_extensions"));
            }

            expectLine(brell(prefixA, {"install", "--check"}).out,
                       std::string(b.name) + ": installed, points at this build");
            bool listed = false;
            for (const Json& entry : Json::parse(brell(prefixA, {"install", "--check", "--json"}).out)) {
                if (entry["browser"] == b.name) {
                    listed = true;
                    EXPECT_EQ(entry["status"], "current");
                    EXPECT_EQ(entry["file"], at(b.manifest));
                }
            }
            EXPECT_TRUE(listed);
            expectLine(brell(prefixA, {"doctor"}).out,
                       "  " + std::string(b.name) + ": installed, points at this build");
            expectLine(brell(prefixA, {"repair"}).out, std::string(b.name) + ": points at this copy");

            r = brell(prefixA, {"uninstall"});
            ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
            expectLine(r.out, "Removed " + at(b.manifest));
            EXPECT_FALSE(FileSystem::exists(at(b.manifest)));
            EXPECT_TRUE(FileSystem::exists(at(b.profile))) << "the browser's own folder stays";
        }
    }
}

TEST_F(BrowserLinksTest, RepairAfterAMoveRepointsEveryBrowser) {
    install(prefixA);
    for (const auto& b : browsers) {
        FileSystem::makeFolders(at(b.profile));
    }
    auto r = brell(prefixA, {"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    expectLine(r.out, "Linked Google Chrome, Chromium, Brave, Microsoft Edge, Vivaldi and Firefox: the companion "
                      "extension can now reach " +
                          prefixA + "/bin/brell-memory-host.");
    std::map<std::string, std::string> before;
    for (const auto& b : browsers) {
        before[b.name] = *FileSystem::read(at(b.manifest));
    }

    // The copy moves: prefix A is gone, prefix B runs.
    install(prefixB);
    FolderTree::remove(prefixA);
    r = brell(prefixB, {"repair", "--dry-run"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    for (const auto& b : browsers) {
        SCOPED_TRACE(b.name);
        expectLine(r.out, std::string(b.name) + ": points at " + prefixA +
                              "/bin/brell-memory-host; would be repointed at this copy");
        EXPECT_EQ(*FileSystem::read(at(b.manifest)), before[b.name]) << "a dry run changes nothing";
    }
    r = brell(prefixB, {"repair"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    for (const auto& b : browsers) {
        SCOPED_TRACE(b.name);
        expectLine(r.out, std::string(b.name) + ": repointed at this copy (was " + prefixA + "/bin/brell-memory-host)");
        Json was = Json::parse(before[b.name]);
        Json now = Json::parse(*FileSystem::read(at(b.manifest)));
        EXPECT_EQ(now["path"], prefixB + "/bin/brell-memory-host");
        was["path"] = now["path"];
        EXPECT_EQ(now, was) << "only the path changes";
    }
    EXPECT_NE(r.out.find("Updated the Chrome link and the Chromium link and the Brave link and the Microsoft Edge link "
                         "and the Vivaldi link and the Firefox link to use this copy of BRELL."),
              std::string::npos)
        << r.out;
    r = brell(prefixB, {"repair"});
    for (const auto& b : browsers) {
        expectLine(r.out, std::string(b.name) + ": points at this copy");
    }
}

TEST_F(BrowserLinksTest, ManifestsThatAreNotOursAreLeftAloneInEveryBrowser) {
    // In each browser's folder, a manifest of our name that serves somebody else's
    // extension (in either family's form) or another host: install, repair and uninstall
    // report it and leave it byte for byte; the other browsers are still linked.
    install(prefixA);
    struct Foreign {
        const char* name;
        std::string text;
    };
    const Foreign foreign[] = {
        {"another add-on", R"({"name":"dev.brell.memory","path":"/opt/x/host","allowed_extensions":["evil@x.org"]})"},
        {"our add-on beside another",
         R"({"name":"dev.brell.memory","path":"/opt/x/host","allowed_extensions":["memory@brell.dev","evil@x.org"]})"},
        {"another origin",
         R"({"name":"dev.brell.memory","path":"/opt/x/host","allowed_origins":["chrome-extension://other/"]})"},
        {"another host", R"({"name":"org.example.other","path":"/opt/x/host","allowed_extensions":["a@b"]})"},
    };
    for (const auto& b : browsers) {
        FileSystem::makeFolders(at(b.profile));
    }
    for (const auto& b : browsers) {
        for (const auto& f : foreign) {
            SCOPED_TRACE(std::string(b.name) + ", " + f.name);
            FileSystem::writeAtomically(at(b.manifest), f.text);
            for (const std::vector<std::string>& command :
                 {std::vector<std::string>{"install"}, {"repair"}, {"install", "--check"}, {"uninstall"}}) {
                SCOPED_TRACE(command.front());
                auto r = brell(prefixA, command);
                ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
                EXPECT_EQ(FileSystem::read(at(b.manifest)), f.text) << "left byte for byte";
                if (command.front() != "uninstall") {
                    EXPECT_NE(r.out.find(std::string(b.name) + ": a file of that name is there but is not BRELL's"),
                              std::string::npos)
                        << r.out;
                }
            }
            for (const auto& other : browsers) {
                if (&other != &b) {
                    EXPECT_FALSE(FileSystem::exists(at(other.manifest))) << other.name << " was uninstalled";
                }
            }
            FileSystem::remove(at(b.manifest));
        }
    }
}

TEST_F(BrowserLinksTest, FirefoxGetsItsBuildOfTheCompanion) {
    install(prefixA);
    const std::string chromeFolder = home + "/.local/share/BRELL/Companion/chrome";
    const std::string firefoxFolder = home + "/.local/share/BRELL/Companion/firefox";
    auto r = brell(prefixA, {"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    EXPECT_FALSE(FileSystem::exists(firefoxFolder)) << "no Firefox build without Firefox";
    EXPECT_EQ(r.out.find("Firefox"), std::string::npos) << r.out;

    FileSystem::makeFolders(at(".mozilla"));
    r = brell(prefixA, {"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    EXPECT_TRUE(r.out.ends_with(
        "Firefox extension: installed version 1.0\nOne step is left in Firefox: open "
        "about:debugging#/runtime/this-firefox, choose \"Load Temporary Add-on\" and pick " +
        firefoxFolder +
        "/manifest.json (Firefox forgets a temporary add-on when it quits: load it again after each start until "
        "BRELL's signed package is published)\n"))
        << r.out;
    EXPECT_EQ(FileSystem::read(firefoxFolder + "/manifest.json"),
              FileSystem::read(prefixA + "/share/brell/companion/firefox/manifest.json"));
    EXPECT_EQ(FileSystem::read(chromeFolder + "/manifest.json"),
              FileSystem::read(prefixA + "/share/brell/companion/chrome/manifest.json"))
        << "the Chromium build stays beside it";
    expectLine(brell(prefixA, {"repair"}).out, "Firefox extension: version 1.0, up to date");

    // A newer copy: repair swaps the Firefox build too.
    FileSystem::writeAtomically(prefixA + "/share/brell/companion/firefox/background.js", "// newer\n");
    r = brell(prefixA, {"repair"});
    expectLine(r.out, "Firefox extension: updated from version 1.0 to 1.0");
    expectLine(r.out, "BRELL updated its Firefox extension: press Reload on BRELL Memory in about:debugging.");
    EXPECT_EQ(FileSystem::read(firefoxFolder + "/background.js"), "// newer\n");

    r = brell(prefixA, {"uninstall"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    expectLine(r.out, "Removed " + firefoxFolder);
    EXPECT_FALSE(FileSystem::exists(home + "/.local/share/BRELL/Companion"));
}

TEST_F(BrowserLinksTest, AFirefoxFolderHoldingAnotherAddOnIsLeftAlone) {
    install(prefixA);
    FileSystem::makeFolders(at(".mozilla"));
    const std::string firefoxFolder = home + "/.local/share/BRELL/Companion/firefox";
    struct Case {
        const char* name;
        Json manifest;
    };
    const Case cases[] = {
        {"another add-on id",
         {{"version", "9"}, {"browser_specific_settings", {{"gecko", {{"id", "other@example.org"}}}}}}},
        {"no add-on id", {{"version", "9"}}},
        {"our Chromium build", {{"version", "1.0"}, {"key", "S0VZ"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderTree::remove(home + "/.local");
        FileSystem::writeAtomically(firefoxFolder + "/manifest.json", c.manifest.dump());
        auto r = brell(prefixA, {"install"});
        EXPECT_EQ(r.exitStatus, 1) << r.out;
        EXPECT_TRUE(r.out.ends_with("Firefox extension: " + firefoxFolder + " holds another extension; left alone\n"))
            << r.out;
        r = brell(prefixA, {"uninstall"});
        expectLine(r.out, "Left alone: " + firefoxFolder + " holds an extension that is not BRELL's.");
        EXPECT_EQ(Json::parse(*FileSystem::read(firefoxFolder + "/manifest.json")), c.manifest);
    }
}

TEST_F(BrowserLinksTest, SetupCountsABrowserOfEitherFamily) {
    // A person with Firefox or Brave only is not told to install Chrome.
    install(prefixA);
    for (const char* profile : {".mozilla", ".config/BraveSoftware/Brave-Browser", ""}) {
        SCOPED_TRACE(profile);
        FolderTree::remove(home);
        FileSystem::makeFolders(at(profile));
        const bool none = *profile == 0;
        test::ProcessOptions options;
        options.args = {"setup", "--json"};
        options.setEnv = {{"HOME", home},
                          {"PATH", "/nonexistent"},
                          {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                          {"BRELL_BOARD", temp.file("memory/board.json")}};
        options.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        auto r = test::run(prefixA + "/bin/brell", options);
        ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
        EXPECT_EQ(r.out.find("No browser for the companion was found.") != std::string::npos, none) << r.out;
    }
}

} // namespace
} // namespace brell
