// The assistant connector through the real `brell --mcp` process, over a 10,000-card
// board and the 200,000-chunk benchmark memory: p50 and p95 of ping, search_brell,
// get_brell_context and find_brell_moment, each next to its floor measured in the same
// run — reading and parsing board.json once (the board tools) plus the same memory
// search in-process (the memory tools). The connector re-reads the files for every
// call, so a board rewritten before each call costs the same; that case is measured
// too.
//
// Usage: bench_connector [--quick]   (--quick: fewer calls per row)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrellCore/board/BoardFile.h"
#include "BrellCore/board/CardStore.h"
#include "BrellCore/connector/AssistantAccess.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/records/ContextPassage.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "support/HostProcess.h"
#include "support/MemoryGenerator.h"
#include "support/Stopwatch.h"
#include "support/Subprocess.h"
#include "util/Json.h"

namespace brell::bench {
namespace {

// A board of `count` cards in all three lanes whose texts use the memory's own words,
// so that the board tools find something.
std::string boardText(const std::vector<std::string>& words, int count) {
    std::vector<Card> cards;
    // A 64-bit linear congruential generator from seed 7; each call advances the state and returns
    // its upper 31 bits, so every run builds the same board.
    uint64_t x = 7;
    auto next = [&] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return x >> 33;
    };
    // Draws from the first 3000 content words, or all of them if fewer; words must not be empty,
    // or the modulo would be by zero.
    auto word = [&] { return words[next() % std::min<std::size_t>(words.size(), 3000)]; };
    for (int i = 0; i < count; ++i) {
        std::string text;
        for (int w = 0; w < 14; ++w) {
            text += (w ? " " : "") + word();
        }
        // Cards cycle through 97 host names.
        std::string url = "https://site" + std::to_string(i % 97) + ".example/" + word();
        SourceRef source{word() + " " + word(), url, "Safari", std::nullopt, false};
        // Cards are one minute apart.
        Date at = 1740819907.0 + i * 60.0;
        // i % 3 picks the lane, so 10,000 cards give 3334 links, 3333 notes and 3333 evidence.
        Lane lane = i % 3 == 0 ? Lane(Lane::links) : i % 3 == 1 ? Lane(Lane::notes) : Lane(Lane::evidence);
        // Link cards get a url capture and no text; the other two lanes get a quote capture
        // holding the 14-word text.
        Capture capture = lane == Lane::links ? Capture(UUID::random(), CaptureKind::url, std::nullopt,
                                                        url + "/" + word(), std::string(word()), source, at)
                                              : Capture(UUID::random(), CaptureKind::quote, text, std::nullopt,
                                                        std::nullopt, source, at);
        std::optional<Note> note;
        if (lane == Lane::notes) {
            // Only note cards carry a note, three words long.
            note = Note{Note::Mode::manual, word() + " " + word() + " " + word(), std::nullopt, std::nullopt, at};
        }
        cards.emplace_back(std::move(capture), lane, note, UUID::random(), at, std::nullopt);
    }
    return BoardFile{1, cards}.text();
}

class Connector {
public:
    // One `brell --mcp` child lives for the whole run; each request is one line written to it, and
    // each reply one line read back.
    Connector(const std::string& board, const std::string& memory) : child_(binary("brell"), options(board, memory)) {}
    ~Connector() {
        // Closes the child's input before waiting, so a child that reads until end of input can
        // exit.
        child_.closeInput();
        child_.wait();
    }

    // Returns the next reply line; bytes after its newline stay in buffer_ for the next call.
    // Throws if the write fails, or if a read gets nothing within a minute or meets closed output.
    std::string roundTrip(const std::string& line) {
        if (!child_.write(line + "\n")) {
            throw std::runtime_error("brell --mcp stopped reading");
        }
        while (true) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string reply = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return reply;
            }
            if (!child_.readSome(buffer_, std::chrono::minutes(1))) {
                throw std::runtime_error("brell --mcp closed its output");
            }
        }
    }

private:
    static test::ProcessOptions options(const std::string& board, const std::string& memory) {
        test::ProcessOptions options;
        options.args = {"--mcp"};
        options.setEnv = {{"BRELL_BOARD", board}, {"BRELL_MEMORY_DB", memory}};
        return options;
    }

    test::Subprocess child_;
    std::string buffer_;
};

std::string toolCall(const std::string& name, const OrderedJson& arguments) {
    // The id is always 1, since roundTrip waits for each reply before the next request goes out.
    return OrderedJson{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}}
        .dump();
}

struct Row {
    std::string name;
    std::function<void()> tool;  // through the process
    std::function<void()> floor; // in-process
};

