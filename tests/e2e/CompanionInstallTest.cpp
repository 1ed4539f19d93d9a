// brell install and uninstall on a copy installed into a prefix: install places the
// companion extension in the folder the browser loads it from and points "Load
// unpacked" there, uninstall takes away that folder only when it is BRELL's, and a
// folder holding somebody else's extension is never touched.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "support/Subprocess.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

using Snapshot = std::map<std::string, std::string>;

// Each test gets its own temporary tree, with a home folder, a data folder and an install prefix
// inside it.
class CompanionInstallTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    std::string home = temp.file("home");
    std::string data = temp.file("home/data");
    std::string prefix = temp.file("opt/brell");
    // The extension copy that the installed tree ships under its share folder.
    std::string source = prefix + "/share/brell/companion/chrome";
    // Where install places the extension for the browser, under the data folder.
    std::string folder = data + "/BRELL/Companion/chrome";
    // The browser's host manifest. Install writes it and uninstall removes it, so the snapshot
    // comparisons treat it as expected output.
    std::string chrome = home + "/.config/google-chrome/NativeMessagingHosts/dev.brell.memory.json";

    // Chrome is there: its own folder exists.
    void SetUp() override { FileSystem::makeFolders(home + "/.config/google-chrome"); }

    // An installed tree as `make install PREFIX=<prefix>` lays it out, with the
    // companion's source copy when `withCompanion`.
    void install(bool withCompanion = true) {
        // Copies both built programs into prefix/bin with mode 0755, so brell runs as an installed
        // copy.
        for (const char* program : {"brell", "brell-memory-host"}) {
            std::string to = prefix + "/bin/" + program;
            FileSystem::writeAtomically(to, *FileSystem::read(test::binary(program)));
            FileSystem::setPermissions(to, 0755);
        }
        if (withCompanion) {
            // The "key" field is what separates BRELL's extension from others. The foreign-folder
            // cases use another key, no key, or no manifest at all.
            extension(source, "1.0", "S0VZ");
        }
    }

    // The version goes into worker.js as well as the manifest, so two versions also differ in file
    // content.
    static void extension(const std::string& at, const std::string& version, const std::string& key) {
        FileSystem::writeAtomically(at + "/manifest.json",
                                    Json{{"manifest_version", 3}, {"version", version}, {"key", key}}.dump());
        FileSystem::writeAtomically(at + "/worker.js", "// the service worker " + version + "\n");
    }

    test::ProcessResult brell(std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        // The home, data folder, memory database and board all point into the temporary tree,
        // leaving the real user's files untouched.
        options.setEnv = {{"HOME", home},
                          {"XDG_DATA_HOME", data},
                          {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                          {"BRELL_BOARD", temp.file("memory/board.json")}};
        // With XDG_CONFIG_HOME unset, the config folder falls back to $HOME/.config. That is where
        // SetUp made the browser folder and where `chrome` points.
        options.unsetEnv = {"XDG_CONFIG_HOME"};
        return test::run(prefix + "/bin/brell", options);
    }

    // Every file under the home folder and the installed tree's share folder.
    Snapshot snapshot() {
        Snapshot files;
        for (const std::string& root : {home, prefix + "/share"}) {
            // A root that cannot be listed counts as empty rather than failing the test.
            for (const auto& relative : FolderTree::regularFiles(root).value_or(std::vector<std::string>{})) {
                files[root + relative] = *FileSystem::read(root + relative);
            }
        }
        return files;
    }

    // Keys are relative to `root`, so two different trees can be compared for equal contents.
    Snapshot filesIn(const std::string& root) {
        Snapshot files;
        for (const auto& relative : FolderTree::regularFiles(root).value_or(std::vector<std::string>{})) {
            files[relative] = *FileSystem::read(root + relative);
        }
        return files;
    }

    // The last line every successful install ends with; it names `folder`, never `source`.
    std::string loadUnpacked() const {
        return "One step is left in the browser: open chrome://extensions, switch on Developer mode, choose \"Load "
               "unpacked\" and pick " +
               folder + "\n";
    }
};

