// `brell web` end to end: the real program serving a memory the real companion host
// filled, asked over HTTP as the page asks, every write checked with the command line.
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BrellMemory/visual/TinyJpeg.h"
#include "brell/web/WebPage.h"
#include "e2e/RecordedMemory.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace brell::test {
namespace {

// Helpers that run the command line, check the page's JSON answers and record visual sessions.
// Each test compares what the page answers with what the matching command prints or does.
class WebServerTest : public RecordedMemoryTest {
protected:
    // Runs brell with these arguments and parses what it printed as JSON.
    Json cli(std::vector<std::string> args) { return Json::parse(ok(std::move(args))); }
    // Gives null JSON when the pointer names nothing, so a field not yet set compares as null
    // instead of throwing.
    static Json valueAt(const Json& value, const Json::json_pointer& at) {
        return value.contains(at) ? value.at(at) : Json();
    }

    // Every answer read this way must be JSON in UTF-8. With no answer at all, one failure is
    // recorded and null is returned.
    static Json body(const httplib::Result& r) {
        EXPECT_TRUE(r) << "no answer";
        if (!r) {
            return nullptr;
        }
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
        return Json::parse(r->body);
    }
    // Checks the status as well, 200 unless told otherwise, and prints the body when it differs.
    static Json answer(const httplib::Result& r, int status = 200) {
        EXPECT_TRUE(r) << "no answer";
        if (!r) {
            return nullptr;
        }
        EXPECT_EQ(r->status, status) << r->body;
        return body(r);
    }

    // A visual session of one picture, recorded by the command line; its id.
    int64_t recordVisual(const std::string& title) {
        // "visual start" prints the new session's id. It is trimmed and used for add and end, then
        // returned as a number.
        std::string out =
            ok({"visual", "start", "--app-id", "org.example.charts", "--app-name", "Charts", "--title", title});
        std::string session = Text::trim(out);
        std::string file = home.file("shot.jpg");
        FileSystem::writeAtomically(file, tinyJpeg(3));
        ok({"visual", "add", session, file});
        ok({"visual", "end", session});
        return std::stoll(session);
    }

