// The brell application's board commands, run as a user would, on a fresh board file.
#include <regex>

#include <gtest/gtest.h>

#include "BrellCore/board/BoardJson.h"
#include "BrellCore/board/CardStore.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

class BoardCommandsTest : public ::testing::Test {
protected:
    test::TempFolder tmp;
    std::string board = tmp.file("Support/BRELL/board.json");

    test::ProcessResult brell(std::vector<std::string> args) {
        return test::brell(
            std::move(args),
            {{"BRELL_BOARD", board}, {"HOME", tmp.path()}, {"BRELL_MEMORY_DB", tmp.file("Memory.sqlite")}});
    }

    // Runs a command that must succeed and returns what it printed.
    std::string ok(std::vector<std::string> args) {
        auto r = brell(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    // The id in "Saved <id> to <lane>.".
    static std::string savedID(const std::string& out) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(out, match, std::regex("Saved ([0-9A-F-]{36}) to [A-Za-z]+\\.\n"))) << out;
        return match.size() > 1 ? match[1].str() : "";
    }

    Json listed(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"board", "list", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Json::parse(ok(args));
    }

    std::string boardText() const { return FileSystem::read(board).value_or("<absent>"); }
};

TEST_F(BoardCommandsTest, SavingListingSearchingMovingAndRemoving) {
    EXPECT_EQ(ok({"board", "list"}), "The board is empty.\n");
    EXPECT_FALSE(FileSystem::exists(board));

    std::string quote = savedID(ok({"board", "add-quote", "--text", "  Memory is the diary we all carry.\n", "--url",
                                    "https://www.Example.org/wilde?utm_source=feed#:~:text=diary"}));
    EXPECT_EQ(FileSystem::permissions(board), 0600u);
    EXPECT_EQ(FileSystem::permissions(tmp.file("Support/BRELL")), 0700u);
    EXPECT_EQ(FileSystem::permissions(tmp.file("Support")), 0700u);

    std::string link = savedID(ok({"board", "add-link", "https://me:secret@news.example.com/story?token=abc&id=7"}));
    std::string titled = savedID(ok({"board", "add-quote", "--text", "Second thought", "--url", "http://example.net/p",
                                     "--title", "A Page", "--lane", "notes"}));

    Json cards = listed();
    ASSERT_EQ(cards.size(), 3u);
    // Lanes in their declared order: links, notes, evidence.
    EXPECT_EQ(cards[0]["id"], link);
    EXPECT_EQ(cards[1]["id"], titled);
    EXPECT_EQ(cards[2]["id"], quote);

    const Json& saved = cards[2];
    EXPECT_EQ(saved["lane"], "evidence");
    EXPECT_EQ(saved["capture"]["kind"], "quote");
    EXPECT_EQ(saved["capture"]["text"], "  Memory is the diary we all carry.\n");
    EXPECT_EQ(saved["capture"]["source"],
              Json::parse(R"({"title":"example.org","url":"https://www.Example.org/wilde","appName":"brell",
                              "redacted":false})"));
    EXPECT_FALSE(saved.contains("note"));
    EXPECT_FALSE(saved.contains("hiddenFromAssistants"));

    const Json& page = cards[0];
    EXPECT_EQ(page["lane"], "links");
    EXPECT_EQ(page["capture"]["kind"], "url");
    EXPECT_EQ(page["capture"]["targetURL"], "https://news.example.com/story?id=7");
    EXPECT_EQ(page["capture"]["targetTitle"], "news.example.com");
    EXPECT_EQ(page["capture"]["source"]["redacted"], true);
    EXPECT_FALSE(page["capture"].contains("text"));
    EXPECT_EQ(cards[1]["capture"]["source"]["title"], "A Page");

    // What the commands print is what the file holds.
    auto fromFile = CardStore::readCards(board);
    ASSERT_EQ(fromFile.size(), 3u);
    for (const Json& card : cards) {
        EXPECT_NE(std::find(fromFile.begin(), fromFile.end(), BoardJson::decodeCard(card)), fromFile.end());
    }

    std::string lines = ok({"board", "list"});
    EXPECT_NE(lines.find(quote + "  Evidence  \u201CMemory is the diary we all carry.\u201D \u2014 example.org"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find(link + "  Links  news.example.com <https://news.example.com/story?id=7>"), std::string::npos)
        << lines;

    std::string found = ok({"board", "search", "DIARY", "we"});
    EXPECT_NE(found.find(quote), std::string::npos);
    EXPECT_EQ(found.find(link), std::string::npos);
    EXPECT_EQ(ok({"board", "search", "nowhere"}), "No cards match \u201Cnowhere\u201D.\n");

    EXPECT_EQ(ok({"board", "move", quote, "notes"}), "Moved " + quote + " to Notes.\n");
    Json notes = listed({"--lane", "notes"});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]["id"], titled); // newest capture first; a move does not change it
    EXPECT_EQ(notes[1]["id"], quote);
    EXPECT_EQ(ok({"board", "list", "--lane", "evidence"}), "No cards in Evidence.\n");

    EXPECT_EQ(ok({"board", "remove", link}), "Removed " + link + ".\n");
    EXPECT_EQ(CardStore::readCards(board).size(), 2u);
    auto again = brell({"board", "remove", link});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.err, "brell: No card has the id " + link + ".\n");
}

