/*
 * Derives page identities from web addresses: a YouTube video id from several address forms, a
 * scheme-free page key, a cleaned https article address, and a source key that prefers the video
 * id over the article address. Each public function parses the text with URLComponents and answers
 * nothing rather than failing. Anonymous helpers split the path into segments, pick the "v" query
 * item, check a candidate against videoIDPattern and test a path against sensitivePath. Both
 * patterns are function-local statics, built on their first call.
 */
#include "addresses/PageIdentity.h"

#include "addresses/URLComponents.h"
#include "addresses/URLSafety.h"
#include "util/Text.h"

#include <algorithm>

namespace brell::PageIdentity {
namespace {

// Empty pieces are dropped, so "//shorts///abc" gives {"shorts", "abc"} and a leading or doubled
// slash never shifts which index holds the id.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> pieces = Text::split(path, '/');
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

// The value of the first query item named "v", when it has one.
std::optional<std::string> watchValue(const URLComponents& parts) {
    // A URL with no query has no queryItems at all; that case and a query without "v" both give
    // nothing.
    if (!parts.queryItems) {
        return std::nullopt;
    }
    auto item = std::find_if(parts.queryItems->begin(), parts.queryItems->end(),
                             [](const URLComponents::QueryItem& i) { return i.name == "v"; });
    if (item == parts.queryItems->end()) {
        return std::nullopt;
    }
    // The item's value is itself optional, so "?v" written without "=" also gives nothing.
    return item->value;
}

std::optional<std::string> validID(std::optional<std::string> candidate) {
    // matches() takes the whole text, so a 10- or 12-character candidate fails even when its first
    // 11 characters would fit.
    if (candidate && videoIDPattern().matches(*candidate)) {
        return candidate;
    }
    return std::nullopt;
}

// True when either the raw path or its percent-decoded form holds a sensitive segment; a path that
// does not decode is judged on its raw form alone.
bool isSensitive(const std::string& path) {
    if (sensitivePath().find(path)) {
        return true;
    }
    // A server decodes "/log%69n" to "/login"; test the decoded path as well.
    auto decoded = URLComponents::percentDecode(path);
    return decoded && sensitivePath().find(*decoded);
}

} // namespace

const Regex& videoIDPattern() {
    static const Regex pattern("^[A-Za-z0-9_-]{11}$");
    return pattern;
}

const Regex& sensitivePath() {
    // The leading group puts the word at a segment start and the trailing group needs a separator
    // after it, so "/settings/x" and "/login.php" match while "/editorial" and "/carton" do not.
    static const Regex pattern(
        "(^|/)(login|log-in|signin|sign-in|signup|sign-up|account|accounts|checkout|cart|basket|billing|"
        "payment|messages|inbox|compose|edit|editor|settings|admin|password|auth|oauth)(/|$|\\?|\\.)",
        Regex::Case::insensitive);
    return pattern;
}

std::optional<std::string> youtubeID(std::string_view text) {
    // Only this function trims; youtubeIDFromURL parses the text exactly as given.
    auto parts = URLComponents::parse(Text::trim(text));
    if (!parts || !parts->scheme || !parts->host) {
        return std::nullopt;
    }
    std::string scheme = Text::asciiLower(*parts->scheme);
    if (scheme != "https" && scheme != "http") {
        return std::nullopt;
    }
    std::string host = Text::lower(*parts->host);
    std::vector<std::string> pieces = segments(parts->path);

    std::optional<std::string> candidate;
    if (host == youtubeShortLinkHost) {
        if (!pieces.empty()) {
            candidate = pieces.front();
        }
    } else if (std::find(youtubeHosts.begin(), youtubeHosts.end(), host) != youtubeHosts.end()) {
        // The path is compared exactly: "/watch/" skips this branch, and its single segment is too
        // short for the prefix branch, so it gives nothing.
        if (parts->path == "/watch") {
            candidate = watchValue(*parts);
        } else if (pieces.size() >= 2 && std::find(youtubePathPrefixes.begin(), youtubePathPrefixes.end(), pieces[0]) !=
                                             youtubePathPrefixes.end()) {
            candidate = pieces[1];
        }
    }
    // Every branch ends here, so a recognised host with a malformed id still gives nothing.
    return validID(std::move(candidate));
}

std::optional<std::string> youtubeIDFromURL(std::string_view text) {
    auto parts = URLComponents::parse(text);
    // The scheme is compared without lower-casing, so "http" and upper-case "HTTPS" are both
    // refused.
    if (!parts || parts->scheme != "https" || !parts->host) {
        return std::nullopt;
    }
    std::string host = Text::lower(*parts->host);
    // Only the first three entries of youtubeHosts are searched, which relies on their order in
    // the array: the music and nocookie hosts are refused.
    if (std::find(youtubeHosts.begin(), youtubeHosts.begin() + 3, host) == youtubeHosts.begin() + 3) {
        return std::nullopt;
    }
    if (parts->path != "/watch") {
        return std::nullopt;
    }
    return validID(watchValue(*parts));
}

std::optional<std::string> key(std::string_view text) {
    // Every form of the same video shares one key, so a youtu.be link and a watch page coincide.
    if (auto id = youtubeID(text)) {
        return "youtube:" + *id;
    }
    // The rest of the key is built from the address sanitize returns, not from the raw text.
    auto cleaned = URLSafety::sanitize(text);
    if (!cleaned || !URLSafety::isWeb(cleaned->url)) {
        return std::nullopt;
    }
    auto parts = URLComponents::parse(cleaned->url);
    if (!parts || !parts->host || parts->host->empty()) {
        return std::nullopt;
    }

    std::string host = Text::lower(*parts->host);
    if (host.starts_with("www.")) {
        host.erase(0, 4);
    }
    if (host.find(':') != std::string::npos) {
        // An IPv6 literal keeps its brackets so a port after it stays readable.
        host = "[" + host + "]";
    }
    if (parts->port && *parts->port != 80 && *parts->port != 443) {
        host += ":" + std::to_string(*parts->port);
    }

    std::string path = parts->path;
    // Trailing slashes go but a lone "/" stays: "/a//" becomes "/a"; an empty path becomes "/"
    // below.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty()) {
        path = "/";
    }

