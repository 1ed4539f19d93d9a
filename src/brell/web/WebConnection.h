#pragma once
// One connection to `brell web`, as the HTTP library reads it: the socket behind a
// stream that lets a request read only as many bytes as it has been allowed, and only
// until its deadline. A request's head gets a small allowance; its body is allowed only
// once the head has been checked (token, Origin, announced length). A peer that sends
// more, or sends too slowly, finds its reads failing and its connection closed, so no
// request can make the server buffer more than its allowance or hold a worker longer
// than its deadline.
//
// Owns the socket (closed when the object goes away). Used from one thread at a time.
#include <chrono>
#include <functional>

#include <httplib.h>

namespace brell {

class WebConnection final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    explicit WebConnection(int socket);
    ~WebConnection() override;
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    // Waits up to `idle` for the next request's first byte; false when none came, the
    // peer closed, or `running` turned false (asked every tenth of a second).
    bool awaitRequest(std::chrono::milliseconds idle, const std::function<bool()>& running);
    // Starts a request that may read `bytes` bytes (its head) until `deadline`.
    void beginRequest(std::size_t bytes, Clock::time_point deadline);
    // Lets the request read `bytes` more (its body), until `deadline`.
    void allow(std::size_t bytes, Clock::time_point deadline);
    // After an answer: the connection is to be closed rather than kept for another
    // request (a refused request whose body was never read, or a read that failed).
    void closeAfterAnswer() { closing_ = true; }
    bool closing() const { return closing_; }
    // True when the peer has closed its side or the connection failed: a page that
    // stopped waiting for its answer. Does not wait, and reads nothing.
    bool peerGone() const;

    // The current thread's connection while it serves one (for the library's handlers,
    // which are given the request but not its stream); nullptr otherwise.
    static WebConnection* current();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return socket_; }

private:
    // Waits until the socket is readable (or writable) or the deadline passes.
    bool wait(short events, Clock::time_point deadline) const;

    int socket_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t allowance_ = 0;
    Clock::time_point deadline_;
    bool closing_ = false;
};

} // namespace brell
