#include "addresses/URLComponents.h"

#include <gtest/gtest.h>

#include <random>

namespace brell {
namespace {

using Item = URLComponents::QueryItem;
using Items = std::vector<Item>;

struct ParseCase {
    const char* name;
    std::string text;
    URLComponents expected;
};

URLComponents web(std::string scheme, std::string host, std::string path) {
    URLComponents c;
    c.scheme = std::move(scheme);
    c.host = std::move(host);
    c.path = std::move(path);
    return c;
}

template <typename F> URLComponents with(URLComponents c, F change) {
    change(c);
    return c;
}

TEST(URLComponentsTest, ParsesComponentsAsWritten) {
    const ParseCase cases[] = {
        {"every component", "https://user:pa%20ss@Example.COM:8443/a/b%2Fc?q=1&x=&y#frag",
         with(web("https", "Example.COM", "/a/b%2Fc"),
              [](URLComponents& c) {
                  c.user = "user";
                  c.password = "pa%20ss";
                  c.port = 8443;
                  c.queryItems = Items{{"q", "1"}, {"x", ""}, {"y", std::nullopt}};
                  c.fragment = "frag";
              })},
        {"mixed-case scheme and host kept", "HTTPS://WWW.Example.com", web("HTTPS", "WWW.Example.com", "")},
        {"no query, no fragment", "http://a/", web("http", "a", "/")},
        {"bare question mark is an empty query", "http://a/?",
         with(web("http", "a", "/"), [](URLComponents& c) { c.queryItems = Items{}; })},
        {"bare hash is an empty fragment", "http://a/#",
         with(web("http", "a", "/"), [](URLComponents& c) { c.fragment = ""; })},
        {"both empty", "http://a?#",
         with(web("http", "a", ""),
              [](URLComponents& c) {
                  c.queryItems = Items{};
                  c.fragment = "";
              })},
        {"ampersands alone give empty items", "http://a?&",
         with(web("http", "a", ""),
              [](URLComponents& c) {
                  c.queryItems = Items{{"", std::nullopt}, {"", std::nullopt}};
              })},
        {"value split at the first equals sign", "http://a/?a=b=c&=d",
         with(web("http", "a", "/"),
              [](URLComponents& c) {
                  c.queryItems = Items{{"a", "b=c"}, {"", "d"}};
              })},
        {"percent-encoded parameter name stays encoded", "http://a/?utm%5Fsource=x%26y",
         with(web("http", "a", "/"),
              [](URLComponents& c) {
                  c.queryItems = Items{{"utm%5Fsource", "x%26y"}};
              })},
        {"question mark and slash inside the query", "http://a/?next=/b?c",
         with(web("http", "a", "/"),
              [](URLComponents& c) {
                  c.queryItems = Items{{"next", "/b?c"}};
              })},
        {"IPv6 literal without brackets", "http://[2001:DB8::1]:8080/x",
         with(web("http", "2001:DB8::1", "/x"), [](URLComponents& c) { c.port = 8080; })},
        {"IPv6 with an IPv4 tail", "http://[::ffff:192.0.2.1]/", web("http", "::ffff:192.0.2.1", "/")},
        {"full IPv6", "http://[1:2:3:4:5:6:7:8]", web("http", "1:2:3:4:5:6:7:8", "")},
        {"empty port is no port", "http://a:/", web("http", "a", "/")},
        {"largest port", "http://a:65535", with(web("http", "a", ""), [](URLComponents& c) { c.port = 65535; })},
        {"empty user", "http://@a/", with(web("http", "a", "/"), [](URLComponents& c) { c.user = ""; })},
        {"empty password", "http://u:@a/",
         with(web("http", "a", "/"),
              [](URLComponents& c) {
                  c.user = "u";
                  c.password = "";
              })},
        {"file address with empty host", "file:///Users/me/a.txt", web("file", "", "/Users/me/a.txt")},
        {"file address without authority", "file:/x",
         with(URLComponents{},
              [](URLComponents& c) {
                  c.scheme = "file";
                  c.path = "/x";
              })},
        {"mailto", "mailto:me@example.com?subject=Hi",
         with(URLComponents{},
              [](URLComponents& c) {
                  c.scheme = "mailto";
                  c.path = "me@example.com";
                  c.queryItems = Items{{"subject", "Hi"}};
              })},
        {"network-path reference", "//example.com/x",
         with(URLComponents{},
              [](URLComponents& c) {
                  c.host = "example.com";
                  c.path = "/x";
              })},
        {"relative path with a colon after the first segment", "a/b:c?d",
         with(URLComponents{},
              [](URLComponents& c) {
                  c.path = "a/b:c";
                  c.queryItems = Items{{"d", std::nullopt}};
              })},
        {"empty reference", "", URLComponents{}},
        {"text directive in the fragment", "https://a.com/#sec:~:text=foo,bar",
         with(web("https", "a.com", "/"), [](URLComponents& c) { c.fragment = "sec:~:text=foo,bar"; })},
        {"characters people type are encoded", "https://a.com/x y?q=[1]|2#a#b",
         with(web("https", "a.com", "/x%20y"),
              [](URLComponents& c) {
                  c.queryItems = Items{{"q", "%5B1%5D%7C2"}};
                  c.fragment = "a%23b";
              })},
        {"emoji in the path is encoded", "https://a.com/\xF0\x9F\x98\x80", web("https", "a.com", "/%F0%9F%98%80")},
        {"Unicode host kept as written",
         "https://B\xC3\xBC"
         "cher.example/",
         web("https",
             "B\xC3\xBC"
             "cher.example",
             "/")},
        {"percent-encoded host kept", "http://%65xample.com/", web("http", "%65xample.com", "/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = URLComponents::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
        // Composing reads back to the same components.
        EXPECT_EQ(URLComponents::parse(parsed->string()), parsed);
    }
}

TEST(URLComponentsTest, RefusesWhatIsNotAReference) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"space in the host", "http://exa mple.com/"},
        {"unclosed IPv6 literal", "http://[::1/"},
        {"nine IPv6 pieces", "http://[1:2:3:4:5:6:7:8:9]/"},
        {"seven IPv6 pieces without gap", "http://[1:2:3:4:5:6:7]/"},
        {"two IPv6 gaps", "http://[1::2::3]/"},
        {"IPv4 tail with a leading zero", "http://[::ffff:192.0.2.01]/"},
        {"IPv6 without brackets", "http://::1/"},
        {"IPvFuture literal", "http://[v1.x]/"},
        {"junk after the literal", "http://[::1]x/"},
        {"port above 65535", "http://a:65536/"},
        {"very long port", "http://a:999999999999999999999/"},
        {"letters in the port", "http://a:8o/"},
        {"second colon", "http://a:1:2/"},
        {"two at signs", "http://u@v@h/"},
        {"backslash before the at sign", "https://evil.com\\@good.com/"},
        {"backslash in the path", "https://a.com/x\\y"},
        {"bad escape", "http://a/%zz"},
        {"truncated escape", "http://a/%4"},
        {"control character", std::string("http://a/\x01")},
        {"line break", "http://a/x\ny"},
        {"scheme starting with a digit", "1http://a"},
        {"empty scheme", ":foo"},
        {"ill-formed UTF-8", "http://a/\xFF"},
        {"no-break space in the host", "http://a\xC2\xA0"
                                       "b.com/"},
        {"ideographic space ending the host", "http://a.com\xE3\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(URLComponents::parse(c.text).has_value());
    }
}

TEST(URLComponentsTest, ComposesFieldsSafely) {
    struct Case {
        const char* name;
        URLComponents parts;
        std::string expected;
    };
    const Case cases[] = {
        {"delimiters inside components are encoded",
         with(web("https", "a.com", "/a#b?c"),
              [](URLComponents& c) {
                  c.queryItems = Items{{"x&y=", "1=2&3"}};
                  c.fragment = "f#%zz";
              }),
         "https://a.com/a%23b%3Fc?x%26y%3D=1=2%263#f%23%25zz"},
        {"user and password",
         with(web("http", "h", ""),
              [](URLComponents& c) {
                  c.user = "a@b";
                  c.password = "p:w";
                  c.port = 81;
              }),
         "http://a%40b:p:w@h:81"},
        {"IPv6 host gets brackets", web("http", "::1", "/"), "http://[::1]/"},
        {"slash host is encoded", web("http", "a/b", "/"), "http://a%2Fb/"},
        {"path under an authority starts with a slash", web("http", "h", "x"), "http://h/x"},
        {"path that would read as an authority",
         with(URLComponents{},
              [](URLComponents& c) {
                  c.scheme = "x";
                  c.path = "//y";
              }),
         "x:/.//y"},
        {"relative path that would read as a scheme", with(URLComponents{}, [](URLComponents& c) { c.path = "a:b"; }),
         "./a:b"},
        {"empty query and fragment",
         with(web("http", "h", "/"),
              [](URLComponents& c) {
                  c.queryItems = Items{};
                  c.fragment = "";
              }),
         "http://h/?#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string composed = c.parts.string();
        EXPECT_EQ(composed, c.expected);
        EXPECT_TRUE(URLComponents::parse(composed).has_value());
    }
}

TEST(URLComponentsTest, PercentDecode) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"space", "a%20b", "a b"},
        {"multi-byte, lower-case hex", "%e2%82%AC", "\xE2\x82\xAC"},
        {"plus stays", "a+b", "a+b"},
        {"empty", "", ""},
        {"bytes that are not UTF-8", "%FF", std::nullopt},
        {"bad hex", "%G1", std::nullopt},
        {"truncated", "ab%4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLComponents::percentDecode(c.text), c.expected);
    }
}

// Random texts, biased towards the characters addresses are made of, never throw, and
// whatever parses composes to a text that parses back to the same components.
TEST(URLComponentsTest, RandomTextsRoundTrip) {
    std::mt19937 random(20240611);
    const std::string pieces[] = {
        "a",   "B",    "1",          ":",    "/", "/", "?", "#", "=", "&",   "&",    "@",        "[",
        "]",   "!",    "$",          "'",    "(", "*", "+", ",", ";", "%2F", "%",    "-",        ".",
        "_",   "~",    " ",          "\"",   "<", "^", "`", "{", "|", "\\",  "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80",
        "::1", "www.", "utm_source", "token"};
    const std::string prefixes[] = {"", "http://", "https://u:p@", "file://", "http://[::1]", "x:"};
    int parsedCount = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string text = prefixes[random() % std::size(prefixes)];
        std::size_t length = random() % 40;
        for (std::size_t k = 0; k < length; ++k) {
            if (random() % 30 == 0) {
                text += static_cast<char>(random() % 256);
            } else {
                text += pieces[random() % std::size(pieces)];
            }
        }
        SCOPED_TRACE(text);
        std::optional<URLComponents> parsed;
        ASSERT_NO_THROW(parsed = URLComponents::parse(text));
        if (parsed) {
            ++parsedCount;
            std::string composed = parsed->string();
            EXPECT_EQ(URLComponents::parse(composed), parsed);
            EXPECT_EQ(URLComponents::parse(composed)->string(), composed);
        }
    }
    // The generator must reach the parser's accepting paths, not only its refusals.
    EXPECT_GT(parsedCount, 400);
}

} // namespace
} // namespace brell
