#include "brell/web/WebSecurity.h"

#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

TEST(WebSecurityTest, TokensAreFreshLongAndComparedWhole) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = WebSecurity::newToken();
        ASSERT_EQ(token.size(), 64u);
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        ASSERT_TRUE(seen.insert(token).second) << "a token came twice: " << token;
    }
    const std::string token = *seen.begin();
    struct Case {
        const char* name;
        std::string expected;
        std::string given;
        bool matches;
    };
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

TEST(WebSecurityTest, CookieAndBearerHeadersAreReadExactly) {
    EXPECT_EQ(WebSecurity::setCookie(8123, "abc"), "brell_token_8123=abc; Path=/; HttpOnly; SameSite=Strict");
    struct CookieCase {
        const char* name;
        std::string header;
        std::optional<std::string> value;
    };
    const CookieCase cookies[] = {
        {"alone", "brell_token_8123=abc", "abc"},
        {"among others", "a=1; brell_token_8123=abc; b=2", "abc"},
        {"another port's cookie", "brell_token_9000=abc", std::nullopt},
        {"a longer name", "xbrell_token_8123=abc", std::nullopt},
        {"empty header", "", std::nullopt},
        {"no value", "brell_token_8123", std::nullopt},
    };
    for (const CookieCase& c : cookies) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebSecurity::cookieValue(c.header, WebSecurity::cookieName(8123)), c.value);
    }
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

TEST(WebSecurityTest, PolicyAllowsNoInlineScript) {
    std::string policy = WebSecurity::contentSecurityPolicy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
}

class WebSecurityFileTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::string visual = folder.file("Visual");
    std::string outside = folder.file("secret.txt");

    void SetUp() override {
        FileSystem::makeFolders(visual + "/1");
        FileSystem::writeAtomically(visual + "/1/000001.jpg", "picture");
        FileSystem::writeAtomically(outside, "secret");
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
        EXPECT_EQ(WebSecurity::fileInside(visual, c.file).has_value(), c.inside);
    }
    // The folder may itself be reached through a link: the real paths are compared.
    EXPECT_TRUE(WebSecurity::fileInside(folder.file("VisualLink"), visual + "/1/000001.jpg").has_value());
}

} // namespace
} // namespace brell
