/*
 * Implements the HTTP library's stream over one socket, bounded by a byte allowance and deadlines.
 * The server calls beginRequest to allow a request's head and allow to extend it for the body. The
 * library's read draws through a 4096-byte buffer and fails once the allowance is spent or the
 * deadline passes. Any failed read or write marks the connection closing. A thread-local pointer,
 * set by the constructor and cleared by the destructor, lets handlers reach their connection
 * through current.
 */
#include "brell/web/WebConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brell {
namespace {

thread_local WebConnection* serving = nullptr;

// A write that does not finish within this time ends the connection.
constexpr std::chrono::seconds writeTime{10};

// Caps each poll at 100 ms so callers recheck their condition often; a passed deadline gives 0, a
// poll that does not block. With 350 ms left, poll waits 100 ms and is called again.
int millisecondsUntil(WebConnection::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WebConnection::Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100));
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    // Zero-filled, so a family other than IPv4 or IPv6 gives an empty ip and leaves port
    // unchanged.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

} // namespace

WebConnection::WebConnection(int socket) : socket_(socket) {
    serving = this;
}

WebConnection::~WebConnection() {
    serving = nullptr;
    // What the peer still sends (a refused body) is read and dropped for a moment, so
    // that closing does not reset the connection before the answer reaches the peer;
    // then the socket is closed whatever is left.
    ::shutdown(socket_, SHUT_WR);
    // Draining stops after half a second or 1 MiB dropped, so a peer that keeps sending cannot
    // hold the thread.
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    std::size_t dropped = 0;
    while (dropped < (1u << 20) && wait(POLLIN, until)) {
        ssize_t n = ::recv(socket_, buffer_, sizeof(buffer_), 0);
        if (n <= 0) {
            break;
        }
        dropped += static_cast<std::size_t>(n);
    }
    ::close(socket_);
}

WebConnection* WebConnection::current() {
    return serving;
}

bool WebConnection::wait(short events, Clock::time_point deadline) const {
    // Retries after EINTR or an empty 100 ms slice until the deadline. Any returned event, an
    // error or hang-up included, counts as ready, and the following recv or send reports the
    // failure.
    for (;;) {
        pollfd entry{socket_, events, 0};
        int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
    }
}

bool WebConnection::awaitRequest(std::chrono::milliseconds idle, const std::function<bool()>& running) {
    // Bytes left in the buffer after the last request are the start of the next one, so no wait is
    // needed.
    if (begin_ < end_) {
        return true;
    }
    const auto until = Clock::now() + idle;
    while (running()) {
        pollfd entry{socket_, POLLIN, 0};
        int ready = ::poll(&entry, 1, millisecondsUntil(until));
        if (ready > 0) {
            // Only POLLIN counts; an error or hang-up alone ends the wait as false.
            return (entry.revents & POLLIN) != 0;
        }
        if ((ready < 0 && errno != EINTR) || Clock::now() >= until) {
            return false;
        }
    }
    // running turned false, so the server is stopping.
    return false;
}

bool WebConnection::peerGone() const {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    char byte = 0;
    // Readable with nothing to read is the peer's end of the stream; a byte of a next
    // request is left where it is.
    return ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void WebConnection::beginRequest(std::size_t bytes, Clock::time_point deadline) {
    // Replaces whatever allowance the previous request left; allow adds to it instead.
    allowance_ = bytes;
    deadline_ = deadline;
}

void WebConnection::allow(std::size_t bytes, Clock::time_point deadline) {
    allowance_ += bytes;
    deadline_ = deadline;
}

bool WebConnection::is_readable() const {
    return begin_ < end_ || wait(POLLIN, deadline_);
}

bool WebConnection::is_writable() const {
    return wait(POLLOUT, Clock::now() + writeTime);
}

ssize_t WebConnection::read(char* ptr, size_t size) {
    // A spent allowance, for example a body longer than was allowed, fails the read and marks the
    // connection closing.
    if (allowance_ == 0) {
        closing_ = true;
        return -1;
    }
    if (begin_ == end_) {
        // Waits only until the request's deadline, so a slow sender fails here once it passes.
        if (!wait(POLLIN, deadline_)) {
            closing_ = true;
            return -1;
        }
        ssize_t n;
        do {
            n = ::recv(socket_, buffer_, sizeof(buffer_), 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            closing_ = true;
            return n < 0 ? -1 : 0;
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    // Takes the least of the size asked, the bytes buffered and the allowance. With 4096 buffered,
    // 100 allowed and 1000 asked, 100 are copied and the allowance drops to 0. The rest stay
    // buffered for the next request.
    const std::size_t n = std::min({size, end_ - begin_, allowance_});
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    allowance_ -= n;
    return static_cast<ssize_t>(n);
}

ssize_t WebConnection::write(const char* ptr, size_t size) {
    std::size_t sent = 0;
    // One ten-second deadline covers the whole write, not each send.
    const auto until = Clock::now() + writeTime;
    while (sent < size) {
        if (!wait(POLLOUT, until)) {
            closing_ = true;
            return -1;
        }
        // MSG_NOSIGNAL makes a send to a closed peer an error instead of raising SIGPIPE.
        ssize_t n = ::send(socket_, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            closing_ = true;
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
}

void WebConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    // If the call fails, ip and port keep the values the caller passed in.
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        addressOf(address, ip, port);
    }
}

void WebConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        addressOf(address, ip, port);
    }
}

} // namespace brell