    // Returns the id of the first source whose kind is video. When there is none, a failure is
    // recorded and 0 is returned.
    int64_t videoSourceID() {
        for (const Json& s : cli({"sources", "--json"})) {
            if (s["kind"] == "video") {
                return s["id"].get<int64_t>();
            }
        }
        ADD_FAILURE() << "no video remembered";
        return 0;
    }
};

// Fills the memory through the command line with a quote, a brell with its task, a prepared
// suggestion, screen text and a visual session. Then each API path must answer exactly what its
// command prints.
TEST_F(WebServerTest, EachPageGivesTheCommandLinesOwnRecords) {
    ok({"board", "add-quote", "--text", "Two tides a day", "--url", "https://oceans.example.org/tides"});
    ok({"brells", "add", "Tides", "--keywords", "spring tide, moon"});
    ok({"task", "set", "1", "Explain spring tides", "--objective", "Why spring tides come at new and full moon"});
    // The test mode's model proposes; the engine checks and keeps its suggestion.
    ok({"ai", "use", "anthropic"});
    ok({"insights", "allow-ai", "on"});
    // The mock AI variable is set only for this one run.
    ok({"insights", "prepare", "1"}, {{"BRELL_MOCK_AI", "1"}});
    ok({"screen", "on"});
    auto recorded = home.brell(
        {"screen", "record", "--app-id", "org.example.Browser", "--app-name", "Browser", "--title", "Tide tables"},
        "Spring tides come twice a month, at new and full moon.");
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    recordVisual("Tide chart");
    WebPage page(home);
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> command;
    };
    // Query text is decoded into one argument, so "moon%20tides" becomes the single word pair
    // "moon tides".
    const Case cases[] = {
        {"search", "/api/search?q=tides", {"search", "tides", "--json"}},
        {"search of two words", "/api/search?q=moon%20tides", {"search", "moon tides", "--json"}},
        {"moments", "/api/moments?q=why%20two%20tides", {"moments", "why two tides", "--json"}},
        {"board", "/api/board", {"board", "list", "--json"}},
        {"board search", "/api/board/search?q=tides", {"board", "search", "tides", "--json"}},
        {"sources", "/api/sources", {"sources", "--json"}},
        {"brells", "/api/brells", {"brells", "list", "--all", "--json"}},
        {"visual sessions", "/api/visual", {"visual", "list", "--json"}},
        {"one visual session", "/api/visual/1", {"visual", "show", "1", "--json"}},
        {"AI status", "/api/ai", {"ai", "status", "--json"}},
        {"a brell's suggestions", "/api/brells/1/insights", {"insights", "list", "1", "--json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json want = cli(c.command);
        // An empty expected answer is refused, so a page and a command that both give nothing
        // cannot pass.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(answer(page.get(c.path)), want);
    }
    // /api/screen and /api/share each gather two commands' answers under their own keys.
    Json screen = answer(page.get("/api/screen"));
    EXPECT_EQ(screen["windows"], cli({"screen", "list", "--json"}));
    EXPECT_EQ(screen["groups"], cli({"screen", "groups", "--json"}));
    Json share = answer(page.get("/api/share"));
    EXPECT_EQ(share["status"], cli({"share", "status", "--json"}));
    // The share log is compared with the command limited to 500 entries.
    EXPECT_EQ(share["log"], cli({"share", "log", "--json", "--limit", "500"}));
}

// The home answer gathers memory settings, the doctor's counts, setup steps, the AI status and the
// share switches in one object.
TEST_F(WebServerTest, HomeGathersStatusSetupDoctorAndSwitches) {
    WebPage page(home);
    Json status = answer(page.get("/api/status"));
    EXPECT_EQ(status["memory"]["enabled"], true);
    EXPECT_EQ(status["memory"]["youtube"], true);
    // The recorded memory holds two sources, and the companion has been heard from.
    EXPECT_EQ(status["doctor"]["memory"]["sources"], 2);
    EXPECT_FALSE(status["doctor"]["companion"]["lastHeard"].is_null());
    EXPECT_FALSE(status["setup"]["steps"].empty());
    EXPECT_EQ(status["ai"], cli({"ai", "status", "--json"}));
    EXPECT_EQ(status["share"]["settings"]["enabled"], cli({"share", "status", "--json"})["settings"]["enabled"]);
}

// A home where nothing was recorded still answers, with switches off and empty arrays rather than
// errors.
TEST_F(WebServerTest, AFreshMemoryIsServedToo) {
    AppHome fresh;
    WebPage page(fresh);
    Json status = answer(page.get("/api/status"));
    EXPECT_EQ(status["memory"]["enabled"], false);
    EXPECT_EQ(status["doctor"]["memory"]["sources"], 0);
    EXPECT_EQ(answer(page.get("/api/board")), Json::array());
    EXPECT_EQ(answer(page.get("/api/sources")), Json::array());
    EXPECT_EQ(answer(page.get("/api/visual")), Json::array());
    // Nothing found: no hits, and no word near enough to offer.
    Json none = answer(page.get("/api/search?q=tides"));
    EXPECT_EQ(none["hits"], Json::array());
    EXPECT_EQ(none["didYouMean"], Json::array());
}

TEST_F(WebServerTest, TheVideosPlayedRangesAndTheMomentsLink) {
    const int64_t video = videoSourceID();
    WebPage page(home);
    Json ranges = answer(page.get("/api/sources/" + std::to_string(video) + "/ranges"));
    EXPECT_EQ(ranges["sourceID"], video);
    EXPECT_EQ(ranges["kind"], "video");
    // The demo's sessions: watched from the start, then a later stretch.
    EXPECT_EQ(ranges["watched"], Json::parse("[[0,52000],[80000,95000]]"));
    EXPECT_GE(ranges["lengthMs"].get<int64_t>(), 95000);
    Json moments = answer(page.get("/api/moments?q=why%20two%20tides"));
    ASSERT_FALSE(moments.empty());
    EXPECT_EQ(moments[0]["sourceID"], video);
    // A moment's link carries a "t=" time to open the video at.
    EXPECT_NE(moments[0]["openURL"].get<std::string>().find("t="), std::string::npos) << moments[0];
    EXPECT_FALSE(moments[0]["exposureLabel"].is_null());
    // An unknown source gets 404 with a sentence naming its id.
    EXPECT_EQ(answer(page.get("/api/sources/999/ranges"), 404)["error"], "There is no source 999.");
}

// Posts each write the page offers and reads the change back through the command line, then checks
// refusals, backup and deletes.
TEST_F(WebServerTest, EveryWriteChangesTheMemoryAsTheCommandDoes) {
    const int64_t video = videoSourceID();
    const int64_t session = recordVisual("Tide chart");
    // The id of the session's first picture, which the star case needs.
    const int64_t frame = cli({"visual", "show", std::to_string(session), "--json"})["pictures"][0]["id"];
    ok({"brells", "add", "Tides", "--keywords", "spring tide, moon"});
    ok({"task", "set", "1", "Explain spring tides", "--objective", "Why spring tides come at new and full moon"});
    ok({"ai", "use", "anthropic"});
    ok({"insights", "allow-ai", "on"});
    ok({"insights", "prepare", "1"}, {{"BRELL_MOCK_AI", "1"}});
    const Json suggestions = cli({"insights", "list", "1", "--json"});
    ASSERT_EQ(suggestions.size(), 1u);
    const std::string suggestion = std::to_string(suggestions[0]["id"].get<int64_t>());
    WebPage page(home);

    const Json hit = cli({"search", "tides", "--json"})[0];
    // Saves a search hit's chunk as a quote card in the "notes" lane.
    Json saved = answer(page.post("/api/board/quote", Json{{"chunkID", hit["chunkID"]}, {"lane", "notes"}}.dump()));
    EXPECT_EQ(saved["ok"], true);
    Json cards = cli({"board", "list", "--json"});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_FALSE(cards[0]["capture"]["text"].get<std::string>().empty());
    EXPECT_EQ(cards[0]["capture"]["source"]["title"], hit["sourceTitle"]);
    EXPECT_EQ(cards[0]["lane"], "notes");
    // The card's id is what the note, move, private and delete writes name. The move case gives
    // only its first eight characters.
    const std::string card = cards[0]["id"];
    EXPECT_NE(saved["message"].get<std::string>().find(card), std::string::npos);

    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::vector<std::string> check;
        std::string pointer; // into the check's answer
        Json want;
    };
    const std::string v = std::to_string(video);
    // The video's place in `brell sources --json`, which renaming and muting keep.
    std::string at = "/0";
    const Json listed = cli({"sources", "--json"});
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i]["id"] == video) {
            at = "/" + std::to_string(i);
        }
    }
    const std::string s = std::to_string(session);
    const std::string f = std::to_string(frame);
    // The suggestion first: muting a source it cites withdraws it.
    const Case cases[] = {
        {"feedback",
         "/api/brells/feedback",
         R"({"id":)" + suggestion + R"(,"reason":"useful"})",
         {"insights", "list", "1", "--json"},
         "/0/status",
         "useful"},
        {"note",
         "/api/board/note",
         R"({"id":")" + card + R"(","text":"spring tides"})",
         {"board", "show", card, "--json"},
         "/note/explanation",
         "spring tides"},
        {"move",
         "/api/board/move",
         R"({"id":")" + card.substr(0, 8) + R"(","lane":"evidence"})",
         {"board", "show", card, "--json"},
         "/lane",
         "evidence"},
        {"private",
         "/api/board/private",
         R"({"id":")" + card + R"(","private":true})",
         {"board", "show", card, "--json"},
         "/hiddenFromAssistants",
         true},
        {"mute", "/api/sources/mute", R"({"id":)" + v + "}", {"sources", "--json"}, at + "/muted", true},
        {"rename",
         "/api/sources/rename",
         R"({"id":)" + v + R"(,"title":"Two tides"})",
         {"sources", "--json"},
         at + "/title",
         "Two tides"},
        {"unmute", "/api/sources/unmute", R"({"id":)" + v + "}", {"sources", "--json"}, at + "/muted", false},
        {"share on",
         "/api/share/switch",
         R"({"name":"enabled","on":true})",
         {"share", "status", "--json"},
         "/settings/enabled",
         true},
        {"share memory",
         "/api/share/switch",
         R"({"name":"memory","on":true})",
         {"share", "status", "--json"},
         "/settings/shareMemory",
         true},
        {"star",
         "/api/visual/star",
         R"({"frame":)" + f + R"(,"starred":true})",
         {"visual", "show", s, "--json"},
         "/pictures/0/starred",
         true},
        {"visual note",
         "/api/visual/note",
         R"({"session":)" + s + R"(,"text":"high water"})",
         {"visual", "show", s, "--json"},
         "/note",
         "high water"},
        {"retention", "/api/memory/retention", R"({"days":7})", {"memory", "status", "--json"}, "/retentionDays", 7},
    };
    // For each write, the value before must differ from the one wanted, so a write that does
    // nothing cannot pass. Cases run in table order and later ones rely on earlier state: mute
    // comes before unmute, and feedback is given before the cited source is muted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json::json_pointer at(c.pointer);
        Json before = valueAt(cli(c.check), at);
        ASSERT_NE(before, c.want) << "the write would change nothing";
        Json done = answer(page.post(c.path, c.body));
        EXPECT_EQ(done["ok"], true);
        EXPECT_EQ(valueAt(cli(c.check), at), c.want);
    }

    // The command's own refusal comes back with its sentence, and nothing changes.
    Json refused = answer(page.post("/api/board/note", R"({"id":"FFFFFFFF","text":"x"})"), 400);
    // The page answers 400 with the command's own sentence for an id no card has.
    EXPECT_EQ(refused["error"], "No card has the id FFFFFFFF.");
    Json notJpeg = answer(page.post("/api/sources/rename", R"({"id":)" + v + R"(,"title":"  "})"), 400);
    // A title of spaces only is refused with the command's sentence.
    EXPECT_EQ(notJpeg["error"], "give the source a title with at least one letter or digit.");

    // A backup is one folder holding the memory, outside the memory's own; the page names it.
    TempFolder elsewhere;
    // The backup goes to a separate temporary folder so it lies outside the memory's own.
    const std::string backup = elsewhere.file("Backup");
    // A folder inside the home is refused with a sentence naming the home's path. The next post to
    // the outside folder succeeds.
    EXPECT_EQ(answer(page.post("/api/memory/backup", Json{{"folder", home.file("Backup")}}.dump()), 400)["error"],
              "a backup cannot go inside the memory's own folder " + home.path() + "; give a path outside it.");
    EXPECT_EQ(answer(page.post("/api/memory/backup", Json{{"folder", backup}}.dump()))["ok"], true);
    // A Memory.sqlite file in the chosen folder shows the backup was written.
    EXPECT_TRUE(FileSystem::exists(backup + "/Memory.sqlite"));

    // Deleting the one card empties the board.
    EXPECT_EQ(answer(page.post("/api/board/delete", R"({"id":")" + card + R"("})"))["ok"], true);
    EXPECT_EQ(cli({"board", "list", "--json"}), Json::array());
    // Deleting the video leaves only the other of the two sources.
    EXPECT_EQ(answer(page.post("/api/sources/delete", R"({"id":)" + v + "}"))["ok"], true);
    EXPECT_EQ(cli({"sources", "--json"}).size(), 1u);
}

