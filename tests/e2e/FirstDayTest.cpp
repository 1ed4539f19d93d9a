// The command line as a new user meets it on the first day: what each switch says it
// did, the words a mistyped command gets, one id rule for cards, one record for a
// passage in every --json answer, and the commands that show a switch when given no
// value. Each test checks what the program does (files, the memory's state, exit
// statuses), and the wording only where the wording is the behaviour.
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

using test::companionOrigin;

class FirstDayTest : public ::testing::Test {
protected:
    test::AppHome home;

    test::ProcessResult brell(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {},
                              std::string input = "") {
        return home.brell(std::move(args), std::move(input), extra);
    }

    std::string ok(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
        auto r = brell(args, extra);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }

    Json json(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
        std::string out = ok(std::move(args), extra);
        auto parsed = JsonText::parse(out);
        EXPECT_TRUE(parsed.has_value()) << out;
        return parsed.value_or(Json());
    }

    Json memoryState() { return json({"memory", "status", "--json"}); }

    void companionSaysHello() {
        test::ProcessOptions options;
        options.args = {companionOrigin};
        options.input = test::frame(R"({"version":1,"type":"hello","requestId":"r1"})");
        options.setEnv = home.env();
        auto r = test::run(test::binary("brell-memory-host"), options);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }

    // A memory holding the demo lecture under "Storm surges".
    void importLecture() {
        auto r = brell({"import", "transcript", std::string(BRELL_TEST_DATA) + "/../../demo/lecture.vtt", "--video",
                        "https://www.youtube.com/watch?v=floodDemo01", "--title", "Storm surges"});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }

    // The id in "Saved <id> to <lane>.".
    std::string saveQuote(const std::string& text) {
        std::string out = ok({"board", "add-quote", "--text", text, "--url", "https://example.org/reef"});
        std::smatch match;
        EXPECT_TRUE(std::regex_match(out, match, std::regex("Saved ([0-9A-F-]{36}) to [A-Za-z]+\\.\n"))) << out;
        return match.size() > 1 ? match[1].str() : "";
    }

    Json card(const std::string& id) { return json({"board", "show", id, "--json"}); }
};

// Item 1: every switch says what memory keeps now, and the line about YouTube follows
// the switch, not the wording of the command that ran.
TEST_F(FirstDayTest, EverySwitchSaysWhatIsOnAndOff) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool youtube;
        std::string first; // the line about the memory itself
    } cases[] = {
        {"memory on leaves YouTube off", {"memory", "on"}, false, "Memory is on."},
        {"YouTube on", {"memory", "youtube", "on"}, true, "Memory is on."},
        {"pause", {"memory", "pause"}, true, "Memory is paused"},
        {"resume", {"memory", "resume"}, true, "Memory is on."},
        {"YouTube off", {"memory", "youtube", "off"}, false, "Memory is on."},
        {"memory off", {"memory", "off"}, false, "Memory is off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = ok(c.args);
        EXPECT_EQ(out.rfind(c.first, 0), 0u) << out;
        EXPECT_EQ(memoryState()["youtube"], c.youtube);
        const std::string youtubeLine =
            c.youtube ? "YouTube: on\n" : "YouTube: off \u2014 turn on with: brell memory youtube on\n";
        EXPECT_NE(out.find(youtubeLine), std::string::npos) << out;
    }

    // The first switch a new user makes, as the README shows it.
    auto fresh = test::AppHome();
    auto on = fresh.brell({"memory", "on"});
    EXPECT_EQ(on.out.substr(0, on.out.find('\n') + 1),
              "Memory is on. YouTube: off \u2014 turn on with: brell memory youtube on\n");
}

