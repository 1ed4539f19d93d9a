#include "brell/web/WebSecurity.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace brell::WebSecurity {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

} // namespace

const char* const contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'; object-src 'none'";

std::string newToken() {
    // std::random_device reads the kernel's random source on Linux.
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        unsigned int word = random();
        for (int j = 0; j < 8; ++j) {
            token += digits[word & 15u];
            word >>= 4;
        }
    }
    return token;
}

bool tokenMatches(std::string_view expected, std::string_view given) {
    if (expected.empty() || expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

std::string cookieName(int port) {
    return "brell_token_" + std::to_string(port);
}

std::string setCookie(int port, std::string_view token) {
    return cookieName(port) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> cookieValue(std::string_view cookieHeader, std::string_view name) {
    while (!cookieHeader.empty()) {
        std::size_t end = cookieHeader.find(';');
        std::string_view pair = trimmed(cookieHeader.substr(0, end));
        cookieHeader = end == std::string_view::npos ? std::string_view() : cookieHeader.substr(end + 1);
        std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name) {
            return std::string(trimmed(pair.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> bearerToken(std::string_view authorization) {
    authorization = trimmed(authorization);
    constexpr std::string_view scheme = "Bearer ";
    if (authorization.size() <= scheme.size() || authorization.substr(0, scheme.size()) != scheme) {
        return std::nullopt;
    }
    return std::string(trimmed(authorization.substr(scheme.size())));
}

bool hostAllowed(std::string_view host, int port) {
    return host == "127.0.0.1:" + std::to_string(port);
}

std::string pageOrigin(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool originAllowed(std::string_view origin, int port) {
    return origin == pageOrigin(port);
}

std::optional<std::string> fileInside(const std::string& folder, const std::string& file) {
    auto root = realPath(folder);
    auto path = realPath(file);
    if (!root || !path || path->size() <= root->size() + 1 || path->compare(0, root->size(), *root) != 0 ||
        (*path)[root->size()] != '/') {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return path;
}

} // namespace brell::WebSecurity