// The page's own files hold no memory: they are served without the token, and nothing
// is ever answered with a cookie, which every port of 127.0.0.1 would be sent.
TEST_F(WebServerTest, ThePagesFilesNeedNoTokenAndNothingSetsACookie) {
    // The token rides in the address's fragment after "#". Browsers do not send a fragment in a
    // request, so the page's files are fetched without it.
    WebPage page(home);
    EXPECT_NE(page.address.find("/#token=" + page.token), std::string::npos) << page.address;
    // An empty header list sends no token.
    auto first = page.get("/", {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_FALSE(first->has_header("Set-Cookie"));
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string policy = first->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(first->get_header_value("X-Content-Type-Options"), "nosniff");
    // The HTML holds no inline script, which the policy would block anyway.
    EXPECT_EQ(first->body.find("<script>"), std::string::npos) << "the page holds no inline script";

    for (const char* path : {"/app.js", "/api.js", "/style.css", "/favicon.svg", "/pages/home.js"}) {
        SCOPED_TRACE(path);
        auto file = page.get(path, {});
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200);
        EXPECT_FALSE(file->has_header("Set-Cookie"));
    }
    EXPECT_EQ(page.get("/app.js", {})->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // An unknown file is 404 even without a token.
    EXPECT_EQ(page.get("/nothing-here.js", {})->status, 404);
    // An answer of the API is no cookie-setter either.
    auto board = page.get("/api/board");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    EXPECT_FALSE(board->has_header("Set-Cookie"));
}

// Builds a session whose picture is a link to a file outside the Visual folder, plus a second
// session. Then every unauthorised, foreign or disallowed request must be refused, leak nothing
// and change nothing.
TEST_F(WebServerTest, RefusesEveryRequestWithoutTheTokenHostOrOriginAndChangesNothing) {
    const int64_t session = recordVisual("Tide chart");
    ok({"board", "add-quote", "--text", "Two tides a day", "--url", "https://oceans.example.org/tides"});
    ok({"visual", "start", "--app-id", "org.example.notes", "--app-name", "Notes", "--title", "Other"});
    FileSystem::writeAtomically(home.file("other.jpg"), tinyJpeg(4));
    ok({"visual", "add", "2", home.file("other.jpg")});
    ok({"visual", "end", "2"});
    const int64_t otherFrame = cli({"visual", "show", "2", "--json"})["pictures"][0]["id"];
    // A picture of the first session replaced by a link to a file outside the Visual folder.
    const std::string linked =
        cli({"visual", "show", std::to_string(session), "--json"})["pictures"][0]["file"].get<std::string>();
    ASSERT_TRUE(FileSystem::exists(linked));
    FileSystem::writeAtomically(home.file("secret.txt"), "secret");
    // The picture file is removed and a link to secret.txt is made in its place, so the frame's
    // recorded file now leads outside.
    ASSERT_EQ(::unlink(linked.c_str()), 0);
    ASSERT_EQ(::symlink(home.file("secret.txt").c_str(), linked.c_str()), 0);
    const int64_t linkedFrame = cli({"visual", "show", std::to_string(session), "--json"})["pictures"][0]["id"];

    WebPage page(home);
    const std::string port = std::to_string(page.port);
    const std::string quote = R"({"text":"injected","url":"https://attacker.example/"})";
    const std::string share = R"({"name":"enabled","on":true})";
    // A cookie named after this port carries the real token, to show that a cookie is never taken
    // as the token.
    const std::string cookie = "brell_token_" + port + "=" + page.token;
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"no token", "GET", "/api/board", {}, "", 401},
        {"no token for a picture", "GET", "/api/visual/2/" + std::to_string(otherFrame), {}, "", 401},
        {"a wrong token", "GET", "/api/board", {{"Authorization", "Bearer " + std::string(64, '0')}}, "", 401},
        {"the token as a cookie", "GET", "/api/board", {{"Cookie", cookie}}, "", 401},
        {"another port's cookie", "GET", "/api/board", {{"Cookie", "brell_token_1=" + page.token}}, "", 401},
        {"the token in an API address", "GET", "/api/board?token=" + page.token, {}, "", 401},
        {"the token in the page's address", "GET", "/api/board", {{"Referer", page.address}}, "", 401},
        {"a foreign Host", "GET", "/api/board", page.withToken({{"Host", "attacker.example:" + port}}), "", 403},
        {"localhost by name", "GET", "/api/board", page.withToken({{"Host", "localhost:" + port}}), "", 403},
        {"a foreign Host for the page",
         "GET",
         "/?token=" + page.token,
         {{"Host", "attacker.example:" + port}},
         "",
         403},
        {"a write without a token", "POST", "/api/board/quote", {{"Origin", page.origin()}}, quote, 401},
        {"a cross-origin write", "POST", "/api/board/quote",
         page.withToken({{"Origin", "http://attacker.example:" + port}}), quote, 403},
        {"a cross-origin write with the cookie",
         "POST",
         "/api/share/switch",
         {{"Cookie", cookie}, {"Origin", "http://attacker.example"}},
         share,
         401},
        {"a write without an Origin", "POST", "/api/share/switch", page.withToken(), share, 403},
        {"a write from another port", "POST", "/api/board/quote", page.withToken({{"Origin", "http://127.0.0.1:1"}}),
         quote, 403},
        {"a write asked with GET", "GET", "/api/board/quote?text=x&url=https://e.com", page.withToken(), "", 405},
        {"a picture of another session", "GET", "/api/visual/1/" + std::to_string(otherFrame), page.withToken(), "",
         404},
        {"a picture that links outside", "GET", "/api/visual/1/" + std::to_string(linkedFrame), page.withToken(), "",
         404},
        {"a picture by path", "GET", "/api/visual/1/..%2F..%2F..%2Fsecret.txt", page.withToken(), "", 404},
        {"a picture climbing out", "GET", "/api/visual/../../secret.txt", page.withToken(), "", 404},
    };
    // Snapshots to compare after the refusals, which include attempted writes to the board and
    // share settings.
    const Json boardBefore = cli({"board", "list", "--json"});
    const Json shareBefore = cli({"share", "status", "--json"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GET and POST are the only methods in the table.
        auto r = c.method == "GET" ? page.get(c.path, c.headers) : page.post(c.path, c.body, c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        // No refusal body may hold "secret", the content of the linked file.
        EXPECT_EQ(r->body.find("secret"), std::string::npos);
        // Every refusal is JSON with a non-empty error sentence.
        EXPECT_FALSE(Json::parse(r->body)["error"].get<std::string>().empty());
    }
    EXPECT_EQ(cli({"board", "list", "--json"}), boardBefore);
    EXPECT_EQ(cli({"share", "status", "--json"}), shareBefore);
    // The pictures that are the sessions' own are served.
    auto picture = page.get("/api/visual/2/" + std::to_string(otherFrame));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(picture->body, tinyJpeg(4));
}

TEST_F(WebServerTest, HostileTitlesComeBackAsTextInJSON) {
    // Markup, a closing script tag and a terminal escape sequence in one title.
    const std::string hostile = "<img src=x onerror=alert(1)></script><script>alert(2)</script>\x1b[2J";
    const int64_t video = videoSourceID();
    ok({"sources", "rename", std::to_string(video), hostile});
    WebPage page(home);
    auto r = page.get("/api/sources");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    // The escape byte must come back escaped in the JSON text, leaving no raw control characters
    // in the body.
    EXPECT_EQ(controlIn(r->body), "");
    Json sources = Json::parse(r->body);
    EXPECT_EQ(sources, cli({"sources", "--json"}));
    bool found = false;
    for (const Json& source : sources) {
        if (source["id"] == video) {
            found = true;
            // The title still starts with the markup unchanged, so it is returned as text, neither
            // stripped nor rewritten.
            EXPECT_EQ(source["title"].get<std::string>().find("<img src=x onerror=alert(1)></script><script>"), 0u)
                << source["title"];
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(WebServerTest, CtrlCStopsItCleanlyAndTheMemoryStaysUsable) {
    auto page = std::make_unique<WebPage>(home);
    ASSERT_EQ(answer(page->get("/api/board")), Json::array());
    const int port = page->port;
    // stop must end the server with status 0 and the sentence on stderr.
    ProcessResult result = page->stop();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("Stopped serving your memory."), std::string::npos) << result.err;
    // A fresh client to the same port with a two-second connect timeout gets no answer once the
    // server has stopped.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    EXPECT_FALSE(client.Get("/api/board"));
    // The command line can still write to the memory afterwards.
    ok({"board", "add-quote", "--text", "after", "--url", "https://oceans.example.org/a"});
}

TEST_F(WebServerTest, OpenHandsXdgOpenAPageThatLeadsToTheAddress) {
    // An xdg-open of the test's own, first on PATH, that notes what it was handed.
    const std::string folder = home.file("bin");
    FileSystem::makeFolders(folder);
    const std::string handed = home.file("handed.txt");
    // The script writes its arguments to a ".part" file and then moves it into place. The test
    // sees the file only once it is whole.
    FileSystem::writeAtomically(folder + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > " + handed + ".part && mv " +
                                                          handed + ".part " + handed + "\n");
    // Mode 0700 makes the script executable by the test's user.
    ASSERT_EQ(::chmod((folder + "/xdg-open").c_str(), 0700), 0);
    ProcessOptions options;
    options.args = {"web", "--open"};
    // The folder goes first on PATH so this xdg-open is found before any other. /usr/bin:/bin is
    // used when PATH is unset.
    options.setEnv = home.env({{"PATH", folder + ":" + Environment::value("PATH").value_or("/usr/bin:/bin")}});
    Subprocess server(binary("brell"), options);
    std::string out;
    // Up to 100 reads of 200 ms, about 20 seconds, stopping once a full line has been printed and
    // the handed file exists.
    for (int i = 0; i < 100 && (out.find('\n') == std::string::npos || !FileSystem::exists(handed)); ++i) {
        server.readSome(out, std::chrono::milliseconds(200));
    }
    ASSERT_NE(out.find('\n'), std::string::npos) << out;
    ASSERT_TRUE(FileSystem::exists(handed));
    const std::string launch = *FileSystem::read(handed);
    // xdg-open is handed a launch file under the home's data folder, not the address itself.
    EXPECT_TRUE(launch.starts_with(home.file("data") + "/BRELL/web-")) << launch;
    auto page = FileSystem::read(launch);
    ASSERT_TRUE(page) << launch;
    // The launch file redirects at once to the address the server printed as its first line.
    EXPECT_NE(page->find("<meta http-equiv=\"refresh\" content=\"0;url=" + out.substr(0, out.find('\n')) + "\">"),
              std::string::npos)
        << *page;
    // SIGINT stands for Ctrl-C, and the server must exit 0 within 30 seconds.
    server.kill(SIGINT);
    EXPECT_EQ(server.wait(std::chrono::seconds(30)).exitStatus, 0);
}

// A second server asked for the port the first already holds must fail.
TEST_F(WebServerTest, AGivenPortIsUsedAndABusyOneRefused) {
    WebPage first(home);
    ProcessOptions options;
    options.args = {"web", "--port", std::to_string(first.port)};
    options.setEnv = home.env();
    options.timeout = std::chrono::seconds(30);
    auto r = run(binary("brell"), options);
    // It exits 1 with exactly this one-line message on stderr.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err,
              "brell: could not listen on 127.0.0.1:" + std::to_string(first.port) + "; the port may be in use.\n");
}

} // namespace
} // namespace brell::test

namespace brell::test {
namespace {

// The demo ends with the page's address for its memory, and leaves no server behind.
TEST(WebDemoTest, TheTourEndsWithThePagesAddress) {
    // Runs the demo script with the binaries' folder as its argument.
    ProcessOptions options;
    options.args = {BRELL_BIN_DIR};
    // These variables are removed so the demo does not use a memory or board named by the test's
    // environment.
    options.unsetEnv = {"BRELL_MEMORY_DB", "BRELL_BOARD"};
    auto r = run(std::string(BRELL_TEST_DATA) + "/../../scripts/demo", options);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // The "$" anchors the match to the very end of the output, so these three lines must close it.
    static const std::regex ending("\\$ brell web\nhttp://127\\.0\\.0\\.1:[0-9]+/#token=[0-9a-f]{64}\n"
                                   "\\(stopped; for your own memory: brell web --open\\)\n$");
    // On failure only the last 400 characters of output are printed.
    EXPECT_TRUE(std::regex_search(r.out, ending)) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
}

} // namespace
} // namespace brell::test
