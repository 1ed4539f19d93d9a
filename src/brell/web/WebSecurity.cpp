/*
 * Implements the request checks the header declares. These are a fresh token, a constant-time
 * comparison, the parsing of the Bearer header, and exact Host and Origin matches on the loopback
 * address. headRefusal applies them in a fixed order to a request's head before any body is read.
 * fileInside resolves both paths with realpath and accepts only a regular file below the folder.
 * No state is kept between calls.
 */
#include "brell/web/WebSecurity.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace brell::WebSecurity {
namespace {

// Only spaces and tabs are trimmed, the blanks a header value may carry around it.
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
    // An empty path, or one realpath cannot resolve, gives nothing; a result has every symbolic
    // link followed.
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

} // namespace

const char* const contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'; object-src 'none'";

std::string newToken() {
    // std::random_device reads the kernel's random source on Linux.
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // Eight draws, each written as the eight four-bit digits of its value, low digit first: 8 × 8
    // = 64 hex digits.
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
    // The lengths are compared openly; only the contents are compared in constant time. An empty
    // expected token never matches, so an unset token refuses every request.
    if (expected.empty() || expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Differences are OR-ed over every byte with no early exit, so the time taken does not
        // show where the first mismatch is.
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

std::optional<std::string> bearerToken(std::string_view authorization) {
    authorization = trimmed(authorization);
    constexpr std::string_view scheme = "Bearer ";
    // The scheme must be exactly "Bearer " in that case, and a header holding the scheme alone
    // gives nothing. Because the outer trim ends on a non-blank character, the token returned is
    // never empty.
    if (authorization.size() <= scheme.size() || authorization.substr(0, scheme.size()) != scheme) {
        return std::nullopt;
    }
    return std::string(trimmed(authorization.substr(scheme.size())));
}

bool hostAllowed(std::string_view host, int port) {
    // An exact match: "localhost:PORT", or the address without its port, is refused.
    return host == "127.0.0.1:" + std::to_string(port);
}

std::string pageOrigin(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool originAllowed(std::string_view origin, int port) {
    return origin == pageOrigin(port);
}

std::optional<Refusal> headRefusal(const RequestHead& head, std::string_view token, int port, std::size_t maxBody) {
    if (!hostAllowed(head.host, port)) {
        return Refusal{403, "This page is served only at " + pageOrigin(port) + "."};
    }
    if (head.method != "GET" && head.method != "POST") {
        return Refusal{405, "Only GET and POST are answered."};
    }
    // A body is read only when its length is known first: a chunked body could be of any
    // size, and an encoded one could grow when decoded.
    if (head.transferEncoding) {
        // Both encodings are refused before the length is looked at, so no body of unknown size is
        // ever read.
        return Refusal{411, "A request's body must come with its length."};
    }
    if (head.contentEncoding) {
        return Refusal{415, "A request's body must not be compressed."};
    }
    std::optional<std::size_t> length;
    if (head.contentLength) {
        const std::string& text = *head.contentLength;
        // At most 18 digits, so stoull cannot overflow. A value such as "two", sent for several
        // lengths, fails here with 400.
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
            return Refusal{400, "The request's length is not a number."};
        }
        length = std::stoull(text);
    }
    // A GET may announce a length of 0, but no more.
    if (head.method == "GET" && length.value_or(0) > 0) {
        return Refusal{400, "A GET carries no body."};
    }
    if (length.value_or(0) > maxBody) {
        return Refusal{413, "The request is larger than the page ever sends."};
    }
    // The token is checked only after the size checks. Only an /api/ path needs it; the page's
    // files are served without it.
    const bool api = head.path.starts_with("/api/");
    if (api) {
        auto bearer = bearerToken(head.authorization);
        if (!bearer || !tokenMatches(token, *bearer)) {
            return Refusal{401, "Open the page at the address brell web printed, with its token."};
        }
    }
    if (head.method == "POST") {
        if (!originAllowed(head.origin, port)) {
            return Refusal{403, "Changes are taken only from the page itself."};
        }
        // A POST with the right Origin may still only go to the API.
        if (!api) {
            return Refusal{405, "The page's files are only read."};
        }
    }
    return std::nullopt;
}

std::optional<std::string> fileInside(const std::string& folder, const std::string& file) {
    auto root = realPath(folder);
    auto path = realPath(file);
    // The real path must start with the folder's, then "/", then at least one more character. For
    // the folder "/m/Visual", "/m/Visual/a.jpg" passes, while "/m/Visual2/a.jpg" and "/m/Visual"
    // itself do not.
    if (!root || !path || path->size() <= root->size() + 1 || path->compare(0, root->size(), *root) != 0 ||
        (*path)[root->size()] != '/') {
        return std::nullopt;
    }
    struct stat info {};
    // Only a regular file passes; a directory or a device inside the folder gives nothing.
    if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return path;
}

} // namespace brell::WebSecurity
