/*
 * Runs a child process behind pipes and exchanges length-prefixed messages with it: roundTrip
 * writes one frame and blocks up to a minute for one reply frame. The public constructor starts
 * the memory host with its database path in the environment, while echo wraps /bin/cat so the same
 * calls measure only the pipe cost. The static helpers prepare a database and build ingest
 * messages.
 */
#include "support/HostProcess.h"

#include <cstdio>
#include <stdexcept>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/MemoryState.h"
#include "platform/SystemClock.h"
#include "util/ISODate.h"
#include "util/Json.h"

namespace brell::bench {

namespace {

// Pads n to twelve digits inside a fixed UUID-shaped string, so n = 7 gives
// "00000000-0000-4000-8000-000000000007"; distinct n give distinct event IDs.
std::string eventID(int n) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

test::ProcessOptions hostOptions(const std::string& databasePath, const std::map<std::string, std::string>& extraEnv) {
    test::ProcessOptions options;
    options.setEnv = extraEnv;
    // Set after copying extraEnv, so this entry wins over a same-named key passed in extraEnv.
    options.setEnv["BRELL_MEMORY_DB"] = databasePath;
    return options;
}

} // namespace

std::string binary(const std::string& name) {
    return std::string(BRELL_BIN_DIR) + "/" + name;
}

HostProcess::HostProcess(const std::string& databasePath, const std::map<std::string, std::string>& extraEnv)
    : HostProcess(binary("brell-memory-host"), hostOptions(databasePath, extraEnv)) {}

HostProcess::HostProcess(const std::string& program, const test::ProcessOptions& options) : child_(program, options) {}

std::unique_ptr<HostProcess> HostProcess::echo() {
    return std::unique_ptr<HostProcess>(new HostProcess("/bin/cat", test::ProcessOptions{}));
}

HostProcess::~HostProcess() {
    // Closing input first gives the child end-of-file, which is what makes cat exit; waiting
    // before that could block indefinitely.
    child_.closeInput();
    child_.wait();
}

std::string HostProcess::roundTrip(const std::string& body) {
    auto length = static_cast<uint32_t>(body.size());
    // The frame header is the body length as four raw bytes in this machine's byte order, followed
    // directly by the body.
    std::string frame(reinterpret_cast<const char*>(&length), 4);
    if (!child_.write(frame + body)) {
        throw std::runtime_error("the host stopped reading");
    }
    auto reply = child_.readFrame(std::chrono::minutes(1));
    if (!reply) {
        throw std::runtime_error("the host closed its output");
    }
    return *reply;
}

std::string HostProcess::videoDelta(int n, int64_t epoch) {
    Json ranges = Json::array();
    for (int i = 0; i < 300; ++i) {
        int64_t start = static_cast<int64_t>(i) * 4000;
        // Ranges start 4000 ms apart and last 1500 ms; only the last one, starting at 1196000,
        // grows by n.
        ranges.push_back({start, start + 1500 + (i == 299 ? n : 0)});
    }
    Json m = {
        {"version", 1},
        {"type", "ingest"},
        {"eventId", eventID(n)},
        {"captureEpoch", epoch},
        {"observedAt", ISODate::format(systemNow())},
        {"kind", "video.session_delta"},
        {"source",
         {{"id", "youtube:dQw4w9WgXcQ"},
          {"url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
          {"title", "A long lecture"}}},
        {"payload",
         {{"sessionId", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}, {"activeWallMs", 30000 + n}, {"rangesMs", ranges}}}};
    return m.dump();
}

int64_t HostProcess::prepareMemory(const std::string& path) {
    MemoryStore store(path);
    store.decide(true, true);
    return store.state().epoch;
}

} // namespace brell::bench
