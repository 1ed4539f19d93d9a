// brell web: the memory as a local page, served on 127.0.0.1 until Ctrl-C.
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "brell/AppContext.h"
#include "brell/Commands.h"
#include "brell/web/WebSecurity.h"
#include "brell/web/WebServer.h"
#include "platform/ChildProcess.h"
#include "platform/Environment.h"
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

void serve(AppContext& context, int port, bool open) {
    // The memory is created or upgraded now, so that a page never meets a half-made one
    // and a memory that cannot be opened is said before anything is served.
    {
        std::ostringstream none;
        AppContext probe(none, none, none);
        probe.memory();
    }
    WebServer server(WebSecurity::newToken());
    try {
        server.bind(port);
    } catch (const WebServer::Error& e) {
        throw CommandError(e.what());
    }
    const std::string address = server.address();
    context.out << address << "\n";
    context.out.flush();
    context.err << "Your memory is served to this computer only, at the address above; Ctrl-C stops it.\n";
    context.err.flush();

    CancelToken stop;
    InterruptWatch watch(stop);
    std::thread opener;
    if (open) {
        auto program = onPath("xdg-open");
        if (!program) {
            context.err << "brell: xdg-open was not found; open the address above in your browser.\n";
        } else {
            // The browser xdg-open starts may outlive the page; its own process group is
            // never terminated from here.
            opener = std::thread([program = *program, address] {
                try {
                    ChildProcess::Options options;
                    options.program = program;
                    options.args = {address};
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
    web->add_flag("--open", options->open, "Open the page in your browser (xdg-open)");
    web->callback([&context, options] { serve(context, options->port, options->open); });
}

} // namespace brell
