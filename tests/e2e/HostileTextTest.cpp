// Remembered text is hostile. A table of texts (each control-string opener, ESC before a
// multibyte character, every kind of line break, bytes that are not UTF-8, direction
// overrides) is stored where web pages, captions and window titles land, then pushed
// through the real executables: the terminal, --json, --out files, the Markdown brief
// and export, and the assistant connector. Every answer is complete and parseable, a
// one-line field stays one line, and every record is exactly one block.
#include <gtest/gtest.h>

#include "BrellCore/board/BoardSamples.h"
#include "BrellCore/board/CardStore.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/MemorySource.h"
#include "platform/FileSystem.h"
#include "support/LoopbackHTTPServer.h"
#include "support/TestSupport.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

struct Hostile {
    const char* name;
    std::string text;
    bool wellFormed = true; // the board file can hold it
};

// "\u201D" read as Windows-1252 comes back as "â€" and U+009D, an OSC opener.
const std::string misdecodedQuote = "\u00E2\u20AC\u009D";

const Hostile hostileTexts[] = {
    {"plain", "Plain title"},
    {"mis-decoded closing quote", "He said " + misdecodedQuote + " so"},
    {"C1 DCS", "a\u0090b"},
    {"C1 SOS", "a\u0098b"},
    {"C1 PM", "a\u009Eb"},
    {"C1 APC", "a\u009Fb"},
    {"C1 CSI", "a\u009B"
               "31mb"},
    {"ESC ]", "a\x1b]0;owned"},
    {"ESC P", "a\x1bPq"},
    {"ESC X", "a\x1bX"},
    {"ESC ^", "a\x1b^"},
    {"ESC _", "a\x1b_"},
    {"ESC before a multibyte character", "a\x1b\u00E9\x1b\u6771b"},
    {"line feed", "a\n#99  forged line"},
    {"carriage return", "a\r#99  forged line"},
    {"CR LF", "a\r\n#99  forged line"},
    {"vertical tab and form feed", "a\v#99\f forged"},
    {"next line", "a\u0085#99  forged line"},
    {"line and paragraph separators", "a\u2028#99\u2029forged"},
    {"direction override", "a\u202Edesrever\u202C b"},
    {"not UTF-8", "a\xff\xc3 b\xe2\x82", false},
};

