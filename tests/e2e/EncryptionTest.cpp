// An encrypted memory end to end: what lies on disk after `brell memory encrypt`, every
// program refusing without the key and touching nothing, the passphrase's sources and
// their failures, changing the passphrase, decrypting, and kills during both changes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <signal.h>
#include <thread>

#include "BrellMemory/visual/TinyJpeg.h"
#include "brell/web/WebPage.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "support/SessionBus.h"
#include "support/Subprocess.h"
#include "support/Terminal.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

using Strings = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Words nothing but the recorded window holds.
const std::string secretWords = "Quillfeather marmalade negotiations with the Zanzibar tidewater consortium.";
const Strings secrets = {"Quillfeather", "marmalade", "Zanzibar", "tidewater"};

// Files under `folder` (recursively) that hold a secret word, with the word.
Strings plainFilesUnder(const std::string& folder, const std::string& namePart) {
    Strings found;
    for (const auto& name : FolderTree::regularFiles(folder).value_or(Strings{})) {
        if (name.find(namePart) == std::string::npos) {
            continue;
        }
        std::string bytes = FileSystem::read(folder + name).value_or("");
        for (const auto& word : secrets) {
            if (bytes.find(word) != std::string::npos) {
                found.push_back(name + " holds " + word);
            }
        }
    }
    return found;
}

class EncryptionTest : public ::testing::Test {
protected:
    test::AppHome home;
    std::string db = home.memoryPath();
    std::string passFile = home.file("pass");

    void SetUp() override { FileSystem::writeAtomically(passFile, "correct horse battery staple\n"); }

    Env withKey() const { return {{"BRELL_PASSPHRASE_FILE", passFile}}; }
    test::ProcessResult brell(const Strings& args, const Env& extra = {}, const std::string& input = "") {
        return home.brell(args, input, extra);
    }
    std::string ok(const Strings& args, const Env& extra = {}, const std::string& input = "") {
        auto r = brell(args, extra, input);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }
    void remember(const std::string& text, const Env& extra = {}) {
        ok({"screen", "record", "--app-id", "org.gnome.Evolution", "--app-name", "Mail", "--title", "Offer"}, extra,
           text);
    }
    void populate() {
        ok({"memory", "on"});
        ok({"screen", "on"});
        remember(secretWords);
        ok({"board", "add-quote", "--text", "Zanzibar tidewater, as the Quillfeather memo put it.", "--url",
            "https://example.com/marmalade"});
        ok({"share", "on"});
        ok({"share", "visuals", "on"});
        std::string session = ok({"visual", "start", "--app-id", "org.blender", "--app-name", "Blender"});
        session.pop_back();
        FileSystem::writeAtomically(home.file("shot.jpg"), test::tinyJpeg(3));
        ok({"visual", "add", session, home.file("shot.jpg")});
    }
    // The heads of the pictures kept, by file.
    Strings pictureHeads() {
        Strings heads;
        for (const auto& name : FolderTree::regularFiles(home.file("Visual")).value_or(Strings{})) {
            heads.push_back(FileSystem::read(home.file("Visual") + name).value_or("").substr(0, 9));
        }
        return heads;
    }
    bool finds(const std::string& word, const Env& extra) {
        auto r = brell({"screen", "search", word, "--json"}, extra);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out.find(word) != std::string::npos;
    }
    std::string header() { return FileSystem::read(db).value_or("").substr(0, 16); }