TEST_F(BoardCommandsTest, RefusalsLeaveTheBoardAsItWas) {
    std::string quote = savedID(ok({"board", "add-quote", "--text", "kept", "--url", "https://example.org/"}));
    std::string link = savedID(ok({"board", "add-link", "https://example.org/page"}));
    std::string before = boardText();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
        std::string err; // for exit status 1
    } cases[] = {
        {"quote too long",
         {"board", "add-quote", "--text", std::string(8001, 'a'), "--url", "https://example.org/"},
         1,
         "brell: That selection is over 8,000 characters. Select a shorter passage.\n"},
        {"source not a web address",
         {"board", "add-quote", "--text", "t", "--url", "ftp://example.org/f"},
         1,
         "brell: That address can't be used. Give a web address that starts with http:// or https://.\n"},
        {"blank quote",
         {"board", "add-quote", "--text", " \n ", "--url", "https://example.org/"},
         1,
         "brell: Needs selected text.\n"},
        {"quote into links",
         {"board", "add-quote", "--text", "t", "--url", "https://example.org/", "--lane", "links"},
         1,
         "brell: a quote stays in Notes or Evidence; the Links lane holds pages: save one with: brell board "
         "add-link URL\n"},
        {"link that is no address",
         {"board", "add-link", "read this later"},
         1,
         "brell: That address can't be used. Give a web address that starts with http:// or https://.\n"},
        {"quote moved to links",
         {"board", "move", quote, "links"},
         1,
         "brell: a quote stays in Notes or Evidence; the Links lane holds pages: save one with: brell board "
         "add-link URL\n"},
        {"link moved to evidence",
         {"board", "move", link, "evidence"},
         1,
         "brell: a saved page stays in Links; the Evidence lane holds quotes: save one with: brell board add-quote "
         "--text TEXT --url URL\n"},
        {"not a card id",
         {"board", "move", "card-1", "notes"},
         1,
         "brell: Give at least the first 8 characters of the card's id, as brell board list shows it.\n"},
        {"unknown card",
         {"board", "remove", "00000000-0000-4000-8000-000000000000"},
         1,
         "brell: No card has the id 00000000-0000-4000-8000-000000000000.\n"},
        {"unknown lane", {"board", "list", "--lane", "archive"}, 2, ""},
        {"unknown lane to move to", {"board", "move", quote, "Notes"}, 2, ""},
        {"add-quote without a source", {"board", "add-quote", "--text", "t"}, 2, ""},
        {"a board command that is none", {"board", "shuffle"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        if (c.exitStatus == 1) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(boardText(), before);
    }
}

// `xclip -o | brell board add-quote --text - --url …`: the quote comes from standard
// input, kept exactly; one longer than any quote the board keeps is refused unread.
TEST_F(BoardCommandsTest, AQuoteFromStandardInput) {
    const std::map<std::string, std::string> env = {
        {"BRELL_BOARD", board}, {"HOME", tmp.path()}, {"BRELL_MEMORY_DB", tmp.file("Memory.sqlite")}};
    const std::vector<std::string> args = {"board", "add-quote", "--text", "-", "--url", "https://example.org/sea"};
    auto piped = test::brell(args, env, "The sea  remembers.\n\u00A0");
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    const std::string id = savedID(piped.out);
    Json card = Json::parse(ok({"board", "show", id, "--json"}));
    EXPECT_EQ(card["capture"]["text"], "The sea  remembers.\n\u00A0");
    EXPECT_EQ(card["capture"]["kind"], "quote");

    const std::string before = boardText();
    auto tooLong = test::brell(args, env, std::string(8000 * 64 + 1, 'x'));
    EXPECT_EQ(tooLong.exitStatus, 1);
    EXPECT_EQ(tooLong.err, "brell: The quote on standard input is over 8,000 characters. Give a shorter passage.\n");
    EXPECT_EQ(boardText(), before);
    // Written as one word, too.
    auto equals = test::brell({"board", "add-quote", "--text=-", "--url", "https://example.org/sea"}, env, "Mine");
    ASSERT_EQ(equals.exitStatus, 0) << equals.err;
    EXPECT_EQ(Json::parse(ok({"board", "show", savedID(equals.out), "--json"}))["capture"]["text"], "Mine");
}

TEST_F(BoardCommandsTest, AnUnreadableBoardIsLeftAsItIs) {
    FileSystem::makeFolders(FileSystem::parentFolder(board));
    std::string unreadable = R"({"version":1,"cards":[{"id":"x")";
    FileSystem::writeAtomically(board, unreadable);
    for (std::vector<std::string> args : {std::vector<std::string>{"board", "list"},
                                          {"board", "add-link", "https://example.org/"},
                                          {"board", "remove", "00000000-0000-4000-8000-000000000000"}}) {
        SCOPED_TRACE(args[1]);
        auto r = brell(args);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "brell: The board at " + board +
                             " can't be read, so it was left as it is: the board is not valid JSON\n");
        EXPECT_EQ(boardText(), unreadable);
    }
}

