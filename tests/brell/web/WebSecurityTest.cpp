/*
 * Checks the helpers that judge a request before the server answers it: fresh tokens compared
 * whole, strict Bearer parsing, refusal of a request head with its HTTP status, the exact Host and
 * Origin of the loopback page, the Content-Security-Policy text, and keeping pictures inside the
 * Visual folder. Each test is a table of named cases run under SCOPED_TRACE, so a failing
 * expectation names its case. The file fixture builds real files and symbolic links in a temporary
 * folder before each test, and the last test compares paths through them.
 */
#include "brell/web/WebSecurity.h"

#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

// Fifty draws must each be 64 lowercase hex characters with no repeat. A repeat among so few would
// mean the source of tokens is not fresh.
TEST(WebSecurityTest, TokensAreFreshLongAndComparedWhole) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = WebSecurity::newToken();
        ASSERT_EQ(token.size(), 64u);
        // find_first_not_of gives npos only when every character is one of the sixteen hex digits.
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        // The second member of insert's result is false when an equal token was already in the
        // set.
        ASSERT_TRUE(seen.insert(token).second) << "a token came twice: " << token;
    }
    // Any drawn token serves. The set's first element is just its smallest.
    const std::string token = *seen.begin();
    struct Case {
        const char* name;
        std::string expected;
        std::string given;
        bool matches;
    };
    // The changed token keeps 63 characters and swaps the last between '0' and another digit, so
    // it differs in exactly one place. The last case holds that an empty expected token matches
    // nothing, not even an empty given one.
    const Case cases[] = {
        {"the same token", token, token, true},
        {"one digit changed", token, token.substr(0, 63) + (token[63] == '0' ? "1" : "0"), false},
        {"a prefix", token, token.substr(0, 32), false},
        {"longer", token, token + "0", false},
        {"empty given", token, "", false},
        {"both empty: no token is never a match", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebSecurity::tokenMatches(c.expected, c.given), c.matches);
    }
}

// The scheme must be exactly "Bearer" with that case, whitespace around the whole header is
// dropped, and a scheme with nothing after it gives no token.
TEST(WebSecurityTest, BearerHeadersAreReadExactly) {
    struct BearerCase {
        const char* name;
        std::string header;
        std::optional<std::string> token;
    };
    const BearerCase bearers[] = {
        {"bearer", "Bearer abc", "abc"},
        {"spaces around", "  Bearer abc  ", "abc"},
        {"basic scheme", "Basic abc", std::nullopt},
        {"scheme alone", "Bearer ", std::nullopt},
        {"lower-case scheme", "bearer abc", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const BearerCase& c : bearers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebSecurity::bearerToken(c.header), c.token);
    }
}

