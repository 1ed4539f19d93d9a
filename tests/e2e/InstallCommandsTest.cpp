// brell install, --check, uninstall and doctor against a temporary home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

// Each test gets a fresh temporary folder used as HOME, so the browser config and BRELL's data
// folder are created under it.
class InstallCommandsTest : public ::testing::Test {
protected:
    test::TempFolder home;

    // Chrome and Chromium are there: their own folders exist.
    void SetUp() override {
        FileSystem::makeFolders(home.file(".config/google-chrome"));
        FileSystem::makeFolders(home.file(".config/chromium"));
    }

    // Runs brell with HOME, the memory database and the board all redirected into the temporary
    // home.
    test::ProcessResult brell(std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = {{"HOME", home.path()},
                          {"BRELL_MEMORY_DB", home.file("Memory.sqlite")},
                          {"BRELL_BOARD", home.file("board.json")}};
        // With the XDG variables unset, the config and data folders fall back to .config and
        // .local/share under HOME, which the paths below assume.
        options.unsetEnv = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        return test::run(test::binary("brell"), options);
    }

    // Declared after home, so it is built once home exists; these are the native messaging
    // manifests that install writes for each browser.
    std::string chrome = home.file(".config/google-chrome/NativeMessagingHosts/dev.brell.memory.json");
    std::string chromium = home.file(".config/chromium/NativeMessagingHosts/dev.brell.memory.json");
};

