// Several brell processes and a running `brell web` changing the board, the sharing
// switches and the settings at the same moment, round after round: quotes added (one of
// them from standard input), notes written, cards moved, made private and removed,
// switches turned on and off, the AI choice changed. Every process and every request
// targets something of its own, so the end is known exactly: every change that said it
// was saved is there, and nothing else changed.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "BrellCore/board/BoardJson.h"
#include "BrellCore/board/CaptureBuilder.h"
#include "BrellCore/board/CardStore.h"
#include "BrellCore/connector/AssistantAccess.h"
#include "brell/web/WebPage.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

// The rounds of the race; each starts every writer at once.
constexpr int rounds = 4;

// What one round changes, by kind. Each note, move, private and removal has a card of
// its own among the seeded ones.
constexpr int quotesByCommand = 5; // and one more from standard input
constexpr int quotesByPage = 2;
// The words each page quote selects in the passage.
const std::vector<std::string> pageSelections = {"storm surge rides", "the highest water"};
constexpr int notesByCommand = 3;
constexpr int notesByPage = 1;
constexpr int movesByCommand = 3;
constexpr int movesByPage = 1;
constexpr int removalsByCommand = 2;
constexpr int removalsByPage = 1;
constexpr int privates = 1;
constexpr int cardsPerRound =
    notesByCommand + notesByPage + movesByCommand + movesByPage + removalsByCommand + removalsByPage + privates;

// A writer: a command line run as its own process, or a request to the page.
struct Writer {
    std::string name;
    std::vector<std::string> args; // a process: brell with these
    std::string input;             // its standard input
    std::string path, body;        // a request: POST path with body
    std::regex success;            // what it prints (the page's "message") when it saved
};

class SharedFilesRaceTest : public ::testing::Test {
protected:
    test::AppHome home;

    // Imports a short lecture and returns the id of a passage holding `word`.
    std::string rememberPassage(const std::string& word) {
        FileSystem::writeAtomically(home.file("lecture.vtt"),
                                    "WEBVTT\n\n00:00.000 --> 00:06.000\nA storm surge rides on the spring tide - "
                                    "the highest water of the month.\n");
        auto imported = home.brell({"import", "transcript", home.file("lecture.vtt"), "--video",
                                    "https://www.youtube.com/watch?v=raceDemo001", "--title", "Tides"});
        EXPECT_EQ(imported.exitStatus, 0) << imported.err;
        auto found = home.brell({"search", "--json", word});
        auto hits = Json::parse(found.out.empty() ? "[]" : found.out);
        EXPECT_FALSE(hits.empty()) << found.out << found.err;
        return hits.empty() ? "0" : std::to_string(hits[0]["chunkID"].get<int64_t>());
    }

    std::vector<Card> seed(int count) {
        std::vector<Card> cards;
        const Date now = 1760000000;
        for (int i = 0; i < count; ++i) {
            SourceRef source{"Seed page", "https://seed.example.org/" + std::to_string(i), "brell", std::nullopt,
                             false};
            auto built = CaptureBuilder::build("Seeded quote " + std::to_string(i), source, now);
            cards.emplace_back(*built.capture, Lane::evidence, std::nullopt, UUID::random(), now, std::nullopt);
        }
        CardStore store(home.boardPath());
        store.load();
        store.change([&cards](std::vector<Card>& list) {
            list = cards;
            return true;
        });
        return store.cards();
    }
};