    // Every regular file under the home, by path, with its bytes.
    std::map<std::string, std::string> everyFile() {
        std::map<std::string, std::string> files;
        for (const auto& name : FolderTree::regularFiles(home.path()).value_or(Strings{})) {
            files[name] = FileSystem::read(home.path() + name).value_or("");
        }
        return files;
    }
    // The files added, removed or changed since `before`.
    Strings changedFiles(const std::map<std::string, std::string>& before) {
        Strings changed;
        auto now = everyFile();
        for (const auto& [name, bytes] : now) {
            auto was = before.find(name);
            if (was == before.end() || was->second != bytes) {
                changed.push_back(name);
            }
        }
        for (const auto& [name, bytes] : before) {
            if (!now.contains(name)) {
                changed.push_back(name + " (removed)");
            }
        }
        return changed;
    }
    // The connector asked for `query` by an assistant; its reply.
    std::string askConnector(const std::string& query, const Env& extra) {
        std::string input =
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_brell","arguments":{"query":")" +
            query + "\"}}}\n";
        auto r = brell({"--mcp"}, extra, input);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }

    // The connector's first visual session with its pictures.
    std::string askConnectorVisual(const Env& extra) {
        std::string input =
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_brell_visual","arguments":{"id":1}}})"
            "\n";
        auto r = brell({"--mcp"}, extra, input);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }

    // The memory's files (the database and its journals, the board, the sharing
    // switches, the assistants' read log) that hold any secret word.
    Strings plainMemoryFiles() {
        Strings found;
        for (const auto& [name, bytes] : everyFile()) {
            if (name.find("Memory.sqlite") == std::string::npos && name != "/board.json" &&
                name != "/assistant-access.json" && name != "/assistant-access-log.jsonl") {
                continue;
            }
            for (const auto& word : secrets) {
                if (bytes.find(word) != std::string::npos) {
                    found.push_back(name + " holds " + word);
                }
            }
        }
        return found;
    }
};

TEST_F(EncryptionTest, EncryptedMemoryHoldsNoRememberedWordAndKeepsWorking) {
    populate();
    askConnector("Zanzibar", {});             // the read log holds the assistant's words
    ASSERT_FALSE(plainMemoryFiles().empty()); // the fixture shows the words when plain
    auto encrypted = brell({"memory", "encrypt"}, withKey());
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    EXPECT_NE(encrypted.out.find("Backups made before now are not encrypted"), std::string::npos) << encrypted.out;
    EXPECT_NE(header(), std::string("SQLite format 3\0", 16));
    EXPECT_TRUE(FileSystem::exists(home.file("Memory.key")));
    EXPECT_EQ(FileSystem::permissions(home.file("Memory.key")), 0600u);
    EXPECT_EQ(plainMemoryFiles(), Strings{});
    EXPECT_FALSE(FileSystem::exists(home.file(".brell-encrypt")));
    EXPECT_EQ(pictureHeads(), Strings{"BRELLSEAL"});
    EXPECT_NE(askConnectorVisual(withKey()).find(R"("type":"image")"), std::string::npos);

    // With the key everything works as before, and new writes (into the journal too) are
    // encrypted as well.
    EXPECT_TRUE(finds("Quillfeather", withKey()));
    auto board = brell({"board", "list", "--json"}, withKey());
    EXPECT_NE(board.out.find("Zanzibar tidewater"), std::string::npos) << board.err;
    EXPECT_TRUE(FileSystem::read(home.boardPath()).value_or("").starts_with("BRELLSEAL\x01"));
    ok({"board", "add-quote", "--text", "More marmalade", "--url", "https://example.com/m"}, withKey());
    EXPECT_EQ(brell({"board", "list"}).exitStatus, 1); // the sealed board needs the key too
    remember("Tidewater marmalade again, a second reading about Quillfeather.", withKey());
    EXPECT_TRUE(finds("second", withKey()));
    EXPECT_NE(askConnector("marmalade", withKey()).find("Zanzibar tidewater"), std::string::npos);
    auto log = brell({"share", "log"}, withKey());
    EXPECT_NE(log.out.find("marmalade"), std::string::npos) << log.out << log.err;
    EXPECT_NE(log.out.find("Zanzibar"), std::string::npos) << log.out; // the line sealed by encrypt
    EXPECT_EQ(plainMemoryFiles(), Strings{});
    // Nothing anywhere: every file under the home (data folder, settings, pictures,
    // journals) and a backup folder made now, grepped for every remembered word.
    test::TempFolder outside;
    ok({"memory", "backup", outside.file("backup")}, withKey());
    EXPECT_EQ(plainFilesUnder(home.path(), ""), Strings{});
    EXPECT_EQ(plainFilesUnder(outside.path(), ""), Strings{});
    auto again = brell({"memory", "encrypt"}, withKey());
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_NE(again.err.find("already encrypted"), std::string::npos) << again.err;
}