TEST_F(BoardCommandsTest, ReadsABoardWrittenByHand) {
    FileSystem::makeFolders(FileSystem::parentFolder(board));
    FileSystem::writeAtomically(board, test::fixture("board/handwritten.json"));
    Json cards = listed();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]["lane"], "links");
    EXPECT_EQ(cards[1]["capture"]["source"]["appName"], "Clipboard");
    EXPECT_EQ(cards[2]["capture"]["text"], "Memory is the diary we all carry about with us.");
    EXPECT_NE(ok({"board", "list"}).find("[hidden from assistants]"), std::string::npos);

    // A change rewrites it in the documented form, losing nothing.
    auto before = CardStore::readCards(board);
    ok({"board", "move", "6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B", "notes"});
    auto after = CardStore::readCards(board);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].lane, Lane::notes);
    after[0].lane = before[0].lane;
    after[0].updatedAt = before[0].updatedAt;
    EXPECT_EQ(after, before);
    EXPECT_NE(boardText().find("\"url\": \"https:\\/\\/example.org\\/quotes\\/wilde\""), std::string::npos);
}

TEST_F(BoardCommandsTest, EveryBoardCommandExplainsItself) {
    for (const char* command : {"list", "search", "add-quote", "add-link", "move", "remove"}) {
        SCOPED_TRACE(command);
        auto r = brell({"board", command, "--help"});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_NE(r.out.find(command), std::string::npos);
    }
    EXPECT_FALSE(FileSystem::exists(board));
}

} // namespace
} // namespace brell
