#pragma once
// A running `brell web` for tests: the real program started on a free port of
// 127.0.0.1 with a test's application home, its printed address read, and requests made
// to it over HTTP with its token (or without, to see them refused). Stops it with
// Ctrl-C when the object goes away, if the test has not.
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/TestSupport.h"

namespace brell::test {

class WebPage {
public:
    explicit WebPage(const AppHome& home) {
        ProcessOptions options;
        options.args = {"web"};
        options.setEnv = home.env();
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
        static const std::regex form("^http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]{64})$");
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

} // namespace brell::test