TEST_F(EncryptionTest, WithoutTheKeyEveryProgramRefusesAndChangesNothing) {
    populate();
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    ASSERT_TRUE(finds("Quillfeather", withKey())); // the journal folded in, the file at rest
    const auto before = everyFile();

    for (const Strings& args : {Strings{"screen", "search", "Quillfeather"}, Strings{"memory", "status"},
                                Strings{"search", "marmalade"}, Strings{"screen", "watch"}}) {
        auto r = brell(args);
        EXPECT_EQ(r.exitStatus, 1) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("`brell unlock`"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Quillfeather"), std::string::npos);
    }

    auto decrypt = brell({"memory", "decrypt"});
    EXPECT_EQ(decrypt.exitStatus, 1);
    EXPECT_NE(decrypt.err.find("in a terminal, or set BRELL_PASSPHRASE_FILE"), std::string::npos) << decrypt.err;

    // The host answers every message with the locked state, and stays up for the next.
    test::ProcessOptions hostOptions;
    hostOptions.args = {test::companionOrigin};
    hostOptions.setEnv = home.env();
    test::Subprocess host(test::binary("brell-memory-host"), hostOptions);
    for (const char* type : {"hello", "get_state"}) {
        ASSERT_TRUE(host.write(test::frame(R"({"version":1,"type":")" + std::string(type) + R"(","requestId":"r"})")));
        auto reply = host.readFrame(std::chrono::seconds(30));
        ASSERT_TRUE(reply);
        Json answer = Json::parse(*reply);
        EXPECT_EQ(answer["status"], "retry") << *reply;
        EXPECT_EQ(answer["reason"], "memory_locked") << *reply;
        EXPECT_NE(answer["message"].get<std::string>().find("brell unlock"), std::string::npos);
    }
    host.closeInput();
    EXPECT_EQ(host.wait(std::chrono::seconds(30)).exitStatus, 0);

    // The connector answers its tools with the locked sentence.
    std::string mcpInput =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_brell_memory","arguments":{"query":"Quillfeather"}}})"
        "\n";
    auto mcp = brell({"--mcp"}, {}, mcpInput);
    EXPECT_EQ(mcp.exitStatus, 0) << mcp.err;
    EXPECT_NE(mcp.out.find("encrypted and locked"), std::string::npos) << mcp.out;
    EXPECT_NE(mcp.out.find(R"("isError":true)"), std::string::npos) << mcp.out;
    EXPECT_EQ(mcp.out.find("Quillfeather\","), std::string::npos);

    // brell web serves its unlock page and answers every read with the locked sentence.
    {
        test::WebPage web(home);
        auto board = web.get("/api/board");
        ASSERT_TRUE(board);
        EXPECT_EQ(board->status, 423) << board->body;
        EXPECT_NE(board->body.find("`brell unlock`"), std::string::npos) << board->body;
        EXPECT_EQ(board->body.find("Zanzibar"), std::string::npos);
    }

    EXPECT_EQ(changedFiles(before), Strings{});
}

// A key file damaged or gone: brell and the host say so in the same sentence (the host
// as its locked state, so the companion keeps its events), with every file untouched.
TEST_F(EncryptionTest, ADamagedOrMissingKeyFileIsSaidByEveryProgram) {
    populate();
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    ASSERT_TRUE(finds("Quillfeather", withKey()));
    const std::string keyFile = home.file("Memory.key");
    const std::string key = FileSystem::read(keyFile).value_or("");
    struct Case {
        const char* name;
        std::optional<std::string> keyBytes; // nothing: no key file
        const char* says;
    };
    const std::vector<Case> cases = {
        {"truncated key file", key.substr(0, key.size() / 2), "is damaged; put it back from a backup"},
        {"garbage key file", std::string(key.size(), 'x'), "is damaged; put it back from a backup"},
        {"missing key file", std::nullopt, "is missing; put it back from a backup"},
    };
    for (const auto& c : cases) {
        if (c.keyBytes) {
            FileSystem::writeAtomically(keyFile, *c.keyBytes, 0600);
        } else {
            FileSystem::remove(keyFile);
        }
        const auto before = everyFile();
        auto r = brell({"screen", "search", "Quillfeather"}, withKey());
        EXPECT_EQ(r.exitStatus, 1) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;

        test::ProcessOptions hostOptions;
        hostOptions.args = {test::companionOrigin};
        hostOptions.setEnv = home.env(withKey());
        test::Subprocess host(test::binary("brell-memory-host"), hostOptions);
        ASSERT_TRUE(host.write(test::frame(R"({"version":1,"type":"hello","requestId":"r"})")));
        auto reply = host.readFrame(std::chrono::seconds(30));
        ASSERT_TRUE(reply) << c.name;
        Json answer = Json::parse(*reply);
        EXPECT_EQ(answer["status"], "retry") << c.name << ": " << *reply;
        EXPECT_EQ(answer["reason"], "memory_locked") << c.name << ": " << *reply;
        EXPECT_NE(answer.value("message", "").find(c.says), std::string::npos) << c.name << ": " << *reply;
        host.closeInput();
        EXPECT_EQ(host.wait(std::chrono::seconds(30)).exitStatus, 0) << c.name;
        EXPECT_EQ(changedFiles(before), Strings{}) << c.name;
    }
    FileSystem::writeAtomically(keyFile, key, 0600);
    EXPECT_TRUE(finds("Quillfeather", withKey()));
}

TEST_F(EncryptionTest, PassphrasesThatDoNotOpenItAreOneSentence) {
    populate();
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    ASSERT_TRUE(finds("Quillfeather", withKey()));
    FileSystem::writeAtomically(home.file("wrong"), "correct horse battery stapler\n");
    FileSystem::writeAtomically(home.file("empty"), "\n");
    FileSystem::writeAtomically(home.file("huge"), std::string(1u << 20, 'p'));
    const auto before = everyFile();
    struct Case {
        const char* name;
        Env env;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"wrong passphrase", {{"BRELL_PASSPHRASE_FILE", home.file("wrong")}}, "does not open this memory"},
        {"empty passphrase", {{"BRELL_PASSPHRASE_FILE", home.file("empty")}}, "is empty"},
        {"1 MB passphrase", {{"BRELL_PASSPHRASE_FILE", home.file("huge")}}, "is longer than 4096 bytes"},
        {"missing file", {{"BRELL_PASSPHRASE_FILE", home.file("nowhere")}}, "Cannot read the passphrase file"},
        {"failing command", {{"BRELL_PASSPHRASE_COMMAND", "echo oops >&2; exit 3"}}, "failed with status 3"},
        {"hanging command",
         {{"BRELL_PASSPHRASE_COMMAND", "sleep 60"}, {"BRELL_PASSPHRASE_TIMEOUT", "1"}},
         "gave no passphrase within 1 seconds"},
        {"command printing a wrong one", {{"BRELL_PASSPHRASE_COMMAND", "printf nope"}}, "does not open this memory"},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        auto r = brell({"screen", "search", "Quillfeather"}, c.env);
        EXPECT_EQ(r.exitStatus, 1) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("oops"), std::string::npos) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
    }
    // A command that prints the right passphrase opens it.
    EXPECT_TRUE(finds("Quillfeather", {{"BRELL_PASSPHRASE_COMMAND", "cat '" + passFile + "'"}}));
    EXPECT_EQ(changedFiles(before), Strings{});
}

