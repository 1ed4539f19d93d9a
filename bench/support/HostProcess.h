#pragma once
// A running brell-memory-host with pipes on its standard streams, for benchmarks that
// talk to the real executable as the browser does: one framed request, one framed reply.
// The same harness around /bin/cat, which sends every frame straight back, measures
// what the pipes and the process switches alone cost.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "support/Subprocess.h"

namespace brell::bench {

class HostProcess {
public:
    // Starts the host in test mode on `databasePath`, with `extraEnv` added to its
    // environment (BRELL_PASSPHRASE_FILE for an encrypted memory).
    explicit HostProcess(const std::string& databasePath, const std::map<std::string, std::string>& extraEnv = {});
    // Starts /bin/cat: each frame comes back unchanged.
    static std::unique_ptr<HostProcess> echo();
    ~HostProcess(); // closes the input and waits for the process
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Sends one body and returns the reply body. Throws std::runtime_error when the
    // process goes away.
    std::string roundTrip(const std::string& body);

    // Memory switched on, with YouTube, in the database at `path`; its capture epoch.
    static int64_t prepareMemory(const std::string& path);

    // The `n`th delta of one long viewing session with much seeking: the companion
    // resends the session's played ranges, 300 of them 2.5 s apart (so they stay separate
    // rows), the last one growing with each delta.
    static std::string videoDelta(int n, int64_t epoch);

private:
    HostProcess(const std::string& program, const test::ProcessOptions& options);

    test::Subprocess child_;
};

// The path of a built executable next to the benchmarks.
std::string binary(const std::string& name);

} // namespace brell::bench
