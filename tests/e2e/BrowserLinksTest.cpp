// The browsers brell links, each where it keeps its host manifests, each only when its
// own folder is there: Google Chrome, Chromium, Brave, Microsoft Edge, Vivaldi and Firefox. One installed copy, moved
// to another prefix, shows every command (install,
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

// One row per browser the installed program is expected to link, with paths relative to the home
// folder. For the Chromium-family rows the manifest sits inside the profile folder, so writing it
// for an absent browser would also create that folder. The test checks that this never happens.
struct Browser {
    const char* name;
    const char* profile;  // under the home folder: the folder whose presence means the browser is there
    const char* manifest; // under the home folder
    // Picks which manifest form the tests expect. True means allowed_extensions holding the gecko
    // id and no allowed_origins. False means allowed_origins equal to chromiumOrigins and no
    // allowed_extensions.
    bool firefox;
};

// The row order matches the order of names in the joined sentences that
// RepairAfterAMoveRepointsEveryBrowser expects. Only the Firefox row keeps its manifest outside
// its profile folder, in a sibling folder under .mozilla.
const Browser browsers[] = {
    {"Google Chrome", ".config/google-chrome", ".config/google-chrome/NativeMessagingHosts/dev.brell.memory.json",
     false},
    {"Chromium", ".config/chromium", ".config/chromium/NativeMessagingHosts/dev.brell.memory.json", false},
    {"Brave", ".config/BraveSoftware/Brave-Browser",
     ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/dev.brell.memory.json", false},
    {"Microsoft Edge", ".config/microsoft-edge", ".config/microsoft-edge/NativeMessagingHosts/dev.brell.memory.json",
     false},
    {"Vivaldi", ".config/vivaldi", ".config/vivaldi/NativeMessagingHosts/dev.brell.memory.json", false},
    {"Firefox", ".mozilla/firefox", ".mozilla/native-messaging-hosts/dev.brell.memory.json", true},
};

// The exact allowed_origins every Chromium-family manifest must hold. It is compared as a whole
// JSON value, so the count and order of its entries both matter.
const Json chromiumOrigins = Json::array(
    {"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/", "chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/"});

// Each test gets a fresh temporary folder. The home and prefix paths below only name places inside
// it; nothing exists there until a test or install() creates it.
class BrowserLinksTest : public ::testing::Test {
protected:
    // This must stay declared before home, prefixA and prefixB, because members are initialised in
    // declaration order and those three call temp.file().
    test::TempFolder temp;
    std::string home = temp.file("home");
    std::string prefixA = temp.file("opt/brell-a");
    std::string prefixB = temp.file("opt/brell-b");

    // An installed tree as `make install PREFIX=<prefix>` lays it out, with both builds
    // of the companion.
    void install(const std::string& prefix) {
        // Copies the already built programs into the prefix's bin folder. The read result is
        // dereferenced, so both binaries must exist before the test runs. Mode 0755 lets the
        // copied brell run and lets the host pass the runnable check.
        for (const char* program : {"brell", "brell-memory-host"}) {
            std::string to = prefix + "/bin/" + program;
            FileSystem::writeAtomically(to, *FileSystem::read(test::binary(program)));
            FileSystem::setPermissions(to, 0755);
        }
        // The Chromium build of the companion carries version 1.0. That is the version the
        // Firefox-extension messages later report for the Firefox build.
        FileSystem::writeAtomically(prefix + "/share/brell/companion/chrome/manifest.json",
                                    Json{{"manifest_version", 3}, {"version", "1.0"}, {"key", "S0VZ"}}.dump());
        // The Firefox build's gecko id is the same id every Firefox host manifest must list in
        // allowed_extensions.
        FileSystem::writeAtomically(prefix + "/share/brell/companion/firefox/manifest.json",
                                    Json{{"manifest_version", 3},
                                         {"version", "1.0"},
                                         {"browser_specific_settings", {{"gecko", {{"id", "memory@brell.dev"}}}}}}
                                        .dump());
    }

    // Runs the brell under the given prefix. Whichever prefix is passed becomes "this build" in
    // the reports, which is how the move test makes manifests written by prefix A look like
    // another build to prefix B.
    test::ProcessResult brell(const std::string& prefix, std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        // HOME points every browser folder into the temporary tree, and the memory database and
        // board go there too. A PATH with no real folder means no browser program can be found, so
        // only folders decide which browsers are present.
        options.setEnv = {{"HOME", home},
                          {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                          {"BRELL_BOARD", temp.file("memory/board.json")},
                          {"PATH", "/nonexistent"}}; // no browser program: only the folders tell
        // Unset so no config or data location can come from the runner's environment. Later tests
        // expect the companion under home/.local/share.
        options.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CODEX_HOME"};
        return test::run(prefix + "/bin/brell", options);
    }

    // Joins a path onto home. With an empty string it yields home followed by a slash, which the
    // setup test relies on.
    std::string at(const char* relative) const { return home + "/" + relative; }

    // Looks for the text followed by a newline. This proves the text ends some line of output, not
    // that it is a whole line on its own.
    static void expectLine(const std::string& out, const std::string& line) {
        EXPECT_NE(out.find(line + "\n"), std::string::npos) << "missing line: " << line << "\n--- output:\n" << out;
    }
    // Searches for the name followed by a colon, the form of a per-browser report line. The name
    // inside a joined summary sentence, or a variant such as "Chromium (Flatpak):", does not count
    // as a mention.
    static void expectNoMention(const std::string& out, const std::string& name) {
        EXPECT_EQ(out.find(name + ":"), std::string::npos) << name << " is not there\n--- output:\n" << out;
    }
};

// Six browsers, each run once present and once absent: twelve passes. Home is rebuilt on every
// pass, so exactly one profile folder, or none, exists during each install.
TEST_F(BrowserLinksTest, EachBrowserIsLinkedOnlyWhenItsFolderExists) {
    // Every browser alone, then absent: its manifest in the form its family reads, its
    // own line in every report, and no folder made for it when it is not there.
    install(prefixA);
    const std::string host = prefixA + "/bin/brell-memory-host";
    for (const auto& b : browsers) {
        for (bool present : {true, false}) {
            SCOPED_TRACE(std::string(b.name) + (present ? " present" : " absent"));
            // Wiping home drops the manifests and profile folder left by the previous pass, so
            // each pass sees only its own browser.
            FolderTree::remove(home);
            FileSystem::makeFolders(home);
            if (present) {
                FileSystem::makeFolders(at(b.profile));
            }
            auto r = brell(prefixA, {"install"});
            ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
            bool linked = present;
            EXPECT_EQ(FileSystem::exists(at(b.manifest)), linked) << r.out;
            // For an absent browser this catches a profile folder created as a side effect of
            // writing its manifest.
            EXPECT_EQ(FileSystem::exists(at(b.profile)), linked) << "no folder is made for a browser not there";
            // An absent browser must not appear in install, install --check, repair or doctor. Its
            // linked checks are then skipped.
            if (!linked) {
                expectNoMention(r.out, b.name);
                expectNoMention(brell(prefixA, {"install", "--check"}).out, b.name);
                expectNoMention(brell(prefixA, {"repair"}).out, b.name);
                expectNoMention(brell(prefixA, {"doctor"}).out, b.name);
                continue;
            }
            // Install prints a per-browser line with the written path and a summary naming the
            // host under prefixA.
            expectLine(r.out, std::string(b.name) + ": wrote " + at(b.manifest));
            expectLine(r.out,
                       std::string("Linked ") + b.name + ": the companion extension can now reach " + host + ".");

            // The manifest's name, type and path are the same for both families; only the key that
            // lists allowed callers differs.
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
            // The --json form is an array with one entry per browser. The listed flag proves the
            // browser had an entry at all, since a missing entry would otherwise skip every check
            // inside the loop.
            for (const Json& entry : Json::parse(brell(prefixA, {"install", "--check", "--json"}).out)) {
                if (entry["browser"] == b.name) {
                    listed = true;
                    EXPECT_EQ(entry["status"], "current");
                    EXPECT_EQ(entry["file"], at(b.manifest));
                }
            }
            EXPECT_TRUE(listed);
            // Doctor indents each browser line by two spaces; install --check and repair do not.
            expectLine(brell(prefixA, {"doctor"}).out,
                       "  " + std::string(b.name) + ": installed, points at this build");
            expectLine(brell(prefixA, {"repair"}).out, std::string(b.name) + ": installed, points at this build");

            // Uninstall removes only the manifest. The profile folder belongs to the browser and
            // must survive.
            r = brell(prefixA, {"uninstall"});
            ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
            expectLine(r.out, "Removed " + at(b.manifest));
            EXPECT_FALSE(FileSystem::exists(at(b.manifest)));
            EXPECT_TRUE(FileSystem::exists(at(b.profile))) << "the browser's own folder stays";
        }
    }
}

// All six browsers are linked from prefix A. A second copy is then laid out at prefix B and A is
// deleted, so every manifest names a host that no longer exists.
TEST_F(BrowserLinksTest, RepairAfterAMoveRepointsEveryBrowser) {
    install(prefixA);
    for (const auto& b : browsers) {
        FileSystem::makeFolders(at(b.profile));
    }
    auto r = brell(prefixA, {"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    // The summary joins the six names with commas and a final "and", in the table's order.
    expectLine(r.out, "Linked Google Chrome, Chromium, Brave, Microsoft Edge, Vivaldi and Firefox: the companion "
                      "extension can now reach " +
                          prefixA + "/bin/brell-memory-host.");
    // The raw bytes are kept so the dry run can be checked byte for byte and the real repair
    // checked key by key.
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
        // The dry-run report is two lines per browser: a status naming A's missing host with a
        // hint, then an indented note of what repair would do.
        expectLine(r.out, std::string(b.name) + ": installed, points at another build (" + prefixA +
                              "/bin/brell-memory-host), whose host program is missing; run: brell install\n"
                              "  would be repointed at this copy");
        EXPECT_EQ(*FileSystem::read(at(b.manifest)), before[b.name]) << "a dry run changes nothing";
    }
    r = brell(prefixB, {"repair"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    for (const auto& b : browsers) {
        SCOPED_TRACE(b.name);
        expectLine(r.out, std::string(b.name) + ": installed, points at this build\n  repointed at this copy (was " +
                              prefixA + "/bin/brell-memory-host)");
        // Copying the new path into the old manifest and then comparing whole JSON values proves
        // that no key other than path changed.
        Json was = Json::parse(before[b.name]);
        Json now = Json::parse(*FileSystem::read(at(b.manifest)));
        EXPECT_EQ(now["path"], prefixB + "/bin/brell-memory-host");
        was["path"] = now["path"];
        EXPECT_EQ(now, was) << "only the path changes";
    }
    // This summary calls the first browser "Chrome", not "Google Chrome", and joins the entries
    // with "and" only. It is checked as a plain substring.
    EXPECT_NE(r.out.find("Updated the Chrome link and the Chromium link and the Brave link and the Microsoft Edge link "
                         "and the Vivaldi link and the Firefox link to use this copy of BRELL."),
              std::string::npos)
        << r.out;
    // A second repair finds every manifest already current. Its exit status is not checked here.
    r = brell(prefixB, {"repair"});
    for (const auto& b : browsers) {
        expectLine(r.out, std::string(b.name) + ": installed, points at this build");
    }
}

TEST_F(BrowserLinksTest, ManifestsThatAreNotOursAreLeftAloneInEveryBrowser) {
    // In each browser's folder, a manifest of our name that serves somebody else's
    // extension (in either family's form) or another host: install, repair and uninstall
    // report it and leave it byte for byte; the other browsers are still linked.
    install(prefixA);
    // Four manifests carry our file name but are not ours: another add-on id, our id beside
    // another, another Chromium origin, or another host name.
    struct Foreign {
        const char* name;
        std::string text;
    };
    // Every case goes into every browser's folder whatever its family, so there are 24
    // combinations, each run through four commands.
    const Foreign foreign[] = {
        {"another add-on", R"({"name":"dev.brell.memory","path":"/opt/x/host","allowed_extensions":["evil@x.org"]})"},
        {"our add-on beside another",
         R"({"name":"dev.brell.memory","path":"/opt/x/host","allowed_extensions":["memory@brell.dev","evil@x.org"]})"},
        {"another origin",
         R"({"name":"dev.brell.memory","path":"/opt/x/host","allowed_origins":["chrome-extension://other/"]})"},
        {"another host", R"({"name":"org.example.other","path":"/opt/x/host","allowed_extensions":["a@b"]})"},
    };
    // All profiles exist throughout, so every run also links, checks or unlinks the other five
    // browsers.
    for (const auto& b : browsers) {
        FileSystem::makeFolders(at(b.profile));
    }
    for (const auto& b : browsers) {
        for (const auto& f : foreign) {
            SCOPED_TRACE(std::string(b.name) + ", " + f.name);
            FileSystem::writeAtomically(at(b.manifest), f.text);
            // Uninstall runs last on purpose. It removes the other browsers' manifests, which the
            // loop below then checks are gone.
            for (const std::vector<std::string>& command :
                 {std::vector<std::string>{"install"}, {"repair"}, {"install", "--check"}, {"uninstall"}}) {
                SCOPED_TRACE(command.front());
                auto r = brell(prefixA, command);
                ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
                // The foreign text must survive every command unchanged, uninstall included.
                EXPECT_EQ(FileSystem::read(at(b.manifest)), f.text) << "left byte for byte";
                // Uninstall is not required to report the foreign file; the other three commands
                // must name it.
                if (command.front() != "uninstall") {
                    EXPECT_NE(r.out.find(std::string(b.name) + ": a file of that name is there but is not BRELL's"),
                              std::string::npos)
                        << r.out;
                }
            }
            for (const auto& other : browsers) {
                // Comparing addresses picks out the same table row, so only the other five
                // browsers are checked.
                if (&other != &b) {
                    EXPECT_FALSE(FileSystem::exists(at(other.manifest))) << other.name << " was uninstalled";
                }
            }
            // Removing the foreign file lets the next case start from an empty manifest path.
            FileSystem::remove(at(b.manifest));
        }
    }
}

TEST_F(BrowserLinksTest, FirefoxGetsItsBuildOfTheCompanion) {
    install(prefixA);
    // Companion builds are copied under home/.local/share, one folder per family.
    const std::string chromeFolder = home + "/.local/share/BRELL/Companion/chrome";
    const std::string firefoxFolder = home + "/.local/share/BRELL/Companion/firefox";
    auto r = brell(prefixA, {"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    // With no browser folder, install must not copy the Firefox build or say anything about
    // Firefox, whether as a browser line or as an extension line.
    EXPECT_FALSE(FileSystem::exists(firefoxFolder)) << "no Firefox build without Firefox";
    EXPECT_EQ(r.out.find("Firefox:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Firefox extension"), std::string::npos) << r.out;

    FileSystem::makeFolders(at(".mozilla/firefox"));
    r = brell(prefixA, {"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    // The Firefox hint must be the very last thing install prints, and it names the copied build's
    // manifest.
    EXPECT_TRUE(r.out.ends_with(
        "Firefox extension: installed version 1.0\nOne step is left in Firefox: open "
        "about:debugging#/runtime/this-firefox, choose \"Load Temporary Add-on\" and pick " +
        firefoxFolder +
        "/manifest.json (Firefox forgets a temporary add-on when it quits: load it again after each start until "
        "BRELL's signed package is published)\n"))
        << r.out;
    // The copied Firefox manifest must equal the one shipped under the prefix, and the Chromium
    // build must be copied beside it.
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

    // Uninstall removes the Firefox build and leaves no Companion folder at all, so the Chromium
    // build goes with it.
    r = brell(prefixA, {"uninstall"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    expectLine(r.out, "Removed " + firefoxFolder);
    EXPECT_FALSE(FileSystem::exists(home + "/.local/share/BRELL/Companion"));
}

TEST_F(BrowserLinksTest, AFirefoxFolderHoldingAnotherAddOnIsLeftAlone) {
    install(prefixA);
    FileSystem::makeFolders(at(".mozilla/firefox"));
    const std::string firefoxFolder = home + "/.local/share/BRELL/Companion/firefox";
    // Three manifests in the Firefox build folder that must count as not BRELL's Firefox build:
    // another gecko id, no id at all, or our Chromium build with its key and no gecko id.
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
        // Removing .local resets the build folder between cases. writeAtomically recreates the
        // missing parent folders, as install() relies on for a new prefix.
        FolderTree::remove(home + "/.local");
        FileSystem::writeAtomically(firefoxFolder + "/manifest.json", c.manifest.dump());
        auto r = brell(prefixA, {"install"});
        // In every case install exits 1 and ends its output with the left-alone line.
        EXPECT_EQ(r.exitStatus, 1) << r.out;
        EXPECT_TRUE(r.out.ends_with("Firefox extension: " + firefoxFolder + " holds another extension; left alone\n"))
            << r.out;
        r = brell(prefixA, {"uninstall"});
        expectLine(r.out, "Left alone: " + firefoxFolder + " holds an extension that is not BRELL's.");
        // After install and uninstall, the manifest still parses to exactly the case's JSON.
        EXPECT_EQ(Json::parse(*FileSystem::read(firefoxFolder + "/manifest.json")), c.manifest);
    }
}

TEST_F(BrowserLinksTest, SetupCountsABrowserOfEitherFamily) {
    // A person with Firefox or Brave only is not told to install Chrome.
    install(prefixA);
    // Three homes: Firefox only, Brave only, and none. The empty string makes at() return home
    // itself, so makeFolders just recreates the empty home.
    for (const char* profile : {".mozilla/firefox", ".config/BraveSoftware/Brave-Browser", ""}) {
        SCOPED_TRACE(profile);
        FolderTree::remove(home);
        FileSystem::makeFolders(at(profile));
        // Only the empty profile counts as no browser. The "No browser" message is then required,
        // and for Firefox or Brave it is forbidden.
        const bool none = *profile == 0;
        // Built by hand to run setup with --json. Only the two XDG variables are unset here.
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

// Every browser a Linux user may have — from the distribution, as a Flatpak, as a Snap —
// linked on its own by an installed copy, in a real home folder: which browsers are
// linked, what is said about each, the exit status and the JSON of install --check. A
// browser that is not there gets no folder; one that cannot be written is one line and
// the others are still linked; a sandbox that cannot start the host is said plainly.
class BrowserSandboxesTest : public ::testing::Test {
protected:
    // Unlike the first fixture, this one has a single prefix, laid out before every test by SetUp.
    test::TempFolder temp;
    std::string home = temp.file("home");
    std::string prefix = temp.file("opt/brell");
    // Every manifest outside a Flatpak sandbox must name this path.
    std::string host = prefix + "/bin/brell-memory-host";

    void SetUp() override { placeCopy(prefix); }

    // An installed tree as `make install PREFIX=<prefix>` lays it out.
    static void placeCopy(const std::string& prefix) {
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

    // Without restoring write permission, the temporary folder could not be removed. The isFolder
    // check skips the tests that never create these folders.
    void TearDown() override {
        // Folders a case made read-only are opened again so the temporary folder goes.
        for (const char* folder : {".config", ".config/google-chrome"}) {
            if (FileSystem::isFolder(at(folder))) {
                FileSystem::setPermissions(at(folder), 0700);
            }
        }
    }

    // This always runs the fixture's own prefix. A test that deletes that prefix must start the
    // moved copy by hand.
    test::ProcessResult brell(std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = {{"HOME", home},
                          {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                          {"BRELL_BOARD", temp.file("memory/board.json")},
                          {"PATH", "/nonexistent"}}; // no browser program: only the folders tell
        options.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CODEX_HOME"};
        return test::run(prefix + "/bin/brell", options);
    }

    std::string at(const std::string& relative) const { return home + "/" + relative; }

    static bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

const char* const chromeManifest = ".config/google-chrome/NativeMessagingHosts/dev.brell.memory.json";
const char* const chromiumManifest = ".config/chromium/NativeMessagingHosts/dev.brell.memory.json";
const char* const firefoxManifest = ".mozilla/native-messaging-hosts/dev.brell.memory.json";
// A Flatpak browser keeps its profile under .var/app/<app id>, and its manifest goes inside that
// sandbox folder.
const char* const flatpakChromium = ".var/app/org.chromium.Chromium/config/chromium";
const char* const flatpakChromiumManifest =
    ".var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts/dev.brell.memory.json";
// Flatpak manifests name this launcher in the app's data folder instead of the host itself.
const char* const flatpakChromiumLauncher = ".var/app/org.chromium.Chromium/data/brell/brell-memory-host";
const char* const flatpakFirefox = ".var/app/org.mozilla.firefox/.mozilla/firefox";
const char* const flatpakFirefoxManifest =
    ".var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts/dev.brell.memory.json";
const char* const flatpakFirefoxLauncher = ".var/app/org.mozilla.firefox/data/brell/brell-memory-host";
// Snap profile folders. The Snap Firefox is linked through the ordinary ~/.mozilla manifest, while
// the Snap Chromium gets no manifest.
const char* const snapFirefox = "snap/firefox/common/.mozilla/firefox";
const char* const snapChromium = "snap/chromium/common/chromium";

TEST_F(BrowserSandboxesTest, EachHomeFolderGetsEveryBrowserItHasAndNoOther) {
    // One home layout, with what install must write, must not create, must print, its exit status,
    // and the line each report must carry for each browser.
    struct Case {
        const char* name;
        std::vector<std::string> folders;    // the browsers' own folders in this home
        std::vector<std::string> written;    // manifests written
        std::vector<std::string> notWritten; // and never made
        std::vector<std::string> lines;      // said
        int exitStatus;
        // Each browser's line, the same in install --check, doctor and repair.
        std::vector<std::string> reported;
    };
    const std::string current = ": installed, points at this build";
    // The report wording says "cannot be linked"; install's own line in the Snap case says "not
    // linked".
    const std::string snapChromiumLine =
        "Chromium (Snap): found, but cannot be linked: Snap's confinement does not let this browser start programs "
        "outside the snap, such as BRELL's host; use the browser from your distribution or from Flatpak, or Firefox";
    // Ends in a space so an app id can be appended. In reports, substr(1) drops one leading space,
    // so after a semicolon it reads "...this build; its Flatpak sandbox...".
    const std::string flatpakNote = "  its Flatpak sandbox starts BRELL's host only once you allow it, with: flatpak "
                                    "override --user --talk-name=org.freedesktop.Flatpak ";
    // Five homes. A Snap Chromium alone gives exit 1 because nothing was linked, while a home with
    // no browser gives exit 0 with a hint to start a browser first.
    const Case cases[] = {
        {"both families from the distribution",
         {".config/chromium", ".mozilla/firefox"},
         {chromiumManifest, firefoxManifest},
         {chromeManifest, flatpakChromiumManifest},
         {"Chromium: wrote " + at(chromiumManifest), "Firefox: wrote " + at(firefoxManifest),
          "Linked Chromium and Firefox: the companion extension can now reach " + host + "."},
         0,
         {"Chromium" + current, "Firefox" + current}},
        {"Flatpak only",
         {flatpakChromium, flatpakFirefox},
         {flatpakChromiumManifest, flatpakFirefoxManifest},
         {chromeManifest, chromiumManifest, firefoxManifest},
         {"Chromium (Flatpak): wrote " + at(flatpakChromiumManifest), flatpakNote + "org.chromium.Chromium",
          "Firefox (Flatpak): wrote " + at(flatpakFirefoxManifest), flatpakNote + "org.mozilla.firefox",
          "Linked Chromium (Flatpak) and Firefox (Flatpak): the companion extension can now reach " + host + "."},
         0,
         {"Chromium (Flatpak)" + current + ";" + flatpakNote.substr(1) + "org.chromium.Chromium",
          "Firefox (Flatpak)" + current + ";" + flatpakNote.substr(1) + "org.mozilla.firefox"}},
        {"Snap only",
         {snapFirefox, snapChromium},
         {firefoxManifest},
         {chromeManifest, chromiumManifest, std::string(snapChromium) + "/NativeMessagingHosts"},
         {"Firefox (Snap): wrote " + at(firefoxManifest),
          "  a Snap Firefox starts BRELL's host through the desktop's portal, which asks you once to allow it",
          "Chromium (Snap): found, but not linked: Snap's confinement does not let this browser start programs "
          "outside the snap, such as BRELL's host; use the browser from your distribution or from Flatpak, or "
          "Firefox",
          "Linked Firefox (Snap): the companion extension can now reach " + host + "."},
         0,
         {"Firefox (Snap)" + current +
              "; a Snap Firefox starts BRELL's host through the desktop's portal, which asks you once to allow it",
          snapChromiumLine}},
        {"a Snap Chromium alone: nothing can be linked",
         {snapChromium},
         {},
         {chromeManifest, chromiumManifest, firefoxManifest},
         {"No browser was linked."},
         1,
         {snapChromiumLine}},
        {"no browser at all",
         {},
         {},
         {chromeManifest, chromiumManifest, firefoxManifest},
         {"No browser was found in this home folder: start Chrome, Chromium, Brave, Edge, Vivaldi or Firefox once, "
          "then run brell install again."},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Home is rebuilt per case, so only that case's folders exist during install.
        FolderTree::remove(home);
        FileSystem::makeFolders(home);
        for (const auto& folder : c.folders) {
            FileSystem::makeFolders(at(folder));
        }
        auto r = brell({"install"});
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out << r.err;
        for (const auto& line : c.lines) {
            EXPECT_TRUE(has(r.out, line + "\n")) << "missing line: " << line << "\n--- output:\n" << r.out;
        }
        for (const auto& file : c.written) {
            auto bytes = FileSystem::read(at(file));
            ASSERT_TRUE(bytes) << file;
            Json m = Json::parse(*bytes);
            EXPECT_EQ(m["name"], "dev.brell.memory");
            // Flatpak manifests are recognised by their .var/app/ path, and the launcher is picked
            // by whether that path contains "chromium".
            const bool flatpak = has(file, ".var/app/");
            if (flatpak) {
                // The manifest names the launcher, and the launcher starts this copy's host
                // outside the sandbox.
                std::string launcher = at(has(file, "chromium") ? flatpakChromiumLauncher : flatpakFirefoxLauncher);
                EXPECT_EQ(m["path"], launcher);
                EXPECT_EQ(FileSystem::permissions(launcher), 0755u);
                // The launcher must pass all arguments on through flatpak-spawn --host to this
                // copy's host, with the host path in single quotes.
                EXPECT_TRUE(has(*FileSystem::read(launcher), "exec flatpak-spawn --host '" + host + "' \"$@\"\n"));
            } else {
                EXPECT_EQ(m["path"], host);
            }
        }
        for (const auto& file : c.notWritten) {
            EXPECT_FALSE(FileSystem::exists(at(file))) << file << " made for a browser that is not there";
        }

        // --check --json names every browser found, in the same words.
        auto check = brell({"install", "--check", "--json"});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        auto entries = JsonText::parse(check.out);
        ASSERT_TRUE(entries && entries->is_array()) << check.out;
        for (const auto& entry : *entries) {
            for (const char* key : {"browser", "file", "status", "description", "hostPath", "hostProgram", "packaging",
                                    "launcher", "sandboxNote"}) {
                EXPECT_TRUE(entry.contains(key)) << key << " in " << entry.dump();
            }
        }
        // One entry per browser folder, including one that cannot be linked: the Snap-only case
        // has two folders and so two entries.
        EXPECT_EQ(entries->size(), c.folders.size());

        // Every report says each browser in the same words; repair changes nothing here.
        const auto checked = brell({"install", "--check"});
        const auto doctor = brell({"doctor"});
        const auto repair = brell({"repair"});
        EXPECT_EQ(repair.exitStatus, 0) << repair.out << repair.err;
        for (const auto& line : c.reported) {
            EXPECT_TRUE(has(checked.out, line + "\n")) << "install --check lacks: " << line << "\n" << checked.out;
            EXPECT_TRUE(has(doctor.out, "  " + line + "\n")) << "doctor lacks: " << line << "\n" << doctor.out;
            EXPECT_TRUE(has(repair.out, "\n" + line + "\n")) << "repair lacks: " << line << "\n" << repair.out;
        }
        // Nothing was moved, so repair must not repoint anything.
        EXPECT_FALSE(has(repair.out, "repointed")) << repair.out;
    }
}

TEST_F(BrowserSandboxesTest, AFlatpakAllowedToStartTheHostIsNotToldTo) {
    FileSystem::makeFolders(at(flatpakChromium));
    // An override granting talk access to org.freedesktop.Flatpak counts as permission, so install
    // must not print the flatpak override hint.
    FileSystem::writeAtomically(at(".local/share/flatpak/overrides/org.chromium.Chromium"),
                                "[Context]\nfilesystems=home;\n\n[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n");
    auto r = brell({"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "flatpak override")) << r.out;
    auto check = brell({"install", "--check"});
    EXPECT_TRUE(has(check.out, "Chromium (Flatpak): installed, points at this build\n")) << check.out;
    EXPECT_TRUE(has(brell({"doctor"}).out, "  Chromium (Flatpak): installed, points at this build\n"));

    // Moved: repair rewrites the launcher; the manifest keeps naming it.
    std::string moved = temp.file("opt/elsewhere");
    placeCopy(moved);
    FolderTree::remove(prefix);
    // Built by hand because brell() runs the fixture prefix, which has just been deleted.
    test::ProcessOptions options;
    options.args = {"repair"};
    options.setEnv = {{"HOME", home},
                      {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                      {"BRELL_BOARD", temp.file("memory/board.json")},
                      {"PATH", "/nonexistent"}};
    options.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "CODEX_HOME"};
    auto repaired = test::run(moved + "/bin/brell", options);
    EXPECT_EQ(repaired.exitStatus, 0) << repaired.out << repaired.err;
    EXPECT_TRUE(
        has(repaired.out,
            "Chromium (Flatpak): installed, points at this build\n  repointed at this copy (was " + host + ")\n"))
        << repaired.out;
    // Repair rewrites the launcher to quote the moved host, while the manifest still names the
    // unchanged launcher path.
    EXPECT_TRUE(has(*FileSystem::read(at(flatpakChromiumLauncher)), "'" + moved + "/bin/brell-memory-host'"));
    EXPECT_EQ(Json::parse(*FileSystem::read(at(flatpakChromiumManifest)))["path"], at(flatpakChromiumLauncher));
}

TEST_F(BrowserSandboxesTest, AFolderThatCannotBeWrittenIsOneLineAndTheOthersAreLinked) {
    // Chrome's folder cannot take a manifest: its NativeMessagingHosts is a file in the
    // way (which stops root as well) and ~/.config is read-only for everyone else.
    FileSystem::makeFolders(at(".config/google-chrome"));
    // A file named NativeMessagingHosts blocks making that folder. Read-only mode 0555 on both
    // folders blocks writing for any user but root.
    FileSystem::writeAtomically(at(".config/google-chrome/NativeMessagingHosts"), "not a folder");
    FileSystem::setPermissions(at(".config/google-chrome"), 0555);
    FileSystem::setPermissions(at(".config"), 0555);
    // Firefox is present both natively and as a Flatpak, so something can still be linked while
    // Chrome fails. Install then exits 0.
    FileSystem::makeFolders(at(".mozilla/firefox"));
    FileSystem::makeFolders(at(flatpakFirefox));
    auto r = brell({"install"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    // Only the start of Chrome's error line is checked; the reason after the colon is not.
    EXPECT_TRUE(has(r.out, "Google Chrome: could not write " + at(chromeManifest) + ": ")) << r.out;
    EXPECT_TRUE(has(r.out, "Linked Firefox and Firefox (Flatpak): the companion extension can now reach " + host))
        << r.out;
    EXPECT_TRUE(FileSystem::exists(at(firefoxManifest)));
    EXPECT_TRUE(FileSystem::exists(at(flatpakFirefoxManifest)));

    // Chrome alone, still unwritable: nothing linked is a failure.
    FolderTree::remove(at(".mozilla"));
    FolderTree::remove(at(".var"));
    r = brell({"install"});
    // Nothing linked means exit 1, a line on standard output and a message on standard error.
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_TRUE(has(r.out, "No browser was linked.\n")) << r.out;
    EXPECT_TRUE(has(r.err, "no browser could be linked")) << r.err;
}

TEST_F(BrowserSandboxesTest, AMissingHostProgramIsNamedWithTheCommandThatPutsItBack) {
    FileSystem::makeFolders(at(".config/chromium"));
    ASSERT_EQ(brell({"install"}).exitStatus, 0);
    const std::string reinstall = "reinstall BRELL from its source tree with: make install PREFIX=" + prefix;
    // The first pass deletes the host. The second writes it again as a non-executable 0644 script,
    // which also works after the first pass has removed it.
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "not runnable");
        if (missing) {
            FileSystem::remove(host);
        } else {
            FileSystem::writeAtomically(host, "#!/bin/sh\n");
            FileSystem::setPermissions(host, 0644);
        }
        const std::string problem = "the host program " + host +
                                    (missing ? " is missing" : " is there but cannot be run (not an executable file)");
        auto r = brell({"install"});
        // Install refuses in both passes and points to make install with this prefix, never to a
        // build step.
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(has(r.err, problem + "; " + reinstall)) << r.err;
        EXPECT_FALSE(has(r.err, "make build")) << "an installed copy is not built";

        auto check = brell({"install", "--check", "--json"});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        auto entries = JsonText::parse(check.out);
        // Only Chromium is present, so exactly one entry. Its hostProgram is "missing" or
        // "notRunnable".
        ASSERT_TRUE(entries && entries->is_array() && entries->size() == 1) << check.out;
        EXPECT_EQ((*entries)[0]["hostProgram"], missing ? "missing" : "notRunnable");
        EXPECT_TRUE(has((*entries)[0]["description"].get<std::string>(), problem)) << check.out;
        // A broken host under this prefix must not be mistaken for a manifest that points at
        // another build.
        EXPECT_FALSE(has(check.out, "another build"));

        auto doctor = brell({"doctor"});
        EXPECT_TRUE(has(doctor.out, "  " + problem + "; " + reinstall + "\n")) << doctor.out;
        EXPECT_TRUE(has(doctor.out, "  Chromium: installed, but " + problem)) << doctor.out;
        EXPECT_TRUE(has(brell({"install", "--check"}).out, "Chromium: installed, but " + problem));
        // Repair prints a separate Companion host line with the reinstall hint, and the Chromium
        // line must start a line of its own.
        auto repair = brell({"repair"});
        EXPECT_TRUE(has(repair.out, "Companion host: " + problem + "; " + reinstall + "\n")) << repair.out;
        EXPECT_TRUE(has(repair.out, "\nChromium: installed, but " + problem)) << repair.out;
    }
}

} // namespace
} // namespace brell