TEST_F(EncryptionTest, ChangingThePassphraseAndDecrypting) {
    populate();
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    const std::string database = FileSystem::read(db).value_or("");
    FileSystem::writeAtomically(home.file("new"), "a much better passphrase\n");
    auto changed = brell({"memory", "passphrase", "--new-passphrase-file", home.file("new")}, withKey());
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
    EXPECT_EQ(FileSystem::read(db).value_or(""), database); // only the key file changes

    auto old = brell({"screen", "search", "Quillfeather"}, withKey());
    EXPECT_EQ(old.exitStatus, 1);
    EXPECT_NE(old.err.find("does not open this memory"), std::string::npos) << old.err;
    const Env newKey = {{"BRELL_PASSPHRASE_FILE", home.file("new")}};
    EXPECT_TRUE(finds("Quillfeather", newKey));

    auto wrongCurrent = brell({"memory", "passphrase", "--new-passphrase-file", passFile}, withKey());
    EXPECT_EQ(wrongCurrent.exitStatus, 1);
    EXPECT_NE(wrongCurrent.err.find("does not open this memory"), std::string::npos) << wrongCurrent.err;

    // What a switch killed while it rewrote a picture left beside it: no picture, and gone
    // after the next switch.
    const auto pictures = FolderTree::regularFiles(home.file("Visual")).value_or(Strings{});
    ASSERT_EQ(pictures.size(), 1u);
    const std::string picture = home.file("Visual") + pictures.front();
    const std::string leftover =
        FileSystem::parentFolder(picture) + "/." + FileSystem::fileName(picture) + ".4242-17-a1b2c3.tmp";
    FileSystem::writeAtomically(leftover, "half a sealed pic");

    auto decrypted = brell({"memory", "decrypt"}, newKey);
    ASSERT_EQ(decrypted.exitStatus, 0) << decrypted.err;
    EXPECT_FALSE(FileSystem::exists(leftover));
    EXPECT_EQ(header(), std::string("SQLite format 3\0", 16));
    EXPECT_NE(FileSystem::read(home.boardPath()).value_or("").find("Zanzibar tidewater"), std::string::npos);
    EXPECT_NE(ok({"board", "list"}).find("Zanzibar tidewater"), std::string::npos);
    EXPECT_EQ(pictureHeads(), Strings{test::tinyJpeg(3).substr(0, 9)});
    EXPECT_FALSE(FileSystem::exists(home.file("Memory.key")));
    EXPECT_TRUE(finds("Quillfeather", {}));
    auto notEncrypted = brell({"memory", "passphrase"});
    EXPECT_EQ(notEncrypted.exitStatus, 1);
    EXPECT_NE(notEncrypted.err.find("not encrypted"), std::string::npos);
}

