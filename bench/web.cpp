// The page of `brell web` on the 200,000-chunk memory: the Recall page's search answer
// (GET /api/search, asked over HTTP of the real `brell web`, which runs
// `brell search --json` on a connection it keeps open and prints its records) next to
// MemoryStore::searchChunks for the same words in this process (its floor); the time to
// the first byte of the home page; the page opened in headless Chromium until Home is
// drawn (bench_web_page.js, median of 10); and the server's resident memory at rest,
// after 1,000 mixed requests and with four idle connections held open.
//
// Usage: bench_web [--quick] [--bin FOLDER]   (FOLDER: another build's brell, to compare)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/SearchHit.h"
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
    std::string address;
    int port = 0;
    std::string token;
};

// A line of /proc/PID/status in kB ("VmRSS", "VmHWM").
long statusKB(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

// A connection to 127.0.0.1:port that sends nothing.
int idleConnection(int port) {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        throw std::runtime_error("could not connect to brell web");
    }
    return sock;
}

std::string brellProgram = binary("brell");

Server start(const std::string& memory, const std::string& home) {
    test::ProcessOptions options;
    options.args = {"web"};
    options.setEnv = {{"HOME", home},
                      {"XDG_DATA_HOME", home + "/data"},
                      {"XDG_CONFIG_HOME", home + "/config"},
                      {"BRELL_MEMORY_DB", memory},
                      {"BRELL_BOARD", home + "/board.json"}};
    Server server;
    server.process = std::make_unique<test::Subprocess>(brellProgram, options);
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        server.process->readSome(out, std::chrono::milliseconds(500));
    }
    std::smatch match;
    std::string line = out.substr(0, out.find('\n'));
    // The token in the fragment, or (in earlier builds) in the query.
    if (!std::regex_match(line, match, std::regex("^http://127\\.0\\.0\\.1:([0-9]+)/[#?]token=([0-9a-f]+)$"))) {
        throw std::runtime_error("brell web printed: " + out);
    }
    server.address = line;
    server.port = std::stoi(match[1]);
    server.token = match[2];
    return server;
}

} // namespace
} // namespace brell::bench

int main(int argc, char** argv) {
    using namespace brell;
    using namespace brell::bench;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--bin") == 0 && i + 1 < argc) {
            brellProgram = std::string(argv[++i]) + "/brell";
        }
    }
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
    // The token as the page sends it; the cookie only for an earlier build, which wanted
    // it for the page's files.
    const httplib::Headers bearer = {{"Authorization", "Bearer " + server.token},
                                     {"Cookie", "brell_token_" + std::to_string(server.port) + "=" + server.token}};
    const pid_t pid = server.process->pid();
    const long restKB = statusKB(pid, "VmRSS");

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
    const std::string homePage = "/";
    for (int i = 0; i < rounds; ++i) {
        httplib::Client fresh("127.0.0.1", server.port);
        double ms = 0;
        auto started = std::chrono::steady_clock::now();
        bool seen = false;
        auto r = fresh.Get(homePage.c_str(), bearer, [&](const char*, size_t) {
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
    std::printf("(%zu hits over %zu queries; the page's answer includes the command's records and HTTP on the "
                "loopback)\n",
                hits, page.size());

    // The page in Chromium, from the launch address to Home drawn.
    const std::string script = std::string(BRELL_SOURCE_DIR) + "/bench/bench_web_page.js";
    const std::string command = "node '" + script + "' '" + server.address + "' 10";
    std::string printed;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            printed.append(buffer, n);
        }
        ::pclose(pipe);
    }
    std::vector<double> drawn;
    std::smatch times;
    if (std::regex_search(printed, times, std::regex("\"times\":\\[([^\\]]*)\\]"))) {
        std::string list = times[1];
        for (std::size_t at = 0; at < list.size();) {
            std::size_t comma = list.find(',', at);
            drawn.push_back(std::stod(list.substr(at, comma - at)));
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
    if (drawn.empty()) {
        std::printf("page open to Home drawn: not measured (%s)\n", printed.c_str());
    } else {
        const double drawn50 = percentile(drawn, 0.5);
        printFigure("page open to Home drawn, Chromium, median of 10", drawn50, "goal", 300, "ms", drawn50 / 300,
                    "<= 300 ms", drawn50 <= 300);
        printFigure("page open to Home drawn, slowest of 10", percentile(drawn, 1.0), "goal", 300, "ms",
                    percentile(drawn, 1.0) / 300, "(none)", true);
    }

    // The server's memory: at rest, after 1,000 mixed requests, with four idle connections.
    const char* mixed[] = {"/", "/app.js", "/api/status", "/api/board", "/api/sources", "/api/ai", "/api/search?q="};
    const auto words = queries(generator.contentWords(), 50);
    for (int i = 0; i < 1000; ++i) {
        std::string path = mixed[i % 7];
        if (path.ends_with("q=")) {
            path += httplib::detail::encode_query_param(words[i % words.size()]);
        }
        auto r = client.Get(path.c_str(), bearer);
        if (!r || r->status != 200) {
            throw std::runtime_error("a mixed request failed: " + path);
        }
    }
    const long mixedKB = statusKB(pid, "VmRSS");
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(idleConnection(server.port));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long idleKB = statusKB(pid, "VmRSS");
    // A request of the user's while the four are held.
    const double withIdle = millisecondsOf([&] {
        httplib::Client fresh("127.0.0.1", server.port);
        fresh.set_read_timeout(60, 0);
        auto r = fresh.Get("/api/board", bearer);
        if (!r || r->status != 200) {
            throw std::runtime_error("the board failed beside idle connections");
        }
    });
    for (int sock : idle) {
        ::close(sock);
    }
    std::printf("%-44s %10.1f MB at rest | %.1f MB after 1,000 mixed requests | %.1f MB with 4 idle connections "
                "(peak %.1f MB)\n",
                "server resident memory", restKB / 1024.0, mixedKB / 1024.0, idleKB / 1024.0,
                statusKB(pid, "VmHWM") / 1024.0);
    std::printf("%-44s %10.1f ms\n", "a request beside 4 idle connections", withIdle);
    server.process->kill(SIGINT);
    server.process->wait(std::chrono::seconds(30));
    std::filesystem::remove_all(home);
    return 0;
}