// Why `text` would drive a terminal or break a reader: "" when it would not.
std::string unsafe(const std::string& text) {
    if (auto control = test::controlIn(text); !control.empty()) {
        return control;
    }
    for (const char* separator : {"\u2028", "\u2029"}) {
        if (auto at = text.find(separator); at != std::string::npos) {
            return "line separator at " + std::to_string(at);
        }
    }
    return "";
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool anyLineStartsWith(const std::string& text, const std::string& prefix) {
    for (const std::string& line : Text::split(text, '\n')) {
        if (line.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

class HostileTextTest : public ::testing::Test {
protected:
    // The passage every case quotes: the mis-decoded quote sits before the words that
    // matter, and "ZZTEXT" ends it.
    const std::string passage =
        "The harbourmaster said " + misdecodedQuote + " the tide turns at noon\x1b]0;x and at midnight ZZTEXT";

    // A fresh home whose memory holds one article titled `hostile`, a window with
    // `hostile` in its name, title and address, and a board with a quote and a link
    // from a page titled `hostile`.
    void fill(const test::AppHome& home, const Hostile& h) {
        {
            MemoryStore store(home.memoryPath());
            store.db.run("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
                         "(1, 'page:harbour', 'article', 'https://harbour.example/tides', ?, "
                         "'https://harbour.example', strftime('%s','now'), strftime('%s','now'))",
                         {Value(h.text + " ZZEND")});
            store.db.run("INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) VALUES "
                         "(10, 1, 'article', ?, 'p1', strftime('%s','now'), 'a')",
                         {Value(passage)});
            store.db.run("INSERT INTO screen_capture(id, at, last_at, app_bundle, app_name, window_title, url, text, "
                         "text_hash, topic) VALUES (1, strftime('%s','now') - 300, strftime('%s','now') - 60, "
                         "'com.apple.Safari', ?, ?, ?, 'harbourmaster tide table', 'h1', 'Harbour')",
                         {Value(h.text + " app"), Value(h.text + " ZZEND"),
                          Value("https://harbour.example/" + h.text + " ZZEND")});
            // A mail window sorted into a group of its own: assistants never see either.
            store.db.run("INSERT INTO screen_capture(id, at, last_at, app_bundle, app_name, window_title, url, text, "
                         "text_hash, topic) VALUES (2, strftime('%s','now') - 200, strftime('%s','now') - 30, "
                         "'com.apple.mail', 'Mail', 'Re: salary', NULL, 'harbourmaster salary review', 'h2', "
                         "'Salary talks')");
        }
        if (h.wellFormed) {
            SourceRef page{h.text + " ZZEND", std::string("https://harbour.example/tides"), h.text + " app",
                           std::nullopt, false};
            CardStore board(home.boardPath());
            board.load();
            board.upsert(test::cardOf(
                test::quoteCapture("harbourmaster quote " + h.text + " ZZQUOTE", test::march1, page), Lane::evidence, 1,
                Note{Note::Mode::ai, "Explained " + h.text + " ZZNOTE", std::string("Caveat " + h.text),
                     std::string("Claude " + h.text), test::march1}));
            board.upsert(test::cardOf(
                test::linkCapture("https://harbour.example/next", "harbourmaster " + h.text, test::march1 + 60, page),
                Lane::links, 2));
        }
    }
};

TEST_F(HostileTextTest, TerminalJsonAndFilesStayCompleteAndOneLinePerField) {
    std::map<std::string, std::size_t> baseline; // each terminal output's line count for the plain title
    for (const Hostile& h : hostileTexts) {
        SCOPED_TRACE(h.name);
        test::AppHome home;
        fill(home, h);

        // The terminal: nothing that drives it, nothing swallowed, one line per field.
        const std::vector<std::vector<std::string>> terminal = {
            {"search", "harbourmaster"}, {"brief", "harbourmaster"}, {"screen", "list"},
            {"board", "list"},           {"board", "export"},
        };
        for (const auto& args : terminal) {
            if (!h.wellFormed && args[0] == "board") {
                continue;
            }
            std::string command = Text::join(args, " ");
            SCOPED_TRACE(command);
            auto r = home.brell(args);
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(unsafe(r.out), "") << r.out;
            EXPECT_NE(r.out.find("ZZEND"), std::string::npos) << "the text after the hostile part is gone:\n" << r.out;
            EXPECT_FALSE(anyLineStartsWith(r.out, "#99")) << r.out;
            if (args[0] == "search" || args[0] == "brief") {
                EXPECT_NE(r.out.find("ZZTEXT"), std::string::npos) << r.out;
            }
            if (command == "board export") {
                continue; // its quote is a block quote of as many lines as the quote holds
            }
            if (std::string(h.name) == "plain") {
                baseline[command] = lineCount(r.out);
            } else {
                EXPECT_EQ(lineCount(r.out), baseline[command]) << r.out;
            }
        }

        // --json: complete, parseable, every control escaped, the text given back exactly.
        const std::vector<std::vector<std::string>> json = {
            {"search", "harbourmaster", "--json"}, {"screen", "list", "--json"}, {"board", "list", "--json"}};
        for (const auto& args : json) {
            if (!h.wellFormed && args[0] == "board") {
                continue;
            }
            SCOPED_TRACE(Text::join(args, " "));
            auto r = home.brell(args);
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(unsafe(r.out), "") << r.out;
            auto parsed = JsonText::parse(r.out);
            ASSERT_TRUE(parsed) << r.out;
            EXPECT_NE(parsed->dump().find(Json(Text::sanitizeUTF8(h.text) + " ZZEND").dump()), std::string::npos)
                << "the stored text, exactly: " << r.out;
        }

        // --out: a file is not a terminal; it holds the whole text itself.
        std::string brief = home.file("brief.md");
        auto r = home.brell({"brief", "harbourmaster", "--out", brief});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        std::string written = FileSystem::read(brief).value_or("");
        EXPECT_TRUE(Text::isValidUTF8(written));
        EXPECT_NE(written.find(misdecodedQuote + " the tide turns"), std::string::npos) << written;
        EXPECT_NE(written.find("ZZTEXT"), std::string::npos) << written;
        EXPECT_NE(written.find("ZZEND"), std::string::npos) << written;
        if (h.wellFormed) {
            std::string exported = home.file("export.md");
            r = home.brell({"board", "export", "--out", exported});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            written = FileSystem::read(exported).value_or("");
            EXPECT_NE(written.find("ZZNOTE"), std::string::npos) << written;
            EXPECT_TRUE(written.ends_with(" ZZEND](https://harbour.example/tides)\n")) << written;
            EXPECT_FALSE(anyLineStartsWith(written, "#99")) << written;
            // A one-line field never starts a Markdown line of its own.
            for (const std::string& line : Text::split(written, '\n')) {
                EXPECT_FALSE(line.starts_with("===") ||
                             (line.starts_with("- ") && line.find("harbour") == std::string::npos))
                    << line;
            }
        }
    }
}

TEST_F(HostileTextTest, TheConnectorAnswersEveryRecordAsOneBlock) {
    for (const Hostile& h : hostileTexts) {
        SCOPED_TRACE(h.name);
        test::AppHome home;
        fill(home, h);
        for (const char* sw : {"memory", "screen"}) {
            ASSERT_EQ(home.brell({"share", sw, "on"}).exitStatus, 0);
        }
        ASSERT_EQ(home.brell({"share", "on"}).exitStatus, 0);
        std::string input;
        int id = 0;
        const std::vector<std::pair<std::string, OrderedJson>> calls = {
            {"get_brell_activity", OrderedJson::object()},
            {"get_brell_context", {{"topic", "harbourmaster tide"}}},
            {"search_brell", {{"query", "harbourmaster"}}},
            {"find_brell_moment", {{"question", "harbourmaster quote"}}},
            {"get_brell_item", {{"id", test::sampleID(1).text()}}},
        };
        for (const auto& [tool, arguments] : calls) {
            input += OrderedJson{{"jsonrpc", "2.0"},
                                 {"id", ++id},
                                 {"method", "tools/call"},
                                 {"params", {{"name", tool}, {"arguments", arguments}}}}
                         .dump() +
                     "\n";
        }
        auto r = home.brell({"--mcp"}, input);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        auto replies = Text::split(r.out, '\n');
        ASSERT_EQ(replies.size(), calls.size() + 1) << r.out;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::string& tool = calls[i].first;
            SCOPED_TRACE(tool);
            auto reply = JsonText::parse(replies[i]);
            ASSERT_TRUE(reply && reply->contains("result")) << replies[i];
            const Json& result = (*reply)["result"];
            std::string text = result["content"][0]["text"];
            bool boardTool = tool == "search_brell" || tool == "get_brell_item" || tool == "find_brell_moment";
            if (boardTool && !h.wellFormed) {
                continue; // no board in this case
            }
            EXPECT_FALSE(result["isError"].get<bool>()) << text;
            EXPECT_EQ(unsafe(text), "") << text;
            EXPECT_FALSE(anyLineStartsWith(text, "#99")) << text;
            EXPECT_EQ(text.find("Salary"), std::string::npos) << "a mail window's group reached an assistant";
            EXPECT_EQ(text.find("salary"), std::string::npos) << "a mail window reached an assistant";
            if (tool == "get_brell_activity") {
                EXPECT_NE(text.find("Harbour (1)"), std::string::npos) << text;
                std::size_t headers = 0;
                for (const std::string& line : Text::split(text, '\n')) {
                    headers += line.starts_with("[On screen") ? 1 : 0;
                }
                EXPECT_EQ(headers, 1u) << text;
            }
            if (tool == "get_brell_item") {
                EXPECT_EQ(text.find("\n[evidence]"), text.rfind("\n[evidence]")) << text;
                EXPECT_NE(text.find("ZZNOTE"), std::string::npos) << text;
            }
        }
        // The log holds one line per answered call.
        auto log = home.brell({"share", "log", "--json"});
        ASSERT_EQ(log.exitStatus, 0) << log.err;
        auto entries = JsonText::parse(log.out);
        ASSERT_TRUE(entries && entries->is_array()) << log.out;
        EXPECT_EQ(entries->size(), calls.size() - (h.wellFormed ? 0 : 1)) << log.out;
    }
}

TEST_F(HostileTextTest, TypedWordsThatAreNotUTF8StillGetTheBriefAndOneSentence) {
    test::LoopbackHTTPServer server;
    server.reply({500, "{}"});
    test::AppHome home;
    fill(home, hostileTexts[0]);
    const std::map<std::string, std::string> env = {{"BRELL_SETTINGS", home.file("settings.json")},
                                                    {"BRELL_MOCK_AI", ""},
                                                    {"ANTHROPIC_BASE_URL", server.baseURL()},
                                                    {"ANTHROPIC_API_KEY", "sk-ant-test"}};
    ASSERT_EQ(home.brell({"ai", "use", "anthropic"}, "", env).exitStatus, 0);
    const std::string odd = "tide\xff\xc3";
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"brief", "harbourmaster", odd, "--ai"}},
        {{"ask", "harbourmaster", odd, "--ai"}},
        {{"moments", "harbourmaster", odd, "--ai"}},
        {{"explain", "--model", "m\xff", "--text", "a passage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::size_t before = server.requests().size();
        auto r = home.brell(c.args, "", env);
        EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
        EXPECT_EQ(unsafe(r.err), "") << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_GT(server.requests().size(), before) << "the request went out, its words cleaned";
        if (c.args[0] == "brief") {
            EXPECT_NE(r.out.find("ZZTEXT"), std::string::npos) << "the brief without AI is still given:\n" << r.out;
        }
    }
    for (const auto& request : server.requests()) {
        EXPECT_TRUE(Text::isValidUTF8(request.body));
    }
}

TEST_F(HostileTextTest, ExplainJsonEscapesWhatTheModelWrote) {
    test::LoopbackHTTPServer server;
    const std::string wrote = "It means \u009B\", \"explanation\": \"forged and \u009D"
                              "closing " +
                              misdecodedQuote + " words\x1b]0;t\x07 end.";
    server.reply(
        {200, Json{{"content", Json::array({{{"type", "text"},
                                             {"text", Json{{"explanation", wrote}, {"caveat", nullptr}}.dump()}}})}}
                  .dump()});
    test::AppHome home;
    const std::map<std::string, std::string> env = {{"BRELL_SETTINGS", home.file("settings.json")},
                                                    {"BRELL_MOCK_AI", ""},
                                                    {"ANTHROPIC_BASE_URL", server.baseURL()},
                                                    {"ANTHROPIC_API_KEY", "sk-ant-test"}};
    ASSERT_EQ(home.brell({"ai", "use", "anthropic"}, "", env).exitStatus, 0);
    auto r = home.brell({"explain", "--json", "--text", "a passage"}, "", env);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(unsafe(r.out), "") << r.out;
    EXPECT_EQ(lineCount(r.out), 1u) << r.out;
    auto parsed = JsonText::parse(r.out);
    ASSERT_TRUE(parsed) << r.out;
    EXPECT_EQ((*parsed)["explanation"], wrote);
    EXPECT_TRUE(parsed->contains("providerLabel")) << r.out;
}

TEST_F(HostileTextTest, HelpSearchListsMatchesInListOrder) {
    test::AppHome home;
    auto all = home.brell({"help"});
    auto found = home.brell({"help", "shortcut"});
    ASSERT_EQ(found.exitStatus, 0) << found.err;
    // Each entry's title is on a line of its own in both; the matches keep the full list's order.
    std::vector<std::size_t> positions;
    for (const char* title : {"Saving a selection", "The shortcut does nothing.", "Move around with the keyboard."}) {
        ASSERT_NE(found.out.find(title), std::string::npos) << found.out;
        positions.push_back(found.out.find(title));
        EXPECT_NE(all.out.find(title), std::string::npos);
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << found.out;
}

} // namespace
} // namespace brell