TEST_F(SharedFilesRaceTest, EveryChangeThatSaidItWasSavedIsThereAndNothingElseChanged) {
    const std::vector<Card> seeded = seed(rounds * cardsPerRound);
    FileSystem::writeAtomically(home.file("data/BRELL/settings.json"), R"({"raceKeep": "stays"})");
    // The page saves a quote from a remembered passage: the words it selected in it.
    const std::string passage = rememberPassage("storm");
    test::WebPage page(home);
    ASSERT_NE(page.port, 0);

    // What the end must hold, beside the seeded cards nobody touched.
    std::map<std::string, std::string> quoteOf;               // a saved id, its text
    std::map<std::string, std::string> noteOf;                // a seeded id, its note
    std::set<std::string> moved, hidden, removed;             // seeded ids
    AssistantAccess access = AssistantAccess::defaultValue(); // the switches after the last round
    std::string provider;                                     // the AI choice after it
    const std::vector<std::string> providers = {"claudeCode", "anthropic", "openai", "off"};
    int failures = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Writer> writers;
        const std::string r = std::to_string(round);
        auto quoteText = [&r](const std::string& by, int i) {
            return "Round " + r + " " + by + " quote " + std::to_string(i);
        };
        const std::regex saved("Saved ([0-9A-F-]{36}) to (Evidence|Notes)\\.\n?");
        for (int i = 0; i < quotesByCommand; ++i) {
            writers.push_back({"add-quote",
                               {"board", "add-quote", "--text", quoteText("command", i), "--url",
                                "https://race.example.org/" + r + "/" + std::to_string(i)},
                               "",
                               "",
                               "",
                               saved});
        }
        writers.push_back({"add-quote from standard input",
                           {"board", "add-quote", "--text", "-", "--url", "https://race.example.org/stdin/" + r},
                           quoteText("stdin", 0) + "\n",
                           "",
                           "",
                           saved});
        for (int i = 0; i < quotesByPage; ++i) {
            writers.push_back({"page quote",
                               {},
                               "",
                               "/api/board/quote",
                               Json{{"chunkID", std::stoll(passage)},
                                    {"selection", pageSelections[static_cast<std::size_t>(i)]},
                                    {"lane", "notes"}}
                                   .dump(),
                               saved});
        }
        std::size_t next = static_cast<std::size_t>(round * cardsPerRound);
        auto take = [&]() { return seeded[next++].id.text(); };
        for (int i = 0; i < notesByCommand + notesByPage; ++i) {
            std::string id = take();
            std::string note = "Round " + r + " note " + std::to_string(i);
            noteOf[id] = note;
            if (i < notesByCommand) {
                writers.push_back(
                    {"note", {"board", "note", id, note}, "", "", "", std::regex("Noted on " + id + "\\.\n?")});
            } else {
                writers.push_back({"page note",
                                   {},
                                   "",
                                   "/api/board/note",
                                   Json{{"id", id}, {"text", note}}.dump(),
                                   std::regex("Noted on " + id + "\\.\n?")});
            }
        }
        for (int i = 0; i < movesByCommand + movesByPage; ++i) {
            std::string id = take();
            moved.insert(id);
            // The first 8 characters are enough to name a card.
            if (i < movesByCommand) {
                writers.push_back({"move",
                                   {"board", "move", id.substr(0, 8), "notes"},
                                   "",
                                   "",
                                   "",
                                   std::regex("Moved " + id + " to Notes\\.\n?")});
            } else {
                writers.push_back({"page move",
                                   {},
                                   "",
                                   "/api/board/move",
                                   Json{{"id", id}, {"lane", "notes"}}.dump(),
                                   std::regex("Moved " + id + " to Notes\\.\n?")});
            }
        }
        for (int i = 0; i < removalsByCommand + removalsByPage; ++i) {
            std::string id = take();
            removed.insert(id);
            if (i < removalsByCommand) {
                writers.push_back(
                    {"remove", {"board", "remove", id}, "", "", "", std::regex("Removed " + id + "\\.\n?")});
            } else {
                writers.push_back({"page remove",
                                   {},
                                   "",
                                   "/api/board/delete",
                                   Json{{"id", id}}.dump(),
                                   std::regex("Removed " + id + "\\.\n?")});
            }
        }
        for (int i = 0; i < privates; ++i) {
            std::string id = take();
            hidden.insert(id);
            writers.push_back({"private", {"board", "private", id}, "", "", "", std::regex(id + " is private: .*\n?")});
        }
        // Each switch is changed by one writer per round, to a value that differs from
        // the last round's.
        auto value = [round](int k) { return (round + k) % 2 == 0; };
        auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
        access.enabled = value(0);
        writers.push_back({"share", {"share", onOff(access.enabled)}, "", "", "", std::regex("AI assistants .*\n?")});
        access.shareMemory = value(1);
        writers.push_back({"share memory",
                           {"share", "memory", onOff(access.shareMemory)},
                           "",
                           "",
                           "",
                           std::regex(".*Also share Memory.* is now " + onOff(access.shareMemory) + "\\..*\n?")});
        access.shareVisuals = value(2);
        writers.push_back({"share visuals",
                           {"share", "visuals", onOff(access.shareVisuals)},
                           "",
                           "",
                           "",
                           std::regex(".* is now " + onOff(access.shareVisuals) + "\\..*\n?")});
        access.shareBrells = value(3);
        writers.push_back({"page share brells",
                           {},
                           "",
                           "/api/share/switch",
                           Json{{"name", "brells"}, {"on", access.shareBrells}}.dump(),
                           std::regex(".* is now " + onOff(access.shareBrells) + "\\..*")});
        access.shareScreen = value(4);
        writers.push_back({"page share screen",
                           {},
                           "",
                           "/api/share/switch",
                           Json{{"name", "screen"}, {"on", access.shareScreen}}.dump(),
                           std::regex(".* is now " + onOff(access.shareScreen) + "\\..*")});
        const bool linksShared = value(5), notesShared = value(6);
        access.lanes.clear();
        for (Lane lane : Lane::allLanes()) {
            if (lane == Lane::links ? linksShared : lane == Lane::notes ? notesShared : true) {
                access.lanes.push_back(lane);
            }
        }
        writers.push_back({"share lane links",
                           {"share", "lane", "links", onOff(linksShared)},
                           "",
                           "",
                           "",
                           std::regex("The Links lane is .*\n?")});
        writers.push_back({"page share lane notes",
                           {},
                           "",
                           "/api/share/switch",
                           Json{{"name", "notes"}, {"on", notesShared}}.dump(),
                           std::regex("The Notes lane is .*")});
        provider = providers[static_cast<std::size_t>(round) % providers.size()];
        writers.push_back({"ai use", {"ai", "use", provider}, "", "", "", std::regex("AI provider: [^\n]*\n(.|\n)*")});

        // Everything starts at once: the requests on threads of their own, the processes
        // beside them.
        std::vector<std::string> said(writers.size());
        std::vector<bool> ok(writers.size(), false);
        std::vector<std::thread> requests;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            if (!writers[i].path.empty()) {
                requests.emplace_back([&, i] {
                    auto answer = page.post(writers[i].path, writers[i].body);
                    if (answer && answer->status == 200) {
                        Json body = Json::parse(answer->body, nullptr, false);
                        said[i] =
                            body.is_object() && body.value("ok", false) ? body.value("message", "") : answer->body;
                        ok[i] = body.is_object() && body.value("ok", false);
                    } else {
                        said[i] = answer ? answer->body : "no answer";
                    }
                });
            }
        }
        std::vector<std::pair<std::size_t, std::unique_ptr<test::Subprocess>>> processes;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            if (writers[i].path.empty()) {
                test::ProcessOptions options;
                options.args = writers[i].args;
                options.setEnv = home.env();
                processes.emplace_back(i, std::make_unique<test::Subprocess>(test::binary("brell"), options));
            }
        }
        for (auto& [i, process] : processes) {
            if (!writers[i].input.empty()) {
                process->write(writers[i].input);
            }
            process->closeInput();
        }
        for (auto& [i, process] : processes) {
            test::ProcessResult result = process->wait(std::chrono::seconds(120));
            said[i] = result.out + result.err;
            ok[i] = result.exitStatus == 0 && result.err.empty();
        }
        for (auto& request : requests) {
            request.join();
        }

        for (std::size_t i = 0; i < writers.size(); ++i) {
            SCOPED_TRACE(writers[i].name);
            std::smatch match;
            bool success = ok[i] && std::regex_match(said[i], match, writers[i].success);
            EXPECT_TRUE(success) << said[i];
            failures += success ? 0 : 1;
            if (success && writers[i].name.find("quote") != std::string::npos) {
                const std::string text =
                    writers[i].input.empty()
                        ? (writers[i].args.empty() ? Json::parse(writers[i].body)["selection"].get<std::string>()
                                                   : writers[i].args[3])
                        : writers[i].input;
                quoteOf[match[1].str()] = text;
            }
        }
    }
    RecordProperty("rounds", rounds);
    RecordProperty("writersPerRound", static_cast<int>(quotesByCommand + 1 + quotesByPage + cardsPerRound + 8));
    EXPECT_EQ(failures, 0);

    // The board: the seeded cards as changed, the quotes that said they were saved, and
    // nothing else.
    std::vector<Card> board = CardStore::readCards(home.boardPath());
    std::map<std::string, Card> byID;
    for (const Card& card : board) {
        EXPECT_TRUE(byID.emplace(card.id.text(), card).second) << "twice: " << card.id.text();
    }
    EXPECT_EQ(board.size(), seeded.size() - removed.size() + quoteOf.size());
    for (const Card& before : seeded) {
        const std::string id = before.id.text();
        SCOPED_TRACE(id);
        auto found = byID.find(id);
        if (removed.contains(id)) {
            EXPECT_EQ(found, byID.end()) << "a removed card is back";
            continue;
        }
        ASSERT_NE(found, byID.end()) << "a card nobody removed is gone";
        const Card& after = found->second;
        EXPECT_EQ(after.capture, before.capture);
        EXPECT_EQ(after.lane, moved.contains(id) ? Lane::notes : Lane::evidence);
        EXPECT_EQ(after.isHiddenFromAssistants(), hidden.contains(id));
        if (noteOf.contains(id)) {
            ASSERT_TRUE(after.note);
            EXPECT_EQ(after.note->explanation, noteOf[id]);
            EXPECT_EQ(after.note->mode, Note::Mode::manual);
        } else {
            EXPECT_FALSE(after.note);
        }
        bool touched = moved.contains(id) || hidden.contains(id) || noteOf.contains(id);
        if (!touched) {
            EXPECT_EQ(BoardJson::encode(after), BoardJson::encode(before)) << "changed by nobody";
        }
    }
    for (const auto& [id, text] : quoteOf) {
        SCOPED_TRACE(id);
        auto found = byID.find(id);
        ASSERT_NE(found, byID.end()) << "said saved, but lost";
        EXPECT_EQ(found->second.capture.text, text);
    }

    // The switches and the settings: every one as its last writer left it.
    EXPECT_EQ(AssistantAccess::tryLoad(AssistantAccess::fileURL(home.boardPath())), access);
    auto settings = Json::parse(FileSystem::read(home.file("data/BRELL/settings.json")).value_or("null"));
    EXPECT_EQ(settings.value("aiProvider", ""), provider);
    EXPECT_EQ(settings.value("raceKeep", ""), "stays");

    // No writer left a temporary file behind.
    for (const std::string& name : {"board.json", "assistant-access.json"}) {
        EXPECT_EQ(FileSystem::removeTemporaries(home.file(name)), 0u) << name;
    }
    EXPECT_EQ(FileSystem::removeTemporaries(home.file("data/BRELL/settings.json")), 0u);
}