TEST_F(InstallCommandsTest, InstallCheckAndUninstall) {
    // Before install, --check reports the manifests as not installed.
    EXPECT_NE(brell({"install", "--check"}).out.find("not installed"), std::string::npos);
    auto r = brell({"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The browser loads the extension from BRELL's data folder, never from the source tree.
    std::string extension = home.file(".local/share/BRELL/Companion/chrome");
    EXPECT_NE(r.out.find("choose \"Load unpacked\" and pick " + extension + "\n"), std::string::npos) << r.out;
    auto source = FileSystem::realPath(test::fixturePath("../../companion/chrome"));
    ASSERT_TRUE(source);
    // The copied extension's manifest.json matches the one in the repository's companion/chrome
    // folder byte for byte.
    EXPECT_EQ(FileSystem::read(extension + "/manifest.json"), FileSystem::read(*source + "/manifest.json"));
    for (const auto& file : {chrome, chromium}) {
        SCOPED_TRACE(file);
        auto bytes = FileSystem::read(file);
        ASSERT_TRUE(bytes);
        Json m = Json::parse(*bytes);
        EXPECT_EQ(m["name"], "dev.brell.memory");
        EXPECT_EQ(m["type"], "stdio");
        // The manifest points at the resolved path of this build's host binary.
        EXPECT_EQ(m["path"], *FileSystem::realPath(test::binary("brell-memory-host")));
        EXPECT_EQ(m["allowed_origins"], Json::array({"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/",
                                                     "chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/"}));
        EXPECT_TRUE(m["description"].is_string());
    }
    auto check = brell({"install", "--check"});
    EXPECT_NE(check.out.find("Google Chrome: installed, points at this build"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Chromium: installed, points at this build"), std::string::npos);

    // Another build's manifest is reported; a foreign file of the same name is never removed.
    Json other = Json::parse(*FileSystem::read(chrome));
    // Every field except the path is kept, so the Chrome manifest is still BRELL's but belongs to
    // another build.
    other["path"] = "/opt/elsewhere/brell-memory-host";
    FileSystem::writeAtomically(chrome, other.dump());
    // Same host name but only a foreign origin, so this file is not BRELL's.
    FileSystem::writeAtomically(chromium,
                                R"({"name":"dev.brell.memory","allowed_origins":["chrome-extension://other/"]})");
    check = brell({"install", "--check"});
    EXPECT_NE(check.out.find("points at another build (/opt/elsewhere/brell-memory-host)"), std::string::npos);
    EXPECT_NE(check.out.find("is not BRELL's"), std::string::npos);
    // uninstall removes the Chrome manifest, which is BRELL's though from another build, and
    // leaves Chromium's foreign file in place.
    auto removed = brell({"uninstall"});
    ASSERT_EQ(removed.exitStatus, 0);
    EXPECT_FALSE(FileSystem::exists(chrome));
    EXPECT_TRUE(FileSystem::exists(chromium));

    // A manifest written before the repository's own companion was served is still ours.
    FileSystem::writeAtomically(chrome,
                                R"({"name":"dev.brell.memory","path":"/opt/old/brell-memory-host",)"
                                R"("allowed_origins":["chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"]})");
    EXPECT_NE(brell({"install", "--check"}).out.find("points at another build (/opt/old/brell-memory-host)"),
              std::string::npos);
    ASSERT_EQ(brell({"uninstall"}).exitStatus, 0);
    EXPECT_FALSE(FileSystem::exists(chrome));
    // A further uninstall finds nothing left and says so.
    EXPECT_NE(brell({"uninstall"}).out.find("Nothing to remove"), std::string::npos);
}

TEST_F(InstallCommandsTest, AManifestThatIsNotOursIsLeftAloneByEveryCommand) {
    // One rule for every command that reads, writes or removes the browser's manifest:
    // what is not BRELL's, or cannot be read as a manifest, is reported and never
    // changed, and never makes the command fail.
    struct Case {
        const char* name;
        std::string text;
        std::string checkLine; // what install --check and doctor say about it
    };
    const std::string notOurs = "a file of that name is there but is not BRELL's; left alone";
    const std::string unreadable = "a file of that name is there but cannot be read as a manifest; left alone";
    // Each case is written over the Chrome manifest; notOurs covers well-formed manifests for
    // something else, unreadable covers wrong field types and non-JSON.
    const Case cases[] = {
        {"another extension's origin",
         R"({"name":"dev.brell.memory","path":"/opt/other/host","allowed_origins":["chrome-extension://other/"]})",
         notOurs},
        {"another host", R"({"name":"com.example.other","path":"/opt/other/host"})", notOurs},
        {"a name that is not text", R"({"name":42,"path":"/opt/other/host"})", unreadable},
        {"a path that is not text",
         R"({"name":"dev.brell.memory","path":{"a":1},"allowed_origins":)"
         R"(["chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"]})",
         unreadable},
        {"origins that are not texts", R"({"name":"dev.brell.memory","allowed_origins":[1]})", unreadable},
        {"not JSON", "dev.brell.memory", unreadable},
    };
    // Every command that reads, writes or removes manifests is run against each case.
    const std::vector<std::vector<std::string>> commands = {
        {"install", "--check"}, {"install"}, {"repair"}, {"uninstall"}, {"doctor"}, {"setup", "--summary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSystem::writeAtomically(chrome, c.text);
        for (const auto& command : commands) {
            SCOPED_TRACE(command.front());
            auto r = brell(command);
            EXPECT_EQ(r.exitStatus, 0) << r.err << r.out;
            // No raw exception text from the JSON library may reach the user.
            EXPECT_EQ((r.out + r.err).find("json.exception"), std::string::npos) << r.err << r.out;
            EXPECT_EQ(FileSystem::read(chrome), c.text) << "left byte for byte";
            // Matches both install and install --check, as well as doctor; these print a line per
            // browser.
            if (command.front() == "install" || command.front() == "doctor") {
                EXPECT_NE(r.out.find("Google Chrome: " + c.checkLine + "\n"), std::string::npos) << r.out;
            }
            // Plain install still writes Chromium's manifest while leaving Chrome's alone.
            if (command == std::vector<std::string>{"install"}) {
                EXPECT_TRUE(FileSystem::exists(chromium)) << "the other browser's manifest is still written";
            }
        }
        // The --json check names the same state the sentence does.
        auto listed = brell({"install", "--check", "--json"});
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        bool found = false;
        for (const Json& entry : Json::parse(listed.out)) {
            if (entry["browser"] == "Google Chrome") {
                found = true;
                // unreadable maps to "unreadable" and every other case to "notOurs".
                EXPECT_EQ(entry["status"], c.checkLine == unreadable ? "unreadable" : "notOurs") << listed.out;
            }
        }
        EXPECT_TRUE(found) << listed.out;
    }
}

TEST_F(InstallCommandsTest, InstallWritesThroughALinkedManifest) {
    // The browser's manifest folder is kept in a dotfiles repository: the link stays and
    // the file it names gets the new manifest, keeping its mode.
    std::string kept = home.file("dotfiles/dev.brell.memory.json");
    FileSystem::writeAtomically(kept, R"({"name":"dev.brell.memory","path":"/opt/old/brell-memory-host"})");
    FileSystem::setPermissions(kept, 0644);
    FileSystem::makeFolders(FileSystem::parentFolder(chrome));
    // Chrome's manifest becomes a symlink to the kept file; its folder is made first because it
    // does not exist yet.
    ASSERT_EQ(::symlink(kept.c_str(), chrome.c_str()), 0);
    auto r = brell({"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    struct stat st {};
    // lstat examines the link itself, not the file it names.
    ASSERT_EQ(::lstat(chrome.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
    // The linked file now holds this build's host path.
    EXPECT_EQ(Json::parse(*FileSystem::read(kept))["path"], *FileSystem::realPath(test::binary("brell-memory-host")));
    EXPECT_EQ(FileSystem::permissions(kept), 0644u);
}

TEST_F(InstallCommandsTest, DoctorAndHelp) {
    // Install first, so doctor can report the Chrome manifest as installed.
    brell({"install"});
    auto r = brell({"doctor"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // A fresh home has an empty memory and board, and the companion has never connected.
    for (const char* expected : {"Memory:  ", "full-text search available", "0 sources, 0 chunks", "Board:   ",
                                 "0 items", "Companion: never heard; load the extension and open a YouTube video",
                                 "Google Chrome: installed, points at this build"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
    auto help = brell({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* group : {"Memory", "Recall", "Board", "Setup"}) {
        EXPECT_NE(help.out.find(group), std::string::npos) << group;
    }
}

} // namespace
} // namespace brell
