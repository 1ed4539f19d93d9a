// The page of `brell web` on the 200,000-chunk memory: the Recall page's search answer
// (GET /api/search, asked over HTTP of the real `brell web`, which opens the memory,
// runs `brell search --json` and prints its records) next to MemoryStore::searchChunks
// for the same words in this process (its floor), and the time to the first byte of the
// home page.
//
// Usage: bench_web [--quick]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>

#include "BrellMemory/db/MemoryStore.h"
#include "support/HostProcess.h"
#include "support/MemoryGenerator.h"
#include "support/Stopwatch.h"
#include "support/Subprocess.h"

namespace brell::bench {
namespace {

// Two-word queries from the middle of the vocabulary, as a person searches.
std::vector<std::string> queries(const std::vector<std::string>& words, int count) {
    std::vector<std::string> out;
    uint64_t x = 77;
    auto next = [&] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return x >> 33;
    };
    for (int i = 0; i < count; ++i) {
        out.push_back(words[300 + next() % 700] + " " + words[300 + next() % 700]);
    }
    return out;
}

// `brell web` on `memory`, and its address.
struct Server {
    std::unique_ptr<test::Subprocess> process;
    int port = 0;
    std::string token;
};

Server start(const std::string& memory, const std::string& home) {
    test::ProcessOptions options;
    options.args = {"web"};
    options.setEnv = {{"HOME", home},
                      {"XDG_DATA_HOME", home + "/data"},
                      {"XDG_CONFIG_HOME", home + "/config"},
                      {"BRELL_MEMORY_DB", memory},
                      {"BRELL_BOARD", home + "/board.json"}};
    Server server;
    server.process = std::make_unique<test::Subprocess>(binary("brell"), options);
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        server.process->readSome(out, std::chrono::milliseconds(500));
    }
    std::smatch match;
    std::string line = out.substr(0, out.find('\n'));
    if (!std::regex_match(line, match, std::regex("^http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]+)$"))) {
        throw std::runtime_error("brell web printed: " + out);
    }
    server.port = std::stoi(match[1]);
    server.token = match[2];
    return server;
}

} // namespace
} // namespace brell::bench

int main(int argc, char** argv) {
    using namespace brell;
    using namespace brell::bench;
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 20 : 100;

    MemoryGenerator generator(MemoryShape::usual());
    const std::string path = generator.ensure();
    // The program's home (board, settings) in a folder of its own, removed at the end;
    // the cached memory is only read.
    char folder[] = "/tmp/brell-bench-web-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        throw std::runtime_error("could not make a temporary folder");
    }
    const std::string home = folder;
    MemoryStore store(path);
    store.db.query("SELECT count(*) AS n FROM chunk WHERE length(text) > 0");
    store.db.query("SELECT count(*) AS n FROM chunk_fts_data WHERE length(block) > 0");

    Server server = start(path, home);
    httplib::Client client("127.0.0.1", server.port);
    client.set_keep_alive(true);
    client.set_read_timeout(60, 0);
    const httplib::Headers bearer = {{"Authorization", "Bearer " + server.token}};

    std::printf("Memory 200k: %s, served by brell web on 127.0.0.1:%d\n", path.c_str(), server.port);
    printLoad();

    // The search page's answer against the search itself, query by query, alternating.
    std::vector<double> page;
    std::vector<double> floor;
    std::vector<double> opened;
    std::size_t hits = 0;
    for (const std::string& query : queries(generator.contentWords(), rounds)) {
        const std::string address = "/api/search?q=" + httplib::detail::encode_query_param(query);
        // Both once untimed, so each timed call finds the same pages in the cache.
        store.searchChunks(query);
        client.Get(address.c_str(), bearer);
        floor.push_back(millisecondsOf([&] { hits += store.searchChunks(query).size(); }));
        // What every request (and every run of `brell search`) pays: the memory opened
        // on a new connection, whose page cache starts empty, then the search.
        opened.push_back(millisecondsOf([&] {
            MemoryStore fresh(path);
            hits += fresh.searchChunks(query).size();
        }));
        page.push_back(millisecondsOf([&] {
            auto r = client.Get(address.c_str(), bearer);
            if (!r || r->status != 200) {
                throw std::runtime_error("the search page failed for " + query);
            }
        }));
    }
    const double page50 = percentile(page, 0.5);
    const double floor50 = percentile(floor, 0.5);
    printFigure("search page (GET /api/search) p50", page50, "searchChunks p50", floor50, "ms", page50 / floor50,
                "<= 1.2x", page50 <= 1.2 * floor50);
    const double opened50 = percentile(opened, 0.5);
    printFigure("search page (GET /api/search) p50", page50, "memory opened + searchChunks p50", opened50, "ms",
                page50 / opened50, "(none)", true);
    const double page95 = percentile(page, 0.95);
    const double floor95 = percentile(floor, 0.95);
    printFigure("search page (GET /api/search) p95", page95, "searchChunks p95", floor95, "ms", page95 / floor95,
                "(none)", true);

    // The home page: time to its first byte, on a fresh connection each time.
    std::vector<double> first;
    const std::string homePage = "/?token=" + server.token;
    for (int i = 0; i < rounds; ++i) {
        httplib::Client fresh("127.0.0.1", server.port);
        double ms = 0;
        auto started = std::chrono::steady_clock::now();
        bool seen = false;
        auto r = fresh.Get(homePage.c_str(), httplib::Headers{}, [&](const char*, size_t) {
            if (!seen) {
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                seen = true;
            }
            return true;
        });
        if (!r || r->status != 200) {
            throw std::runtime_error("the home page failed");
        }
        first.push_back(ms);
    }
    const double first50 = percentile(first, 0.5);
    printFigure("home page, time to first byte p50", first50, "goal", 20, "ms", first50 / 20, "<= 20 ms",
                first50 <= 20);
    std::printf("(%zu hits over %zu queries; the page's answer includes opening the memory, the command's records "
                "and HTTP on the loopback)\n",
                hits, page.size());
    server.process->kill(SIGINT);
    server.process->wait(std::chrono::seconds(30));
    std::filesystem::remove_all(home);
    return 0;
}
