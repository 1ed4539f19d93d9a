// brell web: the memory as a local page, served on 127.0.0.1 until Ctrl-C.
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/Intervals.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/web/WebSecurity.h"
#include "brell/web/WebServer.h"
#include "platform/ChildProcess.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/InterruptWatch.h"
#include "util/Text.h"

namespace brell {
namespace {

// The first `name` on PATH that may be run, or nothing.
std::optional<std::string> onPath(const std::string& name) {
    for (const std::string& folder : Text::split(Environment::value("PATH").value_or(""), ':')) {
        if (!folder.empty() && folder[0] == '/' && ChildProcess::isExecutable(folder + "/" + name)) {
            return folder + "/" + name;
        }
    }
    return std::nullopt;
}

// A page in the user's data folder, readable by the user alone, that sends the browser
// on to the address with its token: the browser is handed this file's path, so the
// token never appears in a command line that every user of the computer can list.
// Removed when the server stops.
class LaunchPage {
public:
    LaunchPage(int port, const std::string& address)
        : path_(Environment::join(Environment::join(Environment::applicationSupportFolder(), "BRELL"),
                                  "web-" + std::to_string(port) + ".html")) {
        FileSystem::makeFolders(Environment::join(Environment::applicationSupportFolder(), "BRELL"));
        FileSystem::writeAtomically(path_,
                                    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                    "<meta http-equiv=\"refresh\" content=\"0;url=" +
                                        address + "\">\n<title>BRELL</title>\n</head>\n<body>\n<p><a href=\"" +
                                        address + "\">Open your memory</a></p>\n</body>\n</html>\n",
                                    0600);
    }
    ~LaunchPage() { FileSystem::remove(path_); }
    LaunchPage(const LaunchPage&) = delete;
    LaunchPage& operator=(const LaunchPage&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void serve(AppContext& context, int port, bool open) {
    // The memory is created or upgraded now, so that a page never meets a half-made one
    // and a memory that cannot be opened is said before anything is served; a locked one
    // is opened when the page unlocks it.
    WebServer server(WebSecurity::newToken());
    if (!server.locked()) {
        std::ostringstream none;
        AppContext probe(none, none, none);
        probe.memory();
    }
    int bound = 0;
    try {
        bound = server.bind(port);
    } catch (const WebServer::Error& e) {
        throw CommandError(e.what());
    }
    const std::string address = server.address();
    context.out << address << "\n";
    context.out.flush();
    context.err << "Your memory is served to this computer only, at the address above; Ctrl-C stops it.\n";
    if (server.locked()) {
        context.err
            << "Your memory is encrypted and locked: enter its passphrase on the page, or run `brell unlock`.\n";
    }
    context.err.flush();

    CancelToken stop;
    InterruptWatch watch(stop);
    std::thread opener;
    std::unique_ptr<LaunchPage> launch;
    if (open) {
        auto program = onPath("xdg-open");
        if (!program) {
            context.err << "brell: xdg-open was not found; open the address above in your browser.\n";
        } else {
            try {
                launch = std::make_unique<LaunchPage>(bound, address);
            } catch (const std::exception& e) {
                throw CommandError(std::string("could not write the page that opens your browser (") + e.what() +
                                   "); open the address above by hand.");
            }
            // The browser xdg-open starts may outlive the page; its own process group is
            // never terminated from here.
            opener = std::thread([program = *program, file = launch->path()] {
                try {
                    ChildProcess::Options options;
                    options.program = program;
                    options.args = {file};
                    options.keepErrors = false;
                    ChildProcess::run(options, CancelToken());
                } catch (const std::exception&) {
                    // The address is printed; the user can open it by hand.
                }
            });
        }
        context.err.flush();
    }
    server.run(stop);
    if (opener.joinable()) {
        opener.detach();
    }
    context.err << "Stopped serving your memory.\n";
}

} // namespace

void registerWebCommand(CLI::App& app, AppContext& context) {
    struct Options {
        int port = 0;
        bool open = false;
    };
    auto options = std::make_shared<Options>();
    auto* web = app.add_subcommand("web", "Show your memory as a page in your browser, on this computer only");
    web->add_option("--port", options->port, "The port on 127.0.0.1 (default: a free one)")
        ->check(CLI::Range(0, 65535));
    web->add_flag("--open", options->open,
                  "Open the page in your browser (xdg-open), without the token in its command line");
    web->callback([&context, options] { serve(context, options->port, options->open); });
}

} // namespace brell
