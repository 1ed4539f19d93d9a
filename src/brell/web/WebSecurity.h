#pragma once
// The checks `brell web` makes of every request before it answers, as pure functions:
// the page can change the memory, so the browser and every other program that can
// reach 127.0.0.1 are treated as hostile.
//
//  - the launch token: only in an `Authorization: Bearer` header of an `/api/` request
//    (never a cookie, which every port of 127.0.0.1 would receive, nor an address, which
//    logs and histories keep); compared in constant time. The page's own files hold no
//    memory and are served without it;
//  - the `Host` header: exactly the loopback address and port served, so a page of a
//    foreign name that resolves to 127.0.0.1 (DNS rebinding) is refused;
//  - the `Origin` of a write: exactly the page's own;
//  - a request's head, before any of its body is read: the method, the size and form
//    of the body it announces, then the token and the Origin (headRefusal);
//  - a picture: a regular file inside the Visual folder, by its real path.
//
// Functions without state; thread-safe; throw nothing except std::bad_alloc (and
// newToken, which throws when the system's random source fails).
#include <optional>
#include <string>
#include <string_view>

namespace brell::WebSecurity {

// A fresh token of 32 random bytes as 64 lower-case hex digits.
std::string newToken();

// True when `given` is `expected`, taking the same time for every `given` of its length.
bool tokenMatches(std::string_view expected, std::string_view given);

// The token of an "Authorization: Bearer TOKEN" header, or nothing.
std::optional<std::string> bearerToken(std::string_view authorization);

// True when `host` (the Host header) names this server: "127.0.0.1:PORT".
bool hostAllowed(std::string_view host, int port);
// True when `origin` (the Origin header) is this page's: "http://127.0.0.1:PORT".
bool originAllowed(std::string_view origin, int port);
// The page's own address, "http://127.0.0.1:PORT".
std::string pageOrigin(int port);

// What a request's head says, as far as it decides whether the request is answered.
struct RequestHead {
    std::string method;
    std::string path;
    std::string host;
    std::string origin;
    std::string authorization;
    std::optional<std::string> contentLength;
    bool transferEncoding = false; // any Transfer-Encoding header (chunked or other)
    bool contentEncoding = false;  // any Content-Encoding other than "identity"
};

// Why a request is refused before any of its body is read: its status and sentence.
struct Refusal {
    int status = 400;
    std::string sentence;
};

// The refusal for `head` on the page at `port` with `token`, taking bodies of at most
// `maxBody` bytes; nothing when the request may be read and answered. In order: a
// foreign Host (403), a method other than GET and POST (405), a body of unknown length,
// encoded, on a GET or too large (411, 415, 400, 413), an /api/ request without the
// token (401), a POST without the page's own Origin (403) or to a file (405).
std::optional<Refusal> headRefusal(const RequestHead& head, std::string_view token, int port, std::size_t maxBody);

// The policy every answer carries: scripts, styles, pictures and requests from the page's
// own origin only, no inline script or style, no plug-ins, no framing, no forms elsewhere.
extern const char* const contentSecurityPolicy;

// The real path of `file` when it is a regular file strictly inside the folder `folder`
// (both resolved, symbolic links followed), or nothing.
std::optional<std::string> fileInside(const std::string& folder, const std::string& file);

} // namespace brell::WebSecurity
