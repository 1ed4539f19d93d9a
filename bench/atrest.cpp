// Encryption at rest: each figure of an encrypted memory next to the same figure of the
// plain memory it was made from, in the same run (alternating rounds, see Stopwatch.h):
// - searchChunks on the 200,000-chunk memory, one-, two- and five-word queries of each
//   frequency band (p50 of each band);
// - video deltas through the real brell-memory-host;
// - recordScreen, a polling reader's readings on a memory of older captures;
// - opening the memory in this process, its key already held;
// - starting brell: `brell --version` (no memory), and `brell memory status` on a plain
//   memory, on an encrypted one whose key the desktop keyring keeps (a private session
//   bus and GNOME Keyring, as after `brell unlock`), and on one opened from
//   BRELL_PASSPHRASE_FILE (the passphrase stretched at every start);
// - stretching a passphrase (Argon2id at the memory's cost) alone.
//
// Usage: bench_atrest [--quick] [--only stretch|open|start|host|screen|search]
//   --quick: fewer queries and rounds; --only: one part.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "BrellMemory/db/MemoryEncryption.h"
#include "BrellMemory/db/MemoryKey.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/screen/ScreenRecordResult.h"
#include "BrellMemory/store/MemoryState.h"
#include "platform/FileSystem.h"
#include "support/HostProcess.h"
#include "support/MemoryGenerator.h"
#include "support/Stopwatch.h"
#include "util/PassphraseKey.h"

using namespace brell;

