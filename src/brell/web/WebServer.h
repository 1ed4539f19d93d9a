#pragma once
// The server of `brell web`: the page and its API on 127.0.0.1, for the one user of this
// computer, with the launch token it is given.
//
// Every request is checked first (WebSecurity): the Host header, then the token, then,
// for a write, the method and the Origin; anything else is refused with nothing run. An
// API request is turned into a command line (WebRoutes) and run in this process exactly
// as `brell` runs it, with the memory and the board opened for that request alone (WAL
// readers, BEGIN IMMEDIATE writers, the 4 s busy timeout), so the page never holds the
// memory between requests and never blocks the companion host. Every JSON answer is
// written by TextOutput::printJson; every answer carries a Content-Security-Policy
// without inline script.
//
// Requests are answered on a few threads; the commands they run take turns. Not
// copyable; bind() and run() from one thread. Throws WebServer::Error when it cannot
// listen.
#include <memory>
#include <string>

#include "platform/CancelToken.h"
#include "util/Error.h"

namespace brell {

class WebServer {
public:
    class Error : public brell::Error {
    public:
        explicit Error(const std::string& what) : brell::Error(what) {}
    };

    explicit WebServer(std::string token);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port the system picks); returns the port.
    int bind(int port);
    // Serves until `stop` is cancelled, then finishes the requests under way and returns.
    void run(const CancelToken& stop);

    // "http://127.0.0.1:PORT/?token=TOKEN", the address the user opens.
    std::string address() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace brell