// Item 1: brell setup names the YouTube switch under the memory step, and follows it.
TEST_F(FirstDayTest, SetupSaysWhetherYouTubeIsRememberedUnderTheMemoryStep) {
    ok({"memory", "on"});
    std::string out = ok({"setup"});
    auto step = out.find("2. Choose what memory keeps");
    auto youtube = out.find("YouTube: off \u2014 turn on with: brell memory youtube on");
    ASSERT_NE(step, std::string::npos) << out;
    ASSERT_NE(youtube, std::string::npos) << out;
    EXPECT_LT(step, youtube);
    EXPECT_LT(youtube, out.find("3. "));

    ok({"memory", "youtube", "on"});
    out = ok({"setup"});
    EXPECT_NE(out.find("YouTube: on\n"), std::string::npos) << out;
    Json j = json({"setup", "--json"});
    EXPECT_EQ(j["memory"]["youtube"], true);
}

// Item 3: a companion that never spoke is not a lost connection; one that spoke is active.
TEST_F(FirstDayTest, StatusToldApartNeverConnectedFromLost) {
    ok({"memory", "on"});
    std::string status = ok({"memory", "status"});
    EXPECT_EQ(status.rfind("Memory: never connected \u2014 install the extension: brell install\n", 0), 0u) << status;
    EXPECT_EQ(memoryState()["status"], "Connection Lost"); // the raw value scripts read stays

    companionSaysHello();
    EXPECT_EQ(ok({"memory", "status"}).rfind("Memory: Active\n", 0), 0u);
    EXPECT_EQ(memoryState()["status"], "Active");
}