TEST_F(EncryptionTest, AnotherProgramHoldingTheMemoryStopsTheSwitch) {
    populate();
    test::ProcessOptions hostOptions;
    hostOptions.args = {test::companionOrigin};
    hostOptions.setEnv = home.env();
    test::Subprocess host(test::binary("brell-memory-host"), hostOptions);
    ASSERT_TRUE(host.write(test::frame(R"({"version":1,"type":"hello","requestId":"r"})")));
    ASSERT_TRUE(host.readFrame(std::chrono::seconds(30)));
    auto r = brell({"memory", "encrypt"}, withKey());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("Another BRELL program has the memory open"), std::string::npos) << r.err;
    EXPECT_EQ(header(), std::string("SQLite format 3\0", 16));
    host.closeInput();
    host.wait(std::chrono::seconds(30));
    EXPECT_TRUE(finds("Quillfeather", {}));
    EXPECT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
}

// A backup of an encrypted memory is encrypted with its key and says so; restoring it, or
// a plain backup, into the encrypted memory leaves the memory encrypted; an encrypted
// backup without its passphrase is refused with nothing changed.
TEST_F(EncryptionTest, BackupsOfAnEncryptedMemoryAreEncryptedAndRestoreKeepsItSo) {
    populate();
    test::TempFolder outside;
    const std::string plainBackup = outside.file("plain");
    ok({"memory", "backup", plainBackup});
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    const std::string backup = outside.file("encrypted");
    ok({"memory", "backup", backup}, withKey());
    Json manifest = Json::parse(FileSystem::read(backup + "/manifest.json").value_or("{}"));
    EXPECT_EQ(manifest["encrypted"], true);
    EXPECT_TRUE(FileSystem::exists(backup + "/Memory.key"));
    EXPECT_NE(FileSystem::read(backup + "/Memory.sqlite").value_or("").substr(0, 16),
              std::string("SQLite format 3\0", 16));
    EXPECT_EQ(plainFilesUnder(backup, ""), Strings{}); // the database, the board, the sharing switches

    // Without its passphrase the encrypted backup is refused and nothing changes.
    const auto before = everyFile();
    auto locked = brell({"memory", "restore", backup, "--yes"});
    EXPECT_EQ(locked.exitStatus, 1);
    EXPECT_EQ(changedFiles(before), Strings{});

    remember("Something recorded after the backup about orchids.", withKey());
    auto restored = brell({"memory", "restore", backup, "--yes"}, withKey());
    ASSERT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_TRUE(finds("Quillfeather", withKey()));
    EXPECT_FALSE(finds("orchids", withKey()));

    // A plain backup restored into the encrypted memory is encrypted with it.
    auto fromPlain = brell({"memory", "restore", plainBackup, "--yes"}, withKey());
    ASSERT_EQ(fromPlain.exitStatus, 0) << fromPlain.err;
    EXPECT_NE(header(), std::string("SQLite format 3\0", 16));
    EXPECT_TRUE(finds("Quillfeather", withKey()));
    EXPECT_EQ(plainMemoryFiles(), Strings{});
    EXPECT_EQ(plainFilesUnder(home.file("Backups"), ""), Strings{}); // the safety copies too
    EXPECT_NE(ok({"board", "list"}, withKey()).find("Zanzibar tidewater"), std::string::npos);
    EXPECT_EQ(pictureHeads(), Strings{"BRELLSEAL"}); // the plain backup's picture, sealed as it came back
    EXPECT_NE(askConnectorVisual(withKey()).find(R"("type":"image")"), std::string::npos);
}

