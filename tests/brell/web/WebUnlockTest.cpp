// `brell web` over an encrypted memory whose key it does not have: the page and the status
// are served, every other request says the memory is locked and touches nothing, and the
// passphrase posted with the page's token and Origin opens it — here, and in the desktop's
// keyring when one is running, as `brell unlock` does.
#include <gtest/gtest.h>

#include "brell/web/WebPage.h"
#include "e2e/RecordedMemory.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "support/SessionBus.h"

namespace brell::test {
namespace {

const std::string passphrase = "tidal bore at the full moon";

class WebUnlockTest : public RecordedMemoryTest {
protected:
    std::string passFile = home.file("pass");
    std::map<std::string, std::string> withKey() const { return {{"BRELL_PASSPHRASE_FILE", passFile}}; }

    void SetUp() override {
        RecordedMemoryTest::SetUp();
        ok({"board", "add-quote", "--text", "Two tides a day", "--url", "https://oceans.example.org/tides"});
        FileSystem::writeAtomically(passFile, passphrase + "\n");
        ok({"memory", "encrypt"}, withKey());
        // Folded into the file at rest, so that only a change would change it.
        ok({"search", "tides", "--json"}, withKey());
    }

    // Every regular file under the home, by path, with its bytes.
    std::map<std::string, std::string> everyFile() {
        std::map<std::string, std::string> files;
        for (const auto& name : FolderTree::regularFiles(home.path()).value_or(std::vector<std::string>{})) {
            files[name] = FileSystem::read(home.path() + name).value_or("");
        }
        return files;
    }
    static std::string unlockBody(const std::string& given) { return Json{{"passphrase", given}}.dump(); }
    static Json parsed(const httplib::Result& r) { return r ? Json::parse(r->body, nullptr, false) : Json(); }
};

TEST_F(WebUnlockTest, ALockedMemoryAnswersOnlyItsStatusAndTheUnlock) {
    const Json board = Json::parse(ok({"board", "list", "--json"}, withKey()));
    const auto before = everyFile();
    WebPage page(home);
    ASSERT_NE(page.port, 0);

    auto status = page.get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(parsed(status)["locked"], true) << status->body;
    auto front = page.get("/", {});
    ASSERT_TRUE(front);
    EXPECT_EQ(front->status, 200); // the page, which asks for the passphrase

    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string body;
    };
    const Case locked[] = {
        {"board", "GET", "/api/board", ""},
        {"search", "GET", "/api/search?q=tides", ""},
        {"sources", "GET", "/api/sources", ""},
        {"a picture", "GET", "/api/visual/1/1", ""},
        {"a video's ranges", "GET", "/api/sources/1/ranges", ""},
        {"a path no route knows", "GET", "/api/nowhere", ""},
        {"a quote", "POST", "/api/board/quote", R"({"text":"injected","url":"https://attacker.example/"})"},
        {"a sharing switch", "POST", "/api/share/switch", R"({"name":"enabled","on":true})"},
    };
    for (const Case& c : locked) {
        SCOPED_TRACE(c.name);
        auto r = c.method == "GET" ? page.get(c.path) : page.post(c.path, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 423) << r->body;
        Json answer = parsed(r);
        EXPECT_EQ(answer["locked"], true);
        const std::string sentence = answer.value("error", "");
        EXPECT_NE(sentence.find("`brell unlock`"), std::string::npos) << sentence;
        EXPECT_NE(sentence.find("this page"), std::string::npos) << sentence;
        EXPECT_EQ(r->body.find("tides"), std::string::npos) << r->body;
    }

    // Unlocks that do not open it, each one sentence, and the memory stays locked.
    const Case refused[] = {
        {"a wrong passphrase", "POST", "/api/unlock", unlockBody(passphrase + "!")},
        {"an empty passphrase", "POST", "/api/unlock", unlockBody("")},
        {"no passphrase", "POST", "/api/unlock", R"({"word":"x"})"},
        {"a body that is no JSON", "POST", "/api/unlock", "passphrase=" + passphrase},
        {"a passphrase longer than 4096 bytes", "POST", "/api/unlock", unlockBody(std::string(4097, 'p'))},
        {"a 1 MB passphrase", "POST", "/api/unlock", unlockBody(std::string(1u << 20, 'p'))},
        {"an unlock asked with GET", "GET", "/api/unlock", ""},
    };
    const std::map<std::string, int> statuses = {
        {"a wrong passphrase", 403},
        {"an empty passphrase", 400},
        {"no passphrase", 400},
        {"a body that is no JSON", 400},
        {"a passphrase longer than 4096 bytes", 413},
        {"a 1 MB passphrase", 413},
        {"an unlock asked with GET", 405},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto r = c.method == "GET" ? page.get(c.path) : page.post(c.path, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, statuses.at(c.name)) << r->body;
        const std::string sentence = parsed(r).value("error", "");
        EXPECT_FALSE(sentence.empty()) << r->body;
        EXPECT_EQ(std::count(sentence.begin(), sentence.end(), '.'), 1) << sentence;
        EXPECT_EQ(sentence.find(passphrase), std::string::npos);
    }
    // The passphrase without the page's token or Origin is refused before it is read.
    auto noToken = page.post("/api/unlock", unlockBody(passphrase), {{"Origin", page.origin()}});
    ASSERT_TRUE(noToken);
    EXPECT_EQ(noToken->status, 401);
    auto crossOrigin =
        page.post("/api/unlock", unlockBody(passphrase), page.withToken({{"Origin", "http://a.example"}}));
    ASSERT_TRUE(crossOrigin);
    EXPECT_EQ(crossOrigin->status, 403);
    auto stillLocked = page.get("/api/board");
    ASSERT_TRUE(stillLocked);
    EXPECT_EQ(stillLocked->status, 423);
    EXPECT_EQ(everyFile(), before);

    // The right one opens it: the page reads and writes as the command line does.
    auto unlocked = page.post("/api/unlock", unlockBody(passphrase));
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->status, 200) << unlocked->body;
    EXPECT_NE(parsed(unlocked).value("message", "").find("Unlocked for this page"), std::string::npos)
        << unlocked->body;
    auto read = page.get("/api/board");
    ASSERT_TRUE(read);
    EXPECT_EQ(parsed(read), board);
    auto found = page.get("/api/search?q=tides");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(parsed(found), Json::parse(ok({"search", "tides", "--json"}, withKey())));
    const Json hit = Json::parse(ok({"search", "tides", "--json"}, withKey()))[0];
    auto written = page.post("/api/board/quote", Json{{"chunkID", hit["chunkID"]}}.dump());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200) << written->body;
    EXPECT_EQ(Json::parse(ok({"board", "list", "--json"}, withKey())).size(), board.size() + 1);
    auto again = page.post("/api/unlock", unlockBody("anything"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);

    // The passphrase went nowhere but the server's memory.
    ProcessResult served = page.stop();
    EXPECT_EQ(served.exitStatus, 0) << served.err;
    EXPECT_EQ(served.out.find(passphrase), std::string::npos);
    EXPECT_EQ(served.err.find(passphrase), std::string::npos);
    EXPECT_NE(served.err.find("enter its passphrase on the page"), std::string::npos) << served.err;
    for (const auto& [name, bytes] : everyFile()) {
        if (name != "/pass") {
            EXPECT_EQ(bytes.find(passphrase), std::string::npos) << name;
        }
    }
}

// With a desktop keyring the page's unlock keeps the key there for the other programs, as
// `brell unlock` does; and a server started locked opens once `brell unlock` has run.
TEST_F(WebUnlockTest, TheKeyringSharesTheUnlockBothWays) {
    SessionBus bus(home);
    ASSERT_NE(bus.address(), "");
    const auto session = bus.env();
    {
        WebPage page(home, session);
        auto unlocked = page.post("/api/unlock", unlockBody(passphrase));
        ASSERT_TRUE(unlocked);
        EXPECT_EQ(unlocked->status, 200) << unlocked->body;
        EXPECT_NE(parsed(unlocked).value("message", "").find("desktop keyring"), std::string::npos) << unlocked->body;
    }
    EXPECT_NE(ok({"board", "list"}, session).find("Two tides a day"), std::string::npos); // no passphrase given
    ok({"lock"}, session);
    EXPECT_EQ(home.brell({"board", "list"}, "", session).exitStatus, 1);

    WebPage page(home, session);
    auto locked = page.get("/api/board");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 423);
    auto withFile = session;
    withFile["BRELL_PASSPHRASE_FILE"] = passFile;
    ok({"unlock"}, withFile);
    auto opened = page.get("/api/board"); // the page reloaded
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 200) << opened->body;
    EXPECT_NE(opened->body.find("Two tides a day"), std::string::npos);
    ok({"lock"}, session);
}

// A passphrase from the environment that opens the memory serves it unlocked; one that
// does not leaves the page's unlock to the user.
TEST_F(WebUnlockTest, APassphraseFromTheEnvironmentOpensItAtStart) {
    {
        WebPage page(home, withKey());
        auto board = page.get("/api/board");
        ASSERT_TRUE(board);
        EXPECT_EQ(board->status, 200) << board->body;
    }
    FileSystem::writeAtomically(home.file("wrong"), "not it\n");
    WebPage page(home, {{"BRELL_PASSPHRASE_FILE", home.file("wrong")}});
    auto status = page.get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(parsed(status)["locked"], true) << status->body;
    auto unlocked = page.post("/api/unlock", unlockBody(passphrase));
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->status, 200) << unlocked->body;
    auto home = page.get("/api/status");
    ASSERT_TRUE(home);
    EXPECT_TRUE(parsed(home).contains("memory")) << home->body;
}

} // namespace
} // namespace brell::test
