#pragma once
// A running `brell web` for tests: the real program started on a free port of
// 127.0.0.1 with a test's application home, its printed address read, and requests made
// to it over HTTP with its token (or without, to see them refused). Stops it with
// Ctrl-C when the object goes away, if the test has not.
//
// RawConnection speaks to it byte by byte, as a hostile neighbour would.
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell::test {

class WebPage {
public:
    explicit WebPage(const AppHome& home, const std::map<std::string, std::string>& extra = {}) {
        ProcessOptions options;
        options.args = {"web"};
        options.setEnv = home.env(extra);
        process_ = std::make_unique<Subprocess>(binary("brell"), options);
        std::string out;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            if (!process_->readSome(out, std::chrono::milliseconds(500)) && !out.empty() &&
                out.find('\n') == std::string::npos) {
                break;
            }
        }
        address = out.substr(0, out.find('\n'));
        std::smatch match;
        static const std::regex form("^http://127\\.0\\.0\\.1:([0-9]+)/#token=([0-9a-f]{64})$");
        if (!std::regex_match(address, match, form)) {
            ADD_FAILURE() << "brell web printed " << out;
            return;
        }
        port = std::stoi(match[1]);
        token = match[2];
    }

    ~WebPage() {
        if (process_) {
            stop();
        }
    }

    // Ctrl-C, then the program's result.
    ProcessResult stop() {
        process_->kill(SIGINT);
        ProcessResult result = process_->wait(std::chrono::seconds(30));
        process_.reset();
        return result;
    }

    std::string address;
    int port = 0;
    std::string token;

    pid_t pid() const { return process_->pid(); }
    // A line of the server's /proc/PID/status in kB ("VmHWM": its peak resident memory).
    long statusKB(const std::string& name) const {
        auto status = FileSystem::read("/proc/" + std::to_string(pid()) + "/status");
        std::smatch match;
        const std::regex line(name + ":\\s+([0-9]+) kB");
        return status && std::regex_search(*status, match, line) ? std::stol(match[1]) : -1;
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    httplib::Headers withToken(httplib::Headers headers = {}) const {
        headers.emplace("Authorization", "Bearer " + token);
        return headers;
    }

    httplib::Result get(const std::string& path, const httplib::Headers& headers) const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        return client.Get(path.c_str(), headers);
    }
    httplib::Result post(const std::string& path, const std::string& body, const httplib::Headers& headers) const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        return client.Post(path.c_str(), headers, body, "application/json");
    }
    // With the token (and, for a write, the page's own Origin), as the page asks.
    httplib::Result get(const std::string& path) const { return get(path, withToken()); }
    httplib::Result post(const std::string& path, const std::string& body) const {
        return post(path, body, withToken({{"Origin", origin()}}));
    }

private:
    std::unique_ptr<Subprocess> process_;
};

// A TCP connection to 127.0.0.1:port that sends exactly the bytes given.
class RawConnection {
public:
    explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() { ::close(socket_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // False once the server has closed or reset the connection.
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What arrives until the answer's head is complete, the connection ends or `wait`
    // passes.
    std::string readHead(std::chrono::milliseconds wait) {
        std::string got;
        auto until = std::chrono::steady_clock::now() + wait;
        while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd entry{socket_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            ssize_t n = ::recv(socket_, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // True when the server ended the connection within `wait` (what it sent is dropped).
    bool closedWithin(std::chrono::milliseconds wait) {
        auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            pollfd entry{socket_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            if (::recv(socket_, buffer, sizeof(buffer), 0) <= 0) {
                return true;
            }
        }
        return false;
    }

private:
    int socket_;
    bool connected_ = false;
};

} // namespace brell::test