int run(bool quick) {
    MemoryGenerator generator;
    std::string memoryPath = generator.ensure();
    std::vector<std::string> words = generator.contentWords();
    // Rewritten by every run; the access log beside it starts afresh.
    std::string board = Environment::join(Environment::temporaryFolder(), "brell-bench/connector/board.json");
    // The access log is removed before the board is written again.
    FileSystem::remove(Environment::join(FileSystem::parentFolder(board), "assistant-access-log.jsonl"));
    std::string text = boardText(words, 10000);
    FileSystem::writeAtomically(board, text);
    // The access settings, all three lanes among them, are saved beside the board before the
    // connector starts.
    AssistantAccess(true, {Lane::links, Lane::notes, Lane::evidence}, true, false, true, false)
        .save(AssistantAccess::fileURL(board));

    // A read-only store of the same memory serves the in-process floors of the memory tools.
    auto store = MemoryStore::openReadOnly(memoryPath);
    if (!store) {
        throw std::runtime_error("the benchmark memory could not be opened read-only: " + memoryPath);
    }
    // Started only after the board and the access file have been written.
    Connector connector(board, memoryPath);
    std::printf("Board: %zu cards, %zu bytes; memory: %s\n\n", static_cast<std::size_t>(10000), text.size(),
                memoryPath.c_str());

    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Fixed ranks of the content words, so words needs at least 1501 entries.
    const std::string searchWord = words[40];
    const std::string topic = words[120] + " " + words[400] + " " + words[900];
    const std::string question = words[300] + " " + words[1500];
    // The floor of the board tools: board.json read and parsed once in this process.
    auto readBoard = [&] { (void)CardStore::readCards(board); };
    std::vector<Row> rows = {
        {"ping", [&] { connector.roundTrip(ping); }, [] {}},
        {"search_brell",
         [&] {
             connector.roundTrip(toolCall("search_brell", {{"query", searchWord}}));
         },
         readBoard},
        {"search_brell, board rewritten before each call",
         [&] {
             FileSystem::writeAtomically(board, text);
             connector.roundTrip(toolCall("search_brell", {{"query", searchWord}}));
         },
         [&] {
             FileSystem::writeAtomically(board, text);
             readBoard();
         }},
        {"get_brell_context",
         [&] {
             connector.roundTrip(toolCall("get_brell_context", {{"topic", topic}}));
         },
         [&] {
             readBoard();
             (void)store->contextPassages(topic, 8);
         }},
        {"find_brell_moment",
         [&] {
             connector.roundTrip(toolCall("find_brell_moment", {{"question", question}}));
         },
         [&] {
             readBoard();
             (void)store->momentPassages(question, 3);
         }},
    };

    // Timed pairs per row: 10 with --quick, otherwise 60.
    int calls = quick ? 10 : 60;
    std::printf("%-48s %10s %10s | %10s %10s | %7s\n", "call", "p50 ms", "p95 ms", "floor p50", "floor p95",
                "p50/floor");
    std::printf("%s\n", std::string(104, '-').c_str());
    bool met = true;
    for (const Row& row : rows) {
        // Warm up both, then alternate them so that each meets the caches the other left.
        row.tool();
        row.floor();
        std::vector<double> tool;
        std::vector<double> floor;
        // Tool and floor take turns on every iteration.
        for (int i = 0; i < calls; ++i) {
            tool.push_back(millisecondsOf(row.tool));
            floor.push_back(millisecondsOf(row.floor));
        }
        double p50 = percentile(tool, 0.5);
        double floor50 = percentile(floor, 0.5);
        bool isPing = row.name == "ping";
        // Ping's floor is an empty lambda, so it gets no ratio and is judged against an absolute
        // 0.2 ms instead.
        double ratio = isPing ? 0 : p50 / floor50;
        // Every row must meet its goal; e.g. a p50 of 2.6 ms against a floor of 2.0 ms is 1.3,
        // still met.
        met = met && (isPing ? p50 < 0.2 : ratio <= 1.3);
        std::printf("%-48s %10.3f %10.3f | %10.3f %10.3f | %7s\n", row.name.c_str(), p50, percentile(tool, 0.95),
                    floor50, percentile(floor, 0.95), isPing ? "-" : std::to_string(ratio).substr(0, 4).c_str());
        std::fflush(stdout);
    }
    std::printf("\nThrough the process: one request line written, one reply line read. Floor: board.json read and "
                "parsed once in-process, plus the same memory search for the memory tools.\nGoal: every tool within "
                "1.3x its floor at p50, ping under 0.2 ms: %s\n",
                met ? "met" : "NOT met");
    // Returns 0 even when a goal is missed; the outcome shows only in the printed text.
    return 0;
}

} // namespace
} // namespace brell::bench

int main(int argc, char** argv) {
    // Only the first argument is checked for --quick.
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    try {
        return brell::bench::run(quick);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_connector: %s\n", e.what());
        return 1;
    }
}