// Every request is judged by its head alone, before its body is read.
TEST(WebSecurityTest, AHeadIsRefusedBeforeItsBodyUnlessItMayBeAnswered) {
    // Sixty-four hex characters, the length and alphabet newToken makes.
    const std::string token(64, 'a');
    const std::string bearer = "Bearer " + token;
    const std::string page = "http://127.0.0.1:8123";
    // Builds a head that passes every check: loopback Host on port 8123 and the right Bearer
    // token. A POST also carries the page's Origin and a two-byte length.
    auto head = [&](std::string method, std::string path) {
        WebSecurity::RequestHead h;
        h.method = std::move(method);
        h.path = std::move(path);
        h.host = "127.0.0.1:8123";
        h.authorization = bearer;
        if (h.method == "POST") {
            h.origin = page;
            h.contentLength = "2";
        }
        return h;
    };
    struct Case {
        const char* name;
        WebSecurity::RequestHead head;
        // The status headRefusal should give, or 0 when the head may be answered.
        int status; // 0: answered
    };
    // Takes the head by value, applies one change and returns the copy, so each case differs from
    // a good head by only what it names.
    auto with = [](WebSecurity::RequestHead h, auto change) {
        change(h);
        return h;
    };
    const Case cases[] = {
        {"a read", head("GET", "/api/board"), 0},
        {"a change", head("POST", "/api/board/note"), 0},
        {"the page without a token", with(head("GET", "/"), [](auto& h) { h.authorization.clear(); }), 0},
        {"a script without a token", with(head("GET", "/app.js"), [](auto& h) { h.authorization.clear(); }), 0},
        {"a read without a token", with(head("GET", "/api/board"), [](auto& h) { h.authorization.clear(); }), 401},
        {"a wrong token",
         with(head("GET", "/api/board"), [](auto& h) { h.authorization = "Bearer " + std::string(64, 'b'); }), 401},
        {"the token as a cookie",
         with(head("GET", "/api/board"), [&](auto& h) { h.authorization = "Cookie " + token; }), 401},
        {"a foreign Host", with(head("GET", "/"), [](auto& h) { h.host = "attacker.example:8123"; }), 403},
        {"a change from another origin",
         with(head("POST", "/api/board/note"), [](auto& h) { h.origin = "http://127.0.0.1:9000"; }), 403},
        {"a change without an Origin", with(head("POST", "/api/board/note"), [](auto& h) { h.origin.clear(); }), 403},
        // The token is looked at before the Origin: a stranger learns nothing of the page.
        {"a change without token or Origin",
         with(head("POST", "/api/board/note"),
              [](auto& h) {
                  h.authorization.clear();
                  h.origin.clear();
              }),
         401},
        {"a change to a file", head("POST", "/index.html"), 405},
        {"another method", head("PUT", "/api/board"), 405},
        {"a chunked body",
         with(head("POST", "/api/board/note"),
              [](auto& h) {
                  // With no Content-Length left, only Transfer-Encoding frames the body, which
                  // gives 411.
                  h.contentLength.reset();
                  h.transferEncoding = true;
              }),
         411},
        {"a chunked body without a token",
         with(head("POST", "/api/board/note"),
              [](auto& h) {
                  // The token is also missing here and the answer is still 411, so a chunked body
                  // is refused before the token is looked at.
                  h.authorization.clear();
                  h.transferEncoding = true;
              }),
         411},
        {"a compressed body", with(head("POST", "/api/board/note"), [](auto& h) { h.contentEncoding = true; }), 415},
        {"a body larger than a page sends",
         with(head("POST", "/api/board/note"), [](auto& h) { h.contentLength = "1048577"; }), 413},
        {"the largest body", with(head("POST", "/api/board/note"), [](auto& h) { h.contentLength = "1048576"; }), 0},
        {"a huge length",
         with(head("POST", "/api/board/note"), [](auto& h) { h.contentLength = "99999999999999999999"; }), 400},
        {"a length that is not a number",
         with(head("POST", "/api/board/note"), [](auto& h) { h.contentLength = "12, 12"; }), 400},
        {"a negative length", with(head("POST", "/api/board/note"), [](auto& h) { h.contentLength = "-1"; }), 400},
        {"a GET with a body", with(head("GET", "/api/board"), [](auto& h) { h.contentLength = "10"; }), 400},
        {"a GET with an empty body", with(head("GET", "/api/board"), [](auto& h) { h.contentLength = "0"; }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is 1u << 20 = 1048576 bytes. A length of exactly 1048576 is answered and
        // 1048577 gets 413.
        auto refusal = WebSecurity::headRefusal(c.head, token, 8123, 1u << 20);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status);
        if (refusal) {
            // Every refusal must carry a sentence to show, whatever its status.
            EXPECT_FALSE(refusal->sentence.empty());
        }
    }
}

TEST(WebSecurityTest, OnlyTheLoopbackAddressAndPortAreThisPage) {
    struct Case {
        const char* name;
        std::string value;
        bool host;
        bool origin;
    };
    const Case cases[] = {
        {"the page", "127.0.0.1:8123", true, false},
        {"the page's origin", "http://127.0.0.1:8123", false, true},
        {"another port", "127.0.0.1:8124", false, false},
        {"another port's origin", "http://127.0.0.1:8124", false, false},
        {"a rebinding name", "attacker.example:8123", false, false},
        {"a rebinding origin", "http://attacker.example:8123", false, false},
        {"localhost by name", "localhost:8123", false, false},
        {"no port", "127.0.0.1", false, false},
        {"https origin", "https://127.0.0.1:8123", false, false},
        {"a null origin", "null", false, false},
        {"empty", "", false, false},
        {"a suffix", "127.0.0.1:8123.attacker.example", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebSecurity::hostAllowed(c.value, 8123), c.host);
        EXPECT_EQ(WebSecurity::originAllowed(c.value, 8123), c.origin);
    }
}

// The policy is checked by substring: scripts only from the page's own address, nothing inline or
// evaluated, and nothing at all by default.
TEST(WebSecurityTest, PolicyAllowsNoInlineScript) {
    std::string policy = WebSecurity::contentSecurityPolicy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    // Pictures are shown from object URLs the page makes of what it fetched with the token.
    EXPECT_NE(policy.find("img-src 'self' blob:"), std::string::npos);
}

// Before each test this builds Visual/1/000001.jpg as a real file and Visual/1/000002.jpg as a
// link to secret.txt beside the folder. It also makes VisualLink, a link to the folder itself, and
// Visual-other, a sibling whose name starts with "Visual".
class WebSecurityFileTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Members are initialised in declaration order, so folder exists before these paths are taken
    // from it.
    std::string visual = folder.file("Visual");
    std::string outside = folder.file("secret.txt");

    void SetUp() override {
        FileSystem::makeFolders(visual + "/1");
        FileSystem::writeAtomically(visual + "/1/000001.jpg", "picture");
        FileSystem::writeAtomically(outside, "secret");
        // symlink returns 0 on success. A failed ASSERT stops SetUp, so no case runs without its
        // links.
        ASSERT_EQ(::symlink(outside.c_str(), (visual + "/1/000002.jpg").c_str()), 0);
        ASSERT_EQ(::symlink(visual.c_str(), folder.file("VisualLink").c_str()), 0);
        FileSystem::makeFolders(folder.file("Visual-other"));
        FileSystem::writeAtomically(folder.file("Visual-other/x.jpg"), "other");
    }
};

TEST_F(WebSecurityFileTest, PicturesComeOnlyFromInsideTheVisualFolder) {
    struct Case {
        const char* name;
        std::string file;
        bool inside;
    };
    const Case cases[] = {
        {"a picture in a session folder", visual + "/1/000001.jpg", true},
        {"a link from inside to a file outside", visual + "/1/000002.jpg", false},
        {"a climb out of the folder", visual + "/1/../../secret.txt", false},
        {"a file beside the folder", outside, false},
        {"a folder whose name starts with the folder's", folder.file("Visual-other/x.jpg"), false},
        {"the folder itself", visual, false},
        {"a session folder", visual + "/1", false},
        {"a missing picture", visual + "/1/000009.jpg", false},
        {"an empty path", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // has_value is the acceptance. Only an existing file whose real path lies under the real
        // folder passes, so folders, missing files and an empty path are refused.
        EXPECT_EQ(WebSecurity::fileInside(visual, c.file).has_value(), c.inside);
    }
    // The folder may itself be reached through a link: the real paths are compared.
    EXPECT_TRUE(WebSecurity::fileInside(folder.file("VisualLink"), visual + "/1/000001.jpg").has_value());
}

} // namespace
} // namespace brell
