#pragma once
// A private session bus for a test (dbus-daemon), on which the Secret Service (GNOME
// Keyring) starts when first asked, as it does on a desktop.
#include <chrono>
#include <map>
#include <memory>
#include <signal.h>
#include <string>

#include "platform/FileSystem.h"
#include "support/Subprocess.h"
#include "support/TestSupport.h"

namespace brell::test {

// Ended with the test; the keyring daemon leaves with it.
class SessionBus {
public:
    explicit SessionBus(const AppHome& home) : runtime_(home.file("run")) {
        FileSystem::makeFolders(home.file("run"), 0700);
        ProcessOptions options;
        options.args = {"--session", "--nofork", "--print-address=1"};
        options.setEnv = home.env({{"XDG_RUNTIME_DIR", home.file("run")}});
        daemon_ = std::make_unique<Subprocess>("/usr/bin/dbus-daemon", options);
        std::string out;
        while (out.find('\n') == std::string::npos && daemon_->readSome(out, std::chrono::seconds(10))) {
        }
        address_ = out.substr(0, out.find('\n'));
    }
    ~SessionBus() {
        // The keyring daemon leaves with its bus.
        daemon_->kill(SIGTERM);
        daemon_->wait(std::chrono::seconds(10));
    }
    // What a program of this session is started with.
    std::map<std::string, std::string> env() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", runtime_}};
    }
    const std::string& address() const { return address_; }

private:
    std::string runtime_;
    std::unique_ptr<Subprocess> daemon_;
    std::string address_;
};

} // namespace brell::test