    std::vector<std::string> items;
    for (const auto& item : parts->queryItems.value_or(std::vector<URLComponents::QueryItem>{})) {
        // An item without a value and one with an empty value both give "name=", so "?a" and "?a="
        // share a key.
        items.push_back(item.name + "=" + item.value.value_or(""));
    }
    // Whole "name=value" strings are sorted, so "?b=1&a=2" and "?a=2&b=1" give the same query;
    // duplicate items are kept.
    std::sort(items.begin(), items.end());
    std::string query;
    for (const std::string& item : items) {
        if (!query.empty()) {
            query += '&';
        }
        query += item;
    }

    std::string result = "page:" + host + path;
    if (!query.empty()) {
        result += "?" + query;
    }
    return result;
}

std::optional<std::string> canonicalArticleURL(std::string_view text) {
    auto cleaned = URLSafety::sanitize(text);
    if (!cleaned || !URLSafety::isWeb(cleaned->url)) {
        return std::nullopt;
    }
    auto parts = URLComponents::parse(cleaned->url);
    // Plain http is refused after sanitizing, so only https articles are remembered.
    if (!parts || parts->scheme != "https") {
        return std::nullopt;
    }
    // Dropping the fragment makes "#intro" and "#end" of one article the same address.
    parts->fragment.reset();
    try {
        if (isSensitive(parts->path)) {
            return std::nullopt;
        }
    } catch (const RegexError&) {
        // When the test itself cannot run, the page is not remembered.
        return std::nullopt;
    }
    return parts->string();
}

std::optional<std::string> sourceKey(std::string_view page) {
    // Videos are tried first, so a YouTube https watch page becomes "youtube:" and never
    // "article:".
    if (auto id = youtubeID(page)) {
        return "youtube:" + *id;
    }
    if (auto article = canonicalArticleURL(page)) {
        return "article:" + *article;
    }
    return std::nullopt;
}

std::string watchAddress(std::string_view videoID) {
    // The id is appended without percent-encoding; ids from youtubeID already match the
    // 11-character pattern.
    return "https://www.youtube.com/watch?v=" + std::string(videoID);
}

} // namespace brell::PageIdentity
