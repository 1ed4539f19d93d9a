// The companion's "seen before" question about the page the user just opened.
#include "BrellMemory/host/HostProtocol.h"

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/SavedQuotes.h"
#include "BrellMemory/store/Intervals.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/SeenBefore.h"
#include "addresses/PageIdentity.h"
#include "addresses/URLComponents.h"
#include "addresses/URLSafety.h"
#include "util/ISODate.h"
#include "util/Text.h"

namespace brell {
namespace {

// Each range goes out as a two-element [start, end] array. At most the first 500 are sent, and the
// rest are dropped.
Json rangesJson(const std::vector<Range>& ranges) {
    Json out = Json::array();
    for (std::size_t i = 0; i < ranges.size() && i < 500; ++i) {
        out.push_back({ranges[i].start, ranges[i].end});
    }
    return out;
}

} // namespace

// A since value that is missing or unparsable gives nothing, so all visits count. The url is
// limited to 2000 characters by string().
Json HostProtocol::seen(const Json& message, const std::optional<std::string>& requestId) {
    auto sinceText = JsonText::string(JsonText::member(message, "since"));
    auto since = sinceText ? ISODate::parse(*sinceText) : std::nullopt;
    SeenAnswer answer = seenAnswer(string(JsonText::member(message, "url"), 2000), since);
    // Only a failure to read the state becomes a retry error. Every other outcome is a seen reply.
    if (answer.outcome == SeenAnswer::Outcome::storeUnavailable) {
        return error("retry", "store_unavailable");
    }
    return seenReply(answer, requestId);
}

// Works out the answer in order: URL shape, state, on/off, YouTube or article consent, then the
// store lookup. The first failing step picks the outcome.
SeenAnswer HostProtocol::seenAnswer(const std::optional<std::string>& url, std::optional<Date> since) {
    using Outcome = SeenAnswer::Outcome;
    // Builds an answer that carries only an outcome, with no visit and no quote count.
    auto only = [](Outcome outcome) {
        SeenAnswer answer;
        answer.outcome = outcome;
        return answer;
    };
    // The URL is sanitised before parsing. A URL that fails either step, or that is not https, is
    // invalidURL.
    auto cleaned = url ? URLSafety::sanitize(*url) : std::nullopt;
    auto parsed = cleaned ? URLComponents::parse(cleaned->url) : std::nullopt;
    if (!parsed || parsed->scheme != "https") {
        return only(Outcome::invalidURL);
    }
    MemoryState state;
    try {
        state = store_.state();
    } catch (const std::exception&) {
        return only(Outcome::storeUnavailable);
    }
    if (!state.capturing()) {
        return only(Outcome::disabled);
    }
    std::string page;
    // A YouTube watch page is looked up under its normalised watch address, so different hosts or
    // query strings for one video match. The YouTube switch must be on.
    if (auto video = youtubeID(cleaned->url)) {
        if (!state.youtube) {
            return only(Outcome::disabled);
        }
        page = PageIdentity::watchAddress(*video);
    } else {
        auto article = canonicalArticleURL(cleaned->url);
        // Any other page counts only if its canonical article URL reduces to an origin that is
        // approved and not muted.
        auto origin = article ? MemoryStore::canonicalOrigin(*article) : std::nullopt;
        bool approved = origin && std::any_of(state.origins.begin(), state.origins.end(),
                                              [&](const AllowedOrigin& o) { return o.origin == *origin && !o.muted; });
        if (!approved) {
            return only(Outcome::notAllowed);
        }
        page = *article;
    }
    std::optional<SeenBefore> found;
    try {
        found = store_.seenBefore(page, since);
    } catch (const std::exception&) {
        // A page that cannot be read now is answered as not seen: the companion asks again.
    }
    if (!found) {
        return only(Outcome::notSeen);
    }
    // known carries the visit and the number of quotes saved for the page on the board at
    // boardURL_.
    return {Outcome::known, std::move(found), SavedQuotes::count(page, boardURL_)};
}

Json HostProtocol::seenReply(const SeenAnswer& answer, const std::optional<std::string>& requestId) {
    using Outcome = SeenAnswer::Outcome;
    Json reply = {{"type", "seen"}, {"version", HostProtocol::version}};
    if (requestId) {
        reply["requestId"] = *requestId;
    }
    // Anything but a known answer with a visit is answered known false. notSeen and
    // storeUnavailable carry no reason; they fall to the default case.
    if (answer.outcome != Outcome::known || !answer.visit) {
        reply["known"] = false;
        switch (answer.outcome) {
        case Outcome::invalidURL:
            reply["reason"] = "invalid_url";
            break;
        case Outcome::disabled:
            reply["reason"] = "disabled";
            break;
        case Outcome::notAllowed:
            reply["reason"] = "not_allowed";
            break;
        default:
            break;
        }
        return reply;
    }
    const SeenBefore& found = *answer.visit;
    reply["known"] = true;
    reply["kind"] = found.kind;
    reply["title"] = found.title;
    reply["watched"] = rangesJson(found.watched);
    reply["played"] = rangesJson(found.played);
    reply["watchedSeconds"] = found.watchedSeconds;
    reply["playedSeconds"] = found.playedSeconds;
    reply["readSeconds"] = found.readSeconds;
    reply["sectionsRead"] = found.sectionsRead;
    reply["quotes"] = answer.quotes;
    // The first and last visit times are sent as ISO date strings.
    reply["firstSeenAt"] = ISODate::format(found.firstSeen);
    reply["lastSeenAt"] = ISODate::format(found.lastSeen);
    return reply;
}

} // namespace brell