// The temporary files of writes to the board in flight, or left by killed writers.
std::size_t boardTemporaries(const test::AppHome& home) {
    std::size_t found = 0;
    if (DIR* dir = ::opendir(home.path().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            found += name.starts_with(".board.json.") && name.ends_with(".tmp") ? 1 : 0;
        }
        ::closedir(dir);
    }
    return found;
}

// Writers killed while others write: in even rounds at a random moment, in odd rounds all
// of them as soon as a write is in flight (its temporary file shows). Every quote whose
// command said "Saved" is on the board, the board always reads, and the next write
// removes the temporary files the killed ones left.
TEST_F(SharedFilesRaceTest, KilledWritersLoseNothingSavedAndLeaveNothingBehind) {
    seed(200); // a board large enough that writing it takes a while
    std::mt19937 random(4711);
    std::set<std::string> savedIDs;
    int killed = 0;
    std::size_t leftBehind = 0;
    constexpr int killRounds = 10;
    for (int round = 0; round < killRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<test::Subprocess>> writers;
        for (int i = 0; i < 3; ++i) {
            test::ProcessOptions options;
            options.args = {"board",  "add-quote",
                            "--text", "Kill round " + std::to_string(round) + " quote " + std::to_string(i),
                            "--url",  "https://kill.example.org/" + std::to_string(round)};
            options.setEnv = home.env();
            writers.push_back(std::make_unique<test::Subprocess>(test::binary("brell"), options));
            writers.back()->closeInput();
        }
        if (round % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
            writers[static_cast<std::size_t>(round / 2) % writers.size()]->kill(SIGKILL);
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (boardTemporaries(home) == 0 && std::chrono::steady_clock::now() < deadline) {
            }
            for (auto& writer : writers) {
                writer->kill(SIGKILL);
            }
        }
        for (auto& writer : writers) {
            test::ProcessResult result = writer->wait(std::chrono::seconds(120));
            std::smatch match;
            if (result.exitStatus == 0 &&
                std::regex_match(result.out, match, std::regex("Saved ([0-9A-F-]{36}) to Evidence\\.\n"))) {
                savedIDs.insert(match[1].str());
            } else {
                EXPECT_EQ(result.signal, SIGKILL) << "only a killed one may fail: " << result.err;
                killed += result.signal == SIGKILL ? 1 : 0;
            }
        }
        leftBehind += boardTemporaries(home);
        std::vector<Card> board;
        ASSERT_NO_THROW(board = CardStore::readCards(home.boardPath()));
        std::set<std::string> onBoard;
        for (const Card& card : board) {
            onBoard.insert(card.id.text());
        }
        for (const std::string& id : savedIDs) {
            EXPECT_TRUE(onBoard.contains(id)) << "said saved, but lost: " << id;
        }
    }
    RecordProperty("killRounds", killRounds);
    RecordProperty("killed", killed);
    RecordProperty("temporaryFilesLeftByKills", static_cast<int>(leftBehind));
    auto next = home.brell({"board", "add-quote", "--text", "After the kills", "--url", "https://kill.example.org/"});
    ASSERT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(boardTemporaries(home), 0u) << "the next write removes what killed writers left";
    // A killed writer may have saved its quote before it could say so; nothing more.
    const std::size_t cards = CardStore::readCards(home.boardPath()).size();
    EXPECT_GE(cards, 200 + savedIDs.size() + 1);
    EXPECT_LE(cards, 200 + savedIDs.size() + 1 + static_cast<std::size_t>(killed));
}

// The page runs the commands inside brell web, which has no standard input to give: a
// quote whose selected words are a lone dash is that dash, saved at once, never a read of the server's
// own standard input.
TEST_F(SharedFilesRaceTest, APageQuoteOfADashIsTheDashItself) {
    const std::string passage = rememberPassage("surge"); // the spoken line, not the title
    test::WebPage page(home);
    ASSERT_NE(page.port, 0);
    auto answer = page.post("/api/board/quote", Json{{"chunkID", std::stoll(passage)}, {"selection", "-"}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    std::vector<Card> cards = CardStore::readCards(home.boardPath());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].capture.text, "-");
}

} // namespace
} // namespace brell