// An encrypted backup of another memory (another key, another passphrase) restored into
// this one: its passphrase is asked on the terminal, without echo, when the environment's
// does not open it; a wrong or empty one changes nothing; the right one restores it
// encrypted with this memory's key, or plain into a plain memory.
TEST_F(EncryptionTest, RestoringAnEncryptedBackupAsksForItsPassphraseOnTheTerminal) {
    const std::string otherPassphrase = "the other memory's own passphrase";
    test::TempFolder outside;
    const std::string backup = outside.file("other");
    {
        test::AppHome other;
        FileSystem::writeAtomically(other.file("pass"), otherPassphrase + "\n");
        const Env otherKey = {{"BRELL_PASSPHRASE_FILE", other.file("pass")}};
        ASSERT_EQ(other.brell({"memory", "on"}).exitStatus, 0);
        ASSERT_EQ(other.brell({"screen", "on"}).exitStatus, 0);
        ASSERT_EQ(other
                      .brell({"screen", "record", "--app-id", "org.gnome.Evolution", "--app-name", "Mail", "--title",
                              "Krill"},
                             "Bioluminescent krill swarms off the Kerguelen plateau.")
                      .exitStatus,
                  0);
        ASSERT_EQ(other.brell({"memory", "encrypt"}, "", otherKey).exitStatus, 0);
        auto made = other.brell({"memory", "backup", backup}, "", otherKey);
        ASSERT_EQ(made.exitStatus, 0) << made.err;
    }
    Json manifest = Json::parse(FileSystem::read(backup + "/manifest.json").value_or("{}"));
    ASSERT_EQ(manifest["encrypted"], true);

    populate();
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    ASSERT_TRUE(finds("Quillfeather", withKey()));
    const Strings restore = {"memory", "restore", backup};
    const std::string asked = "Passphrase of the backup " + backup + ": ";

    struct Refused {
        const char* name;
        std::string typed; // nothing typed: no terminal
        const char* says;
    };
    const std::vector<Refused> refused = {
        {"no terminal", "", "is encrypted with another passphrase; give the one it was made with on the terminal"},
        {"a wrong passphrase typed", "not the other one", "than the one typed"},
        {"an empty passphrase typed", "", "is empty"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto before = everyFile();
        std::string said;
        int status = 0;
        if (std::string(c.name) == "no terminal") {
            auto r = brell({"memory", "restore", backup, "--yes"}, withKey());
            status = r.exitStatus;
            said = r.err;
        } else {
            auto r = test::runOnTerminal(test::binary("brell"), restore, home.env(withKey()),
                                         {{"Type yes to confirm", "yes"}, {asked, c.typed}});
            status = r.exitStatus;
            said = r.shown;
        }
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(changedFiles(before), Strings{});
    }

    auto typed = test::runOnTerminal(test::binary("brell"), restore, home.env(withKey()),
                                     {{"Type yes to confirm", "yes"}, {asked, otherPassphrase}});
    ASSERT_EQ(typed.exitStatus, 0) << typed.shown;
    EXPECT_NE(typed.shown.find("Restored the memory from"), std::string::npos) << typed.shown;
    EXPECT_EQ(typed.shown.find(otherPassphrase), std::string::npos) << "the passphrase was echoed: " << typed.shown;
    EXPECT_TRUE(finds("Kerguelen", withKey())); // the backup's words, under this memory's key
    EXPECT_FALSE(finds("Quillfeather", withKey()));
    EXPECT_NE(header(), std::string("SQLite format 3\0", 16));
    for (const auto& [name, bytes] : everyFile()) {
        if (name.find("Memory.sqlite") != std::string::npos) {
            EXPECT_EQ(bytes.find("Kerguelen"), std::string::npos) << name;
        }
    }
    EXPECT_EQ(brell({"screen", "search", "Kerguelen"}, {{"BRELL_PASSPHRASE_FILE", backup + "-none"}}).exitStatus, 1);

    // Into a plain memory the backup comes back plain, its passphrase typed.
    ok({"memory", "decrypt"}, withKey());
    auto plain = test::runOnTerminal(test::binary("brell"), restore, home.env(),
                                     {{"Type yes to confirm", "yes"}, {asked, otherPassphrase}});
    ASSERT_EQ(plain.exitStatus, 0) << plain.shown;
    EXPECT_EQ(header(), std::string("SQLite format 3\0", 16));
    EXPECT_FALSE(FileSystem::exists(home.file("Memory.key")));
    EXPECT_TRUE(finds("Kerguelen", {}));
}

// `brell unlock` keeps the key in the Secret Service: programs without a passphrase —
// the host, the connector — open the memory; `brell lock` forgets it and they refuse.
TEST_F(EncryptionTest, TheDesktopKeyringKeepsTheKeyUntilLock) {
    populate();
    ASSERT_EQ(brell({"memory", "encrypt"}, withKey()).exitStatus, 0);
    test::SessionBus bus(home);
    ASSERT_NE(bus.address(), "");
    Env session = bus.env();
    session["XDG_RUNTIME_DIR"] = home.file("run");

    auto noKey = brell({"unlock"}, session);
    EXPECT_EQ(noKey.exitStatus, 1);
    EXPECT_NE(noKey.err.find("A passphrase is needed"), std::string::npos) << noKey.err;
    Env wrongKey = session;
    FileSystem::writeAtomically(home.file("wrong"), "not it\n");
    wrongKey["BRELL_PASSPHRASE_FILE"] = home.file("wrong");
    EXPECT_EQ(brell({"unlock"}, wrongKey).exitStatus, 1);
    EXPECT_EQ(brell({"screen", "search", "Quillfeather"}, session).exitStatus, 1);

    Env unlocking = session;
    unlocking["BRELL_PASSPHRASE_FILE"] = passFile;
    auto unlocked = brell({"unlock"}, unlocking);
    ASSERT_EQ(unlocked.exitStatus, 0) << unlocked.err;
    EXPECT_NE(unlocked.out.find("Unlocked"), std::string::npos);
    // Nothing of the key is on disk: the session collection lives in the daemon alone.
    for (const auto& [name, bytes] : everyFile()) {
        EXPECT_EQ(name.find("keyrings"), std::string::npos) << name;
    }

    EXPECT_TRUE(finds("Quillfeather", session)); // no passphrase given: the keyring's key
    test::ProcessOptions hostOptions;
    hostOptions.args = {test::companionOrigin};
    hostOptions.setEnv = home.env(session);
    {
        test::Subprocess host(test::binary("brell-memory-host"), hostOptions);
        ASSERT_TRUE(host.write(test::frame(R"({"version":1,"type":"hello","requestId":"r"})")));
        auto reply = host.readFrame(std::chrono::seconds(30));
        ASSERT_TRUE(reply);
        EXPECT_EQ(Json::parse(*reply)["type"], "state") << *reply;
        host.closeInput();
        host.wait(std::chrono::seconds(30));
    }

    auto locked = brell({"lock"}, session);
    ASSERT_EQ(locked.exitStatus, 0) << locked.err;
    EXPECT_NE(locked.out.find("Locked"), std::string::npos);
    auto refused = brell({"screen", "search", "Quillfeather"}, session);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("`brell unlock`"), std::string::npos) << refused.err;
    EXPECT_NE(brell({"lock"}, session).out.find("locked already"), std::string::npos);
}

