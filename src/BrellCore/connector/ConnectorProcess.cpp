/*
 * Builds the connector's MCPServer and runs the line-by-line loop over the standard streams. Each
 * provider asks the shared ConnectorMemory for its store at call time, so a memory file that
 * appears later is picked up. While no store can be opened, a provider returns an empty list or
 * nothing. runOnStandardIO checks the arguments, creates the memory and the server, then hands
 * control to serve until the input ends.
 */
#include "BrellCore/connector/ConnectorProcess.h"

#include <iostream>

#include "BrellCore/board/CardStore.h"
#include "BrellMemory/db/MemoryStore.h"

namespace brell::ConnectorProcess {

MCPServer makeServer(const std::string& boardURL, std::shared_ptr<ConnectorMemory> memory) {
    // The two passage providers are constructor arguments; the other providers are assigned as
    // members afterwards, and each lambda keeps its own copy of the shared_ptr to the memory.
    MCPServer server(
        boardURL,
        [memory](const std::string& topic, int64_t limit) -> std::vector<ContextPassage> {
            MemoryStore* store = memory->store();
            return store ? store->contextPassages(topic, static_cast<std::size_t>(limit))
                         : std::vector<ContextPassage>{};
        },
        [memory](const std::string& question, int64_t limit) -> std::vector<ContextPassage> {
            MemoryStore* store = memory->store();
            return store ? store->momentPassages(question, static_cast<std::size_t>(limit))
                         : std::vector<ContextPassage>{};
        });
    server.visualList = [memory](const std::string& query, int64_t limit) -> std::vector<VisualSummary> {
        MemoryStore* store = memory->store();
        return store ? store->visualSummaries(query, limit) : std::vector<VisualSummary>{};
    };
    server.visualPictures =
        [memory](int64_t id) -> std::optional<std::pair<VisualSummary, std::vector<VisualPicture>>> {
        MemoryStore* store = memory->store();
        return store ? store->visualPictures(id) : std::nullopt;
    };
    server.screenActivity = [memory](const std::string& query, int64_t limit) -> std::vector<ScreenGlimpse> {
        MemoryStore* store = memory->store();
        return store ? store->screenGlimpses(query, limit) : std::vector<ScreenGlimpse>{};
    };
    server.screenGroups = [memory]() -> std::vector<std::pair<std::string, int64_t>> {
        // Name and count pairs taken from the store's groups; the list stays empty when there is
        // no store.
        std::vector<std::pair<std::string, int64_t>> groups;
        if (MemoryStore* store = memory->store()) {
            // Only groups of windows an assistant may see: none named from mail or chat.
            for (const ScreenGroup& group : store->sharedScreenGroups(12)) {
                groups.emplace_back(group.name, group.count);
            }
        }
        return groups;
    };
    server.brells = [memory]() -> std::vector<AssistantBrell> {
        MemoryStore* store = memory->store();
        return store ? store->assistantBrells() : std::vector<AssistantBrell>{};
    };
    // Asked by toolsCall before every tool except the guide, so a locked memory turns those calls
    // into an error answer.
    server.memoryLocked = [memory] { return memory->locked(); };
    return server;
}

int serve(std::istream& in, std::ostream& out, const MCPServer& server) {
    std::string line;
    while (std::getline(in, line)) {
        // Lines of only spaces, tabs or carriage returns are skipped, such as the lone "\r" that
        // CRLF input leaves behind.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        // handle gives nothing for a notification, so nothing is written for it.
        if (auto reply = server.handle(line)) {
            out << *reply << '\n';
            // Each reply is flushed at once so the client gets it before sending its next request;
            // a failed write leaves the stream bad and ends the loop.
            out.flush();
            if (!out) {
                return 0;
            }
        }
    }
    return 0;
}

int runOnStandardIO(int argc) {
    // argc counts the program name and "--mcp", so exactly two is the only accepted count.
    if (argc != 2) {
        std::cerr << "brell: --mcp takes no other arguments.\n";
        return 2;
    }
    // Unsynchronised streams buffer on their own, which is why serve flushes after each reply.
    std::ios::sync_with_stdio(false);
    try {
        auto memory = std::make_shared<ConnectorMemory>(MemoryStore::defaultPath());
        MCPServer server = makeServer(CardStore::defaultURL(), memory);
        return serve(std::cin, std::cout, server);
    } catch (const std::exception& e) {
        // Only the locations can fail here (an unusable home folder, say).
        std::cerr << "brell: the assistant connector could not start: " << e.what() << "\n";
        return 1;
    }
}

} // namespace brell::ConnectorProcess