namespace {

// The passphrase every encrypted memory here is made with; main writes it, with a trailing
// newline, to the file that BRELL_PASSPHRASE_FILE names for the host and brell processes.
const std::string passphrase = "a passphrase for the benchmark";
// Upper bounds on encrypted-over-plain ratios: 1.25 lets the encrypted figure be at most 25%
// slower, e.g. a plain p50 of 4.0 ms allows up to 5.0 ms encrypted.
constexpr double searchGoal = 1.25;
constexpr double ingestGoal = 1.25;
// An absolute bound in milliseconds on the added time (encrypted minus plain), not a ratio;
// opening and process start use it.
constexpr double startGoalMs = 5;

// Set in main before any part runs; each part reads it to shrink its query counts and rounds.
bool quick = false;
// Empty means every part runs; otherwise it holds the word given after --only.
std::string only;

// True when no --only was given or when it names this part, so an unknown name runs no part at
// all.
bool runs(const std::string& part) {
    return only.empty() || only == part;
}

// A scratch folder unique to this process through its pid, emptied first in case an earlier
// process with the same pid left one; main removes it on both of its exits.
std::string folder() {
    std::string path =
        std::filesystem::temp_directory_path().string() + "/brell-bench-atrest-" + std::to_string(getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// "<dir>/<name>/Memory.sqlite", its folder made: each memory has a folder of its own,
// since an encrypted one keeps its key file beside it.
std::string memoryIn(const std::string& dir, const std::string& name) {
    std::filesystem::create_directories(dir + "/" + name);
    return dir + "/" + name + "/Memory.sqlite";
}

// A new memory with memory on; its capture epoch.
void encrypt(const std::string& path) {
    MemoryEncryption::encrypt(path, passphrase); // the key stays held in this process
}

// Lower is better, and a ratio equal to the goal still counts as met.
bool ratioGoalMet(double ratio, double goal) {
    return ratio <= goal;
}

// ---- Searches ----

struct Band {
    // The label printed in each figure of the band.
    const char* name;
    std::size_t from; // content-word ranks [from, to)
    std::size_t to;
};
// queriesFor indexes the words directly, so the content words must number at least 50,000 for the
// rare band to stay in range.
const Band bands[] = {{"common", 0, 30}, {"middle", 300, 1000}, {"rare", 20000, 50000}};

// Makes count queries of one word, then count of two, then count of five, so 3 × count in all;
// each word is drawn uniformly from the band by random() modulo its width, and a fixed seed gives
// the same queries every run. Example: the common band is 30 wide, so a draw of 95 picks words[0 +
// 95 % 30], which is words[5].
std::vector<std::string> queriesFor(const std::vector<std::string>& words, const Band& band, int count, uint64_t seed) {
    std::vector<std::string> queries;
    std::mt19937_64 random(seed);
    for (int size : {1, 2, 5}) {
        for (int q = 0; q < count; ++q) {
            std::string query;
            for (int w = 0; w < size; ++w) {
                // A space goes only between words, never before the first.
                query += (query.empty() ? "" : " ") + words[band.from + random() % (band.to - band.from)];
            }
            queries.push_back(query);
        }
    }
    return queries;
}

// Copies the cached generated memory twice, encrypts one copy while timing it, then for each band
// warms both stores and times every query on both in alternating order.
void searches(const std::string& dir) {
    bench::MemoryGenerator generator(bench::MemoryShape::usual());
    const std::string cached = generator.ensure();
    const std::string plain = memoryIn(dir, "search-plain");
    const std::string encrypted = memoryIn(dir, "search-encrypted");
    // Both copies start from the same bytes, so any gap between the figures comes from encryption;
    // the size printed is that of the plain copy.
    std::filesystem::copy_file(cached, plain);
    std::filesystem::copy_file(cached, encrypted);
    // Times encrypting the whole copy in place, printed in seconds.
    double encryptSeconds = bench::secondsOf([&] { encrypt(encrypted); });
    std::printf("%-44s %10.1f %-10s (the 200,000-chunk memory, %.0f MB)\n", "brell memory encrypt's switch",
                encryptSeconds, "s", static_cast<double>(std::filesystem::file_size(plain)) / 1e6);
    MemoryStore a(plain);
    // Opened after encrypt, so this store reads the file with the key this process still holds.
    MemoryStore b(encrypted);
    const auto words = generator.contentWords();
    // Increased once per band, so each band draws a different but repeatable sequence.
    uint64_t seed = 51;
    for (const Band& band : bands) {
        // With --quick, 3 queries of each size make 9 per band; otherwise 8 of each make 24.
        auto queries = queriesFor(words, band, quick ? 3 : 8, seed++);
        for (const auto& q : queries) { // each memory reads its pages once before timing
            (void)a.searchChunks(q);
            (void)b.searchChunks(q);
        }
        std::vector<double> plainMs;
        std::vector<double> encryptedMs;
        const int rounds = quick ? 2 : 5;
        // Which store goes first flips each round, so neither always meets the caches the other
        // just warmed; each list ends with rounds × queries samples, e.g. 5 × 24 = 120.
        for (int round = 0; round < rounds; ++round) {
            for (const auto& q : queries) {
                auto timeA = [&] { plainMs.push_back(bench::millisecondsOf([&] { (void)a.searchChunks(q); })); };
                auto timeB = [&] { encryptedMs.push_back(bench::millisecondsOf([&] { (void)b.searchChunks(q); })); };
                if (round % 2 == 0) {
                    timeA();
                    timeB();
                } else {
                    timeB();
                    timeA();
                }
            }
        }
        // One median across all queries of the band, one-, two- and five-word queries pooled
        // together.
        const double p = bench::percentile(plainMs, 0.5);
        const double e = bench::percentile(encryptedMs, 0.5);
        // The ratio is encrypted time over plain time, so anything above 1 is what encryption
        // costs.
        bench::printFigure(std::string("searchChunks 200k, ") + band.name + " words, p50", e, "plain memory", p, "ms",
                           e / p, "ratio <= 1.25", ratioGoalMet(e / p, searchGoal));
        const double p95 = bench::percentile(plainMs, 0.95);
        const double e95 = bench::percentile(encryptedMs, 0.95);
        bench::printFigure(std::string("searchChunks 200k, ") + band.name + " words, p95", e95, "plain memory", p95,
                           "ms", e95 / p95, "ratio <= 1.25", ratioGoalMet(e95 / p95, searchGoal));
    }
}

// ---- Host ingestion ----

void ingestion(const std::string& dir, const std::string& passFile) {
    // Runs two real host processes, one per memory, and compares the rates of video deltas through
    // each.
    const std::string plain = memoryIn(dir, "host-plain");
    const std::string encrypted = memoryIn(dir, "host-encrypted");
    // prepareMemory gives each memory's capture epoch, which the deltas sent to that memory are
    // built with.
    const int64_t plainEpoch = bench::HostProcess::prepareMemory(plain);
    const int64_t encryptedEpoch = bench::HostProcess::prepareMemory(encrypted);
    // Encrypted after preparing it, so host b opens a file that is already encrypted.
    encrypt(encrypted);
    // Both hosts get an empty session bus address, so their environments differ only by the
    // passphrase file.
    const std::map<std::string, std::string> noBus = {{"DBUS_SESSION_BUS_ADDRESS", ""}};
    auto withKey = noBus;
    withKey["BRELL_PASSPHRASE_FILE"] = passFile;
    bench::HostProcess a(plain, noBus);
    bench::HostProcess b(encrypted, withKey);
    int na = 0;
    int nb = 0;
    // One untimed delta per host first; na and nb number the deltas from 1 and keep increasing
    // through warm-up and timing.
    a.roundTrip(bench::HostProcess::videoDelta(++na, plainEpoch));
    b.roundTrip(bench::HostProcess::videoDelta(++nb, encryptedEpoch)); // the host stretches the passphrase once
    auto rates = bench::alternatingRates(quick ? 5 : 15, 20,
                                         {[&] { a.roundTrip(bench::HostProcess::videoDelta(++na, plainEpoch)); },
                                          [&] { b.roundTrip(bench::HostProcess::videoDelta(++nb, encryptedEpoch)); }});
    const double ratio = rates[0] / rates[1]; // time per delta, encrypted over plain
    // The encrypted rate is printed first; e.g. 200 msg/s plain against 160 encrypted gives a
    // ratio of 1.25, just within the goal.
    bench::printFigure("video deltas (300 ranges) through the host", rates[1], "plain memory", rates[0], "msg/s", ratio,
                       "time ratio <= 1.25", ratioGoalMet(ratio, ingestGoal));
}

// ---- Screen memory ----

std::string prose(std::mt19937& random, int words) {
    // A fixed vocabulary of 24 words drawn uniformly; every twelfth word ends with a full stop and
    // a newline, so 120 words make 10 lines.
    static const char* const vocabulary[] = {"the",     "pricing", "tiers",   "plan",    "billed",  "yearly",
                                             "invoice", "meeting", "agenda",  "notes",   "design",  "review",
                                             "budget",  "report",  "quarter", "release", "feature", "roadmap",
                                             "and",     "with",    "from",    "for",     "menu",    "window"};
    std::string out;
    for (int i = 0; i < words; ++i) {
        out += vocabulary[random() % std::size(vocabulary)];
        out += i % 12 == 11 ? ".\n" : " ";
    }
    return out;
}

struct Window {
    std::string bundle;
    std::string title;
    std::string text;
};

// Fills the plain memory directly through SQL, copies it and encrypts the copy, then replays one
// stream of readings into both.
void screen(const std::string& dir) {
    const std::string plain = memoryIn(dir, "screen-plain");
    const std::string encrypted = memoryIn(dir, "screen-encrypted");
    std::mt19937 random(51);
    // 20,000 or 100,000 captures, 30 seconds apart from a fixed start, e.g. capture 100 lies at
    // 1,700,003,000.
    const int stored = quick ? 20000 : 100000;
    {
        MemoryStore store(plain);
        // All inserts go in one transaction, so the rows commit together.
        store.db.transaction([&] {
            for (int i = 0; i < stored; ++i) {
                std::string text = prose(random, 120);
                Date at = 1'700'000'000.0 + i * 30.0;
                // Bundles cycle through 40 values and titles through 400; url is NULL and
                // text_hash is MemoryStore::sha of the same text.
                store.db.run("INSERT INTO screen_capture(at, last_at, app_bundle, app_name, window_title, url, text, "
                             "text_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             at, at, "com.example.app" + std::to_string(i % 40), "App",
                             "Document " + std::to_string(i % 400), nullptr, text, MemoryStore::sha(text));
            }
        });
        // Recording of memory and screen is switched on before the copy, so both memories carry
        // it.
        store.setEnabled(true);
        store.setScreen(true);
        // Moves the WAL's contents into the main file and empties the WAL, since copy_file below
        // copies only Memory.sqlite and would otherwise miss them.
        store.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The store above is closed at the end of its block before this copy runs.
    std::filesystem::copy_file(plain, encrypted);
    encrypt(encrypted);
    // A polling reader: mostly the same text again, some edits, now and then another window.
    std::vector<Window> windows;
    // Twelve windows of 400 words each, drawn from the same generator after the captures.
    for (int w = 0; w < 12; ++w) {
        windows.push_back({"org.example.front" + std::to_string(w), "Front " + std::to_string(w), prose(random, 400)});
    }
    const int readings = quick ? 600 : 3000;
    std::vector<Window> stream;
    std::size_t front = 0;
    // Per reading: a roll of 0 to 4 (5%) moves to a random window, 5 to 29 (25%) inserts text into
    // the front window, and the other 70% repeat it unchanged; the stream stores copies, so later
    // edits leave earlier readings as they were.
    for (int i = 0; i < readings; ++i) {
        int roll = static_cast<int>(random() % 100);
        if (roll < 5) {
            front = random() % windows.size();
        } else if (roll < 30) {
            // Inserts at a random offset in [0, size); the insert stays, so the window's text
            // grows over the stream.
            windows[front].text.insert(random() % windows[front].text.size(), " typed" + std::to_string(i) + " ");
        }
        stream.push_back(windows[front]);
    }
    MemoryStore a(plain);
    MemoryStore b(encrypted);
    std::size_t ia = 0;
    std::size_t ib = 0;
    // readings / 200 times 200 gives readings back for both settings (15 × 200 = 3000, 3 × 200 =
    // 600); ia and ib index stream unchecked, so each store must get no more calls than that.
    auto rates = bench::alternatingRates(readings / 200, 200,
                                         {[&] {
                                              const Window& w = stream[ia++];
                                              // Every reading uses the app name "Front" and no
                                              // url.
                                              a.recordScreen(w.bundle, "Front", w.title, std::nullopt, w.text);
                                          },
                                          [&] {
                                              const Window& w = stream[ib++];
                                              b.recordScreen(w.bundle, "Front", w.title, std::nullopt, w.text);
                                          }});
    const double ratio = rates[0] / rates[1];
    bench::printFigure("recordScreen (repeats, edits, other windows)", rates[1], "plain memory", rates[0], "readings/s",
                       ratio, "time ratio <= 1.25", ratioGoalMet(ratio, ingestGoal));
}

// ---- Opening ----

void opening(const std::string& dir) {
    const std::string plain = memoryIn(dir, "open-plain");
    const std::string encrypted = memoryIn(dir, "open-encrypted");
    bench::HostProcess::prepareMemory(plain);
    bench::HostProcess::prepareMemory(encrypted);
    encrypt(encrypted);
    auto open = [](const std::string& path) {
        MemoryStore store(path);
        (void)store.state();
    };
    auto rates = bench::alternatingRates(quick ? 5 : 15, 10, {[&] { open(plain); }, [&] { open(encrypted); }});
    // Rates are opens per second, so 1e3 / rate is milliseconds per open, e.g. 50 opens/s gives 20
    // ms.
    const double p = 1e3 / rates[0];
    const double e = 1e3 / rates[1];
    bench::printFigure("opening the memory, key held in the process", e, "plain memory", p, "ms", e / p,
                       "added <= 5 ms", e - p <= startGoalMs);
}

// ---- Process start ----

// A private session bus (dbus-daemon) on which GNOME Keyring starts when first asked.
class SessionBus {
public:
    // Leaves address empty when /usr/bin/dbus-daemon is missing, which makes processStart skip the
    // keyring figure.
    explicit SessionBus(const std::string& runtime) {
        std::filesystem::create_directories(runtime);
        // The runtime folder is set to read, write and search for its owner alone, replacing its
        // earlier mode.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        test::ProcessOptions options;
        options.args = {"--session", "--nofork", "--print-address=1"};
        options.setEnv = {{"XDG_RUNTIME_DIR", runtime}};
        if (!std::filesystem::exists("/usr/bin/dbus-daemon")) {
            return;
        }
        daemon_.emplace("/usr/bin/dbus-daemon", options);
        std::string out;
        // Reads until a newline has arrived or readSome returns false, waiting at most 10 seconds
        // per read.
        while (out.find('\n') == std::string::npos && daemon_->readSome(out, std::chrono::seconds(10))) {
        }
        // If no newline came, substr with npos keeps all output read so far as the address.
        address = out.substr(0, out.find('\n'));
    }
    ~SessionBus() {
        if (daemon_) {
            // Sends SIGTERM, then waits up to 10 seconds for the daemon to exit.
            daemon_->kill(SIGTERM);
            daemon_->wait(std::chrono::seconds(10));
        }
    }
    // Copying is deleted, so only one object owns the daemon and stops it once.
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    std::string address;

private:
    std::optional<test::Subprocess> daemon_;
};

// Wall time of one brell run from start to exit; a nonzero exit status throws with brell's stderr,
// and main's catch then ends the whole benchmark.
double runMs(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    test::ProcessOptions options;
    options.args = args;
    options.setEnv = env;
    test::ProcessResult result;
    double ms = bench::millisecondsOf([&] { result = test::run(bench::binary("brell"), options); });
    if (result.exitStatus != 0) {
        // args must not be empty, since its first element names the failing run.
        throw std::runtime_error("brell " + args[0] + " failed: " + result.err);
    }
    return ms;
}

// Times brell's start in four cases per round on fresh memories, with a private bus for the
// keyring case.
void processStart(const std::string& dir, const std::string& passFile) {
    const std::string plain = memoryIn(dir, "start-plain");
    const std::string encrypted = memoryIn(dir, "start-encrypted");
    bench::HostProcess::prepareMemory(plain);
    bench::HostProcess::prepareMemory(encrypted);
    encrypt(encrypted);
    SessionBus bus(dir + "/run");
    // Every run takes HOME, the XDG folders and the board from the scratch folder, and the private
    // bus's address.
    std::map<std::string, std::string> base = {{"HOME", dir},
                                               {"XDG_DATA_HOME", dir + "/data"},
                                               {"XDG_CONFIG_HOME", dir + "/config"},
                                               {"XDG_RUNTIME_DIR", dir + "/run"},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus.address},
                                               {"BRELL_BOARD", dir + "/board.json"}};
    // With the passphrase file, no session bus: the key the keyring keeps would be found
    // first, and the passphrase never stretched.
    auto on = [&](const std::string& path, bool passFileToo) {
        auto env = base;
        env["BRELL_MEMORY_DB"] = path;
        if (passFileToo) {
            env["BRELL_PASSPHRASE_FILE"] = passFile;
            env["DBUS_SESSION_BUS_ADDRESS"] = "";
        }
        return env;
    };
    // The keyring figure runs only when a bus address exists and `brell unlock`, given both the
    // bus and the passphrase file, exits with 0; without an address unlock is not tried.
    const bool keyring = !bus.address.empty() && [&] {
        test::ProcessOptions options;
        options.args = {"unlock"};
        options.setEnv = on(encrypted, false);
        options.setEnv["BRELL_PASSPHRASE_FILE"] = passFile;
        return test::run(bench::binary("brell"), options).exitStatus == 0;
    }();
    const std::vector<std::string> status = {"memory", "status", "--json"};
    std::vector<double> version;
    std::vector<double> plainMs;
    std::vector<double> keyringMs;
    std::vector<double> fileMs;
    const int rounds = quick ? 5 : 15;
    // One run of each case per round in a fixed order; medians are taken over the rounds.
    for (int round = 0; round < rounds; ++round) {
        version.push_back(runMs({"--version"}, on(plain, false)));
        plainMs.push_back(runMs(status, on(plain, false)));
        if (keyring) {
            keyringMs.push_back(runMs(status, on(encrypted, false)));
        }
        // The passphrase-file case runs whether or not the keyring is available.
        fileMs.push_back(runMs(status, on(encrypted, true)));
    }
    const double v = bench::median(version);
    const double p = bench::median(plainMs);
    std::printf("%-44s %10.1f %-10s\n", "brell --version (no memory opened)", v, "ms");
    if (keyring) {
        const double k = bench::median(keyringMs);
        bench::printFigure("brell memory status, key from the keyring", k, "plain memory", p, "ms", k / p,
                           "added <= 5 ms", k - p <= startGoalMs);
    } else {
        std::printf("%-44s skipped: no session bus or Secret Service here\n", "brell memory status, key from keyring");
    }
    const double f = bench::median(fileMs);
    // Always printed as met: the passphrase is stretched at each start, so no goal applies and the
    // ratio only shows its cost.
    bench::printFigure("brell memory status, BRELL_PASSPHRASE_FILE", f, "plain memory", p, "ms", f / p,
                       "(stretches each start)", true);
    if (keyring) {
        // Locks again after timing, only when unlock succeeded above.
        test::ProcessOptions options;
        options.args = {"lock"};
        options.setEnv = on(encrypted, false);
        (void)test::run(bench::binary("brell"), options);
    }
}

// ---- The passphrase's stretching ----

void stretching() {
    PassphraseKey::Salt salt{};
    // A new random salt each run; the empty third argument to stretch is a default cost, and the
    // same default is what the line below prints.
    PassphraseKey::randomBytes(salt.data(), salt.size());
    std::vector<double> ms;
    // 2 or 5 timed stretches, reduced to their median.
    for (int i = 0; i < (quick ? 2 : 5); ++i) {
        ms.push_back(bench::millisecondsOf([&] { (void)PassphraseKey::stretch(passphrase, salt, {}); }));
    }
    const PassphraseKey::Cost cost;
    // kibibytes / 1024 is integer division, so a cost that is not a whole number of MiB is printed
    // rounded down.
    std::printf("%-44s %10.1f %-10s (Argon2id, %u passes over %u MiB; about 500 ms expected)\n",
                "stretching the passphrase (unlock's KDF)", bench::median(ms), "ms", cost.passes,
                cost.kibibytes / 1024);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // --quick counts wherever it appears among the arguments.
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        // --only takes the next argument as its part; as the last argument it is ignored and every
        // part runs.
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        }
    }
    const std::string dir = folder();
    std::printf("Encryption at rest: each figure of an encrypted memory next to the plain one in the same run ");
    bench::printLoad();
    try {
        const std::string passFile = dir + "/passphrase";
        // Written with mode 0600 before any part runs; ingestion and processStart pass its path on
        // to child processes.
        FileSystem::writeAtomically(passFile, passphrase + "\n", 0600);
        // Parts run in this fixed order whatever the order of the arguments.
        if (runs("stretch")) {
            stretching();
        }
        if (runs("open")) {
            opening(dir);
        }
        if (runs("start")) {
            processStart(dir, passFile);
        }
        if (runs("host")) {
            ingestion(dir, passFile);
        }
        if (runs("screen")) {
            screen(dir);
        }
        if (runs("search")) {
            searches(dir);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_atrest: %s\n", e.what());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
