// Repointing the browser's native-messaging manifest at the running copy's host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BrellCore/integration/ChromeHostManifest.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

// Each test gets its own TempFolder, and the manifest path is built from it, so every read, write
// and link below stays inside that folder.
class ChromeHostManifestTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::string manifest = folder.file("NativeMessagingHosts/dev.brell.memory.json");
    // The host path that repair is asked to point the manifest at; a manifest that already names
    // it counts as current.
    const std::string host = "/Applications/BRELL.app/Contents/MacOS/brell-memory-host";
    // The one origin that the manifests treated as ours list; a manifest that also lists any other
    // origin is left alone as foreign.
    const std::string ourOrigin = "chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/";
};

// Runs each case through plan and then repair on the same file, so the two must agree on the
// verdict and only repair may write.
TEST_F(ChromeHostManifestTest, RepairsOnlyOurs) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        ManifestRepair result;
        std::optional<std::string> pathAfter; // when rewritten
    };
    // A manifest of ours whose path names another copy of the host; repair reports that old path
    // and swaps in host.
    const std::string ours = R"({"name":"dev.brell.memory","path":"/Volumes/BRELL/BRELL.app/Contents/MacOS/)"
                             R"(brell-memory-host","type":"stdio","allowed_origins":[")" +
                             ourOrigin + R"("]})";
    // A missing path is repaired with an empty old path, and a name, path or origin list of the
    // wrong JSON type is foreign rather than a failure.
    const Case cases[] = {
        {"absent", std::nullopt, ManifestRepair::missing(), std::nullopt},
        {"not JSON", std::string("{\"name\""), ManifestRepair::foreign(), std::nullopt},
        {"a list", std::string(R"(["dev.brell.memory"])"), ManifestRepair::foreign(), std::nullopt},
        {"no name", std::string(R"({"path":"/x"})"), ManifestRepair::foreign(), std::nullopt},
        {"another host", std::string(R"({"name":"com.other.host","path":"/x"})"), ManifestRepair::foreign(),
         std::nullopt},
        {"already current", std::string(R"({"name":"dev.brell.memory","path":")" + host + R"("})"),
         ManifestRepair::current(), std::nullopt},
        {"moved", ours, ManifestRepair::repaired("/Volumes/BRELL/BRELL.app/Contents/MacOS/brell-memory-host"), host},
        {"without a path", std::string(R"({"name":"dev.brell.memory"})"), ManifestRepair::repaired(""), host},
        // What brell install --check and uninstall call not ours is not repaired either.
        {"another extension allowed",
         std::string(R"({"name":"dev.brell.memory","path":"/x","allowed_origins":[")" + ourOrigin +
                     R"(","chrome-extension://other/"]})"),
         ManifestRepair::foreign(), std::nullopt},
        {"a name that is not text", std::string(R"({"name":7,"path":"/x"})"), ManifestRepair::foreign(), std::nullopt},
        {"a path that is not text", std::string(R"({"name":"dev.brell.memory","path":["/x"]})"),
         ManifestRepair::foreign(), std::nullopt},
        {"origins that are not a list", std::string(R"({"name":"dev.brell.memory","allowed_origins":"*"})"),
         ManifestRepair::foreign(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so that no case sees the file left by the one before; the absent case
        // relies on it.
        FileSystem::remove(manifest);
        if (c.text) {
            FileSystem::writeAtomically(manifest, *c.text);
        }
        EXPECT_EQ(ChromeHostManifest::plan(manifest, host), c.result);
        // read gives nullopt for a missing file, so this also checks that plan never creates one.
        EXPECT_EQ(FileSystem::read(manifest), c.text) << "a plan writes nothing";
        EXPECT_EQ(ChromeHostManifest::repair(manifest, host), c.result);
        auto after = FileSystem::read(manifest);
        if (!c.pathAfter) {
            EXPECT_EQ(after, c.text) << "left byte for byte";
            continue;
        }
        Json expected = Json::parse(*c.text);
        expected["path"] = *c.pathAfter;
        // Compared as parsed JSON, so key order and layout are free here; WrittenSortedAndPretty
        // checks them.
        EXPECT_EQ(Json::parse(*after), expected) << "every other key kept";
        // A writer that escaped each slash as \/ would still parse equal, so the raw text is
        // searched for host as written.
        EXPECT_NE(after->find(host), std::string::npos) << "slashes written plainly";
        // Once written, the same host makes the file current, so repeated repairs are harmless.
        EXPECT_EQ(ChromeHostManifest::repair(manifest, host), ManifestRepair::current()) << "a second run";
    }
}

// The input keys are out of order; the rewrite sorts them, indents by two spaces, ends with a
// newline and keeps the number 1.50 as written rather than as 1.5.
TEST_F(ChromeHostManifestTest, WrittenSortedAndPretty) {
    FileSystem::writeAtomically(manifest, R"({"type":"stdio","name":"dev.brell.memory","allowed_origins":[")" +
                                              ourOrigin + R"("],"n":1.50})");
    // There was no path key before, so the old path is reported as empty and path lands in sorted
    // place between name and type.
    ASSERT_EQ(ChromeHostManifest::repair(manifest, "/a/b"), ManifestRepair::repaired(""));
    EXPECT_EQ(FileSystem::read(manifest),
              "{\n  \"allowed_origins\": [\n    \"" + ourOrigin +
                  "\"\n  ],\n  \"n\": 1.50,\n  \"name\": "
                  "\"dev.brell.memory\",\n  \"path\": \"/a/b\",\n  \"type\": \"stdio\"\n}\n");
}

// manifest is a relative link to a file elsewhere; repair must change the target's contents and
// mode-preservingly, not replace the link with a plain file.
TEST_F(ChromeHostManifestTest, RepairsThroughALinkKeepingItAndTheFilesMode) {
    std::string kept = folder.file("dotfiles/chrome-host.json");
    FileSystem::writeAtomically(kept, R"({"name":"dev.brell.memory","path":"/old/brell-memory-host"})");
    FileSystem::setPermissions(kept, 0644);
    FileSystem::makeFolders(FileSystem::parentFolder(manifest));
    // The relative target resolves from the link's own folder, NativeMessagingHosts, up into
    // dotfiles under the temp folder.
    ASSERT_EQ(::symlink("../dotfiles/chrome-host.json", manifest.c_str()), 0);
    ASSERT_EQ(ChromeHostManifest::repair(manifest, host), ManifestRepair::repaired("/old/brell-memory-host"));
    struct stat st {};
    // lstat, unlike stat, reports on the link itself rather than following it.
    ASSERT_EQ(::lstat(manifest.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
    EXPECT_EQ(Json::parse(*FileSystem::read(kept))["path"], host);
    EXPECT_EQ(FileSystem::permissions(kept), 0644u);
}

TEST_F(ChromeHostManifestTest, AWriteFailureIsReported) {
    // 240 letters plus .json make a 245-character name, one a file can have here, as the move
    // below shows, yet repair's rewrite of it fails.
    std::string longName = folder.file(std::string(240, 'm') + ".json");
    FileSystem::writeAtomically(folder.file("m.json"), R"({"name":"dev.brell.memory"})");
    FileSystem::move(folder.file("m.json"), longName);
    auto r = ChromeHostManifest::repair(longName, host);
    ASSERT_EQ(r.kind, ManifestRepair::Kind::failed) << debugText(r);
    // The failure text ends with the system's message for the error, after a colon.
    EXPECT_TRUE(r.text.ends_with(": File name too long")) << r.text;
}

} // namespace
} // namespace brell
