#include "BrellMemoryHost/HostMain.h"

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BrellCore/board/CardStore.h"
#include "BrellMemory/db/MemoryKey.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/CallerCheck.h"
#include "BrellMemory/host/FrameIO.h"
#include "BrellMemory/host/FrameLoop.h"
#include "BrellMemory/host/HostProtocol.h"
#include "platform/Environment.h"
#include "platform/SecretKeyring.h"

namespace brell {
namespace {

void say(const std::string& line) {
    std::string text = "brell-memory-host: " + line + "\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// While the memory's key cannot be had (locked, a wrong passphrase given, a damaged or
// missing key file): every message is answered "retry" with the reason "memory_locked"
// and the sentence that says which and what to do, so the companion keeps its events and
// shows why, and nothing is read or written. The connection stays open until the browser closes it.
int answerLocked(const std::string& sentence) {
    say("memory locked");
    auto end = FrameLoop::run(
        STDIN_FILENO, STDOUT_FILENO, MemoryConfig::defaults().maxTranscriptMessageBytes, [&sentence](std::string_view) {
            return Json{{"type", "error"}, {"status", "retry"}, {"reason", "memory_locked"}, {"message", sentence}};
        });
    return end == FrameLoop::End::lengthRefused ? 1 : 0;
}

} // namespace

int hostMain(int argc, char** argv) {
    // A browser that closes its end mid-reply must end the process quietly, not kill it.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const bool testMode = Environment::value("BRELL_MEMORY_DB").has_value();
    if (auto caller = CallerCheck::refusedCaller(args, testMode)) {
        say("refusing caller " + *caller);
        return 1;
    }

    // The key `brell unlock` left in the desktop's keyring opens an encrypted memory.
    MemoryKey::addSource([](const std::string& id) { return SecretKeyring::lookup(id); });
    std::unique_ptr<MemoryStore> store;
    try {
        store = std::make_unique<MemoryStore>(MemoryStore::defaultPath(), MemoryConfig::defaults());
    } catch (const MemoryKey::Unavailable& e) {
        return answerLocked(e.what());
    } catch (const std::exception&) {
        try {
            MemoryKey::blameMissingKeyFile(MemoryStore::defaultPath());
        } catch (const MemoryKey::Damaged& missing) {
            return answerLocked(missing.what());
        }
        say("store unavailable");
        FrameIO::write(STDOUT_FILENO, {{"type", "error"}, {"status", "retry"}, {"reason", "store_unavailable"}});
        return 1;
    }
    HostProtocol host(*store, CardStore::defaultURL());
    auto end = FrameLoop::run(STDIN_FILENO, STDOUT_FILENO, store->config.maxTranscriptMessageBytes,
                              [&host](std::string_view body) { return host.handle(body); });
    return end == FrameLoop::End::lengthRefused ? 1 : 0;
}

} // namespace brell
