#pragma once
// The checks `brell web` makes of every request before it answers, as pure functions:
// the page can change the memory, so the browser and every other program that can
// reach 127.0.0.1 are treated as hostile.
//
//  - the launch token: in `?token=` on the first page, in the page's cookie, or in an
//    `Authorization: Bearer` header; compared in constant time;
//  - the `Host` header: exactly the loopback address and port served, so a page of a
//    foreign name that resolves to 127.0.0.1 (DNS rebinding) is refused;
//  - the `Origin` of a write: exactly the page's own;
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

// The cookie that carries the token, named after the port: two pages on different ports
// of the same address share a cookie jar.
std::string cookieName(int port);
// The Set-Cookie value the first page answers with: HttpOnly, SameSite=Strict, for the
// whole site, for this browser session.
std::string setCookie(int port, std::string_view token);
// The value of cookie `name` in a Cookie header, or nothing.
std::optional<std::string> cookieValue(std::string_view cookieHeader, std::string_view name);
// The token of an "Authorization: Bearer TOKEN" header, or nothing.
std::optional<std::string> bearerToken(std::string_view authorization);

// True when `host` (the Host header) names this server: "127.0.0.1:PORT".
bool hostAllowed(std::string_view host, int port);
// True when `origin` (the Origin header) is this page's: "http://127.0.0.1:PORT".
bool originAllowed(std::string_view origin, int port);
// The page's own address, "http://127.0.0.1:PORT".
std::string pageOrigin(int port);

// The policy every answer carries: scripts, styles, pictures and requests from the page's
// own origin only, no inline script or style, no plug-ins, no framing, no forms elsewhere.
extern const char* const contentSecurityPolicy;

// The real path of `file` when it is a regular file strictly inside the folder `folder`
// (both resolved, symbolic links followed), or nothing.
std::optional<std::string> fileInside(const std::string& folder, const std::string& file);

} // namespace brell::WebSecurity