// A kill at any moment of `memory encrypt` or `memory passphrase` leaves one whole memory:
// plain, or encrypted with its key file, and the passphrase that opens it is the old or
// the new one.
TEST_F(EncryptionTest, KillsDuringEncryptAndPassphraseChangeLeaveOneWholeMemory) {
    populate();
    FileSystem::writeAtomically(home.file("new"), "a much better passphrase\n");
    const Env newKey = {{"BRELL_PASSPHRASE_FILE", home.file("new")}};
    std::mt19937 random(51);
    int encryptedRounds = 0;
    int plainRounds = 0;
    for (int round = 0; round < 10; ++round) {
        // Encrypt, killed somewhere between its start and its end.
        test::ProcessOptions options;
        options.args = {"memory", "encrypt"};
        options.setEnv = home.env(withKey());
        {
            test::Subprocess run(test::binary("brell"), options);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 900));
            run.kill(SIGKILL);
            run.wait();
        }
        const bool encrypted = header() != std::string("SQLite format 3\0", 16);
        (encrypted ? encryptedRounds : plainRounds)++;
        if (encrypted) {
            // Killed between the switch and the files beside it: running it again finishes.
            auto again = brell({"memory", "encrypt"}, withKey());
            ASSERT_TRUE(again.out.find("encrypted already") != std::string::npos ||
                        again.err.find("already encrypted") != std::string::npos)
                << again.out << again.err;
        }
        ASSERT_TRUE(finds("Quillfeather", encrypted ? withKey() : Env{})) << "round " << round;
        ASSERT_EQ(plainMemoryFiles().empty(), encrypted) << "round " << round;
        if (!encrypted) {
            continue;
        }
        // Change the passphrase, killed somewhere; then whichever opens it takes it back.
        test::ProcessOptions change;
        change.args = {"memory", "passphrase", "--new-passphrase-file", home.file("new")};
        change.setEnv = home.env(withKey());
        {
            test::Subprocess run(test::binary("brell"), change);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 700));
            run.kill(SIGKILL);
            run.wait();
        }
        auto withOld = brell({"screen", "search", "Quillfeather", "--json"}, withKey());
        auto withNew = brell({"screen", "search", "Quillfeather", "--json"}, newKey);
        ASSERT_NE(withOld.exitStatus == 0, withNew.exitStatus == 0) << withOld.err << withNew.err;
        auto decrypted = brell({"memory", "decrypt"}, withOld.exitStatus == 0 ? withKey() : newKey);
        ASSERT_EQ(decrypted.exitStatus, 0) << decrypted.err;
        ASSERT_TRUE(finds("Quillfeather", {}));
    }
    std::cout << "encrypt finished in " << encryptedRounds << " of 10 rounds\n";
}

} // namespace
} // namespace brell
