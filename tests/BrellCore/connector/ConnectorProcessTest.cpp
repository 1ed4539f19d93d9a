/*
 * Tests how the connector reaches the memory database and serves requests over a stream. A
 * ConnectorMemory is built on a path, and the tests call its store() more than once. A missing
 * database gives null and creates neither the file nor its folder. An old-schema database gives
 * null and is left exactly as it was, with no backup written. A current database gives a
 * connection that refuses writes. ConnectorProcess::serve reads requests from a stream and writes
 * one reply per line, and makeServer joins a board URL and a ConnectorMemory into an MCPServer
 * whose tools read that memory.
 */
#include "BrellCore/connector/ConnectorProcess.h"

#include <sstream>

#include <gtest/gtest.h>

#include "BrellCore/connector/ConnectorSamples.h"
#include "BrellMemory/db/Schema.h"
#include "BrellMemory/records/ContextPassage.h"
#include "BrellMemory/records/ScreenGlimpse.h"
#include "BrellMemory/screen/ScreenRecordResult.h"
#include "platform/FileSystem.h"
#include "util/Text.h"

namespace brell {
namespace {

class ConnectorMemoryTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Only a path: neither the file nor its BRELL folder exists until a test creates them.
    std::string path = folder.file("BRELL/Memory.sqlite");
};

TEST_F(ConnectorMemoryTest, AMissingMemoryIsNeitherCreatedNorFound) {
    ConnectorMemory memory(path);
    EXPECT_EQ(memory.store(), nullptr);
    EXPECT_FALSE(FileSystem::exists(path));
    EXPECT_FALSE(FileSystem::exists(FileSystem::parentFolder(path)));

    // Created later by the application, it is found on the next use.
    { MemoryStore created(path); }
    // The same ConnectorMemory returned null before the file existed and finds the store now, so
    // an earlier miss does not stay stuck.
    EXPECT_NE(memory.store(), nullptr);
}

TEST_F(ConnectorMemoryTest, AnOldMemoryIsLeftForTheApplicationToUpgrade) {
    {
        FileSystem::makeFolders(FileSystem::parentFolder(path));
        SQLiteDB db(path);
        // An earlier schema, as the application would find it before upgrading; the connector must
        // neither migrate it nor write a backup beside it.
        Schema::buildVersion(db, 5);
    }
    auto before = FileSystem::read(path);
    ConnectorMemory memory(path);
    EXPECT_EQ(memory.store(), nullptr);
    // Comparing the whole file byte for byte shows that opening it changed nothing at all.
    EXPECT_EQ(FileSystem::read(path), before);
    EXPECT_FALSE(FileSystem::exists(Schema::backupPath(path, 5)));
}

TEST_F(ConnectorMemoryTest, TheConnectionCannotWrite) {
    { MemoryStore created(path); }
    ConnectorMemory memory(path);
    MemoryStore* store = memory.store();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->sourceCount(), 0);
    EXPECT_TRUE(store->momentPassages("tides", 3).empty());
    EXPECT_TRUE(store->screenGlimpses("", 5).empty());
    try {
        // The write goes straight to the database handle, so SQLite itself must refuse it, not
        // just the store's own methods.
        store->db.run("INSERT INTO meta(key, value) VALUES('x', 'y')");
        ADD_FAILURE() << "a read-only connection wrote";
    } catch (const SQLiteDB::DBError& e) {
        EXPECT_EQ(e.code(), 8); // SQLITE_READONLY
    }
}

TEST(ConnectorProcessTest, ServeAnswersLineByLineAndSkipsNotifications) {
    test::ConnectorHome home;
    MCPServer server = home.server();
    // 1 << 20 is 1048576 bytes of padding, which makes one request line far longer than any small
    // read buffer.
    std::string big(1 << 20, 'x');
    // Six lines: initialize, a notification that gets no reply, blank and whitespace-only lines
    // with a bare CR, a CRLF ending, the very long line, and a last request with no line feed
    // after it.
    std::istringstream in(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                          "\n"
                          R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                          "\n\n   \r\n"
                          R"({"jsonrpc":"2.0","id":"b","method":"ping"})"
                          "\r\n"
                          R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"pad":")" +
                          big + "\"}}\n" + R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    std::ostringstream out;
    // serve returns 0 at the end of input and still answers the last request, though no line feed
    // follows it.
    EXPECT_EQ(ConnectorProcess::serve(in, out, server), 0);
    auto lines = Text::split(out.str(), '\n');
    ASSERT_EQ(lines.size(), 5u); // four replies and the empty piece after the last line feed
    EXPECT_TRUE(lines[0].starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18",)"));
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":"b","result":{}})");
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":3,"result":{}})");
    EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":4,"result":{}})");
    EXPECT_EQ(lines[4], "");
}

TEST(ConnectorProcessTest, TheServerReadsMomentsAndScreenFromTheMemory) {
    test::ConnectorHome home;
    std::string path = home.boardURL() + ".memory.sqlite";
    {
        MemoryStore store(path);
        store.setEnabled(true);
        store.setScreen(true);
        store.recordScreen("org.example.reader", "Reader", "Tide tables", std::string("https://tides.example/today"),
                           "High water at Greenwich is at 14:02 today, spring tide expected.");
    }
    // The memory is opened at the board URL plus ".memory.sqlite", the same path the store above
    // wrote to.
    MCPServer server = ConnectorProcess::makeServer(home.boardURL(), std::make_shared<ConnectorMemory>(path));
    // A fixed time zone keeps the time in the on-screen header the same on every machine.
    server.timeZone = "UTC";
    auto text = server.handle(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_brell_activity","arguments":{}}})");
    ASSERT_TRUE(text);
    // A time follows " · Reader · " in the header, so only the part before it is matched.
    EXPECT_NE(text->find("[On screen · Reader · "), std::string::npos) << *text;
    EXPECT_NE(text->find("> High water at Greenwich is at 14:02 today, spring tide expected."), std::string::npos);
}

} // namespace
} // namespace brell
