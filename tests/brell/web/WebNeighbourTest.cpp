// `brell web` as a neighbour on this computer meets it: another program that can reach
// 127.0.0.1 without the token, sending endless or trickling requests; a page of another
// site asking by GET; a user listing processes while the page is opened; and the one
// user, whose searches must not wait for a backup and whose quotes must be exact.
#include <atomic>
#include <csignal>
#include <future>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "brell/web/WebPage.h"
#include "e2e/RecordedMemory.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "util/Text.h"

namespace brell::test {
namespace {

using namespace std::chrono_literals;

class WebNeighbourTest : public RecordedMemoryTest {
protected:
    Json cli(std::vector<std::string> args) { return Json::parse(ok(std::move(args))); }

    static std::string head(const WebPage& page, const std::string& requestLine, const std::string& more = "") {
        return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(page.port) + "\r\n" + more + "\r\n";
    }
};

// A body of any size sent by a stranger: refused on its head alone, and never read.
TEST_F(WebNeighbourTest, ABodyWithoutTheTokenIsRefusedBeforeItIsRead) {
    WebPage page(home);
    ASSERT_EQ(page.get("/api/board")->status, 200);
    const long before = page.statusKB("VmHWM");
    ASSERT_GT(before, 0);
    const std::string origin = "Origin: " + page.origin() + "\r\nContent-Type: application/json\r\n";

    // 50 MB in chunks: the answer comes before the body is sent, and the server stops
    // taking it; its peak memory does not grow by the body.
    {
        RawConnection chunked(page.port);
        ASSERT_TRUE(chunked.connected());
        ASSERT_TRUE(
            chunked.send(head(page, "POST /api/board/quote HTTP/1.1", origin + "Transfer-Encoding: chunked\r\n")));
        const std::string answer = chunked.readHead(30s);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 411") << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        const std::string piece = "10000\r\n" + std::string(0x10000, '{') + "\r\n";
        std::size_t sent = 0;
        while (sent < (50u << 20) && chunked.send(piece)) {
            sent += piece.size();
        }
        EXPECT_LT(sent, 50u << 20) << "the server kept reading a refused body";
    }
    // A length the page never sends, and a length it may send but without the token:
    // each answered at once, without waiting for its body.
    struct Case {
        const char* name;
        std::string head;
        const char* status;
    };
    const Case cases[] = {
        {"50 MB announced", head(page, "POST /api/board/quote HTTP/1.1", origin + "Content-Length: 52428800\r\n"),
         "HTTP/1.1 413"},
        {"a body without the token",
         head(page, "POST /api/board/quote HTTP/1.1", origin + "Content-Length: 500000\r\n"), "HTTP/1.1 401"},
        {"a body waiting to be asked for",
         head(page, "POST /api/board/quote HTTP/1.1", origin + "Content-Length: 500000\r\nExpect: 100-continue\r\n"),
         "HTTP/1.1 401"},
        {"a body on a GET", head(page, "GET /api/board HTTP/1.1", "Content-Length: 500000\r\n"), "HTTP/1.1 400"},
        {"a compressed body",
         head(page, "POST /api/board/quote HTTP/1.1",
              origin + "Content-Length: 100\r\nContent-Encoding: gzip\r\nAuthorization: Bearer " + page.token + "\r\n"),
         "HTTP/1.1 415"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(page.port);
        ASSERT_TRUE(connection.send(c.head));
        const std::string answer = connection.readHead(30s);
        EXPECT_EQ(answer.substr(0, 12), c.status) << answer;
        EXPECT_TRUE(connection.closedWithin(30s));
    }
    // An endless request line and endless headers end the connection, unbuffered.
    {
        RawConnection line(page.port);
        ASSERT_TRUE(line.send("GET /"));
        const std::string piece(0x10000, 'a');
        std::size_t sent = 0;
        while (sent < (50u << 20) && line.send(piece)) {
            sent += piece.size();
        }
        EXPECT_LT(sent, 50u << 20) << "the server kept reading an endless request line";
    }
    {
        RawConnection headers(page.port);
        ASSERT_TRUE(headers.send("GET /api/board HTTP/1.1\r\n"));
        const std::string piece = "X-Filler: " + std::string(200, 'b') + "\r\n";
        std::size_t sent = 0;
        while (sent < (50u << 20) && headers.send(piece)) {
            sent += piece.size();
        }
        EXPECT_LT(sent, 50u << 20) << "the server kept reading endless headers";
    }
    const long after = page.statusKB("VmHWM");
    EXPECT_LT(after - before, 20 * 1024) << "peak resident memory grew from " << before << " kB to " << after << " kB";
    // Nothing was saved, and the page still answers.
    EXPECT_EQ(cli({"board", "list", "--json"}), Json::array());
    EXPECT_EQ(page.get("/api/board")->status, 200);
}

// Connections that send nothing, or a byte at a time, neither hold the page nor stay.
TEST_F(WebNeighbourTest, TricklingConnectionsDoNotDelayTheUser) {
    WebPage page(home);
    std::atomic<bool> done{false};
    std::vector<std::future<bool>> tricklers;
    for (int i = 0; i < 4; ++i) {
        tricklers.push_back(std::async(std::launch::async, [&page, &done] {
            RawConnection connection(page.port);
            const std::string request = "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(page.port) +
                                        "\r\nX-Slow: " + std::string(4000, 's');
            // One byte every tenth of a second: true when the server cut it off.
            for (std::size_t i = 0; i < request.size() && !done; ++i) {
                if (!connection.send(request.substr(i, 1))) {
                    return true;
                }
                if (connection.closedWithin(100ms)) {
                    return true;
                }
            }
            return false;
        }));
    }
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<RawConnection>(page.port));
    }
    std::this_thread::sleep_for(500ms);
    // The user's requests are answered meanwhile (the bound is only against a hang).
    const auto started = std::chrono::steady_clock::now();
    for (const char* path : {"/", "/app.js", "/api/board", "/api/status", "/api/search?q=tides"}) {
        SCOPED_TRACE(path);
        auto r = page.get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    // The idle ones are closed, and so are the trickling ones, well before they finish.
    for (auto& connection : silent) {
        EXPECT_TRUE(connection->closedWithin(60s));
    }
    for (auto& trickler : tricklers) {
        EXPECT_TRUE(trickler.get()) << "a trickling connection was kept open";
    }
    done = true;
}

// No GET reaches the AI provider: a page of another site can make a browser send one.
TEST_F(WebNeighbourTest, AGetNeverRunsTheAIProgram) {
    // A claude of the test's own, where BRELL looks for it, that notes each run.
    const std::string ran = home.file("claude-ran");
    const std::string folder = home.file(".local/bin");
    FileSystem::makeFolders(folder);
    FileSystem::writeAtomically(folder + "/claude", "#!/bin/sh\necho run >> '" + ran + "'\nexit 1\n");
    ASSERT_EQ(::chmod((folder + "/claude").c_str(), 0700), 0);
    ok({"ai", "use", "claudeCode"});
    WebPage page(home);
    struct Case {
        const char* name;
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"ask with the model", "/api/ask?q=why%20two%20tides&ai=1", 405},
        {"ask with the model by another word", "/api/ask?q=why%20two%20tides&ai=true", 405},
        {"moments with the model", "/api/moments?q=why%20two%20tides&ai=1", 405},
        {"ask", "/api/ask?q=why%20two%20tides", 200},
        {"moments", "/api/moments?q=why%20two%20tides", 200},
        {"status", "/api/status", 200},
        {"AI status", "/api/ai", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = page.get(c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
    }
    // A POST without the page's Origin does not reach it either.
    auto foreign =
        page.post("/api/ask", R"({"q":"why two tides"})", page.withToken({{"Origin", "http://127.0.0.1:1"}}));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_FALSE(FileSystem::exists(ran)) << "the AI program ran for a GET";
    // The page's own POST does run it (and its failure is said with the search's sources).
    auto asked = page.post("/api/ask", R"({"q":"why two tides"})");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 200) << asked->body;
    Json answer = Json::parse(asked->body);
    EXPECT_FALSE(answer["matches"].empty());
    EXPECT_TRUE(answer["ai"].contains("error")) << answer["ai"];
    EXPECT_TRUE(FileSystem::exists(ran));
}

// A slow answer tells the page its step, and stops on the server when the page stops
// waiting: the AI program is ended, not left to run out its time.
TEST_F(WebNeighbourTest, ASlowAnswerSaysItsStepAndStopsWhenThePageStopsWaiting) {
    // A claude that notes its process id, then takes its time (or answers at once when told).
    const std::string folder = home.file(".local/bin");
    FileSystem::makeFolders(folder);
    const std::string pids = home.file("claude-pids");
    FileSystem::writeAtomically(folder + "/claude",
                                "#!/bin/sh\necho $$ >> '" + pids +
                                    "'\ncat > /dev/null\n"
                                    "if [ -f '" +
                                    home.file("quick") +
                                    "' ]; then sleep 1; "
                                    "printf '{\"structured_output\":{\"moments\":[],\"answer\":[]}}'; "
                                    "exit 0; fi\nexec sleep 60\n");
    ASSERT_EQ(::chmod((folder + "/claude").c_str(), 0700), 0);
    ok({"ai", "use", "claudeCode"});
    WebPage page(home);
    const std::string body = R"({"q":"why two tides"})";
    const std::string request =
        head(page, "POST /api/ask HTTP/1.1",
             "Authorization: Bearer " + page.token + "\r\nOrigin: " + page.origin() +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n%ACCEPT%") +
        body;
    auto lastClaude = [&]() -> pid_t {
        auto text = FileSystem::read(pids).value_or("");
        auto lines = Text::split(Text::trim(text), '\n');
        return lines.empty() || lines.back().empty() ? 0 : static_cast<pid_t>(std::stol(lines.back()));
    };
    auto endsWithin = [](pid_t pid, std::chrono::seconds wait) {
        auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (::kill(pid, 0) != 0) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    struct Case {
        const char* name;
        std::string accept;
    } cases[] = {
        {"a page told the steps", "Accept: application/x-ndjson\r\n"},
        {"a caller waiting for the answer alone", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSystem::remove(pids);
        std::string sent = request;
        sent.replace(sent.find("%ACCEPT%"), 8, c.accept);
        {
            RawConnection asking(page.port);
            ASSERT_TRUE(asking.send(sent));
            if (!c.accept.empty()) {
                const std::string first = asking.readHead(30s);
                EXPECT_NE(first.find("application/x-ndjson"), std::string::npos) << first;
            }
            auto until = std::chrono::steady_clock::now() + 30s;
            while (lastClaude() == 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(100ms);
            }
        } // the page stops waiting: the connection closes
        const pid_t claude = lastClaude();
        ASSERT_NE(claude, 0) << "the AI program never ran";
        EXPECT_TRUE(endsWithin(claude, 20s)) << "the AI program ran on after the page stopped waiting";
    }

    // Waited for to the end, the steps come first, then the answer the page would have had.
    FileSystem::writeAtomically(home.file("quick"), "");
    RawConnection asking(page.port);
    std::string sent = request;
    sent.replace(sent.find("%ACCEPT%"), 8, "Accept: application/x-ndjson\r\n");
    ASSERT_TRUE(asking.send(sent));
    std::string all;
    auto until = std::chrono::steady_clock::now() + 60s;
    while (all.find("\"status\"") == std::string::npos && std::chrono::steady_clock::now() < until) {
        all += asking.readHead(1s);
    }
    const std::size_t step = all.find("{\"step\":");
    const std::size_t answer = all.find("{\"status\":200,\"answer\":{");
    ASSERT_NE(step, std::string::npos) << all;
    ASSERT_NE(answer, std::string::npos) << all;
    EXPECT_LT(step, answer);
    EXPECT_NE(all.find("Asking Claude Code"), std::string::npos) << all;
    // And the server still answers everything else.
    EXPECT_EQ(page.get("/api/board")->status, 200);
}

// The AI provider's failure is said as this computer does it: the command to set a key.
TEST_F(WebNeighbourTest, AnAIFailureNamesTheCommandsOfThisComputer) {
    ok({"ai", "use", "anthropic"});
    WebPage page(home, {{"ANTHROPIC_API_KEY", ""}, {"OPENAI_API_KEY", ""}});
    auto asked = page.post("/api/ask", R"({"q":"why two tides"})");
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->status, 200) << asked->body;
    const std::string error = Json::parse(asked->body)["ai"].value("error", "");
    EXPECT_NE(error.find("export ANTHROPIC_API_KEY"), std::string::npos) << error;
    EXPECT_EQ(error.find("Settings"), std::string::npos) << error;
}

// A search is answered while a long backup runs: reads do not wait for changes.
TEST_F(WebNeighbourTest, ASearchAnswersWhileABackupRuns) {
    {
        // Ballast that makes the backup's copy take a while, in a table the memory has
        // (a backup refuses tables this brell does not create).
        MemoryStore store(home.memoryPath());
        store.db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                      "INSERT INTO meta(key, value) SELECT 'test_ballast:' || i, hex(randomblob(1 << 19)) FROM n");
    }
    WebPage page(home);
    TempFolder elsewhere;
    const std::string folder = elsewhere.file("Backup");
    auto backup = std::async(std::launch::async, [&page, &folder] {
        return page.post("/api/memory/backup", Json{{"folder", folder}}.dump());
    });
    // Searches until the backup answers; at least one must be answered before it.
    int before = 0;
    std::string failure;
    while (backup.wait_for(0ms) != std::future_status::ready) {
        auto r = page.get("/api/search?q=tides");
        if (!r || r->status != 200) {
            failure = r ? r->body : "no answer";
            break;
        }
        if (backup.wait_for(0ms) != std::future_status::ready) {
            ++before;
        }
    }
    auto done = backup.get();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200) << done->body;
    EXPECT_EQ(failure, "");
    EXPECT_GT(before, 0) << "every search waited for the backup";
    EXPECT_TRUE(FileSystem::exists(folder + "/Memory.sqlite"));
}

// A quote is the passage's own text, or words selected in it, never what the page shows.
TEST_F(WebNeighbourTest, ASavedQuoteIsThePassagesExactText) {
    WebPage page(home);
    Json hits = Json::parse(page.get("/api/search?q=tides")->body);
    ASSERT_FALSE(hits.empty());
    const Json hit = hits[0];
    const int64_t chunkID = hit["chunkID"];
    // The passage's text, as the memory keeps it.
    std::string text;
    {
        MemoryStore store(home.memoryPath());
        auto chunk = store.chunk(chunkID);
        ASSERT_TRUE(chunk);
        text = chunk->text;
    }
    ASSERT_GT(text.size(), 20u);
    const std::string words = Text::trim(text.substr(4, 12));
    struct Case {
        const char* name;
        Json body;
        int status;
        std::string saved; // "" when nothing is saved
    };
    const Case cases[] = {
        {"the whole passage", Json{{"chunkID", chunkID}}, 200, text},
        {"a selection within it", Json{{"chunkID", chunkID}, {"selection", " " + words + " "}}, 200, words},
        {"an elided excerpt", Json{{"chunkID", chunkID}, {"selection", words + "\u2026"}}, 400, ""},
        {"words it does not hold", Json{{"chunkID", chunkID}, {"selection", "the moon is cheese"}}, 400, ""},
        {"a passage that does not exist", Json{{"chunkID", 999999}}, 404, ""},
        {"the page's own text", Json{{"text", "forged"}, {"url", "https://e.com/"}}, 400, ""},
    };
    std::size_t cards = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = page.post("/api/board/quote", c.body.dump());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        Json board = cli({"board", "list", "--json"});
        if (c.saved.empty()) {
            EXPECT_EQ(board.size(), cards);
            continue;
        }
        ASSERT_EQ(board.size(), ++cards);
        bool found = false;
        for (const Json& card : board) {
            found = found || card["capture"]["text"] == c.saved;
        }
        EXPECT_TRUE(found) << board;
    }
}

// `--open` hands the browser a file of the user's alone; no process's arguments ever
// hold the token, and the file goes when the server stops.
TEST_F(WebNeighbourTest, OpenNeverPutsTheTokenInACommandLine) {
    const std::string folder = home.file("bin");
    FileSystem::makeFolders(folder);
    const std::string handed = home.file("handed.txt");
    const std::string listing = home.file("ps.txt");
    // An xdg-open of the test's own, first on PATH: it notes what it was handed and what
    // every process's arguments were meanwhile.
    FileSystem::writeAtomically(folder + "/xdg-open", "#!/bin/sh\nps -eo args > '" + listing +
                                                          "'\nprintf '%s' \"$*\" > '" + handed + ".part' && mv '" +
                                                          handed + ".part' '" + handed + "'\nsleep 1\n");
    ASSERT_EQ(::chmod((folder + "/xdg-open").c_str(), 0700), 0);
    ProcessOptions options;
    options.args = {"web", "--open"};
    options.setEnv = home.env({{"PATH", folder + ":" + Environment::value("PATH").value_or("/usr/bin:/bin")}});
    Subprocess server(binary("brell"), options);
    std::string out;
    for (int i = 0; i < 150 && (out.find('\n') == std::string::npos || !FileSystem::exists(handed)); ++i) {
        server.readSome(out, 200ms);
    }
    ASSERT_NE(out.find('\n'), std::string::npos) << out;
    const std::string address = out.substr(0, out.find('\n'));
    const std::string token = address.substr(address.find("#token=") + 7);
    ASSERT_EQ(token.size(), 64u) << address;
    ASSERT_TRUE(FileSystem::exists(handed));
    const std::string file = *FileSystem::read(handed);
    EXPECT_EQ(file.find(token), std::string::npos) << "the browser was handed the token: " << file;
    EXPECT_EQ(FileSystem::read(listing)->find(token), std::string::npos) << "a process's arguments held the token";
    // The file: the user's alone, sending the browser on to the address.
    ASSERT_EQ(file.find(home.file("data")), 0u) << file;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(FileSystem::read(file)->find("url=" + address + "\""), std::string::npos) << *FileSystem::read(file);
    server.kill(SIGINT);
    EXPECT_EQ(server.wait(30s).exitStatus, 0);
    EXPECT_FALSE(FileSystem::exists(file)) << "the launch page outlived the server";
}

} // namespace
} // namespace brell::test