// Item 7: a mistyped command is named with the nearest command, exit 2, nothing run.
TEST_F(FirstDayTest, MistypedCommandsGetTheNearestCommand) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string suggestion; // empty: no command is near
    } cases[] = {
        {"swapped letters", {"serach", "coral"}, "search"},
        {"a letter missing", {"moment", "coral"}, "moments"},
        {"a subcommand", {"memory", "stauts"}, "status"},
        {"a board verb", {"board", "lsit"}, "list"},
        {"nothing near", {"xylophone"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        const std::string& word =
            c.args.size() == 2 && c.args[0] != "serach" && c.args[0] != "moment" ? c.args[1] : c.args[0];
        EXPECT_NE(r.err.find("\u201c" + word + "\u201d"), std::string::npos) << r.err;
        if (c.suggestion.empty()) {
            EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("did you mean " + c.suggestion + "?"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1); // one line
    }
    EXPECT_FALSE(FileSystem::exists(home.memoryPath())); // nothing ran

    auto bare = brell({});
    EXPECT_EQ(bare.exitStatus, 2);
    EXPECT_NE(bare.out.find("new here? brell setup"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("search"), std::string::npos);

    // A real command after a word that only looks like one still runs: the search finds
    // nothing in an empty memory and says so, as grep does, with status 1.
    auto searched = brell({"search", "serach"});
    EXPECT_EQ(searched.exitStatus, 1);
    EXPECT_EQ(searched.err.rfind("brell: nothing in your memory matches \u201cserach\u201d", 0), 0u) << searched.err;
}

// Item 14: a switch without a value shows where it stands and changes nothing.
TEST_F(FirstDayTest, SwitchesWithoutAValueShowTheirState) {
    ok({"memory", "on"});
    ok({"insights", "proactive", "off"});
    const Json before = memoryState();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"YouTube", {"memory", "youtube"}, "YouTube: off"},
        {"proactive suggestions", {"insights", "proactive"}, "Proactive suggestions: off."},
        {"AI for suggestions", {"insights", "allow-ai"}, "Suggestions will not ask an AI provider."},
        {"a sharing switch", {"share", "visuals"}, "is off."},
        {"a lane", {"share", "lane", "notes"}, "The Notes lane is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    EXPECT_EQ(memoryState(), before); // the epoch too: nothing was switched
    EXPECT_FALSE(FileSystem::exists(home.file("assistant-access.json")));
    EXPECT_EQ(brell({"memory", "youtube", "maybe"}).exitStatus, 2);
}

// Item 2: allow-ai governs suggestions only; --ai is the user's own request.
TEST_F(FirstDayTest, AllowAIOffStillLetsTheUserAskWithAI) {
    importLecture();
    std::string off = ok({"insights", "allow-ai", "off"});
    EXPECT_EQ(off.rfind("Suggestions will not ask an AI provider.\n", 0), 0u) << off;
    EXPECT_NE(off.find("--ai"), std::string::npos);
    EXPECT_EQ(memoryState()["providerConsent"], false);
    auto asked = brell({"ask", "--ai", "--json", "Thames Barrier"}, {{"BRELL_MOCK_AI", "1"}});
    ASSERT_EQ(asked.exitStatus, 0) << asked.err;
    EXPECT_GE(Json::parse(asked.out)["ai"]["moments"].size(), 1u);
    ok({"insights", "allow-ai", "on"});
    EXPECT_EQ(memoryState()["providerConsent"], true);
}

// Item 8: one rule for card ids: any unique start of at least 8 characters, any case.
TEST_F(FirstDayTest, CardIdsByAnyUniquePrefixInAnyCase) {
    // Two cards whose ids share their first 8 characters, and one that does not.
    FileSystem::writeAtomically(home.boardPath(),
                                R"({"version":1,"cards":[)"
                                R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","lane":"evidence",)"
                                R"("updatedAt":"2026-01-01T00:00:00.000Z","capture":{)"
                                R"("id":"CCCCCCCC-0000-4000-8000-000000000001","version":1,)"
                                R"("kind":"quote","text":"one","capturedAt":"2026-01-01T00:00:00.000Z",)"
                                R"("source":{"title":"t","appName":"a","redacted":false}}},)"
                                R"({"id":"AAAAAAAA-0000-4000-8000-000000000002","lane":"evidence",)"
                                R"("updatedAt":"2026-01-01T00:00:00.000Z","capture":{)"
                                R"("id":"CCCCCCCC-0000-4000-8000-000000000002","version":1,)"
                                R"("kind":"quote","text":"two","capturedAt":"2026-01-01T00:00:00.000Z",)"
                                R"("source":{"title":"t","appName":"a","redacted":false}}}]})");
    ASSERT_EQ(brell({"board", "list"}).exitStatus, 0);
    const std::string other = saveQuote("three");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::string lane; // of `other` afterwards, when the command names it
    } cases[] = {
        {"8 characters, lower case", {"board", "move", lower(other).substr(0, 8), "notes"}, 0, "notes"},
        {"the whole id, lower case", {"board", "move", lower(other), "evidence"}, 0, "evidence"},
        {"7 characters", {"board", "move", other.substr(0, 7), "notes"}, 1, "evidence"},
        {"a start two cards share", {"board", "move", "aaaaaaaa", "notes"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, c.exit) << r.err;
        if (!c.lane.empty()) {
            EXPECT_EQ(card(other)["lane"], c.lane);
        }
    }
    EXPECT_EQ(brell({"board", "show", "aaaaaaaa-0000-4000-8000-000000000002"}).exitStatus, 0);
    EXPECT_EQ(brell({"board", "remove", "AAAAAAAA-0000"}).exitStatus, 1);
    EXPECT_EQ(brell({"board", "remove", "aaaaaaaa-0000-4000-8000-000000000001"}).exitStatus, 0);
    EXPECT_EQ(brell({"board", "move", "aaaaaaaa", "notes"}).exitStatus, 0); // unique now
}

// Item 4: a note, a private mark and an explanation kept on the card itself.
TEST_F(FirstDayTest, NotesPrivateCardsAndSavedExplanations) {
    const std::string id = saveQuote("Coral reefs recover when parrotfish graze the algae.");
    const std::string prefix = lower(id).substr(0, 8);

    ok({"board", "note", prefix, "Check the 2019 survey."});
    Json c = card(id);
    EXPECT_EQ(c["note"]["mode"], "manual");
    EXPECT_EQ(c["note"]["explanation"], "Check the 2019 survey.");
    EXPECT_NE(c["updatedAt"], c["capture"]["capturedAt"]);

    ok({"board", "private", prefix});
    EXPECT_EQ(card(id)["hiddenFromAssistants"], true);
    ok({"board", "private", prefix, "--off"});
    EXPECT_EQ(card(id)["hiddenFromAssistants"], false);

    std::string shown = ok({"board", "show", prefix});
    EXPECT_NE(shown.find(id), std::string::npos);
    EXPECT_NE(shown.find("parrotfish"), std::string::npos);
    EXPECT_NE(shown.find("Check the 2019 survey."), std::string::npos);

    // The note is the user's: --save replaces it only with --force.
    auto kept = brell({"explain", "--card", prefix, "--save", "--provider", "anthropic"}, {{"BRELL_MOCK_AI", "1"}});
    EXPECT_EQ(kept.exitStatus, 1);
    EXPECT_NE(kept.err.find("add --force to replace your note"), std::string::npos) << kept.err;
    EXPECT_EQ(card(id)["note"]["explanation"], "Check the 2019 survey.");
    auto explained =
        brell({"explain", "--card", prefix, "--save", "--force", "--provider", "anthropic"}, {{"BRELL_MOCK_AI", "1"}});
    ASSERT_EQ(explained.exitStatus, 0) << explained.err;
    c = card(id);
    EXPECT_EQ(c["note"]["mode"], "ai");
    EXPECT_FALSE(c["note"]["explanation"].get<std::string>().empty());
    EXPECT_TRUE(c["note"].contains("provider"));
    EXPECT_NE(card(id)["note"]["explanation"], "Check the 2019 survey.");
    EXPECT_EQ(c["hiddenFromAssistants"], false); // the rest of the card is kept

    ok({"board", "note", prefix, "  "});
    EXPECT_FALSE(card(id).contains("note"));

    // --save keeps a note only on a card.
    EXPECT_EQ(brell({"explain", "--text", "a passage", "--save"}, {{"BRELL_MOCK_AI", "1"}}).exitStatus, 2);
    EXPECT_EQ(brell({"board", "note", "00000000", "x"}).exitStatus, 1);
}

// Item 11: board search finds cards holding every word, in any order and any field.
TEST_F(FirstDayTest, BoardSearchMatchesAllWordsInAnyOrder) {
    const std::string reef = saveQuote("PARROTFISH graze the reef and keep the algae down.");
    const std::string cover = saveQuote("Algae cover rose after the storm.");
    ok({"board", "note", reef, "coral cover survey"});
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::set<std::string> found;
    } cases[] = {
        {"words in another order, one in the note", {"cover", "PARROTFISH"}, {reef}},
        {"one argument holding two words", {"cover algae"}, {reef, cover}},
        {"one word in both", {"algae"}, {reef, cover}},
        {"a word no card holds", {"parrotfish", "zebra"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"board", "search", "--json"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        std::set<std::string> found;
        for (const auto& each : json(args)) {
            found.insert(each["id"].get<std::string>());
        }
        EXPECT_EQ(found, c.found);
    }
}

// Item 9: search, moments and ask give a passage the same record; doctor, setup, board
// search and install --check answer --json with JSON.
TEST_F(FirstDayTest, OnePassageRecordInEveryJsonAnswer) {
    importLecture();
    auto keysOf = [](const Json& record) {
        std::set<std::string> keys;
        for (const auto& [key, value] : record.items()) {
            keys.insert(key);
        }
        return keys;
    };
    Json search = json({"search", "--json", "Thames", "Barrier"});
    ASSERT_GE(search.size(), 1u);
    const std::set<std::string> passage = keysOf(search[0]);
    for (const char* key : {"chunkID", "sourceID", "sourceTitle", "openURL", "cueMs", "excerpt", "place"}) {
        EXPECT_TRUE(passage.contains(key)) << key;
    }

    Json moments = json({"moments", "--json", "Thames", "Barrier"});
    ASSERT_GE(moments.size(), 1u);
    std::set<std::string> momentKeys = keysOf(moments[0]);
    EXPECT_TRUE(std::includes(momentKeys.begin(), momentKeys.end(), passage.begin(), passage.end()));
    EXPECT_TRUE(momentKeys.contains("exposure") && momentKeys.contains("exposureLabel"));
    EXPECT_EQ(moments[0]["cueMs"], 27000);
    EXPECT_EQ(moments[0]["openURL"], "https://www.youtube.com/watch?v=floodDemo01&t=27s#brell-at=27");

    Json asked = json({"ask", "--json", "Thames", "Barrier"});
    ASSERT_GE(asked["matches"].size(), 1u);
    std::set<std::string> askKeys = keysOf(asked["matches"][0]);
    EXPECT_TRUE(std::includes(askKeys.begin(), askKeys.end(), passage.begin(), passage.end()));
    EXPECT_EQ(asked["matches"][0]["sourceTitle"], "Storm surges");

    Json withAI = json({"moments", "--ai", "--json", "Thames", "Barrier"}, {{"BRELL_MOCK_AI", "1"}});
    ASSERT_GE(withAI["moments"].size(), 1u);
    std::set<std::string> aiKeys = keysOf(withAI["moments"][0]);
    EXPECT_TRUE(std::includes(aiKeys.begin(), aiKeys.end(), passage.begin(), passage.end()));
    EXPECT_TRUE(withAI["moments"][0]["cueMs"].is_number());

    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"doctor", "--json"}, {"setup", "--json"}, {"board", "search", "--json", "x"}}) {
        SCOPED_TRACE(args[0]);
        auto r = brell(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(JsonText::parse(r.out).has_value()) << r.out;
    }
    EXPECT_EQ(json({"doctor", "--json"})["memory"]["sources"], 1);
    auto check = brell({"install", "--check", "--json"});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_TRUE(JsonText::parse(check.out).value_or(Json()).is_array()) << check.out;
    EXPECT_EQ(brell({"install", "--json"}).exitStatus, 2);
}

// Item 12: a placeholder title can be changed, and search then finds the new one.
TEST_F(FirstDayTest, SourcesCanBeRenamedAndCommentsTitled) {
    FileSystem::writeAtomically(home.file("comments.json"), R"([{"id":"c1","text":"Spring tides at 3:10."}])");
    auto r = brell({"import", "comments", home.file("comments.json"), "--video",
                    "https://www.youtube.com/watch?v=tidesDemo01", "--title", "Tides explained"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    importLecture();
    Json sources = json({"sources", "--json"});
    ASSERT_EQ(sources.size(), 2u);
    std::map<std::string, int64_t> byTitle;
    for (const auto& s : sources) {
        byTitle[s["title"].get<std::string>()] = s["id"].get<int64_t>();
    }
    ASSERT_TRUE(byTitle.contains("Tides explained"));
    const std::string id = std::to_string(byTitle["Storm surges"]);

    ok({"sources", "rename", id, "Thames flood defences"});
    bool renamed = false;
    for (const auto& s : json({"sources", "--json"})) {
        renamed = renamed || (std::to_string(s["id"].get<int64_t>()) == id && s["title"] == "Thames flood defences");
    }
    EXPECT_TRUE(renamed);
    Json hits = json({"search", "--json", "Barrier"});
    ASSERT_GE(hits.size(), 1u);
    EXPECT_EQ(hits[0]["sourceTitle"], "Thames flood defences");

    EXPECT_EQ(brell({"sources", "rename", "999", "x"}).exitStatus, 1);
    EXPECT_EQ(brell({"sources", "rename", id, "   "}).exitStatus, 1);
}

// Item 6: a provider or assistant spelled either way is the same one.
TEST_F(FirstDayTest, BothSpellingsOfAProvider) {
    for (const char* spelling : {"claude-code", "claudeCode", "claude_code"}) {
        SCOPED_TRACE(spelling);
        auto use = brell({"ai", "use", spelling});
        EXPECT_EQ(use.exitStatus, 0) << use.err;
        EXPECT_EQ(json({"ai", "status", "--json"})["choice"], "claudeCode");
        auto connect = brell({"connect", spelling, "--print"});
        EXPECT_EQ(connect.exitStatus, 0) << connect.err;
        EXPECT_EQ(connect.out, ok({"connect", "claude-code", "--print"}));
    }
    for (const char* wrong : {"claude-coder", "ClaudeCode"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(brell({"ai", "use", wrong}).exitStatus, 2);
    }
}

// Item 10: dates for people have one form; --json keeps ISO 8601.
TEST_F(FirstDayTest, DatesForPeopleHaveOneForm) {
    importLecture();
    const std::regex people("\\d{1,2} [A-Z][a-z]{2} \\d{4}, \\d{2}:\\d{2}");
    const std::regex iso("\\d{4}-\\d{2}-\\d{2}T");
    std::string listed = ok({"sources"});
    EXPECT_TRUE(std::regex_search(listed, people)) << listed;
    EXPECT_FALSE(std::regex_search(listed, iso)) << listed;
    EXPECT_TRUE(std::regex_search(json({"sources", "--json"})[0]["lastSeen"].get<std::string>(), iso));
}

// Item 5: a sentence written for the desktop application is followed, on the terminal,
// by the command that does it here; what --json hands a script stays the sentence itself.
TEST_F(FirstDayTest, DesktopWordsGetTheCommandHere) {
    const std::string sentence = "Add an API key in Settings \u2192 AI, or choose another provider.";
    const std::map<std::string, std::string> noKey = {{"OPENAI_API_KEY", ""}, {"BRELL_MOCK_AI", ""}};
    auto r = brell({"explain", "--provider", "openai", "--text", "a passage"}, noKey);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err.rfind("brell: " + sentence + " Here: export ANTHROPIC_API_KEY=", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("brell ai use PROVIDER"), std::string::npos) << r.err;

    importLecture();
    ok({"ai", "use", "openai"});
    r = brell({"ask", "--ai", "--json", "Thames", "Barrier"}, noKey);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(Json::parse(r.out)["ai"]["error"], sentence);

    struct Case {
        std::vector<std::string> query;
        std::string command;
    } cases[] = {
        {{"help", "pause", "memory"}, "Here: brell memory pause\n"},
        {{"help", "moved"}, "Here: brell repair\n"},
        {{"help", "keep", "away"}, "Here: brell board private ID\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_NE(ok(c.query).find(c.command), std::string::npos);
    }
    EXPECT_EQ(ok({"help", "--markdown"}).find("Here: "), std::string::npos);
}

// Item 13: uninstall takes away all it placed (manifests, the folders they alone
// filled, the extension and its folder, the assistant skill) and leaves the data.
TEST_F(FirstDayTest, UninstallRemovesWhatWasPlacedAndSaysWhatIsLeft) {
    FileSystem::makeFolders(home.file("config/google-chrome")); // Chrome is there
    ASSERT_EQ(brell({"install"}).exitStatus, 0);
    auto connected = brell({"connect", "claude-code"});
    ASSERT_EQ(connected.exitStatus, 0) << connected.err;
    const std::string skill = home.file(".claude/skills/brell/SKILL.md");
    ASSERT_TRUE(FileSystem::exists(skill)) << connected.out;
    // A skill of another name beside ours stays.
    FileSystem::writeAtomically(home.file(".claude/skills/other/SKILL.md"), "mine");
    ok({"memory", "on"});
    const std::string chromeFolder = home.file("config/google-chrome/NativeMessagingHosts");
    const std::string companion = home.file("data/BRELL/Companion");
    ASSERT_TRUE(FileSystem::isFolder(chromeFolder));
    ASSERT_TRUE(FileSystem::isFolder(companion));

    std::string out = ok({"uninstall"});
    for (const std::string& gone : {skill, home.file(".claude/skills/brell"), chromeFolder,
                                    home.file("config/chromium/NativeMessagingHosts"), companion}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(FileSystem::exists(gone));
    }
    EXPECT_TRUE(FileSystem::exists(home.file(".claude/skills/other/SKILL.md")));
    EXPECT_TRUE(FileSystem::exists(home.memoryPath()));
    EXPECT_NE(out.find(home.memoryPath()), std::string::npos) << out;
    EXPECT_NE(out.find("chrome://extensions"), std::string::npos) << out;

    // A browser folder holding anything else stays.
    FileSystem::writeAtomically(chromeFolder + "/other.json", "{}");
    ok({"uninstall"});
    EXPECT_TRUE(FileSystem::exists(chromeFolder + "/other.json"));
}

} // namespace
} // namespace brell