TEST_F(CompanionInstallTest, InstallPlacesTheExtensionAndUninstallTakesItAway) {
    install();
    struct Step {
        const char* name;
        std::string version; // of the source copy before the run
        std::string expected;
    };
    // The steps run in this order: a first install, a repeat with nothing changed, then a newer
    // source copy that is reported as an update.
    const Step steps[] = {
        {"first install", "1.0", "Companion extension: installed version 1.0\n" + loadUnpacked()},
        {"again at once", "1.0", "Companion extension: version 1.0, unchanged\n" + loadUnpacked()},
        {"a newer source copy", "1.1",
         "Companion extension: updated from version 1.0 to 1.1\nBRELL updated its Chrome extension: press Reload on "
         "BRELL Memory in chrome://extensions.\n" +
             loadUnpacked()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        extension(source, step.version, "S0VZ");
        auto r = brell({"install"});
        ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
        // ends_with, since the lines before, about manifests, are not under test here.
        EXPECT_TRUE(r.out.ends_with(step.expected)) << r.out;
        EXPECT_EQ(r.out.find(source), std::string::npos) << "the browser is never sent to the source copy";
        // After each step, the placed folder matches the source file for file and byte for byte.
        EXPECT_EQ(filesIn(folder), filesIn(source));
    }
    // Only "chrome" may be left under Companion; any staging folder left behind would show up
    // here.
    EXPECT_EQ(FolderTree::names(data + "/BRELL/Companion"), std::vector<std::string>{"chrome"}) << "nothing staged";

    Snapshot sourceBefore = filesIn(source);
    auto r = brell({"uninstall"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("Removed " + chrome + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Removed " + folder + "\n"), std::string::npos) << r.out;
    EXPECT_FALSE(FileSystem::exists(folder));
    // Nothing was left beside the extension, so its emptied folder goes too.
    EXPECT_FALSE(FileSystem::exists(data + "/BRELL/Companion")) << "nothing left beside";
    EXPECT_EQ(filesIn(source), sourceBefore) << "the source copy stays";

    // A second uninstall finds nothing. rfind(…, 0) returns 0 only when the output starts with
    // this message.
    r = brell({"uninstall"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Nothing to remove: no BRELL manifest, companion extension or assistant skill is "
                          "installed.\n",
                          0),
              0u)
        << r.out;
}

TEST_F(CompanionInstallTest, AFolderThatIsNotOursIsLeftAlone) {
    install();
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // Three ways the folder can be foreign: a different key, a manifest with no key, or files with
    // no manifest at all.
    const Case cases[] = {
        {"another extension", [this] { extension(folder, "9.0", "T1RIRVI="); }},
        {"an extension without a key", [this] { FileSystem::writeAtomically(folder + "/manifest.json", "{}"); }},
        {"unrelated files", [this] { FileSystem::writeAtomically(folder + "/notes.txt", "mine"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the whole data folder keeps the previous case's files from leaking into this
        // one.
        FolderTree::remove(data);
        c.prepare();
        Snapshot before = snapshot();

        auto r = brell({"install"});
        EXPECT_EQ(r.exitStatus, 1) << r.out;
        EXPECT_TRUE(r.out.ends_with("Companion extension: " + folder + " holds another extension; left alone\n"))
            << r.out;
        EXPECT_EQ(r.err, "brell: " + folder +
                             " holds an extension that is not BRELL's; move it elsewhere, then run brell install "
                             "again.\n");
        Snapshot after = snapshot();
        // Install still writes the browsers' host manifests while refusing the folder. Those are
        // dropped here; erasing a missing key does nothing.
        after.erase(chrome);
        after.erase(home + "/.config/chromium/NativeMessagingHosts/dev.brell.memory.json");
        EXPECT_EQ(after, before) << "only the browsers' manifests were written";

        r = brell({"uninstall"});
        ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
        EXPECT_NE(r.out.find("Left alone: " + folder + " holds an extension that is not BRELL's.\n"), std::string::npos)
            << r.out;
        // The snapshot was taken before install, so uninstall must remove the manifests install
        // wrote and leave the foreign folder exactly as it was.
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(CompanionInstallTest, AFolderThatCannotBeMadeIsAFailure) {
    install();
    // A plain file where a folder must go makes creating the folder fail with "Not a directory".
    FileSystem::writeAtomically(data + "/BRELL/Companion", "a file");
    auto r = brell({"install"});
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_TRUE(r.out.ends_with("Companion extension: could not be placed: failed to create folder " + data +
                                "/BRELL/Companion: Not a directory\n"))
        << r.out;
    EXPECT_EQ(r.err, "brell: the companion extension could not be placed in " + folder +
                         "; fix what the line above names, then run brell install again.\n");
    // The file that was in the way keeps its content.
    EXPECT_EQ(FileSystem::read(data + "/BRELL/Companion"), "a file");
}

TEST_F(CompanionInstallTest, ACopyWithoutTheExtensionSaysWhereToFindIt) {
    install(false);
    auto r = brell({"install"});
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    EXPECT_TRUE(r.out.ends_with("Companion extension: this copy carries no extension (" + source +
                                ")\nLoad it with \"Load unpacked\" in chrome://extensions from the companion/chrome "
                                "folder of a copy of the source tree.\n"))
        << r.out;
    // Without a source copy, nothing is placed, and the run still exits 0.
    EXPECT_FALSE(FileSystem::exists(folder));
}

TEST_F(CompanionInstallTest, TwoRepairsAtOnceAlwaysLeaveTheWholeExtension) {
    // Two brell repair processes sync the same folder at the same moment, round after
    // round, each round with a new source copy: neither may throw away the copy the
    // other is staging, so the folder always ends up the whole source copy and no run
    // finds it foreign.
    install();
    // Each round first removes the old copy, then writes version 1.<round> and ten 200000-byte
    // parts. Each part is filled with a letter that depends on round and index: round 3, part 2
    // gives (3+2)%26 = 5, so it is all 'f'. Every round's content therefore differs from the last.
    auto fill = [this](int round) {
        FolderTree::remove(source);
        extension(source, "1." + std::to_string(round), "S0VZ");
        for (int i = 0; i < 10; ++i) {
            FileSystem::writeAtomically(source + "/part" + std::to_string(i) + ".js",
                                        std::string(200000, static_cast<char>('a' + (round + i) % 26)));
        }
    };
    test::ProcessOptions options;
    options.args = {"repair"};
    options.setEnv = {{"HOME", home},
                      {"XDG_DATA_HOME", data},
                      {"BRELL_MEMORY_DB", temp.file("memory/Memory.sqlite")},
                      {"BRELL_BOARD", temp.file("memory/board.json")}};
    options.unsetEnv = {"XDG_CONFIG_HOME"};
    // Up to 50 rounds, stopping early once four minutes have passed.
    const int rounds = 50;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    int done = 0;
    for (; done < rounds && std::chrono::steady_clock::now() < giveUp; ++done) {
        SCOPED_TRACE("round " + std::to_string(done));
        fill(done);
        // Both processes are started before either is waited on, so their syncs overlap.
        test::Subprocess a(prefix + "/bin/brell", options);
        test::Subprocess b(prefix + "/bin/brell", options);
        // Closing stdin keeps either process from waiting for input.
        a.closeInput();
        b.closeInput();
        auto ra = a.wait(std::chrono::minutes(1));
        auto rb = b.wait(std::chrono::minutes(1));
        for (const auto* r : {&ra, &rb}) {
            ASSERT_EQ(r->exitStatus, 0) << r->err << r->out;
            EXPECT_EQ(r->out.find("another extension"), std::string::npos) << r->out;
        }
        // ASSERT ends the test at the first round where the folder does not hold the whole copy.
        ASSERT_EQ(filesIn(folder), filesIn(source)) << "the folder holds the whole source copy";
        ASSERT_EQ(FolderTree::names(data + "/BRELL/Companion"), std::vector<std::string>{"chrome"})
            << "nothing staged is left";
    }
    // The time bound only keeps a very slow machine from running for ever; it is no
    // speed goal, so running out of it is not a failure.
    RecordProperty("rounds", done);
}

} // namespace
} // namespace brell
