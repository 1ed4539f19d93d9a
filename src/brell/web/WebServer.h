#pragma once
// The server of `brell web`: the page and its API on 127.0.0.1, for the one user of this
// computer, with the launch token it is given.
//
// Every request is checked when its head has been read and before any of its body is
// (WebSecurity::headRefusal): the Host header, the method, the body's announced length,
// then for the API the launch token in an `Authorization: Bearer` header and for a POST
// the page's own Origin; anything else is refused with nothing run and its connection
// closed. Each connection is read through a WebConnection, which bounds the bytes and
// the time a request may take, so that no peer can grow the server or hold it before it
// is authenticated. The page's own files hold no memory and are served to anyone.
//
// An API request is turned into a command line (WebRoutes) and run in this process
// exactly as `brell` runs it. Reads run at once, beside each other, on connections to
// the memory kept open between requests (SQLite's WAL lets them read while another
// process or request writes); changes take turns, each opening the memory and the
// board for itself (BEGIN IMMEDIATE writers, the 4 s busy timeout). A slow command (an
// AI provider's answer, a backup) runs on a thread of its own while the connection's
// thread tells the page its step and stops it when the page closes the connection; no
// command run here ever takes over Ctrl-C. Every JSON answer
// is written by TextOutput::printJson; every answer carries a Content-Security-Policy
// without inline script.
//
// An encrypted memory whose key this process cannot have (see MemoryKey) is served
// locked: the page and its files as ever, the status saying so, an unlock taking the
// passphrase (POST /api/unlock, with the token and the page's Origin as every POST), and
// every other API request refused with one sentence until it is unlocked, here or by
// `brell unlock`.
//
// Not copyable; bind() and run() from one thread. Throws WebServer::Error when it cannot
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
    // Whether the memory is locked: its key not at hand when the server was made, and not
    // unlocked since.
    bool locked() const;
    // Serves until `stop` is cancelled, then finishes the requests under way and returns.
    void run(const CancelToken& stop);

    // "http://127.0.0.1:PORT/#token=TOKEN", the address the user opens: the token is in
    // the fragment, which the browser neither sends nor logs.
    std::string address() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace brell
